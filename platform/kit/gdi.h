// The GDI calls the console makes to draw into kit windows: device contexts on a window's client area (GetDC,
// BeginPaint; coordinates are client coordinates, right and bottom edges of rectangles exclusive, LineTo and
// Polyline leave out their end point), text colour, background colour and mode, pens, solid and hatched brushes,
// fonts (every face maps to DejaVu Sans, fixed-pitch and "Courier"-like faces to DejaVu Sans Mono; weights from 600
// are bold), text output and measurement, lines, rectangles, ellipses, and the program's bitmaps and icons copied
// into a window (LoadBitmapA, a memory context, BitBlt). Drawing made outside a paint reaches the screen when the
// context is released; the next paint of that area draws over it, as on Win32. Handles of GDI objects are checked:
// one that is not (or no longer) an object of that kind is refused, never followed.
#pragma once

#include <cstdint>

#include "platform/kit/native_types.h"
#include "platform/kit/picture.h"
#include "platform/kit/region.h"
#include "platform/win32/resource_library.h"

struct HDC__;
class UI_DRAW_CONTEXT;
using HDC = HDC__*;
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;
using HBITMAP = HGDIOBJ;
using HICON = HGDIOBJ;

// The program's own pictures (LoadBitmapA, LoadIconA, LoadCursorA): by name, or "#N" for a number given with
// MAKEINTRESOURCEA; installed by the program. False when it has no such picture.
using RESOURCE_LOADER = bool (*)(HINSTANCE module, const char* name, UI_PICTURE& picture);
extern RESOURCE_LOADER kitResourceLoader;

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  char tmFirstChar;
  char tmLastChar;
  char tmDefaultChar;
  char tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  void* bmBits;  // always null: the pixels stay with the kit
};
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;  // what is being painted, in client coordinates (the whole client area outside a kit paint)
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline const char* const IDI_APPLICATION = MAKEINTRESOURCEA(32512);
inline const char* const IDI_HAND = MAKEINTRESOURCEA(32513);
inline const char* const IDI_QUESTION = MAKEINTRESOURCEA(32514);
inline const char* const IDI_EXCLAMATION = MAKEINTRESOURCEA(32515);
inline const char* const IDI_ASTERISK = MAKEINTRESOURCEA(32516);

HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
// A context for painting the window; inside a kit paint (an owner-drawn object) it draws only what is being painted.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);  // of the selected font
int GetDeviceCaps(HDC dc, int index);                // the screen's; 0 for an index not listed above
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF SetBkColor(HDC dc, COLORREF colour);
int SetBkMode(HDC dc, int mode);  // TRANSPARENT or OPAQUE; answers the previous mode
BOOL TextOutA(HDC dc, int x, int y, const char* text, int length);
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT length, const int* dx);
int DrawTextA(HDC dc, const char* text, int length, RECT* rect, UINT format);  // answers the text height
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, const char* face);
HPEN CreatePen(int style, int width, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
HBRUSH CreateHatchBrush(int style, COLORREF colour);
HGDIOBJ GetStockObject(int which);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);  // stock objects stay
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);  // framed with the pen, filled with the brush
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);    // the same inside the rectangle
BOOL Polyline(HDC dc, const POINT* points, int count);             // with the pen; the last point left out
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);             // one pixel in the brush's colour
DWORD GetSysColor(int index);

// Bitmaps: the program's pictures by name or number, their size (GetObjectA with a BITMAP), and copying them into
// a window: select the bitmap into a memory context (CreateCompatibleDC) and BitBlt from it with SRCCOPY (a plain
// copy of the pixels, transparent ones coming out black). A memory context is only a source for BitBlt.
HBITMAP LoadBitmapA(HINSTANCE module, const char* name);
int GetObjectA(HGDIOBJ object, int size, void* out);  // bytes written: sizeof(BITMAP) for a bitmap, else 0
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int from_x, int from_y, DWORD rop);
// Icons: the system ones (IDI_*, the message-box symbols) and the program's (by name or number); drawn at 32 x 32
// (DrawIcon) or at any size (DrawIconEx). Icons are never freed (DestroyIcon answers TRUE for the program's).
HICON LoadIconA(HINSTANCE module, const char* name);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH background, UINT flags);
BOOL DestroyIcon(HICON icon);

class UI_WINDOW_OBJECT;
namespace kit_gdi {
// A context for painting an object during a kit paint (owner-drawn controls): its client area, clipped further to
// `clip` (client coordinates) and to what is being painted; released with end_paint_dc, which presents nothing
// (the paint does).
HDC paint_dc(UI_WINDOW_OBJECT* object, const RECT& clip);
// The same through the paint's own drawing context (no context of its own): `client_offset` is where the object's
// client area lies in `drawing`; end_paint_dc gives `drawing` back as it was.
HDC paint_dc(UI_WINDOW_OBJECT* object, UI_DRAW_CONTEXT& drawing, UI_POSITION client_offset);
void end_paint_dc(HDC dc);
// A part of such a paint (one row of an owner-drawn list): drawing is clipped to `clip` as well and starts from a
// fresh context's selections and colours, until end_part; the paint keeps one context for all its parts.
void begin_part(HDC dc, const RECT& clip);
void end_part(HDC dc);
// Bounding box of the paint in progress on the object's window, in its client coordinates (none: its client area).
UI_REGION paint_area(UI_WINDOW_OBJECT* object);
bool is_brush(HGDIOBJ object);                       // a live brush
bool solid_colour(HGDIOBJ brush, COLORREF* colour);  // the colour of a live solid brush
}  // namespace kit_gdi
