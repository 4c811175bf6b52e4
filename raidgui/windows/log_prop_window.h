// LOG_PROP_WINDOW: the settings of one logical drive of the current adapter in ten named prompts of the screen
// LOGICAL_PROPERTY_DEMO: number, RAID level, read, write and cache policy, virtual size, size, state, stripe size and
// span depth. Previous and next walk every logical drive of the configuration, or, in the selection window, the
// logical drives of the main window's selection list as it was when the window was made (the window keeps a copy).
// Everything but the virtual-size setting comes from the configuration image the opener passes (the wizard's copy),
// else the current model's working image, read afresh at every fill; the virtual-size bit is read from the adapter
// (request kind 76) at every fill, and a failed read shows as unknown. The window is filled when it is made and after
// each step; the window manager deletes it after OK (14001) or the kit's close. A window closed while a read waits is
// never touched afterwards. GUI thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/window.h"
#include "raidgui/adapter/config_image.h"
#include "raidgui/shell/main_window_services.h"
#include "raidgui/windows/phy_prop_window.h"

namespace kest::console {

inline constexpr char LOG_PROP_SCREEN[] = "LOGICAL_PROPERTY_DEMO";
inline constexpr char LOG_PROP_PREV[] = "LOG_PROP_PREV";
inline constexpr char LOG_PROP_NEXT[] = "LOG_PROP_NEXT";
inline constexpr int LOG_PROP_HELP_CONTEXT = 22;
inline constexpr int LOG_PROP_SELECTION = 1;  // selection_mode of the selection window
inline constexpr int LOG_PROP_PROMPT_COLOUR = 2;

// The prompts, in the order they are filled.
inline constexpr std::array<const char*, 10> LOG_PROP_PROMPTS = {
    "LD",      "RAIDLEVEL", "READPOLICY", "WRITEPOLICY", "CACHEPOLICY",
    "V__SIZE", "SIZE",      "STATE",      "STRIPESIZE",  "SPANDEPTH"};

// Language texts of the window.
inline constexpr UINT TEXT_RAID_LEVEL = 287;    // "%d"
inline constexpr UINT TEXT_WRITE_POLICY = 295;  // "%s" with one of the two below
inline constexpr UINT TEXT_POLICY_WRITE_BACK = 296, TEXT_POLICY_WRITE_THROUGH = 297;
inline constexpr UINT TEXT_VSIZE_ON = 394, TEXT_VSIZE_OFF = 395;
inline constexpr UINT TEXT_STRIPE_SMALLEST = 396;  // stripe index 1 (512 bytes)
inline constexpr UINT TEXT_STRIPE_IN_KB = 397;     // "%d" kilobytes
inline constexpr std::array<UINT, 3> LD_STATE_TEXTS = {391, 392, 393};
inline constexpr std::array<UINT, 3> READ_POLICY_TEXTS = {292, 293, 294};
inline constexpr std::array<UINT, 2> CACHE_POLICY_TEXTS = {389, 390};
// Kilobytes of stripe indexes 2-9.
inline constexpr std::array<int, 8> STRIPE_KILOBYTES = {1, 2, 4, 8, 16, 32, 64, 128};
inline constexpr uint8_t STRIPE_INDEX_SMALLEST = 1, STRIPE_INDEX_FIRST_KB = 2;

class LOG_PROP_WINDOW : public UIW_WINDOW {
 public:
  // Logical drive `ld`; `image` null: the current model's working image.
  LOG_PROP_WINDOW(const char* screen, MAIN_WINDOW_SERVICES& main, int ld, ADAPTER_CONFIG* image = nullptr);
  // A copy of the main window's selection list, from its first entry (the main window passes flag 1; the value is
  // not used).
  LOG_PROP_WINDOW(int flag, const char* screen, MAIN_WINDOW_SERVICES& main, int unused,
                  ADAPTER_CONFIG* image = nullptr);
  ~LOG_PROP_WINDOW() override;

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  int OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) override;

  // Sets the ten prompts; false when the window went away while the virtual-size read waited.
  bool fill_fields();
  // The logical drive of the previous (PROP_PREVIOUS) or next (PROP_NEXT) selection entry; -1 when there is none.
  int selection_neighbour(int direction) const;
  // The texts of the ten prompts for logical drive `ld` of the image, given the virtual-size read's status and mask.
  std::array<std::string, 10> field_texts(int ld, int vsize_status, const std::array<uint8_t, 8>& vsize_mask) const;
  ADAPTER_CONFIG* image() const;
  // True until the window is deleted: an opener that keeps its own pointer tells a window the kit deleted from a
  // live one.
  std::shared_ptr<const bool> alive() const { return alive_; }

  int selection_mode = 0;
  int ld_number = 0;

 private:
  void grey_navigation();
  void navigate(int direction);
  int count() const;

  MAIN_WINDOW_SERVICES& main_;
  ADAPTER_CONFIG* own_image_ = nullptr;
  std::vector<SELECTED_DRIVE> selection_;  // the selection window's logical drives, copied when it was made
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kest::console
