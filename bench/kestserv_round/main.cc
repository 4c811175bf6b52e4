// CPU time of kestserv's monitor rounds over resources/sim/large.json (12 adapters, 60 disks and 40 logical drives
// each) with the in-process simulated adapters, against the same commands sent straight to the simulator; and the
// peak resident memory of the run. Prints both and the ratio. Goals: a round costs at most 1.5 times its raw
// commands; at most 8 MiB resident.
//
// The commands of one round are taken as they pass DeviceIoControl (linked with --wrap), each packet kept as it came
// back, then replayed in place through the same driver stand-in (one buffer in and out, as the driver takes it), so
// both sides pay the same for the simulator and the driver and the floor adds nothing to them. The model stands
// still, so a replayed packet comes back as it went; the run checks that once. The two sides take turns in batches,
// each timed on the process's CPU clock for at least 2 s, and each gives its median batch.
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/timing.h"
#include "kestserv/monitor.h"
#include "platform/driver/driver.h"
#include "platform/win32/clock.h"
#include "platform/win32/registry.h"

// The driver's entry under the names the linker's --wrap gives it (DeviceIoControl is a C++ function).
#define KEST_DIOC "_Z15DeviceIoControlP12KernelObjectjPvjS1_jPjS1_"
BOOL real_device_io_control(HANDLE port, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                            DWORD* returned, void* overlapped) __asm__("__real_" KEST_DIOC);
BOOL wrapped_device_io_control(HANDLE port, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                               DWORD* returned, void* overlapped) __asm__("__wrap_" KEST_DIOC);

namespace {

struct Recorded {
  HANDLE port;
  std::vector<uint8_t> packet;  // as it came back
};
bool g_recording = false;
std::vector<Recorded> g_round;

constexpr double kRatioGoal = 1.5;
constexpr double kResidentGoalMiB = 8;

void replay() {
  for (auto& r : g_round) {
    DWORD returned = 0;
    real_device_io_control(r.port, IOCTL_SCSI_MINIPORT, r.packet.data(), static_cast<DWORD>(r.packet.size()),
                           r.packet.data(), static_cast<DWORD>(r.packet.size()), &returned, nullptr);
  }
}

class NullSink : public kest::serv::EventSink {
 public:
  int log_event(uint32_t, std::string_view, std::string_view) override { return ++events; }
  int events = 0;
};

void set_schedule() {
  HKEY key = nullptr;
  RegCreateKeyA(HKEY_LOCAL_MACHINE, kest::serv::kScheduleKey, &key);
  auto dword = [&](const char* name, DWORD v) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof(v));
  };
  const char date[] = "05/01/2024";
  RegSetValueExA(key, "DateOfYear", 0, REG_SZ, reinterpret_cast<const BYTE*>(date), sizeof(date));
  dword("DayOfWeek", 0);
  dword("HourOfDay", 0);
  dword("WeekOfMonth", 1);
  dword("ChkConEnableFlag", 1);
  dword("SMARTCheck", 1);
  dword("SMARTChkInterval", 3600);
  RegCloseKey(key);
}

}  // namespace

BOOL wrapped_device_io_control(HANDLE port, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size,
                               DWORD* returned, void* overlapped) {
  const BOOL ok = real_device_io_control(port, code, in, in_size, out, out_size, returned, overlapped);
  if (g_recording && in == out) {
    const auto* bytes = static_cast<const uint8_t*>(out);
    g_round.push_back({port, std::vector<uint8_t>(bytes, bytes + out_size)});
  }
  return ok;
}

int main() {
  const char* source = std::getenv("KEST_SOURCE_DIR");
  const std::string setup = std::string(source ? source : ".") + "/resources/sim/large.json";
  char root[] = "/tmp/kestserv-bench-XXXXXX";
  if (!mkdtemp(root)) return 1;
  setenv("KEST_ROOT", root, 1);
  setenv("TZ", "UTC", 1);
  set_schedule();

  std::string error;
  if (!kest::driver::use_setup_file(setup, &error)) {
    std::fprintf(stderr, "kestserv_round: %s: %s\n", setup.c_str(), error.c_str());
    return 1;
  }
  kest::driver::advance(0);           // the model stands still: every round asks the same
  kest::win32::ManualClock clock(0);  // pauses advance it instead of waiting
  kest::win32::ScopedClock scoped(clock);

  int result = 0;
  {
    NullSink sink;
    kest::serv::MonitorControl control;
    kest::serv::CommandLayer layer(sink);
    kest::serv::MonitorOptions options;
    options.wall_clock = [&] { return int64_t{1714557600} + static_cast<int64_t>(clock.now_ms() / 1000); };
    kest::serv::Monitor monitor(layer, sink, control, options);
    control.set_state(kest::serv::MS_RUN);
    if (!monitor.start() || monitor.adapter_count() != 12) {
      std::fprintf(stderr, "kestserv_round: expected 12 adapters\n");
      return 1;
    }
    monitor.round();  // the first pass records the baselines
    monitor.round();

    g_recording = true;
    monitor.round();
    g_recording = false;
    sink.events = 0;

    // A replayed packet must come back as the monitor saw it, or the floor would not be the round's work.
    std::vector<Recorded> seen = g_round;
    replay();
    for (size_t i = 0; i < g_round.size(); ++i)
      if (g_round[i].packet != seen[i].packet) {
        std::fprintf(stderr, "kestserv_round: command %zu answers differently when replayed\n", i);
        return 1;
      }
    seen = {};
    seen.shrink_to_fit();

    const std::vector<double> medians =
        kest::bench::alternate({kest::bench::timed([&] { monitor.round(); }, kest::bench::cpu_seconds),
                                kest::bench::timed(replay, kest::bench::cpu_seconds)});
    const double rounds = medians[0], raw = medians[1];

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::printf("monitor round over 12 adapters: %zu commands, %.3f ms CPU (median batch)\n", g_round.size(),
                rounds * 1e3);
    std::printf("the same commands replayed straight to the simulator: %.3f ms CPU (median batch)\n", raw * 1e3);
    std::printf("events reported in the measured rounds: %d\n", sink.events);
    using kest::bench::LIMIT;
    const bool ratio_met =
        kest::bench::report_goal("monitor round / raw commands", rounds / raw, LIMIT::at_most, kRatioGoal);
    const bool memory_met =
        kest::bench::report_goal("peak resident memory", peak_mib, LIMIT::at_most, kResidentGoalMiB, " MiB");
    if (!ratio_met || !memory_met) result = 1;
  }
  std::filesystem::remove_all(root);
  return result;
}
