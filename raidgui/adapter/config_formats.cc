#include "raidgui/adapter/config_formats.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>

namespace kest::console {
namespace {

size_t rows_of(int channels) {
  return static_cast<size_t>(std::clamp(channels, 0, 4)) * 16;
}

// Value maps between the adapters' bytes and the image.
uint8_t device_state_in(uint8_t wire) {
  switch (wire) {
    case WIRE_DEV_ONLINE:
      return DEV_ONLINE;
    case WIRE_DEV_FAILED:
      return DEV_FAILED;
    case WIRE_DEV_REBUILD:
      return DEV_REBUILD;
    case WIRE_DEV_HOT_SPARE:
      return DEV_HOT_SPARE;
    default:
      return DEV_READY;  // 0, 1 and 2 are ready; nothing else has a place in the image
  }
}
uint8_t device_state_out(uint8_t image) {
  switch (image) {
    case DEV_ONLINE:
      return WIRE_DEV_ONLINE;
    case DEV_FAILED:
      return WIRE_DEV_FAILED;
    case DEV_HOT_SPARE:
      return WIRE_DEV_HOT_SPARE;
    case DEV_REBUILD:
      return WIRE_DEV_REBUILD;
    default:
      return WIRE_DEV_READY;  // ready, unfilled, and the console's own operation states
  }
}
// Logical-drive state: wire 0 offline, 1 degraded, 2 optimal (3 reads as optimal); the image the other way round.
uint8_t ld_state_in(uint8_t wire) {
  return wire == 0 ? LD_OFFLINE : wire == 1 ? LD_DEGRADED : wire <= 3 ? LD_OPTIMAL : LD_OFFLINE;
}
uint8_t ld_state_out(uint8_t image) {
  return image == LD_OPTIMAL ? 2 : image == LD_DEGRADED ? 1 : 0;
}
uint8_t swap01(uint8_t v) {
  return v == 0 ? 1 : v == 1 ? 0 : v;
}
uint8_t cache_8ld(uint8_t v) {
  return v == 0 ? 1 : 0;
}
uint8_t swap_nibbles(uint8_t b) {
  return static_cast<uint8_t>((b >> 4) | (b << 4));
}

struct Format {
  bool forty;  // 40-LD value maps (cache policy, drive bytes as rows)
  size_t max_lds;
  size_t max_spans;
  size_t max_drives;
};
constexpr Format kConfig4{false, 8, 4, 8};
constexpr Format kConfig8{false, 8, 8, 8};
constexpr Format kConfig40{true, 40, 8, 32};

void header_in(const LD_HEADER& h, const Format& f, LD_RECORD& ld) {
  ld.raid_level = h.raid_level;
  ld.stripe_write = static_cast<uint8_t>(stripe_to_index(h.stripe_size) | ((h.write_policy & 1) << 7));
  ld.read_policy = swap01(h.read_policy);
  ld.cache_policy = f.forty ? swap01(h.cache_policy) : cache_8ld(h.cache_policy);
  ld.state = ld_state_in(h.state);
  ld.drives_per_span = h.drives_per_span;
}

LD_HEADER header_out(const LD_RECORD& ld, const Format& f) {
  LD_HEADER h;
  h.span_count = ld.rows[0].span_count;
  h.raid_level = ld.raid_level;
  h.read_policy = swap01(ld.read_policy);
  h.stripe_size = index_to_stripe(ld.stripe_index());
  h.state = ld_state_out(ld.state);
  h.write_policy = ld.write_back() ? 1 : 0;
  h.cache_policy = f.forty ? swap01(ld.cache_policy) : cache_8ld(ld.cache_policy);
  h.drives_per_span = ld.drives_per_span;
  return h;
}

bool header_fits(const LD_HEADER& h, const Format& f) {
  return h.span_count <= f.max_spans && h.drives_per_span <= f.max_drives;
}

// Drive bytes of each record kind, to and from the image's byte.
uint8_t drive_in(const DRIVE_PAIR& d) {
  return drive_byte(d.channel, d.target);
}
uint8_t drive_in(const DRIVE_PAIR40& d) {
  return swap_nibbles(d.row);
}
uint8_t drive_in(uint8_t row) {
  return swap_nibbles(row);
}
bool drive_fits(const DRIVE_PAIR& d) {
  return d.channel < 16 && d.target < 16;
}
void drive_out(uint8_t image, DRIVE_PAIR& d) {
  d.channel = static_cast<uint8_t>(drive_channel(image));
  d.target = static_cast<uint8_t>(drive_target(image));
}
void drive_out(uint8_t image, DRIVE_PAIR40& d) {
  d.zero = 0;
  d.row = swap_nibbles(image);
}

// Reads a span record's fields through the record's own visit, but only the first `used` entries of its drive
// table.
struct SpanDecoder {
  std::span<const uint8_t> in;
  size_t used;
  void operator()(size_t off, uint32_t& v) { v = wire::get_le32(in, off); }
  template <class Pair, size_t N>
  void operator()(size_t off, std::array<Pair, N>& drives) {
    constexpr size_t kPair = wire::wire_size<Pair>::value;
    const size_t n = std::min(used, N);
    if (wire::same_in_memory<Pair>() && wire::fits(in, off, n * kPair)) {
      std::memcpy(drives.data(), in.data() + off, n * kPair);
      return;
    }
    for (size_t p = 0; p < n; ++p) {
      if constexpr (wire::Record<Pair>) {
        wire::decode(in.subspan(std::min(in.size(), off + p * kPair)), drives[p], 0);
      } else {
        drives[p] = wire::get_u8(in, off + p);
      }
    }
  }
};

// The logical-drive records of an input, from byte 4 on (after the count and three reserved bytes, or the 4-byte
// header of a drive-stored form), read one header and one span at a time: only the records the count names and the
// spans their headers name are decoded.
template <class Rec>
struct RecordReader {
  using SpanRec = typename decltype(Rec::spans)::value_type;
  std::span<const uint8_t> in;

