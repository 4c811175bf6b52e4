#include "tools/kestremote/tcp_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/win32/settings.h"
#include "protocol/remote.h"

namespace kest::remote {
namespace {

constexpr int kListenBacklog = 16;
constexpr int kMillisecondsPerSecond = 1000;
constexpr int kMicrosecondsPerMillisecond = 1000;

// A connection's receive time-out (SO_RCVTIMEO), set only when a wait differs from the one the socket holds: a read
// that blocks wakes as cheaply as a read can, where a wait for readiness costs two more calls per frame.
class ReceiveWait {
 public:
  explicit ReceiveWait(int fd) : fd_(fd) {}
  int fd() const { return fd_; }
  bool holds(int ms) const { return ms == held_ms_; }
  // `ms` > 0, or -1 for ever.
  bool hold(int ms) {
    if (holds(ms)) return true;
    const timeval t{ms < 0 ? 0 : ms / kMillisecondsPerSecond,
                    ms < 0 ? 0 : (ms % kMillisecondsPerSecond) * kMicrosecondsPerMillisecond};
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) != 0) return false;
    held_ms_ = ms;
    return true;
  }

 private:
  int fd_;
  int held_ms_ = -1;  // an accepted connection takes the listening socket's: none, so a read blocks for ever
};

using Clock = LoginWait::Clock;
using Deadline = std::optional<Clock::time_point>;

enum class Read { whole, ended, expired };

// Reads exactly n bytes: whole; ended (end of stream, an error, the deadline passed once begun, or a wait passed: the
// first byte's `first_wait`, -1 for ever, and `ms` for each byte after it); or expired (the deadline passed before
// the first byte). A read blocks under the wait the socket holds; a different wait is set only when the bytes have not
// come yet (a frame's data mostly comes with its header).
Read read_exact(ReceiveWait& receive, uint8_t* data, size_t n, int first_wait, int ms, const Deadline& deadline) {
  bool begun = false, found_nothing = false;
  while (n > 0) {
    int wait = begun ? ms : first_wait;
    bool capped = false;  // the wait is what is left until the deadline
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return begun ? Read::ended : Read::expired;
      if (wait < 0 || left < wait) {
        wait = static_cast<int>(left);
        capped = true;
      }
    }
    // Nothing was there: block under the wait from now on.
    if (found_nothing && !receive.hold(wait)) return Read::ended;
    const bool block = found_nothing || receive.holds(wait);
    const ssize_t got = ::recv(receive.fd(), data, n, block ? 0 : MSG_DONTWAIT);
    if (got > 0) {
      data += got;
      n -= static_cast<size_t>(got);
      begun = true;
      found_nothing = false;
      continue;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) return Read::ended;
    if (errno == EINTR) continue;
    if (block) return capped && !begun ? Read::expired : Read::ended;  // the wait has passed
    found_nothing = true;
  }
  return Read::whole;
}

bool write_all(int fd, const uint8_t* data, size_t n, int ms) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data += sent;
      n -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, ms) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

int listen_on(uint16_t port, std::string* error) {
  const int one = 1, zero = 0;
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_any;
    a.sin6_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, kListenBacklog) == 0) return fd;
    ::close(fd);
  }
  // A machine without IPv6.
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, kListenBacklog) == 0) return fd;
    ::close(fd);
  }
  if (error) *error = "cannot listen on TCP port " + std::to_string(port) + ": " + std::strerror(errno);
  return -1;
}

}  // namespace

TcpFront::~TcpFront() {
  stop();
}

bool TcpFront::start(uint16_t port, std::string* error) {
  const auto seconds = win32::setting_number(win32::KEST_TCP_TIMEOUT);
  if (!seconds) {
    if (error) *error = "KEST_TCP_TIMEOUT is malformed";
    return false;
  }
  const auto limits = RemoteLimits::from_settings();
  if (!limits) {
    if (error) *error = "a KEST_REMOTE_ setting is malformed";
    return false;
  }
  limits_ = *limits;
  gate_ = ConnectionGate(limits_);
  timeout_ms_ = static_cast<int>(*seconds) * kMillisecondsPerSecond;
  listen_fd_ = listen_on(port, error);
  if (listen_fd_ < 0) return false;
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                            : reinterpret_cast<sockaddr_in&>(bound).sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
  return true;
}

