// What the SNMP end-to-end test and the snmp_walk benchmark need to run net-snmp's programs around kestsnmp:
// programs started without a shell and stopped again, polling with a deadline, free loopback ports, and a private
// snmpd master built from resources/snmp/snmpd.conf.sample.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kest::snmp_harness {

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs a program found through PATH with its own arguments and extra environment ("NAME=value"), and waits for it.
Result run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});

// A program in the background, its output appended to a log file; stopped (SIGTERM, SIGKILL after 10 s) by stop()
// or the destructor.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { stop(); }
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, const std::string& log);
  bool running();
  void stop();

 private:
  pid_t pid_ = -1;
};

// Polls `done` every 50 ms until it holds or `seconds` have passed.
bool eventually(const std::function<bool()>& done, int seconds = 20);
int free_udp_port();
std::string slurp(const std::string& path);
void replace_all(std::string& s, const std::string& from, const std::string& to);
// The numbers of a dotted OID, for ordering.
std::vector<unsigned> components(const std::string& oid);
// The "OID = TYPE: value" lines of a -On get or walk.
std::vector<std::pair<std::string, std::string>> varbinds(const std::string& text);

// snmpd as the master agent, from the sample configuration: UDP on a free loopback port, AgentX on dir/agentx.sock,
// read community `ro`; with `rw` not empty writes are allowed to the RAID view, and with a trap port notifications go
// to 127.0.0.1:trap_port with community `trap_community`; `extra` is appended to the configuration.
class Master {
 public:
  bool start(const std::string& dir, const std::string& source_dir, const std::string& ro, const std::string& rw,
             int trap_port, const std::string& trap_community, std::string& why, const std::string& extra = "");
  int port() const { return port_; }
  std::string target() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string agentx() const { return "unix:" + dir_ + "/agentx.sock"; }
  void stop() { process_.stop(); }

 private:
  std::string dir_;
  int port_ = 0;
  Process process_;
};

// The environment the net-snmp tools run in here: no MIB files loaded unless asked.
extern const std::vector<std::string> kToolsEnv;

}  // namespace kest::snmp_harness
