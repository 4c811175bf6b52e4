// The statistics sampler: six cumulative counters per logical drive (GET_STATISTICS) turned into per-second rates.
#include <utility>

#include "kestsnmp/agent.h"

namespace kest::agent {

namespace {
constexpr uint64_t kMsPerSecond = 1000;

// `delta` counted over `period_ms`, per second (and per kilobyte for block counts); past 32 bits only under a very
// short period, where it saturates.
uint32_t per_second(uint32_t delta, uint32_t period_ms, uint32_t per_unit = 1) {
  const uint64_t rate = uint64_t{delta} * kMsPerSecond / (uint64_t{period_ms ? period_ms : 1} * per_unit);
  return rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate);
}
}  // namespace

// Rates per second over the sampler's period; the data counters (512-byte blocks) become kilobytes per second.
uint32_t next_rate(size_t k, uint32_t now, uint32_t before, uint32_t previous, uint32_t period_ms) {
  if (k <= STAT_WRITES) return now >= before ? per_second(now - before, period_ms) : previous;
  if (k <= STAT_WRITE_BLOCKS) return now >= before ? per_second(now - before, period_ms, STAT_BLOCKS_PER_KB) : previous;
  return per_second(now - before, period_ms);  // modulo 2^32, whatever the order
}

void stat_cycle(Sampling sampling) {
  Agent& g = agent();
  const int old_slot = g.sample_slot, new_slot = 1 - g.sample_slot;
  for (int a = 0; a < g.adapter_count; ++a) {
    const ADAPTER_KIND kind = g.kind(a);
    IOCTL_PACKET p;
    if (adapter_command(a, GET_STATISTICS, 0, 0, 0, static_cast<uint32_t>(statistics_size(kind)), p) != 0) {
      debug_msg("GET_STATISTICS failed");
      g.set_down(a);
      g.sample_gap[static_cast<size_t>(a)] = true;
      continue;
    }
    auto& slots = g.samples[static_cast<size_t>(a)];
    decode_statistics(p.data(), kind, slots[static_cast<size_t>(new_slot)]);
    // The selector moved on over a failed read, so the old slot is more than one period old: this sample is only a
    // new baseline and the rates keep their values.
    const bool after_gap = std::exchange(g.sample_gap[static_cast<size_t>(a)], false);
    if (sampling != Sampling::rates || after_gap) continue;
    const auto& now = slots[static_cast<size_t>(new_slot)].counters;
    const auto& before = slots[static_cast<size_t>(old_slot)].counters;
    std::lock_guard<std::mutex> hold(g.data_lock);
    ADAPTER_ROW& row = g.adapter(a);
    const int limit = max_lds(kind);
    const int count = row.ld_count < static_cast<uint32_t>(limit) ? static_cast<int>(row.ld_count) : limit;
    for (int l = 0; l < count; ++l) {
      for (size_t k = 0; k < 6; ++k) {
        const uint32_t n = now[k][static_cast<size_t>(l)], o = before[k][static_cast<size_t>(l)];
        uint32_t& rate =
            kind == ADAPTER_KIND::LD40 ? row.rates40[k][static_cast<size_t>(l)] : row.rates8[k][static_cast<size_t>(l)];
        rate = next_rate(k, n, o, rate, g.period_ms);
      }
    }
  }
  g.sample_slot = new_slot;
}

void stat_thread(Sampling sampling) {
  Agent& g = agent();
  if (sampling == Sampling::baseline) {
    g.sample_slot = 0;
    stat_cycle(Sampling::baseline);
    return;
  }
  do {
    stat_cycle(Sampling::rates);
  } while (g.pause());
}

}  // namespace kest::agent
