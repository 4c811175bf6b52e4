/*
 * Keeps a simulated RAID adapter consistent as time passes and drives fail. advance_to moves the
 * clock from one due moment to the next and ends what falls due; a finished rebuild or operation,
 * like a drive failed through fail_drive, leads to update_states, which derives logical-drive
 * states from member disks and may bring in hot spares. Changes are first stored in the Adapter
 * and then announced through the event methods, which read the stored state back, so that order
 * matters. The two enquiry builders at the end pack the same state into the wire records.
 */
#include "simulator/model.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace kest::sim {

// Disks pack two states into one byte, the previous one in the high nibble and the current one in
// the low nibble. Other devices have no such history and report only whether they are present, and
// a position without a device reads as 0.
uint8_t Device::enquiry_byte() const {
  if (type == DevType::none) return 0;
  if (type != DevType::disk) return present ? 0x11 : 0x10;
  return static_cast<uint8_t>((prev_state << 4) | (state & 0x0F));
}

uint32_t LogicalDrive::size_sectors() const {
  uint64_t total = 0;
  const uint32_t dps = drives_per_span();
  // Every level except RAID 0 gives up one drive per span, unless the span has a single drive.
  // Four members of 1000 sectors hold 3000 at RAID 5 and 4000 at RAID 0. The member count comes
  // from the first span and is applied to all of them.
  const uint32_t data = raid == 0 ? dps : (dps > 1 ? dps - 1 : dps);
  for (const auto& s : spans) total += static_cast<uint64_t>(s.size) * data;
  // The sum is kept in 64 bits and capped, so a very large drive reports the highest 32-bit value
  // instead of wrapping to a small one.
  return static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

bool LogicalDrive::uses(int row) const {
  for (const auto& s : spans)
    for (uint8_t r : s.rows)
      if (r == row) return true;
  return false;
}

uint8_t LogicalDrive::state_byte() const {
  // A running operation hides a held one. Reconstruction sets no bits here; the enquiries report
  // it through recon_bits instead.
  OpKind shown = op != OpKind::none ? op : held_op;
  uint8_t bits = shown == OpKind::init                              ? OPBITS_INIT
                 : (shown == OpKind::check || shown == OpKind::bgi) ? OPBITS_CHECK
                                                                    : 0;
  return static_cast<uint8_t>(bits | (state & 0x0F));
}

// A notify group has room for one event. A second event before the next poll overwrites the fields
// of the first, and only the counters show that more than one happened.
void Adapter::event_adapter(uint8_t type, uint16_t value) {
  auto& e = notify.adapter_event;
  ++e.counter;
  e.type = type;
  e.value = value;
  ++notify.global_counter;
}

void Adapter::event_config() {
  ++notify.config_event.counter;
  ++notify.global_counter;
}

void Adapter::event_ld(int ld, uint8_t event, uint8_t value) {
  auto& e = notify.ld_event;
  ++e.counter;
  e.logical_drive = static_cast<uint8_t>(ld);
  e.event = event;
  e.value = value;
  ++notify.global_counter;
}

void Adapter::event_ld_state(int ld) {
  // The group carries the whole state byte: low nibble the state, "old" nibble the operation bits, so that a reader
  // applying it rebuilds exactly the enquiry's byte.
  const uint8_t b = lds[static_cast<size_t>(ld)].state_byte();
  auto& e = notify.ld_state;
  ++e.counter;
  e.index = static_cast<uint8_t>(ld);
  e.new_state = b & 0x0F;
  e.old_state = b >> 4;
  ++notify.global_counter;
}

// Call this after the device has changed, since it sends the enquiry byte as it stands now.
void Adapter::event_device(int row) {
  const Device& d = dev(row);
  const uint8_t b = d.enquiry_byte();
  auto& e = notify.device_state;
  ++e.counter;
  e.index = static_cast<uint8_t>(row);
  e.new_state = b & 0x0F;
  e.old_state = b >> 4;
  ++notify.global_counter;
}

void Adapter::event_format_bit(int row, bool on) {
  auto& e = notify.bit_event;
  ++e.counter;
  e.index = static_cast<uint8_t>(row);
  e.value = on ? 1 : 0;
  ++notify.global_counter;
}

void Adapter::set_device_state(int row, uint8_t state) {
  Device& d = dev(row);
  // Setting the same state again must do nothing: it would copy the current state over prev_state,
  // losing the real previous one, and raise an event for no change.
  if (d.state == state) return;
  d.prev_state = d.state;
  d.state = state;
  event_device(row);
}

std::array<uint8_t, 6> Env::stamp() const {
  const std::time_t t = static_cast<std::time_t>(wall_base + now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // The year is held within 0 to 254, so dates before 2000 give 0 and those after 2254 give 254.
  const int year = tm.tm_year + 1900 - 2000;
  return {static_cast<uint8_t>(tm.tm_sec),     static_cast<uint8_t>(tm.tm_min),
          static_cast<uint8_t>(tm.tm_hour),    static_cast<uint8_t>(tm.tm_mday),
          static_cast<uint8_t>(tm.tm_mon + 1), static_cast<uint8_t>(year < 0 ? 0 : year > 254 ? 254 : year)};
}

double rate_factor(const Adapter& a) {
  // A rate of 30 gives 0.3, so a 60 second rebuild takes 200 seconds. Rate 0 counts as 1, which
  // keeps the divisions by this factor finite.
  return std::max<int>(a.rebuild_rate, 1) / 100.0;
}

namespace {

// A rebuilding disk does not count as a good member, so its logical drive stays degraded until the
// rebuild has ended.
bool member_ok(const Adapter& a, int row) {
  const Device& d = a.dev(row);
  return d.present && d.is_disk() && d.state == DS_ONLINE;
}

uint8_t derive_state(const Adapter& a, const LogicalDrive& ld) {
  uint8_t worst = LD_OPTIMAL;
  for (const auto& s : ld.spans) {
    int missing = 0;
    for (uint8_t r : s.rows)
      if (!member_ok(a, r)) ++missing;
    uint8_t st = LD_OPTIMAL;
    // Redundancy covers one missing member per span. Two spans that each miss one leave the drive
    // degraded, while two missing in the same span take it offline.
    if (missing > 0) st = (ld.raid == 0 || missing > 1) ? LD_OFFLINE : LD_DEGRADED;
    // Taking the minimum as the worst state relies on the wire codes rising from offline through
    // degraded to optimal.
    worst = std::min(worst, st);
  }
  return worst;
}

// Highest sector a logical drive uses on a row (start + size of its spans there).
uint32_t extent_on(const Adapter& a, int row) {
  uint32_t end = 0;
  for (const auto& ld : a.lds)
    for (const auto& s : ld.spans)
      for (uint8_t r : s.rows)
        if (r == row) end = std::max(end, s.start + s.size);
  return end;
}

int find_spare(const Adapter& a, int ld, uint32_t needed) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int row = 0; row < kRows; ++row) {
      const Device& d = a.dev(row);
      if (!d.present || !d.is_disk() || d.state != DS_HOT_SPARE || d.capacity < needed) continue;
      // The first pass accepts only spares dedicated to this logical drive, stored as index + 1,
      // and the second only global ones. A spare dedicated to another drive is never taken, and
      // within a pass the lowest row wins.
      if (pass == 0 ? d.dedication == ld + 1 : d.dedication == 0) return row;
    }
  }
  return -1;
}

