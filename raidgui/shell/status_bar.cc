/*
 * Draws a status strip and its text panels with plain GDI calls. Setting a text stores it and
 * sends a redisplay event, which only invalidates the window; the WM_PAINT that follows comes back
 * through HandleEvent to OwnerDraw, where the stored texts are painted. Create and repaint events
 * first trim the object's region to one cell row at the bottom. Until the window exists, texts are
 * just kept, and the first paint shows them.
 */
#include "raidgui/shell/status_bar.h"

#include "platform/kit/gdi.h"
#include "platform/kit/native.h"

namespace kest::console {
namespace {

constexpr WOF_FLAGS kBarFlags = WOF_BORDER | WOF_NON_FIELD_REGION | WOF_NON_SELECTABLE;
constexpr COLORREF kBarGrey = RGB(192, 192, 192);
constexpr int kPanelFontHeight = 10;
constexpr int kPanelCharset = 128;
constexpr int kProofQuality = 2;
constexpr int kPanelGap = 10;

// The bar's sunken frame: shadow along the left and top, white along the right and bottom.
void sunken(HDC dc, const RECT& r) {
  // LineTo leaves out its end point, so the last line runs to left - 1 to colour the bottom left
  // pixel too. The shadow pen can be deleted only after the old pen is selected back.
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ old = SelectObject(dc, shadow);
  MoveToEx(dc, r.left, r.bottom - 1, nullptr);
  LineTo(dc, r.left, r.top);
  LineTo(dc, r.right, r.top);
  SelectObject(dc, GetStockObject(WHITE_PEN));
  LineTo(dc, r.right, r.bottom);
  LineTo(dc, r.left - 1, r.bottom);
  SelectObject(dc, old);
  DeleteObject(shadow);
}

void panel_text(HDC dc, const std::string& text, RECT area) {
  if (text.empty()) return;
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
}

}  // namespace

STATUS_BAR::STATUS_BAR(int panels, int share)
    : UI_WINDOW_OBJECT(0, 0, 0, 0, kBarFlags, WOAF_NO_FLAGS), single_(panels == 1), share_(single_ ? 0 : share) {
  status |= WOS_OWNERDRAW;
  class_id = ID_STATUS_BAR;
  add_class(ID_STATUS_BAR);
  ObjectName(STATUS_BAR_NAME);
}

EVENT_TYPE STATUS_BAR::status_set_text(const char* text, int panel) {
  const std::string stored = text && *text ? text : " ";
  if (panel == 1) {
    text1_ = stored;
  } else {
    text2_ = stored;
  }
  // The result is EV_REDISPLAY whether or not the bar has a window yet.
  return HandleEvent(UI_EVENT(EV_REDISPLAY));
}

void* STATUS_BAR::Request(REQUEST_CODE request, void* data, int class_id_in) {
  if (request == REQ_GET_TEXT || request == REQ_SET_TEXT) return data;
  return UI_WINDOW_OBJECT::Request(request, data, class_id_in);
}

EVENT_TYPE STATUS_BAR::HandleEvent(const UI_EVENT& event) {
  if (event.is_raw(WM_CREATE) && event.message.hwnd) SetClassLongA(event.message.hwnd, GCL_HCURSOR, 0);
  switch (event.type) {
    case EV_REPAINT:
    case EV_CREATE: {
      // The base handler must run first, since the shifts below are relative to the region it
      // leaves. With a cell height of 20 and a bottom of 399, the strip becomes rows 381 to 400.
      const EVENT_TYPE answer = UI_WINDOW_OBJECT::HandleEvent(event);
      const int cell = display_metrics().cell_height;
      true_region.left -= 1;
      true_region.right += 1;
      true_region.bottom += 1;
      true_region.top = true_region.bottom - cell + 1;
      if (event.type == EV_CREATE) CreateControl("STATUS_BAR", "STATIC");
      return answer;
    }
    case EV_INITIALIZE:
      return UI_WINDOW_OBJECT::HandleEvent(event);
    case EV_REDISPLAY:
      if (screen_id) OwnerDraw(event, EV_REDISPLAY);
      return event.type;
    default:
      break;
  }
  if (event.is_raw(WM_PAINT)) return OwnerDraw(event, EV_REPAINT);
  // Answering 1 tells Windows the background is done; OwnerDraw fills it, which avoids a flash
  // between erase and paint.
  if (event.is_raw(WM_ERASEBKGND)) return 1;
  return UI_WINDOW_OBJECT::HandleEvent(event);
}

STATUS_BAR::PANELS STATUS_BAR::panels_for(const RECT& client) const {
  const int cell = display_metrics().cell_width;
  PANELS p;
  // The division comes first and drops the remainder: with share 70, a client 800 wide ends the
  // first panel at 559, one 799 wide at 489. In the 800 case the second panel starts at 569.
  p.first = {client.left + cell, client.top + 1,
             single_ ? client.right - cell : share_ * ((client.right - client.left) / 100) - 1, client.bottom - 2};
  p.two = !single_;
  if (p.two) p.second = {p.first.right - 1 + kPanelGap + 1, p.first.top, client.right - cell, p.first.bottom};
  return p;
}

int STATUS_BAR::OwnerDraw(const UI_EVENT&, EVENT_TYPE code) {
  if (!screen_id) return 1;
  if (code == EV_REDISPLAY) {
    // Painted by the kit's next paint of the area, which calls this again.
    InvalidateRect(screen_id, nullptr, FALSE);
    return 1;
  }
  // BeginPaint also validates the area, so this part belongs to WM_PAINT only.
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(screen_id, &paint);
  RECT client;
  GetClientRect(screen_id, &client);
  HBRUSH grey = CreateSolidBrush(kBarGrey);
  FillRect(dc, &client, grey);
  DeleteObject(grey);

  HFONT panel_font =
      CreateFontA(kPanelFontHeight, 0, 0, 0, FW_BOLD, 0, 0, 0, kPanelCharset, 0, 0, kProofQuality, 0, "MS Sans Serif");
  HGDIOBJ old_font = SelectObject(dc, panel_font);
  const int old_mode = SetBkMode(dc, TRANSPARENT);
  const COLORREF old_colour = SetTextColor(dc, RGB(0, 0, 0));

  const PANELS p = panels_for(client);
  sunken(dc, p.first);
  panel_text(dc, text1_, {p.first.left + 1, p.first.top + 1, p.first.right - 1, p.first.bottom - 1});
  if (p.two) {
    sunken(dc, p.second);
    // This area is not inset vertically, but its middle matches the first panel's, so both texts
    // line up.
    panel_text(dc, text2_, {p.second.left + 1, p.second.top, p.second.right - 1, p.second.bottom});
  }

  SetTextColor(dc, old_colour);
  SetBkMode(dc, old_mode);
  SelectObject(dc, old_font);
  DeleteObject(panel_font);
  EndPaint(screen_id, &paint);
  return 1;
}

}  // namespace kest::console
