// The installed suite: `cmake --install` of this build into a scratch prefix puts every program, resource and systemd
// unit in its place, a staged install (DESTDIR) names the final paths, and the programs started from the prefix find
// their resources there: kestsim on an installed setup, kestserv and kestremote on its adapters, kestsnmp-agentx
// (through its link in bin) under an snmpd made from the installed sample with the installed MIB, and the console.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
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
                  kData = KEST_INSTALL_DATADIR, kDoc = KEST_INSTALL_DOCDIR, kUnits = KEST_INSTALL_UNITDIR;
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
      {kDoc + "/README.md", Kind::file},
      {kDoc + "/simulator/README.md", Kind::file},
      {kDoc + "/platform/win32/README.md", Kind::file},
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

// How systemd-analyze rates a unit file's exposure (0 safest, 10 none), or -1 with the reason in `why`.
double exposure(const std::string& unit_file, std::string* why) {
  const Result r = run({"systemd-analyze", "security", "--offline=true", unit_file});
  const std::string mark = "Overall exposure level for ";
  const size_t at = r.out.find(mark);
  const size_t colon = at == std::string::npos ? at : r.out.find(": ", at);
  if (colon == std::string::npos) {
    *why = r.out + r.err;
    return -1;
  }
  return std::stod(r.out.substr(colon + 2));
}

// What a unit runs as systemd would start it: its ExecStart with its Environment= entries, those named in `env`
// taking its value, wrapped so that the unit's sandbox holds as far as it can without systemd: a mount
// namespace where the system is read-only except `writable` (ProtectSystem=strict, ReadWritePaths, the state
// folder) and the home folders are empty (ProtectHome), then no new privileges and no capability at all
// (NoNewPrivileges, an empty CapabilityBoundingSet). The namespaces of PrivateTmp/PrivateDevices/PrivateNetwork,
// the seccomp filter and the address-family and kernel protections need systemd itself.
struct UnitCommand {
  std::vector<std::string> args, env;
};
UnitCommand sandboxed(const std::string& unit, const std::vector<std::string>& writable, std::vector<std::string> env) {
  static const char* const kSandbox = R"(set -e
while [ "$1" != -- ]; do mount --bind "$1" "$1"; shift; done
shift
mount -o remount,bind,ro /
for home in /home /root /run/user; do [ ! -d "$home" ] || mount -t tmpfs -o mode=0 tmpfs "$home"; done
exec setpriv --no-new-privs --bounding-set -all --inh-caps -all -- "$@")";
  UnitCommand c{{"unshare", "--mount", "--propagation", "private", "--", "sh", "-c", kSandbox, "sandbox"}, {}};
  c.args.insert(c.args.end(), writable.begin(), writable.end());
  c.args.push_back("--");
  for (const std::string& start : unit_values(unit, "ExecStart")) c.args.push_back(start);
  // The unit's settings, less those the test gives its own value.
  for (const std::string& e : unit_values(unit, "Environment")) {
    const std::string name = e.substr(0, e.find('=') + 1);
    if (std::none_of(env.begin(), env.end(), [&](const std::string& own) { return own.rfind(name, 0) == 0; }))
      c.env.push_back(e);
  }
  c.env.insert(c.env.end(), env.begin(), env.end());
  return c;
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
    EXPECT_FALSE(std::regex_search(unit, std::regex("@[A-Z_]+@"))) << "a template name left in the unit";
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

// Every protection the units ask for together keeps them at "MEDIUM" exposure or better.
TEST_F(Installed, UnitsAreSandboxed) {
  ASSERT_EQ(run({"systemd-analyze", "--version"}).status, 0) << "systemd-analyze (scripts/setup installs systemd)";
  for (const std::string name : {"kestserv.service", "kestsnmp-agentx.service"}) {
    std::string why;
    const double rating = exposure(at(kUnits + "/" + name), &why);
    EXPECT_GE(rating, 0) << name << ": " << why;
    EXPECT_LE(rating, 5.0) << name;
  }
}

