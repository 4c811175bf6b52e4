/*
 * Checks the event catalogue's numbering and message layouts, then runs a real EventReporter
 * against the scratch KEST_ROOT that the fixture provides. The catalogue tests only look things
 * up, so they need no fixture; the reporter tests do, because registration and logging touch
 * files. A reporter must pass init_event_source before log_event accepts anything. What was logged
 * is then read back with read_event_log, so the checks cover the stored record and not just the
 * return value.
 */
#include "kestserv/events.h"

#include <fstream>
#include <set>

#include "kestserv/test/fixture.h"
#include "platform/win32/event_log.h"
#include "platform/win32/files.h"

namespace kest::serv::testing {
namespace {

TEST(EventCatalogue, EveryIdentifierTypesBySeverityThroughTheDecimalRule) {
  auto events = monitor_events();
  ASSERT_EQ(events.size(), 37u);
  std::set<uint32_t> ids;
  for (const auto& e : events) {
    SCOPED_TRACE(e.name);
    // insert().second is false for an id already in the set, so two catalogue entries sharing an
    // identifier fail here.
    EXPECT_TRUE(ids.insert(e.id).second);
    EXPECT_EQ((e.id >> 16) & 0x0FFF, 0x0FFu);  // facility
    // The top two bits hold the severity: 0x80FF0C82 >> 30 is 2, a warning. The expected type
    // comes from these bits alone, so the test ties them to the decimal digit event_type_of goes
    // by. Any value other than 1 or 2 counts as an error.
    const uint32_t severity = e.id >> 30;
    const WORD expected = severity == 1   ? EVENTLOG_INFORMATION_TYPE
                          : severity == 2 ? EVENTLOG_WARNING_TYPE
                                          : EVENTLOG_ERROR_TYPE;
    EXPECT_EQ(event_type_of(e.id), expected);
  }
  // 0x80FF0C82: code 3202, 3202 % 1000 = 202, digit 2.
  EXPECT_EQ(event_type_of(MSG_SENSE_DATA), EVENTLOG_WARNING_TYPE);
}

TEST(EventCatalogue, FormsLayOutBothStrings) {
  const std::vector<std::string> inserts = {"T1", "T2"};
  // The texts are compared byte for byte. Only the number of line ends between the inserts tells
  // form B (two) from form D (three).
  struct Case {
    MessageForm form;
    std::string text;
  } cases[] = {
      {MessageForm::A, "T1 T2\r\n"},
      {MessageForm::B, "T1\r\n\r\nT2\r\n"},
      {MessageForm::C, "T2\r\n"},  // %1 is not shown, but the event still carries it
      {MessageForm::D, "T1\r\n\r\n\r\nT2\r\n"},
      {MessageForm::E,
       "T1\r\n\r\n  T2\r\n\r\n\r\n"
       "Weeks=N means after every N weeks\r\n\r\n"
       "Weeks=0 means all days( Day of week ignored)\r\n\r\n"
       "EnableFlag=0 means do not do check consistency\r\n\r\n"
       "DayOfWeek=0 means Sunday, 1=Monday,.. ,6=Saturday\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(kest::win32::format_message(form_text(c.form), inserts), c.text);
}

class EventReporterTest : public ServTest {};

TEST_F(EventReporterTest, RegisteredSourceWritesEventsWithTypeStringsAndText) {
  EventReporter reporter;
  EXPECT_EQ(reporter.log_event(MSG_SERVICE_INFO, "a", "b"), 0);  // nothing before the registration
  // Starts at a value other than 0 so that the check below proves the call wrote it.
  DWORD specific = 99;
  EXPECT_EQ(reporter.init_event_source(&specific), 0);
  EXPECT_EQ(specific, 0u);
  ASSERT_TRUE(reporter.registered());

  EXPECT_NE(reporter.log_event(MSG_PD_FAILED, "Adapter 1 Channel 1 Target 2: ", "Physical Drive %1 is gone."), 0);
  EXPECT_NE(reporter.log_event(MSG_THREAD_FAILED, "99", "Failed to Create Thread kestserv.exe"), 0);

  std::vector<kest::win32::EventRecord> records;
  std::string error;
  ASSERT_TRUE(kest::win32::read_event_log(kest::win32::event_log_file(), &records, &error)) << error;
  // Exactly two: the call made before registration left no record behind.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].source, "KestServ.Log");
  EXPECT_EQ(records[0].event_id, MSG_PD_FAILED);
  EXPECT_EQ(records[0].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(records[0].category, 0);
  EXPECT_EQ(records[0].strings,
            (std::vector<std::string>{"Adapter 1 Channel 1 Target 2: ", "Physical Drive %1 is gone."}));
  // Form B; the insert's own %1 is not expanded again.
  EXPECT_EQ(records[0].text, "Adapter 1 Channel 1 Target 2: \r\n\r\nPhysical Drive %1 is gone.\r\n");
  // The text of this event shows only the second insert, yet "99" is still stored with it.
  EXPECT_EQ(records[1].strings.size(), 2u);
  EXPECT_EQ(records[1].text, "Failed to Create Thread kestserv.exe\r\n");

  HKEY key = nullptr;
  ASSERT_EQ(
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\KestServ.Log", 0,
                    KEY_READ, &key),
      ERROR_SUCCESS);
  DWORD types = 0, size = sizeof(types), type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "TypesSupported", nullptr, &type, reinterpret_cast<BYTE*>(&types), &size),
            ERROR_SUCCESS);
  // 7 is the sum of the error (1), warning (2) and information (4) type bits.
  EXPECT_EQ(types, 7u);
  char image[4096] = {};
  // The query before this one overwrote size with the 4 bytes it returned, so it has to be set
  // again or the path would not fit.
  size = sizeof(image);
  EXPECT_EQ(RegQueryValueExA(key, "EventMessageFile", nullptr, &type, reinterpret_cast<BYTE*>(image), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::string(image), kest::win32::executable_path().string());
  RegCloseKey(key);
}

// The registry entry of the source is for event viewers; the events themselves never depend on it.
TEST_F(EventReporterTest, ADamagedRegistryFileDoesNotSilenceTheService) {
  std::string error;
  // An ofstream creates a file but not its folder, so the folder has to exist before the damaged
  // file is written.
  ASSERT_FALSE(kest::win32::ensure_folder(kest::win32::Folder::registry, &error).empty()) << error;
  const auto file = kest::win32::registry_file(HKEY_LOCAL_MACHINE);
  // "x" is not a hexadecimal number, which makes the file unreadable as a registry. The bad value
  // sits under a key other than the event source's own.
  const std::string damaged = "KestRAID registry 1\n[SOFTWARE\\VUZUZararor\\ChkConSchedule]\n\"DayOfWeek\"=dword:x\n";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // reporter starts.
  std::ofstream(file) << damaged;

  EventReporter reporter;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(reporter.init_event_source(nullptr), 0);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(reporter.registered());
  EXPECT_NE(reporter.log_event(MSG_REGISTRY_FAILURE, "x", "y"), 0);

  std::vector<kest::win32::EventRecord> records;
  ASSERT_TRUE(kest::win32::read_event_log(kest::win32::event_log_file(), &records, &error)) << error;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "x y\r\n");
  std::string now;
  ASSERT_TRUE(kest::win32::read_file(file, &now, &error));
  EXPECT_EQ(now, damaged) << "the administrator's file is left for them to mend";
}

TEST_F(EventReporterTest, AnEventLogThatCannotBeWrittenFailsTheStart) {
  EventReporter reporter;
  std::ofstream(dir_ / "file") << "x";
  // A regular file as the root means no folder can be made beneath it, whatever rights the test
  // runs with. TearDown unsets the variable again.
  setenv("KEST_ROOT", (dir_ / "file").c_str(), 1);
  DWORD specific = 7;
  ::testing::internal::CaptureStderr();
  EXPECT_NE(reporter.init_event_source(&specific), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  // The specific code is cleared on failure too; the reason goes to stderr, with the path.
  EXPECT_EQ(specific, 0u);
  EXPECT_NE(said.find("kestserv: cannot write its event log"), std::string::npos) << said;
  EXPECT_NE(said.find((dir_ / "file").string()), std::string::npos) << said;
}

}  // namespace
}  // namespace kest::serv::testing
