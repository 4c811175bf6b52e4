// The performance graphs: the interval values and the scale over scripted series of statistics (first sample,
// counters that go back, late samples, the kilobyte graph's units, selected and absent drives, small windows), the
// drawing's geometry, the samples of the simulator's load, and both graphs' pictures against a golden PNG.
#include "raidgui/windows/perf_graph.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/windows/test/golden_picture.h"

namespace kest::console {
namespace {

using testing::WindowTest;

constexpr UI_REGION kRegion{0, 0, 399, 199};  // 400 × 200: 10 scale rows
constexpr int kCellWidth = 7, kCellHeight = 24;

// A sample whose drive n did reads[n] + writes[n] operations and blocks[n] 512-byte blocks in all (cumulative).
KestRAID_Statistics sample(const std::vector<uint32_t>& ios, const std::vector<uint32_t>& blocks = {}) {
  KestRAID_Statistics s;
  for (size_t n = 0; n < ios.size(); ++n) s.counters[0][n] = ios[n] / 2, s.counters[1][n] = ios[n] - ios[n] / 2;
  for (size_t n = 0; n < blocks.size(); ++n) s.counters[2][n] = blocks[n], s.counters[3][n] = 0;
  return s;
}

PERF_LD_SELECTION first(int n) {
  PERF_LD_SELECTION s{};
  for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = 1;
  return s;
}

GRAPH_LABELS labels() {
  GRAPH_LABELS l;
  for (int n = 0; n < PERF_LDS; ++n) l.drives[static_cast<size_t>(n)] = std::to_string(n);
  for (int k = 0; k < PERF_HISTORY; ++k) l.samples[static_cast<size_t>(k)] = "s" + std::to_string(k);
  return l;
}

std::vector<GRAPH_OP> of_kind(const GRAPH_PLAN& plan, GRAPH_OP::KIND kind) {
  std::vector<GRAPH_OP> ops;
  for (const auto& op : plan.ops)
    if (op.kind == kind) ops.push_back(op);
  return ops;
}

TEST(PerfGraphModel, IntervalValuesOfEachKind) {
  struct Case {
    int kind;
    uint32_t sum, previous;
    uint64_t elapsed;
    uint32_t value;
  } cases[] = {
      {PERF_IO_COUNTS, 500, 0, 0, 500},                    // first sample: the whole counter
      {PERF_IO_COUNTS, 700, 500, 2000, 200},               // a nominal interval
      {PERF_IO_COUNTS, 100, 0x100, 2000, 0xFFFFFF64u},     // a counter that went back wraps
      {PERF_IO_COUNTS, 800, 0, 4000, 400},                 // a late sample is scaled to 2 seconds
      {PERF_IO_COUNTS, 300, 0, 1000, 600},                 // an early one too
      {PERF_KILOBYTES, 1000, 0, 2000, 500},                // blocks to kilobytes
      {PERF_KILOBYTES, 0x300000, 0, 2000, 0x180000},       // a difference beyond 2^21 blocks keeps its top bits
      {PERF_IO_COUNTS, 0xF0000000u, 0, 500, 0xFFFFFFFFu},  // a scaled value that would overflow is held at the top
  };
  for (const Case& c : cases)
    EXPECT_EQ(PERF_GRAPH_MODEL::interval_value(c.kind, c.sum, c.previous, c.elapsed), c.value)
        << c.kind << " " << c.sum << " " << c.previous << " " << c.elapsed;
  for (auto [step, rounded] : std::vector<std::pair<int64_t, int64_t>>{
           {0, 1}, {1, 10}, {9, 10}, {10, 100}, {99, 100}, {100, 1000}, {999, 1000}, {1000, 1000}, {5000, 5000}})
    EXPECT_EQ(PERF_GRAPH_MODEL::round_step(step), rounded) << step;
}

TEST(PerfGraphModel, HistoryMovesForTheDrivesOfTheSampleOnly) {
  PERF_GRAPH_MODEL m(PERF_IO_COUNTS);
  const PERF_LD_SELECTION all = first(40);
  m.add_sample(sample({10, 20, 30}), 3, 0, all, 200);
  m.add_sample(sample({15, 40, 30}), 2, 2000, all, 200);  // drive 2 is no longer counted
  EXPECT_EQ(m.drive_count, 2);
  EXPECT_EQ(m.history[5][0], 5u);
  EXPECT_EQ(m.history[4][0], 10u);
  EXPECT_EQ(m.history[5][1], 20u);
  EXPECT_EQ(m.history[5][2], 30u) << "a drive past the count keeps its history";
  EXPECT_EQ(m.history[3][0], 0u);
  // A count beyond 40 is held at 40.
  m.add_sample(sample({}), 200, 2000, all, 200);
  EXPECT_EQ(m.drive_count, 40);
}

TEST(PerfGraphModel, TheSampleInvalidatesTheWholeWindowOnlyFirstAndWhenTheScaleChanges) {
  PERF_GRAPH_MODEL m(PERF_IO_COUNTS);
  const PERF_LD_SELECTION sel = first(2);
  EXPECT_EQ(m.add_sample(sample({50, 50}), 2, 0, sel, 200), GRAPH_INVALIDATE::WHOLE);
  EXPECT_EQ(m.scale_top, 100);  // 10 rows of 10
  EXPECT_EQ(m.add_sample(sample({100, 100}), 2, 2000, sel, 200), GRAPH_INVALIDATE::VALUES);
  EXPECT_EQ(m.add_sample(sample({600, 100}), 2, 2000, sel, 200), GRAPH_INVALIDATE::WHOLE);  // 500: steps of 100
  EXPECT_EQ(m.scale_top, 1000);
  // A counter that went back is negative for the scale: only the other drive's value counts.
  EXPECT_EQ(m.add_sample(sample({500, 110}), 2, 2000, sel, 200), GRAPH_INVALIDATE::WHOLE);
  EXPECT_EQ(m.scale_top, 100);  // 10: steps of 10
  // A drive not selected does not count.
  EXPECT_EQ(m.add_sample(sample({90000, 120}), 2, 2000, first(0), 200), GRAPH_INVALIDATE::WHOLE);
  EXPECT_EQ(m.scale_top, 10);  // max 0: step 1 → rows × 1
  // A window under one scale row records but invalidates nothing.
  EXPECT_EQ(m.add_sample(sample({90100, 130}), 2, 2000, sel, 19), GRAPH_INVALIDATE::NONE);
  EXPECT_EQ(m.history[5][0], 100u);
}

TEST(PerfGraphModel, TheKilobyteGraphChoosesItsUnitAndTitleAtTheFirstDrawingAfterASample) {
  struct Case {
    uint32_t kilobytes;
    UINT title;
    uint32_t unit;
    int64_t step;
  } cases[] = {
      {9216, TEXT_KB_TITLE_SMALL, 1, 1000},  // 921 per row → 1000
      {9217, TEXT_KB_TITLE_LARGE, 1024, 1},  // 9 per row in units of 1024 → 0 → 1
      {0, TEXT_KB_TITLE_SMALL, 1, 1},
  };
  for (const Case& c : cases) {
    PERF_GRAPH_MODEL m(PERF_KILOBYTES);
    m.add_sample(sample({}, {2 * c.kilobytes}), 1, 0, first(1), 200);
    const GRAPH_PLAN p = m.plan(kRegion, kCellWidth, kCellHeight, first(1), TEXT_KB_TITLE_PENDING, labels());
    EXPECT_EQ(p.title, c.title) << c.kilobytes;
    EXPECT_EQ(p.unit, c.unit) << c.kilobytes;
    EXPECT_EQ(p.step, c.step) << c.kilobytes;
    // A repaint without a new sample keeps unit 1 before the step check.
    const GRAPH_PLAN again = m.plan(kRegion, kCellWidth, kCellHeight, first(1), c.title, labels());
    EXPECT_EQ(again.title, 0u);
    EXPECT_EQ(again.unit, 1u) << c.kilobytes;
  }
}

TEST(PerfGraphModel, AStepAbove1000SwitchesToUnitsOf1024) {
  for (auto [value, unit, step] : std::vector<std::tuple<uint32_t, uint32_t, int64_t>>{
           {10000, 1, 1000}, {10010, 1024, 1}, {12000000, 1024, 1171}}) {
    PERF_GRAPH_MODEL m(PERF_IO_COUNTS);
    m.add_sample(sample({value}), 1, 0, first(1), 200);
    const GRAPH_PLAN p = m.plan(kRegion, kCellWidth, kCellHeight, first(1), TEXT_IO_TITLE, labels());
    EXPECT_EQ(p.unit, unit) << value;
    EXPECT_EQ(p.step, step) << value;
  }
}

TEST(PerfGraphModel, BarsOfTheSelectedDrivesBelowTheCount) {
  PERF_GRAPH_MODEL m(PERF_IO_COUNTS);
  m.add_sample(sample({100, 200, 300}), 3, 0, first(3), 200);
  PERF_LD_SELECTION sel{};
  sel[0] = sel[2] = 1;
  sel[10] = 1;  // past the count: narrows the bars, never drawn
  const GRAPH_PLAN p = m.plan(kRegion, kCellWidth, kCellHeight, sel, TEXT_IO_TITLE, labels());
  const auto boxes = of_kind(p, GRAPH_OP::BOX);
  ASSERT_EQ(boxes.size(), 2u);
  const int axis_x = 9 * kCellWidth, axis_y = 199 - 2 * kCellHeight;
  const int bar = (400 - axis_x) / (2 * 3 + 2);
  EXPECT_EQ(boxes[0].x1, axis_x + bar);
  EXPECT_EQ(boxes[0].x2, axis_x + 2 * bar);
  EXPECT_EQ(boxes[1].x1, axis_x + 3 * bar);
  EXPECT_EQ(boxes[0].y2, axis_y - 1);
  EXPECT_EQ(boxes[0].colour, graph_drive_colour(0));
  EXPECT_EQ(boxes[1].colour, graph_drive_colour(2));
  // y = axis_y - (v / 2) × yScale with steps of 100 (300 / 10 rows = 30 → 100).
  const double y_scale = (200 - 2 * kCellHeight - 4 - 5) / 1000.0;
  EXPECT_EQ(boxes[1].y1, static_cast<int>(axis_y - 150 * y_scale));
  const auto texts = of_kind(p, GRAPH_OP::TEXT);
  ASSERT_EQ(texts.size(), 11u + 2u);  // scale numbers 0-10 and two drive labels
  EXPECT_EQ(texts[10].text, " 1000");
  EXPECT_EQ(texts[11].text, "0");
  EXPECT_EQ(texts[12].text, "2");
  // Axes: two lines, 2 pixels, light grey.
  const auto lines = of_kind(p, GRAPH_OP::LINE);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].colour, GRAPH_AXIS_COLOUR);
  EXPECT_EQ(lines[1].x2, 399 - 5);
}

