// UI_TASK_MANAGER: the window manager. It holds the top-level windows (its list part; the first is the front
// window) and hands every event it gets to one of them:
//  - EV_EXIT asks the exit function (if set), whose answer (EV_EXIT allows, EV_NO_OPERATION refuses) is returned;
//    without one the answer is EV_EXIT;
//  - with no window left every other event is answered EV_TERMINATE (-3);
//  - EV_CLOSE takes the event's window (its window object when that is a held window, else the front window) off
//    the list and deletes it, unless it carries WOAF_NO_DESTROY (its creator deletes it); the answer is EV_CLOSE;
//    a child frame of a multiple-document container (mdi.h) is taken out of its container the same way;
//  - a raw message goes to the object that owns its window handle (timers reach their window wherever it stands);
//    mouse and keyboard messages for a window behind a modal front window (WOAF_MODAL) or for a disabled window
//    (EnableWindow) are refused, and a click on a window behind brings it to the front first;
//  - everything else goes to the front window, whose answer is returned.
// Settable: exit_function, main_window, screen_id (the native window that owns boxes and help; the console gives
// it the main window's handle).
#pragma once

#include "platform/kit/list.h"
#include "platform/kit/window.h"

class UI_EVENT_QUEUE;
class UI_SCREEN_DISPLAY;

class UI_TASK_MANAGER : public UI_WINDOW_OBJECT, public UI_LINKED_LIST {
 public:
  using EXIT_FUNCTION = EVENT_TYPE (*)(UI_SCREEN_DISPLAY* display, UI_EVENT_QUEUE* queue,
                                       UI_TASK_MANAGER* window_manager);

  UI_TASK_MANAGER(UI_SCREEN_DISPLAY* display, UI_EVENT_QUEUE* queue, void* unused = nullptr);
  // Takes every window off; deletes those without WOAF_NO_DESTROY.
  ~UI_TASK_MANAGER() override;

  // Shows the window and makes it the front window (it is created and placed the first time).
  UIW_WINDOW* AddWindow(UIW_WINDOW* window);
  // Takes the window off the screen and the list; it is not deleted.
  UIW_WINDOW* RemoveWindow(UIW_WINDOW* window);
  // Resolves the window's region and centres it on the screen.
  void CenterWindow(UIW_WINDOW* window);

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;

  UIW_WINDOW* front() const { return static_cast<UIW_WINDOW*>(First()); }
  bool holds_window(const UI_WINDOW_OBJECT* window) const { return IndexOf(window) >= 0; }
  // A window object is going away: take it off the list if it is held.
  void forget(UI_WINDOW_OBJECT* object);

  UI_SCREEN_DISPLAY* display;
  UI_EVENT_QUEUE* queue;
  EXIT_FUNCTION exit_function = nullptr;
  UI_WINDOW_OBJECT* main_window = nullptr;
};

extern UI_TASK_MANAGER* kitTaskManager;
