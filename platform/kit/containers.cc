/*
 * Lays out, draws and answers events for four container windows: a scrolling list, a drop-down
 * field, a captioned frame and a strip of buttons. The list derives its row rectangles from
 * top_index_, so scrolling means placing the rows again. The combo box keeps its items in a list
 * that it owns and shows as an overlay of its top window; it passes keys to that list while it is
 * open, and the list closes it again once an item is chosen.
 */
#include "platform/kit/containers.h"

#include "platform/kit/draw.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/scroll_bar.h"
#include "platform/kit/style_painter.h"

namespace {
// Returns the first scroll bar among the support objects, or null. The cast picks it out because
// that list holds objects of other kinds too.
UIW_SCROLL_BAR* scroll_bar_of(const UIW_WINDOW& w) {
  for (auto* o = w.support.First(); o; o = o->Next()) {
    if (auto* bar = dynamic_cast<UIW_SCROLL_BAR*>(static_cast<UI_WINDOW_OBJECT*>(o))) return bar;
  }
  return nullptr;
}
}  // namespace

// ---- UIW_VT_LIST ----

UIW_VT_LIST::UIW_VT_LIST(int left, int top, int width, int height, COMPARE_FUNCTION compare, WNF_FLAGS wflags,
                         WOF_FLAGS flags_in, WOAF_FLAGS advanced)
    : UIW_WINDOW(left, top, width, height, flags_in, advanced) {
  add_class(ID_VT_LIST);
  compare_function = compare;
  window_flags = wflags;
}

UIW_WINDOW::CHROME UIW_VT_LIST::chrome() const {
  CHROME c = UIW_WINDOW::chrome();
  if (flags & WOF_BORDER) c.border = std::max(c.border, 2);
  return c;
}

// One height serves every row: the font height plus 4, or the tallest button picture plus 2 if
// that is more. A 13-pixel font and a 16-pixel picture give max(17, 18) = 18. The items are walked
// on each call, so the result follows items as they come and go.
int UIW_VT_LIST::row_height() const {
  int height = kit_font(font).height + 4;
  for (auto* o = First(); o; o = o->Next()) {
    if (auto* b = dynamic_cast<const UIW_BUTTON*>(static_cast<const UI_WINDOW_OBJECT*>(o)); b && !b->picture.empty()) {
      height = std::max(height, b->picture.height() + 2);
    }
  }
  return height;
}

int UIW_VT_LIST::visible_rows() const {
  // Counts whole rows only: 100 pixels at 18 per row give 5. The minimum of 1 keeps the scroll
  // arithmetic valid in a list shorter than a row.
  return std::max(1, client_area().Height() / row_height());
}

// Rows are placed relative to top_index_, so items scrolled off the top get negative coordinates:
// with top_index_ 3 and 18-pixel rows, item 0 starts at -54. The scroll bar is matched last, from
// the new layout.
void UIW_VT_LIST::FitRegion() {
  UIW_WINDOW::FitRegion();
  const int rh = row_height();
  const int right = client_area().right;
  int row = 0;
  for (auto* o = First(); o; o = o->Next(), ++row) {
    const int y = (row - top_index_) * rh;
    static_cast<UI_WINDOW_OBJECT*>(o)->true_region = {0, y, right, y + rh - 1};
  }
  sync_scroll_bar();
}

bool UIW_VT_LIST::place_child(UI_WINDOW_OBJECT* child) {
  const int row = IndexOf(child);
  // An object that is not one of the items, such as a support object, has no row and keeps its
  // region.
  if (row < 0) return true;
  const int rh = row_height();
  const int y = (row - top_index_) * rh;
  child->true_region = {0, y, client_area().right, y + rh - 1};
  sync_scroll_bar();
  return true;
}

