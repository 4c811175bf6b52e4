/*
 * Runs a window as a container of two lists, support objects that form its frame and children in
 * its client area, with a stack of overlays shown above both. Layout starts at FitRegion and takes
 * the frame's measures from chrome, which painting, hit testing and client coordinates share. A
 * top-level window paints everything into one surface and collects the areas to repaint; it also
 * receives mouse and key messages and passes them to the object under the pointer, the one holding
 * the capture, or the focus. Focus, capture and overlays are plain pointers, so RemoveChild has
 * the top-level window forget them.
 */
#include "platform/kit/window.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/kit/containers.h"
#include "platform/kit/draw.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/gdi.h"
#include "platform/kit/help.h"
#include "platform/kit/input.h"
#include "platform/kit/mdi.h"
#include "platform/kit/menus.h"
#include "platform/kit/native.h"
#include "platform/kit/pixel_memory.h"
#include "platform/kit/scroll_bar.h"
#include "platform/kit/style_painter.h"
#include "platform/kit/task_manager.h"

namespace {

// Relies on the mouse messages being numbered in one run; the middle button and the wheel lie
// beyond its end and are not routed as mouse input.
bool is_mouse(UINT m) {
  return m >= WM_MOUSEMOVE && m <= WM_RBUTTONDBLCLK;
}
bool is_key(UINT m) {
  return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR || m == WM_SYSKEYDOWN;
}
// Support objects paint in this order (frame under title under buttons), whatever order they were added in.
int paint_rank(const UI_WINDOW_OBJECT* o) {
  if (o->IsA(ID_BORDER)) return 0;
  if (o->IsA(ID_TITLE)) return 1;
  return 2;
}

}  // namespace

// An object counts as holding itself, and a null object is held by nothing. route_mouse depends on
// the latter when a press hits no object.
bool holds(const UI_WINDOW_OBJECT* ancestor, const UI_WINDOW_OBJECT* object) {
  for (const UI_WINDOW_OBJECT* o = object; o; o = o->parent) {
    if (o == ancestor) return true;
  }
  return false;
}

UIW_WINDOW::UIW_WINDOW(int left, int top, int width, int height, WOF_FLAGS flags_in, WOAF_FLAGS advanced, int help)
    : UI_WINDOW_OBJECT(left, top, width, height, flags_in, advanced) {
  add_class(ID_WINDOW);
  help_context = help;
}

UIW_WINDOW::UIW_WINDOW(const char* name, UI_DATA_FILE* file, UI_DATA_OBJECT* object) : UIW_WINDOW() {
  UI_DISPLAY_METRICS& d = display_metrics();
  // The ratios belong to the display and are shared by all windows, so they are put back after the
  // read and whatever the record sets does not outlast it.
  const int ratios[4] = {d.x_numerator, d.x_denominator, d.y_numerator, d.y_denominator};
  ReadRecord(name, file, object);
  d.x_numerator = ratios[0];
  d.x_denominator = ratios[1];
  d.y_numerator = ratios[2];
  d.y_denominator = ratios[3];
}

UIW_WINDOW::~UIW_WINDOW() {
  if (kitTaskManager) kitTaskManager->forget(this);
  // A drop-down shown over the window without being one of its children (a popup menu) is left without it.
  for (UI_WINDOW_OBJECT* o : overlays_) {
    if (o->parent == this) o->parent = nullptr;
  }
  overlays_.clear();
  // Children go first, while this is still a whole window (their destructors look at their parent).
  for (UI_LINKED_LIST* list : {static_cast<UI_LINKED_LIST*>(this), &support}) {
    // The head is read anew on each turn, so a child whose destructor removes a sibling leaves no
    // stale pointer here. The window owns both lists and deletes what is in them.
    while (auto* o = static_cast<UI_WINDOW_OBJECT*>(list->First())) {
      // Unlinked before the delete, so the list does not hold an object that is half destroyed.
      list->Subtract(o);
      o->parent = nullptr;
      delete o;
    }
  }
  if (kitDisplay) kitDisplay->hide(this);
  drop_surface();
}

UI_WINDOW_OBJECT* UIW_WINDOW::AddChild(UI_WINDOW_OBJECT* object) {
  if (!object) return nullptr;
  if (object->parent) {
    // Moving an object between windows goes through RemoveChild, which clears the old window's
    // focus, capture and overlay pointers to it.
    if (auto* w = dynamic_cast<UIW_WINDOW*>(object->parent)) w->RemoveChild(object);
  }
  const bool is_support = object->flags & WOF_SUPPORT_OBJECT;
  (is_support ? support : *static_cast<UI_LINKED_LIST*>(this)).Add(object);
  object->parent = this;
  // Before the window is on the screen the object is just linked; create_on_screen creates it
  // later together with the others.
  if (created_) {
    if (is_support) {
      object->create_on_screen();
      // A support object changes the frame and with it the client area, so the whole window is
      // laid out again; an ordinary child below lays out only itself.
      relayout();
    } else {
      object->create_on_screen();
      object->HandleEvent(UI_EVENT(EV_REPAINT));
    }
  }
  return object;
}

UI_WINDOW_OBJECT* UIW_WINDOW::RemoveChild(UI_WINDOW_OBJECT* object) {
  if (!object || object->parent != this) return nullptr;
  // Asked for while the object is still linked and knows its place, so that the area it leaves is
  // repainted.
  object->redisplay();
  if (UIW_WINDOW* top = top_window()) top->forget(object);
  // Subtract answers null when the object is not in the support list; that tells which list it was
  // in and whether the frame has to be laid out again.
  const bool was_support = support.Subtract(object) != nullptr;
  if (!was_support) Subtract(object);
  object->parent = nullptr;
  if (was_support && created_) relayout();
  // The window no longer owns the object; deleting it or adding it elsewhere is now up to the
  // caller.
  return object;
}