// Replaces at most one member per call and returns whether it did; update_states calls again for
// further ones. If the first member needing replacement finds no spare, the search stops there.
bool take_over(Adapter& a, int ld_index) {
  LogicalDrive& ld = a.lds[static_cast<size_t>(ld_index)];
  for (auto& s : ld.spans) {
    for (uint8_t& r : s.rows) {
      const Device& d = a.dev(r);
      if (d.is_disk() && d.present && (d.state == DS_ONLINE || d.state == DS_REBUILD)) continue;
      // The row is copied because the loops below overwrite r itself along with the other
      // references to the failed drive.
      const int failed = r;
      // The spare must reach the end of the last span on the failed drive across all logical
      // drives, not just this one, since it takes over every one of them.
      const int spare = find_spare(a, ld_index, extent_on(a, failed));
      if (spare < 0) return false;
      // The spare replaces the failed drive in every logical drive of that array.
      for (auto& other : a.lds)
        for (auto& os : other.spans)
          for (uint8_t& orow : os.rows)
            if (orow == failed) orow = static_cast<uint8_t>(spare);
      Device& sd = a.dev(spare);
      sd.dedication = 0;
      sd.rebuild_done = 0;
      a.set_device_state(spare, DS_REBUILD);
      a.event_config();
      return true;
    }
  }
  return false;
}

