// console_idle: the console's cost while it only watches. One kestsim daemon serves resources/sim/large.json (12
// adapters, 40 logical drives each); the console (the raidgui program on the headless display, on its local server,
// which reaches the daemon's adapters through KEST_DRIVER=socket:DIR) and kestserv watch the same adapters. Once the
// console's main window is up and idle, the CPU time (utime + stime of /proc/PID/stat) of both processes is taken over
// the same window of wall time (KEST_IDLE_SECONDS, 60 by default). Prints the console's share of one core (goal: at
// most 1 %), its peak resident set (VmHWM, goal: at most 64 MiB) and kestserv's share beside it; exits with status 1
// when a goal is missed.
//
// The console runs in a child process of its own (this program started again with --console), as raidgui's main()
// runs it, except that the headless display keeps the wall clock instead of its driven one: a script's "wait" then
// passes in real time and the console's 500 ms timer fires as it would on a screen.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/headless_console.h"
#include "platform/win32/clock.h"
#include "raidgui/console_program.h"
#include "raidgui/shell/console.h"
#include "tests/support/processes.h"

namespace {

using namespace kest;
using namespace kest::console;
namespace ts = kest::test_support;

constexpr int kDefaultSeconds = 60;
constexpr double kCpuGoalPercent = 1.0;
constexpr double kRssGoalMiB = 64.0;
constexpr int kReadySeconds = 120;  // the start-up over twelve adapters behind the daemon, on a busy machine

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "console_idle: %s\n", what.c_str());
  std::exit(1);
}

// The wall clock under another name: the headless display drives its own clock only while the process has the
// system's one installed.
class WallClock final : public win32::Clock {
 public:
  uint64_t now_ms() override { return win32::system_clock().now_ms(); }
  void sleep_ms(uint64_t ms) override { win32::system_clock().sleep_ms(ms); }
};

// Child: the console, started as raidgui starts it. Writes `ready` once its main window is idle, then runs on.
int run_console(const std::string& ready) {
  WallClock wall;
  win32::ScopedClock scoped(wall);
  std::unique_ptr<CONSOLE_PARTS> parts = make_console_parts();
  CONSOLE::OPTIONS o = bench::console_options(*parts, "console_idle");
  o.on_main_loop = [&](CONSOLE& c) {
    // Everything the start-up queued is handled and the window painted: from here on the console only watches.
    UI_EVENT event;
    while (c.event_queue()->GetEvent(event, Q_NO_BLOCK) == 0 && event.type != EV_EXIT)
      c.window_manager()->HandleEvent(event);
    c.display()->update();
    std::ofstream(ready) << "ready\n";
  };
  CONSOLE console(std::move(o));
  return console.run("");
}

// CPU seconds (user + system) a process has used so far; negative when it is gone.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text)) return -1;
  // The name (field 2) is in parentheses and may hold blanks: count the fields after its closing one.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; rest >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The peak resident set of a process in MiB (VmHWM); negative when it is gone.
double peak_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return -1;
}

int window_seconds() {
  const char* v = std::getenv("KEST_IDLE_SECONDS");
  if (v == nullptr || *v == '\0') return kDefaultSeconds;
  const int s = std::atoi(v);
  if (s <= 0) fail(std::string("KEST_IDLE_SECONDS is not a number of seconds: ") + v);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--console") == 0) return run_console(argv[2]);
  if (!std::getenv("KEST_SOURCE_DIR") || !std::getenv("KEST_BINARY_DIR"))
    fail("KEST_SOURCE_DIR and KEST_BINARY_DIR are not set (scripts/bench sets them)");
  const int seconds = window_seconds();

  ts::ScratchDir dir("kest-console-idle");
  if (!dir.ok()) fail("no scratch folder");
  std::filesystem::create_directories(dir / "console-root");
  std::filesystem::create_directories(dir / "serv-root");
  ts::KestsimDaemon sim;
  if (!sim.start(dir / "sim", ts::source("resources/sim/large.json"), dir / "kestsim.log")) {
    dir.keep();
    fail("the kestsim daemon did not start; see " + (dir / "kestsim.log"));
  }
  const std::string driver = "KEST_DRIVER=" + sim.driver();

  ts::Process serv;
  if (!serv.start({ts::binary("kestserv/kestserv")}, {driver, "KEST_ROOT=" + (dir / "serv-root")},
                  dir / "kestserv.log"))
    fail("kestserv did not start");

  // The access window is answered with OK (the local server, full access); then the console is left alone for the
  // window and a margin.
  std::ofstream(dir / "script") << "click BTN_OK\nwait " << (seconds + kReadySeconds) * 1000 << "\n";
  const std::string ready = dir / "ready";
  ts::Process console;
  if (!console.start({"/proc/self/exe", "--console", ready},
                     {driver, "KEST_HOME=" + ts::binary("raidgui"), "KEST_ROOT=" + (dir / "console-root"),
                      "KEST_DISPLAY=headless", "KEST_HEADLESS_SCRIPT=" + (dir / "script"), "KEST_SCREENSHOT="},
                     dir / "console.log"))
    fail("the console did not start");
  if (!ts::eventually([&] { return std::filesystem::exists(ready) || !console.running(); }, kReadySeconds) ||
      !console.running()) {
    dir.keep();
    fail("the console's main window never fell idle; see " + (dir / "console.log"));
  }

  const double console_before = cpu_seconds(console.pid()), serv_before = cpu_seconds(serv.pid());
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double console_after = cpu_seconds(console.pid()), serv_after = cpu_seconds(serv.pid());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double peak = peak_mib(console.pid());
  if (console_after < 0 || !console.running()) {
    dir.keep();
    fail("the console ended during the window; see " + (dir / "console.log"));
  }
  if (serv_after < 0 || !serv.running()) {
    dir.keep();
    fail("kestserv ended during the window; see " + (dir / "kestserv.log"));
  }
  console.stop();
  serv.stop();
  sim.stop();

  const double console_pct = 100.0 * (console_after - console_before) / wall;
  const double serv_pct = 100.0 * (serv_after - serv_before) / wall;
  std::printf("console_idle: large.json, 12 adapters, console and kestserv through the kestsim daemon, %.1f s idle\n",
              wall);
  std::printf("  console: %.2f s CPU, %.2f %% of one core, peak RSS %.1f MiB\n", console_after - console_before,
              console_pct, peak);
  std::printf("  kestserv over the same window: %.2f s CPU, %.2f %% of one core\n", serv_after - serv_before, serv_pct);
  using kest::bench::LIMIT;
  const bool cpu_met = kest::bench::report_goal("console CPU idle", console_pct, LIMIT::at_most, kCpuGoalPercent, " %");
  const bool rss_met =
      kest::bench::report_goal("console peak resident memory", peak, LIMIT::at_most, kRssGoalMiB, " MiB");
  return cpu_met && rss_met ? 0 : 1;
}