// Clears pointers to the object and to anything inside it, as the focus may be deep within a
// removed pane. No focus messages are sent, unlike in set_focus.
void UIW_WINDOW::forget(UI_WINDOW_OBJECT* object) {
  if (focus_ && holds(object, focus_)) focus_ = nullptr;
  if (capture_ && holds(object, capture_)) capture_ = nullptr;
  std::erase_if(overlays_, [&](UI_WINDOW_OBJECT* o) { return holds(object, o); });
}

void* UIW_WINDOW::Request(REQUEST_CODE request, void* data, int id) {
  switch (request) {
    case REQ_FIND_NAME:
    case REQ_FIND_NUMBER: {
      // The window itself is asked first, then its support objects, then its children. Child
      // windows repeat this search, so it goes depth first and the first match wins.
      if (void* self = UI_WINDOW_OBJECT::Request(request, data, id)) return self;
      for (const UI_LINKED_LIST* list :
           {static_cast<const UI_LINKED_LIST*>(&support), static_cast<const UI_LINKED_LIST*>(this)}) {
        for (auto* o = list->First(); o; o = o->Next()) {
          if (void* found = static_cast<UI_WINDOW_OBJECT*>(o)->Request(request, data, id)) return found;
        }
      }
      return nullptr;
    }
    case REQ_SET_TEXT:
      set_title(static_cast<const char*>(data));
      return data;
    case REQ_GET_CLIENT_WINDOW:
      // A window is its own client for the frames it holds (mdi.h).
      if (data) *static_cast<HWND*>(data) = screen_id;
      return data;
    case REQ_FLAGS_CHANGED:
    case REQ_STATUS_CHANGED:
      UI_WINDOW_OBJECT::Request(request, data, id);
      // Flags and status can change how the window is framed or placed, so a window already
      // created is laid out again.
      if (created_) relayout();
      return this;
    default:
      return UI_WINDOW_OBJECT::Request(request, data, id);
  }
}

EVENT_TYPE UIW_WINDOW::HandleEvent(const UI_EVENT& event) {
  switch (event.type) {
    case EV_RAW_MESSAGE: {
      const UINT m = event.message.message;
      if (event.message.hwnd != screen_id || !screen_id) return UI_WINDOW_OBJECT::HandleEvent(event);
      // Only a top-level window distributes input. A child window receives messages already
      // addressed to it, and these go on to the base below.
      if (is_mouse(m) && !parent) return route_mouse(event);
      if (is_key(m) && !parent) return route_key(event);
      if (m == WM_CLOSE) {
        UI_EVENT close(EV_CLOSE);
        close.windowObject = this;
        // The close is queued and not carried out here, so the window is not taken apart while its
        // own handler is still running.
        if (kitEventQueue) kitEventQueue->PutEvent(close, Q_BEGIN);
        return 0;
      }
      if (m == WM_CREATE) return 0;
      switch (m) {
        case WM_MDITILE:
          kit_mdi::tile(*this, event.message.wParam & MDITILE_HORIZONTAL);
          return 0;
        case WM_MDICASCADE:
          kit_mdi::cascade(*this);
          return 0;
        case WM_MDIICONARRANGE:
          kit_mdi::arrange_icons(*this);
          return 0;
        case WM_MDIACTIVATE:
          // wParam carries a window handle; it is turned into its kit object and then into the
          // frame that contains it.
          kit_mdi::activate(kit_mdi::frame_of(kit_native::object(reinterpret_cast<HWND>(event.message.wParam))));
          return 0;
        case WM_MDIGETACTIVE: {
          UIW_WINDOW* front = kit_mdi::active(*this);
          // This function's return value is an event type, so the handle asked for travels back to
          // the sender through set_result.
          kit_native::set_result(front ? reinterpret_cast<LRESULT>(front->screen_id) : 0);
          return 0;
        }
        default:
          return UI_WINDOW_OBJECT::HandleEvent(event);
      }
    }
    case EV_REPAINT:
      // This must not be relayout, which sends EV_REPAINT back to HandleEvent and would recurse
      // without end.
      relayout_contents();
      return event.type;
    case EV_MINIMIZE:
      show_state(SW_MINIMIZE);
      return event.type;
    case EV_MAXIMIZE:
      // The event is a toggle: sent to a maximised window it restores it.
      show_state((status & WOS_MAXIMIZED) ? SW_RESTORE : SW_MAXIMIZE);
      return event.type;
    case EV_RESTORE:
      show_state(SW_RESTORE);
      return event.type;
    case EV_HELP:
      if (kitHelpSystem) kitHelpSystem->DisplayHelp(help_context);
      return event.type;
    case EV_NEXT_FIELD:
      move_focus(true);
      return event.type;
    default:
      return UI_WINDOW_OBJECT::HandleEvent(event);
  }
}

int UIW_WINDOW::OwnerDraw(const UI_EVENT&, EVENT_TYPE) {
  // The default draws nothing; paint calls it for a window with WOS_OWNERDRAW set.
  return 0;
}

// ---- Geometry ----

UI_WINDOW_OBJECT* UIW_WINDOW::find_support(int id) const {
  for (auto* o = support.First(); o; o = o->Next()) {
    if (static_cast<UI_WINDOW_OBJECT*>(o)->IsA(id)) return static_cast<UI_WINDOW_OBJECT*>(o);
  }
  return nullptr;
}

