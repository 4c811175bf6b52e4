// Test fixture of the service's tests: a scratch KEST_ROOT, the in-process simulated adapters with driven time, a
// manual process clock (pauses and retries advance it instead of waiting), a wall clock that follows it, and a sink
// that records every event the code under test reports.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "kestserv/events.h"
#include "kestserv/monitor.h"
#include "kestserv/ntrc.h"
#include "platform/driver/driver.h"
#include "platform/win32/clock.h"
#include "platform/win32/registry.h"

namespace kest::serv::testing {

struct Event {
  uint32_t id;
  std::string text1, text2;
};

class RecordingSink : public EventSink {
 public:
  int log_event(uint32_t id, std::string_view text1, std::string_view text2) override {
    events.push_back({id, std::string(text1), std::string(text2)});
    return 1;
  }
  std::vector<Event> take() {
    std::vector<Event> out;
    out.swap(events);
    return out;
  }
  std::vector<Event> events;
};

inline std::vector<Event> with_id(const std::vector<Event>& all, uint32_t id) {
  std::vector<Event> out;
  for (const auto& e : all)
    if (e.id == id) out.push_back(e);
  return out;
}

inline std::string describe(const std::vector<Event>& events) {
  std::string out;
  for (const auto& e : events) {
    char id[16];
    std::snprintf(id, sizeof(id), "%08X", e.id);
    out += std::string(id) + " [" + e.text1 + "] [" + e.text2 + "]\n";
  }
  return out;
}

// Events other than the schedule's registry complaints, which a test without a schedule key gets in every turn.
inline std::vector<Event> without_registry(const std::vector<Event>& all) {
  std::vector<Event> out;
  for (const auto& e : all)
    if (e.id != MSG_REGISTRY_FAILURE) out.push_back(e);
  return out;
}

class ServTest : public ::testing::Test {
 protected:
  // 2024-05-01 (a Wednesday) 10:00:00 UTC; tests run with TZ=UTC.
  static constexpr int64_t kWallBase = 1714557600;

  void SetUp() override {
    char templ[] = "/tmp/kestserv-test-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    setenv("KEST_ROOT", (dir_ / "root").c_str(), 1);
    previous_clock_ = kest::win32::set_clock(&clock_);
  }
  void TearDown() override {
    monitor_.reset();
    layer_.reset();
    kest::win32::set_clock(previous_clock_);
    unsetenv("KEST_DRIVER");
    kest::driver::reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    unsetenv("KEST_ROOT");
  }

  // Loads a setup with the model clock standing still.
  void use_setup(const std::string& json) {
    std::string error;
    // A refused setup ends the test (gtest reports the exception with the reason).
    if (!kest::driver::use_setup_text(json, &error)) throw std::runtime_error("setup refused: " + error);
    kest::driver::advance(0);
  }

  int64_t wall() { return wall_offset_ + kWallBase + static_cast<int64_t>(clock_.now_ms() / 1000); }
  // Moves the wall clock (and so the schedule's idea of now) without moving the process clock.
  void shift_wall(int64_t seconds) { wall_offset_ += seconds; }

  // A command layer and a monitor over the current setup.
  Monitor& make_monitor() {
    layer_ = std::make_unique<CommandLayer>(sink_);
    MonitorOptions options;
    options.wall_clock = [this] { return wall(); };
    options.exit_process = [this](int code) { exit_code_ = code; };
    monitor_ = std::make_unique<Monitor>(*layer_, sink_, control_, options);
    return *monitor_;
  }
  // start() with the state word at run, then the events it reported cleared.
  Monitor& started_monitor() {
    Monitor& m = make_monitor();
    control_.set_state(MS_RUN);
    EXPECT_TRUE(m.start());
    sink_.take();
    return m;
  }

  // Schedule values under the service's key.
  void set_dword(const char* name, uint32_t value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kScheduleKey, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  void set_text(const char* name, const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kScheduleKey, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // A complete schedule: checks every `weeks` weeks on `day` at `hour`, from `date`; SMART as given.
  void set_schedule(const std::string& date, int day, int hour, int weeks, int enable, int smart = 0,
                    int interval = 20) {
    set_text("DateOfYear", date);
    set_dword("DayOfWeek", static_cast<uint32_t>(day));
    set_dword("HourOfDay", static_cast<uint32_t>(hour));
    set_dword("WeekOfMonth", static_cast<uint32_t>(weeks));
    set_dword("ChkConEnableFlag", static_cast<uint32_t>(enable));
    set_dword("SMARTCheck", static_cast<uint32_t>(smart));
    set_dword("SMARTChkInterval", static_cast<uint32_t>(interval));
  }

  std::filesystem::path dir_;
  kest::win32::ManualClock clock_;
  kest::win32::Clock* previous_clock_ = nullptr;
  int64_t wall_offset_ = 0;
  RecordingSink sink_;
  MonitorControl control_;
  std::unique_ptr<CommandLayer> layer_;
  std::unique_ptr<Monitor> monitor_;
  int exit_code_ = -1;
};

}  // namespace kest::serv::testing
