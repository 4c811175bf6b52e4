// kestsnmp-agentx: hosts an SNMP extension agent as an AgentX subagent of a net-snmp master (snmpd).
//
// The library (KEST_SNMP_LIBRARY, default libkestsnmp.so beside this program) is loaded and initialised, its view is
// registered with the master over the AgentX socket (KEST_SNMP_AGENTX), and the master's requests are answered
// through SnmpExtensionQuery, each get and get-next varbind on its own, and SnmpExtensionQueryEx, a set request whole
// and phase by phase: the agent tests every varbind while the master checks the rest of the request, in every
// subtree, and carries them out only when the whole request commits. The agent's trap event is watched in the same
// loop; every signal is turned into one notification per pending trap, stamped with the agent's time. Only this
// thread calls net-snmp. SIGTERM or SIGINT ends the program; a registration the master refuses (another subagent serves
// the view) ends it with exit status 1.

// net-snmp needs its configuration header first.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/snmp/extension_loader.h"
#include "platform/snmp/notification.h"
#include "platform/snmp/snmp_settings.h"

namespace {

using kest::snmp::Value;
using kest::snmp::Varbind;

kest::snmp::ExtensionAgent g_agent;
volatile sig_atomic_t g_stop = 0;
// The AgentX error with which the master refused the view's registration (0: none so far).
long g_refusal = 0;
constexpr long kAgentxDuplicateRegistration = 263;  // AgentX duplicateRegistration: another subagent has the subtree

void on_signal(int) {
  g_stop = 1;
}

// The master's refusal of a registration reaches a subagent only as net-snmp's log line "registering pdu failed: N!"
// (the registration call itself succeeds locally, and the answer comes later over AgentX), so the log is watched for
// it.
int watch_log(int, int, void* message, void*) {
  static constexpr char kRefused[] = "registering pdu failed: ";
  const auto* m = static_cast<const snmp_log_message*>(message);
  if (m != nullptr && m->msg != nullptr && std::strncmp(m->msg, kRefused, sizeof kRefused - 1) == 0) {
    g_refusal = std::strtol(m->msg + sizeof kRefused - 1, nullptr, 10);
    if (g_refusal == 0) g_refusal = -1;
  }
  return SNMPERR_SUCCESS;
}

std::string dotted(const std::vector<uint32_t>& name) {
  std::string text;
  for (const uint32_t n : name) text += (text.empty() ? "" : ".") + std::to_string(n);
  return text;
}

std::vector<uint32_t> name_of(const netsnmp_variable_list* var) {
  return std::vector<uint32_t>(var->name, var->name + var->name_length);
}

bool in_view(const std::vector<uint32_t>& name) {
  const auto& view = g_agent.view();
  return name.size() > view.size() && std::equal(view.begin(), view.end(), name.begin());
}

// Puts an agent's value into the answer; false for a type the agent should not have answered.
bool put_value(netsnmp_variable_list* var, const Value& v) {
  if (v.type == Value::Type::integer) {
    long n = v.number;
    return snmp_set_var_typed_value(var, ASN_INTEGER, &n, sizeof(n)) == 0;
  }
  if (v.type == Value::Type::octets)
    return snmp_set_var_typed_value(var, ASN_OCTET_STR, v.octets.data(), v.octets.size()) == 0;
  return false;
}

Value value_of(const netsnmp_variable_list* var) {
  Value v;
  if (var->type == ASN_INTEGER && var->val.integer != nullptr) {
    v.type = Value::Type::integer;
    v.number = static_cast<int32_t>(*var->val.integer);
  } else if (var->type == ASN_OCTET_STR) {
    v.type = Value::Type::octets;
    v.octets.assign(reinterpret_cast<const char*>(var->val.string), var->val_len);
  } else {
    v.type = Value::Type::unsupported;
  }
  return v;
}

// The agent's SET refusals reach net-snmp as SNMPv2 statuses, whose numbers are net-snmp's; the master maps them
// back for SNMPv1 managers (RFC 3584: noSuchName or badValue).
static_assert(SNMP_ERR_WRONGTYPE == kest::snmp::STATUS_WRONGTYPE &&
              SNMP_ERR_WRONGVALUE == kest::snmp::STATUS_WRONGVALUE &&
              SNMP_ERR_NOCREATION == kest::snmp::STATUS_NOCREATION &&
              SNMP_ERR_INCONSISTENTVALUE == kest::snmp::STATUS_INCONSISTENTVALUE &&
              SNMP_ERR_NOTWRITABLE == kest::snmp::STATUS_NOTWRITABLE && SNMP_ERR_GENERR == kest::snmp::STATUS_GENERR);

void answer_get(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* r) {
  std::vector<Varbind> one{{name_of(r->requestvb), {}}};
  auto res = g_agent.query(kest::snmp::PDU_GET, one);
  if (res.error_status == kest::snmp::STATUS_NOERROR && put_value(r->requestvb, one[0].value)) return;
  if (res.error_status == kest::snmp::STATUS_NOSUCHNAME)
    netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHINSTANCE);
  else
    netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
}

