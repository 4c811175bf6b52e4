// The driver packet every deliverable sends to an adapter port: IOCTL_PACKET = the 28-byte SRB_IO_CONTROL header, the
// 8-byte MAILBOX and the data area at KIOCTL_INFO_SIZE (36). Pass-through commands (opcode 0x03) start their data
// area with a 60-byte PASSTHRU_BLOCK, the SCSI data following at offset 96. One buffer travels in and out.
//
// The block's data address (+52) is a 32-bit field of the wire format only: nothing on Linux takes it for a pointer;
// the SCSI data is always found at packet offset 96.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "protocol/record.h"

namespace kest {

inline constexpr uint32_t IOCTL_SCSI_MINIPORT = 0x4D008;
inline constexpr size_t SRB_HEADER_LENGTH = 28;
inline constexpr size_t KIOCTL_INFO_SIZE = 36;
inline constexpr size_t PASSTHRU_BLOCK_SIZE = 60;
inline constexpr size_t PASSTHRU_DATA_OFFSET = KIOCTL_INFO_SIZE + PASSTHRU_BLOCK_SIZE;  // 96
inline constexpr uint8_t MAILBOX_STATUS_PRESET = 0xAA;  // still there afterwards: the adapter did not answer

// Timeout values the three senders put in the header.
inline constexpr uint32_t SRB_TIMEOUT_CONSOLE = 180;
inline constexpr uint32_t SRB_TIMEOUT_SERVICE = 864000;
inline constexpr uint32_t SRB_TIMEOUT_AGENT = 0xFFFFFFFF;

struct SRB_IO_CONTROL {
  static constexpr size_t kSize = 28;
  uint32_t HeaderLength = 28;
  std::array<char, 8> Signature{};
  uint32_t Timeout = 0;
  uint32_t ControlCode = 0;
  uint32_t ReturnCode = 0;
  uint32_t Length = 0;  // data length + 8 (the MAILBOX and the data)
  template <class V>
  constexpr void visit(V& v) {
    v(0, HeaderLength), v(4, Signature), v(12, Timeout), v(16, ControlCode), v(20, ReturnCode), v(24, Length);
  }
};
static_assert(wire::laid_out<SRB_IO_CONTROL>(28));

struct MAILBOX {
  static constexpr size_t kSize = 8;
  uint8_t opcode = 0;
  uint8_t status = MAILBOX_STATUS_PRESET;
  uint8_t p1 = 0, p2 = 0, p3 = 0, p4 = 0, p5 = 0, p6 = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, opcode), v(1, status), v(2, p1), v(3, p2), v(4, p3), v(5, p4), v(6, p5), v(7, p6);
  }
};
static_assert(wire::laid_out<MAILBOX>(8));

// One adapter command as its sender puts it into header and MAILBOX: the opcode, the six parameter bytes p1-p6 and the
// number of data bytes that travel with it.
struct ADAPTER_COMMAND {
  uint8_t opcode = 0;
  std::array<uint8_t, 6> params{};
  uint32_t data_length = 0;
};

// The one writer of a packet's header and MAILBOX, for every sender: HeaderLength 28, Timeout (the sender's
// SRB_TIMEOUT_*), Length = data_length + 8; opcode, status preset 0xAA, p1-p6. The header's Signature, ControlCode and
// ReturnCode and the data area are left as they are, so a sender may write them once and the header on every attempt.
// False, with nothing written, when `packet` is shorter than 36 + data_length bytes.
bool write_packet_header(std::span<uint8_t> packet, const ADAPTER_COMMAND& command, uint32_t timeout);

// Control bits of PASSTHRU_BLOCK::control.
inline constexpr uint8_t PASSTHRU_CTL_ALWAYS = 0x08;         // set on every command to a drive
inline constexpr uint8_t PASSTHRU_CTL_NO_DATA = 0x04;        // FORMAT UNIT and the tape commands
inline constexpr uint8_t PASSTHRU_CTL_BIT0 = 0x01;           // the senders disagree on its meaning; adapters ignore it
inline constexpr uint8_t PASSTHRU_CTL_LOGICAL_DRIVE = 0x80;  // a logical drive is addressed (number in byte 1)

