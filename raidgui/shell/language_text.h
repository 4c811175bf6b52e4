// Numbered texts of the console's language library (language.so, loaded with LoadLibraryA) and their use as printf
// formats. A text is cut to the console's 127-character text buffer unless the caller asks for another limit; a
// library that is not loaded, or a number it does not hold, gives an empty text.
//
// Texts used as formats come from a file a translator edits, so a text is used as a format only when its conversions
// take exactly the arguments given (int: d or i, char: c, const char*: s; flags, width and precision allowed, '*' not).
// Any other text is given as it stands: a wrong translation shows a wrong line and never reads a wrong argument.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/win32/resource_library.h"

namespace kest::console {

inline constexpr size_t LANGUAGE_TEXT_MAX = 127;

std::string language_text(HMODULE language, UINT id, size_t max = LANGUAGE_TEXT_MAX);

// The conversions of a printf format in order, joined by commas ("s,d"), each with its length modifier; "%%" is none.
std::string format_conversions(std::string_view format);

namespace detail {
template <class T>
constexpr const char* conversion_of() {
  if constexpr (std::is_same_v<T, int>) {
    return "d";
  } else if constexpr (std::is_same_v<T, char>) {
    return "c";
  } else {
    static_assert(std::is_same_v<T, const char*>, "texts are formatted with int, char or const char*");
    return "s";
  }
}
// A conversion list as format_conversions gives it, with "i" read as "d".
std::string normalised(std::string conversions);
}  // namespace detail

// `format` with `args`, cut to `max` characters; `format` as it stands (cut) when its conversions do not match.
template <class... Args>
std::string format_checked(std::string_view format, size_t max, Args... args) {
  std::string wanted;
  ((wanted += (wanted.empty() ? "" : ","), wanted += detail::conversion_of<Args>()), ...);
  const std::string f(format);
  if (detail::normalised(format_conversions(f)) != wanted) return f.substr(0, max);
  std::vector<char> out(max + 1, '\0');
  if constexpr (sizeof...(Args) == 0) {
    std::string plain;  // only "%%" to undo
    for (size_t i = 0; i < f.size(); ++i) plain += f[i], i += f[i] == '%';
    return plain.substr(0, max);
  } else {
    std::snprintf(out.data(), out.size(), f.c_str(), args...);
  }
  return std::string(out.data());
}

// Text `id` used as a format with `args`, the result cut to `max` characters.
template <class... Args>
std::string format_language_text(HMODULE language, UINT id, size_t max, Args... args) {
  return format_checked(language_text(language, id, 1023), max, args...);
}

}  // namespace kest::console
