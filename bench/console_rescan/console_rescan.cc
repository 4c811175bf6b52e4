// console_rescan: a full rescan of the first adapter of large.json (four channels, 60 disks, 40 logical drives) by
// the real console: raidgui's own parts on the headless display, started as raidgui starts (access window answered,
// adapter selector and main window built), then the main window's full rescan run again and again, each one timed
// until every event it queued is handled and what it left invalid is painted (the main loop's turn). Against it, the
// floor: the same local-server calls the console made during one rescan (DriverLayer::exec_cmd, recorded on their
// way in, see bench/support/recorded_calls.h), sent bare. The sides take turns in batches of at least kBatchSeconds
// each, until each side has run kSideSeconds; the figures are the medians of the batches.
// Goals: at most 1.5 times the bare calls with the adapters where the console finds them in use, behind a driver
// (here the kestsim daemon); at most 8 times with the simulator inside the process, where a call costs well under a
// microsecond and the ratio shows the console's own cost. Scaling: the console's own cost (rescan less its bare calls,
// in the process) per device shown (disks and logical drives) of large.json's adapter at most 1.5 times that of
// default.json's. Each measure runs in a child process of its own (a console per process). Exits with status 1 when a
// goal is missed.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/headless_console.h"
#include "bench/support/recorded_calls.h"
#include "bench/support/timing.h"
#include "platform/driver/driver.h"
#include "raidgui/console_program.h"
#include "raidgui/shell/adapter_model.h"
#include "raidgui/shell/console.h"
#include "raidgui/shell/main_window.h"
#include "tests/support/processes.h"

namespace {

using namespace kest;
using namespace kest::console;
using Clock = std::chrono::steady_clock;
constexpr double kSideSeconds = 2.0;
constexpr double kBatchSeconds = 0.1;
constexpr double kDaemonGoal = 1.5, kInProcessGoal = 8.0, kScalingGoal = 1.5;

kest::test_support::KestsimDaemon* g_daemon = nullptr;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "console_rescan: %s\n", what.c_str());
  if (g_daemon) g_daemon->stop();
  std::exit(1);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) fail(std::string(name) + " is not set (scripts/bench sets it)");
  return v;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What one measure found.
struct MEASURED {
  double rescan = 0, bare = 0;  // seconds, medians of the batches
  size_t packets = 0;
  int devices = 0;  // disks and logical drives shown
  double ratio() const { return rescan / bare; }
  double own_per_device() const { return (rescan - bare) / devices; }
};

// Median over batches of the seconds of one call of `f`, each batch calling it for at least kBatchSeconds;
// `turn` runs both sides' batches in turn until each side has run kSideSeconds.
struct SIDE {
  std::vector<double> per_call;
  double spent = 0;
  template <typename F>
  void batch(F&& f) {
    double seconds = 0;
    int calls = 0;
    while (seconds < kBatchSeconds) {
      seconds += f();
      ++calls;
    }
    per_call.push_back(seconds / calls);
    spent += seconds;
  }
};

