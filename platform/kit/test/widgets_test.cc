/*
 * Checks the kit's controls as a user meets them: a test builds a window, names the controls, adds
 * them, shows the window and then feeds script lines to run(). Scripts find controls by object
 * name, so the names must be set before the first click. Results are read from two sides, the
 * control's own state and the events that run() returns for a predicate. That separates values
 * posted to the queue from those a control handles itself.
 */
#include <gtest/gtest.h>

#include "platform/kit/demo/demo_window.h"
#include "platform/kit/test/kit_fixture.h"

namespace {

using KitWidgetTest = KitTest;

// Returns the same pointer with its own type, so a control can be named inside an AddChild call
// and still be kept as its derived class.
template <typename T>
T* named(T* o, const char* name) {
  o->ObjectName(name);
  return o;
}

// Accepts 20000 up to 29999. Tests whose values lie outside, such as the menu's 19501, bring their
// own predicate.
bool is_value(const UI_EVENT& e) {
  return e.type >= 20000 && e.type < 30000;
}

TEST_F(KitWidgetTest, APressedButtonDeliversItsValueAtTheEndOfTheQueue) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 10);
  auto* b = named(new UIW_BUTTON(1, 1, 12, "Press", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, 20001), "BTN");
  w->AddChild(b);
  show(w);
  queue.PutEvent(UI_EVENT(20999), Q_END);  // already waiting: the value comes after it
  auto values = run("click BTN", is_value);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].type, 20999);
  EXPECT_EQ(values[1].type, 20001);
  EXPECT_EQ(values[1].windowObject, b);
  // The request writes through the pointer, so the variable must have the type the button stores
  // its value in.
  int value = 0;
  b->Request(REQ_GET_VALUE, &value);
  EXPECT_EQ(value, 20001);
  // A press that ends outside the button does nothing; Space on the focused button presses it.
  RECT r;
  GetWindowRect(b->screen_id, &r);
  // Press and release are sent apart so the pointer can leave the button in between. The press
  // alone gives the button the focus, which the Space key below relies on.
  run("press BTN");
  EXPECT_TRUE(run("release " + std::to_string(r.right + 20) + " " + std::to_string(r.top), is_value).empty());
  EXPECT_EQ(w->focus(), b);
  EXPECT_EQ(run("key Space", is_value).size(), 1u);
  // A greyed button sends nothing.
  b->flags |= WOF_NON_SELECTABLE;
  // Writing to flags only changes the field; this request makes the object act on the new value.
  b->Request(REQ_FLAGS_CHANGED);
  EXPECT_TRUE(run("click BTN", is_value).empty());
}

TEST_F(KitWidgetTest, CheckBoxesToggleAndRadioButtonsExcludeEachOther) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 12);
  auto* check = named(new UIW_BUTTON(1, 1, 10, "Check", BTF_CHECK_BOX, WOF_NO_FLAGS), "CHECK");
  auto* group = new UIW_GROUP(1, 3, 20, 5, "Access");
  auto* all = named(new UIW_BUTTON(1, 0, 12, "All", BTF_RADIO_BUTTON, WOF_NO_FLAGS), "ACCESS_ALL_ACCESS");
  auto* view = named(new UIW_BUTTON(1, 1, 12, "View", BTF_RADIO_BUTTON, WOF_NO_FLAGS), "ACCESS_VIEW_ONLY");
  // Selected before it is added, so the group starts with one choice made and the click on the
  // other button has something to clear.
  all->status |= WOS_SELECTED;
  group->AddChild(all);
  group->AddChild(view);
  w->AddChild(check);
  w->AddChild(group);
  show(w);
  run("click CHECK");
  EXPECT_TRUE(check->status & WOS_SELECTED);
  run("click CHECK");
  EXPECT_FALSE(check->status & WOS_SELECTED);
  run("click ACCESS_VIEW_ONLY");
  EXPECT_TRUE(view->status & WOS_SELECTED);
  EXPECT_FALSE(all->status & WOS_SELECTED);
  run("click ACCESS_VIEW_ONLY");
  EXPECT_TRUE(view->status & WOS_SELECTED);  // a radio button stays selected
}

