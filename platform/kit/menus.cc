/*
 * Lays out, opens, paints and drives the menu bar and its pop-up menus. A press on a bar item goes
 * through toggle_menu to open_beside, which has place_popup pick a spot and open_at hand the menu
 * to its window's list of overlays. That list is the one record of which menus are open; the
 * highlight lives in the items' WOS_CURRENT bits. Mouse and key messages end in an item's choose,
 * which opens a sub-menu, or closes the overlays first and then reports the choice. Separately, a
 * table of live menus turns HMENU numbers back into objects.
 */
#include "platform/kit/menus.h"

#include <algorithm>
#include <map>

#include "platform/kit/draw.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/style_painter.h"

namespace {

// The map is allocated once and never freed, so a menu destroyed during static destruction can
// still take itself out of it.
std::map<uintptr_t, UIW_POP_UP_MENU*>& live_menus() {
  static auto* menus = new std::map<uintptr_t, UIW_POP_UP_MENU*>;
  return *menus;
}

// Counts up before answering, so the first menu gets 0x10001 and no number comes twice while the
// program runs.
uintptr_t next_serial() {
  static uintptr_t serial = 0x10000;  // above the numbers MAKEINTRESOURCE-like casts could give
  return ++serial;
}

// An object that is not a UIW_POP_UP_ITEM has no menu flags and is judged by selectable and
// visible alone.
bool choosable(const UI_WINDOW_OBJECT* item) {
  auto* popup = dynamic_cast<const UIW_POP_UP_ITEM*>(item);
  return item->selectable() && item->visible() && !(popup && (popup->menu_flags & (MNIF_SEPARATOR | MNIF_DISABLED)));
}

// measure adds these heights up and FitRegion stacks the items by them, so both must keep using
// this one function. With a font 13 high, an item takes 19 pixels.
int item_height(const UI_WINDOW_OBJECT* item) {
  auto* popup = dynamic_cast<const UIW_POP_UP_ITEM*>(item);
  if (popup && (popup->menu_flags & MNIF_SEPARATOR)) return 8;
  return kit_font(FNT_DIALOG_FONT).height + 6;
}

// A null menu counts as empty; a menu holding nothing but separators does not.
bool has_items(const UIW_POP_UP_MENU* menu) {
  return menu && menu->First() != nullptr;
}

// How far a sub-menu overlaps the item it opens from.
constexpr int kSubMenuOverlap = 3;

// The object's outer rectangle on its window's surface.
UI_REGION on_surface(const UI_WINDOW_OBJECT& object) {
  const UI_POSITION o = object.drawing_origin();
  return object.outer_region().Offset(o.column, o.line);
}

// One axis of place_popup: from `usual` onward, else ending at `other_end`, else inside [low, high].
int place_on_axis(int usual, int other_end, int size, int low, int high) {
  // Both ends of the range are inclusive, hence the -1. With the range 0 to 99, usual 90,
  // other_end 80 and size 30, the usual way would end at 119, so the second line answers 50 and
  // the menu covers 50 to 79.
  if (usual >= low && usual + size - 1 <= high) return usual;
  if (other_end - size >= low && other_end - 1 <= high) return other_end - size;
  // The inner max keeps the upper limit from falling below low, which std::clamp does not allow. A
  // size of 120 in 0 to 99 gives -20, raised to 0: the menu starts at low and its far end is cut.
  return std::clamp(usual, low, std::max(low, high - size + 1));
}

}  // namespace

// The axes are settled apart, so a menu may open upward and still go to the right.
UI_REGION place_popup(const UI_REGION& bounds, int width, int height, const POPUP_ANCHOR& anchor) {
  const int left = place_on_axis(anchor.usual.column, anchor.other_end.column, width, bounds.left, bounds.right);
  const int top = place_on_axis(anchor.usual.line, anchor.other_end.line, height, bounds.top, bounds.bottom);
  return {left, top, left + width - 1, top + height - 1};
}

// ---- UIW_POP_UP_MENU ----

UIW_POP_UP_MENU::UIW_POP_UP_MENU(int left, int top, WNF_FLAGS wflags, WOF_FLAGS flags_in, WOAF_FLAGS advanced)
    : UIW_WINDOW(left, top, 0, 0, flags_in, advanced), serial_(next_serial()) {
  add_class(ID_POP_UP_MENU);
  window_flags = wflags;
  live_menus()[serial_] = this;
}

