// Adapter reply records, as they appear in the data area of the packet (offset 36). Little-endian, offsets exact.
// Bytes that no reader uses are kept as reserved_* fields, so every record decodes and encodes losslessly.
// Layout choices where the readers of the three deliverables disagree are explained in protocol/README.md.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/device_slots.h"
#include "protocol/opcodes.h"
#include "protocol/record.h"

namespace kest {

// 4-character (or longer) text fields carry no terminator; exactly n characters are copied.
template <size_t N>
std::string text_field(const std::array<char, N>& f, size_t n = N) {
  return std::string(f.data(), n < N ? n : N);
}

// Enquiry of an 8-LD adapter: opcode 0x05 answers the first 152 bytes, opcode 0x04 the long form of 168.
struct KestRAID_Enquiry {
  static constexpr size_t kSize = 168;
  static constexpr size_t kShortSize = 152;
  uint8_t max_commands = 0;
  uint8_t rebuild_rate = 0;
  uint8_t reserved_2 = 0;
  uint8_t channel_count = 0;
  std::array<char, 4> firmware_version{};
  std::array<uint8_t, 3> reserved_8{};
  uint8_t dram_mb = 0;
  uint8_t flush_interval = 0;  // cache flush interval, seconds; travels to Enquiry3 +133
  std::array<char, 4> bios_version{};
  uint8_t reserved_17 = 0;
  uint8_t sense_counter = 0;   // raised when the adapter logs new sense data
  uint8_t config_counter = 0;  // configuration change counter (view-only sessions watch it)
  uint8_t change_counter = 0;  // drive-inserted / general change counter (all sessions watch it)
  uint8_t inserted_drive = 0;  // bits 4-7 channel, 0-3 target
  uint8_t battery_status = 0;
  uint8_t reserved_23 = 0;
  uint8_t ld_count = 0;
  uint8_t ld_bitmap = 0;     // bit l: logical drive l under reconstruction
  uint16_t result_bits = 0;  // 2-bit operation result of logical drive l at bit 2 * l
  std::array<uint32_t, 8> ld_size{};
  std::array<uint8_t, 8> ld_property{};    // low nibble RAID level
  std::array<uint8_t, 8> ld_state{};       // low nibble 0 offline / 1 degraded / 2 optimal; 0x10 init, 0x20 check
  std::array<uint8_t, 75> device_state{};  // at channel * 15 + slot (slot 7 = target 15), nibbles new / previous
  uint8_t predictive_counter = 0;
  std::array<uint16_t, 5> format_bits{};  // per channel, bit t while a format runs on target t
  std::array<uint8_t, 6> reserved_162{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, max_commands), v(1, rebuild_rate), v(2, reserved_2), v(3, channel_count), v(4, firmware_version);
    v(8, reserved_8), v(11, dram_mb), v(12, flush_interval), v(13, bios_version), v(17, reserved_17);
    v(18, sense_counter), v(19, config_counter), v(20, change_counter), v(21, inserted_drive);
    v(22, battery_status), v(23, reserved_23), v(24, ld_count), v(25, ld_bitmap), v(26, result_bits);
    v(28, ld_size), v(60, ld_property), v(68, ld_state), v(76, device_state), v(151, predictive_counter);
    v(152, format_bits), v(162, reserved_162);
  }
  // The state byte of the drive at channel 0-4, target 0-15 (target 15 in slot 7); 0, the state of no drive, for
  // target 7, which has no slot, and for a place outside the table.
  uint8_t device_byte(int channel, int target) const {
    const int slot = slot_of_target(target);
    if (channel < 0 || channel >= 5 || slot < 0) return 0;
    return device_state[static_cast<size_t>(channel) * SLOTS_PER_CHANNEL + static_cast<size_t>(slot)];
  }
};
static_assert(wire::laid_out<KestRAID_Enquiry>(168));

