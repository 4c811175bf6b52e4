// Two measurements of the console's request layer against the in-process simulated adapters.
//
// 1. A pass: 64 queued one-command requests of eight kinds run by one process_requests, against the same 64 commands
//    sent bare through exec_cmd. The pass's own notify poll is left out (notify_state busy): it is a command of its
//    own, not one of the 64; its keep-alive is in. Queueing the requests is timed apart. The two take turns in batches,
//    each timed for at least 2 s, and each gives its median batch. Goal: the pass costs at most 1.2 times the bare
//    commands.
// 2. Idle: an open session on large.json, the request pump attached to the kit's event queue and the main window's
//    2-second timer running passes, while the kit's loop reads events every millisecond for 10 s of driven time (the
//    worst case of a modal wait that spins). Counts the commands sent per second and the CPU used per second of
//    driven time. Goal: at most one keep-alive (and poll) per 16 ms tick.
// Exits 1 when a goal is missed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/observed_road.h"
#include "bench/support/timing.h"
#include "platform/driver/driver.h"
#include "platform/kit/headless.h"
#include "platform/kit/kit.h"
#include "platform/win32/clock.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/ntrc.h"
#include "raidgui/adapter/request_layer.h"
#include "raidgui/shell/console_helpers.h"

namespace {

using namespace kest;
using namespace kest::console;
using Clock = std::chrono::steady_clock;
constexpr double kPassGoal = 1.2;       // pass time / bare time
constexpr double kKeepAliveGoal = 1.0;  // the pump's keep-alives per 16 ms tick

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "request_pass: %s\n", what);
  std::exit(1);
}

class TIMER_WINDOW : public UIW_WINDOW {
 public:
  explicit TIMER_WINDOW(REQUEST_QUEUE& q) : UIW_WINDOW(2, 2, 30, 10), queue_(q) {}
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.is_raw(WM_TIMER)) {
      queue_.process_requests();
      return 0;
    }
    return UIW_WINDOW::HandleEvent(event);
  }

 private:
  REQUEST_QUEUE& queue_;
};

struct Request {
  int32_t kind, param;
  size_t data;
};
// Eight one-command kinds, each eight times.
constexpr Request kKinds[] = {{RQ_GET_REBUILD_RATE, 0, 4}, {RQ_SERVER_VERSION, 0, 4}, {RQ_ALARM_QUERY, 0, 4},
                              {RQ_DEVICE_TYPE, 0x01, 4},   {RQ_BATTERY_INFO, 0, 4},   {RQ_READ_ENQUIRY3, 0, 0},
                              {RQ_CHANNEL_INFO, 0, 9},     {RQ_BGI_SETTING, 0, 1}};

