// Operation windows: the bar's geometry, the containers' lifecycle and the abort button.
#include "raidgui/windows/operation_windows.h"

#include <gtest/gtest.h>

#include "raidgui/shell/test/window_fixture.h"

namespace kest::console::testing {
namespace {

TEST(ProgressBar, GeometryAndFill) {
  const UI_REGION bar = progress_bar_region({0, 0, 199, 99});
  EXPECT_EQ(bar.top, 30);
  EXPECT_EQ(bar.bottom, 58);
  EXPECT_EQ(bar.left, 39);
  EXPECT_EQ(bar.right, 160);
  struct Case {
    int value, shown, right;
  } cases[] = {{150, 100, 39 + 117}, {-3, 0, 39}, {99, 99, 39 + 115}, {40, 40, 39 + 46}, {1, 1, 39 + 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(shown_progress(c.value), c.shown) << c.value;
    const UI_REGION fill = progress_fill_region(bar, c.value);
    EXPECT_EQ(fill.left, 43);
    EXPECT_EQ(fill.right, c.right) << c.value;
    EXPECT_EQ(fill.top, 34);
    EXPECT_EQ(fill.bottom, 54);
  }
}

class OperationWindows : public WindowTest {
 protected:
  PROGRESS_WINDOW* add(int kind, int row, bool ld = false, int details = 0) {
    auto* w = new PROGRESS_WINDOW(PROGRESS_SCREEN, row, services(), ld, details);
    open_progress_window(services(), kind, w);
    return w;
  }
};

TEST_F(OperationWindows, AContainerLivesFromItsFirstWindowToItsLast) {
  PROGRESS_WINDOW* a = add(OPERATION_REBUILD, 17);
  UIW_WINDOW* container = services().operation_containers[OPERATION_REBUILD];
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(manager().holds_window(container));
  EXPECT_TRUE(services().items.at("REBUILD_WIN"));
  EXPECT_EQ(std::string(container->title()), text(191));
  EXPECT_EQ(std::string(a->title()), textf(211, 2, 1));
  EXPECT_STREQ(a->ObjectName(), "PD_PROG_17");
  PROGRESS_WINDOW* b = add(OPERATION_REBUILD, 3);
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], container);
  EXPECT_EQ(find_progress_window(services(), OPERATION_REBUILD, 3), b);
  EXPECT_EQ(find_progress_window(services(), OPERATION_REBUILD, 4), nullptr);
  // The user can close neither the container nor a window's container by the kit's close.
  EXPECT_EQ(container->HandleEvent(UI_EVENT(EV_CLOSE)), EV_CLOSE);
  EXPECT_EQ(container->HandleEvent(UI_EVENT(container->screen_id, WM_CLOSE, 0, 0)), 0);
  EXPECT_TRUE(manager().holds_window(container));
  close_progress_window(services(), OPERATION_REBUILD, a);
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], container);
  EXPECT_TRUE(services().items.at("REBUILD_WIN"));
  close_progress_window(services(), OPERATION_REBUILD, b);
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], nullptr);
  EXPECT_FALSE(services().items.at("REBUILD_WIN"));
  EXPECT_FALSE(manager().holds_window(container));
}

TEST_F(OperationWindows, TheCheckContainerHoldsTheConfigurationCommandsBack) {
  state().bginit_active = 1;
  PROGRESS_WINDOW* w = add(OPERATION_CHECK, 2, true);
  EXPECT_STREQ(w->ObjectName(), "LD_PROG_2");
  EXPECT_EQ(std::string(w->title()), textf(200, 3));
  EXPECT_FALSE(services().items.at("WIZARD_ITEM"));
  EXPECT_TRUE(services().items.at("CHECK_WIN"));
  close_progress_window(services(), OPERATION_CHECK, w);
  EXPECT_TRUE(services().items.at("WIZARD_ITEM"));
  EXPECT_FALSE(services().items.at("CHECK_WIN"));
  EXPECT_FALSE(services().items.at("BI_PROGRESS"));
  EXPECT_EQ(state().bginit_active, 0);
}

TEST_F(OperationWindows, TheAbortButtonAsksOnceAndNotInViewOnlyAccess) {
  PROGRESS_WINDOW* w = add(OPERATION_REBUILD, 5);
  UI_WINDOW_OBJECT* button = w->Find(ABORT_BUTTON);
  ASSERT_NE(button, nullptr);
  state().access_mode = ACCESS_VIEW_ONLY;
  w->HandleEvent(UI_EVENT(EVENT_ABORT));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text(47));
  EXPECT_EQ(w->abort_requested, 0);
  state().access_mode = ACCESS_FULL;
  answers = {IDCANCEL};
  w->HandleEvent(UI_EVENT(EVENT_ABORT));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].text, textf(402, text(413).c_str()) + "\n" + text(403));
  EXPECT_EQ(shown[1].caption, std::string(w->title()).substr(0, 31));
  EXPECT_EQ(w->abort_requested, 0);
  EXPECT_TRUE(button->selectable());
  answers = {IDOK};
  w->HandleEvent(UI_EVENT(EVENT_ABORT));
  EXPECT_EQ(w->abort_requested, 1);
  EXPECT_FALSE(button->selectable());
}

}  // namespace
}  // namespace kest::console::testing