TEST(PerfGraphModel, NoDriveSelectedDrawsOnlyTheFrameAndHalfWideBars) {
  PERF_GRAPH_MODEL m(PERF_IO_COUNTS);
  m.add_sample(sample({100}), 1, 0, first(0), 200);
  GRAPH_PLAN p = m.plan(kRegion, kCellWidth, kCellHeight, first(0), TEXT_IO_TITLE, labels());
  EXPECT_TRUE(of_kind(p, GRAPH_OP::BOX).empty());
  EXPECT_EQ(p.step, 1);
  m.graph_style = GRAPH_LINES;
  p = m.plan(kRegion, kCellWidth, kCellHeight, first(0), TEXT_IO_TITLE, labels());
  EXPECT_EQ(of_kind(p, GRAPH_OP::LINE).size(), 2u);
  EXPECT_EQ(of_kind(p, GRAPH_OP::TEXT).size(), 11u + 6u);  // scale numbers and the six sample labels
}

TEST(PerfGraphModel, LinesThroughTheSixIntervalsWithSquaresInTheSegmentColours) {
  PERF_GRAPH_MODEL m(PERF_IO_COUNTS);
  m.graph_style = GRAPH_LINES;
  uint32_t total = 0;
  for (uint32_t v : {10u, 20u, 30u, 40u, 50u, 60u}) m.add_sample(sample({total += v, total}), 2, 2000, first(1), 200);
  const GRAPH_PLAN p = m.plan(kRegion, kCellWidth, kCellHeight, first(1), TEXT_IO_TITLE, labels());
  const auto lines = of_kind(p, GRAPH_OP::LINE);
  ASSERT_EQ(lines.size(), 2u + 5u);
  const int axis_x = 9 * kCellWidth;
  const int cols = (400 - axis_x) / 14;
  for (int s = 0; s < 5; ++s) {
    const GRAPH_OP& l = lines[static_cast<size_t>(2 + s)];
    EXPECT_EQ(l.x1, axis_x + 2 * cols * s);
    EXPECT_EQ(l.x2, axis_x + 2 * cols * (s + 1));
    EXPECT_TRUE(l.clip);
    EXPECT_EQ(l.colour, graph_drive_colour(0));
    EXPECT_GT(l.y1, l.y2) << "rising values go up";
  }
  const auto boxes = of_kind(p, GRAPH_OP::BOX);
  ASSERT_EQ(boxes.size(), 5u);
  for (int s = 0; s < 5; ++s) {
    EXPECT_EQ(boxes[static_cast<size_t>(s)].colour, graph_segment_colour(s));
    EXPECT_EQ(boxes[static_cast<size_t>(s)].x2 - boxes[static_cast<size_t>(s)].x1, 4);
  }
}

