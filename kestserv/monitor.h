// The monitor: the body of the service's monitor thread (kest_main). It finds the adapters once, classifies them,
// sets the clock of the 40-logical-drive ones, scans their devices and then works in rounds: per adapter the
// enquiry comparison, the error-count and sense checks, the enclosure slot checks (at most every 20 seconds), the
// schedule and consistency-check work and the SMART check, then a 10-second pause. It obeys MONITOR_STATE: rounds
// run while it is 1 or 4 (4 first aborts the checks the service started), 2 idles, 5 ends the monitor.
//
// Every count and index taken from an adapter reply is bounded by the table it indexes (logical drives 8 or 40,
// channels 4, spans and members by the configuration format, the 40-entry check-state array, enquiry buffers).
//
// Tests drive it step by step: start() once, then round() as often as wanted, under a manual process clock and a
// wall clock of their choosing, against the simulated adapters.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kestserv/events.h"
#include "kestserv/front.h"
#include "kestserv/monitor_state.h"
#include "kestserv/ntrc.h"
#include "kestserv/schedule.h"
#include "protocol/command_tables.h"
#include "protocol/config_records.h"
#include "protocol/records.h"
#include "protocol/service_records.h"

namespace kest::serv {

inline constexpr char kServiceVersion[] = "5.09(Varnick:40-Ld) Jan 03,2001";
inline constexpr int kScanChannels = 4;     // the device scan covers at most four channels
inline constexpr int kDeviceRows = 5 * 16;  // device table rows: channel 0-4 times 16 plus target
inline constexpr uint8_t kAbsentType = 31;
inline constexpr int64_t kEnclosureCheckSeconds = 20;  // enclosure pages are read at most this often per adapter

// Reply buffers, each as long as the service's command table asks its reply (the records read from them fit).
inline constexpr size_t kEnquiryBytes = SERVICE_COMMANDS.sub_row(OP_EXTENDED, EXT_ENQUIRY3)->length;  // 40-LD enquiry
inline constexpr size_t kEnquiry8Bytes = SERVICE_COMMANDS.row(OP_ENQUIRY_LONG)->len8;
inline constexpr size_t kProductInfoBytes = SERVICE_COMMANDS.sub_row(OP_EXTENDED, EXT_PRODUCT_INFO)->length;
inline constexpr size_t kBoardInfoBytes = SERVICE_COMMANDS.row(OP_BOARD_INFO)->len8;
inline constexpr size_t kEnclosurePageBytes = SERVICE_COMMANDS.row(SRV_SAFTE_STATUS)->len8;
inline constexpr size_t kBgiBitmapBytes = SERVICE_COMMANDS.sub_row(OP_EXTENDED_INFO, INFO_BGI_BITMAP)->length;
static_assert(KestRAID_Enquiry3::kSize <= kEnquiryBytes && KestRAID_Enquiry::kSize <= kEnquiry8Bytes &&
              kEnquiry8Bytes <= kEnquiryBytes);
static_assert(KestRAID_ProductInfo::kSize <= kProductInfoBytes && KestRAID_BoardInfo::kSize <= kBoardInfoBytes);
static_assert(kBgiBitmapBytes * 8 == 40);  // a bit per logical drive
static_assert(SERVICE_COMMANDS.row(SRV_SAFTE_CONFIG)->len8 == kEnclosurePageBytes);

// The reply of device request 240: INQUIRY data (bytes 0-53) and the media and other error counts (54, 55).
struct MONITOR_DEVICE {
  static constexpr size_t kSize = 56;
  std::array<uint8_t, kSize> bytes{kAbsentType};
  uint8_t type() const { return bytes[0] & 0x1F; }
  bool present() const { return type() != kAbsentType; }
  void mark_absent() { bytes[0] = static_cast<uint8_t>((bytes[0] & 0xE0) | kAbsentType); }
  std::string identity() const;         // INQUIRY bytes 8-35: vendor, product, revision
  bool is_enclosure_processor() const;  // processor type and "SAF-TE" at bytes 44-49
};
static_assert(MONITOR_DEVICE::kSize == SERVICE_COMMANDS.row(SRV_INQUIRY)->len8);

struct MONITOR_CACHE {
  ADAPTER_KIND kind = ADAPTER_KIND::LD8;
  uint8_t model = 0;
  std::array<uint8_t, kProductInfoBytes> product_info{};
  // Current and previous enquiry; the form of the adapter's kind is the one in use.
  KestRAID_Enquiry enquiry, prev_enquiry;
  KestRAID_Enquiry3 enquiry3, prev_enquiry3;
  std::array<uint8_t, kEnquiryBytes> enquiry_bytes{};  // the last reply as it came, zero-padded
  uint8_t initiator = 7;
  uint8_t channel_count = 0;
  std::array<MONITOR_DEVICE, kDeviceRows> devices{};
  uint8_t first_pass = 1;
  // The enquiry comparison's own baseline: set by the first turn whose enquiry and configuration were read, which
  // may come later than the first pass (a comparison with nothing read would report every state as a change).
  uint8_t enquiry_baseline = 0;
  int64_t last_enclosure_check = 0;
  uint8_t last_smart_counter = 0;
  int64_t last_smart_time = 0;
  // Consistency checks: 0 nothing known, 2 started by the service, 1 its end (or abort) reported. With 2, the
  // highest progress (per cent) a turn has seen of the service's check: a lower one is another operation's.
  std::array<uint8_t, 40> check_state{};
  std::array<uint8_t, 40> check_percent{};
  uint8_t once_per_hour = 0;
  // SMART and error checks.
  std::array<uint8_t, 5 * DeviceLogEntry::kSize> prev_device_log{};
  std::array<uint8_t, KestRAID_SenseLog::kSize> prev_smart_log{};
  std::array<uint8_t, KestRAID_SenseLog::kSize> prev_error_log{};
  std::array<uint8_t, kDeviceRows> media_errors{}, other_errors{}, log_index{};
  // Enclosure status pages per channel and enclosure.
  std::array<std::array<std::array<uint8_t, kEnclosurePageBytes>, 2>, 5> enclosure_pages{};
};

struct MonitorOptions {
  std::function<int64_t()> wall_clock;    // seconds since the epoch; time() when empty
  std::function<void(int)> exit_process;  // ends the process; _Exit when empty
};

class Monitor {
 public:
  Monitor(CommandLayer& layer, EventSink& log, MonitorControl& control, MonitorOptions options = {});

