/*
 * Turns raw mouse and key messages into presses of buttons and icons, and draws both. In a button,
 * HandleEvent() tracks the mouse and hands a finished click or key to press(), which updates the
 * selected state, calls the user function and then sends the button's value to a combo box or the
 * event queue. Drawing reads the same pressed, inside and selected state, so each change to it is
 * followed by redisplay(). An icon keeps no pressed state and reacts to a double click alone.
 */
#include "platform/kit/button.h"

#include <cstring>

#include "platform/kit/draw.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/style_painter.h"
#include "platform/kit/window.h"

// Null until the program sets it. Pictures are loaded in the constructors only, so a button or
// icon made before then keeps its name but stays without a picture.
PICTURE_LOADER kitPictureLoader = nullptr;

namespace {
// The position is relative to the object's own corner, so it is compared with the width and height
// and not with the region's edges. With a width of 80, x = 79 is inside and 80 is not; a point to
// the left or above gives a negative number.
bool is_a_point_inside(const UI_WINDOW_OBJECT& o, const UI_EVENT& e) {
  const int x = GET_X_LPARAM(e.message.lParam), y = GET_Y_LPARAM(e.message.lParam);
  return x >= 0 && y >= 0 && x < o.true_region.Width() && y < o.true_region.Height();
}
}  // namespace

UIW_BUTTON::UIW_BUTTON(int left, int top, int width, const char* text, BTF_FLAGS bflags, WOF_FLAGS flags_in,
                       USER_FUNCTION function, int value_in, const char* bitmap)
    : UI_WINDOW_OBJECT(left, top, width, 1, flags_in), button_flags(bflags), value(value_in) {
  add_class(ID_BUTTON);
  user_function = function;
  SetText(text);
  if (bitmap && *bitmap) {
    bitmap_name = bitmap;
    if (kitPictureLoader) kitPictureLoader(bitmap, false, picture);
  }
}

void UIW_BUTTON::SetText(const char* text) {
  text_ = text ? text : "";
  redisplay();
}

void* UIW_BUTTON::Request(REQUEST_CODE request, void* data, int id) {
  switch (request) {
    case REQ_GET_VALUE:
      // A null `data` is allowed and simply returned; the value is then not delivered.
      if (data) *static_cast<int*>(data) = value;
      return data;
    case REQ_SET_TEXT:
      SetText(static_cast<const char*>(data));
      return data;
    case REQ_SET_IMAGE:
      // Only a pointer comes in, without a size, so the bytes have to match the picture already
      // loaded.
      picture.replace_pixels(static_cast<const uint8_t*>(data));
      redisplay();
      return data;
    default:
      return UI_WINDOW_OBJECT::Request(request, data, id);
  }
}

EVENT_TYPE UIW_BUTTON::HandleEvent(const UI_EVENT& event) {
  if (event.type != EV_RAW_MESSAGE) return UI_WINDOW_OBJECT::HandleEvent(event);
  switch (event.message.message) {
    case WM_LBUTTONDOWN:
    // Windows sends this in place of the second button-down of a quick pair, so without it every
    // other fast click would be lost.
    case WM_LBUTTONDBLCLK:
      if (!selectable()) return 0;
      pressed_ = inside_ = true;
      redisplay();
      return 0;
    case WM_MOUSEMOVE:
      // Redraws only when the mouse crosses the edge, not on each move. The button rises while the
      // mouse is outside and sinks again on return.
      if (pressed_ && inside_ != is_a_point_inside(*this, event)) {
        inside_ = !inside_;
        redisplay();
      }
      return 0;
    case WM_LBUTTONUP: {
      // A release whose press began elsewhere does nothing.
      if (!pressed_) return 0;
      // Cleared before press(), so the user function already finds the button up. Releasing
      // outside cancels the click.
      pressed_ = false;
      redisplay();
      if (is_a_point_inside(*this, event)) press(event);
      return 0;
    }
    case WM_KEYDOWN:
      // Return presses a push button; in a check box or a radio button it is left to the window (its default button).
      if (event.message.wParam == VK_SPACE ||
          (event.message.wParam == VK_RETURN && !(button_flags & (BTF_CHECK_BOX | BTF_RADIO_BUTTON)))) {
        press(event);
        return 0;
      }
      return EV_UNKNOWN;
    default:
      return UI_WINDOW_OBJECT::HandleEvent(event);
  }
}

