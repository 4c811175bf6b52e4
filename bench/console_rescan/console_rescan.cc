// console_rescan: a full rescan of an adapter by the real console: raidgui's own parts on the headless display,
// started as raidgui starts (access window answered, adapter selector and main window built), then the main window's
// full rescan run again and again, each one timed until every event it queued is handled and what it left invalid is
// painted (the main loop's turn). Against it, the floor: the same local-server calls the console made during one
// rescan (DriverLayer::exec_cmd, recorded on their way in, see bench/support/recorded_calls.h), sent bare and checked
// to give the simulator the same adapter packets. Each measure's console runs in a child process of its own (a
// console per process and machine folder); the children take turns, each turn a batch of the bare calls and a batch
// of rescans of at least kBatchSeconds each, until each side has run kSideSeconds; the figures are the medians of the
// batches. Figures and goals, over the first adapter of large.json (four channels, 60 disks, 40 logical drives):
// - behind the kestsim daemon (where the console finds adapters in use, behind a driver): at most 1.5 times the bare
//   calls;
// - with the simulator inside the process, where a call costs well under a microsecond and the ratio shows the
//   console's own cost: at most 8 times;
// - growth, in the process: that adapter on 1, 2 and 4 of its channels (N, 2N and 4N devices, see
//   bench/support/growth.h), the three consoles taking turns; the console's own cost (rescan less its bare calls),
//   (4N - 2N) / (2N - N) at most 2.5.
// The growth measure runs its consoles on one processor (bench/support/placement.h). Exits with status 1 when a goal
// is missed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/growth.h"
#include "bench/support/headless_console.h"
#include "bench/support/placement.h"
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
constexpr double kDaemonGoal = 1.5, kInProcessGoal = 8.0;
constexpr int kLargeLds = 40;  // of large.json's first adapter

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
  int lds = 0;
  double ratio() const { return rescan / bare; }
  double own() const { return rescan - bare; }  // the console's own cost
};

// A batch: `f` called until kBatchSeconds have passed; the seconds of one call.
template <typename F>
double batch(F&& f) {
  double seconds = 0;
  int calls = 0;
  while (seconds < kBatchSeconds) {
    seconds += f();
    ++calls;
  }
  return seconds / calls;
}

// The parent's end of a child's pipes.
struct CHILD {
  pid_t pid = -1;
  int ask = -1, answer = -1;
};

// What a child answers: after its start-up, its packets, devices and logical drives shown; after each turn, the
// seconds of one bare run and of one rescan of the turn's batches.
struct SHOWN {
  size_t packets;
  int devices, lds;
};
struct TURN {
  double bare, rescan;
};

// What the parent asks of a child: a turn, or the end (a later child holds the write ends of the earlier children's
// pipes too, so a child is told to end rather than left to see its pipe close).
constexpr char kTurn = 't', kEnd = 'e';

void write_all(int fd, const void* data, size_t size) {
  if (write(fd, data, size) != static_cast<ssize_t>(size)) fail("a pipe to a measure broke");
}
void read_all(int fd, void* data, size_t size) {
  if (read(fd, data, size) != static_cast<ssize_t>(size)) fail("a measure ended early");
}

// Child: the console over the adapters where KEST_DRIVER (or, unset, `setup` in this process) puts them. Answers on
// `answer` what it shows, then takes a turn (a batch of the bare calls, a batch of rescans) for each byte read from
// `ask`, until it reads the end.
[[noreturn]] void measure_in_child(const std::string& setup, int ask, int answer) {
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
    const std::vector<bench::RECORDED_CALL> calls = bench::recorded_calls;
    // Sent through the console's own local server, whose session the calls name.
    DriverLayer* layer = c.driver_layer();
    if (!layer) fail("the console has no local server");
    std::vector<uint8_t> buffer;
    auto bare = [&] {
      const auto start = Clock::now();
      bench::replay(*layer, calls, buffer);
      return seconds_since(start);
    };
    driver::control("log-clear");
    bare();
    if (packets.is_null() || bench::packets_sent() != packets)
      fail("the bare calls' packets differ from the console's");
    const SHOWN shown{packets.size(), bench::devices_shown(c), model->ld_count()};
    write_all(answer, &shown, sizeof shown);
    char go = 0;
    while (read(ask, &go, 1) == 1 && go == kTurn) {
      TURN turn;
      turn.bare = batch(bare);
      turn.rescan = batch(rescan);
      write_all(answer, &turn, sizeof turn);
    }
    std::fflush(nullptr);
    _exit(0);
  };
  CONSOLE console(o);
  console.run("");
  fail("the console ended before its main loop");
}

