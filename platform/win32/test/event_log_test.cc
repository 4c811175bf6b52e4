/*
 * Reports events through the Win32 calls and reads them back, checking both the rendered text and
 * the lines on disk. The fixture's report opens a source, sends one event and closes the source
 * again; events then parses the log below the current KEST_ROOT into records. Message tables and
 * environment settings belong to the process, so a test that changes one puts it back or leaves
 * that to TearDown. Several tests spoil the log, its cap or its folder on purpose and expect a
 * named error or a skipped line. The text formatting functions are also checked on their own,
 * without a log.
 */
#include "platform/win32/event_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>

#include "platform/win32/files.h"
#include "platform/win32/test/child.h"
#include "platform/win32/test/scratch_root.h"

namespace kest::win32 {
namespace {

namespace fs = std::filesystem;

class EventLog : public testing::ScratchRoot {
 protected:
  // Runs even when an ASSERT ends a test early, so a message table or a tiny cap cannot leak into
  // the next test.
  void TearDown() override {
    set_message_table("KestServ.Log", {});
    unsetenv("KEST_EVENTLOG_MAX");
    ScratchRoot::TearDown();
  }

  // Returns the result of ReportEventA instead of expecting success, because some tests want it to
  // fail. Those tests read GetLastError afterwards, so the DeregisterEventSource in between must
  // leave the error code alone.
  static BOOL report(const char* source, WORD type, DWORD id, std::vector<std::string> strings,
                     std::string_view data = {}) {
    HANDLE h = RegisterEventSourceA(nullptr, source);
    EXPECT_NE(h, nullptr);
    std::vector<LPCSTR> ptrs;
    // The pointers lead into strings, which is a parameter held by value and so outlives the
    // ReportEventA call.
    for (const auto& s : strings) ptrs.push_back(s.c_str());
    BOOL ok = ReportEventA(h, type, 0, id, nullptr, static_cast<WORD>(ptrs.size()), static_cast<DWORD>(data.size()),
                           ptrs.data(), const_cast<char*>(data.data()));
    EXPECT_TRUE(DeregisterEventSource(h));
    return ok;
  }

  // The default argument is evaluated anew at each call, so it follows the KEST_ROOT in force at
  // that moment.
  static std::vector<EventRecord> events(const fs::path& file = event_log_file()) {
    std::vector<EventRecord> out;
    std::string error;
    EXPECT_TRUE(read_event_log(file, &out, &error)) << error;
    return out;
  }
};

// The monitor service's message table forms, written as its message compiler would store them.
constexpr DWORD kFormA = 0x40FF0450, kFormB = 0x40FF0836, kFormC = 0xC0FF012F, kFormD = 0xC0FF189D, kFormE = 0x40FF17D7;
// A line break written out in a form counts in addition to the one that %n gives: "%1%n\r\n%2"
// puts two line ends between the inserts. The closing %0 ends the text without adding another.
const MessageText kServiceTable[] = {
    {kFormA, "%1 %2\r\n%0"},
    {kFormB, "%1%n\r\n%2\r\n%0"},
    {kFormC, "%2\r\n%0"},
    {kFormD, "%1%n%n\r\n%2\r\n%0"},
    {kFormE,
     "%1%n\r\n  %2%n%n\r\n"
     "Weeks=N means after every N weeks%n\r\n"
     "Weeks=0 means all days( Day of week ignored)%n\r\n"
     "EnableFlag=0 means do not do check consistency%n\r\n"
     "DayOfWeek=0 means Sunday, 1=Monday,.. ,6=Saturday%n\r\n%0"},
};

TEST_F(EventLog, EachMessageFormIsRenderedExactly) {
  set_message_table("KestServ.Log", kServiceTable);
  const struct {
    DWORD id;
    WORD type;
    std::string t1, t2, text;
  } cases[] = {
      {kFormA, EVENTLOG_INFORMATION_TYPE, "Adapter 1 Logical Drive 2 ", "is OPTIMAL.",
       "Adapter 1 Logical Drive 2  is OPTIMAL.\r\n"},
      {kFormB, EVENTLOG_INFORMATION_TYPE, "Adapter 1 Channel 2 Target 3: ", "Physical Drive X is Changed to ONLINE.",
       "Adapter 1 Channel 2 Target 3: \r\n\r\nPhysical Drive X is Changed to ONLINE.\r\n"},
      {kFormC, EVENTLOG_ERROR_TYPE, "99", "Failed to Create Thread kestserv.exe",
       "Failed to Create Thread kestserv.exe\r\n"},
      {kFormD, EVENTLOG_ERROR_TYPE, "Adapter 1 LogDrv 2: Failed to Run Check Consistency", " ",
       "Adapter 1 LogDrv 2: Failed to Run Check Consistency\r\n\r\n\r\n \r\n"},
      {kFormE, EVENTLOG_INFORMATION_TYPE, "CheckConsistency is re-scheduled as:",
       "EnableFlag: 1\tDate: 05/01/2024\tDayOfWeek: 0\tHourOfDay: 2\tWeek(s): 1",
       "CheckConsistency is re-scheduled as:\r\n\r\n"
       "  EnableFlag: 1\tDate: 05/01/2024\tDayOfWeek: 0\tHourOfDay: 2\tWeek(s): 1\r\n\r\n\r\n"
       "Weeks=N means after every N weeks\r\n\r\n"
       "Weeks=0 means all days( Day of week ignored)\r\n\r\n"
       "EnableFlag=0 means do not do check consistency\r\n\r\n"
       "DayOfWeek=0 means Sunday, 1=Monday,.. ,6=Saturday\r\n\r\n"},
  };
  // The table was set for "KestServ.Log" but the events come from "kestserv.log", so the lookup of
  // a source has to ignore case.
  for (const auto& c : cases) ASSERT_TRUE(report("kestserv.log", c.type, c.id, {c.t1, c.t2}));
  auto got = events();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].text, cases[i].text) << i;
    EXPECT_EQ(got[i].event_id, cases[i].id);
    EXPECT_EQ(got[i].type, cases[i].type);
    // kFormC shows only %2, yet its first string, "99", must still be in the record.
    EXPECT_EQ(got[i].strings, (std::vector<std::string>{cases[i].t1, cases[i].t2})) << "both strings are kept";
  }
}

