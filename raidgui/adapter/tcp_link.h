// The TCP link to a remote RAID server: one stream, one request and then its reply (frames in protocol/remote.h).
//
// tcp_connect resolves a host name or address and connects to the first address that answers, within KEST_TCP_TIMEOUT
// seconds. TCP_LINK owns the connected socket and is the TCP road of the command router (tcp_call):
// - without a link it answers 255 and leaves the length as it was;
// - a request whose data length is beyond the buffer or beyond 30,952 bytes is refused (255, length 0) unsent;
// - a failed exchange (the request cannot be sent, the reply is short, the whole reply has not arrived within
//   KEST_TCP_TIMEOUT seconds of the request, however it trickles, the reply announces more data than the caller's
//   buffer holds, or more arrives than it announced) closes the link and answers 255 with length 0.
//   A closed link answers every later call as a call without a link: the stream is never read out of step.
// Nothing is ever written past the caller's buffer. A lock keeps each exchange whole when two threads call.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>

#include "raidgui/adapter/command_leg.h"

namespace kest::console {

// The connected socket, or -1 when the host does not resolve, nothing answers in time or KEST_TCP_TIMEOUT is malformed.
int tcp_connect(const std::string& host, uint16_t port);

// The port of the RAID server (KEST_TCP_PORT, 1047); 0 when the setting is malformed.
uint16_t remote_tcp_port();

class TCP_LINK : public COMMAND_LEG {
 public:
  TCP_LINK() = default;
  ~TCP_LINK() override;
  TCP_LINK(const TCP_LINK&) = delete;
  TCP_LINK& operator=(const TCP_LINK&) = delete;

  // Takes a connected socket, closing the link it replaces.
  void adopt(int socket);
  void close();
  bool is_open() const;

  // tcp_call: one KestRCall over the link.
  uint32_t call(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer) override;

 private:
  void close_locked();
  mutable std::mutex mutex_;
  int socket_ = -1;     // guarded by mutex_
  int timeout_ms_ = 0;  // the deadline of one exchange, read when a socket is adopted
};

}  // namespace kest::console
