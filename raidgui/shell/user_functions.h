// The console's functions that plug into the kit and work on kit objects for several windows:
// - the user functions a screen may name (USER_FUNCTION_TABLE): HScrollBack, the rebuild-rate window's scroll bar
//   (every movement stores the new position as the window's current rate and paints it over the prompt RATE_STATE
//   in blue on light grey), and AboutFunction, a button of the about box (its fourth press appends event 30001);
//   the windows they sit in carry the state they change (RATE_WINDOW_STATE, ABOUT_BOX_STATE);
// - set_stored_bitmap: a button's picture replaced by a picture of the screen file's "~UI_BITMAP" (the directory
//   stays current afterwards); a picture of another size than the button's present one replaces it at its own size;
// - replace_state_text: a drive caption cut at the first device-state name (or the disk type name) it holds, with a
//   new suffix;
// - find_channel_view: which channel list of the enclosure view ("CHANNELVT_n") holds an object, and its place there.
// GUI thread only.
#pragma once

#include <string>

#include "platform/kit/window_object.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/shell/language_tables.h"

namespace kest::console {

// The state the rebuild-rate window keeps for HScrollBack: its current rate.
class RATE_WINDOW_STATE {
 public:
  virtual ~RATE_WINDOW_STATE() = default;
  int current_rate = 0;
};
// The about box's count of presses of its button (0 when it is made).
class ABOUT_BOX_STATE {
 public:
  virtual ~ABOUT_BOX_STATE() = default;
  int press_count = 0;
};

inline constexpr const char* RATE_PROMPT = "RATE_STATE";
inline constexpr EVENT_TYPE EV_ABOUT_FOURTH_PRESS = 30001;
inline constexpr int ABOUT_PRESSES = 4;
inline constexpr const char* STORED_BITMAPS = "~UI_BITMAP";
inline constexpr int STORED_PICTURE_OBJECT_ID = 21;

EVENT_TYPE HScrollBack(UI_WINDOW_OBJECT* object, UI_EVENT& event, EVENT_TYPE call_code);
EVENT_TYPE AboutFunction(UI_WINDOW_OBJECT* object, UI_EVENT& event, EVENT_TYPE call_code);

// The console's table of the functions screens may name, ended by its empty row.
extern const USER_FUNCTION_ROW USER_FUNCTION_TABLE[3];

// Nothing for a null object; a missing picture changes nothing but the directory. `redisplay` draws the object again
// in either case.
void set_stored_bitmap(UI_WINDOW_OBJECT* object, const char* name, bool redisplay);

// The caption cut at the first of device_state_names (skipping "-") it holds, then at the disk type name, followed
// by `suffix`.
std::string replace_state_text(std::string caption, const std::string& suffix, const LANGUAGE_TABLES& tables);

// When the object's parent is the list "CHANNELVT_i" of a channel below `channels`: i into `channel` and the object's
// place among the parent's children into `index`; otherwise both stay as they were.
void find_channel_view(UI_WINDOW_OBJECT* object, int channels, int& channel, int& index);

}  // namespace kest::console
