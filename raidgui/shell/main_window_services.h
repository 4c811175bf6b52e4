// What the console's windows, callbacks and wizard use of the main window and the shell: MAIN_WINDOW_SERVICES, an
// interface the main window implements and every window holds a reference to for as long as it lives (the main
// window outlives them all). Through it a window reaches
// - the shell's objects: the request layer (console-wide state, the main window's request queue, the router, direct
//   reads, monitors, sequences, the completion-function table), the console helpers (RAID.LOG, boxes, texts), the
//   language tables, the kit's event queue and window manager, and the list of drives in running reconstructions;
// - the main window: its kit window (controls and menu items by name, the owner of boxes), the current adapter's
//   configuration model (adapter_model.h; null before the first load and while servers are switched), the connected
//   server's name, the status bar's two panels, the operation tests, the rescan;
// - the main window's fields that windows read and write (below).
// Tests hand windows a fake that implements the pure operations. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"
#include "platform/kit/window.h"
#include "raidgui/adapter/request_layer.h"
#include "raidgui/shell/adapter_model.h"
#include "raidgui/shell/busy_window_manager.h"
#include "raidgui/shell/console_helpers.h"
#include "raidgui/shell/language_tables.h"

namespace kest::console {

class MAIN_WINDOW_PARTS;

// The kinds of long operation whose progress windows share one container each (operation_containers).
enum OPERATION_KIND : int {
  OPERATION_REBUILD,
  OPERATION_INIT,   // also a background initialisation reported as one
  OPERATION_CHECK,  // also a background initialisation reported as a check
  OPERATION_DIAGNOSTIC,
  OPERATION_RECONSTRUCTION,
  OPERATION_KINDS
};

// An entry of the main window's selection list, made from the trees' selections: the drives of every channel in tree
// order (the channels' own SCSI ids left out), or the selected logical drives.
struct SELECTED_DRIVE {
  int channel = 0;   // 0 for a logical drive
  int target = 0;    // or the logical drive's number
  uint8_t type = 0;  // device type when selected (a logical drive: its RAID level)
  uint8_t state = 0;
  int excluded = 0;
};

// The status bar's panels.
inline constexpr int STATUS_PANEL_1 = 1, STATUS_PANEL_2 = 2;

// The main window's items that restricted mode greys (set_restricted_mode); view-only access greys them too.
inline constexpr std::array<const char*, 5> RESTRICTED_MODE_ITEMS = {"WRITE_BACK", "RAID_LEVEL_ITEM", "VSIZE_ENABLE",
                                                                     "VSIZE_DISABLE", "ADD_CAPACITY"};

// MAIN_WINDOW_SERVICES::pending_log_request: the job other jobs wait for.
inline constexpr int PENDING_NONE = 0, PENDING_SERVER_SWITCH = 1, PENDING_LOG_READ = 10, PENDING_LOG_CLEAR = 11,
                     PENDING_CACHE_FLUSH = 14;

// Rescan types (rescan_adapter): full (the views are built again), partial keeping the working images' drive sizes,
// and the notifications' type, which runs as a full rescan.
inline constexpr int RESCAN_FULL = 0, RESCAN_KEEP_SIZES = 1, RESCAN_NOTIFIED = 2;

class MAIN_WINDOW_SERVICES;

// The long operations' start helpers (the operation windows' own: they mark the drive or logical drive busy, make the
// request context and queue the start kind; each answers 1 when it queued it, 0 when nothing started). The shell fills
// them once at start-up; the drive and logical-drive commands call them after their questions. An empty one starts
// nothing.
struct OPERATION_STARTS {
  using DRIVE_START = std::function<int(MAIN_WINDOW_SERVICES&, int channel, int target)>;
  using LD_START = std::function<int(MAIN_WINDOW_SERVICES&, int ld)>;
  DRIVE_START rebuild;         // the wait window, then the prepare and start kinds
  DRIVE_START follow_rebuild;  // a rebuild the console did not start: its progress window and polls
  DRIVE_START abort_rebuild;   // the confirmed abort of a rebuild
  DRIVE_START format;
  LD_START init;
  LD_START check;
  // Kind 61: `bytes` its data, `form` and `value` its extra values.
  std::function<int(MAIN_WINDOW_SERVICES&, int ld, std::span<const uint8_t> bytes, int form, int value)> reconstruction;
  std::function<int(MAIN_WINDOW_SERVICES&, int channel, int target, int category, int type)> diagnostic;
  std::function<int(MAIN_WINDOW_SERVICES&, int channel, int target, int kind)> tape_job;  // kind 40, 41 or 42
};

class MAIN_WINDOW_SERVICES {
 public:
  virtual ~MAIN_WINDOW_SERVICES();