// The new state is set before the user function runs, so the function sees the result of the
// press. A check box with BTF_NO_TOGGLE keeps its state here but still calls the function and
// sends its value.
void UIW_BUTTON::press(const UI_EVENT& trigger) {
  if (!selectable()) return;
  if ((button_flags & BTF_CHECK_BOX) && !(button_flags & BTF_NO_TOGGLE)) {
    status ^= WOS_SELECTED;
  } else if (button_flags & BTF_RADIO_BUTTON) {
    status |= WOS_SELECTED;
    // The radio buttons directly in one window form a single group. Those that lose the selection
    // are redrawn, but their user functions are not called.
    if (auto* owner = dynamic_cast<UIW_WINDOW*>(parent)) {
      for (auto* o = owner->First(); o; o = o->Next()) {
        auto* b = dynamic_cast<UIW_BUTTON*>(static_cast<UI_WINDOW_OBJECT*>(o));
        if (b && b != this && (b->button_flags & BTF_RADIO_BUTTON) && (b->status & WOS_SELECTED)) {
          b->status &= ~WOS_SELECTED;
          b->redisplay();
        }
      }
    }
  }
  redisplay();
  // The button is used again on the next line, so the user function must not destroy it.
  call_user_function(trigger);
  deliver_value();
}

// The value becomes the event's type, and 0 means there is nothing to send. The nearest enclosing
// combo box gets the event at once; otherwise it waits at the end of the queue.
void UIW_BUTTON::deliver_value() {
  if (!(button_flags & BTF_SEND_MESSAGE) || value == 0) return;
  UI_EVENT event(value);
  event.windowObject = this;
  for (UI_WINDOW_OBJECT* p = parent; p; p = p->parent) {
    if (p->IsA(ID_COMBO_BOX)) {
      p->HandleEvent(event);
      return;
    }
  }
  if (kitEventQueue) kitEventQueue->PutEvent(event, Q_END);
}

void UIW_BUTTON::FitRegion() {
  UI_WINDOW_OBJECT::FitRegion();
  if ((button_flags & BTF_AUTO_SIZE) && !picture.empty()) {
    // Only ever makes the button taller. Region edges are inclusive: a 24-pixel picture with depth
    // 2 needs 24 + 4 + 2 = 30 rows, so a top of 10 gives a bottom of 39.
    const int height = picture.height() + 2 * depth + 2;
    if (true_region.Height() < height) true_region.bottom = true_region.top + height - 1;
  }
}

void UIW_BUTTON::draw_face(UI_DRAW_CONTEXT& dc, const UI_REGION& face) {
  const UI_FONT& f = kit_font(font);
  const int shift = (pressed_ && inside_) ? 1 : 0;
  int text_left = face.left;
  if (!picture.empty()) {
    // A picture alone is centred. With text it moves to the left edge and the text follows, always
    // left-aligned: for face.left 10 and a 16-pixel picture, the picture is at 12 and the text at
    // 32.
    int x = face.left + (face.Width() - picture.width()) / 2;
    if (!text_.empty()) x = face.left + 2;
    dc.picture(picture, x + shift, face.top + (face.Height() - picture.height()) / 2 + shift, !selectable());
    text_left = x + picture.width() + 4;
  }
  if (!text_.empty()) {
    const int align = picture.empty() ? ((flags & WOF_JUSTIFY_CENTER) ? 1 : (flags & WOF_JUSTIFY_RIGHT) ? 2 : 0) : 0;
    UI_REGION text_area{picture.empty() ? face.left + 2 : text_left, face.top, face.right - 2, face.bottom};
    dc.text_in(text_area.Offset(shift, shift), text_, f, text_colour(kColourText), align);
  }
}

bool UIW_BUTTON::focused() const {
  UIW_WINDOW* top = const_cast<UIW_BUTTON*>(this)->top_window();
  return top && top->focus() == this;
}

bool UIW_BUTTON::is_separator() const {
  return parent && parent->IsA(ID_TOOL_BAR) && value == 0 && text_.empty() && picture.empty();
}

// True just for the push buttons, whose frame and face fill the region. The conditions mirror the
// branches of DrawItem(), so a change there has to be made here too.
bool UIW_BUTTON::covers_region() const {
  return !(button_flags & (BTF_NO_3D | BTF_CHECK_BOX | BTF_RADIO_BUTTON)) && !is_separator();
}

void UIW_BUTTON::DrawItem(UI_DRAW_CONTEXT& dc) {
  // The order decides when several flags are set: BTF_NO_3D wins over the check box, which wins
  // over the radio button.
  if (button_flags & BTF_NO_3D) {
    draw_list_item(dc);
  } else if (button_flags & BTF_CHECK_BOX) {
    draw_check_box(dc, false);
  } else if (button_flags & BTF_RADIO_BUTTON) {
    draw_check_box(dc, true);
  } else if (is_separator()) {
    kit_style::paint_etched_line(dc, true_region, true);
  } else {
    draw_push_button(dc);
  }
}

