// console_start: the console's start-up on the headless display against large.json (12 adapters): raidgui's own
// parts, from the exec of its process to the main window idle (the access window answered with OK, the adapters found
// and the first one loaded, every queued event handled and the window painted). The clock starts in the parent just
// before it starts the child and stops in the child at idle (the same monotonic clock). Against it, the floor: a bare
// program that makes the same calls of the local server (DriverLayer::exec_cmd: the same commands with the same
// parameters, lengths and data, in the same order, recorded from the console on their way in, see
// bench/support/recorded_calls.h) and nothing else, once per process as the console makes them; it checks that the
// simulator saw the same adapter packets from both. The calls are recorded in a start-up of their own before the
// timed ones, so that the recording is not on the console's clock. Each side runs in a process of its own (this program
// started again with --console or --bare), so its peak resident set is its own; the sides take turns until the console
// has run kSideSeconds (the bare side, far shorter, runs as often), and the figures are the medians of the runs. Goals:
// from exec, at most 2 times the bare calls when the adapters are where the console finds them in use, behind a driver
// (here the kestsim daemon); with the simulator inside the process, where a call costs about a microsecond, the
// console's own cost, clocked from the console object as the start-up begins, at most 5 times the bare calls; the
// console's own cost per device shown (disks and logical drives of the adapter loaded) of large.json at most 1.5 times
// that of default.json (linear growth); the console's peak resident set at most 64 MiB. Prints the medians and their
// ratios; exits with status 1 when a goal is missed.
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/headless_console.h"
#include "bench/support/recorded_calls.h"
#include "bench/support/timing.h"
#include "platform/driver/driver.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/ntrc.h"
#include "raidgui/console_program.h"
#include "raidgui/shell/console.h"
#include "tests/support/processes.h"

extern char** environ;

namespace {

using namespace kest;
using namespace kest::console;
using Clock = std::chrono::steady_clock;
constexpr double kSideSeconds = 2.0;
constexpr int kLeastRuns = 7;
constexpr double kDaemonGoal = 2.0, kInProcessGoal = 5.0, kScalingGoal = 1.5;
constexpr double kRssGoalMiB = 64.0;

// The daemon this program started, stopped on a failure too (std::exit runs no destructor of it).
kest::test_support::KestsimDaemon* g_daemon = nullptr;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "console_start: %s\n", what.c_str());
  if (g_daemon) g_daemon->stop();
  std::exit(1);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) fail(std::string(name) + " is not set (scripts/bench sets it)");
  return v;
}

std::string sim_setup(const char* name) {
  return env("KEST_SOURCE_DIR") + "/resources/sim/" + name;
}

// The adapters of `setup`: behind the daemon KEST_DRIVER names, or else in this process; their packet log empty.
void load_setup(const std::string& setup) {
  std::string error;
  if (!bench::use_adapters(setup, error)) fail(error);
}

nlohmann::json packet_log() {
  nlohmann::json log = bench::packets_sent();
  if (log.is_null()) fail("no packet log");
  return log;
}

