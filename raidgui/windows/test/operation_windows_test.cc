// Operation windows: the bar's geometry, the containers' lifecycle and the abort button.
#include "raidgui/windows/operation_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "raidgui/shell/test/window_fixture.h"

namespace kest::console::testing {
namespace {

// Pins the arithmetic of the three region functions. A 200 by 100 area gives a bar from 39 to 160,
// and the fill starts 4 pixels inside its left, top and bottom edges.
TEST(ProgressBar, GeometryAndFill) {
  const UI_REGION bar = progress_bar_region({0, 0, 199, 99});
  EXPECT_EQ(bar.top, 30);
  EXPECT_EQ(bar.bottom, 58);
  EXPECT_EQ(bar.left, 39);
  EXPECT_EQ(bar.right, 160);
  struct Case {
    // Values outside 0 to 100 are held at the ends, by the fill region as well, since it gets the
    // raw value. The right edge is the bar's left plus 117 hundredths of the shown value, rounded
    // down: 99 gives 115.83, so 39 + 115. At 0 and 1 it lies left of the fill's start at 43, which
    // makes the fill an empty region.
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
  // Makes a progress window for one row and hands it to the container of its kind. The tests end
  // its life through close_progress_window, not with delete, so the returned pointer is good only
  // until then.
  PROGRESS_WINDOW* add(int kind, int row, bool ld = false, int details = 0) {
    auto* w = new PROGRESS_WINDOW(PROGRESS_SCREEN, row, services(), ld, details);
    open_progress_window(services(), kind, w);
    return w;
  }
};

// The percentage reads on both parts of the bar: the window colour over the fill, dark over the rest.
TEST_F(OperationWindows, ThePercentageReadsOnTheFillAndOnTheEmptyBar) {
  PROGRESS_WINDOW* w = add(OPERATION_REBUILD, 17);
  UIW_WINDOW* top = w->top_window();
  // Text is smoothed: the middles of its strokes come close to its colour; nothing else inside the bar does.
  const auto light = [](uint32_t pixel) { return (pixel & 0xFFFFFF) == 0xFFFFFF || (pixel & 0xE0E0E0) == 0xE0E0E0; };
  // Only red and green are tested, so a strong blue such as 0x0000FF counts as dark too. The area
  // searched for dark text must therefore keep clear of anything else that could match.
  const auto dark = [](uint32_t pixel) { return ((pixel >> 16) & 0xFF) < 0x60 && ((pixel >> 8) & 0xFF) < 0x60; };
  // Counts the matching pixels of an area given in the window's coordinates, both ends included.
  // An inverted area runs no loop and gives 0, which the checks at 0 and 100 percent rely on.
  const auto count = [&](const UI_REGION& area, const std::function<bool(uint32_t)>& is) {
    // Cairo needs a flush before its pixels are read directly, or pending drawing may be missing
    // from them.
    cairo_surface_flush(top->surface());
    const unsigned char* data = cairo_image_surface_get_data(top->surface());
    // The stride is in bytes, so the row offset is added to the byte pointer before the cast, and
    // the column then counts whole 32-bit pixels.
    const int stride = cairo_image_surface_get_stride(top->surface());
    const UI_POSITION o = w->drawing_origin();
    int n = 0;
    for (int y = area.top; y <= area.bottom; ++y) {
      for (int x = area.left; x <= area.right; ++x)
        n += is(reinterpret_cast<const uint32_t*>(data + (y + o.line) * stride)[x + o.column]);
    }
    return n;
  };
  for (int value : {0, 50, 100}) {
    SCOPED_TRACE(value);
    w->set_progress(value);
    pump();
    // The pixels are read straight after this, so the new value has to be drawn first.
    display().update();
    // Inside the bevel and inside the fill's frame.
    const UI_REGION fill = progress_fill_region(w->bar, value).Inset(2);
    // The fill was inset by 2, so adding 3 starts one pixel past its real right edge. At 100
    // percent that start lies beyond the right limit, so the area is empty and no dark pixel can
    // be counted.
    const UI_REGION empty{value > 0 ? fill.right + 3 : w->bar.left + 5, w->bar.top + 5, w->bar.right - 5,
                          w->bar.bottom - 5};
    EXPECT_EQ(count(fill, light) > 0, value > 0) << "the text on the fill";
    EXPECT_EQ(count(empty, dark) > 0, value < 100) << "the text on the empty part";
  }
}

TEST_F(OperationWindows, AContainerLivesFromItsFirstWindowToItsLast) {
  PROGRESS_WINDOW* a = add(OPERATION_REBUILD, 17);
  // Kept in a local because the slot is cleared with the last window, and the test still has to
  // ask the manager about this container afterwards.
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
  // One of two windows goes: the slot, the container and the menu item's state must all stay as
  // they were.
  close_progress_window(services(), OPERATION_REBUILD, a);
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], container);
  EXPECT_TRUE(services().items.at("REBUILD_WIN"));
  close_progress_window(services(), OPERATION_REBUILD, b);
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], nullptr);
  EXPECT_FALSE(services().items.at("REBUILD_WIN"));
  EXPECT_FALSE(manager().holds_window(container));
}

