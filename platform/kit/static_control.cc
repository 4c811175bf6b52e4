/*
 * Draws lines of text over a background chosen by its parent. A new text from REQ_SET_TEXT is
 * stored and triggers a redraw; each DrawItem asks the parent for colours and brush, fills, then
 * writes row by row.
 */
#include "platform/kit/static_control.h"

#include <sstream>

#include "platform/kit/gdi.h"
#include "platform/kit/native.h"

STATIC_CONTROL::STATIC_CONTROL(const CONTROL_LINK& link_in, const char* text)
    : UI_WINDOW_OBJECT(0, 0, 0, 0, WOF_NO_FLAGS), link(link_in), text_(text ? text : "") {}

void* STATIC_CONTROL::Request(REQUEST_CODE request, void* data, int id) {
  if (request == REQ_SET_TEXT) {
    // A null text is stored as an empty one.
    text_ = data ? static_cast<const char*>(data) : "";
    redisplay();
    return data;
  }
  return UI_WINDOW_OBJECT::Request(request, data, id);
}

EVENT_TYPE STATIC_CONTROL::HandleEvent(const UI_EVENT& event) {
  if (event.type == EV_RAW_MESSAGE && event.message.hwnd == screen_id) {
    const UINT m = event.message.message;
    // Mouse messages to the control end here without effect, as do its creation and destruction.
    if (m == WM_CREATE || m == WM_DESTROY || (m >= WM_MOUSEMOVE && m <= WM_RBUTTONDBLCLK)) return 0;
  }
  return UI_WINDOW_OBJECT::HandleEvent(event);
}

void STATIC_CONTROL::DrawItem(UI_DRAW_CONTEXT& dc) {
  const UI_REGION client = client_area();
  const RECT whole{0, 0, client.Width(), client.Height()};
  HDC hdc = kit_gdi::paint_dc(this, whole);
  // Defaults go in before the parent is asked, so that the colours it sets are kept.
  SetBkColor(hdc, kColourFace);
  SetTextColor(hdc, kColourText);
  const auto brush = reinterpret_cast<HBRUSH>(
      link.notify(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(screen_id)));
  // A reply that is no brush falls back to the light grey stock brush.
  FillRect(hdc, &whole, kit_gdi::is_brush(brush) ? brush : GetStockObject(LTGRAY_BRUSH));
  const UINT align = (link.style & SS_CENTER) ? DT_CENTER : (link.style & SS_RIGHT) ? DT_RIGHT : DT_LEFT;
  const int inset = (link.style & WS_BORDER) ? 1 : 0;
  TEXTMETRICA metrics;
  GetTextMetricsA(hdc, &metrics);
  std::istringstream lines(text_);
  std::string line;
  RECT row{inset, inset, whole.right - inset, inset + metrics.tmHeight};
  while (std::getline(lines, line)) {
    DrawTextA(hdc, line.c_str(), -1, &row, align | DT_SINGLELINE);
    // The row advances after blank lines too, so they keep their height.
    row.top += metrics.tmHeight;
    row.bottom += metrics.tmHeight;
  }
  kit_gdi::end_paint_dc(hdc);
  if (link.style & WS_BORDER) dc.frame(outer_region(), kColourDarkShadow);
}
