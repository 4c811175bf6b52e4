// Test fixture: the adapters of a simulator setup served by the test itself over the daemon's socket transport
// (KEST_DRIVER=socket:DIR), so that a test can change answers where the simulator's faults do not reach: `tamper`
// sees every packet after the simulated adapter has answered it and may rewrite it (one command of a sequence
// failing while the same opcode answers around it). Time is driven and stands still.
#pragma once

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "protocol/packet.h"
#include "simulator/simulator.h"
#include "simulator/transport.h"

namespace kest::console::testing {

class TamperingDaemon {
 public:
  using Tamper = std::function<void(int port, std::span<uint8_t> packet)>;

  // Serves `setup` on dir/scsiN.sock. ok() is false when the setup or a socket was refused.
  TamperingDaemon(const std::filesystem::path& dir, std::string_view setup, Tamper tamper)
      : tamper_(std::move(tamper)) {
    std::string error;
    sim_ = sim::Simulator::from_text(setup, error);
    if (!sim_ || ::pipe(wake_) != 0) return;
    sim_->advance(0);
    for (int n = 0; n < sim_->adapter_count(); ++n) {
      const int fd = listen_on(dir / ("scsi" + std::to_string(n) + ".sock"));
      if (fd < 0) return;
      listeners_.push_back(fd);
    }
    ok_ = true;
    server_ = std::thread([this] { serve(); });
  }
  ~TamperingDaemon() {
    if (wake_[1] >= 0) (void)::write(wake_[1], "x", 1);
    if (server_.joinable()) server_.join();
    for (int fd : listeners_) ::close(fd);
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }
  TamperingDaemon(const TamperingDaemon&) = delete;
  TamperingDaemon& operator=(const TamperingDaemon&) = delete;

  bool ok() const { return ok_; }

 private:
  static int listen_on(const std::filesystem::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    if (p.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 16) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
  }

  struct Client {
    int fd;
    int port;
  };

  // One thread serves every connection, a request at a time: the console under test makes one call at a time.
  void serve() {
    std::vector<Client> clients;
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
      for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
      for (const Client& c : clients) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) break;
      for (size_t i = 0; i < listeners_.size(); ++i)
        if (fds[1 + i].revents & POLLIN) {
          const int fd = ::accept4(listeners_[i], nullptr, nullptr, SOCK_CLOEXEC);
          if (fd >= 0) clients.push_back({fd, static_cast<int>(i)});
        }
      const size_t first_client = 1 + listeners_.size();
      std::vector<Client> open;
      for (size_t i = 0; i < clients.size(); ++i) {
        const Client c = clients[i];
        const bool readable = i + first_client < fds.size() && fds[i + first_client].revents != 0;
        if (readable && !answer(c)) {
          ::close(c.fd);
          continue;
        }
        open.push_back(c);
      }
      clients = std::move(open);
    }
    for (const auto& c : clients) ::close(c.fd);
  }

  // One request of a client; false when the connection is over.
  bool answer(const Client& c) {
    sim::Frame f;
    if (sim::read_frame(c.fd, f) != sim::ReadResult::ok) return false;
    constexpr uint32_t kIoDevice = 1117;
    uint32_t result = 0;
    if (f.code == IOCTL_SCSI_MINIPORT) {
      if (sim_->transact(c.port, f.payload) == sim::Simulator::Call::ok)
        tamper_(c.port, f.payload);
      else
        result = kIoDevice;
    }
    return sim::write_frame(c.fd, result, 0, f.payload.data(), result ? 0 : f.payload.size());
  }

  Tamper tamper_;
  std::unique_ptr<sim::Simulator> sim_;
  std::vector<int> listeners_;
  int wake_[2] = {-1, -1};
  bool ok_ = false;
  std::thread server_;
};

}  // namespace kest::console::testing