  static constexpr size_t at(size_t n) { return 4 + n * Rec::kSize; }
  LD_HEADER header(size_t n) const {
    LD_HEADER h;
    wire::decode(in.subspan(at(n)), h, 0);
    return h;
  }
  // Span k of record n with only its first `used` drives read (the others stay zero): a configuration names far
  // fewer drives than its records have room for.
  SpanRec span(size_t n, size_t k, size_t used) const {
    SpanRec s;
    SpanDecoder d{in.subspan(std::min(in.size(), at(n) + LD_HEADER::kSize + k * SpanRec::kSize)), used};
    s.visit(d);
    return s;
  }
  // The input holds the first `count` records.
  bool holds(size_t count) const { return in.size() >= at(count); }
};

// True when every logical drive below `count` fits the format (header counts and the members it names).
template <class Rec>
bool lds_fit(const RecordReader<Rec>& r, size_t count, const Format& f) {
  if (count > f.max_lds || !r.holds(count)) return false;
  for (size_t n = 0; n < count; ++n) {
    const LD_HEADER h = r.header(n);
    if (!header_fits(h, f)) return false;
    // Only the 8-LD formats' pairs can name what the image cannot hold; a 40-LD row byte always fits.
    using Pair = typename decltype(RecordReader<Rec>::SpanRec::drives)::value_type;
    if constexpr (std::is_same_v<Pair, DRIVE_PAIR>) {
      for (size_t k = 0; k < h.span_count; ++k) {
        const auto span = r.span(n, k, h.drives_per_span);
        for (size_t p = 0; p < h.drives_per_span; ++p)
          if (!drive_fits(span.drives[p])) return false;
      }
    }
  }
  return true;
}

template <class Rec>
void lds_in(const RecordReader<Rec>& r, size_t count, const Format& f, ADAPTER_CONFIG& image) {
  for (size_t n = 0; n < count; ++n) {
    const LD_HEADER h = r.header(n);
    LD_RECORD& ld = image.lds[n];
    header_in(h, f, ld);
    for (size_t p = 0; p < h.drives_per_span; ++p) ld.rows[p].span_count = h.span_count;
    for (size_t k = 0; k < h.span_count; ++k) {
      const auto span = r.span(n, k, h.drives_per_span);
      ld.span_start[k] = span.start;
      ld.span_size[k] = span.size;
      for (size_t p = 0; p < h.drives_per_span; ++p) ld.rows[p].drives[k] = drive_in(span.drives[p]);
    }
  }
}

// Clears the image in place (every field's cleared value is zero): the readers convert straight into the caller's
// image once the input has been checked, so a refused input leaves it untouched.
void clear_image(ADAPTER_CONFIG& image) {
  std::memset(static_cast<void*>(&image), 0, sizeof image);
}

DEVICE_TABLE_ENTRY device_at(std::span<const uint8_t> in, size_t table, size_t i) {
  DEVICE_TABLE_ENTRY e;
  wire::decode(in.subspan(std::min(in.size(), table + i * DEVICE_TABLE_ENTRY::kSize)), e, 0);
  return e;
}

bool image_fits(const ADAPTER_CONFIG& image, const Format& f) {
  if (image.ld_count > f.max_lds) return false;
  for (size_t n = 0; n < image.ld_count; ++n)
    if (image.lds[n].rows[0].span_count > f.max_spans || image.lds[n].drives_per_span > f.max_drives) return false;
  return true;
}

template <class Records>
void lds_out(const ADAPTER_CONFIG& image, const Format& f, Records& lds) {
  for (size_t n = 0; n < image.ld_count; ++n) {
    const LD_RECORD& ld = image.lds[n];
    auto& rec = lds[n];
    rec.header = header_out(ld, f);
    for (size_t k = 0; k < rec.header.span_count; ++k) {
      rec.spans[k].start = ld.span_start[k];
      rec.spans[k].size = ld.span_size[k];
      for (size_t p = 0; p < ld.drives_per_span; ++p) drive_out(ld.rows[p].drives[k], rec.spans[k].drives[p]);
    }
  }
}

// Every device row of the image to its cleared default (no type, ready).
void clear_device_rows(ADAPTER_CONFIG& image, size_t rows) {
  for (size_t r = 0; r < rows; ++r) image.devices[r].state_as_read = image.devices[r].state = DEV_READY;
}

void row_devices_in(std::span<const uint8_t> in, size_t table, int channels, ADAPTER_CONFIG& image) {
  clear_device_rows(image, DEVICE_ROWS);
  for (size_t r = 0; r < rows_of(channels); ++r) {
    const DEVICE_TABLE_ENTRY w = device_at(in, table, r);
    DEVICE_ENTRY& d = image.devices[r];
    // The type byte takes the wire's first byte as well; the adapter selector sets the real types afterwards.
    d.type = d.dedication = w.dedication;
    d.state_as_read = d.state = device_state_in(w.state);
    d.capacity = w.capacity;
  }
}

template <class Config>
bool span_in(ADAPTER_CONFIG& image, std::span<const uint8_t> in, int channels, const Format& f) {
  using Rec = typename decltype(Config::lds)::value_type;
  const RecordReader<Rec> records{in};
  if (in.empty() || !records.holds(8) || !lds_fit(records, in[0], f)) return false;
  ADAPTER_CONFIG& out = image;
  clear_image(out);
  clear_device_rows(out, rows_of(channels));
  out.ld_count = in[0];
  lds_in(records, in[0], f, out);
  for (size_t c = 0; c < rows_of(channels) / 16; ++c) {
    for (int s = 0; s < static_cast<int>(SLOTS_PER_CHANNEL); ++s) {
      // A missing device table (the drive-stored 8-LD form) reads as zeros.
      const DEVICE_TABLE_ENTRY w = device_at(in, Config::kDeviceTable, c * SLOTS_PER_CHANNEL + static_cast<size_t>(s));
      DEVICE_ENTRY& d = out.devices[c * 16 + static_cast<size_t>(target_of_slot(s))];
      d.state_as_read = d.state = device_state_in(w.state);
      d.parameter = w.parameter;
      d.capacity = w.capacity;
      d.dedication = w.dedication;
    }
  }
  return true;
}

template <class Config>
bool span_out(const ADAPTER_CONFIG& image, std::span<uint8_t> out, int channels, const Format& f) {
  if (out.size() < Config::kSize || !image_fits(image, f)) return false;
  auto cfg = std::make_unique<Config>();
  cfg->ld_count = image.ld_count;
  lds_out(image, f, cfg->lds);
  for (size_t c = 0; c < rows_of(channels) / 16; ++c) {
    for (size_t t = 0; t < 16; ++t) {
      // Slot 7 carries target 15; target 7 has no slot, and what its row holds is not sent.
      const int slot = slot_of_target(static_cast<int>(t));
      if (slot < 0) continue;
      const DEVICE_ENTRY& d = image.devices[c * 16 + t];
      DEVICE_TABLE_ENTRY& w = cfg->devices[c * SLOTS_PER_CHANNEL + static_cast<size_t>(slot)];
      w.dedication = d.dedication;
      w.state = device_state_out(d.state);
      w.parameter = d.parameter;
      w.byte3 = 0;
      w.capacity = d.capacity;
    }
  }
  std::fill(out.begin(), out.end(), uint8_t{0});
  return wire::encode(*cfg, out);
}

}  // namespace

uint8_t stripe_to_index(uint8_t stripe) {
  switch (stripe) {
    case 0:
      return 9;
    case 1:
      return 1;
    case 2:
      return 2;
    case 4:
      return 3;
    case 8:
      return 4;
    case 16:
      return 5;
    case 32:
      return 6;
    case 64:
      return 7;
    case 128:
      return 8;
    default:
      return 0;
  }
}

uint8_t index_to_stripe(uint8_t index) {
  static constexpr uint8_t kStripes[10] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 0};
  return index < 10 ? kStripes[index] : 0;
}

