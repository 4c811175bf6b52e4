#include "platform/kit/draw.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// A colour as the 32-bit pixel cairo stores for it when it paints it opaque.
uint32_t opaque_pixel(COLORREF colour) {
  return 0xFF000000u | (static_cast<uint32_t>(GetRValue(colour)) << 16) |
         (static_cast<uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}

// a·x/255 for the two 8-bit values x holds in bits 0-7 and 16-23, each rounded as pixman rounds it; lane by lane for
// a vector of such pairs.
template <typename PAIRS>
PAIRS multiply_two(PAIRS x, PAIRS a) {
  constexpr uint32_t kLow = 0xFF00FF, kHalf = 0x800080;
  PAIRS t = x * a + kHalf;
  t = (t + ((t >> 8) & kLow)) >> 8;
  return t & kLow;
}

// What pixman's OVER of an opaque pixel `ink` through coverage m makes of pixel d: each channel ink·m/255 +
// d·(255 − m)/255 (the two rounded products never sum past 255, so the halves add without carrying); m = 0 leaves d
// as it is and m = 255 gives the ink, exactly. For single pixels and for vectors of them.
template <typename PIXELS>
PIXELS blended(PIXELS ink_low, PIXELS ink_high, PIXELS d, PIXELS m) {
  constexpr uint32_t kLow = 0xFF00FF, kFull = 0xFF;
  const PIXELS rest = kFull - m;
  const PIXELS low = multiply_two(ink_low, m) + multiply_two(d & kLow, rest);
  const PIXELS high = multiply_two(ink_high, m) + multiply_two((d >> 8) & kLow, rest);
  return low | (high << 8);
}

// Blends `ink` into `width` pixels through 8-bit coverage, four pixels a turn (vector lanes) and without a branch a
// pixel: a label's few hundred pixels of glyph edges would mispredict every other one.
void blend(uint32_t* __restrict pixels, const unsigned char* __restrict cover, int width, uint32_t ink) {
  using FOUR = uint32_t __attribute__((vector_size(16)));
  constexpr uint32_t kLow = 0xFF00FF;
  const uint32_t ink_low = ink & kLow, ink_high = (ink >> 8) & kLow;
  const FOUR low4 = {ink_low, ink_low, ink_low, ink_low}, high4 = {ink_high, ink_high, ink_high, ink_high};
  int i = 0;
  for (; i + 4 <= width; i += 4) {
    const FOUR m = {cover[i], cover[i + 1], cover[i + 2], cover[i + 3]};
    FOUR d;
    std::memcpy(&d, pixels + i, sizeof d);
    const FOUR out = blended(low4, high4, d, m);
    std::memcpy(pixels + i, &out, sizeof out);
  }
  for (; i < width; ++i) pixels[i] = blended<uint32_t>(ink_low, ink_high, pixels[i], cover[i]);
}

}  // namespace

UI_DRAW_CONTEXT::UI_DRAW_CONTEXT(cairo_surface_t* surface, int origin_x, int origin_y, std::vector<UI_REGION> clip)
    : surface_(surface), cr_(cairo_create(surface)), origin_x_(origin_x), origin_y_(origin_y), clip_(std::move(clip)) {
  if (!clip_.empty()) {
    for (const UI_REGION& r : clip_) {
      if (!r.Empty()) cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
    }
    cairo_clip(cr_);
  }
  cairo_translate(cr_, origin_x, origin_y);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE) {
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32) {
      pixels_ = cairo_image_surface_get_data(surface);
      width_ = cairo_image_surface_get_width(surface);
      height_ = cairo_image_surface_get_height(surface);
      stride_ = cairo_image_surface_get_stride(surface);
    }
  }
}

UI_DRAW_CONTEXT::~UI_DRAW_CONTEXT() {
  cairo_destroy(cr_);
}

void UI_DRAW_CONTEXT::clip_to(const UI_REGION& region) {
  cairo_rectangle(cr_, region.left, region.top, std::max(0, region.Width()), std::max(0, region.Height()));
  cairo_clip(cr_);
  const UI_REGION absolute = region.Offset(origin_x_, origin_y_);
  if (clip_.empty()) {
    clip_.push_back(absolute);
  } else {
    for (UI_REGION& r : clip_) r = r.Intersect(absolute);
  }
}

