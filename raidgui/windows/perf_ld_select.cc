/*
 * Runs a dialog in which logical drives move between an available and a selected list, and hands
 * the result back as one byte per drive. The window works on its own copy of the caller's bytes:
 * fill_lists builds the list items from it on creation, and move_drive_items changes item and byte
 * together. run_perf_ld_selection sets title and limit before showing the window, because filling
 * the lists depends on the limit, and copies the bytes back only on OK.
 */
#include "raidgui/windows/perf_ld_select.h"

#include <algorithm>
#include <string>
#include <vector>

#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/windows/dialog_window.h"

namespace kest::console {

namespace {
constexpr WOF_FLAGS kItemFlags = WOF_AUTO_CLEAR | WOF_BORDER;
}  // namespace

// The item carries its drive number, so a move can find the drive's byte without reading the text
// or relying on the position in the list.
PERF_LD_ITEM::PERF_LD_ITEM(const char* text, int drive)
    : UIW_STRING(0, 0, LDSEL_ITEM_WIDTH, text, -1, STF_NO_FLAGS, kItemFlags, nullptr), drive_(drive) {}

PERF_LD_SELECT::PERF_LD_SELECT(int count, std::span<const uint8_t, LDSEL_DRIVES> selection, int multi,
                               ConsoleHelpers& helpers)
    : UIW_WINDOW(PERF_LD_SELECT_SCREEN, kitDefaultDataFile, nullptr),
      drive_count(std::clamp(count, 0, LDSEL_DRIVES)),
      selection_limit(drive_count),
      multi_select(multi),
      helpers_(helpers) {
  // Moves change this copy only, so a cancelled dialog leaves the caller's bytes as they were.
  std::copy(selection.begin(), selection.end(), ld_selection.begin());
  available_ = dynamic_cast<UIW_WINDOW*>(Find(LDSEL_AVAILABLE_LIST));
  selected_ = dynamic_cast<UIW_WINDOW*>(Find(LDSEL_SELECTED_LIST));
  // The screen's OK and Cancel carry names of their own.
  default_button = LDSEL_OK_BUTTON;
  cancel_button = LDSEL_CANCEL_BUTTON;
  if (kitTaskManager) kitTaskManager->CenterWindow(this);
}

void PERF_LD_SELECT::set_select_title(const char* text) {
  if (text) Request(REQ_SET_TEXT, const_cast<char*>(text));
}

void PERF_LD_SELECT::set_selection_limit(int limit) {
  // 0 means no limit was asked for: selection_limit stays at drive_count, which has room for every
  // drive. Another value also clears limit_unset, which makes fill_lists turn off multiple
  // selection.
  if (!limit) return;
  selection_limit = limit;
  limit_unset = 0;
}

void PERF_LD_SELECT::get_ld_selection(std::span<uint8_t, LDSEL_DRIVES> destination) const {
  // Only the first drive_count bytes are written: with 8 drives, bytes 0 to 7 change and the rest
  // of the destination keeps its contents.
  std::copy_n(ld_selection.begin(), drive_count, destination.begin());
}

int PERF_LD_SELECT::item_count(UIW_WINDOW* list) {
  int n = 0;
  if (list)
    for (auto* o = list->First(); o; o = o->Next()) ++n;
  return n;
}

void PERF_LD_SELECT::fill_lists() {
  if (!available_ || !selected_) return;
  int in_selected = 0;
  for (int j = 0; j < drive_count; ++j) {
    const uint8_t byte = ld_selection[static_cast<size_t>(j)];
    if (byte == LD_ABSENT) continue;
    UIW_WINDOW* list = available_;
    // A byte that is neither LD_ABSENT nor LD_AVAILABLE counts as selected. With a limit of 2 and
    // drives 0, 3 and 5 selected, 0 and 3 are listed and 5 is passed over with its byte unchanged.
    if (byte != LD_AVAILABLE) {
      // Past the limit a selected drive is listed nowhere and stays selected.
      if (in_selected >= selection_limit) continue;
      ++in_selected;
      list = selected_;
    }
    const std::string text = helpers_.language().format(TEXT_LDSEL_ITEM, j);
    list->AddChild(new PERF_LD_ITEM(text.c_str(), j));
  }
  // Several items can be marked at once only if the caller asked for it and set no limit.
  if (!multi_select || !limit_unset) {
    for (UIW_WINDOW* list : {available_, selected_}) {
      list->window_flags = static_cast<WNF_FLAGS>(list->window_flags & ~WNF_SELECT_MULTIPLE);
      list->Request(REQ_FLAGS_CHANGED);
    }
  }
  available_->HandleEvent(UI_EVENT(EV_REDISPLAY));
  selected_->HandleEvent(UI_EVENT(EV_REDISPLAY));
}

void PERF_LD_SELECT::set_selectable(const char* name, bool selectable) {
  UI_WINDOW_OBJECT* button = Find(name);
  if (!button) return;
  button->flags =
      static_cast<WOF_FLAGS>(selectable ? button->flags & ~WOF_NON_SELECTABLE : button->flags | WOF_NON_SELECTABLE);
  button->Request(REQ_FLAGS_CHANGED);
}

int PERF_LD_SELECT::move_drive_items(bool to_selected, bool all) {
  if (!multi_select && all) return MOVE_NOT_IN_SINGLE_MODE;
  UIW_WINDOW* source = to_selected ? available_ : selected_;
  UIW_WINDOW* target = to_selected ? selected_ : available_;
  if (!source || !target) return MOVE_NOTHING;
  if (to_selected && item_count(selected_) >= selection_limit) {
    helpers_.message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_LDSEL_FULL);
    return MOVE_NOTHING;
  }
  // The items are gathered first because RemoveChild changes the list that First and Next walk
  // through.
  std::vector<PERF_LD_ITEM*> items;
  for (auto* o = source->First(); o; o = o->Next())
    if (auto* item = dynamic_cast<PERF_LD_ITEM*>(static_cast<UI_WINDOW_OBJECT*>(o))) items.push_back(item);
  bool moved = false;
  for (PERF_LD_ITEM* item : items) {
    if (!all && !(item->status & WOS_SELECTED)) continue;
    source->RemoveChild(item);
    // The marks are cleared before the item joins the other list; otherwise it would arrive
    // selected, and the next move the other way would take it back unasked.
    item->status = static_cast<WOS_STATUS>(item->status & ~(WOS_SELECTED | WOS_CURRENT));
    target->AddChild(item);
    const int drive = item->DriveNumber();
    if (drive >= 0 && drive < LDSEL_DRIVES)
      ld_selection[static_cast<size_t>(drive)] = to_selected ? LD_SELECTED : LD_AVAILABLE;
    moved = true;
    // In single mode the buttons take turns: after an add only Remove can be used, and after a
    // removal only Add.
    if (!multi_select) {
      set_selectable(LDSEL_ADD_BUTTON, !to_selected);
      set_selectable(LDSEL_REMOVE_BUTTON, to_selected);
    }
  }
  if (!moved) return MOVE_NOTHING;
  source->HandleEvent(UI_EVENT(EV_REDISPLAY));
  target->HandleEvent(UI_EVENT(EV_REDISPLAY));
  return MOVE_DONE;
}

