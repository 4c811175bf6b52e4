/*
 * Carries Win32 drawing calls over to the kit's own drawing contexts. An HDC joins one such
 * context, owned, borrowed or shared, to the selected objects, colours and pen position, which the
 * drawing calls read and pass on. Object handles are plain pointers kept in one set, and a
 * caller's handle is looked up there before it is followed. Window contexts come from GetDC or
 * BeginPaint and end in ReleaseDC, which presents the window unless a paint is under way; kit
 * paints must end theirs with end_paint_dc.
 */
#include "platform/kit/gdi.h"

#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>

#include "platform/kit/display.h"
#include "platform/kit/draw.h"
#include "platform/kit/font.h"
#include "platform/kit/native.h"
#include "platform/kit/style_painter.h"
#include "platform/kit/window.h"

RESOURCE_LOADER kitResourceLoader = nullptr;

struct HGDIOBJ__ {
  enum KIND { PEN, BRUSH, FONT, BITMAP, ICON } kind;
  COLORREF colour = 0;
  int width = 1;
  int style = 0;       // pen style, hatch style (-1 solid) for brushes, MB_ICON* kind for system icons
  bool empty = false;  // null pen or hollow brush
  bool stock = false;
  const UI_FONT* font = nullptr;
  UI_PICTURE picture;  // bitmaps and the program's icons
};

struct HDC__ {
  UI_DRAW_CONTEXT* dc = nullptr;  // its own, a paint's (lent) or the one that draws nowhere
  std::unique_ptr<UI_DRAW_CONTEXT> own;
  bool lent = false;
  UI_POSITION lent_shift{0, 0};  // how far a lent context's origin was moved
  UIW_WINDOW* top = nullptr;
  bool in_paint = false;  // made for a kit paint: releasing it presents nothing
  bool memory = false;    // CreateCompatibleDC: only a source for BitBlt
  COLORREF text = RGB(0, 0, 0);
  COLORREF background = RGB(255, 255, 255);
  int mode = OPAQUE;
  // Has no initial value here: new_dc sets pen, brush and font through reset_state, so drawing
  // calls can follow them without a null test.
  HGDIOBJ pen;
  HGDIOBJ brush;
  HGDIOBJ font;
  HGDIOBJ bitmap = nullptr;
  POINT position{0, 0};
};

