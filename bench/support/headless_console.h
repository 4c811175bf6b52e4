// The real console in a benchmark, on the headless display: its scratch folder, its adapters and the main loop's
// turn. Header only.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/driver/driver.h"
#include "raidgui/shell/adapter_model.h"
#include "raidgui/shell/console.h"
#include "raidgui/shell/main_window.h"

namespace kest::bench {

// A scratch folder made from `pattern` (mkdtemp) with the console's machine folder (root) and a script that answers
// the access window with OK, set in the console's settings; the program folder is raidgui's in `binary_dir` (the
// build tree), and KEST_DRIVER is unset. Empty when no folder could be made.
inline std::filesystem::path prepare_headless_console(std::string pattern, const std::string& binary_dir) {
  if (!mkdtemp(pattern.data())) return {};
  const std::filesystem::path dir = pattern;
  std::filesystem::create_directories(dir / "root");
  std::ofstream(dir / "script") << "click BTN_OK\n";
  setenv("KEST_HOME", (binary_dir + "/raidgui").c_str(), 1);
  setenv("KEST_ROOT", (dir / "root").c_str(), 1);
  setenv("KEST_DISPLAY", "headless", 1);
  setenv("KEST_HEADLESS_SCRIPT", (dir / "script").c_str(), 1);
  unsetenv("KEST_SCREENSHOT");
  unsetenv("KEST_DRIVER");
  return dir;
}

// The adapters behind the daemon KEST_DRIVER names, or else those of `setup` in this process; their packet log
// cleared. False (with `error`) when the setup cannot be read.
inline bool use_adapters(const std::string& setup, std::string& error) {
  const char* driver_setting = std::getenv("KEST_DRIVER");
  if (driver_setting && *driver_setting) {
    driver::reset();
  } else {
    if (!driver::use_setup_file(setup, &error)) return false;
    driver::advance(0);
  }
  driver::control("log-clear");
  return true;
}

// The console's options for a benchmark: its real parts (`parts`), and a box, which no start-up of a benchmark should
// show, reported on stderr under `bench` and answered with OK.
inline console::CONSOLE::OPTIONS console_options(console::MAIN_WINDOW_PARTS& parts, const char* bench) {
  console::CONSOLE::OPTIONS o;
  o.parts = &parts;
  o.box = [bench](const char* text, const char*, UINT) {
    std::fprintf(stderr, "%s: unexpected box: %s\n", bench, text);
    return IDOK;
  };
  return o;
}

// The main loop's turn: every queued event handled as the main loop handles it, then what is left invalid painted
// (as the kit does when its queue runs empty).
inline void main_loop_turn(console::CONSOLE& c) {
  UI_EVENT event;
  while (c.event_queue()->GetEvent(event, Q_NO_BLOCK) == 0 && event.type != EV_EXIT) c.handle_event(event);
  c.display()->update();
}

// What the console shows of its current adapter: its disks and logical drives (0 without an adapter loaded); the
// measure the console's own cost is taken per device of.
inline int devices_shown(console::CONSOLE& c) {
  const console::ADAPTER_MODEL* model = c.main() ? c.main()->adapter_model() : nullptr;
  if (!model) return 0;
  int devices = model->ld_count();
  for (int row = 0; row < model->channels() * console::TARGETS_PER_CHANNEL; ++row)
    devices += model->working.devices[static_cast<size_t>(row)].type == console::DEV_DISK;
  return devices;
}

}  // namespace kest::bench
