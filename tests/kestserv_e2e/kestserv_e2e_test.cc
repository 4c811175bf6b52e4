// kestserv as a process against the kestsim daemon: faults injected with `kestsim ctl` reach the event log, the
// control signals move the service and its status file, and SIGTERM ends the process after its last event.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/event_log.h"
#include "platform/win32/registry.h"
#include "platform/win32/service_host.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSetup = R"({"adapters": [{"kind": 40, "channels": 2, "devices": [
  {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-00"},
  {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-01"},
  {"at": "0:2", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-02"},
  {"at": "0:3", "type": "disk", "capacity_mb": 64, "product": "DISK-03"},
  {"at": "1:0", "type": "disk", "capacity_mb": 64, "product": "DISK-10"}],
  "enclosures": [{"at": "0:6", "kind": "safte", "fans": 2, "supplies": 1, "slots": [0, 1, 2, 3]}],
  "logical_drives": [{"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"]}]}]}]})";

std::string binary(const std::string& rel) {
  const char* b = std::getenv("KEST_BINARY_DIR");
  return std::string(b ? b : ".") + "/" + rel;
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  for (const auto& e : extra_env) env_strings.push_back(e);
  std::vector<char*> envp, argv;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Runs a program to its end; its exit status.
int run(const std::vector<std::string>& args) {
  pid_t pid = spawn(args, {});
  if (pid <= 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls until `done` holds or the deadline passes.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(90)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

class KestservProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestserv-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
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

    sim_pid_ = spawn({binary("simulator/kestsim"), "serve", sim_dir_, dir_ + "/setup.json"}, {});
    ASSERT_GT(sim_pid_, 0);
    ASSERT_TRUE(eventually([&] { return ctl({"ping"}) == 0; }, std::chrono::seconds(30)));
  }
  void TearDown() override {
    if (serv_pid_ > 0) {
      ::kill(serv_pid_, SIGKILL);
      ::waitpid(serv_pid_, nullptr, 0);
    }
    if (sim_pid_ > 0) {
      ::kill(sim_pid_, SIGTERM);
      ::waitpid(sim_pid_, nullptr, 0);
    }
    ::unsetenv("KEST_ROOT");
    std::filesystem::remove_all(dir_);
  }

  int ctl(std::vector<std::string> words) {
    std::vector<std::string> args = {binary("simulator/kestsim"), "ctl", sim_dir_};
    args.insert(args.end(), words.begin(), words.end());
    return run(args);
  }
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
  DWORD status() {
    SERVICE_STATUS s{};
    std::string error;
    if (!kest::win32::read_service_status("KestServ", &s, &error)) return 0;
    return s.dwCurrentState;
  }

  std::string dir_, sim_dir_, root_;
  pid_t sim_pid_ = -1, serv_pid_ = -1;
};

TEST_F(KestservProcess, FaultsReachTheEventLogAndSignalsControlTheService) {
  serv_pid_ = spawn({binary("kestserv/kestserv")}, {"KEST_DRIVER=socket:" + sim_dir_});
  ASSERT_GT(serv_pid_, 0);
  ASSERT_TRUE(eventually([&] { return count(event(0x40FF0064, "Service Ver 5.09")) == 1; }));
  EXPECT_EQ(status(), SERVICE_RUNNING);

  // Three turn marks: the start-up read and two adapter turns, so the first pass (the baseline) is over.
  const auto turn = event(0xC0FF18A0, "WeekOfMonth");
  ASSERT_TRUE(eventually([&] { return count(turn) >= 3; }));

  ASSERT_EQ(ctl({"fail-drive", "0", "0:1"}), 0);
  ASSERT_EQ(ctl({"predict", "0", "0:2", "on"}), 0);
  ASSERT_EQ(ctl({"sense", "0", "0:0", "3", "0x11", "0"}), 0);
  ASSERT_EQ(ctl({"errors", "0", "0:0", "2", "1"}), 0);
  ASSERT_EQ(ctl({"remove-slot", "0", "0:6", "3"}), 0);
  ::kill(serv_pid_, SIGRTMIN + 1);  // user control 129: a round now, instead of after the pause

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

  ::kill(serv_pid_, SIGUSR1);
  EXPECT_TRUE(eventually([&] { return status() == SERVICE_PAUSED; }));
  ::kill(serv_pid_, SIGUSR2);
  EXPECT_TRUE(eventually([&] { return status() == SERVICE_RUNNING; }));

  ::kill(serv_pid_, SIGTERM);
  int exit_status = -1;
  ASSERT_EQ(::waitpid(serv_pid_, &exit_status, 0), serv_pid_);
  serv_pid_ = -1;
  EXPECT_TRUE(WIFEXITED(exit_status));
  EXPECT_EQ(WEXITSTATUS(exit_status), 0);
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

TEST_F(KestservProcess, NoAdapterEndsWithExitCode1AndNoEvent) {
  serv_pid_ = spawn({binary("kestserv/kestserv")}, {"KEST_DRIVER=socket:" + dir_ + "/nothing"});
  ASSERT_GT(serv_pid_, 0);
  int exit_status = -1;
  ASSERT_EQ(::waitpid(serv_pid_, &exit_status, 0), serv_pid_);
  serv_pid_ = -1;
  EXPECT_TRUE(WIFEXITED(exit_status));
  EXPECT_EQ(WEXITSTATUS(exit_status), 1);
  EXPECT_TRUE(events().empty());
}

}  // namespace
