/*
 * Holds the default behaviour that the kit's screen objects share: identity, requests, events,
 * placement and invalidation. Creation sends EV_INITIALIZE, then EV_CREATE, which runs FitRegion
 * to work out `true_region` from the design position in `relative`; the native handle follows if
 * nothing has made one yet. A change on the screen goes through redisplay, which only marks an
 * area of the top-level window's surface, and paint draws the object later. Regions include their
 * right and bottom edges, so a width is right - left + 1.
 */
#include "platform/kit/window_object.h"

#include <algorithm>
#include <cstring>

#include "platform/kit/draw.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"
#include "platform/kit/task_manager.h"
#include "platform/kit/text_compare.h"
#include "platform/kit/window.h"

RECORD_READER kitRecordReader = nullptr;
UI_DATA_FILE* kitDefaultDataFile = nullptr;

// Left 10 and width 5 give right 14; width 0 gives right 9, an empty region that FitRegion can
// take as "fill the parent". Until FitRegion runs, true_region is just a copy in design units.
UI_WINDOW_OBJECT::UI_WINDOW_OBJECT(int left, int top, int width, int height, WOF_FLAGS flags_in,
                                   WOAF_FLAGS advanced_flags_in)
    : flags(flags_in),
      advanced_flags(advanced_flags_in),
      relative{left, top, left + width - 1, top + height - 1},
      true_region(relative) {}

// The derived parts are already destroyed here, so virtual calls on this object reach only this
// class. Leaving the parent window keeps it from holding a pointer to freed memory.
UI_WINDOW_OBJECT::~UI_WINDOW_OBJECT() {
  if (parent) {
    if (auto* w = dynamic_cast<UIW_WINDOW*>(parent)) w->RemoveChild(this);
  }
  if (kitTaskManager) kitTaskManager->forget(this);
  kit_native::destroy_for(this);
}

void UI_WINDOW_OBJECT::ObjectName(const char* name) {
  std::memset(string_id_, 0, sizeof string_id_);
  if (name) std::strncpy(string_id_, name, sizeof string_id_ - 1);
}

bool UI_WINDOW_OBJECT::IsA(int id) const {
  for (int c : classes_) {
    if (c == id) return true;
  }
  return false;
}

// The newest id goes first and the oldest drops off once the array is full. IsA matches any id
// still kept, while class_id is only the latest.
void UI_WINDOW_OBJECT::add_class(int id) {
  class_id = id;
  for (size_t i = classes_.size() - 1; i > 0; --i) classes_[i] = classes_[i - 1];
  classes_[0] = id;
}

void* UI_WINDOW_OBJECT::Request(REQUEST_CODE request, void* data, int) {
  switch (request) {
    case REQ_FIND_NAME:
      return (data && kit_text::equal_no_case(string_id_, static_cast<const char*>(data))) ? this : nullptr;
    case REQ_FIND_NUMBER:
      return (data && *static_cast<const uint16_t*>(data) == number_id) ? this : nullptr;
    case REQ_SET_FLAGS:
      // Bits can only be added this way, and nothing is redrawn until REQ_FLAGS_CHANGED or
      // REQ_STATUS_CHANGED is requested.
      if (data) flags |= *static_cast<const uint16_t*>(data);
      return data;
    case REQ_FLAGS_CHANGED:
    case REQ_STATUS_CHANGED:
      if (!selectable()) {
        if (UIW_WINDOW* top = top_window(); top && top->focus() == this) top->set_focus(nullptr);
      }
      redisplay();
      return this;
    case REQ_GET_TEXT:
      return const_cast<char*>(text_of());
    default:
      return nullptr;
  }
}

EVENT_TYPE UI_WINDOW_OBJECT::HandleEvent(const UI_EVENT& event) {
  switch (event.type) {
    case EV_INITIALIZE:
    case EV_DEINITIALIZE:
      return event.type;
    case EV_CREATE:
      FitRegion();
      return event.type;
    case EV_REPAINT:
      FitRegion();
      redisplay();
      return event.type;
    case EV_REDISPLAY:
    case EV_SHOW_REFRESH:
      redisplay();
      return event.type;
    case EV_RAW_MESSAGE:
      switch (event.message.message) {
        case WM_PAINT:
        case WM_NCPAINT:
          redisplay();
          return 0;
        case WM_SETREDRAW:
          // While this is set, redisplay does nothing for this object; children have their own
          // setting. Switching it back on repaints nothing by itself.
          redraw_off_ = event.message.wParam == 0;
          return 0;
        default:
          return EV_UNKNOWN;
      }
    default:
      return EV_UNKNOWN;
  }
}

int UI_WINDOW_OBJECT::CheckValue() {
  return 0;
}

void UI_WINDOW_OBJECT::ReadRecord(const char* name, UI_DATA_FILE* file, UI_DATA_OBJECT* object) {
  if (!kitRecordReader || !kitRecordReader(this, name, file, object)) MarkLoadFailed(this, WOS_READ_ERROR);
}