void UIW_BUTTON::draw_list_item(UI_DRAW_CONTEXT& dc) {
  const UI_REGION r = true_region;
  const bool marked = status & (WOS_SELECTED | WOS_CURRENT);
  kit_style::paint_row(dc, r, marked);
  int x = r.left + 2;
  if (!picture.empty()) {
    dc.picture(picture, x, r.top + (r.Height() - picture.height()) / 2, !selectable());
    x += picture.width() + 3;
  }
  dc.text_in({x, r.top, r.right, r.bottom}, text_, kit_font(font),
             kit_style::row_text(marked, text_colour(kColourText)));
}

void UIW_BUTTON::draw_check_box(UI_DRAW_CONTEXT& dc, bool radio) {
  const UI_REGION r = true_region;
  const int size = kit_style::kCheckBoxSize;
  const int top_y = r.top + (r.Height() - size) / 2;
  // Inclusive edges, hence the - 1. The division centres the box: a size of 13 in a height of 21
  // starts 4 rows down.
  const UI_REGION box{r.left, top_y, r.left + size - 1, top_y + size - 1};
  const bool checked = status & WOS_SELECTED;
  if (radio) {
    kit_style::paint_radio_button(dc, box, checked, selectable());
  } else {
    kit_style::paint_check_box(dc, box, checked, selectable());
  }
  const UI_REGION label{box.right + 5, r.top, r.right, r.bottom};
  dc.text_in(label, text_, kit_font(font), text_colour(kColourText));
  if (focused()) kit_style::paint_focus_frame(dc, label.Inset(1));
}

void UIW_BUTTON::draw_push_button(UI_DRAW_CONTEXT& dc) {
  // A selected button stays sunk after release, but draw_face() shifts its contents only while the
  // mouse holds it down.
  const bool sunk = (pressed_ && inside_) || (status & WOS_SELECTED);
  kit_style::paint_button(dc, true_region, sunk, focused(), depth);
  draw_face(dc, true_region.Inset(depth));
}

UIW_ICON::UIW_ICON(int left, int top, const char* icon, const char* title_in, ICF_FLAGS iflags, WOF_FLAGS flags_in,
                   USER_FUNCTION function)
    : UI_WINDOW_OBJECT(left, top, 5, 3, flags_in), icon_flags(iflags), title(title_in ? title_in : "") {
  add_class(ID_ICON);
  user_function = function;
  if (icon && *icon) {
    icon_name = icon;
    if (kitPictureLoader) kitPictureLoader(icon, true, picture);
  }
}

void* UIW_ICON::Request(REQUEST_CODE request, void* data, int id) {
  if (request == REQ_SET_TEXT) {
    title = data ? static_cast<const char*>(data) : "";
    redisplay();
    return data;
  }
  if (request == REQ_SET_IMAGE) {
    picture.replace_pixels(static_cast<const uint8_t*>(data));
    redisplay();
    return data;
  }
  return UI_WINDOW_OBJECT::Request(request, data, id);
}

EVENT_TYPE UIW_ICON::HandleEvent(const UI_EVENT& event) {
  if (event.is_raw(WM_LBUTTONDBLCLK)) {
    call_user_function(event);
    return 0;
  }
  // Single clicks are swallowed here and do not reach the base class.
  if (event.is_raw(WM_LBUTTONDOWN) || event.is_raw(WM_LBUTTONUP)) return 0;
  return UI_WINDOW_OBJECT::HandleEvent(event);
}

void UIW_ICON::FitRegion() {
  UI_WINDOW_OBJECT::FitRegion();
  // The picture and its title decide the size.
  const UI_FONT& f = kit_font(font);
  // A 32 by 32 picture with a title 50 pixels wide in a font 13 high gives 50 + 4 = 54 by 32 + 15
  // + 4 = 51. The 8 keeps an icon without picture or title from shrinking to nothing.
  const int width = std::max({picture.width(), f.text_width(title), 8}) + 4;
  const int height = picture.height() + (title.empty() ? 0 : f.height + 2) + 4;
  true_region.right = true_region.left + width - 1;
  true_region.bottom = true_region.top + height - 1;
}

void UIW_ICON::DrawItem(UI_DRAW_CONTEXT& dc) {
  const UI_REGION r = true_region;
  if (!picture.empty()) dc.picture(picture, r.left + (r.Width() - picture.width()) / 2, r.top + 2);
  if (!title.empty()) {
    const UI_FONT& f = kit_font(font);
    dc.text_in({r.left, r.top + 2 + picture.height(), r.right, r.bottom}, title, f, text_colour(kColourText), 1);
  }
}
