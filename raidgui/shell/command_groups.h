// Groups of command events that more than one list of the console names together, and event_list, which joins groups
// and single codes into one list. The view-only guard's list (dispatcher.cc) and the drive commands' answer without an
// adapter (drive_commands.cc) are each put together from these groups and codes of their own, so a code added to a
// group reaches every list that holds the group.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

#include "raidgui/shell/console_events.h"

namespace kest::console {

// The commands of a selection of drives, with the single drive's RAID-level change that their menu carries too.
inline constexpr std::array<EVENT_TYPE, 13> MULTI_DRIVE_COMMANDS = {
    EV_MULTI_REBUILD,         EV_MULTI_FORMAT,          EV_MULTI_ONLINE,      EV_MULTI_HOT_SPARE, EV_MULTI_OFFLINE,
    EV_MULTI_COMMAND_A,       EV_MULTI_COMMAND_B,       EV_MULTI_TAPE_REWIND, EV_MULTI_TAPE_LOAD, EV_MULTI_TAPE_ERASE,
    EV_MULTI_NOT_AVAILABLE_1, EV_MULTI_NOT_AVAILABLE_2, EV_DRIVE_RAID_CHANGE,
};

// A logical drive's write, read and cache policies.
inline constexpr std::array<EVENT_TYPE, 7> LD_POLICY_COMMANDS = {
    EV_POLICY_WRITE_BACK,    EV_POLICY_WRITE_THROUGH, EV_POLICY_READ_AHEAD,   EV_POLICY_READ_NORMAL,
    EV_POLICY_READ_ADAPTIVE, EV_POLICY_CACHE_DIRECT,  EV_POLICY_CACHE_CACHED,
};

// A drive set offline, its two drive commands and the tape jobs.
inline constexpr std::array<EVENT_TYPE, 6> DRIVE_OFFLINE_AND_TAPE_COMMANDS = {
    EV_DRIVE_OFFLINE, EV_DRIVE_COMMAND_A, EV_DRIVE_COMMAND_B, EV_TAPE_REWIND, EV_TAPE_LOAD, EV_TAPE_ERASE,
};

namespace command_groups_detail {
template <class T>
struct code_count : std::integral_constant<size_t, 1> {};
template <size_t N>
struct code_count<std::array<EVENT_TYPE, N>> : std::integral_constant<size_t, N> {};
}  // namespace command_groups_detail

// The codes and groups given, in their order, as one list.
template <class... Parts>
constexpr auto event_list(const Parts&... parts) {
  std::array<EVENT_TYPE, (command_groups_detail::code_count<Parts>::value + ...)> list{};
  size_t at = 0;
  const auto add = [&](const auto& part) {
    if constexpr (requires { part.size(); }) {
      for (EVENT_TYPE code : part) list[at++] = code;
    } else {
      list[at++] = part;
    }
  };
  (add(parts), ...);
  return list;
}

}  // namespace kest::console
