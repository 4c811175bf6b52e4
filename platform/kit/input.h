// Mouse capture, the state of the mouse buttons and the pointer's shape, as the Win32 calls the console makes.
// SetCapture sends every mouse message of the captured object's top-level window to that object, wherever the
// pointer is (points relative to the object), and input from the pointer over another kit window goes there too;
// the capture ends with ReleaseCapture or when the object goes away. On X11 the pointer leaving the window arrives
// as a move to where it left, so a captured object sees it go. The kit never changes the pointer's shape by itself
// when the pointer moves: what SetCursor (or a wait request to the mouse devices) set stays until changed, so a
// window class's cursor (SetClassLongA GCL_HCURSOR) is kept but has nothing to do.
#pragma once

#include <cstdint>

#include "platform/kit/native_types.h"
#include "platform/kit/picture.h"
#include "platform/win32/resource_library.h"

HWND SetCapture(HWND hwnd);  // answers the previous capture
HWND GetCapture();
BOOL ReleaseCapture();
// 0x8000 set while the key is down: the mouse buttons VK_LBUTTON and VK_RBUTTON, and VK_SHIFT and VK_CONTROL on
// X11; other keys answer 0.
int16_t GetAsyncKeyState(int virtual_key);

// System shapes (LoadCursorA with a null module) and the program's own, by name or MAKEINTRESOURCEA number, from
// its pictures (kitResourceLoader, gdi.h; hot spot at the top-left corner). Null when there is no such shape.
inline const char* const IDC_ARROW = MAKEINTRESOURCEA(32512);
inline const char* const IDC_IBEAM = MAKEINTRESOURCEA(32513);
inline const char* const IDC_WAIT = MAKEINTRESOURCEA(32514);
inline const char* const IDC_CROSS = MAKEINTRESOURCEA(32515);
inline const char* const IDC_SIZEALL = MAKEINTRESOURCEA(32646);
inline const char* const IDC_NO = MAKEINTRESOURCEA(32648);
inline const char* const IDC_HAND = MAKEINTRESOURCEA(32649);
inline const char* const IDC_APPSTARTING = MAKEINTRESOURCEA(32650);
HCURSOR LoadCursorA(HINSTANCE module, const char* name);
// Shows the shape (null hides the pointer) and answers the one shown before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Frees a shape of the program's own; system shapes stay. A shape in use is taken off the pointer first.
BOOL DestroyCursor(HCURSOR cursor);

namespace kit_native {
// The system number of a shape (IDC_*), 0 for a picture of the program's own, -1 for null.
int cursor_kind(HCURSOR cursor);
// The capture is dropped when its object goes away.
void forget_capture(HWND hwnd);
}  // namespace kit_native
