// Test fixture for the request layer: the simulated adapters through the local server (sim_fixture.h), the console
// helpers on the built language library with RAID.LOG in a scratch program folder and boxes recorded (answers from a
// list, OK / Yes when it runs out), a recording shell, and the request layer on top. The connection's roads are the
// local machine unless a test makes them remote: a scripted remote leg answers like the local server (it hands the
// call to the driver layer) except where a test scripts an answer, and records every call it carries.
// A headless kit (display, event queue, window manager, and a main window whose 2-second timer runs passes) is
// made on demand for the tests that wait on the kit.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/headless.h"
#include "platform/kit/kit.h"
#include "platform/win32/registry.h"
#include "raidgui/adapter/request_layer.h"
#include "raidgui/adapter/test/sim_fixture.h"
#include "raidgui/shell/console_helpers.h"
#include "raidgui/shell/test/text_check.h"

namespace kest::console::testing {

struct ProcessExit {
  int code;
};

struct RecordedBox {
  std::string text, caption;
  UINT type = 0;
};

struct Call {
  int32_t status, param;
  REQUEST_CONTEXT* context;
};

// Completion functions that record what they get (and store the status, so waits end).
class Calls {
 public:
  REQUEST_CALLBACK callback() {
    return [this](int32_t status, int32_t param, REQUEST_CONTEXT* context) {
      calls.push_back({status, param, context});
      if (context) context->status = status;
      if (then) then(status, param, context);
    };
  }
  std::vector<int32_t> statuses() const {
    std::vector<int32_t> s;
    for (const Call& c : calls) s.push_back(c.status);
    return s;
  }
  std::vector<Call> calls;
  std::function<void(int32_t, int32_t, REQUEST_CONTEXT*)> then;  // runs after recording
};

class TestShell : public CONSOLE_SHELL {
 public:
  void set_restricted_mode(bool r) override { restricted.push_back(r); }
  void* main_window() override { return main_window_present ? &main_window_object : nullptr; }
  HWND main_window_handle() override { return handle; }
  bool performance_monitoring() override { return monitoring; }
  KestRAID_Statistics* statistics_block() override { return &statistics; }
  void* performance_container() override { return &container; }
  void* adapter_selector() override { return &selector; }
  ADAPTER_IDENTITY adapter_identity() override { return identity; }
  const ADAPTER_CONFIG* as_read_config() override { return &as_read; }
  const ADAPTER_CONFIG* working_config() override { return &working; }
  void* ld_icon(int n) override { return &icons[static_cast<size_t>(n)]; }
  bool check_followed(int n) override { return icons[static_cast<size_t>(n)] != 0; }
  void follow_check(int n, bool follow) override { icons[static_cast<size_t>(n)] = follow ? 1 : 0; }
  void* logical_tree() override { return &tree; }
  void close_single_instance() override { ++single_instance_closed; }
  void tear_down_kit() override { ++kit_torn_down; }
  void exit_process(int code) override { throw ProcessExit{code}; }

  std::vector<bool> restricted;
  bool main_window_present = true;
  int main_window_object = 0, container = 0, selector = 0, tree = 0;
  HWND handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150));
  bool monitoring = false;
  KestRAID_Statistics statistics;
  ADAPTER_IDENTITY identity;
  ADAPTER_CONFIG as_read, working;
  std::array<int, 40> icons{};
  int single_instance_closed = 0, kit_torn_down = 0;
};

// A remote road: each call goes to `answer` when a test set one for its opcode, else to the local driver layer.
class ScriptedLeg : public COMMAND_LEG {
 public:
  using Answer = std::function<uint32_t(const KestRCall&, uint32_t& length, std::span<uint8_t> buffer)>;
  struct Carried {
    KestRCall call;
    uint32_t length_in = 0;
    size_t capacity = 0;
    std::vector<uint8_t> sent;
  };
  explicit ScriptedLeg(DriverLayer& local) : local_(local) {}
  uint32_t call(const KestRCall& c, uint32_t& length, std::span<uint8_t> buffer) override {
    carried.push_back({c, length, buffer.size(),
                       std::vector<uint8_t>(buffer.begin(), buffer.begin() + std::min<size_t>(length, buffer.size()))});
    auto it = answers.find(c.opcode());
    if (it != answers.end()) return it->second(c, length, buffer);
    return local_.exec_cmd(c, length, buffer);
  }
  size_t count(uint8_t opcode) const {
    size_t n = 0;
    for (const Carried& c : carried) n += c.call.opcode() == opcode;
    return n;
  }
  std::map<uint8_t, Answer> answers;
  std::vector<Carried> carried;

 private:
  DriverLayer& local_;
};

class TestRoads : public SERVER_ROADS {
 public:
  bool is_local_mode() const override { return local; }
  COMMAND_LEG* tcp() override { return tcp_leg; }
  COMMAND_LEG* rpc() override { return rpc_leg; }
  bool local = true;
  COMMAND_LEG* tcp_leg = nullptr;
  COMMAND_LEG* rpc_leg = nullptr;
};

// A main window for the kit: its timer runs a pass every 2 seconds, as the console's does.
class TIMER_WINDOW : public UIW_WINDOW {
 public:
  explicit TIMER_WINDOW(REQUEST_QUEUE& queue) : UIW_WINDOW(2, 2, 30, 10), queue_(queue) {}
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.is_raw(WM_TIMER)) {
      ++ticks;
      queue_.process_requests();
      return 0;
    }
    return UIW_WINDOW::HandleEvent(event);
  }
  int ticks = 0;

 private:
  REQUEST_QUEUE& queue_;
};

class RequestTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    home_ = root() / "home";
    std::filesystem::create_directories(home_);
    setenv("KEST_HOME", home_.c_str(), 1);
    LanguageLibrary lib = built_language();
    ASSERT_TRUE(lib.loaded());
    helpers_ =
        std::make_unique<ConsoleHelpers>(std::move(lib), [this](const char* text, const char* caption, UINT type) {
          shown.push_back({text, caption, type});
          if (answers.empty()) return (type & 0x0F) == MB_YESNO ? IDYES : IDOK;
          const int a = answers.front();
          answers.erase(answers.begin());
          return a;
        });
    remote_ = std::make_unique<ScriptedLeg>(layer());
    rl_ = std::make_unique<REQUEST_LAYER>(layer(), roads, *helpers_, shell);
    state().channel_count = 2;
  }
  void TearDown() override {
    // The kit first: its event queue deletes the devices attached to it, a pump among them, which posts into the
    // request layer.
    kit_window_ = nullptr;
    manager_.reset();
    kit_queue_.reset();
    display_.reset();
    rl_.reset();
    helpers_.reset();
    unsetenv("KEST_HOME");
    SimTest::TearDown();
  }

  REQUEST_LAYER& rl() { return *rl_; }
  CONSOLE_STATE& state() { return rl_->state; }
  REQUEST_QUEUE& queue() { return rl_->queue; }
  ConsoleHelpers& helpers() { return *helpers_; }
  ScriptedLeg& remote() { return *remote_; }

  // The remote road (over TCP, or RPC with tcp false) instead of the local machine.
  void go_remote(bool tcp = true) {
    roads.local = false;
    roads.tcp_leg = tcp ? remote_.get() : nullptr;
    roads.rpc_leg = tcp ? nullptr : remote_.get();
  }

  // A setup file with the state an adapter selector would set for its adapter.
  void use_adapter(const std::string& file, bool old_firmware) {
    use_file(file);
    state().old_firmware_flags[0] = old_firmware ? 1 : 0;
  }
  // Opens the full-access session through the queue; asserts it opened.
  void open_session() {
    Calls c;
    ASSERT_GE(queue().queue_request(RQ_OPEN_SESSION, 0, c.callback(), server_name()), 0);
    ASSERT_EQ(c.statuses(), std::vector<int32_t>{0});
    ASSERT_EQ(state().session_open, 1);
  }
  // One request run to its completion function by a pass (deferred kinds get the pass they wait for).
  Call run(int32_t kind, int32_t param, REQUEST_CONTEXT* context, int32_t extra1 = 0, int32_t extra2 = 0) {
    Calls c;
    const int slot = queue().queue_request(kind, param, c.callback(), context, extra1, extra2);
    EXPECT_GE(slot, 0) << kind;
    if (c.calls.empty()) queue().process_requests();
    EXPECT_EQ(c.calls.size(), 1u) << kind;
    return c.calls.empty() ? Call{-999, 0, nullptr} : c.calls[0];
  }
  int32_t run_status(int32_t kind, int32_t param, REQUEST_CONTEXT* context, int32_t extra1 = 0, int32_t extra2 = 0) {
    return run(kind, param, context, extra1, extra2).status;
  }
  // Waits until the simulated drive runs its job (a worker started it), then lets the model clock run past its end
  // and waits for the worker.
  void finish_job(int adapter, int channel, int target, double seconds = 3600) {
    const std::string query =
        "drive " + std::to_string(adapter) + " " + std::to_string(channel) + ":" + std::to_string(target);
    while (driver::control(query).find("\"job\":true") == std::string::npos) std::this_thread::yield();
    driver::advance(seconds);
    layer().jobs().wait_for_drive_jobs();
  }
  int free_slots() {
    int n = 0;
    for (const REQUEST_ENTRY& e : queue().slots) n += e.kind == 0;
    return n;
  }

  // The headless kit with a timer main window.
  void make_kit() {
    display_ = std::make_unique<UI_SCREEN_DISPLAY>("headless");
    kit_queue_ = std::make_unique<UI_EVENT_QUEUE>(display_.get());
    manager_ = std::make_unique<UI_TASK_MANAGER>(display_.get(), kit_queue_.get());
    kit_window_ = new TIMER_WINDOW(queue());
    manager_->AddWindow(kit_window_);
    SetTimer(kit_window_->screen_id, 1, 2000, nullptr);
  }
  UI_HEADLESS& headless() { return *kit_headless(); }

  std::vector<std::string> log_lines() {
    std::ifstream in(home_ / "RAID.LOG");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string log_text() {
    std::ifstream in(home_ / "RAID.LOG", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string text(unsigned id) { return helpers_->text(id); }

  // The server's name, as the open-session request carries it over TCP.
  REQUEST_CONTEXT* server_name() {
    server_name_.own_bytes(64);
    const char name[] = "kestsim-host";
    std::copy(std::begin(name), std::end(name), server_name_.data.begin());
    return &server_name_;
  }

  TestShell shell;
  TestRoads roads;
  std::vector<RecordedBox> shown;
  std::vector<int> answers;

 protected:
  std::filesystem::path home_;
  std::unique_ptr<ConsoleHelpers> helpers_;
  std::unique_ptr<ScriptedLeg> remote_;
  std::unique_ptr<REQUEST_LAYER> rl_;
  std::unique_ptr<UI_SCREEN_DISPLAY> display_;
  std::unique_ptr<UI_EVENT_QUEUE> kit_queue_;
  std::unique_ptr<UI_TASK_MANAGER> manager_;
  TIMER_WINDOW* kit_window_ = nullptr;
  REQUEST_CONTEXT server_name_;
};

}  // namespace kest::console::testing
