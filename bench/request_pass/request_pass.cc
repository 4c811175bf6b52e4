// Two measurements of the console's request layer against the in-process simulated adapters.
//
// 1. A pass: 64 queued one-command requests of eight kinds run by one process_requests, against the calls of the
//    local server that pass made (DriverLayer::exec_cmd: its 64 commands and its keep-alive, with their parameters,
//    lengths and data, recorded on their way in, see bench/support/recorded_calls.h) sent again bare. The simulator
//    must log the same adapter packets from both, and a pass after the timing must make the recorded calls again. The
//    pass's own notify poll is left out (notify_state busy): it is a command of its own, not one of the 64. Queueing
//    the requests is timed apart. The two take turns in batches, each timed for at least 2 s, and each gives its
//    median batch. Goal: the pass costs at most 1.2 times the bare calls.
// 2. Idle: an open session on large.json, the request pump attached to the kit's event queue and the main window's
//    2-second timer running passes, while the kit's loop reads events every millisecond for 10 s of driven time (the
//    worst case of a modal wait that spins). Counts the commands sent per second and the CPU used per second of
//    driven time. Goal: at most one keep-alive (and poll) per 16 ms tick.
// Exits 1 when a goal is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/observed_road.h"
#include "bench/support/recorded_calls.h"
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

bool same_calls(const std::vector<bench::RECORDED_CALL>& a, const std::vector<bench::RECORDED_CALL>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.call.code == y.call.code && x.call.p1 == y.call.p1 && x.call.p2 == y.call.p2 && x.call.p3 == y.call.p3 &&
           x.call.transfer_length == y.call.transfer_length && x.length == y.length && x.buffer == y.buffer;
  });
}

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

  // The same commands bare: the calls of the local server one pass made, recorded on their way in and sent again
  // as they were handed in; the simulator must see the same adapter packets from both.
  bench::recorded_calls.clear();
  driver::control("log-clear");
  bench::recording = true;
  pass();
  bench::recording = false;
  const std::vector<bench::RECORDED_CALL> calls = bench::recorded_calls;
  const nlohmann::json packets = bench::packets_sent();
  std::vector<uint8_t> buffer;
  auto bare_run = [&] {
    const auto start = Clock::now();
    bench::replay(layer, calls, buffer);
    return bench::seconds_since(start);
  };
  driver::control("log-clear");
  bare_run();
  if (packets.is_null() || bench::packets_sent() != packets) fail("the bare calls' packets differ from the pass's");
  const std::vector<double> medians = bench::alternate({bare_run, pass});
  const double bare_seconds = medians[0], pass_seconds = medians[1];
  // Every pass makes the calls the recorded one made.
  bench::recorded_calls.clear();
  bench::recording = true;
  pass();
  bench::recording = false;
  if (!same_calls(bench::recorded_calls, calls)) fail("a pass made other calls than the recorded one");
  std::printf("the pass's %zu calls (%zu adapter packets) bare: %9.0f runs/s (median batch)\n", calls.size(),
              packets.size(), 1 / bare_seconds);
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