// A combo box of the console's kind: its handler gets the items' values.
class RECORDING_COMBO : public UIW_COMBO_BOX {
 public:
  RECORDING_COMBO() : UIW_COMBO_BOX(2, 0, 16, 4, nullptr, WNF_NO_SCROLL | WNF_BITMAP_CHILDREN, WOF_VIEW_ONLY) {}
  // Takes value 25120 for itself and returns without calling the base class, which is what keeps
  // the value out of the queue. Everything else, including the raw WM_COMMAND it counts, goes on
  // to the base class so the list still opens and closes.
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    // The notification code is in the high word of wParam; the comparison adds 1 for a drop-down
    // and 0 for other notifications.
    if (event.is_raw(WM_COMMAND)) dropdowns += HIWORD(event.message.wParam) == CBN_DROPDOWN;
    if (event.type == 25120) {
      // The combo box has already made the item current when the value arrives, so current_text()
      // is the new choice.
      chosen.push_back(current_text());
      chosen_objects.push_back(event.windowObject);
      return event.type;
    }
    return UIW_COMBO_BOX::HandleEvent(event);
  }
  int dropdowns = 0;
  std::vector<std::string> chosen;
  std::vector<UI_WINDOW_OBJECT*> chosen_objects;
};

TEST_F(KitWidgetTest, ChoosingAComboItemDeliversItsValueToTheCombosOwnHandler) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 12);
  auto* combo = named(new RECORDING_COMBO, "SERVER_COMBO");
  for (const char* server : {"alpha", "beta", "gamma"}) {
    combo->AddChild(named(new UIW_BUTTON(0, 0, 0, server, 0x260, WOF_NO_FLAGS, nullptr, 25120), server));
  }
  combo->AddChild(new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, 0x224));
  combo->set_current(0);
  w->AddChild(combo);
  show(w);
  EXPECT_STREQ(combo->current_text(), "alpha");
  EXPECT_EQ(combo->list->Count(), 3);  // the scroll bar is the list's support object, not an item
  auto posted = run("click SERVER_COMBO", is_value);
  EXPECT_EQ(combo->dropdowns, 1);
  EXPECT_TRUE(combo->list_open());
  // The predicate would catch the value if it were posted, so an empty result shows that it was
  // not.
  posted = run("click beta", [](const UI_EVENT& e) { return e.type == 25120; });
  EXPECT_TRUE(posted.empty());  // not through the queue: straight to the combo box
  ASSERT_EQ(combo->chosen, std::vector<std::string>{"beta"});
  EXPECT_EQ(combo->chosen_objects[0], combo->list->child(1));
  EXPECT_EQ(combo->current_index(), 1);
  EXPECT_FALSE(combo->list_open());
  EXPECT_TRUE(w->seen.empty() || std::count(w->seen.begin(), w->seen.end(), 25120) == 0);
  // An emptied combo box has no current item: the pointer is null and the index -1, and callers
  // must allow for both.
  combo->delete_items();
  EXPECT_EQ(combo->current(), nullptr);
  EXPECT_EQ(combo->current_index(), -1);
}

TEST_F(KitWidgetTest, AComboBoxWithoutAHandlerOfItsOwnPassesAChosenItemsValueToTheQueue) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 12);
  auto* combo = named(new UIW_COMBO_BOX(2, 0, 16, 4), "SLOTS");
  for (const char* slot : {"slot0", "slot1"}) {
    // Both slots send the same value, so a receiver can tell them apart only by the event's
    // windowObject.
    combo->AddChild(named(new UIW_BUTTON(0, 0, 0, slot, 0x261, WOF_NO_FLAGS, nullptr, 25005), slot));
  }
  combo->AddChild(named(new UIW_BUTTON(0, 0, 0, "silent", 0x260, WOF_NO_FLAGS, nullptr, 0), "silent"));
  w->AddChild(combo);
  show(w);
  run("click SLOTS");
  auto posted = run("click slot1", [](const UI_EVENT& e) { return e.type == 25005; });
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].windowObject, combo->list->child(1));
  EXPECT_EQ(combo->current_index(), 1);
  run("click SLOTS");
  EXPECT_TRUE(run("click silent", is_value).empty());  // an item without a value sends nothing
  EXPECT_EQ(combo->current_index(), 2);
}

