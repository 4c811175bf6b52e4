/*
 * Turns the adapter's running counters into per-interval values, a scale and a list of drawing
 * operations, and paints that list in a window. A sample enters through add_graph_sample, which
 * times it and has the model shift its history; the model's answer decides which part of the
 * window is invalidated. OwnerDraw then asks plan for a fresh layout of the same history, so no
 * layout is kept between paints. The title number is shared state: a kilobyte sample sets it to
 * pending, and the next plan with room to draw picks the unit and the final title.
 */
#include "raidgui/windows/perf_graph.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace kest::console {

namespace {

// The counters a data kind sums: I/O counts are arrays 0 and 1, 512-byte blocks arrays 2 and 3.
constexpr size_t first_counter(int data_kind) {
  return data_kind == PERF_KILOBYTES ? STAT_READ_BLOCKS : STAT_READS;
}

// Colours that stand out from the white background, the light grey axes and the dark grey labels.
constexpr std::array<int, 13> kDriveColours = {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 0};

constexpr int kSquareHalf = 2;    // the line graph's point squares are 5 × 5
constexpr int kAxisWidth = 2;     // axes and graph lines
constexpr int kAxisMargin = 5;    // axes stop this far from the region's edges
constexpr int kSmallGraph = 100;  // windows this high or lower show no scale numbers

// Whole scale rows that fit, rounded down: 19 pixels give 0 and 119 give 5. Callers check the
// result before they divide by it.
int rows_of(int height) {
  return height / GRAPH_ROW_PIXELS;
}

}  // namespace

int graph_drive_colour(int drive) {
  // A negative drive takes the first colour, and the list repeats after 13 entries, so drive 13
  // shares drive 0's colour.
  const size_t n = kDriveColours.size();
  return kDriveColours[static_cast<size_t>(std::max(drive, 0)) % n];
}

GRAPH_LABELS GRAPH_LABELS::from(const LanguageLibrary& language) {
  GRAPH_LABELS labels;
  for (int n = 0; n < PERF_LDS; ++n)
    labels.drives[static_cast<size_t>(n)] = language.format_max(GRAPH_DRIVE_LABEL_MAX, TEXT_DRIVE_LABEL, n);
  for (int k = 0; k < PERF_HISTORY; ++k)
    labels.samples[static_cast<size_t>(k)] =
        language.text(TEXT_SAMPLE_LABEL_FIRST + static_cast<UINT>(k), GRAPH_SAMPLE_LABEL_MAX);
  return labels;
}

// A kind other than PERF_KILOBYTES becomes PERF_IO_COUNTS, so data_kind starts as 1 or 2 and
// data_kind - 1 is a valid index into previous_sums.
PERF_GRAPH_MODEL::PERF_GRAPH_MODEL(int kind) : data_kind(kind == PERF_KILOBYTES ? PERF_KILOBYTES : PERF_IO_COUNTS) {}

