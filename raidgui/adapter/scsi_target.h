// SCSI commands to one drive through its adapter's pass-through: adapter opcode 0x03 with a PASSTHRU_BLOCK at packet
// offset 36 and the SCSI data at 96. On a 40-LD adapter the block carries channel 0 and target channel * 16 + target,
// on an 8-LD one the pair as it is.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>

#include "protocol/opcodes.h"
#include "protocol/packet.h"

namespace kest::console {

class AdapterPorts;

// One drive: adapter index, channel, target.
struct DRIVE_ADDRESS {
  int adapter = 0;
  uint8_t channel = 0;
  uint8_t target = 0;
};

// One SCSI command: its command descriptor block, the bytes of SCSI data it moves, and control bits besides 0x08.
struct SCSI_COMMAND {
  std::span<const uint8_t> cdb;
  uint32_t data_length = 0;
  uint8_t control = 0;
};

// Writes the PASSTHRU_BLOCK of `command` for `drive` on an adapter of `kind`: control 0x08 plus the command's bits,
// the address, the command descriptor block, sense length 32, SCSI status preset 0xFF.
void prepare_passthru(IOCTL_PACKET& packet, ADAPTER_KIND kind, const DRIVE_ADDRESS& drive, const SCSI_COMMAND& command);

// The commands of one drive, in one packet (which needs room for the block, i.e. a data area of 60 bytes or more).
class ScsiTarget {
 public:
  ScsiTarget(const AdapterPorts& ports, DRIVE_ADDRESS drive, IOCTL_PACKET& packet)
      : ports_(ports), drive_(drive), packet_(packet) {}

  const DRIVE_ADDRESS& drive() const { return drive_; }
  IOCTL_PACKET& packet() { return packet_; }
  std::span<uint8_t> scsi() { return packet_.scsi_data(); }

  // Writes the block only (a worker sends it later).
  void prepare(std::initializer_list<uint8_t> cdb, uint32_t data_length, uint8_t control = 0);
  // Writes the block and sends it on the adapter's port; 255 without a command when the data does not fit the packet.
  uint8_t send(std::initializer_list<uint8_t> cdb, uint32_t data_length, uint8_t control = 0);
  // A read: the data area is cleared over its length first.
  uint8_t read(std::initializer_list<uint8_t> cdb, uint32_t data_length);
  // The drive's two error-counter bytes (adapter opcode 0x77, never folded), placed at SCSI data offset 36.
  uint8_t error_counts();

 private:
  const AdapterPorts& ports_;
  DRIVE_ADDRESS drive_;
  IOCTL_PACKET& packet_;
};

}  // namespace kest::console
