/*
 * Shows, edits and scrolls text for four kit objects that keep their own copy of it. New text
 * enters through SetText, directly or by REQ_SET_TEXT, which resets the state that depended on the
 * old text and asks for a redraw; DrawItem then works from what was stored. The multi-line field
 * has three stages: the raw text, its lines split at newlines, and rows wrapped to the present
 * width, which are made on demand and kept while width, font and wrap flag stay the same. The date
 * field builds on the edit field, and its year, month and day follow SetText and CheckValue, not
 * each key typed.
 */
#include "platform/kit/text_fields.h"

#include <cstdio>
#include <cstring>

#include "platform/kit/draw.h"
#include "platform/kit/scroll_bar.h"
#include "platform/kit/style_painter.h"

namespace {

// The number is the justification text_in takes: 1 centred, 2 right, 0 otherwise. Centre wins when
// both flags are set.
int justify(WOF_FLAGS flags) {
  return (flags & WOF_JUSTIFY_CENTER) ? 1 : (flags & WOF_JUSTIFY_RIGHT) ? 2 : 0;
}

// Returns true for a real calendar date written exactly in the chosen format. The outputs are
// assigned before the ranges are checked, so "2/29/2023" returns false with y, m and d already
// holding 2023, 2 and 29; callers must not use them after a failure.
bool parse_date(const std::string& text, bool iso, int& y, int& m, int& d) {
  int a = 0, b = 0, c = 0;
  char s1 = 0, s2 = 0, extra = 0;
  // The sixth conversion is there to catch trailing text: "1/2/2024x" converts six items and "1/2"
  // three, and both are refused.
  if (std::sscanf(text.c_str(), "%d%c%d%c%d%c", &a, &s1, &b, &s2, &c, &extra) != 5) return false;
  if (iso) {
    if (s1 != '-' || s2 != '-') return false;
    y = a, m = b, d = c;
  } else {
    if (s1 != '/' || s2 != '/') return false;
    m = a, d = b, y = c;
  }
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before it serves as an index. February has 29 in the table, which leaves
  // that one day to the leap-year test below.
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
  // By this rule 2024 and 2000 are leap years, 1900 and 2023 are not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return !(m == 2 && d == 29 && !leap);
}

constexpr int kTextInset = 2;  // pixels between a text field's client edge and its rows
constexpr int kTabColumns = 8;

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// Where a row's text goes on after character c drawn at x (pixels from the row's start).
int advance(const UI_FONT& font, char c, int x) {
  if (c != '\t') return x + font.char_width(c);
  // With an average width of 6 the stops are 48 pixels apart: a tab at 0 or 47 goes to 48, and one
  // at 48 goes on to 96, so a tab takes up some width wherever it stands. The average width is a
  // divisor here and must not be 0.
  const int stop = kTabColumns * font.average_width;
  return (x / stop + 1) * stop;
}

// Breaks one line into rows at most `width` pixels wide (each row holds one character at least).
void wrap_line(const std::string& line, const UI_FONT& font, int width, std::vector<std::string>& rows) {
  size_t start = 0;
  for (;;) {
    // Pixels are counted from the row's own start, so the tab stops begin afresh on every wrapped
    // row.
    int x = 0;
    size_t end = start, last_blank = std::string::npos;
    for (; end < line.size(); ++end) {
      const int next = advance(font, line[end], x);
      // The test on end lets a first character through even when it is wider than the row; without
      // it start would not move and the loop would not end.
      if (next > width && end > start) break;
      if (blank(line[end])) last_blank = end;
      x = next;
    }
    // An empty line ends here at once and gives one empty row, which keeps blank lines visible.
    if (end == line.size()) {
      rows.push_back(line.substr(start));
      return;
    }
    // After the last blank that fits; a word that does not fit a row alone is broken where the row ends.
    size_t cut = end;
    // With one-pixel characters and width 8, "hello world" overflows at the r, the last blank is
    // at 5, and the rows are "hello" and "world". When the overflowing character is itself a
    // blank, the words before it fit and the cut stays there. A blank at the row's very start is
    // no place to cut, as that would give an empty row.
    if (!blank(line[end]) && last_blank != std::string::npos && last_blank > start) cut = last_blank;
    rows.push_back(line.substr(start, cut - start));
    start = cut;
    while (start < line.size() && blank(line[start])) ++start;
    // Blanks at the end of the line were skipped with the break and get no row of their own.
    if (start == line.size()) return;
  }
}

}  // namespace

// ---- UIW_PROMPT ----

