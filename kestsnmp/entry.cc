// The entry points, the start-up, mib_lookup and the agent-wide services (debug_msg, signal_trap).
#include <cstdio>
#include <system_error>

#include "kestsnmp/agent.h"
#include "kestsnmp/mib.h"
#include "platform/snmp/snmp_settings.h"
#include "platform/win32/clock.h"

namespace kest::agent {

// Connects the SNMP host to the agent. Initialisation creates the trap event, finds the adapters,
// loads the caches and starts the worker threads, and only then sets ready, which the query
// functions test first. Gets and get-nexts go varbind by varbind through mib_lookup, which finds
// the entry for a name and calls its group function. Sets are checked as a whole, given queue
// slots and then committed, within one call in SnmpExtensionQuery or over several phases in
// SnmpExtensionQueryEx. All of them share the one Agent object.
UINT agentRoot[AGENT_ROOT_LEN] = {1, 3, 6, 1, 4, 1, 32473, 1, 1};

namespace {

Agent* g_agent = nullptr;
std::function<void(const std::string&)> g_debug_sink;

// Every varbind of a SET request is checked and its queue slot kept before anything is queued; then all are carried
// out.
void query_set(SnmpVarBindList* list, AsnInteger32* error_status, AsnInteger32* error_index) {
  std::vector<SetPlan> plans;
  const SetRefusal refusal = check_set(list, plans);
  if (refusal.status != SNMP_ERRORSTATUS_NOERROR) {
    *error_status = refusal.status;
    *error_index = refusal.index;
    return;
  }
  if (!reserve_plans(plans.size(), *error_index)) {
    *error_status = SNMP_ERRORSTATUS_GENERR;
    return;
  }
  *error_status = commit_plans(plans, *error_index);
}

// Gives back the queue slots of a request that was tested and will not be committed.
void close_open_set(Agent& g) {
  // The number of slots to give back is the number of plans, so this has to run before the plans
  // are moved out or cleared.
  if (g.open_set.open) release_setcmds(static_cast<int>(g.open_set.plans.size()));
  g.open_set = OpenSet{};
}

// The phases of a SET request: the test checks every varbind and keeps their queue slots, so that only the commit,
// which cannot be refused, reaches the adapters; an undo or a cleanup drops what the test kept.
void query_set_phase(UINT request, UINT transaction, SnmpVarBindList* list, AsnInteger32* error_status,
                     AsnInteger32* error_index) {
  Agent& g = agent();
  if (request == SNMP_EXTENSION_SET_TEST) {
    // The host carries one SET request at a time: one still open was abandoned.
    close_open_set(g);
    std::vector<SetPlan> plans;
    const SetRefusal refusal = check_set(list, plans);
    // The phased interface answers with the SNMPv2 code of the refusal, where query_set gives the
    // other one.
    if (refusal.status != SNMP_ERRORSTATUS_NOERROR) {
      *error_status = refusal.snmpv2_status;
      *error_index = refusal.index;
      return;
    }
    if (!reserve_plans(plans.size(), *error_index)) {
      *error_status = SNMP_ERRORSTATUS_RESOURCEUNAVAILABLE;
      return;
    }
    // The transaction number is kept with the plans, so that a commit, undo or cleanup of another
    // request cannot touch them.
    g.open_set = OpenSet{true, transaction, std::move(plans)};
    return;
  }
  if (request == SNMP_EXTENSION_SET_COMMIT) {
    if (!g.open_set.open || g.open_set.transaction != transaction) {
      *error_status = SNMP_ERRORSTATUS_COMMITFAILED;
      *error_index = list->len > 0 ? 1 : 0;
      return;
    }
    // The plans are taken out and the record is emptied without close_open_set, because the slots
    // now belong to the commit. The cleanup that follows finds nothing open and does not release
    // them a second time.
    std::vector<SetPlan> plans = std::move(g.open_set.plans);
    g.open_set = OpenSet{};
    if (commit_plans(plans, *error_index) != SNMP_ERRORSTATUS_NOERROR) *error_status = SNMP_ERRORSTATUS_COMMITFAILED;
    return;
  }
  // Undo and cleanup both end here. For a transaction that is not open they do nothing.
  if (g.open_set.open && g.open_set.transaction == transaction) close_open_set(g);
}

// Raises the last number of the root, so 1.3.6.1.4.1.32473.1.1 becomes 1.3.6.1.4.1.32473.1.2,
// which lies behind every name of the view. The change is made to the copy in the varbind, not to
// agentRoot.
void end_of_view(SnmpVarBind* vb) {
  SnmpUtilOidFree(&vb->name);
  AsnObjectIdentifier root{AGENT_ROOT_LEN, agentRoot};
  if (SnmpUtilOidCpy(&vb->name, &root)) vb->name.ids[AGENT_ROOT_LEN - 1] += 1;
}

// Starts at entry i and follows the next links until an entry has something to give. The flag
// before says that the requested name sorts ahead of the entry; it is true for each entry after
// the first.
int lookup_next(SnmpVarBind* vb, size_t i, bool before) {
  auto entries = mib_entries();
  AsnObjectIdentifier root{AGENT_ROOT_LEN, agentRoot};
  for (const MIB_ENTRY* e = &entries[i]; e != nullptr; e = e->next, before = true) {
    // With the entry's own name in the varbind, a scalar can be read with a plain get, and a table
    // finds no column in the name and starts at its first row.
    if (before) {
      SnmpUtilOidFree(&vb->name);
      AsnObjectIdentifier suffix = e->suffix;
      if (!SnmpUtilOidCpy(&vb->name, &root) || !SnmpUtilOidAppend(&vb->name, &suffix)) return SNMP_ERRORSTATUS_GENERR;
    }
    int st;
    // A scalar is its own only successor, so when the name has already reached it the walk goes on
    // to the next entry.
    if (e->kind == EntryKind::scalar)
      st = before ? e->group(SNMP_PDU_GET, *e, vb, nullptr) : SNMP_ERRORSTATUS_NOSUCHNAME;
    else
      st = e->group(SNMP_PDU_GETNEXT, *e, vb, nullptr);
    // Only noSuchName moves the walk on. Any other error ends it and goes to the caller.
    if (st != SNMP_ERRORSTATUS_NOSUCHNAME) return st;
  }
  return SNMP_ERRORSTATUS_NOSUCHNAME;
}

}  // namespace

// The object is created at the first call and without a lock, so that call has to be over before
// other threads use the agent.
Agent& agent() {
  if (g_agent == nullptr) g_agent = new Agent;
  return *g_agent;
}

// Takes data_lock, which is not recursive: a caller that already holds it must read the row
// directly.
ADAPTER_KIND Agent::kind(int a) {
  std::lock_guard<std::mutex> l(data_lock);
  return adapter(a).kind;
}

// Returns true after a full period and false as soon as a stop is asked for. The condition is
// tested before the first wait too, so a stop set earlier is not slept through.
bool Agent::pause() {
  std::unique_lock<std::mutex> l(stop_lock);
  return !stop_cv.wait_for(l, std::chrono::milliseconds(period_ms), [this] { return stopping; });
}

void set_debug_sink(std::function<void(const std::string&)> sink) {
  g_debug_sink = std::move(sink);
}

void debug_msg(const std::string& text) {
  if (g_debug_sink) g_debug_sink(text);
  if (snmp::debug_enabled()) std::fprintf(stderr, "kestsnmp: %s\n", text.c_str());
}

void signal_trap() {
  Agent& g = agent();
  if (g.trap_event != nullptr) g.trap_event->set();
}

// The order matters: init_caches marks as up only the adapters counted by find_adapters, and
// adapter_reload passes over those not up. Returns -1 when no adapter was found, before caches or
// threads are touched.
int agent_startup(bool threads) {
  Agent& g = agent();
  g.adapter_count = find_adapters();
  if (g.adapter_count == 0) return -1;
  init_caches();
  // Every slot: sets and the walks that run while a set waits do not probe, and they must know every present device.
  adapter_reload(RescanScope::every_slot);
  // Runs in the calling thread, so it is finished before the stat thread starts.
  stat_thread(Sampling::baseline);
  if (!threads) return 0;
  // A std::thread that cannot be started throws and leaves the vector as it was, so agent_stop
  // joins only threads that exist.
  auto start = [&g](void (*body)(), const char* failure) {
    try {
      g.threads.emplace_back(body);
      return true;
    } catch (const std::system_error&) {
      debug_msg(failure);
      return false;
    }
  };
  start(notify_trap_thread, "Notify Trap thread failed");
  if (!start(service_thread, "service thread failed")) {
    // Without the runner a queued set would never run: refuse sets instead of answering them with success.
    std::lock_guard<std::mutex> l(g.queue_lock);
    g.queue_usable = false;
  }
  // A thread body takes no argument here, so the sampling mode is fixed in a lambda, which
  // converts to a plain function pointer because it captures nothing.
  start([] { stat_thread(Sampling::rates); }, "stat thread failed");
  return 0;
}

// Fails only when the period or the trap event cannot be had. The result of agent_startup is not
// used: without adapters the agent still loads, and adapter_count stays 0.
BOOL agent_init(DWORD uptime_reference, HANDLE* trap_event, AsnObjectIdentifier* view, bool threads) {
  Agent& g = agent();
  g.ready = false;
  g.time_base = uptime_reference;
  auto period = snmp::worker_period_ms();
  if (!period) return FALSE;
  g.period_ms = *period;
  g.trap_event = snmp::TrapEvent::create();
  if (g.trap_event == nullptr) return FALSE;
  if (trap_event != nullptr) *trap_event = g.trap_event;
  if (view != nullptr) {
    view->idLength = AGENT_ROOT_LEN;
    // The host gets the address of agentRoot, not a copy, so the array has to last as long as the
    // view is used.
    view->ids = agentRoot;
  }
  agent_startup(threads);
  g.ready = true;
  return TRUE;
}

void agent_stop() {
  if (g_agent == nullptr) return;
  Agent& g = *g_agent;
  {
    // The flag is set under the lock pause waits with. Otherwise a thread between its test and its
    // sleep could miss the wake-up and hold up the join for a whole period.
    std::lock_guard<std::mutex> l(g.stop_lock);
    g.stopping = true;
  }
  g.stop_cv.notify_all();
  // The threads use the ports, the trap list and the agent itself, so all of them must have ended
  // before anything below is closed or freed.
  for (auto& t : g.threads) t.join();
  for (int i = 0; i < g.port_count; ++i) CloseHandle(g.ports[static_cast<size_t>(i)]);
  // Traps that were never fetched still own their varbinds.
  for (TRAP_ENTRY& e : g.trap_list) {
    SnmpVarBindList l{e.varbinds, e.count};
    SnmpUtilVarBindListFree(&l);
  }
  delete g.trap_event;
  delete g_agent;
  g_agent = nullptr;
}

// Relies on the entries being in ascending order of name: the search stops at the first one that
// is not behind the requested name.
int mib_lookup(SnmpVarBind* vb, uint8_t pdu, SetPlan* plan) {
  auto entries = mib_entries();
  AsnObjectIdentifier root{AGENT_ROOT_LEN, agentRoot};
  for (size_t i = 0; i < entries.size(); ++i) {
    const MIB_ENTRY& e = entries[i];
    AsnObjectIdentifier temp{0, nullptr};
    AsnObjectIdentifier suffix = e.suffix;
    if (!SnmpUtilOidCpy(&temp, &root) || !SnmpUtilOidAppend(&temp, &suffix)) {
      SnmpUtilOidFree(&temp);
      return SNMP_ERRORSTATUS_GENERR;
    }
    UINT temp_length = temp.idLength;
    // Only the first temp_length numbers are compared, so a name below an entry counts as equal:
    // root.4.1 followed by a column, an adapter and a channel gives 0 for the entry root.4.1.
    int cmp = SnmpUtilOidNCmp(&vb->name, &temp, temp_length);
    SnmpUtilOidFree(&temp);
    if (cmp > 0) continue;
    // Entry i either contains the name or is the first one after it, and the sign of cmp tells
    // lookup_next which.
    if (pdu == SNMP_PDU_GETNEXT) return lookup_next(vb, i, cmp < 0);
    // The name falls into a gap between two entries, so there is no object to read or set.
    if (cmp < 0) return SNMP_ERRORSTATUS_NOSUCHNAME;
    if (e.kind == EntryKind::table && vb->name.idLength < temp_length + 1) return SNMP_ERRORSTATUS_NOSUCHNAME;
    return e.group(pdu, e, vb, plan);
  }
  return SNMP_ERRORSTATUS_NOSUCHNAME;
}

}  // namespace kest::agent