namespace {

constexpr int kIconSize = 32;

// The handles that may be followed. The set is never destroyed, so handles can still be checked
// while statics are torn down.
std::unordered_set<HGDIOBJ>& live() {
  static auto* objects = new std::unordered_set<HGDIOBJ>;
  return *objects;
}

HGDIOBJ made(HGDIOBJ__* object) {
  live().insert(object);
  return object;
}

// Membership is tested before `kind` is read, because a deleted handle points at freed memory.
bool is(HGDIOBJ object, HGDIOBJ__::KIND kind) {
  return object && live().count(object) && object->kind == kind;
}

// The Win32 stock numbers index the table directly, WHITE_BRUSH being 0 and NULL_PEN 8, so its
// order is fixed. Other numbers, such as the -1 of reset_state, give the dialog font.
HGDIOBJ stock(int which) {
  static HGDIOBJ__ objects[] = {
      {HGDIOBJ__::BRUSH, RGB(255, 255, 255), 1, -1, false, true, nullptr, {}},      // WHITE_BRUSH
      {HGDIOBJ__::BRUSH, RGB(192, 192, 192), 1, -1, false, true, nullptr, {}},      // LTGRAY_BRUSH
      {HGDIOBJ__::BRUSH, RGB(128, 128, 128), 1, -1, false, true, nullptr, {}},      // GRAY_BRUSH
      {HGDIOBJ__::BRUSH, RGB(64, 64, 64), 1, -1, false, true, nullptr, {}},         // DKGRAY_BRUSH
      {HGDIOBJ__::BRUSH, RGB(0, 0, 0), 1, -1, false, true, nullptr, {}},            // BLACK_BRUSH
      {HGDIOBJ__::BRUSH, 0, 1, -1, true, true, nullptr, {}},                        // NULL_BRUSH
      {HGDIOBJ__::PEN, RGB(255, 255, 255), 1, PS_SOLID, false, true, nullptr, {}},  // WHITE_PEN
      {HGDIOBJ__::PEN, RGB(0, 0, 0), 1, PS_SOLID, false, true, nullptr, {}},        // BLACK_PEN
      {HGDIOBJ__::PEN, 0, 1, PS_NULL, true, true, nullptr, {}},                     // NULL_PEN
  };
  static HGDIOBJ__ system_font{HGDIOBJ__::FONT, 0, 1, 0, false, true, nullptr, {}};
  // Runs once, before the first stock handle is handed out; without it SelectObject and is() would
  // refuse stock objects.
  static const bool registered = [] {
    for (HGDIOBJ__& o : objects) live().insert(&o);
    live().insert(&system_font);
    return true;
  }();
  (void)registered;
  if (which >= 0 && which <= NULL_PEN) return &objects[which];
  system_font.font = &kit_font(FNT_DIALOG_FONT);
  return &system_font;
}

// A negative length means the text ends at its zero byte; otherwise exactly `length` bytes are
// taken, zeros included.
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
  if (!is(brush, HGDIOBJ__::BRUSH) || brush->empty || r.Empty()) return;
  if (brush->style < 0) {
    dc->dc->fill(r, brush->colour);
    return;
  }
  // The gaps between hatch lines get the background colour only in OPAQUE mode; otherwise what was
  // there shows through.
  if (dc->mode == OPAQUE) dc->dc->fill(r, dc->background);
  dc->dc->hatch(r, brush->colour, brush->style);
}

// The selections, colours and pen position a context starts with.
void reset_state(HDC dc) {
  dc->text = RGB(0, 0, 0);
  dc->background = RGB(255, 255, 255);
  dc->mode = OPAQUE;
  dc->pen = stock(BLACK_PEN);
  dc->brush = stock(WHITE_BRUSH);
  dc->font = stock(-1);
  dc->bitmap = nullptr;
  dc->position = {0, 0};
}

HDC new_dc() {
  auto* dc = new HDC__;
  reset_state(dc);
  return dc;
}

// A context that draws nowhere, so that callers need no test; one for all (a memory context for every picture a
// row copies would otherwise make a cairo context each).
void draw_nowhere(HDC dc) {
  static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  // The clip {0, 0, -1, -1} is empty, so not even the one pixel is drawn. `own` stays null, so
  // deleting an HDC leaves this shared context alone.
  static auto* nowhere = new UI_DRAW_CONTEXT(surface, 0, 0, std::vector<UI_REGION>{{0, 0, -1, -1}});
  dc->dc = nowhere;
}

// A context on the client area of the object of hwnd (and further clipped to `clip` in client coordinates).
HDC dc_on(UI_WINDOW_OBJECT* o, const UI_REGION* clip) {
  HDC dc = new_dc();
  UIW_WINDOW* top = o ? o->top_window() : nullptr;
  if (top && top->surface()) {
    const UI_POSITION origin = o->client_origin();
    std::vector<UI_REGION> paint = kitDisplay ? kitDisplay->paint_clip(top) : std::vector<UI_REGION>{};
    dc->own = std::make_unique<UI_DRAW_CONTEXT>(top->surface(), origin.column, origin.line, paint);
    dc->dc = dc->own.get();
    dc->dc->clip_to(o->client_area());
    if (clip) dc->dc->clip_to(*clip);
    dc->top = top;
    dc->in_paint = kitDisplay && kitDisplay->painting(top);
  } else {
    draw_nowhere(dc);
  }
  return dc;
}