// An item made current while the list is closed (one row high) must not leave the items above it out of reach when
// it opens.
TEST_F(KitWidgetTest, ADropDownOpensOnItsFirstItemsWithTheCurrentOneInViewAndScrollsWhenTheyDoNotFit) {
  // The expected top is the smallest index that keeps the current item in view: current - rows +
  // 1, but not below 0. With four rows, item 6 gives 6 - 4 + 1 = 3, while item 1 would give -2 and
  // so stays at 0.
  struct Case {
    int items, rows, window_lines, current;
    int top;  // the first item shown once open
    bool bar;
  } cases[] = {
      {3, 4, 12, 2, 0, false},  // all fit: none hidden above the current one
      {7, 4, 12, 1, 0, true},
      {7, 4, 12, 6, 3, true},  // the last one current: it shows on the bottom row
      {3, 8, 3, 2, 1, true},   // the window ends before eight rows: the list ends with it and scrolls
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.items << " items, " << c.rows << " rows, current " << c.current);
    auto* w = new RECORDING_WINDOW(0, 0, 40, c.window_lines);
    auto* combo = named(new UIW_COMBO_BOX(2, 0, 16, c.rows), "LEVELS");
    for (int i = 0; i < c.items; ++i) {
      const std::string name = "item" + std::to_string(i);
      combo->AddChild(named(new UIW_BUTTON(0, 0, 0, name.c_str(), BTF_NO_3D), name.c_str()));
    }
    w->AddChild(combo);
    show(w);
    combo->set_current(c.current);
    run("click LEVELS");
    ASSERT_TRUE(combo->list_open());
    UIW_VT_LIST* list = combo->list;
    EXPECT_EQ(list->top_index(), c.top);
    EXPECT_LE(list->top_index(), c.current);
    EXPECT_LT(c.current, list->top_index() + list->visible_rows());
    // The list's bottom edge counts from its drawing origin, so the two are added before comparing
    // with the window's last line, which is its height less one.
    EXPECT_LE(list->drawing_origin().line + list->true_region.bottom, w->screen_region().Height() - 1)
        << "the list ends inside the window";
    // The scroll bar is one of the list's support objects, so it is looked for there and not among
    // the items.
    bool has_bar = false;
    for (auto* o = list->support.First(); o; o = o->Next())
      has_bar |= static_cast<UI_WINDOW_OBJECT*>(o)->IsA(ID_SCROLL_BAR);
    EXPECT_EQ(has_bar, c.bar);
    // The first item shown is the one under the mouse in the list's first row.
    const std::string first = "item" + std::to_string(c.top);
    run("click " + first);
    EXPECT_EQ(combo->current_index(), c.top);
    EXPECT_FALSE(combo->list_open());
    // Each case uses the same object names, so the old window must go before the next is built.
    // RemoveWindow does not delete it, hence the delete.
    manager.RemoveWindow(w);
    delete w;
  }
}

TEST_F(KitWidgetTest, ListsKeepCurrentAndSelectedItems) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 14);
  auto* single = named(new UIW_VT_LIST(1, 1, 15, 5), "WRITE_POLICY_LIST");
  auto* multiple = named(new UIW_VT_LIST(20, 1, 15, 5, nullptr, WNF_SELECT_MULTIPLE), "PERF_LIST");
  for (int i = 0; i < 4; ++i) {
    const std::string s = "item" + std::to_string(i), m = "ld" + std::to_string(i);
    single->AddChild(named(new UIW_BUTTON(0, 0, 0, s.c_str(), BTF_NO_3D), s.c_str()));
    // Only these items carry a value and BTF_SEND_MESSAGE, so clicks in the single-choice list
    // post nothing.
    multiple->AddChild(named(
        new UIW_BUTTON(0, 0, 0, m.c_str(), BTF_NO_3D | BTF_SEND_MESSAGE, WOF_NO_FLAGS, nullptr, 20012), m.c_str()));
  }
  w->AddChild(single);
  w->AddChild(multiple);
  show(w);
  run("click item2");
  run("click item1");
  EXPECT_EQ(single->current_index(), 1);
  // Both bits are compared at once: the new item must have both, and item 2, clicked just before,
  // must have lost both.
  EXPECT_EQ(single->child(1)->status & (WOS_CURRENT | WOS_SELECTED), WOS_CURRENT | WOS_SELECTED);
  EXPECT_EQ(single->child(2)->status & (WOS_CURRENT | WOS_SELECTED), 0);
  EXPECT_EQ(run("click ld0", is_value).size(), 1u);
  run("click ld3");
  run("click ld0");
  // Being current and being selected are separate in a multiple-choice list: the second click on
  // ld0 makes it current again but takes its selection away.
  EXPECT_EQ(multiple->current_index(), 0);
  EXPECT_FALSE(multiple->child(0)->status & WOS_SELECTED);  // toggled off again
  EXPECT_TRUE(multiple->child(3)->status & WOS_SELECTED);
  // Keys move the current item of the focused list.
  run("click item1");
  run("key Down");
  EXPECT_EQ(single->current_index(), 2);
  // An item added while the list is shown takes the next row, as wide as the list.
  UI_WINDOW_OBJECT* late = single->AddChild(named(new UIW_BUTTON(0, 0, 0, "item4", BTF_NO_3D), "item4"));
  // Four items precede the new one, so its row starts four row heights down.
  EXPECT_EQ(late->true_region.top, 4 * single->row_height());
  EXPECT_EQ(late->true_region.Height(), single->row_height());
  EXPECT_EQ(late->true_region.Width(), single->child(0)->true_region.Width());
}

