// The console's model of one adapter's configuration. ADAPTER_CONFIG is a fixed 17,476-byte little-endian image, the
// same for both firmware kinds and byte for byte the configuration file the user saves and loads. The records derived
// from it (ARRAY_TABLE, LD_SUMMARY, ARRAY_SPACE, SPARE_TABLE) live in memory only; their builders and the small rules
// several windows share are here too.
//
// An image can come from a file the user picked, so every count read from one (logical drives, spans, drives per
// span, arrays) is clamped to its table before it indexes anything: a damaged image gives odd results but never a
// read or write outside a table. validate_config() says whether an image is sound enough to show or send to an
// adapter; load_config_image() takes a file's bytes only when they are exactly one image and pass it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/opcodes.h"
#include "protocol/record.h"
#include "protocol/states.h"

namespace kest::console {

inline constexpr size_t MAX_LDS = 40;
inline constexpr size_t MAX_SPANS = 8;
inline constexpr size_t MAX_DRIVES_PER_SPAN = 32;
inline constexpr size_t DEVICE_ROWS = 256;  // channel * 16 + target
inline constexpr size_t MAX_ARRAYS = 40;

// Device types of DEVICE_ENTRY::type.
inline constexpr uint8_t DEV_NONE = 0, DEV_DISK = 1, DEV_TAPE = 2, DEV_CDROM = 3, DEV_ADAPTER = 4, DEV_PROCESSOR = 5;
// The device type of a SCSI peripheral device type (the low five bits of a device inquiry's first byte): 0 a disk,
// 1 a tape, 3 a processor (an enclosure), 5 a CD-ROM; any other is no device the console shows.
constexpr uint8_t device_type_of_peripheral(int peripheral) {
  switch (peripheral & 0x1F) {
    case 0:
      return DEV_DISK;
    case 1:
      return DEV_TAPE;
    case 3:
      return DEV_PROCESSOR;
    case 5:
      return DEV_CDROM;
    default:
      return DEV_NONE;
  }
}
// Device states of DEVICE_ENTRY::state. 6-10 appear only in the working image while the console runs an operation on
// the drive.
// Short names for the image states of protocol/states.h.
inline constexpr uint8_t DEV_UNFILLED = IMAGE_DEV_UNFILLED, DEV_READY = IMAGE_DEV_READY, DEV_ONLINE = IMAGE_DEV_ONLINE,
                         DEV_FAILED = IMAGE_DEV_FAILED, DEV_HOT_SPARE = IMAGE_DEV_HOT_SPARE,
                         DEV_REBUILD = IMAGE_DEV_REBUILD, DEV_FORMAT = IMAGE_DEV_FORMAT,
                         DEV_DIAGNOSTIC = IMAGE_DEV_DIAGNOSTIC, DEV_REWIND = IMAGE_DEV_REWIND,
                         DEV_LOAD = IMAGE_DEV_LOAD, DEV_ERASE = IMAGE_DEV_ERASE;
// Logical-drive states of LD_RECORD::state.
inline constexpr uint8_t LD_OPTIMAL = IMAGE_LD_OPTIMAL, LD_DEGRADED = IMAGE_LD_DEGRADED, LD_OFFLINE = IMAGE_LD_OFFLINE;

// A drive byte: channel in the low four bits, target in the high four bits.
constexpr uint8_t drive_byte(int channel, int target) {
  return static_cast<uint8_t>((channel & 0x0F) | ((target & 0x0F) << 4));
}
constexpr int drive_channel(uint8_t b) {
  return b & 0x0F;
}
constexpr int drive_target(uint8_t b) {
  return b >> 4;
}
constexpr int drive_row(uint8_t b) {
  return drive_channel(b) * 16 + drive_target(b);
}

// Drive position p of every span: the logical drive's span count, then the drive of span 0-7.
struct DRIVE_ROW {
  static constexpr size_t kSize = 9;
  uint8_t span_count = 0;
  std::array<uint8_t, MAX_SPANS> drives{};
  template <class V>
  void visit(V& v) {
    v(0, span_count), v(1, drives);
  }
  bool operator==(const DRIVE_ROW&) const = default;
};

struct LD_RECORD {
  static constexpr size_t kSize = 360;
  uint8_t raid_level = 0;    // 0, 1, 3, 5
  uint8_t stripe_write = 0;  // bits 0-6 stripe index (0-9), bit 7 write-back
  uint8_t read_policy = 0;   // 0 read-ahead, 1 normal, 2 adaptive
  uint8_t cache_policy = 0;  // 0 direct I/O, 1 cached I/O
  uint8_t state = 0;         // LD_OPTIMAL, LD_DEGRADED, LD_OFFLINE
  uint8_t drives_per_span = 0;
  std::array<uint8_t, 2> reserved_6{};
  std::array<DRIVE_ROW, MAX_DRIVES_PER_SPAN> rows{};  // only rows below drives_per_span are used
  std::array<uint32_t, MAX_SPANS> span_start{};       // sectors
  std::array<uint32_t, MAX_SPANS> span_size{};        // sectors used on each member
  template <class V>
  void visit(V& v) {
    v(0, raid_level), v(1, stripe_write), v(2, read_policy), v(3, cache_policy), v(4, state);
    v(5, drives_per_span), v(6, reserved_6), v(8, rows), v(296, span_start), v(328, span_size);
  }
  uint8_t stripe_index() const { return stripe_write & 0x7F; }
  bool write_back() const { return (stripe_write & 0x80) != 0; }
  // Counts as readers take them, clamped to the record's tables.
  size_t used_rows() const { return drives_per_span < MAX_DRIVES_PER_SPAN ? drives_per_span : MAX_DRIVES_PER_SPAN; }
  size_t spans_of_row(size_t p) const { return rows[p].span_count < MAX_SPANS ? rows[p].span_count : MAX_SPANS; }
  size_t span_count() const { return spans_of_row(0); }
  bool operator==(const LD_RECORD&) const = default;
};

struct DEVICE_ENTRY {
  static constexpr size_t kSize = 12;
  uint8_t type = DEV_NONE;
  uint8_t state_as_read = 0;  // a copy of state made whenever a configuration is read; never read back
  uint8_t state = DEV_UNFILLED;
  std::array<uint8_t, 2> reserved_3{};
  uint8_t parameter = 0;   // the 8-LD formats' device parameter byte, carried unchanged
  uint8_t dedication = 0;  // hot spare: 0 global, n dedicated to logical drive n - 1
  uint8_t reserved_7 = 0;
  uint32_t capacity = 0;  // sectors; MB = capacity >> 11
  template <class V>
  void visit(V& v) {
    v(0, type), v(1, state_as_read), v(2, state), v(3, reserved_3), v(5, parameter), v(6, dedication);
    v(7, reserved_7), v(8, capacity);
  }
};

struct ADAPTER_CONFIG {
  static constexpr size_t kSize = 17476;
  static constexpr size_t kDeviceTable = 14404;
  uint8_t ld_count = 0;
  std::array<uint8_t, 3> reserved{};  // carried to and from bytes 1-3 of the 40-LD format
  std::array<LD_RECORD, MAX_LDS> lds{};
  std::array<DEVICE_ENTRY, DEVICE_ROWS> devices{};
  template <class V>
  void visit(V& v) {
    v(0, ld_count), v(1, reserved), v(4, lds), v(kDeviceTable, devices);
  }
  size_t used_lds() const { return ld_count < MAX_LDS ? ld_count : MAX_LDS; }
  bool operator==(const ADAPTER_CONFIG& o) const;
};

// What an image may hold on an adapter: 40 logical drives of up to 32 drives per span on 40-LD firmware, 8 and 8 on
// 8-LD firmware, drives on the adapter's channels (at most 4).
struct ConfigLimits {
  size_t max_lds = MAX_LDS;
  size_t max_drives_per_span = MAX_DRIVES_PER_SPAN;
  int channels = 4;
};
ConfigLimits limits_for(ADAPTER_KIND kind, int channels);
// 8 on 8-LD firmware, else 32.
int max_drives_per_array(ADAPTER_KIND kind);

// Empty when the image is sound under `limits`: the count, and for every logical drive below it the RAID level,
// stripe index, state, drives per span (1 up to the limit), the span count of every used row (1-8, the same in every
// row), each member's channel, and every device row's type and state. Otherwise what is wrong, e.g. "ld 3: span count".
std::string validate_config(const ADAPTER_CONFIG& c, const ConfigLimits& limits);

// The image as its 17,476 bytes, and back. load_config_image refuses (false, `image` untouched, `why` set) bytes of
// any other length and images that validate_config refuses.
std::vector<uint8_t> config_bytes(const ADAPTER_CONFIG& c);
bool load_config_image(std::span<const uint8_t> bytes, const ConfigLimits& limits, ADAPTER_CONFIG& image,
                       std::string* why = nullptr);

// The arrays of an image, numbered in the order build_span_list meets them. These records live in memory only, so their
// sizes are 64-bit: an array of drives near the image's 32-bit capacity holds more sectors than 32 bits count.
struct ARRAY_ENTRY {
  uint64_t size = 0;  // sectors: member count * the smallest member capacity
  uint32_t members = 0;
  std::array<uint32_t, MAX_DRIVES_PER_SPAN> channel{};
  std::array<uint32_t, MAX_DRIVES_PER_SPAN> target{};
};
struct ARRAY_TABLE {
  uint32_t count = 0;
  std::array<ARRAY_ENTRY, MAX_ARRAYS> arrays{};
};

struct LD_SUMMARY_ENTRY {
  uint32_t capacity_mb = 0;
  uint8_t raid_level = 0, stripe_write = 0, read_policy = 0, cache_policy = 0, state = 0;
};
struct LD_SUMMARY {
  uint32_t count = 0;
  std::array<LD_SUMMARY_ENTRY, MAX_LDS> lds{};
};

// Space of one array and the logical-drive spans placed on it (indexed by span number).
struct ARRAY_SPACE {
  uint64_t size_per_drive = 0;  // sectors
  uint32_t members = 0;
  uint64_t free_per_drive = 0;  // sectors
  uint8_t span_count = 0;
  std::array<uint32_t, MAX_LDS> ld{};
  std::array<uint32_t, MAX_LDS> raid_level{};
  std::array<uint64_t, MAX_LDS> start{};  // sectors, on each member
  std::array<uint64_t, MAX_LDS> size{};
};
using ARRAY_SPACE_TABLE = std::array<ARRAY_SPACE, MAX_ARRAYS>;

// The hot spare dedicated to each array; 255 / 255 = none.
struct SPARE_TABLE {
  std::array<uint8_t, MAX_ARRAYS> channel{};
  std::array<uint8_t, MAX_ARRAYS> target{};
};

// Rebuilds the whole array table. A span whose drive is already part of a listed array is skipped; building stops at
// 40 arrays.
void build_span_list(ARRAY_TABLE& table, const ADAPTER_CONFIG& c);
// Per logical drive: level, policies, state and the capacity in MB (counted in 64 bits, so large configurations do
// not wrap).
void build_ld_summary(const ADAPTER_CONFIG& c, LD_SUMMARY& summary);
// Fills `space` for every array of `table`; 1 when the last array still has free space on its drives, 0 when it has
// none or there are no arrays.
int array_free_table(const ADAPTER_CONFIG& c, const ARRAY_TABLE& table, ARRAY_SPACE_TABLE& space);
// The first 40 entries (8 on 8-LD firmware) to 255, then each dedicated hot spare of the adapter's channels under the
// first array of its logical drive (a later spare replaces an earlier one).
void build_spare_table(const ADAPTER_CONFIG& c, const ARRAY_TABLE& table, SPARE_TABLE& spares, ADAPTER_KIND kind,
                       int channels);
// First and last array holding the spans of logical drive `ld`; both -1 when there are none.
void ld_array_range(int ld, int& first, int& last, const ADAPTER_CONFIG& c, const ARRAY_TABLE& table);
// True when any used drive row has more than one span.
bool ld_is_spanned(const LD_RECORD& ld);
// True when logical drive `ld` has one span and none of its drives belongs to another logical drive: the condition
// for changing its RAID level.
bool ld_owns_array(const ADAPTER_CONFIG& c, int ld);
// A capacity in MB brought down to whole cylinders of the disk geometry (32 sectors x 64 heads below 1,000 MB, 63 x
// 255 from there), rounded to the nearest MB.
uint32_t round_to_geometry(uint32_t mb);

}  // namespace kest::console
