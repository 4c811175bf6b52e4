// Popup menus made with the Win32 menu calls and shown with TrackPopupMenu, and the kit's own menus' highlight,
// keys and text changes.
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/test/kit_fixture.h"

namespace {

constexpr EVENT_TYPE kOpenMenu = 20500;
constexpr UINT kRebuild = 21020, kFail = 21010, kFormat = 21041, kCheck = 21044;

// A window that opens a drive popup when asked, the way the console's main window does, and notes what it saw.
class POPUP_OWNER : public HOST_WINDOW {
 public:
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.type != kOpenMenu) return HOST_WINDOW::HandleEvent(event);
    menu = CreatePopupMenu();
    sub = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING | MF_DISABLED, 0, "Drive 1:3");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, kRebuild, "&Rebuild");
    AppendMenuA(menu, MF_STRING | MF_GRAYED, kFail, "Fail drive");
    AppendMenuA(sub, MF_STRING, kFormat, "Format");
    AppendMenuA(sub, MF_STRING, kCheck, "Check");
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<uintptr_t>(sub), "Tools");
    open = kit_native::tracked_menu() != nullptr;  // none before
    answered = TrackPopupMenu(menu, flags, x, y, 0, screen_id, nullptr);
    commands_at_return = of(WM_COMMAND).size();
    DestroyMenu(menu);
    return event.type;
  }
  HMENU menu = nullptr;
  HMENU sub = nullptr;
  UINT flags = TPM_RIGHTBUTTON;
  int x = 0, y = 0;
  bool open = false;
  BOOL answered = -1;
  size_t commands_at_return = 99;
};

class KitPopupMenuTest : public KitTest {
 protected:
  void SetUp() override {
    owner = show(new POPUP_OWNER);
    RECT r;
    GetWindowRect(owner->screen_id, &r);
    owner->x = r.left + 60;
    owner->y = r.top + 60;
  }
  // Opens the popup and answers it with the script lines; answers the choices posted to the owner.
  std::vector<WPARAM> track(const std::string& script) {
    headless().script(script);
    owner->messages.clear();
    queue.PutEvent(UI_EVENT(kOpenMenu), Q_END);
    pump();
    std::vector<WPARAM> chosen;
    for (const auto& m : owner->of(WM_COMMAND)) chosen.push_back(m.wParam);
    return chosen;
  }
  POPUP_OWNER* owner = nullptr;
};

TEST_F(KitPopupMenuTest, TheChoiceArrivesAsACommandAfterTrackPopupMenuHasReturned) {
  EXPECT_EQ(track("menu Rebuild\n"), std::vector<WPARAM>{kRebuild});
  EXPECT_EQ(owner->answered, TRUE);
  EXPECT_EQ(owner->commands_at_return, 0u);
  EXPECT_FALSE(owner->open);
  EXPECT_EQ(kit_native::tracked_menu(), nullptr);
  // The sub-menu opens from its item and its items are chosen by id; the menus went with DestroyMenu.
  EXPECT_EQ(track("menu Tools\nmenu 21044\n"), std::vector<WPARAM>{kCheck});
  EXPECT_EQ(GetMenuItemCount(owner->menu), -1);
  EXPECT_EQ(GetMenuItemCount(owner->sub), -1);
  // A greyed item, the title and separators cannot be chosen; closing chooses nothing.
  EXPECT_TRUE(track("menu Fail drive\nmenu Drive 1:3\nmenu -\n").empty());
  EXPECT_EQ(owner->answered, TRUE);
  // With TPM_RETURNCMD the id is the answer and nothing is posted.
  owner->flags = TPM_RETURNCMD;
  EXPECT_TRUE(track("menu Tools\nmenu Format\n").empty());
  EXPECT_EQ(owner->answered, static_cast<BOOL>(kFormat));
}

