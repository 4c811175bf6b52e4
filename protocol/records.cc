/*
 * Keeps adapter state in the 40-drive layout for both kinds of adapter. A full enquiry, converted
 * if it came in the 8-drive form, gives the baseline copy; notify records then change it event by
 * event, the counters stored in the copy deciding which events are new. Statistics likewise have
 * one 40-column table in memory and take the 8-column form only on the wire.
 */
#include "protocol/records.h"

namespace kest {

void enquiry_to_enquiry3(const KestRAID_Enquiry& in, KestRAID_Enquiry3& out) {
  out = KestRAID_Enquiry3{};
  out.notify.config_event.counter = in.config_counter;  // +12
  out.rebuild_rate = in.rebuild_rate;
  out.flush_interval = in.flush_interval;
  out.sense_counter = in.sense_counter;
  out.change_counter = in.change_counter;
  out.battery_status = in.battery_status;
  out.ld_count = in.ld_count;
  out.ld_bitmap[0] = in.ld_bitmap;
  out.result_words[0] = in.result_bits;
  for (size_t n = 0; n < 8; ++n) {
    out.ld_size[n] = in.ld_size[n];
    out.ld_property[n] = in.ld_property[n];
    out.ld_state[n] = in.ld_state[n];
  }
  // Channel 1, slot 2 lands at 17, not at row 18 as in the 40-LD numbering, so a reader must know
  // which kind of adapter filled the copy.
  for (size_t i = 0; i < in.device_state.size(); ++i) out.device_state[i] = in.device_state[i];
}

namespace {

// An event is applied only when its group counter is exactly one ahead (modulo 256).
bool next_event(uint8_t fresh, uint8_t copy) {
  // The cast wraps the int difference: fresh 0 after copy 255 gives -255, which becomes 1.
  return static_cast<uint8_t>(fresh - copy) == 1;
}

uint8_t nibbles(uint8_t new_state, uint8_t old_state) {
  return static_cast<uint8_t>((old_state << 4) | (new_state & 0x0F));
}

}  // namespace

int apply_notify(const KestRAID_Notify& fresh, KestRAID_Enquiry3& copy) {
  KestRAID_Notify& mine = copy.notify;
  int applied = 0;
  // Taken over even when groups below are skipped, so equal global counters do not prove the copy
  // complete.
  mine.global_counter = fresh.global_counter;

  if (next_event(fresh.adapter_event.counter, mine.adapter_event.counter)) {
    const auto& e = fresh.adapter_event;
    switch (e.type) {
      case 1:
        copy.rebuild_rate = static_cast<uint8_t>(e.value);
        break;
      case 2:
        copy.flush_interval = static_cast<uint8_t>(e.value);
        break;
      case 3:
        ++copy.sense_counter;
        break;
      case 4:
        ++copy.change_counter;
        break;
      case 5:
        copy.battery_status = static_cast<uint8_t>(e.value);
        break;
      // An unknown type still has its counter stored below; otherwise the next adapter event would
      // look two ahead and be skipped.
      default:
        break;
    }
    mine.adapter_event = e;
    ++applied;
  }
  if (next_event(fresh.config_event.counter, mine.config_event.counter)) {
    mine.config_event = fresh.config_event;
    ++applied;
  }
  if (next_event(fresh.ld_event.counter, mine.ld_event.counter)) {
    const auto& e = fresh.ld_event;
    if (e.event == 3 && e.logical_drive < 40) {
      // Drive 13 is bit 5 of byte 1.
      uint8_t& byte = copy.ld_bitmap[e.logical_drive / 8];
      const uint8_t bit = static_cast<uint8_t>(1u << (e.logical_drive % 8));
      byte = static_cast<uint8_t>(e.value == 4 ? (byte | bit) : (byte & ~bit));
    }
    mine.ld_event = e;
    ++applied;
  }
  if (next_event(fresh.ld_state.counter, mine.ld_state.counter)) {
    const auto& e = fresh.ld_state;
    if (e.index < copy.ld_state.size()) copy.ld_state[e.index] = nibbles(e.new_state, e.old_state);
    mine.ld_state = e;
    ++applied;
  }
  if (next_event(fresh.device_state.counter, mine.device_state.counter)) {
    const auto& e = fresh.device_state;
    // Needs no range test: an 8-bit index cannot pass the 256 entries.
    copy.device_state[e.index] = nibbles(e.new_state, e.old_state);
    mine.device_state = e;
    ++applied;
  }
  if (next_event(fresh.bit_event.counter, mine.bit_event.counter)) {
    const auto& e = fresh.bit_event;
    // Index 37 is bit 5 of word 2, and 255 still falls in the last of the 16 words.
    uint16_t& word = copy.format_words[e.index / 16];
    const uint16_t bit = static_cast<uint16_t>(1u << (e.index % 16));
    word = static_cast<uint16_t>(e.value == 1 ? (word | bit) : (word & ~bit));
    mine.bit_event = e;
    ++applied;
  }
  if (next_event(fresh.value_event.counter, mine.value_event.counter)) {
    const auto& e = fresh.value_event;
    if (e.index < copy.event_bytes.size()) copy.event_bytes[e.index] = e.value;
    mine.value_event = e;
    ++applied;
  }
  return applied;
}

bool decode_statistics(std::span<const uint8_t> in, ADAPTER_KIND kind, KestRAID_Statistics& out) {
  out = KestRAID_Statistics{};
  if (kind == ADAPTER_KIND::LD40) return wire::decode(in, out);
  if (in.size() < KestRAID_Statistics::kShortSize) return false;
  // The short form packs 8 counters to an array: array 2, drive 3 lies at byte 76 here but at 332
  // in the full record, so a plain record decode would mix up the arrays.
  for (size_t k = 0; k < 6; ++k)
    for (size_t d = 0; d < 8; ++d) out.counters[k][d] = wire::get_le32(in, k * 32 + d * 4);
  return true;
}

bool encode_statistics(const KestRAID_Statistics& in, ADAPTER_KIND kind, std::span<uint8_t> out) {
  if (kind == ADAPTER_KIND::LD40) return wire::encode(in, out);
  // In a longer `out` the bytes from 192 on stay untouched.
  if (out.size() < KestRAID_Statistics::kShortSize) return false;
  for (size_t k = 0; k < 6; ++k)
    for (size_t d = 0; d < 8; ++d) wire::put_le32(out, k * 32 + d * 4, in.counters[k][d]);
  return true;
}

}  // namespace kest
