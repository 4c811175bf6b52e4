// What the drive trees' and the rescan's tests (and the rescan benchmark) add to the shared window fixture:
// - STAND_IN_MODEL: an adapter model whose device model is built as the adapter selector builds it (a full build asks
//   each device of the adapter's channels for its type through query_device_standalone, the adapter's own id is the
//   adapter), with the channels' drive icons made anew from the working image at every build;
// - TREES_WINDOW: a main window as far as the trees need one: it offers its raw messages to the model's trees and
//   names the tree under a screen point;
// - TreeServices: the fixture's recording services with that model and window, whose rescan is DRIVE_VIEWS's.
#pragma once

#include <memory>

#include "platform/kit/native.h"
#include "raidgui/shell/rescan.h"
#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/shell/tree_pictures.h"
#include "raidgui/shell/tree_views.h"

namespace kest::console::testing {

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

  std::vector<TREE_LIST_BOX*> trees() const {
    std::vector<TREE_LIST_BOX*> all;
    if (model->logical_tree) all.push_back(model->logical_tree.get());
    for (const auto& pane : model->channel_panes)
      if (pane) all.push_back(pane.get());
    return all;
  }

  ADAPTER_MODEL* model = nullptr;
};

class TreeServices : public TestServices {
 public:
  TreeServices(WindowTest& test, ADAPTER_MODEL& model, UIW_WINDOW& window)
      : TestServices(test), model_(model), window_(window) {}

  ADAPTER_MODEL* adapter_model() override { return &model_; }
  UIW_WINDOW& window() override { return window_; }
  void rescan_adapter(int type) override {
    rescans.push_back(type);
    views.rescan_adapter(*this, model_, type);
  }

  DRIVE_VIEWS views;

 private:
  ADAPTER_MODEL& model_;
  UIW_WINDOW& window_;
};

}  // namespace kest::console::testing
