// What the SNMP end-to-end test and the snmp_walk benchmark need to run net-snmp's programs around kestsnmp:
// a private snmpd master built from resources/snmp/snmpd.conf.sample, a private snmptrapd, and reading what the
// net-snmp tools print. Programs are started through tests/support/processes.h.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/processes.h"

namespace kest::snmp_harness {

// The process helpers of tests/support, under the names this harness's users know.
using test_support::eventually;
using test_support::free_udp_port;
using test_support::Process;
using test_support::replace_all;
using test_support::Result;
using test_support::run;
using test_support::slurp;

// The numbers of a dotted OID, for ordering.
std::vector<unsigned> components(const std::string& oid);
// The "OID = TYPE: value" lines of a -On get or walk.
std::vector<std::pair<std::string, std::string>> varbinds(const std::string& text);

// The folders net-snmp's programs (tools, daemons, the agent) use when a test's folder is `dir`, followed by `more`:
// configuration read only from dir/net-snmp-conf, MIB files looked for only in dir/net-snmp-mibs unless a program is
// given its own (-M), and persistent state kept in dir/net-snmp-state (the first two empty unless the test writes
// there), so that neither the machine's nor the user's net-snmp folders are read or written, and a first run prints
// what any other run prints.
std::vector<std::string> snmp_folders(const std::string& dir, const std::vector<std::string>& more = {});
// The environment they run in here: snmp_folders(), and no MIB files loaded unless asked.
std::vector<std::string> tools_env(const std::string& dir, const std::vector<std::string>& more = {});

// snmptrapd on 127.0.0.1:port, writing every notification with community `community` to dir/traps.log as a line
// "TRAP <varbinds>", and a subagent of no AgentX master; true once it runs, else false with `why`.
bool start_trap_receiver(Process& trapd, const std::string& dir, int port, const std::string& community,
                         std::string& why);

// snmpd as the master agent, from the sample configuration: UDP on a free loopback port, AgentX on dir/agentx.sock,
// read community `ro`; with `rw` not empty writes are allowed to the RAID view, and with a trap port notifications go
// to 127.0.0.1:trap_port with community `trap_community`; `extra` is appended to the configuration.
class Master {
 public:
  bool start(const std::string& dir, const std::string& source_dir, const std::string& ro, const std::string& rw,
             int trap_port, const std::string& trap_community, std::string& why, const std::string& extra = "");
  // The same from the sample configuration at `sample` (an installed copy).
  bool start_from(const std::string& sample, const std::string& dir, const std::string& ro, const std::string& rw,
                  int trap_port, const std::string& trap_community, std::string& why, const std::string& extra = "");
  int port() const { return port_; }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string agentx() const { return "unix:" + dir_ + "/agentx.sock"; }
  // tools_env() of its folder.
  std::vector<std::string> env(const std::vector<std::string>& more = {}) const { return tools_env(dir_, more); }
  void stop() { process_.stop(); }

 private:
  std::string dir_;
  int port_ = 0;
  Process process_;
};

}  // namespace kest::snmp_harness