UIW_POP_UP_MENU::~UIW_POP_UP_MENU() {
  // From here on `from` answers null for this menu's handle.
  live_menus().erase(serial_);
}

// The handle is only looked up as a number and never followed as a pointer, so stale or made-up
// values do no harm here.
UIW_POP_UP_MENU* UIW_POP_UP_MENU::from(HMENU menu) {
  auto it = live_menus().find(reinterpret_cast<uintptr_t>(menu));
  return it == live_menus().end() ? nullptr : it->second;
}

UI_WINDOW_OBJECT* UIW_POP_UP_MENU::highlighted() const {
  for (auto* o = First(); o; o = o->Next()) {
    if (static_cast<UI_WINDOW_OBJECT*>(o)->status & WOS_CURRENT) return static_cast<UI_WINDOW_OBJECT*>(o);
  }
  return nullptr;
}

// Setting one item and clearing the others in the same pass keeps at most one highlighted. Only
// items whose status changed are redrawn; null matches no item and so clears them all.
void UIW_POP_UP_MENU::highlight(UI_WINDOW_OBJECT* item) {
  for (auto* o = First(); o; o = o->Next()) {
    auto* other = static_cast<UI_WINDOW_OBJECT*>(o);
    const WOS_STATUS before = other->status;
    other->status = (other == item) ? (other->status | WOS_CURRENT) : (other->status & ~WOS_CURRENT);
    if (other->status != before) other->redisplay();
  }
}

// With no highlight the index is negative and the walk starts at the first item going down or the
// last going up. Adding n keeps the remainder from going negative: with 4 items, up from 0 gives
// (0 - 1 + 4) % 4 = 3. After n tries without a choosable item the highlight stays where it was.
void UIW_POP_UP_MENU::step(int direction) {
  const int n = Count();
  if (n == 0) return;
  int at = IndexOf(highlighted());
  for (int tries = 0; tries < n; ++tries) {
    at = at < 0 ? (direction > 0 ? 0 : n - 1) : (at + direction + n) % n;
    if (choosable(child(at))) {
      highlight(child(at));
      return;
    }
  }
}

UIW_WINDOW::CHROME UIW_POP_UP_MENU::chrome() const {
  CHROME c;
  c.border = 2;
  return c;
}

// The position is only stored here; FitRegion builds the menu's region from it. A menu without a
// window above it, or one that is itself the top window, is not opened.
void UIW_POP_UP_MENU::open_at(int x, int y) {
  open_x_ = x;
  open_y_ = y;
  highlight(nullptr);
  if (UIW_WINDOW* top = top_window(); top && top != this) top->open_overlay(this);
}

void UIW_POP_UP_MENU::open_beside(const POPUP_ANCHOR& anchor) {
  UIW_WINDOW* top = top_window();
  if (!top || top == this) return;
  const SIZE size = measure();
  const UI_REGION& shown = top->shown_region();
  // place_popup works on the window's surface, which starts at 0, 0 whatever the window's place on
  // the screen. open_at wants the parent's client coordinates, so the menu's drawing origin is
  // taken off the result below.
  const UI_REGION place = place_popup({0, 0, shown.Width() - 1, shown.Height() - 1}, size.cx, size.cy, anchor);
  const UI_POSITION origin = drawing_origin();
  open_at(place.left - origin.column, place.top - origin.line);
}

void UIW_POP_UP_MENU::close() {
  if (UIW_WINDOW* top = top_window(); top && top != this) top->close_overlay(this);
}

// No flag is kept in the menu: when the window closes its overlays by itself, this answer follows
// at once.
bool UIW_POP_UP_MENU::is_open() const {
  UIW_WINDOW* top = const_cast<UIW_POP_UP_MENU*>(this)->top_window();
  if (!top || top == this) return false;
  for (const UI_WINDOW_OBJECT* o : top->overlays()) {
    if (o == this) return true;
  }
  return false;
}

// The items' column: as wide as the widest text with room for a check mark and a sub-menu's arrow.
SIZE UIW_POP_UP_MENU::measure() const {
  const UI_FONT& f = kit_font(font);
  int width = 60, height = 0;
  for (auto* o = First(); o; o = o->Next()) {
    auto* item = static_cast<const UI_WINDOW_OBJECT*>(o);
    const char* text = item->text_of();
    // The 40 pixels are the room beside the text. A widest text of 70 gives a column of 110 and,
    // with the border of 2 on both sides, a menu 114 wide; 60 is the least column width.
    width = std::max(width, f.text_width(text ? text : "") + 40);
    height += item_height(item);
  }
  const int frame = 2 * chrome().border;
  return {width + frame, std::max(height, 4) + frame};
}

