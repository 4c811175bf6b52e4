// raidgui: the console. The command line is the words after the program's name joined by single blanks, as the
// console reads its options ("-server NAME", "-password WORD").
#include <signal.h>
#include <string.h>

#include <cstdio>
#include <exception>
#include <string>

#include "platform/win32/settings.h"
#include "raidgui/console_program.h"
#include "raidgui/shell/console.h"

int main(int argc, char** argv) {
  // The console works in its program folder: the paths it was given are taken from where it was started.
  kest::win32::anchor_relative_paths();
  // Past a file-size limit a write fails (RAID.LOG says so once) instead of killing the console.
  signal(SIGXFSZ, SIG_IGN);
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  // Every user of the machine can read a process's arguments: the password leaves them as soon as it is copied.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], kest::console::OPTION_PASSWORD) == 0)
      explicit_bzero(argv[i + 1], std::strlen(argv[i + 1]));
  // The main window's views, commands and the windows' tables join the frame.
  std::unique_ptr<kest::console::CONSOLE_PARTS> parts = kest::console::make_console_parts();
  kest::console::CONSOLE::OPTIONS options;
  options.parts = parts.get();
  kest::console::CONSOLE console(std::move(options));
  try {
    return console.run(std::move(command_line));
  } catch (const std::exception& e) {
    // The headless display's script could not be read, or ran out while the console still waited for input.
    std::fprintf(stderr, "raidgui: %s\n", e.what());
    return 1;
  }
}
