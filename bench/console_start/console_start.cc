// console_start: the console's start-up on the headless display: raidgui's own parts, up to the main window idle
// (the access window answered with OK, the adapters found and the first one loaded, every queued event handled and
// the window painted). Against it, the floor: a bare program that makes the same calls of the local server
// (DriverLayer::exec_cmd: the same commands with the same parameters, lengths and data, in the same order, recorded
// from the console on their way in, see bench/support/recorded_calls.h) and nothing else, once per process as the
// console makes them; it checks that the simulator saw the same adapter packets from both, and every timed start-up
// must send the packets of the recorded one. The calls are recorded in a start-up of their own before the timed ones,
// so that the recording is not on the console's clock. Each side runs in a process of its own (this program started
// again with --console or --bare), so its peak resident set is its own; the sides take turns until the console has
// run kSideSeconds (the bare side, far shorter, runs as often; the growth setups kGrowthSideSeconds), and the figures
// are the medians of the runs.
// Figures and goals:
// - From exec, behind the kestsim daemon (where the console finds adapters in use, behind a driver), large.json (12
//   adapters): from the parent's start of the child to idle in the child (the same monotonic clock), at most 2 times
//   the bare calls. This is the start-up users meet.
// - In the process (the simulator inside it, a call about a microsecond), large.json: from the console object's
//   construction to idle, which leaves out the exec, loading and the simulator's own set-up, against the bare calls
//   with their local server's construction; at most 10 times. Most of it is the console's fixed cost (its windows,
//   language, screen file and first paint), so the goal guards against regressions rather than sets a floor.
// - Growth, in the process: large.json's first adapter on 1, 2 and 4 channels (N, 2N and 4N devices, see
//   bench/support/growth.h), the three setups taking turns run by run; the console's own cost is clocked from its
//   first call of the local server to idle (before that call it knows nothing of the adapters, and the fixed cost
//   left out would bury differences of a few tenths of a millisecond in its swings), less the bare calls from their
//   first call. (4N - 2N) / (2N - N) at most 2.5.
// - The console's peak resident set at most 64 MiB.
// The growth measure runs its processes on one processor (bench/support/placement.h). Exits with status 1 when a goal
// is missed.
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
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/growth.h"
#include "bench/support/headless_console.h"
#include "bench/support/placement.h"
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
// The growth figure is a ratio of differences between medians that lie a tenth or two of them apart; a start-up's own
// cost swings by a quarter from run to run here, so its setups run three times as long.
constexpr double kGrowthSideSeconds = 6.0;
constexpr int kLeastRuns = 7;
constexpr double kDaemonGoal = 2.0, kInProcessGoal = 10.0;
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

// Child: the console. Writes the clock at idle, the seconds from the console object and from its first call, the
// devices shown and the packet log to `out`;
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
            << std::chrono::duration<double>(idle - bench::first_call).count() << ' ' << bench::devices_shown(c) << '\n'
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

// What a console child wrote: the clock at idle, the seconds from the console object and from its first call, the
// devices shown, the packet log and, from a recording start-up, the calls.
struct CONSOLE_FIGURES {
  long long idle_ns = 0;
  double from_object = 0, from_first_call = 0;
  int devices = 0;
  nlohmann::json packets, calls;
};

CONSOLE_FIGURES read_console_figures(std::istream& in, bool recorded) {
  CONSOLE_FIGURES f;
  in >> f.idle_ns >> f.from_object >> f.from_first_call >> f.devices >> f.packets;
  if (recorded) in >> f.calls;
  return f;
}

// Child: the console's calls of the local server (recorded in `calls_out`), bare, once, as the console makes them
// once in its process. Writes the seconds (with its local server made, and from its first call) and the packet log to
// `out`.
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
  std::vector<uint8_t> buffer;
  bench::replay(layer, recorded, buffer);
  const double seconds = since(start), from_first_call = since(bench::first_call);
  // Both must have sent the same adapter packets, in the same order.
  const nlohmann::json sent = packet_log();
  if (sent != wanted) fail("the bare program's packets differ from the console's");
  std::ofstream(out) << seconds << ' ' << from_first_call << '\n' << sent.dump() << '\n';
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

// What was measured of one setup: medians of its runs.
struct Measured {
  double from_exec = 0, from_object = 0, bare = 0;
  double from_first_call = 0, bare_from_first_call = 0;  // from the first call of the local server
  double console_peak = 0, bare_peak = 0;
  size_t console_packets = 0, bare_packets = 0;
  int runs = 0;
  int devices = 0;  // disks and logical drives of the adapter shown
  double ratio() const { return from_object / bare; }
  // The console's own cost from its first call of the local server on: the part of its start-up that can grow
  // with the adapters (before that call it knows nothing of them).
  double own_from_first_call() const { return from_first_call - bare_from_first_call; }
};