TEST_F(KitWidgetTest, AMenuItemClosesTheMenuAndPostsItsValueGreyedItemsDoNothing) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 10);
  w->AddChild(new UIW_BORDER);
  w->AddChild(new UIW_TITLE("Main"));
  auto* bar = new UIW_PULL_DOWN_MENU;
  auto* window_menu = named(new UIW_PULL_DOWN_ITEM("Window"), "WINDOW_MENU");
  auto* rebuild =
      named(new UIW_POP_UP_ITEM("Rebuild", MNIF_NO_FLAGS, BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS, nullptr, 19501),
            "REBUILD_WIN");
  auto* check =
      named(new UIW_POP_UP_ITEM("Check", MNIF_NO_FLAGS, BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS, nullptr, 19502),
            "CHECK_WIN");
  window_menu->menu->AddChild(rebuild);
  // The separator counts as a position of its own: rebuild is 0, the separator 1 and check 2.
  window_menu->menu->AddChild(new UIW_POP_UP_ITEM(nullptr, MNIF_SEPARATOR));
  window_menu->menu->AddChild(check);
  bar->AddChild(window_menu);
  w->AddChild(bar);
  show(w);
  auto menu_value = [](const UI_EVENT& e) { return e.type == 19501 || e.type == 19502; };
  run("click WINDOW_MENU");
  EXPECT_TRUE(window_menu->menu->is_open());
  auto values = run("click REBUILD_WIN", menu_value);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].type, 19501);
  EXPECT_FALSE(window_menu->menu->is_open());
  // Greyed by position, as the console's enable_item does through the item's menu.
  EXPECT_EQ(EnableMenuItem(window_menu->menu->handle(), 2, MF_BYPOSITION | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
  EXPECT_FALSE(check->selectable());
  run("click WINDOW_MENU");
  EXPECT_TRUE(run("click CHECK_WIN", menu_value).empty());
  EXPECT_EQ(EnableMenuItem(window_menu->menu->handle(), 19502, MF_BYCOMMAND | MF_ENABLED),
            static_cast<BOOL>(MF_GRAYED));
  // The menu is not opened again: the click on the greyed item left it open, and the item works as
  // soon as it is enabled.
  EXPECT_EQ(run("click CHECK_WIN", menu_value).size(), 1u);
  // A window pointer passed as a menu handle must be recognised and answered with -1.
  EXPECT_EQ(EnableMenuItem(reinterpret_cast<HMENU>(w), 0, MF_BYPOSITION), -1);  // not a menu
  // Clicking outside an open menu closes it.
  run("click WINDOW_MENU");
  RECT r;
  GetWindowRect(w->screen_id, &r);
  // Ten pixels in from the window's lower right corner is still inside the window but clear of the
  // menu.
  run("click " + std::to_string(r.right - 10) + " " + std::to_string(r.bottom - 10));
  EXPECT_FALSE(window_menu->menu->is_open());
}

// The user function is a plain function without a context argument, so it records into this
// global. The test using it clears it first.
std::vector<std::pair<EVENT_TYPE, int>> g_moves;
// Keeps only calls made for EV_SELECTED, storing the kind of move and the new position from
// data[0]. The call code is returned unchanged.
EVENT_TYPE record_scroll(UI_WINDOW_OBJECT*, UI_EVENT& event, EVENT_TYPE call_code) {
  if (call_code == EV_SELECTED) g_moves.emplace_back(event.type, static_cast<int>(event.data[0]));
  return call_code;
}

TEST_F(KitWidgetTest, ScrollBarMovesReachTheUserFunctionWithTheNewPosition) {
  g_moves.clear();
  auto* w = new RECORDING_WINDOW(0, 0, 40, 8);
  auto* bar = named(new UIW_SCROLL_BAR(1, 1, 30, 1, SBF_HORIZONTAL, WOF_NON_FIELD_REGION), "HSCROLL_OBJECT");
  bar->user_function = record_scroll;
  w->AddChild(bar);
  show(w);
  UI_EVENT set(EV_SCROLL_SET);
  // The position comes first, then the range 0 to 100, the page step 10 and the line step 1. The
  // three clicks below therefore go 30 - 1 = 29, 29 + 1 = 30 and 30 + 10 = 40.
  const intptr_t values[] = {30, 0, 100, 10, 1};
  std::copy(std::begin(values), std::end(values), set.data);
  bar->HandleEvent(set);
  EXPECT_EQ(bar->current, 30);
  EXPECT_TRUE(g_moves.empty());  // setting is no move
  RECT r;
  GetWindowRect(bar->screen_id, &r);
  const int y = (r.top + r.bottom) / 2;
  run("click " + std::to_string(r.left + 2) + " " + std::to_string(y));    // left arrow
  run("click " + std::to_string(r.right - 3) + " " + std::to_string(y));   // right arrow
  // This point is left of the right arrow but beyond the thumb, so it counts as a page and not as
  // a line.
  run("click " + std::to_string(r.right - 25) + " " + std::to_string(y));  // track right of the thumb
  ASSERT_EQ(g_moves.size(), 3u);
  EXPECT_EQ(g_moves[0], std::make_pair(EV_SCROLL_LINE_UP, 29));
  EXPECT_EQ(g_moves[1], std::make_pair(EV_SCROLL_LINE_DOWN, 30));
  EXPECT_EQ(g_moves[2], std::make_pair(EV_SCROLL_PAGE_DOWN, 40));
  bar->move(EV_SCROLL_PAGE_DOWN, 1000);
  EXPECT_EQ(bar->current, 100);  // clamped into the range
}

TEST_F(KitWidgetTest, StringsAreEditedByTheKeyboardWithinTheirLimit) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 8);
  auto* password = named(new UIW_STRING(1, 1, 12, "old", 6, STF_PASSWORD), "STR_PASSWD");
  auto* view_only = named(new UIW_STRING(1, 2, 12, "fixed", -1, STF_NO_FLAGS, WOF_BORDER | WOF_VIEW_ONLY), "FIXED");
  w->AddChild(password);
  w->AddChild(view_only);
  show(w);
  run("click STR_PASSWD");
  run("type secret!");  // auto-clear replaces the text; the limit cuts at six characters
  EXPECT_STREQ(password->text_of(), "secret");
  // Backspace leaves "secre", and x at the start makes six characters again. The text is not
  // cleared this time, because editing has already begun.
  run("key Backspace");
  run("key Home");
  run("type x");
  EXPECT_STREQ(password->text_of(), "xsecre");
  EXPECT_STREQ(static_cast<const char*>(password->Request(REQ_GET_TEXT)), "xsecre");
  run("click FIXED");
  run("type abc");
  EXPECT_STREQ(view_only->text_of(), "fixed");
  run("key Tab");
  EXPECT_EQ(w->focus(), password);
}

