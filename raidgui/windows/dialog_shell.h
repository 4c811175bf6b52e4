// What the console's dialogs need of its shell: the window manager and event queue, the modal wait, the busy cursor
// and the colours of prompts. The shell fills it from its dialog helpers (wait_for_event, busy_on / busy_off,
// colour_raid_prompts, set_prompt_colour); a test may give small ones of its own. The wait must be given; a hook left
// empty does nothing. GUI thread only.
#pragma once

#include <functional>
#include <span>

#include "platform/kit/event_queue.h"
#include "platform/kit/task_manager.h"
#include "platform/kit/window.h"

namespace kest::console {

struct DIALOG_SHELL {
  UI_TASK_MANAGER* manager = nullptr;
  UI_EVENT_QUEUE* queue = nullptr;
  // Hands the kit's events on until one of `codes` arrives: that code, EV_HELP for F1, or -1 when the window is no
  // longer in the window manager.
  std::function<int(UIW_WINDOW* window, std::span<const int> codes)> wait;
  std::function<void(bool on)> busy;
  std::function<void(UIW_WINDOW* window)> colour_raid_prompts;
  std::function<void(UI_WINDOW_OBJECT* prompt, int kind)> set_prompt_colour;
};

}  // namespace kest::console
