// The answering core of kestremote: the console's own local server (DriverLayer and LocalServer) behind a lock, so
// that calls from every connection and from the RPC service run one at a time, and the rules a server that others
// reach must keep:
// - a session belongs to the peer that opened it: polls, keep-alives, power-state reports and closes of another
//   peer's session are refused, and the sessions of a TCP peer that goes away are closed;
// - a command that changes the configuration (access_policy.h) runs only for the peer holding the full-access
//   session, and only after that session's login (0xD1 with mode 0 or 2 against raidpass.val slot 0) succeeded;
//   view-only sessions never run one. A refusal answers 255 with length 0 and writes one line on stderr.
// - 0xD2 carries the server's name for relays; this server is the one named, so the name is not passed on.
// - one client (limits.h: every loopback address is one) holds at most RemoteLimits::host_sessions sessions, so that
//   it cannot take every slot; an open beyond that, like one that finds every slot taken, is refused with the local
//   server's own status (157 full access, 158 view only) and one line on stderr.
// A peer is a TCP connection, or for RPC (which has no connection) the caller's address.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>

#include "protocol/opcodes.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/local_server.h"
#include "raidgui/adapter/ntrc.h"
#include "tools/kestremote/limits.h"

namespace kest::remote {

struct Peer {
  uint64_t id = 0;   // never 0
  std::string name;  // for the log: "tcp 10.0.0.2 port 40312", "rpc 10.0.0.2"
  std::string host;  // the client as the limits count it (Client::counted_as): "10.0.0.2", "loopback"
};

class RemoteServer {
 public:
  // Hooks with lines to stderr and the default password-file check of the machine (login.h); the limits of the
  // settings (their defaults when one is malformed: the fronts refuse to start then).
  RemoteServer();
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  uint64_t new_peer_id() { return next_peer_.fetch_add(1); }

  // Finds the adapters of KEST_DRIVER now rather than on the first call; their number.
  int discover();

  // One call, as DriverLayer::exec_cmd takes it: `length` bytes of request data at the start of `buffer` (whose size
  // is the reply's capacity), the reply's length back.
  uint32_t handle(const Peer& peer, const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer);
  // Closes every session the peer holds.
  void peer_gone(const Peer& peer);
  // Whether the peer has logged in successfully (any access mode).
  bool logged_in(const Peer& peer);
  // Whether the peer holds a session that the local server still keeps (an idle one expires on its own).
  bool holds_session(const Peer& peer);

 private:
  bool may_change(const Peer& peer) const;
  void log_refusal(const Peer& peer, const KestRCall& call, const char* why) const;
  size_t sessions_of(const std::string& host) const;
  uint32_t open_session(const Peer& peer, const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer);

  console::ConsoleHooks hooks_;
  std::mutex mutex_;
  console::DriverLayer layer_;  // guarded by mutex_
  struct Owner {
    uint64_t id = 0;  // 0: none
    std::string host;
  };
  RemoteLimits limits_;
  std::array<Owner, console::MAX_SESSIONS> owner_{};  // the peer of each open session; guarded by mutex_
  bool full_access_logged_in_ = false;                // guarded by mutex_
  std::set<uint64_t> logged_in_;                      // peers with a successful login; guarded by mutex_
  std::atomic<uint64_t> next_peer_{1};
};

// A connection's login wait (RemoteLimits::login_wait_ms), counted from its accept however much its client sends: by
// then its peer must have logged in or hold a session, or the connection is closed. A login ends the wait for good; a
// session without one moves it on by one wait at a time, so the connection ends within a wait of its session's end.
class LoginWait {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LoginWait(int wait_ms) : wait_(wait_ms), until_(Clock::now() + wait_) {}
  // When the peer is next looked at; Clock::time_point::max() once it has logged in.
  Clock::time_point until() const { return until_; }
  // Looks at the peer at `now`: false when the connection is to be closed, which is said on stderr under `name`.
  bool check(RemoteServer& server, const Peer& peer, const std::string& name, Clock::time_point now);

 private:
  std::chrono::milliseconds wait_;
  Clock::time_point until_;
};

}  // namespace kest::remote