HGDIOBJ picture_object(HGDIOBJ__::KIND kind, HINSTANCE module, const char* name) {
  if (!name || !kitResourceLoader) return nullptr;
  // A number passed as a name must not be read as a string: 101 becomes the key "#101".
  const std::string key =
      IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name);
  UI_PICTURE picture;
  if (!kitResourceLoader(module, key.c_str(), picture) || picture.empty()) return nullptr;
  auto* object = new HGDIOBJ__{kind, 0, 1, 0, false, false, nullptr, {}};
  object->picture = picture;
  return made(object);
}

}  // namespace

namespace kit_gdi {

HDC paint_dc(UI_WINDOW_OBJECT* object, const RECT& clip) {
  const UI_REGION r = region_of(clip);
  return dc_on(object, &r);
}

HDC paint_dc(UI_WINDOW_OBJECT* object, UI_DRAW_CONTEXT& drawing, UI_POSITION client_offset) {
  HDC dc = new_dc();
  dc->dc = &drawing;
  dc->lent = true;
  dc->lent_shift = client_offset;
  // The clip is set before the origin moves, so the client area has to be shifted into the
  // lender's coordinates first.
  drawing.push_clip(object->client_area().Offset(client_offset.column, client_offset.line));
  drawing.translate(client_offset.column, client_offset.line);
  dc->top = object->top_window();
  dc->in_paint = true;
  return dc;
}

void end_paint_dc(HDC dc) {
  if (dc->lent) {
    // Undone in the reverse order of paint_dc, so the lender gets back its own origin and clip.
    dc->dc->translate(-dc->lent_shift.column, -dc->lent_shift.line);
    dc->dc->pop_clip();
  }
  delete dc;
}

UI_REGION paint_area(UI_WINDOW_OBJECT* o) {
  const UI_REGION client = o->client_area();
  UIW_WINDOW* top = o->top_window();
  if (!top || !kitDisplay || !kitDisplay->painting(top)) return client;
  UI_REGION all{0, 0, -1, -1};
  for (const UI_REGION& r : kitDisplay->paint_clip(top)) all = all.Union(r);
  const UI_POSITION origin = o->client_origin();
  // With the client area starting at column 80, columns 100 to 199 of the window become 20 to 119,
  // and are then cut to the client area.
  return all.Offset(-origin.column, -origin.line).Intersect(client);
}

// Lets one context serve several parts in turn: selections left by the part before are dropped,
// while the origin and the window stay. Each call needs its end_part to take the clip off again.
void begin_part(HDC dc, const RECT& clip) {
  reset_state(dc);
  dc->dc->push_clip(region_of(clip));
}

void end_part(HDC dc) {
  dc->dc->pop_clip();
}

bool is_brush(HGDIOBJ object) {
  return is(object, HGDIOBJ__::BRUSH);
}

bool solid_colour(HGDIOBJ brush, COLORREF* colour) {
  if (!is_brush(brush) || brush->empty || brush->style >= 0) return false;
  if (colour) *colour = brush->colour;
  return true;
}

}  // namespace kit_gdi

HDC GetDC(HWND hwnd) {
  return dc_on(kit_native::object(hwnd), nullptr);
}

