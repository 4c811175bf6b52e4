// kit_paint: lays out and paints a window of 200 controls on the headless display, and draws the same rectangles,
// frames and texts with cairo directly onto a surface of the same size, in one run; prints both times and their
// ratio (the kit's overhead over bare drawing; the goal is at most 1.5). Exits 1 when the goal is missed.
#include <cairo.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/timing.h"
#include "platform/kit/kit.h"

namespace {

constexpr int kControls = 200;
constexpr int kColumns = 5;
constexpr double kRatioGoal = 1.5;  // the kit's layout and painting against bare cairo

struct CONTROL {
  UI_REGION region;
  std::string text;
  bool button;
};

void set_colour(cairo_t* c, COLORREF colour) {
  cairo_set_source_rgb(c, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
}

void rect(cairo_t* c, int l, int t, int r, int b, COLORREF colour) {
  set_colour(c, colour);
  cairo_rectangle(c, l, t, r - l + 1, b - t + 1);
  cairo_fill(c);
}

// The same picture drawn directly: background, then per control its face, frame and one line of text.
void draw_directly(cairo_surface_t* surface, const std::vector<CONTROL>& controls, const UI_FONT& font, int ox,
                   int oy) {
  cairo_t* c = cairo_create(surface);
  cairo_set_antialias(c, CAIRO_ANTIALIAS_NONE);
  rect(c, 0, 0, cairo_image_surface_get_width(surface) - 1, cairo_image_surface_get_height(surface) - 1, kColourFace);
  cairo_translate(c, ox, oy);
  cairo_set_scaled_font(c, font.cairo_font());
  for (const CONTROL& k : controls) {
    const UI_REGION& r = k.region;
    if (k.button) {
      rect(c, r.left, r.top, r.right, r.bottom, kColourFace);
      rect(c, r.left, r.top, r.right, r.top, kColourHighlight);
      rect(c, r.left, r.top, r.left, r.bottom, kColourHighlight);
      rect(c, r.left, r.bottom, r.right, r.bottom, kColourDarkShadow);
      rect(c, r.right, r.top, r.right, r.bottom, kColourDarkShadow);
      rect(c, r.left + 1, r.bottom - 1, r.right - 1, r.bottom - 1, kColourShadow);
      rect(c, r.right - 1, r.top + 1, r.right - 1, r.bottom - 1, kColourShadow);
    }
    cairo_save(c);
    cairo_rectangle(c, r.left, r.top, r.Width(), r.Height());
    cairo_clip(c);
    cairo_set_antialias(c, CAIRO_ANTIALIAS_GRAY);
    set_colour(c, kColourText);
    cairo_text_extents_t e;
    cairo_text_extents(c, k.text.c_str(), &e);
    cairo_move_to(c, r.left + (r.Width() - e.x_advance) / 2, r.top + (r.Height() - font.height) / 2 + font.ascent);
    cairo_show_text(c, k.text.c_str());
    cairo_restore(c);
  }
  cairo_destroy(c);
  cairo_surface_flush(surface);
}

}  // namespace

int main() {
  UI_SCREEN_DISPLAY display("headless");
  UI_EVENT_QUEUE queue(&display);
  UI_TASK_MANAGER manager(&display, &queue);
  auto* window = new UIW_WINDOW(0, 0, 0, 0);
  window->AddChild(new UIW_BORDER);
  window->AddChild(new UIW_TITLE("200 controls"));
  for (int i = 0; i < kControls; ++i) {
    const int column = (i % kColumns) * 16, line = i / kColumns;
    char text[32];
    std::snprintf(text, sizeof text, i % 2 ? "Button %d" : "Prompt %d", i);
    if (i % 2) {
      window->AddChild(new UIW_BUTTON(column + 1, line, 14, text, BTF_SEND_MESSAGE));
    } else {
      window->AddChild(new UIW_PROMPT(column + 1, line, text, WOF_JUSTIFY_CENTER, 14));
    }
  }
  window->relative = {0, 0, kColumns * 16 * display.cell_width + 8, (kControls / kColumns + 2) * display.cell_height};
  window->status |= WOS_CONVERTED;
  manager.AddWindow(window);
  display.update();

  // The kit: place everything again and paint the whole window.
  const double kit = kest::bench::time_per_iteration([&] {
    window->relayout();
    display.update();
  });

  // Bare cairo: the same regions and texts on a surface of the same size.
  std::vector<CONTROL> controls;
  for (auto* o = window->First(); o; o = o->Next()) {
    auto* object = static_cast<UI_WINDOW_OBJECT*>(o);
    controls.push_back({object->true_region, object->text_of(), object->IsA(ID_BUTTON)});
  }
  const UI_POSITION origin = window->client_origin();
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, window->screen_region().Width(), window->screen_region().Height());
  const UI_FONT& font = kit_font(FNT_DIALOG_FONT);
  const double direct =
      kest::bench::time_per_iteration([&] { draw_directly(surface, controls, font, origin.column, origin.line); });
  cairo_surface_destroy(surface);

  std::printf("kit_paint: %d controls, %dx%d pixels\n", kControls, window->screen_region().Width(),
              window->screen_region().Height());
  std::printf("  kit (lay out + paint):  %9.1f us\n", kit);
  std::printf("  cairo directly:         %9.1f us\n", direct);
  return kest::bench::report_goal("kit / cairo time", kit / direct, kest::bench::LIMIT::at_most, kRatioGoal) ? 0 : 1;
}