TEST_F(KitWidgetTest, DatesCheckTheirTextInEitherFormat) {
  UIW_DATE us(0, 0, 10, "2/29/2024");
  EXPECT_EQ(us.CheckValue(), 0);
  // Packs the date into one number so a single comparison covers all three parts: 2024 * 10000 + 2
  // * 100 + 29 = 20240229.
  EXPECT_EQ(us.year * 10000 + us.month * 100 + us.day, 20240229);
  // 2023 is not a leap year, so the text has the right form but names no real day.
  us.SetText("2/29/2023");
  EXPECT_EQ(us.CheckValue(), -1);
  UIW_DATE iso(0, 0, 10, nullptr, DTF_ISO_FORMAT);
  iso.set_date(2026, 12, 16);
  EXPECT_STREQ(iso.text_of(), "2026-12-16");
  EXPECT_EQ(iso.CheckValue(), 0);
}

TEST_F(KitWidgetTest, LongTextsScrollByKeysAndTheirScrollBar) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 10);
  std::string log;
  // The last line also ends in a line break, yet 1200 rows are expected: a final break opens no
  // empty row. The text comes to 12090 characters.
  for (int i = 0; i < 1200; ++i) log += "line " + std::to_string(i) + "\r\n";
  auto* text = named(new UIW_TEXT(1, 1, 30, 4, log.c_str()), "LOGTEXT");
  auto* bar = new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION);
  text->AddChild(bar);
  w->AddChild(text);
  show(w);
  EXPECT_GT(log.size(), 8000u);  // the log window's text
  EXPECT_EQ(text->line_count(), 1200);
  EXPECT_STREQ(text->text_of(), log.c_str());
  run("click LOGTEXT");
  run("key PageDown");
  EXPECT_GT(text->top_line(), 0);
  // Field and bar follow each other. Keys move the text and the bar's position is updated; further
  // down, moving the bar scrolls the text.
  EXPECT_EQ(bar->current, text->top_line());
  run("key End");
  EXPECT_EQ(bar->current, bar->maximum);
  bar->move(EV_SCROLL_DRAG_END, 10);
  EXPECT_EQ(text->top_line(), 10);
}

