// Feeds arbitrary bytes to the screen-file reader as a whole disk file: every screen in "~UIW_WINDOW" is decoded with
// its pictures, and the directory tree is walked. Nothing may crash, read outside its buffers or loop.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "raidgui/screenfile/records.h"
#include "raidgui/screenfile/region.h"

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
    screenfile::DisplayMetrics d;
    d.width = 1024, d.height = 768, d.cell_width = 8, d.cell_height = 20, d.ratios = s.ratios;
    screenfile::Region r = s.window.object.region;
    screenfile::RegionState state{s.window.object.flags, false, false};
    screenfile::resolve_region(r, state, true, d);
  }
  return 0;
}
