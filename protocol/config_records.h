// The adapter configuration formats: KestRAID_Config4 (8-LD firmware, 4 spans), KestRAID_Config8 (8-LD, 8 spans),
// KestRAID_Config40 (40-LD firmware) and KestRAID_DiskConfig (the copy an adapter keeps on a member drive, in a 40-LD
// and an 8-LD form). Little-endian; capacities, starts and sizes count 512-byte sectors. The conversions to the
// console's configuration image live with the console.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/device_slots.h"
#include "protocol/record.h"
#include "protocol/states.h"

namespace kest {

// The logical-drive header shared by all formats.
struct LD_HEADER {
  static constexpr size_t kSize = 8;
  uint8_t span_count = 0;       // 1-8 (1-4 in Config4)
  uint8_t raid_level = 0;       // 0, 1, 3, 5
  uint8_t read_policy = 0;      // 0 normal, 1 read-ahead, 2 adaptive
  uint8_t stripe_size = 0;      // sectors 1..128, 0 = 256
  uint8_t state = 0;            // WIRE_LD_OFFLINE, _DEGRADED, _OPTIMAL
  uint8_t write_policy = 0;     // 0 write-through, 1 write-back
  uint8_t cache_policy = 0;     // 0 cached I/O, 1 direct I/O
  uint8_t drives_per_span = 0;  // 1-32 (1-8 in the 8-LD formats)
  template <class V>
  constexpr void visit(V& v) {
    v(0, span_count), v(1, raid_level), v(2, read_policy), v(3, stripe_size), v(4, state), v(5, write_policy);
    v(6, cache_policy), v(7, drives_per_span);
  }
};
static_assert(wire::laid_out<LD_HEADER>(8));

struct DEVICE_TABLE_ENTRY {
  static constexpr size_t kSize = 8;
  uint8_t dedication = 0;  // hot spare: 0 global, n dedicated to logical drive n - 1
  uint8_t state = 0;       // WIRE_DEV_*
  uint8_t parameter = 0;
  uint8_t byte3 = 0;
  uint32_t capacity = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, dedication), v(1, state), v(2, parameter), v(3, byte3), v(4, capacity);
  }
};
static_assert(wire::laid_out<DEVICE_TABLE_ENTRY>(8));

struct DRIVE_PAIR {  // 8-LD formats: channel and target
  static constexpr size_t kSize = 2;
  uint8_t channel = 0, target = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, channel), v(1, target);
  }
};
static_assert(wire::laid_out<DRIVE_PAIR>(2));

struct DRIVE_PAIR40 {  // Config40: 0 and channel * 16 + target
  static constexpr size_t kSize = 2;
  uint8_t zero = 0, row = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, zero), v(1, row);
  }
};
static_assert(wire::laid_out<DRIVE_PAIR40>(2));

struct SPAN8 {  // a span of the 8-LD formats: 24 bytes
  static constexpr size_t kSize = 24;
  uint32_t start = 0, size = 0;  // size per drive
  std::array<DRIVE_PAIR, 8> drives{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, start), v(4, size), v(8, drives);
  }
};
static_assert(wire::laid_out<SPAN8>(24));

struct SPAN40 {  // a span of Config40: 72 bytes
  static constexpr size_t kSize = 72;
  uint32_t start = 0, size = 0;
  std::array<DRIVE_PAIR40, 32> drives{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, start), v(4, size), v(8, drives);
  }
};
static_assert(wire::laid_out<SPAN40>(72));

struct DISK_SPAN40 {  // a span of the drive-stored 40-LD form: 40 bytes, drives as channel * 16 + target
  static constexpr size_t kSize = 40;
  uint32_t start = 0, size = 0;
  std::array<uint8_t, 32> drives{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, start), v(4, size), v(8, drives);
  }
};
static_assert(wire::laid_out<DISK_SPAN40>(40));

