// Device and logical-drive states and their flag bits, one named set per encoding. The adapters' records (enquiry
// state bytes, configuration device tables and logical-drive headers) use the WIRE_ sets; the console's configuration
// image uses the IMAGE_ sets, which number the same states differently. A state passes from one set to the other only
// through the console's configuration converters; every other reader compares with the set of the record it reads.
#pragma once

#include <cstdint>

namespace kest {

// Device states in the adapters' records: byte 1 of a configuration device-table entry, and each nibble of an enquiry
// device state byte. Adapters report an empty slot as 0 and a ready drive as 1; readers take 0, 1 and 2 all as ready,
// and writers send a ready drive as 0. FORMAT is reported while a format runs on the drive.
inline constexpr uint8_t WIRE_DEV_ABSENT = 0;
inline constexpr uint8_t WIRE_DEV_READY = 0;          // as a writer sends it
inline constexpr uint8_t WIRE_DEV_READY_PRESENT = 1;  // as an adapter reports a ready drive
inline constexpr uint8_t WIRE_DEV_ONLINE = 3;
inline constexpr uint8_t WIRE_DEV_FAILED = 4;
inline constexpr uint8_t WIRE_DEV_REBUILD = 5;
inline constexpr uint8_t WIRE_DEV_HOT_SPARE = 6;
inline constexpr uint8_t WIRE_DEV_FORMAT = 7;

inline constexpr bool wire_dev_reads_ready(uint8_t state) {
  return state <= 2;
}

// An enquiry's device state byte: the state now in the low nibble, the state before the last change in the high one.
inline constexpr uint8_t WIRE_STATE_NIBBLE = 0x0F;
inline constexpr uint8_t wire_dev_now(uint8_t state_byte) {
  return state_byte & WIRE_STATE_NIBBLE;
}
inline constexpr uint8_t wire_dev_before(uint8_t state_byte) {
  return static_cast<uint8_t>(state_byte >> 4);
}
inline constexpr uint8_t wire_dev_byte(uint8_t now, uint8_t before) {
  return static_cast<uint8_t>((before & WIRE_STATE_NIBBLE) << 4 | (now & WIRE_STATE_NIBBLE));
}

// Logical-drive states in the adapters' records: byte 4 of a configuration's logical-drive header, and the low nibble
// of an enquiry's logical-drive state byte.
inline constexpr uint8_t WIRE_LD_OFFLINE = 0;
inline constexpr uint8_t WIRE_LD_DEGRADED = 1;
inline constexpr uint8_t WIRE_LD_OPTIMAL = 2;

// The high nibble of an enquiry's logical-drive state byte as the adapter sends it: the operation running on the
// drive. (A copy that apply_notify brings up to date holds the state before the last change there instead.)
inline constexpr uint8_t WIRE_LD_OP_INIT = 0x10;   // initialisation
inline constexpr uint8_t WIRE_LD_OP_CHECK = 0x20;  // consistency check (a background initialisation shows as one)
inline constexpr uint8_t wire_ld_state(uint8_t state_byte) {
  return state_byte & WIRE_STATE_NIBBLE;
}
inline constexpr uint8_t wire_ld_op(uint8_t state_byte) {
  return state_byte & static_cast<uint8_t>(~WIRE_STATE_NIBBLE);
}

// The two-bit result of a logical drive's last operation in an enquiry's result bits (result words on 40-LD
// adapters): drive l at bit 2 * l of its word.
inline constexpr uint8_t WIRE_LD_RESULT_OK = 0;
inline constexpr uint8_t WIRE_LD_RESULT_ABORTED = 1;
inline constexpr uint8_t WIRE_LD_RESULT_FAILED = 2;
inline constexpr uint8_t WIRE_LD_RESULT_CORRECTED = 3;  // a check that ended and corrected inconsistencies
inline constexpr unsigned WIRE_LD_RESULT_BITS = 2;
inline constexpr unsigned WIRE_LD_RESULT_MASK = 3;

// Enquiry bytes carry two states in one byte and the operation above the state: every state fits its nibble.
static_assert(WIRE_DEV_FORMAT <= WIRE_STATE_NIBBLE && WIRE_LD_OPTIMAL <= WIRE_STATE_NIBBLE);
static_assert(((WIRE_LD_OP_INIT | WIRE_LD_OP_CHECK) & WIRE_STATE_NIBBLE) == 0);
static_assert(WIRE_LD_RESULT_CORRECTED <= WIRE_LD_RESULT_MASK &&
              WIRE_LD_RESULT_MASK == (1u << WIRE_LD_RESULT_BITS) - 1);

// Device states of the console's configuration image (DEVICE_ENTRY byte 2). UNFILLED is a row no reader filled;
// FORMAT to ERASE appear only in the console's working image while it runs an operation on the drive.
inline constexpr uint8_t IMAGE_DEV_UNFILLED = 0;
inline constexpr uint8_t IMAGE_DEV_READY = 1;
inline constexpr uint8_t IMAGE_DEV_ONLINE = 2;
inline constexpr uint8_t IMAGE_DEV_FAILED = 3;
inline constexpr uint8_t IMAGE_DEV_HOT_SPARE = 4;
inline constexpr uint8_t IMAGE_DEV_REBUILD = 5;
inline constexpr uint8_t IMAGE_DEV_FORMAT = 6;
inline constexpr uint8_t IMAGE_DEV_DIAGNOSTIC = 7;
inline constexpr uint8_t IMAGE_DEV_REWIND = 8;
inline constexpr uint8_t IMAGE_DEV_LOAD = 9;
inline constexpr uint8_t IMAGE_DEV_ERASE = 10;

// Logical-drive states of the console's image (LD_RECORD byte 4): the adapters' numbering reversed.
inline constexpr uint8_t IMAGE_LD_OPTIMAL = 0;
inline constexpr uint8_t IMAGE_LD_DEGRADED = 1;
inline constexpr uint8_t IMAGE_LD_OFFLINE = 2;

// LD_RECORD byte 1: the stripe index below the write-back flag.
inline constexpr uint8_t IMAGE_LD_WRITE_BACK = 0x80;
inline constexpr uint8_t IMAGE_LD_STRIPE_INDEX = 0x7F;

}  // namespace kest
