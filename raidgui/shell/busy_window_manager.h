// BUSY_WINDOW_MANAGER: the console's window manager, the kit's UI_TASK_MANAGER with the console's busy state. Its
// cursor mode is DM_VIEW (-1100) while the console is idle and DM_WAIT (-1102) while it waits for an adapter;
// busy_on and busy_off (dialog_helpers.h) switch it together with the pointer image of the mouse devices.
//
// While busy, the mouse messages, the non-client presses, WM_SETCURSOR, WM_SYSKEYDOWN and WM_SYSCOMMAND are answered
// with the wait pointer and swallowed (EV_UNKNOWN), so nothing the user points at starts while the console waits;
// WM_ACTIVATEAPP that activates the program makes the state busy again. A modal window in front (a message box, a
// dialog the code waits on, shown during the wait) is the exception: its input goes through, so it can be answered.
// A console event addressed to the main window (its window object; a popup menu's choice) goes to the main window
// even when another window stands in front, unless that window is modal.
// An alert event (27501-27550 and the drive failures, ConsoleHelpers::event_message_box) becomes its box before any
// window has it, whichever loop took it from the queue: the main loop, a dialog's or a request's wait, a box's.
// The end of the session (WM_QUERYENDSESSION, which SIGTERM becomes) goes to end_session, whatever window it names
// and whichever loop took it: the access window, a box, a dialog's or a request's wait, the wizard.
// Everything else is the kit's. The console's main window and the native handle that owns boxes and help are the
// kit's fields (main_window, screen_id); the exit function is exit_function.
#pragma once

#include <functional>

#include "platform/kit/codes.h"
#include "platform/kit/input.h"
#include "platform/kit/task_manager.h"
#include "raidgui/shell/console_helpers.h"

namespace kest::console {

class BUSY_WINDOW_MANAGER : public UI_TASK_MANAGER {
 public:
  BUSY_WINDOW_MANAGER(UI_SCREEN_DISPLAY* display_in, UI_EVENT_QUEUE* queue_in);

  bool busy() const { return cursor_mode != DM_VIEW; }
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

  int cursor_mode = DM_VIEW;
  HCURSOR wait_cursor = nullptr;
  ConsoleHelpers* alert_boxes = nullptr;  // shows the alerts; the console sets it, nothing shows them without it
  std::function<EVENT_TYPE(const UI_EVENT&)> end_session;  // the console's; without it the kit's rule
};

}  // namespace kest::console
