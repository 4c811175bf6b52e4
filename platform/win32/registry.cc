/*
 * Implements a registry in which each root is one text file, parsed into a flat list of keys with
 * their values. An open handle stores only root, path and access rights, so each operation
 * resolves the handle, loads the hive and looks the key up again. Reads go through with_key;
 * changes go through update, which holds a lock file while it loads, edits and replaces the hive
 * file. Shared in memory are the set of open handles and the last parsed text of each root, each
 * under its own mutex.
 */
#include "platform/win32/registry.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/text.h"
#include "platform/win32/thread_annotations.h"

namespace kest::win32 {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "KestRAID registry 1";

// ---- the store -------------------------------------------------------------------------------------------------

struct Value {
  // Compared without regard to case and unique within its key. It may be empty: that is the value
  // callers reach with a null name.
  std::string name;
  DWORD type;
  std::string data;  // REG_SZ: the text without terminator; REG_DWORD: 4 bytes; others: raw bytes
};

struct Key {
  std::string path;  // below the root, components joined by '\'
  // In the order they were added, which is also the order RegEnumValueA counts in.
  std::vector<Value> values;
};

// A flat list: the tree exists only in the paths. Each key's parent is in the list too, since
// add_key creates missing parents and RegDeleteKeyA refuses a key that has children. The root
// itself is not stored.
struct Hive {
  std::vector<Key> keys;
};

// "A\B\C" gives "A\B"; a top-level "A" gives the empty path, which stands for the root.
std::string parent_of(std::string_view path) {
  size_t cut = path.rfind('\\');
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut));
}

// An empty parent adds no backslash, so top-level keys do not start with one.
std::string join(std::string_view parent, std::string_view child) {
  return parent.empty() ? std::string(child) : std::string(parent) + "\\" + std::string(child);
}

