// UIW_SCROLL_BAR: a horizontal or vertical bar with arrows, track and thumb. Settable: scroll_flags (SBF_VERTICAL,
// SBF_HORIZONTAL; neither: by its shape), minimum, maximum, current, page_step, line_step (set_range, set_current,
// or the event EV_SCROLL_SET whose data words are position, minimum, maximum, page step, line step).
// Every move made by the user (arrow: EV_SCROLL_LINE_UP / _DOWN, track: EV_SCROLL_PAGE_UP / _DOWN, thumb:
// EV_SCROLL_DRAG_END) calls the user function with call code EV_SELECTED and an event of that type whose first data
// word is the new position and whose window object is the bar; a bar that is a support object (of a list or a
// text) tells its parent the same way through the parent's HandleEvent.
#pragma once

#include "platform/kit/window_object.h"

class UIW_SCROLL_BAR : public UI_WINDOW_OBJECT {
 public:
  UIW_SCROLL_BAR(int left = 0, int top = 0, int width = 0, int height = 0, SBF_FLAGS scroll_flags = SBF_VERTICAL,
                 WOF_FLAGS flags = WOF_BORDER);

  SBF_FLAGS scroll_flags;
  int minimum = 0;
  int maximum = 100;
  int current = 0;
  int page_step = 10;
  int line_step = 1;

  bool horizontal() const;
  void set_range(int minimum, int maximum, int page_step, int line_step);
  // Moves the thumb; with notify the move is reported like a user's (type EV_SCROLL_DRAG_END).
  void set_current(int value, bool notify);
  // A move as the user makes it: the position is clamped into the range and reported with `type`.
  void move(EVENT_TYPE type, int position);

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  bool accepts_focus() const override { return !(flags & WOF_SUPPORT_OBJECT); }
  const UIW_SCROLL_BAR* as_scroll_bar() const override { return this; }
  bool covers_region() const override { return true; }  // its arrow buttons and track fill it whole

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  // What the user asks for: a line or page step (type EV_SCROLL_LINE_* / EV_SCROLL_PAGE_*) to `position` (not yet
  // clamped), the thumb dragged to `position` (`final` when the button went up), and the end of a press. This bar
  // moves at once and reports each move (move); a Win32 scroll bar control tells its parent instead.
  virtual void user_move(EVENT_TYPE type, int position);
  virtual void user_drag(int position, bool final);
  virtual void user_release() {}
  // Where the thumb is drawn.
  virtual int shown_position() const { return current; }
  bool dragging() const { return dragging_ >= 0; }

 private:
  struct PARTS {
    UI_REGION before, after, track, thumb;
    int length;  // pixels the thumb can travel
  };
  PARTS parts() const;  // in the coordinates of the true region
  int dragging_ = -1;   // offset of the grab point within the thumb while dragging
};