TEST(FormatMessage, InsertsAndEscapes) {
  std::vector<std::string> inserts = {"one", "%2 and %n", "three"};
  // With twelve inserts "%12" has to be read as a two-digit number; taken as %1 followed by a 2 it
  // would give "one2" instead of "i12".
  for (int i = 4; i <= 12; ++i) inserts.push_back("i" + std::to_string(i));
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"%1|%2|%3", "one|%2 and %n|three"},  // an insert is never expanded again
      {"%12 %1", "i12 one"},
      {"%9%13", "i9%13"},  // a missing insert stays as written
      {"100%% %. %! %x", "100% . ! x"},
      {"a%tb%rc%nd", "a\tb\rc\r\nd"},
      {"kept%0dropped", "kept"},
      {"end%", "end%"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_message(c.text, inserts), c.want) << c.text;
}

// The log keeps the rendered text as it is; syslog readers expect one line per event.
TEST(SyslogLine, LineBreaksBecomeOneBlankEach) {
  // A run of CR and LF counts as one break, and runs at either end vanish. Blanks of the text
  // itself stay, so "1: \r\n\r\nPhysical" keeps its own blank and gains one for the run.
  const struct {
    const char* text;
    const char* line;
  } cases[] = {
      {"Return from kest_main  \r\n", "Return from kest_main  "},
      {"Adapter 1 Channel 1 Target 1: \r\n\r\nPhysical Drive\r\nFAILED",
       "Adapter 1 Channel 1 Target 1:  Physical Drive FAILED"},
      {"\r\n\nfirst\rsecond\n\n", "first second"},
      {"one line", "one line"},
      {"\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(syslog_line(c.text), c.line) << c.text;
}

TEST_F(EventLog, AnIdWithoutMessageShowsItsStrings) {
  // The description names the event by the low part of its id: 0x76 is 118, and the severity bits
  // above it are left out.
  ASSERT_TRUE(report("Helm Desk", EVENTLOG_WARNING_TYPE, 0x80000076, {"2", "fan failed"}));
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text,
            "The description for Event ID 118 from source Helm Desk cannot be found. The following information was "
            "included with the event:\r\n2\r\nfan failed\r\n");
}

TEST_F(EventLog, ARecordKeepsEveryFieldAndByte) {
  // Quotes, backslashes and control characters need escaping in JSON, and \xE9\xFF is not valid
  // UTF-8, so this string survives only if the log encodes bytes rather than characters.
  std::string odd = "quote\" back\\slash\r\nlatin \xE9\xFF tab\t";
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end.
  std::string data("\x00\x01\xfe\xff", 4);
  ASSERT_TRUE(report("Helm-Desk", EVENTLOG_ERROR_TYPE, 0xC000007E, {odd}, data));
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].source, "Helm-Desk");
  EXPECT_EQ(got[0].pid, getpid());
  EXPECT_EQ(got[0].category, 0);
  EXPECT_EQ(got[0].strings, std::vector<std::string>{odd});
  EXPECT_EQ(got[0].data, data);
  EXPECT_TRUE(std::regex_match(got[0].time, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << got[0].time;

  std::string raw;
  std::string error;
  ASSERT_TRUE(read_file(event_log_file(), &raw, &error));
  // The reported string contains a CRLF of its own, so this count also shows that line breaks
  // inside a field are escaped.
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\n'), 1) << "one line per event";
  EXPECT_NE(raw.find("\"type\":\"error\""), std::string::npos) << raw;
  // This is 0xC000007E in decimal, unsigned and with its severity bits: 3221225472 + 126.
  EXPECT_NE(raw.find("\"event_id\":3221225598"), std::string::npos) << raw;
}

TEST_F(EventLog, TheLogIsRotatedOnceAtItsCap) {
  setenv("KEST_EVENTLOG_MAX", "1024", 1);
  constexpr int kEvents = 40;
  for (int i = 0; i < kEvents; ++i) {
    // Each event carries 150 filler bytes, so at most six fit into 1024 bytes and 40 events force
    // the log to rotate several times. The second string numbers the events for the check of their
    // order.
    ASSERT_TRUE(report("KestServ.Log", EVENTLOG_INFORMATION_TYPE, 1, {std::string(150, 'x'), std::to_string(i)}));
  }
  EXPECT_LE(fs::file_size(event_log_file()), 1024u);
  EXPECT_LE(fs::file_size(rotated_event_log_file()), 1024u);
  auto older = events(rotated_event_log_file());
  auto newer = events();
  ASSERT_FALSE(older.empty());
  ASSERT_FALSE(newer.empty());
  older.insert(older.end(), newer.begin(), newer.end());
  // The two parts hold the latest events without a gap; the earliest ones are gone.
  EXPECT_LT(older.size(), static_cast<size_t>(kEvents));
  for (size_t i = 0; i < older.size(); ++i) {
    // The kept events must be the last ones in sequence. If 8 are left, the first is number 32 (40
    // - 8 + 0) and the last is number 39.
    EXPECT_EQ(older[i].strings[1], std::to_string(kEvents - older.size() + i));
  }
  size_t files = std::distance(fs::directory_iterator(folder_path(Folder::eventlog)), fs::directory_iterator());
  EXPECT_EQ(files, 3u) << "current, one older part, lock";
}

TEST_F(EventLog, TwoProcessesWritingAtOnceLoseNoLine) {
  constexpr int kCount = 150;
  testing::Child a({"write-events", "A", std::to_string(kCount)});
  testing::Child b({"write-events", "B", std::to_string(kCount)});
  ASSERT_EQ(a.read_line(), "ready");
  ASSERT_EQ(b.read_line(), "ready");
  a.close_stdin();
  b.close_stdin();
  EXPECT_EQ(a.read_line(), "done 0");
  EXPECT_EQ(b.read_line(), "done 0");
  a.wait();
  b.wait();
  auto got = events();
  ASSERT_EQ(got.size(), 2u * kCount);
  // One counter per writer, because the order between the two processes is not fixed; only the
  // order within each one is.
  int next[2] = {0, 0};
  for (const auto& e : got) {
    int w = e.source == "A" ? 0 : 1;
    ASSERT_EQ(e.strings.size(), 2u);
    // A line cut short or mixed with the other writer's would not give back the full 300
    // characters.
    EXPECT_EQ(e.strings[0].size(), 300u);
    EXPECT_EQ(e.strings[1], std::to_string(next[w]++)) << "each writer's events whole and in order";
  }
  EXPECT_EQ(next[0], kCount);
  EXPECT_EQ(next[1], kCount);
}

TEST_F(EventLog, ALineThatIsNoEventIsReportedAndSkipped) {
  ASSERT_TRUE(report("KestServ.Log", EVENTLOG_INFORMATION_TYPE, 1, {"a"}));
  std::string good;
  std::string error;
  ASSERT_TRUE(read_file(event_log_file(), &good, &error));
  const struct {
    std::string bad;
    const char* why;
  } cases[] = {
      {"not json\n", "not a JSON object"},
      {"{\"time\":\"t\"}\n", "missing or mistyped field"},
      {std::string(good).replace(good.find("\"type\":\"information\""), 20, "\"type\":\"bogus\""),
       "unknown event type"},
      {good.substr(0, good.size() - 10), "not a whole line"},  // at the end only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A bad line without a line end can only stand last: a good line written after it would join
    // it and be lost too. So one event is expected then, and two otherwise.
    const bool last = c.bad.back() != '\n';
    std::ofstream(event_log_file(), std::ios::trunc) << good << c.bad << (last ? "" : good);
    std::vector<EventRecord> out;
    std::vector<std::string> skipped;
    EXPECT_TRUE(read_event_log(event_log_file(), &out, &error, &skipped)) << error;
    EXPECT_EQ(out.size(), last ? 1u : 2u) << "the events around the bad line are read";
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find("line 2: "), std::string::npos) << skipped[0];
    EXPECT_NE(skipped[0].find(c.why), std::string::npos) << skipped[0];

    // Without a list the report goes to stderr.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(read_event_log(event_log_file(), &out, &error));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("line 2: "), std::string::npos);
  }
  std::vector<EventRecord> out;
  // A log that does not exist yet counts as an empty one, not as an error.
  EXPECT_TRUE(read_event_log(scratch() / "none.jsonl", &out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(read_event_log(scratch(), &out, &error)) << "a folder is not a log";
}

TEST_F(EventLog, AnEventAfterATornLineStartsALineOfItsOwn) {
  ASSERT_TRUE(report("KestServ.Log", EVENTLOG_INFORMATION_TYPE, 1, {"before"}));
  std::string whole;
  std::string error;
  ASSERT_TRUE(read_file(event_log_file(), &whole, &error));
  // The writer died (or the disk filled) in the middle of its line.
  std::ofstream(event_log_file(), std::ios::app) << whole.substr(0, whole.size() / 2);
  // The torn line has no line end, so the writer has to supply one before its own record.
  // Otherwise "after" would be glued to the fragment and both would be skipped as one bad line.
  ASSERT_TRUE(report("KestServ.Log", EVENTLOG_INFORMATION_TYPE, 1, {"after"}));

  std::vector<EventRecord> out;
  std::vector<std::string> skipped;
  ASSERT_TRUE(read_event_log(event_log_file(), &out, &error, &skipped)) << error;
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].strings, std::vector<std::string>{"before"});
  EXPECT_EQ(out[1].strings, std::vector<std::string>{"after"});
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_NE(skipped[0].find("line 2: not a JSON object"), std::string::npos) << skipped[0];
}

