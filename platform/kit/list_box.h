// LIST_BOX_CONTROL: the Win32 list box (CreateWindowA "LISTBOX", see controls.h). Rows carry an item value and,
// unless the list is owner-drawn without LBS_HASSTRINGS, a text. One row at most is current (the selection).
//  - Drawing: an owner-drawn list (LBS_OWNERDRAWFIXED) asks its parent for its row height once, when it is made
//    (WM_MEASUREITEM; LB_SETITEMHEIGHT changes it later), and has the parent draw each visible row on every paint
//    (WM_DRAWITEM, ODA_DRAWENTIRE, with a device context clipped to the row); the list first fills its client area
//    white. Other lists draw their texts themselves.
//  - Input: a press on a row makes it current (a move with the button down follows the pointer); every release of
//    the button over a row tells the parent LBN_SELCHANGE, whether the row changed or not, and a double click
//    tells LBN_DBLCLK. The arrow, page, Home and End keys move the current row and tell LBN_SELCHANGE. Gaining and
//    losing the focus tell LBN_SETFOCUS and LBN_KILLFOCUS. Notifications go to the parent as WM_COMMAND (LOWORD of
//    wParam the id, HIWORD the code, lParam the list's handle) only with LBS_NOTIFY.
//  - WS_VSCROLL: a vertical scroll bar appears while there are more rows than fit (LBS_DISABLENOSCROLL: always).
//  - Messages: LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_SETCURSEL, LB_GETCURSEL,
//    LB_GETTEXT, LB_GETTEXTLEN, LB_GETCOUNT, LB_GETTOPINDEX, LB_SETTOPINDEX, LB_GETITEMRECT, LB_GETITEMDATA,
//    LB_SETITEMDATA, LB_SETITEMHEIGHT, LB_GETITEMHEIGHT (answers and errors as in Win32: LB_ERR for a bad index),
//    WM_SETREDRAW, and mouse and key messages sent to it as if they came from the user.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/controls.h"
#include "platform/kit/window.h"

class LIST_BOX_CONTROL : public UIW_WINDOW {
 public:
  explicit LIST_BOX_CONTROL(const CONTROL_LINK& link);

  CONTROL_LINK link;

  int count() const { return static_cast<int>(rows_.size()); }
  int current_row() const { return current_; }
  int top_row() const { return top_; }
  int row_height() const { return row_height_; }
  int visible_rows() const;
  // Asks the parent for the row height of an owner-drawn list (done once when the list is made).
  void measure();

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  void FitRegion() override;
  bool accepts_focus() const override { return true; }
  bool notifies_parent() const override { return true; }
  bool covers_region() const override { return true; }  // its background is filled first

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  COLORREF background() const override { return kColourWindow; }
  CHROME chrome() const override;

 private:
  struct ROW {
    uintptr_t data = 0;
    std::string text;
  };
  bool owner_drawn() const { return link.style & LBS_OWNERDRAWFIXED; }
  bool has_strings() const { return !owner_drawn() || (link.style & LBS_HASSTRINGS); }
  int row_at(int client_y) const;  // -1 when no row lies there
  RECT row_rect(int row) const;
  LRESULT message(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT insert(int at, LPARAM value);
  void set_current(int row, bool notify);
  void scroll_to(int row);
  void show_row(int row);
  void update_bar();
  void notify(WORD code);

  std::vector<ROW> rows_;
  int current_ = -1;
  int top_ = 0;
  int row_height_;
  bool tracking_ = false;  // the left button went down on the list and is still down
};
