// kestserv as a process against the kestsim daemon: faults injected with `kestsim ctl` reach the event log, the
// control signals move the service and its status file, and a stop signal ends the process after its last event.
// Every way out leaves STOPPED in the status file; a start that cannot work (no adapter, no event log, a second
// instance) ends at once with exit code 1 and says why; a damaged registry file does not silence it.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/event_log.h"
#include "platform/win32/registry.h"
#include "platform/win32/service_host.h"
#include "tests/support/processes.h"

namespace {

using kest::test_support::binary;
using kest::test_support::KestsimDaemon;
using kest::test_support::Process;
using kest::test_support::ScratchDir;
using kest::test_support::slurp;

constexpr const char* kSetup = R"({"adapters": [{"kind": 40, "channels": 2, "devices": [
  {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-00"},
  {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-01"},
  {"at": "0:2", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-02"},
  {"at": "0:3", "type": "disk", "capacity_mb": 64, "product": "DISK-03"},
  {"at": "1:0", "type": "disk", "capacity_mb": 64, "product": "DISK-10"}],
  "enclosures": [{"at": "0:6", "kind": "safte", "fans": 2, "supplies": 1, "slots": [0, 1, 2, 3]}],
  "logical_drives": [{"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"]}]}]}]})";

// Seconds the service has to come up or react to a signal on a loaded machine.
constexpr int kWaitSeconds = 90;

bool eventually(const std::function<bool()>& done) {
  return kest::test_support::eventually(done, kWaitSeconds);
}

class KestservProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.path();
    sim_dir_ = dir_ + "/sim";
    root_ = dir_ + "/root";
    std::filesystem::create_directories(sim_dir_);
    std::ofstream(dir_ + "/setup.json") << kSetup;
    ::setenv("KEST_ROOT", root_.c_str(), 1);  // for this process's readers of the log, registry and status

    // SMART polling on at every change of the sense counter; WeekOfMonth left out, so that every adapter turn
    // reports its absence and marks the turn in the log.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\VUZUZararor\\ChkConSchedule", &key), ERROR_SUCCESS);
    auto dword = [&](const char* name, DWORD v) {
      RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
    };
    const char date[] = "05/01/2024";
    RegSetValueExA(key, "DateOfYear", 0, REG_SZ, reinterpret_cast<const BYTE*>(date), sizeof(date));
    dword("DayOfWeek", 0);
    dword("HourOfDay", 0);
    dword("ChkConEnableFlag", 0);
    dword("SMARTCheck", 1);
    dword("SMARTChkInterval", 0);
    RegCloseKey(key);

    ASSERT_TRUE(sim_.start(sim_dir_, dir_ + "/setup.json", dir_ + "/kestsim.log")) << slurp(dir_ + "/kestsim.log");
  }
  void TearDown() override {
    serv_.signal(SIGKILL);
    serv_.stop();
    sim_.stop();
    ::unsetenv("KEST_ROOT");
  }

  int ctl(const std::vector<std::string>& words) { return sim_.ctl_status(words); }
  std::vector<kest::win32::EventRecord> events() {
    std::vector<kest::win32::EventRecord> records;
    std::string error;
    kest::win32::read_event_log(kest::win32::event_log_file(), &records, &error);
    return records;
  }
  size_t count(const std::function<bool(const kest::win32::EventRecord&)>& match) {
    size_t n = 0;
    for (const auto& e : events()) n += match(e);
    return n;
  }
  static std::function<bool(const kest::win32::EventRecord&)> event(uint32_t id, const std::string& text) {
    return [=](const kest::win32::EventRecord& e) {
      return e.event_id == id && e.source == "KestServ.Log" && e.text.find(text) != std::string::npos;
    };
  }
  DWORD status() { return full_status().dwCurrentState; }
  SERVICE_STATUS full_status() {
    SERVICE_STATUS s{};
    std::string error;
    kest::win32::read_service_status("KestServ", &s, &error);
    return s;
  }
  // Starts kestserv on the daemon's adapters (`extra_env` added), its output in `said_file()`, emptied first.
  bool start_serv(Process& serv, const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env = extra_env;  // the first entry of a name wins
    env.push_back("KEST_DRIVER=" + sim_.driver());
    std::filesystem::remove(said_file());
    return serv.start({binary("kestserv/kestserv")}, env, said_file());
  }
  bool start_serv(const std::vector<std::string>& extra_env = {}) { return start_serv(serv_, extra_env); }
  std::string said_file() const { return dir_ + "/said"; }
  static constexpr uint32_t kServiceInfo = 0x40FF0064;

  ScratchDir scratch_{"kestserv-e2e"};
  std::string dir_, sim_dir_, root_;
  KestsimDaemon sim_;
  Process serv_;
};

