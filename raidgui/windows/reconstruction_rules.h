// The rules the console's reconstruction commands share (adding drives to a logical drive, replacing the missing
// member of a degraded one, changing its RAID level): the dispatcher's add-drives commands and the RAID-level
// migration dialogs build their request kind 61 data with these, so both send the same thing.
//
// - Stripe: the data's stripe byte is the logical drive's stripe index as the configuration image holds it
//   (LD_RECORD::stripe_index, 1-9, write-back bit cleared); the request layer turns it into the adapter's stripe code
//   (stripe_code: index 1-8 -> 1, 2, 4 ... 128 sectors). Index 8 is 64 KB, the one stripe a RAID 3 logical drive may
//   have.
// - Online: a member is online when its working DEVICE_ENTRY state is DEV_ONLINE (2); a degraded logical drive is
//   changed to RAID 0 on its first online member.
// - Data layouts of kind 61 by sub-request (extra1): 2 replace one drive {stripe, row}; 3 add drives {stripe, count,
//   rows..., 0} (count + 3 bytes). A row is channel * 16 + target.
#pragma once

#include <cstdint>
#include <vector>

#include "raidgui/adapter/config_image.h"

namespace kest::console {

// Sub-requests of request kind 61 (its extra1).
inline constexpr int32_t RECONSTRUCT_CHANGE_LEVEL = 1, RECONSTRUCT_REPLACE_DRIVE = 2, RECONSTRUCT_ADD_DRIVES = 3;
inline constexpr uint8_t STRIPE_INDEX_64KB = 8;
inline constexpr uint8_t RAID_LEVEL_3 = 3;

// The stripe byte of kind 61's data for a logical drive.
inline uint8_t reconstruction_stripe(const LD_RECORD& ld) {
  return ld.stripe_index();
}

// A RAID 3 logical drive (before or after a change) needs a 64 KB stripe.
inline bool stripe_allows_raid3(const LD_RECORD& ld) {
  return ld.stripe_index() == STRIPE_INDEX_64KB;
}

inline bool drive_is_online(const DEVICE_ENTRY& entry) {
  return entry.state == DEV_ONLINE;
}

// The row of the first member of logical drive `ld` whose entry is online, searched column by column and within a
// column span by span; -1 when there is no such logical drive or no member is online.
inline int first_online_member(const ADAPTER_CONFIG& config, int ld) {
  if (ld < 0 || static_cast<size_t>(ld) >= config.used_lds()) return -1;
  const LD_RECORD& record = config.lds[static_cast<size_t>(ld)];
  for (size_t p = 0; p < record.used_rows(); ++p) {
    for (size_t s = 0; s < record.spans_of_row(p); ++s) {
      const int row = drive_row(record.rows[p].drives[s]);
      if (row >= 0 && static_cast<size_t>(row) < config.devices.size() &&
          drive_is_online(config.devices[static_cast<size_t>(row)]))
        return row;
    }
  }
  return -1;
}

// Kind 61 data of sub-request RECONSTRUCT_ADD_DRIVES: stripe, count, the rows, and a closing 0 (count + 3 bytes).
inline std::vector<uint8_t> add_drives_data(const LD_RECORD& ld, const std::vector<int>& rows) {
  std::vector<uint8_t> data{reconstruction_stripe(ld), static_cast<uint8_t>(rows.size())};
  for (int row : rows) data.push_back(static_cast<uint8_t>(row));
  data.push_back(0);
  return data;
}

// Kind 61 data of sub-request RECONSTRUCT_REPLACE_DRIVE: stripe and the row.
inline std::vector<uint8_t> replace_drive_data(const LD_RECORD& ld, int row) {
  return {reconstruction_stripe(ld), static_cast<uint8_t>(row)};
}

}  // namespace kest::console