double op_duration(const Adapter& a, const Timing& t, OpKind k) {
  switch (k) {
    case OpKind::init:
      return t.init;
    case OpKind::check:
      return t.check / rate_factor(a);
    case OpKind::bgi:
      return t.bgi / rate_factor(a);
    case OpKind::recon:
      return t.reconstruct / rate_factor(a);
    default:
      return 1;
  }
}

// Where a running operation ends: 100 %, or earlier for a check that cannot correct what it finds.
double op_goal(const LogicalDrive& ld) {
  // A check due to end uncorrected stops at 60 %. With a check time of 60 seconds and a rebuild
  // rate of 30 it would run 200 seconds in full, so it fails after 120.
  return (ld.op == OpKind::check || ld.op == OpKind::bgi) && ld.next_check == CheckOutcome::uncorrected ? 60.0 : 100.0;
}

void apply_reconstruction(Adapter& a, LogicalDrive& ld) {
  // 0xFF for the level and 0 for the stripe mean that the value stays as it was. Added rows join
  // the first span only.
  if (ld.recon_level != 0xFF) ld.raid = ld.recon_level;
  if (ld.recon_stripe != 0) ld.stripe = ld.recon_stripe;
  if (!ld.recon_rows.empty() && !ld.spans.empty())
    for (uint8_t r : ld.recon_rows) ld.spans[0].rows.push_back(r);
  ld.recon_rows.clear();
  a.event_config();
}

// Slack for rounding in the stepped times and percentages, so that work which has in effect
// reached its end is treated as due.
constexpr double kEps = 1e-9;

}  // namespace

// A take-over rewrites member rows in other logical drives too, so their states are derived again
// in another pass, up to four in total.
void update_states(Adapter& a, const Env& env) {
  for (int pass = 0; pass < 4; ++pass) {
    bool again = false;
    for (size_t i = 0; i < a.lds.size(); ++i) {
      LogicalDrive& ld = a.lds[i];
      const uint8_t st = derive_state(a, ld);
      if (st != ld.state) {
        ld.state = st;
        a.event_ld_state(static_cast<int>(i));
        // Going offline fails any running operation. Becoming degraded fails all but a
        // reconstruction, which carries on.
        if (ld.op != OpKind::none && (st == LD_OFFLINE || (st != LD_OPTIMAL && ld.op != OpKind::recon)))
          end_op(a, env, static_cast<int>(i), RESULT_FAILED, ST_OP_FAILED);
      }
      if (ld.state == LD_DEGRADED && take_over(a, static_cast<int>(i))) again = true;
    }
    if (!again) break;
  }
}

void start_op(Adapter& a, const Env& env, int ld_index, OpKind kind) {
  LogicalDrive& ld = a.lds[static_cast<size_t>(ld_index)];
  const bool recon_held = ld.held_op == OpKind::recon;
  ld.held_op = OpKind::none;
  ld.hold_until = 0;
  // The state byte has no bits for a reconstruction, so the end of its hold needs an event of its
  // own.
  if (recon_held) a.event_ld(ld_index, 3, 0);
  ld.op = kind;
  ld.op_done = 0;
  // Any start cancels a pending automatic background initialisation.
  ld.bgi_due = -1;
  if (kind == OpKind::bgi) ld.bgi_state = 2;
  if (kind == OpKind::recon)
    a.event_ld(ld_index, 3, 4);
  else
    a.event_ld_state(ld_index);
  (void)env;
}

void end_op(Adapter& a, const Env& env, int ld_index, uint8_t result, uint8_t status) {
  LogicalDrive& ld = a.lds[static_cast<size_t>(ld_index)];
  const OpKind kind = ld.op;
  if (kind == OpKind::none) return;
  const bool full = result == RESULT_OK || result == RESULT_CORRECTED;
  // Only a completed operation records 100. One cut short at 99.7 % records 99, so it cannot be
  // mistaken for a finished one.
  const LastResult last{true, status, static_cast<uint8_t>(full ? 100 : std::min(99.0, std::floor(ld.op_done)))};
  if (kind == OpKind::init) ld.init_last = last;
  if (kind == OpKind::check || kind == OpKind::bgi) ld.check_last = last;
  if (kind == OpKind::recon) ld.recon_last = last;
  if (kind == OpKind::bgi) ld.bgi_state = 1;
  // A preset outcome serves one check only; the next one ends clean unless it is set again.
  if (kind == OpKind::check || kind == OpKind::bgi) ld.next_check = CheckOutcome::clean;
  ld.result = result;
  ld.op = OpKind::none;
  // Holding the same kind leaves the state byte's operation bits unchanged, so no event is sent
  // here. advance_to sends it when the hold runs out.
  ld.held_op = kind;
  ld.hold_until = env.now + env.timing.end_hold;
  if (kind == OpKind::recon && result == RESULT_OK) apply_reconstruction(a, ld);
  if (kind == OpKind::recon && result != RESULT_OK) {
    // Drives that were being added go back to ready.
    for (uint8_t r : ld.recon_rows)
      if (a.dev(r).state == DS_ONLINE) a.set_device_state(r, DS_READY);
    ld.recon_rows.clear();
  }
}

