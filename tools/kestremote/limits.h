// The limits that keep one client from taking kestremote from everyone else, from the settings (KEST_REMOTE_*):
// connections served at once on each front (the TCP front, and RPC over TCP), connections and sessions one client
// may hold, and how long a connection may stay without a login or a session. A client is counted by its address, and
// every loopback address is one client (client_of). A server that is full refuses with one line on stderr and goes on
// serving what it has; a front that cannot accept for want of a descriptor says so once and tries again
// (AcceptFailures).
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kest::remote {

// How long a front waits before it tries again to accept a connection that it could not (no free descriptor): long
// enough not to spin, short enough that service comes back soon after a descriptor is freed.
inline constexpr int ACCEPT_RETRY_MS = 100;

struct RemoteLimits {
  size_t connections = 64;      // per front
  size_t host_connections = 8;  // per client (client_of) and front
  size_t host_sessions = 8;     // per client, both fronts together
  // From a connection's accept: by then its client must have logged in or hold a session, or it is closed; a session
  // without a login is looked at again every as long, so the connection ends within this of the session's end. Also
  // how long an RPC-over-TCP record may take to come whole and its reply to make headway.
  int login_wait_ms = 20000;

  // nullopt when a setting is malformed (setting_number has said which on stderr).
  static std::optional<RemoteLimits> from_settings();
};

// Who is at the other end of a connection or sent a datagram.
struct Client {
  std::string address;  // "10.0.0.2", "::1" (an IPv4-mapped address as its IPv4 form); "?" for another family
  uint16_t port = 0;
  // What the per-client limits count it as: its address, but "loopback" for every loopback address (127.0.0.0/8, ::1
  // and their IPv4-mapped forms), which any local user may send from: one local user is one client, not one per
  // address.
  std::string counted_as;
};
Client client_of(const sockaddr_storage& a);

// A front's accept that fails for want of a descriptor or of memory: the front waits ACCEPT_RETRY_MS and tries again,
// and the failure is said on stderr once for each run of them (until an accept succeeds), not at every try.
class AcceptFailures {
 public:
  explicit AcceptFailures(std::string front) : front_(std::move(front)) {}
  // After accept failed with `error`: true when waiting may mend it (the first of a run is logged); false for an
  // error that waiting does not mend.
  bool wait_out(int error);
  void accepted() { failing_ = false; }

 private:
  std::string front_;
  bool failing_ = false;
};

// A front's connections counted by client (Client::counted_as). Not thread-safe: its front serialises the calls.
class ConnectionGate {
 public:
  explicit ConnectionGate(const RemoteLimits& limits)
      : total_(limits.connections), per_host_(limits.host_connections) {}

  // Counts one more connection from `host`; false (and nothing counted) with the reason in *why when it would pass a
  // limit.
  bool admit(const std::string& host, std::string* why);
  void release(const std::string& host);
  size_t size() const { return count_; }

 private:
  size_t total_;
  size_t per_host_;
  size_t count_ = 0;
  std::map<std::string, size_t> by_host_;
};

}  // namespace kest::remote
