// Feeds arbitrary bytes to the screen-file reader as a whole disk file: the directory tree is walked, and every
// screen in "~UIW_WINDOW" is decoded with its pictures and built into kit objects, by name and as a nested record.
// Nothing may crash, read outside its buffers, overflow or loop, and a screen is marked exactly when it failed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "raidgui/screenfile/loader.h"
#include "raidgui/screenfile/records.h"

namespace {

int memory_file() {
  static const int fd = memfd_create("screenfile-fuzz", 0);
  return fd;
}

void walk(UI_DATA_FILE& file, const std::string& path, std::set<uint32_t>& seen, int depth) {
  std::vector<DATA_DIRECTORY_ENTRY> entries;
  screenfile::list_directory(file, path, entries);
  for (const DATA_DIRECTORY_ENTRY& e : entries) {
    if (e.name == "." || e.name == ".." || e.name.find('~') != std::string::npos || depth > 8) continue;
    const std::string child = (path == "~" ? path : path + "~") + e.name;
    UI_DATA_OBJECT object(&file, child.c_str(), 0, screenfile::kModeRead);
    if (object.error != 0) continue;
    if (object.is_directory()) {
      if (seen.insert(object.inode_number()).second) walk(file, child, seen, depth + 1);
    } else {
      std::vector<uint8_t> bytes(object.size() < 70000 ? object.size() : 70000);
      object.ReadArray(bytes.data(), 1, static_cast<int>(bytes.size()));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool hooks = (screenfile::install_kit_hooks(nullptr), true);
  (void)hooks;
  const int fd = memory_file();
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  UI_DATA_FILE file(path.c_str(), screenfile::kModeRead);
  if (file.error != 0) return 0;

  std::set<uint32_t> seen{0};
  walk(file, "~", seen, 0);

  std::vector<DATA_DIRECTORY_ENTRY> screens;
  screenfile::list_directory(file, screenfile::kScreenDirectory, screens);
  for (const DATA_DIRECTORY_ENTRY& e : screens) {
    if (e.name == "." || e.name == "..") continue;
    const STORED_SCREEN s = screenfile::read_screen(file, (std::string("~UIW_WINDOW~") + e.name).c_str());
    if (s.failure == screenfile::LoadFailure::none && s.window.load_failed) std::abort();
    UIW_WINDOW loaded;
    const bool ok = screenfile::load_window(&loaded, (std::string("~UIW_WINDOW~") + e.name).c_str(), &file);
    if (ok != (s.failure == screenfile::LoadFailure::none) || ok == bool(loaded.status & WOS_READ_ERROR)) std::abort();

    UI_DATA_OBJECT object(&file, (std::string("~UIW_WINDOW~") + e.name).c_str(), 0, screenfile::kModeRead);
    uint32_t ratio = 0;
    for (int i = 0; i < 4; ++i) object.ReadU32(ratio);
    UIW_WINDOW nested(nullptr, &file, &object);
  }
  return 0;
}
