// The command codes that both the view-only guard and the drive commands' answer without an adapter list: every
// command of a drive selection, every logical-drive policy, a drive set offline, the two drive commands and the tape
// jobs. Written out here, not taken from command_groups.h, so that the tests of both lists pin what each holds.
#pragma once

#include "raidgui/shell/console_events.h"

namespace kest::console::testing {

inline constexpr EVENT_TYPE SHARED_COMMAND_CODES[] = {EV_MULTI_REBUILD,
                                                      EV_MULTI_FORMAT,
                                                      EV_MULTI_ONLINE,
                                                      EV_MULTI_HOT_SPARE,
                                                      EV_MULTI_OFFLINE,
                                                      EV_MULTI_COMMAND_A,
                                                      EV_MULTI_COMMAND_B,
                                                      EV_MULTI_TAPE_REWIND,
                                                      EV_MULTI_TAPE_LOAD,
                                                      EV_MULTI_TAPE_ERASE,
                                                      EV_MULTI_NOT_AVAILABLE_1,
                                                      EV_MULTI_NOT_AVAILABLE_2,
                                                      EV_DRIVE_RAID_CHANGE,
                                                      EV_POLICY_WRITE_BACK,
                                                      EV_POLICY_WRITE_THROUGH,
                                                      EV_POLICY_READ_AHEAD,
                                                      EV_POLICY_READ_NORMAL,
                                                      EV_POLICY_READ_ADAPTIVE,
                                                      EV_POLICY_CACHE_DIRECT,
                                                      EV_POLICY_CACHE_CACHED,
                                                      EV_DRIVE_OFFLINE,
                                                      EV_DRIVE_COMMAND_A,
                                                      EV_DRIVE_COMMAND_B,
                                                      EV_TAPE_REWIND,
                                                      EV_TAPE_LOAD,
                                                      EV_TAPE_ERASE};

}  // namespace kest::console::testing
