/*
 * Turns an event identifier and two strings into an entry in the Application event log. A static
 * table gives each identifier its layout, and register_source hands that table to the event log
 * under the source name. Only then does log_event write anything; before that it drops events and
 * returns 0. The service start goes through init_event_source, which first checks that the log can
 * be written. The registered_ flag links the two sides and also guards the source name that
 * log_event reads.
 */
#include "kestserv/events.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/win32/event_log.h"
#include "platform/win32/files.h"
#include "platform/win32/registry.h"

namespace kest::serv {

namespace {

// register_source builds the message table from these rows alone, so a new identifier needs a row
// here to have a layout.
constexpr MonitorEventInfo kEvents[] = {
    {MSG_SERVICE_INFO, "MSG_SERVICE_INFO", MessageForm::A},
    {MSG_ALLOC_FAILED, "MSG_ALLOC_FAILED", MessageForm::A},
    {MSG_LD_COUNT_CHANGED, "MSG_LD_COUNT_CHANGED", MessageForm::A},
    {MSG_LD_INIT_OVER, "MSG_LD_INIT_OVER", MessageForm::A},
    {MSG_LD_OPTIMAL, "MSG_LD_OPTIMAL", MessageForm::A},
    {MSG_PD_FORMAT_OVER, "MSG_PD_FORMAT_OVER", MessageForm::B},
    {MSG_PD_ONLINE, "MSG_PD_ONLINE", MessageForm::B},
    {MSG_PD_REBUILD, "MSG_PD_REBUILD", MessageForm::B},
    {MSG_PD_HOTSPARE, "MSG_PD_HOTSPARE", MessageForm::B},
    {MSG_SLOT_INSERTED, "MSG_SLOT_INSERTED", MessageForm::A},
    {MSG_CC_OVER_CLEAN, "MSG_CC_OVER_CLEAN", MessageForm::A},
    {MSG_CC_RESCHEDULED, "MSG_CC_RESCHEDULED", MessageForm::E},
    {MSG_CC_ABORTED, "MSG_CC_ABORTED", MessageForm::A},
    {MSG_BGI_OVER_CLEAN, "MSG_BGI_OVER_CLEAN", MessageForm::A},
    {MSG_SMART_SCHEDULE, "MSG_SMART_SCHEDULE", MessageForm::A},
    {MSG_PREDICTED_FAILURE, "MSG_PREDICTED_FAILURE", MessageForm::A},
    {MSG_LD_INIT_PROGRESS, "MSG_LD_INIT_PROGRESS", MessageForm::A},
    {MSG_LD_CC_PROGRESS, "MSG_LD_CC_PROGRESS", MessageForm::A},
    {MSG_LD_DEGRADED, "MSG_LD_DEGRADED", MessageForm::A},
    {MSG_CC_STARTED, "MSG_CC_STARTED", MessageForm::A},
    {MSG_PD_FORMAT_PROGRESS, "MSG_PD_FORMAT_PROGRESS", MessageForm::A},
    {MSG_PD_ABSENT_READY, "MSG_PD_ABSENT_READY", MessageForm::B},
    {MSG_ERROR_COUNTS, "MSG_ERROR_COUNTS", MessageForm::A},
    {MSG_SENSE_DATA, "MSG_SENSE_DATA", MessageForm::A},
    {MSG_SLOT_REMOVED, "MSG_SLOT_REMOVED", MessageForm::A},
    {MSG_CC_OVER_CORRECTED, "MSG_CC_OVER_CORRECTED", MessageForm::A},
    {MSG_BGI_OVER_CORRECTED, "MSG_BGI_OVER_CORRECTED", MessageForm::A},
    {MSG_LD_BGI_PROGRESS, "MSG_LD_BGI_PROGRESS", MessageForm::A},
    {MSG_NO_MEMORY, "MSG_NO_MEMORY", MessageForm::C},
    {MSG_THREAD_FAILED, "MSG_THREAD_FAILED", MessageForm::C},
    {MSG_LD_OFFLINE, "MSG_LD_OFFLINE", MessageForm::A},
    {MSG_PD_FAILED, "MSG_PD_FAILED", MessageForm::B},
    {MSG_CC_START_FAILED, "MSG_CC_START_FAILED", MessageForm::D},
    {MSG_CC_FAILED, "MSG_CC_FAILED", MessageForm::A},
    {MSG_CC_ABORT_FAILED, "MSG_CC_ABORT_FAILED", MessageForm::A},
    {MSG_REGISTRY_FAILURE, "MSG_REGISTRY_FAILURE", MessageForm::A},
    {MSG_BGI_FAILED, "MSG_BGI_FAILED", MessageForm::A},
};

// Line ends inside a message are CR LF; every text stops with %0 right after what it shows.
constexpr std::string_view kFormA = "%1 %2\r\n%0";
// %n is a line break in message syntax, so the first string stands on a line of its own above the
// second.
constexpr std::string_view kFormB = "%1%n\r\n%2\r\n%0";
// Shows the second string only; callers that use such an identifier pass a blank as the first.
constexpr std::string_view kFormC = "%2\r\n%0";
constexpr std::string_view kFormD = "%1%n%n\r\n%2\r\n%0";
// Adds a fixed legend for the schedule fields under the two strings.
constexpr std::string_view kFormE =
    "%1%n\r\n"
    "  %2%n%n\r\n"
    "Weeks=N means after every N weeks%n\r\n"
    "Weeks=0 means all days( Day of week ignored)%n\r\n"
    "EnableFlag=0 means do not do check consistency%n\r\n"
    "DayOfWeek=0 means Sunday, 1=Monday,.. ,6=Saturday%n\r\n"
    "%0";

// Ends in a backslash because the source name is appended directly.
constexpr char kEventLogKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

}  // namespace

std::span<const MonitorEventInfo> monitor_events() {
  return kEvents;
}

std::string_view form_text(MessageForm form) {
  switch (form) {
    case MessageForm::A:
      return kFormA;
    case MessageForm::B:
      return kFormB;
    case MessageForm::C:
      return kFormC;
    case MessageForm::D:
      return kFormD;
    case MessageForm::E:
      return kFormE;
  }
  return kFormA;
}

// The mask drops the severity and facility bits before the decimal rule applies. For
// MSG_PD_FAILED, 0x08FD is 2301; modulo 1000 that is 301, and divided by 100 it is 3, an error.
// MSG_LD_DEGRADED, 0x04B3 or 1203, gives 2, a warning.
WORD event_type_of(uint32_t id) {
  switch (((id & 0xFFFF) % 1000) / 100) {
    case 1:
      return EVENTLOG_INFORMATION_TYPE;
    case 2:
      return EVENTLOG_WARNING_TYPE;
    case 3:
      return EVENTLOG_ERROR_TYPE;
    default:
      return EVENTLOG_SUCCESS;
  }
}

int EventReporter::register_source(std::string_view name) {
  // Lowered while the name and table are replaced, so a log_event call that starts meanwhile
  // returns 0 instead of using them.
  registered_.store(false, std::memory_order_release);
  source_name_ = std::string(name.substr(0, 127));

  // The message table travels with the program; here it is handed to the event log with the source. Events need
  // nothing more: the registry entry below only tells event viewers where the table is, so a registry file that
  // cannot be read or written (an administrator's slip in the schedule) must not silence the service.
  std::vector<kest::win32::MessageText> table;
  // The texts are views of the constants above, which live as long as the program.
  for (const auto& e : kEvents) table.push_back({e.id, form_text(e.form)});
  kest::win32::set_message_table(source_name_, table);
  // The release store pairs with the acquire in registered(): a thread that sees true also sees
  // the finished name and table. It comes before the registry work, whose failure returns 0 but
  // leaves events on.
  registered_.store(true, std::memory_order_release);

  std::string key_path = std::string(kEventLogKey) + source_name_;
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_LOCAL_MACHINE, key_path.c_str(), &key) != ERROR_SUCCESS) return 0;
  std::string image = kest::win32::executable_path().string();
  // A REG_SZ value is stored with its terminating null, hence the extra byte.
  bool ok = RegSetValueExA(key, "EventMessageFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(image.c_str()),
                           static_cast<DWORD>(image.size() + 1)) == ERROR_SUCCESS;
  DWORD types = 7;  // error, warning, information
  ok = ok && RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                            sizeof(types)) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok ? 1 : 0;
}

