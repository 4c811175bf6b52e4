// The consistency-check schedule: the seven values under HKEY_LOCAL_MACHINE\SOFTWARE\VUZUZararor\ChkConSchedule,
// read into CHKCON_SCHEDULE, and the rule that says when a scheduled check is due.
//
// A value that is missing, of the wrong type or outside its range is reported as MSG_REGISTRY_FAILURE and replaced by
// its default; the key missing altogether keeps the enable flag, SMART flag and interval as the last read left them
// (all zero at start: no checks, no SMART polling). The service only reads the key.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <tuple>
#include <utility>

#include "kestserv/events.h"

namespace kest::serv {

inline constexpr char kScheduleKey[] = "SOFTWARE\\VUZUZararor\\ChkConSchedule";

struct CHKCON_SCHEDULE {
  std::array<char, 11> date{};  // "MM/DD/YYYY" and a terminating zero
  int32_t day_of_week = 0;      // 0 Sunday .. 6 Saturday
  int32_t hour_of_day = 0;      // 0-23, local time
  int32_t weeks = 0;            // every N weeks; 0 every day
  int32_t enable_flag = 0;
  int32_t smart_flag = 0;
  int32_t smart_interval = 0;  // seconds between SMART checks
  bool operator==(const CHKCON_SCHEDULE&) const = default;
  std::string date_text() const;
};
static_assert(std::tuple_size_v<decltype(CHKCON_SCHEDULE::date)> == sizeof("MM/DD/YYYY"));

// Writes the date of `today` into the record's date field as "MM/DD/YYYY".
void today_text(CHKCON_SCHEDULE& s, const std::tm& today);
bool is_leap_year(int year);
// Days from start to today (calendar records: years since 1900, day of the year from 0); 0 when today's year is
// before the start's or the difference is not positive.
int day_number(const std::tm& today, const std::tm& start);
// Day of the year (from 0) of month/day in year.
int day_of_year(int year, int month, int day);

// The values as the registry holds them, and the registry file they were read from. The monitor reads the schedule
// in every adapter turn; while the file is the same one, unchanged, its values are taken from here instead of being
// parsed again (what is reported and used stays exactly what a fresh read gives).
struct ScheduleValues {
  struct Identity {
    std::string root;  // KEST_ROOT as it was
    std::string path;
    bool exists = false;
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified_ns = 0, changed_ns = 0;
  };
  // The file the values were read from, held open: a look at it tells a change without walking its path again, and
  // a file replaced or removed since shows as one with no links left. Closed with the values.
  class HeldFile {
   public:
    HeldFile() = default;
    explicit HeldFile(int fd) : fd_(fd) {}
    HeldFile(HeldFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    HeldFile& operator=(HeldFile&& o) noexcept;
    ~HeldFile();
    int fd() const { return fd_; }

   private:
    int fd_ = -1;
  };
  struct Dword {
    bool read = false;  // found and read (of any type, up to 4 bytes)
    int32_t value = 0;
  };
  bool valid = false;  // filled by a read
  Identity file;
  HeldFile held;
  bool key_opened = false;
  LONG date_result = 0;
  DWORD date_size = 0, date_type = 0;
  std::array<char, 11> date{};
  Dword day_of_week, hour_of_day, weeks, enable_flag, smart_flag, smart_interval;
};

// Fills the record from the registry; 1 when every value was read, else 0. `now` gives today's date for the default.
// With `cache`, the registry is only read when its file has changed since the values in the cache were read.
int read_chkcon_schedule(CHKCON_SCHEDULE& s, std::time_t now, EventSink& log, ScheduleValues* cache = nullptr);

// True when a scheduled check is due at `now` on an adapter whose once-per-hour flag is `hour_flag`; clears the flag
// when the scheduled hour has passed.
bool chkcon_due(std::time_t now, const CHKCON_SCHEDULE& s, uint8_t& hour_flag);

}  // namespace kest::serv