void UI_DRAW_CONTEXT::translate(int dx, int dy) {
  cairo_translate(cr_, dx, dy);
  origin_x_ += dx;
  origin_y_ += dy;
}

void UI_DRAW_CONTEXT::set_colour(COLORREF c) {
  cairo_set_source_rgb(cr_, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

UI_REGION UI_DRAW_CONTEXT::surface_area() const {
  return {0, 0, width_ - 1, height_ - 1};
}

// Writes the pixels of `area` the clip lets through, part by part: write(part, y, row) sets the pixels from part.left
// to part.right of surface row y, whose first pixel `row` points at. The clip is the union of its regions; where they
// overlap, a pixel is written twice, with the same value.
template <typename WRITE>
void UI_DRAW_CONTEXT::write_pixels(const UI_REGION& area, WRITE&& write) {
  const UI_REGION surface = surface_area();
  auto write_part = [&](const UI_REGION& allowed) {
    const UI_REGION part = area.Intersect(allowed).Intersect(surface);
    if (part.Empty()) return;
    cairo_surface_flush(surface_);
    for (int y = part.top; y <= part.bottom; ++y)
      write(part, y, reinterpret_cast<uint32_t*>(pixels_ + static_cast<ptrdiff_t>(y) * stride_));
    cairo_surface_mark_dirty_rectangle(surface_, part.left, part.top, part.Width(), part.Height());
  };
  if (clip_.empty()) {
    write_part(surface);
  } else {
    for (const UI_REGION& allowed : clip_) write_part(allowed);
  }
}

template <typename SPAN>
void UI_DRAW_CONTEXT::for_clip_spans(int y, int left, int right, SPAN&& span) {
  const UI_REGION surface = surface_area();
  if (y < surface.top || y > surface.bottom) return;
  left = std::max(left, surface.left);
  right = std::min(right, surface.right);
  if (left > right) return;
  auto* row = reinterpret_cast<uint32_t*>(pixels_ + static_cast<ptrdiff_t>(y) * stride_);
  if (clip_.empty()) {
    span(left, right, row);
    return;
  }
  // Blending twice is not blending once: where the clip's regions overlap, their parts of the row are joined first.
  std::vector<std::pair<int, int>> parts;
  for (const UI_REGION& allowed : clip_) {
    if (y < allowed.top || y > allowed.bottom) continue;
    const int from = std::max(left, allowed.left), to = std::min(right, allowed.right);
    if (from <= to) parts.emplace_back(from, to);
  }
  std::sort(parts.begin(), parts.end());
  for (size_t i = 0; i < parts.size();) {
    auto [from, to] = parts[i];
    for (++i; i < parts.size() && parts[i].first <= to + 1; ++i) to = std::max(to, parts[i].second);
    span(from, to, row);
  }
}

// The pixels cairo's fill of a whole-pixel rectangle without smoothing would set, set directly: the same opaque pixel
// value in each part of the rectangle the clip lets through. Painting a window is mostly such fills (its background,
// frames, 3-D edges), and cairo's set-up for each one costs far more than the few pixels it writes.
void UI_DRAW_CONTEXT::fill_pixels(const UI_REGION& area, COLORREF colour) {
  constexpr int kLongRun = 24;  // pixels from which the library's fill beats the inline loop's set-up
  const uint32_t pixel = opaque_pixel(colour);
  write_pixels(area, [pixel](const UI_REGION& part, int, uint32_t* row) {
    // Half the fills are the one-pixel edges of frames, lines and 3-D borders: a single store a row, without the
    // set-up of a run.
    const int width = part.Width();
    if (width == 1) {
      row[part.left] = pixel;
    } else if (width < kLongRun) {
      std::fill(row + part.left, row + part.right + 1, pixel);
    } else {
      // A long run (a background, a list's white) goes through the C library's fill of 32-bit units, which writes
      // several vector registers a turn where the loop above writes one.
      static_assert(sizeof(wchar_t) == sizeof(uint32_t));
      std::wmemset(reinterpret_cast<wchar_t*>(row + part.left), static_cast<wchar_t>(pixel), width);
    }
  });
}

// A picture's pixels are opaque or fully transparent, so cairo's painting of it (over what is there) copies the
// opaque ones and leaves the rest, and its plain copy (opaque) sets the rest black: done directly, as for fills. The
// picture's pixel at (from_x, from_y) goes to the area's top left corner; past the picture's edge is transparent.
void UI_DRAW_CONTEXT::picture_pixels(const UI_PICTURE& picture, const UI_REGION& area, int from_x, int from_y,
                                     bool opaque) {
  constexpr int kColours = 16;  // any other index shows as the first
  uint32_t colours[kColours];
  for (int i = 0; i < kColours; ++i) colours[i] = opaque_pixel(palette_colour(i));
  const uint32_t black = opaque_pixel(RGB(0, 0, 0));
  const std::vector<uint8_t>& indices = picture.pixels();
  const int width = picture.width(), height = picture.height();
  // Surface column x shows picture column x + shift.
  const int shift = from_x - area.left;
  write_pixels(area, [&](const UI_REGION& part, int y, uint32_t* row) {
    const int py = from_y + (y - area.top);
    int first = part.right + 1, last = part.right;  // the columns inside the picture
    if (py >= 0 && py < height) {
      first = std::max(part.left, -shift);
      last = std::min(part.right, width - 1 - shift);
    }
    if (opaque) {
      std::fill(row + part.left, row + std::max(part.left, first), black);
      std::fill(row + std::max(part.left, last + 1), row + part.right + 1, black);
    }
    if (first > last) return;
    const uint8_t* from = indices.data() + static_cast<ptrdiff_t>(py) * width + shift;
    for (int x = first; x <= last; ++x) {
      const uint8_t index = from[x];
      if (index != kTransparentIndex) {
        row[x] = colours[index < kColours ? index : 0];
      } else if (opaque) {
        row[x] = black;
      }
    }
  });
}

void UI_DRAW_CONTEXT::fill(const UI_REGION& r, COLORREF colour) {
  if (r.Empty()) return;
  if (pixels_) {
    fill_pixels(r.Offset(origin_x_, origin_y_), colour);
    return;
  }
  set_colour(colour);
  cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
  cairo_fill(cr_);
}

void UI_DRAW_CONTEXT::frame(const UI_REGION& r, COLORREF colour, int width, bool xor_mode) {
  if (r.Empty()) return;
  if (xor_mode) {
    xor_shape(r, colour, [&](cairo_t* c) {
      cairo_rectangle(c, r.left, r.top, r.Width(), r.Height());
      cairo_rectangle(c, r.left + width, r.top + width, r.Width() - 2 * width, r.Height() - 2 * width);
      cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_fill(c);
    });
    return;
  }
  fill({r.left, r.top, r.right, r.top + width - 1}, colour);
  fill({r.left, r.bottom - width + 1, r.right, r.bottom}, colour);
  fill({r.left, r.top, r.left + width - 1, r.bottom}, colour);
  fill({r.right - width + 1, r.top, r.right, r.bottom}, colour);
}

void UI_DRAW_CONTEXT::hatch(const UI_REGION& r, COLORREF colour, int style) {
  if (r.Empty()) return;
  push_clip(r);
  set_colour(colour);
  cairo_set_line_width(cr_, 1);
  const bool horizontal = style == HS_HORIZONTAL || style == HS_CROSS;
  const bool vertical = style == HS_VERTICAL || style == HS_CROSS;
  const bool forward = style == HS_FDIAGONAL || style == HS_DIAGCROSS;
  const bool backward = style == HS_BDIAGONAL || style == HS_DIAGCROSS;
  // Lines lie on the brush grid of the surface (8 pixels), so neighbouring fills join up.
  const int ax = r.left + origin_x_, ay = r.top + origin_y_;
  const int first_x = r.left - ((ax % 8) + 8) % 8, first_y = r.top - ((ay % 8) + 8) % 8;
  const int span = r.Width() + r.Height();
  if (horizontal) {
    for (int y = first_y; y <= r.bottom; y += 8) fill({r.left, y, r.right, y}, colour);
  }
  if (vertical) {
    for (int x = first_x; x <= r.right; x += 8) fill({x, r.top, x, r.bottom}, colour);
  }
  for (int k = -span - 8; k <= span + 8; k += 8) {
    if (forward) {  // top-left to bottom-right
      cairo_move_to(cr_, first_x + k + 0.5, first_y + 0.5);
      cairo_line_to(cr_, first_x + k + span + 16.5, first_y + span + 16.5);
    }
    if (backward) {  // bottom-left to top-right
      cairo_move_to(cr_, first_x + k + 0.5, first_y + span + 16.5);
      cairo_line_to(cr_, first_x + k + span + 16.5, first_y + 0.5);
    }
  }
  cairo_stroke(cr_);
  pop_clip();
}

void UI_DRAW_CONTEXT::line(int x1, int y1, int x2, int y2, COLORREF colour, int width, bool xor_mode) {
  width = std::max(1, width);
  const bool straight = x1 == x2 || y1 == y2;
  const UI_REGION bounds{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + width - 1,
                         std::max(y1, y2) + width - 1};
  auto draw = [&](cairo_t* c) {
    if (straight) {
      cairo_rectangle(c, bounds.left, bounds.top, bounds.Width(), bounds.Height());
      cairo_fill(c);
      return;
    }
    cairo_set_line_width(c, width);
    cairo_set_line_cap(c, CAIRO_LINE_CAP_SQUARE);
    cairo_move_to(c, x1 + width / 2.0, y1 + width / 2.0);
    cairo_line_to(c, x2 + width / 2.0, y2 + width / 2.0);
    cairo_stroke(c);
  };
  if (xor_mode) {
    xor_shape(bounds.Inset(-width), colour, draw);
    return;
  }
  if (straight) {
    fill(bounds, colour);
    return;
  }
  set_colour(colour);
  draw(cr_);
}

void UI_DRAW_CONTEXT::frame_3d(const UI_REGION& r, bool raised, int depth) {
  if (r.Empty()) return;
  auto edge = [&](const UI_REGION& e, COLORREF light, COLORREF dark) {
    line(e.left, e.top, e.right, e.top, light);
    line(e.left, e.top, e.left, e.bottom, light);
    line(e.left, e.bottom, e.right, e.bottom, dark);
    line(e.right, e.top, e.right, e.bottom, dark);
  };
  if (depth <= 1) {
    edge(r, raised ? kColourHighlight : kColourShadow, raised ? kColourShadow : kColourHighlight);
    return;
  }
  if (raised) {
    edge(r, kColourHighlight, kColourDarkShadow);
    edge(r.Inset(1), kColourFace, kColourShadow);
  } else {
    edge(r, kColourShadow, kColourHighlight);
    edge(r.Inset(1), kColourDarkShadow, kColourFace);
  }
}

void UI_DRAW_CONTEXT::text(int x, int y, std::string_view text, const UI_FONT& font, COLORREF colour,
                           const COLORREF* background, bool xor_mode) {
  if (text.empty()) return;
  // The width is measured only for what needs it.
  const int width = background || xor_mode ? font.text_width(text) : 0;
  if (pixels_ && font.size && !xor_mode) {
    if (background) fill({x, y, x + width - 1, y + font.height - 1}, *background);
    glyph_pixels(x + origin_x_, y + origin_y_ + font.ascent, text, font, colour);
    return;
  }
  // The glyphs placed as cairo places a text's (each at the advances of those before it), from the font's glyphs
  // looked up once: cairo would convert and look up every character of every text again.
  std::vector<cairo_glyph_t> run;
  run.reserve(text.size());
  double pen = x;
  const double base = y + font.ascent;
  for (const char c : text) {
    if (c == '\0') break;  // where cairo's text would end
    const UI_FONT::GLYPH& g = font.glyph(c);
    run.push_back({g.index, pen, base});
    pen += g.x_advance;
  }
  glyphs(x, y, font, colour, width, background, xor_mode, [&](cairo_t* c) {
    cairo_set_scaled_font(c, font.cairo_font());
    cairo_show_glyphs(c, run.data(), static_cast<int>(run.size()));
    cairo_move_to(c, pen, base);
  });
}

// The pixels cairo's drawing of a text's glyphs in an opaque colour would set, set directly, from the glyph images
// the font keeps (font.h): cairo's set-up of each text (its state, clip, compositor and a global glyph cache) costs
// far more than the few hundred pixels a label has. The pen starts at surface column `pen` on base line `base`; each
// glyph's image is placed at whole pixels from the pen. As cairo does, when the ink box of a glyph meets the box
// around the glyphs before it, the text's coverage is summed first (saturating) and blended once; otherwise glyph
// after glyph.
void UI_DRAW_CONTEXT::glyph_pixels(int pen, int base, std::string_view text, const UI_FONT& font, COLORREF colour) {
  struct PLACED {
    const UI_FONT::GLYPH* glyph;
    int x, y;  // the image's top left pixel
  };
  std::vector<PLACED> placed;
  placed.reserve(text.size());
  bool overlap = false;
  UI_REGION boxes{INT_MAX, INT_MAX, INT_MIN, INT_MIN};  // inclusive; starts empty
  UI_REGION images = boxes;
  for (const char c : text) {
    if (c == '\0') break;  // where cairo's text would end
    const UI_FONT::GLYPH& g = font.glyph(c);
    const int left = pen + g.box_left, right = pen + g.box_right, top = base + g.box_top, bottom = base + g.box_bottom;
    if (!overlap && left != right && top != bottom)
      overlap = right > boxes.left && left <= boxes.right && bottom > boxes.top && top <= boxes.bottom;
    boxes = {std::min(boxes.left, left), std::min(boxes.top, top), std::max(boxes.right, right - 1),
             std::max(boxes.bottom, bottom - 1)};
    if (!g.coverage.empty()) {
      placed.push_back({&g, pen + g.left, base - g.top});
      images = {std::min(images.left, pen + g.left), std::min(images.top, base - g.top),
                std::max(images.right, pen + g.left + g.width - 1), std::max(images.bottom, base - g.top + g.rows - 1)};
    }
    pen += g.advance;
  }
  if (placed.empty()) return;
  const uint32_t ink = opaque_pixel(colour);
  cairo_surface_flush(surface_);
  // Blends `width` coverage values from `cover` into the pixels of surface row y from column x, where the clip lets.
  auto blend_row = [&](int x, int y, int width, const unsigned char* cover) {
    for_clip_spans(y, x, x + width - 1,
                   [&](int from, int to, uint32_t* row) { blend(row + from, cover + (from - x), to - from + 1, ink); });
  };
  if (!overlap) {
    for (const PLACED& p : placed)
      for (int r = 0; r < p.glyph->rows; ++r)
        blend_row(p.x, p.y + r, p.glyph->width, p.glyph->coverage.data() + static_cast<size_t>(r) * p.glyph->width);
  } else {
    const int width = images.Width(), height = images.Height();
    std::vector<unsigned char> sum(static_cast<size_t>(width) * height);
    for (const PLACED& p : placed) {
      for (int r = 0; r < p.glyph->rows; ++r) {
        unsigned char* to = sum.data() + static_cast<size_t>(p.y + r - images.top) * width + (p.x - images.left);
        const unsigned char* from = p.glyph->coverage.data() + static_cast<size_t>(r) * p.glyph->width;
        for (int i = 0; i < p.glyph->width; ++i) to[i] = static_cast<unsigned char>(std::min(255, to[i] + from[i]));
      }
    }
    for (int r = 0; r < height; ++r)
      blend_row(images.left, images.top + r, width, sum.data() + static_cast<size_t>(r) * width);
  }
  const UI_REGION dirty = images.Intersect(surface_area());
  if (!dirty.Empty())
    cairo_surface_mark_dirty_rectangle(surface_, dirty.left, dirty.top, dirty.Width(), dirty.Height());
}

// The background when asked for, then what `show` draws in the colour (inverting what is there in xor mode).
void UI_DRAW_CONTEXT::glyphs(int x, int y, const UI_FONT& font, COLORREF colour, int width, const COLORREF* background,
                             bool xor_mode, const std::function<void(cairo_t*)>& show) {
  if (background) fill({x, y, x + width - 1, y + font.height - 1}, *background);
  if (xor_mode) {
    xor_shape({x - 2, y, x + width + 2, y + font.height}, colour, show);
    return;
  }
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
  set_colour(colour);
  show(cr_);
  cairo_restore(cr_);
}

void UI_DRAW_CONTEXT::text_in(const UI_REGION& region, std::string_view text, const UI_FONT& font, COLORREF colour,
                              int align) {
  if (text.empty() || region.Empty()) return;
  const int width = align == 1 || align == 2 ? font.text_width(text) : 0;
  int x = region.left;
  if (align == 1) x = region.left + (region.Width() - width) / 2;
  if (align == 2) x = region.right + 1 - width;
  const int y = region.top + (region.Height() - font.height) / 2;
  push_clip(region);
  this->text(x, y, text, font, colour);
  pop_clip();
}

void UI_DRAW_CONTEXT::symbol_in(const UI_REGION& region, std::string_view utf8, const UI_FONT& font, COLORREF colour) {
  if (utf8.empty() || region.Empty()) return;
  // cairo takes UTF-8 only: a byte sequence that is not UTF-8 puts the context in an error state that blanks
  // everything drawn after it, so a symbol comes here as UTF-8 and texts as their glyphs.
  push_clip(region);
  const int y = region.top + (region.Height() - font.height) / 2;
  const std::string text(utf8);
  glyphs(region.left, y, font, colour, 0, nullptr, false, [&](cairo_t* c) {
    cairo_set_scaled_font(c, font.cairo_font());
    cairo_move_to(c, region.left, y + font.ascent);
    cairo_show_text(c, text.c_str());
  });
  pop_clip();
}

void UI_DRAW_CONTEXT::picture(const UI_PICTURE& picture, int x, int y, bool greyed) {
  if (pixels_ && !greyed && !picture.empty()) {
    picture_pixels(picture,
                   UI_REGION{x, y, x + picture.width() - 1, y + picture.height() - 1}.Offset(origin_x_, origin_y_), 0,
                   0, false);
    return;
  }
  cairo_surface_t* s = picture.surface();
  if (!s) return;
  cairo_save(cr_);
  cairo_set_source_surface(cr_, s, x, y);
  if (greyed) {
    cairo_paint_with_alpha(cr_, 0.4);
  } else {
    cairo_paint(cr_);
  }
  cairo_restore(cr_);
}

void UI_DRAW_CONTEXT::xor_shape(const UI_REGION& bounds, COLORREF colour, const std::function<void(cairo_t*)>& shape) {
  // The shape is drawn into a mask; every pixel the mask covers (and the clip allows) gets its colour bits flipped.
  UI_REGION area = bounds.Offset(origin_x_, origin_y_);
  area =
      area.Intersect({0, 0, cairo_image_surface_get_width(surface_) - 1, cairo_image_surface_get_height(surface_) - 1});
  if (area.Empty()) return;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, area.Width(), area.Height());
  cairo_t* mc = cairo_create(mask);
  cairo_set_antialias(mc, CAIRO_ANTIALIAS_NONE);
  cairo_translate(mc, origin_x_ - area.left, origin_y_ - area.top);
  cairo_set_source_rgb(mc, 0, 0, 0);
  shape(mc);
  cairo_destroy(mc);
  cairo_surface_flush(mask);
  cairo_surface_flush(surface_);
  const unsigned char* mdata = cairo_image_surface_get_data(mask);
  const int mstride = cairo_image_surface_get_stride(mask);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  const uint32_t bits = (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
  for (int y = area.top; y <= area.bottom; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = area.left; x <= area.right; ++x) {
      if (mdata[(y - area.top) * mstride + (x - area.left)] < 128) continue;
      bool inside = clip_.empty();
      for (const UI_REGION& c : clip_) inside = inside || c.Contains(x, y);
      if (inside) row[x] ^= bits;
    }
  }
  cairo_surface_mark_dirty(surface_);
  cairo_surface_destroy(mask);
}

void UI_DRAW_CONTEXT::push_clip(const UI_REGION& region) {
  saved_clips_.push_back(clip_);
  cairo_save(cr_);
  clip_to(region);
}

void UI_DRAW_CONTEXT::pop_clip() {
  if (saved_clips_.empty()) return;
  cairo_restore(cr_);
  clip_ = std::move(saved_clips_.back());
  saved_clips_.pop_back();
}

void UI_DRAW_CONTEXT::picture_part(const UI_PICTURE& picture, int x, int y, int from_x, int from_y, int width,
                                   int height, bool opaque) {
  if (pixels_ && opaque && !picture.empty() && width > 0 && height > 0) {
    picture_pixels(picture, UI_REGION{x, y, x + width - 1, y + height - 1}.Offset(origin_x_, origin_y_), from_x, from_y,
                   true);
    return;
  }
  cairo_surface_t* s = picture.surface();
  if (!s || width <= 0 || height <= 0) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, x, y, width, height);
  cairo_clip(cr_);
  if (opaque) {
    // What a plain copy of the picture's pixels gives: its transparent pixels come out black.
    set_colour(RGB(0, 0, 0));
    cairo_paint(cr_);
  }
  cairo_set_source_surface(cr_, s, x - from_x, y - from_y);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void UI_DRAW_CONTEXT::picture_scaled(const UI_PICTURE& picture, const UI_REGION& region) {
  cairo_surface_t* s = picture.surface();
  if (!s || region.Empty()) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, region.left, region.top, region.Width(), region.Height());
  cairo_clip(cr_);
  cairo_translate(cr_, region.left, region.top);
  cairo_scale(cr_, static_cast<double>(region.Width()) / picture.width(),
              static_cast<double>(region.Height()) / picture.height());
  cairo_set_source_surface(cr_, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

void UI_DRAW_CONTEXT::polyline(const std::vector<POINT>& points, COLORREF colour, int width) {
  if (points.empty()) return;
  if (points.size() == 1) {
    line(points[0].x, points[0].y, points[0].x, points[0].y, colour, width);
    return;
  }
  width = std::max(1, width);
  // Lines of one pixel lie on pixel centres; wider ones cover the pixels right of and below each point, as a line
  // of that width does.
  const double offset = width / 2.0;
  set_colour(colour);
  cairo_save(cr_);
  cairo_set_line_width(cr_, width);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  cairo_move_to(cr_, points[0].x + offset, points[0].y + offset);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x + offset, points[i].y + offset);
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

void UI_DRAW_CONTEXT::circle(double cx, double cy, double radius, const COLORREF* fill, const COLORREF* outline) {
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
  cairo_new_path(cr_);
  cairo_arc(cr_, cx, cy, radius, 0, 2 * M_PI);
  if (fill) {
    set_colour(*fill);
    cairo_fill_preserve(cr_);
  }
  if (outline) {
    set_colour(*outline);
    cairo_set_line_width(cr_, 1);
    cairo_stroke(cr_);
  }
  cairo_new_path(cr_);
  cairo_restore(cr_);
}

void UI_DRAW_CONTEXT::polygon(const std::vector<POINT>& points, const COLORREF* fill, const COLORREF* outline) {
  if (points.size() < 2) return;
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
  cairo_new_path(cr_);
  cairo_move_to(cr_, points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, points[i].y);
  cairo_close_path(cr_);
  if (fill) {
    set_colour(*fill);
    cairo_fill_preserve(cr_);
  }
  if (outline) {
    set_colour(*outline);
    cairo_set_line_width(cr_, 1);
    cairo_stroke(cr_);
  }
  cairo_new_path(cr_);
  cairo_restore(cr_);
}

void UI_DRAW_CONTEXT::ellipse(const UI_REGION& r, const COLORREF* fill, const COLORREF* outline, int width) {
  if (r.Empty()) return;
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_translate(cr_, r.left + r.Width() / 2.0, r.top + r.Height() / 2.0);
  cairo_scale(cr_, r.Width() / 2.0, r.Height() / 2.0);
  cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr_);
  if (fill) {
    set_colour(*fill);
    cairo_fill_preserve(cr_);
  }
  if (outline) {
    // The outline lies inside the region, as a framed rectangle's does.
    cairo_new_path(cr_);
    const double w = std::max(1, width);
    cairo_save(cr_);
    cairo_translate(cr_, r.left + r.Width() / 2.0, r.top + r.Height() / 2.0);
    cairo_scale(cr_, std::max(0.5, (r.Width() - w) / 2.0), std::max(0.5, (r.Height() - w) / 2.0));
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr_);
    set_colour(*outline);
    cairo_set_line_width(cr_, w);
    cairo_stroke(cr_);
  }
  cairo_new_path(cr_);
}