UIW_PROMPT::UIW_PROMPT(int left, int top, const char* text, WOF_FLAGS flags_in, int width)
    : UI_WINDOW_OBJECT(left, top, width > 0 ? width : std::max<int>(1, text ? static_cast<int>(std::strlen(text)) : 1),
                       1, flags_in),
      text_(text ? text : ""),
      auto_width_(width <= 0) {
  // The width handed to the base is a first guess of one unit per byte of text; when no width was
  // given, FitRegion replaces the right edge with one measured in pixels.
  add_class(ID_PROMPT);
}

void UIW_PROMPT::SetText(const char* text) {
  text_ = text ? text : "";
  // Asked for before the region changes, so that a prompt getting shorter also has the part it
  // gives up repainted; the second request below covers the new region.
  redisplay();
  if (auto_width_ && created_) {
    FitRegion();
    redisplay();
  }
}

void* UIW_PROMPT::Request(REQUEST_CODE request, void* data, int id) {
  if (request == REQ_SET_TEXT) {
    SetText(static_cast<const char*>(data));
    return data;
  }
  return UI_WINDOW_OBJECT::Request(request, data, id);
}

void UIW_PROMPT::FitRegion() {
  UI_WINDOW_OBJECT::FitRegion();
  // Regions include their right edge: a text of 40 pixels at left 10 gets 42 pixels and ends at 10
  // + 42 - 1 = 51. A prompt that fills its parent keeps the region the base worked out.
  if (auto_width_ && !fills_parent_)
    true_region.right = true_region.left + std::max(1, kit_font(font).text_width(text_) + 2) - 1;
}

UI_REGION UIW_PROMPT::text_area() const {
  return (flags & WOF_BORDER) ? true_region.Inset(2) : true_region;
}

std::vector<std::string> UIW_PROMPT::all_lines(int& room) const {
  const UI_FONT& f = kit_font(font);
  const UI_REGION r = text_area();
  // Whole lines only: 50 pixels hold 3 lines of 16. It is set before the early returns because
  // both callers read it whatever the text is.
  room = f.height > 0 ? r.Height() / f.height : 1;
  if (text_.empty()) return {};
  if (room < 2 || f.text_width(text_) <= r.Width()) return {text_};
  return break_lines(text_, f, r.Width());
}

std::vector<std::string> UIW_PROMPT::lines() const {
  int room = 0;
  std::vector<std::string> broken = all_lines(room);
  // A region lower than one text line has room 0 and gives no lines here; DrawItem then still
  // draws the stored text as a single line.
  if (static_cast<int>(broken.size()) > room) broken.resize(room);
  return broken;
}

bool UIW_PROMPT::shows_whole_text() const {
  int room = 0;
  const std::vector<std::string> all = all_lines(room);
  // A single line can be cut at the right edge, so its width decides; a text broken into several
  // lines is judged by their number against the room.
  if (all.size() < 2) return kit_font(font).text_width(text_) <= text_area().Width();
  return static_cast<int>(all.size()) <= room;
}

void UIW_PROMPT::DrawItem(UI_DRAW_CONTEXT& dc) {
  UI_REGION r = true_region;
  if (flags & WOF_BORDER) kit_style::paint_sunken_edge(dc, r, 1);
  r = text_area();
  // Without a palette, or with background 255, whatever was painted beneath stays as the
  // background.
  if (palette && palette->background != 255) dc.fill(r, palette_colour(palette->background));
  const UI_FONT& f = kit_font(font);
  const std::vector<std::string> shown = lines();
  if (shown.size() < 2) {
    dc.text_in(r, text_, f, text_colour(kColourText), justify(flags));
    return;
  }
  // Two lines of 16 in a region 50 high start (50 - 32) / 2 = 9 pixels below its top.
  int top = r.top + (r.Height() - static_cast<int>(shown.size()) * f.height) / 2;
  for (const std::string& line : shown) {
    dc.text_in({r.left, top, r.right, top + f.height - 1}, line, f, text_colour(kColourText), justify(flags));
    top += f.height;
  }
}

// ---- UIW_STRING ----

UIW_STRING::UIW_STRING(int left, int top, int width, const char* text, int max_len, STF_FLAGS sflags,
                       WOF_FLAGS flags_in, USER_FUNCTION function)
    : UI_WINDOW_OBJECT(left, top, width, 1, flags_in), string_flags(sflags), max_length(max_len) {
  add_class(ID_STRING);
  user_function = function;
  // A constructor does not reach a derived class's override, so UIW_DATE calls its own SetText
  // again from its constructor.
  UIW_STRING::SetText(text);
}