void answer_getnext(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* r) {
  std::vector<uint32_t> name = name_of(r->requestvb);
  if (r->inclusive) {
    // The master's range starts at this very name: it is a candidate itself.
    std::vector<Varbind> one{{name, {}}};
    if (g_agent.query(kest::snmp::PDU_GET, one).error_status == kest::snmp::STATUS_NOERROR &&
        put_value(r->requestvb, one[0].value))
      return;
  }
  std::vector<Varbind> one{{name, {}}};
  auto res = g_agent.query(kest::snmp::PDU_GETNEXT, one);
  if (res.error_status != kest::snmp::STATUS_NOERROR) {
    netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
    return;
  }
  // An answer outside the view means the agent has no more objects: leave the varbind for the next subtree.
  if (!in_view(one[0].name)) return;
  std::vector<oid> next(one[0].name.begin(), one[0].name.end());
  snmp_set_var_objid(r->requestvb, next.data(), next.size());
  if (!put_value(r->requestvb, one[0].value)) netsnmp_set_request_error(reqinfo, r, SNMP_ERR_GENERR);
}

// One phase of a set request, with the varbinds of this subtree; a refusal is set on the varbind it names.
void set_phase(kest::snmp::SetPhase phase, netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  std::vector<Varbind> all;
  std::vector<netsnmp_request_info*> order;
  for (netsnmp_request_info* r = requests; r != nullptr; r = r->next) {
    // Only the test skips what another handler has answered; the later phases end what the test began.
    if (phase == kest::snmp::SetPhase::test && r->processed) continue;
    all.push_back({name_of(r->requestvb), value_of(r->requestvb)});
    order.push_back(r);
  }
  if (all.empty()) return;
  // Every phase of one request carries its transaction id, also when the master sends each phase apart.
  const auto transaction =
      reqinfo->asp != nullptr && reqinfo->asp->pdu != nullptr ? static_cast<uint32_t>(reqinfo->asp->pdu->transid) : 0;
  auto res = g_agent.set(phase, transaction, all);
  if (res.error_status == kest::snmp::STATUS_NOERROR) return;
  if (phase == kest::snmp::SetPhase::undo || phase == kest::snmp::SetPhase::cleanup) return;  // nothing to refuse
  size_t at = res.error_index >= 1 && static_cast<size_t>(res.error_index) <= order.size()
                  ? static_cast<size_t>(res.error_index - 1)
                  : 0;
  netsnmp_set_request_error(reqinfo, order[at], kest::snmp::snmpv2_set_error(res.error_status));
}

int handler(netsnmp_mib_handler*, netsnmp_handler_registration*, netsnmp_agent_request_info* reqinfo,
            netsnmp_request_info* requests) {
  switch (reqinfo->mode) {
    case MODE_GET:
      for (netsnmp_request_info* r = requests; r != nullptr; r = r->next)
        if (!r->processed) answer_get(reqinfo, r);
      break;
    case MODE_GETNEXT:
      for (netsnmp_request_info* r = requests; r != nullptr; r = r->next)
        if (!r->processed) answer_getnext(reqinfo, r);
      break;
    // A set runs RESERVE1 and RESERVE2 in every subtree, then ACTION and COMMIT; a refusal in a reserve phase
    // anywhere ends it with FREE, one in ACTION with UNDO. The agent tests and keeps its queue slots in RESERVE1 and
    // queues in COMMIT, so nothing of a refused request reaches an adapter and ACTION has nothing to do.
    case MODE_SET_RESERVE1:
      set_phase(kest::snmp::SetPhase::test, reqinfo, requests);
      break;
    case MODE_SET_COMMIT:
      set_phase(kest::snmp::SetPhase::commit, reqinfo, requests);
      break;
    case MODE_SET_UNDO:
      set_phase(kest::snmp::SetPhase::undo, reqinfo, requests);
      break;
    case MODE_SET_FREE:
      set_phase(kest::snmp::SetPhase::cleanup, reqinfo, requests);
      break;
    default:
      break;
  }
  return SNMP_ERR_NOERROR;
}

