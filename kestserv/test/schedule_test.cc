/*
 * Tests when a scheduled consistency check is due and how its schedule is read from the registry.
 * The first tests feed fixed times and hand-built schedules to the due rule and its calendar
 * helpers, so no registry is involved. The others write registry values, call
 * read_chkcon_schedule, then compare its return code, the filled CHKCON_SCHEDULE and the events
 * left in sink_. A return of 1 goes with a read that reported nothing, 0 with one that had to
 * report something. Taking the events empties the sink, so where several reads share a test, each
 * count belongs to the latest read.
 */
#include "kestserv/schedule.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "kestserv/test/fixture.h"
#include "platform/win32/files.h"

namespace kest::serv::testing {
namespace {

// Builds the time as UTC with timegm, so the time zone of the machine does not shift the result.
// Month and day are given as on a calendar; std::tm wants months from 0 and years from 1900.
std::time_t at(int year, int month, int day, int hour, int minute = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return timegm(&t);
}

// Copies at most 10 characters, the length of MM/DD/YYYY, and no terminator. Whatever the date
// field holds beyond the copied text is what CHKCON_SCHEDULE starts with.
CHKCON_SCHEDULE schedule(const char* date, int day, int hour, int weeks, int enable = 1) {
  CHKCON_SCHEDULE s;
  std::memcpy(s.date.data(), date, std::min<size_t>(std::strlen(date), 10));
  s.day_of_week = day;
  s.hour_of_day = hour;
  s.weeks = weeks;
  s.enable_flag = enable;
  return s;
}

// Weeks 0 means daily. Otherwise the weekday must match and the whole weeks since the start date
// must be a nonzero multiple of the setting: Friday 05/03 is 2 days on, week 0, not due; 05/10 is
// 9 days on, week 1, due. The flag marks a check already started this hour. It survives where the
// check would otherwise be due and is cleared elsewhere; a due result leaves it at 0, so setting
// it falls to the caller.
TEST(ChkconDue, DailyWeeklyAndFortnightlyRules) {
  struct Case {
    const char* what;
    CHKCON_SCHEDULE s;
    std::time_t now;
    uint8_t flag_before;
    bool due;
    uint8_t flag_after;
  } cases[] = {
      // 05/01/2024 is a Wednesday (day 3).
      {"daily, at the hour", schedule("05/01/2024", 0, 10, 0), at(2024, 5, 1, 10, 30), 0, true, 0},
      {"daily, already started this hour", schedule("05/01/2024", 0, 10, 0), at(2024, 5, 1, 10, 59), 1, false, 1},
      {"daily, day of week ignored", schedule("05/01/2024", 6, 10, 0), at(2024, 5, 2, 10), 0, true, 0},
      {"daily, another hour clears the flag", schedule("05/01/2024", 0, 10, 0), at(2024, 5, 2, 11), 1, false, 0},
      {"weekly, in the start week", schedule("05/01/2024", 3, 10, 1), at(2024, 5, 1, 10), 1, false, 0},
      {"weekly, first matching day a week on", schedule("05/01/2024", 3, 10, 1), at(2024, 5, 8, 10), 0, true, 0},
      {"weekly, wrong hour", schedule("05/01/2024", 3, 10, 1), at(2024, 5, 8, 9), 1, false, 0},
      {"weekly, wrong day", schedule("05/01/2024", 3, 10, 1), at(2024, 5, 9, 10), 1, false, 0},
      {"weekly, start on Wednesday, check on Friday two days on", schedule("05/01/2024", 5, 10, 1), at(2024, 5, 3, 10),
       0, false, 0},
      {"weekly, start on Wednesday, check on Friday nine days on", schedule("05/01/2024", 5, 10, 1),
       at(2024, 5, 10, 10), 0, true, 0},
      {"every second week, week 1", schedule("05/01/2024", 3, 10, 2), at(2024, 5, 8, 10), 0, false, 0},
      {"every second week, week 2", schedule("05/01/2024", 3, 10, 2), at(2024, 5, 15, 10), 0, true, 0},
      {"every second week, week 3", schedule("05/01/2024", 3, 10, 2), at(2024, 5, 22, 10), 0, false, 0},
      {"every second week, week 4", schedule("05/01/2024", 3, 10, 2), at(2024, 5, 29, 10), 0, true, 0},
      {"every second week across a year end", schedule("12/18/2024", 3, 10, 2), at(2025, 1, 1, 10), 0, true, 0},
      {"start date in the future", schedule("06/01/2024", 0, 10, 0), at(2024, 5, 20, 10), 0, false, 0},
      {"start date reached", schedule("06/01/2024", 0, 10, 0), at(2024, 6, 1, 10), 0, true, 0},
      {"disabled", schedule("05/01/2024", 0, 10, 0, 0), at(2024, 5, 1, 10), 0, false, 0},
      {"negative weeks never run", schedule("05/01/2024", 3, 10, -1), at(2024, 5, 8, 10), 0, false, 0},
      {"a date that does not parse counts from 1900", schedule("xx/yy/zzzz", 0, 10, 0), at(2024, 5, 8, 10), 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // chkcon_due changes the flag through its argument, so each case works on its own copy.
    uint8_t flag = c.flag_before;
    EXPECT_EQ(chkcon_due(c.now, c.s, flag), c.due);
    EXPECT_EQ(flag, c.flag_after);
  }
}

TEST(ChkconDue, CalendarHelpers) {
  // Days count from 0: 31 in January plus 29 in February put 1 March at 60, and at 59 in a common
  // year.
  EXPECT_EQ(day_of_year(2000, 3, 1), 60);  // 2000 is a leap year
  EXPECT_EQ(day_of_year(1900, 3, 1), 59);
  EXPECT_EQ(day_of_year(2024, 13, 40), 366 + 39);  // months past December add no further months
  EXPECT_TRUE(is_leap_year(2000));
  EXPECT_FALSE(is_leap_year(1900));
  EXPECT_TRUE(is_leap_year(2024));
  std::tm today{}, start{};
  today.tm_year = 101, today.tm_yday = 0;   // 1 Jan 2001
  start.tm_year = 100, start.tm_yday = 59;  // 29 Feb 2000
  // 29 February is day 59 of a 366-day year, so 307 days lead to 1 January 2001.
  EXPECT_EQ(day_number(today, start), 366 - 59);
  // A start date still ahead gives 0, not a negative count.
  EXPECT_EQ(day_number(start, today), 0);
}

class ReadScheduleTest : public ServTest {};

TEST_F(ReadScheduleTest, AllValuesRead) {
  // The values differ from one another where they can, so two fields read in the wrong order would
  // show.
  set_schedule("06/15/2024", 2, 23, 3, 0, 1, 3600);
  CHKCON_SCHEDULE s;
  EXPECT_EQ(read_chkcon_schedule(s, at(2024, 5, 1, 10), sink_), 1);
  EXPECT_TRUE(sink_.events.empty());
  EXPECT_EQ(s.date_text(), "06/15/2024");
  EXPECT_EQ(s.day_of_week, 2);
  EXPECT_EQ(s.hour_of_day, 23);
  EXPECT_EQ(s.weeks, 3);
  EXPECT_EQ(s.enable_flag, 0);
  EXPECT_EQ(s.smart_flag, 1);
  EXPECT_EQ(s.smart_interval, 3600);
}

// With no key at all, date, day, hour and weeks fall back to defaults, while the enable flag,
// SMART flag and interval stay as the caller had them. One event covers the whole key instead of
// one per value.
TEST_F(ReadScheduleTest, MissingKeyKeepsFlagsAndReportsOnce) {
  CHKCON_SCHEDULE s;
  // None of weeks 4, day 5 and interval 50 is a default, which tells replaced fields from kept
  // ones.
  s.enable_flag = 1, s.smart_flag = 1, s.smart_interval = 50, s.weeks = 4, s.day_of_week = 5;
  EXPECT_EQ(read_chkcon_schedule(s, at(2024, 5, 1, 10), sink_), 0);
  auto events = sink_.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, MSG_REGISTRY_FAILURE);
  EXPECT_EQ(events[0].text1,
            "Unable to Open <SOFTWARE\\VUZUZararor\\ChkConSchedule> from Registry. Use Default Schedule Settings.");
  EXPECT_EQ(events[0].text2, " ");
  EXPECT_EQ(s.date_text(), "05/01/2024");
  EXPECT_EQ(s.day_of_week, 0);
  EXPECT_EQ(s.weeks, 1);
  EXPECT_EQ(s.enable_flag, 1);
  EXPECT_EQ(s.smart_flag, 1);
  EXPECT_EQ(s.smart_interval, 50);
}

// Values are taken as they are read, whatever their type or range; only a value that cannot be read is reported and
// replaced by its default.
TEST_F(ReadScheduleTest, ValuesAreTakenAsReadAndOnlyUnreadableOnesAreReportedAndDefaulted) {
  set_text("DateOfYear", "5/1/2024");    // found by position when used
  set_dword("DayOfWeek", 9);             // a day that never comes
  set_text("HourOfDay", "3");            // a text: its two bytes fill the number's low bytes
  set_dword("WeekOfMonth", 0xFFFFFFFF);  // -1
  CHKCON_SCHEDULE s;
  // Each is the opposite of, or different from, its default (1, 0 and 20). Unlike with a missing
  // key, a single missing value does replace what the caller had.
  s.enable_flag = 0, s.smart_flag = 1, s.smart_interval = 5;
  EXPECT_EQ(read_chkcon_schedule(s, at(2024, 7, 4, 10), sink_), 0);
  const std::string key = "SOFTWARE\\VUZUZararor\\ChkConSchedule";
  auto events = sink_.take();
  std::vector<std::string> texts;
  for (const auto& e : events) {
    EXPECT_EQ(e.id, MSG_REGISTRY_FAILURE);
    EXPECT_EQ(e.text2, " ");
    texts.push_back(e.text1);
  }
  // The comparison fixes the order of the reports as well as their number. The SMART flag is
  // reported as DoSMARTCheck although the registry value is named SMARTCheck.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "Unable to Access <" + key + "\\ChkConEnableFlag> from Registry. Use Default Setting.\n",
                       "Unable to Access <" + key + "\\DoSMARTCheck> from Registry. Use Default Setting.\n",
                       "Unable to Access <" + key + "\\SMARTChkInterval> from Registry. Use Default Setting.\n",
                   }));
  EXPECT_EQ(s.date_text(), "5/1/2024");
  EXPECT_EQ(s.day_of_week, 9);
  // The character is 0x33 and its terminator 0, so the hour becomes 51, not 3.
  EXPECT_EQ(s.hour_of_day, '3');
  EXPECT_EQ(s.weeks, -1);
  EXPECT_EQ(s.enable_flag, 1);
  EXPECT_EQ(s.smart_flag, 0);
  EXPECT_EQ(s.smart_interval, 20);

  // A date longer than its field cannot be read: reported with the size and type found, and today kept.
  set_text("DateOfYear", "07/04/2024 10:00");
  set_dword("ChkConEnableFlag", 1), set_dword("SMARTCheck", 0), set_dword("SMARTChkInterval", 20);
  // The clock is a day past the stored text, so 07/05 can come only from today's date and not from
  // a shortened copy of the text.
  EXPECT_EQ(read_chkcon_schedule(s, at(2024, 7, 5, 10), sink_), 0);
  events = sink_.take();
  ASSERT_EQ(events.size(), 1u);
  // Sixteen characters and the terminator make 17; type 1 is REG_SZ.
  EXPECT_EQ(events[0].text1, "Unable to Access <" + key + "\\DateOfYear>. fsize 17, ftype 1.");
  EXPECT_EQ(events[0].text2, "07/05/2024");  // the date in use: today
  EXPECT_EQ(s.date_text(), "07/05/2024");
}