  // The whole thread body: start-up, rounds until the monitor ends, the end event, monitor_finished.
  void kest_main();
  // Start-up; false when the monitor has ended already (monitor_finished set).
  bool start();
  // One round and the pause after it; false when the monitor is to end.
  bool round();
  // The end: "Return from kest_main" and monitor_finished.
  void finish();

  // Start-up and round helpers.
  void get_adapter_count();
  void scan_devices();
  bool read_enquiry_retry();
  void detect_model(int adapter);
  int set_adapter_clock();
  void sleep_seconds(int n, int32_t seen);

  // Enquiry comparison.
  int ReadEnq();
  bool drive_in_config(int channel, int target) const;

  // Consistency checks.
  int start_chkcon();
  void check_chkcon_progress();
  void abort_chkcon();

  // SMART, error counts and sense data.
  int DoSMARTCheck();
  void Check_ExtendedSmartEvent(std::span<const uint8_t> log);
  int check_error_counts();
  void Check_ExtendedSenseForErrors(int channel, int target, std::span<const uint8_t> log);

  // Enclosure slots.
  int check_safte_slots();

  // State, for the loop's callers and for tests.
  MONITOR_CACHE& cache(int adapter) { return (*cache_)[static_cast<size_t>(adapter)]; }
  int adapter_count() const { return adapter_count_ ? static_cast<int>(*adapter_count_ & 0xFF) : 0; }
  uint8_t current_adapter() const { return target_.current_adapter; }
  void set_current_adapter(uint8_t a) { target_.current_adapter = a; }
  const CHKCON_SCHEDULE& schedule() const { return schedule_; }
  CommandFront& front() { return front_; }
  int64_t now() const;

 private:
  MONITOR_CACHE& cur() { return cache(target_.current_adapter); }
  const MONITOR_CACHE& cur() const { return (*cache_)[target_.current_adapter]; }
  bool ld40() const { return cur().kind == ADAPTER_KIND::LD40; }
  int adapter_number() const { return target_.current_adapter + 1; }
  void adapter_turn(int32_t& seen);
  void reread_schedule();
  void smart_step();
  void abort_all();
  // Enquiry fields of the current (previous) copy of the current adapter.
  int ld_count(bool previous) const;
  uint8_t ld_state(int ld, bool previous) const;
  uint8_t ld_property(int ld) const;
  uint8_t device_state(int channel, int target, bool previous) const;
  bool format_bit(int channel, int target, bool previous) const;
  uint8_t sense_counter() const;
  bool bgi_bit(int ld) const;
  // Reads the enquiry of the adapter's kind into the current copy; the status.
  uint16_t read_enquiry();
  // The parts of ReadEnq: the enquiry (with the background-initialisation bitmap on 40-LD adapters) and the
  // configuration, false when a read failed; the logical drives' changes; the physical drives' changes, one device
  // at a time.
  bool read_enquiry_and_config();
  void report_ld_changes(bool first);
  void report_device_changes(bool first);
  void report_device_change(int channel, int target, bool first);
  void failure_report(int channel, int target, const std::string& text1, const std::string& identity);
  uint8_t device_log_opcode() const;

  CommandLayer& layer_;
  EventSink& log_;
  MonitorControl& control_;
  MonitorOptions options_;
  FrontTarget target_;
  CommandFront front_;
  std::unique_ptr<uint32_t> adapter_count_;
  std::unique_ptr<std::array<MONITOR_CACHE, kMaxAdapters>> cache_;
  CHKCON_SCHEDULE schedule_, prev_schedule_;
  ScheduleValues schedule_values_;
  // Buffers shared by all adapters.
  // The configuration as the last read left it, read in place in its own packet (CommandFront::issuecmd_wait).
  std::unique_ptr<IOCTL_PACKET> config_;
  uint8_t config_format_ = 0;  // 1 Config4, 2 Config8, 3 Config40
  std::array<uint8_t, kBgiBitmapBytes> bgi_bitmap_{};
  std::array<uint8_t, KestRAID_FailHistory::kSize> fail_history_{};
  std::array<uint8_t, KestRAID_DeviceLog::kSize> device_log_{};
  std::array<uint8_t, KestRAID_SenseLog::kSize> extended_log_{};
  std::array<uint8_t, kEnclosurePageBytes> page_{};
};

// Texts of the failure history and the sense logs, as the events show them.
const char* failure_reason_text(uint8_t code);
std::string device_log_sense_text(std::span<const uint8_t, 18> sense);
std::string extended_sense_text(std::span<const uint8_t> entry, int position);

}  // namespace kest::serv
