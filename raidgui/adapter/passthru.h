// SCSI pass-through of the server commands that address one drive or enclosure processor: each becomes command
// descriptor blocks that the adapter carries out through opcode 0x03 (scsi_target.h). Inquiry, capacity, the enclosure
// commands and the drive-stored configuration run inside the call; format and the tape commands run on a worker
// (drive_jobs.h) unless the code word's flags byte is 1. The drive diagnostic (0xC8-0xCA) is drive_jobs.h's own.
//
// A channel of 4 or more or a target of 16 or more answers 255 without a command. The device inquiry (0xCF) tells
// the enclosure kind in its reply; watching the enclosure is the local server's business. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "protocol/opcodes.h"
#include "protocol/packet.h"
#include "protocol/record.h"

namespace kest::console {

class AdapterPorts;
class DriveJobs;

// Enclosure kinds of DEVICE_INQUIRY_REPLY::kind and of the enclosure commands' p3.
inline constexpr uint8_t ENCL_GENERIC = 1;  // the CR6 processor; also any device that is no known enclosure
inline constexpr uint8_t ENCL_SAFTE = 2;
inline constexpr uint8_t ENCL_ROZIZU = 3;  // vendor identification "ROZIZU  "
inline constexpr uint8_t ENCL_KEST = 4;    // product identification "Kest...", "ZUKA..." or "Processor"

// Reply of 0xCF.
struct DEVICE_INQUIRY_REPLY {
  static constexpr size_t kSize = 39;
  std::array<uint8_t, 36> inquiry{};  // a processor that answers its 50-byte INQUIRY: the first 36 bytes of that
  std::array<uint8_t, 2> error_counts{};
  uint8_t kind = ENCL_GENERIC;
  template <class V>
  void visit(V& v) {
    v(0, inquiry), v(36, error_counts), v(38, kind);
  }
};

// Reply of 0xD8: the enclosure's usage counters, values and slot insertion counts.
struct ENCLOSURE_REPLY {
  static constexpr size_t kSize = 84;
  uint32_t power_on_minutes = 0;
  uint32_t power_on_cycles = 0;
  std::array<uint8_t, 6> values{};
  uint8_t channel_state = 0;
  uint8_t value_15 = 0;
  uint8_t value_16 = 0;
  uint8_t usage_read_failed = 0;
  uint8_t insertion_read_failed = 0;
  uint8_t reserved_19 = 0;
  std::array<char, 16> product_id{};
  std::array<char, 8> vendor_id{};
  std::array<char, 4> revision{};
  uint8_t slot_count = 0;
  std::array<uint8_t, 3> reserved_49{};
  std::array<uint16_t, 16> insertions{};
  template <class V>
  void visit(V& v) {
    v(0, power_on_minutes), v(4, power_on_cycles), v(8, values), v(14, channel_state), v(15, value_15);
    v(16, value_16), v(17, usage_read_failed), v(18, insertion_read_failed), v(19, reserved_19), v(20, product_id);
    v(36, vendor_id), v(44, revision), v(48, slot_count), v(49, reserved_49), v(52, insertions);
  }
};

class PassThrough {
 public:
  PassThrough(const AdapterPorts& ports, DriveJobs& jobs);

  // One pass-through server command (the code word's opcode, adapter, queue slot and flags; p1 channel, p2 target).
  // `packet` has the PASSTHRU_BLOCK at 36 and the data area at 96, sized for the command (exec_cmd's packet). p3 is
  // the enclosure kind for 0xD5, 0xD6 and 0xD8-0xDA, the slot code for 0xE0. A job started on a worker takes the
  // packet. Returns the status; the reply is at packet offset 96 and `length` says how long it is.
  uint32_t exec_passthru(const KestRCall& call, uint32_t& length, std::unique_ptr<IOCTL_PACKET>& packet);

 private:
  const AdapterPorts& ports_;
  DriveJobs& jobs_;
};

}  // namespace kest::console
