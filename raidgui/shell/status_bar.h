// STATUS_BAR: the one-line bar along the bottom of the main window (and of the wizard), a kit object that draws
// itself: a light grey strip with one or two sunken panels of bold text. Its owner adds it as a child and sets the
// panel texts (status_set_text); the bar takes no input. It is made in code, never stored in a screen: its place is
// its parent's whole client area, of which it keeps the last display cell's height (one pixel wider on either side
// and one lower, so its frame lies on the window's edge).
//
// With two panels the first one's right edge is share x (client width / 100) - 1 and the second starts ten pixels
// after it and ends a cell before the bar's right edge. An empty or null text is kept as one blank; a panel never
// set shows empty. The kit's text requests change nothing. GUI thread only.
#pragma once

#include <string>

#include "platform/kit/window_object.h"

namespace kest::console {

inline constexpr int ID_STATUS_BAR = 3005;
inline constexpr const char* STATUS_BAR_NAME = "STATUS_BAR";
inline constexpr int STATUS_BAR_MAIN_SHARE = 70;  // the main window's first panel, in hundredths of the bar

class STATUS_BAR : public UI_WINDOW_OBJECT {
 public:
  // panels 1: one panel; any other value: two, the first `share` hundredths wide.
  STATUS_BAR(int panels, int share);

  // Panel 1, or 2 for any other value; the bar is drawn again. Answers the bar's handling of the redisplay.
  EVENT_TYPE status_set_text(const char* text, int panel);
  const std::string& text(int panel) const { return panel == 1 ? text1_ : text2_; }

  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  int OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) override;
  // Its painting fills the whole bar grey before the panels, once it is on the screen.
  bool covers_region() const override { return screen_id != nullptr; }

  // The panels' frames in the bar's client coordinates (right and bottom inclusive), for a client rectangle.
  struct PANELS {
    RECT first{}, second{};
    bool two = false;
  };
  PANELS panels_for(const RECT& client) const;

 private:
  bool single_;
  int share_;
  std::string text1_, text2_;
};

}  // namespace kest::console
