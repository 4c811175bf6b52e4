// Drive probing (the configuration rescan and the probe of one slot), the two SCSI pass-through commands, and the
// array tables with their position lookup.
#include <cstring>

#include "kestsnmp/agent.h"
#include "protocol/byte_order.h"

namespace kest::agent {

namespace {

// Asks adapters what sits at a channel and target and turns the answers into drive rows. The
// inquiry and capacity functions wrap a SCSI command in a pass-through block; physdrv_inquire
// combines them with the error counts into a row. rescan_config reads the configuration, builds
// the array table from it and then probes slot by slot, while the drive table probes single slots.
// Rows and probed_empty flags change under data_lock, which is not held while a command is out, so
// a slot can change during its probe.
uint8_t drive_passthru(int a, int c, int t, std::array<uint8_t, 10> cdb, uint8_t cdb_length, uint32_t data_length,
                       IOCTL_PACKET& p) {
  p = IOCTL_PACKET(PASSTHRU_BLOCK_SIZE + data_length, SRB_TIMEOUT_AGENT);
  PASSTHRU_BLOCK b;
  b.control = PASSTHRU_CTL_ALWAYS | PASSTHRU_CTL_BIT0;
  b.channel = static_cast<uint8_t>(c);
  b.target = static_cast<uint8_t>(t);
  b.cdb = cdb;
  b.cdb_length = cdb_length;
  b.sense_length = 32;
  b.scsi_status = 0xFF;
  b.data_address = static_cast<uint32_t>(PASSTHRU_DATA_OFFSET);
  b.data_length = data_length;
  p.set_passthru(b);
  Agent& g = agent();
  if (a < 0 || a >= g.port_count) return MAILBOX_STATUS_PRESET;
  return send_ioctl(g.ports[static_cast<size_t>(a)],
                    {OP_PASSTHRU,
                     {static_cast<uint8_t>(c), static_cast<uint8_t>(t)},
                     static_cast<uint32_t>(PASSTHRU_BLOCK_SIZE + data_length)},
                    p);
}

void remove_row(int a, int c, int t) {
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.data_lock);
  g.slot(a, c, t).row.reset();
}

// A free slot counts as probed only once the adapter has answered its probe: a probe cut short because the adapter
// went away says nothing of the slot, and the next read after the adapter is back must ask again.
void mark_probed(int a, int c, int t, bool answered) {
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.data_lock);
  g.slot(a, c, t).probed_empty = answered ? 1 : 0;
}

}  // namespace

// INQUIRY with allocation length 0x24, the 36 bytes of the buffer. The buffer is filled whatever
// the status, so callers must test the status before they use it.
uint8_t scsi_inquiry(int a, int c, int t, std::array<uint8_t, 36>& buffer) {
  IOCTL_PACKET p;
  uint8_t st = drive_passthru(a, c, t, {0x12, 0, 0, 0, 0x24, 0}, 6, 36, p);
  std::memcpy(buffer.data(), p.scsi_data().data(), buffer.size());
  return st;
}

// Takes off 32 blocks and rounds down to a multiple of 2048: 10000 becomes 9968 and then 8192.
// Last addresses from 32 to 2079 also give 0.
uint32_t capacity_blocks(uint32_t last_lba) {
  // A last block address below 32 would wrap to a huge size.
  return last_lba < 32 ? 0 : (last_lba - 32) & ~0x7FFu;
}

uint8_t scsi_read_capacity(int a, int c, int t, uint32_t& size) {
  IOCTL_PACKET p;
  // READ CAPACITY(10) returns 8 bytes, the first four being the last block address in big-endian
  // order.
  uint8_t st = drive_passthru(a, c, t, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10, 8, p);
  size = st == 0 ? capacity_blocks(wire::get_be32(p.scsi_data(), 0)) : 0;
  return st;
}

