// Adapter settings and the small adapter commands: cache flush, rebuild rate, flush interval, alarm,
// read-modify-write, battery, the per-logical-drive bit mask, opaque parameter blocks, sector 0 of a logical drive.
#include "simulator/commands.h"

namespace kest::sim {

uint8_t op_flush_cache(Cmd&) {
  return ST_OK;
}

uint8_t op_get_rebuild_rate(Cmd& c) {
  return reply_bytes(c, std::span<const uint8_t>(&c.a.rebuild_rate, 1));
}

uint8_t op_set_rebuild_rate(Cmd& c) {
  if (c.data.empty() || c.data[0] > 100) return ST_INVALID;
  c.a.rebuild_rate = c.data[0];
  c.a.event_adapter(1, c.a.rebuild_rate);
  return ST_OK;
}

uint8_t op_set_flush_interval(Cmd& c) {
  c.a.flush_interval = c.p[0];
  c.a.event_adapter(2, c.a.flush_interval);
  return ST_OK;
}

uint8_t op_get_param(Cmd& c) {
  return reply_bytes(c, c.a.param32);
}

uint8_t op_set_param(Cmd& c) {
  for (size_t i = 0; i < c.a.param32.size() && i < c.data.size(); ++i) c.a.param32[i] = c.data[i];
  return ST_OK;
}

// 0x37 (8 bytes both ways) and 0x40 (16 bytes, p1 0 reads, anything else writes): parameter blocks kept as written.
uint8_t op_adapter_0x37(Cmd& c) {
  if (c.data.size() >= c.a.data37.size()) std::copy_n(c.data.begin(), c.a.data37.size(), c.a.data37.begin());
  return reply_bytes(c, c.a.data37);
}

uint8_t op_adapter_0x40(Cmd& c) {
  if (c.p[0] == 0) return reply_bytes(c, c.a.data40);
  for (size_t i = 0; i < c.a.data40.size() && i < c.data.size(); ++i) c.a.data40[i] = c.data[i];
  return ST_OK;
}

// 0x51: byte 0 or 1 sets the alarm setting, 2 silences the alarm, 3 asks; the setting comes back in the byte.
uint8_t op_alarm(Cmd& c) {
  if (c.data.empty()) return ST_INVALID;
  switch (c.data[0]) {
    case 0:
    case 1:
      c.a.alarm = c.data[0];
      c.a.alarm_silenced = 0;
      break;
    case 2:
      c.a.alarm_silenced = 1;
      break;
    case 3:
      break;
    default:
      return ST_INVALID;
  }
  c.data[0] = c.a.alarm;
  return ST_OK;
}

// 0x56: the per-logical-drive bit mask, 1 byte on 8-LD firmware, 8 on 40-LD; p1 1 reads, 2 writes.
uint8_t op_ld_bit_mask(Cmd& c) {
  const size_t n = c.a.kind == ADAPTER_KIND::LD40 ? 8 : 1;
  if (c.p[0] == 1) return reply_bytes(c, std::span<const uint8_t>(c.a.vsize_mask.data(), n));
  if (c.p[0] != 2 || c.data.size() < n) return ST_INVALID;
  std::copy_n(c.data.begin(), n, c.a.vsize_mask.begin());
  return ST_OK;
}

// 0x64: p1 1 the battery information byte, p1 5 the charge cycle count.
uint8_t op_battery(Cmd& c) {
  std::array<uint8_t, 4> b{};
  if (c.p[0] == 1)
    b[0] = c.a.battery_info;
  else if (c.p[0] == 5)
    wire::put_le32(b.data(), c.a.battery_cycles);
  else
    return ST_INVALID;
  return reply_bytes(c, b);
}

// 0x97: p1 0x10 reads the read-modify-write setting, 0x11 writes it.
uint8_t op_read_modify_write(Cmd& c) {
  if (c.p[0] == 0x10) return reply_bytes(c, std::span<const uint8_t>(&c.a.read_modify_write, 1));
  if (c.p[0] != 0x11 || c.data.empty() || c.data[0] > 1) return ST_INVALID;
  c.a.read_modify_write = c.data[0];
  return ST_OK;
}

// 0xCE: sector 0 of logical drive p1, a partition table with one partition over the whole drive (or none).
uint8_t op_read_ld_sector(Cmd& c) {
  if (c.p[0] >= c.a.lds.size()) return ST_INVALID;
  const LogicalDrive& ld = c.a.lds[c.p[0]];
  std::array<uint8_t, 512> s{};
  if (ld.partition_type != 0) {
    uint8_t* e = &s[446];
    e[0] = 0x80;
    e[4] = ld.partition_type;
    wire::put_le32(e + 8, 63);
    const uint32_t size = ld.size_sectors();
    wire::put_le32(e + 12, size > 63 ? size - 63 : 0);
    s[510] = 0x55;
    s[511] = 0xAA;
  }
  return reply_bytes(c, s);
}

}  // namespace kest::sim
