// The keys every kit window shares: Tab and Shift+Tab through the fields, Return and Escape on a window's default
// and cancel buttons (the kit's message boxes among them), F10 and the arrows through the menu bar's menus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kit/test/kit_fixture.h"

namespace {

constexpr EVENT_TYPE kOk = 20001, kCancel = 20002, kApply = 20003;

template <typename T>
T* named(T* o, const char* name) {
  o->ObjectName(name);
  return o;
}

bool is_answer(const UI_EVENT& e) {
  return e.type == kOk || e.type == kCancel || e.type == kApply;
}

// A dialog as the console's screens make one: a field, a check box, and OK, Apply and Cancel.
class KitKeysTest : public KitTest {
 protected:
  void SetUp() override {
    dialog = new RECORDING_WINDOW(0, 0, 40, 8);
    name = named(new UIW_STRING(1, 1, 12, "name", 20), "NAME");
    check = named(new UIW_BUTTON(1, 2, 12, "Verbose", BTF_CHECK_BOX), "VERBOSE");
    ok = named(new UIW_BUTTON(1, 4, 8, "OK", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, kOk), "BTN_OK");
    apply = named(new UIW_BUTTON(11, 4, 8, "Apply", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, kApply), "APPLY");
    cancel =
        named(new UIW_BUTTON(21, 4, 8, "Cancel", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, kCancel), "BTN_CANCEL");
    for (UI_WINDOW_OBJECT* o : std::initializer_list<UI_WINDOW_OBJECT*>{name, check, ok, apply, cancel})
      dialog->AddChild(o);
    dialog->default_button = "BTN_OK";
    dialog->cancel_button = "BTN_CANCEL";
    show(dialog);
  }
  // The values the key delivers.
  std::vector<EVENT_TYPE> answers(const std::string& key) {
    std::vector<EVENT_TYPE> types;
    for (const UI_EVENT& e : run("key " + key, is_answer)) types.push_back(e.type);
    return types;
  }

  RECORDING_WINDOW* dialog = nullptr;
  UIW_STRING* name = nullptr;
  UIW_BUTTON *check = nullptr, *ok = nullptr, *apply = nullptr, *cancel = nullptr;
};

TEST_F(KitKeysTest, TabMovesTheFocusForwardAndShiftTabBackWrappingAtBothEnds) {
  run("click NAME");
  const std::vector<UI_WINDOW_OBJECT*> order = {name, check, ok, apply, cancel};
  for (size_t i = 1; i <= order.size(); ++i) {
    run("key Tab");
    EXPECT_EQ(dialog->focus(), order[i % order.size()]) << i;
  }
  for (size_t i = order.size(); i-- > 0;) {
    run("key Shift+Tab");
    EXPECT_EQ(dialog->focus(), order[i]) << i;
  }
  EXPECT_EQ(dialog->focus(), name);
  run("key Shift+Tab");
  EXPECT_EQ(dialog->focus(), cancel);
}

TEST_F(KitKeysTest, ReturnPressesTheDefaultButtonAndEscapeTheCancelButton) {
  struct CASE {
    UI_WINDOW_OBJECT* focus;
    const char* key;
    std::vector<EVENT_TYPE> delivered;
  };
  // A push button with the focus takes Return itself; a field or a check box leaves it to the default button.
  const CASE cases[] = {
      {name, "Return", {kOk}},     {check, "Return", {kOk}},     {apply, "Return", {kApply}},
      {name, "Escape", {kCancel}}, {apply, "Escape", {kCancel}}, {check, "Space", {}},
  };
  for (const CASE& c : cases) {
    dialog->set_focus(c.focus);
    EXPECT_EQ(answers(c.key), c.delivered) << c.focus->ObjectName() << " " << c.key;
  }
  EXPECT_TRUE(check->status & WOS_SELECTED);  // Space toggled it, Return did not
  // A greyed default button is not pressed; a window that names no buttons leaves both keys alone.
  dialog->set_focus(name);
  ok->flags |= WOF_NON_SELECTABLE;
  EXPECT_TRUE(answers("Return").empty());
  dialog->default_button.clear();
  dialog->cancel_button.clear();
  ok->flags &= ~WOF_NON_SELECTABLE;
  EXPECT_TRUE(answers("Return").empty());
  EXPECT_TRUE(answers("Escape").empty());
}

TEST_F(KitTest, AMessageBoxTakesReturnAsItsDefaultAnswerAndEscapeAsNo) {
  struct CASE {
    UINT type;
    const char* key;
    int answer;
  };
  const CASE cases[] = {
      {MB_YESNO, "Return", IDYES}, {MB_YESNO | MB_DEFBUTTON2, "Return", IDNO},
      {MB_YESNO, "Escape", IDNO},  {MB_OKCANCEL, "Escape", IDCANCEL},
      {MB_OK, "Escape", IDOK},
  };
  show(new RECORDING_WINDOW);
  for (const CASE& c : cases) {
    headless().script(std::string("key ") + c.key + "\n");
    EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Question", c.type), c.answer) << c.key;
  }
}

// A menu bar of three menus (the middle one greyed) and a fourth with a sub-menu.
class KitMenuKeysTest : public KitTest {
 protected:
  void SetUp() override {
    window = new RECORDING_WINDOW(0, 0, 60, 12);
    auto* bar = new UIW_PULL_DOWN_MENU;
    for (const char* title : {"File", "Edit", "View", "Window"}) {
      auto* item = named(new UIW_PULL_DOWN_ITEM(title), title);
      item->menu->AddChild(new UIW_POP_UP_ITEM((std::string(title) + " one").c_str(), MNIF_NO_FLAGS,
                                               BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS, nullptr, 0));
      bar->AddChild(item);
      menus.push_back(item->menu);
    }
    bar->child(1)->flags |= WOF_NON_SELECTABLE;
    tools = new UIW_POP_UP_ITEM("Tools");
    tools->menu->AddChild(
        new UIW_POP_UP_ITEM("Format", MNIF_NO_FLAGS, BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS, nullptr, 21041));
    menus[2]->AddChild(tools);
    window->AddChild(bar);
    window->AddChild(named(new UIW_STRING(1, 1, 12, "x", 20), "FIELD"));
    show(window);
    run("click FIELD");
  }
  // The index of the open menu of the bar, -1 when none is open.
  int open_menu() const {
    for (size_t i = 0; i < menus.size(); ++i) {
      if (menus[i]->is_open()) return static_cast<int>(i);
    }
    return -1;
  }

