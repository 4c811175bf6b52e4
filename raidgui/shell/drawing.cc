/*
 * Paints with plain GDI calls on a context the caller owns. Each routine creates the pen, brush,
 * font or bitmap it needs, puts back what it replaced in the context and deletes its own object,
 * so nothing it selected stays behind. The frames depend on the order of their lines, because
 * later lines paint over shared corners.
 */
#include "raidgui/shell/drawing.h"

namespace kest::console {
namespace {

constexpr int kCharsetOfLabels = 128;
constexpr int kProofQuality = 2;
constexpr int kFrameOutside = 2;  // the sunken frame lies this far outside its rectangle

void line(HDC dc, int x0, int y0, int x1, int y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

// Draws with a solid one-pixel pen of that colour, then puts the context's pen back.
template <class F>
void with_pen(HDC dc, COLORREF colour, F draw) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  draw();
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

bool draw_bitmap_resource(HDC dc, HINSTANCE module, const char* name, int x, int y) {
  HBITMAP bitmap = LoadBitmapA(module, name);
  if (!bitmap) return false;
  BITMAP size{};
  GetObjectA(bitmap, sizeof size, &size);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(dc, x, y, size.bmWidth, size.bmHeight, memory, 0, 0, SRCCOPY);
  // The bitmap has to leave the memory context before it is deleted, as GDI objects must not be
  // deleted while selected.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  return true;
}

void draw_3d_frame(HDC dc, const RECT& r, bool raised) {
  const COLORREF top_left = raised ? DRAW_WHITE : DRAW_BLACK;
  const COLORREF bottom_right = raised ? DRAW_BLACK : DRAW_WHITE;
  // LineTo leaves out its end point: each line runs one pixel further than the corner it reaches.
  with_pen(dc, top_left, [&] {
    // With top 10 and bottom 20 this runs upwards from 20 towards 9 and paints 20 to 10.
    line(dc, r.left, r.bottom, r.left, r.top - 1);
    line(dc, r.left, r.top, r.right + 1, r.top);
  });
  // Drawn second, this colour takes the top-right and bottom-left corners, which both pairs of
  // lines cover.
  with_pen(dc, bottom_right, [&] {
    line(dc, r.right, r.top, r.right, r.bottom + 1);
    line(dc, r.left, r.bottom, r.right + 1, r.bottom);
  });
}

void draw_sunken_frame(HDC dc, int left, int top, int right, int bottom) {
  const int l = left - kFrameOutside, t = top - kFrameOutside, r = right + kFrameOutside, b = bottom + kFrameOutside;
  with_pen(dc, DRAW_BLACK, [&] {
    line(dc, l, t, l, b);
    line(dc, l, t, r, t);
  });
  with_pen(dc, DRAW_WHITE, [&] {
    // The white lines start at the bottom-right corner and run one pixel past the far ends, which
    // fills the two corners the black lines stopped short of.
    line(dc, r, b, r, t - 1);
    line(dc, r, b, l - 1, b);
  });
}

void draw_small_label(HDC dc, const char* text, int x, int y) {
  if (!text) return;
  HFONT font = CreateFontA(SMALL_LABEL_HEIGHT, 0, 0, 0, FW_BOLD, 0, 0, 0, kCharsetOfLabels, 0, 0, kProofQuality, 0,
                           "MS Sans Serif");
  HGDIOBJ old = SelectObject(dc, font);
  const COLORREF old_colour = SetTextColor(dc, DRAW_BLACK);
  const int old_mode = SetBkMode(dc, TRANSPARENT);
  int length = 0;
  while (text[length]) ++length;
  TextOutA(dc, x + 2, y - SMALL_LABEL_RISE, text, length);
  SetBkMode(dc, old_mode);
  SetTextColor(dc, old_colour);
  SelectObject(dc, old);
  DeleteObject(font);
}

void hatch_missing_channels(HDC dc, int left, int top, int right, int bottom, int channels) {
  constexpr int kPanes = 4;
  if (channels >= kPanes) return;
  // The division comes first and drops its remainder: for left 0, right 402 and 2 channels a pane
  // is 100 wide and the hatching starts at 200. A negative count is taken as 0 and hatches the
  // whole area.
  const int from = left + (right - left) / kPanes * (channels < 0 ? 0 : channels);
  // FillRect leaves out the right and bottom edges, so only left and top need the extra pixel to
  // keep clear of the frame.
  const RECT area{from + 1, top + 1, right, bottom};
  HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, DRAW_HATCH_BLUE);
  FillRect(dc, &area, hatch);
  DeleteObject(hatch);
  with_pen(dc, DRAW_BLACK, [&] {
    line(dc, from, top, right, top);
    line(dc, right, top, right, bottom);
    line(dc, right, bottom, from, bottom);
    line(dc, from, bottom, from, top);
  });
}

}  // namespace kest::console
