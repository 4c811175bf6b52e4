// The model's consistency check, run on every setup and state file that loads: what the command handlers index or
// compute with is within its table and finite. Field names are those of the state file.
#include <cmath>

#include "simulator/commands.h"
#include "simulator/setup.h"

namespace kest::sim {
namespace {

// Validation runs top-down: check_world checks the timings and clocks, then hands each adapter to
// check_adapter, which goes on to its enclosures, devices and logical drives. A path string grows
// on the way down, so a failure can name the exact field. The first failed need() throws a Bad,
// which unwinds to check_world and becomes the text "where: why", so one fault is reported per
// run. The order matters: a number is tested against its table before it is used to look something
// up there.
struct Bad {
  std::string where, why;
};

// Paths are built by nesting the two overloads: at(at("adapters", 0), "channels") gives
// "adapters[0].channels".
std::string at(const std::string& path, const std::string& key) {
  return path + "." + key;
}
std::string at(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// Both strings are built by the caller even when the check passes, so the expressions in a message
// must be valid for bad values too.
void need(bool ok, const std::string& where, const std::string& why) {
  if (!ok) throw Bad{where, why};
}

// Both ends are allowed. Callers name the type, as in in_range<int>, because a byte field and int
// bounds would not deduce one T.
template <typename T>
void in_range(T v, T lo, T hi, const std::string& where) {
  need(v >= lo && v <= hi, where, "must be " + std::to_string(lo) + "-" + std::to_string(hi));
}

// For model times, rates and percentages; both ends are allowed. NaN and infinity are refused
// here, before they can spread through later arithmetic.
void real(double v, double lo, double hi, const std::string& where) {
  need(std::isfinite(v) && v >= lo && v <= hi, where,
       "must be a number from " + number_text(lo) + " to " + number_text(hi));
}

// A list instead of a range, because the codes have gaps: 2, for one, is no state.
bool device_state(uint8_t s) {
  return s == DS_ABSENT || s == DS_READY || s == DS_ONLINE || s == DS_FAILED || s == DS_REBUILD || s == DS_HOT_SPARE ||
         s == DS_FORMAT;
}

// s & (s - 1) clears the lowest set bit, so nothing is left of a power of two: 64 & 63 is 0 and
// passes, 96 & 95 is 64 and fails.
bool stripe_code(uint8_t s) {
  return s == 0 || (s <= 128 && (s & (s - 1)) == 0);
}

void check_sectors(const Device& d, const std::string& path) {
  const StoredSectors& st = d.sectors;
  need(st.empty() || d.is_disk(), at(path, "sectors"), "only disks keep sectors");
  // The end of the run before. After a run of 8 sectors at 8 it is 16, so a run at 12 overlaps and
  // fails, while one at 16 may follow directly. Sums are taken in 64 bits so that a large start
  // plus its count does not wrap at 32.
  uint64_t next = 0;
  for (const auto& [start, run] : st.runs) {
    need(run.count > 0 && start >= next && uint64_t{start} + run.count <= d.capacity, at(path, "sectors.runs"),
         "runs must lie on the disk, one after another");
    next = uint64_t{start} + run.count;
  }
  for (const auto& [lba, bytes] : st.raw) {
    need(lba < d.capacity, at(path, "sectors.raw"), "a kept sector lies past the end of the disk");
    // upper_bound finds the first run that starts after lba, so the one before it is the only run
    // that could hold the sector; this relies on the loop above having ruled out overlaps. With a
    // run of 8 at 8, sector 15 is refused and 16 passes. If the result is begin(), no run starts
    // at or before lba and std::prev must not be taken.
    auto run = st.runs.upper_bound(lba);
    need(run == st.runs.begin() || lba >= std::prev(run)->first + std::prev(run)->second.count, at(path, "sectors.raw"),
         "a kept sector lies inside a run");
  }
}

void check_device(const Adapter& a, int row, const std::string& path) {
  const Device& d = a.dev(row);
  // Called for the whole table, including positions the adapter cannot address. Those must be
  // empty, and their other fields are not looked at. Row 18 is reported as 1:2.
  if (!a.valid_row(row)) {
    need(d.type == DevType::none, path,
         "no device can be at " + std::to_string(row / 16) + ":" + std::to_string(row % 16) + " on this adapter");
    return;
  }
  need(d.type <= DevType::processor, at(path, "type"), "must be 0-4");
  need(device_state(d.state), at(path, "state"), "not a device state");
  need(device_state(d.prev_state), at(path, "prev_state"), "not a device state");
  // Both directions are covered: a processor with no enclosure entry fails, and so does an
  // enclosure entry at a device of another type.
  need((d.type == DevType::processor) == (a.enclosures.count(row) == 1), at(path, "type"),
       "an enclosure processor and its enclosure go together");
  if (d.is_disk()) need(d.capacity >= 65536, at(path, "capacity"), "a disk needs at least 65,536 sectors");
  // max_lds() itself is allowed, so with 40 drives 40 passes and 41 fails.
  in_range<int>(d.dedication, 0, a.max_lds(), at(path, "dedication"));
  need(d.vendor.size() <= 8 && d.product.size() <= 16 && d.revision.size() <= 4, path,
       "vendor, product and revision are at most 8, 16 and 4 characters");
  real(d.rebuild_done, 0, 100, at(path, "rebuild_done"));
  need(d.job <= JobKind::load, at(path, "job"), "must be 0-4");
  // The extra kMaxSeconds leaves room for a job that starts at the last model time and takes the
  // longest permitted timing.
  real(d.job_end, 0, kMaxModelTime + kMaxSeconds, at(path, "job_end"));
  check_sectors(d, path);
}

// Checks what belongs to one drive alone; check_logical_drives has accepted the list as a whole
// before this runs.
void check_ld(const Adapter& a, const LogicalDrive& ld, const std::string& path) {
  in_range<int>(ld.state, LD_OFFLINE, LD_OPTIMAL, at(path, "state"));
  need(ld.op <= OpKind::recon, at(path, "op"), "must be 0-4");
  need(ld.held_op <= OpKind::recon, at(path, "held_op"), "must be 0-4");
  real(ld.op_done, 0, 100, at(path, "op_done"));
  real(ld.hold_until, 0, kMaxModelTime + kMaxSeconds, at(path, "hold_until"));
  // -1 is a marker outside the time range, so real() cannot be used here.
  need(ld.bgi_due == -1 || (std::isfinite(ld.bgi_due) && ld.bgi_due >= 0 && ld.bgi_due <= kMaxModelTime + kMaxSeconds),
       at(path, "bgi_due"), "must be -1 or a model time");
  in_range<int>(ld.result, RESULT_OK, RESULT_CORRECTED, at(path, "result"));
  need(ld.next_check <= CheckOutcome::uncorrected, at(path, "next_check"), "must be 0-2");
  in_range<int>(ld.bgi_state, 0, 2, at(path, "bgi_state"));
  in_range<int>(ld.recon_code, 0, 2, at(path, "recon_code"));
  need(ld.recon_level == 0xFF || ld.recon_level == 0 || ld.recon_level == 1 || ld.recon_level == 3 ||
           ld.recon_level == 5,
       at(path, "recon_level"), "must be 0, 1, 3, 5 or 255");
  need(stripe_code(ld.recon_stripe), at(path, "recon_stripe"), "must be 0 or a power of two up to 128");
  // valid_row() comes first so that a row number from the file is not used to look up a device
  // until it is known to exist.
  for (size_t i = 0; i < ld.recon_rows.size(); ++i)
    need(a.valid_row(ld.recon_rows[i]) && a.dev(ld.recon_rows[i]).is_disk(), at(at(path, "recon_rows"), i),
         "no disk at that position");
  for (size_t k = 0; k < ld.counters.size(); ++k)
    need(std::isfinite(ld.counters[k]) && ld.counters[k] >= 0, at(at(path, "counters"), k), "must be a finite count");
  real(ld.reads_per_s, 0, kMaxIoPerSecond, at(path, "reads_per_s"));
  real(ld.writes_per_s, 0, kMaxIoPerSecond, at(path, "writes_per_s"));
  real(ld.kb_per_io, 0, kMaxKbPerIo, at(path, "kb_per_io"));
}

// The row is a map key read from the file and can be any number, such as 9999. The range test,
// valid_row() and dev() must stay in this order, since each guards the next.
void check_enclosure(const Adapter& a, int row, const Enclosure& e, const std::string& path) {
  need(row >= 0 && row < kRows && a.valid_row(row) && a.dev(row).type == DevType::processor, path,
       "an enclosure is at the row of a processor of the adapter");
  need(e.kind <= EnclosureKind::kest, at(path, "kind"), "must be 0-3");
  need(e.fans.size() <= 16 && e.supplies.size() <= 16 && e.temperatures.size() <= 16, path,
       "at most 16 fans, supplies and temperatures");
  need(e.slot_targets.size() <= 16, at(path, "slot_targets"), "at most 16 slots");
  for (size_t i = 0; i < e.slot_targets.size(); ++i)
    in_range<int>(e.slot_targets[i], 0, 15, at(at(path, "slot_targets"), i));
  // The two lists run in parallel, so a slot number valid for one must be valid for the other.
  need(e.insertions.size() == e.slot_targets.size(), at(path, "insertions"), "one count per slot");
}

void check_adapter(const Adapter& a, const std::string& path) {
  need(a.kind == ADAPTER_KIND::LD8 || a.kind == ADAPTER_KIND::LD40, at(path, "kind"), "must be 8 or 40");
  // On a 40-LD adapter config4_only must be false and board_info true; 8-LD adapters may have any
  // combination.
  need(a.kind == ADAPTER_KIND::LD8 || (!a.config4_only && a.board_info), at(path, "config4_only"),
       "config4_only and board_info apply to 8-LD adapters only");
  need(a.firmware.size() <= 16 && a.bios.size() <= 16 && a.product.size() <= 79, path,
       "firmware, bios and product are at most 16, 16 and 79 characters");
  in_range<int>(a.channels, 1, kMaxChannels, at(path, "channels"));
  in_range<int>(a.extra_channels, 0, 4, at(path, "extra_channels"));
  in_range<int>(a.max_commands, 1, 255, at(path, "max_commands"));
  // An 8-LD adapter must have id 7 on each channel; the 40-LD kind may use 0-15.
  for (size_t c = 0; c < a.initiator_id.size(); ++c)
    in_range<int>(a.initiator_id[c], a.kind == ADAPTER_KIND::LD8 ? 7 : 0, a.kind == ADAPTER_KIND::LD8 ? 7 : 15,
                  at(at(path, "initiator_id"), c));
  in_range<int>(a.rebuild_rate, 0, 100, at(path, "rebuild_rate"));
  in_range<int>(a.alarm, 0, 1, at(path, "alarm"));
  in_range<int>(a.read_modify_write, 0, 1, at(path, "read_modify_write"));
  in_range<int>(a.auto_bgi, 0, 1, at(path, "auto_bgi"));
  // An index must point at an existing entry, so a value equal to the size is refused.
  in_range<size_t>(a.sense_index, 0, a.sense_ring.size() - 1, at(path, "sense_index"));
  in_range<size_t>(a.failure_index, 0, a.failures.size() - 1, at(path, "failure_index"));
  for (size_t i = 0; i < a.sense_ring.size(); ++i) {
    const SenseRecord& r = a.sense_ring[i];
    need(r.channel < 16 && r.target < 16 && r.cdb_length <= r.cdb.size(), at(at(path, "sense_ring"), i),
         "channel and target 0-15, a CDB of at most 12 bytes");
  }
  need(a.defects.size() <= 127, at(path, "defects"), "at most 127");
  // Status 0 is refused because it would answer success. A count of 0 is refused too: a fault has
  // uses left or carries -1.
  for (const auto& [key, fault] : a.opcode_faults) {
    const std::string fp = at(path, "opcode_faults");
    in_range<int>(fault.status, 1, 255, at(fp, "status"));
    need(fault.remaining == -1 || (fault.remaining >= 1 && fault.remaining <= 1000000), at(fp, "remaining"),
         "must be -1 or 1-1000000");
  }
  for (const auto& [row, e] : a.enclosures) check_enclosure(a, row, e, at(path, "enclosures"));
  for (int row = 0; row < kRows; ++row) check_device(a, row, at(at(path, "devices"), static_cast<size_t>(row)));
  need(a.lds.size() <= static_cast<size_t>(a.max_lds()), at(path, "lds"),
       "at most " + std::to_string(a.max_lds()) + " on this kind of adapter");
  // Drives are first judged together. An empty answer means they fit; otherwise field holds the
  // rest of the path and is appended with no separator added here.
  std::string field;
  const std::string why = check_logical_drives(a, a.lds, &field);
  need(why.empty(), at(path, "lds") + field, why);
  for (size_t l = 0; l < a.lds.size(); ++l) check_ld(a, a.lds[l], at(at(path, "lds"), l));
  // The limits hold for the adapter's disks together, so two disks that each fit can still exceed
  // them.
  const KeptSectors kept = kept_sectors(a);
  need(kept.runs <= kMaxPatternRuns && kept.raw <= kMaxRawSectors, path,
       "keeps more sectors than an adapter may (" + std::to_string(kMaxPatternRuns) + " runs, " +
           std::to_string(kMaxRawSectors) + " other sectors)");
}

}  // namespace

// Returns an empty string when the world is acceptable. Only Bad is caught, so other exceptions,
// such as a failed allocation, reach the caller.
std::string check_world(const World& w) {
  try {
    need(!w.adapters.empty(), "adapters", "at least one");
    need(w.adapters.size() <= static_cast<size_t>(kMaxAdapters), "adapters", "at most " + std::to_string(kMaxAdapters));
    // The table pairs a member pointer with its name and least value, so a timing listed there is
    // checked without a line of its own. A rebuild time of 0, for example, is refused as
    // "timing.rebuild".
    for (const auto& f : kTimingFields) real(w.timing.*f.field, f.least, kMaxSeconds, std::string("timing.") + f.name);
    real(w.now, 0, kMaxModelTime, "now");
    real(w.wall_base, kEarliestStart, kLatestStart, "wall_base");
    for (size_t i = 0; i < w.adapters.size(); ++i) check_adapter(w.adapters[i], at("adapters", i));
  } catch (const Bad& b) {
    return b.where + ": " + b.why;
  }
  return {};
}

}  // namespace kest::sim