void TcpFront::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || listen_fd_ < 0) return;
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    for (auto& c : connections_)
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
  }
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::unique_ptr<Connection>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    all.swap(connections_);
  }
  for (auto& c : all)
    if (c->thread.joinable()) c->thread.join();
  ::close(listen_fd_);
  listen_fd_ = -1;
}

void TcpFront::reap_finished() {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if ((*it)->done) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& c : finished) c->thread.join();
}

void TcpFront::accept_loop() {
  AcceptFailures failures("tcp");
  for (;;) {
    sockaddr_storage from{};
    socklen_t len = sizeof from;
    const int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      const int error = errno;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || !failures.wait_out(error)) return;
      }
      ::poll(nullptr, 0, ACCEPT_RETRY_MS);  // a moment for connections to end
      continue;
    }
    failures.accepted();
    reap_finished();
    const Client client = client_of(from);
    const std::string name = "tcp " + client.address + " port " + std::to_string(client.port);
    std::lock_guard<std::mutex> lock(mutex_);
    std::string why = "stopping";
    if (stopping_ || !gate_.admit(client.counted_as, &why)) {
      std::fprintf(stderr, "kestremote: %s: refused, %s\n", name.c_str(), why.c_str());
      ::close(fd);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->peer = {server_.new_peer_id(), name, client.counted_as};
    Connection* c = connection.get();
    connections_.push_back(std::move(connection));
    c->thread = std::thread([this, c] { serve(c); });
  }
}

void TcpFront::serve(Connection* c) {
  std::vector<uint8_t> frame(REMOTE_REPLY_HEADER + REMOTE_MAX_DATA);
  uint8_t header[REMOTE_REQUEST_HEADER];
  ReceiveWait receive(c->fd);
  LoginWait login(limits_.login_wait_ms);
  for (;;) {
    // Until its client has logged in, every read of the connection ends by the login wait's next look.
    if (!login.check(server_, c->peer, c->peer.name, Clock::now())) break;
    Deadline deadline;
    if (login.until() != Clock::time_point::max()) deadline = login.until();
    const Read read = read_exact(receive, header, sizeof header, -1, timeout_ms_, deadline);
    if (read == Read::expired) continue;  // nothing read: the login wait looks at the peer
    if (read != Read::whole) break;
    const auto request = get_request_header(std::span<const uint8_t, REMOTE_REQUEST_HEADER>(header));
    const uint32_t n = request.data_length;
    if (n > REMOTE_MAX_DATA) {
      std::fprintf(stderr, "kestremote: %s: a request of %u data bytes; connection closed\n", c->peer.name.c_str(), n);
      break;
    }
    const std::span<uint8_t> buffer(frame.data() + REMOTE_REPLY_HEADER, REMOTE_MAX_DATA);
    if (read_exact(receive, buffer.data(), n, timeout_ms_, timeout_ms_, deadline) != Read::whole) break;
    const uint32_t capacity = std::max({request.call.transfer_length, n, uint32_t{4}});
    uint32_t length = n;
    const uint32_t status =
        server_.handle(c->peer, request.call, length, buffer.first(std::min(capacity, REMOTE_MAX_DATA)));
    put_reply_header(std::span<uint8_t, REMOTE_REPLY_HEADER>(frame.data(), REMOTE_REPLY_HEADER), status, length);
    if (!write_all(c->fd, frame.data(), REMOTE_REPLY_HEADER + length, timeout_ms_)) break;
  }
  server_.peer_gone(c->peer);
  std::lock_guard<std::mutex> lock(mutex_);  // stop() must not shut down a number already given to another file
  ::close(c->fd);
  c->fd = -1;
  gate_.release(c->peer.host);
  c->done = true;
}

}  // namespace kest::remote
