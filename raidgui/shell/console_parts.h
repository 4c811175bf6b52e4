// CONSOLE_PARTS: the console's MAIN_WINDOW_PARTS as far as the main window's commands go: the dispatcher
// (dispatch_console_event over the case modules), the popup choices (post_popup_command) and the menu rights
// (enable_full_access_items, set_adapter_menu_items). The views' and the rescan's hooks are the drive views' and are
// added to it with them. The start-up makes one and gives it to the main window. GUI thread only.
#pragma once

#include "raidgui/shell/main_window_parts.h"

namespace kest::console {

class CONSOLE_PARTS : public MAIN_WINDOW_PARTS {
 public:
  void enable_full_access_items(MAIN_WINDOW_SERVICES& services, bool enable) override;
  void set_adapter_menu_items(MAIN_WINDOW_SERVICES& services) override;
  void post_popup_command(MAIN_WINDOW_SERVICES& services, WPARAM command) override;
  std::optional<EVENT_TYPE> dispatch(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event) override;
};

}  // namespace kest::console