// A key path is components of 1-255 characters without control characters, joined by single backslashes.
bool valid_path(std::string_view path) {
  // The empty path is valid: it means the root, or in a call the handle's own key.
  if (path.empty()) return true;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // An empty part comes from a leading, trailing or doubled backslash.
    if (part.empty() || part.size() > 255) return false;
    // Read as unsigned, so bytes from 0x80 up, as in UTF-8 text, are not taken for control
    // characters.
    for (unsigned char c : part) {
      if (c < 0x20 || c == 0x7F) return false;
    }
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The pointer leads into hive.keys and is good only until a key is added or removed. The empty
// path gives null, so callers treat the root separately.
Key* find_key(Hive& hive, std::string_view path) {
  for (auto& k : hive.keys) {
    if (equal_ignoring_case(k.path, path)) return &k;
  }
  return nullptr;
}

// The pointer is good until the key's values are added to or removed from.
Value* find_value(Key& key, std::string_view name) {
  for (auto& v : key.values) {
    if (equal_ignoring_case(v.name, name)) return &v;
  }
  return nullptr;
}

// Adds path and every key above it that is missing; returns whether path itself was new.
bool add_key(Hive& hive, std::string_view path) {
  // The empty path ends the recursion: the root needs no entry.
  if (path.empty() || find_key(hive, path)) return false;
  // Parents go in first, so the lookup of the parent below is sure to find one.
  add_key(hive, parent_of(path));
  // Keep the parent's spelling for the leading components.
  std::string parent = parent_of(path);
  // If "Software" exists, adding "SOFTWARE\App" stores "Software\App": the parent's stored
  // spelling, then what follows the parent and its backslash in path.
  std::string spelled =
      parent.empty() ? std::string(path) : join(find_key(hive, parent)->path, path.substr(parent.size() + 1));
  hive.keys.push_back(Key{spelled, {}});
  return true;
}

// Direct children only, sorted so that enumeration does not depend on the order in the hive. The
// pointers lead into hive.keys and do not outlive a change to it.
std::vector<const Key*> children(const Hive& hive, std::string_view path) {
  std::vector<const Key*> out;
  for (const auto& k : hive.keys) {
    if (!k.path.empty() && equal_ignoring_case(parent_of(k.path), path)) out.push_back(&k);
  }
  std::sort(out.begin(), out.end(), [](const Key* a, const Key* b) { return less_ignoring_case(a->path, b->path); });
  return out;
}

// ---- the text format -------------------------------------------------------------------------------------------

void append_quoted(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  // Unsigned, so that the shift below yields an index from 0 to 15 for the hex digits.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The remaining control characters become two hex digits, 0x1f giving \x1f, so that a
        // value always stays on one line and parse_quoted can refuse raw ones.
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// The bytes 0x01 and 0xAB give "01,ab". No bytes give nothing at all, which parse_hex_bytes reads
// back as empty data.
void append_hex(std::string& out, std::string_view bytes) {
  static const char hex[] = "0123456789abcdef";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    auto c = static_cast<unsigned char>(bytes[i]);
    out += hex[c >> 4];
    out += hex[c & 15];
  }
}

// Works on its own copy of the hive because it sorts the keys. Values are written in their stored
// order, so enumeration indexes survive a save and a reload.
std::string format_hive(Hive hive) {
  std::sort(hive.keys.begin(), hive.keys.end(),
            [](const Key& a, const Key& b) { return less_ignoring_case(a.path, b.path); });
  std::string out(kHeader);
  out += '\n';
  for (const auto& k : hive.keys) {
    out += "\n[" + k.path + "]\n";
    for (const auto& v : k.values) {
      append_quoted(out, v.name);
      out += '=';
      if (v.type == REG_SZ) {
        out += "sz:";
        append_quoted(out, v.data);
      } else if (v.type == REG_DWORD) {
        char buf[16];
        DWORD d;
        // Relies on REG_DWORD data being exactly 4 bytes, which RegSetValueExA and parse_value
        // both ensure. A value of 26 is written as dword:0000001a.
        std::memcpy(&d, v.data.data(), 4);
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(d));
        out += buf;
      } else {
        // Other types carry their number in decimal, so type 7 is written as hex(7): and comes
        // back with the same type.
        out += v.type == REG_BINARY ? "hex:" : "hex(" + std::to_string(v.type) + "):";
        append_hex(out, v.data);
      }
      out += '\n';
    }
  }
  return out;
}

