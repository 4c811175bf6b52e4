// The performance monitor's graphs: PERF_GRAPH, a kit window that shows per logical drive how much work the adapter
// did in each of the last six sampling intervals, as bars of the newest interval or as lines over all six; one graph
// counts I/O operations, the other kilobytes. The performance container makes both (make_performance_graphs), hands
// them every statistics sample (add_graph_sample) and the style commands, and owns the 40-byte drive selection they
// read (non-zero: drawn).
//
// The arithmetic and the layout are PERF_GRAPH_MODEL's, which needs no display: add_sample keeps the history and says
// what to invalidate; plan turns the history into a GRAPH_PLAN of lines, framed rectangles and texts, which the window
// paints through the kit's display. Each kept value is the work of one nominal 2-second interval: a sample that came
// after another span of real time is scaled to 2 seconds, so rates stay right when samples come late or early. Sums
// and scales are computed in 64 bits. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit/kit.h"
#include "protocol/records.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/console_helpers.h"

namespace kest::console {

inline constexpr int PERF_LDS = 40;     // logical drives a sample covers
inline constexpr int PERF_HISTORY = 6;  // intervals kept; row 5 is the newest
inline constexpr int PERF_NEWEST = PERF_HISTORY - 1;
using PERF_LD_SELECTION = std::array<uint8_t, PERF_LDS>;

// Data kinds and styles.
inline constexpr int PERF_IO_COUNTS = 1, PERF_KILOBYTES = 2;
inline constexpr int GRAPH_BARS = 1, GRAPH_LINES = 2;

// Events the container forwards, and the one that makes the graphs.
inline constexpr EVENT_TYPE EVENT_GRAPH_BARS = EV_GRAPH_BARS, EVENT_GRAPH_LINES = EV_GRAPH_LINES,
                            EVENT_MAKE_GRAPHS = EV_MAKE_GRAPHS;

inline constexpr const char* PERF_GRAPH_SCREEN = "PERFORM_GRAPH";

// Language texts.
inline constexpr UINT TEXT_IO_TITLE = 438;
inline constexpr UINT TEXT_KB_TITLE_LARGE = 439;      // kilobytes in units of 1024
inline constexpr UINT TEXT_KB_TITLE_PENDING = 440;    // set by a sample, replaced when the graph is drawn
inline constexpr UINT TEXT_DRIVE_LABEL = 441;         // "%d": the logical drive's number from 0
inline constexpr UINT TEXT_SAMPLE_LABEL_FIRST = 442;  // 442-447: history rows 0-5
inline constexpr UINT TEXT_KB_TITLE_SMALL = 464;      // kilobytes in units of 1

// Layout numbers.
inline constexpr int GRAPH_ROW_PIXELS = 20;            // a scale row is at least this high
inline constexpr int GRAPH_COLUMN_PIXELS = 14;         // a history column's unit width
inline constexpr int GRAPH_SCALE_CELLS = 9;            // the scale numbers' width in cells, left of the vertical axis
inline constexpr uint32_t GRAPH_KB_UNIT_LIMIT = 9216;  // above this the kilobyte graph counts in units of 1024
inline constexpr uint32_t GRAPH_STEP_LIMIT = 1000;     // a larger step in units of 1 switches to units of 1024
inline constexpr uint32_t GRAPH_LARGE_UNIT = 1024;
inline constexpr size_t GRAPH_DRIVE_LABEL_MAX = 3, GRAPH_SAMPLE_LABEL_MAX = 4;
inline constexpr uint64_t GRAPH_INTERVAL_MS = 2000;  // the nominal sampling interval

// Kit colours of the drawing.
inline constexpr int GRAPH_AXIS_COLOUR = 7;         // light grey
inline constexpr int GRAPH_LABEL_COLOUR = 8;        // dark grey
inline constexpr int GRAPH_BACKGROUND_COLOUR = 15;  // white
inline constexpr int GRAPH_FONT = 1;
// Logical drive n's colour (kit colour index): drives 0-5 blue, green, cyan, red, magenta, brown, the later ones
// the other colours that stand out from the background, axes and labels, in turn.
int graph_drive_colour(int drive);
// History row s's point squares in the line graph.
inline int graph_segment_colour(int segment) {
  return graph_drive_colour(segment);
}

// One drawing operation of a graph, in the window's drawing coordinates.
struct GRAPH_OP {
  enum KIND { LINE, BOX, TEXT } kind = LINE;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // LINE: the ends; BOX: left, top, right, bottom; TEXT: x1, y1
  int colour = 0;
  int width = 1;      // LINE
  bool clip = false;  // LINE: clipped to the graph's region
  std::string text;   // TEXT
};

struct GRAPH_PLAN {
  std::vector<GRAPH_OP> ops;
  UI_REGION region{};  // the graph's region (clip of clipped lines)
  uint32_t unit = 1;
  int64_t step = 0;
  UINT title = 0;  // the title text the drawing leaves (0: unchanged)
};

// What a sample asks to be drawn again.
enum class GRAPH_INVALIDATE { NONE, WHOLE, VALUES };

// The texts the drawing shows: drive labels 0-39 and sample labels 0-5, cut to fit.
struct GRAPH_LABELS {
  std::array<std::string, PERF_LDS> drives;
  std::array<std::string, PERF_HISTORY> samples;
  static GRAPH_LABELS from(const LanguageLibrary& language);
};

class PERF_GRAPH_MODEL {
 public:
  explicit PERF_GRAPH_MODEL(int data_kind);

