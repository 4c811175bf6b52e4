/*
 * Holds the rows of a list box and turns window messages into changes of two indexes: current_,
 * the selected row or -1, and top_, the first row shown. HandleEvent sends the LB_ messages to
 * message() and handles mouse and keys itself; both select through set_current, which scrolls the
 * row into view. Whatever changes the row count, the row height or the window's size must bring
 * top_ back into 0 .. count() - visible_rows() and call update_bar, since the scroll bar only
 * mirrors these values. DrawItem paints from top_ downwards, either itself or through the parent.
 */
#include "platform/kit/list_box.h"

#include <cstring>

#include "platform/kit/gdi.h"
#include "platform/kit/native_internal.h"
#include "platform/kit/scroll_bar.h"
#include "platform/kit/style_painter.h"

namespace {
constexpr int kMaxRowHeight = 255;  // the most LB_SETITEMHEIGHT takes
}  // namespace

// The font's height plus 2 is the row height of a text list; for an owner-drawn one it is only the
// proposal that measure() sends to the parent.
LIST_BOX_CONTROL::LIST_BOX_CONTROL(const CONTROL_LINK& link_in)
    : UIW_WINDOW(0, 0, 0, 0, WOF_NO_FLAGS), link(link_in), row_height_(kit_font(FNT_DIALOG_FONT).height + 2) {}

UIW_WINDOW::CHROME LIST_BOX_CONTROL::chrome() const {
  CHROME c = UIW_WINDOW::chrome();
  // The client edge wins over a plain border when both styles are set. DrawItem picks its edge by
  // the same order and widths, and the two must agree.
  c.border = (link.ex_style & WS_EX_CLIENTEDGE) ? 2 : (link.style & WS_BORDER) ? 1 : 0;
  return c;
}

void LIST_BOX_CONTROL::measure() {
  if (!owner_drawn()) return;
  MEASUREITEMSTRUCT m{ODT_LISTBOX,
                      static_cast<UINT>(link.id),
                      0,
                      static_cast<UINT>(std::max(0, true_region.Width())),
                      static_cast<UINT>(row_height_),
                      0};
  link.notify(WM_MEASUREITEM, static_cast<WPARAM>(link.id), reinterpret_cast<LPARAM>(&m));
  // An answer of 0 keeps the proposed height, as visible_rows and row_at divide by it. A height
  // that is too large is cut down here, while LB_SETITEMHEIGHT refuses it.
  if (m.itemHeight > 0) row_height_ = std::min<int>(static_cast<int>(m.itemHeight), kMaxRowHeight);
}

int LIST_BOX_CONTROL::visible_rows() const {
  // Counts whole rows only: a client height of 100 with rows of 18 gives 5, though part of a sixth
  // shows. The minimum of 1 keeps paging and scrolling moving in a very low list.
  return std::max(1, client_area().Height() / row_height_);
}

int LIST_BOX_CONTROL::row_at(int client_y) const {
  if (client_y < 0 || client_y >= client_area().Height()) return -1;
  // The partly shown last row counts as hit: with top_ 3 and rows of 18, y 95 gives row 8.
  const int row = top_ + client_y / row_height_;
  return row < count() ? row : -1;
}

RECT LIST_BOX_CONTROL::row_rect(int row) const {
  const int top = (row - top_) * row_height_;
  return {0, top, client_area().Width(), top + row_height_};
}

void LIST_BOX_CONTROL::FitRegion() {
  UIW_WINDOW::FitRegion();
  // A taller window shows more rows, so the old top_ may leave a gap at the end: with 20 rows and
  // top_ 15, growing from 5 to 8 visible rows moves top_ to 12.
  top_ = std::clamp(top_, 0, std::max(0, count() - visible_rows()));
  update_bar();
}

