/*
 * Sorts remote calls by opcode and parameters, without carrying them out or keeping any state.
 * changes_configuration() tells reads from changes, first by a table of opcodes that need no
 * further look, then by the parameter that decides for the mixed ones. session_named() separately
 * extracts the session number from the calls that carry one.
 */
#include "tools/kestremote/access_policy.h"

#include <array>

#include "raidgui/adapter/local_server.h"

namespace kest::remote {
namespace {

constexpr uint8_t kAlarmQuery = 3;       // 0x51: data byte 3 reads the alarm setting
constexpr uint8_t kLdMaskRead = 1;       // 0x56 p1 1
constexpr uint32_t kBatteryInfo = 1;     // 0x64 p1 1
constexpr uint32_t kBatteryCycles = 5;   // 0x64 p1 5
constexpr uint32_t kRmwWrite = 0x11;     // 0x97 p1 0x11
constexpr uint32_t kDriveFlagRead = 1;   // 0x55 p1 1: the flag read before a drive's capacity
constexpr uint32_t kDrivePrepare = 1;    // 0x75 mode 1: part of every disk's device query
constexpr uint32_t kDefectListRead = 5;  // 0x57 p1 5: the defect list window's read

// Commands that only read, whatever their parameters.
constexpr std::array<uint8_t, 37> kReads = {
    OP_ENQUIRY_LONG,
    OP_ENQUIRY,
    OP_READ_CONFIG4,
    OP_BOARD_INFO,
    OP_REBUILD_PROGRESS,
    OP_CHECK_PROGRESS,
    OP_INIT_PROGRESS,
    OP_GET_REBUILD_RATE,
    OP_GET_ADAPTER_PARAM,
    OP_SENSE_LOG_OLD,
    OP_RECONSTRUCT_PROGRESS,
    OP_READ_CONFIG8,
    OP_CHANNEL_INFO,
    OP_ERROR_COUNTS,
    OP_INITIATOR_ID,
    OP_EXTENDED_INFO,
    OP_SENSE_LOG,
    SRV_ADAPTER_COUNT,
    GET_STATISTICS,
    SRV_INQUIRY,
    SRV_READ_CAPACITY,
    SRV_DIAG_PROGRESS,
    OP_READ_LD_SECTOR,
    SRV_DEVICE_INQUIRY,
    SRV_NOTIFY_POLL,
    SRV_LOGIN,
    SRV_OPEN_SESSION,
    SRV_CLOSE_SESSION,
    SRV_KEEP_ALIVE,
    SRV_ENCL_STATUS,
    SRV_ENCL_CONFIG_BUFFER,
    SRV_ENCL_STATUS_BUFFER,
    SRV_READ_CONFIG4_PARTS,
    SRV_PREDICTIVE_FLAGS,
    SRV_VERSION,
    SRV_DISK_CONFIG,
    SRV_READ_CONFIG8_PARTS,
};

}  // namespace

// An opcode found neither in the table nor in the switch counts as a change, so a new read command
// must be added here to be treated as one.
bool changes_configuration(const KestRCall& call, std::span<const uint8_t> data) {
  const uint8_t opcode = call.opcode();
  for (uint8_t read : kReads)
    if (opcode == read) return false;
  switch (opcode) {
    case OP_ADAPTER_0x40:
    case OP_DEFECT_LIST_RESET:
      return call.p1 != 0;
    case OP_ALARM:
      // Testing for empty data first guards data[0]; an alarm call without data counts as a
      // change.
      return data.empty() || data[0] != kAlarmQuery;
    case OP_LD_BIT_MASK:
      return call.p1 != kLdMaskRead;
    case OP_BATTERY:
      return call.p1 != kBatteryInfo && call.p1 != kBatteryCycles;
    case OP_READ_MODIFY_WRITE:
      return call.p1 == kRmwWrite;
    case OP_DRIVE_FLAG:
      return call.p1 != kDriveFlagRead;
    case OP_DEFECT_LIST:
      return call.p1 != kDefectListRead;
    case OP_DRIVE_COMMAND_75:
      // The mode is taken from p3, while the neighbouring cases decide by p1.
      return call.p3 != kDrivePrepare;
    case OP_EXTENDED:
      // Here the changes are listed, so any other p1 counts as a read, the reverse of the default
      // below.
      return call.p1 == EXT_WRITE_CONFIG40 || call.p1 == EXT_SET_CLOCK;
    case SRV_POWER_STATE:
    case LOCAL_IS_DYNAMIC_DISK:
    case LOCAL_DISK_MAP:
      return false;
    default:
      return true;
  }
}

// Gives -1 both for calls that name no session and for numbers out of range, so a result of 0 or
// more is below MAX_SESSIONS.
int session_named(const KestRCall& call) {
  switch (call.opcode()) {
    case SRV_NOTIFY_POLL:
    case SRV_CLOSE_SESSION:
    case SRV_KEEP_ALIVE:
    case SRV_POWER_STATE:
      return call.p1 < console::MAX_SESSIONS ? static_cast<int>(call.p1) : -1;
    default:
      return -1;
  }
}

}  // namespace kest::remote
