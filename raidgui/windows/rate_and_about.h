// Two small windows that stay open beside the main window (not modal):
// - REBUILD_RATE_WINDOW (screen REBUILDRATE): sets the adapter's rebuild rate (0-100) with the scroll bar
//   HSCROLL_OBJECT, whose user function HScrollBack (user_functions.h) keeps the window's current rate and paints it
//   over the prompt RATE_STATE. OK stores the rate into the holder (the main window's rebuild-rate word) and posts
//   REBUILD_RATE_CHOSEN, Cancel and the close box post REBUILD_RATE_CANCELLED; the main window then writes the rate to
//   the adapter (request kind 48), or keeps its word.
// - ABOUT_BOX (screen ABOUT_WINDOW): the console's version line, completed at run time; OK closes it and posts
//   ABOUT_BOX_CLOSED. Its logo's user function AboutFunction counts presses (the fourth posts 30001, taken here).
// Both close through the kit's close (EV_CLOSE carrying the window), which deletes them: the main window creates,
// centres and adds them and never deletes them. The events they post come after the close and carry no pointer to
// the window, which is gone by the time they are handled. GUI thread only.
#pragma once

#include <string>

#include "platform/kit/window.h"
#include "raidgui/shell/user_functions.h"

namespace kest::console {

inline constexpr char REBUILD_RATE_SCREEN[] = "REBUILDRATE";
inline constexpr char RATE_SCROLL_BAR[] = "HSCROLL_OBJECT";
inline constexpr int RATE_MIN = 0, RATE_MAX = 100, RATE_PAGE_STEP = 10, RATE_LINE_STEP = 1;
inline constexpr EVENT_TYPE REBUILD_RATE_CHOSEN = 25210, REBUILD_RATE_CANCELLED = 25220;
inline constexpr int WINDOW_CLOSE_CODE = 25004;  // raw code of the close a window posts for itself
inline constexpr char RATE_HELP_FILE[] = "raid.hlp";
inline constexpr int RATE_HELP_CONTEXT = 23;

class REBUILD_RATE_WINDOW : public UIW_WINDOW, public RATE_WINDOW_STATE {
 public:
  // `holder` (the main window's rebuild-rate word) must outlive the window; it is read here and written on OK only.
  explicit REBUILD_RATE_WINDOW(int* holder, const char* screen = REBUILD_RATE_SCREEN);

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  // The window's frame and the current rate in blue on light grey over RATE_STATE.
  int OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) override;
  // The sunken frame around the rate's controls, in client coordinates (right and bottom on the frame's lines).
  RECT frame() const;

 private:
  void close_with(EVENT_TYPE result);
  int* holder_;
  bool closing_ = false;  // the close is posted: later presses change nothing
};

inline constexpr char ABOUT_SCREEN[] = "ABOUT_WINDOW";
inline constexpr char ABOUT_TEXT[] = "ABOUT_INFO";
inline constexpr EVENT_TYPE ABOUT_BOX_CLOSED = 20025;
inline constexpr size_t ABOUT_TEXT_MAX = 63;

// The stored text cut at its first "0.00", followed by the console's version and edition: "RAID Console" gives
// "RAID Console T4.00o -l (M) (Standard)"; at most ABOUT_TEXT_MAX characters.
std::string about_version_text(const std::string& stored);

class ABOUT_BOX : public UIW_WINDOW, public ABOUT_BOX_STATE {
 public:
  explicit ABOUT_BOX(const char* screen = ABOUT_SCREEN);

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

 private:
  bool closing_ = false;
};

}  // namespace kest::console