TEST_F(KestservProcess, FaultsReachTheEventLogAndSignalsControlTheService) {
  ASSERT_TRUE(start_serv());
  ASSERT_TRUE(eventually([&] { return count(event(0x40FF0064, "Service Ver 5.09")) == 1; }));
  // The monitor thread may log its start before the service thread that started it has reported RUNNING.
  EXPECT_TRUE(eventually([&] { return status() == SERVICE_RUNNING; }));

  // Three turn marks: the start-up read and two adapter turns, so the first pass (the baseline) is over.
  const auto turn = event(0xC0FF18A0, "WeekOfMonth");
  ASSERT_TRUE(eventually([&] { return count(turn) >= 3; }));

  ASSERT_EQ(ctl({"fail-drive", "0", "0:1"}), 0);
  ASSERT_EQ(ctl({"predict", "0", "0:2", "on"}), 0);
  ASSERT_EQ(ctl({"sense", "0", "0:0", "3", "0x11", "0"}), 0);
  ASSERT_EQ(ctl({"errors", "0", "0:0", "2", "1"}), 0);
  ASSERT_EQ(ctl({"remove-slot", "0", "0:6", "3"}), 0);
  serv_.signal(SIGRTMIN + 1);  // user control 129: a round now, instead of after the pause

  const auto failed = event(0xC0FF08FD, "Adapter 1 Channel 1 Target 1: \r\n\r\nPhysical Drive KESTSIM DISK-01");
  const auto predicted = event(0x40FF1BC4, "Adapter 1,Channel 1,Target 2: is going to FAIL.");
  const auto counts = event(0x80FF0C81, "Adapter 1 Channel 1 Target 0:  Media Error Count=2, Other Error Count=1");
  const auto sense = event(0x80FF0C82, "Adapter 1 Channel 1 Target 0: Extended ErrorEvent:");
  const auto removed = event(0x80FF1073, "Adapter 1 Channel 1 Target 6: Device Slot #4 SCSI ID #3 was REMOVED");
  EXPECT_TRUE(eventually([&] { return count(failed) == 1; }));
  EXPECT_TRUE(eventually([&] { return count(predicted) == 1; }));
  EXPECT_TRUE(eventually([&] { return count(counts) == 1; }));
  EXPECT_TRUE(eventually([&] { return count(sense) >= 1; }));
  EXPECT_TRUE(eventually([&] { return count(removed) == 1; }));

  serv_.signal(SIGUSR1);
  EXPECT_TRUE(eventually([&] { return status() == SERVICE_PAUSED; }));
  serv_.signal(SIGUSR2);
  EXPECT_TRUE(eventually([&] { return status() == SERVICE_RUNNING; }));

  serv_.signal(SIGTERM);
  EXPECT_EQ(serv_.wait_exit(kWaitSeconds), 0);
  EXPECT_EQ(status(), SERVICE_STOPPED);
  auto all = events();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().event_id, 0x40FF0064u);
  EXPECT_EQ(all.back().text, "Return from kest_main  \r\n");
  // Each fault was reported once.
  EXPECT_EQ(count(failed), 1u);
  EXPECT_EQ(count(predicted), 1u);
  EXPECT_EQ(count(removed), 1u);
}

