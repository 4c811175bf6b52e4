/*
 * Finds the array or logical drive that holds a drive, and tells whether two images differ in
 * their configuration. Array lookups search the member lists of an array table, while
 * logical-drive lookups share one walk over the image, visit_ld_drives, and need no array table.
 */
#include "raidgui/adapter/config_model.h"

#include <algorithm>

namespace kest::console {

size_t max_arrays_of(ADAPTER_KIND kind) {
  return kind == ADAPTER_KIND::LD8 ? 8 : MAX_ARRAYS;
}

size_t max_lds_of(ADAPTER_KIND kind) {
  return kind == ADAPTER_KIND::LD8 ? 8 : MAX_LDS;
}

int find_array_of_drive(const ARRAY_TABLE& table, int channel, int target, size_t entries) {
  // Refused before the cast, which would turn a negative number into a large unsigned one.
  if (channel < 0 || target < 0) return -1;
  const auto ch = static_cast<uint32_t>(channel), tg = static_cast<uint32_t>(target);
  entries = std::min(entries, MAX_ARRAYS);
  for (size_t a = 0; a < entries; ++a) {
    const ARRAY_ENTRY& e = table.arrays[a];
    const size_t members = std::min<size_t>(e.members, MAX_DRIVES_PER_SPAN);
    for (size_t m = 0; m < members; ++m)
      if (e.channel[m] == ch && e.target[m] == tg) return static_cast<int>(a);
  }
  return -1;
}

int find_array_of_drive(const ARRAY_TABLE& table, int channel, int target) {
  return find_array_of_drive(table, channel, target, table.count);
}

namespace {

// Calls visit(logical drive, drive byte) for each drive of each span of the image's logical drives, in order, until
// it returns true.
template <typename VISIT>
void visit_ld_drives(const ADAPTER_CONFIG& c, VISIT visit) {
  for (size_t n = 0; n < c.used_lds(); ++n) {
    const LD_RECORD& ld = c.lds[n];
    for (size_t p = 0; p < ld.used_rows(); ++p)
      for (size_t k = 0; k < ld.spans_of_row(p); ++k)
        if (visit(static_cast<int>(n), ld.rows[p].drives[k])) return;
  }
}

// Must pass before drive_byte is used: that keeps just four bits of each number, so channel 16
// would be looked up as channel 0.
bool addressable(int channel, int target) {
  return channel >= 0 && channel <= 15 && target >= 0 && target <= 15;
}

}  // namespace

int find_ld_of_drive(const ADAPTER_CONFIG& c, int channel, int target) {
  if (!addressable(channel, target)) return -1;
  const uint8_t wanted = drive_byte(channel, target);
  int found = -1;
  visit_ld_drives(c, [&](int ld, uint8_t drive) {
    if (drive == wanted) found = ld;
    return found >= 0;
  });
  return found;
}

// Keeps the first logical drive met for each drive byte, so a drive shared by several gives the
// same answer as find_ld_of_drive. The visitor returns false to go through the whole image;
// indexes stay below 40 and fit int8_t.
LD_OF_DRIVE::LD_OF_DRIVE(const ADAPTER_CONFIG& c) {
  ld_.fill(-1);
  visit_ld_drives(c, [this](int ld, uint8_t drive) {
    if (ld_[drive] < 0) ld_[drive] = static_cast<int8_t>(ld);
    return false;
  });
}

int LD_OF_DRIVE::operator()(int channel, int target) const {
  return addressable(channel, target) ? ld_[drive_byte(channel, target)] : -1;
}

bool same_configuration(const ADAPTER_CONFIG& a, const ADAPTER_CONFIG& b, int channels) {
  if (a.ld_count != b.ld_count) return false;
  for (size_t n = 0; n < a.used_lds(); ++n)
    if (a.lds[n] != b.lds[n]) return false;
  const size_t rows = static_cast<size_t>(std::clamp(channels, 0, 4)) * 16;
  for (size_t r = 0; r < rows; ++r) {
    const DEVICE_ENTRY &x = a.devices[r], &y = b.devices[r];
    if (x.state != y.state) return false;
    // The states are equal by now, so testing x covers both. For other states a differing
    // dedication byte is ignored.
    if (x.state == DEV_HOT_SPARE && x.dedication != y.dedication) return false;
  }
  return true;
}

}  // namespace kest::console
