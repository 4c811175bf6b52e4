#include "raidgui/shell/busy_window_manager.h"

#include "platform/kit/native.h"
#include "raidgui/shell/dialog_helpers.h"

namespace kest::console {
namespace {

bool swallowed_while_busy(UINT message) {
  switch (message) {
    case WM_SETCURSOR:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_SYSKEYDOWN:
    case WM_SYSCOMMAND:
      return true;
    default:
      return message >= WM_MOUSEMOVE && message <= WM_RBUTTONDBLCLK;
  }
}

}  // namespace

BUSY_WINDOW_MANAGER::BUSY_WINDOW_MANAGER(UI_SCREEN_DISPLAY* display_in, UI_EVENT_QUEUE* queue_in)
    : UI_TASK_MANAGER(display_in, queue_in), wait_cursor(LoadCursorA(nullptr, IDC_WAIT)) {}

EVENT_TYPE BUSY_WINDOW_MANAGER::HandleEvent(const UI_EVENT& event) {
  // Every loop that takes events hands them here, so an alert is shown even when a dialog's or a request's wait took
  // it; the dialog in front would drop it.
  if (alert_boxes) alert_boxes->event_message_box(event, this);
  // A window in front that knows nothing of it (the access window, a box) would drop it and the console run on.
  if (end_session && event.is_raw(WM_QUERYENDSESSION)) return end_session(event);
  if (busy() && event.type == EV_RAW_MESSAGE) {
    const UINT message = event.message.message;
    if (message == WM_ACTIVATEAPP) {
      const EVENT_TYPE answer = UI_TASK_MANAGER::HandleEvent(event);
      if (event.message.wParam == 1) busy_on(queue, this);
      return answer;
    }
    const UIW_WINDOW* front_window = front();
    const bool modal_in_front = front_window && (front_window->advanced_flags & WOAF_MODAL);
    if (swallowed_while_busy(message) && !modal_in_front) {
      SetCursor(wait_cursor);
      return EV_UNKNOWN;
    }
  }
  // A command the main window posted for itself (a popup menu's choice) stays its own when another window came in
  // front before the queue handed it out (an operation's container that opened while the menu was open); a modal
  // window in front keeps the kit's rule.
  UIW_WINDOW* front_window = front();
  if (event.type > EV_RAW_MESSAGE && main_window && event.windowObject == main_window && front_window != main_window &&
      holds_window(main_window) && !(front_window->advanced_flags & WOAF_MODAL))
    return main_window->HandleEvent(event);
  return UI_TASK_MANAGER::HandleEvent(event);
}

}  // namespace kest::console