  // ---- The shell's objects ----
  virtual REQUEST_LAYER& layer() = 0;
  virtual ConsoleHelpers& helpers() = 0;
  virtual const LANGUAGE_TABLES& tables() = 0;
  virtual UI_EVENT_QUEUE& event_queue() = 0;
  virtual BUSY_WINDOW_MANAGER& window_manager() = 0;
  virtual RECONSTRUCT_LIST& reconstruct_list() = 0;
  CONSOLE_STATE& console_state() { return layer().state; }
  REQUEST_QUEUE& request_queue() { return layer().queue; }

  // ---- The main window ----
  virtual UIW_WINDOW& window() = 0;
  virtual ADAPTER_MODEL* adapter_model() = 0;
  virtual std::string server_name() = 0;
  // Sets a panel's text (an empty or null text shows as one blank) and repaints the bar.
  virtual void status_set_text(const char* text, int panel) = 0;
  // ADAPTER_MODEL::operation_running and ld_operation_running of the current adapter (0 without one).
  virtual int operation_running(int mode) = 0;
  virtual int ld_operation_running(int init, int check, int reconstruction) = 0;
  // Reads the adapter's configuration again and rebuilds the views (RESCAN_*); a rescan asked for while one runs is
  // done once afterwards, as a full one.
  virtual void rescan_adapter(int type) = 0;
  // The adapter selector's device query with a context of its own: the device's type (written into both images too)
  // and, for a disk, its size in sectors (size_kind 0: the usable size); 0 success, 1 failure. The main window
  // answers it; the default knows no device.
  virtual int query_device_standalone(int& type, uint32_t& size, int channel, int target, int size_kind);
  // The tool buttons' prompt help made again (the rescan ends with it).
  virtual void create_prompt_help() {}
  // The main window's request pump (a kit input device), which a full rescan puts into the kit's event queue while
  // the main window's timer is stopped; null when there is none.
  virtual UI_INPUT_DEVICE* request_pump() { return nullptr; }
  // The adapter's restricted mode: write-back, RAID-level change and virtual size refused; failure alerts take their
  // restricted-mode variants.
  int restricted_mode() const { return restricted; }
  // The parts built on the main window (main_window_parts.h: the trees' node texts among them); null before they
  // exist.
  virtual MAIN_WINDOW_PARTS* parts() { return nullptr; }
  // Enables or greys a named control or menu item of the main window (the kit's non-selectable flag; nothing when the
  // name is not found), and the configuration commands ("BTN_CONFIG", "BTN_RESET", "FAIL_DRIVE", "WIZARD_ITEM",
  // "CLEAR_ITEM") together.
  virtual void enable_item(const char* name, bool enable);
  virtual void enable_config_commands(bool enable);
  // Every window but the main window is taken off the screen and deleted (a server or an adapter switch: they belong
  // to what was shown before); the operation containers, the performance window and the rate window's and the
  // wizard's flags go with them.
  void close_other_windows();

  // ---- What the drive and logical-drive commands ask of the main window's other parts ----
  // The main window forwards each to the part that owns it. The defaults let the commands run before those parts
  // exist: the two questions answer from the adapter and the model, the rest do nothing, open nothing, or answer
  // that the user cancelled (a dialog) or that it failed (a write).
  // The adapter selector's device query: the drive's type (and for a disk its size in sectors, read with request kind
  // 5, or 90 when size_kind is not 0) into both images of the current model and the outs; 0, or 1 when a request
  // failed (a failed size read has shown messages 14 and 18).
  virtual int query_device(int& type, uint32_t& size, int channel, int target, int size_kind);
  // The smallest size in MB the drive needs at its place: where the highest-numbered logical drive holding it ends on
  // it; 0 for a drive in no logical drive.
  virtual int drive_required_capacity(int channel, int target);
  // The channel buttons' pictures (rebuild_channel: channel + 1 of a drive under rebuild, else 0).
  virtual void update_channel_bitmaps(int /*rebuild_channel*/) {}
  virtual void hide_prompt_help() {}
  // The diagnostic dialog: ANSWER_OK with the chosen test category (0-2) and test type, or ANSWER_CANCEL.
  virtual int ask_diagnostic_test(int /*channel*/, int /*target*/, int& /*category*/, int& /*type*/) {
    return ANSWER_CANCEL;
  }
  // Writes the as-read configuration to the adapter (its own boxes tell a failure): 0 written, 1 failed.
  virtual int write_configuration(int /*from_wizard*/) { return 1; }
  // A command on the drives (ld_flag 0) or logical drives (1) selected in the trees: confirmed once with the prompt
  // text, then `action` handed to the main window for each of them, marked with `group` as its origin (the event's
  // message.message). A logical drive's event carries p2 1 (initialise or check without asking) or, for a policy
  // group (18210-18231), the group's code.
  virtual void run_multi_command(int /*group*/, int /*action*/, UINT /*prompt_text*/, int /*ld_flag*/) {}
  // The selections of the trees collected into `selection` (drives of the channel trees, or the logical drives of
  // the logical tree); 1 when something was collected.
  virtual int has_drive_selection() { return 0; }
  virtual int has_ld_selection() { return 0; }
  // The logical drive of every node selected in the logical tree, in tree order (-1 for a node that is none).
  virtual std::vector<int> selected_logical_nodes() { return {}; }
  // The target of every drive selected in one channel's tree, in tree order (the channel's own id left out; nothing
  // is refused here).
  virtual std::vector<int> selected_channel_drives(int /*channel*/) { return {}; }
  // The right-click popups of a logical drive (menu kind 2 or 3) and of a drive (its row; an enclosure processor gets
  // the enclosure popup), shown at the cursor; the choice comes back later as a console event.
  virtual void show_ld_popup(int /*kind*/, int /*ld*/) {}
  virtual void show_drive_popup(int /*row*/, int /*device_type*/) {}
  // Dialogs and windows of other parts: the enclosure property dialog of a processor; the array properties dialog;
  // the RAID-level change of a logical drive that owns its array; the RAID-level choice for drives joining a logical
  // drive (the level, or -1 when refused or cancelled).
  virtual void show_enclosure_properties(int /*channel*/, int /*target*/) {}
  virtual void show_array_properties(int /*array*/) {}
  virtual void show_advance_logical(int /*ld*/) {}
  virtual int show_raidtype_input(int /*channel*/, int /*target*/, int /*ld*/, int /*mode*/, int /*count*/) {
    return -1;
  }
  // The adapter's background-initialisation bit of a logical drive: 1 one runs, 2 none runs, 0 the read failed.
  virtual int ld_bit_status(int /*ld*/) { return 0; }
  // Device command A (kind 33) succeeded on the drive: the main window's timer reports it and rescans 30 seconds
  // later.
  virtual void watch_drive(int /*row*/) {}

