// For the tests of code that formats numbered language texts: the built language library. With format_conversions
// (language_library.h) a table of (number, conversions the code passes) shows a text that would be shown as it
// stands instead of filled in.
#pragma once

#include <cstdlib>
#include <string>

#include "raidgui/shell/language_library.h"

namespace kest::console::testing {

// The built language library of this build tree (bin/language.so).
inline LanguageLibrary built_language() {
  LanguageLibrary lib;
  const char* bin = std::getenv("KEST_BINARY_DIR");
  lib.open((std::string(bin ? bin : ".") + "/bin/language.so").c_str());
  return lib;
}

}  // namespace kest::console::testing
