// Letter case of 8-bit (Latin-1) text: the one rule by which the suite compares names without regard to case, Win32
// names (registry keys and values, event sources, services) and the console's names (screen, control and function
// names of the screen data file, window class names) alike. A-Z and the Latin-1 capitals 0xC0-0xD6 and 0xD8-0xDE pair
// with the small letters 0x20 above them; every other byte, 0xD7, 0xDF, 0xF7 and 0xFF included, has no other case.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace kest::win32 {

inline constexpr char lower_latin1(char c) {
  const auto u = static_cast<unsigned char>(c);
  const bool capital = (u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xD6) || (u >= 0xD8 && u <= 0xDE);
  return capital ? static_cast<char>(u + 0x20) : c;
}

inline constexpr char upper_latin1(char c) {
  const auto u = static_cast<unsigned char>(c);
  const bool small = (u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xF6) || (u >= 0xF8 && u <= 0xFE);
  return small ? static_cast<char>(u - 0x20) : c;
}

inline std::string lower_case(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower_latin1);
  return out;
}

inline std::string upper_case(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), upper_latin1);
  return out;
}

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_latin1(x) == lower_latin1(y); });
}

// <0, 0 or >0 as the first byte that differs after folding (compared unsigned) orders the two; a text that is the
// start of the other comes first.
inline int compare_ignoring_case(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = static_cast<unsigned char>(lower_latin1(a[i])), y = static_cast<unsigned char>(lower_latin1(b[i]));
    if (x != y) return x - y;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

inline bool less_ignoring_case(std::string_view a, std::string_view b) {
  return compare_ignoring_case(a, b) < 0;
}

}  // namespace kest::win32
