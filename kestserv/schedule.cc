#include "kestserv/schedule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kestserv/text.h"
#include "platform/win32/registry.h"

namespace kest::serv {

ScheduleValues::HeldFile& ScheduleValues::HeldFile::operator=(HeldFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

ScheduleValues::HeldFile::~HeldFile() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

constexpr int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The decimal number at date[pos, pos + len), as far as it has digits.
int date_number(const std::array<char, 11>& date, size_t pos, size_t len) {
  int v = 0;
  for (size_t i = pos; i < pos + len && i < date.size(); ++i) {
    char c = date[i];
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

std::string CHKCON_SCHEDULE::date_text() const {
  return std::string(date.data(), strnlen(date.data(), date.size()));
}

void today_text(CHKCON_SCHEDULE& s, const std::tm& today) {
  const unsigned month = static_cast<unsigned>(today.tm_mon + 1) % 100,
                 day = static_cast<unsigned>(today.tm_mday) % 100,
                 year = static_cast<unsigned>(today.tm_year + 1900) % 10000;
  std::snprintf(s.date.data(), s.date.size(), "%02u/%02u/%04u", month, day, year);
}

bool is_leap_year(int year) {
  return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

int day_of_year(int year, int month, int day) {
  int days = 0;
  for (int m = 1; m < month && m <= 12; ++m) days += (m == 2 && is_leap_year(year)) ? 29 : kMonthDays[m - 1];
  return days + day - 1;
}

int day_number(const std::tm& today, const std::tm& start) {
  if (today.tm_year < start.tm_year) return 0;
  long days = 0;
  for (int y = start.tm_year; y < today.tm_year; ++y) days += is_leap_year(y + 1900) ? 366 : 365;
  days += today.tm_yday - start.tm_yday;
  return days > 0 ? static_cast<int>(days) : 0;
}

namespace {

void take_numbers(ScheduleValues::Identity& id, const struct stat& st) {
  id.device = st.st_dev, id.inode = st.st_ino, id.size = static_cast<uint64_t>(st.st_size);
  id.modified_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  id.changed_ns = int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec;
}

const char* kest_root() {
  const char* root = std::getenv("KEST_ROOT");
  return root ? root : "";
}

// True while the values in `cache` are still those of the registry: KEST_ROOT as it was, and the file they were read
// from still in place and unchanged.
bool still_current(const ScheduleValues& cache) {
  if (!cache.valid || cache.held.fd() < 0 || cache.file.root != kest_root()) return false;
  struct stat st {};
  if (::fstat(cache.held.fd(), &st) != 0 || st.st_nlink == 0) return false;
  ScheduleValues::Identity now;
  take_numbers(now, st);
  const ScheduleValues::Identity& was = cache.file;
  return now.device == was.device && now.inode == was.inode && now.size == was.size &&
         now.modified_ns == was.modified_ns && now.changed_ns == was.changed_ns;
}

// Opens the registry file and takes its identity; the open file, or -1 when there is none.
int open_registry(const ScheduleValues& last, ScheduleValues::Identity& id) {
  // The file's place follows KEST_ROOT alone; work it out again only when that changes.
  id.root = kest_root();
  id.path = last.valid && last.file.root == id.root ? last.file.path
                                                    : kest::win32::registry_file(HKEY_LOCAL_MACHINE).string();
  const int fd = ::open(id.path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  id.exists = true;
  take_numbers(id, st);
  return fd;
}

ScheduleValues::Dword query_dword(HKEY key, const char* name) {
  ScheduleValues::Dword d;
  uint32_t v = 0;
  DWORD size = sizeof(v), type = REG_NONE;
  // Only a value that cannot be read counts as missing: its type is not looked at (a shorter value fills the low
  // bytes), and what it holds is taken as it is — a day or hour that never comes schedules no check.
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS) {
    d.read = true;
    d.value = static_cast<int32_t>(v);
  }
  return d;
}

void fetch(ScheduleValues& v) {
  v = ScheduleValues{};
  v.valid = true;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kScheduleKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  v.key_opened = true;
  v.date_size = static_cast<DWORD>(v.date.size());
  v.date_type = REG_NONE;
  v.date_result =
      RegQueryValueExA(key, "DateOfYear", nullptr, &v.date_type, reinterpret_cast<BYTE*>(v.date.data()), &v.date_size);
  v.date[10] = 0;
  v.day_of_week = query_dword(key, "DayOfWeek");
  v.hour_of_day = query_dword(key, "HourOfDay");
  v.weeks = query_dword(key, "WeekOfMonth");
  v.enable_flag = query_dword(key, "ChkConEnableFlag");
  v.smart_flag = query_dword(key, "SMARTCheck");
  v.smart_interval = query_dword(key, "SMARTChkInterval");
  RegCloseKey(key);
}

}  // namespace

int read_chkcon_schedule(CHKCON_SCHEDULE& s, std::time_t now, EventSink& log, ScheduleValues* cache) {
  ScheduleValues fresh;
  ScheduleValues* v = cache ? cache : &fresh;
  if (cache) {
    if (!still_current(*cache)) {
      // The file is opened before the read, so a change made during the read is read again next time.
      ScheduleValues::Identity file;
      ScheduleValues::HeldFile held(open_registry(*cache, file));
      fetch(*cache);
      cache->file = std::move(file);
      cache->held = std::move(held);
      cache->valid = cache->file.exists;
    }
  } else {
    fetch(fresh);
  }

  // Today's date stands in for a date that cannot be read; it is only worked out then, since this runs in every
  // adapter's turn.
  auto take_today = [&] {
    std::tm today{};
    localtime_r(&now, &today);
    today_text(s, today);
  };
  s.day_of_week = 0;
  s.hour_of_day = 0;
  s.weeks = 1;

  if (!v->key_opened) {
    take_today();
    log.log_event(MSG_REGISTRY_FAILURE,
                  format("Unable to Open <%s> from Registry. Use Default Schedule Settings.", kScheduleKey), " ");
    return 0;
  }
  bool all_read = true;

  // The date is taken as read; its numbers are found by position when it is used.
  if (v->date_result == ERROR_SUCCESS) {
    s.date = v->date;
  } else {
    take_today();
    log.log_event(MSG_REGISTRY_FAILURE,
                  format("Unable to Access <%s\\DateOfYear>. fsize %d, ftype %d.", kScheduleKey,
                         static_cast<int>(v->date_size), static_cast<int>(v->date_type)),
                  s.date_text());
    all_read = false;
  }

  // A value that could not be read is reported, and its default used.
  auto take = [&](const ScheduleValues::Dword& d, int32_t& field, int32_t fallback, const char* failure) {
    if (d.read) {
      field = d.value;
      return;
    }
    field = fallback;
    all_read = false;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    log.log_event(MSG_REGISTRY_FAILURE, format(failure, kScheduleKey), " ");
#pragma GCC diagnostic pop
  };
  take(v->day_of_week, s.day_of_week, 0, "Unable to Access <%s\\DayOfWeek> from Registry. Use Default Setting.");
  take(v->hour_of_day, s.hour_of_day, 0, "Unable to Access <%s\\HourOfDay> from Registry. Use Default Setting.");
  take(v->weeks, s.weeks, 1, "Unable to Access <%s\\WeekOfMonth> from Registry. Use Default Setting.");
  take(v->enable_flag, s.enable_flag, 1,
       "Unable to Access <%s\\ChkConEnableFlag> from Registry. Use Default Setting.\n");
  take(v->smart_flag, s.smart_flag, 0, "Unable to Access <%s\\DoSMARTCheck> from Registry. Use Default Setting.\n");
  take(v->smart_interval, s.smart_interval, 20,
       "Unable to Access <%s\\SMARTChkInterval> from Registry. Use Default Setting.\n");
  return all_read ? 1 : 0;
}

bool chkcon_due(std::time_t now, const CHKCON_SCHEDULE& s, uint8_t& hour_flag) {
  if (s.enable_flag == 0) return false;
  std::tm t{};
  localtime_r(&now, &t);
  int month = date_number(s.date, 0, 2), day = date_number(s.date, 3, 2), year = date_number(s.date, 6, 4);
  if (year <= 1900) year = 1900;

  int y = t.tm_year + 1900, m = t.tm_mon + 1;
  if (y < year || (y == year && (m < month || (m == month && t.tm_mday < day)))) return false;

  if (s.weeks > 0) {
    if (t.tm_wday != s.day_of_week || t.tm_hour != s.hour_of_day) {
      hour_flag = 0;
      return false;
    }
    std::tm start{};
    start.tm_year = year - 1900;
    start.tm_yday = day_of_year(year, month, day);
    int w = day_number(t, start) / 7;
    if (w >= s.weeks && w % s.weeks == 0) return hour_flag == 0;
    hour_flag = 0;
    return false;
  }
  if (s.weeks == 0) {
    if (t.tm_hour != s.hour_of_day) {
      hour_flag = 0;
      return false;
    }
    return hour_flag == 0;
  }
  return false;
}

}  // namespace kest::serv
