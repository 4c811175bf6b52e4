// Questions about one adapter's configuration image and array table that the adapter selector, the main window and
// the configuration wizard all ask: which array or logical drive holds a drive, and the array limit of a firmware
// kind. Plain functions of their arguments; every count taken from a table is clamped to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/opcodes.h"
#include "raidgui/adapter/config_image.h"

namespace kest::console {

// Arrays an adapter holds: 8 on 8-LD firmware, else 40.
size_t max_arrays_of(ADAPTER_KIND kind);
// Logical drives an adapter holds: 8 on 8-LD firmware, else 40.
size_t max_lds_of(ADAPTER_KIND kind);

// Index of the first of the table's first `entries` arrays (at most 40) that has the drive among its members; -1
// when none. The wizard passes one entry more than the count to include the array it is building.
int find_array_of_drive(const ARRAY_TABLE& table, int channel, int target, size_t entries);
// The same over the table's counted arrays.
int find_array_of_drive(const ARRAY_TABLE& table, int channel, int target);

// Index of the first logical drive of the image with the drive in any of its spans; -1 when none.
int find_ld_of_drive(const ADAPTER_CONFIG& c, int channel, int target);

// find_ld_of_drive for every drive at once, from one walk of the image's logical drives (as they are when it is
// made): for a pass over all drives, where asking find_ld_of_drive of each would walk them once per drive and grow
// with the square of the adapter's size.
class LD_OF_DRIVE {
 public:
  explicit LD_OF_DRIVE(const ADAPTER_CONFIG& c);
  int operator()(int channel, int target) const;

 private:
  std::array<int8_t, 256> ld_;  // by drive byte
};

// True when two images as read hold the same configuration: the same logical drives, record for record, and on the
// first `channels` channels (at most 4) the same device states and the same dedication of each hot spare. Drive types
// and sizes are left out: a partial rescan does not ask the drives for them again, so they differ between reads of
// an adapter that did not change.
bool same_configuration(const ADAPTER_CONFIG& a, const ADAPTER_CONFIG& b, int channels);

}  // namespace kest::console
