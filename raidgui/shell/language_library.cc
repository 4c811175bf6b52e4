/*
 * Owns one loaded text library, copies numbered texts out of it, and reduces printf formats to a
 * list of their conversions. format_checked compares that list, after normalised, with the
 * argument types before a text reaches snprintf.
 */
#include "raidgui/shell/language_library.h"

#include <utility>
#include <vector>

namespace kest::console {

LanguageLibrary::LanguageLibrary(LanguageLibrary&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}

LanguageLibrary& LanguageLibrary::operator=(LanguageLibrary&& other) noexcept {
  // Moving an object onto itself must not free the module it keeps.
  if (this != &other) {
    if (module_) FreeLibrary(module_);
    module_ = std::exchange(other.module_, nullptr);
  }
  return *this;
}

LanguageLibrary::~LanguageLibrary() {
  if (module_) FreeLibrary(module_);
}

bool LanguageLibrary::open(const char* file) {
  // The new library is loaded before the old one is freed, so a failed open keeps the current
  // texts.
  HMODULE m = LoadLibraryA(file);
  if (!m) return false;
  if (module_) FreeLibrary(module_);
  module_ = m;
  return true;
}

std::string LanguageLibrary::text(UINT id, size_t max) const {
  if (!module_) return {};
  // One character more than max, for the terminator LoadStringA writes.
  std::vector<char> buffer(max + 1, '\0');
  const int n = LoadStringA(module_, id, buffer.data(), static_cast<int>(buffer.size()));
  return std::string(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

// For example "%-5ld of %s%%" gives "ld,s".
std::string format_conversions(std::string_view format) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (++i < format.size() && format[i] == '%') continue;
    while (i < format.size() && std::string_view("-+ #0123456789.*").find(format[i]) != std::string_view::npos) {
      if (format[i] == '*') return "*";  // a width or precision taken from the arguments: never matches
      ++i;
    }
    std::string conversion;
    while (i < format.size() && std::string_view("hlLqjzt").find(format[i]) != std::string_view::npos)
      conversion += format[i++];
    if (i < format.size()) conversion += format[i];
    if (!out.empty()) out += ',';
    // A format that ends inside a conversion yields "%" or a bare length modifier, which matches
    // no argument type.
    out += conversion.empty() ? "%" : conversion;
  }
  return out;
}

namespace detail {

std::string normalised(std::string conversions) {
  for (size_t i = 0; i < conversions.size(); ++i) {
    // Only a whole entry is changed: "i,li" becomes "d,li", so a long still differs from an int.
    const bool alone =
        (i == 0 || conversions[i - 1] == ',') && (i + 1 == conversions.size() || conversions[i + 1] == ',');
    if (alone && conversions[i] == 'i') conversions[i] = 'd';
  }
  return conversions;
}

}  // namespace detail

}  // namespace kest::console
