// The installed suite: `cmake --install` of this build into a scratch prefix puts every program, resource and systemd
// unit in its place, a staged install (DESTDIR) names the final paths, and the programs started from the prefix find
// their resources there: kestsim on an installed setup, kestserv and kestremote on its adapters, kestsnmp-agentx
// (through its link in bin) under an snmpd made from the installed sample with the installed MIB, and the console.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/snmp_e2e/harness.h"
#include "tests/support/processes.h"

namespace {

namespace fs = std::filesystem;
using kest::snmp_harness::Master;
using kest::test_support::eventually;
using kest::test_support::free_tcp_port;
using kest::test_support::KestsimDaemon;
using kest::test_support::Process;
using kest::test_support::Result;
using kest::test_support::run;
using kest::test_support::ScratchDir;
using kest::test_support::slurp;
using kest::test_support::tcp_answers;

const std::string kBin = KEST_INSTALL_BINDIR, kConsole = KEST_INSTALL_CONSOLEDIR, kSnmp = KEST_INSTALL_SNMPDIR,
                  kData = KEST_INSTALL_DATADIR, kUnits = KEST_INSTALL_UNITDIR;
constexpr int kWaitSeconds = 60;

enum class Kind { program, file, link_to_program };
struct Entry {
  std::string path;  // below the prefix
  Kind kind;
};

std::vector<Entry> expected_tree() {
  std::vector<Entry> tree = {
      {kBin + "/kestserv", Kind::program},
      {kBin + "/kestsim", Kind::program},
      {kBin + "/kestremote", Kind::program},
      {kBin + "/raidpass", Kind::program},
      {kBin + "/reg_main", Kind::program},
      {kBin + "/kestsnmp-agentx", Kind::link_to_program},
      {kSnmp + "/kestsnmp-agentx", Kind::program},
      {kSnmp + "/libkestsnmp.so", Kind::file},
      {kConsole + "/raidscrn.dat", Kind::file},
      {kConsole + "/language.so", Kind::file},
      {kData + "/sim/default.json", Kind::file},
      {kData + "/sim/large.json", Kind::file},
      {kData + "/sim/empty.json", Kind::file},
      {kData + "/sim/old-firmware.json", Kind::file},
      {kData + "/snmp/snmpd.conf.sample", Kind::file},
      {kData + "/mib/KESTRAID-MIB.txt", Kind::file},
      {kData + "/mib/base/SNMPv2-SMI.txt", Kind::file},
      {kData + "/mib/base/SNMPv2-TC.txt", Kind::file},
      {kData + "/mib/base/SNMPv2-CONF.txt", Kind::file},
      {kUnits + "/kestserv.service", Kind::file},
      {kUnits + "/kestsnmp-agentx.service", Kind::file},
  };
  if (KEST_HAVE_CONSOLE) {
    tree.push_back({kBin + "/raidgui", Kind::link_to_program});
    tree.push_back({kConsole + "/raidgui", Kind::program});
  }
  return tree;
}

bool executable_file(const fs::path& p) {
  return fs::is_regular_file(p) && ::access(p.c_str(), X_OK) == 0;
}

// What is wrong with `entry` below `prefix`, or "".
std::string check_entry(const fs::path& prefix, const Entry& entry) {
  const fs::path p = prefix / entry.path;
  switch (entry.kind) {
    case Kind::program:
      return executable_file(p) && !fs::is_symlink(p) ? "" : "not an executable file";
    case Kind::file:
      return fs::is_regular_file(p) && fs::file_size(p) > 0 ? "" : "missing or empty";
    case Kind::link_to_program: {
      if (!fs::is_symlink(p)) return "not a link";
      const fs::path target = fs::read_symlink(p);
      if (target.is_absolute()) return "absolute link " + target.string();
      return executable_file(p) ? "" : "link to no executable: " + target.string();
    }
  }
  return "unknown kind";
}

// The values of `key=` lines of a unit file.
std::vector<std::string> unit_values(const std::string& unit, const std::string& key) {
  std::vector<std::string> out;
  std::stringstream lines(unit);
  std::string line;
  while (std::getline(lines, line))
    if (line.rfind(key + "=", 0) == 0) out.push_back(line.substr(key.size() + 1));
  return out;
}

Result install(const std::string& prefix, const std::vector<std::string>& env = {}) {
  return run({KEST_CMAKE, "--install", kest::test_support::binary(""), "--prefix", prefix}, env);
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchDir("kest-install");
    ASSERT_TRUE(scratch_->ok());
    prefix_ = (*scratch_) / "prefix";
    const Result r = install(prefix_);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
  static void TearDownTestSuite() {
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) scratch_->keep();
    delete scratch_;
  }
  static std::string at(const std::string& relative) { return prefix_ + "/" + relative; }
  static std::string dir(const std::string& name) { return (*scratch_) / name; }

  static ScratchDir* scratch_;
  static std::string prefix_;
};
ScratchDir* Installed::scratch_ = nullptr;
std::string Installed::prefix_;

TEST_F(Installed, TreeHoldsEveryProgramResourceAndUnit) {
  for (const Entry& e : expected_tree()) EXPECT_EQ(check_entry(prefix_, e), "") << e.path;
  // The console's program folder is one folder: the screens and texts it reads sit beside the program.
  if (KEST_HAVE_CONSOLE) {
    EXPECT_EQ(fs::canonical(at(kBin + "/raidgui")).parent_path(), fs::canonical(at(kConsole)));
  }
  EXPECT_EQ(fs::canonical(at(kBin + "/kestsnmp-agentx")).parent_path(), fs::canonical(at(kSnmp)));
}

