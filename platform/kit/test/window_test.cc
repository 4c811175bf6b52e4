/*
 * Checks how window objects are found by name or number, turned from cells into pixels, loaded,
 * created, titled and framed, and how the kit's linked list keeps order and ownership. The window
 * tests build a small tree of objects, show it when screen handles are needed, and compare what
 * the objects report with each other or with the Win32-style calls. The cell size, the mini-cell
 * ratios and the record reader hook are shared state, so tests that change the ratios or the hook
 * put usable values back before they end. The list test needs no display and therefore stands
 * outside the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/kit/test/kit_fixture.h"

namespace {

using KitWindowTest = KitTest;

// Returns the pointer it was given with its own type kept, so an object can be created, named and
// added in one expression. Without a number argument, number_id becomes 0.
template <typename T>
T* named(T* o, const char* name, uint16_t number = 0) {
  o->ObjectName(name);
  o->number_id = number;
  return o;
}

TEST_F(KitWindowTest, FindsByNameWindowFirstThenSupportThenChildrenDepthFirst) {
  auto* w = named(new UIW_WINDOW(0, 0, 40, 10), "DUP");
  auto* menu_bar = new UIW_PULL_DOWN_MENU;
  auto* item = named(new UIW_PULL_DOWN_ITEM("Window"), "WINDOW_MENU");
  auto* nested = named(new UIW_POP_UP_ITEM("Rebuild"), "REBUILD_WIN", 11);
  item->menu->AddChild(nested);
  menu_bar->AddChild(item);
  auto* group = named(new UIW_GROUP(1, 1, 20, 4, "G"), "GROUP", 12);
  auto* inside = named(new UIW_BUTTON(1, 0, 5, "A"), "SHARED", 13);
  group->AddChild(inside);
  auto* later = named(new UIW_BUTTON(1, 6, 5, "B"), "SHARED", 14);
  w->AddChild(group);
  w->AddChild(later);
  w->AddChild(menu_bar);  // a support object: searched before the children whatever the order of adding
  // Shares its name with the group added earlier. A search in order of adding would return the
  // group, so the lookup of "GROUP" below tells the two orders apart.
  auto* support_dup = named(new UIW_TITLE("t"), "GROUP");
  w->AddChild(support_dup);
  auto* combo = named(new UIW_COMBO_BOX(1, 8, 10, 3), "POLICY");
  combo->list->ObjectName("POLICY_LIST");
  // The button is added to the combo box but ends up in its list: the lookup below expects it as
  // combo->list->child(0).
  combo->AddChild(named(new UIW_BUTTON(0, 0, 5, "x"), "POLICY_ITEM"));
  w->AddChild(combo);
  show(w);

  EXPECT_EQ(w->Find("dup"), w);                    // the window itself first, case-insensitive
  EXPECT_EQ(w->Find("GROUP"), support_dup);        // support objects before children
  EXPECT_EQ(w->Find("shared"), inside);            // children depth first: the group's child before `later`
  EXPECT_EQ(w->Find("rebuild_win"), nested);       // an item's own menu is searched
  EXPECT_EQ(w->Find("policy_list"), combo->list);  // a combo box's own list too
  EXPECT_EQ(w->Find("POLICY_ITEM"), combo->list->child(0));
  EXPECT_EQ(w->Find("NOWHERE"), nullptr);
  // REQ_FIND_NUMBER takes the address of a uint16_t, not the number itself, so each number needs a
  // variable of exactly that width.
  const uint16_t fourteen = 14, eleven = 11, none = 99;
  EXPECT_EQ(w->Request(REQ_FIND_NUMBER, const_cast<uint16_t*>(&fourteen)), later);
  EXPECT_EQ(w->Request(REQ_FIND_NUMBER, const_cast<uint16_t*>(&eleven)), nested);
  EXPECT_EQ(w->Request(REQ_FIND_NUMBER, const_cast<uint16_t*>(&none)), nullptr);
}

TEST_F(KitWindowTest, NameComparisonFoldsLatin1CapitalsToo) {
  auto* w = named(new UIW_WINDOW, "\xC9TAT");  // "ÉTAT"
  EXPECT_EQ(w->Find("\xE9tat"), w);
  // A prefix, a longer name, an empty name and the unaccented letter must all miss: folding joins
  // the two cases of a letter but does not strip its accent.
  for (const char* other : {"\xE9ta", "\xE9tats", "", "etat"}) EXPECT_EQ(w->Find(other), nullptr) << other;
  EXPECT_EQ(CompareTextNoCase("abc", "ABD") < 0, true);
  char long_name[64];
  std::memset(long_name, 'N', sizeof long_name);
  long_name[63] = 0;
  w->ObjectName(long_name);
  // The 63 characters given are cut to 32, so names that differ only after the 32nd character
  // become equal.
  EXPECT_EQ(std::strlen(w->ObjectName()), 32u);
  delete w;
}

// One row of the table: a region in cells as left, top, right, bottom, and the pixels it must
// become. Right and bottom are inclusive on both sides, so column 11 at 8 pixels a cell ends at 12
// * 8 - 1 = 95.
struct REGION_CASE {
  UI_REGION stored;
  WOF_FLAGS flags;
  bool has_parent;
  UI_REGION expected;
};

TEST_F(KitWindowTest, ResolvesCellsAndMiniCellsIntoPixels) {
  display.cell_width = 8;
  display.cell_height = 20;
  display.columns = 1024;
  display.lines = 768;
  // With 20-pixel lines, row 1 covers 20 to 39, and line spacing takes 2 pixels off each end,
  // giving 22 to 37. In mini-cells the left edge is 2 * 8 / 10 = 1.6, rounded up to 2. A negative
  // column counts from the display's width: 1024 - 10 * 8 = 944.
  const REGION_CASE cases[] = {
      {{2, 1, 11, 1}, WOF_NO_FLAGS, true, {16, 22, 95, 37}},              // cells with line spacing
      {{2, 1, 11, 1}, WOF_MINICELL, true, {2, 2, 9, 3}},                  // mini-cells: a tenth of a cell, rounded up
      {{2, 1, 11, 1}, WOF_NON_FIELD_REGION, true, {16, 20, 95, 39}},      // no spacing
      {{2, 1, 11, 1}, WOF_NO_FLAGS, false, {16, 20, 95, 39}},             // parentless: no spacing
      {{-10, 0, -1, 0}, WOF_NON_FIELD_REGION, true, {944, 0, 1023, 19}},  // from the right edge
  };
  for (const REGION_CASE& c : cases) {
    UIW_PROMPT prompt(0, 0, "x", c.flags);
    UIW_WINDOW holder;
    if (c.has_parent) prompt.parent = &holder;
    UI_REGION r = c.stored;
    prompt.ResolveRegion(r, (c.has_parent && !(c.flags & WOF_NON_FIELD_REGION)) ? 0 : 1);
    EXPECT_EQ(r, c.expected) << c.stored.left << "," << c.stored.top << " flags " << c.flags;
    EXPECT_TRUE(prompt.status & WOS_CONVERTED);
    // holder is declared after prompt and so is destroyed first; without this line the prompt's
    // destructor would run with a pointer to a dead window.
    prompt.parent = nullptr;
  }
  // A converted one-line region: a button grows upwards to a line's height, other objects downwards.
  UIW_BUTTON button(0, 0, 1, "b");
  // Setting the flag by hand makes ResolveRegion take the numbers as pixels, so only the height is
  // adjusted: the top moves to 85 here, and the prompt's bottom to 115 below.
  button.status |= WOS_CONVERTED;
  UI_REGION r{0, 100, 50, 100};
  button.ResolveRegion(r, 0);
  EXPECT_EQ(r.top, 100 - 20 + 5);
  EXPECT_EQ(r.bottom, 100);
  UIW_PROMPT prompt(0, 0, "p");
  prompt.status |= WOS_CONVERTED;
  r = {0, 100, 50, 100};
  prompt.ResolveRegion(r, 0);
  EXPECT_EQ(r.bottom, 100 + 20 - 5);
  // Ratios without a denominator are taken as the default ones instead of dividing by zero.
  display.x_denominator = 0;
  UIW_PROMPT mini(0, 0, "m", WOF_MINICELL);
  r = {10, 0, 19, 0};
  mini.ResolveRegion(r, 1);
  // With the default tenth, 10 mini-cells of an 8-pixel cell give 10 * 8 / 10 = 8.
  EXPECT_EQ(r.left, 8);
  // Ratios a loaded screen brings along may be anything: the arithmetic does not overflow, and the region ends far
  // off the screen but within reach of int arithmetic.
  display.x_numerator = INT32_MAX;
  display.x_denominator = 1;
  UIW_PROMPT huge(0, 0, "h", WOF_MINICELL);
  r = {-32768, 0, 32767, 0};
  huge.ResolveRegion(r, 1);
  // Both edges must lie beyond what whole cells would give, 262144 pixels to the left here. A
  // wrapped product could land on the wrong side, and a wrapped difference would make the width
  // negative.
  EXPECT_LT(r.left, -32768 * 8);
  EXPECT_GT(r.right, 32767 * 8);
  EXPECT_GT(r.Width(), 0);
  // Puts the ratio of one tenth back, so the extreme one does not stay in the display. The checks
  // above are EXPECTs, which do not leave the function, so this is reached even when one fails.
  display.x_numerator = 1;
  display.x_denominator = 10;
}

TEST_F(KitWindowTest, TheDisplayCellSizeFollowsTheDialogFont) {
  const UI_FONT& f = kit_font(FNT_DIALOG_FONT);
  EXPECT_EQ(display.cell_width, f.average_width + 1);
  // The expected size is computed from the font's own metrics, so the test holds for whichever
  // dialog font is loaded.
  EXPECT_EQ(display.cell_height, f.height + 2 * (f.internal_leading + f.external_leading) + 2 + 2 + 3);
  EXPECT_EQ(display.MeasureTextWidth("WWW"), 3 * display.MeasureTextWidth("W"));
  EXPECT_EQ(display.MeasureTextHeight("a\nb"), 2 * f.height);
}

TEST_F(KitWindowTest, ALoadFailureMarksTheObjectAndEveryParent) {
  UIW_WINDOW outer;
  auto* inner = new UIW_WINDOW;
  auto* leaf = new UIW_PROMPT(0, 0, "x");
  outer.AddChild(inner);
  inner->AddChild(leaf);
  // The mark is set on the innermost object only and has to climb the parent chain, so a caller
  // can learn of a failure anywhere below by looking at the outermost window.
  UI_WINDOW_OBJECT::MarkLoadFailed(leaf, WOS_READ_ERROR);
  EXPECT_TRUE(outer.status & WOS_READ_ERROR);
  EXPECT_TRUE(inner->status & WOS_READ_ERROR);
  EXPECT_TRUE(leaf->status & WOS_READ_ERROR);
}

bool g_reader_called = false;
// Stands in for the reader of window records. It changes the ratio before it looks at the name, so
// the failing load has a changed ratio to undo as well.
bool fake_reader(UI_WINDOW_OBJECT* object, const char* name, UI_DATA_FILE*, UI_DATA_OBJECT*) {
  g_reader_called = true;
  display_metrics().x_numerator = 7;  // a screen installs its own ratios while it loads
  if (std::strcmp(name, "BROKEN") == 0) return false;
  auto* w = dynamic_cast<UIW_WINDOW*>(object);
  w->ObjectName(name);
  w->AddChild(named(new UIW_PROMPT(1, 1, "loaded"), "MESSAGE"));
  return true;
}

TEST_F(KitWindowTest, TheLoadingConstructorHandsTheWindowToTheInstalledReader) {
  const int ratio = display_metrics().x_numerator;
  {
    // Relies on the hook being null at this point; the window is still constructed, and the
    // failure shows only in its status.
    UIW_WINDOW no_reader("ANY", nullptr, nullptr);
    EXPECT_TRUE(no_reader.status & WOS_READ_ERROR);
  }
  kitRecordReader = fake_reader;
  UIW_WINDOW loaded("START_WINDOW", nullptr, nullptr);
  EXPECT_TRUE(g_reader_called);
  EXPECT_FALSE(loaded.status & WOS_READ_ERROR);
  EXPECT_NE(loaded.Find("MESSAGE"), nullptr);
  EXPECT_EQ(display_metrics().x_numerator, ratio);  // the ratios come back after the load
  UIW_WINDOW broken("BROKEN", nullptr, nullptr);
  EXPECT_TRUE(broken.status & WOS_READ_ERROR);
  EXPECT_EQ(display_metrics().x_numerator, ratio);
  // The hook is global, so it is cleared to keep windows built by later tests from reaching the
  // fake reader.
  kitRecordReader = nullptr;
}

// A derived class handles its own events and passes the rest to its base.
class COUNTING_BUTTON : public UIW_BUTTON {
 public:
  using UIW_BUTTON::UIW_BUTTON;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    // Recorded before the event is handled, so an event that triggers others while being handled
    // still stands ahead of them in the list.
    seen.push_back(event.type);
    if (event.type == 777) return 1;
    return UIW_BUTTON::HandleEvent(event);
  }
  std::vector<EVENT_TYPE> seen;
};

TEST_F(KitWindowTest, AChildAddedToAShownWindowIsInitialisedCreatedAndRepainted) {
  auto* w = show(new UIW_WINDOW(1, 1, 30, 8));
  auto* b = new COUNTING_BUTTON(1, 1, 10, "late");
  w->AddChild(b);
  // An ASSERT, because the iterator arithmetic and back() below need the elements to exist.
  ASSERT_GE(b->seen.size(), 4u);
  EXPECT_EQ(std::vector<EVENT_TYPE>(b->seen.begin(), b->seen.begin() + 2),
            (std::vector<EVENT_TYPE>{EV_INITIALIZE, EV_CREATE}));
  EXPECT_TRUE(std::find(b->seen.begin(), b->seen.end(), EV_RAW_MESSAGE) != b->seen.end());  // WM_CREATE
  EXPECT_EQ(b->seen.back(), EV_REPAINT);
  EXPECT_NE(b->screen_id, nullptr);
  EXPECT_EQ(object_of(b->screen_id), b);
  EXPECT_EQ(b->HandleEvent(UI_EVENT(777)), 1);
  EXPECT_EQ(b->HandleEvent(UI_EVENT(778)), EV_UNKNOWN);
  // Taken out, it stays alive and can come back.
  EXPECT_EQ(w->RemoveChild(b), b);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(w->Find("late"), nullptr);
  // Between RemoveChild and this call the test alone holds the button; adding it again gives it
  // back to the window.
  w->AddChild(b);
  EXPECT_EQ(w->IndexOf(b), 0);
}

TEST_F(KitWindowTest, TheTitleIsTheWindowsText) {
  auto* w = new UIW_WINDOW(1, 1, 30, 8);
  w->AddChild(new UIW_TITLE("Main"));
  show(w);
  EXPECT_STREQ(static_cast<const char*>(w->Request(REQ_GET_TEXT)), "Main");
  w->Request(REQ_SET_TEXT, const_cast<char*>("Main T4.00o -l"));
  EXPECT_STREQ(w->title(), "Main T4.00o -l");
  char buffer[8];
  // Eight bytes hold seven characters and the terminating zero, so the longer title is cut and the
  // count returned leaves out the zero.
  EXPECT_EQ(GetWindowTextA(w->screen_id, buffer, sizeof buffer), 7);
  EXPECT_STREQ(buffer, "Main T4");
}

TEST_F(KitWindowTest, TheClientAreaLiesInsideTheFrame) {
  auto* w = new UIW_WINDOW(0, 0, 40, 12);
  w->AddChild(new UIW_BORDER);
  w->AddChild(new UIW_TITLE("T"));
  auto* bar = new UIW_PROMPT(0, 0, "", WOF_NON_FIELD_REGION);  // an empty non-field region fills the client area
  // Right and bottom lie one before left and top, which makes the inclusive region empty.
  bar->relative = {0, 0, -1, -1};
  w->AddChild(bar);
  show(w);
  const UI_REGION screen = w->screen_region();
  const UI_REGION client = w->client_area();
  EXPECT_EQ(w->true_region, client);
  // The frame takes 3 pixels on each side, 6 in all. The height loses more than that because the
  // title sits inside the frame too.
  EXPECT_EQ(client.Width(), screen.Width() - 6);
  EXPECT_LT(client.Height(), screen.Height() - 6);
  EXPECT_EQ(bar->true_region, client);
  RECT r;
  ASSERT_TRUE(GetWindowRect(bar->screen_id, &r));
  EXPECT_EQ(r.left, screen.left + 3);
  EXPECT_EQ(r.right - r.left, client.Width());
  ASSERT_TRUE(GetClientRect(w->screen_id, &r));
  EXPECT_EQ(r.right, client.Width());
}

TEST(KitListTest, KeepsOrderAndOwnsItsElements) {
  // Counts destructions through a pointer to the test's own variable, which can still be read once
  // the items are gone.
  struct ITEM : UI_LIST_LINK {
    explicit ITEM(int v, int* deleted) : value(v), deleted_(deleted) {}
    ~ITEM() override { ++*deleted_; }
    int value;
    int* deleted_;
  };
  int deleted = 0;
  auto* list = new UI_LINKED_LIST(
      [](UI_LIST_LINK* a, UI_LIST_LINK* b) { return static_cast<ITEM*>(a)->value - static_cast<ITEM*>(b)->value; });
  ITEM* three = static_cast<ITEM*>(list->Add(new ITEM(3, &deleted)));
  list->Add(new ITEM(1, &deleted));
  list->Add(new ITEM(2, &deleted));
  EXPECT_EQ(static_cast<ITEM*>(list->At(0))->value, 1);
  EXPECT_EQ(list->IndexOf(three), 2);
  EXPECT_EQ(list->At(3), nullptr);
  // Subtract unlinks the element without deleting it, so the pointer can be inserted again.
  list->Subtract(three);
  EXPECT_EQ(list->Count(), 2);
  // InsertBefore ignores the compare function: the order becomes 3, 1, 2 until SortElements
  // restores 1, 2, 3.
  list->InsertBefore(three, list->First());
  EXPECT_EQ(list->IndexOf(three), 0);
  list->SortElements();
  EXPECT_EQ(list->IndexOf(three), 2);
  delete list;
  EXPECT_EQ(deleted, 3);
}

}  // namespace