bool measure_pass(const std::string& setup, const std::string& language) {
  if (!driver::use_setup_file(setup)) fail("no setup");
  driver::advance(0);
  ConsoleHooks hooks;
  DriverLayer layer(hooks);
  LanguageLibrary lib;
  lib.open(language.c_str());
  ConsoleHelpers helpers(std::move(lib), [](const char*, const char*, UINT) { return IDOK; });
  LOCAL_ROADS roads;
  bench::QUIET_SHELL shell;
  REQUEST_LAYER rl(layer, roads, helpers, shell);
  rl.state.channel_count = 4;
  std::array<uint8_t, 64> name{};
  REQUEST_CONTEXT open;
  open.data = name;
  rl.queue.queue_request(RQ_OPEN_SESSION, 0, store_status, &open);
  if (!rl.state.session_open) fail("no session");

  std::vector<std::unique_ptr<REQUEST_CONTEXT>> contexts;
  for (int i = 0; i < REQUEST_QUEUE::SLOTS; ++i) {
    contexts.push_back(std::make_unique<REQUEST_CONTEXT>());
    contexts.back()->own_bytes(kKinds[i % 8].data);
  }
  long completed = 0;
  const REQUEST_CALLBACK done = [&completed](int32_t, int32_t, REQUEST_CONTEXT*) { ++completed; };
  // The requests are queued without a pass each (no runner meanwhile); the pass alone is timed, the queueing apart.
  double queueing = 0;
  long queued = 0;
  auto pass = [&] {
    rl.queue.set_runner(nullptr);
    auto start = Clock::now();
    for (int i = 0; i < REQUEST_QUEUE::SLOTS; ++i) {
      const Request& r = kKinds[i % 8];
      rl.queue.queue_request(r.kind, r.param, done, r.data ? contexts[size_t(i)].get() : nullptr);
    }
    queueing += bench::seconds_since(start);
    ++queued;
    rl.queue.set_runner(&rl.processor);
    rl.state.notify_state = NOTIFY_BUSY;
    start = Clock::now();
    rl.queue.process_requests();
    return bench::seconds_since(start);
  };
  pass();
  if (completed != REQUEST_QUEUE::SLOTS) fail("the pass did not complete every request");

  // The same commands bare.
  std::vector<std::pair<KestRCall, std::vector<uint8_t>>> bare;
  auto add = [&](uint8_t op, uint8_t adapter, uint32_t p1, uint32_t p2, uint32_t p3, size_t size) {
    bare.push_back({KestRCall{KestRCall::make_code(op, adapter), p1, p2, p3, static_cast<uint32_t>(size)},
                    std::vector<uint8_t>(size)});
  };
  for (int i = 0; i < 8; ++i) {
    add(OP_GET_REBUILD_RATE, 0, 0, 0, 0, 1);
    add(SRV_VERSION, 0, 0, 0, 0, 4);
    add(OP_ALARM, 0, 0, 0, 0, 4);
    add(SRV_DEVICE_INQUIRY, 0, 0, 1, 0, 39);
    add(OP_BATTERY, 0, 1, 0, 0, 4);
    add(OP_EXTENDED, 0, EXT_ENQUIRY3, EXT_ENQUIRY3_FULL, 0, 764);
    add(OP_CHANNEL_INFO, 0, 0, 0, 0, 8);
    add(OP_EXTENDED_INFO, 0, INFO_BGI_SETTING, 0, 0, 41);
  }
  auto bare_run = [&] {
    const auto start = Clock::now();
    for (auto& [call, buffer] : bare) {
      uint32_t length = call.opcode() == OP_ALARM ? 1 : 0;
      if (layer.exec_cmd(call, length, buffer) != 0) fail("a bare command failed");
    }
    return bench::seconds_since(start);
  };
  const std::vector<double> medians = bench::alternate({bare_run, pass});
  const double bare_seconds = medians[0], pass_seconds = medians[1];
  std::printf("64 commands bare through exec_cmd:     %9.0f runs/s (median batch)\n", 1 / bare_seconds);
  std::printf("64 queued requests, one pass:          %9.0f runs/s (median batch)\n", 1 / pass_seconds);
  std::printf("queueing the 64 requests: %.1f us on average (apart from the pass)\n", queueing / double(queued) * 1e6);
  return bench::report_goal("pass / bare time", pass_seconds / bare_seconds, bench::LIMIT::at_most, kPassGoal);
}

