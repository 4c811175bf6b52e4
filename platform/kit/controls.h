// The Win32 controls a kit window can hold: CreateWindowA / CreateWindowExA with the class "LISTBOX", "SCROLLBAR" or
// "STATIC" (any case), the style WS_CHILD and a kit window as parent make one of these kit objects as the parent's
// last child, at the given pixel place (CW_USEDEFAULT: size 0; MoveWindow moves it), shown unless WS_VISIBLE is
// missing, greyed with WS_DISABLED; the menu argument is the control's id. DestroyWindow takes it away. Like their
// Win32 originals they talk to their parent window with messages sent to it (SendMessageA):
//   LIST_BOX_CONTROL   (list_box.h)           rows, WM_MEASUREITEM, WM_DRAWITEM, WM_COMMAND LBN_* notifications
//   SCROLL_BAR_CONTROL (scroll_bar_control.h) WM_HSCROLL / WM_VSCROLL with SB_* codes; it never moves by itself
//   STATIC_CONTROL     (static_control.h)     a text; asks WM_CTLCOLORSTATIC for its background brush
// A button press on a control is told to its parent first as WM_PARENTNOTIFY (LOWORD of wParam the message, lParam
// the point in the parent's client coordinates); presses sent to the control with SendMessageA are not.
#pragma once

#include "platform/kit/native_types.h"

// What every control keeps: its id and style, and the window it reports to.
struct CONTROL_LINK {
  int id = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND host = nullptr;

  // A message to the host (nothing without one); answers what it answered.
  LRESULT notify(UINT message, WPARAM wParam, LPARAM lParam) const;
  // WM_COMMAND with the id and a notification code, from the control's handle.
  void command(WORD code, HWND from) const;
};
