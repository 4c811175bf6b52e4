/*
 * Reads the limits from the settings, reduces a socket address to the name those limits count, and
 * keeps a front's state of failing accepts and of connections held by each client. The counted_as
 * of client_of is the key for ConnectionGate: each admit that returned true needs one release with
 * the same string, or that client's count stays too high.
 */
#include "tools/kestremote/limits.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/win32/settings.h"

namespace kest::remote {

namespace {
constexpr int kMillisecondsPerSecond = 1000;
constexpr size_t kMappedV4Offset = 12;  // ::ffff:a.b.c.d holds the IPv4 address in its last four bytes
constexpr uint8_t kLoopbackNet = 127;   // 127.0.0.0/8
constexpr const char* kLoopbackClient = "loopback";
}  // namespace

std::optional<RemoteLimits> RemoteLimits::from_settings() {
  const auto connections = win32::setting_number(win32::KEST_REMOTE_CONNECTIONS);
  const auto host_connections = win32::setting_number(win32::KEST_REMOTE_HOST_CONNECTIONS);
  const auto host_sessions = win32::setting_number(win32::KEST_REMOTE_HOST_SESSIONS);
  const auto login_wait = win32::setting_number(win32::KEST_REMOTE_LOGIN_WAIT);
  // Tested only after all four are read, so one start reports each malformed setting, not just the
  // first.
  if (!connections || !host_connections || !host_sessions || !login_wait) return std::nullopt;
  RemoteLimits limits;
  limits.connections = *connections;
  limits.host_connections = *host_connections;
  limits.host_sessions = *host_sessions;
  // The setting is in seconds: 20 gives 20000.
  limits.login_wait_ms = static_cast<int>(*login_wait) * kMillisecondsPerSecond;
  return limits;
}

Client client_of(const sockaddr_storage& a) {
  char host[INET6_ADDRSTRLEN] = "?";
  Client client;
  bool loopback = false;
  if (a.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
    // An IPv4 client of a dual-stack listener counts as the same address that reaches the IPv4 ports.
    if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr)) {
      ::inet_ntop(AF_INET, &a6.sin6_addr.s6_addr[kMappedV4Offset], host, sizeof host);
      loopback = a6.sin6_addr.s6_addr[kMappedV4Offset] == kLoopbackNet;
    } else {
      ::inet_ntop(AF_INET6, &a6.sin6_addr, host, sizeof host);
      loopback = IN6_IS_ADDR_LOOPBACK(&a6.sin6_addr);
    }
    client.port = ntohs(a6.sin6_port);
  } else if (a.ss_family == AF_INET) {
    const auto& a4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &a4.sin_addr, host, sizeof host);
    loopback = reinterpret_cast<const uint8_t*>(&a4.sin_addr)[0] == kLoopbackNet;
    client.port = ntohs(a4.sin_port);
  }
  client.address = host;
  client.counted_as = loopback ? kLoopbackClient : host;
  return client;
}

bool AcceptFailures::wait_out(int error) {
  // Any other error leaves failing_ as it was, so it neither starts nor ends a run.
  if (error != EMFILE && error != ENFILE && error != ENOBUFS && error != ENOMEM) return false;
  if (!failing_)
    std::fprintf(stderr, "kestremote: %s: cannot accept connections: %s; trying again every %d ms\n", front_.c_str(),
                 std::strerror(error), ACCEPT_RETRY_MS);
  failing_ = true;
  return true;
}

bool ConnectionGate::admit(const std::string& host, std::string* why) {
  size_t& mine = by_host_[host];
  if (count_ >= total_ || mine >= per_host_) {
    if (why)
      *why = count_ >= total_ ? std::to_string(count_) + " connections already"
                              : std::to_string(mine) + " connections from " + host + " already";
    // The lookup above made an entry for a new host; a refused one drops it again, so by_host_
    // keeps only hosts with connections. This comes after *why is built, because mine refers into
    // the entry.
    if (mine == 0) by_host_.erase(host);
    return false;
  }
  ++mine;
  ++count_;
  return true;
}

void ConnectionGate::release(const std::string& host) {
  auto it = by_host_.find(host);
  // Nothing was counted for this host, so count_ stays the sum of by_host_.
  if (it == by_host_.end()) return;
  --count_;
  if (--it->second == 0) by_host_.erase(it);
}

}  // namespace kest::remote