// For I/O counts, a sum of 1300 after 1000 over 3000 ms gives 300 * 2000 / 3000 = 200. An elapsed
// time of 0 counts as a nominal interval, which also keeps the division from failing.
uint32_t PERF_GRAPH_MODEL::interval_value(int data_kind, uint32_t sum, uint32_t previous, uint64_t elapsed_ms) {
  uint64_t value = static_cast<uint32_t>(sum - previous);  // a counter that went back wraps, as the adapter's do
  if (data_kind == PERF_KILOBYTES) value /= STAT_BLOCKS_PER_KB;
  if (elapsed_ms != 0 && elapsed_ms != GRAPH_INTERVAL_MS) value = value * GRAPH_INTERVAL_MS / elapsed_ms;
  // A short interval scales the value up, 1 ms by 2000, so the 64-bit result is capped before it
  // is narrowed; a bare cast would drop the high bits.
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// The result is at least 1, which plan relies on: it divides by rows times step, and an idle graph
// comes in with a step of 0.
int64_t PERF_GRAPH_MODEL::round_step(int64_t step) {
  if (step <= 0) return 1;
  if (step < 10) return 10;
  if (step < 100) return 100;
  if (step < 1000) return 1000;
  return step;
}

GRAPH_INVALIDATE PERF_GRAPH_MODEL::add_sample(const KestRAID_Statistics& sample, int count, uint64_t elapsed_ms,
                                              const PERF_LD_SELECTION& selection, int height) {
  last_statistics = sample;
  drive_count = std::clamp(count, 0, PERF_LDS);
  const size_t n_drives = static_cast<size_t>(drive_count);
  // Rows move from the oldest end upwards, so each row is overwritten only after its values have
  // gone to the row before it. The other order would spread the newest row over all of them.
  for (size_t r = 0; r < PERF_NEWEST; ++r) std::copy_n(history[r + 1].begin(), n_drives, history[r].begin());
  const size_t a = first_counter(data_kind);
  auto& previous = previous_sums[static_cast<size_t>(data_kind - 1)];
  for (size_t n = 0; n < n_drives; ++n) {
    // The sum may wrap at 32 bits. interval_value subtracts modulo 2^32, so a previous sum of
    // 4294967290 and a new one of 4 still give 10.
    const uint32_t sum = sample.counters[a][n] + sample.counters[a + 1][n];
    history[PERF_NEWEST][n] = interval_value(data_kind, sum, previous[n], elapsed_ms);
    previous[n] = sum;
  }

  const int rows = rows_of(height);
  // The sample is already in the history, so a window too low for one scale row loses no data.
  // Leaving here also avoids a division by 0 rows below.
  if (rows < 1) return GRAPH_INVALIDATE::NONE;
  // The largest value shown decides the scale; a wrapped (negative) value counts as nothing here.
  int64_t max = 0;
  // Bars show only the newest row, so older peaks must not stretch their scale; lines show all six
  // rows.
  const size_t first_row = graph_style == GRAPH_BARS ? PERF_NEWEST : 0;
  for (size_t n = 0; n < n_drives; ++n) {
    if (!selection[n]) continue;
    for (size_t r = first_row; r < PERF_HISTORY; ++r) max = std::max<int64_t>(max, static_cast<int32_t>(history[r][n]));
  }
  const int64_t unit = max > GRAPH_KB_UNIT_LIMIT ? GRAPH_LARGE_UNIT : 1;
  // A height of 200 gives 10 rows: a maximum of 350 makes 35 per row, rounded up to 100, and a top
  // of 1000. A maximum of 20000 is first divided by 1024 to 19, which makes 1 per row, rounded up
  // to 10, and a top of 100. The top serves to detect a change; plan works out its own scale.
  const int64_t top = rows * round_step(max / unit / rows);
  bool changed = false;
  if (top != scale_top) scale_top = top, changed = true;
  // A new top changes the scale numbers too, so the whole window must be drawn again. With the
  // same top, redrawing the values is enough.
  if (!painted_once || changed) {
    painted_once = 1;
    return GRAPH_INVALIDATE::WHOLE;
  }
  return GRAPH_INVALIDATE::VALUES;
}

GRAPH_PLAN PERF_GRAPH_MODEL::plan(const UI_REGION& region, int cw, int ch, const PERF_LD_SELECTION& selection,
                                  UINT title, const GRAPH_LABELS& labels) const {
  GRAPH_PLAN p;
  p.region = region;
  const int L = region.left, T = region.top, R = region.right, B = region.bottom;
  const int W = R - L + 1, H = B - T + 1;
  const int selected = static_cast<int>(std::count_if(selection.begin(), selection.end(), [](uint8_t b) { return b; }));
  const int rows = rows_of(H);
  const int cols = (W - GRAPH_SCALE_CELLS * cw) / GRAPH_COLUMN_PIXELS;
  // The empty plan keeps title 0, so only the background is painted and a pending title waits for
  // a later drawing. With cells 8 pixels wide the scale strip takes 72, so three columns of 14
  // need a region at least 114 wide.
  if (rows < 2 || cols < 3 || drive_count == 0) return p;

  // The horizontal axis lies two text cells above the bottom, which leaves room for the labels
  // under it. With H 200 and ch 16, plot_height is 164 and each of the 10 rows gets 16 pixels.
  const int axis_x = L + GRAPH_SCALE_CELLS * cw, axis_y = B - 2 * ch;
  const int plot_height = H - 2 * ch - 4;
  const int row_pixels = plot_height / rows;
  auto line = [&p](int x1, int y1, int x2, int y2, int colour, int width, bool clip) {
    p.ops.push_back({GRAPH_OP::LINE, x1, y1, x2, y2, colour, width, clip, {}});
  };
  auto box = [&p](int l, int t, int r, int b, int colour) {
    p.ops.push_back({GRAPH_OP::BOX, l, t, r, b, colour, 1, false, {}});
  };
  auto text = [&p](int x, int y, std::string s) {
    p.ops.push_back({GRAPH_OP::TEXT, x, y, 0, 0, GRAPH_LABEL_COLOUR, 1, false, std::move(s)});
  };
  // Operations are painted in the order they are added, so the axes go first and the graph lines
  // lie over them.
  line(axis_x, T + kAxisMargin, axis_x, axis_y, GRAPH_AXIS_COLOUR, kAxisWidth, false);
  line(axis_x, axis_y, R - kAxisMargin, axis_y, GRAPH_AXIS_COLOUR, kAxisWidth, false);

  const size_t n_drives = static_cast<size_t>(drive_count);
  const size_t first_row = graph_style == GRAPH_BARS ? PERF_NEWEST : 0;
  uint64_t max = 0;
  for (size_t n = 0; n < n_drives; ++n) {
    if (!selection[n]) continue;
    for (size_t r = first_row; r < PERF_HISTORY; ++r) max = std::max<uint64_t>(max, history[r][n]);
  }
  uint64_t unit = 1;
  if (title == TEXT_KB_TITLE_PENDING) {
    if (max > GRAPH_KB_UNIT_LIMIT) {
      unit = GRAPH_LARGE_UNIT;
      p.title = TEXT_KB_TITLE_LARGE;
    } else {
      p.title = TEXT_KB_TITLE_SMALL;
    }
  }
  uint64_t scaled = max / unit;
  int64_t step = static_cast<int64_t>(scaled / static_cast<uint64_t>(rows));
  // A large step also switches the unit, and the step is then computed again: with 10 rows a
  // maximum of 20000 gives 2000, then 20000 / 1024 = 19 and a step of 1, which round_step makes
  // 10.
  if (step > GRAPH_STEP_LIMIT && unit == 1) {
    unit = GRAPH_LARGE_UNIT;
    scaled = max / unit;
    step = static_cast<int64_t>(scaled / static_cast<uint64_t>(rows));
  }
  step = round_step(step);
  p.unit = static_cast<uint32_t>(unit);
  p.step = step;
  const double top = static_cast<double>(rows) * static_cast<double>(step);
  const double y_scale = (plot_height - 5) / top;
  auto y_of = [&](uint32_t v) { return static_cast<int>(axis_y - (static_cast<double>(v / unit) / 2.0) * y_scale); };
  auto scale_numbers = [&](int offset) {
    char number[32];
    // j includes rows, so the numbers run from 0 at the axis to the top of the scale; with a step
    // of 100 the fourth one reads 300.
    for (int j = 0; j <= rows; ++j) {
      std::snprintf(number, sizeof number, "%5lld", static_cast<long long>(j * step));
      text(L + 5, axis_y - offset - j * row_pixels, number);
    }
  };

  if (graph_style == GRAPH_BARS) {
    if (H > kSmallGraph) scale_numbers(3);
    // Each bar is followed by a gap of its own width, with one more gap before the first. The
    // extra 2 makes that room and keeps the divisor above 0 when nothing is selected. With 320
    // pixels and 3 drives bar_width is 40, and the bars start 40, 120 and 200 pixels from the
    // axis.
    const int bar_width = (W - GRAPH_SCALE_CELLS * cw) / (2 * selected + 2);
    int x = axis_x + bar_width;
    for (size_t n = 0; n < n_drives; ++n) {
      // An unselected drive takes no space, as x moves only after a drawn bar; the label is picked
      // by n and so still belongs to the right drive.
      if (!selection[n]) continue;
      text(x + (bar_width - 8) / 2, axis_y + 1, labels.drives[n]);
      box(x, y_of(history[PERF_NEWEST][n]), x + bar_width, axis_y - 1, graph_drive_colour(static_cast<int>(n)));
      x += 2 * bar_width;
    }
  } else {
    if (H >= kSmallGraph) scale_numbers(4);
    // cols acts as a pixel unit here: neighbouring samples lie 2 * cols apart. With 320 pixels
    // right of the axis cols is 22, the distance is 44 and the newest sample lies 220 pixels from
    // the axis.
    for (int k = 0; k < PERF_HISTORY; ++k)
      text(axis_x + 2 * cols * k, axis_y + 1, labels.samples[static_cast<size_t>(k)]);
    for (size_t n = 0; n < n_drives; ++n) {
      if (!selection[n]) continue;
      const int colour = graph_drive_colour(static_cast<int>(n));
      // Six samples make five segments, each joining rows s and s + 1; one more pass would read
      // beyond the history.
      for (int s = 0; s < PERF_NEWEST; ++s) {
        const int x = axis_x + 2 * cols * s;
        const int y1 = y_of(history[static_cast<size_t>(s)][n]);
        const int y2 = y_of(history[static_cast<size_t>(s + 1)][n]);
        line(x, y1, x + 2 * cols, y2, colour, kAxisWidth, true);
        // The square marks the segment's right end, so row 0 gets none. Its colour follows the
        // segment, while the line keeps the drive's colour.
        box(x + 2 * cols - kSquareHalf, y2 - kSquareHalf, x + 2 * cols + kSquareHalf, y2 + kSquareHalf,
            graph_segment_colour(s));
      }
    }
  }
  return p;
}

void paint_graph_plan(UI_SCREEN_DISPLAY& display, const GRAPH_PLAN& plan) {
  // The graph's own background: the grey of the kit's windows would hide the light grey axes.
  display.rectangle(plan.region, {GRAPH_BACKGROUND_COLOUR, GRAPH_BACKGROUND_COLOUR}, 1);
  for (const GRAPH_OP& op : plan.ops) {
    switch (op.kind) {
      case GRAPH_OP::LINE:
        display.line(op.x1, op.y1, op.x2, op.y2, {op.colour, 255}, op.width, false, op.clip ? &plan.region : nullptr);
        break;
      case GRAPH_OP::BOX:
        display.rectangle({op.x1, op.y1, op.x2, op.y2}, {op.colour, op.colour}, 1);
        break;
      case GRAPH_OP::TEXT:
        display.PaintText(op.x1, op.y1, op.text, {op.colour, 255}, GRAPH_FONT);
        break;
    }
  }
}

// ---- PERF_GRAPH ----

PERF_GRAPH::PERF_GRAPH(int data_kind, const char* screen, UIW_WINDOW* container_in,
                       const PERF_LD_SELECTION& selection_in, const LanguageLibrary& language)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr),
      model(data_kind),
      container(container_in),
      selection(selection_in),
      labels_(GRAPH_LABELS::from(language)),
      language_(language) {
  // selection and language_ are held by reference, so both must outlive the window. A changed
  // selection takes effect at the next sample or drawing.
  status = static_cast<WOS_STATUS>(status | WOS_OWNERDRAW);
  flags = static_cast<WOF_FLAGS>(flags | WOF_MDIOBJECT);
  set_title_text(model.data_kind == PERF_KILOBYTES ? TEXT_KB_TITLE_LARGE : TEXT_IO_TITLE);
}

