/*
 * Carries the Win32 window calls over to the kit's objects. A set of live handles stands in front
 * of them: a handle either leads to a kit object or is bare and keeps its own text and rectangle.
 * PostMessageA puts an event in the queue, while SendMessageA calls the object's HandleEvent
 * directly and collects an answer left by set_result. Timers wait in a list until fire_timers
 * turns the due ones into queued WM_TIMER events. Kit regions include their last pixel and Win32
 * rectangles do not, so coordinates are converted at this border.
 */
#include "platform/kit/native.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/kit/chrome.h"
#include "platform/kit/display.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/input.h"
#include "platform/kit/mdi.h"
#include "platform/kit/menus.h"
#include "platform/kit/native_internal.h"
#include "platform/kit/task_manager.h"
#include "platform/kit/window.h"
#include "platform/win32/clock.h"

namespace {

// A handle counts as live only while it is in this set, so create and destroy must keep the set in
// step with the memory. The set itself is never freed and stays usable during static destruction.
std::unordered_set<HWND>& handles() {
  static auto* set = new std::unordered_set<HWND>;
  return *set;
}

// due is a time on the now_ms clock, interval a length in milliseconds. hwnd is null for a timer
// set without a window.
struct TIMER {
  HWND hwnd;
  UINT_PTR id;
  uint64_t interval;
  uint64_t due;
};

std::vector<TIMER>& timers() {
  static auto* list = new std::vector<TIMER>;
  return *list;
}

// Null for controls and child frames as well as for bad handles; ShowWindow tells its two paths
// apart by it.
UIW_WINDOW* top_level_of(HWND hwnd) {
  UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
  auto* w = dynamic_cast<UIW_WINDOW*>(o);
  return (w && !w->parent) ? w : nullptr;
}

// Answers given with set_result, one slot per SendMessageA in progress (they nest).
std::vector<std::optional<LRESULT>>& results() {
  static auto* stack = new std::vector<std::optional<LRESULT>>;
  return *stack;
}

}  // namespace

