#include "platform/kit/gdi.h"

#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>

#include "platform/kit/display.h"
#include "platform/kit/draw.h"
#include "platform/kit/font.h"
#include "platform/kit/native.h"
#include "platform/kit/window.h"

struct HGDIOBJ__ {
  enum KIND { PEN, BRUSH, FONT } kind;
  COLORREF colour = 0;
  int width = 1;
  int style = 0;       // pen style, or hatch style (-1 solid) for brushes
  bool empty = false;  // null pen or hollow brush
  bool stock = false;
  const UI_FONT* font = nullptr;
};

struct HDC__ {
  std::unique_ptr<UI_DRAW_CONTEXT> dc;
  UIW_WINDOW* top = nullptr;
  COLORREF text = RGB(0, 0, 0);
  COLORREF background = RGB(255, 255, 255);
  int mode = OPAQUE;
  HGDIOBJ pen;
  HGDIOBJ brush;
  HGDIOBJ font;
  POINT position{0, 0};
};

namespace {

HGDIOBJ stock(int which) {
  static HGDIOBJ__ objects[] = {
      {HGDIOBJ__::BRUSH, RGB(255, 255, 255), 1, -1, false, true, nullptr},      // WHITE_BRUSH
      {HGDIOBJ__::BRUSH, RGB(192, 192, 192), 1, -1, false, true, nullptr},      // LTGRAY_BRUSH
      {HGDIOBJ__::BRUSH, RGB(128, 128, 128), 1, -1, false, true, nullptr},      // GRAY_BRUSH
      {HGDIOBJ__::BRUSH, RGB(64, 64, 64), 1, -1, false, true, nullptr},         // DKGRAY_BRUSH
      {HGDIOBJ__::BRUSH, RGB(0, 0, 0), 1, -1, false, true, nullptr},            // BLACK_BRUSH
      {HGDIOBJ__::BRUSH, 0, 1, -1, true, true, nullptr},                        // NULL_BRUSH
      {HGDIOBJ__::PEN, RGB(255, 255, 255), 1, PS_SOLID, false, true, nullptr},  // WHITE_PEN
      {HGDIOBJ__::PEN, RGB(0, 0, 0), 1, PS_SOLID, false, true, nullptr},        // BLACK_PEN
      {HGDIOBJ__::PEN, 0, 1, PS_NULL, true, true, nullptr},                     // NULL_PEN
  };
  static HGDIOBJ__ system_font{HGDIOBJ__::FONT, 0, 1, 0, false, true, nullptr};
  if (which >= 0 && which <= NULL_PEN) return &objects[which];
  system_font.font = &kit_font(FNT_DIALOG_FONT);
  return &system_font;
}

std::string text_of(const char* text, int length) {
  if (!text) return {};
  return length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
}

const UI_FONT& font_in(HDC dc) {
  return *dc->font->font;
}

UI_REGION region_of(const RECT& r) {
  return {r.left, r.top, r.right - 1, r.bottom - 1};
}

void fill_with(HDC dc, const UI_REGION& r, HGDIOBJ brush) {
  if (!brush || brush->empty || r.Empty()) return;
  if (brush->style < 0) {
    dc->dc->fill(r, brush->colour);
    return;
  }
  if (dc->mode == OPAQUE) dc->dc->fill(r, dc->background);
  dc->dc->hatch(r, brush->colour, brush->style);
}

}  // namespace

HDC GetDC(HWND hwnd) {
  auto* dc = new HDC__;
  dc->pen = stock(BLACK_PEN);
  dc->brush = stock(WHITE_BRUSH);
  dc->font = stock(-1);
  UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
  UIW_WINDOW* top = o ? o->top_window() : nullptr;
  if (top && top->surface()) {
    const UI_POSITION origin = o->client_origin();
    std::vector<UI_REGION> clip = kitDisplay ? kitDisplay->paint_clip(top) : std::vector<UI_REGION>{};
    dc->dc = std::make_unique<UI_DRAW_CONTEXT>(top->surface(), origin.column, origin.line, clip);
    dc->dc->clip_to(o->client_area());
    dc->top = top;
  } else {
    static cairo_surface_t* nowhere = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    dc->dc = std::make_unique<UI_DRAW_CONTEXT>(nowhere, 0, 0, std::vector<UI_REGION>{{0, 0, -1, -1}});
  }
  return dc;
}

int ReleaseDC(HWND, HDC dc) {
  if (!dc) return 0;
  UIW_WINDOW* top = dc->top;
  delete dc;
  if (top && top->surface() && kitDisplay) {
    kitDisplay->backend().present(top, {0, 0, top->screen_region().Width() - 1, top->screen_region().Height() - 1});
  }
  return 1;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  const COLORREF old = dc->text;
  dc->text = colour;
  return old;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  const COLORREF old = dc->background;
  dc->background = colour;
  return old;
}