int ReleaseDC(HWND, HDC dc) {
  if (!dc) return 0;
  UIW_WINDOW* top = dc->top;
  const bool in_paint = dc->in_paint;
  delete dc;
  // Drawing outside a paint has to be shown here. The context does not record what was touched, so
  // the whole window is presented, up to its width and height less one.
  if (top && !in_paint && top->surface() && kitDisplay) {
    kitDisplay->backend().present(top, {0, 0, top->screen_region().Width() - 1, top->screen_region().Height() - 1});
  }
  return 1;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
  HDC dc = GetDC(hwnd);
  if (paint) {
    *paint = {};
    paint->hdc = dc;
    paint->fErase = FALSE;
    paint->rcPaint = o ? RECT{} : RECT{0, 0, 0, 0};
    if (o) {
      const UI_REGION area = kit_gdi::paint_area(o);
      // Back from inclusive to exclusive edges, the reverse of region_of; an empty region becomes
      // all zeros.
      paint->rcPaint = area.Empty() ? RECT{0, 0, 0, 0} : RECT{area.left, area.top, area.right + 1, area.bottom + 1};
    }
  }
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  ReleaseDC(hwnd, paint->hdc);
  return TRUE;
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
  // The filled rectangle already gives the text its background, so with ETO_OPAQUE the text is
  // drawn without one of its own, whatever the mode.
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
  // For a rectangle from 10 to 110 and a text 40 wide, centring gives 10 + (100 - 40) / 2 = 40 and
  // right alignment 109 + 1 - 40 = 70; with both flags the right wins.
  if (format & DT_CENTER) x = r.left + (r.Width() - width) / 2;
  if (format & DT_RIGHT) x = r.right + 1 - width;
  const int y = (format & DT_VCENTER) ? r.top + (r.Height() - f.height) / 2 : r.top;
  // A text wider than the rectangle starts left of it when centred or right-aligned, so the clip
  // is what keeps it inside.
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

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) {
  if (!dc || !metrics) return FALSE;
  const UI_FONT& f = font_in(dc);
  *metrics = {};
  metrics->tmHeight = f.height;
  metrics->tmAscent = f.ascent;
  metrics->tmDescent = f.descent;
  metrics->tmInternalLeading = f.internal_leading;
  metrics->tmExternalLeading = f.external_leading;
  metrics->tmAveCharWidth = f.average_width;
  metrics->tmMaxCharWidth = f.text_width("W");
  metrics->tmWeight = f.face == FACE_SANS_BOLD ? FW_BOLD : FW_NORMAL;
  metrics->tmDigitizedAspectX = 96;
  metrics->tmDigitizedAspectY = 96;
  metrics->tmFirstChar = ' ';
  metrics->tmLastChar = '~';
  metrics->tmDefaultChar = '?';
  metrics->tmBreakChar = ' ';
  metrics->tmPitchAndFamily = f.face == FACE_MONO ? 0 : 1;  // the bit is set for proportional faces
  return TRUE;
}

int GetDeviceCaps(HDC, int index) {
  const UI_DISPLAY_METRICS& d = display_metrics();
  switch (index) {
    case HORZRES:
      return d.columns;
    case VERTRES:
      return d.lines;
    case BITSPIXEL:
      return 24;
    case PLANES:
      return 1;
    case NUMCOLORS:
      return -1;  // more than a palette holds
    // Fixed, whatever the display, so that a program's point sizes give the same pixels
    // everywhere: 9 points are 9 * 96 / 72 = 12.
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    default:
      return 0;
  }
}

HFONT CreateFontA(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  DWORD pitch_and_family, const char* face) {
  const std::string name = face ? face : "";
  // The two low bits hold the pitch, 1 being FIXED_PITCH. A fixed font can also be asked for by
  // name, and it ignores the weight.
  const bool fixed = (pitch_and_family & 0x3) == 1 || name.find("Courier") != std::string::npos ||
                     name.find("Mono") != std::string::npos || name.find("Fixed") != std::string::npos;
  // A negative height is the character (em) height; a positive one the cell height, of which DejaVu's em is 86 %.
  int pixels = height < 0 ? -height : static_cast<int>(std::lround(height * 2048.0 / 2384.0));
  // By the line above, 16 gives 16 * 2048 / 2384, rounded to 14, and -11 gives 11 as it stands; 0
  // asks for the default size.
  if (height == 0) pixels = kit_font(FNT_DIALOG_FONT).pixel_size;
  pixels = std::clamp(pixels, 4, 200);
  auto* font = new HGDIOBJ__{HGDIOBJ__::FONT, 0, 1, 0, false, false, nullptr, {}};
  font->font = &font_of(fixed ? FACE_MONO : (weight >= 600 ? FACE_SANS_BOLD : FACE_SANS), pixels);
  return made(font);
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  // A width of 0 becomes one pixel, and PS_NULL sets `empty`, by which the drawing calls skip the
  // pen.
  return made(new HGDIOBJ__{HGDIOBJ__::PEN, colour, std::max(1, width), style, style == PS_NULL, false, nullptr, {}});
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  return made(new HGDIOBJ__{HGDIOBJ__::BRUSH, colour, 1, -1, false, false, nullptr, {}});
}