// Accepts capitals too, although the writer uses small letters. The -1 for anything else lets
// callers test and convert with one function.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses a quoted text at the front of s (consumed); nullopt when malformed.
std::optional<std::string> parse_quoted(std::string_view& s) {
  if (s.empty() || s[0] != '"') return std::nullopt;
  std::string out;
  size_t i = 1;
  for (; i < s.size() && s[i] != '"'; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return std::nullopt;
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    // A backslash at the very end has nothing to escape, so the text is malformed.
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case '"':
      case '\\':
        out += s[i];
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'x': {
        // Here i is at the x. The second digit is looked at only when the first is valid, and \x1f
        // becomes 1 * 16 + 15 = 31.
        int hi = i + 2 < s.size() ? hex_digit(s[i + 1]) : -1;
        int lo = hi >= 0 ? hex_digit(s[i + 2]) : -1;
        if (lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // The loop ran out of text without meeting a closing quote.
  if (i >= s.size()) return std::nullopt;
  // Leaves what follows the closing quote for the caller: after the name in "Port"=dword:1a the
  // rest is =dword:1a.
  s.remove_prefix(i + 1);
  return out;
}

// Goes in steps of three, two digits and a comma. For "01,ab" it reads 01 at 0 and ab at 3, then
// stops as 3 + 2 is the length. "01," fails, because a comma must be followed by another byte.
std::optional<std::string> parse_hex_bytes(std::string_view s) {
  std::string out;
  if (s.empty()) return out;
  for (size_t i = 0;; i += 3) {
    if (i + 2 > s.size()) return std::nullopt;
    int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    if (i + 2 == s.size()) return out;
    if (s[i + 2] != ',') return std::nullopt;
  }
}

// Reads one line of the form name, equals sign, type prefix, data, the reverse of what format_hive
// writes. Anything left over after the data makes the line malformed.
std::optional<Value> parse_value(std::string_view line) {
  auto name = parse_quoted(line);
  if (!name || line.empty() || line[0] != '=') return std::nullopt;
  line.remove_prefix(1);
  // Removes the prefix only when it matches, so the formats can be tried one after the other on
  // the same line.
  auto take = [&](std::string_view prefix) {
    if (line.substr(0, prefix.size()) != prefix) return false;
    line.remove_prefix(prefix.size());
    return true;
  };
  if (take("sz:")) {
    auto text = parse_quoted(line);
    // A zero byte is refused because REG_SZ data ends at its first zero, the point where
    // RegSetValueExA also cuts.
    if (!text || !line.empty() || text->find('\0') != std::string::npos) return std::nullopt;
    return Value{*name, REG_SZ, *text};
  }
  if (take("dword:")) {
    // One to eight hex digits fit in 32 bits without overflow; leading zeros may be left out, so
    // 1a is 26.
    if (line.empty() || line.size() > 8) return std::nullopt;
    DWORD d = 0;
    for (char c : line) {
      if (hex_digit(c) < 0) return std::nullopt;
      d = d * 16 + static_cast<DWORD>(hex_digit(c));
    }
    // Stored in the machine's own byte order, as format_hive and callers of RegQueryValueExA read
    // it.
    return Value{*name, REG_DWORD, std::string(reinterpret_cast<const char*>(&d), 4)};
  }
  DWORD type = REG_BINARY;
  if (take("hex(")) {
    size_t close = line.find("):");
    // Asks for one to ten characters before the closing bracket; the largest DWORD, 4294967295,
    // has ten digits.
    if (close == 0 || close == std::string_view::npos || close > 10) return std::nullopt;
    type = 0;
    for (char c : line.substr(0, close)) {
      if (c < '0' || c > '9') return std::nullopt;
      type = type * 10 + static_cast<DWORD>(c - '0');
    }
    // These two types have their own notation. Allowing them here could bring in a REG_DWORD whose
    // data is not 4 bytes long.
    if (type == REG_SZ || type == REG_DWORD) return std::nullopt;
    line.remove_prefix(close + 2);
  } else if (!take("hex:")) {
    return std::nullopt;
  }
  auto bytes = parse_hex_bytes(line);
  if (!bytes) return std::nullopt;
  return Value{*name, type, *bytes};
}

// Fills hive from the text line by line. At the first bad line it stops with the line number in
// *error, and hive is then only partly filled, so callers must not use it.
bool parse_hive(std::string_view text, Hive* hive, std::string* error) {
  hive->keys.clear();
  // The key that value lines belong to. It points into hive->keys, so it is looked up afresh after
  // each add_key, which may move the keys.
  Key* current = nullptr;
  std::vector<std::string> listed;  // keys with their own line (others were added as parents)
  size_t line_no = 0;
  bool header = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_no;
    // Accepts files with Windows line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fail = [&](const char* why) {
      *error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    };
    if (!header) {
      if (line != kHeader) return fail("not a registry file (the first line must be \"KestRAID registry 1\")");
      header = true;
      continue;
    }
    // Comment lines are skipped and not stored, so the next write of the hive drops them.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // Also rejects a line that is just "[", so the path cut out below always has two brackets to
      // lose.
      if (line.back() != ']') return fail("a key line must end with ']'");
      std::string_view path = line.substr(1, line.size() - 2);
      if (path.empty() || !valid_path(path)) return fail("malformed key path");
      // Checked against listed and not against the hive: after [A\B] the key A already exists as a
      // parent, and its own line [A] is still welcome, but only once.
      for (const auto& l : listed) {
        if (equal_ignoring_case(l, path)) return fail("key listed twice");
      }
      listed.emplace_back(path);
      add_key(*hive, path);
      current = find_key(*hive, path);
      // A key's own line decides its spelling, even if it was first added as a parent in another
      // one.
      current->path = std::string(path);
      continue;
    }
    if (current == nullptr) return fail("a value before any key");
    auto value = parse_value(line);
    if (!value) return fail("malformed value");
    if (find_value(*current, value->name)) return fail("value listed twice");
    current->values.push_back(std::move(*value));
  }
  if (!header) {
    *error = "line 1: not a registry file (empty)";
    return false;
  }
  return true;
}