TEST(PerfGraphModel, SmallWindowsDrawNothing) {
  PERF_GRAPH_MODEL m(PERF_IO_COUNTS);
  EXPECT_TRUE(m.plan(kRegion, kCellWidth, kCellHeight, first(1), TEXT_IO_TITLE, labels()).ops.empty())
      << "no sample yet";
  m.add_sample(sample({100}), 1, 0, first(1), 30);
  EXPECT_EQ(m.history[5][0], 100u);
  EXPECT_TRUE(m.plan({0, 0, 399, 38}, kCellWidth, kCellHeight, first(1), TEXT_IO_TITLE, labels()).ops.empty());
  EXPECT_FALSE(m.plan({0, 0, 399, 39}, kCellWidth, kCellHeight, first(1), TEXT_IO_TITLE, labels()).ops.empty());
  EXPECT_TRUE(
      m.plan({0, 0, 9 * kCellWidth + 40, 199}, kCellWidth, kCellHeight, first(1), TEXT_IO_TITLE, labels()).ops.empty());
}

TEST(PerfGraphModel, EveryLogicalDriveHasAColourThatShowsOnTheGraph) {
  for (int n = 0; n < PERF_LDS; ++n) {
    const int c = graph_drive_colour(n);
    EXPECT_TRUE(c >= 0 && c < 16 && c != GRAPH_AXIS_COLOUR && c != GRAPH_LABEL_COLOUR && c != 15) << n;
    if (n > 0 && n < 13) {
      EXPECT_NE(c, graph_drive_colour(n - 1)) << n;
    }
  }
  EXPECT_EQ(graph_drive_colour(0), 1);
  EXPECT_EQ(graph_drive_colour(5), 6);
}