void LIST_BOX_CONTROL::update_bar() {
  UIW_SCROLL_BAR* bar = nullptr;
  for (auto* o = support.First(); o; o = o->Next())
    bar = dynamic_cast<UIW_SCROLL_BAR*>(static_cast<UI_WINDOW_OBJECT*>(o));
  // The highest value top_ can take, and so the end of the bar's range: 20 rows with 5 visible
  // give 15.
  const int spare = std::max(0, count() - visible_rows());
  const bool needed = (link.style & WS_VSCROLL) && (spare > 0 || (link.style & LBS_DISABLENOSCROLL));
  if (needed && !bar) {
    bar = new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION);
    AddChild(bar);
  } else if (!needed && bar) {
    RemoveChild(bar);
    delete bar;
    return;
  }
  if (!bar) return;
  bar->set_range(0, spare, visible_rows(), 1);
  bar->set_current(top_, false);
  if (spare > 0) {
    // Without spare rows the bar is here only because of LBS_DISABLENOSCROLL, and it is made
    // non-selectable until there is something to scroll.
    bar->flags &= ~WOF_NON_SELECTABLE;
  } else {
    bar->flags |= WOF_NON_SELECTABLE;
  }
}

void LIST_BOX_CONTROL::scroll_to(int row) {
  const int wanted = std::clamp(row, 0, std::max(0, count() - visible_rows()));
  if (wanted == top_) return;
  top_ = wanted;
  update_bar();
  redisplay();
}

void LIST_BOX_CONTROL::show_row(int row) {
  if (row < 0) return;
  if (row < top_) scroll_to(row);
  // Scrolls just far enough to make the row the last whole one: row 12 with 5 visible gives top_
  // 8, showing 8 to 12.
  if (row >= top_ + visible_rows()) scroll_to(row - visible_rows() + 1);
}

void LIST_BOX_CONTROL::notify(WORD code) {
  if (link.style & LBS_NOTIFY) link.command(code, screen_id);
}

void LIST_BOX_CONTROL::set_current(int row, bool tell) {
  if (row == current_) return;
  current_ = row;
  show_row(row);
  redisplay();
  // Told last, so that a parent asking LB_GETCURSEL from its handler gets the new row. Keys pass
  // true; LB_SETCURSEL stays silent, and the mouse reports on release instead.
  if (tell) notify(LBN_SELCHANGE);
}

LRESULT LIST_BOX_CONTROL::insert(int at, LPARAM value) {
  ROW row;
  if (has_strings()) {
    const char* text = reinterpret_cast<const char*>(value);
    row.text = text ? text : "";
  } else {
    row.data = static_cast<uintptr_t>(value);
  }
  // The callers have checked that at lies in 0 .. count().
  rows_.insert(rows_.begin() + at, std::move(row));
  // Keeps the same row selected as it moves down: with row 3 current, inserting at 3 makes it 4.
  // With no selection, -1 is below any position and stays.
  if (current_ >= at) ++current_;
  // Filled with drawing off (WM_SETREDRAW), the list lays out its bar and asks for its paint once, when it is on.
  if (!redraw_off_) {
    update_bar();
    redisplay();
  }
  return at;
}

