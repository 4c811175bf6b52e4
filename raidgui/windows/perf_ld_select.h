// The performance monitor's choice of the logical drives its graphs draw: PERF_LD_SELECT, a dialog of two lists
// (available and selected drives, one PERF_LD_ITEM each) whose add, remove and add-all buttons move the marked drives
// between them, and run_perf_ld_selection, which runs it modally and copies the choice back on OK.
//
// Selection bytes, one per logical drive: 0 available, 2 absent (listed nowhere), any other value selected. The
// selected list holds at most the limit: drives selected past it are listed nowhere and keep their bytes, and an add
// into a full list is refused with message 799; adding all is tested once, before it moves everything. In single mode
// (multi 0) one drive moves at a time and the add and remove buttons are greyed in turn. run_perf_ld_selection makes,
// waits for and deletes the window (the kit's close does not delete it). GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/kit/kit.h"
#include "raidgui/shell/console_helpers.h"

namespace kest::console {

inline constexpr const char* PERF_LD_SELECT_SCREEN = "PERF_LOG_DRV_SEL";
inline constexpr const char* LDSEL_AVAILABLE_LIST = "PERF_LDSEL_AVAILABLE_LIST";
inline constexpr const char* LDSEL_SELECTED_LIST = "PERF_LDSEL_SELECTED_LIST";
inline constexpr const char* LDSEL_ADD_BUTTON = "PERF_LDSEL_ADD_BUTTON";
inline constexpr const char* LDSEL_REMOVE_BUTTON = "PERF_LDSEL_REMOVE_BUTTON";
inline constexpr const char* LDSEL_OK_BUTTON = "PERF_LDSEL_OK_BUTTON";          // Return presses it
inline constexpr const char* LDSEL_CANCEL_BUTTON = "PERF_LDSEL_CANCEL_BUTTON";  // Escape presses it

inline constexpr EVENT_TYPE EVENT_LDSEL_ADD = 31000, EVENT_LDSEL_REMOVE = 31001, EVENT_LDSEL_OK = 31002,
                            EVENT_LDSEL_CANCEL = 31003, EVENT_LDSEL_NOTHING = 31004, EVENT_LDSEL_ADD_ALL = 31005;

inline constexpr uint8_t LD_AVAILABLE = 0, LD_SELECTED = 1, LD_ABSENT = 2;
inline constexpr int LDSEL_DRIVES = 40;
inline constexpr int PERF_SELECTION_LIMIT = 8;  // the performance monitor's limit
inline constexpr UINT TEXT_LDSEL_ITEM = 200;    // "... %d": the drive's number from 0
inline constexpr int MESSAGE_LDSEL_FULL = 799;
inline constexpr int LDSEL_ITEM_WIDTH = 19;

// move_drive_items' answers.
inline constexpr int MOVE_NOTHING = 0, MOVE_DONE = 1, MOVE_NOT_IN_SINGLE_MODE = 2;

class PERF_LD_ITEM : public UIW_STRING {
 public:
  PERF_LD_ITEM(const char* text, int drive);
  virtual int DriveNumber() const { return drive_; }

 private:
  int drive_;
};

class PERF_LD_SELECT : public UIW_WINDOW {
 public:
  PERF_LD_SELECT(int drive_count, std::span<const uint8_t, LDSEL_DRIVES> selection, int multi_select,
                 ConsoleHelpers& helpers);

  void set_select_title(const char* text);
  void set_selection_limit(int limit);
  // Bytes 0 to drive_count - 1 into `destination`; the others stay as they are.
  void get_ld_selection(std::span<uint8_t, LDSEL_DRIVES> destination) const;
  // Moves the marked items (or all) to the selected list or back; MOVE_*.
  int move_drive_items(bool to_selected, bool all);

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

  UIW_WINDOW* available_list() const { return available_; }
  UIW_WINDOW* selected_list() const { return selected_; }

  int drive_count;
  int selection_limit;
  int multi_select;
  int limit_unset = 1;
  std::array<uint8_t, LDSEL_DRIVES> ld_selection{};

 private:
  void fill_lists();
  static int item_count(UIW_WINDOW* list);
  void set_selectable(const char* name, bool selectable);

  UIW_WINDOW* available_ = nullptr;
  UIW_WINDOW* selected_ = nullptr;
  ConsoleHelpers& helpers_;
};

// Runs the dialog over `selection` (drive_count drives, at most `limit` selected; limit 0: no limit but the count)
// until OK or Cancel; on OK the choice is copied back. Answers the code that ended it (-1: the window was closed).
int run_perf_ld_selection(int drive_count, std::span<uint8_t, LDSEL_DRIVES> selection, UI_EVENT_QUEUE& queue,
                          UI_TASK_MANAGER& manager, int limit, int multi_select, const char* title,
                          ConsoleHelpers& helpers);

}  // namespace kest::console
