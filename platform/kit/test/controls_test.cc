// The Win32 controls a kit window hosts, driven as a user drives them (scripted clicks and keys) and as the
// console's trees drive them (messages sent to them).
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/demo/controls_window.h"
#include "platform/kit/test/kit_fixture.h"

namespace {

using KitControlsTest = KitTest;

constexpr int kListId = 7;
constexpr int kBarId = 9;
constexpr int kRowHeight = 16;
constexpr uint32_t kYellow = 0xFFFF00;

// A screen point of a control's client area.
std::string at(HWND hwnd, int x, int y) {
  POINT p{x, y};
  ClientToScreen(hwnd, &p);
  return std::to_string(p.x) + " " + std::to_string(p.y);
}

class KitListBoxTest : public KitTest {
 protected:
  void SetUp() override {
    host = show(new HOST_WINDOW);
    host->row_height = kRowHeight;
    // The host paints each row in a colour of its value, reaching past the row to show the clip.
    host->answer = [](UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
      if (m != WM_DRAWITEM) return std::nullopt;
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(l);
      RECT wide = item->rcItem;
      wide.top -= 10;
      HBRUSH brush = CreateSolidBrush((item->itemState & ODS_SELECTED) ? RGB(0, 0, 255) : RGB(0, 255, 0));
      FillRect(item->hDC, &wide, brush);
      DeleteObject(brush);
      return 1;
    };
    list = CreateWindowA(
        "LISTBOX", nullptr,
        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 10, 10,
        150, 5 * kRowHeight + 2, host->screen_id, reinterpret_cast<HMENU>(kListId), nullptr, nullptr);
    for (int i = 0; i < 8; ++i) SendMessageA(list, LB_ADDSTRING, 0, 100 + i);
    display.update();
  }
  HOST_WINDOW* host = nullptr;
  HWND list = nullptr;
};

TEST_F(KitListBoxTest, AnOwnerDrawnListAsksItsRowHeightOnceAndHasEachVisibleRowDrawnClipped) {
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(host->of(WM_MEASUREITEM).size(), 1u);
  EXPECT_EQ(host->of(WM_MEASUREITEM)[0].wParam, static_cast<WPARAM>(kListId));
  EXPECT_EQ(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0), kRowHeight);
  EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 8);
  ASSERT_EQ(host->drawn.size(), 5u);  // five rows fit
  for (int i = 0; i < 5; ++i) {
    const DRAWITEMSTRUCT& d = host->drawn[static_cast<size_t>(i)];
    EXPECT_EQ(d.CtlID, static_cast<UINT>(kListId));
    EXPECT_EQ(d.itemID, static_cast<UINT>(i));
    EXPECT_EQ(d.itemData, static_cast<uintptr_t>(100 + i));
    EXPECT_EQ(d.itemAction, ODA_DRAWENTIRE);
    EXPECT_EQ(d.rcItem.top, i * kRowHeight);
    EXPECT_EQ(d.hwndItem, list);
  }
  POINT inside{5, 5}, above{5, -3};
  ClientToScreen(list, &inside);
  ClientToScreen(list, &above);
  RECT w;
  GetWindowRect(host->screen_id, &w);
  EXPECT_EQ(pixel(host, inside.x - w.left, inside.y - w.top), 0x00FF00u);
  EXPECT_NE(pixel(host, above.x - w.left, above.y - w.top), 0x00FF00u);  // the row's drawing stays in the list
  // More rows than fit: the list has a vertical bar over the rows that do not.
  int low = -1, high = -1;
  ASSERT_TRUE(GetScrollRange(list, SB_VERT, &low, &high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 3);
}

