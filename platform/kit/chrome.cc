/*
 * Draws and drives the parts of a window's frame. Each part reaches the window it serves through
 * its parent pointer, then moves it, changes its show state or posts WM_CLOSE to it; all painting
 * goes through kit_style. Mouse input arrives as raw messages in coordinates of the part that
 * received them, so the caption converts them before it can move anything. The same caption code
 * serves top-level windows and child frames, which differ in their coordinates and in the call
 * that moves them.
 */
#include "platform/kit/chrome.h"

#include "platform/kit/draw.h"
#include "platform/kit/mdi.h"
#include "platform/kit/native.h"
#include "platform/kit/style_painter.h"
#include "platform/kit/task_manager.h"

namespace {

// The window whose frame holds a support object (the window itself for a top-level one, a child frame of a
// multiple-document container for one of its own).
UIW_WINDOW* window_of(UI_WINDOW_OBJECT* object) {
  // Null when there is no parent or the parent is not a window, so the event handlers test the
  // answer before using it.
  return dynamic_cast<UIW_WINDOW*>(object->parent);
}

// Climbs from the chosen menu item to the system button that owns the menu, then takes that
// button's window. WM_CLOSE is posted, not sent, so this call returns through the item and its
// menu before the window handles the close.
EVENT_TYPE close_window(UI_WINDOW_OBJECT* item, UI_EVENT&, EVENT_TYPE call_code) {
  UI_WINDOW_OBJECT* button = item;
  while (button && !button->IsA(ID_SYSTEM_BUTTON)) button = button->parent;
  if (UIW_WINDOW* w = button ? window_of(button) : nullptr) PostMessageA(w->screen_id, WM_CLOSE, 0, 0);
  return call_code;
}

// The chrome buttons act on the press itself (they send no value).
bool pressed_now(UIW_BUTTON& b, const UI_EVENT& e) {
  // Ask this before the base class handles the release, because it reads the button's pressed
  // state. A release outside the button does not count: with a width of 20, x from 0 to 19 is
  // accepted.
  if (!e.is_raw(WM_LBUTTONUP) || !b.pressed()) return false;
  const int x = GET_X_LPARAM(e.message.lParam), y = GET_Y_LPARAM(e.message.lParam);
  return x >= 0 && y >= 0 && x < b.true_region.Width() && y < b.true_region.Height();
}

}  // namespace

UIW_BORDER::UIW_BORDER() : UI_WINDOW_OBJECT(0, 0, 0, 0, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION) {
  add_class(ID_BORDER);
}

UI_WINDOW_OBJECT* UIW_BORDER::hit_test(int x, int y) {
  // Only a ring 3 pixels wide answers; a point further in gives null, so the border does not claim
  // clicks meant for what it surrounds.
  return (true_region.Contains(x, y) && !true_region.Inset(3).Contains(x, y)) ? this : nullptr;
}

void UIW_BORDER::DrawItem(UI_DRAW_CONTEXT& dc) {
  kit_style::paint_window_frame(dc, true_region);
}

UIW_TITLE::UIW_TITLE(const char* text, WOF_FLAGS flags_in)
    : UI_WINDOW_OBJECT(0, 0, 0, 0, flags_in | WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION), text_(text ? text : "") {
  add_class(ID_TITLE);
}

void* UIW_TITLE::Request(REQUEST_CODE request, void* data, int id) {
  if (request == REQ_SET_TEXT) {
    text_ = data ? static_cast<const char*>(data) : "";
    redisplay();
    return data;
  }
  return UI_WINDOW_OBJECT::Request(request, data, id);
}

EVENT_TYPE UIW_TITLE::HandleEvent(const UI_EVENT& event) {
  if (event.type != EV_RAW_MESSAGE) return UI_WINDOW_OBJECT::HandleEvent(event);
  UIW_WINDOW* frame = window_of(this);
  UIW_WINDOW* top = top_window();
  // A caption inside any other kind of nested window ignores raw messages.
  if (!frame || !top || (frame->parent && !kit_mdi::is_frame(frame))) return 0;
  // The window moves under the pointer, so the drag works in the coordinates of what it moves in: the screen for a
  // top-level window, its container's client area for a child frame.
  const UI_POSITION o = client_origin();
  // Example for a top-level window at 100,50 with the caption's origin at 3,3: a press at 5,4
  // becomes 8,7 in the window and 108,57 on the screen.
  POINT at{GET_X_LPARAM(event.message.lParam) + o.column, GET_Y_LPARAM(event.message.lParam) + o.line};
  POINT corner{top->screen_region().left, top->screen_region().top};
  if (frame->parent) {
    const UI_POSITION c = frame->parent->client_origin();
    at = {at.x - c.column, at.y - c.line};
    corner = {frame->true_region.left, frame->true_region.top};
  } else {
    at = {at.x + corner.x, at.y + corner.y};
  }
  switch (event.message.message) {
    case WM_LBUTTONDOWN:
      dragging_ = true;
      // The grab offset stays fixed for the whole drag; without it the window's corner would jump
      // to the pointer.
      grab_ = {at.x - corner.x, at.y - corner.y};
      return 0;
    case WM_MOUSEMOVE:
      if (!dragging_) return 0;
      if (frame->parent) {
        const UI_REGION r = frame->true_region;
        // Offset takes a distance, whereas move_to below takes a position. With left 40, pointer
        // 70 and grab 10 the shift is 20, giving a new left of 60.
        frame->place_at(r.Offset(at.x - grab_.x - r.left, at.y - grab_.y - r.top));
      } else {
        frame->move_to(at.x - grab_.x, at.y - grab_.y);
      }
      return 0;
    case WM_LBUTTONUP:
      dragging_ = false;
      return 0;
    case WM_LBUTTONDBLCLK:
      // Ends the drag first, so later pointer moves do not shift the window whose state has just
      // changed.
      dragging_ = false;
      frame->show_state((frame->status & (WOS_MAXIMIZED | WOS_MINIMIZED)) ? SW_RESTORE : SW_MAXIMIZE);
      return 0;
    default:
      return UI_WINDOW_OBJECT::HandleEvent(event);
  }
}