// ---- The window ----

class PerfGraphWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    selection = first(8);
    container = new UIW_WINDOW("PERFORM_WINDOW", kitDefaultDataFile, nullptr);
    graphs = make_performance_graphs(*container, selection, services().helpers().language());
    manager().AddWindow(container);
    pump();
  }
  void TearDown() override {
    if (manager().holds_window(container)) {
      manager().RemoveWindow(container);
      delete container;
    }
    WindowTest::TearDown();
  }
  std::string title(PERF_GRAPH* graph) { return graph->title() ? graph->title() : ""; }

  PERF_LD_SELECTION selection{};
  UIW_WINDOW* container = nullptr;
  PERFORMANCE_GRAPHS graphs;
};

TEST_F(PerfGraphWindow, TheSimulatorsLoadBecomesRatesOfEachInterval) {
  load_setup("default.json");
  KestRAID_Statistics block;
  REQUEST_CONTEXT context;
  context.set_data(block);
  const uint8_t count = static_cast<uint8_t>(model().ld_count());
  services().layer().monitors.read_statistics(&context);
  graphs.add_sample(block, &count);
  EXPECT_EQ(title(graphs.kilobytes), text(TEXT_KB_TITLE_PENDING));
  tick();
  services().layer().monitors.read_statistics(&context);
  graphs.add_sample(block, &count);
  // Logical drive 0 does 120 reads and 40 writes a second of 16 KB each: 320 operations and 5,120 KB in the
  // 2-second interval (drawn as 160 and 2,560 a second).
  EXPECT_EQ(graphs.counts->model.history[5][0], 320u);
  EXPECT_EQ(graphs.kilobytes->model.history[5][0], 5120u);
  EXPECT_EQ(graphs.counts->model.history[5][2], 0u);
  // A late sample (6 seconds) still shows the 2-second amounts.
  tick(3);
  services().layer().monitors.read_statistics(&context);
  graphs.add_sample(block, &count);
  EXPECT_EQ(graphs.counts->model.history[5][0], 320u);
  // Drawing sets the kilobyte graph's title by its unit.
  const GRAPH_PLAN plan = graphs.kilobytes->draw_plan();
  EXPECT_EQ(plan.unit, 1u);
  EXPECT_EQ(title(graphs.kilobytes), text(TEXT_KB_TITLE_SMALL));
  EXPECT_EQ(title(graphs.counts), text(TEXT_IO_TITLE));
}