// The seven event groups of KestRAID_Notify; each is headed by a counter raised once per event of its kind and holds
// the last event.
struct NotifyAdapterEvent {  // type 1 rebuild rate, 2 flush interval, 3 sense log, 4 change counter, 5 battery
  static constexpr size_t kSize = 4;
  uint8_t counter = 0, type = 0;
  uint16_t value = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, counter), v(1, type), v(2, value);
  }
};
static_assert(wire::laid_out<NotifyAdapterEvent>(4));
struct NotifyCounter {
  static constexpr size_t kSize = 4;
  uint8_t counter = 0;
  std::array<uint8_t, 3> reserved{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, counter), v(1, reserved);
  }
};
static_assert(wire::laid_out<NotifyCounter>(4));
struct NotifyLdEvent {  // event 3: the drive's reconstruction bit set when value is 4
  static constexpr size_t kSize = 4;
  uint8_t counter = 0, logical_drive = 0, event = 0, value = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, counter), v(1, logical_drive), v(2, event), v(3, value);
  }
};
static_assert(wire::laid_out<NotifyLdEvent>(4));
struct NotifyStateChange {  // logical drive or device index with its new and old state
  static constexpr size_t kSize = 4;
  uint8_t counter = 0, index = 0, new_state = 0, old_state = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, counter), v(1, index), v(2, new_state), v(3, old_state);
  }
};
static_assert(wire::laid_out<NotifyStateChange>(4));
struct NotifyIndexValue {  // bit number and flag, or index and value
  static constexpr size_t kSize = 4;
  uint8_t counter = 0, index = 0, value = 0, reserved = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, counter), v(1, index), v(2, value), v(3, reserved);
  }
};
static_assert(wire::laid_out<NotifyIndexValue>(4));

struct KestRAID_Notify {
  static constexpr size_t kSize = 44;
  uint32_t global_counter = 0;
  NotifyAdapterEvent adapter_event;  // +4
  NotifyCounter config_event;        // +8, its counter is the view-only change counter
  NotifyLdEvent ld_event;            // +12
  NotifyStateChange ld_state;        // +16
  NotifyStateChange device_state;    // +20
  NotifyIndexValue bit_event;        // +24
  NotifyIndexValue value_event;      // +28
  std::array<uint8_t, 12> reserved_32{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, global_counter), v(4, adapter_event), v(8, config_event), v(12, ld_event), v(16, ld_state);
    v(20, device_state), v(24, bit_event), v(28, value_event), v(32, reserved_32);
  }
};
static_assert(wire::laid_out<KestRAID_Notify>(44));

// Enquiry of a 40-LD adapter (0xA1 sub-command 0x0F, p2 2): 761 bytes.
struct KestRAID_Enquiry3 {
  static constexpr size_t kSize = 761;
  uint32_t header = 0;
  KestRAID_Notify notify;  // +4; +10 is the inserted drive, +12 the configuration change counter
  std::array<uint8_t, 84> reserved_48{};
  uint8_t rebuild_rate = 0;
  uint8_t flush_interval = 0;
  uint8_t sense_counter = 0;
  uint8_t change_counter = 0;
  uint8_t battery_status = 0;
  uint8_t ld_count = 0;
  std::array<uint8_t, 5> ld_bitmap{};      // logical drive l: byte l / 8, bit l % 8
  std::array<uint16_t, 5> result_words{};  // logical drive l: word l / 8, 2-bit code at bit 2 * (l % 8)
  std::array<uint32_t, 40> ld_size{};
  std::array<uint8_t, 40> ld_property{};
  std::array<uint8_t, 40> ld_state{};
  std::array<uint8_t, 256> device_state{};  // row = channel * 16 + target (see README for converted copies)
  std::array<uint16_t, 16> format_words{};  // per channel (bit t = target t): bit n % 16 of word n / 16
  std::array<uint8_t, 80> event_bytes{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, header), v(4, notify), v(48, reserved_48), v(132, rebuild_rate), v(133, flush_interval);
    v(134, sense_counter), v(135, change_counter), v(136, battery_status), v(137, ld_count), v(138, ld_bitmap);
    v(143, result_words), v(153, ld_size), v(313, ld_property), v(353, ld_state), v(393, device_state);
    v(649, format_words), v(681, event_bytes);
  }
  uint8_t config_counter() const { return notify.config_event.counter; }
  uint16_t inserted_drive() const { return notify.adapter_event.value; }
};
static_assert(wire::laid_out<KestRAID_Enquiry3>(761));

