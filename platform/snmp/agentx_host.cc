// kestsnmp-agentx: hosts an SNMP extension agent as an AgentX subagent of a net-snmp master (snmpd).
//
// The library (KEST_SNMP_LIBRARY, default libkestsnmp.so beside this program) is loaded and initialised, its view is
// registered with the master over the AgentX socket (KEST_SNMP_AGENTX), and the master's requests are answered
// through SnmpExtensionQuery: each get and get-next varbind on its own, a set request whole (the agent checks every
// varbind before it carries any out). The agent's trap event is watched in the same loop; every signal is turned
// into one notification per pending trap. Only this thread calls net-snmp. SIGTERM or SIGINT ends the program.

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
#include "platform/snmp/snmp_settings.h"

namespace {

using kest::snmp::Value;
using kest::snmp::Varbind;

kest::snmp::ExtensionAgent g_agent;
volatile sig_atomic_t g_stop = 0;

void on_signal(int) {
  g_stop = 1;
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

// The extension agent's SET statuses in SNMPv2 terms; the master maps them back for SNMPv1 managers
// (notWritable -> noSuchName, wrongValue -> badValue).
int set_error(int32_t status) {
  switch (status) {
    case kest::snmp::STATUS_NOSUCHNAME:
      return SNMP_ERR_NOTWRITABLE;
    case kest::snmp::STATUS_BADVALUE:
      return SNMP_ERR_WRONGVALUE;
    default:
      return SNMP_ERR_GENERR;
  }
}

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

void answer_set(netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
  std::vector<Varbind> all;
  std::vector<netsnmp_request_info*> order;
  for (netsnmp_request_info* r = requests; r != nullptr; r = r->next) {
    if (r->processed) continue;
    all.push_back({name_of(r->requestvb), value_of(r->requestvb)});
    order.push_back(r);
  }
  if (all.empty()) return;
  auto res = g_agent.query(kest::snmp::PDU_SET, all);
  if (res.error_status == kest::snmp::STATUS_NOERROR) return;
  size_t at = res.error_index >= 1 && static_cast<size_t>(res.error_index) <= order.size()
                  ? static_cast<size_t>(res.error_index - 1)
                  : 0;
  netsnmp_set_request_error(reqinfo, order[at], set_error(res.error_status));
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
    case MODE_SET_RESERVE1:
      // Checked and queued here, in the test phase, so that a refused varbind reaches the manager with its own
      // error; the agent queues nothing unless every varbind passes.
      answer_set(reqinfo, requests);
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
    netsnmp_variable_list* vars = nullptr;
    for (const Varbind& vb : trap.varbinds) {
      std::vector<oid> name(vb.name.begin(), vb.name.end());
      if (vb.value.type == Value::Type::integer) {
        long n = vb.value.number;
        snmp_varlist_add_variable(&vars, name.data(), name.size(), ASN_INTEGER, &n, sizeof(n));
      } else if (vb.value.type == Value::Type::octets) {
        snmp_varlist_add_variable(&vars, name.data(), name.size(), ASN_OCTET_STR, vb.value.octets.data(),
                                  vb.value.octets.size());
      }
    }
    std::vector<oid> enterprise(trap.enterprise.begin(), trap.enterprise.end());
    send_enterprise_trap_vars(trap.generic, trap.specific, enterprise.data(), static_cast<int>(enterprise.size()),
                              vars);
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

  snmp_enable_stderrlog();
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
  netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, kest::snmp::agentx_socket().c_str());
  netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 5);
  // The subagent keeps no state of its own in the system's SNMP folders.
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

  while (!g_stop) agent_check_and_process(1);
  snmp_shutdown("kestsnmp");
  // The agent has no shutdown entry and its worker threads are still running: end without running the library's
  // destructors under them.
  std::fflush(nullptr);
  std::_Exit(0);
}
