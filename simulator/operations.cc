// Long logical-drive operations: initialisation, consistency check (and the background initialisation that shares
// its progress and abort commands), reconstruction. Their progress moves in advance_to (model.cc).
#include <cmath>

#include "simulator/commands.h"

namespace kest::sim {
namespace {

LogicalDrive* ld_of(Cmd& c) {
  const size_t l = c.p[0];
  return l < c.a.lds.size() ? &c.a.lds[l] : nullptr;
}

uint8_t progress_reply(Cmd& c, OpKind a, OpKind b, const LastResult& last) {
  LogicalDrive* ld = ld_of(c);
  uint32_t percent = 0;
  uint8_t status = ST_OK;
  if (ld->op == a || ld->op == b) {
    percent = static_cast<uint32_t>(std::min(99.0, std::floor(ld->op_done)));
  } else if (last.valid) {
    percent = last.percent;
    status = last.status;
  } else {
    return ST_INVALID;
  }
  std::array<uint8_t, 4> bytes{};
  wire::put_le32(bytes.data(), percent);
  reply_bytes(c, bytes);
  return status;
}

}  // namespace

uint8_t op_start_check(Cmd& c) {
  LogicalDrive* ld = ld_of(c);
  if (!ld || ld->busy() || ld->raid == 0 || ld->state != LD_OPTIMAL) return ST_INVALID;
  start_op(c.a, c.env, c.p[0], OpKind::check);
  return ST_OK;
}

uint8_t op_check_progress(Cmd& c) {
  LogicalDrive* ld = ld_of(c);
  if (!ld) return ST_INVALID;
  return progress_reply(c, OpKind::check, OpKind::bgi, ld->check_last);
}

// Aborts a consistency check or a background initialisation.
uint8_t op_abort_check(Cmd& c) {
  LogicalDrive* ld = ld_of(c);
  if (!ld || (ld->op != OpKind::check && ld->op != OpKind::bgi)) return ST_INVALID;
  end_op(c.a, c.env, c.p[0], RESULT_ABORTED, ST_ABORTED);
  return ST_OK;
}

// A full initialisation takes the place of a background one, which ends where it stood (aborted, its state
// "ended"), as adapters do: the host that asks for it wants the drive written now, whenever the adapter began on its
// own. Any other running operation refuses it.
uint8_t op_start_init(Cmd& c) {
  LogicalDrive* ld = ld_of(c);
  if (!ld || ld->state == LD_OFFLINE) return ST_INVALID;
  const bool replaces_bgi = ld->op == OpKind::bgi;
  if (replaces_bgi)
    end_op(c.a, c.env, c.p[0], RESULT_ABORTED, ST_ABORTED);
  else if (ld->busy())
    return ST_INVALID;
  start_op(c.a, c.env, c.p[0], OpKind::init);
  if (!replaces_bgi) ld->bgi_state = 0;
  return ST_OK;
}

uint8_t op_init_progress(Cmd& c) {
  LogicalDrive* ld = ld_of(c);
  if (!ld) return ST_INVALID;
  return progress_reply(c, OpKind::init, OpKind::init, ld->init_last);
}

uint8_t op_abort_init(Cmd& c) {
  LogicalDrive* ld = ld_of(c);
  if (!ld || ld->op != OpKind::init) return ST_INVALID;
  end_op(c.a, c.env, c.p[0], RESULT_ABORTED, ST_ABORTED);
  return ST_OK;
}

// 0x60: the reconstruction record (40 bytes, or the 16-byte form on 8-LD firmware). Operation 0 changes the RAID
// level and / or the stripe, 1 adds drives, 2 adds one drive, 3 asks for the reconstruction that runs (and fails
// when none does), answering the record.
uint8_t op_reconstruct(Cmd& c) {
  Adapter& a = c.a;
  const bool wide = a.kind == ADAPTER_KIND::LD40;
  const size_t need = wide ? 40 : 16;
  if (c.data.size() < need) return ST_INVALID;
  const uint8_t code = c.data[0];
  const size_t max_drives = wide ? 32 : 8;
  const size_t stripe_at = wide ? 35 : 11, level_at = wide ? 36 : 12;
  if (code == 3) {
    for (size_t l = 0; l < a.lds.size(); ++l) {
      const LogicalDrive& ld = a.lds[l];
      if (ld.op != OpKind::recon) continue;
      std::vector<uint8_t> rec(need, 0);
      rec[0] = ld.recon_code;
      rec[1] = static_cast<uint8_t>(l);
      rec[2] = static_cast<uint8_t>(std::min(ld.recon_rows.size(), max_drives));
      for (size_t i = 0; i < rec[2]; ++i) rec[3 + i] = ld.recon_rows[i];
      rec[stripe_at] = ld.recon_stripe;
      rec[level_at] = ld.recon_level;
      return reply_bytes(c, rec);
    }
    return ST_INVALID;
  }
  const size_t l = c.data[1];
  if (code > 2 || l >= a.lds.size() || c.p[0] != l) return ST_INVALID;
  LogicalDrive& ld = a.lds[l];
  for (const auto& other : a.lds)
    if (other.op == OpKind::recon) return ST_INVALID;  // one at a time
  if (ld.busy() || ld.state != LD_OPTIMAL) return ST_INVALID;
  const uint8_t level = c.data[level_at];
  const uint8_t stripe = c.data[stripe_at];
  if (level != 0xFF && level != 0 && level != 1 && level != 3 && level != 5) return ST_INVALID;
  if (stripe != 0 && (stripe > 128 || (stripe & (stripe - 1)) != 0)) return ST_INVALID;
  std::vector<uint8_t> rows;
  if (code == 1 || code == 2) {
    const size_t count = c.data[2];
    if (count == 0 || count > max_drives || (code == 2 && count != 1) || ld.spans.size() != 1) return ST_INVALID;
    if (ld.spans[0].rows.size() + count > max_drives) return ST_INVALID;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t row = c.data[3 + i];
      const int r = row_of(a, row / 16, row % 16);
      if (r < 0 || !a.valid_row(r)) return ST_INVALID;
      const Device& d = a.dev(r);
      if (!d.present || !d.is_disk() || d.state != DS_READY) return ST_INVALID;
      if (d.capacity < ld.spans[0].start + ld.spans[0].size) return ST_INVALID;
      if (std::find(rows.begin(), rows.end(), row) != rows.end()) return ST_INVALID;
      rows.push_back(row);
    }
  } else if (level == 0xFF && stripe == 0) {
    return ST_INVALID;  // nothing to change
  }
  const uint8_t new_level = level == 0xFF ? ld.raid : level;
  const size_t dps = ld.drives_per_span() + rows.size();
  if ((new_level == 1 && dps % 2) || ((new_level == 3 || new_level == 5) && dps < 3)) return ST_INVALID;
  ld.recon_code = code;
  ld.recon_level = level;
  ld.recon_stripe = stripe;
  ld.recon_rows = rows;
  for (uint8_t r : rows) a.set_device_state(r, DS_ONLINE);
  start_op(a, c.env, static_cast<int>(l), OpKind::recon);
  if (!wide) {
    // The 16-byte form comes back as the adapter took it.
    std::vector<uint8_t> rec(c.data.begin(), c.data.begin() + 16);
    reply_bytes(c, rec);
  }
  a.event_config();
  return ST_OK;
}

// Reconstruction progress: one signed byte.
uint8_t op_reconstruct_progress(Cmd& c) {
  LogicalDrive* ld = ld_of(c);
  if (!ld) return ST_INVALID;
  uint8_t percent = 0;
  uint8_t status = ST_OK;
  if (ld->op == OpKind::recon) {
    percent = static_cast<uint8_t>(std::min(99.0, std::floor(ld->op_done)));
  } else if (ld->recon_last.valid) {
    percent = ld->recon_last.percent;
    status = ld->recon_last.status;
  } else {
    return ST_INVALID;
  }
  reply_bytes(c, std::span<const uint8_t>(&percent, 1));
  return status;
}

}  // namespace kest::sim