void UIW_VT_LIST::sync_scroll_bar() {
  if (UIW_SCROLL_BAR* bar = scroll_bar_of(*this)) {
    // The range ends at the last useful top row: 20 items with 6 visible give 0 to 14. When
    // everything fits, the range collapses to 0.
    bar->set_range(0, std::max(0, Count() - visible_rows()), visible_rows(), 1);
    bar->set_current(top_index_, false);
  }
}

// Clamps so that the last page stays full: with 20 items and 6 visible, 17 becomes 14. Before the
// window is created only the index is kept, and a later FitRegion() applies it.
void UIW_VT_LIST::scroll_to(int index) {
  const int wanted = std::clamp(index, 0, std::max(0, Count() - visible_rows()));
  if (wanted == top_index_) return;
  top_index_ = wanted;
  if (created_) {
    FitRegion();
    redisplay();
  }
}

UI_WINDOW_OBJECT* UIW_VT_LIST::current() const {
  for (auto* o = First(); o; o = o->Next()) {
    if (static_cast<UI_WINDOW_OBJECT*>(o)->status & WOS_CURRENT) return static_cast<UI_WINDOW_OBJECT*>(o);
  }
  return nullptr;
}

int UIW_VT_LIST::current_index() const {
  return IndexOf(current());
}

// Clears the flag on all items before setting it on one, which keeps at most one item current. In
// a multiple-selection list the selection is left alone, since only choose() toggles it there. An
// item that is not in this list has the same effect as null.
void UIW_VT_LIST::set_current(UI_WINDOW_OBJECT* item) {
  const bool multiple = window_flags & WNF_SELECT_MULTIPLE;
  for (auto* o = First(); o; o = o->Next()) {
    auto* other = static_cast<UI_WINDOW_OBJECT*>(o);
    other->status &= ~WOS_CURRENT;
    if (!multiple) other->status &= ~WOS_SELECTED;
  }
  if (item && IndexOf(item) >= 0) {
    item->status |= WOS_CURRENT;
    if (!multiple) item->status |= WOS_SELECTED;
    reveal(IndexOf(item));
  }
  redisplay();
}

// With 6 rows visible from 0, revealing 8 scrolls to 3, so rows 3 to 8 show. After an upward
// scroll the second test fails, because the item is then already in view.
void UIW_VT_LIST::reveal(int index) {
  if (index < 0) return;
  if (index < top_index_) scroll_to(index);
  if (index >= top_index_ + visible_rows()) scroll_to(index - visible_rows() + 1);
}

void UIW_VT_LIST::choose(UI_WINDOW_OBJECT* item, const UI_EVENT& trigger) {
  if (!item || IndexOf(item) < 0 || !item->selectable()) return;
  if (window_flags & WNF_SELECT_MULTIPLE) {
    for (auto* o = First(); o; o = o->Next()) static_cast<UI_WINDOW_OBJECT*>(o)->status &= ~WOS_CURRENT;
    // The exclusive or flips the selection of this item alone, so choosing it twice restores its
    // first state.
    item->status = (item->status | WOS_CURRENT) ^ WOS_SELECTED;
    redisplay();
  } else {
    set_current(item);
  }
  // The drop-down closes before the item is pressed, so whatever the press sets off runs after the
  // close.
  if (auto* combo = dynamic_cast<UIW_COMBO_BOX*>(parent)) combo->close_list();
  if (auto* button = dynamic_cast<UIW_BUTTON*>(item)) {
    button->press(trigger);
  } else {
    item->call_user_function(trigger);
  }
}

void UIW_VT_LIST::delete_items() {
  // First() is read afresh on each pass because the previous item is gone. Each item is unlinked
  // before it is deleted, so the list never holds a dead pointer. Support objects are not walked,
  // so the scroll bar survives.
  while (auto* o = static_cast<UI_WINDOW_OBJECT*>(First())) {
    RemoveChild(o);
    delete o;
  }
  top_index_ = 0;
  if (created_) relayout();
}

UI_WINDOW_OBJECT* UIW_VT_LIST::hit_test(int x, int y) {
  UI_WINDOW_OBJECT* hit = UIW_WINDOW::hit_test(x, y);
  // Clicks on items are the list's to handle.
  return (hit && hit != this && IndexOf(hit) >= 0) ? this : hit;
}

