// MAIN_WINDOW: the console's one main window (screen MAIN_RAID_WINDOW_ZQ). It owns the server selector (and through
// it the adapter selector with the configuration model), the tool bar, the status bar and the notification pump, and
// carries the console's clock: a 500 ms timer (id 1, started by the start-up) whose every fourth tick runs the
// request pass, samples the performance statistics while monitoring is on and fires the drive watchdog.
//
// - Events: a raw message is first offered to the drive trees in the model's slots (the first answer other than
//   TREE_NOT_MINE is the window's), then handled here (WM_CREATE, the colour messages, WM_COMMAND of a popup menu,
//   WM_TIMER, WM_QUERYENDSESSION, the trees' TREE_MSG_TREE_AT); a console event goes to the parts' dispatcher
//   (MAIN_WINDOW_PARTS::dispatch); what nobody takes goes to the kit. EV_REPAINT is answered EV_NO_OPERATION.
// - The notification the main loop pops on a timer tick (handle_notification): a drive's state change or a finished
//   reconstruction with its rescan flag rescans fully and asks the reconstruction status; a predictive-flag change
//   rescans keeping sizes; then the record's follow-up event, when it has one.
// - Leaving: confirm_exit closes at once unless the wizard's result waits to be written; then only a running
//   reconstruction in full access asks (message 1). WM_QUERYENDSESSION (SIGTERM) with nothing waiting releases the
//   console and ends the process with exit_flags.
// The window implements the windows' services (MAIN_WINDOW_SERVICES), the server manager's requests
// (SERVER_REQUESTS) and the tool buttons' owner. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/containers.h"
#include "platform/kit/gdi.h"
#include "raidgui/adapter/notify_pump.h"
#include "raidgui/adapter/server_console.h"
#include "raidgui/adapter/server_list.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/main_window_parts.h"
#include "raidgui/shell/main_window_services.h"
#include "raidgui/shell/status_bar.h"
#include "raidgui/shell/tool_bar.h"

namespace kest::console {

class CONSOLE;
class SERVER_COMBO;
class ADAPTER_COMBO;

inline constexpr const char* MAIN_SCREEN = "MAIN_RAID_WINDOW_ZQ";
inline constexpr int TICKS_PER_PASS = 4;  // a request pass every 2 seconds
inline constexpr size_t WATCHDOG_ENTRIES = 16;
inline constexpr int64_t WATCHDOG_SECONDS = 30;  // an entry fires when it is older than this

// Language texts of the main window.
inline constexpr UINT TEXT_TITLE_SUFFIX = 146, TEXT_VIEW_ONLY_TITLE = 757;
inline constexpr size_t TITLE_PART_MAX = 32;
inline constexpr UINT TEXT_VIEW_LOGICAL = 147, TEXT_VIEW_PHYSICAL = 148;
inline constexpr UINT TEXT_PHYSICAL_AREA = 177, TEXT_CHANNEL_AREA = 178;
inline constexpr UINT TEXT_WATCHDOG = 744, TEXT_WATCHDOG_CAPTION = 418;
inline constexpr UINT TEXT_RESTRICTED_TITLE = 807, TEXT_NORMAL_MODE = 760, TEXT_RESTRICTED_MODE = 761;
inline constexpr int MESSAGE_OPERATION_RUNNING = 45;
inline constexpr int MESSAGE_DISCARD_CHANGES = 1;

inline constexpr const char* VIEW_LOG_BUTTON = "VIEW_LOG";
inline constexpr const char* LOG_CHANGED_PICTURE = "lens_x";

// An entry of the drive watchdog: a drive command armed it; the timer rescans the adapter when it has aged.
struct DRIVE_WATCHDOG_ENTRY {
  int row = 0;
  int64_t start = 0;  // seconds since the epoch; 0 = free
};

class MAIN_WINDOW : public UIW_WINDOW, public MAIN_WINDOW_SERVICES, public SERVER_REQUESTS, public TOOL_BUTTON_OWNER {
 public:
  // Loads the screen and builds everything of the window; `servers` is the first server list (the chosen server).
  MAIN_WINDOW(CONSOLE& console, MAIN_WINDOW_PARTS& parts, const char* screen, std::vector<SERVER_ENTRY> servers);
  ~MAIN_WINDOW() override;

  // ---- MAIN_WINDOW_SERVICES ----
  REQUEST_LAYER& layer() override;
  ConsoleHelpers& helpers() override;
  const LANGUAGE_TABLES& tables() override;
  UI_EVENT_QUEUE& event_queue() override;
  BUSY_WINDOW_MANAGER& window_manager() override;
  RECONSTRUCT_LIST& reconstruct_list() override;
  UIW_WINDOW& window() override { return *this; }
  ADAPTER_MODEL* adapter_model() override;
  std::string server_name() override;
  void status_set_text(const char* text, int panel) override;
  int operation_running(int mode) override;
  int ld_operation_running(int init, int check, int reconstruction) override;
  void rescan_adapter(int type) override;

