/*
 * Carries the monitor thread from finding the adapters to its end event. target_.current_adapter
 * ties the steps together: cur() picks the cache by it and front_ sends its requests by it, so it
 * has to be set before a helper runs. start() settles the kind of each adapter first, because the
 * kind decides the enquiry form, the reply length and the table bounds used afterwards. round()
 * then gives the adapters their turns and looks at the control word again between them.
 */
#include "kestserv/monitor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kestserv/text.h"
#include "platform/driver/driver.h"
#include "platform/win32/clock.h"
#include "platform/win32/text.h"

namespace kest::serv {

namespace {

// Model codes. Only 3 and 5 (device log 0x93) and 7 and 9 (wide failure history 0xAF) change what the monitor
// sends on an 8-logical-drive adapter; a 40-logical-drive adapter uses both wide forms whatever its code.
struct SignatureModel {
  uint32_t signature;
  uint8_t model;
};
struct SubsystemModel {
  uint16_t vendor, id;
  uint8_t model;
};
constexpr SignatureModel kSignatureModels[] = {
    {0x4B530005, 5}, {0x4B530006, 6}, {0x4B530007, 7}, {0x4B530008, 8}, {0x4B530009, 9},
};
constexpr SubsystemModel kSubsystemModels[] = {
    {0x101E, 0x0001, 1},  {0x101E, 0x0002, 2},  {0x101E, 0x0003, 3},  {0x101E, 0x0004, 4},  {0x101E, 0x0008, 8},
    {0x101E, 0x000A, 10}, {0x101E, 0x000B, 11}, {0x101E, 0x000D, 13}, {0x101E, 0x000E, 14}, {0x101E, 0x000F, 15},
};
constexpr SignatureModel kLateSignatureModels[] = {{0x4B530104, 4}, {0x4B530103, 3}};

// The time between two wall-clock readings taken either way round: a clock set back must not hold a timed check off
// until the clock has caught up with its last run.
int64_t seconds_apart(int64_t a, int64_t b) {
  return a >= b ? a - b : b - a;
}

// The first match wins, so the order of the tables matters: signature 0x4B530104 with subsystem
// 0x101E/0x0008 gives 8 from the second table, and gives 4 only when the subsystem pair is not
// listed. Without a match an LD8 adapter gets 0, the value detect_model() also leaves after a
// failed read.
uint8_t classify(uint32_t signature, uint16_t vendor, uint16_t id, bool ld40) {
  for (const auto& m : kSignatureModels)
    if (m.signature == signature) return m.model;
  for (const auto& m : kSubsystemModels)
    if (m.vendor == vendor && m.id == id) return m.model;
  for (const auto& m : kLateSignatureModels)
    if (m.signature == signature) return m.model;
  return ld40 ? 12 : 0;
}

}  // namespace

std::string MONITOR_DEVICE::identity() const {
  return std::string(bytes.begin() + 8, bytes.begin() + 36);
}

bool MONITOR_DEVICE::is_enclosure_processor() const {
  return present() && type() == 3 && std::memcmp(&bytes[44], "SAF-TE", 6) == 0;
}

// front_ keeps a reference to target_, so a new current_adapter redirects its next request by
// itself. target_ is declared before front_ and is therefore already constructed here.
Monitor::Monitor(CommandLayer& layer, EventSink& log, MonitorControl& control, MonitorOptions options)
    : layer_(layer),
      log_(log),
      control_(control),
      options_(std::move(options)),
      front_(layer, log, target_),
      cache_(std::make_unique<std::array<MONITOR_CACHE, kMaxAdapters>>()),
      config_(std::make_unique<IOCTL_PACKET>(KestRAID_Config40::kSize, SRB_TIMEOUT_SERVICE)) {
  target_.kind.fill(ADAPTER_KIND::LD8);
}

int64_t Monitor::now() const {
  return options_.wall_clock ? options_.wall_clock() : static_cast<int64_t>(std::time(nullptr));
}

void Monitor::kest_main() {
  // A false start() has already set monitor_finished, so finish() and its end event are left out.
  if (!start()) return;
  while (round()) {
  }
  finish();
}

void Monitor::finish() {
  log_.log_event(MSG_SERVICE_INFO, "Return from kest_main", " ");
  control_.set_finished();
}

bool Monitor::start() {
  for (auto& c : *cache_) c.first_pass = 1, c.enquiry_baseline = 0;
  adapter_count_.reset(new (std::nothrow) uint32_t(0));
  if (!adapter_count_) {
    control_.set_finished();
    return false;
  }
  get_adapter_count();
  if (adapter_count() == 0) return false;  // only reached when the exit hook returns (tests)

  for (int a = 0; a < adapter_count(); ++a) {
    target_.current_adapter = static_cast<uint8_t>(a);
    auto& c = cache(a);
    // The product-info command doubles as the probe: status 0 makes the adapter LD40, and a
    // failure of whatever sort makes it LD8.
    uint16_t status = front_.issuecmd_wait(OP_EXTENDED, EXT_PRODUCT_INFO, 0, 0, c.product_info);
    c.kind = status == 0 ? ADAPTER_KIND::LD40 : ADAPTER_KIND::LD8;
    target_.kind[static_cast<size_t>(a)] = c.kind;
  }
  for (int a = 0; a < adapter_count(); ++a) {
    target_.current_adapter = static_cast<uint8_t>(a);
    if (cache(a).kind == ADAPTER_KIND::LD40) set_adapter_clock();
    detect_model(a);
    scan_devices();
  }
  log_.log_event(MSG_SERVICE_INFO, format("VUZU Zararor Service Ver %s started", kServiceVersion), " ");
  read_chkcon_schedule(schedule_, now(), log_, &schedule_values_);
  // The first reading becomes the baseline, so reread_schedule() reports only what changes after
  // start-up.
  prev_schedule_ = schedule_;
  return true;
}

void Monitor::get_adapter_count() {
  int count = std::min(front_.query_adapter_count(), kMaxAdapters);
  *adapter_count_ = static_cast<uint32_t>(count);
  if (count == 0) {
    // No event (there is nothing to report on), but whoever started it learns why it ends at once.
    std::fprintf(stderr, "kestserv: %s; nothing to monitor, exit code 1\n",
                 driver::no_adapter_found(layer_.discovery_failure()).c_str());
    // Set before the exit, because _Exit ends the process without running destructors, and because
    // start() returns false without finish() when the hook returns.
    control_.set_finished();
    if (options_.exit_process)
      options_.exit_process(1);
    else
      std::_Exit(1);
  }
}

bool Monitor::round() {
  int32_t seen = control_.state();
  if (seen == MS_RUN || seen == MS_ABORT_CHECKS) {
    for (int a = 0; a < adapter_count(); ++a) {
      target_.current_adapter = static_cast<uint8_t>(a);
      adapter_turn(seen);
      // Reading the word after each adapter lets a pause or stop request take effect once the
      // current turn is over, instead of after the whole round.
      seen = control_.state();
      if (seen != MS_RUN && seen != MS_ABORT_CHECKS) break;
    }
  }
  seen = control_.state();
  if (seen == MS_STOP_REQUESTED) {
    abort_all();
    // If another value was written since the word was read, the exchange fails and leaves that
    // value in place, and the round goes on with it.
    if (control_.change_state(MS_STOP_REQUESTED, MS_STOPPED)) {
      // Without the count adapter_count() returns 0, so loops over the adapters no longer run.
      adapter_count_.reset();
      return false;  // the stop takes effect now: no pause before the end
    }
    seen = control_.state();
  }
  if (seen == MS_STOPPED) return false;
  sleep_seconds(10, seen);
  return true;
}

void Monitor::adapter_turn(int32_t& seen) {
  auto& c = cur();
  ReadEnq();
  check_error_counts();
  // last_enclosure_check starts at 0, so the first turn normally runs the check. After one that
  // ended at 1000 the next is due at 1020, since the time is taken again when the check is done.
  if (seconds_apart(now(), c.last_enclosure_check) >= kEnclosureCheckSeconds) {
    check_safte_slots();
    c.last_enclosure_check = now();
  }
  if (seen == MS_ABORT_CHECKS) {
    // This covers all adapters, so one turn serves the whole request. `seen` becomes MS_RUN even
    // when the exchange fails: the newer word then differs from it and cuts the pause below short.
    abort_all();
    control_.change_state(MS_ABORT_CHECKS, MS_RUN);
    seen = MS_RUN;
  }
  sleep_seconds(1, seen);
  reread_schedule();
  if (chkcon_due(now(), schedule_, c.once_per_hour)) {
    if (start_chkcon() != 0)
      log_.log_event(MSG_CC_START_FAILED, " ", format("Adapter %d SetChkConsistency Failed.", adapter_number()));
  } else {
    check_chkcon_progress();
  }
  smart_step();
  // Cleared last, because smart_step() still tests it in this turn.
  c.first_pass = 0;
}

void Monitor::abort_all() {
  // adapter_turn() calls this midway and its later steps go through cur(), so the selected adapter
  // must be put back.
  const uint8_t keep = target_.current_adapter;
  for (int a = 0; a < adapter_count(); ++a) {
    target_.current_adapter = static_cast<uint8_t>(a);
    abort_chkcon();
  }
  target_.current_adapter = keep;
}

void Monitor::reread_schedule() {
  read_chkcon_schedule(schedule_, now(), log_, &schedule_values_);
  if (schedule_ == prev_schedule_) return;
  const auto& s = schedule_;
  const auto& p = prev_schedule_;
  if (!kest::win32::equal_ignoring_case(s.date_text(), p.date_text()) || s.day_of_week != p.day_of_week ||
      s.hour_of_day != p.hour_of_day || s.weeks != p.weeks || s.enable_flag != p.enable_flag) {
    log_.log_event(MSG_CC_RESCHEDULED, "CheckConsistency is re-scheduled as:",
                   format("EnableFlag: %d\tDate: %s\tDayOfWeek: %d\tHourOfDay: %d\tWeek(s): %d", s.enable_flag,
                          s.date_text().c_str(), s.day_of_week, s.hour_of_day, s.weeks));
  }
  if (s.smart_flag != p.smart_flag || s.smart_interval != p.smart_interval) {
    log_.log_event(MSG_SMART_SCHEDULE, "New SMART Polling Schedule: ",
                   format("\tSMARTPollingOn: %s\tSMARTPollingInterval: %ld Seconds", s.smart_flag ? "Yes" : "No",
                          static_cast<long>(s.smart_interval)));
  }
  prev_schedule_ = schedule_;
}

void Monitor::smart_step() {
  if (schedule_.smart_flag == 0) return;
  auto& c = cur();
  const uint8_t counter = sense_counter();
  const int64_t t = now();
  // There is no earlier counter to compare with yet, so a nonzero one is enough for a check, and
  // this turn sets both baselines.
  if (c.first_pass) {
    if (counter != 0) DoSMARTCheck();
    c.last_smart_counter = counter;
    c.last_smart_time = t;
    return;
  }
  // With an interval of 60, a last check at 1000 and a counter going from 4 to 5 at 1030, nothing
  // runs yet; last_smart_counter stays 4, so the difference is still there at 1060 and the check
  // runs. Testing for inequality also catches a wrap from 255 to 0.
  if (seconds_apart(t, c.last_smart_time) >= schedule_.smart_interval && counter != c.last_smart_counter) {
    c.last_smart_counter = counter;
    DoSMARTCheck();
    c.last_smart_time = now();
  }
}

void Monitor::sleep_seconds(int n, int32_t seen) {
  if (n <= 0) return;
  control_.pause(static_cast<uint64_t>(n) * 1000, seen);
}

uint16_t Monitor::read_enquiry() {
  auto& c = cur();
  const bool is40 = c.kind == ADAPTER_KIND::LD40;
  // Cleared at full size even for the shorter LD8 reply, so the tail stays zero and the comparison
  // of whole arrays below depends on the reply alone.
  std::array<uint8_t, kEnquiryBytes> buf{};
  const auto reply = std::span<uint8_t>(buf).first(is40 ? kEnquiryBytes : kEnquiry8Bytes);
  const uint16_t status = is40 ? front_.issuecmd_wait(OP_EXTENDED, EXT_ENQUIRY3, EXT_ENQUIRY3_FULL, 0, reply)
                               : front_.issuecmd_wait(OP_ENQUIRY_LONG, 0, 0, 0, reply);
  // The enquiry is read twice in every turn and seldom changes: decode only what differs from the last reply.
  if (status == 0 && buf != c.enquiry_bytes) {
    // Raw bytes and decoded record must change together, or a later equal reply would skip a
    // decode still needed. A failed read leaves both as they were.
    c.enquiry_bytes = buf;
    if (is40)
      wire::decode(std::span<const uint8_t>(buf), c.enquiry3, 0);
    else
      wire::decode(std::span<const uint8_t>(reply), c.enquiry, 0);
  }
  return status;
}

// True means failure: all three tries failed, with 100 ms before the second and the third.
bool Monitor::read_enquiry_retry() {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (attempt > 0) Sleep(100);
    if (read_enquiry() == 0) return false;
  }
  return true;
}