EVENT_TYPE UIW_VT_LIST::HandleEvent(const UI_EVENT& event) {
  // The list's own scroll bar reports here, with the new top row in data[0]. Raw messages are
  // excluded because they carry no such position.
  if (event.windowObject && event.windowObject->parent == this && event.windowObject->IsA(ID_SCROLL_BAR) &&
      event.type != EV_RAW_MESSAGE) {
    scroll_to(static_cast<int>(event.data[0]));
    return event.type;
  }
  // The test for a non-null screen_id keeps a message without a window handle from matching a list
  // that has no handle yet.
  if (event.type == EV_RAW_MESSAGE && event.message.hwnd == screen_id && screen_id) {
    switch (event.message.message) {
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        const int y = GET_Y_LPARAM(event.message.lParam);
        // With top_index_ 3 and 18-pixel rows, y = 40 picks item 3 + 2 = 5. Negative y is turned
        // away first, since integer division would round -1 / 18 to 0 and pick the top row.
        if (y >= 0) choose(child(top_index_ + y / row_height()), event);
        return 0;
      }
      case WM_KEYDOWN: {
        // With no current item the index is -1, and both Up and Down then go to item 0. At either
        // end the position stays put. Moving only changes the current item; nothing is pressed
        // until Return or Space.
        const int at = current_index();
        switch (event.message.wParam) {
          case VK_UP:
            set_current(child(std::max(0, at - 1)));
            return 0;
          case VK_DOWN:
            set_current(child(at < 0 ? 0 : std::min(Count() - 1, at + 1)));
            return 0;
          case VK_RETURN:
          case VK_SPACE:
            choose(current(), event);
            return 0;
          default:
            return EV_UNKNOWN;
        }
      }
      default:
        // Remaining mouse messages in this span are consumed here and do not reach the base class.
        if (event.message.message >= WM_MOUSEMOVE && event.message.message <= WM_RBUTTONDBLCLK) return 0;
        break;
    }
  }
  return UIW_WINDOW::HandleEvent(event);
}

void UIW_VT_LIST::DrawItem(UI_DRAW_CONTEXT& dc) {
  kit_style::paint_field(dc, outer_region(), true, flags & WOF_BORDER);
}

// ---- UIW_COMBO_BOX ----

UIW_COMBO_BOX::UIW_COMBO_BOX(int left, int top, int width, int list_rows, COMPARE_FUNCTION compare, WNF_FLAGS wflags,
                             WOF_FLAGS flags_in, WOAF_FLAGS advanced)
    : UIW_WINDOW(left, top, width, 1, flags_in, advanced),
      list(new UIW_VT_LIST(0, 0, width, list_rows, compare, WNF_NO_FLAGS, WOF_BORDER)),
      list_height(list_rows) {
  add_class(ID_COMBO_BOX);
  window_flags = wflags;
  // The parent is set by hand instead of through AddChild, so the list is not among the combo
  // box's children. That is why the destructor, FitRegion() and Request() each deal with it
  // explicitly.
  list->parent = this;
}

// The top window must drop its reference before the list is deleted, as the list may still be open
// as an overlay. Clearing the parent keeps the list's teardown from reaching back into this
// object.
UIW_COMBO_BOX::~UIW_COMBO_BOX() {
  if (UIW_WINDOW* top = top_window()) top->forget(list);
  list->parent = nullptr;
  delete list;
}

// Items go to the list, never to the combo box itself. Null and the list itself are handed back
// untouched, which stops the list from being added to itself.
UI_WINDOW_OBJECT* UIW_COMBO_BOX::AddChild(UI_WINDOW_OBJECT* object) {
  if (!object || object == list) return object;
  list->AddChild(object);
  redisplay();
  return object;
}

