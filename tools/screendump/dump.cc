/*
 * Writes a readable listing of an open screen data file, section by section as the options ask.
 * dump_file prints the header, then walks the directory tree, and that walk also gathers the
 * inodes for the next section. Screens and pictures are found through their own directories
 * instead. A screen is printed by print_window and print_children calling each other, with depth
 * setting the indentation. Errors go into the listing as text, and the work moves on to the next
 * entry where it can.
 */
#include "tools/screendump/dump.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include "raidgui/screenfile/class_tables.h"
#include "raidgui/screenfile/records.h"
#include "raidgui/screenfile/stored_image.h"

namespace screendump {

using namespace screenfile;

namespace {

// Pads to four digits, but a larger value keeps all of its digits: 5 gives 0x0005 and 0x12345
// gives 0x12345.
std::string hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

std::string time_text(uint32_t t) {
  const time_t when = static_cast<time_t>(t);
  struct tm utc {};
  char buf[32];
  // Uses UTC rather than local time, so the listing does not depend on the machine's time zone;
  // 1600000000 gives 2020-09-13 12:26:40 UTC.
  gmtime_r(&when, &utc);
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return buf;
}

std::string pad(int depth) {
  return std::string(static_cast<size_t>(depth) * 2, ' ');
}

// State of one walk over the tree. shown_directories must already hold the starting directory's
// inode, or a link back to it would be followed once more. inodes is keyed by number, so a file
// with several names is kept once and the later listing comes out in ascending order.
struct TreeWalk {
  UI_DATA_FILE& file;
  std::ostream& out;
  std::set<uint32_t> shown_directories;
  std::map<uint32_t, DATA_INODE> inodes;