int UI_WINDOW_OBJECT::OwnerDraw(const UI_EVENT&, EVENT_TYPE) {
  return 0;
}

// The first rule that applies wins: support objects are placed by the parent, then the parent may
// claim any child through place_child, then pixels fixed by place_at are used as they are. Only
// what remains is converted from design units.
void UI_WINDOW_OBJECT::FitRegion() {
  if ((flags & WOF_SUPPORT_OBJECT) && parent) {
    parent->place_support(this);
    return;
  }
  if (parent && parent->place_child(this)) return;
  if (fixed_pixels_) {
    true_region = relative;
    return;
  }
  // Tested before ResolveRegion, which changes the coordinates and may set WOS_CONVERTED. The
  // answer is kept in fills_parent_, so later calls still follow the parent's client area when it
  // changes size.
  const bool fills = (flags & WOF_NON_FIELD_REGION) && !(status & WOS_CONVERTED) && relative.right <= relative.left &&
                     relative.bottom <= relative.top;
  if (fills) fills_parent_ = true;
  ResolveRegion(relative, (parent && !(flags & WOF_NON_FIELD_REGION)) ? 0 : 1);
  true_region = relative;
  if (fills_parent_ && parent) {
    const UI_REGION client = parent->client_area();
    true_region = {0, 0, client.Width() - 1, client.Height() - 1};
  }
}

void UI_WINDOW_OBJECT::ResolveRegion(UI_REGION& region, int no_spacing) {
  const UI_DISPLAY_METRICS& d = display_metrics();
  // A zero denominator would divide by zero; such ratios mean nothing, so the defaults stand in. The ratios come
  // from the screen being loaded, so the products are worked out in 64 bits and the results kept within a range
  // where widths, heights and offsets of regions still fit an int.
  using wide = long long;
  const wide xn = d.x_denominator ? d.x_numerator : 1, xd = d.x_denominator ? d.x_denominator : 10;
  const wide yn = d.y_denominator ? d.y_numerator : 1, yd = d.y_denominator ? d.y_denominator : 10;
  const wide cw = d.cell_width, ch = d.cell_height;
  wide left = region.left, top = region.top, right = region.right, bottom = region.bottom;
  const auto store = [&region, &left, &top, &right, &bottom] {
    const auto narrow = [](wide v) { return static_cast<int>(std::clamp<wide>(v, -(wide{1} << 28), wide{1} << 28)); };
    region = {narrow(left), narrow(top), narrow(right), narrow(bottom)};
  };
  // Nothing is left to scale here, but a negative far edge still counts from the end of the
  // display: with 640 columns, left 10 and right -1 become 10 and 639.
  if ((status & WOS_CONVERTED) || (d.is_text && !(flags & WOF_MINICELL))) {
    if (right < left && right < 0) right += d.columns;
    if (bottom < top && bottom < 0) bottom += d.lines;
    // A converted region one line high grows to a cell less its spacing. With cell height 20 and
    // spacing 2 and 2, top 50 gives 50 to 65, while a button keeps its bottom and becomes 35 to
    // 50.
    if ((status & WOS_CONVERTED) && top == bottom) {
      if (IsA(ID_BUTTON)) {
        top = bottom - ch + d.pre_space + d.post_space + 1;
      } else {
        bottom = top + ch - d.pre_space - d.post_space - 1;
      }
    }
    store();
    return;
  }
  if (flags & WOF_MINICELL) {
    if (d.is_text) {
      const wide width = std::max<wide>(0, (right - left + 1) * xn / xd - 1);
      const wide height = std::max<wide>(0, (bottom - top + 1) * yn / yd - 1);
      left = left * xn / xd;
      top = top * yn / yd;
      right = left + width;
      bottom = top + height;
      // Text displays never set WOS_CONVERTED, so dropping the flag is what stops a second call
      // from scaling again.
      flags &= ~WOF_MINICELL;
    } else {
      // Adding xd - 1 rounds up. With cell width 8 and ratio 1/10, columns 5 to 24 give width (160
      // + 9) / 10 = 16 and left (40 + 9) / 10 = 4, so right is 19.
      const wide width = ((right - left + 1) * cw * xn + xd - 1) / xd;
      const wide height = ((bottom - top + 1) * ch * yn + yd - 1) / yd;
      left = (left * cw * xn + xd - 1) / xd;
      top = (top * ch * yn + yd - 1) / yd;
      right = left + width - 1;
      bottom = top + height - 1;
    }
  } else {
    left *= cw;
    top *= ch;
    // The far edge is the last pixel of its cell: with width 8, columns 2 to 11 become 16 to 95,
    // which is 80 pixels.
    right = right * cw + cw - 1;
    bottom = bottom * ch + ch - 1;
  }
  if (!no_spacing && !(flags & WOF_MINICELL)) {
    top += d.pre_space;
    bottom -= d.post_space;
  }
  if (!d.is_text) {
    if (left < 0) left += d.columns;
    if (right < 0) right += d.columns;
    if (top < 0) top += d.lines;
    if (bottom < 0) bottom += d.lines;
    status |= WOS_CONVERTED;
  }
  store();
}