TEST_F(KitListBoxTest, EveryReleaseOverARowTellsTheParentAfterItHeardOfThePress) {
  run("click " + at(list, 20, 2 * kRowHeight + 3));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 2, 0), 102);
  // The parent heard of the press (in its client coordinates) before the list told it anything.
  ASSERT_FALSE(host->messages.empty());
  size_t notice = host->messages.size(), change = host->messages.size();
  for (size_t i = 0; i < host->messages.size(); ++i) {
    const HOST_WINDOW::MESSAGE& m = host->messages[i];
    if (m.message == WM_PARENTNOTIFY && notice == host->messages.size()) notice = i;
    if (m.message == WM_COMMAND && HIWORD(m.wParam) == LBN_SELCHANGE && change == host->messages.size()) change = i;
  }
  ASSERT_LT(notice, change);
  const HOST_WINDOW::MESSAGE& n = host->messages[notice];
  EXPECT_EQ(LOWORD(n.wParam), WM_LBUTTONDOWN);
  EXPECT_EQ(GET_X_LPARAM(n.lParam), 10 + 1 + 20);  // list left, its border, the point
  EXPECT_EQ(GET_Y_LPARAM(n.lParam), 10 + 1 + 2 * kRowHeight + 3);
  EXPECT_EQ(host->commands(kListId), (std::vector<WORD>{LBN_SETFOCUS, LBN_SELCHANGE}));
  // The same row again still tells, a double click tells both, and so do presses sent by the program - but the
  // parent hears of those from nobody.
  run("click " + at(list, 20, 2 * kRowHeight + 3));
  run("dblclick " + at(list, 20, 3 * kRowHeight + 3));
  const size_t notices = host->of(WM_PARENTNOTIFY).size();
  SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 4 * kRowHeight + 2));
  SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 4 * kRowHeight + 2));
  EXPECT_EQ(host->of(WM_PARENTNOTIFY).size(), notices);
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 4);
  EXPECT_EQ(host->commands(kListId), (std::vector<WORD>{LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE,
                                                        LBN_DBLCLK, LBN_SELCHANGE, LBN_SELCHANGE}));
  // A release below the last row tells nothing.
  SendMessageA(list, LB_SETTOPINDEX, 3, 0);
  SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5 * kRowHeight + 1));
  SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 5 * kRowHeight + 1));
  EXPECT_EQ(host->commands(kListId).size(), 7u);
}

TEST_F(KitListBoxTest, KeysMoveTheCurrentRowAndScrollItIntoView) {
  run("click " + at(list, 20, 4 * kRowHeight + 3));
  run("key Down");
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 5);
  EXPECT_EQ(SendMessageA(list, LB_GETTOPINDEX, 0, 0), 1);
  EXPECT_EQ(GetScrollPos(list, SB_VERT), 1);
  RECT r;
  ASSERT_EQ(SendMessageA(list, LB_GETITEMRECT, 5, reinterpret_cast<LPARAM>(&r)), 0);
  EXPECT_EQ(r.top, 4 * kRowHeight);
  EXPECT_EQ(r.bottom - r.top, kRowHeight);
  run("key End");
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 7);
  run("key End");  // no change, nothing told
  EXPECT_EQ(host->commands(kListId), (std::vector<WORD>{LBN_SETFOCUS, LBN_SELCHANGE, LBN_SELCHANGE, LBN_SELCHANGE}));
  // The drawing of the current row carries the selected state.
  host->drawn.clear();
  InvalidateRect(list, nullptr, TRUE);
  display.update();
  int selected = 0;
  for (const DRAWITEMSTRUCT& d : host->drawn) selected += (d.itemState & ODS_SELECTED) ? static_cast<int>(d.itemID) : 0;
  EXPECT_EQ(selected, 7);
}

TEST_F(KitListBoxTest, RowsAreInsertedAndDeletedByIndexWithWin32Answers) {
  SendMessageA(list, LB_SETCURSEL, 5, 0);
  struct CASE {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT answer;
  };
  const CASE cases[] = {
      {LB_INSERTSTRING, 2, 500, 2},
      {LB_GETITEMDATA, 2, 0, 500},
      {LB_GETCURSEL, 0, 0, 6},
      {LB_INSERTSTRING, 20, 1, LB_ERR},
      {LB_INSERTSTRING, WPARAM(-1), 600, 9},
      {LB_DELETESTRING, 6, 0, 9},
      {LB_GETCURSEL, 0, 0, LB_ERR},
      {LB_DELETESTRING, 9, 0, LB_ERR},
      {LB_GETITEMDATA, 9, 0, LB_ERR},
      {LB_SETITEMDATA, 0, 42, 0},
      {LB_GETITEMDATA, 0, 0, 42},
      {LB_SETCURSEL, 30, 0, LB_ERR},
      {LB_SETITEMHEIGHT, 0, 300, LB_ERR},
      {LB_RESETCONTENT, 0, 0, 0},
      {LB_GETCOUNT, 0, 0, 0},
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(SendMessageA(list, c.message, c.wParam, c.lParam), c.answer) << std::hex << c.message << " " << c.wParam;
  }
  // A value that does not fit an int comes back whole.
  const LPARAM wide = static_cast<LPARAM>(0x123456789ABLL);
  SendMessageA(list, LB_ADDSTRING, 0, wide);
  EXPECT_EQ(SendMessageA(list, LB_GETITEMDATA, 0, 0), wide);
  // The bar goes when every row fits.
  int low = 0, high = 0;
  EXPECT_FALSE(GetScrollRange(list, SB_VERT, &low, &high));
}