TEST_F(ReadScheduleTest, CachedValuesFollowTheRegistryAndStillReportEveryRead) {
  set_schedule("06/15/2024", 2, 23, 3, 1, 0, 30);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kScheduleKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteValueA(key, "SMARTCheck"), ERROR_SUCCESS);
  RegCloseKey(key);

  // The cache outlives the loop, so the first pass fills it and later passes may be served from
  // it.
  ScheduleValues cache;
  for (int i = 0; i < 3; ++i) {
    CHKCON_SCHEDULE s;
    // Set anew in each pass, so the 0 expected below must come from the default and not from an
    // earlier pass.
    s.smart_flag = 7;
    EXPECT_EQ(read_chkcon_schedule(s, at(2024, 5, 1, 10), sink_, &cache), 0);
    EXPECT_EQ(s.hour_of_day, 23);
    EXPECT_EQ(s.smart_flag, 0);
    auto events = sink_.take();  // the missing value is reported in every read, cached or not
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].text1.find("DoSMARTCheck"), std::string::npos);
  }
  // Changed behind a filled cache: the next read must notice both the new hour and the value that
  // was missing.
  set_dword("HourOfDay", 4);
  set_dword("SMARTCheck", 1);
  CHKCON_SCHEDULE s;
  EXPECT_EQ(read_chkcon_schedule(s, at(2024, 5, 1, 10), sink_, &cache), 1);
  EXPECT_EQ(s.hour_of_day, 4);
  EXPECT_EQ(s.smart_flag, 1);
  EXPECT_TRUE(sink_.take().empty());

  // With the registry file gone, cached values must not stand in for it; the read reports the key
  // as one it cannot open.
  std::filesystem::remove(kest::win32::registry_file(HKEY_LOCAL_MACHINE));
  EXPECT_EQ(read_chkcon_schedule(s, at(2024, 5, 1, 10), sink_, &cache), 0);
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_NE(sink_.events[0].text1.find("Unable to Open"), std::string::npos);
}

