/*
 * Passes plain Varbind vectors to an agent library's C entry points and copies the answers back.
 * load has to succeed first, because query, set and next_trap call through the pointers it stores
 * without testing them. query and set both go through call_agent, which builds the agent's list
 * with to_agent, makes the call and reads the list back with from_agent into the caller's own
 * vector. Traps come the other way: a signal on the event tells the host to look, and next_trap is
 * then called until it returns false.
 */
#include "platform/snmp/extension_loader.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/snmp/snmp.h"
#include "platform/snmp/trap_event.h"
#include "platform/win32/clock.h"

namespace kest::snmp {

// The host's names for the interface's numbers are the interface's own.
static_assert(static_cast<UINT>(SetPhase::test) == SNMP_EXTENSION_SET_TEST &&
              static_cast<UINT>(SetPhase::commit) == SNMP_EXTENSION_SET_COMMIT &&
              static_cast<UINT>(SetPhase::undo) == SNMP_EXTENSION_SET_UNDO &&
              static_cast<UINT>(SetPhase::cleanup) == SNMP_EXTENSION_SET_CLEANUP);
// call_agent passes the agent's status on as a bare number, and snmpv2_set_error compares it with
// the STATUS_ names, so the two sets have to agree.
static_assert(STATUS_WRONGTYPE == SNMP_ERRORSTATUS_WRONGTYPE && STATUS_WRONGVALUE == SNMP_ERRORSTATUS_WRONGVALUE &&
              STATUS_NOCREATION == SNMP_ERRORSTATUS_NOCREATION &&
              STATUS_INCONSISTENTVALUE == SNMP_ERRORSTATUS_INCONSISTENTVALUE &&
              STATUS_RESOURCEUNAVAILABLE == SNMP_ERRORSTATUS_RESOURCEUNAVAILABLE &&
              STATUS_COMMITFAILED == SNMP_ERRORSTATUS_COMMITFAILED &&
              STATUS_NOTWRITABLE == SNMP_ERRORSTATUS_NOTWRITABLE);

namespace {

// On failure nothing in `out` needs freeing, so the caller can leave the entry out of its list.
bool to_agent(const Varbind& in, SnmpVarBind& out) {
  std::memset(&out, 0, sizeof(out));
  out.value.asnType = ASN_NULL;
  // The name needs the interface's allocator because SnmpUtilVarBindListFree releases it, or the
  // agent does when it puts another name in its place.
  out.name.ids = static_cast<UINT*>(SnmpUtilMemAlloc(static_cast<UINT>(in.name.size() * sizeof(UINT))));
  if (out.name.ids == nullptr) return false;
  out.name.idLength = static_cast<UINT>(in.name.size());
  std::copy(in.name.begin(), in.name.end(), out.name.ids);
  switch (in.value.type) {
    case Value::Type::integer:
      out.value.asnType = ASN_INTEGER;
      out.value.asnValue.number = in.value.number;
      break;
    case Value::Type::octets:
      // Borrowed for the call: not dynamic, so nobody frees it.
      out.value.asnType = ASN_OCTETSTRING;
      out.value.asnValue.string.stream = reinterpret_cast<BYTE*>(const_cast<char*>(in.value.octets.data()));
      out.value.asnValue.string.length = static_cast<UINT>(in.value.octets.size());
      out.value.asnValue.string.dynamic = FALSE;
      break;
    // null and unsupported values both travel as the ASN_NULL set above.
    default:
      break;
  }
  return true;
}

// Copies everything, so the result outlives the agent's list. A type other than null, integer or
// octet string comes back as unsupported with its data dropped; the host's put_value then refuses
// it.
Varbind from_agent(const SnmpVarBind& in) {
  Varbind out;
  out.name.assign(in.name.ids, in.name.ids + in.name.idLength);
  switch (in.value.asnType) {
    case ASN_NULL:
      break;
    case ASN_INTEGER:
      out.value.type = Value::Type::integer;
      out.value.number = in.value.asnValue.number;
      break;
    case ASN_OCTETSTRING:
      out.value.type = Value::Type::octets;
      out.value.octets.assign(reinterpret_cast<const char*>(in.value.asnValue.string.stream),
                              in.value.asnValue.string.length);
      break;
    default:
      out.value.type = Value::Type::unsupported;
  }
  return out;
}

}  // namespace

// The 32-bit count wraps after about 49.7 days (4294967296 ms).
uint32_t uptime_reference() {
  return GetTickCount();
}

// event_ and view_ are set only after the agent's initialisation succeeds, so after a failed first
// load trap_fd gives -1 and view() is empty.
bool ExtensionAgent::load(const std::string& path, uint32_t uptime_ms, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here and not in the middle of a request; RTLD_LOCAL
  // keeps the library's symbols from resolving those of libraries loaded later.
  library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) {
    error = dlerror();
    return false;
  }
  init_ = dlsym(library_, "SnmpExtensionInit");
  query_ = dlsym(library_, "SnmpExtensionQuery");
  query_ex_ = dlsym(library_, "SnmpExtensionQueryEx");
  trap_ = dlsym(library_, "SnmpExtensionTrap");
  // The phased entry point is required: without it a SET could not wait for the rest of its request.
  if (init_ == nullptr || query_ == nullptr || query_ex_ == nullptr || trap_ == nullptr) {
    error = path + ": not an extension agent (an entry point is missing)";
    return false;
  }
  HANDLE event = nullptr;
  AsnObjectIdentifier view{0, nullptr};
  if (!reinterpret_cast<PFNSNMPEXTENSIONINIT>(init_)(uptime_ms, &event, &view)) {
    error = path + ": SnmpExtensionInit failed";
    return false;
  }
  event_ = event;
  // The component array stays the agent's, so it is copied and not freed.
  view_.assign(view.ids, view.ids + view.idLength);
  return true;
}