TEST_F(KitPopupMenuTest, KeysWalkTheItemsThatCanBeChosenAndEscapeClosesWithoutAChoice) {
  // Down skips the title and the greyed item; Return on the sub-menu's item opens it.
  EXPECT_EQ(track("key Down\nkey Down\nkey Return\nkey Down\nkey Return\n"), std::vector<WPARAM>{kFormat});
  EXPECT_TRUE(track("key Down\nkey Escape\n").empty());
  EXPECT_EQ(owner->answered, TRUE);
}

TEST_F(KitPopupMenuTest, APressOutsideClosesTheMenuAndIsTakenWhileTimersGoOn) {
  auto* below = new MOUSE_RECORDER(40, 12, 8);
  owner->AddChild(below);
  display.update();
  RECT r;
  GetWindowRect(below->screen_id, &r);
  SetTimer(owner->screen_id, 1, 100, nullptr);
  EXPECT_TRUE(track("wait 350\npress " + std::to_string(r.left + 3) + " " + std::to_string(r.top + 3) + "\n").empty());
  EXPECT_GE(owner->ticks, 3);
  KillTimer(owner->screen_id, 1);
  EXPECT_TRUE(below->seen.empty());  // the press that closed the menu went no further
  run("release " + std::to_string(r.left + 3) + " " + std::to_string(r.top + 3));
  run("click " + std::to_string(r.left + 3) + " " + std::to_string(r.top + 3));
  EXPECT_EQ(below->seen.size(), 3u);  // with the menu gone, presses arrive again
}

TEST(PlacePopup, OpensTheUsualWayWhereItFitsElseTheOtherWayElseInsideTheBounds) {
  const UI_REGION bounds{0, 0, 99, 79};
  // A point (the usual corner and the other end alike), and a sub-menu's item at x 60-79, y 50-59.
  const POPUP_ANCHOR point{{70, 60}, {70, 60}}, item{{77, 50}, {63, 60}};
  struct CASE {
    POPUP_ANCHOR anchor;
    int width, height;
    UI_REGION placed;
  };
  const CASE cases[] = {
      {point, 20, 10, {70, 60, 89, 69}},   // room right and below
      {point, 40, 10, {30, 60, 69, 69}},   // none right: to the left, ending at the point
      {point, 20, 30, {70, 30, 89, 59}},   // none below: upward
      {point, 40, 30, {30, 30, 69, 59}},   // both
      {point, 80, 70, {20, 10, 99, 79}},   // fits neither way: moved inside
      {point, 120, 10, {0, 60, 119, 69}},  // wider than the bounds: from their left edge
      {item, 20, 20, {77, 50, 96, 69}},    // right of the item, level with it
      {item, 30, 45, {33, 15, 62, 59}},    // left of it, ending level with its bottom
  };
  for (const CASE& c : cases) {
    EXPECT_EQ(place_popup(bounds, c.width, c.height, c.anchor), c.placed) << c.width << "x" << c.height;
  }
}