size_t max_spans_of(int span_mode) {
  return span_mode == SPAN_MODE_4 ? kConfig4.max_spans : kConfig8.max_spans;
}

bool config_to_span_format(const ADAPTER_CONFIG& image, std::span<uint8_t> out, int channels, int span_mode) {
  if (span_mode == SPAN_MODE_4) return span_out<KestRAID_Config4>(image, out, channels, kConfig4);
  return span_out<KestRAID_Config8>(image, out, channels, kConfig8);
}

bool span_format_to_config(ADAPTER_CONFIG& image, std::span<const uint8_t> in, int channels, int span_mode) {
  if (span_mode == SPAN_MODE_4) return span_in<KestRAID_Config4>(image, in, channels, kConfig4);
  return span_in<KestRAID_Config8>(image, in, channels, kConfig8);
}

bool config_to_config40(std::span<uint8_t> out, const ADAPTER_CONFIG& image, int channels) {
  if (out.size() < KestRAID_Config40::kSize || !image_fits(image, kConfig40)) return false;
  auto cfg = std::make_unique<KestRAID_Config40>();
  cfg->ld_count = image.ld_count;
  cfg->reserved = image.reserved;
  lds_out(image, kConfig40, cfg->lds);
  for (size_t r = 0; r < rows_of(channels); ++r) {
    const DEVICE_ENTRY& d = image.devices[r];
    DEVICE_TABLE_ENTRY& w = cfg->devices[r];
    w.dedication = d.dedication;
    w.state = device_state_out(d.state);
    w.capacity = d.capacity;
  }
  std::fill(out.begin(), out.end(), uint8_t{0});
  return wire::encode(*cfg, out);
}