// A registry file that does not parse reads as a missing key, reported in every read; once it is mended, the next
// read takes it, cached or not.
TEST_F(ReadScheduleTest, ADamagedFileIsReportedLikeAMissingKeyAndAMendedOneIsTaken) {
  set_schedule("06/15/2024", 2, 23, 3, 1, 1, 30);
  const auto file = kest::win32::registry_file(HKEY_LOCAL_MACHINE);
  std::string good, error;
  ASSERT_TRUE(kest::win32::read_file(file, &good, &error)) << error;
  std::string damaged = good;
  // 0x17 is the hour, 23, and the 14 characters replaced are the whole "dword:00000017". If the
  // registry file wrote numbers differently, find would fail and replace would throw.
  damaged.replace(damaged.find("dword:00000017"), 14, "dword:twenty3");
  ASSERT_TRUE(kest::win32::replace_file(file, damaged, kest::win32::kSharedFileMode, &error)) << error;

  ScheduleValues cache;
  CHKCON_SCHEDULE s;
  // The same flags and interval as in the file, as a good read would have left them.
  s.enable_flag = 1, s.smart_flag = 1, s.smart_interval = 30;
  ::testing::internal::CaptureStderr();
  // The second pass meets a cache that has already seen the damaged file and must still report it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(read_chkcon_schedule(s, at(2024, 5, 1, 10), sink_, &cache), 0);
    auto events = sink_.take();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, MSG_REGISTRY_FAILURE);
    EXPECT_NE(events[0].text1.find("Unable to Open"), std::string::npos);
    EXPECT_EQ(s.hour_of_day, 0);
    EXPECT_EQ(s.smart_flag, 1) << "the flags stay as the last good read left them";
  }
  // The event says only that the key cannot be opened; the path of the damaged file goes to
  // stderr.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(file.string()), std::string::npos);

  ASSERT_TRUE(kest::win32::replace_file(file, good, kest::win32::kSharedFileMode, &error)) << error;
  // The cache has so far seen just the damaged file, so 23 shows that the mended one was read
  // afresh.
  EXPECT_EQ(read_chkcon_schedule(s, at(2024, 5, 1, 10), sink_, &cache), 1);
  EXPECT_EQ(s.hour_of_day, 23);
  EXPECT_TRUE(sink_.take().empty());
}