KeptSectors kept_sectors(const Adapter& a) {
  KeptSectors k;
  for (const Device& d : a.devices) k.runs += d.sectors.runs.size(), k.raw += d.sectors.raw.size();
  return k;
}

void fail_drive(Adapter& a, const Env& env, int row, uint8_t reason) {
  Device& d = a.dev(row);
  if (!d.is_disk() || d.state == DS_FAILED || d.state == DS_ABSENT) return;
  // The rebuild's progress is recorded as failed, capped at 99, before the state changes and the
  // drive stops counting as rebuilding.
  if (d.state == DS_REBUILD)
    d.rebuild_last = LastResult{true, ST_OP_FAILED, static_cast<uint8_t>(std::min(99.0, d.rebuild_done))};
  a.set_device_state(row, DS_FAILED);
  // The high byte is 0x80 plus the target shifted by 3 plus the channel. Row 18, channel 1 target
  // 2, gives 0x91, and with reason 5 the entry is 0x9105. The 0x80 keeps row 0 distinct from an
  // empty entry, which is 0.
  a.failures[a.failure_index] = static_cast<uint16_t>((0x80 | ((row % 16) << 3) | ((row / 16) & 7)) << 8 | reason);
  a.failure_index = static_cast<uint8_t>((a.failure_index + 1) % a.failures.size());
  update_states(a, env);
}

void add_sense(Adapter& a, const Env& env, int row, uint8_t key, uint8_t asc, uint8_t ascq,
               const std::vector<uint8_t>& cdb) {
  // The index points at the next slot to write, so once the ring is full the oldest entry is
  // replaced.
  SenseRecord& r = a.sense_ring[a.sense_index];
  r = SenseRecord{};
  r.used = true;
  r.channel = static_cast<uint8_t>(row / 16);
  r.target = static_cast<uint8_t>(row % 16);
  r.stamp = env.stamp();
  // Without a command from the caller the entry shows a READ(10) of 8 blocks at sector 0x1000.
  // Longer commands are cut to the 12 bytes the record holds.
  std::vector<uint8_t> c = cdb.empty() ? std::vector<uint8_t>{0x28, 0, 0, 0, 0x10, 0, 0, 0, 8, 0} : cdb;
  for (size_t i = 0; i < c.size() && i < r.cdb.size(); ++i) r.cdb[i] = c[i];
  r.cdb_length = static_cast<uint8_t>(cdb_length_for_opcode(r.cdb[0]));
  r.sense[0] = 0x70;
  r.sense[2] = key & 0x0F;
  r.sense[7] = 10;
  r.sense[12] = asc;
  r.sense[13] = ascq;
  a.sense_index = static_cast<uint8_t>((a.sense_index + 1) % a.sense_ring.size());
  ++a.sense_counter;
  a.event_adapter(3, 0);
}

