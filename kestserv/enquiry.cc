// Enquiry comparison: each round's enquiry against the previous one, and the state-change events.
#include <algorithm>

#include "kestserv/monitor.h"
#include "kestserv/text.h"
#include "protocol/states.h"

namespace kest::serv {

namespace {

// Indexed by the reason code of a failure history entry, so the order is fixed: code 3 reads
// "Command timeout" and code 13 "Channel Inactive".
constexpr const char* kReasons[] = {
    "UnknErr",
    "Media error",
    "Non Media error",
    "Command timeout",
    "Select timeout",
    "Fail by host",
    "Reassignment error",
    "Failed command",
    "Failed others",
    "Back To Back Parity Error",
    "Back To Back Gross Error",
    "SIOP Ilegal Instruction Err",
    "Back To Back Unexpected Reselection Err",
    "Channel Inactive",
};

// Walks the members of every logical drive of an 8-LD configuration, within the format's tables.
template <class Config>
bool member_of(const Config& cfg, size_t max_spans, int channel, int target) {
  // The counts in a configuration come from the adapter, so each is cut to the size of its table
  // before it bounds a loop; a larger count would index past the arrays.
  const size_t lds = std::min<size_t>(cfg.ld_count, cfg.lds.size());
  for (size_t l = 0; l < lds; ++l) {
    const auto& ld = cfg.lds[l];
    const size_t spans = std::min<size_t>(ld.header.span_count, max_spans);
    const size_t drives = std::min<size_t>(ld.header.drives_per_span, 8);
    for (size_t s = 0; s < spans; ++s)
      for (size_t d = 0; d < drives; ++d)
        if (ld.spans[s].drives[d].channel == channel && ld.spans[s].drives[d].target == target) return true;
  }
  return false;
}

}  // namespace

// Codes beyond the table, from 14 up, give "Unkn", which stays distinct from the "UnknErr" of code
// 0.
const char* failure_reason_text(uint8_t code) {
  return code < std::size(kReasons) ? kReasons[code] : "Unkn";
}

// Decodes the raw bytes in config_ again on every call, in the layout that read_enquiry_and_config
// recorded in config_format_. The two must therefore be set together. With a format other than 1,
// 2 or 3 no drive counts as configured.
bool Monitor::drive_in_config(int channel, int target) const {
  const std::span<const uint8_t> bytes(config_->data());
  switch (config_format_) {
    case 1: {
      auto cfg = std::make_unique<KestRAID_Config4>();
      wire::decode(bytes.first(KestRAID_Config4::kSize), *cfg);
      return member_of(*cfg, 4, channel, target);
    }
    case 2: {
      auto cfg = std::make_unique<KestRAID_Config8>();
      wire::decode(bytes.first(KestRAID_Config8::kSize), *cfg);
      return member_of(*cfg, 8, channel, target);
    }
    case 3: {
      auto cfg = std::make_unique<KestRAID_Config40>();
      wire::decode(bytes.first(KestRAID_Config40::kSize), *cfg);
      const size_t lds = std::min<size_t>(cfg->ld_count, 40);
      // This format names a drive by one number instead of a channel and target pair: channel 2,
      // target 5 is row 37. An entry counts only if its zero field is 0 as well.
      const int row = channel * 16 + target;
      for (size_t l = 0; l < lds; ++l) {
        const auto& ld = cfg->lds[l];
        const size_t spans = std::min<size_t>(ld.header.span_count, 8);
        const size_t drives = std::min<size_t>(ld.header.drives_per_span, 32);
        for (size_t s = 0; s < spans; ++s)
          for (size_t d = 0; d < drives; ++d)
            if (ld.spans[s].drives[d].zero == 0 && ld.spans[s].drives[d].row == row) return true;
      }
      return false;
    }
  }
  return false;
}

// Runs one round: read, compare, then keep the new enquiry as the next round's reference. A failed
// read returns 1 before the reference copy or the baseline flag is touched here, so the next good
// round still compares against the last good one.
int Monitor::ReadEnq() {
  if (!read_enquiry_and_config()) return 1;
  auto& c = cur();
  const bool first = c.enquiry_baseline == 0;
  // On the first pass the reference is the enquiry itself, so no comparison finds a difference.
  // What gets reported then comes only from the tests on first in the report functions.
  if (first) {
    c.prev_enquiry = c.enquiry;
    c.prev_enquiry3 = c.enquiry3;
  }
  report_ld_changes(first);
  report_device_changes(first);
  // Set only after both reports, because failure_report reads 0 here as "already failed at start"
  // and words its text accordingly.
  c.enquiry_baseline = 1;
  if (ld40())
    c.prev_enquiry3 = c.enquiry3;
  else
    c.prev_enquiry = c.enquiry;
  return 0;
}

bool Monitor::read_enquiry_and_config() {
  const bool is40 = ld40();
  if (is40) {
    // A failed bitmap read does not fail the round. The bitmap is zeroed, so a running check is
    // then reported as a consistency check rather than with stale background init bits.
    if (front_.issuecmd_wait(OP_EXTENDED_INFO, INFO_BGI_BITMAP, 0, 0, bgi_bitmap_) != 0) bgi_bitmap_.fill(0);
  }
  if (read_enquiry() != 0) return false;

  if (is40) {
    uint16_t status = front_.issuecmd_wait(OP_EXTENDED, EXT_READ_CONFIG40, 0, 0, config_);
    if (status != 0) {
      log_.log_event(MSG_SERVICE_INFO, "ReadEnq: ",
                     format("Failed to Read 40-Ld NVRAM cfg, adp-%d(fw err=%.2x)", adapter_number(), status));
      return false;
    }
    // Recorded only after a successful read, so a failed one leaves the earlier format in place.
    config_format_ = 3;
    return true;
  }
  const std::span<uint8_t> cfg(config_->data());
  // The larger 8-drive layout is tried first and the 4-drive one only if that command fails. Both
  // land at the start of the same buffer, so config_format_ is the only record of which layout the
  // bytes have.
  if (front_.issuecmd_wait(OP_READ_CONFIG8, 0, 0, 0, cfg.first(KestRAID_Config8::kSize)) == 0) {
    config_format_ = 2;
  } else if (front_.issuecmd_wait(OP_READ_CONFIG4, 0, 0, 0, cfg.first(KestRAID_Config4::kSize)) == 0) {
    config_format_ = 1;
  } else {
    return false;
  }
  return true;
}

void Monitor::report_ld_changes(bool first) {
  const auto& c = cur();
  const int a = adapter_number();
  const bool is40 = ld40();
  const uint8_t reported = is40 ? c.enquiry3.ld_count : c.enquiry.ld_count;
  // Tested before the steady check below, since the count can move while the state bytes stay
  // equal.
  if (reported != (is40 ? c.prev_enquiry3.ld_count : c.prev_enquiry.ld_count))
    log_.log_event(MSG_LD_COUNT_CHANGED, " ",
                   format("Adapter %d: The Number of Logical Drive(s) has Changed to %d.", a, reported));

  // A steady adapter is the usual case: when no state byte moved since the last read, only the first pass has
  // anything to report.
  const bool steady = c.kind == ADAPTER_KIND::LD8 ? c.enquiry.ld_state == c.prev_enquiry.ld_state
                                                  : c.enquiry3.ld_state == c.prev_enquiry3.ld_state;
  if (steady && !first) return;
  const int count = ld_count(false);
  for (int i = 0; i < count; ++i) {
    // The flag selects the enquiry: false reads the current one, true the previous one.
    const uint8_t s = ld_state(i, false), p = ld_state(i, true);
    if (s == p && !first) continue;
    const std::string text1 = format("Adapter %d Logical Drive %d ", a, i + 1);
    // The XOR leaves the bits that moved since the last round, so the event is written once when
    // the bit rises. On the first pass s equals p and nothing has moved, hence the separate test
    // on first.
    if ((s & WIRE_LD_OP_INIT) && (first || ((s ^ p) & WIRE_LD_OP_INIT)))
      log_.log_event(MSG_LD_INIT_PROGRESS, text1, "is in Initialization Progress.");
    // Needs a bit that was set and has dropped, which cannot occur on the first pass, where both
    // bytes are the same.
    if (((s ^ p) & WIRE_LD_OP_INIT) && (p & WIRE_LD_OP_INIT))
      log_.log_event(MSG_LD_INIT_OVER, text1, ": Initialization is OVER.");
    if ((s & WIRE_LD_OP_CHECK) && (first || ((s ^ p) & WIRE_LD_OP_CHECK))) {
      // One state bit covers both activities; on a 40-drive adapter the bitmap read earlier in the
      // round tells them apart.
      if (is40 && bgi_bit(i))
        log_.log_event(MSG_LD_BGI_PROGRESS, text1, "is in Background Init Progress.");
      else
        log_.log_event(MSG_LD_CC_PROGRESS, text1, "is in Checking Consistency Progress.");
    }
    const uint8_t state = wire_ld_state(s);
    // Compares the state without the operation bits, so a check that starts or ends does not
    // repeat the state event. The first pass reports a drive that is not optimal and stays silent
    // about an optimal one.
    if (state != wire_ld_state(p) || (first && state != WIRE_LD_OPTIMAL)) {
      switch (state) {
        case WIRE_LD_OFFLINE:
          log_.log_event(MSG_LD_OFFLINE, text1, "is OFFLINE.");
          break;
        case WIRE_LD_DEGRADED:
          log_.log_event(MSG_LD_DEGRADED, text1, "is DEGRADED.");
          break;
        case WIRE_LD_OPTIMAL:
          log_.log_event(MSG_LD_OPTIMAL, text1, "is OPTIMAL.");
          break;
        default:
          // An unlisted state borrows the OFFLINE identifier and is therefore logged as an error:
          // its code 0x0515 is 1301, whose hundreds digit is 3.
          log_.log_event(MSG_LD_OFFLINE, text1, "state UNKNOWN.");
      }
    }
  }
}

void Monitor::report_device_changes(bool first) {
  const auto& c = cur();
  // As for the logical drives: with no state byte and no format bit moved, only the first pass reports.
  const bool steady = c.kind == ADAPTER_KIND::LD8 ? c.enquiry.device_state == c.prev_enquiry.device_state &&
                                                        c.enquiry.format_bits == c.prev_enquiry.format_bits
                                                  : c.enquiry3.device_state == c.prev_enquiry3.device_state &&
                                                        c.enquiry3.format_words == c.prev_enquiry3.format_words;
  if (steady && !first) return;
  for (int ch = 0; ch < c.channel_count; ++ch) {
    for (int t = 0; t < 16; ++t) {
      // The initiator is the adapter's own address on the bus, not a drive.
      if (t != c.initiator) report_device_change(ch, t, first);
    }
  }
}

// Reports formatting first and the drive state second, so one call can write two events.
// Formatting comes from a bit of its own, while the state byte packs two states, the present one
// and the one before it.
void Monitor::report_device_change(int ch, int t, bool first) {
  const bool f = format_bit(ch, t, false), pf = format_bit(ch, t, true);
  const uint8_t b = device_state(ch, t, false), q = device_state(ch, t, true);
  // Leaves before the two strings are built, as most targets have usually not moved when a single
  // one has. A format in progress or a failed drive still passes on the first round.
  if (f == pf && !(f && first) && b == q && !(wire_dev_now(b) == WIRE_DEV_FAILED && first))
    return;  // nothing to report
  const std::string text1 = format("Adapter %d Channel %d Target %d: ", adapter_number(), ch + 1, t);
  const std::string id = cur().devices[static_cast<size_t>(ch * 16 + t)].identity();
  if (f && (first || f != pf))
    log_.log_event(MSG_PD_FORMAT_PROGRESS, text1, format("Physical Drive %s is in Format Progress.", id.c_str()));
  else if (!f && f != pf)
    log_.log_event(MSG_PD_FORMAT_OVER, text1, format("Physical Drive %s: Format OVER.", id.c_str()));

  // h is the earlier state as held in the current byte; it is not taken from q, the byte of the
  // previous round.
  const uint8_t n = wire_dev_now(b), h = wire_dev_before(b);
  if (b == q && !(n == WIRE_DEV_FAILED && first)) return;
  // Must precede the h == n test, which would drop this event. It is reached only when the byte
  // has changed, so a continuing rebuild is not reported every round.
  if (h == WIRE_DEV_REBUILD && n == WIRE_DEV_REBUILD) {
    log_.log_event(MSG_PD_REBUILD, text1, format("Physical Drive %s is Changed to REBUILD.", id.c_str()));
    return;
  }
  // The byte moved but its two states agree, so there is no transition to report, except for a
  // drive found failed on the first pass.
  if (h == n && !(n == WIRE_DEV_FAILED && first)) return;
  switch (n) {
    case WIRE_DEV_ABSENT:
      log_.log_event(MSG_PD_ABSENT_READY, text1, format("Physical Drive %s is Changed to ABSENT/READY.", id.c_str()));
      break;
    case WIRE_DEV_ONLINE:
      // A drive outside the configuration is called READY although its state code is the same.
      // Both formats take exactly one string, so either fits the argument.
      log_.log_event(MSG_PD_ONLINE, text1,
                     format(drive_in_config(ch, t) ? "Physical Drive %s is Changed to ONLINE."
                                                   : "Physical Drive %s is Changed to READY.",
                            id.c_str()));
      break;
    case WIRE_DEV_FAILED:
      failure_report(ch, t, text1, id);
      break;
    case WIRE_DEV_REBUILD:
      log_.log_event(MSG_PD_REBUILD, text1, format("Physical Drive %s is Changed to REBUILD.", id.c_str()));
      break;
    case WIRE_DEV_HOT_SPARE:
      log_.log_event(MSG_PD_HOTSPARE, text1, format("Physical Drive %s is Changed to HOTSPARE.", id.c_str()));
      break;
  }
}

// Collects the state, the matching failure reasons and the error counters into one text, then
// writes a single event. If the history command fails, the event still goes out with the state
// alone.
void Monitor::failure_report(int channel, int target, const std::string& text1, const std::string& id) {
  const auto& c = cur();
  const bool in_config = drive_in_config(channel, target);
  std::string text2;
  if (c.enquiry_baseline == 0) {
    // A drive that was already failed when the service started: its state, not a change.
    text2 = format(in_config ? "Physical Drive %s is in FAILED state."
                             : "Physical Drive %s is in READY state(Failure History Follows).",
                   id.c_str());
  } else {
    text2 = format(in_config ? "Physical Drive %s is Changed to FAILED." : "Physical Drive %s is Changed to READY.",
                   id.c_str());
  }

  // Selects both the command and the decoding below; the two replies have different layouts, so
  // these choices must agree.
  const bool wide = c.kind == ADAPTER_KIND::LD40 || c.model == 7 || c.model == 9;
  // The buffer is reused between calls, so it is cleared to keep an earlier drive's reply out of
  // this one.
  fail_history_.fill(0);
  if (front_.issuecmd_wait(wide ? OP_FAIL_HISTORY_WIDE : OP_FAIL_HISTORY, 0, 0, 0, fail_history_) == 0) {
    // Generic because the wide and narrow histories are separate types with the same member names.
    auto append = [&](const auto& history) {
      int reasons = 0;
      for (size_t k = 0; k < FAIL_HISTORY_ENTRIES; ++k) {
        // Starts at ring_index and wraps, visiting each entry once: with ring_index 2 the order is
        // 2, 3 and so on to the last, then 0 and 1. Reasons are numbered from 0 over the matching
        // entries only.
        const FailureEntry& e = history.entries[(history.ring_index + k) % FAIL_HISTORY_ENTRIES];
        if (e.valid() && e.channel() == channel && e.target() == target)
          text2 += format(" Reason_%d=%s.", reasons++, failure_reason_text(e.reason));
      }
      // The narrow form keeps no error history for a fourth channel.
      if (static_cast<size_t>(channel) < history.kChannels) {
        const ErrorHistoryEntry& eh = history.error_history[static_cast<size_t>(channel)][static_cast<size_t>(target)];
        if (eh.counts != 0 || eh.throttle_timeouts != 0)
          text2 += format(" (Error History: Parity Error= %d, Cmd Timeout= %d, Throttle Timeout= %d)",
                          eh.parity_errors(), eh.command_timeouts(), eh.throttle_timeouts);
      }
    };
    if (wide) {
      KestRAID_FailHistory history;
      wire::decode(std::span<const uint8_t>(fail_history_), history, 0);
      append(history);
    } else {
      KestRAID_FailHistoryNarrow history;
      wire::decode(std::span<const uint8_t>(fail_history_).first(KestRAID_FailHistoryNarrow::kSize), history, 0);
      append(history);
    }
  }
  log_.log_event(MSG_PD_FAILED, text1, text2);
}

}  // namespace kest::serv