void Monitor::scan_devices() {
  auto& c = cur();
  bool read = false;
  for (int attempt = 0; attempt < 3 && !read; ++attempt) {
    if (attempt > 0) Sleep(100);
    if (c.kind == ADAPTER_KIND::LD8)
      read = read_enquiry() == 0;
    else
      read = front_.issuecmd_wait(OP_EXTENDED, EXT_PRODUCT_INFO, 0, 0, c.product_info) == 0;
  }
  if (!read) return;

  c.initiator = 7;
  std::array<uint8_t, 1> id{};
  if (front_.issuecmd_wait(OP_INITIATOR_ID, 0, 0, 0, id) == 0) c.initiator = id[0];

  uint8_t channels;
  if (c.kind == ADAPTER_KIND::LD8) {
    channels = c.enquiry.channel_count;
  } else {
    KestRAID_ProductInfo info;
    wire::decode(std::span<const uint8_t>(c.product_info), info, 0);
    channels = info.channel_count;
  }
  // With at most four channels the highest row is 3 * 16 + 15 = 63, inside the 80 rows of devices.
  c.channel_count = std::min<uint8_t>(channels, kScanChannels);

  for (int ch = 0; ch < c.channel_count; ++ch) {
    for (int t = 0; t < 16; ++t) {
      auto& dev = c.devices[static_cast<size_t>(ch * 16 + t)];
      if (t == c.initiator) {
        dev.mark_absent();
        continue;
      }
      // The reply goes straight into the table, whose row equals the sub-opcode: channel 2, target
      // 5 is 37 in both. On failure only the type bits are overwritten, which is enough because
      // present() tests just those.
      if (front_.issuecmd_wait(REQ_DEVICE_INQUIRY, ch * 16 + t, 0, 0, dev.bytes) != 0) dev.mark_absent();
    }
  }
}