nlohmann::json calls_as_json(const std::vector<bench::RECORDED_CALL>& calls) {
  nlohmann::json out = nlohmann::json::array();
  for (const bench::RECORDED_CALL& c : calls)
    out.push_back({c.call.code, c.call.p1, c.call.p2, c.call.p3, c.call.transfer_length, c.length, c.buffer});
  return out;
}

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The monotonic clock as a number another process of the machine reads the same way.
long long clock_ns(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Child: the console. Writes the clock at idle, the seconds from the console object and the packet log to `out`;
// with `record`, the calls of the local server follow them (that start-up is not timed).
int run_console(const std::string& setup, const std::string& out, bool record) {
  load_setup(setup);
  bench::recording = record;
  std::unique_ptr<CONSOLE_PARTS> parts = make_console_parts();
  CONSOLE::OPTIONS o = bench::console_options(*parts, "console_start");
  Clock::time_point start;
  o.on_main_loop = [&](CONSOLE& c) {
    // The main loop's first turns: everything the start-up queued is handled, then the window is painted.
    bench::main_loop_turn(c);
    const Clock::time_point idle = Clock::now();
    bench::recording = false;
    std::ofstream figures(out);
    figures << clock_ns(idle) << ' ' << std::chrono::duration<double>(idle - start).count() << ' '
            << bench::devices_shown(c) << '\n'
            << packet_log().dump() << '\n';
    if (record) figures << calls_as_json(bench::recorded_calls).dump() << '\n';
    figures.close();
    std::fflush(nullptr);
    _exit(0);
  };
  start = Clock::now();
  CONSOLE console(o);
  console.run("");
  fail("the console ended before its main loop");
}

// What a console child wrote: the clock at idle, the seconds from the console object, the devices shown, the packet
// log and, from a recording start-up, the calls.
struct CONSOLE_FIGURES {
  long long idle_ns = 0;
  double from_object = 0;
  int devices = 0;
  nlohmann::json packets, calls;
};

CONSOLE_FIGURES read_console_figures(std::istream& in, bool recorded) {
  CONSOLE_FIGURES f;
  in >> f.idle_ns >> f.from_object >> f.devices >> f.packets;
  if (recorded) in >> f.calls;
  return f;
}

// Child: the console's calls of the local server (recorded in `calls_out`), bare, once, as the console makes them
// once in its process. Writes the seconds and the packet log to `out`.
int run_bare(const std::string& setup, const std::string& calls_out, const std::string& out) {
  std::ifstream in(calls_out);
  const CONSOLE_FIGURES figures = read_console_figures(in, true);
  const nlohmann::json& wanted = figures.packets;
  std::vector<bench::RECORDED_CALL> recorded;
  for (const nlohmann::json& c : figures.calls)
    recorded.push_back({{c[0], c[1], c[2], c[3], c[4]}, c[5], c[6].get<std::vector<uint8_t>>()});
  load_setup(setup);

  const auto start = Clock::now();
  ConsoleHooks hooks;
  DriverLayer layer(hooks);
  bench::replay(layer, recorded);
  const double seconds = since(start);
  // Both must have sent the same adapter packets, in the same order.
  const nlohmann::json sent = packet_log();
  if (sent != wanted) fail("the bare program's packets differ from the console's");
  std::ofstream(out) << seconds << '\n' << sent.dump() << '\n';
  return 0;
}

struct Run {
  Clock::time_point started;
  double peak_mib = 0;
  std::ifstream figures;  // what the child wrote, its packet log last
};

void run_child(const std::vector<std::string>& args, Run& r) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  r.started = Clock::now();
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) fail("cannot start myself");
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("a run of " + args[1] + " failed");
  r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  r.figures.open(args.back());
}

// Medians of the runs of each side, taken in turn until the console has run kSideSeconds (and each side kLeastRuns
// times), the adapters of `setup` where load_setup() finds them.
struct Measured {
  double from_exec = 0, from_object = 0, bare = 0;
  double console_peak = 0, bare_peak = 0;
  size_t console_packets = 0, bare_packets = 0;
  int runs = 0;
  int devices = 0;  // disks and logical drives of the adapter shown
  double ratio() const { return from_object / bare; }
  double own_per_device() const { return (from_object - bare) / devices; }
};