void PERF_GRAPH::set_title_text(UINT text) {
  // plan gets this number back as its title argument, so the title has to change through here or
  // the number and the shown text would disagree.
  title_text_ = text;
  const std::string title = language_.text(text);
  Request(REQ_SET_TEXT, const_cast<char*>(title.c_str()));
}

UI_REGION PERF_GRAPH::graph_region() const {
  const UI_POSITION origin = client_offset();
  const UI_REGION client = client_area();
  return {origin.column, origin.line, origin.column + client.right, origin.line + client.bottom};
}

void PERF_GRAPH::add_graph_sample(const KestRAID_Statistics& sample, const uint8_t* count) {
  const uint64_t now = kit_native::now_ms();
  // The first sample has no predecessor and passes 0, a nominal interval. The time is noted even
  // while the window is not on screen, so the next value is scaled by the real gap.
  const uint64_t elapsed = sampled_ ? now - last_sample_ms_ : 0;
  sampled_ = true;
  last_sample_ms_ = now;
  const UI_REGION region = graph_region();
  const GRAPH_INVALIDATE what =
      model.add_sample(sample, count ? *count : 0, elapsed, selection, region.bottom - region.top + 1);
  // Set before the window is invalidated, so the plan drawn for this sample finds the title
  // pending and chooses the unit from the new history.
  if (model.data_kind == PERF_KILOBYTES) set_title_text(TEXT_KB_TITLE_PENDING);
  if (what == GRAPH_INVALIDATE::NONE || !screen_id) return;
  RECT client{};
  GetClientRect(screen_id, &client);
  // The scale is unchanged, so the strip of numbers left of the axis stays out of the area that is
  // erased and redrawn.
  if (what == GRAPH_INVALIDATE::VALUES) {
    const UI_DISPLAY_METRICS& m = display_metrics();
    client.left += GRAPH_SCALE_CELLS * m.cell_width;
    client.bottom = client.bottom - 2 * m.cell_height + 29;
  }
  InvalidateRect(screen_id, &client, TRUE);
}

