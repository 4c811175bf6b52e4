// The adapter's logs as its readers see them: one ring of five sense entries shown in the extended form (0xB2), the
// older form (0x53) and the device log (0x69 / 0x93); the failure history (0x92 narrow, 0xAF wide); the
// statistics counters (0xC3); the defect list (0x57, reset by 0xB1).
#include <cmath>
#include <memory>

#include "protocol/service_records.h"
#include "simulator/commands.h"

namespace kest::sim {

uint8_t op_sense_log(Cmd& c) {
  KestRAID_SenseLog log;
  log.ring_index = c.a.sense_index;
  for (size_t i = 0; i < 5; ++i) {
    const SenseRecord& r = c.a.sense_ring[i];
    SenseEntry& e = log.entries[i];
    if (!r.used) {
      e.second = e.minute = 0xFF;
      continue;
    }
    e.second = r.stamp[0], e.minute = r.stamp[1], e.hour = r.stamp[2];
    e.day = r.stamp[3], e.month = r.stamp[4], e.year = r.stamp[5];
    e.cdb_length = r.cdb_length;
    e.channel = r.channel;
    e.target = r.target;
    e.cdb = r.cdb;
    e.sense = r.sense;
  }
  return reply(c, log);
}

uint8_t op_sense_log_old(Cmd& c) {
  KestRAID_SenseLogOld log;
  log.ring_index = c.a.sense_index;
  for (size_t i = 0; i < 5; ++i) {
    const SenseRecord& r = c.a.sense_ring[i];
    OldSenseEntry& e = log.entries[i];
    if (!r.used) {
      e.channel = e.target = 0xFF;
      continue;
    }
    e.channel = r.channel;
    e.target = r.target;
    std::copy_n(r.sense.begin(), e.sense.size(), e.sense.begin());
  }
  return reply(c, log);
}

uint8_t op_device_log(Cmd& c) {
  KestRAID_DeviceLog log;
  log.ring_index = c.a.sense_index;
  for (size_t i = 0; i < 5; ++i) {
    const SenseRecord& r = c.a.sense_ring[i];
    if (!r.used) continue;
    log.entries[i].channel = r.channel;
    log.entries[i].target = r.target;
    log.entries[i].sense = r.sense;
  }
  return reply(c, log);
}

namespace {

template <class History>
uint8_t fail_history(Cmd& c) {
  History h;
  for (size_t ch = 0; ch < History::kChannels; ++ch)
    for (size_t t = 0; t < 16; ++t) {
      const Device& d = c.a.dev(static_cast<int>(ch * 16 + t));
      h.error_history[ch][t].set(d.parity_errors, d.command_timeouts, d.throttle_timeouts);
    }
  h.ring_index = c.a.failure_index;
  for (size_t i = 0; i < FAIL_HISTORY_ENTRIES; ++i)
    h.entries[i] = FailureEntry{static_cast<uint8_t>(c.a.failures[i] >> 8), static_cast<uint8_t>(c.a.failures[i])};
  return reply(c, h);
}

}  // namespace

uint8_t op_fail_history(Cmd& c) {
  return c.op == OP_FAIL_HISTORY_WIDE ? fail_history<KestRAID_FailHistory>(c)
                                      : fail_history<KestRAID_FailHistoryNarrow>(c);
}

// Six cumulative counters per logical drive: reads, writes, 512-byte blocks read, blocks written, reads and writes
// served from the cache. 8-LD adapters answer eight per array (192 bytes).
uint8_t op_statistics(Cmd& c) {
  auto s = std::make_unique<KestRAID_Statistics>();
  for (size_t l = 0; l < c.a.lds.size() && l < 40; ++l)
    for (size_t k = 0; k < 6; ++k)
      s->counters[k][l] = static_cast<uint32_t>(std::fmod(std::floor(c.a.lds[l].counters[k]), 4294967296.0));
  std::fill(c.data.begin(), c.data.end(), uint8_t{0});
  std::vector<uint8_t> out(statistics_size(c.a.kind));
  encode_statistics(*s, c.a.kind, out);
  return reply_bytes(c, out);
}

// 0x57 p1 5: the defect list, 128 u32 (the count first).
uint8_t op_defect_list(Cmd& c) {
  if (c.p[0] != 5) return ST_INVALID;
  std::array<uint8_t, 512> b{};
  const size_t n = std::min<size_t>(c.a.defects.size(), 127);
  wire::put_le32(b.data(), static_cast<uint32_t>(n));
  for (size_t i = 0; i < n; ++i) wire::put_le32(&b[4 + 4 * i], c.a.defects[i]);
  return reply_bytes(c, b);
}

// 0xB1: p1 0 reads the list's count and capacity; p1 1 with the words -1 and 1 empties it.
uint8_t op_defect_list_reset(Cmd& c) {
  if (c.p[0] == 0) {
    std::array<uint8_t, 8> b{};
    wire::put_le32(b.data(), static_cast<uint32_t>(c.a.defects.size()));
    wire::put_le32(b.data() + 4, 127);
    return reply_bytes(c, b);
  }
  if (c.p[0] != 1 || c.data.size() < 8) return ST_INVALID;
  if (wire::get_le32(c.data.data()) != 0xFFFFFFFFu || wire::get_le32(c.data.data() + 4) != 1) return ST_INVALID;
  c.a.defects.clear();
  return ST_OK;
}

}  // namespace kest::sim
