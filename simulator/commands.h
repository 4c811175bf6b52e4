// The adapter's command handlers, one family per file, and what they share: the command being answered, reply
// helpers that answer any asked length (truncated or zero-padded), drive addressing in both the folded and the
// unfolded form, and the configuration checks that setups and configuration writes both pass.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/record.h"
#include "simulator/model.h"

namespace kest::sim {

struct Cmd {
  Adapter& a;
  Env& env;
  uint8_t op = 0;
  std::array<uint8_t, 6> p{};
  std::span<uint8_t> data;  // the packet's data area (offset 36 on)
  // A pass-through whose drive job (format, tape) must end before the driver call returns: the row and the job
  // serial that ends it.
  int wait_row = -1;
  uint64_t wait_serial = 0;
};

using Handler = uint8_t (*)(Cmd&);

// The handler of an opcode, or null when the adapter does not know it.
Handler handler_for(uint8_t opcode);

// Replies: the data area is cleared, then as much of the record as fits is written.
template <wire::Record R>
uint8_t reply(Cmd& c, const R& r) {
  std::fill(c.data.begin(), c.data.end(), uint8_t{0});
  wire::encode(r, c.data, 0);
  return ST_OK;
}
uint8_t reply_bytes(Cmd& c, std::span<const uint8_t> bytes);
// Reads a written record; the missing tail of a short write reads as zero.
template <wire::Record R>
R read_written(const Cmd& c) {
  R r;
  wire::decode(std::span<const uint8_t>(c.data.data(), c.data.size()), r, 0);
  return r;
}

// The row (channel * 16 + target) of a drive address: on 40-LD adapters channel 0 with a target of 16 or more is the
// folded form. -1 when the address names no position of the adapter.
int row_of(const Adapter& a, int channel, int target);
// Same for MAILBOX p1 / p2.
inline int mailbox_row(const Cmd& c) {
  return row_of(c.a, c.p[0], c.p[1]);
}

// A number as messages show it: 0.001, 100, 10000000.
inline std::string number_text(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.15g", v);
  return b;
}

// "0xB2" -> 0xB2FF (any sub-command), "0xA1/0x0E" -> 0xA10E.
std::optional<uint16_t> parse_opcode_key(const std::string& text);

// Checks logical-drive definitions against the adapter's drives: counts, levels, members (present disks, each once
// per logical drive, spans of one array not overlapping), extents within the drives. Empty when sound, else the
// reason; `field` (optional) gets the offending place as "[n].spans[k]...".
std::string check_logical_drives(const Adapter& a, const std::vector<LogicalDrive>& lds, std::string* field = nullptr);

// Families.
// enquiry.cc: enquiries, product and board information, channels, identity.
uint8_t op_enquiry_long(Cmd& c);
uint8_t op_enquiry(Cmd& c);
uint8_t op_board_info(Cmd& c);
uint8_t op_extended(Cmd& c);
uint8_t op_extended_info(Cmd& c);
uint8_t op_initiator_id(Cmd& c);
uint8_t op_channel_info(Cmd& c);
uint8_t op_set_channel_info(Cmd& c);
uint8_t op_channel_off(Cmd& c);
uint8_t op_channel_on(Cmd& c);
// configuration.cc: the configuration formats, writes, policies.
uint8_t op_read_config4(Cmd& c);
uint8_t op_write_config4(Cmd& c);
uint8_t op_read_config8(Cmd& c);
uint8_t op_write_config8(Cmd& c);
uint8_t read_config40(Cmd& c);
uint8_t write_config40(Cmd& c);
uint8_t op_set_policy(Cmd& c);
// The drive-stored configuration of a member: the 40-LD or 8-LD disk form.
std::vector<uint8_t> disk_config_bytes(const Adapter& a, int row);
// devices.cc: drive states, rebuild, drive commands, error counts, predictive flags.
uint8_t op_set_device_state(Cmd& c);
uint8_t op_start_rebuild(Cmd& c);
uint8_t op_rebuild_progress(Cmd& c);
uint8_t op_abort_rebuild(Cmd& c);
uint8_t op_drive_command(Cmd& c);
uint8_t op_drive_0x31(Cmd& c);
uint8_t op_capacity_flag(Cmd& c);
uint8_t op_predictive_flags(Cmd& c);
uint8_t op_error_counts(Cmd& c);
KestRAID_PredictiveBitmap predictive_bitmap(const Adapter& a);
// operations.cc: initialisation, consistency check, background initialisation, reconstruction.
uint8_t op_start_check(Cmd& c);
uint8_t op_check_progress(Cmd& c);
uint8_t op_abort_check(Cmd& c);
uint8_t op_start_init(Cmd& c);
uint8_t op_init_progress(Cmd& c);
uint8_t op_abort_init(Cmd& c);
uint8_t op_reconstruct(Cmd& c);
uint8_t op_reconstruct_progress(Cmd& c);
// passthru.cc: SCSI commands to drives and logical drives (opcode 0x03).
uint8_t op_passthru(Cmd& c);
// Completes a pass-through whose drive job ended (c.wait_row): its final SCSI status.
uint8_t passthru_job_done(Cmd& c);
// enclosure.cc: the enclosure processors' pages and commands. Fills data and sense; returns the SCSI status.
uint8_t enclosure_command(Cmd& c, int row, std::span<const uint8_t> cdb, std::span<uint8_t> data,
                          std::array<uint8_t, 32>& sense);
// logs.cc: sense logs, device log, failure history, statistics, defect list.
uint8_t op_sense_log_old(Cmd& c);
uint8_t op_sense_log(Cmd& c);
uint8_t op_device_log(Cmd& c);
uint8_t op_fail_history(Cmd& c);
uint8_t op_statistics(Cmd& c);
uint8_t op_defect_list(Cmd& c);
uint8_t op_defect_list_reset(Cmd& c);
// settings.cc: adapter settings and small adapter commands.
uint8_t op_flush_cache(Cmd& c);
uint8_t op_get_rebuild_rate(Cmd& c);
uint8_t op_set_rebuild_rate(Cmd& c);
uint8_t op_set_flush_interval(Cmd& c);
uint8_t op_get_param(Cmd& c);
uint8_t op_set_param(Cmd& c);
uint8_t op_adapter_0x37(Cmd& c);
uint8_t op_adapter_0x40(Cmd& c);
uint8_t op_alarm(Cmd& c);
uint8_t op_ld_bit_mask(Cmd& c);
uint8_t op_battery(Cmd& c);
uint8_t op_read_modify_write(Cmd& c);
uint8_t op_read_ld_sector(Cmd& c);

// Fixed-format sense data of a SCSI error.
void set_sense(std::array<uint8_t, 32>& sense, uint8_t key, uint8_t asc, uint8_t ascq = 0);
// Standard INQUIRY data (up to 56 bytes) of a device.
std::vector<uint8_t> inquiry_data(const Adapter& a, int row);

}  // namespace kest::sim
