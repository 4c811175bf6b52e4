// A full 40-LD configuration (40 logical drives, resources/sim/large.json) read two ways in one run: as the console
// reads it, through exec_cmd and the local server with the conversion into the configuration image, and as a bare
// 0xA1 sub-command 4 packet sent straight to the adapter. Prints both rates and the ratio of their times; the
// console's road should cost at most 1.3 times the bare read when the adapters are where the console finds them in
// use, behind a driver (here the kestsim daemon). The same is also measured with the simulator inside the process,
// where the read costs a few microseconds and the ratio only shows the console's own cost.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/goal.h"
#include "platform/driver/driver.h"
#include "protocol/config_records.h"
#include "protocol/opcodes.h"
#include "protocol/packet.h"
#include "raidgui/adapter/config_formats.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/ntrc.h"
#include "tests/support/processes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kSeconds = 0.25;
constexpr int kRounds = 9;  // measured in turns; each keeps its best round (the machine may be busy)
constexpr uint32_t kConfigSize = kest::KestRAID_Config40::kSize;
constexpr double kRatioGoal = 1.3;  // behind the daemon

// The daemon this program started, stopped on a failure too (std::exit runs no destructor of it).
kest::test_support::KestsimDaemon* g_daemon = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "local_server: %s\n", what);
  if (g_daemon) g_daemon->stop();
  std::exit(1);
}

template <class F>
double rate(F one) {
  long calls = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  while (elapsed < kSeconds) {
    for (int i = 0; i < 20; ++i, ++calls) one();
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return static_cast<double>(calls) / elapsed;
}

// The adapters of `setup` in this process (daemon empty) or behind the kestsim daemon serving it; false when the
// goal, which holds behind the daemon, is missed.
bool measure(const std::string& setup, const kest::test_support::KestsimDaemon* daemon) {
  using namespace kest;
  if (daemon) {
    setenv("KEST_DRIVER", daemon->driver().c_str(), 1);
    driver::reset();
  } else {
    unsetenv("KEST_DRIVER");
    std::string error;
    if (!driver::use_setup_file(setup, &error)) fail(error.c_str());
    driver::advance(0);  // the model stands still: both roads read the same configuration
  }

  // The console's road: a full-access session, then the read and the conversion.
  console::ConsoleHooks hooks;
  console::DriverLayer layer(hooks);
  std::vector<uint8_t> buffer(kConfigSize);
  uint32_t length = 0;
  if (layer.exec_cmd({KestRCall::make_code(SRV_OPEN_SESSION, 0), 0, 0, 0, 4}, length, buffer) != 0) fail("no session");
  console::ADAPTER_CONFIG image;
  const KestRCall read_config40{KestRCall::make_code(OP_EXTENDED, 0), EXT_READ_CONFIG40, 0, 0, kConfigSize};
  auto console_read = [&] {
    length = 0;
    if (layer.exec_cmd(read_config40, length, buffer) != 0 || length != kConfigSize ||
        !console::config40_to_config(image, buffer, 4))
      fail("the console's read failed");
  };
  console_read();
  if (image.ld_count != 40) fail("the setup has not 40 logical drives");

  // The bare road: one packet on the adapter's port.
  HANDLE port = CreateFileA("\\\\.\\scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) fail("no port 0");
  IOCTL_PACKET packet(kConfigSize);
  auto bare_read = [&] {
    packet.prepare(OP_EXTENDED, {EXT_READ_CONFIG40, 0, 0, 0, 0, 0});
    DWORD returned = 0;
    if (!DeviceIoControl(port, IOCTL_SCSI_MINIPORT, packet.bytes().data(), static_cast<DWORD>(packet.size()),
                         packet.bytes().data(), static_cast<DWORD>(packet.size()), &returned, nullptr) ||
        packet.status() != 0)
      fail("the bare read failed");
  };

  double console_rate = 0, bare_rate = 0;
  for (int round = 0; round < kRounds; ++round) {
    bare_rate = std::max(bare_rate, rate(bare_read));
    console_rate = std::max(console_rate, rate(console_read));
  }
  CloseHandle(port);
  layer.reset();
  std::printf("%s:\n", daemon ? "adapters behind the kestsim daemon" : "adapters simulated in this process");
  std::printf("  bare 0xA1/4 read:          %10.0f reads/s\n", bare_rate);
  std::printf("  exec_cmd + local server +\n    conversion to the image:  %10.0f reads/s\n", console_rate);
  if (daemon)
    return kest::bench::report_goal("console / bare read time", bare_rate / console_rate, kest::bench::LIMIT::at_most,
                                    kRatioGoal);
  std::printf("ratio (console time / bare time): %.2f (the console's own cost)\n", bare_rate / console_rate);
  return true;
}

}  // namespace

int main() {
  const char* src = std::getenv("KEST_SOURCE_DIR");
  const std::string setup = std::string(src ? src : ".") + "/resources/sim/large.json";
  measure(setup, nullptr);
  kest::test_support::ScratchDir dir("kest-bench");
  if (!dir.ok()) fail("no scratch folder");
  kest::test_support::KestsimDaemon daemon;
  g_daemon = &daemon;
  if (!daemon.start(dir / "sim", setup, dir / "kestsim.log", {"--fresh"})) fail("kestsim did not start");
  const bool met = measure(setup, &daemon);
  daemon.stop();
  g_daemon = nullptr;
  return met ? 0 : 1;
}
