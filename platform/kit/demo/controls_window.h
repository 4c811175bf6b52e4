// The demonstration of the kit's Win32 side: a window hosting an owner-drawn list box (rows drawn by the window
// with GDI), a horizontal scroll bar control that shifts the rows sideways, and a popup menu on a right click on a
// row (TrackPopupMenu), for eyes (kitdemo) and for the X11 test.
#pragma once

#include "platform/kit/demo/demo_window.h"

inline constexpr int DEMO_LIST_ID = 101;
inline constexpr int DEMO_HSCROLL_ID = 102;
inline constexpr UINT DEMO_MENU_REBUILD = 21020;  // the popup's items
inline constexpr UINT DEMO_MENU_PROPERTIES = 21080;

// The window (not yet shown). It reports "row N" on a selection change, "open N" on a double click and
// "command ID" when a popup item was chosen.
UIW_WINDOW* make_controls_window(DEMO_REPORT report = nullptr);
