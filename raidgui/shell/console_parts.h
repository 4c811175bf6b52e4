// CONSOLE_PARTS: the console's MAIN_WINDOW_PARTS, the one object the start-up gives to the main window:
// - the views, their node texts and the rescan go to the drive views it holds (DRIVE_VIEWS, tree_views.h);
// - the main window's commands: the dispatcher (dispatch_console_event over the case modules, the frame's own first,
//   then the ones the program adds), the popup choices (post_popup_command) and the menu rights
//   (enable_full_access_items, set_adapter_menu_items).
// - the start-up's main_window_made runs the program's on_main_window.
// GUI thread only.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "raidgui/shell/dispatcher.h"
#include "raidgui/shell/main_window_parts.h"
#include "raidgui/shell/tree_views.h"

namespace kest::console {

class CONSOLE_PARTS : public MAIN_WINDOW_PARTS {
 public:
  // The frame's case modules (case_modules()) followed by the given ones, in the order the dispatcher asks them: the
  // program adds the drive and configuration commands, which live in layers above the shell.
  explicit CONSOLE_PARTS(std::span<const CASE_MODULE> added_modules = {});

  // What the program does once the main window exists (main_window_made): it fills the tables of the layers above
  // the shell. Empty: nothing.
  std::function<void(MAIN_WINDOW_SERVICES&)> on_main_window;
  void main_window_made(MAIN_WINDOW_SERVICES& services) override;

  void create_views(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model) override;
  void rebuild_channel_trees(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model) override;
  void fill_logical_tree(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model) override;
  void refresh_ld_views(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model) override;
  void update_channel_bitmaps(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int rebuild_channel) override;

  std::string drive_node_text(MAIN_WINDOW_SERVICES& services, int channel, int target) override;
  void set_drive_node_text(MAIN_WINDOW_SERVICES& services, int channel, int target, const std::string& text) override;
  void set_drive_node_state(MAIN_WINDOW_SERVICES& services, int channel, int target, int state) override;
  std::string ld_node_text(MAIN_WINDOW_SERVICES& services, int ld) override;
  void set_ld_node_text(MAIN_WINDOW_SERVICES& services, int ld, const std::string& text) override;

  void rescan_adapter(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int type) override;

  void enable_full_access_items(MAIN_WINDOW_SERVICES& services, bool enable) override;
  void set_adapter_menu_items(MAIN_WINDOW_SERVICES& services) override;
  void show_drive_popup(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int row, int device_type) override;
  void show_ld_popup(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int kind, int ld) override;
  void post_popup_command(MAIN_WINDOW_SERVICES& services, WPARAM command) override;
  std::optional<EVENT_TYPE> dispatch(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event) override;

  DRIVE_VIEWS& views() { return views_; }
  std::span<const CASE_MODULE> modules() const { return modules_; }

 private:
  DRIVE_VIEWS views_;
  std::vector<CASE_MODULE> modules_;
};

}  // namespace kest::console