void drain_traps(int, void*) {
  g_agent.take_trap_signal();
  kest::snmp::Trap trap;
  while (g_agent.next_trap(trap)) {
    netsnmp_variable_list* vars = kest::snmp::notification_varbinds(trap);
    if (vars == nullptr) {
      std::fprintf(stderr, "kestsnmp-agentx: cannot build the notification of trap %d\n", trap.specific);
      continue;
    }
    send_v2trap(vars);
    snmp_free_varbind(vars);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr,
                 "usage: %s\n"
                 "Hosts an SNMP extension agent as an AgentX subagent. Settings:\n"
                 "  KEST_SNMP_AGENTX   AgentX socket of the master (%s)\n"
                 "  KEST_SNMP_LIBRARY  extension agent library (%s)\n",
                 argv[0], kest::snmp::agentx_socket().c_str(), kest::snmp::agent_library().c_str());
    return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  struct sigaction sa {};
  sa.sa_handler = on_signal;  // no SA_RESTART: the wait for requests returns at once
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The subagent answers with numbers only and reads no MIB file; otherwise net-snmp loads every MIB it finds and
  // reports each it cannot resolve (the system's snmp.conf, which may turn that off, is not read here). A MIBS the
  // user set is kept.
  setenv("MIBS", "", 0);
  snmp_enable_stderrlog();
  snmp_enable_calllog();
  snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, watch_log, nullptr);
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
  netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, kest::snmp::agentx_socket().c_str());
  netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 5);
  // The subagent saves and loads no state of its own. net-snmp still makes its certificate index folder in the
  // persistent folder (SNMP_PERSISTENT_DIR, the system's /var/lib/snmp by default; read-only under the unit).
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
  init_agent("kestsnmp");

  std::string error;
  const std::string library = kest::snmp::agent_library();
  if (!g_agent.load(library, kest::snmp::uptime_reference(), error)) {
    std::fprintf(stderr, "kestsnmp-agentx: %s\n", error.c_str());
    return 1;
  }
  std::vector<oid> view(g_agent.view().begin(), g_agent.view().end());
  netsnmp_handler_registration* reg =
      netsnmp_create_handler_registration("kestsnmp", handler, view.data(), view.size(), HANDLER_CAN_RWRITE);
  if (reg == nullptr || netsnmp_register_handler(reg) != MIB_REGISTERED_OK) {
    std::fprintf(stderr, "kestsnmp-agentx: cannot register the agent's view\n");
    return 1;
  }
  if (g_agent.trap_fd() >= 0) register_readfd(g_agent.trap_fd(), drain_traps, nullptr);
  init_snmp("kestsnmp");

  // A refusal comes at the first registration or at one after the master has come back: either way this program has
  // nothing to serve, and starting it again would not help while another subagent holds the view.
  while (!g_stop && g_refusal == 0) agent_check_and_process(1);
  snmp_shutdown("kestsnmp");
  if (g_refusal != 0) {
    const std::string why = g_refusal == kAgentxDuplicateRegistration ? "another subagent serves it"
                                                                      : "AgentX error " + std::to_string(g_refusal);
    std::fprintf(stderr, "kestsnmp-agentx: the master refused the registration of %s: %s\n",
                 dotted(g_agent.view()).c_str(), why.c_str());
  }
  // The agent has no shutdown entry and its worker threads are still running: end without running the library's
  // destructors under them.
  std::fflush(nullptr);
  std::_Exit(g_refusal != 0 ? 1 : 0);
}
