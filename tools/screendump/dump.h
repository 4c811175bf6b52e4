// Prints what a screen data file holds: its header, the directory tree, the inodes the tree reaches, every screen in
// "~UIW_WINDOW" decoded record by record, and the pictures. A damaged file prints what can be read and says where
// reading stopped; a directory reached twice (a link or a cycle) is shown once.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "raidgui/screenfile/data_file.h"

namespace screendump {

struct DumpOptions {
  bool tree = true;
  bool inodes = true;
  bool screens = true;
  bool pictures = true;
  bool pixels = false;            // print picture pixels, one hex digit each ('.' transparent)
  std::vector<std::string> only;  // screens to decode; empty: all
};

void dump_file(UI_DATA_FILE& file, const DumpOptions& options, std::ostream& out);

// A stored 8-bit text as UTF-8 in double quotes, control characters escaped; absent texts print as -.
std::string quoted(const std::optional<std::string>& text);

}  // namespace screendump
