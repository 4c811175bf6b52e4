/*
 * Turns screen and picture files into the bytes of one data file, and reads a written one back.
 * compile_screen_file loads the inputs into maps keyed by name, makes the three directories, then
 * adds screens, bitmaps and icons in that order. The sorted order of the maps decides which inode
 * each object gets, and so fixes the layout. The first failure ends the compile with a reason in
 * error and no bytes. verify_screen_file works apart from this, opening a file by its path through
 * the reader.
 */
#include "tools/screenc/compile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "raidgui/screenfile/records.h"
#include "tools/screenc/data_file_writer.h"
#include "tools/screenc/record_writer.h"
#include "tools/screenc/screen_json.h"
#include "tools/screenc/xpm.h"

namespace screenc {

using namespace screenfile;

namespace {

// Binary mode keeps the bytes unchanged on platforms that translate line ends. An empty file gives
// an empty string, not an error, so judging it is left to the parser.
std::optional<std::string> read_text_file(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Pictures named by the buttons and icons under a window, with the directory each is looked for in.
void pictures_named(const WINDOW_RECORD& window, std::set<std::pair<std::string, std::string>>& names) {
  for_each_child(window, [&names](const STORED_CHILD& child, int) {
    const BUTTON_RECORD* button = std::get_if<BUTTON_RECORD>(&child.record);
    // Pop-up and pull-down items hold their button inside a larger record, so the lookup of a
    // plain button misses them and the inner one is taken here.
    if (const auto* p = std::get_if<POP_UP_ITEM_RECORD>(&child.record)) button = &p->button;
    if (const auto* p = std::get_if<PULL_DOWN_ITEM_RECORD>(&child.record)) button = &p->button;
    if (button && button->picture_name) names.insert({kBitmapDirectory, *button->picture_name});
    if (const auto* icon = std::get_if<ICON_RECORD>(&child.record); icon && icon->icon_name)
      names.insert({kIconDirectory, *icon->icon_name});
  });
}

// Name → encoded picture, for one picture directory.
bool load_pictures(const std::vector<std::string>& files, std::map<std::string, std::vector<uint8_t>>& out,
                   std::string& error) {
  for (const std::string& file : files) {
    const auto text = read_text_file(file, error);
    if (!text) return false;
    std::string why;
    const auto image = parse_xpm(*text, why);
    const auto bytes = image ? encode_image(*image, why) : std::nullopt;
    if (!bytes) {
      error = file + ": " + why;
      return false;
    }
    // Only the last extension is dropped: "art/OK.xpm" is stored as "OK". Files of the same name
    // in two folders therefore collide, and emplace reports false without replacing the first.
    const std::string name = std::filesystem::path(file).stem().string();
    if (!out.emplace(name, *bytes).second) {
      error = file + ": a picture named '" + name + "' is already there";
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> compile_screen_file(const CompileInput& input, std::string& error) {
  std::map<std::string, ScreenSource> screens;
  for (const std::string& file : input.screens) {
    const auto text = read_text_file(file, error);
    if (!text) return std::nullopt;
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value, tested
    // for below.
    const nlohmann::json json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded()) {
      error = file + ": not valid JSON";
      return std::nullopt;
    }
    std::string why;
    auto screen = screen_from_json(json, why);
    if (!screen) {
      error = file + ": " + why;
      return std::nullopt;
    }
    // Copied first, because the screen is moved into the map while the key and the message below
    // still need the name.
    const std::string name = screen->name;
    if (!screens.emplace(name, std::move(*screen)).second) {
      error = file + ": a screen named '" + name + "' is already there";
      return std::nullopt;
    }
  }
  std::map<std::string, std::vector<uint8_t>> bitmaps, icons;
  if (!load_pictures(input.bitmaps, bitmaps, error) || !load_pictures(input.icons, icons, error)) return std::nullopt;

  DataFileWriter writer(input.time_stamp);
  // The constants carry the leading '~' that find_directory wants and check_name refuses, so
  // substr(1) drops it for the new names. In a fresh writer the directories take inodes 1, 2 and 3
  // after the root's 0, and the first screen gets 4.
  const std::string windows = kScreenDirectory, bitmap_dir = kBitmapDirectory, icon_dir = kIconDirectory;
  writer.make_directory("~", windows.substr(1));
  writer.make_directory("~", bitmap_dir.substr(1));
  writer.make_directory("~", icon_dir.substr(1));
  for (const auto& [name, screen] : screens) {
    // A set, so a picture named by several buttons is looked up once; dir tells which of the two
    // maps must hold it.
    std::set<std::pair<std::string, std::string>> pictures;
    pictures_named(screen.window, pictures);
    for (const auto& [dir, picture] : pictures) {
      if (!(dir == bitmap_dir ? bitmaps : icons).count(picture)) {
        error = "screen " + name + " names the picture '" + picture + "', which is not among the " +
                (dir == bitmap_dir ? "bitmaps" : "icons");
        return std::nullopt;
      }
    }
    std::string why;
    auto bytes = encode_screen(screen.ratios, screen.window, why);
    if (!bytes) {
      // The reason already opens with the window's string id, so only the word goes in front.
      error = "screen " + why;
      return std::nullopt;
    }
    if (!writer.add_object(windows, name, kScreenObjectId, std::move(*bytes))) {
      error = "screen " + name + ": " + writer.error();
      return std::nullopt;
    }
  }
  for (const auto& [name, bytes] : bitmaps) {
    if (!writer.add_object(bitmap_dir, name, kBitmapObjectId, bytes)) {
      error = "bitmap " + writer.error();
      return std::nullopt;
    }
  }
  for (const auto& [name, bytes] : icons) {
    if (!writer.add_object(icon_dir, name, kIconObjectId, bytes)) {
      error = "icon " + writer.error();
      return std::nullopt;
    }
  }
  auto image = writer.build();
  if (!image) error = writer.error();
  return image;
}

bool verify_screen_file(const std::string& path, std::string& error) {
  UI_DATA_FILE file(path.c_str(), kModeRead);
  if (file.error != 0) {
    error = path + ": the reader refuses it (error " + std::to_string(file.error) + ")";
    return false;
  }
  std::vector<DATA_DIRECTORY_ENTRY> entries;
  if (list_directory(file, kScreenDirectory, entries) != 0) {
    error = path + ": no readable screen directory";
    return false;
  }
  for (const DATA_DIRECTORY_ENTRY& entry : entries) {
    // The writer puts these two at the head of each directory; they lead to directories, not
    // screens.
    if (entry.name == "." || entry.name == "..") continue;
    const STORED_SCREEN screen = read_screen(file, (std::string(kScreenDirectory) + "~" + entry.name).c_str());
    if (screen.failure != LoadFailure::none) {
      error = "screen " + entry.name + " does not load: " + load_failure_name(screen.failure);
      return false;
    }
    std::string bad;
    for_each_child(screen.window, [&bad](const STORED_CHILD& child, int) {
      const auto* button = std::get_if<BUTTON_RECORD>(&child.record);
      const auto* icon = std::get_if<ICON_RECORD>(&child.record);
      if (button && button->picture_error != 0) bad = *button->picture_name;
      if (icon && icon->icon_error != 0) bad = *icon->icon_name;
    });
    if (!bad.empty()) {
      error = "screen " + entry.name + ": the picture '" + bad + "' does not load";
      return false;
    }
  }
  return true;
}

}  // namespace screenc