TEST_F(KestservProcess, HangupAndQuitStopItLikeTerm) {
  const auto started = event(kServiceInfo, "Service Ver 5.09");
  const auto ended = event(kServiceInfo, "Return from kest_main");
  size_t runs = 0;
  for (int sig : {SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    ASSERT_TRUE(start_serv());
    ++runs;
    ASSERT_TRUE(eventually([&] { return count(started) == runs && status() == SERVICE_RUNNING; }));
    serv_.signal(sig);
    EXPECT_EQ(serv_.wait_exit(), 0);
    EXPECT_EQ(status(), SERVICE_STOPPED);
    EXPECT_EQ(count(ended), runs) << "the last event is written";
    EXPECT_EQ(events().back().text, "Return from kest_main  \r\n");
  }
}

// A stop sent while the program is still being loaded (here by a library initialiser, before main) waits for the
// service's handler instead of killing the process: the service starts, stops cleanly and says so.
TEST_F(KestservProcess, AStopBeforeMainRunsEndsItCleanly) {
  ASSERT_TRUE(start_serv({std::string("LD_PRELOAD=") + KEST_EARLY_STOP}));
  EXPECT_EQ(serv_.wait_exit(kWaitSeconds), 0) << slurp(said_file());
  EXPECT_EQ(status(), SERVICE_STOPPED);
}

TEST_F(KestservProcess, NoAdapterEndsWithExitCode1SaysWhyAndLeavesStopped) {
  const std::string where = "socket:" + dir_ + "/nothing";
  ASSERT_TRUE(start_serv({"KEST_DRIVER=" + where}));
  EXPECT_EQ(serv_.wait_exit(), 1);
  EXPECT_TRUE(events().empty());
  const SERVICE_STATUS last = full_status();
  EXPECT_EQ(last.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(last.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(last.dwServiceSpecificExitCode, 1u);
  const std::string said = slurp(said_file());
  EXPECT_NE(said.find("no RAID adapter found with KEST_DRIVER=" + where), std::string::npos) << said;
  EXPECT_NE(said.find("does not open"), std::string::npos) << said;
}

// A monitor that cannot report is worse than none: kestserv refuses to start, at once, and says why.
TEST_F(KestservProcess, AnEventLogThatCannotBeWrittenStopsItAtStart) {
  const struct {
    const char* why;
    std::function<std::vector<std::string>()> spoil;
    std::string said;
  } cases[] = {
      {"a cap that is no size", [] { return std::vector<std::string>{"KEST_EVENTLOG_MAX=16M"}; },
       "KEST_EVENTLOG_MAX=\"16M\""},
      {"a root that is a file",
       [&] {
         std::ofstream(dir_ + "/plain") << "x";
         return std::vector<std::string>{"KEST_ROOT=" + dir_ + "/plain"};
       },
       dir_ + "/plain"},
      {"a log that is a folder",
       [&] {
         std::filesystem::remove(root_ + "/eventlog/Application.jsonl");
         std::filesystem::create_directories(root_ + "/eventlog/Application.jsonl");
         return std::vector<std::string>{};
       },
       "Application.jsonl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(start_serv(c.spoil()));
    EXPECT_EQ(serv_.wait_exit(), 1);
    const std::string said = slurp(said_file());
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
  EXPECT_EQ(status(), SERVICE_STOPPED) << "the last refusal could still write its status";
}

TEST_F(KestservProcess, ASecondInstanceOnTheSameRootRefusesToStart) {
  ASSERT_TRUE(start_serv());
  ASSERT_TRUE(eventually([&] { return status() == SERVICE_RUNNING; }));
  const std::string status_file = kest::win32::service_status_file("KestServ").string();
  const std::string before = slurp(status_file);

  Process second;
  ASSERT_TRUE(start_serv(second));
  EXPECT_EQ(second.wait_exit(), 1);
  const std::string said = slurp(said_file());
  EXPECT_NE(said.find("already running with KEST_ROOT=" + root_), std::string::npos) << said;
  EXPECT_EQ(slurp(status_file), before) << "the first one's status is left alone";
  EXPECT_NE(before.find("\"pid\":" + std::to_string(serv_.pid())), std::string::npos) << before;

  serv_.signal(SIGTERM);
  EXPECT_EQ(serv_.wait_exit(), 0);
  EXPECT_EQ(count(event(kServiceInfo, "Service Ver 5.09")), 1u) << "only the first one ran";
}

TEST_F(KestservProcess, ADamagedRegistryFileDoesNotSilenceItAndAMendedOneIsTaken) {
  const std::string file = kest::win32::registry_file(HKEY_LOCAL_MACHINE).string();
  const std::string good = slurp(file);
  std::string damaged = good;
  damaged.replace(damaged.find("\"SMARTCheck\"=dword:00000001"), 27, "\"SMARTCheck\"=dword:on");
  std::ofstream(file, std::ios::trunc) << damaged;

  ASSERT_TRUE(start_serv());
  const auto unreadable = event(0xC0FF18A0, "Unable to Open <SOFTWARE\\VUZUZararor\\ChkConSchedule>");
  ASSERT_TRUE(
      eventually([&] { return count(event(kServiceInfo, "Service Ver 5.09")) == 1 && count(unreadable) >= 2; }));
  EXPECT_TRUE(eventually([&] { return status() == SERVICE_RUNNING; }));  // reported after the monitor started

  std::ofstream(file + ".new") << good;
  std::filesystem::rename(file + ".new", file);
  serv_.signal(SIGRTMIN + 1);  // a round now
  EXPECT_TRUE(eventually([&] { return count(event(0x40FF1BC3, "SMARTPollingOn: Yes")) == 1; }));
}

}  // namespace
