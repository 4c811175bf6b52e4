// Reads that windows and the request processor make without a request of their own: the adapter's identity and
// properties (request kinds 80 and 50), a drive's device type and a logical drive's partition table. They fill the
// console's reply copies (CONSOLE_STATE: enquiry_copy, enquiry3_copy, product_info_copy) on the way. A failed read
// leaves zeros, "ERR" or a placeholder text in the record, as each says. GUI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "raidgui/adapter/console_state.h"
#include "raidgui/adapter/request_queue.h"
#include "raidgui/adapter/window_services.h"

namespace kest::console {

class CommandRouter;
class ConsoleHelpers;
class EventMonitors;

inline constexpr size_t PARTITIONS = 4;
inline constexpr unsigned TEXT_NO_DEVICE_TYPE = 300;  // the vendor text of a device that did not answer

class DirectReads {
 public:
  DirectReads(CONSOLE_STATE& state, CommandRouter& router, EventMonitors& monitors, ConsoleHelpers& helpers,
              CONSOLE_SHELL& shell, const REQUEST_QUEUE& queue);
  DirectReads(const DirectReads&) = delete;
  DirectReads& operator=(const DirectReads&) = delete;

  // The context's ADAPTER_IDENTITY; the status of the last read (255 when the context holds no identity). On a
  // 40-LD adapter the Enquiry3 copy is read again afterwards.
  uint32_t read_adapter_identity(REQUEST_CONTEXT* context);
  // The context's ADAPTER_PROPERTIES ("ERR" versions when the adapter does not answer), then the battery report the
  // first time the current adapter is shown.
  void read_adapter_properties(REQUEST_CONTEXT* context);
  // The drive's vendor, ANSI version and inquiry flags; the first 8 characters of text 300 as vendor when it does not
  // answer. Always 0.
  int get_device_type(int channel, int target, DEVICE_TYPE_RECORD& record);
  // The four partitions of the logical drive's sector 0 (all zero when it carries no partition table).
  std::array<PARTITION_ENTRY, PARTITIONS> read_partition_table(int logical_drive);

 private:
  CONSOLE_STATE& state_;
  CommandRouter& router_;
  EventMonitors& monitors_;
  ConsoleHelpers& helpers_;
  CONSOLE_SHELL& shell_;
  const REQUEST_QUEUE& queue_;
};

}  // namespace kest::console
