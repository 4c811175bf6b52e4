/*
 * Checks configuration images and derives from them the tables and answers the windows need.
 * Loading decodes into a local image and hands it over once validate_config accepts it.
 * build_span_list comes before the other array functions: array_free_table, build_spare_table and
 * ld_array_range take its table together with the image, so a changed image needs the table
 * rebuilt before they are called. Nothing is kept between calls.
 */
#include "raidgui/adapter/config_image.h"

#include <algorithm>
#include <limits>

namespace kest::console {

// Compares the encoded bytes, since DEVICE_ENTRY defines no comparison. Everything visit() lists
// counts, reserved bytes and state_as_read included.
bool ADAPTER_CONFIG::operator==(const ADAPTER_CONFIG& o) const {
  return config_bytes(*this) == config_bytes(o);
}

ConfigLimits limits_for(ADAPTER_KIND kind, int channels) {
  ConfigLimits l;
  if (kind == ADAPTER_KIND::LD8) {
    l.max_lds = 8;
    l.max_drives_per_span = 8;
  }
  // A negative channel count becomes 0, and validate_config then refuses every image with a
  // logical drive, as no member channel is below 0.
  l.channels = std::clamp(channels, 0, 4);
  return l;
}

int max_drives_per_array(ADAPTER_KIND kind) {
  return kind == ADAPTER_KIND::LD8 ? 8 : 32;
}

std::string validate_config(const ADAPTER_CONFIG& c, const ConfigLimits& limits) {
  if (c.ld_count > limits.max_lds) return "logical-drive count";
  for (size_t n = 0; n < c.ld_count; ++n) {
    const LD_RECORD& ld = c.lds[n];
    const std::string where = "ld " + std::to_string(n) + ": ";
    if (ld.raid_level != 0 && ld.raid_level != 1 && ld.raid_level != 3 && ld.raid_level != 5)
      return where + "RAID level";
    if (ld.stripe_index() > 9) return where + "stripe";
    if (ld.state > LD_OFFLINE) return where + "state";
    if (ld.drives_per_span == 0 || ld.drives_per_span > limits.max_drives_per_span) return where + "drives per span";
    const uint8_t spans = ld.rows[0].span_count;
    if (spans == 0 || spans > MAX_SPANS) return where + "span count";
    // Each used row must repeat row 0's count, because build_span_list and array_free_table take
    // the number of spans from row 0 alone.
    for (size_t p = 0; p < ld.drives_per_span; ++p) {
      if (ld.rows[p].span_count != spans) return where + "span count";
      for (size_t k = 0; k < spans; ++k)
        if (drive_channel(ld.rows[p].drives[k]) >= limits.channels) return where + "member channel";
    }
  }
  for (size_t r = 0; r < DEVICE_ROWS; ++r) {
    if (c.devices[r].type > DEV_PROCESSOR || c.devices[r].state > DEV_ERASE) return "device row " + std::to_string(r);
  }
  return {};
}

std::vector<uint8_t> config_bytes(const ADAPTER_CONFIG& c) {
  return wire::to_bytes(c);
}

bool load_config_image(std::span<const uint8_t> bytes, const ConfigLimits& limits, ADAPTER_CONFIG& image,
                       std::string* why) {
  auto refuse = [&](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  if (bytes.size() != ADAPTER_CONFIG::kSize) return refuse("not a configuration image (wrong size)");
  ADAPTER_CONFIG loaded;
  wire::decode(bytes, loaded);
  std::string problem = validate_config(loaded, limits);
  if (!problem.empty()) return refuse(problem);
  image = loaded;
  return true;
}

namespace {

// Calls f(p, k, drive byte) for every drive of the logical drive: every used row, every span of that row.
template <class F>
bool any_drive(const LD_RECORD& ld, F f) {
  for (size_t p = 0; p < ld.used_rows(); ++p)
    for (size_t k = 0; k < ld.spans_of_row(p); ++k)
      if (f(ld.rows[p].drives[k])) return true;
  return false;
}

bool holds_drive(const LD_RECORD& ld, uint32_t channel, uint32_t target) {
  return any_drive(ld, [&](uint8_t b) {
    return static_cast<uint32_t>(drive_channel(b)) == channel && static_cast<uint32_t>(drive_target(b)) == target;
  });
}

}  // namespace

void build_span_list(ARRAY_TABLE& table, const ADAPTER_CONFIG& c) {
  table = ARRAY_TABLE{};
  // Marks drives by device row. Both halves of a drive byte are below 16, so the row stays below
  // 256: byte 0x21 is channel 1, target 2, row 18.
  std::array<bool, DEVICE_ROWS> used{};
  uint32_t count = 0;
  for (size_t n = 0; n < c.used_lds() && count < MAX_ARRAYS; ++n) {
    const LD_RECORD& ld = c.lds[n];
    for (size_t k = 0; k < ld.span_count() && count < MAX_ARRAYS; ++k) {
      ARRAY_ENTRY candidate;
      uint64_t smallest = std::numeric_limits<uint32_t>::max();
      bool skipped = false;
      for (size_t p = 0; p < ld.used_rows(); ++p) {
        const uint8_t b = ld.rows[p].drives[k];
        const int row = drive_row(b);
        if (used[row]) {
          skipped = true;  // this span lies on an array already listed
          break;
        }
        used[row] = true;
        candidate.channel[p] = static_cast<uint32_t>(drive_channel(b));
        candidate.target[p] = static_cast<uint32_t>(drive_target(b));
        smallest = std::min<uint64_t>(smallest, c.devices[row].capacity);
      }
      if (skipped) continue;
      candidate.members = ld.drives_per_span;
      // The smallest member limits all of them: drives of 1,000, 1,200 and 900 sectors make an
      // array of 3 * 900 = 2,700.
      candidate.size = ld.drives_per_span * smallest;
      table.arrays[count++] = candidate;
    }
  }
  table.count = count;
}

void build_ld_summary(const ADAPTER_CONFIG& c, LD_SUMMARY& summary) {
  summary = LD_SUMMARY{};
  for (size_t n = 0; n < c.used_lds(); ++n) {
    const LD_RECORD& ld = c.lds[n];
    LD_SUMMARY_ENTRY& e = summary.lds[n];
    e.raid_level = ld.raid_level;
    e.stripe_write = ld.stripe_write;
    e.read_policy = ld.read_policy;
    e.cache_policy = ld.cache_policy;
    e.state = ld.state;
    // The sum takes each span once per drive row, so dividing by the drives per span gives one
    // member's share. Levels other than 0 then give up one drive per span. RAID 5 with three
    // drives per span and two spans of 2,048,000 sectors: 12,288,000 sectors, 6,000 MB, 2,000 per
    // member, times 2 is 4,000 MB.
    uint64_t sectors = 0;
    for (size_t p = 0; p < ld.used_rows(); ++p)
      for (size_t k = 0; k < ld.spans_of_row(p); ++k) sectors += ld.span_size[k];
    const uint64_t dps = ld.drives_per_span;
    if (dps == 0) continue;
    const uint64_t data_drives = ld.raid_level != 0 ? dps - 1 : dps;
    e.capacity_mb = static_cast<uint32_t>(sectors / 2048 / dps * data_drives);
  }
  summary.count = static_cast<uint32_t>(c.used_lds());
}

int array_free_table(const ADAPTER_CONFIG& c, const ARRAY_TABLE& table, ARRAY_SPACE_TABLE& space) {
  const size_t arrays = std::min<size_t>(table.count, MAX_ARRAYS);
  // The return for an empty table comes before `space` is cleared, so the caller's old entries
  // stay in it.
  if (arrays == 0) return 0;
  space = ARRAY_SPACE_TABLE{};
  for (size_t a = 0; a < arrays; ++a) {
    const ARRAY_ENTRY& entry = table.arrays[a];
    ARRAY_SPACE& s = space[a];
    s.members = entry.members;
    // An array without members gets size 0 instead of a division by zero.
    s.size_per_drive = entry.members ? entry.size / entry.members : 0;
    s.free_per_drive = s.size_per_drive;
    // The first member stands for the whole array: a span counts as placed here when its row 0
    // drive is this one.
    const uint8_t first = drive_byte(static_cast<int>(entry.channel[0]), static_cast<int>(entry.target[0]));
    for (size_t n = 0; n < c.used_lds(); ++n) {
      const LD_RECORD& ld = c.lds[n];
      for (size_t k = 0; k < ld.span_count(); ++k) {
        if (ld.rows[0].drives[k] != first) continue;
        if (s.span_count < MAX_LDS) {
          s.ld[s.span_count] = static_cast<uint32_t>(n);
          s.raid_level[s.span_count] = ld.raid_level;
          s.start[s.span_count] = ld.span_start[k];
          s.size[s.span_count] = ld.span_size[k];
          ++s.span_count;
        }
        // Free space stops at 0 because the unsigned difference would wrap: with 1,000 sectors
        // free, spans of 600 and 500 leave 400, then 0.
        s.free_per_drive = ld.span_size[k] > s.free_per_drive ? 0 : s.free_per_drive - ld.span_size[k];
        break;
      }
    }
  }
  return space[arrays - 1].free_per_drive > 0 ? 1 : 0;
}

void build_spare_table(const ADAPTER_CONFIG& c, const ARRAY_TABLE& table, SPARE_TABLE& spares, ADAPTER_KIND kind,
                       int channels) {
  const size_t entries = kind == ADAPTER_KIND::LD8 ? 8 : MAX_ARRAYS;
  for (size_t i = 0; i < entries; ++i) spares.channel[i] = spares.target[i] = 255;
  const size_t rows = static_cast<size_t>(std::clamp(channels, 0, 4)) * 16;
  for (size_t r = 0; r < rows; ++r) {
    const DEVICE_ENTRY& d = c.devices[r];
    if (d.type != DEV_DISK || d.state != DEV_HOT_SPARE || d.dedication == 0) continue;
    int first = -1, last = -1;
    // Dedication 3 means logical drive 2. A number past the counted logical drives leaves `first`
    // at -1, and the spare is passed over.
    ld_array_range(d.dedication - 1, first, last, c, table);
    if (first < 0 || static_cast<size_t>(first) >= entries) continue;
    spares.channel[static_cast<size_t>(first)] = static_cast<uint8_t>(r / 16);
    spares.target[static_cast<size_t>(first)] = static_cast<uint8_t>(r % 16);
  }
}

// Tests each array by its first member and takes the first unbroken run of matches: if arrays 2
// and 3 match and 4 does not, the result is 2 and 3, and later arrays are not looked at.
void ld_array_range(int ld, int& first, int& last, const ADAPTER_CONFIG& c, const ARRAY_TABLE& table) {
  first = last = -1;
  if (ld < 0 || static_cast<size_t>(ld) >= c.used_lds()) return;
  const LD_RECORD& rec = c.lds[static_cast<size_t>(ld)];
  const size_t arrays = std::min<size_t>(table.count, MAX_ARRAYS);
  for (size_t a = 0; a < arrays; ++a) {
    if (holds_drive(rec, table.arrays[a].channel[0], table.arrays[a].target[0])) {
      if (first < 0) first = static_cast<int>(a);
      last = static_cast<int>(a);
    } else if (first >= 0) {
      break;
    }
  }
}

bool ld_is_spanned(const LD_RECORD& ld) {
  for (size_t p = 0; p < ld.used_rows(); ++p)
    if (ld.rows[p].span_count > 1) return true;
  return false;
}

bool ld_owns_array(const ADAPTER_CONFIG& c, int ld) {
  if (ld < 0 || static_cast<size_t>(ld) >= c.used_lds()) return false;
  const LD_RECORD& mine = c.lds[static_cast<size_t>(ld)];
  if (ld_is_spanned(mine)) return false;
  for (size_t p = 0; p < mine.used_rows(); ++p) {
    // Span 0 is enough here, since spanned logical drives were turned away above; the other
    // logical drives are searched in all their spans.
    const uint8_t b = mine.rows[p].drives[0];
    for (size_t n = 0; n < c.used_lds(); ++n) {
      if (n == static_cast<size_t>(ld)) continue;
      if (holds_drive(c.lds[n], static_cast<uint32_t>(drive_channel(b)), static_cast<uint32_t>(drive_target(b))))
        return false;
    }
  }
  return true;
}

// Below 1,000 MB a cylinder is 32 * 64 = 2,048 sectors, exactly 1 MB, so the value comes back
// unchanged. From there it is 63 * 255 = 16,065 sectors: 1,000 MB is 2,048,000 sectors, which
// holds 127 whole cylinders or 2,040,255 sectors, 996.2 MB, returned as 996.
uint32_t round_to_geometry(uint32_t mb) {
  const uint32_t sectors = mb < 1000 ? 32 : 63;
  const uint32_t heads = mb < 1000 ? 64 : 255;
  // In 64 bits: a logical drive of several members holds more sectors than 32 bits count (2,097,152 MB and up).
  const uint64_t cylinders = uint64_t{mb} * 2048u / sectors / heads;
  const uint64_t rounded_sectors = cylinders * sectors * heads;
  return static_cast<uint32_t>(static_cast<double>(rounded_sectors) / 2048.0 + 0.5);
}

}  // namespace kest::console