// An 8-LD enquiry in the 40-LD layout: the record zeroed, then the fields copied to their places and the 75 device
// bytes copied as they are (channel * 15 + slot).
void enquiry_to_enquiry3(const KestRAID_Enquiry& in, KestRAID_Enquiry3& out);

// Brings `copy` up to date with a fresh notify record: the global counter is taken over, and every group whose
// counter is exactly one above the copy's is taken over with its effect on the copy. Groups equal, lower or two and
// more above are left alone (the caller reads the whole enquiry then). Indexes outside the copy's tables change
// nothing. Returns the number of groups applied.
int apply_notify(const KestRAID_Notify& fresh, KestRAID_Enquiry3& copy);

// 0xA1 sub-command 0x0E: 1024 bytes.
struct KestRAID_ProductInfo {
  static constexpr size_t kSize = 1024;
  std::array<uint8_t, 8> reserved_0{};
  std::array<char, 16> firmware_version{};  // the console reads the first 4
  std::array<char, 16> bios_version{};
  std::array<char, 80> product_name{};
  uint8_t max_commands = 0;
  uint8_t channel_count = 0;
  uint8_t extra_channel_count = 0;
  uint8_t reserved_123 = 0;
  uint32_t board_signature = 0;
  uint16_t dram_mb = 0;
  uint16_t subsystem_id = 0;
  uint16_t subsystem_vendor_id = 0;
  std::array<uint8_t, 890> reserved_134{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, reserved_0), v(8, firmware_version), v(24, bios_version), v(40, product_name), v(120, max_commands);
    v(121, channel_count), v(122, extra_channel_count), v(123, reserved_123), v(124, board_signature);
    v(128, dram_mb), v(130, subsystem_id), v(132, subsystem_vendor_id), v(134, reserved_134);
  }
};
static_assert(wire::laid_out<KestRAID_ProductInfo>(1024));

// 0x0C on 8-LD adapters: 1024 bytes. Its first 168 bytes carry the adapter's enquiry.
struct KestRAID_BoardInfo {
  static constexpr size_t kSize = 1024;
  KestRAID_Enquiry enquiry;
  std::array<uint8_t, 4> reserved_168{};
  uint16_t subsystem_id = 0;
  uint16_t subsystem_vendor_id = 0;
  uint32_t board_signature = 0;
  std::array<uint8_t, 80> reserved_180{};
  uint32_t board_value = 0;
  std::array<uint8_t, 760> reserved_264{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, enquiry), v(168, reserved_168), v(172, subsystem_id), v(174, subsystem_vendor_id);
    v(176, board_signature), v(180, reserved_180), v(260, board_value), v(264, reserved_264);
  }
};
static_assert(wire::laid_out<KestRAID_BoardInfo>(1024));

// One entry of the extended sense log (0xB2).
struct SenseEntry {
  static constexpr size_t kSize = 40;
  uint8_t second = 0, minute = 0, hour = 0, day = 0, month = 0, year = 0;  // year - 2000
  uint8_t cdb_length = 0;
  uint8_t reserved_7 = 0;
  uint8_t channel = 0, target = 0;
  std::array<uint8_t, 12> cdb{};
  std::array<uint8_t, 18> sense{};  // fixed format: [2] sense key, [12] ASC, [13] ASCQ
  template <class V>
  constexpr void visit(V& v) {
    v(0, second), v(1, minute), v(2, hour), v(3, day), v(4, month), v(5, year), v(6, cdb_length);
    v(7, reserved_7), v(8, channel), v(9, target), v(10, cdb), v(22, sense);
  }
  bool empty() const { return second == 0xFF || minute == 0xFF; }
};
static_assert(wire::laid_out<SenseEntry>(40));

// One entry of the older sense log (0x53).
struct OldSenseEntry {
  static constexpr size_t kSize = 16;
  uint8_t channel = 0, target = 0;
  std::array<uint8_t, 14> sense{};  // first 14 sense bytes: [2] sense key, [12] ASC, [13] ASCQ
  template <class V>
  constexpr void visit(V& v) {
    v(0, channel), v(1, target), v(2, sense);
  }
  bool empty() const { return channel == 0xFF || target == 0xFF; }
};
static_assert(wire::laid_out<OldSenseEntry>(16));