UIW_WINDOW::CHROME UIW_WINDOW::chrome() const {
  // One walk over the support objects: every origin and area of the window's objects asks for the frame.
  CHROME c;
  bool title = false, menu = false, tool_bar = false;
  for (auto* o = support.First(); o; o = o->Next()) {
    const auto* object = static_cast<const UI_WINDOW_OBJECT*>(o);
    if (object->IsA(ID_BORDER)) c.border = 3;
    // A title, a system button or a size button alone is enough to reserve the title row, and
    // several of them share the one row.
    title = title || object->IsA(ID_TITLE) || object->IsA(ID_SYSTEM_BUTTON) || object->IsA(ID_MINIMIZE_BUTTON) ||
            object->IsA(ID_MAXIMIZE_BUTTON);
    menu = menu || object->IsA(ID_PULL_DOWN_MENU);
    if (!tool_bar && object->IsA(ID_TOOL_BAR)) {
      tool_bar = true;
      // The height comes from the tool bar's region, which is why FitRegion measures tool bars
      // before it places anything. The first tool bar is the one that counts.
      c.tool_bar = std::max(0, object->true_region.Height());
    }
    if (const UIW_SCROLL_BAR* bar = object->as_scroll_bar()) {
      if (bar->horizontal()) {
        c.horizontal = 16;
      } else {
        c.vertical = 16;
      }
    }
  }
  // With a font height of 16 the title row is 21 pixels high, and a menu row from a font of the
  // same height 22.
  if (title) c.title = kit_font(FNT_SYSTEM_FONT).height + 5;
  if (menu) c.menu = kit_font(FNT_DIALOG_FONT).height + 6;
  return c;
}

int UIW_WINDOW::outer_width() const {
  // A child's true_region is its outer region in the parent's coordinates, but a top-level
  // window's holds the client area, so the outer size has to come from screen_region_.
  return parent ? true_region.Width() : screen_region_.Width();
}
int UIW_WINDOW::outer_height() const {
  return parent ? true_region.Height() : screen_region_.Height();
}

UI_REGION UIW_WINDOW::outer_region() const {
  if (parent) return true_region;
  const CHROME c = chrome();
  // A top-level window has its origin at the client corner, so the frame starts at negative
  // coordinates: 400 by 300 with border 3 and top 24 gives -3, -24, 396, 275.
  return {-c.border, -c.top(), outer_width() - 1 - c.border, outer_height() - 1 - c.top()};
}

UI_POSITION UIW_WINDOW::client_offset() const {
  // A top-level window already draws in client coordinates; for a child this is the step from the
  // parent's coordinates to its own.
  if (!parent) return {0, 0};
  const CHROME c = chrome();
  return {true_region.left + c.border, true_region.top + c.top()};
}

// Where the client corner lies inside the surface; painting from there brings the frame's negative
// coordinates to the surface's 0, 0.
UI_POSITION UIW_WINDOW::root_origin() const {
  const CHROME c = chrome();
  return {c.border, c.top()};
}

UI_REGION UIW_WINDOW::client_area() const {
  const CHROME c = chrome();
  // Edges are inclusive: 400 wide with border 3 and a vertical bar gives a right edge of 400 - 6 -
  // 16 - 1 = 377, which is 378 pixels. The height takes off one border because top() already
  // contains the upper one.
  return {0, 0, outer_width() - 2 * c.border - c.vertical - 1, outer_height() - c.top() - c.border - c.horizontal - 1};
}

void UIW_WINDOW::FitRegion() {
  if (parent && (status & WOS_MAXIMIZED) && kit_mdi::is_frame(this)) {
    // A maximised child frame fills its container's client area at whatever size the container has now.
    true_region = kit_mdi::whole_client_area(*parent);
  } else if (parent) {
    UI_WINDOW_OBJECT::FitRegion();
  } else {
    ResolveRegion(relative, 1);
    UI_REGION place = relative;
    // An empty region is replaced by one of 400 by 300 pixels at the screen's corner.
    if (place.Empty()) place = {0, 0, 399, 299};
    const bool resized = place.Width() != screen_region_.Width() || place.Height() != screen_region_.Height();
    const bool moved = !(place == screen_region_);
    // Stored before the surface is made, since the surface takes its size from the region shown.
    screen_region_ = place;
    if (on_screen() && resized) make_surface();
    // The comparison above covers the whole region, so a change of size is reported here as well;
    // a mere move keeps the surface and its pixels.
    if (on_screen() && moved && kitDisplay) kitDisplay->backend().window_moved(this);
  }
  // A tool bar's height is part of the frame: it is worked out before anything is placed.
  for (auto* o = support.First(); o; o = o->Next()) {
    if (auto* bar = dynamic_cast<UIW_TOOL_BAR*>(static_cast<UI_WINDOW_OBJECT*>(o))) bar->measure();
  }
  for (auto* o = support.First(); o; o = o->Next()) place_support(static_cast<UI_WINDOW_OBJECT*>(o));
  if (!parent) {
    const UI_REGION c = client_area();
    // From here on a top-level window's true_region means its client area, starting at 0, 0. It
    // comes last because the tool bars' measured heights are part of the sum.
    true_region = c;
  }
}

