// PHY_PROP_WINDOW: what the console knows about one device position (channel, target) of the current adapter, on
// the screen PHY_ZQ. Three framed panels drawn by the window itself: the device's inquiry texts and SCSI level; its
// channel, target and, for a disk, size and state; its media-error and other-error counts and predictive-failure
// state. Previous and next walk every position of every channel of the adapter (the channels' own SCSI ids
// skipped), or, in the selection window, the drives of the main window's selection list as it was when the window
// was made (the window keeps a copy); each step reads the device again. A button made at run time sends the adapter's
// drive command 0x6A (request kind 78) to the device shown and reads it again when the adapter accepts it; view-only
// access greys it.
//
// Reading a device (refresh): unless its entry is online, the device query (type and, for a disk, size; requests 3,
// 20 and 5 through MAIN_WINDOW_SERVICES::query_device), then its inquiry record (request kind 37), each waited for
// while the kit's events flow. The window shows the configuration image the opener passes (the wizard's copy), else
// the current adapter model's working image, looked up afresh at each use; it keeps no pointer to the model. A
// window closed while it waits is never touched afterwards. The kit makes the window read its device when it
// creates it; the window manager deletes it after OK (14001) or the kit's close. GUI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/kit/window.h"
#include "raidgui/adapter/config_image.h"
#include "raidgui/adapter/window_services.h"
#include "raidgui/shell/main_window_services.h"
#include "raidgui/windows/prop_window_helpers.h"

namespace kest::console {

inline constexpr char PHY_PROP_SCREEN[] = "PHY_ZQ";
inline constexpr char PHY_PROP_PREV[] = "PHY_PROP_PREV";
inline constexpr char PHY_PROP_NEXT[] = "PHY_PROP_NEXT";
inline constexpr int PROP_OK = 14001, PROP_PREVIOUS = 14003, PROP_NEXT = 14004;
inline constexpr int PHY_PROP_DRIVE_COMMAND = 21050;  // the drive-command button's value
inline constexpr char PROP_HELP_FILE[] = "raid.hlp";
inline constexpr int PHY_PROP_HELP_CONTEXT = 19;
inline constexpr int PHY_PROP_SELECTION = 1;  // selection_mode of the selection window

// Language texts of the window.
inline constexpr UINT TEXT_DRIVE_COMMAND_BUTTON = 339;
inline constexpr UINT TEXT_PANEL_INQUIRY = 351, TEXT_PANEL_DRIVE = 384;
inline constexpr UINT TEXT_LABEL_VENDOR = 340, TEXT_LABEL_PRODUCT = 341, TEXT_LABEL_REVISION = 342,
                      TEXT_LABEL_SCSI_LEVEL = 343, TEXT_LABEL_CHANNEL = 344, TEXT_LABEL_DRIVE_SIZE = 345,
                      TEXT_LABEL_DRIVE_STATE = 346, TEXT_LABEL_TARGET = 347, TEXT_LABEL_MEDIA_ERRORS = 348,
                      TEXT_LABEL_OTHER_ERRORS = 349, TEXT_LABEL_PREDICTIVE = 350;
inline constexpr UINT TEXT_VALUE_UNKNOWN = 300;
// The state texts of DEVICE_ENTRY states 1-10 (ready ... erase).
inline constexpr std::array<UINT, 10> DRIVE_STATE_TEXTS = {241, 242, 243, 386, 387, 196, 245, 236, 237, 230};

// One panel: top and height relative to the window's client area, title text.
struct PHY_PROP_PANEL {
  int top;
  int height;
  UINT title;
};
inline constexpr int PHY_PANEL_LEFT = 10, PHY_PANEL_RIGHT_MARGIN = 20;
inline constexpr std::array<PHY_PROP_PANEL, 3> PHY_PROP_PANELS = {
    {{20, 100, TEXT_PANEL_INQUIRY}, {140, 80, TEXT_PANEL_DRIVE}, {240, 60, TEXT_PANEL_DRIVE}}};

// The drive-command button's place (mini-cells of the window's client area: left, top, width) by constructor and
// language: the one-drive window makes room for a longer label in other languages. Its height is that of the
// screen's push buttons.
struct PHY_COMMAND_PLACE {
  int left, top, width;
};
inline constexpr int PHY_COMMAND_HEIGHT = 7;  // mini-cells
inline constexpr PHY_COMMAND_PLACE PHY_COMMAND_ENGLISH = {340, 117, 181};
inline constexpr PHY_COMMAND_PLACE PHY_COMMAND_OTHER = {290, 117, 231};

class PHY_PROP_WINDOW : public UIW_WINDOW {
 public:
  // One device position; `image` null: the current model's working image.
  PHY_PROP_WINDOW(const char* screen, MAIN_WINDOW_SERVICES& main, int channel, int target,
                  ADAPTER_CONFIG* image = nullptr);
  // A copy of the main window's selection list, from its first entry (the main window passes flag 1 and two zeros,
  // which the window does not use).
  PHY_PROP_WINDOW(int flag, const char* screen, MAIN_WINDOW_SERVICES& main, int unused1, int unused2,
                  ADAPTER_CONFIG* image = nullptr);
  ~PHY_PROP_WINDOW() override;

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  int OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) override;

  // Reads the device again into the image and device_info. False when the window went away meanwhile (it must not
  // be touched then).
  bool refresh();
  // channel * 16 + target of the previous (PROP_PREVIOUS) or next (PROP_NEXT) entry of the window's copy of the
  // selection list around the device shown; -1 when there is none.
  int selection_neighbour(int direction) const;
  // The position the walk over all positions reaches from the device shown, as channel * 16 + target; -1 at the end.
  int walk_neighbour(int direction) const;

  // The texts the panels show, as drawn (a value is empty where none is drawn).
  struct PANEL_TEXTS {
    std::string vendor, product, revision, scsi_level, channel, target, size, state, media_errors, other_errors,
        predictive;
  };
  PANEL_TEXTS panel_texts() const;
  // The image shown (null while there is no model).
  ADAPTER_CONFIG* image() const;
  // True until the window is deleted: an opener that keeps its own pointer tells a window the kit deleted from a
  // live one.
  std::shared_ptr<const bool> alive() const { return alive_; }

  int selection_mode = 0;
  int channel = 0;
  int target = 0;
  DEVICE_INFO_RECORD device_info{};

 private:
  void make_command_button(PHY_COMMAND_PLACE place);
  void grey_navigation();
  void navigate(int direction);
  void drive_command();
  std::string text(UINT id) const;

  MAIN_WINDOW_SERVICES& main_;
  ADAPTER_CONFIG* own_image_ = nullptr;    // the opener's image; null: the model's working image
  std::vector<SELECTED_DRIVE> selection_;  // the selection window's drives, copied when it was made
  // Whether the window still exists: kept by the waits, which may outlive it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kest::console