EVENT_TYPE PERF_LD_SELECT::HandleEvent(const UI_EVENT& event) {
  switch (event.type) {
    case EV_CREATE: {
      // The base class handles the creation first, and the lists are filled and redisplayed after
      // it.
      const EVENT_TYPE answer = UIW_WINDOW::HandleEvent(event);
      fill_lists();
      return answer;
    }
    case EVENT_LDSEL_ADD:
      move_drive_items(true, false);
      return event.type;
    case EVENT_LDSEL_REMOVE:
      move_drive_items(false, false);
      return event.type;
    case EVENT_LDSEL_ADD_ALL:
      move_drive_items(true, true);
      return event.type;
    // Answered here without effect, so the event does not reach the base class.
    case EVENT_LDSEL_NOTHING:
      return event.type;
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

int run_perf_ld_selection(int drive_count, std::span<uint8_t, LDSEL_DRIVES> selection, UI_EVENT_QUEUE& queue,
                          UI_TASK_MANAGER& manager, int limit, int multi_select, const char* title,
                          ConsoleHelpers& helpers) {
  auto* window = new PERF_LD_SELECT(drive_count, selection, multi_select, helpers);
  const DIALOG_WINDOW dialog(window, manager);  // deletes the window however the wait ends
  window->set_select_title(title);
  window->set_selection_limit(limit);
  dialog.show();
  static constexpr int codes[] = {EVENT_LDSEL_OK, EVENT_LDSEL_CANCEL};
  const int code = wait_past_help(queue, manager, window, codes);
  // The bytes must be fetched before dialog goes out of scope and deletes the window. With another
  // code the caller's selection stays unchanged.
  if (code == EVENT_LDSEL_OK) window->get_ld_selection(selection);
  return code;
}

}  // namespace kest::console