void UIW_WINDOW::place_support(UI_WINDOW_OBJECT* o) {
  const CHROME c = chrome();
  const int w = outer_width(), h = outer_height();
  // Coordinates of the client area: the outer frame starts at (-border, -top).
  const int left = -c.border, top = -c.top();
  const int inner_right = w - 2 * c.border - 1;  // right edge inside the border
  const int title_top = top + c.border;
  const int t = c.title;
  if (o->IsA(ID_BORDER)) {
    o->true_region = {left, top, left + w - 1, top + h - 1};
  } else if (o->IsA(ID_TITLE)) {
    o->true_region = {0, title_top, inner_right, title_top + t - 1};
  } else if (o->IsA(ID_SYSTEM_BUTTON)) {
    // For a title height of 21 this is a square of 19 pixels, one pixel in from the title row's
    // edges.
    o->true_region = {1, title_top + 1, t - 2, title_top + t - 2};
  } else if (o->IsA(ID_MINIMIZE_BUTTON) || o->IsA(ID_MAXIMIZE_BUTTON)) {
    // The maximise button sits at the right end; the minimise button left of it when both are there.
    int slot = 0;
    if (o->IsA(ID_MINIMIZE_BUTTON) && find_support(ID_MAXIMIZE_BUTTON)) slot = 1;
    // A title height of 21 gives size buttons 17 pixels wide, and a step of 19 from one slot to
    // the next leaves 2 pixels between them.
    const int right = inner_right - 2 - slot * (t - 2);
    o->true_region = {right - (t - 4) + 1, title_top + 2, right, title_top + t - 3};
  } else if (o->IsA(ID_PULL_DOWN_MENU)) {
    const int menu_top = title_top + t;
    o->true_region = {0, menu_top, inner_right, menu_top + c.menu - 1};
  } else if (o->IsA(ID_TOOL_BAR)) {
    const int bar_top = top + c.border + t + c.menu;
    // The measured height is kept and only the position and width are set, with at least one pixel
    // so that the region is not empty.
    const int height = std::max(1, o->true_region.Height());
    o->true_region = {0, bar_top, inner_right, bar_top + height - 1};
  } else if (auto* bar = dynamic_cast<UIW_SCROLL_BAR*>(o)) {
    const UI_REGION client = client_area();
    if (bar->horizontal()) {
      // The bar lies just outside the client area and takes exactly the 16 pixels chrome set
      // aside. Where two bars meet, the corner belongs to neither.
      o->true_region = {0, client.bottom + 1, client.right, client.bottom + 16};
    } else {
      o->true_region = {client.right + 1, 0, client.right + 16, client.bottom};
    }
  }
}

void UIW_WINDOW::move_to(int screen_left, int screen_top) {
  const int dx = screen_left - screen_region_.left, dy = screen_top - screen_region_.top;
  if (!dx && !dy) return;
  // Both regions move by the same amount, so the next FitRegion does not undo the move. Objects
  // inside are placed relative to the client corner and need no new layout.
  relative = relative.Offset(dx, dy);
  screen_region_ = screen_region_.Offset(dx, dy);
  if (on_screen() && kitDisplay) kitDisplay->backend().window_moved(this);
}

// ---- Painting ----

COLORREF UIW_WINDOW::background() const {
  COLORREF colour = kColourFace;
  // The face colour stands unless the brush of the window's class yields a colour of its own.
  if (screen_id) kit_gdi::solid_colour(reinterpret_cast<HGDIOBJ>(GetClassLongA(screen_id, GCL_HBRBACKGROUND)), &colour);
  return colour;
}

