// What the drive trees' and the rescan's tests add to the shared window fixture, with the stand-in adapter selector
// and main window of stand_in_selector.h:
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
#include "raidgui/shell/test/stand_in_selector.h"
#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/shell/tree_pictures.h"
#include "raidgui/shell/tree_views.h"

namespace kest::console::testing {

static_assert(FIRST_CONSOLE_EVENT == CONSOLE_EVENT_FIRST);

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