using namespace kest::agent;

#define KEST_EXPORT extern "C" __attribute__((visibility("default")))

KEST_EXPORT BOOL SnmpExtensionInit(DWORD uptime_reference, HANDLE* trap_event, AsnObjectIdentifier* view) {
  return agent_init(uptime_reference, trap_event, view, true);
}

namespace {

// A get or get-next, varbind by varbind, stopping at the first error.
void query_values(uint8_t pdu, SnmpVarBindList* varbinds, bool ready, AsnInteger32* error_status,
                  AsnInteger32* error_index) {
  for (UINT i = 0; i < varbinds->len; ++i) {
    SnmpVarBind* vb = &varbinds->list[i];
    int st = ready ? mib_lookup(vb, pdu, nullptr) : SNMP_ERRORSTATUS_NOSUCHNAME;
    if (st == SNMP_ERRORSTATUS_NOSUCHNAME && pdu == SNMP_PDU_GETNEXT) {
      // Past the last object: an OID outside the view tells the host to go on with the next view.
      *error_status = SNMP_ERRORSTATUS_NOERROR;
      end_of_view(vb);
      break;
    }
    *error_status = st;
    if (st != SNMP_ERRORSTATUS_NOERROR) {
      *error_index = static_cast<AsnInteger32>(i + 1);
      break;
    }
  }
}

}  // namespace

