// console_start: the console's start-up on the headless display against large.json (12 adapters), from the start of
// CONSOLE::run to the main window idle (the access window answered with OK, the adapters found and the first one
// loaded, every queued event handled and the window painted), against a bare program that makes the same calls of
// the local server (DriverLayer::exec_cmd: the same commands with the same parameters, lengths and data, in the same
// order) and nothing else. The console's calls are recorded on their way in: the link wraps exec_cmd (-Wl,--wrap,
// see CMakeLists.txt), so the console runs unchanged. The bare program checks that the simulator saw the same adapter
// packets from both. Each side runs in a process of its own (this program started again with --console or --bare),
// so its peak resident set is its own.
// Goal: the start-up costs at most 3 times the bare calls when the adapters are where the console finds them in use,
// behind a driver (here the kestsim daemon), and the console's peak resident set is at most 64 MiB. The same is also
// measured with the simulator inside the process, where a call costs about a microsecond and the ratio only shows
// the console's own cost. Prints the medians and their ratios; exits with status 1 when a goal is missed.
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

#include "bench/support/timing.h"
#include "platform/driver/driver.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/ntrc.h"
#include "raidgui/shell/console.h"
#include "tests/support/processes.h"

extern char** environ;

namespace {

using namespace kest;
using namespace kest::console;
using Clock = std::chrono::steady_clock;
constexpr int kRounds = 7;
constexpr double kRatioGoal = 3.0;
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

std::string large_json() {
  return env("KEST_SOURCE_DIR") + "/resources/sim/large.json";
}

// The adapters of large.json: behind the daemon KEST_DRIVER names, or else in this process; their packet log empty.
void load_large() {
  const char* driver_setting = std::getenv("KEST_DRIVER");
  if (driver_setting && *driver_setting) {
    driver::reset();
  } else {
    std::string error;
    if (!driver::use_setup_file(large_json(), &error)) fail(error);
    driver::advance(0);
  }
  driver::control("log-clear");
}

nlohmann::json packet_log() {
  const std::string answer = driver::control("log");
  if (answer.rfind("ok ", 0) != 0) fail("no packet log: " + answer);
  return nlohmann::json::parse(answer.substr(3));
}

// One call of the local server: command, parameters, length and the whole buffer as handed in.
struct CALL {
  KestRCall call;
  uint32_t length;
  std::vector<uint8_t> buffer;
};
// The console's calls, recorded as they are made (written out once the time is taken).
std::vector<CALL> recorded_calls;

nlohmann::json calls_as_json(const std::vector<CALL>& calls) {
  nlohmann::json out = nlohmann::json::array();
  for (const CALL& c : calls)
    out.push_back({c.call.code, c.call.p1, c.call.p2, c.call.p3, c.call.transfer_length, c.length, c.buffer});
  return out;
}

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Child: the console. Writes the seconds and the packet log to `out`.
int run_console(const std::string& out) {
  load_large();
  CONSOLE::OPTIONS o;
  o.box = [](const char* text, const char*, UINT) {
    std::fprintf(stderr, "console_start: unexpected box: %s\n", text);
    return IDOK;
  };
  Clock::time_point start;
  o.on_main_loop = [&](CONSOLE& c) {
    // The main loop's first turns: everything the start-up queued is handled, then the window is painted.
    UI_EVENT event;
    while (c.event_queue()->GetEvent(event, Q_NO_BLOCK) == 0 && event.type != EV_EXIT)
      c.window_manager()->HandleEvent(event);
    c.display()->update();
    const double seconds = since(start);
    std::ofstream(out) << seconds << '\n'
                       << packet_log().dump() << '\n'
                       << calls_as_json(recorded_calls).dump() << '\n';
    std::fflush(nullptr);
    _exit(0);
  };
  start = Clock::now();
  CONSOLE console(o);
  console.run("");
  fail("the console ended before its main loop");
}

// Child: the console's calls of the local server, bare. Writes the seconds and the packet log to `out`.
int run_bare(const std::string& console_out, const std::string& out) {
  std::ifstream in(console_out);
  double unused = 0;
  nlohmann::json wanted, calls;
  in >> unused >> wanted >> calls;
  std::vector<CALL> replay;
  for (const nlohmann::json& c : calls)
    replay.push_back({{c[0], c[1], c[2], c[3], c[4]}, c[5], c[6].get<std::vector<uint8_t>>()});
  load_large();

  const auto start = Clock::now();
  ConsoleHooks hooks;
  DriverLayer layer(hooks);
  for (CALL& c : replay) layer.exec_cmd(c.call, c.length, c.buffer);
  const double seconds = since(start);

  // Both must have sent the same adapter packets, in the same order.
  nlohmann::json sent = packet_log();
  for (nlohmann::json* log : {&sent, &wanted})
    for (nlohmann::json& q : *log) q.erase("status");
  if (sent != wanted) fail("the bare program's packets differ from the console's");
  std::ofstream(out) << seconds << '\n' << sent.dump() << '\n';
  return 0;
}

struct Run {
  double seconds = 0;
  double peak_mib = 0;
  size_t packets = 0;
};

Run run_child(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0) fail("cannot start myself");
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("a run of " + args[1] + " failed");
  Run r;
  std::ifstream in(args.back());
  nlohmann::json log;
  in >> r.seconds >> log;
  r.packets = log.size();
  r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return r;
}