// Makes one array of each span whose drives are not taken yet. Logical drives that share an array
// list the same members, so the later one meets a used drive and adds no second entry. Skipped
// spans take no number, so the entries stay contiguous.
int build_array_table(const Configuration& cfg, ARRAY_TABLE& table) {
  const bool wide = cfg.kind == ADAPTER_KIND::LD40;
  const uint32_t max_arrays = wide ? 40 : 8;
  const uint32_t max_members = wide ? 32 : 8;
  const size_t map_size = wide ? 256 : MAX_CHANNELS * 16;
  table = ARRAY_TABLE{};
  std::vector<bool> used(map_size, false);
  for (int l = 0; l < cfg.ld_count_bounded(); ++l) {
    const LD_HEADER& h = cfg.headers[static_cast<size_t>(l)];
    // The configuration's counts are cut to the table's limits before they serve as loop bounds.
    const uint32_t depth = h.span_count < 8 ? h.span_count : 8;
    const uint32_t width = h.drives_per_span < max_members ? h.drives_per_span : max_members;
    for (uint32_t s = 0; s < depth && table.count < max_arrays; ++s) {
      ARRAY_ENTRY entry;
      uint32_t smallest = 0xFFFFFFFF;
      bool abandoned = false;
      for (uint32_t m = 0; m < width; ++m) {
        const DRIVE_PAIR& d = cfg.members[static_cast<size_t>(l)][s][m];
        // Sixteen targets per channel: channel 1, target 3 is index 19.
        const size_t index = static_cast<size_t>(d.channel) * 16 + d.target;
        // A member the drive map cannot hold (from a damaged configuration) ends the span like a used one.
        if (index >= map_size || (!wide && d.target >= 16) || used[index]) {
          abandoned = true;
          break;
        }
        used[index] = true;
        entry.channel[m] = d.channel;
        entry.target[m] = d.target;
        uint32_t size = cfg.devices[index].capacity;
        if (size < smallest) smallest = size;
      }
      if (abandoned) continue;
      entry.drive_count = width;
      // The smallest member limits the others: drives of 100, 120 and 110 blocks give 300.
      entry.size = smallest * width;
      table.arrays[table.count++] = entry;
    }
  }
  return 0;
}

// Packs the array into bits 16 and up, the member into bits 8 and up, and sets bit 0, so that
// array 0, member 0 gives 1 and differs from 0, which means no array.
uint32_t array_position(const Configuration& cfg, int channel, int target, const ARRAY_TABLE& table) {
  uint32_t ch = static_cast<uint32_t>(channel), t = static_cast<uint32_t>(target);
  // Here members are looked up under channel 0 with a running target number: channel 1, target 3
  // is searched as channel 0, target 19.
  if (cfg.kind == ADAPTER_KIND::LD40 && channel > 0 && target <= 15) {
    ch = 0;
    t = static_cast<uint32_t>(channel * 16 + target);
  }
  for (uint32_t i = 0; i < table.count; ++i) {
    const ARRAY_ENTRY& e = table.arrays[i];
    for (uint32_t m = 0; m < e.drive_count; ++m)
      if (e.channel[m] == ch && e.target[m] == t) return i << 16 | m << 8 | 1;
  }
  return 0;
}

// A drive outside the arrays still counts as configured when its recorded state does not read as
// ready.
bool slot_configured(const Configuration& cfg, int channel, int target, uint32_t position) {
  return position != 0 || !wire_dev_reads_ready(cfg.device_state(channel, target));
}

