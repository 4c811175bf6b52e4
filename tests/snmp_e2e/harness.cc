/*
 * Runs snmpd and snmptrapd as child processes with their configuration and logs in the caller's
 * folder, and turns the text of the net-snmp tools into values a test can compare. Master::start
 * only picks the sample file; start_from fills in its placeholders, refuses a result with one left
 * over, starts the daemon and polls it until it answers. The environment builders nest, tools_env
 * adding its own entry to the list it hands to snmp_folders.
 */
#include "tests/snmp_e2e/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kest::snmp_harness {

std::vector<std::string> snmp_folders(const std::string& dir, const std::vector<std::string>& more) {
  std::vector<std::string> env = {"SNMPCONFPATH=" + dir + "/net-snmp-conf",
                                  "SNMP_PERSISTENT_DIR=" + dir + "/net-snmp-state",
                                  "MIBDIRS=" + dir + "/net-snmp-mibs"};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

std::vector<std::string> tools_env(const std::string& dir, const std::vector<std::string>& more) {
  std::vector<std::string> env = {"MIBS="};
  env.insert(env.end(), more.begin(), more.end());
  // With `more` = {"A=1"} the result is the three folder settings, then MIBS=, then A=1.
  return snmp_folders(dir, env);
}

std::vector<unsigned> components(const std::string& oid) {
  std::vector<unsigned> out;
  std::stringstream s(oid);
  std::string part;
  // The leading dot yields an empty part, which is skipped: ".1.3.10" becomes {1, 3, 10}.
  // Comparing such vectors puts 9 before 10, which comparing the strings would not. A part that
  // does not start with a number makes stoul throw.
  while (std::getline(s, part, '.'))
    if (!part.empty()) out.push_back(static_cast<unsigned>(std::stoul(part)));
  return out;
}

std::vector<std::pair<std::string, std::string>> varbinds(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    const auto eq = line.find(" = ");
    // Splits at the first " = ", so ".1.3 = INTEGER: 1" gives ".1.3" and "INTEGER: 1". Lines
    // without a leading dot, such as the rest of a multi-line string, are dropped.
    if (line.empty() || line[0] != '.' || eq == std::string::npos) continue;
    out.emplace_back(line.substr(0, eq), line.substr(eq + 3));
  }
  return out;
}

bool start_trap_receiver(Process& trapd, const std::string& dir, int port, const std::string& community,
                         std::string& why) {
  // The temporary stream closes at the end of the statement, so the file is complete before
  // snmptrapd reads it.
  std::ofstream(dir + "/snmptrapd.conf") << "authCommunity log " << community << "\n";
  if (!trapd.start({"snmptrapd", "-f", "-C", "-c", dir + "/snmptrapd.conf", "-X", "-Lf", dir + "/traps.log", "-On",
                    "-F", "TRAP %v\n", "udp:127.0.0.1:" + std::to_string(port)},
                   tools_env(dir), dir + "/snmptrapd.out")) {
    why = "cannot start snmptrapd";
    return false;
  }
  // Sending a test trap would leave a line in the log, so the version banner serves as the sign
  // that it is up.
  if (eventually([&] { return slurp(dir + "/traps.log").find("NET-SNMP version") != std::string::npos; })) return true;
  why = "snmptrapd did not start: " + slurp(dir + "/snmptrapd.out") + slurp(dir + "/traps.log");
  return false;
}

bool Master::start(const std::string& dir, const std::string& source_dir, const std::string& ro, const std::string& rw,
                   int trap_port, const std::string& trap_community, std::string& why, const std::string& extra) {
  return start_from(source_dir + "/resources/snmp/snmpd.conf.sample", dir, ro, rw, trap_port, trap_community, why,
                    extra);
}

bool Master::start_from(const std::string& sample, const std::string& dir, const std::string& ro, const std::string& rw,
                        int trap_port, const std::string& trap_community, std::string& why, const std::string& extra) {
  // Set first, since target(), agentx() and env() below are built from these two.
  dir_ = dir;
  port_ = free_udp_port();
  std::string conf = slurp(sample);
  if (conf.empty()) {
    why = "no " + sample;
    return false;
  }
  replace_all(conf, "${KEST_SNMP_ADDRESS}", "udp:" + target());
  replace_all(conf, "${KEST_SNMP_AGENTX}", agentx());
  replace_all(conf, "${KEST_SNMP_COMMUNITY}", ro);
  // The search text includes the '#', so the replacement also switches the line on. Without `rw`
  // the line stays a comment and passes the check below.
  if (!rw.empty()) replace_all(conf, "#rwcommunity ${KEST_SNMP_WRITE_COMMUNITY}", "rwcommunity " + rw);
  // The search text contains `ro` itself, so this has to follow the community substitution above.
  if (trap_port != 0)
    replace_all(conf, "#trap2sink ${KEST_SNMP_TRAP_SINK} " + ro,
                "trap2sink 127.0.0.1:" + std::to_string(trap_port) + " " + trap_community);
  std::stringstream lines(conf);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != '#' && line.find("${") != std::string::npos) {
      why = "setting left in the configuration: " + line;
      return false;
    }
  }
  // Added after the placeholder check, so `extra` is not searched for "${".
  conf += extra;
  std::ofstream(dir + "/snmpd.conf") << conf;
  if (!process_.start(
          {"snmpd", "-f", "-C", "-c", dir + "/snmpd.conf", "-Lf", dir + "/snmpd.log", "-p", dir + "/snmpd.pid"}, env(),
          dir + "/snmpd.out")) {
    why = "cannot start snmpd";
    return false;
  }
  // Each probe is a single try of one second, and eventually() does the repeating. A successful
  // get shows that both the address and the read community took effect.
  const bool up = eventually([this, &ro] {
    return run({"snmpget", "-m", "", "-v2c", "-c", ro, "-On", "-r", "0", "-t", "1", target(), ".1.3.6.1.2.1.1.3.0"},
               env())
               .status == 0;
  });
  if (!up) why = "snmpd did not answer: " + slurp(dir + "/snmpd.out") + slurp(dir + "/snmpd.log");
  return up;
}

}  // namespace kest::snmp_harness
