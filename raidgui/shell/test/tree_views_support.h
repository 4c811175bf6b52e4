// What the drive trees' and the rescan's tests (and the rescan benchmark) add to the shared window fixture:
// - STAND_IN_MODEL: an adapter model whose device model is built as the adapter selector builds it (a full build asks
//   each device of the adapter's channels for its type through query_device_standalone, the adapter's own id is the
//   adapter), with the channels' drive icons made anew from the working image at every build;
// - TREES_WINDOW: a main window as far as the trees need one: it offers its raw messages to the model's trees and
//   names the tree under a screen point;
// - TreeServices: the fixture's recording services with that model and window, whose rescan is DRIVE_VIEWS's;
// - TreeViewsTest: a setup loaded into them, the trees made and the first full rescan run (as the adapter selector's
//   load), with helpers for node lines and texts.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    if (event.type >= CONSOLE_EVENT_FIRST) return HandleConsoleEvent(event);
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

class TreeServices : public TestServices {
 public:
  TreeServices(WindowTest& test, ADAPTER_MODEL& model, UIW_WINDOW& window)
      : TestServices(test), model_(model), window_(window) {}

  ADAPTER_MODEL* adapter_model() override { return &model_; }
  UIW_WINDOW& window() override { return window_; }
  void create_prompt_help() override {
    if (on_prompt_help) on_prompt_help();
  }
  void rescan_adapter(int type) override {
    rescans.push_back(type);
    views.rescan_adapter(*this, model_, type);
  }

  DRIVE_VIEWS views;
  std::function<void()> on_prompt_help;  // the rescan's last step before it reports

 private:
  ADAPTER_MODEL& model_;
  UIW_WINDOW& window_;
};

class TreeViewsTest : public WindowTest {
 protected:
  static constexpr int kWidth = 100, kHeight = 30;  // the window in the kit's cells

  void SetUp() override {
    WindowTest::SetUp();
    install_program_pictures();
  }
  void TearDown() override {
    if (model_) {
      model_->logical_tree.reset();
      for (auto& pane : model_->channel_panes) pane.reset();
    }
    if (host_) host_->model = nullptr;
    services_.reset();
    model_.reset();
    kitResourceLoader = nullptr;
    WindowTest::TearDown();
  }

  // The setup loaded, a main window with the trees in the model's rectangles, and the first full rescan (as the
  // adapter selector's load: no state-change lines).
  void open(const std::string& json, int channels) {
    load_setup_text(json, false, channels);
    host_ = new TREES_WINDOW(0, 0, kWidth, kHeight);
    manager().AddWindow(host_);
    model_ = std::make_unique<STAND_IN_MODEL>(state(), tables());
    host_->model = model_.get();
    services_ = std::make_unique<TreeServices>(*this, *model_, *host_);
    model_->services = services_.get();
    RECT client{};
    GetClientRect(host_->screen_id, &client);
    model_->set_pane_rectangles(client.right, client.bottom);
    views().create_views(*services_, *model_);
    state().adapter_switching = 1;
    views().rescan_adapter(*services_, *model_, RESCAN_FULL);
    state().adapter_switching = 0;
    pump();
  }
  void open_file(const std::string& file, int channels) { open(sim_setup(file), channels); }

  DRIVE_VIEWS& views() { return services_->views; }
  CHANNEL_TREE& channel(int c) { return *DRIVE_VIEWS::channel_tree(*model_, c); }
  LOGICAL_TREE& lt() { return *DRIVE_VIEWS::logical_tree(*model_); }
  std::string drive(int c, int t) { return textf(TEXT_DRIVE_NODE, c + 1, t); }
  std::string array(int a) { return textf(TEXT_ARRAY_NODE, a + 1); }
  std::string ld(int d, int raid, uint32_t mb) {
    return textf(TEXT_LD_NODE, d + 1, raid, static_cast<int>(round_to_geometry(mb)));
  }
  static std::string node(int depth, int32_t id, int picture, const std::string& text) {
    return std::to_string(depth) + " " + std::to_string(id) + " #" + std::to_string(picture) + " " + text;
  }
  std::string root_line() { return node(0, ROOT_NODE_ID, PICTURE_VIEW_ROOT, text(TEXT_VIEW_ROOT)); }
  std::string folder_line() { return node(1, SPARE_FOLDER_ID, PICTURE_SPARE_FOLDER, text(TEXT_SPARE_FOLDER)); }

  // The tree's node `id` made its list box's current row.
  static void make_current(DRIVE_TREE& tree, int32_t id) {
    const int row = tree.row_of(tree.find_node(id));
    ASSERT_GE(row, 0) << "no row for node " << id;
    SendMessageA(tree.tree_hwnd(), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
  }
  // Only these nodes of the tree selected.
  static void select_only(DRIVE_TREE& tree, const std::vector<int32_t>& ids) {
    for (TREE_NODE* n = tree.root(); n; n = n->next_placed()) TREE_LIST_BOX::set_node_selected(n, 0);
    for (int32_t id : ids) TREE_LIST_BOX::set_node_selected(tree.find_node(id), 1);
  }

  TREES_WINDOW* host_ = nullptr;  // held by the window manager
  std::unique_ptr<STAND_IN_MODEL> model_;
  std::unique_ptr<TreeServices> services_;
};

}  // namespace kest::console::testing
