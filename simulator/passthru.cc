// SCSI pass-through (opcode 0x03): the PASSTHRU_BLOCK names a drive (folded or not) or, with control bit 0x80, a
// logical drive; the devices answer the commands the suite sends them. The MAILBOX status is the SCSI status, and the
// block carries it too, with sense data after a check condition. Format and tape commands run as drive jobs: the
// call returns when the job has ended, as the drive would.
#include <cmath>

#include "protocol/packet.h"
#include "simulator/commands.h"

namespace kest::sim {

// Builds fixed-format sense data: response code 0x70, then an additional length of 10 in byte 7,
// which makes 8 + 10 = 18 bytes meaningful. The array is cleared first, so nothing of an earlier
// error stays in it.
void set_sense(std::array<uint8_t, 32>& sense, uint8_t key, uint8_t asc, uint8_t ascq) {
  sense.fill(0);
  sense[0] = 0x70;
  sense[2] = key;
  sense[7] = 10;
  sense[12] = asc;
  sense[13] = ascq;
}

namespace {

// Writes exactly n bytes: a longer string is cut, a shorter one is filled with blanks and gets no
// terminator. The vector is not grown, so the caller must have sized it to at least at + n.
void put_padded(std::vector<uint8_t>& out, size_t at, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(i < s.size() ? s[i] : ' ');
}

uint8_t peripheral_type(DevType t) {
  switch (t) {
    case DevType::disk:
      return 0;
    case DevType::tape:
      return 1;
    case DevType::processor:
      return 3;
    case DevType::cdrom:
      return 5;
    default:
      return 0x1F;
  }
}

// Both spans are views, cdb into the block that op_passthru decoded and data into the caller's
// buffer, so those must outlive this object. The sense bytes are its own and reach the block only
// after a check condition.
struct Scsi {
  std::span<const uint8_t> cdb;
  std::span<uint8_t> data;
  std::array<uint8_t, 32> sense{};
};

// Fills the sense data and returns the status in one step, so that a handler can refuse a command
// with a single return statement.
uint8_t check(Scsi& s, uint8_t key, uint8_t asc, uint8_t ascq = 0) {
  set_sense(s.sense, key, asc, ascq);
  return SCSI_CHECK_CONDITION;
}

// The shortest of answer, buffer and allocation length wins: a 56-byte inquiry answer asked for
// with length 36 gives 36 bytes. A shortened answer still counts as good.
uint8_t copy_out(Scsi& s, std::span<const uint8_t> bytes, size_t limit) {
  const size_t n = std::min({bytes.size(), s.data.size(), limit});
  std::copy_n(bytes.begin(), n, s.data.begin());
  return SCSI_GOOD;
}

// The answer holds the last block's address, not the block count: 65536 sectors give 65535. An
// empty drive answers 0 instead of wrapping to 0xFFFFFFFF.
uint8_t read_capacity(Scsi& s, uint32_t sectors) {
  std::array<uint8_t, 8> b{};
  wire::put_be32(b.data(), sectors ? sectors - 1 : 0);
  wire::put_be32(b.data() + 4, 512);
  return copy_out(s, b, b.size());
}

// A pattern sector holds little-endian words that each exceed the one before by 1, so its first
// word is enough to rebuild it. A sector of zeros is no pattern and is kept raw.
bool is_pattern(std::span<const uint8_t> sector, uint32_t& first) {
  first = wire::get_le32(sector.data());
  for (uint32_t k = 1; k < kSectorWords; ++k)
    if (wire::get_le32(sector.data() + 4 * k) != first + k) return false;
  return true;
}

uint32_t end_of(uint32_t start, const PatternRun& r) {
  return start + r.count;
}

// Stores `blocks` sectors at `lba` whole, or nothing when the adapter would keep more than its limits allow.
bool store(Adapter& a, Device& d, uint32_t lba, uint32_t blocks, std::span<const uint8_t> data) {
  // Cannot wrap, because read_write has already checked lba + blocks against the capacity.
  const uint32_t end = lba + blocks;
  StoredSectors& st = d.sectors;
  // The runs the write touches (overlapping it, or ending or starting right at its edges, which it may join) are
  // replaced by what is left of them and the write's own pattern sectors, joined where their words go on.
  auto first = st.runs.upper_bound(lba);
  // upper_bound skips a run that starts at or before lba, so the run before it is looked at too.
  // The >= also takes in a run that ends right at lba, which the new sectors may continue.
  if (first != st.runs.begin() && end_of(std::prev(first)->first, std::prev(first)->second) >= lba) --first;
  auto last = first;
  std::vector<std::pair<uint32_t, PatternRun>> pieces;
  for (; last != st.runs.end() && last->first <= end; ++last) {
    const auto& [start, run] = *last;
    const uint32_t stop = end_of(start, run);
    // With a run of 10 sectors at 10 and a write of 2 at 15, this keeps 5 sectors at 10. The tail
    // below becomes 3 sectors at 17, its first word moved on by 7 sectors' worth of words.
    if (start < lba) pieces.push_back({start, {std::min(stop, lba) - start, run.first_word}});
    if (stop > end) {
      const uint32_t from = std::max(start, end);
      pieces.push_back({from, {stop - from, run.first_word + kSectorWords * (from - start)}});
    }
  }
  const size_t replaced = static_cast<size_t>(std::distance(first, last));
  std::vector<std::pair<uint32_t, RawSector>> raw;
  for (uint32_t i = 0; i < blocks; ++i) {
    const auto sector = data.subspan(static_cast<size_t>(i) * kSectorBytes, kSectorBytes);
    uint32_t word = 0;
    if (is_pattern(sector, word)) {
      pieces.push_back({lba + i, {1, word}});
    } else {
      raw.emplace_back(lba + i, RawSector{});
      std::copy(sector.begin(), sector.end(), raw.back().second.bytes.begin());
    }
  }
  // The tail of an old run is pushed before the new sectors that precede it, and joining compares
  // a piece with the last joined one only, so the pieces must be in address order.
  std::sort(pieces.begin(), pieces.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::pair<uint32_t, PatternRun>> joined;
  for (const auto& p : pieces) {
    if (!joined.empty()) {
      auto& [start, run] = joined.back();
      if (end_of(start, run) == p.first && run.first_word + kSectorWords * run.count == p.second.first_word) {
        run.count += p.second.count;
        continue;
      }
    }
    joined.push_back(p);
  }
  size_t raw_replaced = 0;
  for (auto it = st.raw.lower_bound(lba); it != st.raw.end() && it->first < end; ++it) ++raw_replaced;
  const KeptSectors kept = kept_sectors(a);
  // The limits count for the whole adapter. One that is already above a limit may still be written
  // as long as it does not grow: with a limit of 100 and 120 runs kept, replacing 3 by 3 passes
  // and 3 by 4 is refused.
  if (kept.runs - replaced + joined.size() > std::max(kMaxPatternRuns, kept.runs) ||
      kept.raw - raw_replaced + raw.size() > std::max(kMaxRawSectors, kept.raw))
    return false;
  // Nothing was changed before this point, so a refused write leaves the store as it was. The old
  // entries go first because inserting does not overwrite an existing key.
  st.runs.erase(first, last);
  st.runs.insert(joined.begin(), joined.end());
  st.raw.erase(st.raw.lower_bound(lba), st.raw.lower_bound(end));
  st.raw.insert(raw.begin(), raw.end());
  return true;
}

// store keeps a sector either raw or in a run, not in both, so the order of the two lookups does
// not matter. A sector found in neither was not written and reads as zeros.
void load(const Device& d, uint32_t lba, std::span<uint8_t> sector) {
  const StoredSectors& st = d.sectors;
  if (auto raw = st.raw.find(lba); raw != st.raw.end()) {
    std::copy(raw->second.bytes.begin(), raw->second.bytes.end(), sector.begin());
    return;
  }
  auto run = st.runs.upper_bound(lba);
  if (run != st.runs.begin() && lba < end_of(std::prev(run)->first, std::prev(run)->second)) {
    --run;
    const uint32_t word = run->second.first_word + kSectorWords * (lba - run->first);
    for (uint32_t k = 0; k < kSectorWords; ++k) wire::put_le32(sector.data() + 4 * k, word + k);
    return;
  }
  std::fill(sector.begin(), sector.end(), uint8_t{0});
}

uint8_t read_write(Cmd& c, Scsi& s, int row, bool write) {
  Device& d = c.a.dev(row);
  if (d.state == DS_FAILED) return check(s, 0x02, 0x04, 0x03);
  if (d.job == JobKind::format) return check(s, 0x02, 0x04, 0x04);
  const uint32_t lba = wire::get_be32(s.cdb.data() + 2);
  const uint32_t blocks = wire::get_be16(s.cdb.data() + 7);
  // The sum is taken in 64 bits: an lba of 0xFFFFFFFF with 1 block would wrap to 0 in 32 bits and
  // pass.
  if (static_cast<uint64_t>(lba) + blocks > d.capacity) return check(s, 0x05, 0x21);
  if (static_cast<size_t>(blocks) * kSectorBytes > s.data.size()) return check(s, 0x05, 0x24);
  if (write) return store(c.a, d, lba, blocks, s.data) ? SCSI_GOOD : check(s, 0x05, 0x55, 0x03);
  for (uint32_t i = 0; i < blocks; ++i)
    load(d, lba + i, s.data.subspan(static_cast<size_t>(i) * kSectorBytes, kSectorBytes));
  return SCSI_GOOD;
}

uint8_t start_job(Cmd& c, Scsi& s, int row, JobKind kind, double duration) {
  Device& d = c.a.dev(row);
  if (d.job != JobKind::none) return check(s, 0x02, 0x04, 0x07);
  if (kind == JobKind::format) {
    // Only a drive that holds nothing the adapter uses may be formatted.
    bool member = d.state == DS_HOT_SPARE || d.state == DS_ONLINE || d.state == DS_REBUILD;
    // The state alone does not show a failed member, so the logical drives are asked as well. All
    // refusals come before the first change to the drive.
    for (const auto& ld : c.a.lds) member = member || ld.uses(row);
    if (member) return check(s, 0x05, 0x2C);
    c.a.set_device_state(row, DS_FORMAT);
    c.a.event_format_bit(row, true);
    d.sectors = {};
  }
  d.job = kind;
  d.job_end = c.env.now + duration;
  ++d.job_serial;
  c.wait_row = row;
  // The serial has just moved on for the start, and the command waits for the step after it: from
  // 4 it becomes 5 here and the wait is for 6.
  c.wait_serial = d.job_serial + 1;
  return SCSI_GOOD;
}

uint8_t disk_command(Cmd& c, Scsi& s, int row) {
  Device& d = c.a.dev(row);
  switch (s.cdb[0]) {
    case 0x25:
      return read_capacity(s, d.capacity);
    case 0x04:
      return start_job(c, s, row, JobKind::format, c.env.timing.format);
    case 0x28:
      return read_write(c, s, row, false);
    case 0x2A:
      return read_write(c, s, row, true);
    case 0x3C: {
      // READ BUFFER mode 1, buffer 0: the configuration the adapter keeps on the drive.
      if (s.cdb[1] != 1 || s.cdb[2] != 0) return check(s, 0x05, 0x24);
      const uint32_t length = (static_cast<uint32_t>(s.cdb[6]) << 16) | (s.cdb[7] << 8) | s.cdb[8];
      const auto bytes = disk_config_bytes(c.a, row);
      return copy_out(s, bytes, length);
    }
    default:
      return check(s, 0x05, 0x20);
  }
}

uint8_t tape_command(Cmd& c, Scsi& s, int row) {
  const Timing& t = c.env.timing;
  switch (s.cdb[0]) {
    case 0x19:
      return start_job(c, s, row, JobKind::erase, t.erase);
    case 0x01:
      return start_job(c, s, row, JobKind::rewind, t.rewind);
    case 0x1B:
      return start_job(c, s, row, JobKind::load, t.load);
    default:
      return check(s, 0x05, 0x20);
  }
}

std::vector<uint8_t> ld_inquiry(const Adapter& a, size_t ld) {
  std::vector<uint8_t> q(56, 0);
  // Byte 4 counts the bytes that follow it: 56 - 5 = 51.
  q[2] = 2, q[3] = 2, q[4] = 51;
  put_padded(q, 8, "KESTRAID", 8);
  // Like the firmware: the drive number as one character '0' + n right after "LD" (byte 10 of the answer), so that
  // numbers of 10 and more show as the characters after '9'.
  put_padded(q, 16, std::string("LD") + static_cast<char>('0' + ld) + " Logical", 16);
  put_padded(q, 32, a.firmware, 4);
  return q;
}

}  // namespace

std::vector<uint8_t> inquiry_data(const Adapter& a, int row) {
  const Device& d = a.dev(row);
  std::vector<uint8_t> q(56, 0);
  q[0] = peripheral_type(d.type);
  q[1] = (d.type == DevType::tape || d.type == DevType::cdrom) ? 0x80 : 0;
  q[2] = 2;
  q[3] = 2;
  q[4] = 51;
  q[7] = 0x12;
  put_padded(q, 8, d.vendor, 8);
  put_padded(q, 16, d.product, 16);
  put_padded(q, 32, d.revision, 4);
  // A serial number made from the row, so that it differs per position: row 17 gives S1017.
  put_padded(q, 36, "S" + std::to_string(1000 + row), 8);
  const auto enc = a.enclosures.find(row);
  if (enc != a.enclosures.end() &&
      (enc->second.kind == EnclosureKind::safte || enc->second.kind == EnclosureKind::kest))
    put_padded(q, 44, "SAF-TE1.", 8);
  return q;
}

uint8_t op_passthru(Cmd& c) {
  if (c.data.size() < PASSTHRU_BLOCK_SIZE) return ST_INVALID;
  PASSTHRU_BLOCK b;
  wire::decode(std::span<const uint8_t>(c.data.data(), PASSTHRU_BLOCK_SIZE), b);
  // A given length is capped at 10; a length of 0 means that the opcode decides.
  const size_t cdb_len = b.cdb_length ? std::min<size_t>(b.cdb_length, 10) : cdb_length_for_opcode(b.cdb[0]);
  auto area = c.data.subspan(PASSTHRU_BLOCK_SIZE);
  // The CDB view covers at least ten bytes, so the handlers may read up to byte 8 even when the
  // command is a six-byte one.
  Scsi s{std::span<const uint8_t>(b.cdb.data(), std::max<size_t>(cdb_len, 10)),
         area.first(std::min<size_t>(b.data_length, area.size())),
         {}};
  uint8_t status = SCSI_GOOD;
  if (b.control & PASSTHRU_CTL_LOGICAL_DRIVE) {
    if (b.logical_drive >= c.a.lds.size()) return ST_NO_DEVICE;
    const LogicalDrive& ld = c.a.lds[b.logical_drive];
    if (s.cdb[0] == 0x12) {
      const auto q = ld_inquiry(c.a, b.logical_drive);
      status = copy_out(s, q, s.cdb[4]);
    } else if (s.cdb[0] == 0x25) {
      status = read_capacity(s, ld.size_sectors());
    } else if (s.cdb[0] != 0x00) {
      status = check(s, 0x05, 0x20);
    }
  } else {
    const int row = row_of(c.a, b.channel, b.target);
    // The order matters: the row must be known to be valid before it indexes the devices and the
    // channels. This return leaves the caller's block untouched.
    if (row < 0 || !c.a.valid_row(row) || !c.a.dev(row).usable() || !c.a.channel_active[static_cast<size_t>(row / 16)])
      return ST_NO_DEVICE;
    const Device& d = c.a.dev(row);
    if (s.cdb[0] == 0x12) {
      status = copy_out(s, inquiry_data(c.a, row), s.cdb[4]);
    } else if (s.cdb[0] == 0x00) {
      status = d.state == DS_FAILED ? check(s, 0x02, 0x04, 0x03) : SCSI_GOOD;
    } else if (d.type == DevType::disk) {
      status = disk_command(c, s, row);
    } else if (d.type == DevType::tape) {
      status = tape_command(c, s, row);
    } else if (d.type == DevType::processor) {
      status = enclosure_command(c, row, s.cdb, s.data, s.sense);
    } else {
      status = check(s, 0x02, 0x3A);
    }
  }
  b.scsi_status = status;
  // Without a check condition the sense bytes of the block stay as the caller sent them.
  if (status == SCSI_CHECK_CONDITION)
    std::copy_n(s.sense.begin(), std::min<size_t>(b.sense_length, b.sense.size()), b.sense.begin());
  wire::encode(b, c.data.first(PASSTHRU_BLOCK_SIZE));
  return status;
}

// After a drive job has ended: a job cut short (the drive was pulled) ends in a check condition.
uint8_t passthru_job_done(Cmd& c) {
  const Device& d = c.a.dev(c.wait_row);
  // The block already says good, written by op_passthru when the job started, so only a job that
  // failed has to rewrite it.
  if (d.job_sense_key == 0) return SCSI_GOOD;
  PASSTHRU_BLOCK b;
  wire::decode(std::span<const uint8_t>(c.data.data(), PASSTHRU_BLOCK_SIZE), b);
  std::array<uint8_t, 32> sense{};
  set_sense(sense, d.job_sense_key, 0x04, 0x00);
  b.scsi_status = SCSI_CHECK_CONDITION;
  std::copy_n(sense.begin(), std::min<size_t>(b.sense_length, b.sense.size()), b.sense.begin());
  wire::encode(b, c.data.first(PASSTHRU_BLOCK_SIZE));
  return SCSI_CHECK_CONDITION;
}

}  // namespace kest::sim