int Monitor::set_adapter_clock() {
  std::time_t t = static_cast<std::time_t>(now());
  std::tm local{};
  localtime_r(&t, &local);
  std::array<uint8_t, 8> clock{0, 0, 0, 15, 5, 0, 0, 0};  // before 2000: 15 May 2000, midnight
  if (local.tm_year + 1900 >= 2000) {
    // tm_mon counts from 0 and tm_year from 1900, so 3 January 2001, 14:05:09 goes out as 9, 5,
    // 14, 3, 1, 1, 0, 0.
    clock = {static_cast<uint8_t>(local.tm_sec),
             static_cast<uint8_t>(local.tm_min),
             static_cast<uint8_t>(local.tm_hour),
             static_cast<uint8_t>(local.tm_mday),
             static_cast<uint8_t>(local.tm_mon + 1),
             static_cast<uint8_t>(local.tm_year + 1900 - 2000),
             0,
             0};
  }
  return front_.issuecmd_wait(OP_EXTENDED, EXT_SET_CLOCK, 0, 0, clock) == 0 ? 1 : 0;
}

// Requests go to target_.current_adapter while the result is stored for `adapter`, so the caller
// must have selected the same one.
void Monitor::detect_model(int adapter) {
  auto& c = cache(adapter);
  c.model = 0;
  const bool is40 = c.kind == ADAPTER_KIND::LD40;
  std::vector<uint8_t> scratch(is40 ? kProductInfoBytes : kBoardInfoBytes);
  bool read = false;
  for (int attempt = 0; attempt < 3 && !read; ++attempt) {
    if (attempt > 0) Sleep(100);
    read = (is40 ? front_.issuecmd_wait(OP_EXTENDED, EXT_PRODUCT_INFO, 0, 0, scratch)
                 : front_.issuecmd_wait(OP_BOARD_INFO, 0, 0, 0, scratch)) == 0;
  }
  if (!read) return;
  if (is40) {
    KestRAID_ProductInfo info;
    wire::decode(std::span<const uint8_t>(scratch), info, 0);
    c.model = classify(info.board_signature, info.subsystem_vendor_id, info.subsystem_id, true);
  } else {
    KestRAID_BoardInfo info;
    wire::decode(std::span<const uint8_t>(scratch), info, 0);
    c.model = classify(info.board_signature, info.subsystem_vendor_id, info.subsystem_id, false);
  }
}