void UIW_TITLE::DrawItem(UI_DRAW_CONTEXT& dc) {
  UIW_WINDOW* top = const_cast<UIW_TITLE*>(this)->top_window();
  // Without a top window or a task manager the caption counts as active.
  bool active = !top || !kitTaskManager || kitTaskManager->front() == top;
  // A child frame's caption is active while it is its container's front frame.
  if (UIW_WINDOW* frame = window_of(const_cast<UIW_TITLE*>(this)); kit_mdi::is_frame(frame)) {
    active = active && kit_mdi::active(*static_cast<UIW_WINDOW*>(frame->parent)) == frame;
  }
  kit_style::paint_caption(dc, true_region, text_, active, flags & WOF_JUSTIFY_CENTER);
}

UIW_SYSTEM_BUTTON::UIW_SYSTEM_BUTTON(SYF_FLAGS sflags)
    : MENU_OWNING_BUTTON(nullptr, BTF_NO_TOGGLE, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION, nullptr, 0,
                         new UIW_POP_UP_MENU),
      system_flags(sflags) {
  add_class(ID_SYSTEM_BUTTON);
  depth = 1;
  if (system_flags & SYF_GENERIC) {
    // The item lacks BTF_SEND_MESSAGE, so its SC_CLOSE value is not delivered as an event;
    // close_window does the work.
    auto* close =
        new UIW_POP_UP_ITEM("Close", MNIF_NO_FLAGS, BTF_NO_3D, WOF_NO_FLAGS, close_window, static_cast<int>(SC_CLOSE));
    close->ObjectName("SC_CLOSE");
    menu->AddChild(close);
  }
}

EVENT_TYPE UIW_SYSTEM_BUTTON::HandleEvent(const UI_EVENT& event) {
  // The menu toggles on the press itself. Press, release and move are all kept from the base
  // class, so its own press handling does not run as well.
  if (event.is_raw(WM_LBUTTONDOWN)) {
    toggle_menu();
    return 0;
  }
  if (event.is_raw(WM_LBUTTONUP) || event.is_raw(WM_MOUSEMOVE)) return 0;
  return UIW_BUTTON::HandleEvent(event);
}

void UIW_SYSTEM_BUTTON::draw_face(UI_DRAW_CONTEXT& dc, const UI_REGION& face) {
  kit_style::paint_title_glyph(dc, face, kit_style::GLYPH_SYSTEM);
}

UIW_MINIMIZE_BUTTON::UIW_MINIMIZE_BUTTON()
    : UIW_BUTTON(0, 0, 0, nullptr, BTF_NO_TOGGLE, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION) {
  add_class(ID_MINIMIZE_BUTTON);
}

EVENT_TYPE UIW_MINIMIZE_BUTTON::HandleEvent(const UI_EVENT& event) {
  if (pressed_now(*this, event)) {
    // The base class sees the release first, so the button's press is finished before the window
    // changes state.
    UIW_BUTTON::HandleEvent(event);
    if (UIW_WINDOW* w = window_of(this)) w->show_state(SW_MINIMIZE);
    return 0;
  }
  return UIW_BUTTON::HandleEvent(event);
}

void UIW_MINIMIZE_BUTTON::draw_face(UI_DRAW_CONTEXT& dc, const UI_REGION& face) {
  kit_style::paint_title_glyph(dc, face, kit_style::GLYPH_MINIMIZE);
}

UIW_MAXIMIZE_BUTTON::UIW_MAXIMIZE_BUTTON()
    : UIW_BUTTON(0, 0, 0, nullptr, BTF_NO_TOGGLE, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION) {
  add_class(ID_MAXIMIZE_BUTTON);
}

EVENT_TYPE UIW_MAXIMIZE_BUTTON::HandleEvent(const UI_EVENT& event) {
  if (pressed_now(*this, event)) {
    UIW_BUTTON::HandleEvent(event);
    if (UIW_WINDOW* w = window_of(this)) {
      // A minimised window is restored too, not maximised.
      w->show_state((w->status & (WOS_MAXIMIZED | WOS_MINIMIZED)) ? SW_RESTORE : SW_MAXIMIZE);
    }
    return 0;
  }
  return UIW_BUTTON::HandleEvent(event);
}

void UIW_MAXIMIZE_BUTTON::draw_face(UI_DRAW_CONTEXT& dc, const UI_REGION& face) {
  kit_style::paint_title_glyph(dc, face, kit_style::GLYPH_MAXIMIZE);
}
