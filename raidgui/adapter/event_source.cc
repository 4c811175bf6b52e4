/*
 * Makes the console known to the Application event log: for a source name it creates the key,
 * fills in the message file and supported types, then hands over the message table. The table
 * follows only once both values are in place, and a failed key or value returns the source with
 * registered still 0.
 */
#include "raidgui/adapter/event_source.h"

#include <cstring>
#include <vector>

#include "platform/win32/registry.h"
#include "platform/win32/resource_library.h"

namespace kest::console {
namespace {

constexpr const char* kEventLogKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Both battery entries share one text, so only the id tells an alert from a notice.
constexpr win32::MessageText kMessages[] = {
    {MSG_ENCLOSURE_ALERT, "ZQ Vantor Enclosure Alert%n\r\nChannel  : %1%n\r\nMessage  : %2\r\n"},
    {MSG_BATTERY_ALERT, "ZQ Vantor Battery Backup Alert%n\r\nAdapterNo  : %1%n\r\nMessage  : %2\r\n"},
    {MSG_BATTERY_NOTICE, "ZQ Vantor Battery Backup Alert%n\r\nAdapterNo  : %1%n\r\nMessage  : %2\r\n"},
    {MSG_INFORMATION, "Message  : %1\r\n"},
    {MSG_FAILURE, "Message  : %1\r\n"},
    {MSG_FAILURE_OTHER, "Message  : %1\r\n"},
};

// Sets a value unless it already holds exactly these bytes: each write replaces the registry's file and waits for the
// disk, and a console that starts again finds its sources as it left them.
bool set_value(HKEY key, const char* value, DWORD type, const BYTE* data, DWORD size) {
  // The spare byte exposes a longer stored value, which then reports another size or does not fit,
  // and so counts as different.
  std::vector<BYTE> now(size + 1);
  DWORD now_type = 0, now_size = size + 1;
  if (RegQueryValueExA(key, value, nullptr, &now_type, now.data(), &now_size) == ERROR_SUCCESS && now_type == type &&
      now_size == size && std::memcmp(now.data(), data, size) == 0)
    return true;
  return RegSetValueExA(key, value, 0, type, data, size) == ERROR_SUCCESS;
}

}  // namespace

std::span<const win32::MessageText> console_message_table() {
  return kMessages;
}

EVENT_SOURCE register_event_source(const char* name) {
  EVENT_SOURCE source{name, 0};
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, (std::string(kEventLogKey) + name).c_str(), &key) != ERROR_SUCCESS)
    return source;
  char path[EVENT_MESSAGE_FILE_SIZE] = {};
  GetModuleFileNameA(nullptr, path, sizeof path);
  const DWORD types = EVENT_TYPES_SUPPORTED;
  // The string's size includes its terminator. If the path cannot be set, the types are not tried.
  const bool ok = set_value(key, "EventMessageFile", REG_SZ, reinterpret_cast<const BYTE*>(path),
                            static_cast<DWORD>(std::strlen(path) + 1)) &&
                  set_value(key, "TypesSupported", REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
  RegCloseKey(key);
  if (!ok) return source;
  win32::set_message_table(name, kMessages);
  source.registered = 1;
  return source;
}

std::array<EVENT_SOURCE, 2> register_event_sources() {
  // Braced initialisers run left to right, so the sources register in the order of their names.
  return {register_event_source(EVENT_SOURCE_NAMES[0]), register_event_source(EVENT_SOURCE_NAMES[1])};
}

}  // namespace kest::console
