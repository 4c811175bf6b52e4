// Commands per second of the 0x05 enquiry (152 bytes) three ways, in one run: the in-process simulator, the kestsim
// daemon in another process over its unix socket, and a plain unix-socket echo server (another process) that sends
// the same frames straight back, the daemon and the echo timed in turns (bench/support/timing.h), the client and both
// servers on one processor (bench/support/placement.h). Prints the three
// rates and the ratios; the daemon should reach at least 0.7 of the
// echo, i.e. the simulated adapter costs little next to the trip through the socket.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/placement.h"
#include "bench/support/timing.h"
#include "platform/driver/driver.h"
#include "simulator/daemon.h"
#include "simulator/transport.h"

namespace {

constexpr double kDaemonGoal = 0.7;  // of the echo's rate

kest::IOCTL_PACKET enquiry_packet() {
  kest::IOCTL_PACKET pkt(152);
  pkt.prepare(kest::OP_ENQUIRY, {});
  return pkt;
}

HANDLE open_port0() {
  HANDLE h = CreateFileA("\\\\.\\scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "driver_roundtrip: no port 0\n");
    std::exit(1);
  }
  return h;
}

// One enquiry through the driver on port `h`.
void enquire_through_driver(HANDLE h, kest::IOCTL_PACKET& pkt) {
  pkt.set_status(kest::MAILBOX_STATUS_PRESET);
  DWORD returned = 0;
  if (!DeviceIoControl(h, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), static_cast<DWORD>(pkt.size()), pkt.bytes().data(),
                       static_cast<DWORD>(pkt.size()), &returned, nullptr) ||
      pkt.status() != 0) {
    std::fprintf(stderr, "driver_roundtrip: the enquiry failed\n");
    std::exit(1);
  }
}

// The echo server: one connection, every frame sent back as it came.
void echo_serve(const std::string& path) {
  ::unlink(path.c_str());
  const int l = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(l, 4) != 0) _exit(1);
  const int fd = ::accept(l, nullptr, nullptr);
  kest::sim::Frame f;
  while (kest::sim::read_frame(fd, f) == kest::sim::ReadResult::ok)
    if (!kest::sim::write_frame(fd, 0, 0, f.payload.data(), f.payload.size())) break;
  _exit(0);
}

int connect_echo(const std::string& path) {
  int fd = -1;
  for (int i = 0; i < 500 && fd < 0; ++i) {
    fd = kest::sim::connect_unix(path);
    if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (fd < 0) std::exit(1);
  return fd;
}

// One enquiry frame sent to the echo server and read back.
void enquire_through_echo(int fd, const kest::IOCTL_PACKET& pkt, kest::sim::Frame& f) {
  if (!kest::sim::write_frame(fd, kest::sim::kFrameIoctl, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), pkt.size()) ||
      kest::sim::read_frame(fd, f) != kest::sim::ReadResult::ok)
    std::exit(1);
}

pid_t fork_or_die() {
  const pid_t pid = ::fork();
  if (pid < 0) std::exit(1);
  return pid;
}

void end(pid_t pid, int sig) {
  ::kill(pid, sig);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/kestsim-bench-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;

  ::setenv("KEST_DRIVER", "sim", 1);
  kest::driver::reset();
  kest::IOCTL_PACKET pkt = enquiry_packet();
  HANDLE in_process_port = open_port0();
  const double in_process =
      1.0 / kest::bench::alternate({kest::bench::timed([&] { enquire_through_driver(in_process_port, pkt); })})[0];
  CloseHandle(in_process_port);

  // The daemon and the echo server run in child processes forked before this process starts any thread.
  const int processor = kest::bench::share_one_processor();
  const pid_t daemon = fork_or_die();
  if (daemon == 0) {
    std::string error;
    kest::sim::Daemon d(dir, kest::sim::Simulator::from_text(kest::sim::default_setup(), error));
    if (!d.start(error)) _exit(1);
    pause();
    _exit(0);
  }
  const std::string echo_path = dir + "/echo.sock";
  const pid_t echo = fork_or_die();
  if (echo == 0) echo_serve(echo_path);
  const int echo_fd = connect_echo(echo_path);
  ::setenv("KEST_DRIVER", ("socket:" + dir).c_str(), 1);
  kest::driver::reset();
  for (int i = 0; i < 500 && !std::filesystem::exists(dir + "/control.sock"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  HANDLE daemon_port = open_port0();
  kest::sim::Frame echoed;
  // Daemon and echo timed in turns (bench/support/timing.h); seconds per call turned into calls per second.
  const std::vector<double> seconds =
      kest::bench::alternate({kest::bench::timed([&] { enquire_through_driver(daemon_port, pkt); }),
                              kest::bench::timed([&] { enquire_through_echo(echo_fd, pkt, echoed); })});
  const double through_daemon = 1.0 / seconds[0], through_echo = 1.0 / seconds[1];
  CloseHandle(daemon_port);
  ::close(echo_fd);
  end(daemon, SIGKILL);
  end(echo, SIGTERM);
  std::filesystem::remove_all(dir);

  std::printf("0x05 enquiry round trips per second\n");
  std::printf("  in-process simulator : %10.0f\n", in_process);
  std::printf("  kestsim daemon       : %10.0f\n", through_daemon);
  std::printf("  unix-socket echo     : %10.0f\n", through_echo);
  std::printf("in-process / daemon = %.1f\n", in_process / through_daemon);
  if (processor >= 0) std::printf("the client and both servers on processor %d\n", processor);
  return kest::bench::report_goal("daemon / echo rate", through_daemon / through_echo, kest::bench::LIMIT::at_least,
                                  kDaemonGoal)
             ? 0
             : 1;
}
