// CPU time of kestserv's monitor rounds over resources/sim/large.json (12 adapters, 60 disks and 40 logical drives
// each) with the in-process simulated adapters, against the same commands sent straight to the simulator; and the
// peak resident memory of the run. Prints both and the ratio. Goals: a round costs at most 1.5 times its raw
// commands; at most 8 MiB resident.
//
// The commands of one round are taken as they pass DeviceIoControl (linked with --wrap), then replayed as they are
// through the same driver stand-in, so both sides pay the same for the simulator and the driver.
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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
  std::vector<uint8_t> packet;
};
bool g_recording = false;
std::vector<Recorded> g_round;

constexpr int kRounds = 20;  // rounds per batch
constexpr int kBatches = 7;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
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
  if (g_recording) {
    const auto* bytes = static_cast<const uint8_t*>(in);
    g_round.push_back({port, std::vector<uint8_t>(bytes, bytes + in_size)});
  }
  return real_device_io_control(port, code, in, in_size, out, out_size, returned, overlapped);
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

    // Alternating batches; each side keeps its best batch, since the machine may be busy with other work.
    double rounds = 1e9, raw = 1e9;
    for (int batch = 0; batch < kBatches; ++batch) {
      const double t0 = cpu_seconds();
      for (int i = 0; i < kRounds; ++i) monitor.round();
      rounds = std::min(rounds, (cpu_seconds() - t0) / kRounds);

      const double t1 = cpu_seconds();
      for (int i = 0; i < kRounds; ++i) {
        for (const auto& r : g_round) {
          std::vector<uint8_t> packet = r.packet;
          DWORD returned = 0;
          real_device_io_control(r.port, IOCTL_SCSI_MINIPORT, packet.data(), static_cast<DWORD>(packet.size()),
                                 packet.data(), static_cast<DWORD>(packet.size()), &returned, nullptr);
        }
      }
      raw = std::min(raw, (cpu_seconds() - t1) / kRounds);
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    const double ratio = rounds / raw;
    std::printf("monitor round over 12 adapters: %zu commands, %.3f ms CPU\n", g_round.size(), rounds * 1e3);
    std::printf("the same commands sent straight to the simulator: %.3f ms CPU\n", raw * 1e3);
    std::printf("ratio round / raw commands: %.2f (goal at most 1.5)\n", ratio);
    std::printf("peak resident memory: %.2f MiB (goal at most 8)\n", peak_mib);
    std::printf("events reported in the measured rounds: %d\n", sink.events);
    if (ratio > 1.5 || peak_mib > 8.0) result = 1;
  }
  std::filesystem::remove_all(root);
  return result;
}
