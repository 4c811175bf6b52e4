// The background-initialisation monitor: after every notify poll that brought nothing (or failed), it reads the
// background-initialisation state of every logical drive of the current adapter (0xA4 sub 0x02: 0 none, 2 running,
// 1 ended) and, for a drive that enters state 2, starts the same progress polling as a consistency check (request
// kind 19 with on_bgi_detected, which takes the context over and follows the operation to its end). A drive that
// cannot have one (RAID 0 or not optimal) gets a box instead, once while its state stays 2. bginit_active becomes 1
// once a drive reads 2 twice in a row and 0 when one goes from 2 to 1.
//
// The monitor works only while attached to the shell (the adapter selector and main window exist); a failed state read
// disables it for that adapter until init(). The logical-drive count comes from the working configuration, bounded
// to 40. GUI thread only; it queues a deferred request, so no pass starts inside it.
#pragma once

#include <array>
#include <cstdint>

#include "raidgui/adapter/console_state.h"
#include "raidgui/adapter/request_queue.h"

namespace kest::console {

class CommandRouter;
class ConsoleHelpers;
class CONSOLE_SHELL;
struct OPERATION_CALLBACKS;

inline constexpr uint8_t BGI_NONE = 0, BGI_ENDED = 1, BGI_RUNNING = 2;
inline constexpr unsigned TEXT_LOGICAL_DRIVE_TITLE = 199;  // "... %d" with the drive's number from 1
inline constexpr unsigned TEXT_NO_BGI = 72;                // why the drive gets no background initialisation

class BGINIT_MONITOR {
 public:
  BGINIT_MONITOR(CONSOLE_STATE& state, CommandRouter& router, ConsoleHelpers& helpers, REQUEST_QUEUE& queue,
                 const OPERATION_CALLBACKS& callbacks);
  BGINIT_MONITOR(const BGINIT_MONITOR&) = delete;
  BGINIT_MONITOR& operator=(const BGINIT_MONITOR&) = delete;

  // Every adapter enabled, both state tables cleared, detached (a new server).
  void init();
  // The shell's adapter selector and main window exist: the monitor may work.
  void attach(CONSOLE_SHELL& shell) { shell_ = &shell; }
  void detach() { shell_ = nullptr; }
  bool attached() const { return shell_ != nullptr; }

  // The status of the state read; 1 when the current adapter is disabled, 0 when detached.
  uint32_t check_background_init();
  // 1 when it queued the progress poll of logical drive n, else 0.
  int start_bginit_progress(int n);

  // The state table a state read fills (request kind 89 reads into it too).
  std::array<uint8_t, 40>& new_state() { return new_state_; }
  const std::array<uint8_t, 40>& last_state() const { return last_state_; }
  bool enabled(int adapter) const { return adapter >= 0 && adapter < MAX_ADAPTERS && enabled_[size_t(adapter)]; }

 private:
  CONSOLE_STATE& state_;
  CommandRouter& router_;
  ConsoleHelpers& helpers_;
  REQUEST_QUEUE& queue_;
  const OPERATION_CALLBACKS& callbacks_;
  CONSOLE_SHELL* shell_ = nullptr;
  std::array<uint8_t, MAX_ADAPTERS> enabled_{};
  std::array<uint8_t, 40> last_state_{};
  std::array<uint8_t, 40> new_state_{};
};

}  // namespace kest::console
