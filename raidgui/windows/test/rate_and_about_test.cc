// The rebuild-rate window and the about box on the headless kit beside the fixture's main window: the rate chosen
// with the scroll bar, written to the simulated adapter and read back as the main window does with it; Cancel and
// the close box; the about box's version line; their golden pictures.
#include "raidgui/windows/rate_and_about.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/kit/scroll_bar.h"
#include "raidgui/windows/test/dialog_test_support.h"

namespace kest::console::testing {
namespace {

class NonModalWindows : public DialogTest {
 protected:
  // The script's lines one at a time, each followed by the main loop's pass over what it queued.
  void act(const std::string& lines) {
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
      kit_headless()->run(line, kit_queue());
      pump();
    }
  }
  // The main window's part: reads the rate into its word, opens the window, and on REBUILD_RATE_CHOSEN writes the
  // word to the adapter.
  int read_rate() {
    REQUEST_CONTEXT context;
    context.own_bytes(sizeof(int32_t));
    EXPECT_EQ(run_status(RQ_GET_REBUILD_RATE, 0, &context), 0);
    return context.word();
  }
  REBUILD_RATE_WINDOW* open_rate_window() {
    auto* window = new REBUILD_RATE_WINDOW(&rate_word);
    manager().CenterWindow(window);
    manager().AddWindow(window);
    pump();
    return window;
  }
  void write_rate() {
    REQUEST_CONTEXT context;
    context.own_bytes(1)[0] = static_cast<uint8_t>(rate_word);
    EXPECT_EQ(run_status(RQ_SET_REBUILD_RATE, 0, &context), 0);
  }
  UIW_SCROLL_BAR* bar() {
    return dynamic_cast<UIW_SCROLL_BAR*>(static_cast<UIW_WINDOW*>(manager().First())->Find(RATE_SCROLL_BAR));
  }
  size_t posted_count(EVENT_TYPE type) const { return posted_of(type).size(); }
  bool only_main_window_left() { return manager().First() == &main_window() && manager().Count() == 1; }

  int rate_word = 0;
};

TEST_F(NonModalWindows, TheRateChosenWithTheScrollBarIsWrittenToTheAdapterAndReadBack) {
  load_setup("default.json");
  rate_word = read_rate();
  ASSERT_EQ(rate_word, 30);
  REBUILD_RATE_WINDOW* window = open_rate_window();
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->current, 30);
  EXPECT_EQ(bar()->minimum, RATE_MIN);
  EXPECT_EQ(bar()->maximum, RATE_MAX);
  EXPECT_EQ(bar()->page_step, RATE_PAGE_STEP);
  EXPECT_EQ(bar()->line_step, RATE_LINE_STEP);
  EXPECT_EQ(window->current_rate, 30);

  // A click on the track beyond the thumb and PageDown: a page each; Right and Left: a line each.
  act("click HSCROLL_OBJECT\nkey PageDown\nkey Right\nkey Right\nkey Right\nkey Left");
  EXPECT_EQ(window->current_rate, 52);
  EXPECT_EQ(rate_word, 30);  // the word changes on OK only
  act("key F1\nscreenshot " + shot("rate").string());
  EXPECT_EQ(kit_native::last_help().data, static_cast<uintptr_t>(RATE_HELP_CONTEXT));
  expect_golden(shot("rate"), "rebuild_rate");

  act("click BTN_OK");
  EXPECT_EQ(rate_word, 52);
  EXPECT_EQ(posted_count(REBUILD_RATE_CHOSEN), 1u);
  EXPECT_EQ(posted_count(REBUILD_RATE_CANCELLED), 0u);
  EXPECT_TRUE(only_main_window_left());

  write_rate();
  EXPECT_EQ(read_rate(), 52);
  EXPECT_NE(driver::control("summary 0").find("\"rebuild_rate\":52"), std::string::npos);
}

