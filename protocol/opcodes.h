// The adapter command set: ADAPTER_OPCODE values, the KestRCall code word, command status values, ADAPTER_KIND, data
// directions, and the console's readers of its command table (DataLen, DirectionForCmd and the opcode predicates over
// CONSOLE_COMMANDS in command_tables.h, where the service's table stands beside it). An opcode missing from the table
// is reported through the error sink ("DataLen: Unknown KestRCall(0x%x)" / "DirectionForCmd: Unknown
// KestRCall(0x%x)").
#pragma once

#include <cstdint>
#include <span>

namespace kest {

enum class ADAPTER_KIND : uint8_t { LD8 = 8, LD40 = 40 };  // old firmware (8 logical drives) or 40 logical drives

// One-byte adapter commands (0x03-0xB2), the server command set (0xC0-0xE4) and the local pseudo-commands.
enum ADAPTER_OPCODE : uint8_t {
  OP_PASSTHRU = 0x03,
  OP_ENQUIRY_LONG = 0x04,
  OP_ENQUIRY = 0x05,
  OP_SET_DEVICE_STATE = 0x06,
  OP_READ_CONFIG4 = 0x07,
  OP_START_REBUILD = 0x08,
  OP_START_CHECK = 0x09,
  OP_FLUSH_CACHE = 0x0A,
  OP_START_INIT = 0x0B,
  OP_BOARD_INFO = 0x0C,
  OP_REBUILD_PROGRESS = 0x18,
  OP_CHECK_PROGRESS = 0x19,
  OP_INIT_PROGRESS = 0x1B,
  OP_WRITE_CONFIG4 = 0x20,
  OP_GET_REBUILD_RATE = 0x23,
  OP_SET_REBUILD_RATE = 0x24,
  OP_SET_LD_POLICY = 0x26,
  OP_ABORT_REBUILD = 0x28,
  OP_ABORT_CHECK = 0x29,
  OP_ABORT_INIT = 0x2B,
  OP_SET_FLUSH_INTERVAL = 0x2E,
  OP_DEVICE_0x31 = 0x31,
  OP_GET_ADAPTER_PARAM = 0x32,
  OP_SET_ADAPTER_PARAM = 0x33,
  OP_ADAPTER_0x37 = 0x37,
  OP_ADAPTER_0x40 = 0x40,
  OP_ALARM = 0x51,
  OP_SENSE_LOG_OLD = 0x53,
  OP_DRIVE_FLAG = 0x55,
  OP_LD_BIT_MASK = 0x56,
  OP_DEFECT_LIST = 0x57,
  OP_START_RECONSTRUCT = 0x60,
  OP_RECONSTRUCT_PROGRESS = 0x61,
  OP_BATTERY = 0x64,
  OP_PREDICTIVE_FLAGS = 0x65,
  OP_READ_CONFIG8 = 0x67,
  OP_WRITE_CONFIG8 = 0x68,
  OP_DEVICE_LOG = 0x69,
  OP_DRIVE_COMMAND_6A = 0x6A,
  OP_CHANNEL_INFO = 0x71,
  OP_SET_CHANNEL_INFO = 0x72,
  OP_CHANNEL_OFF = 0x73,
  OP_CHANNEL_ON = 0x74,
  OP_DRIVE_COMMAND_75 = 0x75,
  OP_DRIVE_COMMAND_76 = 0x76,
  OP_ERROR_COUNTS = 0x77,
  OP_INITIATOR_ID = 0x7D,
  OP_DISK_IDENTITY = 0x82,
  OP_FAIL_HISTORY = 0x92,
  OP_DEVICE_LOG_WIDE = 0x93,
  OP_READ_MODIFY_WRITE = 0x97,
  OP_EXTENDED = 0xA1,
  OP_EXTENDED_INFO = 0xA4,
  OP_FAIL_HISTORY_WIDE = 0xAF,
  OP_DEFECT_LIST_RESET = 0xB1,
  OP_SENSE_LOG = 0xB2,
  SRV_ADAPTER_COUNT = 0xC0,
  GET_STATISTICS = 0xC3,
  SRV_INQUIRY = 0xC4,
  SRV_READ_CAPACITY = 0xC5,
  SRV_FORMAT = 0xC6,
  SRV_HOT_SPARE_OLD = 0xC7,
  SRV_DIAG_START = 0xC8,
  SRV_DIAG_PROGRESS = 0xC9,
  SRV_DIAG_ABORT = 0xCA,
  SRV_TAPE_ERASE = 0xCB,
  SRV_TAPE_REWIND = 0xCC,
  SRV_TAPE_LOAD = 0xCD,
  OP_READ_LD_SECTOR = 0xCE,
  SRV_DEVICE_INQUIRY = 0xCF,
  SRV_NOTIFY_POLL = 0xD0,
  SRV_LOGIN = 0xD1,
  SRV_OPEN_SESSION = 0xD2,
  SRV_CLOSE_SESSION = 0xD3,
  SRV_KEEP_ALIVE = 0xD4,
  SRV_ENCL_SET_ON = 0xD5,
  SRV_ENCL_SET_OFF = 0xD6,
  SRV_ENCL_SELF_TEST = 0xD7,
  SRV_ENCL_STATUS = 0xD8,
  SRV_ENCL_CONFIG_BUFFER = 0xD9,
  SRV_ENCL_STATUS_BUFFER = 0xDA,
  SRV_READ_CONFIG4_PARTS = 0xDB,
  SRV_WRITE_CONFIG4_PARTS = 0xDC,
  SRV_PREDICTIVE_FLAGS = 0xDD,
  SRV_VERSION = 0xDE,
  SRV_DISK_CONFIG = 0xDF,
  SRV_ENCL_SLOT_OP = 0xE0,
  SRV_HOT_SPARE = 0xE1,
  SRV_READ_CONFIG8_PARTS = 0xE2,
  SRV_WRITE_CONFIG8_PARTS = 0xE3,
  SRV_POWER_STATE = 0xE4,
  LOCAL_IS_DYNAMIC_DISK = 0xF8,
  LOCAL_DISK_MAP = 0xF9,
};

// Sub-commands (p1) of OP_EXTENDED (0xA1) and OP_EXTENDED_INFO (0xA4).
inline constexpr uint8_t EXT_READ_CONFIG40 = 0x04;
inline constexpr uint8_t EXT_WRITE_CONFIG40 = 0x0D;
inline constexpr uint8_t EXT_PRODUCT_INFO = 0x0E;
inline constexpr uint8_t EXT_ENQUIRY3 = 0x0F;  // p2 2: KestRAID_Enquiry3; p2 1: KestRAID_Notify
inline constexpr uint8_t EXT_ENQUIRY3_FULL = 2;
inline constexpr uint8_t EXT_ENQUIRY3_NOTIFY = 1;
inline constexpr uint8_t EXT_SET_CLOCK = 0xE0;
inline constexpr uint8_t INFO_BGI_STATES = 0x02;
inline constexpr uint8_t INFO_BGI_SETTING = 0x03;
inline constexpr uint8_t INFO_PREDICTIVE_BITMAP = 0x0F;
inline constexpr uint8_t INFO_0x12 = 0x12;
inline constexpr uint8_t INFO_BGI_BITMAP = 0x13;

// Command status values (the status byte, widened to 32 bits).
inline constexpr uint32_t KR_SUCCESS = 0;
inline constexpr uint32_t KR_CHECK_CONDITION = 2;  // pass-through: the target's SCSI status, sense data follows
inline constexpr uint32_t KR_FAILURE = 16;         // this and above: failure
inline constexpr uint32_t KR_NOTHING_TO_REPORT = 156;
inline constexpr uint32_t KR_FULL_ACCESS_TAKEN = 157;
inline constexpr uint32_t KR_NO_FREE_SESSION = 158;
inline constexpr uint32_t KR_HOST_FAILURE = 255;
inline constexpr uint32_t KR_LOGIN_REFUSED = 0xFFFFFFFF;  // -1: a refused local login

// Flags byte (bits 24-31) of the code word.
inline constexpr uint8_t KRC_SYNC_JOB = 0x01;  // run a job opcode to its end inside the call
inline constexpr uint8_t KRC_ASYNC = 0x02;     // the job's end arrives through the notify poll

// One command of the request layer: the code word (bits 0-7 opcode, 8-15 adapter index 0-11, 16-23 the request
// queue slot waiting for an asynchronous job, 24-31 flags), three parameters and the transfer length (the capacity
// of the caller's buffer as the caller states it; carried to a remote server).
struct KestRCall {
  uint32_t code = 0;
  uint32_t p1 = 0, p2 = 0, p3 = 0;
  uint32_t transfer_length = 0;

