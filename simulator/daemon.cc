#include "simulator/daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "protocol/packet.h"
#include "simulator/transport.h"

namespace kest::sim {
namespace {

// Win32 error numbers carried in error replies (the driver stand-in hands them to GetLastError).
constexpr uint32_t kInvalidFunction = 1, kInvalidParameter = 87, kIoDevice = 1117, kNotConnected = 1167;
constexpr uint32_t kRescanBus = 0x0004101C;

int listen_on(const std::string& path, std::string& error) {
  ::unlink(path.c_str());  // a socket left by an earlier run
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof addr.sun_path) {
    error = path + ": cannot make a socket";
    if (fd >= 0) ::close(fd);
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 64) != 0) {
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

bool write_file_atomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

void log_line(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s kestsim: %s\n", stamp, text.c_str());
}

Daemon::Daemon(std::string dir, std::unique_ptr<Simulator> sim) : dir_(std::move(dir)), sim_(std::move(sim)) {}

Daemon::~Daemon() {
  stop();
}

bool Daemon::start(std::string& error) {
  ::mkdir(dir_.c_str(), 0700);
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    error = "cannot make a pipe";
    return false;
  }
  for (int n = 0; n <= sim_->adapter_count(); ++n) {
    const std::string path =
        n < sim_->adapter_count() ? dir_ + "/scsi" + std::to_string(n) + ".sock" : dir_ + "/control.sock";
    const int fd = listen_on(path, error);
    if (fd < 0) return false;
    listeners_.push_back(fd);
  }
  // Ports of a larger earlier setup must not outlive it: the first missing socket ends a discovery.
  for (int n = sim_->adapter_count(); n < kMaxAdapters; ++n)
    ::unlink((dir_ + "/scsi" + std::to_string(n) + ".sock").c_str());
  save_state();
  acceptor_ = std::thread([this] { accept_loop(); });
  flusher_ = std::thread([this] { flush_loop(); });
  log_line("serving " + std::to_string(sim_->adapter_count()) + " adapter(s) in " + dir_);
  return true;
}

void Daemon::stop() {
  if (stopping_.exchange(true)) return;
  if (wake_[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] const ssize_t w = ::write(wake_[1], &c, 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> clients;
  {
    std::lock_guard<std::mutex> l(mu_);
    for (int fd : client_fds_) ::shutdown(fd, SHUT_RDWR);
    clients.swap(clients_);
  }
  if (sim_) sim_->close();  // ends calls that wait for a drive job
  for (auto& t : clients) t.join();
  if (flusher_.joinable()) flusher_.join();
  save_state();
  for (int fd : listeners_) ::close(fd);
  for (int n = 0; n + 1 < static_cast<int>(listeners_.size()); ++n)
    ::unlink((dir_ + "/scsi" + std::to_string(n) + ".sock").c_str());
  if (!listeners_.empty()) ::unlink((dir_ + "/control.sock").c_str());
  listeners_.clear();
  for (int& fd : wake_)
    if (fd >= 0) ::close(fd), fd = -1;
  log_line("stopped");
}

bool Daemon::save_state() {
  std::lock_guard<std::mutex> l(save_mu_);
  if (!sim_) return false;
  const uint64_t changes = sim_->change_count();
  if (changes == saved_changes_) return true;
  const bool ok = write_file_atomically(state_path(dir_), sim_->save());
  if (ok)
    saved_changes_ = changes;
  else
    log_line("cannot write " + state_path(dir_) + ": " + std::strerror(errno));
  return ok;
}

void Daemon::flush_loop() {
  while (!stopping_) {
    pollfd p{wake_[0], POLLIN, 0};
    ::poll(&p, 1, 200);
    save_state();
  }
  save_state();
}

void Daemon::accept_loop() {
  std::vector<pollfd> fds;
  for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
  fds.push_back({wake_[0], POLLIN, 0});
  while (!stopping_) {
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds.back().revents) break;
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const int port = i + 2 == fds.size() ? -1 : static_cast<int>(i);
      std::lock_guard<std::mutex> l(mu_);
      client_fds_.push_back(client);
      clients_.emplace_back([this, client, port] { serve(client, port); });
    }
  }
}

void Daemon::serve(int fd, int port) {
  Frame f;
  const std::string who = port < 0 ? "control" : "port " + std::to_string(port);
  while (!stopping_) {
    const ReadResult got = read_frame(fd, f);
    if (got == ReadResult::malformed) {
      log_line(who + ": a request that is not a frame; the connection is closed");
      write_frame(fd, kInvalidParameter, 0, nullptr, 0);
      break;
    }
    if (got != ReadResult::ok) break;
    if (port < 0) {
      std::string answer = "error: the control socket takes control commands only";
      if (f.kind_or_result == kFrameControl) {
        const std::string line(f.payload.begin(), f.payload.end());
        answer = sim_->control(line);
        log_line("ctl " + line + " -> " + answer.substr(0, 80));
      } else {
        log_line(who + ": request of kind " + std::to_string(f.kind_or_result) + " refused");
      }
      if (!write_frame(fd, 0, 0, reinterpret_cast<const uint8_t*>(answer.data()), answer.size())) break;
      continue;
    }
    uint32_t result = 0;
    if (f.kind_or_result != kFrameIoctl || (f.code != kRescanBus && f.code != IOCTL_SCSI_MINIPORT)) {
      result = kInvalidFunction;
    } else if (f.code == IOCTL_SCSI_MINIPORT) {
      switch (sim_->transact(port, f.payload)) {
        case Simulator::Call::ok:
          break;
        case Simulator::Call::driver_failure:
          result = kIoDevice;
          break;
        case Simulator::Call::bad_packet:
          result = kInvalidParameter;
          break;
        case Simulator::Call::no_port:
          result = kNotConnected;
          break;
      }
    }
    if (result != 0 && result != kIoDevice)
      log_line(who + ": malformed request (kind " + std::to_string(f.kind_or_result) + ", code " +
               std::to_string(f.code) + ", " + std::to_string(f.payload.size()) + " bytes) refused");
    const bool sent = result == 0 ? write_frame(fd, 0, 0, f.payload.data(), f.payload.size())
                                  : write_frame(fd, result, 0, nullptr, 0);
    if (!sent) break;
  }
  std::lock_guard<std::mutex> l(mu_);
  // The descriptor is closed by whoever removes it from the list, so that stop() never shuts down a reused one.
  const auto it = std::find(client_fds_.begin(), client_fds_.end(), fd);
  if (it != client_fds_.end()) {
    client_fds_.erase(it);
    ::close(fd);
  }
}

}  // namespace kest::sim
