// The input devices of the console's start-up: keyboard, mouse and text cursor. Keyboard and mouse turn the
// backend's native input into raw messages for the top-level windows (WM_KEYDOWN / WM_CHAR for the front window,
// mouse messages for the window under the pointer with client coordinates in lParam). The mouse device holds the
// pointer image (DM_VIEW idle, DM_WAIT busy), which the backend shows. A device in state D_OFF reads nothing.
#pragma once

#include "platform/kit/event_queue.h"

class UI_KEYBOARD_DEVICE : public UI_INPUT_DEVICE {
 public:
  explicit UI_KEYBOARD_DEVICE(int state_in = D_ON) : UI_INPUT_DEVICE(E_KEY, state_in) {}
  void PollInput() override;
};

class UI_MOUSE_DEVICE : public UI_INPUT_DEVICE {
 public:
  explicit UI_MOUSE_DEVICE(int state = D_ON, int image = DM_VIEW);
  void PollInput() override;
  void device_request(int new_state) override;
  int image;
};

class UI_CURSOR_DEVICE : public UI_INPUT_DEVICE {
 public:
  explicit UI_CURSOR_DEVICE(int state_in = D_OFF, int image_in = DM_VIEW)
      : UI_INPUT_DEVICE(E_CURSOR, state_in), image(image_in) {}
  void device_request(int new_state) override;
  int image;
};
