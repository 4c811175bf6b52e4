// Where a drive's entry sits in the device tables of 8-LD adapters (the enquiry's state bytes and the Config4 /
// Config8 device table): 15 slots per channel, slot s holding target s, except slot 7, which holds target 15. Target
// 7 is the adapter's own SCSI id on these adapters and has no slot. 40-LD tables have a row per target
// (channel * 16 + target) and need no map.
#pragma once

#include <cstddef>

namespace kest {

inline constexpr size_t SLOTS_PER_CHANNEL = 15;

// The slot of a target, -1 for target 7 and for anything outside 0-15.
inline constexpr int slot_of_target(int target) {
  return target == 15 ? 7 : (target == 7 || target < 0 || target > 15) ? -1 : target;
}
// The target a slot holds (slot 7: target 15).
inline constexpr int target_of_slot(int slot) {
  return slot == 7 ? 15 : slot;
}

}  // namespace kest
