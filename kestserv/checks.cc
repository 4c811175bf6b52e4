// Consistency checks: starting them when the schedule says so, following every running check or background
// initialisation to its end, and aborting the ones the service started.
#include "kestserv/monitor.h"
#include "kestserv/text.h"

namespace kest::serv {

namespace {

constexpr uint8_t kCheckRunning = 0x20;
constexpr uint8_t kStartedByService = 2;
constexpr uint8_t kEndReported = 1;

}  // namespace

int Monitor::start_chkcon() {
  auto& c = cur();
  const int a = adapter_number();
  if (read_enquiry_retry()) return 0;  // the flag stays clear: the next turn within the hour tries again
  if (c.kind == ADAPTER_KIND::LD40 && read_enquiry() != 0) return 1;

  const int count = ld_count(false);
  for (int i = 0; i < count; ++i) {
    if (ld_state(i, false) != 2 || (ld_property(i) & 0x0F) == 0) continue;
    if (front_.issuecmd_wait(OP_START_CHECK, i, 0, 0, {}) == 0) {
      log_.log_event(MSG_CC_STARTED, format("Started CheckConsistency on LogicalDrive-%d on Adapter-%d", i + 1, a),
                     " ");
      c.check_state[static_cast<size_t>(i)] = kStartedByService;
      c.check_percent[static_cast<size_t>(i)] = 0;
    } else {
      log_.log_event(MSG_CC_START_FAILED, format("Adapter %d LogDrv %d: Failed to Run Check Consistency", a, i + 1),
                     " ");
    }
  }
  c.once_per_hour = 1;
  return 0;
}

void Monitor::check_chkcon_progress() {
  auto& c = cur();
  const int a = adapter_number();
  if (read_enquiry_retry()) return;
  const int count = ld_count(false);
  const bool is40 = c.kind == ADAPTER_KIND::LD40;
  if (is40 && front_.issuecmd_wait(OP_EXTENDED_INFO, INFO_BGI_BITMAP, 0, 0, bgi_bitmap_) != 0) bgi_bitmap_.fill(0);

  for (int i = 0; i < count; ++i) {
    uint8_t& state = c.check_state[static_cast<size_t>(i)];
    uint8_t& seen = c.check_percent[static_cast<size_t>(i)];
    if (!(ld_state(i, false) & kCheckRunning)) {
      // Nothing runs: a later check on this drive gets its own end report, and a check of the service's whose end
      // went unseen (the service paused, the adapter silent) is over: what runs there later is not the service's
      // to abort.
      if (state == kEndReported || state == kStartedByService) state = 0;
      continue;
    }
    std::array<uint8_t, 4> progress{};
    const uint16_t status = front_.issuecmd_wait(OP_CHECK_PROGRESS, i, 0, 0, progress);
    const uint32_t percent = wire::get_le32(progress.data());
    // A command that never reached the adapter, or an adapter that did not answer, says nothing about the check.
    if (status >= KR_FAILURE) continue;
    if (status == 0 && percent < 100) {
      if (state == kEndReported) state = 0;  // a new check has started since the last end
      // Progress falling back: the service's check ended unseen and another check or a background initialisation
      // runs there now, which is not the service's to abort.
      if (state == kStartedByService && percent < seen) state = 0;
      if (state == kStartedByService) seen = static_cast<uint8_t>(percent);
      continue;
    }
    if (state == kEndReported) continue;  // this end has been reported; the adapter still shows it

    const bool bgi = is40 && bgi_bit(i);
    uint32_t id;
    const char* text;
    if (status != 0 && percent >= 100) {
      id = bgi ? MSG_BGI_OVER_CORRECTED : MSG_CC_OVER_CORRECTED;
      text = bgi ? "Adapter %d LogDrv %d: Background Init is OVER and it has corrected some problem."
                 : "Adapter %d LogDrv %d: Check Consistency is OVER and it has corrected some problem.";
    } else if (status != 0) {
      id = bgi ? MSG_BGI_FAILED : MSG_CC_FAILED;
      text = bgi ? "Adapter %d LogDrv %d: Background Init FAILED." : "Adapter %d LogDrv %d: Check Consistency FAILED.";
    } else {
      id = bgi ? MSG_BGI_OVER_CLEAN : MSG_CC_OVER_CLEAN;
      text = bgi ? "Adapter %d LogDrv %d: Background Init is OVER and it has not found any problem."
                 : "Adapter %d LogDrv %d: Check Consistency is OVER and it has not found any problem.";
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    log_.log_event(id, format(text, a, i + 1), " ");
#pragma GCC diagnostic pop
    state = kEndReported;
  }
}

void Monitor::abort_chkcon() {
  auto& c = cur();
  const int a = adapter_number();
  if (read_enquiry_retry()) return;
  const int count = ld_count(false);
  for (int i = 0; i < count; ++i) {
    uint8_t& state = c.check_state[static_cast<size_t>(i)];
    if (!(ld_state(i, false) & kCheckRunning) || state != kStartedByService) continue;
    if (front_.issuecmd_wait(OP_ABORT_CHECK, i, 0, 0, {}) == 0) {
      log_.log_event(MSG_CC_ABORTED, format("Adapter %d Logical Drive %d: Check Consistency is Aborted.", a, i + 1),
                     " ");
      state = kEndReported;
    } else {
      log_.log_event(MSG_CC_ABORT_FAILED, format("Adapter %d LogDrv %d: Unable to Abort Check Consistency", a, i + 1),
                     " ");
    }
  }
}

}  // namespace kest::serv