// A log line longer than the field goes on in the rows below it, broken between words; a word longer than a row is
// broken where the row ends; the scroll bar covers the rows. WNF_NO_WRAP keeps one row a line.
TEST_F(KitWidgetTest, TextFieldsWrapLongLinesAtTheirWidth) {
  const std::string battery =
      "Battery: the voltage is low. the temperature is high. it is charging. : Thu Dec 17 07:01:54 2026";
  // Having no space in it, this word can only be broken where a row is full.
  const std::string word(150, 'x');
  const std::string text = battery + "\r\n" + word + "\r\nlast";
  auto* w = new RECORDING_WINDOW(0, 0, 60, 14);
  auto* wrapped = named(new UIW_TEXT(1, 1, 30, 4, text.c_str()), "WRAPPED");
  auto* bar = new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION);
  wrapped->AddChild(bar);
  auto* one_row = new UIW_TEXT(1, 7, 30, 4, text.c_str(), -1, WNF_NO_WRAP);
  w->AddChild(wrapped);
  w->AddChild(one_row);
  show(w);

  const UI_FONT& f = kit_font(wrapped->font);
  const int width = wrapped->wrap_width();
  // These two conditions make the rest meaningful: the field has a usable width, and the battery
  // line is too long for one row.
  ASSERT_GT(width, 100);
  ASSERT_GT(f.text_width(battery), width);
  std::vector<std::string> rows;
  for (int i = 0; i < wrapped->line_count(); ++i) rows.push_back(wrapped->row(i));
  // At least two rows for the battery line, two for the long word and one for the last line.
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows.back(), "last");
  std::string joined, letters;
  // Shared by both loops: the first stops at the first row of the long word and the second carries
  // on from there.
  size_t i = 0;
  for (; i < rows.size() && rows[i][0] != 'x'; ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_LE(f.text_width(rows[i]), width);
    // The space at a break belongs to neither row, so one is put back between rows to rebuild the
    // line.
    joined += (joined.empty() ? "" : " ") + rows[i];
    // A row ends where the next word would not fit.
    if (i + 1 < rows.size() && rows[i + 1][0] != 'x') {
      // If the next row is a single word, find() gives npos and substr() takes the whole row.
      const std::string next_word = rows[i + 1].substr(0, rows[i + 1].find(' '));
      EXPECT_GT(f.text_width(rows[i] + " " + next_word), width);
    }
  }
  EXPECT_GE(i, 2u);
  EXPECT_EQ(joined, battery);  // nothing lost, no word cut, the year shown
  // Stops before the final row, which holds "last" and is not part of the word.
  for (; i + 1 < rows.size(); ++i) {
    EXPECT_LE(f.text_width(rows[i]), width);
    // The word's own final row may be short, so it is left out of the check for full rows.
    if (i + 2 < rows.size()) {
      EXPECT_GT(f.text_width(rows[i] + "x"), width);  // full rows
    }
    letters += rows[i];
  }
  EXPECT_EQ(letters, word);
  run("click WRAPPED");
  run("key End");
  EXPECT_EQ(wrapped->top_line(), bar->maximum);
  // The highest position is the one that puts the last row at the bottom: with 10 rows and room
  // for 4 whole ones it would be 10 - 4 = 6.
  EXPECT_EQ(bar->maximum, wrapped->line_count() - (wrapped->client_area().Height() / f.height));

  EXPECT_EQ(one_row->line_count(), 3);
  EXPECT_EQ(one_row->row(0), battery);
}