// A console child over `setup`, with a machine folder of its own under `dir` (a console runs once per machine).
CHILD start_child(const std::string& setup, const std::filesystem::path& dir, size_t index) {
  const std::filesystem::path root = dir / ("root" + std::to_string(index));
  std::filesystem::create_directories(root);
  int ask[2], answer[2];
  if (pipe(ask) != 0 || pipe(answer) != 0) fail("no pipe");
  std::fflush(nullptr);
  CHILD child;
  child.pid = fork();
  if (child.pid < 0) fail("cannot fork");
  if (child.pid == 0) {
    setenv("KEST_ROOT", root.c_str(), 1);
    close(ask[1]);
    close(answer[0]);
    measure_in_child(setup, ask[0], answer[1]);
  }
  close(ask[0]);
  close(answer[1]);
  child.ask = ask[1];
  child.answer = answer[0];
  return child;
}

// The adapters of each of `setups`, a console child each, all started before any is timed; then each takes its
// turn in order, round after round, until every side has run kSideSeconds, so a slow stretch of the machine slows
// every figure alike. Medians of the batches.
std::vector<MEASURED> measure(const std::vector<std::string>& setups, const std::filesystem::path& dir) {
  std::vector<CHILD> children;
  std::vector<MEASURED> measured(setups.size());
  for (size_t s = 0; s < setups.size(); ++s) children.push_back(start_child(setups[s], dir, s));
  for (size_t s = 0; s < children.size(); ++s) {
    SHOWN shown;
    read_all(children[s].answer, &shown, sizeof shown);
    measured[s].packets = shown.packets;
    measured[s].devices = shown.devices;
    measured[s].lds = shown.lds;
  }
  std::vector<std::vector<double>> bare(setups.size()), rescan(setups.size());
  std::vector<double> spent(setups.size(), 0.0);
  auto done = [&] { return *std::min_element(spent.begin(), spent.end()) >= kSideSeconds; };
  while (!done()) {
    for (size_t s = 0; s < children.size(); ++s) {
      write_all(children[s].ask, &kTurn, 1);
      TURN turn;
      read_all(children[s].answer, &turn, sizeof turn);
      bare[s].push_back(turn.bare);
      rescan[s].push_back(turn.rescan);
      spent[s] += kBatchSeconds;
    }
  }
  for (size_t s = 0; s < children.size(); ++s) {
    write_all(children[s].ask, &kEnd, 1);
    close(children[s].ask);
    int status = 0;
    if (waitpid(children[s].pid, &status, 0) != children[s].pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      fail("a measure failed");
    close(children[s].answer);
    measured[s].bare = bench::median(bare[s]);
    measured[s].rescan = bench::median(rescan[s]);
  }
  return measured;
}

MEASURED measure_one(const std::string& setup, const std::filesystem::path& dir, int lds_wanted) {
  const MEASURED m = measure({setup}, dir)[0];
  if (m.lds != lds_wanted) fail("the adapter does not show its " + std::to_string(lds_wanted) + " logical drives");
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
  const std::string large = env("KEST_SOURCE_DIR") + "/resources/sim/large.json";

  const MEASURED in_process = measure_one(large, dir, kLargeLds);
  print(in_process, "adapters simulated in this process", "large.json");
  const bool in_process_met =
      bench::report_goal("in process: rescan / bare", in_process.ratio(), bench::LIMIT::at_most, kInProcessGoal);

  const std::vector<std::string> growth_setups = bench::write_growth_setups(large, dir);
  if (growth_setups.empty()) fail("cannot read " + large);
  // The three setups' processes take turns on one processor: a process's speed hangs on the processor it lands on.
  std::optional<bench::ONE_PROCESSOR> one_processor(std::in_place);
  const std::vector<MEASURED> grown = measure(growth_setups, dir);
  for (size_t s = 0; s < grown.size(); ++s) {
    if (grown[s].lds != kLargeLds * bench::kGrowthShares[s] / bench::kGrowthParts)
      fail("a grown setup shows other logical drives");
    print(grown[s], "adapters simulated in this process", bench::growth_setup_name(s).c_str());
  }
  const bool growth_met = bench::report_growth(grown, [](const MEASURED& m) { return m.own(); });
  one_processor.reset();

  kest::test_support::KestsimDaemon daemon;
  g_daemon = &daemon;
  if (!daemon.start((dir / "sim").string(), large, (dir / "kestsim.log").string(), {"--fresh"}))
    fail("kestsim did not start");
  setenv("KEST_DRIVER", daemon.driver().c_str(), 1);
  const MEASURED behind = measure_one(large, dir, kLargeLds);
  daemon.stop();
  g_daemon = nullptr;
  print(behind, "adapters behind the kestsim daemon", "large.json");
  const bool behind_met =
      bench::report_goal("behind kestsim: rescan / bare", behind.ratio(), bench::LIMIT::at_most, kDaemonGoal);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return behind_met && in_process_met && growth_met ? 0 : 1;  // scripts/bench goes on and shows the miss in its table
}
