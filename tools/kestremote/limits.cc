#include "tools/kestremote/limits.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/win32/settings.h"

namespace kest::remote {

namespace {
constexpr int kMillisecondsPerSecond = 1000;
constexpr size_t kMappedV4Offset = 12;  // ::ffff:a.b.c.d holds the IPv4 address in its last four bytes
}  // namespace

std::optional<RemoteLimits> RemoteLimits::from_settings() {
  const auto connections = win32::setting_number(win32::KEST_REMOTE_CONNECTIONS);
  const auto host_connections = win32::setting_number(win32::KEST_REMOTE_HOST_CONNECTIONS);
  const auto host_sessions = win32::setting_number(win32::KEST_REMOTE_HOST_SESSIONS);
  const auto login_wait = win32::setting_number(win32::KEST_REMOTE_LOGIN_WAIT);
  if (!connections || !host_connections || !host_sessions || !login_wait) return std::nullopt;
  RemoteLimits limits;
  limits.connections = *connections;
  limits.host_connections = *host_connections;
  limits.host_sessions = *host_sessions;
  limits.login_wait_ms = static_cast<int>(*login_wait) * kMillisecondsPerSecond;
  return limits;
}

std::pair<std::string, uint16_t> client_address(const sockaddr_storage& a) {
  char host[INET6_ADDRSTRLEN] = "?";
  uint16_t port = 0;
  if (a.ss_family == AF_INET6) {
    const auto& a6 = reinterpret_cast<const sockaddr_in6&>(a);
    // An IPv4 client of a dual-stack listener counts as the same address that reaches the IPv4 ports.
    if (IN6_IS_ADDR_V4MAPPED(&a6.sin6_addr))
      ::inet_ntop(AF_INET, &a6.sin6_addr.s6_addr[kMappedV4Offset], host, sizeof host);
    else
      ::inet_ntop(AF_INET6, &a6.sin6_addr, host, sizeof host);
    port = ntohs(a6.sin6_port);
  } else if (a.ss_family == AF_INET) {
    const auto& a4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &a4.sin_addr, host, sizeof host);
    port = ntohs(a4.sin_port);
  }
  return {host, port};
}

bool ConnectionGate::admit(const std::string& host, std::string* why) {
  size_t& mine = by_host_[host];
  if (count_ >= total_ || mine >= per_host_) {
    if (why)
      *why = count_ >= total_ ? std::to_string(count_) + " connections already"
                              : std::to_string(mine) + " connections from " + host + " already";
    if (mine == 0) by_host_.erase(host);
    return false;
  }
  ++mine;
  ++count_;
  return true;
}

void ConnectionGate::release(const std::string& host) {
  auto it = by_host_.find(host);
  if (it == by_host_.end()) return;
  --count_;
  if (--it->second == 0) by_host_.erase(it);
}

}  // namespace kest::remote
