/*
 * Connects the main window to the command modules and dialogs. make_console_parts builds a
 * PROGRAM_PARTS, whose constructor hands the module table to CONSOLE_PARTS and sets start_program
 * as the main-window hook. Dialog requests then go to free functions of the same name, while the
 * server-switch steps go back to the window itself.
 */
#include "raidgui/console_program.h"

#include "raidgui/commands/config_commands.h"
#include "raidgui/shell/main_window.h"
#include "raidgui/windows/drive_commands.h"
#include "raidgui/windows/operation_callbacks.h"
#include "raidgui/windows/property_dialogs.h"
#include "raidgui/windows/raid_level_dialogs.h"

namespace kest::console {
namespace {

// program_case_modules returns a span over this array. The array has static storage, so the span
// stays valid for the whole run.
constexpr CASE_MODULE kProgramModules[] = {
    drive_commands,
    config_commands,
};

// The console's parts with the dialogs of the device windows, which the main window's commands open through it.
class PROGRAM_PARTS : public CONSOLE_PARTS {
 public:
  PROGRAM_PARTS() : CONSOLE_PARTS(program_case_modules()) { on_main_window = start_program; }
  // The call inside is qualified because the plain name would find this member first and not the
  // free function.
  void show_enclosure_properties(MAIN_WINDOW_SERVICES& services, int channel, int target) override {
    kest::console::show_enclosure_properties(services, channel, target);
  }
  void show_array_properties(MAIN_WINDOW_SERVICES& services, int array) override {
    kest::console::show_array_properties(services, array);
  }
  void show_advance_logical(MAIN_WINDOW_SERVICES& services, int ld) override {
    kest::console::show_advance_logical(services, ld);
  }
  int show_raidtype_input(MAIN_WINDOW_SERVICES& services, int channel, int target, int ld, int mode,
                          int count) override {
    return kest::console::show_raidtype_input(services, channel, target, ld, mode, count);
  }
  // The server switch's steps are the main window's own.
  void begin_server_switch(MAIN_WINDOW_SERVICES& services) override {
    // The cast yields null when the services object is not a MAIN_WINDOW, and the step is then
    // skipped; the three overrides below work the same way.
    if (MAIN_WINDOW* main = dynamic_cast<MAIN_WINDOW*>(&services)) main->begin_server_switch();
  }
  void replace_server_selector(MAIN_WINDOW_SERVICES& services) override {
    if (MAIN_WINDOW* main = dynamic_cast<MAIN_WINDOW*>(&services)) main->replace_server_selector();
  }
  void load_server(MAIN_WINDOW_SERVICES& services, const std::string& name) override {
    if (MAIN_WINDOW* main = dynamic_cast<MAIN_WINDOW*>(&services)) main->load_switched_server(name);
  }
  void end_server_switch(MAIN_WINDOW_SERVICES& services) override {
    if (MAIN_WINDOW* main = dynamic_cast<MAIN_WINDOW*>(&services)) main->end_server_switch();
  }
};

}  // namespace

std::span<const CASE_MODULE> program_case_modules() {
  return kProgramModules;
}

void start_program(MAIN_WINDOW_SERVICES& services) {
  fill_operation_callbacks(services);
}

std::unique_ptr<CONSOLE_PARTS> make_console_parts() {
  return std::make_unique<PROGRAM_PARTS>();
}

}  // namespace kest::console
