/*
 * Keeps the top-level windows in front-to-back order, draws into their image surfaces and hands
 * changed areas to one backend. Drawing calls use the context on top of a stack that BeginDrawing
 * pushes and EndDrawing pops. update() paints the windows with invalid areas; owner drawing during
 * such a paint is clipped to those areas and presented by update(), while drawing at other times
 * is presented by EndDrawing.
 */
#include "platform/kit/display.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/kit/font.h"
#include "platform/kit/mdi.h"
#include "platform/kit/picture.h"
#include "platform/kit/window.h"
#include "platform/win32/files.h"
#include "platform/win32/settings.h"

// Set by the first display made and cleared only by that one's destructor; a second display alive
// at the same time does not replace it.
UI_SCREEN_DISPLAY* kitDisplay = nullptr;

namespace {

// Cell size from the dialog font the way the screens were designed: the average character width plus one, and the
// font height plus twice its leading plus the line spacing plus three.
void set_cells(UI_DISPLAY_METRICS& m) {
  const UI_FONT& f = kit_font(FNT_DIALOG_FONT);
  m.cell_width = f.average_width + 1;
  // With a font height of 13, an internal leading of 2, no external leading and the default
  // spacing of 2 + 2, a cell is 13 + 4 + 4 + 3 = 24 pixels high.
  m.cell_height = f.height + 2 * (f.internal_leading + f.external_leading) + m.pre_space + m.post_space + 3;
}

COLORREF colour_of(int index) {
  return palette_colour(index);
}

}  // namespace

UI_DISPLAY_METRICS& display_metrics() {
  if (kitDisplay) return *kitDisplay;
  // Built on first use and kept for the rest of the program. Changes a caller makes to it do not
  // carry over to a display made later, which computes its own cells.
  static UI_DISPLAY_METRICS* fallback = [] {
    auto* m = new UI_DISPLAY_METRICS;
    set_cells(*m);
    return m;
  }();
  return *fallback;
}

std::vector<UI_BACKEND::INPUT> UI_BACKEND::take_input(bool keys) {
  std::vector<INPUT> out;
  std::vector<INPUT> rest;
  // Both parts keep their order of arrival, and what was not asked for stays for the other
  // device's call.
  for (const INPUT& in : input_) (in.key == keys ? out : rest).push_back(in);
  input_.swap(rest);
  return out;
}

UI_SCREEN_DISPLAY::UI_SCREEN_DISPLAY(void*, void*, int) {
  init(kest::win32::setting(kest::win32::KEST_DISPLAY));
}

UI_SCREEN_DISPLAY::UI_SCREEN_DISPLAY(std::string_view backend) {
  init(backend);
}

void UI_SCREEN_DISPLAY::init(std::string_view name) {
  // An unknown name leaves backend_ null: the object still exists with usable metrics, installed()
  // is false and problem() names the accepted values.
  set_cells(*this);
  if (name == "headless") {
    backend_ = make_headless_backend(*this);
  } else if (name == "x11" || name.empty()) {
    backend_ = make_x11_backend(*this);
  }
  if (!kitDisplay) kitDisplay = this;
  // Without a working backend the default size of 1024 × 768 stays.
  if (backend_ && backend_->installed()) {
    columns = backend_->screen_width();
    lines = backend_->screen_height();
  }
}

UI_SCREEN_DISPLAY::~UI_SCREEN_DISPLAY() {
  // Loops over a copy because hide() erases from shown_. It must run before the backend is reset,
  // so that the backend hears of each window and the surfaces are dropped.
  for (UIW_WINDOW* w : std::vector<UIW_WINDOW*>(shown_)) hide(w);
  backend_.reset();
  if (kitDisplay == this) kitDisplay = nullptr;
}

std::string UI_SCREEN_DISPLAY::problem() const {
  if (!backend_) return "KEST_DISPLAY must be x11 or headless";
  return backend_->problem();
}

// ---- Owner drawing ----

void UI_SCREEN_DISPLAY::BeginDrawing(UI_WINDOW_OBJECT* object) {
  UIW_WINDOW* top = object ? object->top_window() : nullptr;
  // A minimised window's surface holds its icon, if anything: its contents are drawn when it is back.
  if (!top || !top->surface() || (top->status & WOS_MINIMIZED)) {
    // Nothing on the screen to draw on: draw into nowhere, so callers need no test.
    static cairo_surface_t* nowhere = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    // The clip region ends before it begins, so it covers no pixel. The null pushed next keeps
    // both stacks equally long, and tells EndDrawing that there is nothing to present.
    drawing_.push_back(std::make_unique<UI_DRAW_CONTEXT>(nowhere, 0, 0, std::vector<UI_REGION>{{0, 0, -1, -1}}));
    drawing_objects_.push_back(nullptr);
    return;
  }
  const UI_POSITION o = object->drawing_origin();
  drawing_.push_back(std::make_unique<UI_DRAW_CONTEXT>(top->surface(), o.column, o.line, paint_clip(top)));
  drawing_objects_.push_back(top);
}