bool config40_to_config(ADAPTER_CONFIG& image, std::span<const uint8_t> in, int channels) {
  const RecordReader<LD_RECORD40> records{in};
  if (in.size() < KestRAID_Config40::kSize || !lds_fit(records, in[0], kConfig40)) return false;
  clear_image(image);
  image.ld_count = in[0];
  image.reserved = {in[1], in[2], in[3]};
  lds_in(records, in[0], kConfig40, image);
  row_devices_in(in, KestRAID_Config40::kDeviceTable, channels, image);
  return true;
}

bool diskconfig_to_config(ADAPTER_CONFIG& image, std::span<const uint8_t> in, int channels) {
  // The device table follows the records; the 8,192 unused bytes after it need not be there.
  constexpr size_t kTable = 4 + KestRAID_DiskConfig::kDeviceTable;
  const RecordReader<DISK_LD_RECORD40> records{in};
  if (in.size() < kTable + 256 * DEVICE_TABLE_ENTRY::kSize || !lds_fit(records, in[0], kConfig40)) return false;
  clear_image(image);
  image.ld_count = in[0];
  image.reserved = {in[1], in[2], in[3]};
  lds_in(records, in[0], kConfig40, image);
  row_devices_in(in, kTable, channels, image);
  return true;
}

std::vector<uint8_t> with_disk_header(std::span<const uint8_t> disk, ADAPTER_KIND kind) {
  size_t count = 0, size = 0;
  if (kind == ADAPTER_KIND::LD40) {
    auto d = std::make_unique<KestRAID_DiskConfig>();
    if (!wire::decode(disk, *d)) return {};
    count = d->count_lds();
    size = KestRAID_DiskConfig::kSize;
  } else {
    KestRAID_DiskConfig8 d;
    if (!wire::decode(disk, d)) return {};
    count = d.count_lds();
    size = KestRAID_DiskConfig8::kSize;
  }
  std::vector<uint8_t> out(4 + size, 0);
  out[0] = static_cast<uint8_t>(count);
  std::copy_n(disk.begin(), size, out.begin() + 4);
  return out;
}

}  // namespace kest::console