GRAPH_PLAN PERF_GRAPH::draw_plan() {
  const UI_DISPLAY_METRICS& m = display_metrics();
  GRAPH_PLAN plan = model.plan(graph_region(), m.cell_width, m.cell_height, selection, title_text_, labels_);
  if (plan.title) set_title_text(plan.title);
  return plan;
}

int PERF_GRAPH::OwnerDraw(const UI_EVENT&, EVENT_TYPE) {
  if (!kitDisplay) return 1;
  // Planning may change the window's title, so it is done before BeginDrawing and not between the
  // two drawing calls.
  const GRAPH_PLAN plan = draw_plan();
  kitDisplay->BeginDrawing(this);
  paint_graph_plan(*kitDisplay, plan);
  kitDisplay->EndDrawing();
  return 1;
}

EVENT_TYPE PERF_GRAPH::HandleEvent(const UI_EVENT& event) {
  switch (event.type) {
    case EVENT_GRAPH_BARS:
    case EVENT_GRAPH_LINES:
      // The history keeps six rows in either style, so a switch to lines shows the past intervals
      // at once, without waiting for samples.
      model.graph_style = event.type == EVENT_GRAPH_BARS ? GRAPH_BARS : GRAPH_LINES;
      return UIW_WINDOW::HandleEvent(UI_EVENT(EV_REDISPLAY));
    case EV_BECOME_CURRENT:
    case EV_REPAINT:
    case EV_LOSE_CURRENT:
    case EV_MAXIMIZE: {
      const EVENT_TYPE answer = UIW_WINDOW::HandleEvent(event);
      if (container && container->screen_id) {
        // WM_SETREDRAW with TRUE lets the container paint again, and WM_NCPAINT with 1 redraws its
        // whole frame. The base class has handled the event by then, so the frame is drawn in its
        // new state.
        SendMessageA(container->screen_id, WM_SETREDRAW, TRUE, 0);
        SendMessageA(container->screen_id, WM_NCPAINT, 1, 0);
      }
      if (screen_id) InvalidateRect(screen_id, nullptr, TRUE);
      return answer;
    }
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

void PERF_GRAPH::create_on_screen() {
  UIW_WINDOW::create_on_screen();
  // A graph goes only with its container. The system menu exists once the window and its frame are made.
  if (HMENU menu = screen_id ? GetSystemMenu(screen_id, FALSE) : nullptr)
    EnableMenuItem(menu, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND | MF_GRAYED);
}

// ---- The container's pair ----

void PERFORMANCE_GRAPHS::add_sample(const KestRAID_Statistics& sample, const uint8_t* count) {
  // Each graph keeps its own history, previous sums and sample time, so both need every sample.
  // Either pointer may be null before the graphs are made.
  if (counts) counts->add_graph_sample(sample, count);
  if (kilobytes) kilobytes->add_graph_sample(sample, count);
}

void PERFORMANCE_GRAPHS::style(EVENT_TYPE event) {
  if (counts) counts->HandleEvent(UI_EVENT(event));
  if (kilobytes) kilobytes->HandleEvent(UI_EVENT(event));
}

PERFORMANCE_GRAPHS make_performance_graphs(UIW_WINDOW& container, const PERF_LD_SELECTION& selection,
                                           const LanguageLibrary& language) {
  // The returned pointers are plain references to children of the container; nothing here deletes
  // the graphs through them.
  PERFORMANCE_GRAPHS graphs;
  graphs.counts = new PERF_GRAPH(PERF_IO_COUNTS, PERF_GRAPH_SCREEN, &container, selection, language);
  graphs.kilobytes = new PERF_GRAPH(PERF_KILOBYTES, PERF_GRAPH_SCREEN, &container, selection, language);
  container.AddChild(graphs.counts);
  container.AddChild(graphs.kilobytes);
  return graphs;
}

}  // namespace kest::console
