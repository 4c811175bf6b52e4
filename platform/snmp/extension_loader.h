// The host's side of an extension agent: loads the library, calls its entry points and translates between the
// extension-agent types and plain values, so that the code speaking to the SNMP master never includes snmp.h (whose
// Windows names clash with net-snmp's). All calls come from one thread.
//
// Ownership follows the extension-agent contract: this class frees the names the agent rewrote, its dynamic OCTET
// STRING values and its trap varbinds; the view and a trap's enterprise OID stay the agent's. The library is never
// unloaded: an agent's worker threads run for the life of the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kest::snmp {

struct Value {
  enum class Type { null, integer, octets, unsupported };
  Type type = Type::null;
  int32_t number = 0;
  std::string octets;
};

struct Varbind {
  std::vector<uint32_t> name;
  Value value;
};

struct QueryResult {
  int32_t error_status = 0;
  int32_t error_index = 0;
};

struct Trap {
  std::vector<uint32_t> enterprise;
  int32_t generic = 0;
  int32_t specific = 0;
  uint32_t time_stamp = 0;  // hundredths of a second
  std::vector<Varbind> varbinds;
};

// The PDU types and error statuses of the extension-agent interface.
inline constexpr uint8_t PDU_GET = 0xA0, PDU_GETNEXT = 0xA1, PDU_SET = 0xA3;
inline constexpr int32_t STATUS_NOERROR = 0, STATUS_NOSUCHNAME = 2, STATUS_BADVALUE = 3, STATUS_READONLY = 4,
                         STATUS_GENERR = 5;
// The SNMPv2 statuses (RFC 3416 numbers) a phased SET may answer, from noAccess to inconsistentName.
inline constexpr int32_t STATUS_NOACCESS = 6, STATUS_WRONGTYPE = 7, STATUS_WRONGLENGTH = 8, STATUS_WRONGVALUE = 10,
                         STATUS_NOCREATION = 11, STATUS_INCONSISTENTVALUE = 12, STATUS_RESOURCEUNAVAILABLE = 13,
                         STATUS_COMMITFAILED = 14, STATUS_NOTWRITABLE = 17, STATUS_INCONSISTENTNAME = 18;

// The phases of a SET request (SnmpExtensionQueryEx's request types).
enum class SetPhase : uint32_t { test = 0xE0, commit = 0xA3, undo = 0xE1, cleanup = 0xE2 };

// An agent's SET refusal as the SNMPv2 error status a manager gets: SNMPv2 statuses stay, the SNMPv1 ones map to
// their SNMPv2 kin (noSuchName and readOnly: notWritable; badValue: wrongValue), anything else is genErr.
int32_t snmpv2_set_error(int32_t status);

// The uptime reference to hand an agent: milliseconds of the clock its own time stamps come from.
uint32_t uptime_reference();

class ExtensionAgent {
 public:
  // Loads `path` and runs its SnmpExtensionInit with the uptime reference (milliseconds). False with a reason when
  // the library, an entry point or the initialisation fails.
  bool load(const std::string& path, uint32_t uptime_ms, std::string& error);

  const std::vector<uint32_t>& view() const { return view_; }
  // The trap event's descriptor (poll it for reading), or -1 when the agent gave none.
  int trap_fd() const;
  // Resets the trap event; true when it was signalled.
  bool take_trap_signal();

  // One SnmpExtensionQuery: names may come back rewritten (get-next) and values filled (get, get-next).
  QueryResult query(uint8_t pdu, std::vector<Varbind>& varbinds);
  // One phase of a SET request through SnmpExtensionQueryEx, with the same transaction id and varbinds in every
  // phase of one request.
  QueryResult set(SetPhase phase, uint32_t transaction, std::vector<Varbind>& varbinds);
  // The next pending trap; false when there is none.
  bool next_trap(Trap& out);

 private:
  void* library_ = nullptr;
  void* init_ = nullptr;
  void* query_ = nullptr;
  void* query_ex_ = nullptr;
  void* trap_ = nullptr;
  void* event_ = nullptr;
  std::vector<uint32_t> view_;
};

}  // namespace kest::snmp