// Enquiry fields. Counts are bounded by the form's tables.
int Monitor::ld_count(bool previous) const {
  const auto& c = cur();
  if (c.kind == ADAPTER_KIND::LD8) return std::min<int>((previous ? c.prev_enquiry : c.enquiry).ld_count, 8);
  return std::min<int>((previous ? c.prev_enquiry3 : c.enquiry3).ld_count, 40);
}

uint8_t Monitor::ld_state(int ld, bool previous) const {
  const auto& c = cur();
  // A negative number becomes a very large size_t here, so the single upper-bound test rejects it
  // too and the result is 0.
  const auto i = static_cast<size_t>(ld);
  if (c.kind == ADAPTER_KIND::LD8) return i < 8 ? (previous ? c.prev_enquiry : c.enquiry).ld_state[i] : 0;
  return i < 40 ? (previous ? c.prev_enquiry3 : c.enquiry3).ld_state[i] : 0;
}

uint8_t Monitor::ld_property(int ld) const {
  const auto& c = cur();
  const auto i = static_cast<size_t>(ld);
  if (c.kind == ADAPTER_KIND::LD8) return i < 8 ? c.enquiry.ld_property[i] : 0;
  return i < 40 ? c.enquiry3.ld_property[i] : 0;
}

uint8_t Monitor::device_state(int channel, int target, bool previous) const {
  const auto& c = cur();
  if (c.kind == ADAPTER_KIND::LD8) return (previous ? c.prev_enquiry : c.enquiry).device_byte(channel, target);
  const auto row = static_cast<size_t>(channel * 16 + target);
  return row < 256 ? (previous ? c.prev_enquiry3 : c.enquiry3).device_state[row] : 0;
}

