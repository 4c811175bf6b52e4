// reg_main: the server-list program the console starts in registration mode, for users without one of their own.
//
//   reg_main 3 hostname            writes servlist.dat: one line per known server, its name, a blank, its system text
//   reg_main 0 SERVER [TEXT...]    adds SERVER (with a text about its system, e.g. "Linux") to the known servers, or
//                                  gives a known one a new text
//
// The known servers are kept in regmain.lst beside servlist.dat (KEST_ROOT/System32/drivers/etc). Both files are
// replaced whole, never half-written. Exit status: 0 done (the console reads servlist.dat only then), 1 a file could
// not be read or written, 2 wrong arguments. The second word of mode 3 is the one the console passes and is not used.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/files.h"

namespace {

namespace win32 = kest::win32;

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr size_t kLineMax = 255;  // what the console reads of a line
constexpr mode_t kListMode = 0644;

int usage() {
  std::fprintf(stderr, "usage: reg_main 3 hostname | reg_main 0 SERVER [SYSTEM TEXT...]\n");
  return kUsage;
}

bool printable(std::string_view s, bool blanks_allowed) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || (!blanks_allowed && c == ' ')) return false;
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool write_lines(const std::filesystem::path& path, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  std::string error;
  if (!win32::replace_file(path, text, kListMode, &error)) {
    std::fprintf(stderr, "reg_main: %s\n", error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string mode = argv[1];
  std::string error;
  const std::filesystem::path etc = win32::ensure_folder(win32::Folder::etc, &error);
  if (etc.empty()) {
    std::fprintf(stderr, "reg_main: %s\n", error.c_str());
    return kFailed;
  }
  const std::filesystem::path known_path = etc / "regmain.lst";
  std::string text;
  bool missing = false;
  if (!win32::read_file(known_path, &text, &error, &missing) && !missing) {
    std::fprintf(stderr, "reg_main: %s\n", error.c_str());
    return kFailed;
  }
  std::vector<std::string> known = lines_of(text);

  if (mode == "3") {
    if (argc != 3) return usage();
    return write_lines(etc / "servlist.dat", known) ? 0 : kFailed;
  }
  if (mode != "0") return usage();
  const std::string server = argv[2];
  std::string system;
  for (int i = 3; i < argc; ++i) system += (i > 3 ? " " : "") + std::string(argv[i]);
  const std::string line = system.empty() ? server : server + " " + system;
  if (server.empty() || !printable(server, false) || !printable(system, true) || line.size() > kLineMax) {
    std::fprintf(stderr, "reg_main: a server name is one word of printable characters, its line at most %zu\n",
                 kLineMax);
    return kUsage;
  }
  bool replaced = false;
  for (auto& l : known) {
    if (l.substr(0, l.find(' ')) != server) continue;
    if (!system.empty()) l = line;  // a registration without a text keeps the one it had
    replaced = true;
  }
  if (!replaced) known.push_back(line);
  return write_lines(known_path, known) ? 0 : kFailed;
}