TEST_F(PerfGraphWindow, TheStyleEventsReachBothGraphsAndTheCloseItemIsGreyed) {
  graphs.style(EVENT_GRAPH_LINES);
  EXPECT_EQ(graphs.counts->model.graph_style, GRAPH_LINES);
  EXPECT_EQ(graphs.kilobytes->model.graph_style, GRAPH_LINES);
  graphs.style(EVENT_GRAPH_BARS);
  EXPECT_EQ(graphs.kilobytes->model.graph_style, GRAPH_BARS);
  ASSERT_NE(graphs.counts->screen_id, nullptr);
  const UINT was = static_cast<UINT>(EnableMenuItem(GetSystemMenu(graphs.counts->screen_id, FALSE),
                                                    static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_GRAYED));
  EXPECT_EQ(was, MF_GRAYED);
}

TEST_F(PerfGraphWindow, BothGraphsLookLikeTheirGoldenPicture) {
  // Eight drives with different loads; the kilobyte graph in lines, the counts in bars.
  uint32_t ios[8] = {}, blocks[8] = {};
  const uint8_t count = 8;
  for (int k = 0; k < 6; ++k) {
    for (size_t n = 0; n < 8; ++n) {
      ios[n] += static_cast<uint32_t>(40 * (n + 1) + 15 * k);
      blocks[n] += static_cast<uint32_t>(300 * (8 - n) + 120 * k * (n % 3));
    }
    clock().advance(GRAPH_INTERVAL_MS);
    graphs.add_sample(sample(std::vector<uint32_t>(ios, ios + 8), std::vector<uint32_t>(blocks, blocks + 8)), &count);
  }
  graphs.kilobytes->HandleEvent(UI_EVENT(EVENT_GRAPH_LINES));
  kit_mdi::tile(*container, false);
  pump();
  display().update();
  display().update();  // the kilobyte graph's title, which its first drawing set
  testing::expect_golden(container, "perf_graphs.png");
  EXPECT_EQ(title(graphs.kilobytes), text(TEXT_KB_TITLE_SMALL));
}

}  // namespace
}  // namespace kest::console
