// A stand-in for the adapter selector and the main window, as far as the drive trees and the rescan need them, for
// the trees' tests and the rescan benchmark (no test framework here):
// - STAND_IN_MODEL: an adapter model whose device model is built as the adapter selector builds it (a full build asks
//   each device of the adapter's channels for its type through query_device_standalone, the adapter's own id is the
//   adapter), with the channels' drive icons made anew from the working image at every build;
// - TREES_WINDOW: a main window that offers its raw messages to the model's trees, names the tree under a screen
//   point, and keeps the console events it is handed.
#pragma once

#include <memory>
#include <vector>

#include "platform/kit/kit.h"
#include "platform/kit/native.h"
#include "raidgui/shell/adapter_model.h"
#include "raidgui/shell/main_window_services.h"
#include "raidgui/shell/rescan.h"
#include "raidgui/shell/tree_list_box.h"

namespace kest::console::testing {

inline constexpr EVENT_TYPE FIRST_CONSOLE_EVENT = 10000;  // kit events lie below the console's own codes

class STAND_IN_MODEL : public ADAPTER_MODEL {
 public:
  STAND_IN_MODEL(CONSOLE_STATE& state_in, const LANGUAGE_TABLES& tables_in) : ADAPTER_MODEL(state_in, tables_in) {}

  void build_device_model(bool full) override {
    for (int c = 0; c < channels(); ++c) {
      const int own = state.initiator_ids[static_cast<size_t>(c)];
      for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
        const auto row = static_cast<size_t>(c * TARGETS_PER_CHANNEL + t);
        if (t == own) {
          as_read.devices[row].type = working.devices[row].type = DEV_ADAPTER;
          continue;
        }
        if (!full || !services) continue;
        int type = DEV_NONE;
        uint32_t size = 0;
        query_device_standalone(*services, *this, type, size, c, t, 0);
      }
    }
    ADAPTER_MODEL::build_device_model(full);
    for (int c = 0; c < channels(); ++c) {
      auto& list = icon_lists[static_cast<size_t>(c)];
      if (!list) list = std::make_unique<DRIVE_ICON_LIST>(c);
      list->owner = this;
      list->DeleteAll();
      for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
        DEVICE_ENTRY* e = &working.devices[static_cast<size_t>(c * TARGETS_PER_CHANNEL + t)];
        const int type = e->type < DEVICE_TYPES ? e->type : DEV_NONE;
        list->InsertBefore(new DRIVE_ICON(e, c, t, type, tables.device_type_name(type).c_str(),
                                          device_bitmap_names[static_cast<size_t>(type)], this),
                           nullptr);
      }
    }
    attach_ld_records();
    loaded = true;
  }

  MAIN_WINDOW_SERVICES* services = nullptr;
};

class TREES_WINDOW : public UIW_WINDOW {
 public:
  TREES_WINDOW(int left, int top, int width, int height) : UIW_WINDOW(left, top, width, height) {}

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.type >= FIRST_CONSOLE_EVENT) return HandleConsoleEvent(event);
    if (event.type != EV_RAW_MESSAGE || !screen_id || event.message.hwnd != screen_id || !model)
      return UIW_WINDOW::HandleEvent(event);
    const UINT m = event.message.message;
    const WPARAM w = event.message.wParam;
    const LPARAM l = event.message.lParam;
    if (m == TREE_MSG_TREE_AT) {
      const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      LRESULT answer = 0;
      for (TREE_LIST_BOX* t : trees()) {
        if (t->holds_screen_point(p)) answer = reinterpret_cast<LRESULT>(t);
      }
      kit_native::set_result(answer);
      return 0;
    }
    for (TREE_LIST_BOX* t : trees()) {
      const int answer = t->dispatch_tree_message(screen_id, m, w, l, nullptr);
      if (answer != TREE_NOT_MINE) {
        kit_native::set_result(answer);
        return answer;
      }
    }
    return UIW_WINDOW::HandleEvent(event);
  }

  EVENT_TYPE HandleConsoleEvent(const UI_EVENT& event) {
    handed.push_back(event);
    return 0;
  }

  std::vector<TREE_LIST_BOX*> trees() const {
    std::vector<TREE_LIST_BOX*> all;
    if (model->logical_tree) all.push_back(model->logical_tree.get());
    for (const auto& pane : model->channel_panes)
      if (pane) all.push_back(pane.get());
    return all;
  }

  ADAPTER_MODEL* model = nullptr;
  std::vector<UI_EVENT> handed;  // console events handed to the window
};

}  // namespace kest::console::testing
