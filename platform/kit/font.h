// Fonts with fixed, machine-independent metrics: DejaVu Sans, DejaVu Sans Bold and DejaVu Sans Mono loaded from
// their files through FreeType at whole pixel sizes, without hinting, so that text widths and the display's cell
// size are the same on every machine that has the fonts (fonts-dejavu-core).
#pragma once

#include <cairo.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

enum KIT_FONT_FACE { FACE_SANS, FACE_SANS_BOLD, FACE_MONO };

struct FT_SizeRec_;

struct UI_FONT {
  KIT_FONT_FACE face;
  int pixel_size;        // the em size in pixels
  int ascent;            // pixels above the base line (rounded)
  int descent;           // pixels below it (rounded)
  int height;            // ascent + descent
  int internal_leading;  // height - pixel size
  int external_leading;  // extra line gap the face asks for
  int average_width;     // the face's average character width
  struct GLYPH {
    int advance = -1;         // whole pixels; -1 until the character is first asked for
    double x_advance = 0;     // as cairo places the next glyph
    unsigned long index = 0;  // in the face
    // The glyph's image as cairo renders it: 8-bit coverage in `rows` rows of `width`, its top left corner `left`
    // pixels right of the pen and `top` pixels above the base line. And its ink box as cairo weighs glyphs that may
    // overlap: whole pixels from the pen, y downwards, right and bottom exclusive.
    int left = 0, top = 0, width = 0, rows = 0;
    std::vector<unsigned char> coverage;
    int box_left = 0, box_top = 0, box_right = 0, box_bottom = 0;
  };
  // Each byte's character's glyph, looked up (and its image rendered) when it is first asked for: a start-up shows
  // few of the 255 characters of each font, and shows them often.
  mutable std::array<GLYPH, 256> glyphs;
  // The font at its size in the face the kit renders glyphs from itself; null when the font file could not be read,
  // and cairo measures and draws the font's texts (glyph images are then empty).
  FT_SizeRec_* size = nullptr;

  // Texts are Windows-1252 (platform/win32/code_page.h). A text's width is the sum of its characters' advances:
  // glyphs are placed one after the other, without kerning, at whole-pixel advances.
  int text_width(std::string_view text) const;
  int char_width(char c) const { return glyph(c).advance; }
  const GLYPH& glyph(char c) const;
  // The font as cairo draws it (for what the kit does not draw itself: symbols, exclusive-or text, printing), made
  // when first asked for.
  cairo_scaled_font_t* cairo_font() const;

 private:
  mutable cairo_scaled_font_t* scaled_ = nullptr;
};

// The text in lines no wider than `width` in `font`, each as long as it can be: a line ends at a space (which no line
// keeps at either end) or after a hyphen, a full stop or a slash (so that host names and paths break too); a word
// with none of these that is wider than a line is cut after its last character that fits (at least one character a
// line). An empty text gives no line.
std::vector<std::string> break_lines(std::string_view text, const UI_FONT& font, int width);

// The kit's numbered fonts: 0 dialog (DejaVu Sans 11 px), 1 small (DejaVu Sans 10 px), 2 system (DejaVu Sans Bold
// 11 px, titles), 3 fixed (DejaVu Sans Mono 11 px). Other numbers give font 0.
inline constexpr int FNT_DIALOG_FONT = 0;
inline constexpr int FNT_SMALL_FONT = 1;
inline constexpr int FNT_SYSTEM_FONT = 2;
inline constexpr int FNT_FIXED_FONT = 3;
const UI_FONT& kit_font(int number);

// A font by face and pixel size (fonts are made once and kept for the process).
const UI_FONT& font_of(KIT_FONT_FACE face, int pixel_size);
