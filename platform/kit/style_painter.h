// The kit's one style painter: every styled part of every widget (bevels, check marks, arrows, captions, fields,
// separators, menu rows, message-box symbols) is drawn here, over the drawing context's primitives, in the classic
// 3-D look of the colours in draw.h. Widgets decide what they show and where; the painter decides how it looks, so
// the look has one home and the widgets hold no drawing code of their own beyond text and pictures.
#pragma once

#include <string_view>

#include "platform/kit/draw.h"

namespace kit_style {

enum ARROW { ARROW_UP, ARROW_DOWN, ARROW_LEFT, ARROW_RIGHT };
enum TITLE_GLYPH { GLYPH_SYSTEM, GLYPH_MINIMIZE, GLYPH_MAXIMIZE };

inline constexpr int kCheckBoxSize = 13;   // check boxes and radio buttons are squares of this side
inline constexpr int kWindowBorder = 3;    // a window's frame
inline constexpr int kScrollBarSize = 16;  // thickness of a scroll bar beside a client area

// A raised bevel filled with the face colour, sunk instead while pressed; depth 2 is a button, depth 1 a thin
// panel. A focused button gets a dark outline first. Answers the face inside the bevel.
UI_REGION paint_button(UI_DRAW_CONTEXT& dc, const UI_REGION& r, bool sunk, bool focused = false, int depth = 2);
// The edge of a sunken area (fields, lists, framed prompts) without filling it.
void paint_sunken_edge(UI_DRAW_CONTEXT& dc, const UI_REGION& r, int depth = 2);
// An entry field: white when it can be edited, face-coloured otherwise; framed sunk unless `framed` is false.
void paint_field(UI_DRAW_CONTEXT& dc, const UI_REGION& r, bool editable, bool framed = true);
void paint_check_box(UI_DRAW_CONTEXT& dc, const UI_REGION& box, bool checked, bool enabled);
void paint_radio_button(UI_DRAW_CONTEXT& dc, const UI_REGION& box, bool checked, bool enabled);
// The thin frame around a focused label.
void paint_focus_frame(UI_DRAW_CONTEXT& dc, const UI_REGION& r);
// A marked (current or selected) row or text fills with the selection colour; row_text answers its text colour.
void paint_row(UI_DRAW_CONTEXT& dc, const UI_REGION& r, bool marked);
COLORREF row_text(bool marked, COLORREF normal);
void paint_selection(UI_DRAW_CONTEXT& dc, const UI_REGION& r);
// An etched line across the middle of a region: a tool-bar separator (vertical) or a menu separator.
void paint_etched_line(UI_DRAW_CONTEXT& dc, const UI_REGION& r, bool vertical);
// A small solid triangle centred in a box (scroll-bar arrows, the combo box's drop arrow, a sub-menu's mark).
void paint_arrow(UI_DRAW_CONTEXT& dc, const UI_REGION& box, ARROW direction, COLORREF colour);
void paint_scroll_track(UI_DRAW_CONTEXT& dc, const UI_REGION& r);
// Window chrome: the raised frame, the caption with its text, and the glyphs of the caption buttons.
void paint_window_frame(UI_DRAW_CONTEXT& dc, const UI_REGION& r);
void paint_caption(UI_DRAW_CONTEXT& dc, const UI_REGION& r, std::string_view text, bool active, bool centred);
void paint_title_glyph(UI_DRAW_CONTEXT& dc, const UI_REGION& face, TITLE_GLYPH glyph);
// A group's etched frame with its caption on the face colour; `caption_height` is the font height.
void paint_group_box(UI_DRAW_CONTEXT& dc, const UI_REGION& r, std::string_view text, const UI_FONT& font,
                     COLORREF text_colour);
// A menu row: its text, a check mark when checked, an arrow when it opens a sub-menu, the selection colour when
// highlighted.
void paint_menu_item(UI_DRAW_CONTEXT& dc, const UI_REGION& r, std::string_view text, const UI_FONT& font,
                     COLORREF text_colour, bool checked, bool submenu, bool highlighted);
// The text cursor of an edit field.
void paint_caret(UI_DRAW_CONTEXT& dc, int x, int y, int height);
// The symbol of a message box by its MB_ICON* kind.
void paint_message_icon(UI_DRAW_CONTEXT& dc, const UI_REGION& r, UINT kind);

}  // namespace kit_style