namespace kit_native {

// Looks the pointer up without following it, so it has to come before any access to the handle's
// fields.
bool valid(HWND hwnd) {
  return hwnd && handles().count(hwnd);
}

UIW_WINDOW* top_window_of(HWND hwnd) {
  UI_WINDOW_OBJECT* o = object(hwnd);
  return o ? o->top_window() : nullptr;
}

// An object inside a window is moved twice, by its drawing origin on the surface and by the
// window's place on the screen: left edge 5, origin 3 and window at 100 give 108. Without a window
// its region is answered as it stands.
UI_REGION screen_rect_of(UI_WINDOW_OBJECT* o) {
  UIW_WINDOW* top = o->top_window();
  if (!top) return o->true_region;
  if (o == top) return top->screen_region();
  const UI_POSITION d = o->drawing_origin();
  return o->outer_region().Offset(d.column + top->screen_region().left, d.line + top->screen_region().top);
}

// The region 0 to 99 becomes the rectangle 0 to 100, whose right minus left is the true width of
// 100; to_region goes back.
RECT to_rect(const UI_REGION& r) {
  return {r.left, r.top, r.right + 1, r.bottom + 1};
}

UI_REGION to_region(const RECT& r) {
  return {r.left, r.top, r.right - 1, r.bottom - 1};
}

// Reaches the innermost SendMessageA in progress; outside of one the value is dropped.
void set_result(LRESULT result) {
  if (!results().empty()) results().back() = result;
}

// The object may be null for a bare handle. The object's screen_id is not set here, though
// destroy_for finds the handle through it.
HWND create_for(UI_WINDOW_OBJECT* object, const char* class_name) {
  auto* h = new HWND__;
  h->object = object;
  h->class_name = class_name ? class_name : "";
  handles().insert(h);
  return h;
}

void destroy_for(UI_WINDOW_OBJECT* object) {
  HWND h = object->screen_id;
  // Only the object's own handle: a window manager may carry its main window's handle as owner.
  if (!valid(h) || h->object != object) return;
  // Timers and capture are released while the handle is still live; after the delete nothing may
  // refer to it.
  kill_timers_of(h);
  forget_capture(h);
  handles().erase(h);
  delete h;
  object->screen_id = nullptr;
}

// Null both for a handle that is not live and for a live bare one; where the difference matters,
// callers ask valid.
UI_WINDOW_OBJECT* object(HWND hwnd) {
  return valid(hwnd) ? hwnd->object : nullptr;
}

// The text belongs to the handle and lasts only as long as it does.
const char* class_name(HWND hwnd) {
  return valid(hwnd) ? hwnd->class_name.c_str() : nullptr;
}

uint64_t now_ms() {
  return kest::win32::current_clock().now_ms();
}

void fire_timers(UI_EVENT_QUEUE& queue, uint64_t now) {
  // These point into the timer list itself, so no timer may be added or removed until the loop
  // below is done. Sorting puts the tick that was due first ahead in the queue.
  std::vector<TIMER*> due;
  for (TIMER& t : timers()) {
    if (t.due <= now) due.push_back(&t);
  }
  std::sort(due.begin(), due.end(), [](TIMER* a, TIMER* b) { return a->due < b->due; });
  for (TIMER* t : due) {
    // Like Win32: one tick waits at most, and ticks missed while busy are not made up.
    t->due = now + t->interval;
    const UI_EVENT tick(t->hwnd, WM_TIMER, t->id, 0);
    if (!queue.contains(tick)) queue.PutEvent(tick, Q_END);
  }
}

// Empty when no timer is set; a time already past is answered as it is.
std::optional<uint64_t> next_timer_due() {
  std::optional<uint64_t> next;
  for (const TIMER& t : timers()) {
    if (!next || t.due < *next) next = t.due;
  }
  return next;
}

void kill_timers_of(HWND hwnd) {
  std::erase_if(timers(), [hwnd](const TIMER& t) { return t.hwnd == hwnd; });
}

}  // namespace kit_native

using kit_native::screen_rect_of;
using kit_native::to_rect;
using kit_native::valid;

HWND CreateWindowA(const char* class_name, const char* window_name, DWORD style, int x, int y, int width, int height,
                   HWND parent, HMENU menu, void* instance, void* param) {
  return CreateWindowExA(0, class_name, window_name, style, x, y, width, height, parent, menu, instance, param);
}

HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, void*, void*) {
  // A child of a kit window becomes a real control if make_control knows how to build it.
  // Everything else, a null from make_control included, falls through to a bare handle that only
  // remembers its values.
  if (auto* host = dynamic_cast<UIW_WINDOW*>(kit_native::object(parent)); host && (style & WS_CHILD)) {
    // A child's menu argument is its control id.
    const int id = static_cast<int>(reinterpret_cast<uintptr_t>(menu));
    if (UI_WINDOW_OBJECT* control =
            kit_native::make_control(class_name, window_name, style, ex_style, x, y, width, height, host, id)) {
      control->screen_id->parent = parent;
      control->screen_id->style = style;
      return control->screen_id;
    }
  }
  HWND h = kit_native::create_for(nullptr, class_name);
  h->text = window_name ? window_name : "";
  h->style = style;
  h->rect = {x, y, x + width, y + height};
  h->parent = parent;
  return h;
}

