/*
 * Sends reads straight through the command router and unpacks replies at fixed byte offsets into
 * the records windows use. The adapter reads branch on old_firmware(): old adapters answer with
 * one plain command, the others with extended product info followed by Enquiry3. The replies land
 * mostly in the shared copies of CONSOLE_STATE, so a read here also changes what other users of
 * those copies see. The properties read also passes the battery byte to the event monitors when
 * the current adapter changes. Drive and partition reads use local buffers only.
 */
#include "raidgui/adapter/direct_reads.h"

#include <algorithm>

#include "protocol/byte_order.h"
#include "raidgui/adapter/command_router.h"
#include "raidgui/adapter/event_monitors.h"
#include "raidgui/shell/console_helpers.h"

namespace kest::console {
namespace {

constexpr size_t BOARD_INFO_SIZE = KestRAID_BoardInfo::kSize;
constexpr size_t SECTOR_SIZE = 512;
// The four slots of 16 bytes run from 446 to 509, so the signature bytes tested below follow
// directly at 510 and 511.
constexpr size_t PARTITION_TABLE = 446, PARTITION_SLOT = 16;
// The battery state sits at a different offset in each enquiry copy: byte 22 for old firmware,
// byte 136 in Enquiry3.
constexpr size_t ENQUIRY_BATTERY = 22, ENQUIRY3_BATTERY = 136;

}  // namespace

DirectReads::DirectReads(CONSOLE_STATE& state, CommandRouter& router, EventMonitors& monitors, ConsoleHelpers& helpers,
                         CONSOLE_SHELL& shell, const REQUEST_QUEUE& queue)
    : state_(state), router_(router), monitors_(monitors), helpers_(helpers), shell_(shell), queue_(queue) {}

uint32_t DirectReads::read_adapter_identity(REQUEST_CONTEXT* context) {
  ADAPTER_IDENTITY* id = context ? context->data_as<ADAPTER_IDENTITY>() : nullptr;
  if (!id) return KR_HOST_FAILURE;
  const uint8_t a = state_.adapter();
  uint32_t length = 0;
  // The old firmware path reads into a local buffer and leaves the shared reply copies alone.
  if (state_.old_firmware()) {
    std::array<uint8_t, BOARD_INFO_SIZE> board{};
    const uint32_t status =
        router_.route_call({KestRCall::make_code(OP_BOARD_INFO, a), 0, 0, 0, BOARD_INFO_SIZE}, length, board);
    *id = {};
    if (status == KR_SUCCESS) {
      id->subsystem_id = wire::get_le16(&board[172]);
      id->subsystem_vendor_id = wire::get_le16(&board[174]);
      id->board_signature = wire::get_le32(&board[176]);
    }
    return status;
  }
  auto& info = state_.product_info_copy;
  uint32_t status = router_.route_call(
      {KestRCall::make_code(OP_EXTENDED, a), EXT_PRODUCT_INFO, 0, 0, PRODUCT_INFO_COPY_SIZE}, length, info);
  *id = {};
  // The record is already zero here, and returning now leaves enquiry3_copy with its earlier
  // contents.
  if (status != KR_SUCCESS) return status;
  id->subsystem_id = wire::get_le16(&info[130]);
  id->subsystem_vendor_id = wire::get_le16(&info[132]);
  id->board_signature = wire::get_le32(&info[124]);
  // Cleared first so that data of an earlier read cannot pass for this adapter's when the read
  // brings nothing.
  state_.enquiry3_copy.fill(0);
  length = 0;
  // This status is the one returned, so a caller can get a failure although the identity above is
  // filled in.
  return router_.route_call(
      {KestRCall::make_code(OP_EXTENDED, a), EXT_ENQUIRY3, EXT_ENQUIRY3_FULL, 0, ENQUIRY3_COPY_SIZE}, length,
      state_.enquiry3_copy);
}

// Clears the shared copies, reads through the command set that fits the firmware, then overwrites
// the fields with the error values if the main read failed. A context without a properties record
// ends the call before anything is sent.
void DirectReads::read_adapter_properties(REQUEST_CONTEXT* context) {
  ADAPTER_PROPERTIES* p = context ? context->data_as<ADAPTER_PROPERTIES>() : nullptr;
  if (!p) return;
  const uint8_t a = state_.adapter();
  state_.product_info_copy.fill(0);
  state_.enquiry3_copy.fill(0);
  uint32_t length = 0;
  uint32_t status = KR_SUCCESS;
  uint8_t battery = 0;
  auto copy4 = [](std::array<char, 4>& field, const uint8_t* from) { std::copy_n(from, 4, field.begin()); };
  if (state_.old_firmware()) {
    const auto& e = state_.enquiry_copy;
    status = router_.route_call({KestRCall::make_code(OP_ENQUIRY, a), 0, 0, 0, ENQUIRY_COPY_SIZE}, length,
                                state_.enquiry_copy);
    if (status == KR_SUCCESS) {
      copy4(p->firmware_version, &e[4]);
      copy4(p->bios_version, &e[13]);
      p->rebuild_rate = e[1];
      p->memory_mb = e[11];
    }
    battery = e[ENQUIRY_BATTERY];
  } else {
    const auto& info = state_.product_info_copy;
    status = router_.route_call({KestRCall::make_code(OP_EXTENDED, a), EXT_PRODUCT_INFO, 0, 0, PRODUCT_INFO_COPY_SIZE},
                                length, state_.product_info_copy);
    if (status == KR_SUCCESS) {
      copy4(p->firmware_version, &info[8]);
      copy4(p->bios_version, &info[24]);
      p->memory_mb = wire::get_le16(&info[128]);
      std::array<uint8_t, 1> rate{};
      length = 0;
      // A failed rate read shows as 0 and does not touch status, so the versions and memory size
      // already read stay valid.
      p->rebuild_rate =
          router_.route_call({KestRCall::make_code(OP_GET_REBUILD_RATE, a), 0, 0, 0, 1}, length, rate) == KR_SUCCESS
              ? rate[0]
              : 0;
      length = 0;
      router_.route_call({KestRCall::make_code(OP_EXTENDED, a), EXT_ENQUIRY3, EXT_ENQUIRY3_FULL, 0, ENQUIRY3_COPY_SIZE},
                         length, state_.enquiry3_copy);
    }
    // When the product info read failed, Enquiry3 was not asked for and this byte is 0 from the
    // clearing above.
    battery = state_.enquiry3_copy[ENQUIRY3_BATTERY];
  }
  if (status != KR_SUCCESS) {
    p->firmware_version = {'E', 'R', 'R', '\0'};
    p->bios_version = {'E', 'R', 'R', '\0'};
    p->memory_mb = 0;
    p->rebuild_rate = 0;
  }
  // Reports once per change of adapter. With battery_adapter 0 and current_adapter 1 the first
  // call reports and stores 1, and the next stays silent; going back to 0 reports again. The
  // adapter is noted even when its model is skipped, and the model comes from the shell's
  // identity, not from this read.
  if (state_.battery_adapter == NO_ADAPTER || state_.battery_adapter != state_.current_adapter) {
    if (reports_battery(shell_.adapter_identity().subsystem_id)) monitors_.report_battery(battery, false);
    state_.battery_adapter = state_.current_adapter;
  }
}

int DirectReads::get_device_type(int channel, int target, DEVICE_TYPE_RECORD& record) {
  std::array<uint8_t, INQUIRY_REPLY_SIZE> b{};
  uint32_t length = 0;
  const KestRCall call{KestRCall::make_code(SRV_DEVICE_INQUIRY, state_.adapter()), static_cast<uint32_t>(channel),
                       static_cast<uint32_t>(target), queue_.session_id, INQUIRY_REPLY_SIZE};
  if (router_.route_call(call, length, b) == KR_SUCCESS) {
    // Standard INQUIRY layout: the vendor is in bytes 8 to 15, the version in the low three bits
    // of byte 2.
    copy_chars(8, record.vendor, std::span<const uint8_t>(b).subspan(8, 8));
    record.ansi_version = b[2] & 7u;
    record.inquiry_flags = b[7];
  } else {
    // The copy below has no bound of its own and relies on the limit of 8 passed here; the fill
    // leaves zeros behind a shorter text.
    const std::string text = helpers_.text(TEXT_NO_DEVICE_TYPE, 8);
    record.vendor.fill('\0');
    std::copy(text.begin(), text.end(), record.vendor.begin());
    record.ansi_version = 0;
    record.inquiry_flags = 0;
  }
  return 0;
}

std::array<PARTITION_ENTRY, PARTITIONS> DirectReads::read_partition_table(int logical_drive) {
  std::array<uint8_t, SECTOR_SIZE> sector{};
  uint32_t length = 0;
  router_.route_call({KestRCall::make_code(OP_READ_LD_SECTOR, state_.adapter()), static_cast<uint32_t>(logical_drive),
                      0, 0, SECTOR_SIZE},
                     length, sector);
  // The read's status is not looked at: the buffer starts as zeros, so a read that brings nothing
  // fails this test too.
  if (sector[510] != 0x55 || sector[511] != 0xAA) sector.fill(0);
  std::array<PARTITION_ENTRY, PARTITIONS> out{};
  for (size_t i = 0; i < PARTITIONS; ++i) {
    // Slot 1, for example, starts at 446 + 16 = 462, and its little-endian sector count is at 474.
    const uint8_t* slot = &sector[PARTITION_TABLE + PARTITION_SLOT * i];
    out[i].type = slot[4];
    out[i].boot_indicator = slot[0];
    out[i].sectors = wire::get_le32(slot + 12);
  }
  return out;
}

}  // namespace kest::console
