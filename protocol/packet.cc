#include "protocol/packet.h"

namespace kest {

IOCTL_PACKET::IOCTL_PACKET(size_t data_length, uint32_t timeout) : bytes_(KIOCTL_INFO_SIZE + data_length, 0) {
  prepare(0, {}, timeout);
}

bool IOCTL_PACKET::from_bytes(std::span<const uint8_t> in, IOCTL_PACKET& out) {
  if (in.size() < KIOCTL_INFO_SIZE) return false;
  out.bytes_.assign(in.begin(), in.end());
  return true;
}

void IOCTL_PACKET::prepare(uint8_t opcode, std::array<uint8_t, 6> params, uint32_t timeout) {
  auto b = std::span<uint8_t>(bytes_);
  wire::put_le32(b, 0, static_cast<uint32_t>(SRB_HEADER_LENGTH));
  wire::put_le32(b, 12, timeout);
  wire::put_le32(b, 24, static_cast<uint32_t>(data_length() + 8));
  bytes_[28] = opcode;
  bytes_[29] = MAILBOX_STATUS_PRESET;
  for (int i = 0; i < 6; ++i) bytes_[30 + i] = params[static_cast<size_t>(i)];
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
