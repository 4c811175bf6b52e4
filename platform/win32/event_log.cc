/*
 * Writes events as JSON lines to a capped log file, copies each to syslog, and reads the file
 * back. ReportEventA checks its arguments, renders the text from the source's message table,
 * converts strings to UTF-8 and appends one line under a file lock; syslog follows only if that
 * succeeded. Reading reverses the conversion and skips lines that do not parse. Message tables are
 * shared by the process under one mutex, and syslog use is serialised by another.
 */
#include "platform/win32/event_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/win32/files.h"
#include "platform/win32/settings.h"
#include "platform/win32/text.h"
#include "platform/win32/thread_annotations.h"

namespace kest::win32 {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The object behind an event log handle; RegisterEventSourceA creates it and DeregisterEventSource
// deletes it.
struct EventSource : KernelObject {
  std::string name;
};

Mutex g_tables_mutex;
std::map<std::string, std::map<DWORD, std::string>> g_tables GUARDED_BY(g_tables_mutex);  // by lower-case source name

// Returns a copy, so the text stays valid after the lock is released even if the table is
// replaced.
std::optional<std::string> message_text(const std::string& source, DWORD id) {
  MutexLock lock(g_tables_mutex);
  auto t = g_tables.find(lower_case(source));
  if (t == g_tables.end()) return std::nullopt;
  auto m = t->second.find(id);
  if (m == t->second.end()) return std::nullopt;
  return m->second;
}

std::string render(const std::string& source, DWORD id, const std::vector<std::string>& strings) {
  if (auto text = message_text(source, id)) return format_message(*text, strings);
  // The lookup uses the whole id but the fallback shows its low 16 bits: 0xC0000007 is reported as
  // 7.
  std::string out = "The description for Event ID " + std::to_string(id & 0xFFFF) + " from source " + source +
                    " cannot be found. The following information was included with the event:\r\n";
  for (const auto& s : strings) out += s + "\r\n";
  return out;
}

// JSON output needs valid UTF-8, so each byte from 0x80 up becomes two: 0xE4 turns into 0xC3 0xA4.
std::string latin1_to_utf8(std::string_view in) {
  std::string out;
  for (unsigned char c : in) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Back to the bytes that were written; a character beyond Latin-1 (only in an edited file) becomes '?'.
std::string utf8_to_latin1(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    unsigned cp = 0;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
    // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. The loop below also stops at the end of the input, so a cut sequence reads
    // nothing past it.
    cp = c & (0x3F >> extra);
    for (int k = 0; k < extra && i + 1 < in.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(in[++i]) & 0x3F);
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
  }
  return out;
}

// Ties an event type to its name in the log and its syslog priority. Writing looks it up by value
// and reading by name, so both use the same table.
struct TypeName {
  WORD type;
  const char* name;
  int priority;
};
constexpr TypeName kTypes[] = {
    {EVENTLOG_SUCCESS, "success", LOG_INFO},
    {EVENTLOG_ERROR_TYPE, "error", LOG_ERR},
    {EVENTLOG_WARNING_TYPE, "warning", LOG_WARNING},
    {EVENTLOG_INFORMATION_TYPE, "information", LOG_INFO},
    {EVENTLOG_AUDIT_SUCCESS, "audit_success", LOG_NOTICE},
    {EVENTLOG_AUDIT_FAILURE, "audit_failure", LOG_NOTICE},
};

const TypeName* type_by_value(WORD type) {
  for (const auto& t : kTypes) {
    if (t.type == type) return &t;
  }
  return nullptr;
}

const TypeName* type_by_name(std::string_view name) {
  for (const auto& t : kTypes) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

std::string utc_now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  time_t secs = system_clock::to_time_t(now);
  // Seconds and milliseconds come from the same clock reading; two readings could pair the
  // fraction with the wrong second.
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  tm t{};
  gmtime_r(&secs, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, ms);
  return buf;
}

std::string to_hex(std::string_view bytes) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index outside the digits.
  for (unsigned char c : bytes) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Accepts just the lower-case form that to_hex writes. An odd length or any other character gives
// nothing, while empty input gives an empty string.
std::optional<std::string> from_hex(std::string_view text) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (text.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// One line of the log as an event; false with *why when it is not one.
bool parse_event(std::string_view line, EventRecord* r, std::string* why) {
  // The false argument makes malformed text return a discarded value instead of throwing.
  json j = json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    *why = "not a JSON object";
    return false;
  }
  // at() throws for a missing field and get() for a mistyped one, and both end in the handler
  // below. By then *r may be partly filled, so callers must ignore it when the result is false.
  try {
    r->time = j.at("time").get<std::string>();
    r->pid = j.at("pid").get<long>();
    r->source = utf8_to_latin1(j.at("source").get<std::string>());
    r->event_id = j.at("event_id").get<DWORD>();
    const TypeName* type = type_by_name(j.at("type").get<std::string>());
    if (type == nullptr) {
      *why = "unknown event type";
      return false;
    }
    r->type = type->type;
    r->category = j.at("category").get<WORD>();
    for (const auto& s : j.at("strings")) r->strings.push_back(utf8_to_latin1(s.get<std::string>()));
    r->text = utf8_to_latin1(j.at("text").get<std::string>());
    // This field is optional because it is written only for events that carry data.
    if (j.contains("data")) {
      auto data = from_hex(j["data"].get<std::string>());
      if (!data) {
        *why = "data is not hexadecimal";
        return false;
      }
      r->data = *data;
    }
  } catch (const json::exception& e) {
    *why = std::string("missing or mistyped field: ") + e.what();
    return false;
  }
  return true;
}

Mutex g_syslog_mutex;  // openlog's ident is process-wide: one source's open, write and close at a time

void copy_to_syslog(const std::string& source, int priority, const std::string& text) EXCLUDES(g_syslog_mutex) {
  MutexLock lock(g_syslog_mutex);
  // openlog may keep the pointer rather than a copy, so source has to live until closelog.
  openlog(source.c_str(), LOG_PID, LOG_USER);
  // The fixed "%s" keeps percent signs in the event text from being read as conversions.
  syslog(priority, "%s", syslog_line(text).c_str());
  closelog();
}

// A write may take only part of the bytes, so the rest is sent again. A result of zero counts as
// failure, which keeps the loop from running for ever.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Opens the log for appending; -1 with *error set when it cannot be.
int open_log(const fs::path& file, std::string* error) {
  int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, kSharedFileMode);  // read: its last byte
  if (fd < 0) *error = "cannot open " + file.string() + ": " + std::strerror(errno);
  return fd;
}