BOOL DestroyWindow(HWND hwnd) {
  if (!kit_native::valid(hwnd)) return FALSE;
  if (UI_WINDOW_OBJECT* o = hwnd->object) {
    // Only the Win32 controls go this way; the kit's objects live as long as their windows keep them.
    if (!o->notifies_parent()) return FALSE;
    // The object gets WM_DESTROY while it is still whole, before the delete.
    o->HandleEvent(UI_EVENT(hwnd, WM_DESTROY, 0, 0));
    delete o;
    return TRUE;
  }
  kit_native::kill_timers_of(hwnd);
  kit_native::forget_capture(hwnd);
  handles().erase(hwnd);
  delete hwnd;
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  return valid(hwnd) ? TRUE : FALSE;
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // A null window is allowed and posts a message that belongs to no window; a handle that is not
  // null must be live.
  if (!kitEventQueue || (hwnd && !valid(hwnd))) return FALSE;
  return kitEventQueue->PutEvent(UI_EVENT(hwnd, message, wParam, lParam), Q_END) == 0 ? TRUE : FALSE;
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
  if (!o) return 0;
  // Each call has its own slot, so a message sent from inside a handler cannot overwrite the outer
  // answer.
  results().emplace_back();
  const LRESULT answer = o->HandleEvent(UI_EVENT(hwnd, message, wParam, lParam));
  // An empty slot differs from a given 0, so a handler can answer 0 whatever HandleEvent returns.
  // The object is not touched after the call, which may have destroyed it.
  const std::optional<LRESULT> given = results().back();
  results().pop_back();
  return given ? *given : answer;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, void* timer_function) {
  // Timers with a callback function are refused; 0 means failure.
  if (timer_function || (hwnd && !valid(hwnd))) return 0;
  if (!hwnd) {
    // Without a window the system picks the id.
    UINT_PTR next = 0x7F00;
    // Goes one above the highest id in use, timers of windows included, and never below 0x7F00:
    // with 0x7F00 taken the new id is 0x7F01.
    for (const auto& t : timers()) next = std::max(next, t.id + 1);
    id = next;
  }
  // Shorter intervals, 0 among them, are raised to 10 ms.
  const uint64_t interval = std::max<UINT>(milliseconds, 10);
  for (auto& t : timers()) {
    // Setting the same timer again restarts it with the new interval instead of adding a second
    // one.
    if (t.hwnd == hwnd && t.id == id) {
      t.interval = interval;
      t.due = kit_native::now_ms() + interval;
      return id;
    }
  }
  timers().push_back({hwnd, id, interval, kit_native::now_ms() + interval});
  // Id 0 is valid for a window's timer, but returning it would read as failure, so 1 is returned
  // while the timer keeps id 0.
  return (hwnd && id == 0) ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  const size_t before = timers().size();
  std::erase_if(timers(), [&](const auto& t) { return t.hwnd == hwnd && t.id == id; });
  return timers().size() < before ? TRUE : FALSE;
}

// Answers whether the window was visible before the call, not whether the command worked; a
// minimised window counts as not visible.
BOOL ShowWindow(HWND hwnd, int command) {
  UIW_WINDOW* w = top_level_of(hwnd);
  if (!w) {
    UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
    if (!o) return FALSE;
    const BOOL was_visible = o->visible() && !(o->status & WOS_MINIMIZED) ? TRUE : FALSE;
    if (command == SW_HIDE) {
      o->set_visible(false);
      return was_visible;
    }
    // Any command but SW_HIDE makes the object visible, also one that minimises a frame.
    o->set_visible(true);
    // A child frame of a multiple-document container takes the other commands as its container arranges it.
    if (auto* frame = dynamic_cast<UIW_WINDOW*>(o); frame && (frame->flags & WOF_MDIOBJECT)) {
      if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) frame->show_state(SW_MINIMIZE);
      if (command == SW_MAXIMIZE) frame->show_state(SW_MAXIMIZE);
      if (command == SW_RESTORE || command == SW_SHOWNORMAL) frame->show_state(SW_RESTORE);
    }
    return was_visible;
  }
  const BOOL was_visible = (w->on_screen() && !(w->status & WOS_MINIMIZED)) ? TRUE : FALSE;
  switch (command) {
    case SW_HIDE:
      if (kitDisplay) kitDisplay->hide(w);
      break;
    case SW_SHOW:
    case SW_SHOWNORMAL:
      // Only a window the task manager holds is put on the display.
      if (kitDisplay && kitTaskManager && kitTaskManager->holds_window(w)) kitDisplay->show(w);
      if (command == SW_SHOWNORMAL) w->show_state(SW_RESTORE);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      w->show_state(SW_MINIMIZE);
      break;
    case SW_MAXIMIZE:
      w->show_state(SW_MAXIMIZE);
      break;
    case SW_RESTORE:
      w->show_state(SW_RESTORE);
      break;
    default:
      break;
  }
  return was_visible;
}

