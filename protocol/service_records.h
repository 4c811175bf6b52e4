// The monitor service's own adapter records: KestRAID_DeviceLog (opcodes 0x69 and 0x93, 101 bytes) and
// KestRAID_FailHistory (0xAF, 150 bytes, four channels; 0x92 answers the narrow form of 118 bytes with three).
// Little-endian; adapters answer any asked length, truncated or zero-padded, as for every other record.
#pragma once

#include <array>
#include <cstdint>

#include "protocol/record.h"

namespace kest {

// One entry of the device log: the drive and the first 18 bytes of its fixed-format sense data
// ([2] bits 0-3 sense key, [12] ASC, [13] ASCQ). Channel and target 0xFF mark an entry never written.
struct DeviceLogEntry {
  static constexpr size_t kSize = 20;
  uint8_t channel = 0xFF, target = 0xFF;
  std::array<uint8_t, 18> sense{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, channel), v(1, target), v(2, sense);
  }
};
static_assert(wire::laid_out<DeviceLogEntry>(20));

// Byte 0 is the ring index, the entry written next (0-4; a larger value means nothing valid is logged).
struct KestRAID_DeviceLog {
  static constexpr size_t kSize = 101;
  uint8_t ring_index = 0;
  std::array<DeviceLogEntry, 5> entries{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, ring_index), v(1, entries);
  }
};
static_assert(wire::laid_out<KestRAID_DeviceLog>(101));

// Error history of one target: first byte bits 4-7 parity errors and bits 0-3 command timeouts, second byte
// throttle timeouts.
struct ErrorHistoryEntry {
  static constexpr size_t kSize = 2;
  uint8_t counts = 0;
  uint8_t throttle_timeouts = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, counts), v(1, throttle_timeouts);
  }
  uint8_t parity_errors() const { return counts >> 4; }
  uint8_t command_timeouts() const { return counts & 0x0F; }
  void set(uint8_t parity, uint8_t timeouts, uint8_t throttle) {
    counts = static_cast<uint8_t>(((parity > 15 ? 15 : parity) << 4) | (timeouts > 15 ? 15 : timeouts));
    throttle_timeouts = throttle;
  }
};
static_assert(wire::laid_out<ErrorHistoryEntry>(2));

// One failure entry: first byte bit 7 valid, bits 3-6 target, bits 0-2 channel; second byte the reason code.
struct FailureEntry {
  static constexpr size_t kSize = 2;
  uint8_t drive = 0;
  uint8_t reason = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, drive), v(1, reason);
  }
  bool valid() const { return drive & 0x80; }
  uint8_t channel() const { return drive & 0x07; }
  uint8_t target() const { return (drive >> 3) & 0x0F; }
  static FailureEntry make(uint8_t channel, uint8_t target, uint8_t reason) {
    return FailureEntry{static_cast<uint8_t>(0x80 | ((target & 0x0F) << 3) | (channel & 0x07)), reason};
  }
};
static_assert(wire::laid_out<FailureEntry>(2));

// Reason codes of a failure entry (13 is the highest the adapters report).
enum FAIL_REASON : uint8_t {
  FAIL_UNKNOWN = 0,
  FAIL_MEDIA_ERROR = 1,
  FAIL_NON_MEDIA_ERROR = 2,
  FAIL_COMMAND_TIMEOUT = 3,
  FAIL_SELECT_TIMEOUT = 4,
  FAIL_BY_HOST = 5,
  FAIL_REASSIGNMENT = 6,
  FAIL_FAILED_COMMAND = 7,
  FAIL_FAILED_OTHERS = 8,
  FAIL_PARITY = 9,
  FAIL_GROSS = 10,
  FAIL_ILLEGAL_INSTRUCTION = 11,
  FAIL_UNEXPECTED_RESELECTION = 12,
  FAIL_CHANNEL_INACTIVE = 13,
};

inline constexpr size_t FAIL_HISTORY_ENTRIES = 10;

// Error history per channel (32 bytes, two per target), the ring index (the entry at which a walk over the ten
// starts, that is the oldest), ten failure entries and one byte nobody reads.
template <size_t Channels>
struct FAIL_HISTORY_T {
  static constexpr size_t kChannels = Channels;
  static constexpr size_t kRingIndex = Channels * 32;
  static constexpr size_t kSize = kRingIndex + 1 + FAIL_HISTORY_ENTRIES * FailureEntry::kSize + 1;
  std::array<std::array<ErrorHistoryEntry, 16>, Channels> error_history{};
  uint8_t ring_index = 0;
  std::array<FailureEntry, FAIL_HISTORY_ENTRIES> entries{};
  uint8_t reserved_end = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, error_history), v(kRingIndex, ring_index), v(kRingIndex + 1, entries), v(kSize - 1, reserved_end);
  }
};
using KestRAID_FailHistory = FAIL_HISTORY_T<4>;        // 150 bytes, opcode 0xAF
using KestRAID_FailHistoryNarrow = FAIL_HISTORY_T<3>;  // 118 bytes, opcode 0x92
static_assert(wire::laid_out<KestRAID_FailHistory>(150) && wire::laid_out<KestRAID_FailHistoryNarrow>(118));

}  // namespace kest