// Probes a slot completely and stores its row. A silent configured drive gets a row with the
// not-responding text, whereas a silent free slot loses its row. If the error counts cannot be
// read, the row goes in both cases and the adapter is marked down.
int physdrv_inquire(int a, int c, int t, ProbeKind kind, const Configuration& cfg, uint32_t position) {
  Agent& g = agent();
  PHYSDRV_ROW row;
  bool had_row = false;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    if (const auto& r = g.slot(a, c, t).row) {
      // Starting from the stored row keeps the fields this probe does not read, such as progress
      // and column10.
      row = *r;
      had_row = true;
    }
  }

  std::array<uint8_t, 36> inq{};
  bool text_error = false;
  uint8_t st = scsi_inquiry(a, c, t, inq);
  if (st == KR_CHECK_CONDITION) {
    st = scsi_inquiry(a, c, t, inq);
    // The first try was answered with a check condition, so something is there: even a free slot
    // goes on to get a row.
    if (st != 0) text_error = true;
  } else if (st == MAILBOX_STATUS_PRESET && kind == ProbeKind::free_slot) {
    // The adapter did not answer: the slot keeps what it had.
    g.set_down(a);
    mark_probed(a, c, t, false);
    return SNMP_ERRORSTATUS_GENERR;
  } else if (st != 0) {
    if (kind == ProbeKind::free_slot) {
      remove_row(a, c, t);
      mark_probed(a, c, t, true);
      return SNMP_ERRORSTATUS_NOSUCHNAME;
    }
    text_error = true;
  }
  // Keeps bytes of a failed inquiry out of the row. The type then reads 0, which is a disk in
  // SCSI, so the capacity is still tried.
  if (st != 0) inq = {};

  const uint32_t type = inq[0] & 0x1F;
  uint32_t size = 0;
  if (type == PERIPHERAL_DISK) {
    uint8_t rc = scsi_read_capacity(a, c, t, size);
    if (rc == KR_CHECK_CONDITION) rc = scsi_read_capacity(a, c, t, size);
    if (rc != 0) size = 0;
  }

  IOCTL_PACKET p;
  if (adapter_command(a, OP_ERROR_COUNTS, static_cast<uint8_t>(c), static_cast<uint8_t>(t), 0, 2, p) != 0) {
    g.set_down(a);
    remove_row(a, c, t);
    if (kind == ProbeKind::free_slot) mark_probed(a, c, t, false);
    return SNMP_ERRORSTATUS_GENERR;
  }

  row.adapter = static_cast<uint32_t>(a);
  row.channel = static_cast<uint32_t>(c);
  row.target = static_cast<uint32_t>(t);
  if (!had_row) row.progress = 0;
  row.size = size;
  row.position = position;
  row.device_type = type;
  row.inquiry = {};
  if (text_error)
    std::memcpy(row.inquiry.data(), NOT_RESPONDING, sizeof(NOT_RESPONDING));
  else
    std::memcpy(row.inquiry.data(), inq.data() + 8, 28);
  row.scsi_version = inq[2] & 7;
  row.media_errors = p.data()[0];
  row.other_errors = p.data()[1];
  if (kind == ProbeKind::configured)
    row.state = cfg.device_state(c, t);
  else
    row.state = type == PERIPHERAL_DISK ? PHYSDRVSTATE_READY : PHYSDRVSTATE_OTHERDEVICE;

  std::lock_guard<std::mutex> l(g.data_lock);
  // Set although a device was found: should refresh_inquiry drop the row later, reads answer
  // noSuchName without a new probe until reprobe is set.
  if (kind == ProbeKind::free_slot) g.slot(a, c, t).probed_empty = 1;
  // The slot is looked at again because the commands ran without the lock. A row removed meanwhile
  // is created anew.
  auto& slot_row = g.slot(a, c, t).row;
  if (!slot_row)
    slot_row = std::make_unique<PHYSDRV_ROW>(row);
  else if (had_row)
    *slot_row = row;
  // Otherwise another probe stored its row meanwhile: that one stays.
  return SNMP_ERRORSTATUS_NOERROR;
}

// False means that the configuration could not be read. True does not promise a full scan: it is
// also returned when the adapter goes down on the way, so a caller that cares must test that
// itself.
bool rescan_config(int a, RescanScope scope) {
  Agent& g = agent();
  auto cfg = std::make_unique<Configuration>();
  if (read_configuration(a, g.kind(a), *cfg) != 0) return false;
  auto table = std::make_unique<ARRAY_TABLE>();
  if (build_array_table(*cfg, *table) != 0) return false;
  uint32_t channels;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    channels = g.adapter(a).channel_count;
  }
  if (channels > MAX_CHANNELS) channels = MAX_CHANNELS;
  for (int c = 0; c < static_cast<int>(channels); ++c) {
    for (int t = 0; t < TARGETS; ++t) {
      if (t == ADAPTER_TARGET) continue;
      uint32_t position = array_position(*cfg, c, t, *table);
      if (slot_configured(*cfg, c, t, position))
        physdrv_inquire(a, c, t, ProbeKind::configured, *cfg, position);
      else if (scope == RescanScope::every_slot)
        physdrv_inquire(a, c, t, ProbeKind::free_slot, *cfg, position);
      if (!g.up(a)) return true;
    }
  }
  return true;
}

}  // namespace kest::agent
