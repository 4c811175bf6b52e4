// The settings of the SNMP agent and its host (environment variables; unset or empty means the default). A numeric
// value that does not parse or lies outside its range is an error: the reader writes one line naming the variable to
// stderr and returns nothing, so the caller refuses to start rather than run on a value nobody chose.
//
//   KEST_SNMP_AGENTX   AgentX socket of the master agent              default unix:/var/agentx/master
//   KEST_SNMP_LIBRARY  extension agent the host loads                 default libkestsnmp.so beside the host program
//   KEST_SNMP_PERIOD   period of the agent's worker loops, in ms      default 2000 (10 to 3600000)
//   KEST_SNMP_DEBUG    1: the agent's diagnostic texts go to stderr   default: they go nowhere
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kest::snmp {

inline constexpr const char* KEST_SNMP_AGENTX = "KEST_SNMP_AGENTX";
inline constexpr const char* KEST_SNMP_LIBRARY = "KEST_SNMP_LIBRARY";
inline constexpr const char* KEST_SNMP_PERIOD = "KEST_SNMP_PERIOD";
inline constexpr const char* KEST_SNMP_DEBUG = "KEST_SNMP_DEBUG";

std::string agentx_socket();
// The library path: the setting, or libkestsnmp.so in the folder of the running program.
std::string agent_library();
std::optional<uint32_t> worker_period_ms();
bool debug_enabled();

}  // namespace kest::snmp