void UI_SCREEN_DISPLAY::EndDrawing() {
  if (drawing_.empty()) return;
  auto* top = static_cast<UIW_WINDOW*>(drawing_objects_.back());
  drawing_.pop_back();
  drawing_objects_.pop_back();
  // Drawing outside a paint goes to the screen at once.
  if (top && top != painting_ && top->surface() && backend_) {
    backend_->present(top, {0, 0, top->screen_region().Width() - 1, top->screen_region().Height() - 1});
  }
}

namespace {
// Draws with the clip narrowed for the one call.
template <typename F>
void clipped(UI_DRAW_CONTEXT* dc, const UI_REGION* clip, F&& draw) {
  // Drawing outside a BeginDrawing and EndDrawing pair does nothing.
  if (!dc) return;
  if (clip) dc->push_clip(*clip);
  draw(*dc);
  if (clip) dc->pop_clip();
}
}  // namespace

void UI_SCREEN_DISPLAY::line(int x1, int y1, int x2, int y2, const UI_PALETTE& p, int width, bool xor_mode,
                             const UI_REGION* clip) {
  clipped(drawing(), clip,
          [&](UI_DRAW_CONTEXT& dc) { dc.line(x1, y1, x2, y2, colour_of(p.foreground), width, xor_mode); });
}

void UI_SCREEN_DISPLAY::rectangle(const UI_REGION& region, const UI_PALETTE& p, int width, bool fill, bool xor_mode,
                                  const UI_REGION* clip) {
  clipped(drawing(), clip, [&](UI_DRAW_CONTEXT& dc) {
    // XOR drawing never fills, and a width of 0 gives a filled area without a frame.
    if (fill && p.background != 255 && !xor_mode) dc.fill(region, colour_of(p.background));
    if (width > 0) dc.frame(region, colour_of(p.foreground), width, xor_mode);
  });
}

void UI_SCREEN_DISPLAY::PaintText(int x, int y, std::string_view text, const UI_PALETTE& p, int font, bool xor_mode,
                                  const UI_REGION* clip) {
  clipped(drawing(), clip, [&](UI_DRAW_CONTEXT& dc) {
    const COLORREF bg = colour_of(p.background);
    dc.text(x, y, text, kit_font(font), colour_of(p.foreground), p.background == 255 ? nullptr : &bg, xor_mode);
  });
}

void UI_SCREEN_DISPLAY::polyline(const std::vector<POINT>& points, const UI_PALETTE& p, int width,
                                 const UI_REGION* clip) {
  clipped(drawing(), clip, [&](UI_DRAW_CONTEXT& dc) { dc.polyline(points, colour_of(p.foreground), width); });
}

int UI_SCREEN_DISPLAY::MeasureTextWidth(std::string_view text, int font) const {
  return kit_font(font).text_width(text);
}

int UI_SCREEN_DISPLAY::MeasureTextHeight(std::string_view text, int font) const {
  // Counts line breaks, so empty text is one line high and "a\nb" is two; a break at the end adds
  // a line.
  const int lines_of_text = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  return kit_font(font).height * lines_of_text;
}

// ---- Windows on the screen ----

void UI_SCREEN_DISPLAY::show(UIW_WINDOW* window) {
  if (std::find(shown_.begin(), shown_.end(), window) != shown_.end()) {
    raise(window);
    return;
  }
  shown_.insert(shown_.begin(), window);
  // The surface is made before the backend is told, so that the window already has one when
  // window_shown runs.
  window->make_surface();
  if (backend_) backend_->window_shown(window);
}

void UI_SCREEN_DISPLAY::hide(UIW_WINDOW* window) {
  auto it = std::find(shown_.begin(), shown_.end(), window);
  if (it == shown_.end()) return;
  shown_.erase(it);
  if (backend_) backend_->window_hidden(window);
  // Dropped last, so the surface still exists while the backend handles window_hidden.
  window->drop_surface();
}

