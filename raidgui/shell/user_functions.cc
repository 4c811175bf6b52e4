/*
 * Callbacks for objects on the screens, and helpers that change a button's picture, rewrite a
 * drive caption or find an object's channel list. Both callbacks act only on EV_SELECTED and
 * return call_code unchanged on every path. What they must remember sits in the parent window,
 * reached by dynamic_cast, so the functions keep nothing between calls.
 */
#include "raidgui/shell/user_functions.h"

#include <strings.h>

#include <cstdio>

#include "platform/kit/button.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/gdi.h"
#include "platform/kit/window.h"
#include "raidgui/screenfile/stored_image.h"

namespace kest::console {
namespace {

constexpr COLORREF kRateBackground = RGB(192, 192, 192);
constexpr COLORREF kRateColour = RGB(0, 0, 255);
constexpr const char kRateWipe[] = "10000";  // wider than any rate: drawn in the background colour first

bool moves_scroll_bar(EVENT_TYPE type) {
  return type == EV_SCROLL_DRAG_END || type == EV_SCROLL_LINE_UP || type == EV_SCROLL_LINE_DOWN ||
         type == EV_SCROLL_PAGE_UP || type == EV_SCROLL_PAGE_DOWN;
}

}  // namespace

EVENT_TYPE HScrollBack(UI_WINDOW_OBJECT* object, UI_EVENT& event, EVENT_TYPE call_code) {
  if (call_code != EV_SELECTED || !object || !object->parent) return call_code;
  UI_WINDOW_OBJECT* window = object->parent;
  UI_WINDOW_OBJECT* prompt = window->Find(RATE_PROMPT);
  if (!moves_scroll_bar(event.type)) return call_code;
  // The rate is stored before the prompt and the window are checked, so it is kept even when
  // nothing can be painted.
  const int rate = static_cast<int>(event.data[0]);
  if (auto* state = dynamic_cast<RATE_WINDOW_STATE*>(window)) state->current_rate = rate;
  if (!prompt || !window->screen_id) return call_code;
  char text[30];
  std::snprintf(text, sizeof text, " %d ", rate);
  HDC dc = GetDC(window->screen_id);
  const int x = prompt->true_region.left, y = prompt->true_region.top;
  SetBkColor(dc, kRateBackground);
  SetTextColor(dc, kRateBackground);
  // Text in the background colour blanks the old number; without it, " 5 " drawn over " 100 "
  // would leave part of the longer one standing. The length leaves out the terminator.
  TextOutA(dc, x, y, kRateWipe, static_cast<int>(sizeof kRateWipe - 1));
  SetTextColor(dc, kRateColour);
  TextOutA(dc, x, y, text, static_cast<int>(std::char_traits<char>::length(text)));
  ReleaseDC(window->screen_id, dc);
  return call_code;
}

EVENT_TYPE AboutFunction(UI_WINDOW_OBJECT* object, UI_EVENT&, EVENT_TYPE call_code) {
  if (call_code != EV_SELECTED || !object) return call_code;
  auto* box = dynamic_cast<ABOUT_BOX_STATE*>(object->parent);
  // The test is for equality, so the fifth and later presses only count and post nothing. The
  // increment comes before the queue check, so presses count without a queue too.
  if (box && ++box->press_count == ABOUT_PRESSES && kitEventQueue)
    kitEventQueue->PutEvent(UI_EVENT(EV_ABOUT_FOURTH_PRESS, 0), Q_END);
  return call_code;
}

// The bound 3 is repeated in the header's declaration. A new row goes before the -1 row, and both
// bounds grow with it.
const USER_FUNCTION_ROW USER_FUNCTION_TABLE[3] = {
    {0, HScrollBack, "HScrollBack", 0},
    {0, AboutFunction, "AboutFunction", 0},
    {-1, nullptr, nullptr, 0},
};

void set_stored_bitmap(UI_WINDOW_OBJECT* object, const char* name, bool redisplay) {
  if (!object) return;
  if (kitDefaultDataFile && name) {
    STORED_IMAGE image;
    // 0 means the picture was read; after any other answer the button keeps its picture and its
    // name.
    if (screenfile::read_stored_image(*kitDefaultDataFile, STORED_BITMAPS, name, STORED_PICTURE_OBJECT_ID, image) ==
        0) {
      if (auto* button = dynamic_cast<UIW_BUTTON*>(object)) {
        // A picture of the present size replaces the colour indices; another size replaces the picture whole, so
        // that nothing reads past the stored pixels.
        if (image.width == button->picture.width() && image.height == button->picture.height()) {
          button->Request(REQ_SET_IMAGE, image.pixels.data());
        } else {
          button->picture.set(image.width, image.height, image.pixels);
        }
        button->bitmap_name = name;
      }
    }
  }
  if (redisplay) object->HandleEvent(UI_EVENT(EV_REDISPLAY));
}

std::string replace_state_text(std::string caption, const std::string& suffix, const LANGUAGE_TABLES& tables) {
  // The names are tried in table order, not by their place in the caption, and only the first that
  // occurs cuts it. With the names "Online", "Failed" and the disk type "Disk", "(1)Disk-Failed"
  // becomes "(1)Disk-", then "(1)" at the type name, and the suffix "Online" makes "(1)Online". A
  // caption that holds none of them is kept whole before the suffix.
  for (const std::string& name : tables.device_state_names) {
    if (name.empty() || name == "-") continue;
    if (const size_t at = caption.find(name); at != std::string::npos) {
      caption.resize(at);
      break;
    }
  }
  const std::string& disk = tables.device_type_names[DISK_TYPE_SLOT];
  if (!disk.empty()) {
    if (const size_t at = caption.find(disk); at != std::string::npos) caption.resize(at);
  }
  return caption + suffix;
}

// The outputs are written only on a match, so the caller sets them beforehand to values that mean
// not found. The names differ in their number, so at most one channel matches and the loop needs
// no early end.
void find_channel_view(UI_WINDOW_OBJECT* object, int channels, int& channel, int& index) {
  if (!object || !object->parent) return;
  auto* parent = dynamic_cast<UIW_WINDOW*>(object->parent);
  if (!parent) return;
  for (int i = 0; i < channels; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "CHANNELVT_%d", i);
    // The list's own name, not any name it occurs in: CHANNELVT_1 is not CHANNELVT_10.
    if (strcasecmp(parent->ObjectName(), name) != 0) continue;
    channel = i;
    index = parent->IndexOf(object);
  }
}

}  // namespace kest::console
