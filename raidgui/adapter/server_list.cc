/*
 * Turns the text of the two list files into server names, entries and logos, and builds the entry
 * for this machine. The text functions share one line splitter, whose callback answers false to
 * stop early. Callers read the files themselves, from the paths given here, and pass the text in.
 */
#include "raidgui/adapter/server_list.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/files.h"

namespace kest::console {
namespace {

struct LogoRule {
  const char* word;
  const char* logo;
};
// The order decides: "Windows NT" holds both words and gets "NT", while "Windows 95" gets
// "WINDOWS".
constexpr LogoRule kLogos[] = {
    {"NT", "NT"}, {"Windows", "WINDOWS"}, {"OS2", "OS2"}, {"Novell", "NOVELL"}, {"BANYAN", "BANYAN"}};

// The local entry is made as a list line of this machine would read.
constexpr const char* kLocalSystemText = " Windows NT";

template <size_t N>
void copy_text(char (&out)[N], std::string_view text) {
  // One byte is kept for the terminator: a 40-character text in a 32-byte field is cut to 31.
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Splits a text into lines; each without its LF or CR LF.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  // An LF at the very end adds no empty line, but two LFs in a row do give one.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!f(line)) return;
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::filesystem::path regserv_path() {
  return win32::folder_path(win32::Folder::etc) / "regserv.dat";
}
std::filesystem::path servlist_path() {
  return win32::folder_path(win32::Folder::etc) / "servlist.dat";
}

const char* server_logo(std::string_view os_text) {
  for (const LogoRule& rule : kLogos)
    if (os_text.find(rule.word) != std::string_view::npos) return rule.logo;
  return DEFAULT_SERVER_LOGO;
}

SERVER_ENTRY parse_server_line(std::string_view line, uint32_t index) {
  SERVER_ENTRY entry;
  entry.index = index;
  // Without a blank, substr takes the whole line as the name.
  const size_t blank = line.find(' ');
  copy_text(entry.name, line.substr(0, blank));
  copy_text(entry.logo, blank == std::string_view::npos ? DEFAULT_SERVER_LOGO : server_logo(line.substr(blank + 1)));
  return entry;
}

std::vector<std::string> server_list_lines(std::string_view text) {
  std::vector<std::string> lines;
  for_each_line(text, [&](std::string_view line) {
    lines.emplace_back(line.substr(0, SERVER_LINE_MAX));
    return lines.size() < SERVER_LIST_MAX_LINES;
  });
  return lines;
}

std::optional<std::string> registration_server(std::string_view text) {
  std::optional<std::string> server;
  for_each_line(text, [&](std::string_view line) {
    line = line.substr(0, REGSERV_LINE_MAX);
    const size_t first = line.find_first_not_of(" \t");
    // strchr also matches the terminator of its own list, so a line starting with a NUL byte is
    // skipped too.
    if (first == std::string_view::npos || std::strchr("@#;", line[first]) != nullptr) return true;
    server = std::string(line.substr(first));
    return false;
  });
  return server;
}

SERVER_ENTRY local_server_entry() {
  char host[256] = {};
  std::string line;
  // If the call fails, the name is the suffix alone. Host "raid1" gives "RAID1(LOCAL) Windows NT",
  // which the parser splits at its first blank.
  if (::gethostname(host, sizeof host - 1) == 0) {
    line = host;
    for (char& c : line)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  line += LOCAL_SERVER_SUFFIX;
  line += kLocalSystemText;
  return parse_server_line(line, 0);
}

}  // namespace kest::console