HBRUSH CreateHatchBrush(int style, COLORREF colour) {
  // Clamped at 0 from below because a negative style would mean a solid brush.
  return made(
      new HGDIOBJ__{HGDIOBJ__::BRUSH, colour, 1, std::clamp(style, 0, HS_DIAGCROSS), false, false, nullptr, {}});
}

HGDIOBJ GetStockObject(int which) {
  return stock(which);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!dc || !object || !live().count(object)) return nullptr;
  HGDIOBJ* slot = nullptr;
  switch (object->kind) {
    case HGDIOBJ__::PEN:
      slot = &dc->pen;
      break;
    case HGDIOBJ__::BRUSH:
      slot = &dc->brush;
      break;
    case HGDIOBJ__::FONT:
      slot = &dc->font;
      break;
    case HGDIOBJ__::BITMAP:
      if (!dc->memory) return nullptr;
      slot = &dc->bitmap;
      break;
    case HGDIOBJ__::ICON:
      return nullptr;
  }
  HGDIOBJ old = *slot;
  *slot = object;
  return old;
}

// Contexts keep plain pointers to their selections, so an object is to be selected out before it
// is deleted.
BOOL DeleteObject(HGDIOBJ object) {
  if (!object || !live().count(object)) return FALSE;
  // Stock objects have static storage: they are reported as deleted but stay usable.
  if (object->stock) return TRUE;
  // Taken out of the set as well as freed, so that later calls with this handle are refused.
  live().erase(object);
  delete object;
  return TRUE;
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  if (previous) *previous = dc->position;
  dc->position = {x, y};
  return TRUE;
}

namespace {
// The end point a Win32 line leaves out: one pixel back along a straight line (slanted lines keep theirs).
POINT before_end(POINT from, POINT to) {
  // From {10, 5} to {20, 5} the end becomes {19, 5}; a line drawn leftwards has its end moved
  // right instead.
  if (from.y == to.y) to.x += to.x > from.x ? -1 : 1;
  // The y test matters after a one-pixel horizontal line, whose x was just moved back onto from.x:
  // its end must not be moved down as well.
  if (from.x == to.x && from.y != to.y) to.y += to.y > from.y ? -1 : 1;
  return to;
}
}  // namespace

BOOL LineTo(HDC dc, int x, int y) {
  const POINT from = dc->position;
  // Moved even when nothing is drawn, and to the full end point, so the next line starts on the
  // pixel this one left out.
  dc->position = {x, y};
  // Equal points must stop here, since before_end would push the end to x + 1.
  if (dc->pen->empty || (from.x == x && from.y == y)) return TRUE;
  const POINT end = before_end(from, {x, y});
  dc->dc->line(from.x, from.y, end.x, end.y, dc->pen->colour, dc->pen->width);
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  if (!dc || !points || count < 2) return FALSE;
  if (dc->pen->empty) return TRUE;
  std::vector<POINT> path(points, points + count);
  // Only the last point is shortened; the corners before it are drawn in full. The context's
  // position is neither used nor moved.
  path.back() = before_end(path[path.size() - 2], path.back());
  dc->dc->polyline(path, dc->pen->colour, dc->pen->width);
  return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect) return 0;
  fill_with(dc, region_of(*rect), brush);
  return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!rect || !is(brush, HGDIOBJ__::BRUSH)) return 0;
  if (!brush->empty) dc->dc->frame(region_of(*rect), brush->colour);
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  const UI_REGION r{left, top, right - 1, bottom - 1};
  fill_with(dc, r, dc->brush);
  if (!dc->pen->empty) dc->dc->frame(r, dc->pen->colour, dc->pen->width);
  return TRUE;
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
  const UI_REGION r{left, top, right - 1, bottom - 1};
  const bool filled = is(dc->brush, HGDIOBJ__::BRUSH) && !dc->brush->empty && dc->brush->style < 0;
  dc->dc->ellipse(r, filled ? &dc->brush->colour : nullptr, dc->pen->empty ? nullptr : &dc->pen->colour,
                  dc->pen->width);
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