// True when the file ends inside a line: a write cut short by a crash, a power loss or a full disk.
bool ends_in_torn_line(int fd) {
  struct stat st {};
  // An empty file has no last byte to look at, and st_size - 1 would be a negative offset.
  if (::fstat(fd, &st) != 0 || st.st_size == 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n';
}

// Appends one line to the log under its lock, rotating first when the line would pass the cap. A torn line left at
// the end is closed first, so that it cannot swallow this event.
bool append_line(const std::string& line, uint64_t cap, std::string* error) {
  fs::path dir = ensure_folder(Folder::eventlog, error);
  FileLock lock;
  // The lock is on a file of its own because rotation renames the log, and a lock held on the log
  // would move away with it.
  if (dir.empty() || !lock.lock(dir / "Application.lock", FileLock::Mode::exclusive, error)) return false;
  fs::path file = event_log_file();
  struct stat st {};
  // With a cap of 1000 and 900 bytes present, a line of 100 still fits and one of 101 rotates. An
  // empty log is not rotated, so a line longer than the cap is still written. The rename replaces
  // the previous rotated file, leaving one older generation.
  if (::stat(file.c_str(), &st) == 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) + line.size() > cap) {
    if (::rename(file.c_str(), rotated_event_log_file().c_str()) != 0) {
      *error = "cannot rotate " + file.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  int fd = open_log(file, error);
  if (fd < 0) return false;
  bool ok = write_all(fd, ends_in_torn_line(fd) ? "\n" + line : line);
  // close can change errno, so the value left by the write is saved first.
  int saved = errno;
  // close stands before the && so that the descriptor is released even when the write failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok) *error = "cannot write " + file.string() + ": " + std::strerror(saved);
  return ok;
}

}  // namespace

// Each run of line breaks becomes one space, and those at either end vanish: "\r\na\r\n\r\nb\r\n"
// gives "a b".
std::string syslog_line(std::string_view text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

// The texts are copied before the lock is taken, which keeps it short and lets the caller's table
// go afterwards. For duplicate ids the last entry wins, and an empty table removes the source.
void set_message_table(std::string_view source, std::span<const MessageText> table) {
  std::map<DWORD, std::string> copy;
  for (const auto& m : table) copy[m.id] = std::string(m.text);
  MutexLock lock(g_tables_mutex);
  if (copy.empty()) {
    g_tables.erase(lower_case(source));
  } else {
    g_tables[lower_case(source)] = std::move(copy);
  }
}

// Expands %1 to %99 from inserts, counting from 1, and a few control escapes. Inserted text is not
// scanned again, so a percent sign inside an insert stays as it is.
std::string format_message(std::string_view text, std::span<const std::string> inserts) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    if (c >= '1' && c <= '9') {
      size_t start = i - 1;
      size_t n = static_cast<size_t>(c - '0');
      // A second digit always belongs to the number: "%12" means insert 12, not insert 1 followed
      // by a 2. With fewer than 12 inserts the three characters are kept as written.
      if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')
        n = n * 10 + static_cast<size_t>(text[++i] - '0');
      if (n <= inserts.size()) {
        out += inserts[n - 1];
      } else {
        out.append(text.substr(start, i + 1 - start));
      }
      continue;
    }
    switch (c) {
      case '0':
        // %0 ends the message, so whatever follows it is dropped.
        return out;
      case 'n':
        out += "\r\n";
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      default:
        // Any other character stands for itself, so "%%" yields a single percent sign.
        out += c;
    }
  }
  return out;
}