  void directory(const std::string& path, int depth) {
    std::vector<DATA_DIRECTORY_ENTRY> entries;
    // The error is kept until after the loop, so entries delivered before a failure are still
    // printed.
    const int error = list_directory(file, path, entries);
    for (const DATA_DIRECTORY_ENTRY& e : entries) {
      if (e.name == "." || e.name == "..") continue;
      out << pad(depth) << quoted(e.name) << "  inode " << e.inode_number << ", id " << e.object_id;
      // The tilde separates path components, so a name that contains one would be split and could
      // not be opened as a single entry.
      if (e.name.find('~') != std::string::npos) {
        out << ", not reachable by path\n";
        continue;
      }
      // The root path is itself the separator: "~" and "A" give "~A", while "~A" and "B" give
      // "~A~B".
      const std::string child = (path == "~" ? path : path + "~") + e.name;
      UI_DATA_OBJECT object(&file, child.c_str(), 0, kModeRead);
      if (object.error != 0) {
        out << ", error " << object.error << "\n";
        continue;
      }
      inodes[object.inode_number()] = *object.inode();
      // The number is inserted before descending, so a link to a directory still being walked is
      // caught too and the recursion ends.
      if (!object.is_directory()) {
        out << ", " << object.size() << " bytes\n";
      } else if (!shown_directories.insert(object.inode_number()).second) {
        out << ", directory shown above\n";
      } else {
        out << ", directory\n";
        directory(child, depth + 1);
      }
    }
    if (error != 0) out << pad(depth) << "(reading " << path << " stopped: error " << error << ")\n";
  }
};

// Prints the fields shared by the object records and leaves the line open for the caller to add
// its own. Numbers that are zero and names that are absent are left out, but a name that is
// present and empty still prints as "". Bit 0x40 of the flags selects the unit shown for the
// region.
void print_object(const WINDOW_OBJECT_RECORD& r, std::ostream& out) {
  out << " " << quoted(r.string_id);
  if (r.number_id) out << " #" << r.number_id;
  out << " region (" << r.region.left << "," << r.region.top << "," << r.region.right << "," << r.region.bottom << ")"
      << ((r.flags & 0x40) ? " mini-cells" : " cells") << " flags " << hex(r.flags);
  if (r.advanced_flags) out << " advanced " << hex(r.advanced_flags);
  if (r.help_context) out << " help " << r.help_context;
  if (r.user_word1 || r.user_word2) out << " words " << r.user_word1 << "," << r.user_word2;
  if (r.user_pointer_name) out << " user-pointer " << quoted(r.user_pointer_name);
  if (r.user_function_name) out << " user-function " << quoted(r.user_function_name);
}

void print_picture_note(const std::optional<std::string>& name, const std::optional<STORED_IMAGE>& image, int error,
                        std::ostream& out) {
  // Without a name there is no picture to report, so the error value is not printed either.
  if (!name) return;
  out << " picture " << quoted(name);
  if (image)
    out << " (" << image->width << "x" << image->height << ")";
  else
    out << " (error " << error << ")";
}

void print_window(const WINDOW_RECORD& w, int depth, std::ostream& out);

// Prints one line per child, followed by whatever it contains. Each branch has to end its own
// line, and must do so before it prints a nested window or further children, which begin new lines
// at depth + 1.
void print_children(const std::vector<STORED_CHILD>& children, int depth, std::ostream& out) {
  for (const STORED_CHILD& c : children) {
    const ObjectClassRow* row = find_object_class(c.class_id);
    out << pad(depth) << (row ? row->name : "?");
    if (c.load_failed) out << " [load failed]";
    std::visit(
        [&](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, TITLE_RECORD>) {
            out << " " << quoted(r.text) << "\n";
          } else if constexpr (std::is_same_v<R, SYSTEM_BUTTON_RECORD>) {
            out << " system-flags " << hex(r.system_flags) << "\n";
            if (r.menu) print_window(*r.menu, depth + 1, out);
          } else if constexpr (std::is_same_v<R, BUTTON_RECORD>) {
            print_object(r.object, out);
            out << " button-flags " << hex(r.button_flags) << " value " << r.value << " depth " << r.depth << " text "
                << quoted(r.text);
            print_picture_note(r.picture_name, r.picture, r.picture_error, out);
            out << "\n";
          } else if constexpr (std::is_same_v<R, POP_UP_ITEM_RECORD> || std::is_same_v<R, PULL_DOWN_ITEM_RECORD>) {
            print_object(r.button.object, out);
            out << " button-flags " << hex(r.button.button_flags) << " value " << r.button.value << " text "
                << quoted(r.button.text);
            if constexpr (std::is_same_v<R, POP_UP_ITEM_RECORD>) out << " menu-flags " << hex(r.menu_flags);
            out << "\n";
            print_window(r.menu, depth + 1, out);
          } else if constexpr (std::is_same_v<R, STRING_RECORD>) {
            print_object(r.object, out);
            out << " string-flags " << hex(r.string_flags) << " max " << r.max_length << " text " << quoted(r.text)
                << "\n";
          } else if constexpr (std::is_same_v<R, DATE_RECORD>) {
            print_object(r.string.object, out);
            out << " max " << r.string.max_length << " text " << quoted(r.string.text) << " date-flags "
                << hex(r.date_flags) << " range " << quoted(r.range) << "\n";
          } else if constexpr (std::is_same_v<R, ICON_RECORD>) {
            print_object(r.object, out);
            out << " icon-flags " << hex(r.icon_flags) << " title " << quoted(r.title);
            print_picture_note(r.icon_name, r.icon, r.icon_error, out);
            out << "\n";
          } else if constexpr (std::is_same_v<R, PROMPT_RECORD>) {
            print_object(r.object, out);
            out << " text " << quoted(r.text) << "\n";
          } else if constexpr (std::is_same_v<R, TEXT_RECORD>) {
            print_object(r.object, out);
            out << " max " << r.max_length << " window-flags " << hex(r.window_flags) << " text " << quoted(r.text)
                << "\n";
            print_children(r.children, depth + 1, out);
          } else if constexpr (std::is_same_v<R, SCROLL_BAR_RECORD>) {
            print_object(r.object, out);
            out << " scroll-flags " << hex(r.scroll_flags) << " range " << r.minimum << ".." << r.maximum << " current "
                << r.current << "\n";
          } else if constexpr (std::is_same_v<R, GROUP_RECORD>) {
            out << " text " << quoted(r.text) << "\n";
            print_window(r.window, depth + 1, out);
          } else if constexpr (std::is_same_v<R, COMBO_BOX_RECORD>) {
            print_object(r.object, out);
            out << "\n";
            print_window(r.list, depth + 1, out);
          } else if constexpr (std::is_same_v<R, WINDOW_RECORD>) {
            out << "\n";
            print_window(r, depth + 1, out);
          } else {
            out << "\n";
          }
        },
        c.record);
  }
}

// Children are printed even when the window is marked as failed, so whatever was read before the
// failure is still shown.
void print_window(const WINDOW_RECORD& w, int depth, std::ostream& out) {
  out << pad(depth) << "window";
  print_object(w.object, out);
  out << " window-flags " << hex(w.window_flags);
  if (w.compare_function_name) out << " compare " << quoted(w.compare_function_name);
  if (w.load_failed) out << " [load failed]";
  out << "\n";
  print_children(w.children, depth + 1, out);
}

void print_pictures(UI_DATA_FILE& file, const char* directory, int object_id, bool pixels, std::ostream& out) {
  std::vector<DATA_DIRECTORY_ENTRY> entries;
  // Gives up silently only if nothing was listed; entries read before an error are still shown.
  if (list_directory(file, directory, entries) != 0 && entries.empty()) return;
  out << "pictures in " << directory << ":\n";
  for (const DATA_DIRECTORY_ENTRY& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    STORED_IMAGE image;
    const int error = read_stored_image(file, directory, e.name, object_id, image);
    out << "  " << quoted(e.name);
    if (error != 0) {
      out << " error " << error << "\n";
      continue;
    }
    out << " " << image.width << "x" << image.height << "\n";
    if (!pixels) continue;
    for (int y = 0; y < image.height; ++y) {
      out << "    ";
      for (int x = 0; x < image.width; ++x) {
        // Pixels are stored row by row from the top: in an image 2 wide, x 1 of row 1 is element
        // 3.
        const uint8_t p = image.pixels[static_cast<size_t>(y * image.width + x)];
        // Transparency is tested first, so it shows as a dot whatever its number; other values
        // from 16 up have no single hex digit and show as a question mark.
        out << (p == kTransparentPixel ? '.' : p < 16 ? "0123456789ABCDEF"[p] : '?');
      }
      out << "\n";
    }
  }
}

}  // namespace

