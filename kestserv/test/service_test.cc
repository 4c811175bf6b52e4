// The service shell: what each control request does to MONITOR_STATE and to the reported status, the stop in its
// forms, a monitor thread that cannot start, and a whole service run over the simulated adapters.
#include "kestserv/service.h"

#include <chrono>
#include <future>
#include <thread>

#include "kestserv/test/fixture.h"
#include "platform/win32/event_log.h"

namespace kest::serv::testing {
namespace {

class ServiceTest : public ServTest {
 protected:
  void SetUp() override {
    ServTest::SetUp();
    service_ = std::make_unique<Service>();
    service_->set_status_reporter([this](const SERVICE_STATUS& s) {
      std::lock_guard<std::mutex> lock(reports_mutex_);
      reports_.push_back(s);
      words_.push_back(service_->control().state());
      return true;
    });
  }
  void TearDown() override {
    service_.reset();
    ServTest::TearDown();
  }
  std::vector<DWORD> reported_states() {
    std::lock_guard<std::mutex> lock(reports_mutex_);
    std::vector<DWORD> out;
    for (const auto& s : reports_) out.push_back(s.dwCurrentState);
    reports_.clear();
    words_.clear();
    return out;
  }
  // The state word as each report found it.
  std::vector<int32_t> words_at_reports() {
    std::lock_guard<std::mutex> lock(reports_mutex_);
    return words_;
  }
  SERVICE_STATUS last_report() {
    std::lock_guard<std::mutex> lock(reports_mutex_);
    return reports_.empty() ? SERVICE_STATUS{} : reports_.back();
  }
  std::vector<kest::win32::EventRecord> event_log() {
    std::vector<kest::win32::EventRecord> records;
    std::string error;
    EXPECT_TRUE(kest::win32::read_event_log(kest::win32::event_log_file(), &records, &error)) << error;
    return records;
  }