fs::path event_log_file() {
  return folder_path(Folder::eventlog) / "Application.jsonl";
}
fs::path rotated_event_log_file() {
  return folder_path(Folder::eventlog) / "Application.jsonl.1";
}

// Tries the steps an append depends on, namely the cap setting, the folder, the lock and opening
// the file, without writing an event. It creates the log if there is none.
bool event_log_writable(std::string* error) {
  if (!setting_number(KEST_EVENTLOG_MAX)) {
    *error = "the setting " + std::string(KEST_EVENTLOG_MAX) + "=\"" + setting(KEST_EVENTLOG_MAX) +
             "\" is not a size in bytes from " + std::to_string(setting_info(KEST_EVENTLOG_MAX).min) + " to " +
             std::to_string(setting_info(KEST_EVENTLOG_MAX).max);
    return false;
  }
  fs::path dir = ensure_folder(Folder::eventlog, error);
  FileLock lock;
  if (dir.empty() || !lock.lock(dir / "Application.lock", FileLock::Mode::exclusive, error)) return false;
  int fd = open_log(event_log_file(), error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool read_event_log(const fs::path& file, std::vector<EventRecord>* events, std::string* error,
                    std::vector<std::string>* skipped) {
  events->clear();
  if (skipped) skipped->clear();
  std::string text;
  bool missing = false;
  // A log that does not exist counts as success with no events; other read errors return false.
  if (!read_file(file, &text, error, &missing)) return missing;
  size_t line_no = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    ++line_no;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    EventRecord r;
    std::string why;
    // Text without a final newline is a write that was cut short, so it is reported even if it
    // would parse.
    if (end == std::string_view::npos) {
      why = "not a whole line";
    } else if (parse_event(line, &r, &why)) {
      events->push_back(std::move(r));
      continue;
    }
    std::string report = file.string() + " line " + std::to_string(line_no) + ": " + why + "; skipped";
    // Skipped lines go to the caller's list if one is given, otherwise to the error output;
    // neither makes the read fail.
    if (skipped)
      skipped->push_back(std::move(report));
    else
      print_error(report);
  }
  return true;
}

}  // namespace kest::win32

using kest::win32::EventSource;

HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source) {
  // Only the local log is served, so a non-empty server name is refused, as is a source without a
  // name.
  if ((server != nullptr && *server != '\0') || source == nullptr || *source == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* s = new EventSource;
  s->name = source;
  return s;
}

BOOL DeregisterEventSource(HANDLE event_log) {
  // The cast turns away handles to other kinds of object, but the pointer must still refer to a
  // live one.
  auto* s = event_log ? dynamic_cast<EventSource*>(event_log) : nullptr;
  if (s == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete s;
  return TRUE;
}

BOOL ReportEventA(HANDLE event_log, WORD type, WORD category, DWORD event_id, PSID, WORD num_strings, DWORD data_size,
                  LPCSTR* strings, LPVOID raw_data) {
  using namespace kest::win32;
  auto* source = event_log ? dynamic_cast<EventSource*>(event_log) : nullptr;
  if (source == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const TypeName* type_name = type_by_value(type);
  if (type_name == nullptr || (num_strings > 0 && strings == nullptr) || (data_size > 0 && raw_data == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto cap = setting_number(KEST_EVENTLOG_MAX);  // a malformed cap is reported there
  if (!cap) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::string> inserts;
  // A null string becomes an empty insert, so the ones after it keep their numbers.
  for (WORD i = 0; i < num_strings; ++i) inserts.emplace_back(strings[i] ? strings[i] : "");
  // The rendered text is stored with the event, so reading the log later needs no message table.
  std::string text = render(source->name, event_id, inserts);

  nlohmann::ordered_json j;  // fields in reading order
  j["time"] = utc_now();
  j["pid"] = static_cast<long>(getpid());
  j["source"] = latin1_to_utf8(source->name);
  j["event_id"] = event_id;
  j["type"] = type_name->name;
  j["category"] = category;
  j["strings"] = nlohmann::ordered_json::array();
  for (const auto& s : inserts) j["strings"].push_back(latin1_to_utf8(s));
  j["text"] = latin1_to_utf8(text);
  if (data_size > 0) j["data"] = to_hex(std::string_view(static_cast<const char*>(raw_data), data_size));
  // dump() escapes line breaks inside strings, so an event occupies exactly one line and the final
  // newline marks it as whole.
  std::string line = j.dump() + "\n";

  std::string error;
  if (!append_line(line, *cap, &error)) {
    print_error("event log: " + error);
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  copy_to_syslog(source->name, type_name->priority, text);
  return TRUE;
}
