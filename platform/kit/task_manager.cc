/*
 * Keeps the top-level windows in a list whose first entry is the front window, so raising, closing
 * and routing all come down to list order. AddWindow and RemoveWindow change that order and tell
 * the windows involved when they gain or lose the front place. HandleEvent settles exit and close
 * itself and passes other events to the front window or, for raw messages, to the object owning
 * the handle. Removal never deletes: the destructor and the close path do that afterwards, unless
 * the window carries WOAF_NO_DESTROY.
 */
#include "platform/kit/task_manager.h"

#include "platform/kit/display.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/mdi.h"
#include "platform/kit/native.h"

UI_TASK_MANAGER* kitTaskManager = nullptr;

namespace {
bool is_input(UINT m) {
  return (m >= WM_MOUSEMOVE && m <= WM_RBUTTONDBLCLK) || m == WM_KEYDOWN || m == WM_KEYUP || m == WM_CHAR ||
         m == WM_SYSKEYDOWN;
}
bool is_press(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK;
}
}  // namespace

UI_TASK_MANAGER::UI_TASK_MANAGER(UI_SCREEN_DISPLAY* display_in, UI_EVENT_QUEUE* queue_in, void*)
    : display(display_in), queue(queue_in) {
  if (!kitTaskManager) kitTaskManager = this;
}

UI_TASK_MANAGER::~UI_TASK_MANAGER() {
  // Each pass takes the front window off, so the loop ends when the list is empty.
  while (UIW_WINDOW* w = front()) {
    RemoveWindow(w);
    if (!(w->advanced_flags & WOAF_NO_DESTROY)) delete w;
  }
  if (kitTaskManager == this) kitTaskManager = nullptr;
}

UIW_WINDOW* UI_TASK_MANAGER::AddWindow(UIW_WINDOW* window) {
  if (!window || window->parent) return window;
  UIW_WINDOW* previous = front();
  if (previous == window) {
    if (display && !window->on_screen()) display->show(window);
    return window;
  }
  // A window already held further back is unlinked first, so it moves to the front instead of
  // being listed twice.
  if (holds_window(window)) Subtract(window);
  InsertBefore(window, First());
  window->create_on_screen();
  if (display) display->show(window);
  if (previous) {
    previous->HandleEvent(UI_EVENT(EV_LOSE_CURRENT));
    previous->redisplay();
  }
  window->HandleEvent(UI_EVENT(EV_BECOME_CURRENT));
  window->redisplay();
  return window;
}

UIW_WINDOW* UI_TASK_MANAGER::RemoveWindow(UIW_WINDOW* window) {
  if (!window || !holds_window(window)) return window;
  // Read before Subtract, since afterwards front() is already the next window; only the loss of
  // the front window makes a successor current.
  const bool was_front = window == front();
  window->close_overlays();
  Subtract(window);
  if (display) display->hide(window);
  if (was_front && front()) {
    front()->HandleEvent(UI_EVENT(EV_BECOME_CURRENT));
    front()->redisplay();
  }
  return window;
}

void UI_TASK_MANAGER::forget(UI_WINDOW_OBJECT* object) {
  // Cleared before the list test, because main_window may point to an object that is not in the
  // list.
  if (main_window == object) main_window = nullptr;
  if (IndexOf(object) < 0) return;
  if (auto* w = dynamic_cast<UIW_WINDOW*>(object)) {
    RemoveWindow(w);
  } else {
    Subtract(object);  // already past its window part
  }
}

void UI_TASK_MANAGER::CenterWindow(UIW_WINDOW* window) {
  if (!window) return;
  window->ResolveRegion(window->relative, 1);
  const UI_DISPLAY_METRICS& d = display_metrics();
  const int width = window->relative.Width(), height = window->relative.Height();
  // With 1024 columns and a width of 300, left is 362 and the inclusive right edge 661; a window
  // larger than the screen starts at 0, keeping its top left corner visible.
  const int left = std::max(0, (d.columns - width) / 2), top = std::max(0, (d.lines - height) / 2);
  window->relative = {left, top, left + width - 1, top + height - 1};
  if (window->on_screen()) window->relayout();
}

EVENT_TYPE UI_TASK_MANAGER::HandleEvent(const UI_EVENT& event) {
  if (event.type == EV_EXIT) return exit_function ? exit_function(display, queue, this) : EV_EXIT;
  UIW_WINDOW* first = front();
  if (!first) return EV_TERMINATE;
  if (event.type == EV_CLOSE) {
    // A child frame of a multiple-document container closes inside its container.
    if (auto* frame = dynamic_cast<UIW_WINDOW*>(event.windowObject); kit_mdi::is_frame(frame)) {
      static_cast<UIW_WINDOW*>(frame->parent)->RemoveChild(frame);
      if (!(frame->advanced_flags & WOAF_NO_DESTROY)) delete frame;
      return EV_CLOSE;
    }
    UIW_WINDOW* target = first;
    if (auto* w = dynamic_cast<UIW_WINDOW*>(event.windowObject); w && holds_window(w)) target = w;
    RemoveWindow(target);
    if (!(target->advanced_flags & WOAF_NO_DESTROY)) delete target;
    return EV_CLOSE;
  }
  if (event.type == EV_RAW_MESSAGE && event.message.hwnd) {
    UI_WINDOW_OBJECT* object = kit_native::object(event.message.hwnd);
    UIW_WINDOW* top = object ? object->top_window() : nullptr;
    if (!top || !holds_window(top)) return EV_UNKNOWN;
    const UINT m = event.message.message;
    // Tested before the raise below, so a click on a disabled window does not bring it forward.
    if (is_input(m) && !IsWindowEnabled(top->screen_id)) return 0;
    if (is_input(m) && top != first) {
      if (first->advanced_flags & WOAF_MODAL) return 0;
      if (is_press(m)) AddWindow(top);
    }
    // The click that raised a window is still delivered to the object under it.
    return object->HandleEvent(event);
  }
  return first->HandleEvent(event);
}

void* UI_TASK_MANAGER::Request(REQUEST_CODE request, void* data, int id) {
  if (request == REQ_FIND_NAME || request == REQ_FIND_NUMBER) {
    // Searches from front to back, so the frontmost match wins.
    for (auto* w = First(); w; w = w->Next()) {
      if (void* found = static_cast<UIW_WINDOW*>(w)->Request(request, data, id)) return found;
    }
    return nullptr;
  }
  return UI_WINDOW_OBJECT::Request(request, data, id);
}
