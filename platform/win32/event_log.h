// The Application event log. ReportEventA appends one JSON line per event to KEST_ROOT/eventlog/Application.jsonl:
//   {"time":"2024-05-01T10:11:12.345Z","pid":N,"source":S,"event_id":N,"type":"information","category":N,
//    "strings":[...],"text":T}   (and "data":"hex" when the event carries bytes)
// where text is the message of the event id in the source's message table with the insert strings put in, exactly
// as a Win32 event viewer would render it (line ends stay CR LF). The line is written with one write under an
// exclusive flock on Application.lock, so concurrent writers never mix or lose lines; a torn line at the end of the
// file (a writer that died in a write, a full disk) is ended first, so the new event stays a line of its own. When
// a line would take the file past KEST_EVENTLOG_MAX bytes, the file first becomes Application.jsonl.1 (replacing the
// older one): the log never holds more than about twice the cap. The file is made with kSharedFileMode less the
// umask. The rendered text also goes to syslog, one line, with the source as
// ident and the event type as priority.
//
// Texts are ANSI (Latin-1) bytes; the JSON holds them as UTF-8 and the reader gives the same bytes back.
//
// A deliverable registers its message table (ids and texts as in a Win32 message table, "%1".."%99" inserts, "%n"
// line break, "%0" end of text) with set_message_table under its source name before reporting. An event whose id the
// table lacks is rendered the way Windows shows a missing description, with its strings.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/handle.h"

inline constexpr WORD EVENTLOG_SUCCESS = 0x0000;
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
inline constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
inline constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

// server must be null or empty (this machine). Returns null (ERROR_INVALID_PARAMETER) otherwise.
HANDLE RegisterEventSourceA(LPCSTR server, LPCSTR source);
BOOL DeregisterEventSource(HANDLE event_log);
// FALSE with GetLastError set when the line cannot be written (and one line on stderr).
BOOL ReportEventA(HANDLE event_log, WORD type, WORD category, DWORD event_id, PSID user, WORD num_strings,
                  DWORD data_size, LPCSTR* strings, LPVOID raw_data);

namespace kest::win32 {

struct MessageText {
  DWORD id;
  std::string_view text;
};

// Makes table the message table of source (names compare without case); an empty table removes it. Copies.
void set_message_table(std::string_view source, std::span<const MessageText> table);

// Renders a message text: %1..%99 take inserts[0..98] verbatim (an insert is never expanded again; a missing one
// stays as written), %n is CR LF, %r CR, %t a tab, %0 ends the text, and % before any other character gives that
// character (%% a percent sign).
std::string format_message(std::string_view text, std::span<const std::string> inserts);

struct EventRecord {
  std::string time;
  long pid = 0;
  std::string source;
  DWORD event_id = 0;
  WORD type = 0;
  WORD category = 0;
  std::vector<std::string> strings;
  std::string text;
  std::string data;  // raw bytes
};

std::filesystem::path event_log_file();          // KEST_ROOT/eventlog/Application.jsonl
std::filesystem::path rotated_event_log_file();  // its one older part, Application.jsonl.1

// Reads every event of a log file in order; a missing file holds none, and false (with *error) means the file could
// not be read. A line that is not a whole event (a torn write, an edit) is skipped and reported as
// "<file> line N: why; skipped", in *skipped when given, else on stderr; the events after it are read.
bool read_event_log(const std::filesystem::path& file, std::vector<EventRecord>* events, std::string* error,
                    std::vector<std::string>* skipped = nullptr);

// The text as syslog gets it, one line: a run of line breaks (CR, LF) inside it becomes one blank, those at its
// ends go.
std::string syslog_line(std::string_view text);

// Whether events can be written now: KEST_EVENTLOG_MAX is valid and the log's folder, lock and file open for
// writing. false with *error saying why (a program that must report refuses to start then).
bool event_log_writable(std::string* error);

}  // namespace kest::win32
