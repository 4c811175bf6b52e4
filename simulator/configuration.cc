// The configuration in its wire formats (Config4 / Config8 of 8-LD firmware, Config40, the drive-stored copies),
// checked configuration writes, and the logical-drive policies.
#include <algorithm>
#include <map>
#include <memory>

#include "protocol/config_records.h"
#include "simulator/commands.h"

namespace kest::sim {
namespace {

// Decides between the two wire families: Config40, which addresses drives by row, and the Config4
// / Config8 pair, which uses channel and target.
bool is40(const Adapter& a) {
  return a.kind == ADAPTER_KIND::LD40;
}

// State byte of a drive in a configuration device table. A format in progress shows the state it will return to.
uint8_t table_state(const Device& d) {
  if (d.type == DevType::none) return DS_ABSENT;
  // Tapes and other non-disks have no array state, so being present is all the table shows of
  // them.
  if (!d.is_disk()) return d.present ? DS_READY : DS_ABSENT;
  // Lets a configuration read during a format be written back unchanged: apply_written compares
  // the written byte with this same value.
  if (d.state == DS_FORMAT) return d.prev_state;
  return d.state;
}

DEVICE_TABLE_ENTRY table_entry(const Device& d) {
  DEVICE_TABLE_ENTRY e;
  // A dedication counts only for a hot spare; for other states a value left in the device is
  // hidden as 0.
  e.dedication = d.state == DS_HOT_SPARE ? d.dedication : 0;
  e.state = table_state(d);
  e.parameter = d.param;
  e.capacity = d.is_disk() ? d.capacity : 0;
  return e;
}

// The counts are passed in because fill_lds may have cut them; the header must agree with the
// spans and drives really written, not with the full logical drive.
LD_HEADER header_of(const LogicalDrive& ld, size_t spans, size_t dps) {
  LD_HEADER h;
  h.span_count = static_cast<uint8_t>(spans);
  h.raid_level = ld.raid;
  h.read_policy = ld.read_policy;
  h.stripe_size = ld.stripe;
  h.state = ld.state;
  h.write_policy = ld.write_policy;
  h.cache_policy = ld.cache_policy;
  h.drives_per_span = static_cast<uint8_t>(dps);
  return h;
}

// The unnamed second parameter only selects the overload for the format's pair type. Row 35
// becomes channel 2, target 3 here, and channel 0, row 35 in the 40-LD form.
DRIVE_PAIR pair_of(uint8_t row, DRIVE_PAIR) {
  return DRIVE_PAIR{static_cast<uint8_t>(row / 16), static_cast<uint8_t>(row % 16)};
}
DRIVE_PAIR40 pair_of(uint8_t row, DRIVE_PAIR40) {
  return DRIVE_PAIR40{0, row};
}

// The logical-drive records of any configuration format, cut to what the format holds.
template <class Config>
void fill_lds(Config& cfg, const Adapter& a, size_t max_lds, size_t max_dps) {
  using Rec = std::remove_reference_t<decltype(cfg.lds[0])>;
  using Pair = std::remove_reference_t<decltype(cfg.lds[0].spans[0].drives[0])>;
  // Logical drives beyond the format's limit are left out without an error, and the count matches
  // what is written.
  const size_t n = std::min(a.lds.size(), max_lds);
  cfg.ld_count = static_cast<uint8_t>(n);
  for (size_t l = 0; l < n; ++l) {
    const LogicalDrive& ld = a.lds[l];
    // Surplus spans are dropped in the same way, so a reader of a smaller format sees only the
    // first Rec::kSpans of them.
    const size_t spans = std::min(ld.spans.size(), Rec::kSpans);
    const size_t dps = std::min<size_t>(ld.drives_per_span(), max_dps);
    cfg.lds[l].header = header_of(ld, spans, dps);
    for (size_t k = 0; k < spans; ++k) {
      auto& s = cfg.lds[l].spans[k];
      s.start = ld.spans[k].start;
      s.size = ld.spans[k].size;
      for (size_t p = 0; p < dps; ++p) s.drives[p] = pair_of(ld.spans[k].rows[p], Pair{});
    }
  }
}

template <class Config>
std::unique_ptr<Config> make_config8(const Adapter& a) {
  auto cfg = std::make_unique<Config>();
  fill_lds(*cfg, a, 8, 8);
  // The device table steps by 15 per channel while rows step by 16, and target_of_slot bridges the
  // two. Slot 0 of channel 2 is table entry 30 but row 32 + target_of_slot(0). parse_config8 must
  // use the same mapping, or a configuration read and written back would move drives.
  for (int ch = 0; ch < kMaxChannels; ++ch)
    for (int slot = 0; slot < static_cast<int>(SLOTS_PER_CHANNEL); ++slot)
      cfg->devices[static_cast<size_t>(ch * 15 + slot)] = table_entry(a.dev(ch * 16 + target_of_slot(slot)));
  return cfg;
}

std::unique_ptr<KestRAID_Config40> make_config40(const Adapter& a) {
  auto cfg = std::make_unique<KestRAID_Config40>();
  fill_lds(*cfg, a, 40, 32);
  // Here the table is indexed by row directly, with no slot mapping.
  for (int row = 0; row < kRows; ++row) cfg->devices[static_cast<size_t>(row)] = table_entry(a.dev(row));
  return cfg;
}

// A configuration as written: logical-drive definitions and, per row, the state and dedication asked for.
struct Written {
  std::vector<LogicalDrive> lds;
  std::array<DEVICE_TABLE_ENTRY, kRows> devices{};
  // Stays false for rows the format has no table entry for; apply_written then keeps the drive's
  // present state.
  std::array<bool, kRows> has_entry{};
  // Not empty when parsing stopped early. The logical drives may then be incomplete, so this must
  // be looked at before lds.
  std::string error;
};

// The written state byte is not taken, because apply_written sets the states itself. The two
// counts are not taken either: the span and row vectors carry them.
void take_header(LogicalDrive& ld, const LD_HEADER& h) {
  ld.raid = h.raid_level;
  ld.read_policy = h.read_policy;
  ld.stripe = h.stripe_size;
  ld.write_policy = h.write_policy;
  ld.cache_policy = h.cache_policy;
}

uint8_t row_of_pair(const DRIVE_PAIR& d) {
  // Channel 1, target 5 gives row 21. Without the range test, channel 0 with target 20 would turn
  // into row 20, which is channel 1, target 4. Out-of-range pairs become 0xFF and are left to the
  // row check in check_logical_drives.
  return static_cast<uint8_t>(d.channel < 16 && d.target < 16 ? d.channel * 16 + d.target : 0xFF);
}
uint8_t row_of_pair(const DRIVE_PAIR40& d) {
  return d.row;
}

// The logical drives of any configuration format, bounded by what the format can hold.
template <class Config>
Written parse_lds(const Config& cfg, size_t max_lds, size_t max_spans, size_t max_dps) {
  Written w;
  // The counts come from the written bytes and the record arrays have a fixed size, so both count
  // checks must come before the loops that index by them.
  if (cfg.ld_count > max_lds) {
    w.error = "logical-drive count above " + std::to_string(max_lds);
    return w;
  }
  for (size_t l = 0; l < cfg.ld_count; ++l) {
    const auto& rec = cfg.lds[l];
    if (rec.header.span_count < 1 || rec.header.span_count > max_spans || rec.header.drives_per_span < 1 ||
        rec.header.drives_per_span > max_dps) {
      w.error = "logical drive " + std::to_string(l) + ": span count or drives per span out of range";
      return w;
    }
    LogicalDrive ld;
    take_header(ld, rec.header);
    for (size_t k = 0; k < rec.header.span_count; ++k) {
      Span s{rec.spans[k].start, rec.spans[k].size, {}};
      for (size_t p = 0; p < rec.header.drives_per_span; ++p) s.rows.push_back(row_of_pair(rec.spans[k].drives[p]));
      ld.spans.push_back(s);
    }
    w.lds.push_back(ld);
  }
  return w;
}

template <class Config>
Written parse_config8(const Config& cfg, size_t max_spans) {
  // The device table is copied even when parse_lds reports an error; apply_written refuses such a
  // result before using it.
  Written w = parse_lds(cfg, 8, max_spans, 8);
  for (int ch = 0; ch < kMaxChannels; ++ch)
    for (int slot = 0; slot < static_cast<int>(SLOTS_PER_CHANNEL); ++slot) {
      const size_t row = static_cast<size_t>(ch * 16 + target_of_slot(slot));
      w.devices[row] = cfg.devices[static_cast<size_t>(ch * 15 + slot)];
      w.has_entry[row] = true;
    }
  return w;
}

Written parse_config40(const KestRAID_Config40& cfg) {
  Written w = parse_lds(cfg, 40, 8, 32);
  for (size_t row = 0; row < kRows; ++row) {
    w.devices[row] = cfg.devices[row];
    w.has_entry[row] = true;
  }
  return w;
}

// Policies and stripe size are left out on purpose of the comparison: changing them alone does not
// make a new logical drive. The order of the rows counts, so members {0, 1} and {1, 0} are
// different layouts.
bool same_layout(const LogicalDrive& x, const LogicalDrive& y) {
  if (x.raid != y.raid || x.spans.size() != y.spans.size()) return false;
  for (size_t k = 0; k < x.spans.size(); ++k)
    if (x.spans[k].start != y.spans[k].start || x.spans[k].size != y.spans[k].size ||
        x.spans[k].rows != y.spans[k].rows)
      return false;
  return true;
}

uint8_t wire_to_state(uint8_t s) {
  // Table bytes 0 to 2 all ask for ready; higher bytes pass through and are judged in
  // apply_written.
  return s <= 2 ? DS_READY : s;
}

// Checks a written configuration against the drives and applies it. ST_INVALID changes nothing.
uint8_t apply_written(Cmd& c, Written& w) {
  Adapter& a = c.a;
  // From here to the end of the row loop the adapter is only read. The wanted states are gathered
  // in target, so a refusal at the last row still leaves everything as it was.
  if (!w.error.empty()) return ST_INVALID;
  if (w.lds.size() > static_cast<size_t>(a.max_lds())) return ST_INVALID;
  for (const auto& ld : a.lds)
    if (ld.op == OpKind::recon) return ST_INVALID;  // the layout is moving under a reconstruction
  if (!check_logical_drives(a, w.lds).empty()) return ST_INVALID;
  std::array<uint8_t, kRows> target{};
  for (int row = 0; row < kRows; ++row) {
    const Device& d = a.dev(row);
    bool member = false;
    for (const auto& ld : w.lds) member = member || ld.uses(row);
    if (member && (!d.present || !d.is_disk())) return ST_INVALID;
    if (!d.is_disk() || !d.present) {
      // What the table says about an empty position or a non-disk is ignored; the second row loop
      // skips these rows as well.
      target[static_cast<size_t>(row)] = d.state;
      continue;
    }
    const uint8_t now = table_state(d);
    uint8_t want =
        w.has_entry[static_cast<size_t>(row)] ? wire_to_state(w.devices[static_cast<size_t>(row)].state) : now;
    // Relies on the numeric order of the state constants: anything above DS_HOT_SPARE cannot be
    // asked for by a write.
    if (want > DS_HOT_SPARE) return ST_INVALID;
    if (member) {
      // Members are online, or stay failed / rebuilding as they are.
      if (want == DS_READY || want == DS_HOT_SPARE) return ST_INVALID;
      // A write can neither fail a member nor start its rebuild, only repeat those states. Asking
      // for online is accepted from any state, so a failed member written as online comes back
      // online.
      if ((want == DS_FAILED || want == DS_REBUILD) && want != now) return ST_INVALID;
    } else {
      if (want == DS_ONLINE || want == DS_REBUILD) return ST_INVALID;
      // A failed drive outside the arrays may stay failed, or be made ready or a hot spare.
      if (want == DS_FAILED && now != DS_FAILED) return ST_INVALID;
      // Measured against the logical drives being written, not the present ones, since those are
      // what the spare will serve.
      if (want == DS_HOT_SPARE && w.devices[static_cast<size_t>(row)].dedication > w.lds.size()) return ST_INVALID;
    }
    target[static_cast<size_t>(row)] = want;
  }
  // Sound: apply. Logical drives whose layout did not change keep what runs on them.
  std::vector<LogicalDrive> next;
  for (size_t l = 0; l < w.lds.size(); ++l) {
    LogicalDrive ld = w.lds[l];
    // Drives are matched by position. If logical drive 0 of three is deleted, the old number 1 is
    // compared with the old number 0, and normally counts as new.
    if (l < a.lds.size() && same_layout(a.lds[l], ld)) {
      // Starting from the old entry keeps its running operation, progress and results; only the
      // policies and the stripe size come from the write.
      LogicalDrive kept = a.lds[l];
      kept.read_policy = ld.read_policy;
      kept.write_policy = ld.write_policy;
      kept.cache_policy = ld.cache_policy;
      kept.stripe = ld.stripe;
      next.push_back(kept);
    } else {
      ld.state = LD_OPTIMAL;
      // RAID 0 has no redundancy to initialise, so it gets no background initialisation. For other
      // levels it falls due bgi_delay after the present model time.
      if (ld.raid != 0 && a.auto_bgi) ld.bgi_due = c.env.now + c.env.timing.bgi_delay;
      next.push_back(ld);
    }
  }
  const size_t old_count = a.lds.size();
  a.lds = std::move(next);
  for (int row = 0; row < kRows; ++row) {
    Device& d = a.dev(row);
    if (!d.is_disk() || !d.present) continue;
    const uint8_t want = target[static_cast<size_t>(row)];
    if (want == DS_HOT_SPARE) d.dedication = w.devices[static_cast<size_t>(row)].dedication;
    // The format job still runs, so the drive must not leave DS_FORMAT here.
    if (d.state == DS_FORMAT) continue;
    a.set_device_state(row, want);
  }
  for (size_t l = 0; l < a.lds.size(); ++l) {
    LogicalDrive& ld = a.lds[l];
    ld.state = 0xFF;  // forces the state event of every logical drive after a write
  }
  // Must follow the new layout and the new drive states, and replaces the 0xFF placed in every
  // logical drive just above.
  update_states(a, c.env);
  (void)old_count;
  a.event_config();
  return ST_OK;
}

}  // namespace

uint8_t op_read_config4(Cmd& c) {
  // An adapter limited to Config4 is served here; only the 40-LD kind is refused. Spans beyond the
  // format's limit are cut by fill_lds.
  if (is40(c.a)) return ST_INVALID;
  return reply(c, *make_config8<KestRAID_Config4>(c.a));
}

uint8_t op_read_config8(Cmd& c) {
  if (is40(c.a) || c.a.config4_only) return ST_INVALID;
  return reply(c, *make_config8<KestRAID_Config8>(c.a));
}

uint8_t read_config40(Cmd& c) {
  return reply(c, *make_config40(c.a));
}

uint8_t op_write_config4(Cmd& c) {
  // The size is checked first because read_written fills a missing tail with zeros, which would
  // pass for real table entries.
  if (is40(c.a) || c.data.size() < KestRAID_Config4::kSize) return ST_INVALID;
  auto cfg = std::make_unique<KestRAID_Config4>(read_written<KestRAID_Config4>(c));
  Written w = parse_config8(*cfg, 4);
  return apply_written(c, w);
}

uint8_t op_write_config8(Cmd& c) {
  if (is40(c.a) || c.a.config4_only || c.data.size() < KestRAID_Config8::kSize) return ST_INVALID;
  auto cfg = std::make_unique<KestRAID_Config8>(read_written<KestRAID_Config8>(c));
  Written w = parse_config8(*cfg, 8);
  return apply_written(c, w);
}

uint8_t write_config40(Cmd& c) {
  if (c.data.size() < KestRAID_Config40::kSize) return ST_INVALID;
  auto cfg = std::make_unique<KestRAID_Config40>(read_written<KestRAID_Config40>(c));
  Written w = parse_config40(*cfg);
  return apply_written(c, w);
}

// Hot spares count as members here: they carry a copy of the configuration too. Other drives get
// the form without logical drives.
std::vector<uint8_t> disk_config_bytes(const Adapter& a, int row) {
  bool member = a.dev(row).state == DS_HOT_SPARE;
  for (const auto& ld : a.lds) member = member || ld.uses(row);
  if (!is40(a)) {
    auto cfg = std::make_unique<KestRAID_DiskConfig8>();
    // Every record starts with span count 0xFF, and the existing logical drives then overwrite
    // theirs. With two logical drives, records 0 and 1 are real and the rest keep 0xFF.
    for (auto& rec : cfg->lds) rec.header.span_count = 0xFF;
    if (member) {
      auto full = make_config8<KestRAID_Config8>(a);
      for (size_t l = 0; l < full->ld_count; ++l) cfg->lds[l] = full->lds[l];
    }
    return wire::to_bytes(*cfg);
  }
  auto cfg = std::make_unique<KestRAID_DiskConfig>();
  if (member) {
    const auto full = make_config40(a);
    for (size_t l = 0; l < full->ld_count; ++l) {
      // Copied field by field because the disk form stores a member as a bare row number, where
      // Config40 stores a pair.
      cfg->lds[l].header = full->lds[l].header;
      for (size_t k = 0; k < 8; ++k) {
        cfg->lds[l].spans[k].start = full->lds[l].spans[k].start;
        cfg->lds[l].spans[k].size = full->lds[l].spans[k].size;
        for (size_t p = 0; p < 32; ++p) cfg->lds[l].spans[k].drives[p] = full->lds[l].spans[k].drives[p].row;
      }
    }
    cfg->devices = full->devices;
  }
  return wire::to_bytes(*cfg);
}

// p[0] is the logical drive, p[1] picks the write (1), cache (2) or read (3) policy and p[2] is
// the value. The limits must agree with those in check_logical_drives. A configuration event
// follows even when the value was already set.
uint8_t op_set_policy(Cmd& c) {
  const int l = c.p[0];
  if (l >= static_cast<int>(c.a.lds.size())) return ST_INVALID;
  LogicalDrive& ld = c.a.lds[static_cast<size_t>(l)];
  const uint8_t v = c.p[2];
  switch (c.p[1]) {
    case 1:
      if (v > 1) return ST_INVALID;
      ld.write_policy = v;
      break;
    case 2:
      if (v > 1) return ST_INVALID;
      ld.cache_policy = v;
      break;
    case 3:
      if (v > 2) return ST_INVALID;
      ld.read_policy = v;
      break;
    default:
      return ST_INVALID;
  }
  c.a.event_config();
  return ST_OK;
}

std::string check_logical_drives(const Adapter& a, const std::vector<LogicalDrive>& lds, std::string* field) {
  // Joins index and place: logical drive 2 with ".spans[1].size" gives "[2].spans[1].size". The
  // first fault found ends the whole check.
  auto bad = [&](size_t l, const std::string& where, const std::string& why) {
    if (field) *field = "[" + std::to_string(l) + "]" + where;
    return why;
  };
  const size_t max_spans = is40(a) ? 8 : (a.config4_only ? 4 : 8);
  const size_t max_dps = is40(a) ? 32 : 8;
  // For each row, the start and size of the spans accepted so far, over all logical drives.
  std::map<int, std::vector<std::pair<uint32_t, uint32_t>>> extents;
  for (size_t l = 0; l < lds.size(); ++l) {
    const LogicalDrive& ld = lds[l];
    if (ld.raid != 0 && ld.raid != 1 && ld.raid != 3 && ld.raid != 5)
      return bad(l, ".raid", "RAID level must be 0, 1, 3 or 5");
    // A power of two shares no bit with the number below it: 64 & 63 is 0 and passes, while 96 &
    // 95 is 64 and is refused.
    if (ld.stripe != 0 && (ld.stripe > 128 || (ld.stripe & (ld.stripe - 1)) != 0))
      return bad(l, ".stripe", "stripe must be 1-128 sectors, a power of two, or 0");
    if (ld.read_policy > 2 || ld.write_policy > 1 || ld.cache_policy > 1) return bad(l, "", "policy out of range");
    if (ld.spans.empty() || ld.spans.size() > max_spans)
      return bad(l, ".spans", "1 to " + std::to_string(max_spans) + " spans");
    const size_t dps = ld.spans[0].rows.size();
    if (dps < 1 || dps > max_dps) return bad(l, ".spans", "1 to " + std::to_string(max_dps) + " drives per span");
    if ((ld.raid == 1 && (dps < 2 || dps % 2)) || ((ld.raid == 3 || ld.raid == 5) && dps < 3))
      return bad(l, ".spans", "too few drives per span for RAID " + std::to_string(ld.raid));
    // Covers all spans of one logical drive, so a disk may not return in a later span even where
    // the extents would not touch.
    std::vector<int> seen;
    for (size_t k = 0; k < ld.spans.size(); ++k) {
      const Span& s = ld.spans[k];
      const std::string sp = ".spans[" + std::to_string(k) + "]";
      if (s.rows.size() != dps) return bad(l, sp, "every span needs the same number of drives");
      if (s.size == 0) return bad(l, sp + ".size", "span size is 0");
      for (size_t p = 0; p < s.rows.size(); ++p) {
        const int row = s.rows[p];
        const std::string dp = sp + ".drives[" + std::to_string(p) + "]";
        if (!a.valid_row(row) || !a.dev(row).is_disk()) return bad(l, dp, "no disk at that position");
        if (std::find(seen.begin(), seen.end(), row) != seen.end()) return bad(l, dp, "drive used twice");
        seen.push_back(row);
        // Added in 64 bits, as two large 32-bit values would wrap to a small sum and seem to fit.
        // A span ending exactly at the capacity is accepted.
        if (static_cast<uint64_t>(s.start) + s.size > a.dev(row).capacity)
          return bad(l, sp + ".size", "span does not fit on the drive");
        // Extents exclude their end: one from 0 of size 1000 and another starting at 1000 do not
        // overlap, but a start of 999 does.
        for (const auto& [start, size] : extents[row])
          if (s.start < start + size && start < s.start + s.size)
            return bad(l, sp + ".start", "overlaps another logical drive on the same drives");
      }
      // Entered only after the whole span has passed, so that a span is not compared with itself.
      for (int row : s.rows) extents[row].emplace_back(s.start, s.size);
    }
  }
  return {};
}

}  // namespace kest::sim
