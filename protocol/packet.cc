/*
 * Builds and reads driver packets in one flat byte buffer. Header, mailbox and pass-through block
 * are handed out as decoded copies, so a change to one reaches the packet only when it is set
 * back, while the data spans point into the buffer itself. A sender prepares the packet again
 * before each attempt, which restores the status preset a reply has overwritten.
 */
#include "protocol/packet.h"

#include <algorithm>
#include <cstring>

namespace kest {

namespace {

// Below the size from which the C library moves with the string-move instruction (2112 bytes or more).
constexpr size_t kCopyPiece = 2048;

}  // namespace

void copy_bytes(std::span<uint8_t> to, std::span<const uint8_t> from) {
  // 5000 bytes move as 2048, 2048 and 904; an empty source moves nothing.
  for (size_t at = 0; at < from.size(); at += kCopyPiece)
    // memmove, not memcpy: the compiler expands a memcpy of bounded length into that same instruction itself.
    std::memmove(to.data() + at, from.data() + at, std::min(kCopyPiece, from.size() - at));
}

IOCTL_PACKET::IOCTL_PACKET(size_t data_length, uint32_t timeout) : bytes_(KIOCTL_INFO_SIZE + data_length, 0) {
  prepare(0, {}, timeout);
}

// On false `out` keeps its old contents; on success it takes the input's size, and spans taken
// from it earlier may no longer be valid.
bool IOCTL_PACKET::from_bytes(std::span<const uint8_t> in, IOCTL_PACKET& out) {
  if (in.size() < KIOCTL_INFO_SIZE) return false;
  out.bytes_.assign(in.begin(), in.end());
  return true;
}

bool write_packet_header(std::span<uint8_t> packet, const ADAPTER_COMMAND& command, uint32_t timeout) {
  // The minimum is tested first because the subtraction is unsigned: a 20-byte packet would wrap
  // to a huge room and pass.
  if (packet.size() < KIOCTL_INFO_SIZE || packet.size() - KIOCTL_INFO_SIZE < command.data_length) return false;
  // Put one by one, since encoding a whole SRB_IO_CONTROL would also overwrite the fields a sender
  // writes only once.
  wire::put_le32(packet, 0, static_cast<uint32_t>(SRB_HEADER_LENGTH));
  wire::put_le32(packet, 12, timeout);
  wire::put_le32(packet, 24, command.data_length + static_cast<uint32_t>(MAILBOX::kSize));
  MAILBOX m;
  m.opcode = command.opcode;
  m.status = MAILBOX_STATUS_PRESET;
  m.p1 = command.params[0], m.p2 = command.params[1], m.p3 = command.params[2];
  m.p4 = command.params[3], m.p5 = command.params[4], m.p6 = command.params[5];
  return wire::encode(m, packet.subspan(SRB_HEADER_LENGTH));
}

void IOCTL_PACKET::prepare(uint8_t opcode, std::array<uint8_t, 6> params, uint32_t timeout) {
  write_packet_header(bytes_, {opcode, params, static_cast<uint32_t>(data_length())}, timeout);
}

SRB_IO_CONTROL IOCTL_PACKET::header() const {
  SRB_IO_CONTROL h;
  wire::decode(std::span<const uint8_t>(bytes_), h);
  return h;
}

void IOCTL_PACKET::set_header(const SRB_IO_CONTROL& h) {
  wire::encode(h, std::span<uint8_t>(bytes_));
}

MAILBOX IOCTL_PACKET::mailbox() const {
  MAILBOX m;
  wire::decode(std::span<const uint8_t>(bytes_).subspan(SRB_HEADER_LENGTH), m);
  return m;
}

void IOCTL_PACKET::set_mailbox(const MAILBOX& m) {
  wire::encode(m, std::span<uint8_t>(bytes_).subspan(SRB_HEADER_LENGTH));
}

PASSTHRU_BLOCK IOCTL_PACKET::passthru() const {
  // Without room for a block these defaults come back, scsi_status 0xFF among them; has_passthru()
  // tells the cases apart.
  PASSTHRU_BLOCK b;
  if (has_passthru()) wire::decode(data(), b);
  return b;
}

bool IOCTL_PACKET::set_passthru(const PASSTHRU_BLOCK& b) {
  return wire::encode(b, data());
}

std::span<uint8_t> IOCTL_PACKET::scsi_data() {
  if (!has_passthru()) return {};
  return std::span<uint8_t>(bytes_).subspan(PASSTHRU_DATA_OFFSET);
}

std::span<const uint8_t> IOCTL_PACKET::scsi_data() const {
  if (!has_passthru()) return {};
  return std::span<const uint8_t>(bytes_).subspan(PASSTHRU_DATA_OFFSET);
}

}  // namespace kest