// Medians of the runs of each side over the adapters of each of `setups` (where load_setup() finds them): each
// round runs the console and the bare calls of every setup in turn, until the console has run `side_seconds` (and
// each side kLeastRuns times) on every setup, so a slow stretch of the machine slows every figure alike.
std::vector<Measured> measure(const std::filesystem::path& dir, const std::vector<std::string>& setups,
                              double side_seconds = kSideSeconds) {
  const std::string console_out = (dir / "console").string(), bare_out = (dir / "bare").string();
  std::vector<Measured> measured(setups.size());
  std::vector<std::string> calls_out;
  std::vector<nlohmann::json> recorded_log;
  using SAMPLES = std::vector<std::vector<double>>;
  SAMPLES exec_s(setups.size()), object_s(setups.size()), first_s(setups.size());
  SAMPLES bare_s(setups.size()), bare_first_s(setups.size());
  std::vector<double> console_spent(setups.size(), 0.0);
  for (size_t s = 0; s < setups.size(); ++s) {
    calls_out.push_back((dir / ("calls" + std::to_string(s))).string());
    Run recording;
    run_child({"console_start", "--record", setups[s], calls_out[s]}, recording);
    recorded_log.push_back(read_console_figures(recording.figures, false).packets);
  }
  auto done = [&] {
    for (size_t s = 0; s < setups.size(); ++s)
      if (measured[s].runs < kLeastRuns || console_spent[s] < side_seconds) return false;
    return true;
  };
  while (!done()) {
    for (size_t s = 0; s < setups.size(); ++s) {
      Measured& m = measured[s];
      Run c;
      run_child({"console_start", "--console", setups[s], console_out}, c);
      const CONSOLE_FIGURES figures = read_console_figures(c.figures, false);
      // Every timed start-up sends what the recorded one sent, so the bare side's check against it holds for each.
      if (figures.packets != recorded_log[s]) fail("a start-up sent other packets than the recorded one");
      m.devices = figures.devices;
      exec_s[s].push_back(static_cast<double>(figures.idle_ns - clock_ns(c.started)) * 1e-9);
      object_s[s].push_back(figures.from_object);
      first_s[s].push_back(figures.from_first_call);
      console_spent[s] += exec_s[s].back();
      m.console_packets = figures.packets.size();
      m.console_peak = std::max(m.console_peak, c.peak_mib);

      Run b;
      run_child({"console_start", "--bare", setups[s], calls_out[s], bare_out}, b);
      double pass = 0, pass_from_first_call = 0;
      nlohmann::json log;
      b.figures >> pass >> pass_from_first_call >> log;
      bare_s[s].push_back(pass);
      bare_first_s[s].push_back(pass_from_first_call);
      m.bare_packets = log.size();
      m.bare_peak = std::max(m.bare_peak, b.peak_mib);
      ++m.runs;
    }
  }
  for (size_t s = 0; s < setups.size(); ++s) {
    measured[s].from_exec = bench::median(exec_s[s]);
    measured[s].from_object = bench::median(object_s[s]);
    measured[s].bare = bench::median(bare_s[s]);
    measured[s].from_first_call = bench::median(first_s[s]);
    measured[s].bare_from_first_call = bench::median(bare_first_s[s]);
  }
  return measured;
}

void print(const Measured& m, const char* where) {
  std::printf("%s (%d runs of each side):\n", where, m.runs);
  std::printf("  console, exec to main window idle:          %8.2f ms, %zu adapter packets, peak RSS %.1f MiB\n",
              m.from_exec * 1e3, m.console_packets, m.console_peak);
  std::printf("  console, console object to main window idle: %8.2f ms\n", m.from_object * 1e3);
  std::printf("  console, first call to main window idle:     %8.2f ms\n", m.from_first_call * 1e3);
  std::printf("  bare, the same packets:                      %8.2f ms, %zu adapter packets, peak RSS %.1f MiB\n",
              m.bare * 1e3, m.bare_packets, m.bare_peak);
  std::printf("  bare, from the first call:                   %8.2f ms\n", m.bare_from_first_call * 1e3);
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
  const Measured in_process = measure(dir, {large})[0];
  print(in_process, "adapters simulated in this process");
  const bool in_process_met = bench::report_goal("in process: console object to idle / bare", in_process.ratio(),
                                                 bench::LIMIT::at_most, kInProcessGoal);

  const std::vector<std::string> growth_setups = bench::write_growth_setups(large, dir);
  if (growth_setups.empty()) fail("cannot read " + large);
  // The three setups' processes take turns on one processor: a process's speed hangs on the processor it lands on.
  std::optional<bench::ONE_PROCESSOR> one_processor(std::in_place);
  const std::vector<Measured> grown = measure(dir, growth_setups, kGrowthSideSeconds);
  for (size_t s = 0; s < grown.size(); ++s)
    print(grown[s], (bench::growth_setup_name(s) + ", in this process").c_str());
  const bool growth_met = bench::report_growth(grown, [](const Measured& m) { return m.own_from_first_call(); });
  one_processor.reset();

  kest::test_support::KestsimDaemon daemon;
  g_daemon = &daemon;
  if (!daemon.start((dir / "sim").string(), large, (dir / "kestsim.log").string(), {"--fresh"}))
    fail("kestsim did not start");
  setenv("KEST_DRIVER", daemon.driver().c_str(), 1);
  const Measured behind_daemon = measure(dir, {large})[0];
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
  return from_exec_met && in_process_met && growth_met && peak_met ? 0 : 1;
}
