// The request kinds that send more than one command, choose their command by firmware kind or configuration format,
// build a record before their command or turn the reply into one, or keep the request layer's shared flags. Each
// runs inside a pass for one slot (RUNNING_REQUEST) and ends with the request's completion function unless it stays
// queued (the self-test counter, a started drive job).
//
// Configuration kinds convert with config_formats.h; a conversion that refuses its input fails the request with 255
// and sends nothing. Counts and indexes from the context or an adapter's reply are bounded before use: the
// reconstruction record's drive count (32), the enclosure record's temperature copies (within its 200 bytes), the
// self-test row (64), and a drive size never goes below 0. The abort of a check reads the whole 40-bit background-
// initialisation bitmap, so logical drives 32-39 have bits of their own.
//
// Flags: self_caused_change is set around the console's own drive-state changes (rebuild start, online, failed,
// reconstruction with drives) so the notify poll swallows them; initiator_ids, span_mode, old_firmware_flags,
// aborted_bginit, predictive_flags and the reply copies are kept here. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "protocol/config_records.h"
#include "raidgui/adapter/console_state.h"
#include "raidgui/adapter/request_queue.h"

namespace kest::console {

class CommandRouter;
class EventMonitors;
class NOTIFY_POST;
class CONSOLE_SHELL;

inline constexpr size_t RECON_RECORD_SIZE = 40, RECON_RECORD_SHORT = 16, RECON_DRIVES = 32;
inline constexpr size_t ENCLOSURE_RECORD_SIZE = 200;
inline constexpr int SELF_TEST_STEP = 10, SELF_TEST_DONE = 100;
inline constexpr int PROGRESS_DONE = 100;        // a progress answer at or above it finishes the operation
inline constexpr int32_t STATUS_FINISHED = 3;    // request-level status of a finished operation
inline constexpr int32_t STATUS_FAILED = 1;      // request-level status where a kind reduces failures to one value
inline constexpr int32_t STATUS_RESTRICTED = 5;  // an adapter status a rebuild poll keeps as it is
inline constexpr int DEFAULT_INITIATOR_ID = 7;

// Stripe code of a stripe index (0 none, 1-8 -> 1, 2, 4, ... 128; 9 and above 0).
uint8_t stripe_code(int index);

class RequestSequences {
 public:
  RequestSequences(CONSOLE_STATE& state, CommandRouter& router, EventMonitors& monitors, CONSOLE_SHELL& shell,
                   NOTIFY_POST& post);
  RequestSequences(const RequestSequences&) = delete;
  RequestSequences& operator=(const RequestSequences&) = delete;

  void read_config(RUNNING_REQUEST& r);       // 1 (8-LD) and 86 (40-LD)
  void write_config(RUNNING_REQUEST& r);      // 2 (8-LD) and 87 (40-LD)
  void clear_config(RUNNING_REQUEST& r);      // 44
  void disk_config(RUNNING_REQUEST& r);       // 72
  void drive_size(RUNNING_REQUEST& r);        // 5, 90
  void self_test(RUNNING_REQUEST& r);         // 6
  void busy_command(RUNNING_REQUEST& r);      // 14, 28
  void progress(RUNNING_REQUEST& r);          // 17, 19, 22
  void own_drive_change(RUNNING_REQUEST& r);  // 21, 23, 29, 30, 62
  void drive_job(RUNNING_REQUEST& r);         // 24, 40, 41, 42
  void ld_policies(RUNNING_REQUEST& r);       // 46
  void adapter_count(RUNNING_REQUEST& r);     // 49
  void abort_check(RUNNING_REQUEST& r);       // 56
  void reconstruct(RUNNING_REQUEST& r);       // 61
  void channel_count(RUNNING_REQUEST& r);     // 64
  void enclosure_record(RUNNING_REQUEST& r);  // 70

  const std::array<uint8_t, RECON_RECORD_SIZE>& recon_record() const { return recon_record_; }
  int self_test_counter(int row) const { return row >= 0 && row < 64 ? self_test_counter_[size_t(row)] : 0; }

 private:
  uint32_t send(uint8_t opcode, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t transfer, uint32_t length_in,
                std::span<uint8_t> buffer);
  uint32_t send_drive(uint8_t opcode, int32_t row, uint32_t p3, uint32_t transfer, std::span<uint8_t> buffer);
  uint32_t write_8ld(RUNNING_REQUEST& r);
  void read_initiator_ids(RUNNING_REQUEST& r);
  void read_predictive_words();

  CONSOLE_STATE& state_;
  CommandRouter& router_;
  EventMonitors& monitors_;
  CONSOLE_SHELL& shell_;
  NOTIFY_POST& post_;
  std::vector<uint8_t> config_buffer_;    // KestRAID_Config8 (and Config4 in its first bytes)
  std::vector<uint8_t> config40_buffer_;  // KestRAID_Config40, or a drive-stored configuration after 4 bytes
  std::array<int, 64> self_test_counter_{};
  std::array<uint8_t, RECON_RECORD_SIZE> recon_record_{};
};

}  // namespace kest::console
