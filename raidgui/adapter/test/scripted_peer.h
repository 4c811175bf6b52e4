// A TCP peer on loopback for the remote-road tests: it listens on a free port, takes one connection, reads one
// request frame (24-byte header and its data) and answers with the bytes it was given, then either closes or stays
// silent until the test ends. Given a pace, it trickles the answer one byte per pace.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kest::console::testing {

class ScriptedPeer {
 public:
  enum class After { close, stay };

  explicit ScriptedPeer(std::vector<uint8_t> answer = {}, After after = After::close,
                        std::chrono::milliseconds pace = std::chrono::milliseconds(0))
      : answer_(std::move(answer)), after_(after), pace_(pace) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 4);
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedPeer() {
    [[maybe_unused]] const ssize_t woken = ::write(stop_[1], "x", 1);
    thread_.join();
    for (int fd : {listen_fd_, stop_[0], stop_[1]}) ::close(fd);
  }
  uint16_t port() const { return port_; }
  // The request as received (after the peer has answered).
  const std::vector<uint8_t>& request() const { return request_; }

 private:
  bool wait_readable(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    return ::poll(p, 2, -1) > 0 && p[0].revents != 0;
  }
  bool read_exact(int fd, size_t n) {
    while (n > 0) {
      uint8_t buf[4096];
      if (!wait_readable(fd)) return false;
      const ssize_t got = ::recv(fd, buf, std::min(n, sizeof buf), 0);
      if (got <= 0) return false;
      request_.insert(request_.end(), buf, buf + got);
      n -= static_cast<size_t>(got);
    }
    return true;
  }
  void answer(int fd) {
    if (pace_.count() == 0) {
      ::send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      return;
    }
    for (uint8_t byte : answer_) {
      pollfd p{stop_[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(pace_.count())) != 0) return;  // the test ended
      if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
    }
  }
  void run() {
    if (!wait_readable(listen_fd_)) return;
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    if (read_exact(fd, 24)) {
      const uint32_t n = request_[20] | (request_[21] << 8) | (request_[22] << 16) | (uint32_t{request_[23]} << 24);
      if (read_exact(fd, n) && !answer_.empty()) answer(fd);
    }
    if (after_ == After::stay) {
      pollfd p{stop_[0], POLLIN, 0};
      ::poll(&p, 1, -1);
    }
    ::close(fd);
  }

  std::vector<uint8_t> answer_;
  After after_;
  std::chrono::milliseconds pace_;
  int listen_fd_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::vector<uint8_t> request_;
};

}  // namespace kest::console::testing