TEST_F(KitPopupMenuTest, AMenuAndItsSubMenuNearTheEdgesOpenUpwardOrToTheLeftWhollyInsideTheWindow) {
  RECT r;
  GetWindowRect(owner->screen_id, &r);
  const int width = owner->screen_region().Width(), height = owner->screen_region().Height();
  // Seen from a timer while the menus are open: the popup and its sub-menu on the window's surface.
  std::optional<UI_REGION> seen, seen_sub, seen_item;
  owner->answer = [&](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    UIW_POP_UP_MENU* menu = kit_native::tracked_menu();
    UIW_POP_UP_MENU* sub = UIW_POP_UP_MENU::from(owner->sub);
    if (m == WM_TIMER && menu && sub && sub->is_open()) {
      seen = on_surface(menu);
      seen_sub = on_surface(sub);
      seen_item = on_surface(sub->parent);
    }
    return std::nullopt;
  };
  struct CASE {
    int x, y;  // on the window's surface
    bool leftward, upward;
  };
  const CASE cases[] = {{20, 30, false, false},
                        {width - 5, height - 5, true, true},
                        {width - 5, 30, true, false},
                        {20, height - 5, false, true}};
  SetTimer(owner->screen_id, 2, 50, nullptr);
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    owner->x = r.left + c.x;
    owner->y = r.top + c.y;
    seen.reset();
    track("menu Tools\nwait 100\nmenu -\n");
    ASSERT_TRUE(seen && seen_sub && seen_item);
    for (const UI_REGION& on : {*seen, *seen_sub}) {
      EXPECT_EQ(on.Intersect({0, 0, width - 1, height - 1}), on);  // never cut
    }
    // The popup starts or ends at the point; the sub-menu lies beside its item on the same side.
    EXPECT_EQ(c.leftward ? seen->right + 1 : seen->left, c.x);
    EXPECT_EQ(c.upward ? seen->bottom + 1 : seen->top, c.y);
    if (c.leftward) {
      EXPECT_LT(seen_sub->left, seen->left);
    } else {
      EXPECT_GT(seen_sub->right, seen->right);
    }
    EXPECT_EQ(c.upward ? seen_sub->bottom : seen_sub->top, c.upward ? seen_item->bottom : seen_item->top);
  }
  KillTimer(owner->screen_id, 2);
}

TEST_F(KitPopupMenuTest, MenusAreReadAndChangedByPositionAndByIdWithHandlesNeverReused) {
  HMENU menu = CreatePopupMenu(), sub = CreatePopupMenu(), other = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, kRebuild, "Rebuild");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(sub, MF_STRING | MF_CHECKED, kFormat, "&Format && more");
  AppendMenuA(sub, MF_STRING, kCheck, "Check");
  AppendMenuA(menu, MF_POPUP | MF_GRAYED, reinterpret_cast<uintptr_t>(sub), "Tools");
  EXPECT_FALSE(AppendMenuA(other, MF_POPUP, reinterpret_cast<uintptr_t>(sub), "Again"));  // one place only
  EXPECT_FALSE(AppendMenuA(sub, MF_POPUP, reinterpret_cast<uintptr_t>(menu), "Loop"));
  EXPECT_EQ(GetMenuItemCount(menu), 3);
  EXPECT_EQ(GetMenuItemID(menu, 0), kRebuild);
  EXPECT_EQ(GetMenuItemID(menu, 1), 0u);
  EXPECT_EQ(GetMenuItemID(menu, 2), static_cast<UINT>(-1));
  EXPECT_EQ(GetSubMenu(menu, 2), sub);
  EXPECT_EQ(GetMenuState(menu, 2, MF_BYPOSITION), MF_GRAYED | MF_DISABLED | MF_POPUP | (2u << 8));
  EXPECT_EQ(GetMenuState(menu, kFormat, MF_BYCOMMAND), MF_CHECKED);  // found in the sub-menu
  char text[32];
  EXPECT_EQ(GetMenuStringA(menu, kFormat, text, sizeof text, MF_BYCOMMAND), 13);
  EXPECT_STREQ(text, "Format & more");
  EXPECT_EQ(CheckMenuItem(menu, kFormat, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(EnableMenuItem(menu, kCheck, MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
  EXPECT_TRUE(DeleteMenu(menu, kCheck, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(sub), 1);
  EXPECT_FALSE(DeleteMenu(menu, kCheck, MF_BYCOMMAND));
  // A sub-menu destroyed by itself leaves its item with an empty one; the rest goes with its menu.
  EXPECT_TRUE(DestroyMenu(sub));
  EXPECT_EQ(GetMenuItemCount(menu), 3);
  EXPECT_EQ(GetSubMenu(menu, 2), nullptr);
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_FALSE(DestroyMenu(menu));
  HMENU fresh = CreatePopupMenu();
  EXPECT_NE(fresh, menu);
  AppendMenuA(fresh, MF_STRING | MF_DISABLED, 0, "Title");  // not chosen, not grey
  EXPECT_EQ(GetMenuState(fresh, 0, MF_BYPOSITION), MF_DISABLED);
  DeleteMenu(fresh, 0, MF_BYPOSITION);
  EXPECT_EQ(GetMenuItemCount(menu), -1);
  EXPECT_FALSE(TrackPopupMenu(fresh, 0, 0, 0, 0, nullptr, nullptr));  // nothing in it, no owner
  DestroyMenu(fresh);
  DestroyMenu(other);
}

TEST_F(KitTest, AKitMenuHighlightsTheItemUnderThePointerAndTakesNewTexts) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 10);
  auto* bar = new UIW_PULL_DOWN_MENU;
  auto* options = new UIW_PULL_DOWN_ITEM("Options");
  options->ObjectName("OPTIONS");
  auto* sound =
      new UIW_POP_UP_ITEM("Speaker on", MNIF_NO_FLAGS, BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS, nullptr, 15090);
  sound->ObjectName("SPEAKER_SOUND");
  options->menu->AddChild(sound);
  options->menu->AddChild(
      new UIW_POP_UP_ITEM("Balloon help", MNIF_NO_FLAGS, BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS, nullptr, 15091));
  bar->AddChild(options);
  w->AddChild(bar);
  show(w);
  run("click OPTIONS");
  ASSERT_TRUE(options->menu->is_open());
  EXPECT_EQ(options->menu->highlighted(), nullptr);
  run("move SPEAKER_SOUND");
  EXPECT_EQ(options->menu->highlighted(), sound);
  EXPECT_GT(count_pixels(w, on_surface(sound), 0x000080), 100);  // drawn in the selection colour
  run("key Down");
  EXPECT_NE(options->menu->highlighted(), sound);
  // A new text (the console's toggles) shows the next time the menu opens, at its width.
  run("key Escape");
  sound->Request(REQ_SET_TEXT, const_cast<char*>("Speaker off, quiet please"));
  EXPECT_STREQ(w->Find("SPEAKER_SOUND")->text_of(), "Speaker off, quiet please");
  run("click OPTIONS");
  EXPECT_GE(sound->true_region.Width(), kit_font(FNT_DIALOG_FONT).text_width("Speaker off, quiet please"));
  auto values = run("key Return", [](const UI_EVENT& e) { return e.type == 15090 || e.type == 15091; });
  EXPECT_TRUE(values.empty());  // nothing highlighted after opening: Return chooses nothing
  run("key Up");
  values = run("key Return", [](const UI_EVENT& e) { return e.type == 15090 || e.type == 15091; });
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].type, 15091);
}

}  // namespace

