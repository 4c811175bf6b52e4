// Letter case of the 8-bit (Latin-1) names stored in the screen data file. Screen names are upper-cased before
// they are looked up (a-z and the Latin-1 small letters); control and function names are compared without regard to
// case (A-Z and the Latin-1 capitals fold to small letters). Directory lookups themselves are byte for byte.
#pragma once

#include <string>
#include <string_view>

namespace screenfile {

inline char upper_latin1(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xF6) || (u >= 0xF8 && u <= 0xFE)) return static_cast<char>(u - 32);
  return c;
}

inline char lower_latin1(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xD6) || (u >= 0xD8 && u <= 0xDE)) return static_cast<char>(u + 32);
  return c;
}

inline std::string to_upper_latin1(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper_latin1(c);
  return out;
}

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower_latin1(a[i]) != lower_latin1(b[i])) return false;
  return true;
}

}  // namespace screenfile
