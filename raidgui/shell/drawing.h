// The drawing routines of the console's owner-drawn windows (the main window's frames and labels, the status bar's
// panels), on a device context of the window being painted (BeginPaint in its OwnerDraw, or GetDC). Coordinates are
// the window's client coordinates.
#pragma once

#include "platform/kit/gdi.h"

namespace kest::console {

// The program's bitmap of that name at (x, y) in its own size; false when the program has none.
bool draw_bitmap_resource(HDC dc, HINSTANCE module, const char* name, int x, int y);
// Four one-pixel lines along the rectangle's edges (right and bottom inclusive): white on top and left and black on
// the bottom and right when raised, the other way round when not.
void draw_3d_frame(HDC dc, const RECT& r, bool raised);
// A sunken frame two pixels outside the rectangle: black along the left and top, white along the right and bottom.
void draw_sunken_frame(HDC dc, int left, int top, int right, int bottom);
// A small bold label in black, its top-left corner at (x + 2, y - 18): the caption above a framed area.
void draw_small_label(HDC dc, const char* text, int x, int y);
// With fewer than four channels, the part of a four-channel area that belongs to the missing panes (from
// left + (right - left) / 4 * channels to right, one pixel inside) hatched in blue and framed in black.
void hatch_missing_channels(HDC dc, int left, int top, int right, int bottom, int channels);

// The colours the helpers draw with.
inline constexpr COLORREF DRAW_BLACK = RGB(0, 0, 0);
inline constexpr COLORREF DRAW_WHITE = RGB(255, 255, 255);
inline constexpr COLORREF DRAW_HATCH_BLUE = RGB(0, 0, 255);
inline constexpr int SMALL_LABEL_HEIGHT = 10;
inline constexpr int SMALL_LABEL_RISE = 18;

}  // namespace kest::console
