#include "platform/kit/font.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/win32/code_page.h"

namespace {

const char* const kFontDir = "/usr/share/fonts/truetype/dejavu/";
const char* const kFontFiles[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSansMono.ttf"};

// A face the kit renders glyphs from itself, each font at its size in it (UI_FONT::size), and its proportions.
struct Face {
  FT_Face ft = nullptr;  // null when the font file could not be read
  double units_per_em = 2048;
  double ascender = 1901;  // font units
  double descender = 483;  // font units, positive
  double line_height = 2384;
  double average_width = 1038;
};

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return lib;
}

std::string font_file(KIT_FONT_FACE which) {
  return std::string(kFontDir) + kFontFiles[which];
}

// A FreeType face of the font file; null when it cannot be read.
FT_Face open_face(KIT_FONT_FACE which) {
  FT_Face ft = nullptr;
  if (!library() || FT_New_Face(library(), font_file(which).c_str(), 0, &ft) != 0) return nullptr;
  return ft;
}

Face load_face(KIT_FONT_FACE which) {
  Face f;
  f.ft = open_face(which);
  // Without the font files fontconfig picks the nearest face for cairo; metrics then follow the DejaVu proportions
  // above.
  if (!f.ft) return f;
  f.units_per_em = f.ft->units_per_EM;
  f.ascender = f.ft->ascender;
  f.descender = -f.ft->descender;
  f.line_height = f.ft->height;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f.ft, FT_SFNT_OS2)); os2 && os2->xAvgCharWidth > 0) {
    f.average_width = os2->xAvgCharWidth;
  }
  return f;
}

const Face& face(KIT_FONT_FACE which) {
  static std::once_flag once[3];
  static Face faces[3];
  std::call_once(once[which], [which] { faces[which] = load_face(which); });
  return faces[which];
}

const cairo_user_data_key_t kFaceKey{};

// cairo's own face of the file: cairo sets the size of the FreeType face it draws from as it needs, so it gets one
// that the kit's sizes never meet.
cairo_font_face_t* cairo_face(KIT_FONT_FACE which) {
  static std::once_flag once[3];
  static cairo_font_face_t* faces[3];
  std::call_once(once[which], [which] {
    if (FT_Face ft = open_face(which)) {
      faces[which] = cairo_ft_font_face_create_for_ft_face(ft, 0);
      // The FreeType face lives as long as the cairo face.
      cairo_font_face_set_user_data(faces[which], &kFaceKey, ft,
                                    [](void* p) { FT_Done_Face(static_cast<FT_Face>(p)); });
      return;
    }
    faces[which] =
        cairo_toy_font_face_create(which == FACE_MONO ? "DejaVu Sans Mono" : "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                                   which == FACE_SANS_BOLD ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  });
  return faces[which];
}

// A glyph as cairo's FreeType fonts load and render it with the kit's font options (no hinting, metrics on whole
// pixels, grey anti-aliasing): the outline at the font's size, its advance and ink box rounded to whole pixels, its
// image rendered grey. Doing it here loads each glyph once, where cairo loads it once to measure and again to draw.
void render_glyph(FT_Size size, char c, UI_FONT::GLYPH& g) {
  FT_Face ft = size->face;
  if (ft->size != size) FT_Activate_Size(size);
  g.index = FT_Get_Char_Index(ft, kest::win32::ansi_to_unicode(c));
  g.x_advance = 0;
  g.advance = 0;
  if (FT_Load_Glyph(ft, static_cast<FT_UInt>(g.index), FT_LOAD_NO_HINTING) != 0) return;
  const FT_Glyph_Metrics& m = ft->glyph->metrics;
  constexpr FT_Pos kPixel = 64;  // 26.6 fixed point
  auto floor_pixel = [](FT_Pos v) { return static_cast<int>((v & -kPixel) / kPixel); };
  auto ceil_pixel = [](FT_Pos v) { return static_cast<int>(((v + kPixel - 1) & -kPixel) / kPixel); };
  g.advance = static_cast<int>(((m.horiAdvance + kPixel / 2) & -kPixel) / kPixel);
  g.x_advance = g.advance;
  g.box_left = floor_pixel(m.horiBearingX);
  g.box_right = ceil_pixel(m.horiBearingX + m.width);
  g.box_top = floor_pixel(-m.horiBearingY);
  g.box_bottom = ceil_pixel(-m.horiBearingY + m.height);
  if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE || FT_Render_Glyph(ft->glyph, FT_RENDER_MODE_NORMAL) != 0) return;
  const FT_Bitmap& b = ft->glyph->bitmap;
  if (b.pixel_mode != FT_PIXEL_MODE_GRAY) return;
  g.left = ft->glyph->bitmap_left;
  g.top = ft->glyph->bitmap_top;
  g.width = static_cast<int>(b.width);
  g.rows = static_cast<int>(b.rows);
  g.coverage.resize(static_cast<size_t>(g.width) * g.rows);
  for (int y = 0; y < g.rows; ++y)
    std::memcpy(g.coverage.data() + static_cast<size_t>(y) * g.width, b.buffer + static_cast<ptrdiff_t>(y) * b.pitch,
                g.width);
}

}  // namespace

int UI_FONT::text_width(std::string_view text) const {
  // What cairo measures for the whole text (whole-pixel advances, no kerning), without asking it again: windows
  // measure their texts often while they are laid out and filled.
  int width = 0;
  for (char c : text) width += char_width(c);
  return width;
}

const UI_FONT::GLYPH& UI_FONT::glyph(char c) const {
  GLYPH& g = glyphs[static_cast<unsigned char>(c)];
  if (g.advance >= 0) return g;
  if (size) {
    render_glyph(size, c, g);
    return g;
  }
  // As cairo finds and measures a text's glyphs: each byte is one character, and each character one glyph.
  const std::string utf8 = kest::win32::ansi_to_utf8(std::string(1, c));
  cairo_glyph_t* found = nullptr;
  int count = 0;
  cairo_scaled_font_text_to_glyphs(cairo_font(), 0, 0, utf8.c_str(), static_cast<int>(utf8.size()), &found, &count,
                                   nullptr, nullptr, nullptr);
  if (count == 1) {
    cairo_text_extents_t e;
    cairo_scaled_font_glyph_extents(cairo_font(), found, 1, &e);
    g.index = found[0].index;
    g.x_advance = e.x_advance;
  }
  cairo_glyph_free(found);
  g.advance = static_cast<int>(std::lround(g.x_advance));
  return g;
}

cairo_scaled_font_t* UI_FONT::cairo_font() const {
  if (scaled_) return scaled_;
  cairo_matrix_t size_matrix, identity;
  cairo_matrix_init_scale(&size_matrix, pixel_size, pixel_size);
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  scaled_ = cairo_scaled_font_create(cairo_face(face), &size_matrix, &identity, options);
  cairo_font_options_destroy(options);
  return scaled_;
}

std::vector<std::string> break_lines(std::string_view text, const UI_FONT& font, int width) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    while (start < text.size() && text[start] == ' ') ++start;
    if (start == text.size()) break;
    // The longest prefix that fits, and the last place in it where a line may end.
    size_t fits = start, last_break = std::string_view::npos;
    for (size_t end = start + 1; end <= text.size(); ++end) {
      if (font.text_width(text.substr(start, end - start)) > width) break;
      fits = end;
      if (end == text.size() || text[end] == ' ' || std::strchr("-./", text[end - 1])) last_break = end;
    }
    size_t end = fits;
    if (fits < text.size()) {
      if (last_break != std::string_view::npos) {
        end = last_break;
      } else if (fits == start) {
        end = start + 1;  // not even one character fits: one to a line all the same
      }
    }
    std::string_view line = text.substr(start, end - start);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines.emplace_back(line);
    start = end;
  }
  return lines;
}