LRESULT LIST_BOX_CONTROL::message(UINT m, WPARAM wParam, LPARAM lParam) {
  const int index = static_cast<int>(wParam);
  const bool in_range = index >= 0 && index < count();
  switch (m) {
    case LB_ADDSTRING:
      return insert(count(), lParam);
    case LB_INSERTSTRING:
      if (index == -1) return insert(count(), lParam);
      return index >= 0 && index <= count() ? insert(index, lParam) : LB_ERR;
    case LB_DELETESTRING:
      if (!in_range) return LB_ERR;
      rows_.erase(rows_.begin() + index);
      // Deleting the current row leaves no selection. The next test then cannot match, as -1 is
      // never above index; deleting row 2 with row 4 current makes it 3.
      if (current_ == index) current_ = -1;
      if (current_ > index) --current_;
      top_ = std::clamp(top_, 0, std::max(0, count() - visible_rows()));
      update_bar();
      redisplay();
      return count();
    case LB_RESETCONTENT:
      rows_.clear();
      current_ = -1;
      top_ = 0;
      if (!redraw_off_) {
        update_bar();
        redisplay();
      }
      return 0;
    case LB_SETCURSEL:
      // An index of -1 is the usual way to clear the selection; it answers LB_ERR although the
      // clearing is done.
      set_current(in_range ? index : -1, false);
      return in_range ? index : LB_ERR;
    case LB_GETCURSEL:
      return current_ >= 0 ? current_ : LB_ERR;
    case LB_GETTEXT:
      if (!in_range || !lParam || !has_strings()) return LB_ERR;
      // The extra byte is the closing zero, so the caller's buffer needs one more than
      // LB_GETTEXTLEN answers.
      std::memcpy(reinterpret_cast<char*>(lParam), rows_[index].text.c_str(), rows_[index].text.size() + 1);
      return static_cast<LRESULT>(rows_[index].text.size());
    case LB_GETTEXTLEN:
      return in_range && has_strings() ? static_cast<LRESULT>(rows_[index].text.size()) : LB_ERR;
    case LB_GETCOUNT:
      return count();
    case LB_GETTOPINDEX:
      return top_;
    case LB_SETTOPINDEX:
      if (!in_range) return LB_ERR;
      scroll_to(index);
      return 0;
    case LB_GETITEMRECT:
      if (!in_range || !lParam) return LB_ERR;
      *reinterpret_cast<RECT*>(lParam) = row_rect(index);
      return 0;
    case LB_GETITEMDATA:
      return in_range ? static_cast<LRESULT>(rows_[index].data) : LB_ERR;
    case LB_SETITEMDATA:
      if (!in_range) return LB_ERR;
      rows_[index].data = static_cast<uintptr_t>(lParam);
      return 0;
    case LB_SETITEMHEIGHT: {
      const int height = LOWORD(static_cast<uintptr_t>(lParam));
      if (height < 1 || height > kMaxRowHeight) return LB_ERR;
      row_height_ = height;
      if (created_) relayout();
      return 0;
    }
    case LB_GETITEMHEIGHT:
      return row_height_;
    default:
      return LB_ERR;
  }
}

