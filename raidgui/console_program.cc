#include "raidgui/console_program.h"

#include "raidgui/commands/config_commands.h"
#include "raidgui/windows/drive_commands.h"
#include "raidgui/windows/operation_callbacks.h"

namespace kest::console {
namespace {

constexpr CASE_MODULE kProgramModules[] = {
    drive_commands,
    config_commands,
};

}  // namespace

std::span<const CASE_MODULE> program_case_modules() {
  return kProgramModules;
}

void start_program(MAIN_WINDOW_SERVICES& services) {
  fill_operation_callbacks(services);
}

std::unique_ptr<CONSOLE_PARTS> make_console_parts() {
  auto parts = std::make_unique<CONSOLE_PARTS>(program_case_modules());
  parts->on_main_window = start_program;
  return parts;
}

}  // namespace kest::console
