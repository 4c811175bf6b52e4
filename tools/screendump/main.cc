// screendump: prints what a screen data file holds.
//
//   screendump [--tree] [--inodes] [--screens] [--pictures] [--pixels] FILE [SCREEN...]
//
// Without a section option every section is printed; naming screens decodes only those; --pixels prints the pictures
// pixel by pixel.
#include <cstdio>
#include <iostream>
#include <string>

#include "tools/screendump/dump.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: screendump [--tree] [--inodes] [--screens] [--pictures] [--pixels] FILE [SCREEN...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  screendump::DumpOptions options{false, false, false, false, false, {}};
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tree") {
      options.tree = true;
    } else if (arg == "--inodes") {
      options.inodes = true;
    } else if (arg == "--screens") {
      options.screens = true;
    } else if (arg == "--pictures") {
      options.pictures = true;
    } else if (arg == "--pixels") {
      options.pictures = options.pixels = true;
    } else if (arg.rfind("--", 0) == 0) {
      return usage();
    } else if (path.empty()) {
      path = arg;
    } else {
      options.only.push_back(arg);
    }
  }
  if (path.empty()) return usage();
  if (!options.tree && !options.inodes && !options.screens && !options.pictures)
    options.tree = options.inodes = options.screens = options.pictures = true;
  UI_DATA_FILE file(path.c_str(), screenfile::kModeRead);
  screendump::dump_file(file, options, std::cout);
  return file.error == 0 ? 0 : 1;
}