// The agent's handle has to be a TrapEvent: the cast takes that for granted.
int ExtensionAgent::trap_fd() const {
  return event_ == nullptr ? -1 : static_cast<TrapEvent*>(static_cast<HANDLE>(event_))->fd();
}

bool ExtensionAgent::take_trap_signal() {
  if (event_ == nullptr) return false;
  // Read the descriptor directly: the event object belongs to the library's copy of the platform code.
  return static_cast<TrapEvent*>(static_cast<HANDLE>(event_))->consume();
}

namespace {

// Hands the varbinds to `call` as the agent's list and takes back the names and, when `values`, the values.
template <class Call>
QueryResult call_agent(std::vector<Varbind>& varbinds, bool values, Call call) {
  QueryResult result;
  SnmpVarBindList list{nullptr, 0};
  list.list = static_cast<SnmpVarBind*>(SnmpUtilMemAlloc(static_cast<UINT>(varbinds.size() * sizeof(SnmpVarBind))));
  // A null block is a failure only when there was something to allocate; an empty vector goes on
  // with an empty list. Index 1 names the first varbind, as indexes count from 1.
  if (list.list == nullptr && !varbinds.empty()) return {STATUS_GENERR, 1};
  for (const Varbind& vb : varbinds) {
    if (!to_agent(vb, list.list[list.len])) {
      SnmpUtilVarBindListFree(&list);
      return {STATUS_GENERR, 1};
    }
    // Counted only once it is complete, so the free above covers just the finished entries: if the
    // third conversion fails, len is 2 and two names are released.
    ++list.len;
  }
  AsnInteger32 status = 0, index = 0;
  call(&list, &status, &index);
  result.error_status = status;
  result.error_index = index;
  for (UINT i = 0; i < list.len; ++i) {
    // The copy has to come before the assignments: an octet string the agent left alone still
    // points into varbinds[i].value, which the assignment below replaces.
    Varbind back = from_agent(list.list[i]);
    varbinds[i].name = std::move(back.name);
    if (values) varbinds[i].value = std::move(back.value);
  }
  SnmpUtilVarBindListFree(&list);
  return result;
}

}  // namespace

// 2 becomes 17 and 3 becomes 10, while 7 stays 7. The range test passes all of 6 to 18, including
// 9, 15 and 16, which have no STATUS_ name; 1, 19 or a negative number gives 5.
int32_t snmpv2_set_error(int32_t status) {
  if (status == STATUS_NOERROR || status == STATUS_GENERR) return status;
  if (status >= STATUS_NOACCESS && status <= STATUS_INCONSISTENTNAME) return status;
  if (status == STATUS_NOSUCHNAME || status == STATUS_READONLY) return STATUS_NOTWRITABLE;
  if (status == STATUS_BADVALUE) return STATUS_WRONGVALUE;
  return STATUS_GENERR;
}

QueryResult ExtensionAgent::query(uint8_t pdu, std::vector<Varbind>& varbinds) {
  return call_agent(varbinds, pdu != PDU_SET, [this, pdu](SnmpVarBindList* list, AsnInteger32* st, AsnInteger32* at) {
    reinterpret_cast<PFNSNMPEXTENSIONQUERY>(query_)(pdu, list, st, at);
  });
}

// Values are not read back, so the caller's vector keeps what the manager sent.
QueryResult ExtensionAgent::set(SetPhase phase, uint32_t transaction, std::vector<Varbind>& varbinds) {
  return call_agent(varbinds, false,
                    [this, phase, transaction](SnmpVarBindList* list, AsnInteger32* st, AsnInteger32* at) {
                      AsnOctetString context{nullptr, 0, FALSE};
                      reinterpret_cast<PFNSNMPEXTENSIONQUERYEX>(query_ex_)(static_cast<UINT>(phase), transaction, list,
                                                                           &context, st, at);
                    });
}

// When there is no trap, `out` is left untouched.
bool ExtensionAgent::next_trap(Trap& out) {
  AsnObjectIdentifier enterprise{0, nullptr};
  AsnInteger32 generic = 0, specific = 0;
  AsnTimeticks stamp = 0;
  SnmpVarBindList list{nullptr, 0};
  if (!reinterpret_cast<PFNSNMPEXTENSIONTRAP>(trap_)(&enterprise, &generic, &specific, &stamp, &list)) return false;
  // drain_traps reuses one Trap for its whole loop; without this reset the varbinds of the
  // previous trap would stay in front of the new ones.
  out = Trap{};
  out.enterprise.assign(enterprise.ids, enterprise.ids + enterprise.idLength);
  out.generic = generic;
  out.specific = specific;
  out.time_stamp = stamp;
  for (UINT i = 0; i < list.len; ++i) out.varbinds.push_back(from_agent(list.list[i]));
  SnmpUtilVarBindListFree(&list);
  return true;
}

}  // namespace kest::snmp
