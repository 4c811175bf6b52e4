// The GDI calls the console makes to draw into kit windows: device contexts on a window's client area (GetDC;
// coordinates are client coordinates, right and bottom edges of rectangles exclusive, LineTo leaves out its end
// point), text colour, background colour and mode, pens, solid and hatched brushes, fonts (every face maps to
// DejaVu Sans, fixed-pitch and "Courier"-like faces to DejaVu Sans Mono; weights from 600 are bold), text output,
// lines, filled rectangles and text measurement. Drawing made outside a paint reaches the screen when the context
// is released; the next paint of that area draws over it, as on Win32.
#pragma once

#include "platform/kit/native_types.h"

struct HDC__;
using HDC = HDC__*;
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HPEN = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HFONT = HGDIOBJ;

HDC GetDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC dc);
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
DWORD GetSysColor(int index);
