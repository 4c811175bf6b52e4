// The console as an event source of the Application event log, under two names ("Helm Desk" and "Helm-Desk"), with
// its message table. The console writes its activity to RAID.LOG, never to the event log; registering only makes its
// message table known, for the ids its log lines carry.
//
// register_event_sources is called by the console's start-up (nothing is registered before main): for each name it
// creates the key SYSTEM\CurrentControlSet\Services\EventLog\Application\<name> under HKEY_LOCAL_MACHINE with
// "EventMessageFile" (REG_SZ, the program's path as GetModuleFileNameA gives it in 128 bytes) and "TypesSupported"
// (REG_DWORD 2), and hands the message table to the event log. A registration that fails (a registry store that
// cannot be written) only leaves `registered` at 0: nothing is shown and the console goes on.
#pragma once

#include <array>
#include <span>
#include <string>

#include "platform/win32/event_log.h"

namespace kest::console {

// Ids of the console's message table (and of its RAID.LOG lines).
inline constexpr DWORD MSG_ENCLOSURE_ALERT = 0x80000076;  // warning: %1 channel, %2 message
inline constexpr DWORD MSG_BATTERY_ALERT = 0x80000078;    // warning: %1 adapter, %2 message
inline constexpr DWORD MSG_BATTERY_NOTICE = 0x4000007A;   // information: as the battery alert
inline constexpr DWORD MSG_INFORMATION = 0x4000007C;      // information: %1 message (ordinary log lines)
inline constexpr DWORD MSG_FAILURE = 0xC000007E;          // error: %1 message
inline constexpr DWORD MSG_FAILURE_OTHER = 0xC0000080;    // error: %1 message

inline constexpr const char* EVENT_SOURCE_NAMES[2] = {"Helm Desk", "Helm-Desk"};
inline constexpr DWORD EVENT_TYPES_SUPPORTED = 2;
inline constexpr size_t EVENT_MESSAGE_FILE_SIZE = 128;

struct EVENT_SOURCE {
  std::string name;
  int registered = 0;
};

std::span<const win32::MessageText> console_message_table();

// Registers one source; `registered` says whether it worked.
EVENT_SOURCE register_event_source(const char* name);
// Both sources, in their order.
std::array<EVENT_SOURCE, 2> register_event_sources();

}  // namespace kest::console
