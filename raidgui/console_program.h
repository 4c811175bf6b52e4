// The console program's parts: what the shell's main window gets from the layers above it, which the shell itself
// does not link (raidgui/windows, raidgui/commands, raidgui/wizard):
// - program_case_modules: the dispatcher's case modules after the frame's own, in the order they are asked: the drive
//   and logical-drive commands, then the configuration, adapter and view commands;
// - start_program: once the main window exists, the request layer's completion functions and the operation starts
//   (fill_operation_callbacks);
// - make_console_parts: the one MAIN_WINDOW_PARTS of the console with all of the above, which also opens the device
//   windows' dialogs the commands ask for (enclosure and array properties, the RAID-level dialogs) and hands the
//   server switch's steps to the main window (MAIN_WINDOW's begin_server_switch ... end_server_switch).
// GUI thread only.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "raidgui/shell/console_parts.h"

namespace kest::console {

std::span<const CASE_MODULE> program_case_modules();

void start_program(MAIN_WINDOW_SERVICES& services);

std::unique_ptr<CONSOLE_PARTS> make_console_parts();

}  // namespace kest::console