  // ---- SERVER_REQUESTS ----
  uint32_t submit_and_wait(SERVER_REQUEST_KIND kind, uint32_t param, std::span<uint8_t> data) override;
  int access_mode() const override;

  // ---- TOOL_BUTTON_OWNER ----
  HELP_PROMPT* prompt_help() override { return help_.get(); }
  void hide_prompt_help() override;
  // The adapter selector's query (the default knows no device without one).
  int query_device_standalone(int& type, uint32_t& size, int channel, int target, int size_kind) override;
  // From the current model (main_views.h), and the adapter's background-initialisation bitmap (command_helpers.h).
  int drive_required_capacity(int channel, int target) override;
  void show_drive_popup(int row, int device_type) override;
  void show_ld_popup(int kind, int ld) override;
  int ld_bit_status(int ld) override;
  void update_channel_bitmaps(int rebuild_channel) override;
  int ask_diagnostic_test(int channel, int target, int& category, int& type) override;
  int write_configuration(int from_wizard) override;
  void run_multi_command(int group, int action, UINT prompt_text, int ld_flag) override;
  int has_drive_selection() override;
  int has_ld_selection() override;
  std::vector<int> selected_logical_nodes() override;
  std::vector<int> selected_channel_drives(int channel) override;
  void show_enclosure_properties(int channel, int target) override;
  void show_array_properties(int array) override;
  void show_advance_logical(int ld) override;
  int show_raidtype_input(int channel, int target, int ld, int mode, int count) override;
  void watch_drive(int row) override { arm_drive_watchdog(row); }

  // ---- Kit ----
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  int OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) override;

  // ---- The window's own operations ----
  int confirm_exit();
  int confirm_discard();  // 2 nothing to ask, 1 OK, 0 Cancel
  void timer_tick();
  void handle_notification(const NOTIFY_RECORD& record);
  void disable_window_items();
  void create_prompt_help();
  void remove_server_selector();
  void set_restricted_mode(int mode);
  // The window's part of the server's first load: the channel count, the server list, the server selector's first
  // load (adapters and configuration), the logical-drive views and channel pictures.
  void load_server(const std::string& name);
  // channel_count from request kind 64 (also at every adapter switch).
  void load_channel_count();
  // A server switch's steps of the window's own, which the configuration commands' switch runs around theirs:
  // begin: the timer stopped and the request pump attached, so that the load's waits poll it;
  // replace_server_selector: the old server selector goes with its adapter selector, model and trees; a new one is
  // made and added (its trees with their windows), and the window is minimised and restored;
  // load_switched_server: the new server's firmware kind probed (on its first adapter), then load_server;
  // end: the reconstructions' status asked, the pump detached, the timer restarted, the window items greyed, the
  // window maximised and restored.
  void begin_server_switch();
  void replace_server_selector();
  void load_switched_server(const std::string& name);
  void end_server_switch();
  // Arms the first free watchdog entry for a drive row; false when all are in use.
  bool arm_drive_watchdog(int row);
  // The logical tree when the screen point lies on its list, else null.
  TREE_LIST_BOX* tree_under_point(int x, int y);
  void set_view_changer(bool logical);

  SERVER_COMBO* server_selector() const { return server_selector_; }
  ADAPTER_COMBO* adapter_selector() const;
  STATUS_BAR* status_bar() const { return status_bar_; }
  UIW_TOOL_BAR* tool_bar() const { return tool_bar_; }
  REQUEST_PUMP_DEVICE* pump() const { return pump_.get(); }
  // The full rescan puts the pump in the kit's event queue while the timer is stopped.
  UI_INPUT_DEVICE* request_pump() override { return pump_.get(); }
  CONSOLE& console() { return console_; }
  MAIN_WINDOW_PARTS* parts() override { return &parts_; }

  std::vector<SERVER_ENTRY> servers;  // the server list (the last entry empty)
  int tick_counter = 0;
  std::array<DRIVE_WATCHDOG_ENTRY, WATCHDOG_ENTRIES> watchdog{};
  std::function<int64_t()> now_seconds = [] { return static_cast<int64_t>(std::time(nullptr)); };

 private:
  friend class SERVER_COMBO;
  EVENT_TYPE raw_message(const UI_EVENT& event, bool& handled);
  void build_tool_bar();
  void build_view_changers();
  void fire_watchdog();
  void queue_statistics();

  CONSOLE& console_;
  MAIN_WINDOW_PARTS& parts_;
  SERVER_COMBO* server_selector_ = nullptr;
  STATUS_BAR* status_bar_ = nullptr;
  UIW_TOOL_BAR* tool_bar_ = nullptr;
  UIW_BUTTON* view_logical_ = nullptr;
  UIW_BUTTON* view_physical_ = nullptr;
  std::unique_ptr<HELP_PROMPT> help_;
  std::unique_ptr<REQUEST_PUMP_DEVICE> pump_;
  HBRUSH hatch_brush_ = nullptr;
};

}  // namespace kest::console
