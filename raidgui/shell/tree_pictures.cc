#include "raidgui/shell/tree_pictures.h"

#include <charconv>
#include <cstring>

#include "platform/kit/button.h"

namespace kest::console {

const char* program_picture_name(int number) {
  for (const PROGRAM_PICTURE& p : PROGRAM_PICTURES) {
    if (p.number == number) return p.name;
  }
  return nullptr;
}

bool program_resource_loader(HINSTANCE, const char* name, UI_PICTURE& picture) {
  if (!name || !kitPictureLoader) return false;
  if (name[0] != '#') return kitPictureLoader(name, false, picture);
  int number = 0;
  const char* end = name + std::strlen(name);
  const auto [at, error] = std::from_chars(name + 1, end, number);
  if (error != std::errc() || at != end) return false;
  const char* stored = program_picture_name(number);
  return stored && kitPictureLoader(stored, false, picture);
}

void install_program_pictures() {
  kitResourceLoader = program_resource_loader;
}

}  // namespace kest::console