struct PASSTHRU_BLOCK {
  static constexpr size_t kSize = 60;
  uint8_t control = PASSTHRU_CTL_ALWAYS;
  uint8_t logical_drive = 0;  // with PASSTHRU_CTL_LOGICAL_DRIVE, else 0
  uint8_t channel = 0;        // 0 on a 40-LD adapter when the sender folds the address
  uint8_t target = 0;         // channel * 16 + target on a 40-LD adapter when folded
  uint8_t queue_tag = 0;
  uint8_t queue_action = 0;
  std::array<uint8_t, 10> cdb{};
  uint8_t cdb_length = 0;
  uint8_t sense_length = 32;
  std::array<uint8_t, 32> sense{};
  uint8_t reserved_50 = 0;
  uint8_t scsi_status = 0xFF;
  uint32_t data_address = 0;  // wire field only (see above)
  uint32_t data_length = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, control), v(1, logical_drive), v(2, channel), v(3, target), v(4, queue_tag), v(5, queue_action);
    v(6, cdb), v(16, cdb_length), v(17, sense_length), v(18, sense), v(50, reserved_50), v(51, scsi_status);
    v(52, data_address), v(56, data_length);
  }
};
static_assert(wire::laid_out<PASSTHRU_BLOCK>(60));

// Copies from.size() bytes into `to` (at least as long) as memcpy does, in pieces short enough for the C library to
// move with vector loads and stores. A longer move goes to the processor's string-move instruction, which on some
// processors runs twenty times slower when the destination lies a few bytes past the source within a 4 KiB page;
// where a packet and a caller's buffer fall is the allocator's choice, so a 25 KB reply copied out whole could cost
// more than the adapter call that filled it.
void copy_bytes(std::span<uint8_t> to, std::span<const uint8_t> from);

// One packet: 36 + n bytes, owned. Accessors read and write the buffer in place.
class IOCTL_PACKET {
 public:
  IOCTL_PACKET() : bytes_(KIOCTL_INFO_SIZE, 0) {}
  // A zeroed packet with a data area of n bytes, header filled (HeaderLength 28, Timeout, Length n + 8) and the
  // mailbox status preset to 0xAA.
  explicit IOCTL_PACKET(size_t data_length, uint32_t timeout = SRB_TIMEOUT_CONSOLE);
  // Takes a received buffer as it is; false when it is shorter than the header and mailbox.
  static bool from_bytes(std::span<const uint8_t> in, IOCTL_PACKET& out);

  // Rewrites header and mailbox for one attempt of a command with the whole data area (write_packet_header).
  void prepare(uint8_t opcode, std::array<uint8_t, 6> params, uint32_t timeout = SRB_TIMEOUT_CONSOLE);

  SRB_IO_CONTROL header() const;
  void set_header(const SRB_IO_CONTROL& h);
  MAILBOX mailbox() const;
  void set_mailbox(const MAILBOX& m);
  uint8_t opcode() const { return bytes_[28]; }
  uint8_t status() const { return bytes_[29]; }
  void set_status(uint8_t s) { bytes_[29] = s; }
  uint8_t param(int i) const { return bytes_[29 + i]; }  // i = 1..6
  void set_param(int i, uint8_t v) { bytes_[29 + i] = v; }

  // Pass-through block; has_passthru() is false when the data area is shorter than 60 bytes.
  bool has_passthru() const { return bytes_.size() >= PASSTHRU_DATA_OFFSET; }
  PASSTHRU_BLOCK passthru() const;
  bool set_passthru(const PASSTHRU_BLOCK& b);

  size_t data_length() const { return bytes_.size() - KIOCTL_INFO_SIZE; }
  std::span<uint8_t> data() { return std::span<uint8_t>(bytes_).subspan(KIOCTL_INFO_SIZE); }
  std::span<const uint8_t> data() const { return std::span<const uint8_t>(bytes_).subspan(KIOCTL_INFO_SIZE); }
  // SCSI data of a pass-through packet (empty when there is no block).
  std::span<uint8_t> scsi_data();
  std::span<const uint8_t> scsi_data() const;

  std::span<uint8_t> bytes() { return bytes_; }
  std::span<const uint8_t> bytes() const { return bytes_; }
  size_t size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace kest