// On entry env.now is the time to reach and t is the adapter's own time. Each round picks the
// largest step that passes no due moment, moves everything by it, then ends what is due.
void advance_to(Adapter& a, Env& env, double& t) {
  const double target = env.now;
  const double rate = rate_factor(a);
  const Timing& tm = env.timing;
  int guard = 0;
  while (t < target - kEps && guard++ < 100000) {
    double step = target - t;
    // Whether a device or logical drive has something under way that ends (or starts) at a time of its own; without
    // one, only the statistics move, and nothing can fall due (every device is looked at only here then).
    bool rebuilding = false, timed = false;
    for (const Device& d : a.devices) {
      if (d.state == DS_REBUILD && d.present) {
        rebuilding = true;
        // Time left for this rebuild: at 40 % done, with a 60 second rebuild and rate factor 0.3,
        // it is 120 seconds.
        step = std::min(step, (100.0 - d.rebuild_done) * tm.rebuild / (100.0 * rate));
      }
      if (d.job != JobKind::none) {
        timed = true;
        step = std::min(step, d.job_end - t);
      }
    }
    for (const LogicalDrive& ld : a.lds) {
      if (ld.op != OpKind::none || ld.held_op != OpKind::none || ld.bgi_due >= 0) timed = true;
      if (ld.op != OpKind::none) step = std::min(step, (op_goal(ld) - ld.op_done) * op_duration(a, tm, ld.op) / 100.0);
      if (ld.held_op != OpKind::none) step = std::min(step, ld.hold_until - t);
      if (ld.bgi_due >= 0) step = std::min(step, ld.bgi_due - t);
    }
    // A job or hold whose time has already passed gives a negative step. Zero keeps time from
    // running backwards and lets it end in this round.
    step = std::max(step, 0.0);
    // Move everything by step.
    if (rebuilding)
      for (Device& d : a.devices)
        if (d.state == DS_REBUILD && d.present) d.rebuild_done += step * 100.0 * rate / tm.rebuild;
    for (LogicalDrive& ld : a.lds) {
      if (ld.op != OpKind::none) ld.op_done += step * 100.0 / op_duration(a, tm, ld.op);
      if (ld.state != LD_OFFLINE) {
        const double blocks_per_io = ld.kb_per_io * STAT_BLOCKS_PER_KB;
        ld.counters[STAT_READS] += ld.reads_per_s * step;
        ld.counters[STAT_WRITES] += ld.writes_per_s * step;
        ld.counters[STAT_READ_BLOCKS] += ld.reads_per_s * blocks_per_io * step;
        ld.counters[STAT_WRITE_BLOCKS] += ld.writes_per_s * blocks_per_io * step;
        ld.counters[4] += ld.reads_per_s * step / 2;
        ld.counters[5] += ld.writes_per_s * step / 2;
      }
    }
    t += step;
    // The clock follows each step because end_op counts the hold from env.now, which must be the
    // moment the operation ended and not the final target.
    env.now = t;
    if (!rebuilding && !timed) continue;
    // End what is due.
    for (int row = 0; row < kRows; ++row) {
      Device& d = a.dev(row);
      if (d.state == DS_REBUILD && d.present && d.rebuild_done >= 100.0 - kEps) {
        d.rebuild_done = 100;
        d.rebuild_last = LastResult{true, ST_OK, 100};
        a.set_device_state(row, DS_ONLINE);
        a.event_config();
        // Runs after the disk is set online, so that its logical drives can return to optimal at
        // once.
        update_states(a, env);
      }
      if (d.job != JobKind::none && d.job_end <= t + kEps) {
        if (d.job == JobKind::format) {
          // The drive returns to the state it had before formatting, or to ready if that was
          // itself the format state.
          a.set_device_state(row, d.prev_state == DS_FORMAT ? DS_READY : d.prev_state);
          a.event_format_bit(row, false);
        }
        d.job = JobKind::none;
        d.job_sense_key = 0;
        ++d.job_serial;
      }
    }
    for (size_t i = 0; i < a.lds.size(); ++i) {
      LogicalDrive& ld = a.lds[i];
      const int li = static_cast<int>(i);
      if (ld.op != OpKind::none && ld.op_done >= op_goal(ld) - kEps) {
        // Set to the exact goal because end_op rounds down: a hair under 60 would otherwise be
        // recorded as 59.
        ld.op_done = op_goal(ld);
        if ((ld.op == OpKind::check || ld.op == OpKind::bgi) && ld.next_check == CheckOutcome::uncorrected)
          end_op(a, env, li, RESULT_FAILED, ST_OP_FAILED);
        else if ((ld.op == OpKind::check || ld.op == OpKind::bgi) && ld.next_check == CheckOutcome::corrected)
          end_op(a, env, li, RESULT_CORRECTED, ST_CORRECTED);
        else
          end_op(a, env, li, RESULT_OK, ST_OK);
        update_states(a, env);
      }
      if (ld.held_op != OpKind::none && ld.hold_until <= t + kEps) {
        const OpKind was = ld.held_op;
        // Cleared before the event, which reads the state byte and would otherwise still show the
        // held operation.
        ld.held_op = OpKind::none;
        if (was == OpKind::recon)
          a.event_ld(li, 3, 0);
        else
          a.event_ld_state(li);
      }
      if (ld.bgi_due >= 0 && ld.bgi_due <= t + kEps) {
        // The pending start is used up either way. If the drive is busy, not optimal or RAID 0 at
        // this moment, the start is dropped and not retried.
        ld.bgi_due = -1;
        if (ld.op == OpKind::none && ld.state == LD_OPTIMAL && ld.raid != 0) start_op(a, env, li, OpKind::bgi);
      }
    }
  }
  t = target;
  env.now = target;
}