inline constexpr size_t SENSE_LOG_ENTRIES = 5;
inline constexpr uint8_t SENSE_ASC_FAILURE_PREDICTED = 0x5D;

// Extended sense log: byte 0 the ring index (the entry to be written next, 0-4; above 4 nothing valid).
struct KestRAID_SenseLog {
  static constexpr size_t kSize = 201;
  uint8_t ring_index = 0;
  std::array<SenseEntry, 5> entries{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, ring_index), v(1, entries);
  }
};
static_assert(wire::laid_out<KestRAID_SenseLog>(201));

// Older sense log: same 201 bytes, 81 of them used.
struct KestRAID_SenseLogOld {
  static constexpr size_t kSize = 201;
  uint8_t ring_index = 0;
  std::array<OldSenseEntry, 5> entries{};
  std::array<uint8_t, 120> reserved_81{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, ring_index), v(1, entries), v(81, reserved_81);
  }
};
static_assert(wire::laid_out<KestRAID_SenseLogOld>(201));

// Length of a command descriptor block by its opcode group.
inline constexpr size_t cdb_length_for_opcode(uint8_t opcode) {
  return opcode <= 0x1F ? 6 : opcode <= 0x6F ? 10 : 12;
}

// GET_STATISTICS (0xC3): six arrays of u32 cumulative counters, one per logical drive. 40-LD adapters answer 40 per
// array (960 bytes), 8-LD adapters 8 per array (192 bytes); the struct keeps the 40-drive layout for both. Arrays 0
// and 1 count reads and writes, arrays 2 and 3 the data read and written in 512-byte blocks (not kilobytes: readers
// halve them), arrays 4 and 5 count reads and writes served from the cache.
inline constexpr size_t STAT_READS = 0, STAT_WRITES = 1, STAT_READ_BLOCKS = 2, STAT_WRITE_BLOCKS = 3;
inline constexpr uint32_t STAT_BLOCK_BYTES = 512;
inline constexpr uint32_t STAT_BLOCKS_PER_KB = 1024 / STAT_BLOCK_BYTES;
struct KestRAID_Statistics {
  static constexpr size_t kSize = 960;
  static constexpr size_t kShortSize = 192;
  std::array<std::array<uint32_t, 40>, 6> counters{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, counters);
  }
};
static_assert(wire::laid_out<KestRAID_Statistics>(960));
// The reply length for an adapter kind.
inline constexpr size_t statistics_size(ADAPTER_KIND k) {
  return k == ADAPTER_KIND::LD40 ? KestRAID_Statistics::kSize : KestRAID_Statistics::kShortSize;
}
// Reads the form of `kind`; false when `in` is shorter than that form.
bool decode_statistics(std::span<const uint8_t> in, ADAPTER_KIND kind, KestRAID_Statistics& out);
// Writes the form of `kind` (counters of drives 8-39 are not sent by an 8-LD adapter); false when out is short.
bool encode_statistics(const KestRAID_Statistics& in, ADAPTER_KIND kind, std::span<uint8_t> out);

// 0xA4 sub-command 0x0F: bit n (byte n / 8, bit n % 8) for device row n = channel * 16 + target.
struct KestRAID_PredictiveBitmap {
  static constexpr size_t kSize = 32;
  std::array<uint8_t, 32> bits{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, bits);
  }
  bool test(size_t row) const { return row < 256 && (bits[row / 8] >> (row % 8)) & 1; }
  void set(size_t row, bool on) {
    if (row >= 256) return;
    if (on)
      bits[row / 8] = static_cast<uint8_t>(bits[row / 8] | (1u << (row % 8)));
    else
      bits[row / 8] = static_cast<uint8_t>(bits[row / 8] & ~(1u << (row % 8)));
  }
};
static_assert(wire::laid_out<KestRAID_PredictiveBitmap>(32));

// 0x65 with p1 1 (and the server command 0xDD): one u32 per channel, bit 2 * target marks a predicted failure.
struct KestRAID_PredictiveFlags {
  static constexpr size_t kSize = 12;
  std::array<uint32_t, 3> channel_words{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, channel_words);
  }
};
static_assert(wire::laid_out<KestRAID_PredictiveFlags>(12));

}  // namespace kest