TEST_F(KitControlsTest, AListOfTextsDrawsItsRowsAndSelection) {
  auto* host = show(new HOST_WINDOW);
  HWND list = CreateWindowA("listbox", nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 120, 60, host->screen_id,
                            reinterpret_cast<HMENU>(3), nullptr, nullptr);
  ASSERT_NE(kit_native::object(list), nullptr);
  for (const char* text : {"Alpha", "Beta", "Gamma"})
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  char text[32] = {};
  EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text)), 4);
  EXPECT_STREQ(text, "Beta");
  EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN, 2, 0), 5);
  SendMessageA(list, LB_SETCURSEL, 1, 0);
  display.update();
  const UI_REGION area = on_surface(kit_native::object(list));
  EXPECT_GT(count_pixels(host, area, 0x000080), 100);  // the selected row
  EXPECT_TRUE(host->commands(3).empty());              // no LBS_NOTIFY, nothing told
  EXPECT_TRUE(host->of(WM_MEASUREITEM).empty());
}

TEST_F(KitControlsTest, AScrollBarControlTellsItsParentAndMovesOnlyWhenTold) {
  auto* host = show(new HOST_WINDOW);
  HWND bar = CreateWindowA("ScrollBar", nullptr, WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 100, 200, 16, host->screen_id,
                           reinterpret_cast<HMENU>(kBarId), nullptr, nullptr);
  ASSERT_TRUE(SetScrollRange(bar, SB_CTL, 0, 100, TRUE));
  EXPECT_EQ(SetScrollPos(bar, SB_CTL, 50, TRUE), 0);
  display.update();
  auto codes = [&] {
    std::vector<std::pair<WORD, WORD>> out;
    for (const HOST_WINDOW::MESSAGE& m : host->of(WM_HSCROLL)) {
      EXPECT_EQ(reinterpret_cast<HWND>(m.lParam), bar);
      out.emplace_back(LOWORD(m.wParam), HIWORD(m.wParam));
    }
    host->messages.clear();
    return out;
  };
  using CODES = std::vector<std::pair<WORD, WORD>>;
  run("click " + at(bar, 195, 8));  // the right arrow
  EXPECT_EQ(codes(), (CODES{{SB_LINERIGHT, 0}, {SB_ENDSCROLL, 0}}));
  run("click " + at(bar, 20, 8));  // the track left of the thumb
  EXPECT_EQ(codes(), (CODES{{SB_PAGELEFT, 0}, {SB_ENDSCROLL, 0}}));
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);  // nobody moved it
  // Dragging the thumb: it follows the pointer, the parent hears each place and where it ended.
  RECT r;
  GetWindowRect(bar, &r);
  int thumb = -1;
  for (int x = r.left + 20; x < r.right - 20 && thumb < 0; ++x) {
    if (pixel(host, x - host->screen_region().left, r.top + 8 - host->screen_region().top) == 0xC0C0C0u) thumb = x;
  }
  ASSERT_GT(thumb, 0);
  run("press " + std::to_string(thumb + 3) + " " + std::to_string(r.top + 8));
  run("move " + std::to_string(thumb + 33) + " " + std::to_string(r.top + 8));
  run("release " + std::to_string(thumb + 33) + " " + std::to_string(r.top + 8));
  const CODES drag = codes();
  ASSERT_EQ(drag.size(), 3u);
  EXPECT_EQ(drag[0].first, SB_THUMBTRACK);
  EXPECT_GT(drag[0].second, 50);
  EXPECT_EQ(drag[1], (std::pair<WORD, WORD>{SB_THUMBPOSITION, drag[0].second}));
  EXPECT_EQ(drag[2].first, SB_ENDSCROLL);
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);
  SetFocus(bar);
  run("key Home");
  EXPECT_EQ(codes(), (CODES{{SB_LEFT, 0}, {SB_ENDSCROLL, 0}}));
  // A vertical one reports as WM_VSCROLL.
  HWND vertical = CreateWindowA("SCROLLBAR", nullptr, WS_CHILD | WS_VISIBLE | SBS_VERT, 250, 10, 16, 100,
                                host->screen_id, reinterpret_cast<HMENU>(10), nullptr, nullptr);
  SetScrollRange(vertical, SB_CTL, 0, 10, TRUE);
  display.update();
  run("click " + at(vertical, 8, 95));
  ASSERT_EQ(host->of(WM_VSCROLL).size(), 2u);
  EXPECT_EQ(LOWORD(host->of(WM_VSCROLL)[0].wParam), SB_LINEDOWN);
}