UI_WINDOW_OBJECT* UIW_COMBO_BOX::RemoveChild(UI_WINDOW_OBJECT* object) {
  if (object && object->parent == list) {
    redisplay();
    return list->RemoveChild(object);
  }
  return UIW_WINDOW::RemoveChild(object);
}

void UIW_COMBO_BOX::set_current(int index) {
  list->set_current(list->child(index));
  redisplay();
}

const char* UIW_COMBO_BOX::current_text() const {
  if (const UI_WINDOW_OBJECT* item = list->current()) return item->text_of();
  return text_.c_str();
}

// No open flag is stored: the list is open exactly when the top window has it among its overlays.
bool UIW_COMBO_BOX::list_open() const {
  UIW_WINDOW* top = const_cast<UIW_COMBO_BOX*>(this)->top_window();
  if (!top) return false;
  for (const UI_WINDOW_OBJECT* o : top->overlays()) {
    if (o == list) return true;
  }
  return false;
}

void UIW_COMBO_BOX::open_list() {
  UIW_WINDOW* top = top_window();
  if (!top || !top->on_screen()) return;
  // A closed list is one row high, so an item made current meanwhile scrolled it down to that item; opened, it
  // shows from its first item, the current one in view, and scrolls when its items do not all fit.
  const bool scrolls = list->Count() > open_rows();
  // The bar is kept from one opening to the next while it is needed, and taken away once the items
  // fit.
  if (scrolls && !bar_) {
    bar_ = new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, WOF_BORDER | WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION);
    list->AddChild(bar_);
  } else if (!scrolls && bar_) {
    list->RemoveChild(bar_);
    delete bar_;
    bar_ = nullptr;
  }
  // The overlay is opened before scrolling because scroll_to() and reveal() depend on the height
  // of the open list. With 10 items, 4 rows and item 7 current, the list goes to 0, then to 4,
  // showing 4 to 7.
  top->open_overlay(list);
  list->scroll_to(0);
  list->reveal(list->current_index());
}

void UIW_COMBO_BOX::close_list() {
  if (UIW_WINDOW* top = top_window()) top->close_overlay(list);
  redisplay();
}

void* UIW_COMBO_BOX::Request(REQUEST_CODE request, void* data, int id) {
  switch (request) {
    case REQ_FIND_NAME:
    case REQ_FIND_NUMBER:
      if (void* found = UIW_WINDOW::Request(request, data, id)) return found;
      return list->Request(request, data, id);
    case REQ_GET_TEXT:
      return const_cast<char*>(current_text());
    case REQ_SET_TEXT:
      text_ = data ? static_cast<const char*>(data) : "";
      // Without this the current item's text would still win in current_text() and hide the new
      // text.
      list->set_current(nullptr);
      redisplay();
      return data;
    default:
      return UIW_WINDOW::Request(request, data, id);
  }
}

EVENT_TYPE UIW_COMBO_BOX::HandleEvent(const UI_EVENT& event) {
  if (event.type == EV_RAW_MESSAGE && event.message.hwnd == screen_id && screen_id) {
    const UINT m = event.message.message;
    if (m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) {
      if (!selectable()) return 0;
      if (list_open()) {
        close_list();
      } else {
        // The combo box sends itself the drop-down command rather than calling open_list().
        // HandleEvent is virtual, so a derived class sees the command first and can act before the
        // list opens.
        HandleEvent(UI_EVENT(screen_id, WM_COMMAND, MAKEWPARAM(0, CBN_DROPDOWN), reinterpret_cast<LPARAM>(screen_id)));
      }
      return 0;
    }
    if (m == WM_COMMAND && HIWORD(event.message.wParam) == CBN_DROPDOWN) {
      open_list();
      return 0;
    }
    if (m == WM_KEYDOWN) {
      if (list_open()) {
        if (event.message.wParam == VK_ESCAPE) {
          close_list();
          return 0;
        }
        // The list only accepts raw messages that carry its own handle, so the key is readdressed
        // in a copy; the incoming event is const.
        UI_EVENT routed = event;
        routed.message.hwnd = list->screen_id;
        return list->HandleEvent(routed);
      }
      if (event.message.wParam == VK_DOWN || event.message.wParam == VK_SPACE) {
        HandleEvent(UI_EVENT(screen_id, WM_COMMAND, MAKEWPARAM(0, CBN_DROPDOWN), reinterpret_cast<LPARAM>(screen_id)));
        return 0;
      }
      return EV_UNKNOWN;
    }
    if (m >= WM_MOUSEMOVE && m <= WM_RBUTTONDBLCLK) return 0;
  }
  // A chosen item's value that no handler of the combo box took goes on to the event queue, as the value of a button
  // outside a combo box does (a stored combo box of the plain class has no handler of its own).
  if (auto* item = dynamic_cast<UIW_BUTTON*>(event.windowObject);
      item && item->parent == list && event.type != EV_RAW_MESSAGE && event.type == item->value) {
    if (kitEventQueue) kitEventQueue->PutEvent(event, Q_END);
    return event.type;
  }
  return UIW_WINDOW::HandleEvent(event);
}