// Two coordinate systems meet here: the menu's own region is in its parent's client coordinates,
// the items' regions start at 0, 0 inside the menu's border. Item heights of 19 and 8 give rows 0
// to 18 and 19 to 26.
void UIW_POP_UP_MENU::FitRegion() {
  const SIZE size = measure();
  true_region = {open_x_, open_y_, open_x_ + size.cx - 1, open_y_ + size.cy - 1};
  const int width = size.cx - 2 * chrome().border;
  int y = 0;
  for (auto* o = First(); o; o = o->Next()) {
    auto* item = static_cast<UI_WINDOW_OBJECT*>(o);
    item->true_region = {0, y, width - 1, y + item_height(item) - 1};
    y += item_height(item);
  }
}

// A closed menu keeps the region of its last opening, so without the test it would still catch
// clicks there. A menu without a parent is always tested.
UI_WINDOW_OBJECT* UIW_POP_UP_MENU::hit_test(int x, int y) {
  return is_open() || !parent ? UIW_WINDOW::hit_test(x, y) : nullptr;
}

void UIW_POP_UP_MENU::paint(UI_DRAW_CONTEXT& dc) {
  if (parent && !is_open()) return;  // as hit_test: a closed menu is not there
  UIW_WINDOW::paint(dc);
}

EVENT_TYPE UIW_POP_UP_MENU::HandleEvent(const UI_EVENT& event) {
  // The Win32 numbers from WM_MOUSEMOVE to WM_RBUTTONDBLCLK are consecutive, so one range takes in
  // movement and the left and right buttons.
  if (event.type == EV_RAW_MESSAGE && event.message.message >= WM_MOUSEMOVE &&
      event.message.message <= WM_RBUTTONDBLCLK) {
    return 0;  // the frame between items
  }
  if (event.is_raw(WM_KEYDOWN)) {
    // Null when nothing is highlighted or the highlighted object is of another class, so each use
    // below checks it.
    auto* item = dynamic_cast<UIW_POP_UP_ITEM*>(highlighted());
    switch (event.message.wParam) {
      case VK_UP:
        step(-1);
        return 0;
      case VK_DOWN:
        step(1);
        return 0;
      case VK_RETURN:
      case VK_SPACE:
        if (item) item->choose(event);
        return 0;
      case VK_RIGHT:
        if (item && item->has_sub_menu()) {
          item->choose(event);
        } else {
          to_neighbour(1);
        }
        return 0;
      case VK_LEFT:
        // A parent that is a pop-up item marks a sub-menu: only then does Left go back one level
        // instead of along the bar.
        if (parent && parent->IsA(ID_POP_UP_ITEM)) {
          close();
        } else {
          to_neighbour(-1);
        }
        return 0;
      default:
        return EV_UNKNOWN;
    }
  }
  return UIW_WINDOW::HandleEvent(event);
}

void UIW_POP_UP_MENU::to_neighbour(int direction) {
  // The menu of the bar this one was opened from, through the sub-menus between.
  UI_WINDOW_OBJECT* menu = this;
  while (menu->parent && menu->parent->IsA(ID_POP_UP_ITEM) && menu->parent->parent) menu = menu->parent->parent;
  // Each round of the loop climbs one level, from a sub-menu to the item owning it and on to that
  // item's menu. A menu that did not come from the bar ends at another parent or none, and the key
  // does nothing.
  UI_WINDOW_OBJECT* bar_item = menu->parent;
  if (!bar_item || !bar_item->IsA(ID_PULL_DOWN_ITEM)) return;
  // The neighbour's toggle_menu closes the window's overlays before opening its own, so the
  // present chain need not be closed here.
  if (auto* bar = dynamic_cast<UIW_PULL_DOWN_MENU*>(bar_item->parent)) bar->drop_down(bar_item, direction);
}

void UIW_POP_UP_MENU::DrawItem(UI_DRAW_CONTEXT& dc) {
  kit_style::paint_button(dc, true_region, false);
}

// ---- MENU_OWNING_BUTTON ----

