// perf_graph: the performance container with both graphs over 40 logical drives (counts as bars, kilobytes as
// lines) on the headless display; each iteration adds one statistics sample to both graphs and paints what it
// invalidated. Against it, cairo draws the same background, axes, lines, bars, squares and texts of both graphs
// directly onto a surface of the same size. Prints both times and their ratio; exits 1 when the ratio is above 3.
// Needs the built screen file and language library: KEST_BINARY_DIR (scripts/bench sets it) or ./build-bench.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/timing.h"
#include "platform/kit/kit.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/shell/language_library.h"
#include "raidgui/windows/perf_graph.h"

using namespace kest::console;
using kest::KestRAID_Statistics;

namespace {

constexpr double kRatioGoal = 3;  // the kit's drawing may cost at most this much more than bare cairo

void set_colour(cairo_t* c, int index) {
  const COLORREF colour = palette_colour(index);
  cairo_set_source_rgb(c, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
}

// One graph's plan drawn with cairo, at the graph's offset on the container's surface.
void draw_plan(cairo_t* c, const GRAPH_PLAN& plan, const UI_POSITION& origin, const UI_FONT& font) {
  cairo_save(c);
  cairo_translate(c, origin.column, origin.line);
  const UI_REGION& r = plan.region;
  set_colour(c, GRAPH_BACKGROUND_COLOUR);
  cairo_rectangle(c, r.left, r.top, r.Width(), r.Height());
  cairo_fill(c);
  cairo_set_scaled_font(c, font.cairo_font());
  for (const GRAPH_OP& op : plan.ops) {
    set_colour(c, op.colour);
    switch (op.kind) {
      case GRAPH_OP::LINE:
        if (op.clip) {
          cairo_save(c);
          cairo_rectangle(c, r.left, r.top, r.Width(), r.Height());
          cairo_clip(c);
        }
        cairo_set_line_width(c, op.width);
        cairo_move_to(c, op.x1 + 0.5, op.y1 + 0.5);
        cairo_line_to(c, op.x2 + 0.5, op.y2 + 0.5);
        cairo_stroke(c);
        if (op.clip) cairo_restore(c);
        break;
      case GRAPH_OP::BOX:
        cairo_rectangle(c, op.x1, op.y1, op.x2 - op.x1 + 1, op.y2 - op.y1 + 1);
        cairo_fill(c);
        break;
      case GRAPH_OP::TEXT:
        cairo_move_to(c, op.x1, op.y1 + font.ascent);
        cairo_show_text(c, op.text.c_str());
        break;
    }
  }
  cairo_restore(c);
}

}  // namespace

int main() {
  const char* binary = std::getenv("KEST_BINARY_DIR");
  const std::string folder = binary ? binary : "build-bench";
  screenfile::install_kit_hooks(nullptr);
  if (screenfile::open_default_data_file((folder + "/raidgui/raidscrn.dat").c_str()) != 0) {
    std::fprintf(stderr, "perf_graph: cannot open %s/raidgui/raidscrn.dat\n", folder.c_str());
    return 1;
  }
  LanguageLibrary language;
  if (!language.open((folder + "/bin/language.so").c_str())) {
    std::fprintf(stderr, "perf_graph: cannot open %s/bin/language.so\n", folder.c_str());
    return 1;
  }
  UI_SCREEN_DISPLAY display("headless");
  UI_EVENT_QUEUE queue(&display);
  UI_TASK_MANAGER manager(&display, &queue);
  PERF_LD_SELECTION selection;
  selection.fill(1);
  auto* container = new UIW_WINDOW("PERFORM_WINDOW", kitDefaultDataFile, nullptr);
  PERFORMANCE_GRAPHS graphs = make_performance_graphs(*container, selection, language);
  manager.AddWindow(container);
  kit_mdi::tile(*container, false);
  graphs.kilobytes->HandleEvent(UI_EVENT(EVENT_GRAPH_LINES));
  display.update();

  // Cumulative counters that grow by a different amount per drive and sample.
  KestRAID_Statistics sample;
  const uint8_t count = PERF_LDS;
  uint32_t step = 0;
  auto next_sample = [&] {
    ++step;
    for (size_t n = 0; n < PERF_LDS; ++n) {
      sample.counters[0][n] += static_cast<uint32_t>(50 + 7 * n + (step * 13 + n) % 40);
      sample.counters[1][n] += static_cast<uint32_t>(20 + (step * 5 + 3 * n) % 30);
      sample.counters[2][n] += static_cast<uint32_t>(900 + 40 * n + (step * 17 + n) % 300);
      sample.counters[3][n] += static_cast<uint32_t>(400 + (step * 11 + 5 * n) % 200);
    }
  };
  for (int i = 0; i < PERF_HISTORY; ++i) {
    next_sample();
    graphs.add_sample(sample, &count);
  }
  display.update();

  // The kit: a sample into both graphs, then paint what they invalidated.
  const double kit = kest::bench::time_per_iteration([&] {
    next_sample();
    graphs.add_sample(sample, &count);
    display.update();
  });

  // Bare cairo: the same two plans on a surface of the same size.
  const GRAPH_PLAN counts = graphs.counts->draw_plan(), kilobytes = graphs.kilobytes->draw_plan();
  const UI_POSITION counts_origin = graphs.counts->drawing_origin();
  const UI_POSITION kilobytes_origin = graphs.kilobytes->drawing_origin();
  const int width = container->screen_region().Width(), height = container->screen_region().Height();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  const UI_FONT& font = kit_font(GRAPH_FONT);
  const double direct = kest::bench::time_per_iteration([&] {
    cairo_t* c = cairo_create(surface);
    cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
    draw_plan(c, counts, counts_origin, font);
    draw_plan(c, kilobytes, kilobytes_origin, font);
    cairo_destroy(c);
    cairo_surface_flush(surface);
  });
  cairo_surface_destroy(surface);

  size_t ops = counts.ops.size() + kilobytes.ops.size();
  std::printf("perf_graph: 2 graphs, 40 logical drives, %zu drawing operations, %dx%d pixels\n", ops, width, height);
  std::printf("  kit (sample + paint):   %9.1f us\n", kit);
  std::printf("  cairo directly:         %9.1f us\n", direct);
  const double ratio = kit / direct;
  const bool met = kest::bench::report_goal("kit / cairo time", ratio, kest::bench::LIMIT::at_most, kRatioGoal);
  manager.RemoveWindow(container);
  delete container;
  screenfile::close_default_data_file();
  return met ? 0 : 1;
}
