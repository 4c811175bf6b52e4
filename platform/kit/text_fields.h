// Text objects: UIW_PROMPT (a static line), UIW_STRING (an edit field), UIW_TEXT (multi-line text, any length,
// scrolled by keys or its scroll bar) and UIW_DATE (a string holding a date).
// Settable: the text (SetText / REQ_SET_TEXT, read with REQ_GET_TEXT), string_flags (STF_PASSWORD shows '*'),
// max_length (-1: no limit; a longer text is cut to it), date_flags and range (UIW_DATE), window_flags (UIW_TEXT),
// palette (the text colour) and font. A field is edited while it has the focus: characters, Backspace, Delete and
// the arrow, Home and End keys; WOF_AUTO_CLEAR makes the first character typed after entering replace the text;
// WOF_VIEW_ONLY and WOF_NON_SELECTABLE refuse editing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/kit/window.h"

class UIW_PROMPT : public UI_WINDOW_OBJECT {
 public:
  // The width follows the text when not given (0).
  UIW_PROMPT(int left = 0, int top = 0, const char* text = nullptr, WOF_FLAGS flags = WOF_NO_FLAGS, int width = 0);

  void SetText(const char* text);
  const char* text_of() const override { return text_.c_str(); }
  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  void FitRegion() override;

  // The lines the prompt draws, centred as a block in its region: its text on one line (cut at the region's edge
  // when wider), or, in a region two lines high or more, the text broken to the region's width (break_lines) and
  // as many lines as the region holds.
  std::vector<std::string> lines() const;
  // Whether the lines hold the whole text and each fits the region's width.
  bool shows_whole_text() const;

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;

 private:
  UI_REGION text_area() const;
  // Every line of the text as the region's width breaks it (one line when it fits or the region holds one), and how
  // many lines the region holds.
  std::vector<std::string> all_lines(int& room) const;

  std::string text_;
  bool auto_width_;
};

class UIW_STRING : public UI_WINDOW_OBJECT {
 public:
  UIW_STRING(int left = 0, int top = 0, int width = 10, const char* text = nullptr, int max_length = -1,
             STF_FLAGS string_flags = STF_NO_FLAGS, WOF_FLAGS flags = WOF_BORDER | WOF_AUTO_CLEAR,
             USER_FUNCTION user_function = nullptr);

  STF_FLAGS string_flags;
  int max_length;

  virtual void SetText(const char* text);
  const char* text_of() const override { return text_.c_str(); }
  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  bool accepts_focus() const override { return true; }
  size_t caret() const { return caret_; }

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  bool editable() const { return selectable() && !(flags & WOF_VIEW_ONLY); }

 private:
  std::string text_;
  size_t caret_ = 0;
  bool fresh_ = true;  // entered and not typed in yet (WOF_AUTO_CLEAR)
};

class UIW_DATE : public UIW_STRING {
 public:
  UIW_DATE(int left = 0, int top = 0, int width = 10, const char* text = nullptr, DTF_FLAGS date_flags = DTF_NO_FLAGS,
           const char* range = nullptr, WOF_FLAGS flags = WOF_BORDER | WOF_AUTO_CLEAR,
           USER_FUNCTION user_function = nullptr);

  DTF_FLAGS date_flags;
  std::string range;
  int year = 0, month = 0, day = 0;  // the value made from the text (0 when it is no date)

  void SetText(const char* text) override;
  void set_date(int year, int month, int day);
  // 0 when the text is a valid date in the field's format, -1 otherwise.
  int CheckValue() override;
};

// The text's lines are shown as rows: a line wider than the field is wrapped after the last space or tab that lets
// a row fit, a word wider than the field where the field ends (spaces at a break are not shown). WNF_NO_WRAP keeps
// each line on one row, cut at the field's right edge. A tab moves on to the next stop; stops are 8 average character
// widths apart. Scrolling and line_count count rows.
class UIW_TEXT : public UIW_WINDOW {
 public:
  UIW_TEXT(int left = 0, int top = 0, int width = 20, int height = 5, const char* text = nullptr, int max_length = -1,
           WNF_FLAGS window_flags = WNF_NO_FLAGS, WOF_FLAGS flags = WOF_BORDER, USER_FUNCTION user_function = nullptr);

  int max_length;

  void SetText(const char* text);
  const char* text_of() const override { return text_.c_str(); }
  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  bool accepts_focus() const override { return true; }
  int top_line() const { return top_line_; }
  int line_count() const { return static_cast<int>(rows().size()); }
  // Row i as laid out for the field's present width (tabs kept).
  const std::string& row(int i) const { return rows()[static_cast<size_t>(i)]; }
  // Pixels a row may take; 0 or less while the field is not placed (nothing is wrapped then).
  int wrap_width() const;
  void scroll_to(int line);

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  COLORREF background() const override { return kColourWindow; }
  CHROME chrome() const override;
  int visible_lines() const;
  void sync_scroll_bar();

 private:
  const std::vector<std::string>& rows() const;

  struct LAYOUT {
    int width, font;
    bool wrap;
    bool operator==(const LAYOUT&) const = default;
  };
  std::string text_;
  std::vector<std::string> lines_;  // the text's lines, carriage returns left out
  mutable std::vector<std::string> rows_;
  mutable std::optional<LAYOUT> rows_layout_;  // what rows_ were laid out for; none: not laid out
  int top_line_ = 0;
};
