// The console-wide state that the request layer, the shell and the windows share: one object, owned with the request
// layer (request_layer.h), read and written on the GUI thread only. Who writes which field:
// - the shell's start-up and main window: exit_flags (every way out of the console ends with it), access_mode,
//   suspended, views_ready (the rescan), notify_state (start-up, the main loop, the rescan), rescan_after_rebuild (the
//   main window and the rescan set it, the rebuild callbacks read and clear it);
// - the adapter selector: current_adapter, channel_count, old_firmware_flags (also request kind 49),
//   adapter_switching;
// - the request layer: session_open, notify_state, poll_failures, connection_lost, self_caused_change,
//   predictive_flags, bginit_active, aborted_bginit, span_mode, battery_adapter, initiator_ids and the reply copies.
#pragma once

#include <array>
#include <cstdint>

#include "raidgui/adapter/config_formats.h"
#include "raidgui/adapter/ports.h"

namespace kest::console {

// Bits of exit_flags, the console's exit code: an initialisation was started, a configuration was written.
inline constexpr uint32_t EXIT_INIT_STARTED = 1;
inline constexpr uint32_t EXIT_CONFIG_WRITTEN = 2;

// access_mode: full access, view only, and the access windows' third choice (full access too).
inline constexpr int ACCESS_FULL = 0, ACCESS_VIEW_ONLY = 1, ACCESS_FULL_CHOSEN = 2;

// notify_state: the next pass may poll; a poll's answer is in the main window's hands (or a rescan runs, or the first
// poll is out) and no pass polls; the next pass sends the session's first poll.
inline constexpr uint8_t NOTIFY_IDLE = 0, NOTIFY_BUSY = 1, NOTIFY_PRIME = 2;

// poll_failures at and above this ends the console at the next pass; a failed poll and version probe set it.
inline constexpr int POLL_FAILURES_FATAL = 3000;
inline constexpr int POLL_FAILURES_LOST = 3001;

inline constexpr int NO_ADAPTER = 255;  // battery_adapter before any battery report
inline constexpr int MAX_CHANNELS = 4;  // channels the console shows and addresses (rows channel * 16 + target)

// Reply copies (a little larger than the records, as asked: the reads ask 764 and 1,028 bytes).
inline constexpr size_t ENQUIRY_COPY_SIZE = 152;
inline constexpr size_t ENQUIRY3_COPY_SIZE = 764;
inline constexpr size_t PRODUCT_INFO_COPY_SIZE = 1028;

// The PCI subsystem ids of the adapter models whose battery state the console does not report (the models have no
// battery module the firmware describes). A setting of the build; an adapter identity with one of them skips the
// battery report of the notify poll and of the adapter properties.
inline constexpr std::array<uint16_t, 3> NO_BATTERY_SUBSYSTEM_IDS = {0x0A51, 0x0A52, 0x0A53};
inline bool reports_battery(uint16_t subsystem_id) {
  for (uint16_t id : NO_BATTERY_SUBSYSTEM_IDS)
    if (id == subsystem_id) return false;
  return true;
}

struct CONSOLE_STATE {
  // The shell's.
  uint32_t exit_flags = 0;
  int access_mode = ACCESS_FULL;
  int suspended = 0;    // the machine is suspending or suspended: nothing is sent, no pass runs
  int views_ready = 1;  // 0 while a rescan rebuilds the views: kinds 22-25, 27, 28 wait in their slots
  // The main window took up a rebuild it did not start (or the rescan found one): the rebuild's callbacks rescan the
  // adapter when it ends.
  int rescan_after_rebuild = 0;
  // The adapter selector switches adapters: the rescan that follows writes no state-change lines to RAID.LOG.
  int adapter_switching = 0;
  // The adapter selector's.
  int current_adapter = 0;
  int channel_count = 0;  // of the current adapter, at most 4
  std::array<uint8_t, MAX_ADAPTERS> old_firmware_flags{};
  // The request layer's.
  int session_open = 0;
  uint8_t notify_state = NOTIFY_IDLE;
  int poll_failures = 0;
  int connection_lost = 0;
  int self_caused_change = 0;  // the console just changed a drive itself: the next drive notification is swallowed
  int battery_adapter = NO_ADAPTER;
  std::array<int, MAX_CHANNELS> initiator_ids{};
  std::array<uint32_t, MAX_CHANNELS> predictive_flags{};  // bit 2 * target: the drive predicts a failure
  int bginit_active = 0;
  int aborted_bginit = 0;
  int span_mode = SPAN_MODE_UNKNOWN;
  std::array<uint8_t, ENQUIRY_COPY_SIZE> enquiry_copy{};
  std::array<uint8_t, ENQUIRY3_COPY_SIZE> enquiry3_copy{};
  std::array<uint8_t, PRODUCT_INFO_COPY_SIZE> product_info_copy{};

  // The current adapter as a code-word index (0-11).
  uint8_t adapter() const {
    return static_cast<uint8_t>(current_adapter >= 0 && current_adapter < MAX_ADAPTERS ? current_adapter : 0);
  }
  bool old_firmware() const { return old_firmware_flags[adapter()] != 0; }
  // A logical drive stays in background initialisation (the configuration commands stay greyed meanwhile).
  bool bgi_running() const { return bginit_active != 0; }
  // channel_count as a loop bound: 0-4.
  int channels() const { return channel_count < 0 ? 0 : channel_count > MAX_CHANNELS ? MAX_CHANNELS : channel_count; }
};

}  // namespace kest::console