  std::unique_ptr<Service> service_;
  std::mutex reports_mutex_;
  std::vector<SERVICE_STATUS> reports_;
  std::vector<int32_t> words_;
};

TEST_F(ServiceTest, ControlsMoveTheStateWord) {
  struct Case {
    int32_t before;
    DWORD control;
    DWORD reported;
    int32_t after;
  } cases[] = {
      {MS_RUN, SERVICE_CONTROL_PAUSE, SERVICE_PAUSED, MS_PAUSED},
      {MS_PAUSED, SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING, MS_RUN},
      {MS_RUN, SERVICE_CONTROL_ABORT_CHECKS, SERVICE_RUNNING, MS_ABORT_CHECKS},
      {MS_PAUSED, SERVICE_CONTROL_ABORT_CHECKS, SERVICE_RUNNING, MS_ABORT_CHECKS},
      // Once the monitor has stopped, every control reports the stop and the word stays.
      {MS_STOPPED, SERVICE_CONTROL_STOP, SERVICE_STOPPED, MS_STOPPED},
      {MS_STOPPED, SERVICE_CONTROL_SHUTDOWN, SERVICE_STOPPED, MS_STOPPED},
      {MS_STOPPED, SERVICE_CONTROL_PAUSE, SERVICE_STOPPED, MS_STOPPED},
      {MS_STOPPED, SERVICE_CONTROL_CONTINUE, SERVICE_STOPPED, MS_STOPPED},
      {MS_STOPPED, SERVICE_CONTROL_ABORT_CHECKS, SERVICE_STOPPED, MS_STOPPED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "word " << c.before << " control " << c.control);
    service_->control().set_state(c.before);
    service_->service_ctrl_handler(c.control);
    EXPECT_EQ(reported_states(), std::vector<DWORD>{c.reported});
    EXPECT_EQ(service_->control().state(), c.after);
  }

  // Interrogate and unknown controls report the status as it is and change nothing.
  service_->control().set_state(MS_PAUSED);
  service_->service_ctrl_handler(SERVICE_CONTROL_PAUSE);
  reported_states();
  for (DWORD control : {SERVICE_CONTROL_INTERROGATE, DWORD{77}}) {
    service_->service_ctrl_handler(control);
    EXPECT_EQ(reported_states(), std::vector<DWORD>{SERVICE_PAUSED});
    EXPECT_EQ(service_->control().state(), MS_PAUSED);
  }
  const SERVICE_STATUS s = service_->status();
  EXPECT_EQ(s.dwServiceType, 0x30u);
  EXPECT_EQ(s.dwControlsAccepted, 7u);
}

TEST_F(ServiceTest, StopWaitsForTheMonitorToFinishItsRound) {
  for (DWORD control : {SERVICE_CONTROL_STOP, SERVICE_CONTROL_SHUTDOWN}) {
    for (int32_t before : {MS_RUN, MS_PAUSED}) {
      SCOPED_TRACE(::testing::Message() << "control " << control << " word " << before);
      MonitorControl& word = service_->control();
      word.set_state(before);
      // A stand-in monitor: aborts its checks and turns 5 into 3.
      std::thread monitor([&] {
        word.wait_while(before);
        EXPECT_EQ(word.state(), MS_STOP_REQUESTED);
        // The stop is reported before the monitor is told: the status never lags behind the word.
        EXPECT_EQ(words_at_reports(), std::vector<int32_t>{before});
        EXPECT_EQ(reported_states(), std::vector<DWORD>{SERVICE_STOP_PENDING});
        word.change_state(MS_STOP_REQUESTED, MS_STOPPED);
      });
      service_->service_ctrl_handler(control);
      monitor.join();
      EXPECT_EQ(reported_states(), std::vector<DWORD>{SERVICE_STOPPED});
      EXPECT_EQ(word.state(), MS_STOPPED);
    }
  }
}

TEST_F(ServiceTest, StopAfterTheMonitorEndedByItselfDoesNotWait) {
  service_->control().set_state(MS_RUN);
  service_->control().set_finished();
  service_->service_ctrl_handler(SERVICE_CONTROL_STOP);
  EXPECT_EQ(reported_states(), (std::vector<DWORD>{SERVICE_STOP_PENDING, SERVICE_STOPPED}));
  EXPECT_EQ(service_->control().state(), MS_STOPPED);
}

TEST_F(ServiceTest, MonitorThreadThatCannotStartStopsTheService) {
  service_->set_thread_starter([](std::function<void()>) { return false; });
  service_->service_main(0, nullptr);  // returns: nothing to wait for
  EXPECT_NE(last_report().dwWin32ExitCode, 0u) << "a failure, not a clean stop";
  EXPECT_EQ(service_->exit_code(), 1);
  EXPECT_EQ(reported_states(), std::vector<DWORD>{SERVICE_STOPPED});
  auto records = event_log();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].event_id, MSG_THREAD_FAILED);
  EXPECT_EQ(records[0].strings, (std::vector<std::string>{"99", "Failed to Create Thread kestserv.exe"}));
  EXPECT_EQ(records[0].text, "Failed to Create Thread kestserv.exe\r\n");

  // A stop that comes afterwards reports the same failed end, not a clean stop.
  service_->service_ctrl_handler(SERVICE_CONTROL_STOP);
  EXPECT_EQ(reported_states(), std::vector<DWORD>{SERVICE_STOPPED});
  EXPECT_EQ(service_->exit_code(), 1);
}