// With nothing focused inside the front window, the window's own handle is the answer.
HWND GetFocus() {
  UIW_WINDOW* front = kitTaskManager ? kitTaskManager->front() : nullptr;
  if (!front) return nullptr;
  return front->focus() ? front->focus()->screen_id : front->screen_id;
}

HWND SetFocus(HWND hwnd) {
  // Read first, since the steps below change what GetFocus answers. They go from the outside in:
  // the window, the child frame around the object, then the object.
  const HWND previous = GetFocus();
  UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
  if (!o) return previous;
  UIW_WINDOW* top = o->top_window();
  if (top && kitTaskManager && kitTaskManager->holds_window(top)) kitTaskManager->AddWindow(top);
  if (UIW_WINDOW* frame = kit_mdi::frame_of(o)) kit_mdi::activate(frame);
  if (top && o != top) top->set_focus(o);
  return previous;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  if (!rect || !valid(hwnd)) return FALSE;
  *rect = hwnd->object ? to_rect(screen_rect_of(hwnd->object)) : hwnd->rect;
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect || !valid(hwnd)) return FALSE;
  if (!hwnd->object) {
    *rect = {0, 0, hwnd->rect.right - hwnd->rect.left, hwnd->rect.bottom - hwnd->rect.top};
    return TRUE;
  }
  const UI_REGION c = hwnd->object->client_area();
  *rect = {0, 0, c.Width(), c.Height()};
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  if (!point) return FALSE;
  *point = kitDisplay ? kitDisplay->backend().pointer() : POINT{0, 0};
  return TRUE;
}

// The right and bottom edges lie outside: a rectangle from 0 to 10 holds 9 but not 10. A null
// rectangle holds no point.
BOOL PtInRect(const RECT* rect, POINT p) {
  return rect && p.x >= rect->left && p.x < rect->right && p.y >= rect->top && p.y < rect->bottom;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
  UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
  UIW_WINDOW* top = o ? o->top_window() : nullptr;
  if (!top) return FALSE;
  const UI_POSITION c = o->client_origin();
  UI_REGION area = o->client_area();
  if (rect) area = {rect->left, rect->top, rect->right - 1, rect->bottom - 1};
  top->invalidate(area.Offset(c.column, c.line));
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  if (!valid(hwnd)) return FALSE;
  // The display is updated as a whole; the handle is only checked.
  if (kitDisplay) kitDisplay->update();
  return TRUE;
}

BOOL SetWindowTextA(HWND hwnd, const char* text) {
  if (!valid(hwnd)) return FALSE;
  if (hwnd->object) {
    hwnd->object->Request(REQ_SET_TEXT, const_cast<char*>(text ? text : ""));
  } else {
    hwnd->text = text ? text : "";
  }
  return TRUE;
}

int GetWindowTextA(HWND hwnd, char* buffer, int size) {
  if (!valid(hwnd) || !buffer || size <= 0) return 0;
  const char* text = hwnd->object ? hwnd->object->text_of() : hwnd->text.c_str();
  if (!text) text = "";
  // One place is kept for the closing zero, which the result does not count: "Hello" into a buffer
  // of 4 gives "Hel" and 3.
  const int n = std::min<int>(size - 1, static_cast<int>(std::strlen(text)));
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return n;
}
