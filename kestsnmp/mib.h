// The agent's MIB under agentRoot: the entry table that mib_lookup searches, the column descriptors of the four
// tables, the group functions, and the helpers the tables share (values, the row gate, the get-next start, the OID
// rewrite and the SET request's check, reservation and commit).
//
// Get-next is lexicographic: each table is walked column by column from the first instance that sorts after the
// request, the tables follow one another, then the six scalars, so a walk reaches every object. A SET request is
// checked whole before any of its commands is queued.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kestsnmp/agent.h"
#include "kestsnmp/mib_checkfns.h"
#include "kestsnmp/mib_columns.h"

namespace kest::agent {

enum class Access { read_only, read_write };

struct MIB_COLUMN {
  int column;  // COLUMN_*
  Access access;
  int type;  // ASN_INTEGER or ASN_OCTETSTRING
};

struct MIB_ENTRY;
using GroupFunction = int (*)(uint8_t pdu, const MIB_ENTRY& entry, SnmpVarBind* vb, SetPlan* plan);

// A table is walked by its group function; a scalar has one instance, which a walk reads with a get.
enum class EntryKind { table, scalar };

struct MIB_ENTRY {
  AsnObjectIdentifier suffix;
  GroupFunction group;
  EntryKind kind;
  const MIB_ENTRY* next;
};

std::span<const MIB_ENTRY> mib_entries();

extern const MIB_COLUMN adapter_columns[];
extern const MIB_COLUMN logdrv_columns[];
extern const MIB_COLUMN physdrv_columns[];
extern const MIB_COLUMN channel_columns[];

// The descriptor of `column`, or nullptr when the table has none.
const MIB_COLUMN* find_column(const MIB_COLUMN* columns, int column);

// Group functions.
int adapterfunc(uint8_t pdu, const MIB_ENTRY& entry, SnmpVarBind* vb, SetPlan* plan);
int ldfunc(uint8_t pdu, const MIB_ENTRY& entry, SnmpVarBind* vb, SetPlan* plan);
int physfunc(uint8_t pdu, const MIB_ENTRY& entry, SnmpVarBind* vb, SetPlan* plan);
int channelfunc(uint8_t pdu, const MIB_ENTRY& entry, SnmpVarBind* vb, SetPlan* plan);
int scalarfunc(uint8_t pdu, const MIB_ENTRY& entry, SnmpVarBind* vb, SetPlan* plan);

// A request decoded by a table's group function: the components after root + entry.
struct TableRequest {
  std::vector<uint32_t> parts;  // column, then the instance numbers as the OID carries them
  uint32_t column() const { return parts.empty() ? 0 : parts[0]; }
  std::span<const uint32_t> instance() const {
    return parts.size() <= 1 ? std::span<const uint32_t>() : std::span<const uint32_t>(parts).subspan(1);
  }
};
TableRequest decode_request(const SnmpVarBind* vb, const MIB_ENTRY& entry);

// Lexicographic comparison of two component sequences (-1, 0, 1).
int compare_parts(std::span<const uint32_t> a, std::span<const uint32_t> b);
// The first of `count` positions whose instance (as tuple(position) gives it) sorts after `after`, or count.
template <class Tuple>
int first_position_after(std::span<const uint32_t> after, int count, Tuple tuple) {
  for (int p = 0; p < count; ++p) {
    auto t = tuple(p);
    if (compare_parts(std::span<const uint32_t>(t), after) > 0) return p;
  }
  return count;
}

// Rewrites the varbind's name to root + entry + column + instance. False when the OID cannot be allocated.
bool rewrite_name(SnmpVarBind* vb, const MIB_ENTRY& entry, uint32_t column, std::initializer_list<uint32_t> instance);

// Values. A failed allocation answers genErr.
int set_integer(SnmpVarBind* vb, uint32_t value);
int set_octets(SnmpVarBind* vb, const char* bytes, size_t length);
// A text field blank-padded from its first zero byte to `width`.
std::string padded(const char* field, size_t field_size, size_t width);

// The row gate: true when adapter a's cached rows may be refreshed from the adapter (0x71 read and channel rows
// rewritten), false when a SET of the adapter is pending or the read failed (the cache serves the read).
bool read_channels(int a);

// SET requests. A check refuses a varbind with the status SnmpExtensionQuery answers and, through refuse(), the
// SNMPv2 status SnmpExtensionQueryEx answers (wrongType, wrongValue, noCreation, inconsistentValue, notWritable).
int refuse(SetPlan* plan, int status, AsnInteger32 snmpv2_status);
// A value its column's check refused (mib_checkfns.h): badValue, and the check's status for SnmpExtensionQueryEx.
int refuse_value(SetPlan* plan, AsnInteger32 snmpv2_status);
struct SetRefusal {
  int status = SNMP_ERRORSTATUS_NOERROR;                  // SnmpExtensionQuery's
  AsnInteger32 snmpv2_status = SNMP_ERRORSTATUS_NOERROR;  // SnmpExtensionQueryEx's
  AsnInteger32 index = 0;                                 // 1-based
};
// Checks every varbind of a request into its plan (one per varbind, nothing queued); the first refusal.
SetRefusal check_set(SnmpVarBindList* list, std::vector<SetPlan>& plans);
// Keeps a queue slot for each of n plans; false with `index` on the first plan that finds none (nothing kept then).
bool reserve_plans(size_t n, AsnInteger32& index);
// Carries out checked plans whose slots are kept: every row written and every command queued. NOERROR, or GENERR
// with `index` on the plan the queue refused (its row restored, the slots of the rest given back).
int commit_plans(std::vector<SetPlan>& plans, AsnInteger32& index);

// An INQUIRY text of a logical drive shows a drive number of 10 or more as '0' + n in its eleventh character; the
// text is rewritten with the number in two digits (its last character drops out).
void rewrite_drive_number(Text<29>& text);
// "ldfunc with nid=%x" and its kin for the diagnostic hook.
void report_nid(const char* function, size_t n);

// Rate k (0-5) summed over the logical drives the adapter has now (below its logical-drive count).
uint32_t rate_sum(const ADAPTER_ROW& row, size_t k);

// Per table.
int adapter_attrget(SnmpVarBind* vb, int a, int column);
int logicaldrive_attrget(SnmpVarBind* vb, int a, int d, int column);
int channel_attrget(SnmpVarBind* vb, int a, int c, int column);
int scalar_attrget(SnmpVarBind* vb, int n);

}  // namespace kest::agent