// The background goes only where no support object or child that covers its region is painted next (children within
// the client area, where they are clipped): a main window is mostly bars, lists and panes, and each pixel is set once.
std::vector<UI_REGION> UIW_WINDOW::background_parts(const UI_REGION& area) {
  std::vector<UI_REGION> uncovered{area};
  // The area is in the coordinates DrawItem draws in, the objects' regions are in client
  // coordinates; the shift brings them together before they are subtracted.
  const UI_POSITION shift = parent ? client_offset() : UI_POSITION{0, 0};
  auto leave_out = [&](UI_LINKED_LIST& objects, const UI_REGION& clip) {
    for (auto* o = objects.First(); o; o = o->Next()) {
      const auto* object = static_cast<const UI_WINDOW_OBJECT*>(o);
      if (object->visible() && object->covers_region())
        uncovered = subtract(uncovered, object->outer_region().Intersect(clip).Offset(shift.column, shift.line));
    }
  };
  // Support objects lie outside the client area, so they get a clip that cuts nothing off. Halved
  // limits leave room for adding an offset without overflow.
  const UI_REGION everywhere{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
  leave_out(support, everywhere);
  leave_out(*this, client_area());
  return uncovered;
}

void UIW_WINDOW::DrawItem(UI_DRAW_CONTEXT& dc) {
  for (const UI_REGION& part : background_parts(outer_region())) dc.fill(part, background());
  // A child window draws its edge itself; a top-level window has a border support object for that.
  if (parent && (flags & WOF_BORDER)) kit_style::paint_sunken_edge(dc, outer_region());
}

void UIW_WINDOW::paint(UI_DRAW_CONTEXT& dc) {
  if (hidden_) return;
  DrawItem(dc);
  const UI_POSITION shift = parent ? client_offset() : UI_POSITION{0, 0};
  // DrawItem worked in the parent's coordinates; support objects and children are placed in client
  // coordinates. Each shift is taken back, so the context returns to the caller as it came.
  dc.translate(shift.column, shift.line);
  std::vector<UI_WINDOW_OBJECT*> chrome_objects;
  for (auto* o = support.First(); o; o = o->Next()) chrome_objects.push_back(static_cast<UI_WINDOW_OBJECT*>(o));
  // The sort is stable, so objects of equal rank keep the order they were added in, which hit_test
  // relies on when it goes backwards.
  std::stable_sort(chrome_objects.begin(), chrome_objects.end(),
                   [](auto* a, auto* b) { return paint_rank(a) < paint_rank(b); });
  for (UI_WINDOW_OBJECT* o : chrome_objects) o->paint(dc);
  // OwnerDraw runs with the origin DrawItem had, after the frame and before the children, which
  // are painted over it.
  dc.translate(-shift.column, -shift.line);
  if (status & WOS_OWNERDRAW) OwnerDraw(UI_EVENT(EV_REPAINT), EV_REPAINT);
  dc.translate(shift.column, shift.line);
  // Children are cut to the client area; the support objects above are outside it and had to be
  // painted without this clip.
  dc.push_clip(client_area());
  for (auto* o = First(); o; o = o->Next()) static_cast<UI_WINDOW_OBJECT*>(o)->paint(dc);
  dc.pop_clip();
  dc.translate(-shift.column, -shift.line);
}

void UIW_WINDOW::show_as_icon(std::optional<UI_REGION> icon) {
  icon_ = icon;
  // The shown size changes with the icon, so a new surface is needed both when it appears and when
  // an empty value takes it away.
  if (on_screen()) make_surface();
}

void UIW_WINDOW::paint_top_level(const std::vector<UI_REGION>& clip) {
  if (!surface_) return;
  // As an icon the window is just a small frame with a caption; neither its children nor its
  // overlays are painted.
  if (icon_) {
    UI_DRAW_CONTEXT dc(surface_, 0, 0, clip);
    const UI_REGION all{0, 0, icon_->Width() - 1, icon_->Height() - 1};
    kit_style::paint_window_frame(dc, all);
    kit_style::paint_caption(dc, all.Inset(kit_style::kWindowBorder), title(), false, false);
    return;
  }
  const UI_POSITION origin = root_origin();
  {
    UI_DRAW_CONTEXT dc(surface_, origin.column, origin.line, clip);
    paint(dc);
  }
  // Overlays come last so that they lie over everything, the latest opened on top. The loop runs
  // over a copy because painting may change the list.
  for (UI_WINDOW_OBJECT* o : std::vector<UI_WINDOW_OBJECT*>(overlays_)) {
    const UI_POSITION d = o->drawing_origin();
    UI_DRAW_CONTEXT dc(surface_, d.column, d.line, clip);
    o->paint(dc);
  }
}

UI_WINDOW_OBJECT* UIW_WINDOW::hit_test(int x, int y) {
  // The point is in the same coordinates as outer_region: the parent's for a child, the client's
  // for a top-level window.
  if (hidden_ || !outer_region().Contains(x, y)) return nullptr;
  const UI_POSITION shift = parent ? client_offset() : UI_POSITION{0, 0};
  const int cx = x - shift.column, cy = y - shift.line;
  // Support objects in the reverse of their painting order: what is drawn on top is hit first.
  for (int rank = 2; rank >= 0; --rank) {
    for (auto* o = support.Last(); o; o = o->Previous()) {
      auto* s = static_cast<UI_WINDOW_OBJECT*>(o);
      if (paint_rank(s) != rank || !s->visible()) continue;
      if (auto* hit = s->hit_test(cx, cy)) return hit;
    }
  }
  // Outside the client area children are clipped and not visible, so they must not be hit there
  // either. The child added last is painted last and is asked first.
  if (client_area().Contains(cx, cy)) {
    for (auto* o = Last(); o; o = o->Previous()) {
      auto* child = static_cast<UI_WINDOW_OBJECT*>(o);
      if (!child->visible()) continue;
      if (auto* hit = child->hit_test(cx, cy)) return hit;
    }
  }
  return this;
}

UI_WINDOW_OBJECT* UIW_WINDOW::object_at(int sx, int sy) {
  // Takes screen coordinates. The newest overlay is asked first, and overlays may reach beyond the
  // window, so they are tried before its own region.
  for (auto it = overlays_.rbegin(); it != overlays_.rend(); ++it) {
    const UI_POSITION d = (*it)->drawing_origin();
    if (auto* hit = (*it)->hit_test(sx - d.column, sy - d.line)) return hit;
  }
  const UI_POSITION d = drawing_origin();
  return hit_test(sx - d.column, sy - d.line);
}

// ---- Surface and invalid areas ----

// The surface's pixels in memory of kit_pixels (mapped with its pages in place, the last window's kept for the next).
static cairo_surface_t* populated_surface(int width, int height) {
  // cairo requires its own stride for memory it did not allocate; the row length in bytes must
  // come from here and not from the width alone.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  const kit_pixels::PIXEL_MEMORY m = kit_pixels::take(static_cast<size_t>(stride) * static_cast<size_t>(height));
  // Without that memory cairo allocates the pixels itself, and there is nothing to give back
  // later.
  if (!m.pixels) return cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_t* s = cairo_image_surface_create_for_data(static_cast<unsigned char*>(m.pixels), CAIRO_FORMAT_RGB24,
                                                           width, height, stride);
  static const cairo_user_data_key_t memory_key{};
  // The pixels must live as long as the surface, so their record is attached to it; cairo calls
  // the function when the surface is destroyed. The address of the static key identifies the
  // entry.
  cairo_surface_set_user_data(s, &memory_key, new kit_pixels::PIXEL_MEMORY(m), [](void* d) {
    auto* memory = static_cast<kit_pixels::PIXEL_MEMORY*>(d);
    kit_pixels::give_back(*memory);
    delete memory;
  });
  return s;
}

void UIW_WINDOW::make_surface() {
  // The old surface goes first, so its memory is back before new memory is taken.
  drop_surface();
  const UI_REGION& shown = shown_region();
  surface_ = populated_surface(std::max(1, shown.Width()), std::max(1, shown.Height()));
  invalid_.clear();
  // The new pixels hold no picture yet, so all of them have to be painted.
  invalidate({0, 0, shown.Width() - 1, shown.Height() - 1});
}

void UIW_WINDOW::drop_surface() {
  if (surface_) cairo_surface_destroy(surface_);
  // Cleared so that a repeated call does no harm and invalidate and painting do nothing until
  // there is a surface again.
  surface_ = nullptr;
  invalid_.clear();
}

void UIW_WINDOW::invalidate(const UI_REGION& area) {
  // Areas are in surface coordinates. Requests made before there is a surface can be dropped,
  // since make_surface marks everything.
  if (!surface_) return;
  const UI_REGION a = area.Intersect({0, 0, shown_region().Width() - 1, shown_region().Height() - 1});
  if (a.Empty()) return;
  for (const UI_REGION& r : invalid_) {
    if (r.Intersect(a) == a) return;
  }
  // A region that covers earlier ones takes their place (a pane laid out again asks for its list and bar, then for
  // itself), so that the list stays short of the limit past which one bounding box, often the whole window, is
  // painted.
  std::erase_if(invalid_, [&](const UI_REGION& r) { return a.Intersect(r) == r; });
  invalid_.push_back(a);
  // The seventeenth region makes the list collapse into one box around them all.
  if (invalid_.size() > 16) {
    UI_REGION all = invalid_.front();
    for (const UI_REGION& r : invalid_) all = all.Union(r);
    invalid_ = {all};
  }
}

std::vector<UI_REGION> UIW_WINDOW::take_invalid() {
  std::vector<UI_REGION> out;
  // The swap empties the list before painting starts, so areas invalidated meanwhile are kept for
  // the next round.
  out.swap(invalid_);
  return out;
}

// ---- Creation and placement ----

void UIW_WINDOW::create_on_screen() {
  if (created_) return;
  // The window comes before its children, so their parent exists when they are created.
  UI_WINDOW_OBJECT::create_on_screen();
  for (const UI_LINKED_LIST* list :
       {static_cast<const UI_LINKED_LIST*>(&support), static_cast<const UI_LINKED_LIST*>(this)}) {
    for (auto* o = list->First(); o; o = o->Next()) static_cast<UI_WINDOW_OBJECT*>(o)->create_on_screen();
  }
  // Support objects are known now: place the window again with its frame.
  FitRegion();
  // The first size report has to wait for the placement with the frame; the client size was not
  // final before.
  report_size();
}

void UIW_WINDOW::relayout() {
  // Sent as an event so that derived classes take part; UIW_TEXT, for one, adjusts its scroll bar
  // on it.
  HandleEvent(UI_EVENT(EV_REPAINT));
}

void UIW_WINDOW::relayout_contents() {
  // The window's own region and frame are settled first, because the objects inside are placed by
  // them.
  FitRegion();
  for (auto* o = First(); o; o = o->Next()) static_cast<UI_WINDOW_OBJECT*>(o)->relayout();
  for (auto* o = support.First(); o; o = o->Next()) static_cast<UI_WINDOW_OBJECT*>(o)->relayout();
  redisplay();
  report_size();
}

void UIW_WINDOW::report_size() {
  if (!created_ || !screen_id) return;
  const UI_REGION c = client_area();
  const SIZE now{c.Width(), c.Height()};
  // Laying out again without a change of client size sends no message.
  if (reported_size_ && reported_size_->cx == now.cx && reported_size_->cy == now.cy) return;
  // Recorded before the message goes out: a handler that lays the window out again comes back
  // here, finds the same size and stops.
  reported_size_ = now;
  const WPARAM kind = (status & WOS_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED;
  HandleEvent(UI_EVENT(screen_id, WM_SIZE, kind, MAKELPARAM(now.cx, now.cy)));
}

void UIW_WINDOW::show_state(int command) {
  if (parent) {
    // A child window that is not a frame in a container has no such states, and the command is
    // ignored.
    if (kit_mdi::is_frame(this)) frame_state(command);
    return;
  }
  switch (command) {
    case SW_MAXIMIZE:
      // Saved only on the way from the normal size; maximising twice would otherwise overwrite it
      // with the full screen.
      if (!(status & WOS_MAXIMIZED)) restore_region_ = relative;
      status = (status | WOS_MAXIMIZED) & ~WOS_MINIMIZED;
      relative = {0, 0, display_metrics().columns - 1, display_metrics().lines - 1};
      break;
    case SW_MINIMIZE:
      if (status & WOS_MINIMIZED) return;
      // The maximised bit is left alone, so a window minimised while maximised comes back
      // maximised and needs a second restore for its normal size.
      status |= WOS_MINIMIZED;
      close_overlays();
      if (on_screen() && kitDisplay) kitDisplay->minimize(this);
      if (screen_id) HandleEvent(UI_EVENT(screen_id, WM_SIZE, SIZE_MINIMIZED, 0));
      // Forgetting the size makes the layout after a restore send WM_SIZE again, even when the
      // size is what it was before.
      reported_size_.reset();
      return;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      if (status & WOS_MINIMIZED) {
        status &= ~WOS_MINIMIZED;
        if (on_screen() && kitDisplay) kitDisplay->restore(this);
      } else if (status & WOS_MAXIMIZED) {
        status &= ~WOS_MAXIMIZED;
        relative = restore_region_;
      }
      break;
    default:
      return;
  }
  if (created_) relayout();
}

void UIW_WINDOW::frame_state(int command) {
  auto* container = static_cast<UIW_WINDOW*>(parent);
  switch (command) {
    case SW_MINIMIZE:
      if (status & WOS_MINIMIZED) return;
      // A maximised frame's present region is the whole container, and its normal one was saved
      // earlier. In contrast to a top-level window, minimising here clears the maximised bit, so a
      // restore leads straight to the normal region.
      if (!(status & WOS_MAXIMIZED)) restore_region_ = true_region;
      status = (status | WOS_MINIMIZED) & ~WOS_MAXIMIZED;
      kit_mdi::arrange_icons(*container);
      break;
    case SW_MAXIMIZE:
      // Both states are excluded, since neither an icon's place nor the full area is the region to
      // come back to.
      if (!(status & (WOS_MINIMIZED | WOS_MAXIMIZED))) restore_region_ = true_region;
      status = (status | WOS_MAXIMIZED) & ~WOS_MINIMIZED;
      place_at(kit_mdi::whole_client_area(*container));
      kit_mdi::arrange_icons(*container);
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
      if (!(status & (WOS_MINIMIZED | WOS_MAXIMIZED))) return;
      status &= ~(WOS_MINIMIZED | WOS_MAXIMIZED);
      place_at(restore_region_);
      // The icons are arranged after each of the three changes, because a frame may have joined or
      // left them.
      kit_mdi::arrange_icons(*container);
      break;
    default:
      return;
  }
  kit_mdi::activate(this);
  container->redisplay();
}

// ---- Title ----

const char* UIW_WINDOW::title() const {
  // The title object's text takes precedence; the stored title serves windows without one, and
  // set_title keeps both the same.
  if (const UI_WINDOW_OBJECT* t = find_support(ID_TITLE)) return t->text_of();
  return title_.c_str();
}

void UIW_WINDOW::set_title(const char* text) {
  title_ = text ? text : "";
  if (UI_WINDOW_OBJECT* t = find_support(ID_TITLE)) t->Request(REQ_SET_TEXT, const_cast<char*>(title_.c_str()));
  if (!parent && on_screen() && kitDisplay) kitDisplay->backend().window_moved(this);
}

// ---- Focus and input routing ----

void UIW_WINDOW::set_focus(UI_WINDOW_OBJECT* object) {
  if (object == focus_) return;
  UI_WINDOW_OBJECT* previous = focus_;
  // Changed before any message is sent, so handlers that ask for the focus see the new one.
  focus_ = object;
  const HWND old_handle = previous ? previous->screen_id : nullptr;
  // Both handles are read up front because the messages can run code that removes either object.
  const HWND new_handle = object ? object->screen_id : nullptr;
  if (previous) {
    previous->redisplay();
    if (old_handle) SendMessageA(old_handle, WM_KILLFOCUS, reinterpret_cast<WPARAM>(new_handle), 0);
  }
  // The old focus's handler may have moved the focus on already.
  if (focus_ == object && object) {
    object->redisplay();
    if (new_handle) SendMessageA(new_handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(old_handle), 0);
  }
}

void UIW_WINDOW::move_focus(bool forward) {
  std::vector<UI_WINDOW_OBJECT*> fields;
  // A std::function, since the lambda calls itself for windows inside windows.
  std::function<void(UIW_WINDOW*)> collect = [&](UIW_WINDOW* w) {
    for (auto* o = w->First(); o; o = o->Next()) {
      auto* obj = static_cast<UI_WINDOW_OBJECT*>(o);
      if (!obj->visible()) continue;
      // A window that takes the focus itself, such as a UIW_TEXT, is one field and is not searched
      // further. Fields follow the order of the child lists; support objects are left out.
      if (obj->accepts_focus() && obj->selectable() && !(obj->advanced_flags & WOAF_NON_CURRENT)) {
        fields.push_back(obj);
      } else if (auto* inner = dynamic_cast<UIW_WINDOW*>(obj)) {
        collect(inner);
      }
    }
  };
  collect(this);
  if (fields.empty()) return;
  auto it = std::find(fields.begin(), fields.end(), focus_);
  // When the present focus is not among the fields, both directions start at the first one.
  size_t index = 0;
  if (it != fields.end()) {
    const size_t at = static_cast<size_t>(it - fields.begin());
    // Adding the size before taking 1 off keeps the unsigned value from going below zero: back
    // from field 0 of 3 gives (0 + 3 - 1) % 3 = 2.
    index = forward ? (at + 1) % fields.size() : (at + fields.size() - 1) % fields.size();
  }
  set_focus(fields[index]);
}

void UIW_WINDOW::open_overlay(UI_WINDOW_OBJECT* object) {
  if (!object || std::find(overlays_.begin(), overlays_.end(), object) != overlays_.end()) return;
  // Only the pointer is kept; the window does not delete its overlays. The test above keeps an
  // object from being entered twice.
  overlays_.push_back(object);
  object->create_on_screen();
  object->relayout();
  object->redisplay();
}

void UIW_WINDOW::close_overlay(UI_WINDOW_OBJECT* object) {
  auto it = std::find(overlays_.begin(), overlays_.end(), object);
  if (it == overlays_.end()) return;
  // Drop-downs opened from this one go with it.
  const size_t at = static_cast<size_t>(it - overlays_.begin());
  // With A, B and C open, closing B removes C and then B and leaves A.
  while (overlays_.size() > at) {
    UI_WINDOW_OBJECT* o = overlays_.back();
    // Asked for before the object leaves the stack, so that what it covered is repainted.
    o->redisplay();
    overlays_.pop_back();
    // What opened it (a menu bar's item, a combo box) drew itself pressed while it was open.
    if (o->parent && o->parent != this) o->parent->redisplay();
  }
}

void UIW_WINDOW::close_overlays() {
  // All later ones go with the first, so closing it empties the stack.
  if (!overlays_.empty()) close_overlay(overlays_.front());
}

EVENT_TYPE UIW_WINDOW::route_mouse(const UI_EVENT& event) {
  const UINT m = event.message.message;
  const UI_POSITION co = client_origin();
  // Positions pass through screen coordinates. With the window's client at 100, 80 a press at 30,
  // 20 is at 130, 100 on the screen, and a target whose client starts at 120, 90 receives 10, 10.
  // The macro keeps the sign, which matters when the pointer is left of or above the window.
  const int sx = GET_X_LPARAM(event.message.lParam) + co.column;
  const int sy = GET_Y_LPARAM(event.message.lParam) + co.line;
  const bool down = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK;
  if (status & WOS_MINIMIZED) {
    // The kit's icon (or a window the window manager left on the screen): a press brings the window back.
    if (down) show_state(SW_RESTORE);
    return 0;
  }
  UI_WINDOW_OBJECT* target = nullptr;
  UI_WINDOW_OBJECT* captured = kit_native::object(GetCapture());
  // A capture held in another top-level window does not concern this one.
  if (captured && captured->top_window() != this) captured = nullptr;
  if (captured) {
    target = captured;  // SetCapture: everything goes to it, wherever the pointer is
  } else if (capture_ && !down) {
    // The object that took the press keeps getting moves and the release after the pointer has
    // left it; a new press looks for its target afresh.
    target = capture_;
  } else {
    target = object_at(sx, sy);
    if (down && !overlays_.empty()) {
      bool inside = false;
      for (UI_WINDOW_OBJECT* o : overlays_) inside = inside || holds(o, target);
      // A press outside every overlay closes them and still goes on to the object it hit.
      if (!inside) close_overlays();
    }
  }
  if (!target || target == this) return 0;
  // Remembered for the check after the parent's message, when the target itself may no longer be
  // read.
  const HWND target_handle = target->screen_id;
  if (down && !captured) {
    capture_ = target;
    if (UIW_WINDOW* frame = kit_mdi::frame_of(target)) kit_mdi::activate(frame);
    if (target->accepts_focus() && target->selectable()) set_focus(target);
  }
  if (down && target->notifies_parent() && target->parent && target->parent->screen_id) {
    // A Win32 control's parent hears of the press first (the trees start drags and right clicks there); it may
    // take the control away meanwhile, or run a loop of its own (a popup menu) before the press goes on.
    const UI_POSITION po = target->parent->client_origin();
    SendMessageA(target->parent->screen_id, WM_PARENTNOTIFY, MAKEWPARAM(static_cast<int>(m), 0),
                 MAKELPARAM(sx - po.column, sy - po.line));
    // If the handle no longer leads to the same object, the target is gone; the pointer is
    // compared here but not followed.
    if (kit_native::object(target_handle) != target) {
      if (capture_ == target) capture_ = nullptr;
      return 0;
    }
  }
  // The release still goes to the target chosen above; the capture ends for what comes after it.
  if (m == WM_LBUTTONUP || m == WM_RBUTTONUP) capture_ = nullptr;
  UI_EVENT routed = event;
  const UI_POSITION to = target->client_origin();
  routed.message.hwnd = target->screen_id;
  routed.message.lParam = MAKELPARAM(sx - to.column, sy - to.line);
  return target->HandleEvent(routed);
}

EVENT_TYPE UIW_WINDOW::route_key(const UI_EVENT& event) {
  const UINT m = event.message.message;
  const WPARAM key = event.message.wParam;
  if (m == WM_KEYDOWN && key == VK_ESCAPE && !overlays_.empty()) {
    // Escape closes open drop-downs before any object sees the key, so it does not also press the
    // cancel button.
    close_overlays();
    return 0;
  }
  UI_WINDOW_OBJECT* target = focus_;
  // While something is dropped down the newest overlay gets the keys in place of the focus.
  if (!overlays_.empty()) target = overlays_.back();
  if (target) {
    UI_EVENT routed = event;
    routed.message.hwnd = target->screen_id;
    const EVENT_TYPE answer = target->HandleEvent(routed);
    // EV_UNKNOWN means the object had no use for the key, and then the window's own keys below get
    // their turn.
    if (answer != EV_UNKNOWN) return answer;
  }
  if (m != WM_KEYDOWN) return EV_UNKNOWN;
  switch (key) {
    case VK_TAB:
      move_focus(!(event.message.lParam & KEY_SHIFT_DOWN));
      return 0;
    case VK_RETURN:
    case VK_ESCAPE: {
      const std::string& name = key == VK_RETURN ? default_button : cancel_button;
      // The buttons are known by name and looked up at each press, so they may be added or removed
      // freely; an empty name means there is none.
      auto* button = name.empty() ? nullptr : dynamic_cast<UIW_BUTTON*>(Find(name.c_str()));
      if (!button || !button->visible() || !button->selectable()) return EV_UNKNOWN;
      button->press(event);
      return 0;
    }
    case VK_F10:
      if (!overlays_.empty()) {
        close_overlays();
        return 0;
      }
      if (auto* bar = dynamic_cast<UIW_PULL_DOWN_MENU*>(find_support(ID_PULL_DOWN_MENU))) {
        // F10 opens the menu bar, and, through the test above, closes whatever is open when
        // pressed again.
        return bar->drop_down(nullptr, 1) ? 0 : EV_UNKNOWN;
      }
      return EV_UNKNOWN;
    case VK_F1:
      // Goes through HandleEvent, so a derived window can answer help in its own way.
      return HandleEvent(UI_EVENT(EV_HELP));
    default:
      return EV_UNKNOWN;
  }
}
