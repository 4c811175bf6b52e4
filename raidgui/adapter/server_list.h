// The server list of the console and the two files it comes from, both in KEST_ROOT/System32/drivers/etc:
// - regserv.dat, written outside the suite: lines of up to 1,024 characters; leading blanks and tabs are skipped; an
//   empty line or one starting with '@', '#' or ';' is a comment; the first other line names the registration server.
// - servlist.dat, written by reg_main: one server per line, its name up to the first blank and then free text about
//   its system, which picks the logo (the first of "NT", "Windows", "OS2", "Novell", "BANYAN" found in it, by case;
//   none, or no blank: "DEF_SERVER_LOGO"). At most 20 lines are read, each cut to 255 characters; a line end (LF or
//   CR LF) is removed. An empty line gives an entry with an empty name, which ends the list for readers that stop
//   there.
// SERVER_ENTRY keeps its fixed layout (292 bytes): other parts of the console copy whole entries and lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kest::console {

struct SERVER_ENTRY {
  char name[256] = {};  // NUL-terminated, at most 255 characters
  uint32_t index = 0;   // position in the list it was built in
  char logo[32] = {};   // "NT", "WINDOWS", "OS2", "NOVELL", "BANYAN" or "DEF_SERVER_LOGO"
};
static_assert(sizeof(SERVER_ENTRY) == 292);

inline constexpr size_t SERVER_LIST_MAX_LINES = 20;
inline constexpr size_t SERVER_LINE_MAX = 255;
inline constexpr size_t REGSERV_LINE_MAX = 1024;
inline constexpr const char* DEFAULT_SERVER_LOGO = "DEF_SERVER_LOGO";
inline constexpr const char* LOCAL_SERVER_SUFFIX = "(LOCAL)";

std::filesystem::path regserv_path();
std::filesystem::path servlist_path();

// The logo of a server's system text.
const char* server_logo(std::string_view os_text);
// One list line as an entry at `index`.
SERVER_ENTRY parse_server_line(std::string_view line, uint32_t index);
// The lines of a server-list text as read from servlist.dat.
std::vector<std::string> server_list_lines(std::string_view text);
// The registration server a regserv.dat text names, or nullopt.
std::optional<std::string> registration_server(std::string_view text);
// The entry of this machine: its host name upper-cased, directly followed by "(LOCAL)", logo "NT".
SERVER_ENTRY local_server_entry();

}  // namespace kest::console