void UIW_COMBO_BOX::FitRegion() {
  UIW_WINDOW::FitRegion();
  // The open list hangs from the field's region, so it has to follow when the field is laid out
  // again.
  if (list_open()) list->relayout();
}

int UIW_COMBO_BOX::open_rows() const {
  const int row = list->row_height();
  UIW_WINDOW* top = const_cast<UIW_COMBO_BOX*>(this)->top_window();
  if (!top || top == this || !top->on_screen()) return list_height;
  // Below the field, down to the bottom of the window's surface (the list is drawn on it).
  const int below = top->screen_region().Height() - (drawing_origin().line + true_region.bottom + 1) - 4;
  // With 100 pixels below and 18-pixel rows, 5 rows would fit, but a list_height of 4 limits it to
  // 4. At least one row is kept even when no space is left.
  return std::clamp(below / std::max(1, row), 1, std::max(1, list_height));
}

bool UIW_COMBO_BOX::place_child(UI_WINDOW_OBJECT* child) {
  if (child != list) return false;
  // The 4 pixels added here are the same 4 that open_rows() holds back. A 20-pixel field with 4
  // rows of 18 gives a height of 76, placed at 20 to 95, directly under the field.
  const int height = open_rows() * list->row_height() + 4;
  list->true_region = {0, true_region.Height(), true_region.Width() - 1, true_region.Height() + height - 1};
  return true;
}

UI_WINDOW_OBJECT* UIW_COMBO_BOX::hit_test(int x, int y) {
  return outer_region().Contains(x, y) ? this : nullptr;
}

void UIW_COMBO_BOX::DrawItem(UI_DRAW_CONTEXT& dc) {
  const UI_REGION r = true_region;
  // Regions include their last pixel: for a field from 0 to 99 with a 17-pixel button, the text
  // part is 0 to 82 and the button 83 to 99.
  const int button = std::min(r.Height(), 17);
  const UI_REGION field{r.left, r.top, r.right - button, r.bottom};
  const UI_REGION drop{r.right - button + 1, r.top, r.right, r.bottom};
  kit_style::paint_field(dc, field, selectable());
  int x = field.left + 4;
  if (auto* item = dynamic_cast<const UIW_BUTTON*>(list->current()); item && !item->picture.empty()) {
    dc.picture(item->picture, x, field.top + (field.Height() - item->picture.height()) / 2, !selectable());
    x += item->picture.width() + 3;
  }
  UIW_WINDOW* top = const_cast<UIW_COMBO_BOX*>(this)->top_window();
  const bool focused = top && top->focus() == this;
  const UI_REGION text_area{x, field.top + 2, field.right - 2, field.bottom - 2};
  if (focused) kit_style::paint_selection(dc, text_area);
  dc.text_in(text_area, current_text(), kit_font(font), kit_style::row_text(focused, text_colour(kColourText)));
  kit_style::paint_button(dc, drop, list_open());
  // The arrow sits a pixel below the centre of the drop button.
  kit_style::paint_arrow(dc, drop.Offset(0, 1), kit_style::ARROW_DOWN, selectable() ? kColourText : kColourGreyText);
}

