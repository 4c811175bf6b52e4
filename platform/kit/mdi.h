// Multiple-document containers. A window whose children carry WOF_MDIOBJECT holds them as child frames (each with
// its own border, caption and buttons, placed in the window's client area) and is its own MDI client: REQ_GET_CLIENT_
// WINDOW answers its handle, and it takes WM_MDITILE (MDITILE_VERTICAL: side by side, MDITILE_HORIZONTAL: one above
// the other), WM_MDICASCADE, WM_MDIICONARRANGE, WM_MDIACTIVATE (wParam: the frame) and WM_MDIGETACTIVE (answers the
// front frame's handle). The front frame is drawn above the others with an active caption; a press in a frame, a new
// frame, SetFocus into one and WM_MDIACTIVATE make it the front one. A frame is minimised (a captioned bar among the
// icons along the container's bottom), maximised (the whole client area) and restored by its caption buttons, a
// double click on its caption, ShowWindow and EV_MINIMIZE / EV_MAXIMIZE / EV_RESTORE; dragging its caption moves it
// inside the container. A maximised frame follows its container's size. Tiling and cascading place the frames that are
// not minimised and leave the icons' row free.
#pragma once

#include "platform/kit/window.h"

namespace kit_mdi {

inline constexpr int kIconWidth = 160;  // a minimised frame

bool is_frame(const UI_WINDOW_OBJECT* object);
// The frame that holds the object (the object itself when it is one), or null.
UIW_WINDOW* frame_of(UI_WINDOW_OBJECT* object);
// The front frame of a container, or null.
UIW_WINDOW* active(const UIW_WINDOW& container);
void activate(UIW_WINDOW* frame);
void tile(UIW_WINDOW& container, bool one_above_the_other);
void cascade(UIW_WINDOW& container);
void arrange_icons(UIW_WINDOW& container);
// Height of a minimised frame: its caption inside its border.
int icon_height();
// The container's client area in its own coordinates, as it is now: where a maximised frame goes (and stays while
// the container changes size).
UI_REGION whole_client_area(const UI_WINDOW_OBJECT& container);

}  // namespace kit_mdi
