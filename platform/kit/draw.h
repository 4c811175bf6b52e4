// The kit's drawing context: GDI-like primitives painted with cairo onto a window's image surface. A context has an
// origin (where its (0, 0) lies on the surface) and a clip (regions in surface pixels; none means the whole
// surface). Coordinates are kit regions (inclusive). Lines, frames and hatches are drawn on whole pixels without
// smoothing, the classic look; text is DejaVu (font.h). Exclusive-or drawing flips the bits of the pixels under the
// shape, so drawing the same thing twice restores the picture. On a 32-bit image surface, fills, straight lines,
// pictures (not greyed) and text set their pixels directly, the same pixels cairo would set, because cairo's set-up
// for each small rectangle or label costs far more than the pixels it writes.
#pragma once

#include <cairo.h>

#include <functional>
#include <string_view>
#include <vector>

#include "platform/kit/font.h"
#include "platform/kit/native_types.h"
#include "platform/kit/picture.h"
#include "platform/kit/region.h"

// Colours of the classic 3-D look.
inline constexpr COLORREF kColourFace = RGB(192, 192, 192);
inline constexpr COLORREF kColourShadow = RGB(128, 128, 128);
inline constexpr COLORREF kColourHighlight = RGB(255, 255, 255);
inline constexpr COLORREF kColourDarkShadow = RGB(0, 0, 0);
inline constexpr COLORREF kColourText = RGB(0, 0, 0);
inline constexpr COLORREF kColourGreyText = RGB(128, 128, 128);
inline constexpr COLORREF kColourWindow = RGB(255, 255, 255);
inline constexpr COLORREF kColourSelection = RGB(0, 0, 128);
inline constexpr COLORREF kColourSelectionText = RGB(255, 255, 255);
inline constexpr COLORREF kColourActiveCaption = RGB(0, 0, 128);
inline constexpr COLORREF kColourInactiveCaption = RGB(128, 128, 128);

class UI_DRAW_CONTEXT {
 public:
  UI_DRAW_CONTEXT(cairo_surface_t* surface, int origin_x, int origin_y, std::vector<UI_REGION> clip = {});
  UI_DRAW_CONTEXT(const UI_DRAW_CONTEXT&) = delete;
  UI_DRAW_CONTEXT& operator=(const UI_DRAW_CONTEXT&) = delete;
  ~UI_DRAW_CONTEXT();

  int origin_x() const { return origin_x_; }
  int origin_y() const { return origin_y_; }
  // Narrows the clip to a region of this context (kept until the context ends).
  void clip_to(const UI_REGION& region);
  // Narrows the clip until the matching pop_clip (nested pairs restore in turn).
  void push_clip(const UI_REGION& region);
  void pop_clip();
  // Moves the origin by (dx, dy) (painting a window's children in its client coordinates).
  void translate(int dx, int dy);

  void fill(const UI_REGION& region, COLORREF colour);
  void frame(const UI_REGION& region, COLORREF colour, int width = 1, bool xor_mode = false);
  void hatch(const UI_REGION& region, COLORREF colour, int style);  // HS_* styles, lines 8 pixels apart
  void line(int x1, int y1, int x2, int y2, COLORREF colour, int width = 1, bool xor_mode = false);  // both ends
  // Raised: light on top and left, dark on bottom and right; sunken the other way round. Depth 2 adds the inner
  // pair of the classic button and field edges.
  void frame_3d(const UI_REGION& region, bool raised, int depth = 1);
  // Texts are Windows-1252 (platform/win32/code_page.h), each byte one character (font.h).
  // Text whose top-left corner is (x, y); background null draws only the glyphs.
  void text(int x, int y, std::string_view text, const UI_FONT& font, COLORREF colour,
            const COLORREF* background = nullptr, bool xor_mode = false);
  // One line of text in a region: centred vertically, aligned by `align` (0 left, 1 centre, 2 right), cut at the
  // region's edges.
  void text_in(const UI_REGION& region, std::string_view text, const UI_FONT& font, COLORREF colour, int align = 0);
  // A symbol the code page has no byte for (a check mark), given as UTF-8: at the left of a region, centred
  // vertically, cut at the region's edges.
  void symbol_in(const UI_REGION& region, std::string_view utf8, const UI_FONT& font, COLORREF colour);
  // A picture with its transparent pixels left out; greyed paints it faded (a non-selectable button).
  void picture(const UI_PICTURE& picture, int x, int y, bool greyed = false);
  // Part of a picture: width x height pixels from (from_x, from_y) of the picture to (x, y); opaque copies every
  // pixel (transparent ones as black), otherwise transparent pixels are left out.
  void picture_part(const UI_PICTURE& picture, int x, int y, int from_x, int from_y, int width, int height,
                    bool opaque);
  // A picture scaled into a region.
  void picture_scaled(const UI_PICTURE& picture, const UI_REGION& region);
  // Connected lines through the points (both ends drawn), `width` pixels wide.
  void polyline(const std::vector<POINT>& points, COLORREF colour, int width = 1);
  // Smooth shapes (anti-aliased, unlike lines and frames): a circle around (cx, cy), a closed polygon; each filled
  // and outlined 1 pixel when the colour is given.
  void circle(double cx, double cy, double radius, const COLORREF* fill, const COLORREF* outline = nullptr);
  void polygon(const std::vector<POINT>& points, const COLORREF* fill, const COLORREF* outline = nullptr);
  // An ellipse inside a region (whole pixels, like the frames).
  void ellipse(const UI_REGION& region, const COLORREF* fill, const COLORREF* outline, int width = 1);

 private:
  void set_colour(COLORREF c);
  void glyphs(int x, int y, const UI_FONT& font, COLORREF colour, int width, const COLORREF* background, bool xor_mode,
              const std::function<void(cairo_t*)>& show);
  template <typename WRITE>
  void write_pixels(const UI_REGION& surface_area, WRITE&& write);
  // The parts of surface row y from `left` to `right` (inclusive) the clip and the surface let through, each pixel
  // in one part only: span(from, to, row), `row` pointing at the row's first pixel.
  template <typename SPAN>
  void for_clip_spans(int y, int left, int right, SPAN&& span);
  UI_REGION surface_area() const;  // all of the surface's pixels
  void fill_pixels(const UI_REGION& surface_area, COLORREF colour);
  void glyph_pixels(int pen, int base, std::string_view text, const UI_FONT& font, COLORREF colour);
  void picture_pixels(const UI_PICTURE& picture, const UI_REGION& surface_area, int from_x, int from_y, bool opaque);
  void xor_shape(const UI_REGION& bounds, COLORREF colour, const std::function<void(cairo_t*)>& shape);
  cairo_surface_t* surface_;
  cairo_t* cr_;
  // The surface's pixels when fills, pictures and text may write them (32 bits a pixel), and their rows.
  unsigned char* pixels_ = nullptr;
  int width_ = 0, height_ = 0, stride_ = 0;
  int origin_x_;
  int origin_y_;
  // Surface pixels; every clip set on cr_ while something may be filled or a picture painted is narrowed through
  // clip_to, so that this always says what cairo's clip lets through (write_pixels sets pixels itself).
  std::vector<UI_REGION> clip_;
  std::vector<std::vector<UI_REGION>> saved_clips_;
};