// ---- UIW_GROUP ----

UIW_GROUP::UIW_GROUP(int left, int top, int width, int height, const char* text, WNF_FLAGS wflags, WOF_FLAGS flags_in)
    : UIW_WINDOW(left, top, width, height, flags_in), text_(text ? text : "") {
  add_class(ID_GROUP);
  window_flags = wflags;
}

void* UIW_GROUP::Request(REQUEST_CODE request, void* data, int id) {
  if (request == REQ_SET_TEXT) {
    text_ = data ? static_cast<const char*>(data) : "";
    redisplay();
    return data;
  }
  return UIW_WINDOW::Request(request, data, id);
}

UIW_WINDOW::CHROME UIW_GROUP::chrome() const {
  CHROME c = UIW_WINDOW::chrome();
  c.border = std::max(c.border, 6);
  // The border already supplies part of the caption's room, so it is subtracted: a 13-pixel font
  // with border 6 needs a title of 9, 15 pixels together.
  c.title = std::max(c.title, kit_font(font).height + 2 - c.border);
  return c;
}

void UIW_GROUP::DrawItem(UI_DRAW_CONTEXT& dc) {
  kit_style::paint_group_box(dc, outer_region(), text_, kit_font(font), text_colour(kColourText));
}

// ---- UIW_TOOL_BAR ----

UIW_TOOL_BAR::UIW_TOOL_BAR(int left, int top, int width, int height, WNF_FLAGS wflags, WOF_FLAGS flags_in,
                           WOAF_FLAGS advanced)
    : UIW_WINDOW(left, top, width, height, flags_in | WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION, advanced) {
  add_class(ID_TOOL_BAR);
  window_flags = wflags;
}

// Changes only the bottom edge. A 13-pixel font gives 21, a 16-pixel picture on a button of depth
// 2 gives 22, and the final 4 makes 26.
void UIW_TOOL_BAR::measure() {
  int height = kit_font(font).height + 8;
  for (auto* o = First(); o; o = o->Next()) {
    if (auto* b = dynamic_cast<const UIW_BUTTON*>(static_cast<const UI_WINDOW_OBJECT*>(o)); b && !b->picture.empty()) {
      height = std::max(height, b->picture.height() + 2 * b->depth + 2);
    }
  }
  height += 4;
  true_region.bottom = true_region.top + height - 1;
}

void UIW_TOOL_BAR::FitRegion() {
  // The height has to be settled first, since the base layout and the item rectangles below both
  // build on it.
  measure();
  UIW_WINDOW::FitRegion();
  const int height = true_region.Height();
  int x = 4;
  for (auto* o = First(); o; o = o->Next()) {
    auto* item = static_cast<UI_WINDOW_OBJECT*>(o);
    item->ResolveRegion(item->relative, 1);
    int width = std::max(8, item->relative.Width());
    auto* b = dynamic_cast<UIW_BUTTON*>(item);
    const bool separator = b && b->value == 0 && !*b->text_of() && b->picture.empty();
    if (separator) width = 8;
    // Only the width of an item's own region counts; position and height come from the bar. Two
    // pixels stay free above and below: a height of 26 puts items at 2 to 23.
    item->true_region = {x, 2, x + width - 1, height - 3};
    // Leaves a one-pixel gap: a 24-pixel item at 4 ends at 27, and the next starts at 29.
    x += width + 1;
  }
}

// The bar's flat face, left out under the push buttons on it (they fill their own).
void UIW_TOOL_BAR::DrawItem(UI_DRAW_CONTEXT& dc) {
  for (const UI_REGION& part : background_parts(true_region)) kit_style::paint_button(dc, part, false, false, 0);
}