int SetBkMode(HDC dc, int mode) {
  const int old = dc->mode;
  dc->mode = mode;
  return old;
}

BOOL TextOutA(HDC dc, int x, int y, const char* text, int length) {
  const std::string s = text_of(text, length);
  dc->dc->text(x, y, s, font_in(dc), dc->text, dc->mode == OPAQUE ? &dc->background : nullptr);
  return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT length, const int*) {
  if ((options & ETO_OPAQUE) && rect) dc->dc->fill(region_of(*rect), dc->background);
  const std::string s = text_of(text, static_cast<int>(length));
  dc->dc->text(x, y, s, font_in(dc), dc->text,
               (dc->mode == OPAQUE && !(options & ETO_OPAQUE)) ? &dc->background : nullptr);
  return TRUE;
}

int DrawTextA(HDC dc, const char* text, int length, RECT* rect, UINT format) {
  if (!rect) return 0;
  const std::string s = text_of(text, length);
  const UI_FONT& f = font_in(dc);
  const UI_REGION r = region_of(*rect);
  const int width = f.text_width(s);
  int x = r.left;
  if (format & DT_CENTER) x = r.left + (r.Width() - width) / 2;
  if (format & DT_RIGHT) x = r.right + 1 - width;
  const int y = (format & DT_VCENTER) ? r.top + (r.Height() - f.height) / 2 : r.top;
  dc->dc->push_clip(r);
  dc->dc->text(x, y, s, f, dc->text, dc->mode == OPAQUE ? &dc->background : nullptr);
  dc->dc->pop_clip();
  return f.height;
}

BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size) {
  if (!size) return FALSE;
  const UI_FONT& f = font_in(dc);
  size->cx = f.text_width(text_of(text, length));
  size->cy = f.height;
  return TRUE;
}

HFONT CreateFontA(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD pitch_and_family, const char* face) {
  const std::string name = face ? face : "";
  const bool fixed = (pitch_and_family & 0x3) == 1 || name.find("Courier") != std::string::npos ||
                     name.find("Mono") != std::string::npos || name.find("Fixed") != std::string::npos;
  // A negative height is the character (em) height; a positive one the cell height, of which DejaVu's em is 86 %.
  int pixels = height < 0 ? -height : static_cast<int>(std::lround(height * 2048.0 / 2384.0));
  if (height == 0) pixels = kit_font(FNT_DIALOG_FONT).pixel_size;
  pixels = std::clamp(pixels, 4, 200);
  auto* font = new HGDIOBJ__{HGDIOBJ__::FONT, 0, 1, 0, false, false, nullptr};
  font->font = &font_of(fixed ? FACE_MONO : (weight >= 600 ? FACE_SANS_BOLD : FACE_SANS), pixels);
  return font;
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  return new HGDIOBJ__{HGDIOBJ__::PEN, colour, std::max(1, width), style, style == PS_NULL, false, nullptr};
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  return new HGDIOBJ__{HGDIOBJ__::BRUSH, colour, 1, -1, false, false, nullptr};
}

HBRUSH CreateHatchBrush(int style, COLORREF colour) {
  return new HGDIOBJ__{HGDIOBJ__::BRUSH, colour, 1, std::clamp(style, 0, HS_DIAGCROSS), false, false, nullptr};
}

HGDIOBJ GetStockObject(int which) {
  return stock(which);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !object) return nullptr;
  HGDIOBJ* slot = object->kind == HGDIOBJ__::PEN ? &dc->pen : object->kind == HGDIOBJ__::BRUSH ? &dc->brush : &dc->font;
  HGDIOBJ old = *slot;
  *slot = object;
  return old;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (!object) return FALSE;
  if (!object->stock) delete object;
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  if (previous) *previous = dc->position;
  dc->position = {x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  const POINT from = dc->position;
  dc->position = {x, y};
  if (dc->pen->empty || (from.x == x && from.y == y)) return TRUE;
  // The end point is left out.
  int ex = x, ey = y;
  if (from.y == y) {
    ex += x > from.x ? -1 : 1;
  } else if (from.x == x) {
    ey += y > from.y ? -1 : 1;
  }
  dc->dc->line(from.x, from.y, ex, ey, dc->pen->colour, dc->pen->width);
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  fill_with(dc, region_of(*rect), brush);
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  const UI_REGION r{left, top, right - 1, bottom - 1};
  fill_with(dc, r, dc->brush);
  if (!dc->pen->empty) dc->dc->frame(r, dc->pen->colour, dc->pen->width);
  return TRUE;
}

DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_BTNFACE:
      return kColourFace;
    case COLOR_BTNSHADOW:
      return kColourShadow;
    case COLOR_BTNHIGHLIGHT:
      return kColourHighlight;
    case COLOR_BTNTEXT:
    default:
      return kColourText;
  }
}
