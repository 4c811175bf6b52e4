/*
 * Packs a drive's SCSI command into a pass-through block in one shared packet and sends that
 * packet through the adapter's port. read clears the reply area and hands over to send, which
 * checks the room and has prepare write the block. Commands reuse the packet, so results must be
 * taken out before the next one.
 */
#include "raidgui/adapter/scsi_target.h"

#include <algorithm>

#include "raidgui/adapter/ports.h"

namespace kest::console {

void prepare_passthru(IOCTL_PACKET& packet, ADAPTER_KIND kind, const DRIVE_ADDRESS& drive,
                      const SCSI_COMMAND& command) {
  PASSTHRU_BLOCK b;
  b.control = static_cast<uint8_t>(PASSTHRU_CTL_ALWAYS | command.control);
  const bool folded = kind == ADAPTER_KIND::LD40;
  b.channel = folded ? 0 : drive.channel;
  // Folding puts the pair into one byte: channel 2, target 5 becomes 2 * 16 + 5 = 37.
  b.target = folded ? static_cast<uint8_t>(drive.channel * 16 + drive.target) : drive.target;
  std::copy_n(command.cdb.begin(), std::min(command.cdb.size(), b.cdb.size()), b.cdb.begin());
  b.cdb_length = static_cast<uint8_t>(command.cdb.size());
  b.data_length = command.data_length;
  packet.set_passthru(b);
}

void ScsiTarget::prepare(std::initializer_list<uint8_t> cdb, uint32_t data_length, uint8_t control) {
  prepare_passthru(packet_, ports_.kind(drive_.adapter), drive_,
                   {std::span<const uint8_t>(cdb.begin(), cdb.size()), data_length, control});
}

uint8_t ScsiTarget::send(std::initializer_list<uint8_t> cdb, uint32_t data_length, uint8_t control) {
  if (data_length > scsi().size()) return KR_HOST_FAILURE;
  prepare(cdb, data_length, control);
  return ports_.send(drive_.adapter, {OP_PASSTHRU, {}, static_cast<uint32_t>(PASSTHRU_BLOCK_SIZE) + data_length},
                     packet_);
}

uint8_t ScsiTarget::read(std::initializer_list<uint8_t> cdb, uint32_t data_length) {
  // Checked here as well as in send, because the fill below comes first and would run past the
  // packet.
  if (data_length > scsi().size()) return KR_HOST_FAILURE;
  std::fill_n(scsi().begin(), data_length, uint8_t{0});
  return send(cdb, data_length);
}

uint8_t ScsiTarget::error_counts() {
  const uint8_t status = ports_.send(drive_.adapter, {OP_ERROR_COUNTS, {drive_.channel, drive_.target}, 2}, packet_);
  // Offset 36 plus 2 bytes needs 38; with less room the copy is skipped and the status is still
  // success.
  if (status == KR_SUCCESS && scsi().size() >= 38) std::copy_n(packet_.data().begin(), 2, scsi().begin() + 36);
  return status;
}

}  // namespace kest::console
