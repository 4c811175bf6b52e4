// For the tests of code that formats numbered language texts: the printf conversions a text takes, in order, so a
// table of (number, conversions the code passes) shows a text that would be formatted with the wrong arguments.
#pragma once

#include <cstdlib>
#include <string>

#include "raidgui/shell/language_library.h"

namespace kest::console::testing {

// The conversion letters of a printf format with their length modifiers ("d", "ld", "s"); "%%" is none.
inline std::string conversions(const std::string& format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    ++i;
    if (i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string("-+ #0123456789.").find(format[i]) != std::string::npos) ++i;
    std::string conversion;
    while (i < format.size() && std::string("hlLqjzt").find(format[i]) != std::string::npos) conversion += format[i++];
    if (i < format.size()) conversion += format[i];
    if (!out.empty()) out += ',';
    out += conversion;
  }
  return out;
}

// The built language library of this build tree (bin/language.so).
inline LanguageLibrary built_language() {
  LanguageLibrary lib;
  const char* bin = std::getenv("KEST_BINARY_DIR");
  lib.open((std::string(bin ? bin : ".") + "/bin/language.so").c_str());
  return lib;
}

}  // namespace kest::console::testing
