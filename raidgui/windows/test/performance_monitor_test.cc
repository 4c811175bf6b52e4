// The performance monitor's container as the main window opens it, on the headless kit with the built screen file and
// the simulated adapter of default.json: its graphs made, fed from the adapter's statistics and restyled through the
// container, each drive-selection command running the selection over the adapter's logical drives, and the kit's
// close taking it off the screen while it asks the main window to switch the monitor off.
#include "raidgui/windows/performance_monitor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/windows/perf_graph.h"
#include "raidgui/windows/perf_ld_select.h"

namespace kest::console {
namespace {

using testing::WindowTest;

class PerformanceMonitor : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    load_setup("default.json");
    container = make_performance_monitor(services(), "Performance");
    manager().AddWindow(container);
    for (EVENT_TYPE step : {EV_MAKE_GRAPHS, EV_REDISPLAY, EVENT_TILE}) container->HandleEvent(UI_EVENT(step));
    pump();
  }
  void TearDown() override {
    if (manager().holds_window(container)) manager().RemoveWindow(container);
    delete container;
    WindowTest::TearDown();
  }
  PERF_GRAPH* counts() { return dynamic_cast<PERF_GRAPH*>(container->graph1); }
  PERF_GRAPH* kilobytes() { return dynamic_cast<PERF_GRAPH*>(container->graph2); }
  void sample() {
    KestRAID_Statistics block;
    REQUEST_CONTEXT context;
    context.set_data(block);
    const uint8_t count = static_cast<uint8_t>(model().ld_count());
    services().layer().monitors.read_statistics(&context);
    container->add_statistics_sample(block, &count);
  }
  size_t selected() const {
    return static_cast<size_t>(std::count(container->drive_selection.begin(), container->drive_selection.end(), 1));
  }

  MDI_CONTAINER* container = nullptr;
};

TEST_F(PerformanceMonitor, ItsGraphsAreMadeOnceFedAndRestyledThroughTheContainer) {
  ASSERT_NE(counts(), nullptr);
  ASSERT_NE(kilobytes(), nullptr);
  EXPECT_EQ(counts()->model.data_kind, PERF_IO_COUNTS);
  EXPECT_EQ(kilobytes()->model.data_kind, PERF_KILOBYTES);
  EXPECT_EQ(counts()->parent, container);
  EXPECT_EQ(std::string(counts()->title()), text(TEXT_IO_TITLE));
  UIW_WINDOW* first = container->graph1;
  container->HandleEvent(UI_EVENT(EV_MAKE_GRAPHS));
  EXPECT_EQ(container->graph1, first);
  EXPECT_EQ(selected(), 8u);
  EXPECT_EQ(container->owns_graphs, 1);

  // Logical drive 0 does 120 reads and 40 writes of 16 KB a second: 320 operations and 5,120 KB in 2 seconds.
  sample();
  tick();
  sample();
  EXPECT_EQ(counts()->model.history[PERF_NEWEST][0], 320u);
  EXPECT_EQ(kilobytes()->model.history[PERF_NEWEST][0], 5120u);
  EXPECT_EQ(counts()->model.drive_count, model().ld_count());

  container->HandleEvent(UI_EVENT(EVENT_GRAPH_LINES));
  EXPECT_EQ(counts()->model.graph_style, GRAPH_LINES);
  EXPECT_EQ(kilobytes()->model.graph_style, GRAPH_LINES);
}

// Every one of the container's selection commands runs the selection over the adapter's logical drives as read
// (default.json has three): adding all and OK selects exactly those; Cancel changes nothing.
TEST_F(PerformanceMonitor, EachSelectionCommandRunsTheSelectionOverTheAdaptersDrives) {
  for (EVENT_TYPE code = EVENT_SELECT_LDS_FIRST; code <= EVENT_SELECT_LDS_LAST; ++code) {
    SCOPED_TRACE(code);
    container->drive_selection.fill(0);
    kit_queue().PutEvent(UI_EVENT(EVENT_LDSEL_ADD_ALL), Q_END);
    kit_queue().PutEvent(UI_EVENT(EVENT_LDSEL_OK), Q_END);
    EXPECT_EQ(container->HandleEvent(UI_EVENT(code)), code);
    EXPECT_EQ(selected(), 3u);
    EXPECT_EQ(container->drive_selection[3], 0);
    EXPECT_EQ(manager().front(), container) << "the selection is gone";
  }
  container->drive_selection.fill(0);
  kit_queue().PutEvent(UI_EVENT(EVENT_LDSEL_ADD_ALL), Q_END);
  kit_queue().PutEvent(UI_EVENT(EVENT_LDSEL_CANCEL), Q_END);
  container->HandleEvent(UI_EVENT(EVENT_SELECT_LDS_FIRST));
  EXPECT_EQ(selected(), 0u);
  container->HandleEvent(UI_EVENT(EVENT_SELECT_ALL_LDS));
  EXPECT_EQ(selected(), 40u);
}

// The user's close takes the window off the screen and asks the main window to switch the monitor off; the window
// itself stays for that switch-off to delete.
TEST_F(PerformanceMonitor, TheKitsCloseOnlyTakesItOffTheScreen) {
  container->HandleEvent(UI_EVENT(container->screen_id, WM_CLOSE, 0, 0));
  pump();
  EXPECT_FALSE(manager().holds_window(container));
  EXPECT_EQ(posted_of(EVENT_PERFORMANCE_TOGGLE).size(), 1u);
  sample();  // a sample still on its way is taken by the window that is still there
  EXPECT_EQ(container->sampled, 1);
}

}  // namespace
}  // namespace kest::console