  // ---- Fields ----
  KestRAID_Statistics statistics{};  // what every statistics request reads into
  int pending_log_request = PENDING_NONE;
  int channel_offset = 0;  // the channel shown in the first channel pane (the previous and next buttons step it)
  UIW_WINDOW* performance_container = nullptr;  // the performance monitor's container while it is open, not owned
  int performance_monitoring = 0;
  // The object of the last right click (a drive row, a logical drive or a channel; -1 once its popup choice was
  // posted) and the one popup menu shown for it (its sub-menu goes with it).
  int right_clicked = -1;
  HMENU popup_menu = nullptr;
  // The parameter of the configuration requests (the server chosen in the server selector) and the picture kind each
  // channel button shows (update_channel_bitmaps changes a picture only when its kind changes).
  int selected_server = 0;
  std::array<int, MAX_CHANNELS> channel_bitmap_kinds{};
  std::vector<SELECTED_DRIVE> selection;
  int rebuild_rate = 1;      // the adapter's rate as last read (0-100); the rebuild-rate window edits it
  int rate_window_open = 0;  // the rebuild-rate window is open (one at a time)
  int alarm_state = 0;
  int sound_state = 0;
  int balloon_help = 0;           // the tool buttons' balloon help is on
  int configuration_changed = 0;  // the wizard's result waits to be written
  int wizard_started = 0;         // the wizard was opened by a configuration command: its result is written
  int restricted = 0;
  // A drive was brought online or found in rebuild: the rescan that follows a partial one is a full one, and the end
  // of a rebuild the console took up rescans fully (the rebuild's completion functions read and clear it, with
  // CONSOLE_STATE::rescan_after_rebuild, which the rescan sets for the same reason).
  int rebuild_follow_up = 0;
  OPERATION_STARTS operation_starts;
  // The progress windows' container of each OPERATION_KIND while one is open, not owned here: the operation windows
  // (raidgui/windows/operation_windows.h) make one with its first window and delete it with its last.
  std::array<UIW_WINDOW*, OPERATION_KINDS> operation_containers{};
};

// The main window's clock: its timer id and period.
inline constexpr UINT_PTR MAIN_TIMER_ID = 1;
inline constexpr UINT MAIN_TIMER_MS = 500;

// While the adapters are loaded again (a full rescan, a server switch) the main window's clock stops and the kit's
// event queue polls the request pump instead; afterwards the other way round.
inline void stop_timer_for_load(MAIN_WINDOW_SERVICES& services) {
  if (const HWND main = services.window().screen_id) KillTimer(main, MAIN_TIMER_ID);
  if (UI_INPUT_DEVICE* pump = services.request_pump()) services.event_queue().AddDevice(pump);
}
inline void restart_timer_after_load(MAIN_WINDOW_SERVICES& services) {
  if (UI_INPUT_DEVICE* pump = services.request_pump()) services.event_queue().RemoveDevice(pump);
  if (const HWND main = services.window().screen_id) SetTimer(main, MAIN_TIMER_ID, MAIN_TIMER_MS, nullptr);
}

}  // namespace kest::console