TEST_F(OperationWindows, TheCheckContainerHoldsTheConfigurationCommandsBack) {
  // Set by hand so that the 0 expected after the close shows that closing cleared it.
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

  // A check beside a background initialisation's container, closed in either order: the commands come back only with
  // the last of the two, and "BI_PROGRESS" stays while the background initialisation's container does.
  for (const bool check_first : {true, false}) {
    SCOPED_TRACE(check_first ? "check first" : "background initialisation first");
    // Each round ends with this flag at 0, so it has to be set again for the second order to mean
    // anything.
    state().bginit_active = 1;
    PROGRESS_WINDOW* check = add(OPERATION_CHECK, 2, true);
    // Built without add(), because this container needs its own title, item name and last
    // argument, which add() does not pass on.
    auto* bgi = new PROGRESS_WINDOW(PROGRESS_SCREEN, 4, services(), true, 0);
    open_progress_window(services(), OPERATION_INIT, bgi, "Background Initialization", "BI_PROGRESS", true);
    EXPECT_TRUE(services().items.at("BI_PROGRESS"));
    close_progress_window(services(), check_first ? OPERATION_CHECK : OPERATION_INIT, check_first ? check : bgi);
    EXPECT_FALSE(services().items.at("WIZARD_ITEM"));
    // With the check closed first, the other container is still open and the item stays true; in
    // the opposite order it is already false.
    EXPECT_EQ(services().items.at("BI_PROGRESS"), check_first);
    EXPECT_EQ(state().bginit_active, 1);
    close_progress_window(services(), check_first ? OPERATION_INIT : OPERATION_CHECK, check_first ? bgi : check);
    EXPECT_TRUE(services().items.at("WIZARD_ITEM"));
    EXPECT_FALSE(services().items.at("BI_PROGRESS"));
    EXPECT_EQ(state().bginit_active, 0);
  }
}

TEST_F(OperationWindows, TheAbortButtonAsksOnceAndNotInViewOnlyAccess) {
  PROGRESS_WINDOW* w = add(OPERATION_REBUILD, 5);
  UI_WINDOW_OBJECT* button = w->Find(ABORT_BUTTON);
  ASSERT_NE(button, nullptr);
  state().access_mode = ACCESS_VIEW_ONLY;
  w->HandleEvent(UI_EVENT(EVENT_ABORT));
  // View-only access shows a single message and leaves the request flag alone. The list of shown
  // messages keeps growing through the test, so the question that follows is the second entry.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text(47));
  EXPECT_EQ(w->abort_requested, 0);
  state().access_mode = ACCESS_FULL;
  // The reply has to be in place before the event, because the question is put and answered inside
  // HandleEvent.
  answers = {IDCANCEL};
  w->HandleEvent(UI_EVENT(EVENT_ABORT));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].text, textf(402, text(413).c_str()) + "\n" + text(403));
  // The caption is the window's title cut to its first 31 characters.
  EXPECT_EQ(shown[1].caption, std::string(w->title()).substr(0, 31));
  EXPECT_EQ(w->abort_requested, 0);
  EXPECT_TRUE(button->selectable());
  answers = {IDOK};
  w->HandleEvent(UI_EVENT(EVENT_ABORT));
  EXPECT_EQ(w->abort_requested, 1);
  // After an accepted abort the button can no longer be selected, which is what keeps the user
  // from asking again; a cancelled question leaves it usable.
  EXPECT_FALSE(button->selectable());
}

// A stand-in for a performance graph: it notes the events it gets.
class NOTING_WINDOW : public UIW_WINDOW {
 public:
  NOTING_WINDOW() : UIW_WINDOW(0, 0, 20, 6) {}
  // Notes the type before passing the event on, so it is recorded whatever the base class does
  // with it. Events from the kit are noted too, so tests should count one type, not compare the
  // whole list.
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    events.push_back(event.type);
    return UIW_WINDOW::HandleEvent(event);
  }
  std::vector<EVENT_TYPE> events;
};

