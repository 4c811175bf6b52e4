// kestserv as a process against the kestsim daemon: faults injected with `kestsim ctl` reach the event log, the
// control signals move the service and its status file, and a stop signal ends the process after its last event.
// Every way out leaves STOPPED in the status file; a start that cannot work (no adapter, no event log, a second
// instance) ends at once with exit code 1 and says why; a damaged registry file does not silence it.
#include <fcntl.h>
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
#include <sstream>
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

// Starts a program with the test's environment, `extra_env` added or overriding; its stderr goes to `stderr_file` when
// given.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
            const std::string& stderr_file = "") {
  std::vector<std::string> env_strings;
  auto name_of = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
  for (char** e = environ; *e; ++e) {
    const std::string here = *e;
    bool overridden = false;
    for (const auto& x : extra_env) overridden = overridden || name_of(x) == name_of(here);
    if (!overridden) env_strings.push_back(here);
  }
  for (const auto& e : extra_env) env_strings.push_back(e);
  std::vector<char*> envp, argv;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!stderr_file.empty())
    posix_spawn_file_actions_addopen(&fa, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits up to `limit` for the process to end; its exit code, 128 + signal when a signal ended it, or -1 when it is
// still running then (it is killed).
int wait_exit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = Clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 || Clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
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
  DWORD status() { return full_status().dwCurrentState; }
  SERVICE_STATUS full_status() {
    SERVICE_STATUS s{};
    std::string error;
    kest::win32::read_service_status("KestServ", &s, &error);
    return s;
  }
  pid_t start_serv(const std::vector<std::string>& extra_env = {}, const std::string& stderr_file = "") {
    std::vector<std::string> env = {"KEST_DRIVER=socket:" + sim_dir_};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return spawn({binary("kestserv/kestserv")}, env, stderr_file);
  }
  static constexpr uint32_t kServiceInfo = 0x40FF0064;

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

TEST_F(KestservProcess, HangupAndQuitStopItLikeTerm) {
  const auto started = event(kServiceInfo, "Service Ver 5.09");
  const auto ended = event(kServiceInfo, "Return from kest_main");
  size_t runs = 0;
  for (int sig : {SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    serv_pid_ = start_serv();
    ASSERT_GT(serv_pid_, 0);
    ++runs;
    ASSERT_TRUE(eventually([&] { return count(started) == runs && status() == SERVICE_RUNNING; }));
    ::kill(serv_pid_, sig);
    EXPECT_EQ(wait_exit(serv_pid_), 0);
    serv_pid_ = -1;
    EXPECT_EQ(status(), SERVICE_STOPPED);
    EXPECT_EQ(count(ended), runs) << "the last event is written";
    EXPECT_EQ(events().back().text, "Return from kest_main  \r\n");
  }
}

TEST_F(KestservProcess, NoAdapterEndsWithExitCode1SaysWhyAndLeavesStopped) {
  const std::string where = "socket:" + dir_ + "/nothing";
  serv_pid_ = spawn({binary("kestserv/kestserv")}, {"KEST_DRIVER=" + where}, dir_ + "/stderr");
  ASSERT_GT(serv_pid_, 0);
  EXPECT_EQ(wait_exit(serv_pid_), 1);
  serv_pid_ = -1;
  EXPECT_TRUE(events().empty());
  const SERVICE_STATUS last = full_status();
  EXPECT_EQ(last.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(last.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(last.dwServiceSpecificExitCode, 1u);
  const std::string said = file_text(dir_ + "/stderr");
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
    serv_pid_ = start_serv(c.spoil(), dir_ + "/stderr");
    ASSERT_GT(serv_pid_, 0);
    EXPECT_EQ(wait_exit(serv_pid_), 1);
    serv_pid_ = -1;
    const std::string said = file_text(dir_ + "/stderr");
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
  EXPECT_EQ(status(), SERVICE_STOPPED) << "the last refusal could still write its status";
}

TEST_F(KestservProcess, ASecondInstanceOnTheSameRootRefusesToStart) {
  serv_pid_ = start_serv();
  ASSERT_GT(serv_pid_, 0);
  ASSERT_TRUE(eventually([&] { return status() == SERVICE_RUNNING; }));
  const std::string status_file = kest::win32::service_status_file("KestServ").string();
  const std::string before = file_text(status_file);

  pid_t second = start_serv({}, dir_ + "/stderr");
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_exit(second), 1);
  const std::string said = file_text(dir_ + "/stderr");
  EXPECT_NE(said.find("already running with KEST_ROOT=" + root_), std::string::npos) << said;
  EXPECT_EQ(file_text(status_file), before) << "the first one's status is left alone";
  EXPECT_NE(before.find("\"pid\":" + std::to_string(serv_pid_)), std::string::npos) << before;

  ::kill(serv_pid_, SIGTERM);
  EXPECT_EQ(wait_exit(serv_pid_), 0);
  serv_pid_ = -1;
  EXPECT_EQ(count(event(kServiceInfo, "Service Ver 5.09")), 1u) << "only the first one ran";
}

TEST_F(KestservProcess, ADamagedRegistryFileDoesNotSilenceItAndAMendedOneIsTaken) {
  const std::string file = kest::win32::registry_file(HKEY_LOCAL_MACHINE).string();
  const std::string good = file_text(file);
  std::string damaged = good;
  damaged.replace(damaged.find("\"SMARTCheck\"=dword:00000001"), 27, "\"SMARTCheck\"=dword:on");
  std::ofstream(file, std::ios::trunc) << damaged;

  serv_pid_ = start_serv();
  ASSERT_GT(serv_pid_, 0);
  const auto unreadable = event(0xC0FF18A0, "Unable to Open <SOFTWARE\\VUZUZararor\\ChkConSchedule>");
  ASSERT_TRUE(
      eventually([&] { return count(event(kServiceInfo, "Service Ver 5.09")) == 1 && count(unreadable) >= 2; }));
  EXPECT_EQ(status(), SERVICE_RUNNING);

  std::ofstream(file + ".new") << good;
  std::filesystem::rename(file + ".new", file);
  ::kill(serv_pid_, SIGRTMIN + 1);  // a round now
  EXPECT_TRUE(eventually([&] { return count(event(0x40FF1BC3, "SMARTPollingOn: Yes")) == 1; }));
}

}  // namespace
