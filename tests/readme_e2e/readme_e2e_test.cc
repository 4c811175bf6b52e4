// The README's SNMP quick start, run as one shell script as written: its lines between the markers, with only the
// folders below /tmp, the two ports and the build folder made the test's own, and net-snmp's persistent and
// configuration folders pointed into the test's folder. The script waits, between starting the agent and the walk,
// until the walk answers (a person is slower than a script); nothing else is added.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/processes.h"

namespace {

using kest::test_support::binary;
using kest::test_support::eventually;
using kest::test_support::free_udp_port;
using kest::test_support::replace_all;
using kest::test_support::Result;
using kest::test_support::run;
using kest::test_support::ScratchDir;
using kest::test_support::slurp;
using kest::test_support::source;

constexpr const char* kBegin = "<!-- snmp-quick-start";
constexpr const char* kEnd = "<!-- end -->";
constexpr int kScriptSeconds = 120;

// The indented lines between the markers, without their indentation; "" when the markers are missing.
std::string quick_start(const std::string& readme) {
  const size_t begin = readme.find(kBegin);
  if (begin == std::string::npos) return "";
  const size_t end = readme.find(kEnd, begin);
  if (end == std::string::npos) return "";
  std::stringstream lines(readme.substr(begin, end - begin));
  std::string line, out;
  std::getline(lines, line);  // the marker
  while (std::getline(lines, line)) {
    if (line.rfind("    ", 0) == 0) out += line.substr(4) + "\n";
  }
  return out;
}

// Whether a process with this pid file's number still runs.
bool alive(const std::string& pid_file) {
  const std::string pid = slurp(pid_file);
  return !pid.empty() && ::kill(std::stoi(pid), 0) == 0;
}

TEST(Readme, SnmpQuickStartShowsTheTablesAndEndsWhatItStarted) {
  const std::string commands = quick_start(slurp(source("README.md")));
  ASSERT_FALSE(commands.empty()) << "no quick start between the markers in README.md";

  ScratchDir scratch("kest-readme");
  ASSERT_TRUE(scratch.ok());
  const std::string snmp_dir = scratch / "kestsnmp", sim_dir = scratch / "kestsim";
  std::string script = commands;
  replace_all(script, "/tmp/kestsnmp", "$SNMP_DIR");
  replace_all(script, "/tmp/kestsim", "$SIM_DIR");
  ASSERT_EQ(script.find("/tmp/"), std::string::npos) << "a folder the test does not make its own:\n" << script;
  ASSERT_EQ(script.find("/etc/"), std::string::npos) << "the quick start leaves the system's files alone:\n" << script;
  replace_all(script, "$SNMP_DIR", snmp_dir);
  replace_all(script, "$SIM_DIR", sim_dir);
  replace_all(script, "127.0.0.1:1161", "127.0.0.1:" + std::to_string(free_udp_port()));
  replace_all(script, "127.0.0.1:1162", "127.0.0.1:" + std::to_string(free_udp_port()));
  replace_all(script, " build/", " " + binary(""));
  replace_all(script, "\nbuild/", "\n" + binary(""));

  // Wait for the agent before the first walk, with the README's own walk.
  const size_t walk_at = script.find("\nsnmpwalk ");
  ASSERT_NE(walk_at, std::string::npos) << script;
  const size_t walk_end = script.find('\n', walk_at + 1);
  const std::string walk = script.substr(walk_at + 1, walk_end - walk_at - 1);
  // (A master without the agent answers too, with "No Such Object": wait for one of the agent's own rows.)
  script.insert(walk_at + 1,
                "until " + walk + " 2>/dev/null | grep -q KESTRAID-MIB::adapterNumber; do sleep 0.2; done\n");
  // Whatever happens, nothing the script started outlives it.
  script = "set -e\ntrap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n" + script;

  std::filesystem::create_directories(scratch / "snmp-conf");
  const std::vector<std::string> env = {"SNMP_PERSISTENT_DIR=" + (scratch / "snmp-state"),
                                        "SNMPCONFPATH=" + (scratch / "snmp-conf"), "HOME=" + scratch.path()};
  const std::string here = std::filesystem::current_path();
  ASSERT_EQ(::chdir(source("").c_str()), 0);  // the README's relative paths are the sources'
  const Result r = run({"timeout", std::to_string(kScriptSeconds), "bash", "-c", script}, env);
  ASSERT_EQ(::chdir(here.c_str()), 0);
  const std::string snmpd_pid = snmp_dir + "/snmpd.pid";
  if (alive(snmpd_pid)) ::kill(std::stoi(slurp(snmpd_pid)), SIGTERM);

  EXPECT_EQ(r.status, 0) << script << r.out << r.err << slurp(snmp_dir + "/snmpd.log");
  // The walk names the MIB's objects; the table prints the adapter's row.
  EXPECT_NE(r.out.find("KESTRAID-MIB::adapterProductName.1 = STRING: KestRAID 40LD Simulated Adapter"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("SNMP table: KESTRAID-MIB::adapterTable"), std::string::npos) << r.out;
  // The README's last line ended the master too.
  EXPECT_TRUE(eventually([&] { return !alive(snmpd_pid); }, 10));
  // net-snmp kept its state in the test's folder.
  EXPECT_TRUE(std::filesystem::exists(scratch / "snmp-state"));
}

}  // namespace
