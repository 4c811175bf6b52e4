// What the request layer asks of the console's shell and windows, and the records it fills for them. The layer
// depends on nothing of the windows: the shell implements CONSOLE_SHELL (every method has a harmless default, so a
// part of it may stand before the windows that answer it exist) and fills OPERATION_CALLBACKS with the windows'
// completion functions. Both are called on the GUI thread.
#pragma once

#include <array>
#include <cstdint>

#include "platform/kit/native_types.h"
#include "protocol/records.h"
#include "raidgui/adapter/config_image.h"
#include "raidgui/adapter/request_queue.h"

namespace kest::console {

// The adapter selector's identity of the current adapter (request kind 80).
struct ADAPTER_IDENTITY {
  uint16_t subsystem_id = 0;
  uint16_t subsystem_vendor_id = 0;
  uint32_t board_signature = 0;
};

// The adapter property window's record (request kind 50). Versions are 4 characters without a terminator.
struct ADAPTER_PROPERTIES {
  std::array<char, 4> firmware_version{};
  std::array<char, 4> bios_version{};
  uint32_t memory_mb = 0;
  uint16_t rebuild_rate = 0;
};

// The array and logical-drive dialogs' device type record (get_device_type).
struct DEVICE_TYPE_RECORD {
  uint8_t ansi_version = 0;
  uint8_t inquiry_flags = 0;  // inquiry byte 7
  std::array<char, 9> vendor{};
};

// One partition of a logical drive (read_partition_table): type, boot indicator and size in sectors.
struct PARTITION_ENTRY {
  uint8_t type = 0;
  uint8_t boot_indicator = 0;
  uint32_t sectors = 0;
};

// The device window's inquiry record (request kind 37).
struct DEVICE_INFO_RECORD {
  uint32_t header = 0;  // 512
  std::array<char, 9> vendor{};
  std::array<char, 17> product{};
  std::array<char, 5> revision{};
  uint32_t ansi_version = 0;
  uint8_t inquiry_flag = 0;  // inquiry byte 2 & 2
  std::array<uint8_t, 2> error_counts{};
  uint8_t predictive_bits = 0;  // the drive's two bits of predictive_flags
};

// The windows' completion functions of the request kinds. The request layer queues on_statistics (the request pump's
// statistics) and on_bgi_detected (the background-initialisation monitor's first progress poll) itself; the others
// are here so that the shell's dispatcher and the windows name one table. An empty entry is not queued by the layer.
struct OPERATION_CALLBACKS {
  REQUEST_CALLBACK on_device_type;       // 3
  REQUEST_CALLBACK on_device_size;       // 5
  REQUEST_CALLBACK on_local_test_done;   // 6
  REQUEST_CALLBACK on_log_read;          // 10
  REQUEST_CALLBACK on_log_cleared;       // 11
  REQUEST_CALLBACK on_init_started;      // 16
  REQUEST_CALLBACK on_check_started;     // 18
  REQUEST_CALLBACK on_bgi_detected;      // 19, queued by the background-initialisation monitor; takes the context over
  REQUEST_CALLBACK on_rebuild_prepared;  // 20
  REQUEST_CALLBACK on_rebuild_progress;  // 22
  REQUEST_CALLBACK on_rebuild_abort_done;      // 23
  REQUEST_CALLBACK on_format_done;             // 24
  REQUEST_CALLBACK on_diag_started;            // 26
  REQUEST_CALLBACK on_fail_drive_done;         // 30
  REQUEST_CALLBACK on_hot_spare_made;          // 31
  REQUEST_CALLBACK on_statistics;              // 36, queued by the request pump; frees the context in every case
  REQUEST_CALLBACK on_tape_rewind_done;        // 40
  REQUEST_CALLBACK on_tape_erase_done;         // 41
  REQUEST_CALLBACK on_tape_load_done;          // 42
  REQUEST_CALLBACK on_config_cleared;          // 44
  REQUEST_CALLBACK on_reconstruction_started;  // 61
  REQUEST_CALLBACK on_reconstruction_status;   // 61 with sub-request 4; frees the context on failure
};

// The shell's and the windows' side.
class CONSOLE_SHELL {
 public:
  virtual ~CONSOLE_SHELL() = default;

  // ---- Main window ----
  // The restricted mode that the last channel's initiator-id read decided (configuration reads).
  virtual void set_restricted_mode(bool) {}
  virtual void* main_window() { return nullptr; }
  // The main window's native handle, carried in the events the request pump posts.
  virtual HWND main_window_handle() { return nullptr; }
  // Performance monitoring: on, the statistics block (KestRAID_Statistics) and the performance container.
  virtual bool performance_monitoring() { return false; }
  virtual KestRAID_Statistics* statistics_block() { return nullptr; }
  virtual void* performance_container() { return nullptr; }

  // ---- Adapter selector ----
  virtual void* adapter_selector() { return nullptr; }
  virtual ADAPTER_IDENTITY adapter_identity() { return {}; }
  // The configuration as read from the adapter, and the working copy the windows edit (null while there is none).
  virtual const ADAPTER_CONFIG* as_read_config() { return nullptr; }
  virtual const ADAPTER_CONFIG* working_config() { return nullptr; }
  // A logical drive's icon (LD_ICON) and its flags: is a check or background initialisation of it followed already;
  // follow one (clear its abort-requested flag, set its check flag), or stop following it (clear the check flag).
  virtual void* ld_icon(int) { return nullptr; }
  virtual bool check_followed(int) { return false; }
  virtual void follow_check(int, bool /*follow*/) {}
  // The logical tree (LOGICAL_TREE).
  virtual void* logical_tree() { return nullptr; }

  // ---- Leaving the console ----
  // Closes the single-instance guard.
  virtual void close_single_instance() {}
  // Takes the kit down as the console's immediate stop does: help quits, every window of the window manager is
  // removed and deleted, then the screen file, help system, window manager, event queue and display.
  virtual void tear_down_kit() {}
  // Ends the process with `code`. The default does; a test's may return (the caller then returns at once).
  virtual void exit_process(int code);
};

}  // namespace kest::console
