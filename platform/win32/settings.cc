/*
 * Reads settings from environment variables, checked against one fixed table of names, defaults
 * and ranges. setting answers text and setting_number a checked number; both go through
 * setting_info, so a name outside the table throws. anchor_relative_paths rewrites the environment
 * itself, so later reads see absolute paths. It has to run before the current folder changes, and
 * before other threads use the environment, because setenv may not run alongside getenv.
 */
#include "platform/win32/settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kest::win32 {
namespace {

constexpr std::string_view kWholeValue[] = {""};
// The path is what follows the prefix; a plain "sim" matches neither and is left alone.
constexpr std::string_view kDriverPaths[] = {"sim:", "socket:"};

// The two numbers are the smallest and largest value allowed; a largest value of 0 marks a setting
// that is not a number. The last item lists the prefixes after which anchor_relative_paths looks
// for a path.
constexpr SettingInfo kSettings[] = {
    {KEST_ROOT, "/var/lib/kestraid", "machine folder: System32/drivers/etc, registry, eventlog and run live below it",
     0, 0, kWholeValue},
    {KEST_HOME, "",
     "the console's program folder (screens, language library, RAID.LOG); default the executable's folder", 0, 0,
     kWholeValue},
    {KEST_DRIVER, "sim", "adapter driver: sim, sim:FILE or socket:DIR", 0, 0, kDriverPaths},
    {KEST_TCP_PORT, "1047", "TCP port of the remote RAID server", 1, 65535},
    {KEST_TCP_TIMEOUT, "30", "receive time-out of a TCP link, in seconds", 1, 3600},
    {KEST_DISPLAY, "x11", "console display backend: x11 or headless"},
    {KEST_SCREENSHOT, "", "headless display: save the front window as PNG to this file when idle", 0, 0, kWholeValue},
    {KEST_HEADLESS_SCRIPT, "", "headless display: the file of script lines that stand for the user", 0, 0, kWholeValue},
    {KEST_EVENTLOG_MAX, "16777216", "size in bytes past which the event log is rotated once", 1024, uint64_t{1} << 40},
    {KEST_SCRAMBLER, "52706143",
     "password scrambler: eight digits, digit i the bit of a byte that becomes bit i (obfuscation, not secrecy)"},
    {KEST_REMOTE_CONNECTIONS, "64", "kestremote: connections served at once on each of its TCP and RPC-over-TCP ports",
     1, 1024},
    {KEST_REMOTE_HOST_CONNECTIONS, "8", "kestremote: connections one client address may hold on each of those ports", 1,
     1024},
    {KEST_REMOTE_HOST_SESSIONS, "8", "kestremote: sessions one client address may hold (of 64: 1 full access, 63 view)",
     1, 64},
    {KEST_REMOTE_LOGIN_WAIT, "20",
     "kestremote: seconds from a connection's accept by which its client must have logged in or hold a session", 1,
     3600},
};

}  // namespace

// The span refers to a constant static array, so it stays valid while the program runs.
std::span<const SettingInfo> all_settings() {
  return kSettings;
}

const SettingInfo& setting_info(std::string_view name) {
  for (const auto& s : kSettings) {
    if (s.name == name) return s;
  }
  throw std::invalid_argument("unknown setting " + std::string(name));
}

std::string setting(std::string_view name) {
  const SettingInfo& info = setting_info(name);
  // getenv needs a terminating zero, which a string_view does not promise, hence the copy. A
  // variable set to nothing counts as unset.
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr || *v == '\0') return std::string(info.default_value);
  return v;
}

std::optional<uint64_t> setting_number(std::string_view name) {
  const SettingInfo& info = setting_info(name);
  // Asking for a text setting as a number is a caller's mistake and throws; a bad value from the
  // environment gives nullopt and a line on stderr.
  if (info.max == 0) throw std::invalid_argument(std::string(name) + " is not a numeric setting");
  std::string text = setting(name);
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end is checked too: "30s"
  // reads as 30 but is refused. A port of 70000 parses and fails the range.
  if (ec != std::errc() || end != text.data() + text.size() || value < info.min || value > info.max) {
    std::fprintf(stderr, "kestraid: setting %.*s=\"%s\" is not a number from %llu to %llu\n",
                 static_cast<int>(name.size()), name.data(), text.c_str(), static_cast<unsigned long long>(info.min),
                 static_cast<unsigned long long>(info.max));
    return std::nullopt;
  }
  return value;
}

void anchor_relative_paths() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return;
  for (const SettingInfo& info : kSettings) {
    const std::string name(info.name);
    const char* v = std::getenv(name.c_str());
    // Defaults are not anchored, only values really set.
    if (v == nullptr || *v == '\0') continue;
    const std::string value = v;
    for (std::string_view prefix : info.path_after) {
      // Started in /srv, "socket:links" becomes "socket:/srv/links". The first matching prefix
      // decides, and an absolute path stays as it is, so a second call changes nothing.
      if (value.compare(0, prefix.size(), prefix) != 0) continue;
      const std::filesystem::path path = value.substr(prefix.size());
      if (!path.empty() && path.is_relative()) {
        ::setenv(name.c_str(), (std::string(prefix) + (here / path).string()).c_str(), 1);
      }
      break;
    }
  }
}

}  // namespace kest::win32
