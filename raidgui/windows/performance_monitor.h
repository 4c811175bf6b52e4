// The performance monitor's window as the main window opens it: an MDI_CONTAINER on screen PERFORM_WINDOW that owns
// its two graphs (perf_graph.h) and may be closed by the user. make_performance_monitor plugs the container's hooks:
// event 26670 makes the graphs (make_performance_graphs), every statistics sample the container receives goes to
// both (PERFORMANCE_GRAPHS::add_sample), and each of the drive-selection commands 26680-26687 runs the logical-drive
// selection (run_perf_ld_selection: the current adapter's logical drives as read, at most 8, several at once, no
// title), whose OK rewrites the container's drive selection; the graphs are drawn again after a new selection.
//
// Who owns what: the caller shows the container and deletes it when the monitor is switched off. The kit's close
// (the user's, or the Close item) only takes it off the screen, because that close also asks the main window (event
// 15100) to switch the monitor off, which deletes it; a selection still open when the container goes writes nothing
// back. GUI thread only.
#pragma once

#include "raidgui/shell/main_window_services.h"
#include "raidgui/windows/operation_windows.h"

namespace kest::console {

inline constexpr const char* PERFORMANCE_SCREEN = "PERFORM_WINDOW";

// A new performance container titled `title`, not yet shown.
MDI_CONTAINER* make_performance_monitor(MAIN_WINDOW_SERVICES& services, const char* title);

}  // namespace kest::console
