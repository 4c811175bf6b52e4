// ADAPTER_COMBO: the adapter selector on the main window, a kit combo box with one item per adapter of the connected
// server (choosing one sends 25130), and the configuration model of the current adapter (ADAPTER_MODEL, which windows
// read). The server selector makes and owns it.
// - load_adapters (the server's first load): the items; the firmware kind and identity; the menu items of the
//   adapter; the rebuild rate (request kind 47; a failure shows messages 14 and 15 and leaves the adapter without a
//   model); the configuration (kind 1 or 86; a failure shows 14 and 16 and ends the console with exit_flags); the
//   device model (25000); the channel panes beyond the adapter's channels go; the views are filled; the rebuild-rate
//   picture shows the rate.
// - 25000 builds the device model: a list of drive icons per channel, and per target the device type and size
//   (query_device), the inquiry record and the device's caption; the adapter's own SCSI id is the adapter itself.
//   25001 (also the tail of 25000) makes the icons, the array tables and applies them (apply_array_table(3)).
// - 25130 switches adapters after message 80; refused (message 45) while a log or flush job is pending, an operation
//   runs or performance monitoring is on, and when a marked initialisation would be lost and message 77 is cancelled;
//   answered OK, the marks stay with the adapter left behind (cleared), so later switches do not ask again.
// GUI thread only.
#pragma once

#include <string>

#include "platform/kit/containers.h"
#include "raidgui/shell/adapter_model.h"
#include "raidgui/shell/console_events.h"

namespace kest::console {

class MAIN_WINDOW;
class SERVER_COMBO;
struct REQUEST_CONTEXT;

inline constexpr EVENT_TYPE EV_FULL_LOAD = 25000, EV_PARTIAL_LOAD = 25001, EV_ADAPTER_CHOSEN = 25130;
inline constexpr UINT TEXT_ADAPTER_ITEM = 427;  // "Adapter %d"
inline constexpr UINT TEXT_REMOVING_PANES = 428, TEXT_BUILDING_TREES = 429, TEXT_QUERYING_DEVICE = 448;
inline constexpr UINT TEXT_ARRAY_POSITION = 449, TEXT_ARRAY_BITMAP = 450, TEXT_PREDICTIVE_POSITION = 451,
                      TEXT_PREDICTIVE_BITMAP = 452;
inline constexpr UINT TEXT_ADAPTER_SWITCHED = 431;
inline constexpr int MESSAGE_RATE_FAILED = 15, MESSAGE_CONFIG_FAILED = 16, MESSAGE_SIZE_FAILED = 18;
inline constexpr int MESSAGE_SWITCH_ADAPTER = 80, MESSAGE_LOSE_MARKED_INIT = 77;
inline constexpr const char* REBUILD_RATE_BUTTON = "REBUILD_RATE";

class ADAPTER_COMBO : public UIW_COMBO_BOX, public ADAPTER_MODEL {
 public:
  ADAPTER_COMBO(SERVER_COMBO& owner, MAIN_WINDOW& main);
  ~ADAPTER_COMBO() override;

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

  void load_adapters(int count);
  void build_device_model(bool full) override;  // 25000 (full) or 25001
  void apply_array_table(int mode);             // 0: also into the as-read image; 3: the working model only
  void probe_firmware_kind();
  void query_reconstruction_status();
  // Type and size of the drive into both images and the outs: 0, or 1 when a request failed. size_kind 0 reads the
  // size with kind 5, else kind 90.
  int query_device(int& type, uint32_t& size, int channel, int target, int size_kind);
  void read_rmw_state();
  // The logical tree and every channel pane go (before the server is switched).
  void delete_views();

  SERVER_COMBO& owner() { return owner_; }

 private:
  void switch_adapter(int index);
  void reselect_current();

  SERVER_COMBO& owner_;
  MAIN_WINDOW& main_;
};

}  // namespace kest::console