void UI_SCREEN_DISPLAY::raise(UIW_WINDOW* window) {
  auto it = std::find(shown_.begin(), shown_.end(), window);
  if (it == shown_.end() || it == shown_.begin()) return;
  shown_.erase(it);
  shown_.insert(shown_.begin(), window);
  if (backend_) backend_->window_moved(window);
}

void UI_SCREEN_DISPLAY::minimize(UIW_WINDOW* window) {
  if (backend_ && backend_->iconify(window)) return;
  constexpr int kGap = 2;
  const int width = kit_mdi::kIconWidth, height = kit_mdi::icon_height();
  // The last icon in a row needs no gap after it, so one gap is added to the width: icons 160 wide
  // on 1024 pixels give 1026 / 162 = 6. At least one is placed per row, however narrow the screen.
  const int per_row = std::max(1, (columns + kGap) / (width + kGap));
  // The first place along the bottom that no other icon takes.
  UI_REGION place;
  for (int slot = 0;; ++slot) {
    // Slots fill the bottom row from the left, then the row above. With 768 lines and icons 24
    // high, the first row starts at 744 and ends on the last line, and the next starts at 718.
    const int left = (slot % per_row) * (width + kGap), top = lines - (slot / per_row + 1) * (height + kGap) + kGap;
    place = {left, top, left + width - 1, top + height - 1};
    // The search ends because each slot has a different region and the list of windows is finite.
    if (std::none_of(shown_.begin(), shown_.end(), [&](UIW_WINDOW* w) { return w->shown_region() == place; })) break;
  }
  window->show_as_icon(place);
  if (backend_) backend_->window_moved(window);
}

void UI_SCREEN_DISPLAY::restore(UIW_WINDOW* window) {
  if (window->as_icon()) {
    window->show_as_icon(std::nullopt);
    if (backend_) backend_->window_moved(window);
  } else if (backend_) {
    backend_->window_shown(window);  // the window manager gives it back
  }
}

UIW_WINDOW* UI_SCREEN_DISPLAY::window_at(int x, int y) const {
  for (UIW_WINDOW* w : shown_) {
    // A minimised window can be hit only where the kit shows its icon. The list is front first, so
    // the first match is the one on top.
    if ((!(w->status & WOS_MINIMIZED) || w->as_icon()) && w->shown_region().Contains(x, y)) return w;
  }
  return nullptr;
}

void UI_SCREEN_DISPLAY::update() {
  // Works on a copy, since painting may show, hide or raise windows and so change shown_.
  for (UIW_WINDOW* w : std::vector<UIW_WINDOW*>(shown_)) {
    // Skipped before take_invalid(), so the window's invalid areas are still there when it is
    // restored.
    if ((w->status & WOS_MINIMIZED) && !w->as_icon()) continue;
    std::vector<UI_REGION> invalid = w->take_invalid();
    if (invalid.empty()) continue;
    // While this is set, paint_clip() returns the invalid areas for this window and EndDrawing
    // holds back its own present; both are reset right after the paint.
    painting_ = w;
    painting_clip_ = invalid;
    w->paint_top_level(invalid);
    painting_ = nullptr;
    painting_clip_.clear();
    // The backend gets one region around all the areas: 0 to 9 and 50 to 59 in both directions
    // become 0 to 59.
    UI_REGION all = invalid.front();
    for (const UI_REGION& r : invalid) all = all.Union(r);
    if (backend_) backend_->present(w, all);
  }
}

const std::vector<UI_REGION>& UI_SCREEN_DISPLAY::paint_clip(const UIW_WINDOW* window) const {
  static const std::vector<UI_REGION> none;
  return window == painting_ ? painting_clip_ : none;
}

namespace {
constexpr mode_t kPictureFileMode = 0666;  // before the umask, as a file the user's own tools make
}  // namespace

bool UI_SCREEN_DISPLAY::write_png(UIW_WINDOW* window, const std::string& path, std::string* why) {
  auto failed = [&](const std::string& reason) {
    if (why) *why = reason;
    return false;
  };
  if (!window || !window->surface()) return failed("no window to write");
  cairo_surface_flush(window->surface());
  std::string png;
  // The picture is encoded into memory first, so an encoding error returns before the file is
  // touched.
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      window->surface(),
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  if (status != CAIRO_STATUS_SUCCESS) return failed(cairo_status_to_string(status));
  // Replaced whole (written beside the path and renamed over it): a reader waiting for the file never sees half a
  // picture, and a write that fails leaves the previous picture as it was.
  int error = 0;
  if (!kest::win32::replace_file(path, png, kPictureFileMode, nullptr, &error)) return failed(std::strerror(error));
  return true;
}