// Only a log that cannot be written yields an error. The result of register_source is ignored on
// purpose, since 0 there means just a missing registry entry. specific_error, if given, is set to
// 0 on both paths.
int EventReporter::init_event_source(DWORD* specific_error) {
  if (specific_error) *specific_error = 0;
  // A monitor that cannot report is worse than none: the service does not start without its log.
  std::string error;
  if (!kest::win32::event_log_writable(&error)) {
    std::fprintf(stderr, "kestserv: cannot write its event log (%s); the service does not start\n", error.c_str());
    return ERROR_WRITE_FAULT;
  }
  register_source(kEventSource);
  return 0;
}

int EventReporter::log_event(uint32_t id, std::string_view text1, std::string_view text2) {
  if (!registered()) return 0;
  HANDLE source = RegisterEventSourceA(nullptr, source_name_.c_str());
  if (source == nullptr) return 0;
  // A string_view need not end in a null, which the API requires, so both texts are copied. The
  // copies must outlive the ReportEventA call that reads their pointers.
  std::string t1(text1), t2(text2);
  LPCSTR strings[2] = {t1.c_str(), t2.c_str()};
  BOOL result = ReportEventA(source, event_type_of(id), 0, id, nullptr, 2, 0, strings, nullptr);
  DeregisterEventSource(source);
  return result;
}

// The format may consume one long and nothing else. No newline is added, so the format brings its
// own.
void debug_print(const char* format, long value) {
  if (std::strlen(format) >= 1000) return;
  std::array<char, 1024> text{};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // A result that outgrows the buffer is cut to 1,023 characters and still ends in a null.
  std::snprintf(text.data(), text.size(), format, value);
#pragma GCC diagnostic pop
  std::fputs(text.data(), stderr);
}

}  // namespace kest::serv