MENU_OWNING_BUTTON::MENU_OWNING_BUTTON(const char* text, BTF_FLAGS bflags, WOF_FLAGS flags_in, USER_FUNCTION function,
                                       int value_in, UIW_POP_UP_MENU* owned)
    : UIW_BUTTON(0, 0, 0, text, bflags, flags_in, function, value_in), menu(owned) {
  // The menu is not among the button's children; this link alone lets it find its window, its
  // coordinates and the bar. The pointer must not be null.
  menu->parent = this;
}

MENU_OWNING_BUTTON::~MENU_OWNING_BUTTON() {
  // The window may still list the menu as an open overlay, so it has to forget the pointer before
  // the menu is deleted.
  if (UIW_WINDOW* top = top_window()) top->forget(menu);
  delete menu;
}

void* MENU_OWNING_BUTTON::Request(REQUEST_CODE request, void* data, int id) {
  void* answer = UIW_BUTTON::Request(request, data, id);
  // The button's own answer wins; other requests never reach the menu.
  if (!answer && (request == REQ_FIND_NAME || request == REQ_FIND_NUMBER)) return menu->Request(request, data, id);
  return answer;
}

void MENU_OWNING_BUTTON::toggle_menu() {
  // Read before close_overlays, after which it would be false and a second click would reopen the
  // menu instead of closing it.
  const bool was_open = menu->is_open();
  if (UIW_WINDOW* top = top_window()) top->close_overlays();
  if (!was_open && menu->First()) {
    // Below the button, or above it where there is no room below.
    const UI_REGION r = on_surface(*this);
    // The second point lies one past the menu's corner. A button covering 10 to 59 across and 0 to
    // 19 down gives (10, 20) and (60, 0).
    menu->open_beside({{r.left, r.bottom + 1}, {r.right + 1, r.top}});
  }
  redisplay();
}

// ---- UIW_POP_UP_ITEM ----

UIW_POP_UP_ITEM::UIW_POP_UP_ITEM(const char* text, MNIF_FLAGS mflags, BTF_FLAGS bflags, WOF_FLAGS flags_in,
                                 USER_FUNCTION function, int value_in)
    : MENU_OWNING_BUTTON(text, bflags, flags_in, function, value_in, new UIW_POP_UP_MENU), menu_flags(mflags) {
  add_class(ID_POP_UP_ITEM);
}

// Each item owns a menu from its construction on, so it is the contents and not the pointer that
// tell a sub-menu.
bool UIW_POP_UP_ITEM::has_sub_menu() const {
  return has_items(menu);
}

// An item with a sub-menu acts on the press and one without on the release, so a single click
// never does both.
EVENT_TYPE UIW_POP_UP_ITEM::HandleEvent(const UI_EVENT& event) {
  if (event.type == EV_RAW_MESSAGE) {
    switch (event.message.message) {
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        if (has_items(menu) && selectable()) choose(event);
        return 0;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
        if (!has_items(menu)) choose(event);
        return 0;
      case WM_MOUSEMOVE:
        // Moving over an item that cannot be chosen leaves the highlight on the previous one.
        if (auto* owner = dynamic_cast<UIW_POP_UP_MENU*>(parent); owner && choosable(this)) owner->highlight(this);
        return 0;
      case WM_KEYDOWN:
        if (event.message.wParam == VK_RETURN || event.message.wParam == VK_SPACE) {
          choose(event);
          return 0;
        }
        return EV_UNKNOWN;
      default:
        break;
    }
  }
  return UIW_BUTTON::HandleEvent(event);
}

void UIW_POP_UP_ITEM::choose(const UI_EVENT& trigger) {
  if (!selectable() || (menu_flags & (MNIF_SEPARATOR | MNIF_DISABLED))) return;
  if (has_items(menu)) {
    // Right of the item, its first item level with this one; else to the left, or upward to end level with it.
    const UI_REGION r = on_surface(*this);
    // For an item covering 20 to 119 across and 40 to 58 down, the usual corner is (117, 40) and
    // the other end (23, 59), an overlap of 3 pixels on either side.
    menu->open_beside({{r.right + 1 - kSubMenuOverlap, r.top}, {r.left + kSubMenuOverlap, r.bottom + 1}});
    return;
  }
  // Closing comes first: done after the user function, it would also close a drop-down that
  // function had opened.
  if (UIW_WINDOW* top = top_window()) top->close_overlays();
  call_user_function(trigger);
  deliver_value();
}

