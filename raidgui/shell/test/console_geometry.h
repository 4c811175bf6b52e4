// The console's main window as it runs (screen MAIN_RAID_WINDOW_ZQ with its menu and tool bar on the headless kit):
// the size of its client area, in which the adapter selector lays out the panes that the wizard takes its tree areas
// from. Window tests lay the panes out with it (ADAPTER_MODEL::set_pane_rectangles); console_test checks it against
// the running console.
#pragma once

namespace kest::console::testing {

inline constexpr int MAIN_CLIENT_WIDTH = 778, MAIN_CLIENT_HEIGHT = 551;

}  // namespace kest::console::testing
