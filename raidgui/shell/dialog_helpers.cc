#include "raidgui/shell/dialog_helpers.h"

#include <cstring>

#include "platform/kit/codes.h"
#include "platform/kit/devices.h"

namespace kest::console {
namespace {

// The two palettes of prompts: they differ only in the foreground, palette colour 5 or 1.
constexpr UI_PALETTE kPromptPalettes[2] = {{5, UI_PALETTE{}.background}, {1, UI_PALETTE{}.background}};

constexpr const char* kRaidPromptNames[] = {"RAID_PRM_", "SERVER_ID", "ADAPTER_ID"};

// Every mouse device shows `image` already.
bool mice_show(UI_EVENT_QUEUE& queue, int image) {
  for (auto* d = queue.devices().First(); d; d = d->Next()) {
    const auto* device = static_cast<const UI_INPUT_DEVICE*>(d);
    if (device->kind == E_MOUSE && static_cast<const UI_MOUSE_DEVICE*>(device)->image != image) return false;
  }
  return true;
}

void set_busy(UI_EVENT_QUEUE* queue, BUSY_WINDOW_MANAGER* manager, int mode) {
  if (queue == nullptr) return;
  if (manager) manager->cursor_mode = mode;
  // The kit shows the pointer image of its mouse devices over every window; there is no capture to take.
  if (!mice_show(*queue, mode)) queue->DeviceRequest(E_MOUSE, mode);
}

}  // namespace

int wait_for_event(UI_EVENT_QUEUE& queue, UI_TASK_MANAGER& manager, UIW_WINDOW* window, std::span<const int> codes) {
  UI_EVENT event;
  for (;;) {
    queue.GetEvent(event);
    for (int code : codes)
      if (event.type == code) return code;
    if (event.is_raw(WM_KEYDOWN) && event.message.wParam == VK_F1) return EV_HELP;
    manager.HandleEvent(event);
    if (!manager.holds_window(window)) return -1;
  }
}

void set_prompt_colour(UI_WINDOW_OBJECT* object, int kind) {
  if (object == nullptr) return;
  switch (kind) {
    case 1:
    case 4:
      object->palette = &kPromptPalettes[0];
      break;
    case 2:
    case 3:
    case 6:
    case 7:
      object->palette = &kPromptPalettes[1];
      break;
    default:
      break;
  }
}

int colour_raid_prompts(UIW_WINDOW* window) {
  if (window == nullptr) return 0;
  int children = 0;
  for (auto* c = window->First(); c; c = c->Next(), ++children) {
    auto* object = static_cast<UI_WINDOW_OBJECT*>(c);
    if (object->class_id != ID_PROMPT && object->class_id != ID_TEXT) continue;
    for (const char* part : kRaidPromptNames) {
      if (std::strstr(object->ObjectName(), part) != nullptr) {
        set_prompt_colour(object, PROMPT_KIND_RAID);
        break;
      }
    }
  }
  return children;
}

void busy_on(UI_EVENT_QUEUE* queue, BUSY_WINDOW_MANAGER* manager) {
  set_busy(queue, manager, DM_WAIT);
}

void busy_off(UI_EVENT_QUEUE* queue, BUSY_WINDOW_MANAGER* manager) {
  set_busy(queue, manager, DM_VIEW);
}

}  // namespace kest::console