// However the monitor ends, the last status is STOPPED, and the process exit code is the monitor's.
TEST_F(ServiceTest, NoAdapterStopsTheServiceWithExitCode1AndSaysWhy) {
  const std::string where = "socket:" + (dir_ / "none").string();
  setenv("KEST_DRIVER", where.c_str(), 1);
  kest::driver::reset();
  ::testing::internal::CaptureStderr();
  service_->service_main(0, nullptr);  // returns when the monitor has ended
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("no RAID adapter found"), std::string::npos) << said;
  EXPECT_NE(said.find("KEST_DRIVER=" + where), std::string::npos) << said;

  const SERVICE_STATUS last = last_report();
  EXPECT_EQ(last.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(last.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(last.dwServiceSpecificExitCode, 1u);
  EXPECT_EQ(service_->exit_code(), 1);
  EXPECT_TRUE(event_log().empty()) << "no event";

  // A control that comes afterwards reports the same end.
  service_->service_ctrl_handler(SERVICE_CONTROL_STOP);
  EXPECT_EQ(last_report().dwServiceSpecificExitCode, 1u);
  EXPECT_EQ(service_->status().dwCurrentState, SERVICE_STOPPED);
}

TEST_F(ServiceTest, AnEventLogThatCannotBeWrittenStopsTheServiceBeforeTheMonitor) {
  bool monitor_started = false;
  service_->set_thread_starter([&](std::function<void()>) {
    monitor_started = true;
    service_->control().set_finished();  // a monitor that ends at once, so that no wait outlives the test
    return true;
  });
  setenv("KEST_EVENTLOG_MAX", "many", 1);
  ::testing::internal::CaptureStderr();
  service_->service_main(0, nullptr);
  const std::string said = ::testing::internal::GetCapturedStderr();
  unsetenv("KEST_EVENTLOG_MAX");
  EXPECT_FALSE(monitor_started);
  EXPECT_NE(said.find("cannot write its event log"), std::string::npos) << said;
  EXPECT_NE(said.find("KEST_EVENTLOG_MAX"), std::string::npos) << said;
  EXPECT_EQ(last_report().dwCurrentState, SERVICE_STOPPED);
  EXPECT_NE(last_report().dwWin32ExitCode, 0u);
  EXPECT_EQ(service_->exit_code(), 1);

  // No monitor ever ran: a stop that comes afterwards ends at once and keeps the failed end.
  auto stop = std::async(std::launch::async, [this] { service_->service_ctrl_handler(SERVICE_CONTROL_STOP); });
  const bool ended = stop.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!ended) service_->control().set_finished();  // let the waiting handler go, so that the test can end
  stop.wait();
  EXPECT_TRUE(ended) << "the stop waited for a monitor that never ran";
  EXPECT_EQ(last_report().dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(service_->exit_code(), 1);
}

TEST_F(ServiceTest, WholeServiceOverTheSimulatedAdapters) {
  set_schedule("05/01/2024", 0, 0, 1, 0);
  use_setup(R"({"adapters": [{"kind": 40, "channels": 1, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"}],
    "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]}]}]})");
  kest::win32::set_clock(nullptr);  // real pauses, which control requests cut short
  std::thread main_thread([&] { service_->service_main(0, nullptr); });

  auto wait_for_state = [&](DWORD state) {
    for (;;) {
      auto states = reported_states();
      if (std::find(states.begin(), states.end(), state) != states.end()) return;
      std::this_thread::yield();
    }
  };
  wait_for_state(SERVICE_RUNNING);
  service_->service_ctrl_handler(SERVICE_CONTROL_PAUSE);
  EXPECT_EQ(service_->control().state(), MS_PAUSED);
  service_->service_ctrl_handler(SERVICE_CONTROL_STOP);  // stop while paused
  EXPECT_EQ(service_->status().dwCurrentState, SERVICE_STOPPED);
  main_thread.join();  // service_main returns once the monitor has written its last event
  EXPECT_TRUE(service_->control().finished());

  auto records = event_log();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.front().text, "VUZU Zararor Service Ver 5.09(Varnick:40-Ld) Jan 03,2001 started  \r\n");
  EXPECT_EQ(records.back().text, "Return from kest_main  \r\n");
  kest::win32::set_clock(&clock_);
}

}  // namespace
}  // namespace kest::serv::testing