// Every program a unit starts is an installed file, named by its path in the installed system.
TEST_F(Installed, UnitsStartTheInstalledPrograms) {
  const std::vector<std::pair<std::string, std::string>> units = {
      {"kestserv.service", at(kBin + "/kestserv")},
      {"kestsnmp-agentx.service", at(kSnmp + "/kestsnmp-agentx")},
  };
  for (const auto& [name, program] : units) {
    SCOPED_TRACE(name);
    const std::string unit = slurp(at(kUnits + "/" + name));
    ASSERT_FALSE(unit.empty());
    EXPECT_EQ(unit.find('@'), std::string::npos) << "a template name left in the unit";
    const std::vector<std::string> starts = unit_values(unit, "ExecStart");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], program);
    EXPECT_TRUE(executable_file(starts[0]));
  }
}

// A staged install (a package's): the files go below DESTDIR, the units and links name the system's own paths.
TEST_F(Installed, StagedInstallNamesTheFinalPaths) {
  const std::string stage = dir("stage"), final_prefix = "/opt/kestraid-staged";
  const Result r = install(final_prefix, {"DESTDIR=" + stage});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_FALSE(fs::exists(final_prefix));
  for (const Entry& e : expected_tree()) EXPECT_EQ(check_entry(stage + final_prefix, e), "") << e.path;
  const std::string unit = slurp(stage + final_prefix + "/" + kUnits + "/kestserv.service");
  EXPECT_EQ(unit_values(unit, "ExecStart"), std::vector<std::string>{final_prefix + "/" + kBin + "/kestserv"});
}

TEST_F(Installed, ProgramsRunFromThePrefix) {
  // kestsim on an installed setup.
  KestsimDaemon sim(at(kBin + "/kestsim"));
  ASSERT_TRUE(sim.start(dir("sim"), at(kData + "/sim/default.json"), dir("kestsim.log"))) << slurp(dir("kestsim.log"));
  EXPECT_EQ(sim.ctl({"ping"}), "ok");
  const std::string driver = "KEST_DRIVER=" + sim.driver(), root = "KEST_ROOT=" + dir("root");

  // kestserv reports to its event log and stops cleanly.
  Process serv;
  ASSERT_TRUE(serv.start({at(kBin + "/kestserv")}, {driver, root}, dir("kestserv.log")));
  const std::string events = dir("root") + "/eventlog/Application.jsonl";
  EXPECT_TRUE(eventually([&] { return slurp(events).find("KestServ.Log") != std::string::npos; }, kWaitSeconds))
      << slurp(dir("kestserv.log"));
  serv.signal(SIGTERM);
  EXPECT_EQ(serv.wait_exit(kWaitSeconds), 0) << slurp(dir("kestserv.log"));

  // kestremote serves TCP.
  const uint16_t port = free_tcp_port();
  Process remote;
  ASSERT_TRUE(remote.start({at(kBin + "/kestremote"), "--no-rpc", "--tcp-port", std::to_string(port)}, {driver, root},
                           dir("kestremote.log")));
  EXPECT_TRUE(eventually([&] { return tcp_answers(port); }, kWaitSeconds)) << slurp(dir("kestremote.log"));
  remote.stop();

  // The agent host, started through its link, loads the agent beside it; snmpd runs on the installed sample and the
  // installed MIB names the agent's objects.
  fs::create_directories(dir("snmp"));
  Master master;
  std::string why;
  ASSERT_TRUE(master.start_from(at(kData + "/snmp/snmpd.conf.sample"), dir("snmp"), "installed", "", 0, "", why))
      << why;
  Process agent;
  ASSERT_TRUE(agent.start({at(kBin + "/kestsnmp-agentx")}, master.env({driver, "KEST_SNMP_AGENTX=" + master.agentx()}),
                          dir("agent.log")));
  const std::vector<std::string> walk = {"snmpwalk",
                                         "-M",
                                         at(kData + "/mib/base") + ":" + at(kData + "/mib"),
                                         "-m",
                                         "KESTRAID-MIB",
                                         "-v2c",
                                         "-c",
                                         "installed",
                                         "-r",
                                         "0",
                                         "-t",
                                         "5",
                                         master.target(),
                                         "KESTRAID-MIB::adapterProductName"};
  std::string answer;
  EXPECT_TRUE(eventually(
      [&] {
        answer = run(walk, master.env()).out;
        return answer.find("KESTRAID-MIB::adapterProductName.") != std::string::npos &&
               answer.find("KestRAID 40LD Simulated Adapter") != std::string::npos;
      },
      kWaitSeconds))
      << answer << slurp(dir("agent.log"));
  agent.stop();
  master.stop();

  // The console, started through its link, finds its screens and texts in its program folder.
  if (KEST_HAVE_CONSOLE) {
    const std::string script = dir("console.script"), picture = dir("console.png");
    std::ofstream(script) << "click BTN_OK\nwait 2000\n";
    const Result console =
        run({at(kBin + "/raidgui")},
            {driver, root, "KEST_DISPLAY=headless", "KEST_HEADLESS_SCRIPT=" + script, "KEST_SCREENSHOT=" + picture});
    EXPECT_EQ(console.status, 0) << console.out << console.err;
    EXPECT_TRUE(fs::is_regular_file(picture) && fs::file_size(picture) > 0);
  }
  sim.stop();
}

}  // namespace