bool measure_idle(const std::string& setup, const std::string& language) {
  win32::ManualClock clock(1'000'000);
  win32::ScopedClock scoped(clock);
  if (!driver::use_setup_file(setup)) fail("no setup");
  driver::advance(0);
  ConsoleHooks hooks;
  DriverLayer layer(hooks);
  LanguageLibrary lib;
  lib.open(language.c_str());
  ConsoleHelpers helpers(std::move(lib), [](const char*, const char*, UINT) { return IDOK; });
  // Every command counted, and the tick of every keep-alive and poll kept.
  std::array<double, 256> counts{};
  std::vector<uint32_t> sent_at;
  bench::OBSERVED_LEG leg(layer, [&](const KestRCall& c, uint32_t, size_t) {
    ++counts[c.opcode()];
    if (c.opcode() == SRV_KEEP_ALIVE || c.opcode() == SRV_NOTIFY_POLL) sent_at.push_back(GetTickCount());
  });
  bench::REMOTE_ROADS roads(leg);
  bench::QUIET_SHELL shell;
  REQUEST_LAYER rl(layer, roads, helpers, shell);
  rl.state.channel_count = 4;
  UI_SCREEN_DISPLAY display("headless");
  UI_EVENT_QUEUE queue(&display);
  UI_TASK_MANAGER manager(&display, &queue);
  auto* main = new TIMER_WINDOW(rl.queue);
  manager.AddWindow(main);
  SetTimer(main->screen_id, 1, 2000, nullptr);
  std::array<uint8_t, 64> name{};
  std::copy_n("localhost", 10, name.begin());
  REQUEST_CONTEXT open;
  open.data = name;
  rl.queue.queue_request(RQ_OPEN_SESSION, 0, store_status, &open);
  if (!rl.state.session_open) fail("no session");
  queue.AddDevice(new REQUEST_PUMP_DEVICE(rl.queue, rl.notify, shell, rl.callbacks));

  counts.fill(0);
  constexpr uint64_t kDrivenMs = 10'000;
  const double cpu_before = bench::cpu_seconds();
  const auto wall_before = Clock::now();
  for (uint64_t ms = 0; ms < kDrivenMs; ++ms) {
    clock.advance(1);
    UI_EVENT e;
    while (queue.GetEvent(e, Q_NO_BLOCK) == 0) manager.HandleEvent(e);
  }
  const double cpu = bench::cpu_seconds() - cpu_before;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
  double total = 0;
  for (double n : counts) total += n;
  const double seconds = kDrivenMs / 1000.0, ticks = kDrivenMs / double{PUMP_GUARD_MS};
  const double keepalives = counts[SRV_KEEP_ALIVE], polls = counts[SRV_NOTIFY_POLL];
  size_t busiest = 0;  // keep-alives and polls in the busiest 16 ms
  for (size_t i = 0, j = 0; i < sent_at.size(); ++i) {
    while (sent_at[i] - sent_at[j] >= PUMP_GUARD_MS) ++j;
    busiest = std::max(busiest, i - j + 1);
  }
  std::printf("idle with the pump, large.json, %.0f s driven, events read every 1 ms:\n", seconds);
  std::printf("  commands sent: %.1f/s (keep-alives %.1f/s, polls %.1f/s)\n", total / seconds, keepalives / seconds,
              polls / seconds);
  // Each timer pass sends a keep-alive and a poll of its own; the rest are the pump's.
  std::printf("  busiest 16 ms: %zu commands\n", busiest);
  std::printf("  CPU: %.4f s per second of driven time (%.3f s of CPU, %.3f s of wall time)\n", cpu / seconds, cpu,
              wall);
  return bench::report_goal("idle: the pump's keep-alives per 16 ms tick", (keepalives - polls) / ticks,
                            bench::LIMIT::at_most, kKeepAliveGoal);
}

}  // namespace

int main() {
  const char* src = std::getenv("KEST_SOURCE_DIR");
  const char* bin = std::getenv("KEST_BINARY_DIR");
  const std::string language = std::string(bin ? bin : ".") + "/bin/language.so";
  char templ[] = "/tmp/kest-bench-XXXXXX";
  if (!mkdtemp(templ)) fail("no scratch folder");
  setenv("KEST_ROOT", templ, 1);
  setenv("KEST_HOME", templ, 1);
  const bool pass_met = measure_pass(std::string(src ? src : ".") + "/resources/sim/default.json", language);
  const bool idle_met = measure_idle(std::string(src ? src : ".") + "/resources/sim/large.json", language);
  std::error_code ec;
  std::filesystem::remove_all(templ, ec);
  return pass_met && idle_met ? 0 : 1;
}