KEST_EXPORT BOOL SnmpExtensionQuery(BYTE pdu_type, SnmpVarBindList* varbinds, AsnInteger32* error_status,
                                    AsnInteger32* error_index) {
  Agent& g = agent();
  bool ready = g.ready.load();
  uint8_t pdu = pdu_type;
  *error_status = SNMP_ERRORSTATUS_NOERROR;
  if (pdu != SNMP_PDU_GET && pdu != SNMP_PDU_GETNEXT && pdu != SNMP_PDU_SET) {
    *error_status = SNMP_ERRORSTATUS_GENERR;
    *error_index = 1;
    return TRUE;
  }
  // A set that arrives before the agent is ready goes on to query_values, which answers noSuchName
  // for its first varbind.
  if (ready && pdu == SNMP_PDU_SET) {
    query_set(varbinds, error_status, error_index);
    return TRUE;
  }
  query_values(pdu, varbinds, ready, error_status, error_index);
  return TRUE;
}

KEST_EXPORT BOOL SnmpExtensionQueryEx(UINT request_type, UINT transaction_id, SnmpVarBindList* varbinds,
                                      AsnOctetString*, AsnInteger32* error_status, AsnInteger32* error_index) {
  Agent& g = agent();
  const bool ready = g.ready.load();
  *error_status = SNMP_ERRORSTATUS_NOERROR;
  *error_index = 0;
  switch (request_type) {
    case SNMP_EXTENSION_GET:
    case SNMP_EXTENSION_GET_NEXT:
      // The get and get-next request types have the same values as the PDU types, so the cast is
      // enough.
      query_values(static_cast<uint8_t>(request_type), varbinds, ready, error_status, error_index);
      return TRUE;
    case SNMP_EXTENSION_SET_TEST:
    case SNMP_EXTENSION_SET_COMMIT:
    case SNMP_EXTENSION_SET_UNDO:
    case SNMP_EXTENSION_SET_CLEANUP:
      // Before the agent is ready a test is refused, so nothing can have been kept, and the other
      // phases end without an error.
      if (ready) {
        query_set_phase(request_type, transaction_id, varbinds, error_status, error_index);
      } else if (request_type == SNMP_EXTENSION_SET_TEST && varbinds->len > 0) {
        *error_status = SNMP_ERRORSTATUS_NOTWRITABLE;
        *error_index = 1;
      }
      return TRUE;
    default:
      *error_status = SNMP_ERRORSTATUS_GENERR;
      *error_index = 1;
      return TRUE;
  }
}

// The host calls this after the trap event is set and repeats the call until it returns FALSE, so
// each call hands over one trap.
KEST_EXPORT BOOL SnmpExtensionTrap(AsnObjectIdentifier* enterprise, AsnInteger32* generic_trap,
                                   AsnInteger32* specific_trap, AsnTimeticks* time_stamp, SnmpVarBindList* varbinds) {
  return next_trap(enterprise, generic_trap, specific_trap, time_stamp, varbinds);
}