TEST_F(EventLog, AWritableLogIsToldFromOneThatCannotBeWritten) {
  std::string error;
  EXPECT_TRUE(event_log_writable(&error)) << error;
  // The check makes the log file itself, although no event has been reported yet.
  EXPECT_TRUE(fs::exists(event_log_file())) << "ready for the first event";

  // Each spoil runs inside the loop, just before its check, and the loop then restores the cap and
  // the root so that the cases do not add up. The last column is what the error must mention: the
  // setting with its value, or the path at fault.
  const struct {
    const char* why;
    std::function<void()> spoil;
    const char* said;
  } cases[] = {
      {"a cap that is no number", [] { setenv("KEST_EVENTLOG_MAX", "16M", 1); }, "KEST_EVENTLOG_MAX=\"16M\""},
      {"a cap below the least", [] { setenv("KEST_EVENTLOG_MAX", "10", 1); }, "KEST_EVENTLOG_MAX=\"10\""},
      {"a root that is a file",
       [this] {
         std::ofstream(scratch() / "file") << "x";
         setenv("KEST_ROOT", (scratch() / "file").c_str(), 1);
       },
       "file"},
      {"a log that is a folder",
       [this] {
         setenv("KEST_ROOT", (scratch() / "odd").c_str(), 1);
         // The folder takes the very name of the log file, so every folder on the way can be made
         // and only opening the log fails.
         fs::create_directories(scratch() / "odd" / "eventlog" / "Application.jsonl");
       },
       "Application.jsonl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    c.spoil();
    error.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(event_log_writable(&error));
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    unsetenv("KEST_EVENTLOG_MAX");
    setenv("KEST_ROOT", root().c_str(), 1);
  }
}

TEST_F(EventLog, BadCallsAndAnUnwritableLogFailWithoutCrashing) {
  EXPECT_EQ(RegisterEventSourceA("otherhost", "KestServ.Log"), nullptr);
  EXPECT_EQ(RegisterEventSourceA(nullptr, ""), nullptr);
  EXPECT_FALSE(ReportEventA(nullptr, EVENTLOG_ERROR_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Event types are single bits, so 3 names none of them and is refused as a parameter.
  EXPECT_FALSE(report("KestServ.Log", 3, 1, {}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  setenv("KEST_EVENTLOG_MAX", "lots", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(report("KestServ.Log", EVENTLOG_ERROR_TYPE, 1, {}));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("KEST_EVENTLOG_MAX"), std::string::npos);
  unsetenv("KEST_EVENTLOG_MAX");

  std::ofstream(scratch() / "file") << "x";
  // With a plain file as the root, the eventlog folder cannot be made below it. The caller sees
  // this as a write fault, and the reason goes to stderr.
  setenv("KEST_ROOT", (scratch() / "file").c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(report("KestServ.Log", EVENTLOG_ERROR_TYPE, 1, {"x"}));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WRITE_FAULT));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("event log"), std::string::npos);
}

}  // namespace
}  // namespace kest::win32