EVENT_TYPE LIST_BOX_CONTROL::HandleEvent(const UI_EVENT& event) {
  // The vertical bar reports each move as a scroll event carrying the new first row.
  if (event.type != EV_RAW_MESSAGE && event.windowObject && event.windowObject->parent == this &&
      event.windowObject->IsA(ID_SCROLL_BAR)) {
    scroll_to(static_cast<int>(event.data[0]));
    return event.type;
  }
  // The test for a null screen_id matters before the list has a handle, when a message without a
  // window would otherwise compare equal.
  if (event.type != EV_RAW_MESSAGE || event.message.hwnd != screen_id || !screen_id) {
    return UIW_WINDOW::HandleEvent(event);
  }
  const UINT m = event.message.message;
  if (m >= LB_ADDSTRING && m <= LB_GETITEMHEIGHT) {
    const LRESULT answer = message(m, event.message.wParam, event.message.lParam);
    kit_native::set_result(answer);
    return static_cast<EVENT_TYPE>(answer);
  }
  const int y = GET_Y_LPARAM(event.message.lParam);
  switch (m) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!selectable()) return 0;
      tracking_ = true;
      const int row = row_at(y);
      // A press below the last row keeps the selection but still starts tracking, so moving up
      // onto a row selects it.
      if (row >= 0) set_current(row, false);
      if (m == WM_LBUTTONDBLCLK && row >= 0) notify(LBN_DBLCLK);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (tracking_) {
        // A pointer above or below the list counts as being on its edge, so the drag keeps
        // selecting there.
        const int row = row_at(std::clamp(y, 0, std::max(0, client_area().Height() - 1)));
        if (row >= 0) set_current(row, false);
      }
      return 0;
    case WM_LBUTTONUP:
      if (!tracking_) return 0;
      // Cleared before the parent is told: its handler may run an event loop of its own, in which
      // mouse moves must not go on selecting.
      tracking_ = false;
      // Uses the pointer's real height, unlike the drag, so a release above or below the list
      // tells nothing.
      if (row_at(y) >= 0) notify(LBN_SELCHANGE);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
      return 0;
    case WM_KEYDOWN: {
      if (!selectable() || rows_.empty()) return EV_UNKNOWN;
      int row = current_;
      switch (event.message.wParam) {
        case VK_UP:
          row = std::max(0, current_ - 1);
          break;
        case VK_DOWN:
          row = std::min(count() - 1, current_ + 1);
          break;
        case VK_PRIOR:
          row = std::max(0, current_ - visible_rows());
          break;
        case VK_NEXT:
          // With no current row, paging counts from row 0: with 5 visible, -1 goes to 5. Near the
          // end it stops at the last row, so 17 of 20 goes to 19.
          row = std::min(count() - 1, std::max(0, current_) + visible_rows());
          break;
        case VK_HOME:
          row = 0;
          break;
        case VK_END:
          row = count() - 1;
          break;
        default:
          return EV_UNKNOWN;
      }
      // A key that cannot move further, such as Up on row 0, is used up without a notification.
      if (row != current_) set_current(row, true);
      return 0;
    }
    case WM_SETFOCUS:
      redisplay();
      notify(LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      tracking_ = false;
      redisplay();
      notify(LBN_KILLFOCUS);
      return 0;
    case WM_SETREDRAW:
      // The base class goes first because it updates redraw_off_; the bar and paint that insert
      // and LB_RESETCONTENT left out are then made up for.
      UIW_WINDOW::HandleEvent(event);
      if (!redraw_off_) {
        update_bar();
        redisplay();
      }
      return 0;
    case WM_CREATE:
    case WM_DESTROY:
      return 0;
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

void LIST_BOX_CONTROL::DrawItem(UI_DRAW_CONTEXT& dc) {
  const UI_REGION outer = outer_region();
  // The edge is whole rings of pixels drawn over the background, and the scroll bar fills its own part: the background
  // is filled only inside the edge and beside the bar.
  constexpr int kSunkenEdge = 2, kBorder = 1;
  const bool sunken = link.ex_style & WS_EX_CLIENTEDGE, bordered = !sunken && (link.style & WS_BORDER);
  for (const UI_REGION& part : background_parts(outer.Inset(sunken ? kSunkenEdge : bordered ? kBorder : 0)))
    dc.fill(part, kColourWindow);
  if (sunken) {
    kit_style::paint_sunken_edge(dc, outer, kSunkenEdge);
  } else if (bordered) {
    dc.frame(outer, kColourDarkShadow, kBorder);
  }
  const UI_POSITION shift = client_offset();
  const UI_REGION client = client_area();
  UIW_WINDOW* top = top_window();
  const bool focused = top && top->focus() == this;
  // The owner draws every row through the paint's own context: a context per row would be a new cairo context and
  // clip for each.
  HDC hdc = owner_drawn() ? kit_gdi::paint_dc(this, dc, shift) : nullptr;
  // Only the rows the paint reaches are drawn: a menu opened or closed over the list repaints a few, not all.
  const UI_REGION reached = kit_gdi::paint_area(this);
  for (int row = top_; row < count(); ++row) {
    const RECT r = row_rect(row);
    // The bottom of reached is inclusive and that of a RECT exclusive. With top_ 0, rows of 20 and
    // an area from 40 to 57, row 1 (20 to 40) is skipped, row 2 is drawn and row 3 at 60 ends the
    // loop.
    if (r.top >= client.Height() || r.top > reached.bottom) break;
    if (r.bottom <= reached.top) continue;
    const UINT state = (row == current_ ? ODS_SELECTED : 0) | (row == current_ && focused ? ODS_FOCUS : 0);
    if (hdc) {
      kit_gdi::begin_part(hdc, r);
      DRAWITEMSTRUCT item{
          ODT_LISTBOX,    static_cast<UINT>(link.id), static_cast<UINT>(row), ODA_DRAWENTIRE, state, screen_id, hdc, r,
          rows_[row].data};
      link.notify(WM_DRAWITEM, static_cast<WPARAM>(link.id), reinterpret_cast<LPARAM>(&item));
      kit_gdi::end_part(hdc);
      continue;
    }
    // Cuts a partly shown last row at the client's edge, then moves it from client coordinates to
    // those of the drawing context.
    const UI_REGION area = kit_native::to_region(r).Intersect(client).Offset(shift.column, shift.line);
    kit_style::paint_row(dc, area, row == current_);
    dc.text_in({area.left + 2, area.top, area.right, area.bottom}, rows_[row].text, kit_font(font),
               kit_style::row_text(row == current_, text_colour(kColourText)));
  }
  if (hdc) kit_gdi::end_paint_dc(hdc);
}
