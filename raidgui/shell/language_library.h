// The console's resource library of numbered texts, language.so in the program folder (KEST_HOME or the folder of
// the executable). Texts are fetched by number just before use, cut to TEXT_MAX characters as the console's one
// 128-character text buffer holds them. A library that is not loaded, or a number it does not hold, gives an empty
// text. Move-only; the library is freed with the object.
//
// Texts used as printf formats come from a file a translator edits, so a text is used as a format only when its
// conversions take exactly the arguments given (int: d or i, char: c, const char*: s; flags, width and precision
// allowed, '*' not). Any other text is given as it stands: a wrong translation shows a wrong line and never reads a
// wrong argument.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/win32/resource_library.h"

namespace kest::console {

inline constexpr size_t TEXT_MAX = 127;
// How much of a text used as a format is read: the format is cut after it is filled in, not before.
inline constexpr size_t FORMAT_TEXT_MAX = 1023;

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
  if constexpr (sizeof...(Args) == 0) {
    std::string plain;  // only "%%" to undo
    for (size_t i = 0; i < f.size(); ++i) plain += f[i], i += f[i] == '%';
    return plain.substr(0, max);
  } else {
    std::vector<char> out(max + 1, '\0');
    std::snprintf(out.data(), out.size(), f.c_str(), args...);
    return std::string(out.data());
  }
}

class LanguageLibrary {
 public:
  LanguageLibrary() = default;
  LanguageLibrary(LanguageLibrary&& other) noexcept;
  LanguageLibrary& operator=(LanguageLibrary&& other) noexcept;
  LanguageLibrary(const LanguageLibrary&) = delete;
  LanguageLibrary& operator=(const LanguageLibrary&) = delete;
  ~LanguageLibrary();

  // Loads the library (a name without a slash from the program folder, a path as it is); false when it cannot be
  // loaded (LoadLibraryA has said why on stderr).
  bool open(const char* file = "language.so");
  bool loaded() const { return module_ != nullptr; }
  HMODULE module() const { return module_; }

  // Text `id`, at most `max` characters.
  std::string text(UINT id, size_t max = TEXT_MAX) const;

  // Text `id` used as a format with `args` (format_checked), the result cut to TEXT_MAX or `max` characters.
  template <class... Args>
  std::string format(UINT id, Args... args) const {
    return format_max(TEXT_MAX, id, args...);
  }
  template <class... Args>
  std::string format_max(size_t max, UINT id, Args... args) const {
    return format_checked(text(id, FORMAT_TEXT_MAX), max, args...);
  }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace kest::console
