// SCROLL_BAR_CONTROL: the Win32 scroll bar (CreateWindowA "SCROLLBAR", see controls.h; SBS_VERT makes it vertical).
// It looks and answers the mouse and keys as UIW_SCROLL_BAR does, but never moves by itself: each thing the user
// does is told to the parent as WM_HSCROLL (horizontal) or WM_VSCROLL with the bar's handle in lParam, and the
// parent moves the bar (SetScrollPos). Arrows send SB_LINELEFT / SB_LINERIGHT (up / down), the track beside the thumb
// SB_PAGELEFT / SB_PAGERIGHT, Home and End SB_LEFT / SB_RIGHT, dragging the thumb SB_THUMBTRACK with the position in
// HIWORD of wParam (the thumb follows the pointer meanwhile) and, where the button goes up, SB_THUMBPOSITION; every
// press or key ends with SB_ENDSCROLL.
#pragma once

#include "platform/kit/controls.h"
#include "platform/kit/scroll_bar.h"

class SCROLL_BAR_CONTROL : public UIW_SCROLL_BAR {
 public:
  explicit SCROLL_BAR_CONTROL(const CONTROL_LINK& link);

  CONTROL_LINK link;

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  bool notifies_parent() const override { return true; }

 protected:
  void user_move(EVENT_TYPE type, int position) override;
  void user_drag(int position, bool final) override;
  void user_release() override;
  int shown_position() const override { return dragging() ? track_ : current; }

 private:
  void tell(WORD code, int position = 0);
  int track_ = 0;
};
