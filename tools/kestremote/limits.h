// The limits that keep one client from taking kestremote from everyone else, from the settings (KEST_REMOTE_*):
// connections served at once on each front (the TCP front, and RPC over TCP), connections and sessions one client
// address may hold, and how long a TCP connection without a login may stay silent. A server that is full refuses
// with one line on stderr and goes on serving what it has.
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
  size_t host_connections = 8;  // per client address and front
  size_t host_sessions = 8;     // per client address, both fronts together
  int login_wait_ms = 20000;    // a TCP connection's silence before a login

  // nullopt when a setting is malformed (setting_number has said which on stderr).
  static std::optional<RemoteLimits> from_settings();
};

// The client address a limit counts by ("10.0.0.2", "::1"; "?" for another family), and the client's port.
std::pair<std::string, uint16_t> client_address(const sockaddr_storage& a);

// A front's connections counted by client address. Not thread-safe: its front serialises the calls.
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
