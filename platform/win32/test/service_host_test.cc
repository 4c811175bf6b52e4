#include "platform/win32/service_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <vector>

#include "platform/win32/handle.h"
#include "platform/win32/test/child.h"
#include "platform/win32/test/scratch_root.h"

namespace kest::win32 {
namespace {

using ServiceHost = testing::ScratchRoot;

DWORD reported_state() {
  SERVICE_STATUS s{};
  std::string error;
  EXPECT_TRUE(read_service_status("KestServ", &s, &error)) << error;
  return s.dwCurrentState;
}

TEST_F(ServiceHost, EachSignalReachesTheHandlerOnTheDispatcherThreadAsItsControl) {
  testing::Child service({"service", "now"});
  ASSERT_EQ(service.read_line(), "started KestServ 1");
  ASSERT_EQ(service.read_line(), "running");
  EXPECT_EQ(reported_state(), SERVICE_RUNNING);
  EXPECT_EQ(service_status_file("KestServ").filename(), "kestserv.status");

  const struct {
    int signal;
    const char* seen;
  } cases[] = {
      {SIGUSR1, "control 2 main"}, {SIGUSR2, "control 3 main"}, {SIGRTMIN + 1, "control 129 main"},
      {SIGINT, "control 1 main"},  {SIGUSR1, "control 2 main"}, {SIGTERM, "control 1 main"},
  };
  for (const auto& c : cases) {
    service.kill(c.signal);
    EXPECT_EQ(service.read_line(), c.seen) << "signal " << c.signal;
  }
  // The second stop ends the service's main function, and with it the dispatcher.
  EXPECT_EQ(service.read_line(), "dispatcher 1");
  EXPECT_EQ(service.wait(), 0);
  EXPECT_EQ(reported_state(), SERVICE_STOPPED);
}

TEST_F(ServiceHost, AControlSentBeforeTheHandlerIsRegisteredWaitsForIt) {
  testing::Child service({"service", "late"});
  ASSERT_EQ(service.read_line(), "started KestServ 1");
  service.kill(SIGUSR2);
  service.close_stdin();
  EXPECT_EQ(service.read_line(), "control 3 main");
  service.kill(SIGTERM);
  EXPECT_EQ(service.read_line(), "control 1 main");
  service.kill(SIGTERM);
  EXPECT_EQ(service.read_line(), "control 1 main");
  EXPECT_EQ(service.read_line(), "dispatcher 1");
  EXPECT_EQ(service.wait(), 0);
}

TEST_F(ServiceHost, HangupAndQuitStopTheServiceLikeTerm) {
  testing::Child service({"service", "now"});
  ASSERT_EQ(service.read_line(), "started KestServ 1");
  ASSERT_EQ(service.read_line(), "running");
  service.kill(SIGHUP);
  EXPECT_EQ(service.read_line(), "control 1 main");
  service.kill(SIGQUIT);
  EXPECT_EQ(service.read_line(), "control 1 main");
  EXPECT_EQ(service.read_line(), "dispatcher 1");
  EXPECT_EQ(service.wait(), 0);
  EXPECT_EQ(reported_state(), SERVICE_STOPPED);
}

TEST_F(ServiceHost, ControlSignalsThatArriveBeforeTheDispatcherWaitForIt) {
  testing::Child service({"service", "early"});  // raises a hangup and a quit before it dispatches
  ASSERT_EQ(service.read_line(), "started KestServ 1");
  // The two stops are handled as soon as the handler is registered, before or after the service says it runs.
  std::multiset<std::string> lines;
  for (int i = 0; i < 3; ++i) lines.insert(service.read_line());
  EXPECT_EQ(lines, (std::multiset<std::string>{"running", "control 1 main", "control 1 main"}));
  EXPECT_EQ(service.read_line(), "dispatcher 1");
  EXPECT_EQ(service.wait(), 0);
}

void idle_main(DWORD, LPSTR*) {}
void idle_handler(DWORD) {}

// The status file's inode after each report: replace_file puts a new file in place at every write.
std::vector<ino_t> g_status_inodes;

void reporting_main(DWORD, LPSTR*) {
  SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerA("KestServ", idle_handler);
  SERVICE_STATUS s{SERVICE_WIN32, SERVICE_RUNNING, 7, 0, 0, 0, 0};
  auto report = [&] {
    EXPECT_TRUE(SetServiceStatus(handle, &s));
    struct stat st {};
    EXPECT_EQ(::stat(service_status_file("KestServ").c_str(), &st), 0);
    g_status_inodes.push_back(st.st_ino);
  };
  report();
  report();  // the same status again
  s.dwCheckPoint = 1;
  report();
  report();
  s.dwCurrentState = SERVICE_STOPPED;
  report();
}

void stopped_main(DWORD, LPSTR*) {
  SERVICE_STATUS s{SERVICE_WIN32, SERVICE_STOPPED, 7, 0, 0, 1, 0};  // as the last report above
  EXPECT_TRUE(SetServiceStatus(RegisterServiceCtrlHandlerA("KestServ", idle_handler), &s));
}

// A control that changes nothing is common (a flood of continues while running): it must not cost a synced write.
TEST_F(ServiceHost, TheStatusFileIsWrittenOnlyWhenTheStatusChanges) {
  g_status_inodes.clear();
  SERVICE_TABLE_ENTRYA table[] = {{"KestServ", reporting_main}, {nullptr, nullptr}};
  ASSERT_TRUE(StartServiceCtrlDispatcherA(table));
  ASSERT_EQ(g_status_inodes.size(), 5u);
  EXPECT_EQ(g_status_inodes[1], g_status_inodes[0]);
  EXPECT_NE(g_status_inodes[2], g_status_inodes[1]) << "a changed check point is written";
  EXPECT_EQ(g_status_inodes[3], g_status_inodes[2]);
  EXPECT_NE(g_status_inodes[4], g_status_inodes[3]);
  EXPECT_EQ(reported_state(), SERVICE_STOPPED);

  // A new dispatcher writes its first report, even one equal to the earlier run's last.
  std::filesystem::remove(service_status_file("KestServ"));
  SERVICE_TABLE_ENTRYA again[] = {{"KestServ", stopped_main}, {nullptr, nullptr}};
  ASSERT_TRUE(StartServiceCtrlDispatcherA(again));
  EXPECT_EQ(reported_state(), SERVICE_STOPPED);
}

TEST_F(ServiceHost, OneDispatcherOfAServicePerRoot) {
  testing::Child first({"service", "now"});
  ASSERT_EQ(first.read_line(), "started KestServ 1");
  ASSERT_EQ(first.read_line(), "running");

  SERVICE_TABLE_ENTRYA table[] = {{"KestServ", idle_main}, {nullptr, nullptr}};
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(StartServiceCtrlDispatcherA(table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("already running with KEST_ROOT=" + root().string()), std::string::npos) << said;
  EXPECT_EQ(reported_state(), SERVICE_RUNNING) << "the running one's status is left alone";

  // Another service, or the same one on another root, starts.
  SERVICE_TABLE_ENTRYA other[] = {{"Idle", idle_main}, {nullptr, nullptr}};
  EXPECT_TRUE(StartServiceCtrlDispatcherA(other));
  setenv("KEST_ROOT", (scratch() / "other").c_str(), 1);
  EXPECT_TRUE(StartServiceCtrlDispatcherA(table));

  // The kernel drops the lock of a process that dies, however it dies.
  setenv("KEST_ROOT", root().c_str(), 1);
  first.kill(SIGKILL);
  first.wait();
  EXPECT_TRUE(StartServiceCtrlDispatcherA(table));
}

TEST_F(ServiceHost, CallsOutsideADispatcherOrWithBadArgumentsFail) {
  EXPECT_EQ(RegisterServiceCtrlHandlerA("KestServ", idle_handler), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  SERVICE_STATUS s{SERVICE_WIN32, SERVICE_RUNNING, 7, 0, 0, 0, 0};
  EXPECT_FALSE(SetServiceStatus(nullptr, &s));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  SERVICE_TABLE_ENTRYA empty[] = {{nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcherA(empty));
  SERVICE_TABLE_ENTRYA two[] = {{"A", idle_main}, {"B", idle_main}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcherA(two));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SERVICE_TABLE_ENTRYA bad_name[] = {{"a/b", idle_main}, {nullptr, nullptr}};
  EXPECT_FALSE(StartServiceCtrlDispatcherA(bad_name));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));

  // A service whose main function returns at once ends the dispatcher at once.
  SERVICE_TABLE_ENTRYA idle[] = {{"Idle", idle_main}, {nullptr, nullptr}};
  EXPECT_TRUE(StartServiceCtrlDispatcherA(idle));

  SERVICE_STATUS read{};
  std::string error;
  EXPECT_FALSE(read_service_status("NoSuchService", &read, &error));
  EXPECT_NE(error.find("nosuchservice.status"), std::string::npos) << error;
}

}  // namespace
}  // namespace kest::win32
