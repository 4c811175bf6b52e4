// The console's resource library of numbered texts, language.so in the program folder (KEST_HOME or the folder of
// the executable). Texts are fetched by number just before use, cut to TEXT_MAX characters as the console's one
// 128-character text buffer holds them. A library that is not loaded, or a number it does not hold, gives an empty
// text. Move-only; the library is freed with the object.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/win32/resource_library.h"

namespace kest::console {

inline constexpr size_t TEXT_MAX = 127;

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

  // Text `id` used as a printf format with `args`, the result cut to `max` characters. The texts' conversions match
  // what their callers pass (the language tests check it).
  template <class First, class... Rest>
  std::string format(UINT id, First first, Rest... rest) const {
    return format_max(TEXT_MAX, id, first, rest...);
  }
  template <class First, class... Rest>
  std::string format_max(size_t max, UINT id, First first, Rest... rest) const {
    const std::string f = text(id, 1023);
    char out[1024];
    std::snprintf(out, sizeof out, f.c_str(), first, rest...);
    std::string s(out);
    if (s.size() > max) s.resize(max);
    return s;
  }

 private:
  HMODULE module_ = nullptr;
};

}  // namespace kest::console
