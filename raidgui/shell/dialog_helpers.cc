/*
 * Drives kit windows from outside them. confirm_screen shows the whole path: it builds a window,
 * hands it to the manager and then loops in the wait, where an event either becomes the answer or
 * goes on to the manager. The functions that work by name look their object up on each call and
 * keep no pointer to it. enable_item and set_list_selection change the bits first and tell the
 * objects afterwards, so that what is drawn follows the new state.
 */
#include "raidgui/shell/dialog_helpers.h"

#include <algorithm>
#include <cstring>

#include "platform/kit/codes.h"
#include "platform/kit/containers.h"
#include "platform/kit/devices.h"
#include "platform/kit/text_fields.h"
#include "raidgui/shell/console_helpers.h"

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
  // A queue without a mouse device answers true as well, and set_busy then sends no request.
  return true;
}

void set_busy(UI_EVENT_QUEUE* queue, BUSY_WINDOW_MANAGER* manager, int mode) {
  if (queue == nullptr) return;
  // The mode is stored even when no request follows, because the test below looks at the mice
  // alone.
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
    // Asked after the manager has handled the event, since that handling is what can take the
    // window away; asking earlier would cost one more blocking GetEvent before the loss was
    // noticed.
    if (!manager.holds_window(window)) return -1;
  }
}

int wait_past_help(UI_EVENT_QUEUE& queue, UI_TASK_MANAGER& manager, UIW_WINDOW* window, std::span<const int> codes) {
  // Starting from EV_HELP makes the loop run at least once. A caller that lists EV_HELP among its
  // codes would never get it back from here.
  int code = EV_HELP;
  while (code == EV_HELP) code = wait_for_event(queue, manager, window, codes);
  return code;
}

bool confirm_screen(UI_EVENT_QUEUE& queue, UI_TASK_MANAGER& manager, const char* screen) {
  auto* window = new UIW_WINDOW(screen, kitDefaultDataFile, nullptr);
  window->advanced_flags |= WOAF_NO_DESTROY;  // deleted here however the wait ends
  manager.CenterWindow(window);
  colour_raid_prompts(window);
  manager.AddWindow(window);
  static constexpr int kCodes[] = {ANSWER_OK, ANSWER_CANCEL};
  const int code = wait_past_help(queue, manager, window, kCodes);
  // After -1 the manager no longer holds the window, so there is nothing to remove. The delete
  // below runs in both cases, because WOAF_NO_DESTROY leaves the object to this function.
  if (code != -1) manager.RemoveWindow(window);
  delete window;
  return code == ANSWER_OK;
}

void set_prompt_colour(UI_WINDOW_OBJECT* object, int kind) {
  if (object == nullptr) return;
  switch (kind) {
    case 1:
    case 4:
      // The object keeps only a pointer, so the palette must outlive it; the table is a namespace
      // constant for that reason.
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
  // The count goes up in the loop header, so children skipped by the continue below are counted
  // too: five children with two prompts answer 5.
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

namespace {

void set_selectable(UI_WINDOW_OBJECT* object, bool selectable) {
  if (selectable) {
    object->flags = static_cast<WOF_FLAGS>(object->flags & ~WOF_NON_SELECTABLE);
  } else {
    object->flags |= WOF_NON_SELECTABLE;
  }
  object->Request(REQ_FLAGS_CHANGED);
  object->redisplay();
}

// The list part of a list or a combo box found by name.
UIW_WINDOW* find_list(UIW_WINDOW* window, const char* name) {
  if (!window || !name) return nullptr;
  UI_WINDOW_OBJECT* o = window->Find(name);
  // The combo box is tried first so that the caller gets the list inside it, whose children are
  // the items, and not the box. An object that is neither a combo box nor a window ends as null.
  if (auto* combo = dynamic_cast<UIW_COMBO_BOX*>(o)) return combo->list;
  return dynamic_cast<UIW_WINDOW*>(o);
}

}  // namespace

void enable_item(UIW_WINDOW* window, const char* name, bool enable) {
  if (!window) return;
  if (UI_WINDOW_OBJECT* o = window->Find(name)) set_selectable(o, enable);
}

int list_selection(UIW_WINDOW* window, const char* list_name, int mode) {
  UIW_WINDOW* list = find_list(window, list_name);
  if (!list) return -1;
  const WOS_STATUS bit = mode == LIST_CURRENT ? WOS_CURRENT : mode == LIST_SELECTED ? WOS_SELECTED : 0;
  // A mode without a bit of its own stops here. LIST_CURRENT_AND_SELECTED is one of these: it can
  // be set but not asked for.
  if (bit == 0) return -1;
  int i = 0;
  for (auto* o = list->First(); o; o = o->Next(), ++i)
    if (static_cast<UI_WINDOW_OBJECT*>(o)->status & bit) return i;
  return -1;
}

void set_list_selection(UIW_WINDOW* window, const char* list_name, int index, int mode) {
  UIW_WINDOW* list = find_list(window, list_name);
  if (!list) return;
  int i = 0;
  for (auto* l = list->First(); l; l = l->Next(), ++i) {
    auto* item = static_cast<UI_WINDOW_OBJECT*>(l);
    // Clearing comes before the index test, so every item loses its old bits. An index outside the
    // list, such as -1, therefore leaves nothing current or selected.
    item->status = static_cast<WOS_STATUS>(item->status & ~(WOS_SELECTED | WOS_CURRENT));
    if (i != index) continue;
    if (mode == LIST_CURRENT || mode == LIST_CURRENT_AND_SELECTED) item->status |= WOS_CURRENT;
    if (mode == LIST_SELECTED || mode == LIST_CURRENT_AND_SELECTED) item->status |= WOS_SELECTED;
    item->HandleEvent(UI_EVENT(EV_REDISPLAY));
  }
  // A second pass, so that each item is told only once the bits of the whole list are final.
  for (auto* l = list->First(); l; l = l->Next()) static_cast<UI_WINDOW_OBJECT*>(l)->Request(REQ_FLAGS_CHANGED);
  if (list->parent) list->parent->Request(REQ_FLAGS_CHANGED);
  list->redisplay();
}

int read_list_flags(UIW_WINDOW* window, const char* list_name, uint8_t* flags, int count) {
  UIW_WINDOW* list = find_list(window, list_name);
  // Checked before the first write, so on -1 the caller's flags are untouched. A longer list is
  // accepted: with 5 items and a count of 3, the last two are not read.
  if (!list || list->Count() < count) return -1;
  for (int i = 0; i < count; ++i)
    flags[i] = (static_cast<UI_WINDOW_OBJECT*>(list->At(i))->status & WOS_SELECTED) ? 1 : 0;
  return 0;
}

void set_whole_text(UIW_WINDOW* window, const char* field_name, const std::string& text) {
  auto* field = window ? dynamic_cast<UIW_TEXT*>(window->Find(field_name)) : nullptr;
  if (!field) return;
  // The limit only grows: a limit of 100 becomes 250 for a text of 250 characters and stays 100
  // for one of 40.
  field->max_length = std::max(field->max_length, static_cast<int>(text.size()));
  field->SetText(text.c_str());
}

}  // namespace kest::console
