/*
 * Moves native input from the backend to the event queue and applies requests that change a
 * device. Keyboard and mouse each take their own share of the waiting input, turn it into raw
 * messages addressed by a window's screen_id and append them to the queue. A request is one number
 * that means either a pointer image or an on/off state, and is_image tells which.
 */
#include "platform/kit/devices.h"

#include "platform/kit/display.h"
#include "platform/kit/input.h"
#include "platform/kit/native.h"
#include "platform/kit/task_manager.h"
#include "platform/kit/window.h"

namespace {
bool is_image(int state) {
  return state == DM_VIEW || state == DM_WAIT;
}
}  // namespace

void UI_KEYBOARD_DEVICE::PollInput() {
  if (!queue || !queue->display) return;
  // Taken before the state is tested, so input that arrives while the device is off is dropped and
  // not delivered later.
  const auto input = queue->display->backend().take_input(true);
  if (state == D_OFF) return;
  UIW_WINDOW* front = kitTaskManager ? kitTaskManager->front() : nullptr;
  if (!front) return;
  for (const auto& in : input) {
    queue->PutEvent(UI_EVENT(front->screen_id, in.message, in.wParam, in.key_state), Q_END);
  }
}

UI_MOUSE_DEVICE::UI_MOUSE_DEVICE(int state_in, int image_in) : UI_INPUT_DEVICE(E_MOUSE, state_in), image(image_in) {
  if (kitDisplay && kitDisplay->installed()) kitDisplay->backend().set_pointer_image(image);
}

void UI_MOUSE_DEVICE::PollInput() {
  if (!queue || !queue->display) return;
  const auto input = queue->display->backend().take_input(false);
  if (state == D_OFF) return;
  // While an object holds the capture, pointer input over another window goes to the capture's window.
  UI_WINDOW_OBJECT* captured = kit_native::object(GetCapture());
  UIW_WINDOW* capture_window = captured ? captured->top_window() : nullptr;
  if (capture_window && !capture_window->on_screen()) capture_window = nullptr;
  for (auto in : input) {
    if (capture_window && in.window != capture_window) {
      if (in.window) {
        // Goes from one window's coordinates to the other's by way of the screen: with left edges
        // at 300 and 100, x = 10 becomes 210.
        in.x += in.window->screen_region().left - capture_window->screen_region().left;
        in.y += in.window->screen_region().top - capture_window->screen_region().top;
      }
      in.window = capture_window;
    }
    if (!in.window || !in.window->screen_id) continue;
    const UI_POSITION o = in.window->client_origin();
    queue->PutEvent(UI_EVENT(in.window->screen_id, in.message, in.wParam, MAKELPARAM(in.x - o.column, in.y - o.line)),
                    Q_END);
  }
}

void UI_MOUSE_DEVICE::device_request(int new_state) {
  if (is_image(new_state)) {
    // An image request leaves the on/off state alone, and repeating the current image does not
    // reach the backend.
    if (image == new_state) return;
    image = new_state;
    if (queue && queue->display) queue->display->backend().set_pointer_image(image);
    return;
  }
  state = new_state;
}

void UI_CURSOR_DEVICE::device_request(int new_state) {
  if (is_image(new_state)) {
    image = new_state;
  } else {
    state = new_state;
  }
}
