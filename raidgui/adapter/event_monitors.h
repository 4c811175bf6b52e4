// Monitors of the current adapter that the request processor runs from the notify poll and the channel-count request,
// and the device reads behind four request kinds. The monitors keep predictive_flags up to date and write what they
// find to RAID.LOG through the console helpers:
// - read_predictive_flags: the 32-byte predictive-failure bitmap (0xA4 sub 0x0F) into the flags of channels 0-3,
//   unless unforced and unchanged since the last read;
// - check_sense_log: the adapter's sense log, extended form (0xB2) or, where the adapter lacks it, the older ring
//   (0x53). Extended entries are logged once across runs of the console: the last one logged is kept in the registry
//   (HKEY_LOCAL_MACHINE\SOFTWARE\HelmDesk\Rivurid: Time_Stamp, CDB, Sense_Data); older entries, the same entry again
//   and sense keys 2 and 6 are skipped. A forced scan reads an adapter's log from its start once; later forced scans
//   only catch up with the ring;
// - report_battery and report_enclosure: one log line of what a battery state byte or an enclosure change says.
// Every monitor gives up silently when its read fails, and each leaves notify_state at NOTIFY_IDLE.
//
// Everything that comes from an adapter or the registry is bounded before use: channel and target before a flag is
// set, the ring index before the ring is walked, registry texts to 60 characters. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/records.h"
#include "raidgui/adapter/console_state.h"
#include "raidgui/adapter/request_queue.h"

namespace kest::console {

class CommandRouter;
class ConsoleHelpers;

// Language texts of the monitors.
inline constexpr unsigned TEXT_PREDICTED_FAILURE = 172, TEXT_UNKNOWN_VENDOR = 300, TEXT_SENSE_ENTRY = 301,
                          TEXT_BATTERY = 302, TEXT_BATTERY_MISSING = 303, TEXT_BATTERY_LOW = 304,
                          TEXT_BATTERY_HOT = 305, TEXT_BATTERY_CYCLES = 306, TEXT_BATTERY_CHARGING = 307,
                          TEXT_BATTERY_DISCHARGING = 308, TEXT_BATTERY_CHARGE_FAILED = 309, TEXT_ENCLOSURE = 310,
                          TEXT_ENCLOSURE_FANS = 311, TEXT_ENCLOSURE_SUPPLIES = 312, TEXT_ENCLOSURE_NO_TEMPERATURE = 313,
                          TEXT_ENCLOSURE_TEMPERATURES = 314, TEXT_STATISTICS_FAILED = 336, TEXT_UNKNOWN_PRODUCT = 337,
                          TEXT_PREDICTED_DRIVE = 637;

inline constexpr const char* SENSE_LOG_KEY = "SOFTWARE\\HelmDesk\\Rivurid";
inline constexpr size_t REGISTRY_TEXT_MAX = 60;
inline constexpr size_t LOG_TAIL_SIZE = 8000;  // read_log_tail's part of RAID.LOG
inline constexpr uint32_t BATTERY_CYCLE_LIMIT = 1100;
inline constexpr size_t INQUIRY_REPLY_SIZE = 39;  // the server's device inquiry record

// Sense-log time stamps: "%02d~" for month, day, year - 2000, hour, minute, second.
std::string time_stamp_text(const SenseEntry& entry);
// The six numbers (month, day, year, hour, minute, second) of a time-stamp text; characters after the sixth tilde
// are ignored, missing numbers are 0.
std::array<int, 6> parse_time_stamp(const std::string& text);
// 2 when `fresh` is later than `stored`, 1 when equal, 0 when earlier; a year of 255 is earlier than any other.
int compare_time_stamps(const std::string& fresh, const std::string& stored);

class EventMonitors {
 public:
  EventMonitors(CONSOLE_STATE& state, CommandRouter& router, ConsoleHelpers& helpers, const REQUEST_QUEUE& queue);
  EventMonitors(const EventMonitors&) = delete;
  EventMonitors& operator=(const EventMonitors&) = delete;

  // 1 when the flags were (re)read and a drive of channels 0-3 predicts a failure, else 0.
  int read_predictive_flags(bool force);
  // 1 when a reported entry predicts a failure (additional sense code 0x5D), else 0.
  int check_sense_log(bool force);
  // One line of what the battery state says. From the notify poll a charge state is logged only when it changed.
  void report_battery(uint8_t battery_state, bool from_notify);
  // One line for the enclosure on `channel` and one for each of fans, power supplies and temperature that is not 0.
  void report_enclosure(uint32_t channel, uint32_t fans, uint32_t supplies, uint32_t temperature);

  // The last 8,000 bytes of RAID.LOG (a cut first line dropped) and a terminator into `buffer` (8,001 bytes; a
  // smaller one gets what fits); 1 when RAID.LOG cannot be opened (the buffer is left as it was), else 0.
  int read_log_tail(std::span<uint8_t> buffer);
  // I/O statistics into the context's KestRAID_Statistics (40 drives per counter array; an 8-LD adapter fills the
  // first 8). A failed read shows its box and leaves the block as it was.
  void read_statistics(REQUEST_CONTEXT* context);
  // The enclosure kind of the processor at (channel, target), or -1 for a failed inquiry or another device.
  int get_enclosure_kind(int channel, int target);
  // The device's inquiry into the context's DEVICE_INFO_RECORD; placeholders when the inquiry fails.
  void inquire_device(int channel, int target, REQUEST_CONTEXT* context);

  const KestRAID_PredictiveBitmap& predictive_snapshot() const { return snapshot_; }

 private:
  void set_predictive(int channel, int target);
  int scan_extended(const KestRAID_SenseLog& log);
  int scan_old(const KestRAID_SenseLogOld& log, uint8_t ring);
  uint32_t inquiry(int channel, int target, std::array<uint8_t, INQUIRY_REPLY_SIZE>& reply);

  CONSOLE_STATE& state_;
  CommandRouter& router_;
  ConsoleHelpers& helpers_;
  const REQUEST_QUEUE& queue_;
  KestRAID_PredictiveBitmap snapshot_;
  std::array<uint8_t, MAX_ADAPTERS> sense_first_read_;
  uint8_t sense_ring_position_ = 0;
  uint8_t last_charge_state_ = 0x30;  // none known yet
};

}  // namespace kest::console
