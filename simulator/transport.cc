/*
 * Moves length-prefixed frames over a stream socket and opens the client end of one. Sending and
 * receiving go through two loops that hide short transfers and interrupted calls, so the framing
 * code sees whole blocks or a failure. A client connects once and then calls exchange for each
 * request, which writes one frame and blocks until one reply is read. Nothing here locks the
 * descriptor or matches replies to requests, so callers sharing a socket must take turns.
 */
#include "simulator/transport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "protocol/byte_order.h"

namespace kest::sim {
namespace {

constexpr size_t kReadStep = 64 * 1024;

bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error; otherwise SIGPIPE would end the
    // process by default.
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool read_all(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    // Zero means the peer closed, even in the middle of a block.
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

}  // namespace

bool write_frame(int fd, uint32_t kind_or_result, uint32_t code, const uint8_t* payload, size_t length) {
  if (length > kMaxFramePayload) return false;
  // One buffer, so that a small request leaves in one segment.
  std::vector<uint8_t> buf(16 + length);
  wire::put_le32(&buf[0], kFrameMagic);
  wire::put_le32(&buf[4], kind_or_result);
  wire::put_le32(&buf[8], code);
  wire::put_le32(&buf[12], static_cast<uint32_t>(length));
  // An empty payload may come with a null pointer, and buf[16] does not exist then.
  if (length) std::memcpy(&buf[16], payload, length);
  return write_all(fd, buf.data(), buf.size());
}

ReadResult read_frame(int fd, Frame& out) {
  uint8_t head[16];
  if (!read_all(fd, head, sizeof head)) return ReadResult::closed;
  if (wire::get_le32(&head[0]) != kFrameMagic) return ReadResult::malformed;
  const uint32_t length = wire::get_le32(&head[12]);
  if (length > kMaxFramePayload) return ReadResult::malformed;
  out.kind_or_result = wire::get_le32(&head[4]);
  out.code = wire::get_le32(&head[8]);
  // The buffer grows with the bytes that arrive, a step at a time: an announced length costs nothing until it is
  // sent.
  out.payload.clear();
  while (out.payload.size() < length) {
    const size_t at = out.payload.size();
    // A payload of 150000 bytes is read as 65536, 65536 and 18928.
    const size_t step = std::min<size_t>(length - at, kReadStep);
    out.payload.resize(at + step);
    if (!read_all(fd, out.payload.data() + at, step)) return ReadResult::closed;
  }
  return ReadResult::ok;
}

bool exchange(int fd, uint32_t kind, uint32_t code, const uint8_t* payload, size_t length, Frame& answer) {
  if (!write_frame(fd, kind, code, payload, length)) {
    pollfd p{fd, POLLIN, 0};
    // The zero timeout only asks what has already arrived, so a failed write never leads to a wait
    // here.
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return false;
  }
  return read_frame(fd, answer) == ReadResult::ok;
}

int connect_unix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating zero, so one that exactly fills sun_path is refused
  // too.
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // close may overwrite errno, and the caller is promised the reason connect failed.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace kest::sim
