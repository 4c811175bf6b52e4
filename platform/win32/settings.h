// Every KEST_* environment setting of the suite, in one table with its default and meaning. A setting that is unset
// (or set to the empty string) has its default. A numeric setting that does not parse or lies outside its range is
// an error: setting_number writes one line naming the setting to stderr and returns nothing, so the caller can refuse
// to start instead of running on a value nobody chose.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kest::win32 {

struct SettingInfo {
  std::string_view name;
  std::string_view default_value;  // empty: no default (the meaning says what happens)
  std::string_view meaning;
  uint64_t min = 0;  // numeric settings: the accepted range; max 0 marks a text setting
  uint64_t max = 0;
  // Settings that name a file or folder: the prefixes behind which the path stands ("" for the whole value). Empty
  // for every other setting.
  std::span<const std::string_view> path_after = {};
};

inline constexpr std::string_view KEST_ROOT = "KEST_ROOT";
inline constexpr std::string_view KEST_HOME = "KEST_HOME";
inline constexpr std::string_view KEST_DRIVER = "KEST_DRIVER";
inline constexpr std::string_view KEST_TCP_PORT = "KEST_TCP_PORT";
inline constexpr std::string_view KEST_TCP_TIMEOUT = "KEST_TCP_TIMEOUT";
inline constexpr std::string_view KEST_DISPLAY = "KEST_DISPLAY";
inline constexpr std::string_view KEST_SCREENSHOT = "KEST_SCREENSHOT";
inline constexpr std::string_view KEST_HEADLESS_SCRIPT = "KEST_HEADLESS_SCRIPT";
inline constexpr std::string_view KEST_EVENTLOG_MAX = "KEST_EVENTLOG_MAX";
inline constexpr std::string_view KEST_SCRAMBLER = "KEST_SCRAMBLER";
inline constexpr std::string_view KEST_REMOTE_CONNECTIONS = "KEST_REMOTE_CONNECTIONS";
inline constexpr std::string_view KEST_REMOTE_HOST_CONNECTIONS = "KEST_REMOTE_HOST_CONNECTIONS";
inline constexpr std::string_view KEST_REMOTE_HOST_SESSIONS = "KEST_REMOTE_HOST_SESSIONS";
inline constexpr std::string_view KEST_REMOTE_LOGIN_WAIT = "KEST_REMOTE_LOGIN_WAIT";

// The table (README.md lists the same).
std::span<const SettingInfo> all_settings();

// The table entry of name; throws std::invalid_argument for a name that is not in the table (a programming error).
const SettingInfo& setting_info(std::string_view name);

// The environment's value of name, or its default.
std::string setting(std::string_view name);

// A numeric setting within its range; nullopt (and one line on stderr) when the value is malformed.
std::optional<uint64_t> setting_number(std::string_view name);

// Rewrites, in the environment, every path setting whose path is relative as the absolute path it names from the
// current working folder. A program that changes its working folder calls this first, before any thread starts, so
// that its paths mean what they meant where it was started.
void anchor_relative_paths();

}  // namespace kest::win32
