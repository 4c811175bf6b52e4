#include "raidgui/shell/language_library.h"

#include <utility>
#include <vector>

namespace kest::console {

LanguageLibrary::LanguageLibrary(LanguageLibrary&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}

LanguageLibrary& LanguageLibrary::operator=(LanguageLibrary&& other) noexcept {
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
  HMODULE m = LoadLibraryA(file);
  if (!m) return false;
  if (module_) FreeLibrary(module_);
  module_ = m;
  return true;
}

std::string LanguageLibrary::text(UINT id, size_t max) const {
  if (!module_) return {};
  std::vector<char> buffer(max + 1, '\0');
  const int n = LoadStringA(module_, id, buffer.data(), static_cast<int>(buffer.size()));
  return std::string(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace kest::console