// Child: the console over the adapters where KEST_DRIVER (or, unset, `setup` in this process) puts them. Writes the
// figures to `out` and ends the process.
[[noreturn]] void measure_in_child(const std::string& setup, const std::string& out) {
  std::string error;
  if (!bench::use_adapters(setup, error)) fail(error);
  std::unique_ptr<CONSOLE_PARTS> parts = make_console_parts();
  CONSOLE::OPTIONS o = bench::console_options(*parts, "console_rescan");
  o.on_main_loop = [&](CONSOLE& c) {
    auto drain = [&] { bench::main_loop_turn(c); };
    drain();
    MAIN_WINDOW* main = c.main();
    ADAPTER_MODEL* model = main ? main->adapter_model() : nullptr;
    if (!model) fail("no adapter loaded");
    auto rescan = [&] {
      const auto start = Clock::now();
      main->rescan_adapter(RESCAN_FULL);
      drain();
      return seconds_since(start);
    };
    rescan();
    bench::recorded_calls.clear();
    driver::control("log-clear");
    bench::recording = true;
    rescan();
    bench::recording = false;
    const nlohmann::json packets = bench::packets_sent();
    std::vector<bench::RECORDED_CALL> calls = bench::recorded_calls;
    // Sent through the console's own local server, whose session the calls name.
    DriverLayer* layer = c.driver_layer();
    if (!layer) fail("the console has no local server");
    auto bare = [&] {
      const auto start = Clock::now();
      bench::replay(*layer, calls);
      return seconds_since(start);
    };
    driver::control("log-clear");
    bare();
    if (packets.is_null() || bench::packets_sent() != packets)
      fail("the bare calls' packets differ from the console's");
    SIDE rescans, bares;
    while (rescans.spent < kSideSeconds || bares.spent < kSideSeconds) {
      bares.batch(bare);
      rescans.batch(rescan);
    }
    const int devices = bench::devices_shown(c);
    std::ofstream(out) << bench::median(rescans.per_call) << ' ' << bench::median(bares.per_call) << ' '
                       << packets.size() << ' ' << devices << ' ' << model->ld_count() << '\n';
    std::fflush(nullptr);
    _exit(0);
  };
  CONSOLE console(o);
  console.run("");
  fail("the console ended before its main loop");
}

MEASURED measure(const std::string& setup, const std::filesystem::path& dir, int lds_wanted) {
  const std::string out = (dir / "figures").string();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) fail("cannot fork");
  if (pid == 0) measure_in_child(setup, out);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("a measure failed");
  MEASURED m;
  int lds = 0;
  std::ifstream(out) >> m.rescan >> m.bare >> m.packets >> m.devices >> lds;
  if (lds != lds_wanted) fail("the adapter does not show its " + std::to_string(lds_wanted) + " logical drives");
  return m;
}

void print(const MEASURED& m, const char* where, const char* setup) {
  std::printf("%s, %s, %d devices:\n", where, setup, m.devices);
  std::printf("  full rescan by the console, painted until idle: %8.3f ms\n", m.rescan * 1e3);
  std::printf("  its %zu adapter packets, the same calls bare:  %8.3f ms\n", m.packets, m.bare * 1e3);
}

}  // namespace

int main() {
  const std::filesystem::path dir =
      bench::prepare_headless_console("/tmp/kest-console-rescan-XXXXXX", env("KEST_BINARY_DIR"));
  if (dir.empty()) fail("no scratch folder");
  const std::string sims = env("KEST_SOURCE_DIR") + "/resources/sim/";
  const std::string large = sims + "large.json", small = sims + "default.json";

  const MEASURED in_process = measure(large, dir, 40);
  print(in_process, "adapters simulated in this process", "large.json");
  const bool in_process_met =
      bench::report_goal("in process: rescan / bare", in_process.ratio(), bench::LIMIT::at_most, kInProcessGoal);
  const MEASURED in_process_small = measure(small, dir, 3);
  print(in_process_small, "adapters simulated in this process", "default.json");
  const double scaling = in_process.own_per_device() / in_process_small.own_per_device();
  std::printf("  the console's own cost per device: %.1f us (large.json), %.1f us (default.json)\n",
              in_process.own_per_device() * 1e6, in_process_small.own_per_device() * 1e6);
  const bool scaling_met =
      bench::report_goal("own cost per device, large / default", scaling, bench::LIMIT::at_most, kScalingGoal);

  kest::test_support::KestsimDaemon daemon;
  g_daemon = &daemon;
  if (!daemon.start((dir / "sim").string(), large, (dir / "kestsim.log").string(), {"--fresh"}))
    fail("kestsim did not start");
  setenv("KEST_DRIVER", daemon.driver().c_str(), 1);
  const MEASURED behind = measure(large, dir, 40);
  daemon.stop();
  g_daemon = nullptr;
  print(behind, "adapters behind the kestsim daemon", "large.json");
  const bool behind_met =
      bench::report_goal("behind kestsim: rescan / bare", behind.ratio(), bench::LIMIT::at_most, kDaemonGoal);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return behind_met && in_process_met && scaling_met ? 0 : 1;  // scripts/bench goes on and shows the miss in its table
}