namespace {

TEST_F(KitTest, AMenuWhoseWindowGoesAwayEndsItsLoopWithoutAChoice) {
  auto* owner = show(new HOST_WINDOW(2, 2, 30, 10));
  auto* killer = show(new HOST_WINDOW(40, 2, 10, 4));
  killer->answer = [&](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_TIMER && owner) {
      UI_EVENT close(EV_CLOSE);
      close.windowObject = owner;
      manager.HandleEvent(close);  // removed and deleted while its menu is open
      owner = nullptr;
    }
    return std::nullopt;
  };
  SetTimer(killer->screen_id, 1, 50, nullptr);
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, 21020, "Rebuild");
  RECT r;
  GetWindowRect(owner->screen_id, &r);
  const HWND handle = owner->screen_id;
  headless().script("wait 200\n");
  EXPECT_TRUE(TrackPopupMenu(menu, TPM_RIGHTBUTTON, r.left + 20, r.top + 40, 0, handle, nullptr));
  KillTimer(killer->screen_id, 1);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(kit_native::tracked_menu(), nullptr);
  EXPECT_EQ(GetMenuItemCount(menu), 1);  // the menu is the program's, still there to destroy
  EXPECT_TRUE(DestroyMenu(menu));
  EXPECT_TRUE(pump([](const UI_EVENT& e) { return e.is_raw(WM_COMMAND); }).empty());
}

}  // namespace