// Both services, started by their units' command lines and environments inside the part of their sandbox that can
// be had here, watch the kestsim daemon: kestserv reports and stops cleanly, the agent serves the adapters.
TEST_F(Installed, ServicesRunInTheirSandboxAgainstTheDaemon) {
  ASSERT_EQ(run({"unshare", "--mount", "--propagation", "private", "--", "setpriv", "--no-new-privs", "--bounding-set",
                 "-all", "true"})
                .status,
            0)
      << "no mount namespace or capability bounding set can be made here (the test runs as root, as CI does)";
  KestsimDaemon sim(at(kBin + "/kestsim"));
  ASSERT_TRUE(sim.start(dir("sandbox-sim"), at(kData + "/sim/default.json"), dir("sandbox-sim.log")));
  const std::string driver = "KEST_DRIVER=" + sim.driver(), root = dir("sandbox-root");
  fs::create_directories(root);

  const UnitCommand serv_command =
      sandboxed(slurp(at(kUnits + "/kestserv.service")), {root, dir("sandbox-sim")}, {driver, "KEST_ROOT=" + root});
  Process serv;
  ASSERT_TRUE(serv.start(serv_command.args, serv_command.env, dir("sandbox-kestserv.log")));
  EXPECT_TRUE(
      eventually([&] { return slurp(root + "/eventlog/Application.jsonl").find("Service Ver") != std::string::npos; },
                 kWaitSeconds))
      << slurp(dir("sandbox-kestserv.log"));
  EXPECT_TRUE(eventually([&] { return slurp(root + "/run/kestserv.status").find("RUNNING") != std::string::npos; },
                         kWaitSeconds));
  serv.signal(SIGTERM);
  EXPECT_EQ(serv.wait_exit(kWaitSeconds), 0) << slurp(dir("sandbox-kestserv.log"));
  EXPECT_NE(slurp(root + "/run/kestserv.status").find("STOPPED"), std::string::npos);

  const std::string snmp_dir = dir("sandbox-snmp");
  fs::create_directories(snmp_dir);
  Master master;
  std::string why;
  ASSERT_TRUE(master.start_from(at(kData + "/snmp/snmpd.conf.sample"), snmp_dir, "sandboxed", "", 0, "", why)) << why;
  const UnitCommand agent_command =
      sandboxed(slurp(at(kUnits + "/kestsnmp-agentx.service")), {snmp_dir, dir("sandbox-sim")},
                master.env({driver, "KEST_SNMP_AGENTX=" + master.agentx()}));
  Process agent;
  ASSERT_TRUE(agent.start(agent_command.args, agent_command.env, dir("sandbox-agent.log")));
  const std::vector<std::string> get = {"snmpwalk",
                                        "-On",
                                        "-v2c",
                                        "-c",
                                        "sandboxed",
                                        "-r",
                                        "0",
                                        "-t",
                                        "5",
                                        master.target(),
                                        ".1.3.6.1.4.1.32473.1.1.1.1.23"};  // adapterProductName
  std::string answer;
  EXPECT_TRUE(eventually(
      [&] {
        answer = run(get, master.env()).out;
        return answer.find("KestRAID 40LD Simulated Adapter") != std::string::npos;
      },
      kWaitSeconds))
      << answer << slurp(dir("sandbox-agent.log"));
  agent.stop();
  master.stop();
}

TEST_F(Installed, ProgramsRunFromThePrefix) {
  // kestsim on an installed setup.
  KestsimDaemon sim(at(kBin + "/kestsim"));
  ASSERT_TRUE(sim.start(dir("sim"), at(kData + "/sim/default.json"), dir("kestsim.log"))) << slurp(dir("kestsim.log"));
  EXPECT_EQ(sim.ctl({"ping"}), "ok");
  // What it says of an unknown command names its installed list of commands.
  EXPECT_NE(sim.ctl({"help"}).find(kDoc + "/simulator/README.md"), std::string::npos);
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