  // Records a sample of `count` logical drives (clamped to 40) taken `elapsed_ms` after the previous one (0: a
  // nominal interval). `height` is the window's height in pixels: under one scale row nothing is invalidated.
  GRAPH_INVALIDATE add_sample(const KestRAID_Statistics& sample, int count, uint64_t elapsed_ms,
                              const PERF_LD_SELECTION& selection, int height);
  // The drawing of the region (left, top, right, bottom inclusive) with the display's cell size. `title` is the
  // title text the window shows now; plan.title says what it becomes.
  GRAPH_PLAN plan(const UI_REGION& region, int cell_width, int cell_height, const PERF_LD_SELECTION& selection,
                  UINT title, const GRAPH_LABELS& labels) const;

  // The interval value one drive's cumulative sums give, for an interval of elapsed_ms.
  static uint32_t interval_value(int data_kind, uint32_t sum, uint32_t previous, uint64_t elapsed_ms);
  // The step rounded up to the decade: 0 → 1, 1-9 → 10, 10-99 → 100, 100-999 → 1000, larger unchanged.
  static int64_t round_step(int64_t step);

  int data_kind;
  int graph_style = GRAPH_BARS;
  int drive_count = 0;
  std::array<std::array<uint32_t, PERF_LDS>, PERF_HISTORY> history{};
  std::array<std::array<uint32_t, PERF_LDS>, 2> previous_sums{};
  KestRAID_Statistics last_statistics{};
  int64_t scale_top = 0;
  int painted_once = 0;
};

class PERF_GRAPH : public UIW_WINDOW {
 public:
  // Loads `screen` as an MDI child of `container`, owner-drawn; its title is text 438 or 439.
  PERF_GRAPH(int data_kind, const char* screen, UIW_WINDOW* container, const PERF_LD_SELECTION& selection,
             const LanguageLibrary& language);

  // A sample of `*count` logical drives (null: none): recorded, and the window invalidated as it asks.
  void add_graph_sample(const KestRAID_Statistics& sample, const uint8_t* count);

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  int OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) override;
  void create_on_screen() override;

  // The graph's region in drawing coordinates (its client area).
  UI_REGION graph_region() const;
  // The drawing of the graph as it is now (also sets the title it leaves).
  GRAPH_PLAN draw_plan();

  PERF_GRAPH_MODEL model;
  UIW_WINDOW* container;
  const PERF_LD_SELECTION& selection;

 private:
  void set_title_text(UINT text);
  UINT title_text_ = 0;
  uint64_t last_sample_ms_ = 0;
  bool sampled_ = false;
  GRAPH_LABELS labels_;
  const LanguageLibrary& language_;
};

// Paints a plan with the kit's display (inside BeginDrawing / EndDrawing).
void paint_graph_plan(UI_SCREEN_DISPLAY& display, const GRAPH_PLAN& plan);

// The performance container's two graphs, made on its event 26670 and added as its children.
struct PERFORMANCE_GRAPHS {
  PERF_GRAPH* counts = nullptr;
  PERF_GRAPH* kilobytes = nullptr;
  // Hands a sample to both.
  void add_sample(const KestRAID_Statistics& sample, const uint8_t* count);
  // Hands a style event (26650, 26660) to both.
  void style(EVENT_TYPE event);
};
PERFORMANCE_GRAPHS make_performance_graphs(UIW_WINDOW& container, const PERF_LD_SELECTION& selection,
                                           const LanguageLibrary& language);

}  // namespace kest::console
