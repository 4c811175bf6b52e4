#include "raidgui/shell/console_parts.h"

#include "raidgui/shell/command_helpers.h"
#include "raidgui/shell/dispatcher.h"
#include "raidgui/shell/popup_menus.h"

namespace kest::console {

void CONSOLE_PARTS::enable_full_access_items(MAIN_WINDOW_SERVICES& services, bool enable) {
  kest::console::enable_full_access_items(services, enable);
}

void CONSOLE_PARTS::set_adapter_menu_items(MAIN_WINDOW_SERVICES& services) {
  kest::console::set_adapter_menu_items(services);
}

void CONSOLE_PARTS::post_popup_command(MAIN_WINDOW_SERVICES& services, WPARAM command) {
  kest::console::post_popup_command(services, command);
}

std::optional<EVENT_TYPE> CONSOLE_PARTS::dispatch(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event) {
  return dispatch_console_event(services, event);
}

}  // namespace kest::console