void UIW_POP_UP_ITEM::DrawItem(UI_DRAW_CONTEXT& dc) {
  if (menu_flags & MNIF_SEPARATOR) {
    kit_style::paint_button(dc, true_region, false, false, 0);
    kit_style::paint_etched_line(dc, true_region, false);
    return;
  }
  kit_style::paint_menu_item(dc, true_region, text_of(), kit_font(font), text_colour(kColourText),
                             status & WOS_SELECTED, has_items(menu), status & WOS_CURRENT);
}

// ---- UIW_PULL_DOWN_MENU ----

UIW_PULL_DOWN_MENU::UIW_PULL_DOWN_MENU(int indent, WOF_FLAGS flags_in, WOAF_FLAGS advanced)
    : UIW_WINDOW(0, 0, 0, 0, flags_in | WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION, advanced), indentation(indent) {
  add_class(ID_PULL_DOWN_MENU);
}

// The base class goes first because the items take their height from the bar's own region. With no
// indentation, texts 24 and 30 wide give items at 4 to 43 and 44 to 89; one pixel row stays free
// above and below.
void UIW_PULL_DOWN_MENU::FitRegion() {
  UIW_WINDOW::FitRegion();
  const UI_FONT& f = kit_font(font);
  int x = 4 + indentation;
  for (auto* o = First(); o; o = o->Next()) {
    auto* item = static_cast<UI_WINDOW_OBJECT*>(o);
    const char* text = item->text_of();
    const int width = f.text_width(text ? text : "") + 16;
    item->true_region = {x, 1, x + width - 1, true_region.Height() - 2};
    x += width;
  }
}

// The starting item is tried last: from 0 among 3 going right, the order is 1, 2, 0. If it is the
// only usable one and already open, its drop_down leaves it open and the answer is still true.
bool UIW_PULL_DOWN_MENU::drop_down(UI_WINDOW_OBJECT* from, int direction) {
  const int n = Count();
  int at = IndexOf(from);
  for (int tries = 0; tries < n; ++tries) {
    at = at < 0 ? (direction > 0 ? 0 : n - 1) : (at + direction + n) % n;
    auto* item = dynamic_cast<UIW_PULL_DOWN_ITEM*>(child(at));
    if (!item || !item->selectable() || !has_items(item->menu)) continue;
    item->drop_down();
    return true;
  }
  return false;
}

void UIW_PULL_DOWN_MENU::DrawItem(UI_DRAW_CONTEXT& dc) {
  kit_style::paint_button(dc, true_region, false, false, 0);
}

// ---- UIW_PULL_DOWN_ITEM ----

UIW_PULL_DOWN_ITEM::UIW_PULL_DOWN_ITEM(const char* text, WNF_FLAGS wflags, USER_FUNCTION function, int value_in)
    : MENU_OWNING_BUTTON(text, BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS, function, value_in,
                         new UIW_POP_UP_MENU(0, 0, wflags)) {
  add_class(ID_PULL_DOWN_ITEM);
}

EVENT_TYPE UIW_PULL_DOWN_ITEM::HandleEvent(const UI_EVENT& event) {
  if (event.type == EV_RAW_MESSAGE) {
    switch (event.message.message) {
      case WM_LBUTTONDOWN: {
        if (!selectable()) return 0;
        if (!has_items(menu)) {
          if (UIW_WINDOW* top = top_window()) top->close_overlays();
          call_user_function(event);
          deliver_value();
          return 0;
        }
        toggle_menu();
        return 0;
      }
      // Swallowed so that the button's own press and release handling does not act on a click
      // already dealt with at the press.
      case WM_LBUTTONUP:
      case WM_MOUSEMOVE:
        return 0;
      default:
        break;
    }
  }
  return UIW_BUTTON::HandleEvent(event);
}

void UIW_PULL_DOWN_ITEM::drop_down() {
  // The test is needed because toggle_menu would close a menu that is already open.
  if (!menu->is_open()) toggle_menu();
}

void UIW_PULL_DOWN_ITEM::DrawItem(UI_DRAW_CONTEXT& dc) {
  const UI_REGION r = true_region;
  kit_style::paint_button(dc, r, true, false, menu->is_open() ? 1 : 0);
  dc.text_in(r, text_of(), kit_font(font), text_colour(kColourText), 1);
}