const UI_FONT& font_of(KIT_FONT_FACE which, int pixel_size) {
  static std::mutex mutex;
  // Kept for the whole process (never destroyed, so the cairo fonts stay reachable to the end).
  static auto* fonts = new std::map<std::pair<int, int>, std::unique_ptr<UI_FONT>>;
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = (*fonts)[{which, pixel_size}];
  if (!slot) {
    const Face& f = face(which);
    auto font = std::make_unique<UI_FONT>();
    font->face = which;
    font->pixel_size = pixel_size;
    const double scale = pixel_size / f.units_per_em;
    font->ascent = static_cast<int>(std::lround(f.ascender * scale));
    font->descent = static_cast<int>(std::lround(f.descender * scale));
    font->height = font->ascent + font->descent;
    font->internal_leading = std::max(0, font->height - pixel_size);
    font->external_leading =
        std::max(0, static_cast<int>(std::lround((f.line_height - f.ascender - f.descender) * scale)));
    font->average_width = std::max(1, static_cast<int>(std::lround(f.average_width * scale)));
    FT_Size size = nullptr;
    if (f.ft && FT_New_Size(f.ft, &size) == 0) {
      FT_Activate_Size(size);
      // As cairo sizes its FreeType faces: the em in 26.6 points at 72 dots an inch, that is, in pixels.
      if (FT_Set_Char_Size(f.ft, pixel_size * 64, pixel_size * 64, 0, 0) == 0) {
        font->size = size;
      } else {
        FT_Done_Size(size);
      }
    }
    font->glyphs[0].advance = 0;  // the end of a text, never drawn
    slot = std::move(font);
  }
  return *slot;
}

const UI_FONT& kit_font(int number) {
  // Asked for by every measuring and painting of a text and every window frame: each is found once (when first
  // asked for, so that a face nobody uses is never loaded).
  switch (number) {
    case FNT_SMALL_FONT: {
      static const UI_FONT& small = font_of(FACE_SANS, 10);
      return small;
    }
    case FNT_SYSTEM_FONT: {
      static const UI_FONT& system = font_of(FACE_SANS_BOLD, 11);
      return system;
    }
    case FNT_FIXED_FONT: {
      static const UI_FONT& fixed = font_of(FACE_MONO, 11);
      return fixed;
    }
    default: {
      static const UI_FONT& dialog = font_of(FACE_SANS, 11);
      return dialog;
    }
  }
}
