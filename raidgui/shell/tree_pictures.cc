#include "raidgui/shell/tree_pictures.h"

#include <charconv>
#include <cstring>
#include <map>

#include "platform/kit/button.h"

namespace kest::console {
namespace {

// The numbered pictures once read: the trees ask for a row's picture each time they draw it, and reading it from the
// screen file again each time would cost more than everything else a repaint does. Emptied when the loader is
// installed again (the screen file may have changed).
std::map<int, UI_PICTURE>& loaded_pictures() {
  static std::map<int, UI_PICTURE> pictures;
  return pictures;
}

}  // namespace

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
  auto& loaded = loaded_pictures();
  if (const auto it = loaded.find(number); it != loaded.end()) {
    picture = it->second;
    return true;
  }
  const char* stored = program_picture_name(number);
  if (!stored || !kitPictureLoader(stored, false, picture)) return false;
  loaded.emplace(number, picture);
  return true;
}

void install_program_pictures() {
  loaded_pictures().clear();
  kitResourceLoader = program_resource_loader;
}

}  // namespace kest::console
