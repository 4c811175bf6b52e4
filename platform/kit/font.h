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

struct UI_FONT {
  KIT_FONT_FACE face;
  int pixel_size;        // the em size in pixels
  int ascent;            // pixels above the base line (rounded)
  int descent;           // pixels below it (rounded)
  int height;            // ascent + descent
  int internal_leading;  // height - pixel size
  int external_leading;  // extra line gap the face asks for
  int average_width;     // the face's average character width
  cairo_scaled_font_t* scaled;
  struct GLYPH {
    int advance = -1;         // whole pixels; -1 until the character is first asked for
    double x_advance = 0;     // as cairo places the next glyph
    unsigned long index = 0;  // in the face
  };
  // Each byte's character's glyph, looked up when it is first asked for: a start-up shows few of the 255 characters
  // of each font, and shows them often.
  mutable std::array<GLYPH, 256> glyphs;

  // Texts are Windows-1252 (platform/win32/code_page.h). A text's width is the sum of its characters' advances:
  // glyphs are placed one after the other, without kerning, at whole-pixel advances.
  int text_width(std::string_view text) const;
  int char_width(char c) const { return glyph(c).advance; }
  const GLYPH& glyph(char c) const;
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