// Medians of kRounds runs of each side, the adapters where load_large() finds them.
struct Measured {
  double console = 0, bare = 0;
  double console_peak = 0, bare_peak = 0;
  size_t console_packets = 0, bare_packets = 0;
  double ratio() const { return console / bare; }
};

Measured measure(const std::filesystem::path& dir) {
  std::vector<double> console_s, bare_s;
  Measured m;
  const std::string console_out = (dir / "console").string(), bare_out = (dir / "bare").string();
  for (int i = 0; i < kRounds; ++i) {
    const Run c = run_child({"console_start", "--console", console_out});
    const Run b = run_child({"console_start", "--bare", console_out, bare_out});
    console_s.push_back(c.seconds);
    bare_s.push_back(b.seconds);
    m.console_peak = std::max(m.console_peak, c.peak_mib);
    m.bare_peak = std::max(m.bare_peak, b.peak_mib);
    m.console_packets = c.packets;
    m.bare_packets = b.packets;
  }
  m.console = bench::median(console_s);
  m.bare = bench::median(bare_s);
  return m;
}

void print(const Measured& m, const char* where, bool with_goal) {
  std::printf("%s:\n", where);
  std::printf("  console, start to main window idle: %8.2f ms, %zu adapter packets, peak RSS %.1f MiB\n",
              m.console * 1e3, m.console_packets, m.console_peak);
  std::printf("  bare, the same packets:             %8.2f ms, %zu adapter packets, peak RSS %.1f MiB\n", m.bare * 1e3,
              m.bare_packets, m.bare_peak);
  if (with_goal)
    std::printf("  ratio: %.2f (goal: at most %.0f)\n", m.ratio(), kRatioGoal);
  else
    std::printf("  ratio: %.2f (no goal: the console's own cost)\n", m.ratio());
}

}  // namespace

// The link sends the calls of DriverLayer::exec_cmd here (-Wl,--wrap); __real_ is the member function itself, with
// the object as its first argument.
#define EXEC_CMD _ZN4kest7console11DriverLayer8exec_cmdERKNS_9KestRCallERjSt4spanIhLm18446744073709551615EE
#define WRAPPED(prefix, name) prefix##name
#define WRAP(prefix, name) WRAPPED(prefix, name)
extern "C" uint32_t WRAP(__real_, EXEC_CMD)(DriverLayer* self, const KestRCall& call, uint32_t& length,
                                            std::span<uint8_t> buffer);
extern "C" uint32_t WRAP(__wrap_, EXEC_CMD)(DriverLayer* self, const KestRCall& call, uint32_t& length,
                                            std::span<uint8_t> buffer) {
  recorded_calls.push_back({call, length, std::vector<uint8_t>(buffer.begin(), buffer.end())});
  return WRAP(__real_, EXEC_CMD)(self, call, length, buffer);
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--console") == 0) return run_console(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--bare") == 0) return run_bare(argv[2], argv[3]);

  // The console's program folder is the one raidgui runs from in the build tree; machine folder and script are ours.
  char templ[] = "/tmp/kest-console-start-XXXXXX";
  if (!mkdtemp(templ)) fail("no scratch folder");
  const std::filesystem::path dir = templ;
  std::filesystem::create_directories(dir / "root");
  std::ofstream(dir / "script") << "click BTN_OK\n";
  setenv("KEST_HOME", (env("KEST_BINARY_DIR") + "/raidgui").c_str(), 1);
  setenv("KEST_ROOT", (dir / "root").c_str(), 1);
  setenv("KEST_DISPLAY", "headless", 1);
  setenv("KEST_HEADLESS_SCRIPT", (dir / "script").c_str(), 1);
  unsetenv("KEST_SCREENSHOT");

  std::printf("console_start: large.json, 12 adapters, median of %d runs each\n", kRounds);
  const Measured in_process = measure(dir);
  print(in_process, "adapters simulated in this process", false);
  kest::test_support::KestsimDaemon daemon;
  g_daemon = &daemon;
  if (!daemon.start((dir / "sim").string(), large_json(), (dir / "kestsim.log").string(), {"--fresh"}))
    fail("kestsim did not start");
  setenv("KEST_DRIVER", daemon.driver().c_str(), 1);
  const Measured behind_daemon = measure(dir);
  daemon.stop();
  g_daemon = nullptr;
  print(behind_daemon, "adapters behind the kestsim daemon", true);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  const double peak = std::max(in_process.console_peak, behind_daemon.console_peak);
  std::printf("  console peak RSS %.1f MiB (goal: at most %.0f MiB)\n", peak, kRssGoalMiB);
  return behind_daemon.ratio() <= kRatioGoal && peak <= kRssGoalMiB ? 0 : 1;
}