TEST_F(KitControlsTest, AStaticShowsItsTextOnTheBrushItsParentChoosesAndGoesWhenDestroyed) {
  auto* host = show(new HOST_WINDOW);
  HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, RGB(255, 255, 0));
  host->answer = [&](UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m != WM_CTLCOLORSTATIC) return std::nullopt;
    SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
    return reinterpret_cast<LRESULT>(hatch);
  };
  const int children = host->Count();
  HWND tip = CreateWindowExA(0, "Static", "PromptHelp", WS_CHILD | WS_BORDER | SS_CENTER, 0, 0, 150, 20,
                             host->screen_id, nullptr, nullptr, nullptr);
  ASSERT_NE(kit_native::object(tip), nullptr);
  EXPECT_EQ(host->Count(), children + 1);
  EXPECT_FALSE(IsWindowVisible(tip));  // made without WS_VISIBLE
  EXPECT_EQ(GetParent(tip), host->screen_id);
  MoveWindow(tip, 20, 30, 150, 20, TRUE);
  SetWindowTextA(tip, "Rescan the adapter");
  EXPECT_FALSE(ShowWindow(tip, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(tip));
  display.update();
  const UI_REGION area = on_surface(kit_native::object(tip));
  EXPECT_EQ(area.Width(), 150);
  EXPECT_EQ(area.left, host->client_origin().column + 20);
  EXPECT_GT(count_pixels(host, area, kYellow), 50);  // the hatch
  int ink = 0;                                       // the text's dark pixels
  for (int y = area.top + 2; y < area.bottom - 1; ++y) {
    for (int x = area.left + 2; x < area.right - 1; ++x) ink += (pixel(host, x, y) & 0xF0F0F0) == 0;
  }
  EXPECT_GT(ink, 40);
  EXPECT_EQ(pixel(host, area.left, area.top), 0x000000u);  // the border
  char text[32];
  EXPECT_EQ(GetWindowTextA(tip, text, sizeof text), 18);
  ShowWindow(tip, SW_HIDE);
  display.update();
  EXPECT_EQ(count_pixels(host, area, kYellow), 0);
  EXPECT_TRUE(DestroyWindow(tip));
  EXPECT_FALSE(IsWindow(tip));
  EXPECT_EQ(host->Count(), children);
  EXPECT_FALSE(DestroyWindow(host->screen_id));  // a kit window is not the program's to destroy
  DeleteObject(hatch);
}

TEST_F(KitControlsTest, ACaptureTakesThePointerWhereverItGoesUntilReleased) {
  auto* w = new RECORDING_WINDOW(0, 0, 30, 6);
  auto* button = new MOUSE_RECORDER;
  w->AddChild(button);
  show(w);
  auto* other = show(new RECORDING_WINDOW(60, 20, 20, 6));
  RECT r;
  GetWindowRect(button->screen_id, &r);
  EXPECT_EQ(SetCapture(button->screen_id), nullptr);
  EXPECT_EQ(GetCapture(), button->screen_id);
  // Beside the button, over the other window, and where there is no window at all.
  RECT o;
  GetWindowRect(other->screen_id, &o);
  run("move " + std::to_string(r.right + 40) + " " + std::to_string(r.top));
  run("move " + std::to_string(o.left + 5) + " " + std::to_string(o.top + 30));
  run("move 1000 760");
  ASSERT_EQ(button->seen.size(), 3u);
  EXPECT_EQ(button->seen[0], (std::pair<UINT, int>{WM_MOUSEMOVE, r.right - r.left + 40}));
  EXPECT_EQ(button->seen[1].second, o.left + 5 - r.left);
  EXPECT_EQ(button->seen[2].second, 1000 - r.left);
  EXPECT_TRUE(ReleaseCapture());
  run("move " + std::to_string(r.right + 40) + " " + std::to_string(r.top));
  EXPECT_EQ(button->seen.size(), 3u);
  // The capture goes with its object.
  SetCapture(button->screen_id);
  w->RemoveChild(button);
  delete button;
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(KitControlsTest, TheButtonStateIsKnownWhileTheButtonIsDown) {
  show(new RECORDING_WINDOW(0, 0, 30, 6));
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
  run("press 50 50");
  EXPECT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
  EXPECT_EQ(GetAsyncKeyState(VK_RBUTTON), 0);
  run("release 50 50");
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON), 0);
}