  RECORDING_WINDOW* window = nullptr;
  std::vector<UIW_POP_UP_MENU*> menus;
  UIW_POP_UP_ITEM* tools = nullptr;
};

TEST_F(KitMenuKeysTest, F10OpensTheMenuBarAndTheArrowsMoveBetweenItsMenus) {
  struct STEP {
    const char* key;
    int open;       // the menu of the bar open afterwards
    bool sub_menu;  // Tools' sub-menu open afterwards
  };
  const STEP steps[] = {
      {"F10", 0, false},   {"Right", 2, false},  // the greyed Edit is passed over
      {"Right", 3, false}, {"Right", 0, false},  // wrapping at the end
      {"Left", 3, false},  {"Left", 2, false},  {"Down", 2, false},    {"Down", 2, false},  // onto Tools
      {"Right", 2, true},                                                                   // opens its sub-menu
      {"Left", 2, false},                                                                   // closes the sub-menu only
      {"Right", 2, true},  {"Down", 2, true},   {"Right", 3, false},  // from the sub-menu's item to the next menu
      {"F10", -1, false},  {"F10", 0, false},   {"Escape", -1, false},
  };
  for (const STEP& s : steps) {
    run(std::string("key ") + s.key);
    EXPECT_EQ(open_menu(), s.open) << s.key;
    EXPECT_EQ(tools->menu->is_open(), s.sub_menu) << s.key;
  }
  EXPECT_EQ(window->focus(), window->Find("FIELD"));  // the keys went to the menus, not to the field
  EXPECT_STREQ(window->Find("FIELD")->text_of(), "x");
}

// A bar item is drawn pressed while its menu is open, and as before once the menu closes, whichever way it closes.
TEST_F(KitMenuKeysTest, ABarItemLooksAsBeforeOnceItsMenuCloses) {
  const UI_REGION r = on_surface(window->Find("File"));
  const auto looks = [&] {
    std::vector<uint32_t> pixels;
    for (int y = r.top; y <= r.bottom; ++y) {
      for (int x = r.left; x <= r.right; ++x) pixels.push_back(pixel(window, x, y));
    }
    return pixels;
  };
  const std::vector<uint32_t> closed = looks();
  const std::vector<std::vector<const char*>> closings = {
      {"key Escape"}, {"key F10"}, {"key Down", "key Return"}, {"key Right"}};
  for (const auto& closing : closings) {
    run("key F10");
    ASSERT_EQ(open_menu(), 0);
    EXPECT_NE(looks(), closed) << "open";
    for (const char* line : closing) run(line);
    EXPECT_NE(open_menu(), 0) << closing.back();
    EXPECT_EQ(looks(), closed) << closing.back();
    run("key Escape");
  }
}

}  // namespace