std::string quoted(const std::optional<std::string>& text) {
  if (!text) return "-";
  std::string out = "\"";
  for (char ch : *text) {
    // Plain char may be signed, and bytes from 0x80 up would then be negative and pass the c <
    // 0x20 test.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      // The newline format has no conversion, so printf ignores the extra argument c.
      std::snprintf(buf, sizeof buf, c == '\n' ? "\\n" : "\\x%02X", c);
      out += buf;
    } else if (c >= 0x80) {  // Latin-1 to UTF-8
      // The top two bits go into the first byte and the low six into the second: 0xE9 becomes 0xC3
      // 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

void dump_file(UI_DATA_FILE& file, const DumpOptions& options, std::ostream& out) {
  if (file.error != 0) {
    out << "the file cannot be read: error " << file.error << "\n";
    return;
  }
  const DATA_FILE_HEADER& h = file.header();
  out << "version " << int(h.major_version) << "." << int(h.minor_version) << ", created " << time_text(h.create_time)
      << ", modified " << time_text(h.modify_time) << ", first free inode "
      << ((uint32_t(h.free_inode_high) << 16) | h.free_inode_low) << "\n";

  // A stream without a buffer discards what is written to it. The walk runs even when the tree is
  // not wanted, because the inode section depends on what it collects.
  std::ostream null_stream(nullptr);
  TreeWalk walk{file, options.tree ? out : null_stream, {0}, {}};
  // The walk records only the entries it finds below a directory and skips "." and "..", so the
  // root's inode is added here.
  if (file.current_directory()) walk.inodes[0] = *file.current_directory()->inode();
  walk.out << "~  inode 0, directory\n";
  walk.directory("~", 1);

  if (options.inodes) {
    out << "inodes:\n";
    for (const auto& [number, inode] : walk.inodes) {
      out << "  " << number << ": " << inode.size << " bytes, "
          << ((inode.link_count & kDirectoryBit) ? "directory, " : "") << (inode.link_count & kLinkCountMask)
          << " links, blocks";
      // Stops at the blocks the size calls for: an empty object lists none, and one byte more than
      // a block lists two. Blocks beyond the direct ones are represented only by their indirect
      // block numbers.
      for (uint32_t k = 0; k < kDirectBlocks && k * kBlockSize < inode.size; ++k) out << " " << inode.direct[k];
      if (inode.single_indirect) out << ", single-indirect " << inode.single_indirect;
      if (inode.double_indirect) out << ", double-indirect " << inode.double_indirect;
      out << "\n";
    }
  }

  if (options.screens) {
    std::vector<std::string> names = options.only;
    if (names.empty()) {
      std::vector<DATA_DIRECTORY_ENTRY> entries;
      list_directory(file, kScreenDirectory, entries);
      for (const DATA_DIRECTORY_ENTRY& e : entries)
        if (e.name != "." && e.name != "..") names.push_back(e.name);
    }
    for (const std::string& name : names) {
      // Names are joined to the screen directory unchecked against its listing, so a requested
      // name that does not exist is reported below as an open error.
      const STORED_SCREEN s = read_screen(file, (std::string(kScreenDirectory) + "~" + name).c_str());
      out << "screen " << quoted(name) << ": ratios " << s.ratios.x_numerator << "/" << s.ratios.x_denominator << " "
          << s.ratios.y_numerator << "/" << s.ratios.y_denominator << "\n";
      if (s.failure == LoadFailure::no_screen) {
        out << "  cannot be opened: error " << s.error << "\n";
        continue;
      }
      // The window is printed before the failure is examined, so a damaged screen shows its
      // readable part first and then where reading stopped.
      print_window(s.window, 1, out);
      if (s.failure != LoadFailure::none) {
        out << "  reading stopped at byte " << s.failure_position << ": " << load_failure_name(s.failure);
        if (s.failure == LoadFailure::unknown_class) out << " " << s.failure_class_id;
        if (s.error) out << " (error " << s.error << ")";
        out << "\n";
      }
    }
  }

  if (options.pictures) {
    print_pictures(file, kBitmapDirectory, kBitmapObjectId, options.pixels, out);
    print_pictures(file, kIconDirectory, kIconObjectId, options.pixels, out);
  }
}

}  // namespace screendump
