/*
 * Reads the agent's settings from the environment afresh on each call and keeps no state. An unset
 * variable and an empty one look the same to callers of env, so both lead to the default.
 */
#include "platform/snmp/snmp_settings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kest::snmp {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

std::string agentx_socket() {
  std::string v = env(KEST_SNMP_AGENTX);
  return v.empty() ? "unix:/var/agentx/master" : v;
}

std::string agent_library() {
  std::string v = env(KEST_SNMP_LIBRARY);
  if (!v.empty()) return v;
  char self[4096];
  // readlink adds no terminator, so the string is built from the length n. Cutting after the last
  // slash turns /opt/x/host into /opt/x/libkestsnmp.so.
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "libkestsnmp.so";
  std::string path(self, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  return path.substr(0, slash + 1) + "libkestsnmp.so";
}

std::optional<uint32_t> worker_period_ms() {
  std::string v = env(KEST_SNMP_PERIOD);
  if (v.empty()) return 2000;
  errno = 0;
  char* end = nullptr;
  unsigned long long n = std::strtoull(v.c_str(), &end, 10);
  // strtoull accepts a minus sign and wraps the value, hence the separate test for it. "500ms" is
  // refused because end stops at the m.
  if (errno != 0 || end == v.c_str() || *end != '\0' || v[0] == '-' || n < 10 || n > 3600000) {
    std::fprintf(stderr, "%s: '%s' is not a period of 10 to 3600000 ms\n", KEST_SNMP_PERIOD, v.c_str());
    return std::nullopt;
  }
  return static_cast<uint32_t>(n);
}

bool debug_enabled() {
  return env(KEST_SNMP_DEBUG) == "1";
}

}  // namespace kest::snmp