// The mark climbs to the root, so a failure deep inside also shows on the window that was being
// loaded.
void UI_WINDOW_OBJECT::MarkLoadFailed(UI_WINDOW_OBJECT* object, WOS_STATUS code) {
  for (UI_WINDOW_OBJECT* o = object; o; o = o->parent) o->status |= code;
}

HWND UI_WINDOW_OBJECT::CreateControl(const char* class_name, const char*) {
  if (!screen_id) {
    // The handle is stored before WM_CREATE is handled, so a handler that calls CreateControl
    // again gets this one back.
    screen_id = kit_native::create_for(this, class_name);
    HandleEvent(UI_EVENT(screen_id, WM_CREATE, 0, 0));
  }
  return screen_id;
}

UIW_WINDOW* UI_WINDOW_OBJECT::top_window() {
  UI_WINDOW_OBJECT* o = this;
  while (o->parent) o = o->parent;
  return o->as_window();
}

void UI_WINDOW_OBJECT::redisplay() {
  if (redraw_off_) return;
  UIW_WINDOW* top = top_window();
  if (!top || !top->on_screen()) return;
  const UI_POSITION o = drawing_origin();
  // outer_region is in the parent's coordinates, and drawing_origin shifts it onto the surface.
  top->invalidate(outer_region().Offset(o.column, o.line));
}

UI_POSITION UI_WINDOW_OBJECT::drawing_origin() const {
  if (parent) return parent->client_origin();
  return root_origin();
}

UI_POSITION UI_WINDOW_OBJECT::client_origin() const {
  const UI_POSITION o = drawing_origin();
  const UI_POSITION c = client_offset();
  return {o.column + c.column, o.line + c.line};
}

UI_REGION UI_WINDOW_OBJECT::client_area() const {
  return {0, 0, true_region.Width() - 1, true_region.Height() - 1};
}

UI_WINDOW_OBJECT* UI_WINDOW_OBJECT::hit_test(int x, int y) {
  return (!hidden_ && outer_region().Contains(x, y)) ? this : nullptr;
}

void UI_WINDOW_OBJECT::set_visible(bool shown) {
  if (shown == !hidden_) return;
  if (!shown) {
    redisplay();
    // The focus may sit on something inside this object, which would otherwise go on receiving
    // keys while hidden.
    if (UIW_WINDOW* top = top_window(); top && top->focus() && holds(this, top->focus())) top->set_focus(nullptr);
  }
  hidden_ = !shown;
  if (shown) redisplay();
}

void UI_WINDOW_OBJECT::place_at(const UI_REGION& pixels) {
  // The old area is marked before the move and the new one after it, or the old picture would stay
  // behind. An object not yet created gets its true_region later, from EV_CREATE.
  redisplay();
  relative = pixels;
  status |= WOS_CONVERTED;
  fixed_pixels_ = true;
  if (created_) relayout();
  redisplay();
}

void UI_WINDOW_OBJECT::paint(UI_DRAW_CONTEXT& dc) {
  if (hidden_) return;
  DrawItem(dc);
  if (status & WOS_OWNERDRAW) OwnerDraw(UI_EVENT(EV_REPAINT), EV_REPAINT);
}

void UI_WINDOW_OBJECT::DrawItem(UI_DRAW_CONTEXT&) {}

void UI_WINDOW_OBJECT::create_on_screen() {
  if (created_) return;
  // Set before the events go out, so a handler that leads back here does not create the object
  // twice.
  created_ = true;
  HandleEvent(UI_EVENT(EV_INITIALIZE));
  HandleEvent(UI_EVENT(EV_CREATE));
  if (!screen_id) CreateControl("KIT_OBJECT", "STATIC");
}

void UI_WINDOW_OBJECT::relayout() {
  HandleEvent(UI_EVENT(EV_REPAINT));
}

EVENT_TYPE UI_WINDOW_OBJECT::call_user_function(const UI_EVENT& event) {
  if (!user_function) return EV_UNKNOWN;
  // The user function gets a copy, so changes it makes to the event do not reach the caller's.
  UI_EVENT copy = event;
  return user_function(this, copy, EV_SELECTED);
}

COLORREF UI_WINDOW_OBJECT::text_colour(COLORREF fallback) const {
  if (!selectable()) return kColourGreyText;
  return palette ? palette_colour(palette->foreground) : fallback;
}

UI_WINDOW_OBJECT* object_of(HWND hwnd) {
  return kit_native::object(hwnd);
}
