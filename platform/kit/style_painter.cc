/*
 * Paints the pieces from which controls are built: edges, marks, arrows, rows, captions and icons.
 * Each function draws straight into the given context from a region and a few state flags and
 * keeps nothing between calls, so the caller decides the order and must repaint on a change. Later
 * strokes cover earlier ones, so backgrounds come first and marks or text last. Regions include
 * their right and bottom pixels: a bar from y - 1 to y is two pixels thick.
 */
#include "platform/kit/style_painter.h"

#include <string>

namespace kit_style {

namespace {
constexpr COLORREF kColourTrack = RGB(224, 224, 224);
constexpr COLORREF kColourCaptionText = RGB(255, 255, 255);
constexpr COLORREF kColourWarning = RGB(255, 255, 0);
constexpr COLORREF kColourStop = RGB(217, 0, 0);
constexpr COLORREF kColourNote = RGB(0, 0, 191);
}  // namespace

// The edges are whole rings of pixels drawn over the face (the focus frame one, the 3-D edge one or two), so the face
// is filled only inside them; a region too small for its rings is all edge.
UI_REGION paint_button(UI_DRAW_CONTEXT& dc, const UI_REGION& r, bool sunk, bool focused, int depth) {
  // Depth 0 means a flat face: no edge and no focus frame, and the whole region is left for
  // content.
  if (depth <= 0) {
    dc.fill(r, kColourFace);
    return r;
  }
  constexpr int kDeepestEdge = 2;  // frame_3d draws at most two rings
  // With focus and depth 2 the rings take 1 + 2 = 3 pixels, so the fill starts 3 pixels in.
  dc.fill(r.Inset((focused ? 1 : 0) + std::min(depth, kDeepestEdge)), kColourFace);
  if (focused) dc.frame(r, kColourDarkShadow);
  dc.frame_3d(focused ? r.Inset(1) : r, !sunk, depth);
  return r.Inset(depth);
}

void paint_sunken_edge(UI_DRAW_CONTEXT& dc, const UI_REGION& r, int depth) {
  dc.frame_3d(r, false, depth);
}

void paint_field(UI_DRAW_CONTEXT& dc, const UI_REGION& r, bool editable, bool framed) {
  constexpr int kFieldEdge = 2;
  // The edge's rings are drawn over the background: it is filled only inside them.
  dc.fill(r.Inset(framed ? kFieldEdge : 0), editable ? kColourWindow : kColourFace);
  if (framed) dc.frame_3d(r, false, kFieldEdge);
}

void paint_check_box(UI_DRAW_CONTEXT& dc, const UI_REGION& box, bool checked, bool enabled) {
  dc.fill(box, kColourWindow);
  dc.frame_3d(box, false, 2);
  if (!checked) return;
  const COLORREF mark = enabled ? kColourText : kColourGreyText;
  // Three copies of the tick, each a pixel lower, make it thick. It spans offsets 3 to 9 both ways
  // whatever the box size, so it sits centred in a box of 13 pixels.
  for (int i = 0; i < 3; ++i) {
    dc.line(box.left + 3, box.top + 5 + i, box.left + 5, box.top + 7 + i, mark);
    dc.line(box.left + 5, box.top + 7 + i, box.left + 9, box.top + 3 + i, mark);
  }
}

void paint_radio_button(UI_DRAW_CONTEXT& dc, const UI_REGION& box, bool checked, bool enabled) {
  // Kept as fractions so that an even width is centred between two pixels; a box 12 wide gets
  // radius 5.5.
  const double cx = box.left + box.Width() / 2.0, cy = box.top + box.Height() / 2.0;
  const COLORREF ground = kColourWindow, edge = kColourShadow;
  dc.circle(cx, cy, box.Width() / 2.0 - 0.5, &ground, &edge);
  if (!checked) return;
  const COLORREF mark = enabled ? kColourText : kColourGreyText;
  dc.circle(cx, cy, 2.5, &mark);
}

void paint_focus_frame(UI_DRAW_CONTEXT& dc, const UI_REGION& r) {
  dc.frame(r, kColourShadow);
}

void paint_row(UI_DRAW_CONTEXT& dc, const UI_REGION& r, bool marked) {
  dc.fill(r, marked ? kColourSelection : kColourWindow);
}

// Goes with paint_row: marked must be the same in both calls, or the text colour will not suit its
// background.
COLORREF row_text(bool marked, COLORREF normal) {
  return marked ? kColourSelectionText : normal;
}

void paint_selection(UI_DRAW_CONTEXT& dc, const UI_REGION& r) {
  dc.fill(r, kColourSelection);
}

void paint_etched_line(UI_DRAW_CONTEXT& dc, const UI_REGION& r, bool vertical) {
  if (vertical) {
    // The dark and light lines fall on the two middle pixels: left 10 and width 6 give x = 12 and
    // 13.
    const int x = r.left + r.Width() / 2 - 1;
    dc.line(x, r.top + 2, x, r.bottom - 2, kColourShadow);
    dc.line(x + 1, r.top + 2, x + 1, r.bottom - 2, kColourHighlight);
  } else {
    const int y = r.top + r.Height() / 2 - 1;
    dc.line(r.left + 2, y, r.right - 2, y, kColourShadow);
    dc.line(r.left + 2, y + 1, r.right - 2, y + 1, kColourHighlight);
  }
}

void paint_arrow(UI_DRAW_CONTEXT& dc, const UI_REGION& box, ARROW direction, COLORREF colour) {
  // Four rows, the widest (seven pixels) at the base; the rows lie from two before to one after the centre.
  const int cx = box.left + box.Width() / 2, cy = box.top + box.Height() / 2;
  for (int k = 0; k < 4; ++k) {
    switch (direction) {
      // k counts from the tip: k = 0 is one pixel at cy - 2, k = 3 the base from cx - 3 to cx + 3
      // at cy + 1. The other directions mirror or turn this.
      case ARROW_UP:
        dc.line(cx - k, cy + k - 2, cx + k, cy + k - 2, colour);
        break;
      case ARROW_DOWN:
        dc.line(cx - k, cy + 1 - k, cx + k, cy + 1 - k, colour);
        break;
      case ARROW_LEFT:
        dc.line(cx + k - 2, cy - k, cx + k - 2, cy + k, colour);
        break;
      case ARROW_RIGHT:
        dc.line(cx + 1 - k, cy - k, cx + 1 - k, cy + k, colour);
        break;
    }
  }
}

void paint_scroll_track(UI_DRAW_CONTEXT& dc, const UI_REGION& r) {
  dc.fill(r, kColourTrack);
}

void paint_window_frame(UI_DRAW_CONTEXT& dc, const UI_REGION& r) {
  // Two raised rings and one of face colour inside them: the frame is three pixels wide.
  dc.frame_3d(r, true, 2);
  dc.frame(r.Inset(2), kColourFace);
}

void paint_caption(UI_DRAW_CONTEXT& dc, const UI_REGION& r, std::string_view text, bool active, bool centred) {
  dc.fill(r, active ? kColourActiveCaption : kColourInactiveCaption);
  // Leaves a square as wide as the caption is high free at the left: at height 20 the text starts
  // 22 pixels in.
  const UI_REGION text_area{r.left + r.Height() + 2, r.top, r.right - 4, r.bottom};
  dc.text_in(text_area, text, kit_font(FNT_SYSTEM_FONT), active ? kColourCaptionText : kColourFace, centred ? 1 : 0);
}

void paint_title_glyph(UI_DRAW_CONTEXT& dc, const UI_REGION& face, TITLE_GLYPH glyph) {
  switch (glyph) {
    case GLYPH_SYSTEM: {
      const int cy = face.top + face.Height() / 2;
      dc.fill({face.left + 2, cy - 1, face.right - 2, cy}, kColourText);
      break;
    }
    case GLYPH_MINIMIZE:
      dc.fill({face.left + 2, face.bottom - 3, face.right - 3, face.bottom - 2}, kColourText);
      break;
    case GLYPH_MAXIMIZE: {
      const UI_REGION box{face.left + 2, face.top + 1, face.right - 3, face.bottom - 2};
      dc.frame(box, kColourText);
      dc.fill({box.left, box.top, box.right, box.top + 1}, kColourText);
      break;
    }
  }
}

void paint_group_box(UI_DRAW_CONTEXT& dc, const UI_REGION& r, std::string_view text, const UI_FONT& font,
                     COLORREF text_colour) {
  dc.fill(r, kColourFace);
  // The top line runs half a font height down, level with the middle of the title; at height 16
  // that is 8 pixels.
  const UI_REGION frame{r.left, r.top + font.height / 2, r.right, r.bottom};
  dc.frame(frame, kColourShadow);
  dc.frame(frame.Offset(1, 1), kColourHighlight);
  dc.frame({frame.left, frame.top, frame.right - 1, frame.bottom - 1}, kColourShadow);
  if (!text.empty()) {
    const COLORREF face = kColourFace;
    // Drawn last with a face-coloured ground, so the title and its padding spaces interrupt the
    // line behind them.
    dc.text(r.left + 8, r.top, " " + std::string(text) + " ", font, text_colour, &face);
  }
}

void paint_menu_item(UI_DRAW_CONTEXT& dc, const UI_REGION& r, std::string_view text, const UI_FONT& font,
                     COLORREF text_colour, bool checked, bool submenu, bool highlighted) {
  dc.fill(r, highlighted ? kColourSelection : kColourFace);
  const COLORREF ink = highlighted ? kColourSelectionText : text_colour;
  if (checked) dc.symbol_in({r.left + 4, r.top, r.left + 14, r.bottom}, "\xE2\x9C\x93", font, ink);
  // Fixed margins keep the texts of items aligned: 18 pixels at the left for the tick and 14 at
  // the right for the submenu arrow, reserved even when neither is drawn.
  dc.text_in({r.left + 18, r.top, r.right - 14, r.bottom}, text, font, ink);
  if (submenu)
    paint_arrow(dc, {r.right - 11, r.top, r.right - 5, r.bottom}, ARROW_RIGHT, highlighted ? ink : kColourText);
}

void paint_caret(UI_DRAW_CONTEXT& dc, int x, int y, int height) {
  dc.line(x, y, x, y + height - 1, kColourText);
}

void paint_message_icon(UI_DRAW_CONTEXT& dc, const UI_REGION& r, UINT kind) {
  const double cx = r.left + r.Width() / 2.0, cy = r.top + r.Height() / 2.0, radius = r.Width() / 2.0 - 1;
  const COLORREF black = kColourText, white = kColourWindow;
  const char* glyph = "i";
  bool dark_glyph = false;
  if (kind == MB_ICONEXCLAMATION) {
    const COLORREF warning = kColourWarning;
    dc.polygon({{static_cast<LONG>(cx), r.top + 1}, {r.right, r.bottom}, {r.left, r.bottom}}, &warning, &black);
    glyph = "!";
    dark_glyph = true;
  } else {
    // A kind other than hand, question or exclamation gets the note circle with an i.
    const COLORREF ground = kind == MB_ICONHAND ? kColourStop : kColourNote;
    dc.circle(cx, cy, radius, &ground);
    glyph = kind == MB_ICONHAND ? "X" : kind == MB_ICONQUESTION ? "?" : "i";
  }
  // The text area starts 4 pixels lower in the triangle, whose top is too narrow for the glyph.
  dc.text_in({r.left, r.top + (dark_glyph ? 4 : 0), r.right, r.bottom}, glyph, font_of(FACE_SANS_BOLD, 18),
             dark_glyph ? black : white, 1);
}

}  // namespace kit_style
