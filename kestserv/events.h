// Event reporting of the monitor service. Everything the service has to say goes to the Application event log under
// the source "KestServ.Log" as one of the MONITOR_EVENT identifiers below, with exactly two insertion strings; the
// wording is built by the caller and the message table only lays the two strings out (forms A-E).
//
// An identifier carries its severity in bits 31-30 and facility 0x0FF in bits 27-16, but the event type written to
// the log comes from the decimal hundreds digit of (code modulo 1000): 1 information, 2 warning, 3 error.
//
// EventReporter registers the source (the message table, and the registry entry under the event-log key that tells
// event viewers where it is) and writes events. Events depend on the message table only: a registry file that
// cannot be read or written leaves the entry out, never the events. The service does not start when its event log
// cannot be written.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

namespace kest::serv {

enum MONITOR_EVENT : uint32_t {
  MSG_SERVICE_INFO = 0x40FF0064,
  MSG_ALLOC_FAILED = 0x40FF0065,
  MSG_LD_COUNT_CHANGED = 0x40FF044D,
  MSG_LD_INIT_OVER = 0x40FF044E,
  MSG_LD_OPTIMAL = 0x40FF0450,
  MSG_PD_FORMAT_OVER = 0x40FF0835,
  MSG_PD_ONLINE = 0x40FF0836,
  MSG_PD_REBUILD = 0x40FF0837,
  MSG_PD_HOTSPARE = 0x40FF0838,
  MSG_SLOT_INSERTED = 0x40FF1009,
  MSG_CC_OVER_CLEAN = 0x40FF17D6,
  MSG_CC_RESCHEDULED = 0x40FF17D7,
  MSG_CC_ABORTED = 0x40FF17DA,
  MSG_BGI_OVER_CLEAN = 0x40FF17DE,
  MSG_SMART_SCHEDULE = 0x40FF1BC3,
  MSG_PREDICTED_FAILURE = 0x40FF1BC4,
  MSG_LD_INIT_PROGRESS = 0x80FF04B1,
  MSG_LD_CC_PROGRESS = 0x80FF04B2,
  MSG_LD_DEGRADED = 0x80FF04B3,
  MSG_CC_STARTED = 0x80FF04B4,
  MSG_PD_FORMAT_PROGRESS = 0x80FF0899,
  MSG_PD_ABSENT_READY = 0x80FF089A,
  MSG_ERROR_COUNTS = 0x80FF0C81,
  MSG_SENSE_DATA = 0x80FF0C82,
  MSG_SLOT_REMOVED = 0x80FF1073,
  MSG_CC_OVER_CORRECTED = 0x80FF1839,
  MSG_BGI_OVER_CORRECTED = 0x80FF1842,
  MSG_LD_BGI_PROGRESS = 0x80FF1843,
  MSG_NO_MEMORY = 0xC0FF012D,
  MSG_THREAD_FAILED = 0xC0FF012F,
  MSG_LD_OFFLINE = 0xC0FF0515,
  MSG_PD_FAILED = 0xC0FF08FD,
  MSG_CC_START_FAILED = 0xC0FF189D,
  MSG_CC_FAILED = 0xC0FF189E,
  MSG_CC_ABORT_FAILED = 0xC0FF189F,
  MSG_REGISTRY_FAILURE = 0xC0FF18A0,
  MSG_BGI_FAILED = 0xC0FF18A6,
};

// How a message lays out its two strings.
enum class MessageForm : uint8_t { A, B, C, D, E };

struct MonitorEventInfo {
  uint32_t id;
  const char* name;
  MessageForm form;
};

inline constexpr char kServiceName[] = "KestServ";
inline constexpr char kEventSource[] = "KestServ.Log";

// The 37 identifiers the service reports, in the order of the message table.
std::span<const MonitorEventInfo> monitor_events();
// The message text of a form, in message-table syntax (%1, %2, %n, %0; line ends CR LF).
std::string_view form_text(MessageForm form);
// EVENTLOG_INFORMATION_TYPE, _WARNING_TYPE or _ERROR_TYPE by the decimal rule; EVENTLOG_SUCCESS for any other digit.
WORD event_type_of(uint32_t id);

// Where the service's events go. The monitor's Parts write through this, so tests can watch them.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Reports one event; returns non-zero when it was written.
  virtual int log_event(uint32_t id, std::string_view text1, std::string_view text2) = 0;
};

// The real sink: the Application event log.
class EventReporter final : public EventSink {
 public:
  // Installs the message table, after which events are written, and records the source under
  // SYSTEM\CurrentControlSet\Services\EventLog\Application\<name> (EventMessageFile = this program,
  // TypesSupported = 7); 1 when the registry entry was written too, else 0.
  int register_source(std::string_view name);
  // Registers "KestServ.Log" and answers 0, whether or not the registry entry could be written; a Win32 error (and a
  // line on stderr saying why) when the event log cannot be written, and the service must not start.
  int init_event_source(DWORD* specific_error);
  int log_event(uint32_t id, std::string_view text1, std::string_view text2) override;
  bool registered() const { return registered_.load(std::memory_order_acquire); }

 private:
  std::string source_name_;
  std::atomic<bool> registered_{false};
};

// A developer trace, for what no event reports (a status report that failed, an opcode outside the command table):
// one line on stderr, which the service manager keeps with the service's output. Formats of 1,000 characters or more
// are skipped.
void debug_print(const char* format, long value);

}  // namespace kest::serv