// The schedule file the README shows, as an administrator would copy it, is read whole: every value, no report.
TEST_F(ReadScheduleTest, TheReadmesExampleFileIsReadWithoutAReport) {
  const char* sources = std::getenv("KEST_SOURCE_DIR");
  // Must stop the test here, since building a string from a null pointer is undefined.
  ASSERT_NE(sources, nullptr);
  std::ifstream readme(std::string(sources) + "/README.md");
  const std::string indent = "      ";
  std::string line, example;
  while (std::getline(readme, line)) {
    // Skips ahead to the header line, which is itself part of the example. From then on, the first
    // line without the six-space indent ends it, even a blank one, so blank lines inside the
    // example need the indent too.
    if (example.empty() && line != indent + "KestRAID registry 1") continue;
    if (line.rfind(indent, 0) != 0) break;
    example += line.substr(indent.size()) + "\n";
  }
  ASSERT_FALSE(example.empty()) << "no schedule file in the README";
  std::string error;
  // No value has been set in this test, so the registry folder may not exist yet; an empty path
  // means it could not be made.
  ASSERT_FALSE(kest::win32::ensure_folder(kest::win32::Folder::registry, &error).empty()) << error;
  ASSERT_TRUE(kest::win32::replace_file(kest::win32::registry_file(HKEY_LOCAL_MACHINE), example,
                                        kest::win32::kSharedFileMode, &error))
      << error;

  CHKCON_SCHEDULE s;
  EXPECT_EQ(read_chkcon_schedule(s, at(2024, 5, 1, 10), sink_), 1);
  EXPECT_TRUE(sink_.events.empty()) << example;
  // These values repeat the README's example, so a change there has to be made here as well.
  EXPECT_EQ(s.date_text(), "01/01/2024");
  EXPECT_EQ(s.hour_of_day, 2);
  EXPECT_EQ(s.enable_flag, 1);
  EXPECT_EQ(s.smart_flag, 1);
  EXPECT_EQ(s.smart_interval, 20);
}

}  // namespace
}  // namespace kest::serv::testing