template <class Span, size_t Spans>
struct LD_RECORD_T {
  static constexpr size_t kSize = LD_HEADER::kSize + Spans * Span::kSize;
  static constexpr size_t kSpans = Spans;
  LD_HEADER header;
  std::array<Span, Spans> spans{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, header), v(8, spans);
  }
};
using LD_RECORD4 = LD_RECORD_T<SPAN8, 4>;              // 104 bytes
using LD_RECORD8 = LD_RECORD_T<SPAN8, 8>;              // 200 bytes
using LD_RECORD40 = LD_RECORD_T<SPAN40, 8>;            // 584 bytes
using DISK_LD_RECORD40 = LD_RECORD_T<DISK_SPAN40, 8>;  // 328 bytes
static_assert(wire::laid_out<LD_RECORD4>(104) && wire::laid_out<LD_RECORD8>(200));
static_assert(wire::laid_out<LD_RECORD40>(584) && wire::laid_out<DISK_LD_RECORD40>(328));

template <class LdRecord>
struct CONFIG_8LD_T {
  static constexpr size_t kDeviceTable = 4 + 8 * LdRecord::kSize;
  static constexpr size_t kSize = kDeviceTable + 5 * SLOTS_PER_CHANNEL * DEVICE_TABLE_ENTRY::kSize;
  uint8_t ld_count = 0;  // 0-8
  std::array<uint8_t, 3> reserved{};
  std::array<LdRecord, 8> lds{};
  std::array<DEVICE_TABLE_ENTRY, 75> devices{};  // channel c, slot s at 15 * c + s
  template <class V>
  constexpr void visit(V& v) {
    v(0, ld_count), v(1, reserved), v(4, lds), v(kDeviceTable, devices);
  }
};
using KestRAID_Config4 = CONFIG_8LD_T<LD_RECORD4>;  // 1,436 bytes, read 0x07, write 0x20
using KestRAID_Config8 = CONFIG_8LD_T<LD_RECORD8>;  // 2,204 bytes, read 0x67, write 0x68
static_assert(wire::laid_out<KestRAID_Config4>(1436) && wire::laid_out<KestRAID_Config8>(2204));

struct KestRAID_Config40 {  // 25,412 bytes, 0xA1 sub-command 4 (read) and 13 (write)
  static constexpr size_t kDeviceTable = 23364;
  static constexpr size_t kSize = 25412;
  uint8_t ld_count = 0;  // 0-40
  std::array<uint8_t, 3> reserved{};
  std::array<LD_RECORD40, 40> lds{};
  std::array<DEVICE_TABLE_ENTRY, 256> devices{};  // row = channel * 16 + target
  template <class V>
  constexpr void visit(V& v) {
    v(0, ld_count), v(1, reserved), v(4, lds), v(kDeviceTable, devices);
  }
};
static_assert(wire::laid_out<KestRAID_Config40>(25412));

// The drive-stored copy of a 40-LD adapter (0xDF): 23,360 bytes, no count (the leading records whose first byte is
// neither 0xFF nor 0 are the logical drives).
struct KestRAID_DiskConfig {
  static constexpr size_t kDeviceTable = 13120;
  static constexpr size_t kSize = 23360;
  std::array<DISK_LD_RECORD40, 40> lds{};
  std::array<DEVICE_TABLE_ENTRY, 256> devices{};
  std::array<uint8_t, 8192> unused{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, lds), v(kDeviceTable, devices), v(15168, unused);
  }
  // The number of leading logical-drive records in use.
  size_t count_lds() const;
};
static_assert(wire::laid_out<KestRAID_DiskConfig>(23360));

// The drive-stored copy of an 8-LD adapter: 1,600 bytes, eight Config8 records, no count (leading records whose
// first byte is not 0xFF) and no device table.
struct KestRAID_DiskConfig8 {
  static constexpr size_t kSize = 1600;
  std::array<LD_RECORD8, 8> lds{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, lds);
  }
  size_t count_lds() const;
};
static_assert(wire::laid_out<KestRAID_DiskConfig8>(1600));

inline size_t KestRAID_DiskConfig::count_lds() const {
  size_t n = 0;
  while (n < lds.size() && lds[n].header.span_count != 0xFF && lds[n].header.span_count != 0) ++n;
  return n;
}

inline size_t KestRAID_DiskConfig8::count_lds() const {
  size_t n = 0;
  while (n < lds.size() && lds[n].header.span_count != 0xFF) ++n;
  return n;
}

}  // namespace kest