TEST_F(NonModalWindows, TheRateStaysWithinItsRangeAndCancelOrTheCloseBoxKeepTheWord) {
  load_setup("default.json");
  struct Case {
    const char* keys;  // after the window opened at 30
    int rate;
    const char* end;
  };
  const std::vector<Case> cases = {
      {"key PageDown\nkey PageDown\nkey PageDown\nkey PageDown\nkey PageDown\nkey PageDown\nkey PageDown\nkey PageDown",
       100, "close"},
      {"key PageUp\nkey PageUp\nkey PageUp\nkey PageUp\nkey Left", 0, "click BTN_CANCEL"},
      {"key Right", 31, "close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    services().posted.clear();
    rate_word = 30;
    REBUILD_RATE_WINDOW* window = open_rate_window();
    act("click HSCROLL_OBJECT\nkey PageUp");  // focus on the bar, back at 30
    act(c.keys);
    EXPECT_EQ(window->current_rate, c.rate);
    EXPECT_EQ(bar()->current, c.rate);
    act(c.end);
    EXPECT_EQ(rate_word, 30);
    EXPECT_EQ(posted_count(REBUILD_RATE_CANCELLED), 1u);
    EXPECT_EQ(posted_count(REBUILD_RATE_CHOSEN), 0u);
    EXPECT_TRUE(only_main_window_left());
  }
  // OK at the top of the range.
  services().posted.clear();
  REBUILD_RATE_WINDOW* window = open_rate_window();
  window->current_rate = 100;
  act("click BTN_OK");
  EXPECT_EQ(rate_word, 100);
  EXPECT_EQ(posted_count(REBUILD_RATE_CHOSEN), 1u);
}

// The window draws its frame over the stored controls: each control within the frame keeps off its lines.
TEST_F(NonModalWindows, TheRateControlsLieInsideTheFrame) {
  REBUILD_RATE_WINDOW* window = open_rate_window();
  const RECT f = window->frame();
  int inside = 0;
  for (auto* o = window->First(); o; o = o->Next()) {
    const UI_REGION r = static_cast<UI_WINDOW_OBJECT*>(o)->true_region;
    if (r.bottom < f.top || r.top > f.bottom) continue;  // the buttons below it
    SCOPED_TRACE(static_cast<UI_WINDOW_OBJECT*>(o)->ObjectName());
    ++inside;
    EXPECT_GT(r.left, f.left);
    EXPECT_LT(r.right, f.right);
    EXPECT_GT(r.top, f.top);
    EXPECT_LT(r.bottom, f.bottom);
  }
  EXPECT_EQ(inside, 5);  // the rate's label and value, the scroll bar, its two ends' captions
}

TEST_F(NonModalWindows, TheAboutVersionLineIsTheStoredTextCutAtItsFirstMark) {
  const std::string suffix = " T4.00o -l (M) (Standard)";
  EXPECT_EQ(about_version_text("RAID Console"), "RAID Console" + suffix);
  EXPECT_EQ(about_version_text("RAID Console0.00"), "RAID Console" + suffix);
  EXPECT_EQ(about_version_text("Console 0.00 and 0.00"), "Console " + suffix);
  EXPECT_EQ(about_version_text(""), suffix);
  const std::string longest = about_version_text(std::string(200, 'x'));
  EXPECT_EQ(longest, std::string(ABOUT_TEXT_MAX, 'x'));
}

TEST_F(NonModalWindows, TheAboutBoxShowsItsVersionLineAndClosesOnOk) {
  load_setup("default.json");
  auto* box = new ABOUT_BOX();
  manager().AddWindow(box);
  pump();
  UI_WINDOW_OBJECT* info = box->Find(ABOUT_TEXT);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->text_of(), "RAID Console T4.00o -l (M) (Standard)");
  EXPECT_EQ(box->press_count, 0);
  act("screenshot " + shot("about").string());
  expect_golden(shot("about"), "about_box");

  // The fourth press of the logo posts its event, which the box takes.
  act("click ABOUT_LOGO\nclick ABOUT_LOGO\nclick ABOUT_LOGO");
  EXPECT_EQ(posted_count(EV_ABOUT_FOURTH_PRESS), 0u);
  act("click ABOUT_LOGO\nclick ABOUT_LOGO");
  EXPECT_EQ(box->press_count, 5);
  EXPECT_EQ(posted_count(EV_ABOUT_FOURTH_PRESS), 1u);
  EXPECT_EQ(manager().First(), box);

  act("click BTN_OK");
  EXPECT_EQ(posted_count(ABOUT_BOX_CLOSED), 1u);
  EXPECT_TRUE(only_main_window_left());
}

}  // namespace
}  // namespace kest::console::testing
