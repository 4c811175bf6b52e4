// Compiles screens (screen_json.h) and pictures (xpm.h) into one screen data file: screens go to "~UIW_WINDOW" under
// their names, pictures to "~UI_BITMAP" or "~UI_ICON" under their file names without ".xpm" (case kept). Inputs are
// sorted by name, so the same inputs and time stamp give the same bytes whatever order they come in. Duplicate names,
// and a button or icon naming a picture that is not among the inputs, are errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace screenc {

struct CompileInput {
  std::vector<std::string> screens;  // .json files
  std::vector<std::string> bitmaps;  // .xpm files for "~UI_BITMAP"
  std::vector<std::string> icons;    // .xpm files for "~UI_ICON"
  uint32_t time_stamp = 0;
};

std::optional<std::vector<uint8_t>> compile_screen_file(const CompileInput& input, std::string& error);

// Reads a written file back with the console's reader: every screen must load without a fault and every picture its
// buttons and icons name must load.
bool verify_screen_file(const std::string& path, std::string& error);

}  // namespace screenc