bool two_by_two(HINSTANCE, const char* name, UI_PICTURE& picture) {
  if (std::string(name) != "#101" && std::string(name) != "drag") return false;
  picture.set(2, 2, {0, 15, kTransparentIndex, 0});
  return true;
}

TEST_F(KitControlsTest, PointerShapesReachTheDisplayAndTheProgramsOwnComeFromItsPictures) {
  kitResourceLoader = two_by_two;
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  HCURSOR no = LoadCursorA(nullptr, IDC_NO);
  HCURSOR drag = LoadCursorA(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCEA(101));
  EXPECT_EQ(LoadCursorA(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCEA(102)), nullptr);
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(kit_native::cursor_kind(wait), 32514);
  EXPECT_EQ(kit_native::cursor_kind(drag), 0);
  SetCursor(no);
  EXPECT_EQ(headless().pointer_shape().system, 32648);
  EXPECT_EQ(SetCursor(drag), no);
  EXPECT_EQ(headless().pointer_shape().system, 0);
  ASSERT_NE(headless().pointer_shape().picture, nullptr);
  EXPECT_EQ(headless().pointer_shape().picture->width(), 2);
  EXPECT_TRUE(DestroyCursor(drag));  // in use: the arrow comes back
  EXPECT_EQ(headless().pointer_shape().system, 32512);
  EXPECT_TRUE(DestroyCursor(wait));  // a system shape stays
  EXPECT_EQ(LoadCursorA(nullptr, IDC_WAIT), wait);
  kitResourceLoader = nullptr;
}

}  // namespace

namespace {

// The demonstration's list box as a tree of the console uses it: rows drawn by the host, sideways scrolling through
// a scroll bar control, and a popup on a right click that the host opens when it hears of the press.
TEST_F(KitControlsTest, TheDemonstrationsListScrollsSidewaysAndOpensItsPopupOnARightClick) {
  std::vector<std::pair<std::string, int>> reports;
  UIW_WINDOW* w =
      make_controls_window([&](const char* what, int value, const char*) { reports.emplace_back(what, value); });
  show(w);
  HWND list = nullptr, bar = nullptr;
  for (auto* o = w->First(); o; o = o->Next()) {
    auto* object = static_cast<UI_WINDOW_OBJECT*>(o);
    if (dynamic_cast<LIST_BOX_CONTROL*>(object)) list = object->screen_id;
    if (dynamic_cast<SCROLL_BAR_CONTROL*>(object)) bar = object->screen_id;
  }
  ASSERT_NE(list, nullptr);
  ASSERT_NE(bar, nullptr);
  const UI_REGION rows = on_surface(kit_native::object(list));
  const int red_before = count_pixels(w, rows, 0xFF0000);
  ASSERT_GT(red_before, 0);  // the marks of rows 0 and 3
  RECT r;
  GetWindowRect(bar, &r);
  run("click " + std::to_string(r.right - 4) + " " + std::to_string(r.top + 4));  // one step right
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 1);
  int moved = 0;  // the marks now start ten pixels further left
  for (int y = rows.top; y <= rows.bottom; ++y) moved += pixel(w, rows.left + 5, y) == 0xFF0000u;
  EXPECT_GT(moved, 0);
  run("click " + at(list, 60, 2 * 18 + 5));
  EXPECT_EQ(reports.back(), (std::pair<std::string, int>{"row", 2}));
  headless().script("menu Rebuild\n");
  run("rclick " + at(list, 60, 3 * 18 + 5));
  EXPECT_EQ(reports.back(), (std::pair<std::string, int>{"command", static_cast<int>(DEMO_MENU_REBUILD)}));
  EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);  // a right click selects nothing
}

}  // namespace