HBITMAP LoadBitmapA(HINSTANCE module, const char* name) {
  return picture_object(HGDIOBJ__::BITMAP, module, name);
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
  if (!is(object, HGDIOBJ__::BITMAP) || !out || size < static_cast<int>(sizeof(BITMAP))) return 0;
  auto* b = static_cast<BITMAP*>(out);
  *b = {};
  b->bmWidth = object->picture.width();
  b->bmHeight = object->picture.height();
  b->bmWidthBytes = b->bmWidth * 4;
  b->bmPlanes = 1;
  b->bmBitsPixel = 32;
  return sizeof(BITMAP);
}

// Carries a selected bitmap to BitBlt; anything drawn on the context itself is lost.
HDC CreateCompatibleDC(HDC) {
  HDC dc = new_dc();
  dc->memory = true;
  draw_nowhere(dc);
  return dc;
}

BOOL DeleteDC(HDC dc) {
  // Window contexts are refused, since they must end in ReleaseDC to be presented.
  if (!dc || !dc->memory) return FALSE;
  delete dc;
  return TRUE;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int from_x, int from_y, DWORD rop) {
  if (!destination || !source || rop != SRCCOPY || !is(source->bitmap, HGDIOBJ__::BITMAP)) return FALSE;
  destination->dc->picture_part(source->bitmap->picture, x, y, from_x, from_y, width, height, true);
  return TRUE;
}

HICON LoadIconA(HINSTANCE module, const char* name) {
  // With no module, a number names a system icon, which has no picture, only a kind kept in
  // `style`.
  if (!module && IS_INTRESOURCE(name)) {
    static const struct {
      uintptr_t id;
      UINT kind;
    } kSystem[] = {{32512, MB_ICONASTERISK},
                   {32513, MB_ICONHAND},
                   {32514, MB_ICONQUESTION},
                   {32515, MB_ICONEXCLAMATION},
                   {32516, MB_ICONASTERISK}};
    static HGDIOBJ__ icons[std::size(kSystem)];
    for (size_t i = 0; i < std::size(kSystem); ++i) {
      if (kSystem[i].id != reinterpret_cast<uintptr_t>(name)) continue;
      // Each table entry has its own static slot, so asking again gives the same handle. Marked as
      // stock, it is painted by kit_style and not freed by DeleteObject.
      icons[i] = {HGDIOBJ__::ICON, 0, 1, static_cast<int>(kSystem[i].kind), false, true, nullptr, {}};
      live().insert(&icons[i]);
      return &icons[i];
    }
    return nullptr;
  }
  return picture_object(HGDIOBJ__::ICON, module, name);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH background, UINT) {
  if (!dc || !is(icon, HGDIOBJ__::ICON)) return FALSE;
  if (width <= 0) width = kIconSize;
  if (height <= 0) height = kIconSize;
  const UI_REGION box{x, y, x + width - 1, y + height - 1};
  if (background) fill_with(dc, box, background);
  if (icon->stock) {
    kit_style::paint_message_icon(*dc->dc, box, static_cast<UINT>(icon->style));
  } else {
    dc->dc->picture_scaled(icon->picture, box);
  }
  return TRUE;
}

// Passes no background brush, so nothing is filled behind the icon first.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  return DrawIconEx(dc, x, y, icon, kIconSize, kIconSize, 0, nullptr, 0);
}

BOOL DestroyIcon(HICON icon) {
  return is(icon, HGDIOBJ__::ICON) ? TRUE : FALSE;
}
