#include "raidgui/adapter/tcp_link.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/win32/settings.h"
#include "protocol/remote.h"

namespace kest::console {
namespace {

constexpr int kMillisecondsPerSecond = 1000;

std::optional<int> timeout_ms() {
  const auto seconds = win32::setting_number(win32::KEST_TCP_TIMEOUT);
  if (!seconds) return std::nullopt;
  return static_cast<int>(*seconds) * kMillisecondsPerSecond;
}

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadline_in(int ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// Waits until the socket is ready for `events`; false on error or once the deadline has passed.
bool wait_for(int fd, short events, Deadline deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

bool send_all(int fd, const uint8_t* data, size_t n, Deadline deadline) {
  while (n > 0) {
    const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data += sent;
      n -= static_cast<size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// One reply frame by the deadline, however it trickles: its header into `header`, its data into `data`, each read
// taking as much as has arrived (one request is in flight, so the stream holds nothing past its reply). The reads
// block, each bounded by what is left of the deadline (the socket's receive time-out): a blocking read wakes as
// cheaply as a read can, where a wait for readiness costs one more call each time. The data length; nothing when the
// stream ends or breaks, the deadline passes, the header announces more than `data` holds or more arrives than it
// announced.
std::optional<uint32_t> recv_reply(int fd, std::span<uint8_t, REMOTE_REPLY_HEADER> header, std::span<uint8_t> data,
                                   Deadline deadline) {
  size_t got = 0;
  for (;;) {
    if (got >= header.size()) {
      const uint32_t m = wire::get_le32(&header[4]);
      if (m > data.size() || got > header.size() + m) return std::nullopt;
      if (got == header.size() + m) return m;
    }
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    const timeval wait{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait) != 0) return std::nullopt;
    const size_t header_got = std::min(got, header.size()), data_got = got - header_got;
    iovec parts[2] = {{header.data() + header_got, header.size() - header_got},
                      {data.data() + data_got, data.size() - data_got}};
    msghdr message{};
    message.msg_iov = header_got < header.size() ? parts : parts + 1;
    message.msg_iovlen = header_got < header.size() ? 2 : 1;
    const ssize_t n = ::recvmsg(fd, &message, 0);
    if (n > 0) {
      got += static_cast<size_t>(n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return std::nullopt;  // the peer closed the stream, or it broke; a time-out is seen at the top
    }
  }
}

int connect_one(const addrinfo& ai, int ms) {
  const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return -1;
  if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    int error = 0;
    socklen_t len = sizeof error;
    if (errno != EINPROGRESS || !wait_for(fd, POLLOUT, deadline_in(ms)) ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
      ::close(fd);
      return -1;
    }
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

uint16_t remote_tcp_port() {
  const auto port = win32::setting_number(win32::KEST_TCP_PORT);
  return port ? static_cast<uint16_t>(*port) : 0;
}

int tcp_connect(const std::string& host, uint16_t port) {
  const auto ms = timeout_ms();
  if (!ms || host.empty() || port == 0) return -1;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (const addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) fd = connect_one(*ai, *ms);
  ::freeaddrinfo(found);
  return fd;
}

TCP_LINK::~TCP_LINK() {
  close();
}

void TCP_LINK::adopt(int socket) {
  const int ms = timeout_ms().value_or(kMillisecondsPerSecond);  // a malformed setting refused the connect already
  // Reads block (bounded by the receive time-out); writes do not.
  const int flags = socket >= 0 ? ::fcntl(socket, F_GETFL) : -1;
  if (flags >= 0) ::fcntl(socket, F_SETFL, flags & ~O_NONBLOCK);
  std::lock_guard<std::mutex> lock(mutex_);
  close_locked();
  socket_ = socket;
  timeout_ms_ = ms;
}

void TCP_LINK::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  close_locked();
}

void TCP_LINK::close_locked() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool TCP_LINK::is_open() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return socket_ >= 0;
}

uint32_t TCP_LINK::call(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ < 0) return KR_HOST_FAILURE;
  const uint32_t n = length;
  length = 0;
  if (n > buffer.size() || n > REMOTE_MAX_DATA) return KR_HOST_FAILURE;

  std::vector<uint8_t> frame(REMOTE_REQUEST_HEADER + n);
  put_request_header(std::span<uint8_t, REMOTE_REQUEST_HEADER>(frame.data(), REMOTE_REQUEST_HEADER), call, n);
  std::copy_n(buffer.begin(), n, frame.begin() + REMOTE_REQUEST_HEADER);
  // One deadline for the whole exchange, request and reply.
  const Deadline deadline = deadline_in(timeout_ms_);
  std::array<uint8_t, REMOTE_REPLY_HEADER> reply{};
  const auto m = send_all(socket_, frame.data(), frame.size(), deadline) ? recv_reply(socket_, reply, buffer, deadline)
                                                                         : std::nullopt;
  if (!m) {
    // A failed or unfinished exchange: the rest of the stream cannot be trusted either.
    close_locked();
    return KR_HOST_FAILURE;
  }
  length = *m;
  return wire::get_le32(&reply[0]);
}

}  // namespace kest::console
