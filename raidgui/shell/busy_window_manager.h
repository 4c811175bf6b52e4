// BUSY_WINDOW_MANAGER: the console's window manager, the kit's UI_TASK_MANAGER with the console's busy state. Its
// cursor mode is DM_VIEW (-1100) while the console is idle and DM_WAIT (-1102) while it is busy; busy_on and busy_off
// (dialog_helpers.h) switch it together with the pointer image of the mouse devices.
#pragma once

#include "platform/kit/codes.h"
#include "platform/kit/task_manager.h"

namespace kest::console {

class BUSY_WINDOW_MANAGER : public UI_TASK_MANAGER {
 public:
  BUSY_WINDOW_MANAGER(UI_SCREEN_DISPLAY* display_in, UI_EVENT_QUEUE* queue_in)
      : UI_TASK_MANAGER(display_in, queue_in) {}

  bool busy() const { return cursor_mode != DM_VIEW; }

  int cursor_mode = DM_VIEW;
};

}  // namespace kest::console