void UIW_STRING::SetText(const char* text) {
  text_ = text ? text : "";
  if (max_length >= 0 && text_.size() > static_cast<size_t>(max_length)) text_.resize(max_length);
  // The caret is a byte index from 0 to the text's size inclusive; the key handling below relies
  // on that range and keeps it.
  caret_ = text_.size();
  fresh_ = true;
  redisplay();
}

void* UIW_STRING::Request(REQUEST_CODE request, void* data, int id) {
  if (request == REQ_SET_TEXT) {
    // The call is virtual, so a date field set by request is parsed again as well.
    SetText(static_cast<const char*>(data));
    return data;
  }
  return UI_WINDOW_OBJECT::Request(request, data, id);
}

EVENT_TYPE UIW_STRING::HandleEvent(const UI_EVENT& event) {
  if (event.type != EV_RAW_MESSAGE) return UI_WINDOW_OBJECT::HandleEvent(event);
  const WPARAM key = event.message.wParam;
  switch (event.message.message) {
    case WM_LBUTTONDOWN: {
      // The caret goes to the nearest character boundary.
      const UI_FONT& f = kit_font(font);
      // In a bordered, left-justified field the text starts 3 pixels in: DrawItem insets by 2 and
      // leaves 1 more.
      const int x = GET_X_LPARAM(event.message.lParam) - 3;
      caret_ = 0;
      while (caret_ < text_.size() && f.text_width(text_.substr(0, caret_ + 1)) <= x) ++caret_;
      redisplay();
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
      return 0;
    case WM_CHAR: {
      // Backspace, Tab and Enter also arrive as control characters; they are dropped here because
      // editing keys act on WM_KEYDOWN.
      if (key < 0x20 || key > 0xFF) return 0;
      if (!editable()) return 0;
      // This comes before the length check, so a full field can still be replaced: "hello" with a
      // limit of 5 becomes "x" when x is the first key.
      if (fresh_ && (flags & WOF_AUTO_CLEAR)) {
        text_.clear();
        caret_ = 0;
      }
      fresh_ = false;
      if (max_length >= 0 && text_.size() >= static_cast<size_t>(max_length)) return 0;
      text_.insert(text_.begin() + static_cast<long>(caret_), static_cast<char>(key));
      ++caret_;
      redisplay();
      return 0;
    }
    case WM_KEYDOWN:
      switch (key) {
        case VK_BACK:
          // The caret steps back before the erase: in "abc" with the caret at 2 the b goes and the
          // caret ends at 1.
          if (editable() && caret_ > 0) text_.erase(--caret_, 1);
          break;
        case VK_DELETE:
          if (editable() && caret_ < text_.size()) text_.erase(caret_, 1);
          break;
        case VK_LEFT:
          if (caret_ > 0) --caret_;
          break;
        case VK_RIGHT:
          if (caret_ < text_.size()) ++caret_;
          break;
        case VK_HOME:
          caret_ = 0;
          break;
        case VK_END:
          caret_ = text_.size();
          break;
        default:
          // Leaving before fresh_ is cleared matters: Shift pressed ahead of a capital letter
          // comes through here, and the letter must still replace the text. The answer also lets
          // the window's route_key use the key, for instance Tab.
          return EV_UNKNOWN;
      }
      fresh_ = false;
      redisplay();
      return 0;
    default:
      return UI_WINDOW_OBJECT::HandleEvent(event);
  }
}

void UIW_STRING::DrawItem(UI_DRAW_CONTEXT& dc) {
  UI_REGION r = true_region;
  const bool marked = status & WOS_SELECTED;
  if (flags & WOF_BORDER) {
    kit_style::paint_field(dc, r, selectable() && !(flags & WOF_VIEW_ONLY));
    r = r.Inset(2);
  } else if (marked) {
    kit_style::paint_selection(dc, r);
  }
  // The caret is measured on this string too, so in a password field it stands between the stars
  // and not where the real letters would put it.
  const std::string shown = (string_flags & STF_PASSWORD) ? std::string(text_.size(), '*') : text_;
  const UI_FONT& f = kit_font(font);
  const UI_REGION area{r.left + 1, r.top, r.right - 1, r.bottom};
  // The selected text colour goes with the selection background, which was painted above only for
  // a field without a border.
  dc.text_in(area, shown, f, kit_style::row_text(marked && !(flags & WOF_BORDER), text_colour(kColourText)),
             justify(flags));
  UIW_WINDOW* top = const_cast<UIW_STRING*>(this)->top_window();
  if (top && top->focus() == this && editable()) {
    const int x = area.left + f.text_width(shown.substr(0, caret_));
    const int y = area.top + (area.Height() - f.height) / 2;
    kit_style::paint_caret(dc, x, y, f.height);
  }
}

// ---- UIW_DATE ----

UIW_DATE::UIW_DATE(int left, int top, int width, const char* text, DTF_FLAGS dflags, const char* range_in,
                   WOF_FLAGS flags_in, USER_FUNCTION function)
    : UIW_STRING(left, top, width, nullptr, 10, STF_NO_FLAGS, flags_in, function),
      date_flags(dflags),
      range(range_in ? range_in : "") {
  add_class(ID_DATE);
  // The base was built with no text because its constructor runs before date_flags is set, and
  // parsing needs the format. Its limit of 10 bytes holds both "12/31/2024" and "2024-12-31".
  UIW_DATE::SetText(text);
}

void UIW_DATE::SetText(const char* text) {
  UIW_STRING::SetText(text);
  // A refused date such as 2/30/2024 may have left its numbers in the three fields, so they are
  // all put back to 0.
  if (!parse_date(text_of(), date_flags & DTF_ISO_FORMAT, year, month, day)) year = month = day = 0;
}

void UIW_DATE::set_date(int y, int m, int d) {
  char text[16];
  if (date_flags & DTF_ISO_FORMAT) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  } else {
    std::snprintf(text, sizeof text, "%d/%d/%04d", m, d, y);
  }
  // The value comes back by way of the text: set_date(2023, 2, 30) shows 2/30/2023 but leaves
  // year, month and day at 0.
  SetText(text);
}