// ---- handles ---------------------------------------------------------------------------------------------------

enum class Root { current_user, local_machine };

// The two roots are fixed handle values that are not in g_handles, so they are recognised before
// any lookup there.
std::optional<Root> predefined(HKEY key) {
  if (key == HKEY_CURRENT_USER) return Root::current_user;
  if (key == HKEY_LOCAL_MACHINE) return Root::local_machine;
  return std::nullopt;
}

// Gives the base name of both the hive file and its lock file.
const char* root_name(Root r) {
  return r == Root::current_user ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

}  // namespace
}  // namespace kest::win32

// What an HKEY other than a root points to. It keeps the path and no pointer to a Key, since each
// call may work on a newly loaded hive.
struct RegistryKey {
  kest::win32::Root root;
  std::string path;
  // The rights asked for at opening; they are checked when the handle is used.
  REGSAM access;
};

namespace kest::win32 {
namespace {

Mutex g_handles_mutex;
std::set<const RegistryKey*> g_handles GUARDED_BY(g_handles_mutex);  // the open keys; any other HKEY is not one

// A copy of the handle's contents, so that a call can go on after the mutex is released even if
// another thread closes the handle.
struct Resolved {
  Root root;
  std::string path;
  REGSAM access;
};

std::optional<Resolved> resolve(HKEY key) {
  if (auto r = predefined(key)) return Resolved{*r, "", KEY_ALL_ACCESS};
  MutexLock lock(g_handles_mutex);
  // Looks up the pointer's value before following it, so a closed or made-up HKEY is refused
  // without being read.
  if (!g_handles.count(key)) return std::nullopt;
  return Resolved{key->root, key->path, key->access};
}

// The caller owns the new handle and gives it back through RegCloseKey.
HKEY new_handle(Root root, std::string path, REGSAM access) {
  auto* k = new RegistryKey{root, std::move(path), access};
  MutexLock lock(g_handles_mutex);
  g_handles.insert(k);
  return k;
}

fs::path hive_file(Root r) {
  return folder_path(Folder::registry) / (std::string(root_name(r)) + ".reg");
}

// Each root's last text read and its hive: a hive is read far more often than it changes (a start-up reads the same
// one a dozen times, once for every key opened and every value asked for), and what a text parses to depends on the
// text alone, so an unchanged file is only compared, not parsed again.
struct ParsedHive {
  std::string text;
  Hive hive;
};
Mutex g_parsed_mutex;
// Indexed by the Root value; empty until that root's file has first been parsed.
std::optional<ParsedHive> g_parsed[2] GUARDED_BY(g_parsed_mutex);

// Reads the hive; a missing file is an empty hive.
LONG load(Root r, Hive* hive) {
  std::string text, error;
  bool missing = false;
  fs::path file = hive_file(r);
  if (!read_file(file, &text, &error, &missing)) {
    // Emptied on failure as well, so nothing from an earlier use of the hive is left in it.
    hive->keys.clear();
    if (missing) return ERROR_SUCCESS;
    print_error(error);
    return ERROR_ACCESS_DENIED;
  }
  const size_t root = static_cast<size_t>(r);
  {
    // Covers just the comparison and the copy. Parsing happens outside, so two threads may parse
    // the same text at once; they get equal results and either may be stored.
    MutexLock lock(g_parsed_mutex);
    if (g_parsed[root] && g_parsed[root]->text == text) {
      *hive = g_parsed[root]->hive;
      return ERROR_SUCCESS;
    }
  }
  // A text that fails to parse is not remembered, so each later load parses it again and reports
  // the error again.
  if (!parse_hive(text, hive, &error)) {
    print_error("registry file " + file.string() + " " + error);
    return ERROR_BADDB;
  }
  MutexLock lock(g_parsed_mutex);
  g_parsed[root] = ParsedHive{std::move(text), *hive};
  return ERROR_SUCCESS;
}

// Applies change to the hive under the writers' lock and writes it back when change asks for it (returns true).
LONG update(Root r, const std::function<LONG(Hive&, bool* changed)>& change) {
  std::string error;
  fs::path dir = ensure_folder(Folder::registry, &error);
  FileLock lock;
  // The lock is on a file of its own, because the hive file is replaced with each write.
  if (dir.empty() || !lock.lock(dir / (std::string(root_name(r)) + ".lock"), FileLock::Mode::exclusive, &error)) {
    print_error(error);
    return ERROR_ACCESS_DENIED;
  }
  Hive hive;
  // Loaded only once the lock is held, so the change builds on the latest state and does not undo
  // what another process has just written.
  if (LONG rc = load(r, &hive); rc != ERROR_SUCCESS) return rc;
  bool changed = false;
  // A failed change, or one that reports nothing changed, leaves the file as it is.
  if (LONG rc = change(hive, &changed); rc != ERROR_SUCCESS || !changed) return rc;
  if (!replace_file(hive_file(r), format_hive(std::move(hive)), kSharedFileMode, &error)) {
    print_error(error);
    return ERROR_ACCESS_DENIED;
  }
  return ERROR_SUCCESS;
}

// The full path of sub_key below base; nullopt when malformed.
std::optional<std::string> sub_path(const std::string& base, LPCSTR sub_key) {
  // A null sub key means the same as an empty one: the base key itself.
  std::string_view sub = sub_key ? sub_key : "";
  if (!valid_path(sub)) return std::nullopt;
  return sub.empty() ? base : join(base, sub);
}

// Follows the Win32 size protocol. The REG_SZ text "abc" needs 4 bytes with its terminator: with
// room for 3, *size becomes 4, ERROR_MORE_DATA is returned and data stays untouched. With data
// null the call just reports type and size.
LONG copy_data(const Value& v, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  if (type) *type = v.type;
  const DWORD needed = static_cast<DWORD>(v.data.size() + (v.type == REG_SZ ? 1 : 0));
  if (size == nullptr) return ERROR_SUCCESS;
  // Read before *size is overwritten with the size needed.
  const DWORD room = *size;
  *size = needed;
  if (data == nullptr) return ERROR_SUCCESS;
  if (room < needed) return ERROR_MORE_DATA;
  std::memcpy(data, v.data.data(), v.data.size());
  if (v.type == REG_SZ) data[v.data.size()] = 0;
  return ERROR_SUCCESS;
}

// The size means two things: on ERROR_MORE_DATA it counts the terminator, on success it does not.
// "Port" needs room for 5 and reports 4 when copied.
LONG copy_name(std::string_view name, LPSTR out, LPDWORD out_size) {
  if (out == nullptr || out_size == nullptr) return ERROR_INVALID_PARAMETER;
  if (*out_size < name.size() + 1) {
    *out_size = static_cast<DWORD>(name.size() + 1);
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = 0;
  *out_size = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Opens or creates a key for all the Reg calls that return a handle. Once past the null check
// *result is cleared, so it stays null on each failure.
LONG open_key(HKEY key, LPCSTR sub_key, REGSAM desired, bool create, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto base = resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  auto path = sub_path(base->path, sub_key);
  if (!path) return ERROR_INVALID_PARAMETER;
  Hive hive;
  if (LONG rc = load(base->root, &hive); rc != ERROR_SUCCESS) return rc;
  // The handle may have outlived its key; nothing is opened or created below a deleted one.
  if (!base->path.empty() && !find_key(hive, base->path)) return ERROR_KEY_DELETED;
  // The root has no entry in the hive but always exists.
  bool exists = path->empty() || find_key(hive, *path) != nullptr;
  if (!exists && !create) return ERROR_FILE_NOT_FOUND;
  if (!exists) {
    // The right is needed only to create; opening an existing key does not ask for it.
    if (!(base->access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    // The hive loaded above was read without the lock, so update reads it again. If the key has
    // appeared meanwhile, add_key returns false and nothing is written.
    LONG rc = update(base->root, [&](Hive& h, bool* changed) {
      *changed = add_key(h, *path);
      return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) return rc;
  }
  if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = new_handle(base->root, *path, desired);
  return ERROR_SUCCESS;
}

// Runs fn on the handle's key in a freshly read hive (for reading).
LONG with_key(HKEY key, REGSAM needs, const std::function<LONG(Hive&, Key*)>& fn) {
  auto base = resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  // Each of the needed rights must be present, not just one of them.
  if ((base->access & needs) != needs) return ERROR_ACCESS_DENIED;
  Hive hive;
  if (LONG rc = load(base->root, &hive); rc != ERROR_SUCCESS) return rc;
  // The root is not stored, so fn gets an empty key with an empty path: no values, while its
  // children can still be found in the hive. It lives only for this call.
  Key root_key{"", {}};
  Key* k = base->path.empty() ? &root_key : find_key(hive, base->path);
  if (k == nullptr) return ERROR_KEY_DELETED;
  return fn(hive, k);
}

// Runs change on the handle's key under the writers' lock (for changing).
LONG change_key(HKEY key, const std::function<LONG(Hive&, Key&, bool*)>& change) {
  auto base = resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  if (!(base->access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (base->path.empty()) return ERROR_ACCESS_DENIED;  // no values on a root key
  return update(base->root, [&](Hive& hive, bool* changed) {
    // Looked up in the hive that update loaded under the lock, as the key may have been deleted
    // since the handle was opened.
    Key* k = find_key(hive, base->path);
    return k ? change(hive, *k, changed) : ERROR_KEY_DELETED;
  });
}

}  // namespace

// An empty path for anything but the two predefined roots, including handles opened below them.
fs::path registry_file(HKEY root) {
  auto r = predefined(root);
  return r ? hive_file(*r) : fs::path();
}

}  // namespace kest::win32

using kest::win32::Hive;
using kest::win32::Key;
using kest::win32::Value;

// The new handle gets full access, as this call has no parameter for the rights.
LONG RegCreateKeyA(HKEY key, LPCSTR sub_key, PHKEY result) {
  return kest::win32::open_key(key, sub_key, KEY_ALL_ACCESS, true, result, nullptr);
}

// Options, class name and security attributes are accepted and ignored.
LONG RegCreateKeyExA(HKEY key, LPCSTR sub_key, DWORD, LPSTR, DWORD, REGSAM desired, LPSECURITY_ATTRIBUTES, PHKEY result,
                     LPDWORD disposition) {
  return kest::win32::open_key(key, sub_key, desired, true, result, disposition);
}

LONG RegOpenKeyExA(HKEY key, LPCSTR sub_key, DWORD, REGSAM desired, PHKEY result) {
  return kest::win32::open_key(key, sub_key, desired, false, result, nullptr);
}

LONG RegCloseKey(HKEY key) {
  // Closing a root succeeds and does nothing, so callers need not tell roots from opened keys.
  if (kest::win32::predefined(key)) return ERROR_SUCCESS;
  kest::win32::MutexLock lock(kest::win32::g_handles_mutex);
  // Taken out of the set before it is deleted, under the same lock that resolve uses, so no thread
  // can find a handle being freed.
  if (!kest::win32::g_handles.erase(key)) return ERROR_INVALID_HANDLE;
  delete key;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return kest::win32::with_key(key, KEY_QUERY_VALUE, [&](Hive&, Key* k) -> LONG {
    Value* v = kest::win32::find_value(*k, name ? name : "");
    return v ? kest::win32::copy_data(*v, type, data, size) : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  std::string bytes(reinterpret_cast<const char*>(data), data ? size : 0);
  // Cuts at the first zero byte, so "abc" sent with its terminator is stored as 3 bytes; text
  // without a zero is kept whole.
  if (type == REG_SZ) bytes = bytes.substr(0, bytes.find('\0'));
  if (type == REG_DWORD && bytes.size() != 4) return ERROR_INVALID_PARAMETER;
  std::string value_name = name ? name : "";
  return kest::win32::change_key(key, [&](Hive&, Key& k, bool* changed) {
    Value* v = kest::win32::find_value(k, value_name);
    // An existing value keeps its place and the spelling of its name; only type and data are
    // replaced. A new one goes to the end.
    if (v) {
      v->type = type;
      v->data = bytes;
    } else {
      k.values.push_back(Value{value_name, type, bytes});
    }
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueA(HKEY key, LPCSTR name) {
  std::string value_name = name ? name : "";
  return kest::win32::change_key(key, [&](Hive&, Key& k, bool* changed) -> LONG {
    auto it = std::find_if(k.values.begin(), k.values.end(),
                           [&](const Value& v) { return kest::win32::equal_ignoring_case(v.name, value_name); });
    if (it == k.values.end()) return ERROR_FILE_NOT_FOUND;
    // Later values move up by one, so their index in RegEnumValueA drops by one.
    k.values.erase(it);
    *changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR sub_key) {
  auto base = kest::win32::resolve(key);
  if (!base) return ERROR_INVALID_HANDLE;
  // The sub key is required: a handle cannot be used to delete the very key it stands for.
  if (sub_key == nullptr || *sub_key == '\0') return ERROR_INVALID_PARAMETER;
  auto path = kest::win32::sub_path(base->path, sub_key);
  if (!path) return ERROR_INVALID_PARAMETER;
  return kest::win32::update(base->root, [&](Hive& hive, bool* changed) -> LONG {
    Key* k = kest::win32::find_key(hive, *path);
    if (k == nullptr) return ERROR_FILE_NOT_FOUND;
    // Deletes no subtrees: removing a key with children would leave them without a parent in the
    // hive.
    if (!kest::win32::children(hive, k->path).empty()) return ERROR_ACCESS_DENIED;
    // Turns the pointer into a position in the vector, which erase needs. Handles still open on
    // the key get ERROR_KEY_DELETED from then on.
    hive.keys.erase(hive.keys.begin() + (k - hive.keys.data()));
    *changed = true;
    return ERROR_SUCCESS;
  });
}

// Each call loads the hive anew and counts in the sorted list of children, so adding or deleting
// keys between calls shifts the indexes.
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD, LPSTR, LPDWORD, void*) {
  return kest::win32::with_key(key, KEY_ENUMERATE_SUB_KEYS, [&](Hive& hive, Key* k) -> LONG {
    auto list = kest::win32::children(hive, k->path);
    if (index >= list.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& child = list[index]->path;
    // Cuts the parent and its backslash off the path: below "Software\Kest", 13 characters long,
    // "Software\Kest\Disks" is cut at 14 and gives "Disks". Below the root there is nothing to
    // cut.
    return kest::win32::copy_name(std::string_view(child).substr(k->path.empty() ? 0 : k->path.size() + 1), name,
                                  name_size);
  });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD, LPDWORD type, LPBYTE data,
                   LPDWORD data_size) {
  return kest::win32::with_key(key, KEY_QUERY_VALUE, [&](Hive&, Key* k) -> LONG {
    if (index >= k->values.size()) return ERROR_NO_MORE_ITEMS;
    const Value& v = k->values[index];
    // The name comes first: if its buffer is too small, type and data are left alone. If only the
    // data buffer is too small, the name has already been written when ERROR_MORE_DATA is
    // returned.
    if (LONG rc = kest::win32::copy_name(v.name, name, name_size); rc != ERROR_SUCCESS) return rc;
    return kest::win32::copy_data(v, type, data, data_size);
  });
}
