// Drive states, rebuild, the drive commands that only need a valid drive, error counts and predictive flags.
#include <cmath>

#include "simulator/commands.h"

namespace kest::sim {

namespace {

int disk_row(Cmd& c) {
  const int row = mailbox_row(c);
  if (row < 0 || !c.a.valid_row(row)) return -1;
  const Device& d = c.a.dev(row);
  return d.usable() && d.is_disk() ? row : -1;
}

bool is_member(const Adapter& a, int row) {
  for (const auto& ld : a.lds)
    if (ld.uses(row)) return true;
  return false;
}

}  // namespace

// 0x06: p3 3 online, 4 failed, 6 hot spare (p4 the dedication, data the drive's size in blocks, ignored).
uint8_t op_set_device_state(Cmd& c) {
  const int row = disk_row(c);
  if (row < 0) return ST_INVALID;
  Adapter& a = c.a;
  Device& d = a.dev(row);
  switch (c.p[2]) {
    case DS_ONLINE:
      // Forcing a drive online is only for members (a failed one comes back without a rebuild).
      if (!is_member(a, row) || d.state == DS_FORMAT) return ST_INVALID;
      a.set_device_state(row, DS_ONLINE);
      break;
    case DS_FAILED:
      if (d.state == DS_FAILED || d.state == DS_FORMAT) return ST_INVALID;
      fail_drive(a, c.env, row, 5);  // failed by the host
      break;
    case DS_HOT_SPARE:
      if (is_member(a, row) || (d.state != DS_READY && d.state != DS_HOT_SPARE)) return ST_INVALID;
      if (c.p[3] > a.lds.size()) return ST_INVALID;
      d.dedication = c.p[3];
      a.set_device_state(row, DS_HOT_SPARE);
      break;
    default:
      return ST_INVALID;
  }
  update_states(a, c.env);
  a.event_config();
  return ST_OK;
}

uint8_t op_start_rebuild(Cmd& c) {
  const int row = disk_row(c);
  if (row < 0) return ST_INVALID;
  Device& d = c.a.dev(row);
  if (d.state != DS_FAILED || !is_member(c.a, row)) return ST_INVALID;
  // A logical drive that lost more than this drive cannot be rebuilt.
  for (const auto& ld : c.a.lds)
    if (ld.uses(row) && ld.state == LD_OFFLINE) return ST_INVALID;
  d.rebuild_done = 0;
  c.a.set_device_state(row, DS_REBUILD);
  return ST_OK;
}

// Rebuild progress: per cent as a u32. After the rebuild the last result stays readable.
uint8_t op_rebuild_progress(Cmd& c) {
  const int row = disk_row(c);
  if (row < 0) return ST_INVALID;
  const Device& d = c.a.dev(row);
  uint32_t percent = 0;
  uint8_t status = ST_OK;
  if (d.state == DS_REBUILD) {
    percent = static_cast<uint32_t>(std::min(99.0, std::floor(d.rebuild_done)));
  } else if (d.rebuild_last.valid) {
    percent = d.rebuild_last.percent;
    status = d.rebuild_last.status;
  } else {
    return ST_INVALID;
  }
  std::array<uint8_t, 4> b{};
  wire::put_le32(b.data(), percent);
  reply_bytes(c, b);
  return status;
}

uint8_t op_abort_rebuild(Cmd& c) {
  const int row = disk_row(c);
  if (row < 0) return ST_INVALID;
  Device& d = c.a.dev(row);
  if (d.state != DS_REBUILD) return ST_INVALID;
  d.rebuild_last = LastResult{true, ST_ABORTED, static_cast<uint8_t>(std::min(99.0, std::floor(d.rebuild_done)))};
  c.a.set_device_state(row, DS_FAILED);
  update_states(c.a, c.env);
  return ST_OK;
}

// 0x6A, 0x75 (mode 1 before a rebuild, mode 2) and 0x76: the adapter accepts them for any drive.
uint8_t op_drive_command(Cmd& c) {
  const int row = mailbox_row(c);
  if (row < 0 || !c.a.valid_row(row) || !c.a.dev(row).usable()) return ST_INVALID;
  return ST_OK;
}

uint8_t op_drive_0x31(Cmd& c) {
  const int row = mailbox_row(c);
  if (row < 0 || !c.a.valid_row(row) || !c.a.dev(row).usable()) return ST_INVALID;
  const uint8_t zero = 0;
  return reply_bytes(c, std::span<const uint8_t>(&zero, 1));
}

uint8_t op_capacity_flag(Cmd& c) {
  if (c.p[0] != 1) return ST_INVALID;
  return reply_bytes(c, std::span<const uint8_t>(&c.a.capacity_flag, 1));
}

KestRAID_PredictiveBitmap predictive_bitmap(const Adapter& a) {
  KestRAID_PredictiveBitmap b;
  for (int row = 0; row < kRows; ++row)
    if (a.dev(row).predictive) b.set(static_cast<size_t>(row), true);
  return b;
}

// 0x65 p1 1: one u32 per channel (three channels), bit 2 * target.
uint8_t op_predictive_flags(Cmd& c) {
  if (c.p[0] != 1) return ST_INVALID;
  KestRAID_PredictiveFlags f;
  for (int row = 0; row < 3 * 16; ++row)
    if (c.a.dev(row).predictive) f.channel_words[static_cast<size_t>(row / 16)] |= 1u << (2 * (row % 16));
  return reply(c, f);
}

// 0x77: media and other error counts. Senders do not fold it, but the folded form is understood too.
uint8_t op_error_counts(Cmd& c) {
  const int row = mailbox_row(c);
  if (row < 0 || !c.a.valid_row(row) || !c.a.dev(row).usable()) return ST_INVALID;
  const Device& d = c.a.dev(row);
  const std::array<uint8_t, 2> b{d.media_errors, d.other_errors};
  return reply_bytes(c, b);
}

}  // namespace kest::sim