int UIW_DATE::CheckValue() {
  // Parsing into locals keeps the earlier value when the typed text is no date. On success this is
  // the step that brings typed edits into year, month and day.
  int y, m, d;
  if (!parse_date(text_of(), date_flags & DTF_ISO_FORMAT, y, m, d)) return -1;
  year = y, month = m, day = d;
  return 0;
}

// ---- UIW_TEXT ----

UIW_TEXT::UIW_TEXT(int left, int top, int width, int height, const char* text, int max_len, WNF_FLAGS wflags,
                   WOF_FLAGS flags_in, USER_FUNCTION function)
    : UIW_WINDOW(left, top, width, height, flags_in), max_length(max_len) {
  add_class(ID_TEXT);
  window_flags = wflags;
  user_function = function;
  SetText(text);
}

void UIW_TEXT::SetText(const char* text) {
  text_ = text ? text : "";
  // The limit counts bytes of the raw text, carriage returns included, before it is split into
  // lines.
  if (max_length >= 0 && text_.size() > static_cast<size_t>(max_length)) text_.resize(max_length);
  lines_.clear();
  std::string line;
  for (char c : text_) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines_.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  // A final newline adds no empty line, so "a\nb\n" gives two lines, while an empty text gives
  // one; there is at least one line at all times after this.
  if (!line.empty() || lines_.empty()) lines_.push_back(line);
  // The layout's key does not include the text, so old rows would pass as current. They must be
  // dropped before sync_scroll_bar, which counts rows.
  rows_layout_.reset();
  top_line_ = 0;
  sync_scroll_bar();
  redisplay();
}

int UIW_TEXT::wrap_width() const {
  return client_area().Width() - 2 * kTextInset;
}

// Lays the rows out again when width, font or wrap flag differ from the last time. The reference
// is to the field's own store, which a later call may refill, so it should not be held across a
// change of text or size.
const std::vector<std::string>& UIW_TEXT::rows() const {
  const LAYOUT layout{wrap_width(), font, !(window_flags & WNF_NO_WRAP)};
  // An empty optional equals no layout, which is how the reset in SetText forces new rows.
  if (rows_layout_ == layout) return rows_;
  rows_.clear();
  if (layout.wrap && layout.width > 0) {
    for (const std::string& line : lines_) wrap_line(line, kit_font(font), layout.width, rows_);
  } else {
    rows_ = lines_;
  }
  rows_layout_ = layout;
  return rows_;
}

void* UIW_TEXT::Request(REQUEST_CODE request, void* data, int id) {
  if (request == REQ_SET_TEXT) {
    SetText(static_cast<const char*>(data));
    return data;
  }
  // The pointer is to the field's own text and holds until the text is next set.
  if (request == REQ_GET_TEXT) return const_cast<char*>(text_.c_str());
  return UIW_WINDOW::Request(request, data, id);
}

UIW_WINDOW::CHROME UIW_TEXT::chrome() const {
  CHROME c = UIW_WINDOW::chrome();
  // Keeps the client area clear of the sunken edge; a border support object already gives 3, which
  // stays.
  if (flags & WOF_BORDER) c.border = std::max(c.border, 2);
  return c;
}