TEST_F(OperationWindows, ThePerformanceContainerHandsItsGraphsTheirWork) {
  auto* container = new MDI_CONTAINER("PERFORM_WINDOW", "Performance", 1);
  // The flag leaves the container in the test's hands when the manager lets go of it, hence the
  // delete at the end.
  container->advanced_flags = static_cast<WOAF_FLAGS>(container->advanced_flags | WOAF_NO_DESTROY);
  manager().AddWindow(container);
  EXPECT_EQ(std::count(container->drive_selection.begin(), container->drive_selection.end(), 1), 8);
  EXPECT_EQ(std::string(container->title()), "Performance");
  int made = 0, selections = 0;
  std::vector<int> fed;
  NOTING_WINDOW *counts = nullptr, *kilobytes = nullptr;
  // The three callbacks capture the test's locals by reference, so the container must not run them
  // after this function returns. This one has to set both graph pointers, as the container passes
  // style events on through them.
  container->make_graphs = [&](MDI_CONTAINER& c) {
    ++made;
    c.graph1 = counts = new NOTING_WINDOW;
    c.graph2 = kilobytes = new NOTING_WINDOW;
    c.AddChild(c.graph1);
    c.AddChild(c.graph2);
  };
  // A missing count is noted as -1, which keeps it apart from a real count of 0.
  container->feed_graphs = [&](MDI_CONTAINER&, const KestRAID_Statistics&, const uint8_t* count) {
    fed.push_back(count ? *count : -1);
  };
  container->select_drives = [&](MDI_CONTAINER& c) {
    ++selections;
    c.drive_selection.fill(0);
  };
  // Styles before the graphs exist go nowhere; the graphs are made once.
  EXPECT_EQ(container->HandleEvent(UI_EVENT(EVENT_GRAPH_STYLE_FIRST)), EVENT_GRAPH_STYLE_FIRST);
  container->HandleEvent(UI_EVENT(EV_MAKE_GRAPHS));
  // A repeated request must not call make_graphs again, or the two pointers would be replaced by
  // new windows.
  container->HandleEvent(UI_EVENT(EV_MAKE_GRAPHS));
  EXPECT_EQ(made, 1);
  ASSERT_NE(counts, nullptr);
  container->HandleEvent(UI_EVENT(EVENT_GRAPH_STYLE_SECOND));
  for (NOTING_WINDOW* g : {counts, kilobytes})
    EXPECT_EQ(std::count(g->events.begin(), g->events.end(), EVENT_GRAPH_STYLE_SECOND), 1);

  KestRAID_Statistics sample{};
  const uint8_t lds = 3;
  container->add_statistics_sample(sample, &lds);
  EXPECT_EQ(container->sampled, 1);
  container->add_statistics_sample(sample, &lds);
  EXPECT_EQ(fed, (std::vector<int>{3, 3}));

  container->HandleEvent(UI_EVENT(EVENT_SELECT_LDS_FIRST + 3));
  EXPECT_EQ(selections, 1);
  EXPECT_EQ(std::count(container->drive_selection.begin(), container->drive_selection.end(), 1), 0);
  // Starting from the cleared selection, the 40 entries found set can only come from this event.
  container->HandleEvent(UI_EVENT(EVENT_SELECT_ALL_LDS));
  EXPECT_EQ(std::count(container->drive_selection.begin(), container->drive_selection.end(), 1), 40);

  // Closing it asks the main window to take the monitor down.
  container->HandleEvent(UI_EVENT(container->screen_id, WM_CLOSE, 0, 0));
  pump();
  EXPECT_EQ(posted_of(EVENT_PERFORMANCE_TOGGLE).size(), 1u);
  // The close only posts a request, so the manager may still hold the container; it must be taken
  // out before it is deleted.
  if (manager().holds_window(container)) manager().RemoveWindow(container);
  delete container;
}

TEST_F(OperationWindows, AReconstructionsButtonShowsOneDetailsWindow) {
  load_setup("default.json");
  // The last argument turns the abort button into a details button: its text changes, and
  // EVENT_ABORT opens the details instead of asking a question.
  PROGRESS_WINDOW* w = add(OPERATION_RECONSTRUCTION, 2, true, 1);
  UI_WINDOW_OBJECT* button = w->Find(ABORT_BUTTON);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(std::string(static_cast<UIW_BUTTON*>(button)->text_of()), text(412));
  w->HandleEvent(UI_EVENT(EVENT_ABORT));
  RECONST_DETAILS_WINDOW* details = w->details;
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(manager().holds_window(details));
  EXPECT_TRUE(shown.empty());  // no abort question
  // A second press brings the window already open to the front and makes no other.
  w->HandleEvent(UI_EVENT(EVENT_ABORT));
  EXPECT_EQ(w->details, details);
  EXPECT_EQ(manager().front(), details);
  // OK takes the details out of the manager but keeps the object, so the next press shows the same
  // window again through the same pointer.
  details->HandleEvent(UI_EVENT(EVENT_OK));
  EXPECT_FALSE(manager().holds_window(details));
  w->HandleEvent(UI_EVENT(EVENT_ABORT));  // back again
  EXPECT_EQ(w->details, details);
  EXPECT_TRUE(manager().holds_window(details));
  EXPECT_EQ(w->abort_requested, 0);
  // The details go with their progress window (and its container, whose last window it was).
  const int windows = manager().Count();
  close_progress_window(services(), OPERATION_RECONSTRUCTION, w);
  // The progress window sits inside its container and is not counted itself, so the two that go
  // are the container and the details.
  EXPECT_EQ(manager().Count(), windows - 2);
}

}  // namespace
}  // namespace kest::console::testing