// A tab moves the text on to the next stop of 8 average character widths and draws nothing itself.
TEST_F(KitWidgetTest, TabsInATextFieldMoveToTheNextStop) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 6);
  auto* text = new UIW_TEXT(1, 1, 30, 3, "i\tH", -1, WNF_NO_FLAGS, WOF_NO_FLAGS);
  w->AddChild(text);
  show(w);
  const UI_FONT& f = kit_font(text->font);
  const int stop = 8 * f.average_width;
  const UI_REGION field = on_surface(text);
  const int left = field.left + 2;  // where the rows start
  // From just past the i to one pixel before the tab stop, one row high. With an average width of
  // 7 the stop would be 8 * 7 = 56 pixels from the left.
  const UI_REGION gap{left + f.text_width("i") + 1, field.top, left + stop - 1, field.top + f.height - 1};
  const UI_REGION after{left + stop, field.top, left + stop + f.text_width("H"), field.top + f.height - 1};
  // Every pixel of the gap must be white, while in the region after the stop at least one must not
  // be, since the H is drawn there.
  EXPECT_EQ(count_pixels(w, gap, 0xFFFFFF), gap.Width() * gap.Height());
  EXPECT_LT(count_pixels(w, after, 0xFFFFFF), after.Width() * after.Height());
}

TEST_F(KitWidgetTest, SetImageReplacesThePictureAtItsPresentSize) {
  auto* b = new UIW_BUTTON(1, 1, 6, nullptr, BTF_SEND_MESSAGE | BTF_AUTO_SIZE, WOF_JUSTIFY_CENTER, nullptr, 15018);
  b->picture.set(2, 2, {1, 1, 1, 1});
  // Two bytes more than the 2 by 2 picture needs. Seeing only the four 12s afterwards shows that
  // the size comes from the present picture, not from the data.
  const uint8_t replacement[] = {12, 12, 12, 12, 99, 99};
  b->Request(REQ_SET_IMAGE, const_cast<uint8_t*>(replacement));
  EXPECT_EQ(b->picture.width(), 2);
  EXPECT_EQ(b->picture.pixels(), (std::vector<uint8_t>{12, 12, 12, 12}));
  // This button was not added to a window, so the test still owns it.
  delete b;
}

}  // namespace

namespace {

TEST_F(KitWidgetTest, TheDemonstrationAnswersScriptedClicksThroughItsFrame) {
  std::vector<std::string> reports;
  UIW_WINDOW* w = make_demo_window([&](const char* what, int value, const char* text) {
    // A null text becomes an empty string, since a std::string cannot be built from a null
    // pointer.
    reports.push_back(std::string(what) + " " + std::to_string(value) + " " + (text ? text : ""));
  });
  manager.CenterWindow(w);
  show(w);
  auto values = run("click DEMO_BUTTON", is_value);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].type, DEMO_BUTTON_VALUE);
  // at() throws when nothing was posted, so a missing value fails the test instead of reading past
  // the end.
  EXPECT_EQ(run("click TOOL_PRINT", is_value).at(0).type, DEMO_TOOL_VALUE + 1);
  run("click DEMO_COMBO");
  run("click Blue");
  // The combo box's choice arrives through the callback given to make_demo_window, as one string
  // made of kind, value and text.
  EXPECT_EQ(reports, std::vector<std::string>{"combo 20011 Blue"});
  run("click VIEW_MENU");
  run("click MORE_ITEM");  // a sub-menu opens beside its item
  auto* more = static_cast<UIW_POP_UP_ITEM*>(w->Find("MORE_ITEM"));
  EXPECT_TRUE(more->menu->is_open());
  // Opening another menu of the bar must close the whole open chain, including the sub-menu.
  run("click FILE_MENU");
  EXPECT_FALSE(more->menu->is_open());
  values = run("click EXIT_ITEM", is_value);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].type, DEMO_EXIT_VALUE);
}

}  // namespace