int UIW_TEXT::visible_lines() const {
  // Rounded down, so 100 pixels show 6 rows of 16; the minimum of 1 keeps Page Up and Page Down
  // moving in a very low field.
  return std::max(1, client_area().Height() / kit_font(font).height);
}

void UIW_TEXT::scroll_to(int line) {
  // Callers may pass positions out of range: with 20 rows and 6 visible the last top row is 14,
  // which is where End, asking for 20, arrives.
  const int last = std::max(0, line_count() - visible_lines());
  const int wanted = std::clamp(line, 0, last);
  if (wanted == top_line_) return;
  top_line_ = wanted;
  sync_scroll_bar();
  redisplay();
}

void UIW_TEXT::sync_scroll_bar() {
  for (auto* o = support.First(); o; o = o->Next()) {
    if (auto* bar = dynamic_cast<UIW_SCROLL_BAR*>(static_cast<UI_WINDOW_OBJECT*>(o))) {
      // The upper end is the same bound scroll_to clamps to, so the bar and the keys agree on the
      // last position.
      bar->set_range(0, std::max(0, line_count() - visible_lines()), visible_lines(), 1);
      bar->set_current(top_line_, false);
    }
  }
}

EVENT_TYPE UIW_TEXT::HandleEvent(const UI_EVENT& event) {
  if (event.is_raw(WM_KEYDOWN) && event.message.hwnd == screen_id) {
    switch (event.message.wParam) {
      case VK_UP:
        scroll_to(top_line_ - 1);
        return 0;
      case VK_DOWN:
        scroll_to(top_line_ + 1);
        return 0;
      case VK_PRIOR:
        scroll_to(top_line_ - visible_lines());
        return 0;
      case VK_NEXT:
        scroll_to(top_line_ + visible_lines());
        return 0;
      case VK_HOME:
        scroll_to(0);
        return 0;
      case VK_END:
        scroll_to(line_count());
        return 0;
      default:
        // Returned without asking the base, so that the top-level window can use keys such as Tab
        // and Enter.
        return EV_UNKNOWN;
    }
  }
  if (event.type == EV_RAW_MESSAGE && event.message.hwnd == screen_id && event.message.message >= WM_MOUSEMOVE &&
      event.message.message <= WM_RBUTTONDBLCLK) {
    return 0;
  }
  // The scroll bar reports every move as a scroll event carrying the new position.
  if (event.windowObject && event.windowObject->parent == this && event.windowObject->IsA(ID_SCROLL_BAR)) {
    scroll_to(static_cast<int>(event.data[0]));
    return event.type;
  }
  const EVENT_TYPE answer = UIW_WINDOW::HandleEvent(event);
  // Done after the base has laid the window out, since the number of visible rows depends on the
  // new size.
  if (event.type == EV_REPAINT || event.type == EV_CREATE) sync_scroll_bar();
  return answer;
}

void UIW_TEXT::DrawItem(UI_DRAW_CONTEXT& dc) {
  kit_style::paint_field(dc, outer_region(), true, flags & WOF_BORDER);
  const UI_FONT& f = kit_font(font);
  const UI_POSITION shift = parent ? client_offset() : UI_POSITION{0, 0};
  const UI_REGION client = client_area().Offset(shift.column, shift.line);
  // Needed for a last row that is only partly in view and for unwrapped lines wider than the
  // field.
  dc.push_clip(client);
  int y = client.top;
  const std::vector<std::string>& shown = rows();
  for (size_t i = static_cast<size_t>(top_line_); i < shown.size() && y <= client.bottom; ++i, y += f.height) {
    // The row's pieces between tabs, each where the tab before it stops.
    const std::string& row = shown[i];
    int x = 0;
    size_t from = 0;
    // Runs one place past the end so that the piece after the last tab is drawn too. With all
    // characters 6 pixels wide, "a\tb" draws a at 0 and b at 48.
    for (size_t j = 0; j <= row.size(); ++j) {
      if (j < row.size() && row[j] != '\t') continue;
      const int piece_x = x;
      // Measured with the same advance as wrap_line, so a row takes the width it was wrapped for.
      for (size_t k = from; k < j; ++k) x = advance(f, row[k], x);
      dc.text(client.left + kTextInset + piece_x, y, std::string_view(row).substr(from, j - from), f,
              text_colour(kColourText));
      if (j < row.size()) x = advance(f, '\t', x);
      from = j + 1;
    }
  }
  dc.pop_clip();
}
