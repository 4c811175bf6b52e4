/*
 * Carries out server commands aimed at one drive or enclosure processor by sending it SCSI
 * commands and shaping the answers into replies. exec_passthru checks the address and the packet,
 * wraps the packet in a ScsiTarget and chooses a helper by opcode; the helper returns the status
 * and sets the reply length. Replies are built in the same data area, t.scsi(), that each read
 * fills, so whatever is needed from one read must be copied out before the next. Format and tape
 * commands may instead leave with their packet to a DriveJobs worker.
 */
#include "raidgui/adapter/passthru.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "protocol/byte_order.h"
#include "protocol/opcodes.h"
#include "raidgui/adapter/drive_jobs.h"
#include "raidgui/adapter/ports.h"
#include "raidgui/adapter/scsi_target.h"

namespace kest::console {
namespace {

// The allocation length byte in the INQUIRY commands below repeats these values (0x24 is 36, 0x32
// is 50) and has to change with them.
constexpr uint32_t kInquiryLength = 36;
constexpr uint32_t kProcessorInquiryLength = 50;
constexpr uint8_t kProcessorType = 3;

bool starts_with(std::span<const uint8_t> bytes, size_t at, const char* text) {
  const size_t n = std::strlen(text);
  return at + n <= bytes.size() && std::memcmp(bytes.data() + at, text, n) == 0;
}

uint32_t inquiry(ScsiTarget& t, uint32_t& length) {
  uint8_t status = t.read({0x12, 0, 0, 0, 0x24, 0}, kInquiryLength);
  if (status != KR_SUCCESS) {
    length = 0;
    return status;
  }
  length = kInquiryLength;
  status = t.error_counts();
  // The reply is 38 bytes, and only when error_counts succeeds as well; otherwise the INQUIRY data
  // is not reported either.
  length = status == KR_SUCCESS ? kInquiryLength + 2 : 0;
  return status;
}

// The kind of enclosure processor a 50-byte INQUIRY names.
uint8_t enclosure_kind(std::span<const uint8_t> q) {
  // The order decides when several marks are present: "Kest" at 16 wins over "SAF" at 44, and a
  // "CR6" product is generic even if the vendor field at 8 reads "ROZIZU  ".
  if (starts_with(q, 16, "Kest") || starts_with(q, 16, "ZUKA") || starts_with(q, 16, "Processor")) return ENCL_KEST;
  if (starts_with(q, 44, "SAF")) return ENCL_SAFTE;
  if (starts_with(q, 16, "CR6")) return ENCL_GENERIC;
  if (starts_with(q, 8, "ROZIZU  ")) return ENCL_ROZIZU;
  return ENCL_GENERIC;
}

uint32_t device_inquiry(ScsiTarget& t, uint32_t& length) {
  uint8_t status = t.read({0x12, 0, 0, 0, 0x24, 0}, kInquiryLength);
  if (status != KR_SUCCESS) {
    length = 0;
    return status;
  }
  uint8_t kind = ENCL_GENERIC;
  // The low five bits of INQUIRY byte 0 are the device type and the upper three a qualifier, so
  // 0x63 also counts as a processor.
  if ((t.scsi()[0] & 0x1F) == kProcessorType) {
    // The longer read clears the data area first: a processor that refuses it keeps its first INQUIRY in the reply.
    std::array<uint8_t, kInquiryLength> first{};
    std::copy_n(t.scsi().begin(), kInquiryLength, first.begin());
    if (t.read({0x12, 0, 0, 0, 0x32, 0}, kProcessorInquiryLength) == KR_SUCCESS)
      kind = enclosure_kind(t.scsi());
    else
      std::copy(first.begin(), first.end(), t.scsi().begin());
  }
  status = t.error_counts();
  // Stored after the 50-byte read, whose own data covers byte 38 and would replace the kind.
  t.scsi()[38] = kind;
  length = DEVICE_INQUIRY_REPLY::kSize;
  return status;
}

// Sends a 16-byte block in one of two forms: SEND (0x0A) for generic and ROZIZU processors, WRITE
// BUFFER (0x3B) for the rest. No data comes back, so the length is 0 in every case.
uint32_t enclosure_setting(ScsiTarget& t, uint8_t kind, bool on, uint32_t& length) {
  length = 0;
  constexpr uint32_t kData = 16;
  if (t.scsi().size() < kData) return KR_HOST_FAILURE;
  // Clears what the caller's packet held, since only the first two or four bytes are set below and
  // all 16 are sent.
  std::fill_n(t.scsi().begin(), kData, uint8_t{0});
  if (kind == ENCL_GENERIC || kind == ENCL_ROZIZU) {
    const uint8_t data[4] = {0x01, static_cast<uint8_t>(on ? 0x32 : 0), static_cast<uint8_t>(on ? 0x32 : 0),
                             static_cast<uint8_t>(on ? 0x05 : 0)};
    std::copy_n(data, 4, t.scsi().begin());
    return t.send({0x0A, 0, 0, 0, 0x10, 0}, kData);
  }
  t.scsi()[0] = 0x15;
  t.scsi()[1] = on ? 1 : 0;
  return t.send({0x3B, 0x01, 0, 0, 0, 0, 0, 0, 0x10, 0}, kData);
}

uint32_t self_test(ScsiTarget& t, uint32_t& length) {
  const uint8_t status = t.send({0x1D, 0, 0, 0, 0, 0}, 0, PASSTHRU_CTL_BIT0);
  length = 0;
  // A check condition is the one outcome with a reply: sense key, additional sense code and
  // qualifier, 3 bytes. The mask drops the flag bits above the key, so a sense byte of 0x25 gives
  // 5.
  if (status == KR_CHECK_CONDITION && t.scsi().size() >= 4) {
    const PASSTHRU_BLOCK b = t.packet().passthru();
    t.scsi()[0] = b.sense[2] & 0x0F;
    t.scsi()[1] = b.sense[12];
    t.scsi()[2] = b.sense[13];
    t.scsi()[3] = 0;
    length = 3;
  }
  return status;
}

// Enclosure pages: the configuration (0xD9) and status (0xDA) buffers by enclosure kind.
uint32_t enclosure_page(ScsiTarget& t, uint8_t kind, bool status_page, uint32_t& length) {
  uint8_t status;
  uint32_t n;
  if (kind == ENCL_KEST) {
    n = 255;
    status = t.read({0x1C, 0x01, static_cast<uint8_t>(status_page ? 2 : 1), 0, 0xFF, 0}, n);
  } else if (kind == ENCL_ROZIZU) {
    n = 100;
    status = t.read({0x08, 0, 0, 0, 0x64, static_cast<uint8_t>(status_page ? 1 : 0)}, n);
  } else {
    n = 100;
    // The configuration command asks the device for 0x40 = 64 bytes although n is 100, so the last
    // 36 bytes of that reply do not come from the device.
    status = status_page ? t.read({0x3C, 0x01, 0x01, 0, 0, 0, 0, 0, 0x64, 0}, n)
                         : t.read({0x3C, 0x01, 0x00, 0, 0, 0, 0, 0, 0x40, 0}, n);
  }
  if (status == KR_SUCCESS) length = n;
  return status;
}

// `d` is the drive-stored form's length on the adapter's kind.
uint32_t disk_config(ScsiTarget& t, uint32_t d, uint32_t& length) {
  // READ BUFFER takes its length as three bytes, highest first: d = 2048 (0x000800) is sent as 00
  // 08 00.
  const uint8_t status = t.read(
      {0x3C, 0x01, 0, 0, 0, 0, static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d), 0},
      d);
  length = status == KR_SUCCESS ? d : 0;
  return status;
}

// The low four bits of `code` are the drive's SCSI id and the next four the operation. The slot is
// found by reading the configuration for the element counts, then the status page, where the slot
// ids follow one byte per fan and one per power supply. With 2 fans, 1 supply and code 0x35, id 5
// is looked for from byte 3 on; found at byte 5 it is slot 2, and 0x12, 2, 3 is sent.
uint32_t slot_operation(ScsiTarget& t, uint32_t code, uint32_t& length) {
  length = 0;
  uint8_t status = t.read({0x3C, 0x01, 0x00, 0, 0, 0, 0, 0, 0x40, 0}, 100);
  if (status != KR_SUCCESS) return status;
  // Taken out now because the status read overwrites the area.
  const size_t fans = t.scsi()[0], supplies = t.scsi()[1], slots = t.scsi()[2];
  status = t.read({0x3C, 0x01, 0x01, 0, 0, 0, 0, 0, 0x64, 0}, 100);
  if (status != KR_SUCCESS) return status;
  size_t slot = 0;
  while (slot < slots && fans + supplies + slot < 100 && t.scsi()[fans + supplies + slot] != (code & 0x0F)) ++slot;
  // The counts come from the device and may add up to more than the 100 bytes read, so the index
  // is bounded as well as the slot number. An id that is not listed ends here, before anything is
  // written to the enclosure.
  if (slot >= slots || fans + supplies + slot >= 100) return KR_HOST_FAILURE;
  // Removes the status page, so that the 64 bytes sent hold nothing but the three set below.
  std::fill_n(t.scsi().begin(), 64, uint8_t{0});
  t.scsi()[0] = 0x12;
  t.scsi()[1] = static_cast<uint8_t>(slot);
  t.scsi()[2] = static_cast<uint8_t>((code >> 4) & 0x0F);
  return t.send({0x3B, 0x01, 0, 0, 0, 0, 0, 0, 0x40, 0}, 64);
}

uint32_t be24(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

// Gathers several reads into one ENCLOSURE_REPLY. Each kind of processor has its own commands and
// layouts; all paths then share an INQUIRY for the names, and the reply is encoded over the data
// area only after the last read.
uint32_t enclosure_status(ScsiTarget& t, uint8_t kind, uint32_t& length) {
  ENCLOSURE_REPLY r;
  std::array<uint8_t, 16> first{}, second{};
  std::array<uint8_t, 32> third{};
  std::array<uint8_t, 100> config{};
  auto read_into = [&](std::initializer_list<uint8_t> cdb, uint32_t n, std::span<uint8_t> out) {
    const uint8_t status = t.read(cdb, n);
    // Copies no more than was asked for, than the data area holds and than `out` can take; the
    // copy is made even if the read failed, so callers go by the returned status.
    std::copy_n(t.scsi().begin(), std::min<size_t>(out.size(), std::min<size_t>(n, t.scsi().size())), out.begin());
    return status;
  };
  uint8_t status = KR_SUCCESS;
  if (kind == ENCL_GENERIC) {
    // The chain stops at the first read that fails and `status` keeps that read's result.
    if ((status = read_into({0x08, 0, 0, 0, 0x10, 0x01}, 16, first)) == KR_SUCCESS &&
        (status = read_into({0x08, 0, 0, 0, 0x10, 0x00}, 16, second)) == KR_SUCCESS &&
        (status = read_into({0x08, 0, 0, 0, 0x10, 0x02}, 16, third)) == KR_SUCCESS) {
      r.power_on_minutes = be24(&first[0]);
      r.power_on_cycles = wire::get_be16(&first[3]);
      // Bit i of byte 10 tells whether value i counts: 0x05 takes values 0 and 2 from bytes 1 and
      // 3 and leaves the others 0.
      for (size_t i = 0; i < 6; ++i) r.values[i] = (second[10] >> i) & 1 ? second[1 + i] : 0;
      r.channel_state = second[0];
      r.value_15 = second[7];
      r.value_16 = second[8];
      r.slot_count = 6;
      for (size_t i = 0; i < 6; ++i) r.insertions[i] = wire::get_be16(&third[2 * i]);
    }
  } else if (kind == ENCL_ROZIZU) {
    if ((status = read_into({0x08, 0, 0, 0, 0x10, 0x02}, 16, first)) == KR_SUCCESS &&
        (status = read_into({0x08, 0, 0, 0, 0x10, 0x00}, 16, second)) == KR_SUCCESS &&
        (status = read_into({0x08, 0, 0, 0, 0x20, 0x03}, 32, third)) == KR_SUCCESS) {
      r.power_on_minutes = be24(&first[0]);
      r.power_on_cycles = wire::get_be16(&first[3]);
      r.channel_state = 2;
      // 16 is the limit because the 32 bytes of `third` hold that many two-byte counters.
      r.slot_count = std::min<uint8_t>(second[2], 16);
      for (size_t i = 0; i < r.slot_count; ++i) r.insertions[i] = wire::get_be16(&third[2 * i]);
    }
  } else {
    // A failed usage or insertion read is only flagged in the reply; the configuration read
    // between them decides whether the command succeeds.
    r.usage_read_failed = read_into({0x3C, 0x01, 0x02, 0, 0, 0, 0, 0, 0x10, 0}, 16, first) != KR_SUCCESS;
    if ((status = read_into({0x3C, 0x01, 0x00, 0, 0, 0, 0, 0, 0x40, 0}, 100, config)) == KR_SUCCESS) {
      r.insertion_read_failed = read_into({0x3C, 0x01, 0x03, 0, 0, 0, 0, 0, 0x20, 0}, 32, third) != KR_SUCCESS;
      r.power_on_minutes = wire::get_be32(&first[0]);
      r.power_on_cycles = wire::get_be32(&first[4]);
      r.channel_state = 2;
      r.slot_count = std::min<uint8_t>(config[2], 16);
      for (size_t i = 0; i < r.slot_count; ++i) r.insertions[i] = wire::get_be16(&third[2 * i]);
    }
  }
  std::array<uint8_t, 36> inquiry{};
  if (status == KR_SUCCESS) status = read_into({0x12, 0, 0, 0, 0x24, 0}, kInquiryLength, inquiry);
  length = ENCLOSURE_REPLY::kSize;
  // Checked ahead of both the zero fill and the encoding, as each writes a whole reply into the
  // area.
  if (t.scsi().size() < ENCLOSURE_REPLY::kSize) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  if (status != KR_SUCCESS) {
    std::fill_n(t.scsi().begin(), ENCLOSURE_REPLY::kSize, uint8_t{0});
    return status;
  }
  // Standard INQUIRY layout: vendor in bytes 8-15, product in 16-31, revision in 32-35.
  std::copy_n(inquiry.begin() + 16, 16, r.product_id.begin());
  std::copy_n(inquiry.begin() + 8, 8, r.vendor_id.begin());
  std::copy_n(inquiry.begin() + 32, 4, r.revision.begin());
  wire::encode(r, t.scsi());
  return KR_SUCCESS;
}

}  // namespace

PassThrough::PassThrough(const AdapterPorts& ports, DriveJobs& jobs) : ports_(ports), jobs_(jobs) {}

uint32_t PassThrough::exec_passthru(const KestRCall& call, uint32_t& length, std::unique_ptr<IOCTL_PACKET>& packet) {
  const int adapter = call.adapter();
  // Four channels of sixteen targets are accepted, and the packet must exist and have a
  // pass-through block before ScsiTarget is given a reference to it.
  if (call.p1 >= 4 || call.p2 >= 16 || !packet || !packet->has_passthru() || adapter >= ports_.adapter_count()) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  ScsiTarget t(ports_, {adapter, static_cast<uint8_t>(call.p1), static_cast<uint8_t>(call.p2)}, *packet);
  const uint8_t opcode = call.opcode();
  const uint8_t kind = static_cast<uint8_t>(call.p3);
  switch (opcode) {
    case SRV_INQUIRY:
      return inquiry(t, length);
    case SRV_READ_CAPACITY: {
      // READ CAPACITY answers with 8 bytes: the last block address and the block length.
      const uint8_t status = t.read({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
      length = status == KR_SUCCESS ? 8 : 0;
      return status;
    }
    case SRV_FORMAT:
    case SRV_TAPE_ERASE:
    case SRV_TAPE_REWIND:
    case SRV_TAPE_LOAD: {
      length = 0;
      // The standard SCSI codes: FORMAT UNIT, ERASE, REWIND and LOAD UNLOAD.
      const uint8_t command = opcode == SRV_FORMAT        ? 0x04
                              : opcode == SRV_TAPE_ERASE  ? 0x19
                              : opcode == SRV_TAPE_REWIND ? 0x01
                                                          : 0x1B;
      // A synchronous call holds the caller until the drive answers. Otherwise the command is only
      // prepared and the packet offered to a worker; `t` refers to that packet, so it must not be
      // used after start_drive_job.
      if (call.flags() == KRC_SYNC_JOB) return t.send({command, 0, 0, 0, 0, 0}, 0, PASSTHRU_CTL_NO_DATA);
      t.prepare({command, 0, 0, 0, 0, 0}, 0, PASSTHRU_CTL_NO_DATA);  // the worker sends it
      return jobs_.start_drive_job(call, packet);
    }
    case SRV_DEVICE_INQUIRY:
      return device_inquiry(t, length);
    case SRV_ENCL_SET_ON:
    case SRV_ENCL_SET_OFF:
      return enclosure_setting(t, kind, opcode == SRV_ENCL_SET_ON, length);
    case SRV_ENCL_SELF_TEST:
      return self_test(t, length);
    case SRV_ENCL_STATUS:
      return enclosure_status(t, kind, length);
    case SRV_ENCL_CONFIG_BUFFER:
    case SRV_ENCL_STATUS_BUFFER:
      return enclosure_page(t, kind, opcode == SRV_ENCL_STATUS_BUFFER, length);
    case SRV_DISK_CONFIG:
      // The same DataLen lookup by adapter that exec_cmd sizes the packet with, so the transfer
      // length and the data area agree.
      return disk_config(t, DataLen(SRV_DISK_CONFIG, call.adapter(), ports_.kinds()), length);
    case SRV_ENCL_SLOT_OP:
      // Takes p3 whole, because it packs id and operation, where the other enclosure commands read
      // it as the processor kind.
      return slot_operation(t, call.p3, length);
    default:
      length = 0;
      return KR_HOST_FAILURE;
  }
}

}  // namespace kest::console