namespace {

uint8_t recon_bits(const LogicalDrive& ld) {
  return (ld.op == OpKind::recon || ld.held_op == OpKind::recon) ? 1 : 0;
}

}  // namespace

KestRAID_Enquiry3 make_enquiry3(const Adapter& a) {
  KestRAID_Enquiry3 e;
  e.notify = a.notify;
  e.rebuild_rate = a.rebuild_rate;
  e.flush_interval = a.flush_interval;
  e.sense_counter = a.sense_counter;
  e.change_counter = a.change_counter;
  e.battery_status = a.battery_status;
  e.ld_count = static_cast<uint8_t>(a.lds.size());
  for (size_t l = 0; l < a.lds.size() && l < 40; ++l) {
    const LogicalDrive& ld = a.lds[l];
    if (recon_bits(ld)) e.ld_bitmap[l / 8] = static_cast<uint8_t>(e.ld_bitmap[l / 8] | (1u << (l % 8)));
    // Each word holds two result bits for eight logical drives, so drive 10 uses bits 4 and 5 of
    // word 1.
    e.result_words[l / 8] = static_cast<uint16_t>(e.result_words[l / 8] | ((ld.result & 3u) << (2 * (l % 8))));
    e.ld_size[l] = ld.size_sectors();
    e.ld_property[l] = ld.raid;
    e.ld_state[l] = ld.state_byte();
  }
  for (int row = 0; row < kRows; ++row) {
    const Device& d = a.dev(row);
    e.device_state[static_cast<size_t>(row)] = d.enquiry_byte();
    if (d.job == JobKind::format)
      e.format_words[static_cast<size_t>(row / 16)] =
          static_cast<uint16_t>(e.format_words[static_cast<size_t>(row / 16)] | (1u << (row % 16)));
  }
  return e;
}

KestRAID_Enquiry make_enquiry(const Adapter& a) {
  KestRAID_Enquiry e;
  e.max_commands = a.max_commands;
  e.rebuild_rate = a.rebuild_rate;
  e.channel_count = a.channels;
  for (size_t i = 0; i < 4; ++i) {
    // Versions fill exactly four characters, cut when longer and padded with spaces when shorter.
    e.firmware_version[i] = i < a.firmware.size() ? a.firmware[i] : ' ';
    e.bios_version[i] = i < a.bios.size() ? a.bios[i] : ' ';
  }
  e.dram_mb = static_cast<uint8_t>(std::min<int>(a.dram_mb, 255));
  e.flush_interval = a.flush_interval;
  e.sense_counter = a.sense_counter;
  e.config_counter = a.config_counter();
  e.change_counter = a.change_counter;
  e.inserted_drive = a.inserted_drive;
  e.battery_status = a.battery_status;
  e.ld_count = static_cast<uint8_t>(a.lds.size());
  for (size_t l = 0; l < a.lds.size() && l < 8; ++l) {
    const LogicalDrive& ld = a.lds[l];
    if (recon_bits(ld)) e.ld_bitmap = static_cast<uint8_t>(e.ld_bitmap | (1u << l));
    e.result_bits = static_cast<uint16_t>(e.result_bits | ((ld.result & 3u) << (2 * l)));
    e.ld_size[l] = ld.size_sectors();
    e.ld_property[l] = ld.raid;
    e.ld_state[l] = ld.state_byte();
  }
  for (int c = 0; c < kMaxChannels; ++c) {
    for (int t = 0; t < 16; ++t) {
      const int slot = slot_of_target(t);
      // This table has 15 places per channel for 16 targets; a target without a place is left out.
      if (slot < 0) continue;
      const Device& d = a.dev(c * 16 + t);
      e.device_state[static_cast<size_t>(c * 15 + slot)] = d.enquiry_byte();
      // Format bits go by target number, unlike the device states above, which go by slot.
      if (d.job == JobKind::format) e.format_bits[static_cast<size_t>(c)] |= static_cast<uint16_t>(1u << t);
    }
  }
  e.predictive_counter = a.predictive_counter;
  return e;
}

}  // namespace kest::sim
