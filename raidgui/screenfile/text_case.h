// Letter case of the 8-bit (Latin-1) names stored in the screen data file, by the suite's one rule
// (platform/win32/text.h). Screen names are upper-cased before they are looked up; control and function names are
// compared without regard to case. Directory lookups themselves are byte for byte.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32/text.h"

namespace screenfile {

using kest::win32::equal_ignoring_case;
using kest::win32::lower_latin1;
using kest::win32::upper_latin1;

inline std::string to_upper_latin1(std::string_view s) {
  return kest::win32::upper_case(s);
}

}  // namespace screenfile
