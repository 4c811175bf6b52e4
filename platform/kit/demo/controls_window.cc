/*
 * Demonstrates a window that hosts an owner-drawn list and a horizontal scroll bar through plain
 * Win32 calls. The controls are made on WM_CREATE and from then on talk to the window through
 * messages handled in one switch. The scroll position is kept in shift_, which moves the contents
 * of the rows sideways when they are drawn. Selections, double clicks and menu commands go out
 * through the report callback.
 */
#include "platform/kit/demo/controls_window.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kRows = 12;
constexpr int kRowHeight = 18;
constexpr int kListWidth = 220;
constexpr int kShift = 10;  // pixels one step of the scroll bar moves the rows

class CONTROLS_WINDOW : public UIW_WINDOW {
 public:
  explicit CONTROLS_WINDOW(DEMO_REPORT report) : UIW_WINDOW(2, 20, 34, 12), report_(std::move(report)) {
    ObjectName("KIT_CONTROLS");
    AddChild(new UIW_BORDER);
    AddChild(new UIW_SYSTEM_BUTTON(SYF_GENERIC));
    AddChild(new UIW_TITLE("Win32 controls"));
  }

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    // Only raw messages for this window's own handle are decoded below; the rest go to the base
    // class.
    if (event.type != EV_RAW_MESSAGE || event.message.hwnd != screen_id || !screen_id) {
      return UIW_WINDOW::HandleEvent(event);
    }
    const WPARAM w = event.message.wParam;
    const LPARAM l = event.message.lParam;
    switch (event.message.message) {
      case WM_CREATE:
        create_controls();
        return UIW_WINDOW::HandleEvent(event);
      case WM_MEASUREITEM:
        // This can arrive while CreateWindowA is still running and list_ is not yet set, so it
        // must not rely on list_.
        reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = kRowHeight;
        return 1;
      case WM_DRAWITEM:
        draw_row(*reinterpret_cast<DRAWITEMSTRUCT*>(l));
        return 1;
      case WM_COMMAND:
        // List notifications and menu choices share WM_COMMAND: the low word names the sender or
        // command, the high word the notification code.
        if (LOWORD(w) == DEMO_LIST_ID && HIWORD(w) == LBN_SELCHANGE)
          tell("row", SendMessageA(list_, LB_GETCURSEL, 0, 0));
        if (LOWORD(w) == DEMO_LIST_ID && HIWORD(w) == LBN_DBLCLK) tell("open", SendMessageA(list_, LB_GETCURSEL, 0, 0));
        if (LOWORD(w) == DEMO_MENU_REBUILD || LOWORD(w) == DEMO_MENU_PROPERTIES) tell("command", LOWORD(w));
        return 0;
      case WM_HSCROLL:
        scroll(LOWORD(w), HIWORD(w));
        return 0;
      case WM_PARENTNOTIFY:
        if (LOWORD(w) == WM_RBUTTONDOWN) popup(GET_X_LPARAM(l), GET_Y_LPARAM(l));
        return 0;
      default:
        return UIW_WINDOW::HandleEvent(event);
    }
  }

 private:
  void tell(const char* what, LRESULT value) {
    if (report_) report_(what, static_cast<int>(value), ObjectName());
  }

  void create_controls() {
    list_ = CreateWindowA(
        "LISTBOX", nullptr,
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 10, 10,
        kListWidth, 6 * kRowHeight + 2, screen_id, reinterpret_cast<HMENU>(DEMO_LIST_ID), nullptr, nullptr);
    // The list is owner-drawn and has no LBS_HASSTRINGS, so the last argument is stored as the
    // row's data, not read as text. It comes back as itemData in draw_row().
    for (int i = 0; i < kRows; ++i) SendMessageA(list_, LB_ADDSTRING, 0, i);
    bar_ = CreateWindowA("SCROLLBAR", nullptr, WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 10 + 6 * kRowHeight + 2,
                         kListWidth, GetSystemMetrics(SM_CYHSCROLL), screen_id,
                         reinterpret_cast<HMENU>(DEMO_HSCROLL_ID), nullptr, nullptr);
    // The range matches the clamp in scroll(); change both together.
    SetScrollRange(bar_, SB_CTL, 0, 10, FALSE);
  }

  void draw_row(const DRAWITEMSTRUCT& item) {
    const bool selected = item.itemState & ODS_SELECTED;
    HBRUSH ground = CreateSolidBrush(selected ? RGB(0, 0, 128) : RGB(255, 255, 255));
    FillRect(item.hDC, &item.rcItem, ground);
    DeleteObject(ground);
    // Each scroll step moves the contents 10 pixels left, so a shift of 3 starts them 30 pixels
    // further left. The background above is filled without the shift and still covers the whole
    // row.
    const int x = item.rcItem.left + 4 - shift_ * kShift;
    const int y = item.rcItem.top + 3;
    HBRUSH mark = CreateSolidBrush(item.itemData % 3 == 0 ? RGB(255, 0, 0) : RGB(0, 128, 0));
    RECT box{x, y, x + 12, y + 12};
    FillRect(item.hDC, &box, mark);
    DeleteObject(mark);
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
    char text[48];
    // Four rows make up a channel: row 6 shows channel 6 / 4 + 1 = 2 and target 6 % 4 = 2.
    std::snprintf(text, sizeof text, "Channel %d, target %d, a long row", static_cast<int>(item.itemData) / 4 + 1,
                  static_cast<int>(item.itemData) % 4);
    TextOutA(item.hDC, x + 18, item.rcItem.top + 2, text, -1);
  }

  // The bar does not move by itself, so the new position is worked out here and written back. From
  // 9, a page right gives 14, clamped to 10. Codes not listed leave everything unchanged.
  void scroll(WORD code, WORD position) {
    int at = GetScrollPos(bar_, SB_CTL);
    switch (code) {
      case SB_LINELEFT:
        --at;
        break;
      case SB_LINERIGHT:
        ++at;
        break;
      case SB_PAGELEFT:
        at -= 5;
        break;
      case SB_PAGERIGHT:
        at += 5;
        break;
      case SB_THUMBPOSITION:
        at = position;
        break;
      default:
        return;
    }
    shift_ = std::clamp(at, 0, 10);
    SetScrollPos(bar_, SB_CTL, shift_, TRUE);
    ScrollWindow(list_, 0, 0, nullptr, nullptr);
  }

  void popup(int x, int y) {
    POINT at{x, y};
    // The point comes in this window's client coordinates, while TrackPopupMenu expects screen
    // coordinates.
    ClientToScreen(screen_id, &at);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING | MF_DISABLED, 0, "Drive");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, DEMO_MENU_REBUILD, "&Rebuild");
    AppendMenuA(menu, MF_STRING, DEMO_MENU_PROPERTIES, "&Properties");
    // No return-command flag is passed, so the choice arrives as WM_COMMAND at this window. The
    // menu belongs to this method and is destroyed after the call.
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, screen_id, nullptr);
    DestroyMenu(menu);
  }

  DEMO_REPORT report_;
  HWND list_ = nullptr;
  HWND bar_ = nullptr;
  int shift_ = 0;
};

}  // namespace

UIW_WINDOW* make_controls_window(DEMO_REPORT report) {
  return new CONTROLS_WINDOW(std::move(report));
}