Measured measure(const std::filesystem::path& dir, const std::string& setup) {
  std::vector<double> exec_s, object_s, bare_s;
  double console_spent = 0;
  Measured m;
  const std::string console_out = (dir / "console").string(), bare_out = (dir / "bare").string();
  const std::string calls_out = (dir / "calls").string();
  Run recording;
  run_child({"console_start", "--record", setup, calls_out}, recording);
  const nlohmann::json recorded_log = read_console_figures(recording.figures, false).packets;
  while (m.runs < kLeastRuns || console_spent < kSideSeconds) {
    Run c;
    run_child({"console_start", "--console", setup, console_out}, c);
    const CONSOLE_FIGURES figures = read_console_figures(c.figures, false);
    // Every timed start-up sends what the recorded one sent, so the bare side's check against it holds for each.
    if (figures.packets != recorded_log) fail("a start-up sent other packets than the recorded one");
    m.devices = figures.devices;
    exec_s.push_back(static_cast<double>(figures.idle_ns - clock_ns(c.started)) * 1e-9);
    object_s.push_back(figures.from_object);
    console_spent += exec_s.back();
    m.console_packets = figures.packets.size();
    m.console_peak = std::max(m.console_peak, c.peak_mib);

    Run b;
    run_child({"console_start", "--bare", setup, calls_out, bare_out}, b);
    double pass = 0;
    nlohmann::json log;
    b.figures >> pass >> log;
    bare_s.push_back(pass);
    m.bare_packets = log.size();
    m.bare_peak = std::max(m.bare_peak, b.peak_mib);
    ++m.runs;
  }
  m.from_exec = bench::median(exec_s);
  m.from_object = bench::median(object_s);
  m.bare = bench::median(bare_s);
  return m;
}

void print(const Measured& m, const char* where) {
  std::printf("%s (%d runs of each side):\n", where, m.runs);
  std::printf("  console, exec to main window idle:          %8.2f ms, %zu adapter packets, peak RSS %.1f MiB\n",
              m.from_exec * 1e3, m.console_packets, m.console_peak);
  std::printf("  console, console object to main window idle: %8.2f ms\n", m.from_object * 1e3);
  std::printf("  bare, the same packets:                      %8.2f ms, %zu adapter packets, peak RSS %.1f MiB\n",
              m.bare * 1e3, m.bare_packets, m.bare_peak);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--console") == 0) return run_console(argv[2], argv[3], false);
  if (argc == 4 && std::strcmp(argv[1], "--record") == 0) return run_console(argv[2], argv[3], true);
  if (argc == 5 && std::strcmp(argv[1], "--bare") == 0) return run_bare(argv[2], argv[3], argv[4]);

  const std::filesystem::path dir =
      bench::prepare_headless_console("/tmp/kest-console-start-XXXXXX", env("KEST_BINARY_DIR"));
  if (dir.empty()) fail("no scratch folder");

  const std::string large = sim_setup("large.json");
  std::printf("console_start: large.json, 12 adapters, medians of alternating runs\n");
  const Measured in_process = measure(dir, large);
  print(in_process, "adapters simulated in this process");
  const bool in_process_met = bench::report_goal("in process: console object to idle / bare", in_process.ratio(),
                                                 bench::LIMIT::at_most, kInProcessGoal);
  const Measured small = measure(dir, sim_setup("default.json"));
  print(small, "default.json, adapters simulated in this process");
  const double scaling = in_process.own_per_device() / small.own_per_device();
  std::printf(
      "  the console's own start-up cost per device shown: %.1f us (large.json, %d), %.1f us (default.json, %d)\n",
      in_process.own_per_device() * 1e6, in_process.devices, small.own_per_device() * 1e6, small.devices);
  const bool scaling_met =
      bench::report_goal("own cost per device, large / default", scaling, bench::LIMIT::at_most, kScalingGoal);

  kest::test_support::KestsimDaemon daemon;
  g_daemon = &daemon;
  if (!daemon.start((dir / "sim").string(), large, (dir / "kestsim.log").string(), {"--fresh"}))
    fail("kestsim did not start");
  setenv("KEST_DRIVER", daemon.driver().c_str(), 1);
  const Measured behind_daemon = measure(dir, large);
  daemon.stop();
  g_daemon = nullptr;
  print(behind_daemon, "adapters behind the kestsim daemon");
  const double from_exec = behind_daemon.from_exec / behind_daemon.bare;
  const bool from_exec_met =
      bench::report_goal("behind kestsim: exec to idle / bare", from_exec, bench::LIMIT::at_most, kDaemonGoal);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  const double peak = std::max(in_process.console_peak, behind_daemon.console_peak);
  const bool peak_met =
      bench::report_goal("console peak resident memory", peak, bench::LIMIT::at_most, kRssGoalMiB, " MiB");
  return from_exec_met && in_process_met && scaling_met && peak_met ? 0 : 1;
}