  static constexpr uint32_t make_code(uint8_t opcode, uint8_t adapter, uint8_t slot = 0, uint8_t flags = 0) {
    return static_cast<uint32_t>(opcode) | (static_cast<uint32_t>(adapter) << 8) | (static_cast<uint32_t>(slot) << 16) |
           (static_cast<uint32_t>(flags) << 24);
  }
  constexpr uint8_t opcode() const { return static_cast<uint8_t>(code); }
  constexpr uint8_t adapter() const { return static_cast<uint8_t>(code >> 8); }
  constexpr uint8_t slot() const { return static_cast<uint8_t>(code >> 16); }
  constexpr uint8_t flags() const { return static_cast<uint8_t>(code >> 24); }
};

// Data directions returned by DirectionForCmd.
inline constexpr int DIR_NONE = 0, DIR_IN = 1 /* adapter to caller */, DIR_OUT = 2 /* caller to adapter */,
                     DIR_BOTH = 3;

// Data length of a command. The selector is p1 (the sub-command of 0xA1/0xA4, the mode of 0xD2), except for 0x56,
// 0x60 and 0xDF, where it is the adapter index of the code word and that adapter's kind (looked up in adapter_kinds,
// the kinds of the caller's adapters; an index outside them counts as 8-LD) decides. The kinds are required: a call
// that forgot them would give a 40-LD adapter 8-LD lengths. Only the low byte of opcode counts. Unknown opcode: error
// box, 0.
uint32_t DataLen(uint32_t opcode, uint32_t selector, std::span<const ADAPTER_KIND> adapter_kinds);
// Data direction (DIR_*). Unknown opcode: error box, 0.
int DirectionForCmd(uint32_t opcode, uint32_t p1);
// 1 for the opcodes of the console's table (0xD0, 0xF8 and 0xF9 are answered before it and are not in it).
int is_valid_opcode(uint32_t opcode);
// 1 when the packet carries a PASSTHRU_BLOCK (0xC4, 0xC5, 0xC6, 0xC8, 0xCB-0xCD, 0xCF, 0xD5-0xDA, 0xDF, 0xE0).
int is_passthru_opcode(uint32_t opcode);
// 1 for the drive jobs a worker thread may keep the packet of (0xC6, 0xC8, 0xCB, 0xCC, 0xCD).
int is_async_opcode(uint32_t opcode);
// 1 when channel and target travel folded on a 40-LD adapter.
int is_folded_opcode(uint32_t opcode);
// On a 40-LD adapter and a folded opcode: p2 = p1 * 16 + p2, p1 = 0, returns 1. Otherwise (8-LD adapter, other
// opcode, adapter index -1 or outside adapter_kinds) changes nothing and returns 0.
int pack_target(int adapter, std::span<const ADAPTER_KIND> adapter_kinds, uint32_t opcode, uint32_t& p1, uint32_t& p2);

}  // namespace kest
