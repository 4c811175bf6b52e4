/*
 * Joins the main window to the code that does its work: each override hands its call to the drive
 * views, to a free function of the shell or to the event dispatcher. The object keeps little of
 * its own, namely the views and the list of case modules, which is filled in the constructor and
 * not changed afterwards. Calls about views get the adapter model from the caller, while the node
 * text calls look up the current one through the services. The popup methods do most here: they
 * find the icon, gather its facts, build the menu, record what was clicked and show it.
 */
#include "raidgui/shell/console_parts.h"

#include "platform/kit/native.h"
#include "raidgui/shell/command_helpers.h"
#include "raidgui/shell/popup_menus.h"
#include "raidgui/shell/tree_pictures.h"

namespace kest::console {

// The entries are copied, so the caller's array may go away afterwards. The frame's own modules
// stand first and are thus the first the dispatcher is given.
CONSOLE_PARTS::CONSOLE_PARTS(std::span<const CASE_MODULE> added_modules) {
  const std::span<const CASE_MODULE> own = case_modules();
  modules_.assign(own.begin(), own.end());
  modules_.insert(modules_.end(), added_modules.begin(), added_modules.end());
}

void CONSOLE_PARTS::main_window_made(MAIN_WINDOW_SERVICES& services) {
  // The hook is optional, and calling an empty std::function would throw.
  if (on_main_window) on_main_window(services);
}

// ---- Views ----

void CONSOLE_PARTS::create_views(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model) {
  // The trees' numbered pictures are the program's stored ones.
  if (kitResourceLoader != program_resource_loader) install_program_pictures();
  views_.create_views(services, model);
}

void CONSOLE_PARTS::rebuild_channel_trees(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model) {
  views_.rebuild_channel_trees(services, model);
}

void CONSOLE_PARTS::fill_logical_tree(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model) {
  views_.fill_logical_tree(services, model);
}

void CONSOLE_PARTS::refresh_ld_views(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model) {
  views_.refresh_ld_views(services, model);
}

void CONSOLE_PARTS::update_channel_bitmaps(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int rebuild_channel) {
  views_.update_channel_bitmaps(services, model, rebuild_channel);
}

// ---- Node texts (on the current adapter's trees; nothing without a model) ----

std::string CONSOLE_PARTS::drive_node_text(MAIN_WINDOW_SERVICES& services, int channel, int target) {
  const ADAPTER_MODEL* model = services.adapter_model();
  // Without a current adapter the text is empty, and the setters below do nothing. The DRIVE_VIEWS
  // functions used for node texts are static: they work on the model alone, not on views_.
  return model ? DRIVE_VIEWS::drive_node_text(*model, channel, target) : std::string();
}

void CONSOLE_PARTS::set_drive_node_text(MAIN_WINDOW_SERVICES& services, int channel, int target,
                                        const std::string& text) {
  if (ADAPTER_MODEL* model = services.adapter_model()) DRIVE_VIEWS::set_drive_node_text(*model, channel, target, text);
}

void CONSOLE_PARTS::set_drive_node_state(MAIN_WINDOW_SERVICES& services, int channel, int target, int state) {
  if (ADAPTER_MODEL* model = services.adapter_model())
    DRIVE_VIEWS::set_drive_node_state(*model, channel, target, state);
}

std::string CONSOLE_PARTS::ld_node_text(MAIN_WINDOW_SERVICES& services, int ld) {
  const ADAPTER_MODEL* model = services.adapter_model();
  return model ? DRIVE_VIEWS::ld_node_text(*model, ld) : std::string();
}

void CONSOLE_PARTS::set_ld_node_text(MAIN_WINDOW_SERVICES& services, int ld, const std::string& text) {
  if (ADAPTER_MODEL* model = services.adapter_model()) DRIVE_VIEWS::set_ld_node_text(*model, ld, text);
}

void CONSOLE_PARTS::rescan_adapter(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int type) {
  views_.rescan_adapter(services, model, type);
}

// ---- Commands ----

void CONSOLE_PARTS::enable_full_access_items(MAIN_WINDOW_SERVICES& services, bool enable) {
  // The qualified name is needed: inside the class the plain one finds this member, which would
  // call itself without end. The same holds for the next two methods.
  kest::console::enable_full_access_items(services, enable);
}

void CONSOLE_PARTS::set_adapter_menu_items(MAIN_WINDOW_SERVICES& services) {
  kest::console::set_adapter_menu_items(services);
}

void CONSOLE_PARTS::post_popup_command(MAIN_WINDOW_SERVICES& services, WPARAM command) {
  kest::console::post_popup_command(services, command);
}

void CONSOLE_PARTS::show_drive_popup(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int row, int device_type) {
  // row packs channel and target, both counted from 0, into one number; division and remainder
  // take them apart again.
  const DRIVE_ICON* icon = model.drive_icon(row / TARGETS_PER_CHANNEL, row % TARGETS_PER_CHANNEL);
  // A place without an icon gets no menu, and right_clicked keeps its former value.
  if (!icon) return;
  const POPUP_MENU menu = device_type == DEV_PROCESSOR ? build_enclosure_popup(gather_enclosure_facts(services, *icon))
                                                       : build_drive_popup(gather_drive_facts(services, model, *icon));
  // Set before the menu is shown, so that whatever runs from it finds the drive that was clicked.
  services.right_clicked = row;
  // GetCursorPos gives screen coordinates; at starts as 0, 0, so a failed call still leaves
  // defined values.
  POINT at{};
  GetCursorPos(&at);
  kest::console::show_popup(services, menu, at.x, at.y);
}

void CONSOLE_PARTS::show_ld_popup(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int kind, int ld) {
  const LD_ICON* icon = model.ld_icon(ld);
  if (!icon) return;
  const POPUP_MENU menu = build_ld_popup(gather_ld_facts(services, model, kind, *icon));
  // The same field holds a logical drive number here but a drive's row in show_drive_popup, so its
  // reader must know which menu was open.
  services.right_clicked = ld;
  POINT at{};
  GetCursorPos(&at);
  kest::console::show_popup(services, menu, at.x, at.y);
}

std::optional<EVENT_TYPE> CONSOLE_PARTS::dispatch(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event) {
  // The dispatcher's answer, an empty optional included, goes back to the main window unchanged.
  return dispatch_console_event(services, event, modules_);
}

}  // namespace kest::console
