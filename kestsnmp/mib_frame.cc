// The MIB entry table and what the four tables share: column lookup, request decoding, values, the row gate, the
// get-next start and name rewrite, and a SET request's check, reservation and commit.
#include <cstdio>
#include <cstring>
#include <span>

#include "kestsnmp/mib.h"

namespace kest::agent {

namespace {

// Maps OID suffixes below the agent's root to handlers and gives the handlers their common tools.
// Reads decode the name, refresh through read_channels where possible and leave a value in the
// variable, which get-next also renames. A SET request has three stages in fixed order: check_set
// collects a plan per variable, reserve_plans claims places for all of them, and commit_plans
// writes rows and submits. Rows are shared under data_lock, and the pending count tells readers
// that a command is still out.
UINT kSuffixAdapter[] = {1, 1}, kSuffixLogDrv[] = {2, 1}, kSuffixPhysDrv[] = {3, 1}, kSuffixChannel[] = {4, 1};
UINT kSuffixRate1[] = {SCALAR_TOTALSTATRATE1, 0}, kSuffixRate2[] = {SCALAR_TOTALSTATRATE1 + 1, 0},
     kSuffixRate3[] = {SCALAR_TOTALSTATRATE1 + 2, 0}, kSuffixRate4[] = {SCALAR_TOTALSTATRATE1 + 3, 0},
     kSuffixRate5[] = {SCALAR_TOTALSTATRATE1 + 4, 0}, kSuffixRate6[] = {SCALAR_TOTALSTATRATE6, 0};

// In ascending OID order; each entry's next is the one after it, so a walk goes on to the scalars and through them.
const MIB_ENTRY kEntries[10] = {
    {{2, kSuffixAdapter}, adapterfunc, EntryKind::table, &kEntries[1]},
    {{2, kSuffixLogDrv}, ldfunc, EntryKind::table, &kEntries[2]},
    {{2, kSuffixPhysDrv}, physfunc, EntryKind::table, &kEntries[3]},
    {{2, kSuffixChannel}, channelfunc, EntryKind::table, &kEntries[4]},
    {{2, kSuffixRate1}, scalarfunc, EntryKind::scalar, &kEntries[5]},
    {{2, kSuffixRate2}, scalarfunc, EntryKind::scalar, &kEntries[6]},
    {{2, kSuffixRate3}, scalarfunc, EntryKind::scalar, &kEntries[7]},
    {{2, kSuffixRate4}, scalarfunc, EntryKind::scalar, &kEntries[8]},
    {{2, kSuffixRate5}, scalarfunc, EntryKind::scalar, &kEntries[9]},
    {{2, kSuffixRate6}, scalarfunc, EntryKind::scalar, nullptr},
};

}  // namespace

std::span<const MIB_ENTRY> mib_entries() {
  return kEntries;
}

// The array must end with an entry whose column is 0, as physdrv_columns does with {}; otherwise a
// search for an unknown column runs past its end.
const MIB_COLUMN* find_column(const MIB_COLUMN* columns, int column) {
  for (const MIB_COLUMN* c = columns; c->column != 0; ++c)
    if (c->column == column) return c;
  return nullptr;
}

// Skips the root and suffix by length without comparing them, so the caller must have matched the
// entry. root.3.1.4.1.2.5 gives the parts 4, 1, 2, 5.
TableRequest decode_request(const SnmpVarBind* vb, const MIB_ENTRY& entry) {
  TableRequest r;
  const UINT start = AGENT_ROOT_LEN + entry.suffix.idLength;
  for (UINT i = start; i < vb->name.idLength; ++i) r.parts.push_back(vb->name.ids[i]);
  return r;
}

// The first differing part decides, and a prefix sorts before its extensions: 1.2 before 1.2.0,
// and 1.2.9 before 1.3.
int compare_parts(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool rewrite_name(SnmpVarBind* vb, const MIB_ENTRY& entry, uint32_t column, std::initializer_list<uint32_t> instance) {
  AsnObjectIdentifier root{AGENT_ROOT_LEN, agentRoot};
  AsnObjectIdentifier suffix = entry.suffix;
  std::vector<UINT> tail{column};
  tail.insert(tail.end(), instance.begin(), instance.end());
  AsnObjectIdentifier rest{static_cast<UINT>(tail.size()), tail.data()};
  AsnObjectIdentifier name{0, nullptr};
  if (!SnmpUtilOidCpy(&name, &root) || !SnmpUtilOidAppend(&name, &suffix) || !SnmpUtilOidAppend(&name, &rest)) {
    SnmpUtilOidFree(&name);
    return false;
  }
  // The old name is freed only once the new one is complete, so a failed allocation leaves the
  // variable's name untouched.
  SnmpUtilOidFree(&vb->name);
  vb->name = name;
  return true;
}

namespace {

void release_value(SnmpVarBind* vb) {
  if (vb->value.asnType == ASN_OCTETSTRING && vb->value.asnValue.string.dynamic)
    SnmpUtilMemFree(vb->value.asnValue.string.stream);
  std::memset(&vb->value, 0, sizeof(vb->value));
}

}  // namespace

int set_integer(SnmpVarBind* vb, uint32_t value) {
  release_value(vb);
  vb->value.asnType = ASN_INTEGER;
  vb->value.asnValue.number = static_cast<AsnInteger32>(value);
  return SNMP_ERRORSTATUS_NOERROR;
}

int set_octets(SnmpVarBind* vb, const char* bytes, size_t length) {
  // Allocated before the old value is released, so running out of memory keeps that value. The
  // dynamic flag hands ownership of the buffer on with the variable.
  auto* stream = static_cast<BYTE*>(SnmpUtilMemAlloc(static_cast<UINT>(length)));
  if (stream == nullptr) return SNMP_ERRORSTATUS_GENERR;
  std::memcpy(stream, bytes, length);
  release_value(vb);
  vb->value.asnType = ASN_OCTETSTRING;
  vb->value.asnValue.string.stream = stream;
  vb->value.asnValue.string.length = static_cast<UINT>(length);
  vb->value.asnValue.string.dynamic = TRUE;
  return SNMP_ERRORSTATUS_NOERROR;
}

uint32_t rate_sum(const ADAPTER_ROW& row, size_t k) {
  // Drives at or above the count keep their last rates; a deleted drive's load is no longer the adapter's.
  const std::span<const uint32_t> rates = row.kind == ADAPTER_KIND::LD40 ? std::span<const uint32_t>(row.rates40[k])
                                                                         : std::span<const uint32_t>(row.rates8[k]);
  uint32_t sum = 0;
  for (uint32_t r : rates.first(static_cast<size_t>(row.ld_count_bounded()))) sum += r;
  return sum;
}

void report_nid(const char* function, size_t n) {
  char text[64];
  std::snprintf(text, sizeof(text), "%s with nid=%zx", function, n);
  debug_msg(text);
}

// Accepts a field without a terminator, and cuts text longer than the width: "abc" becomes "abc "
// at width 4 and "ab" at width 2.
std::string padded(const char* field, size_t field_size, size_t width) {
  std::string s(field, strnlen(field, field_size));
  s.resize(width, ' ');
  return s;
}

bool read_channels(int a) {
  Agent& g = agent();
  // commit_plans has already put the wanted value in the row; refreshing while its command is out
  // could overwrite it with the old one. On false, physdrvgetattr_get answers from the stored row.
  if (g.adapter(a).pending.load() != 0) return false;
  IOCTL_PACKET p;
  if (adapter_command(a, OP_CHANNEL_INFO, 0, 0, 0, 8, p) != 0) {
    g.set_down(a);
    return false;
  }
  std::lock_guard<std::mutex> l(g.data_lock);
  const uint32_t count = g.adapter(a).channel_count;
  for (uint32_t c = 0; c < count && c < MAX_CHANNELS; ++c) write_channel_row(a, static_cast<int>(c), p.data().data());
  return true;
}

int refuse(SetPlan* plan, int status, AsnInteger32 snmpv2_status) {
  if (plan != nullptr) plan->refusal = snmpv2_status;
  return status;
}

int refuse_value(SetPlan* plan, AsnInteger32 snmpv2_status) {
  return refuse(plan, SNMP_ERRORSTATUS_BADVALUE, snmpv2_status);
}

// Stops at the first refusal and reports its position counted from 1, so a refusal at i = 2 gives
// index 3. Plan i belongs to variable i.
SetRefusal check_set(SnmpVarBindList* list, std::vector<SetPlan>& plans) {
  plans.assign(list->len, SetPlan{});
  for (UINT i = 0; i < list->len; ++i) {
    SetPlan& plan = plans[i];
    const int st = mib_lookup(&list->list[i], SNMP_PDU_SET, &plan);
    if (st == SNMP_ERRORSTATUS_NOERROR) continue;
    AsnInteger32 snmpv2_status = plan.refusal;
    if (snmpv2_status == SNMP_ERRORSTATUS_NOERROR)  // no object here, or one the check says nothing finer of
      snmpv2_status = st == SNMP_ERRORSTATUS_NOSUCHNAME ? SNMP_ERRORSTATUS_NOTWRITABLE
                      : st == SNMP_ERRORSTATUS_BADVALUE ? SNMP_ERRORSTATUS_WRONGVALUE
                                                        : st;
    return {st, snmpv2_status, static_cast<AsnInteger32>(i + 1)};
  }
  return {};
}

// All or nothing: with 5 plans and 3 places available it fails and blames variable 4, the first
// without a place.
bool reserve_plans(size_t n, AsnInteger32& index) {
  int available = 0;
  if (reserve_setcmds(static_cast<int>(n), available)) return true;
  debug_msg("submit failed");
  index = available + 1;
  return false;
}

int commit_plans(std::vector<SetPlan>& plans, AsnInteger32& index) {
  Agent& g = agent();
  const int n = static_cast<int>(plans.size());
  for (int i = 0; i < n; ++i) {
    SetPlan& plan = plans[static_cast<size_t>(i)];
    {
      // The lock covers the plan's write but not the submission; the write functions rely on it
      // and must not take it themselves.
      std::lock_guard<std::mutex> l(g.data_lock);
      if (plan.write) plan.write();
    }
    ADAPTER_ROW& row = g.adapter(plan.adapter);
    // Counted before submission because the completion, which counts down, may run before the
    // submit call returns.
    row.pending.fetch_add(1);
    if (submit_reserved_setcmd(plan.adapter, plan.opcode, plan.context, plan.completion, plan.data, plan.p1, plan.p2,
                               plan.p3) != 0) {
      row.pending.fetch_sub(1);
      std::lock_guard<std::mutex> l(g.data_lock);
      if (plan.restore) plan.restore();
      // Gives back the places of the later plans: with n = 4 and a failure at i = 1 that is 2.
      // Plans before i stay submitted.
      release_setcmds(n - i - 1);
      debug_msg("submit failed");
      index = i + 1;
      return SNMP_ERRORSTATUS_GENERR;
    }
  }
  return SNMP_ERRORSTATUS_NOERROR;
}

}  // namespace kest::agent