bool Monitor::format_bit(int channel, int target, bool previous) const {
  const auto& c = cur();
  // Each channel has a mask with a bit per target: 0x0020 shifted right by 5 leaves 1, so target 5
  // is set. The range test runs before the table is indexed.
  const auto ch = static_cast<size_t>(channel);
  if (c.kind == ADAPTER_KIND::LD8)
    return ch < 5 && ((previous ? c.prev_enquiry : c.enquiry).format_bits[ch] >> target) & 1;
  return ch < 16 && ((previous ? c.prev_enquiry3 : c.enquiry3).format_words[ch] >> target) & 1;
}

uint8_t Monitor::sense_counter() const {
  const auto& c = cur();
  return c.kind == ADAPTER_KIND::LD8 ? c.enquiry.sense_counter : c.enquiry3.sense_counter;
}

// Logical drive 13 is bit 5 of byte 1. bgi_bitmap_ is one buffer for all adapters, so the answer
// belongs to the adapter whose bitmap was read last.
bool Monitor::bgi_bit(int ld) const {
  return ld >= 0 && ld < 40 && ((bgi_bitmap_[static_cast<size_t>(ld / 8)] >> (ld % 8)) & 1);
}

uint8_t Monitor::device_log_opcode() const {
  const auto& c = cur();
  return (c.kind == ADAPTER_KIND::LD40 || c.model == 3 || c.model == 5) ? OP_DEVICE_LOG_WIDE : OP_DEVICE_LOG;
}

}  // namespace kest::serv
