// MONITOR_STATE and monitor_finished: the two words the service's control handler and the monitor thread share.
//
// MONITOR_STATE: 0 starting, 1 run, 2 paused, 3 stopped (the monitor has finished its last round), 4 abort the
// checks the service started and run on, 5 stop requested. The handler writes the word; the monitor only turns 4
// into 1 and 5 into 3, each by compare-and-exchange, so a stop that arrives meanwhile is never overwritten.
//
// The monitor's pauses wait on the word: a pause ends early as soon as the word differs from the value the monitor
// acted on, so a control request takes effect at once. Pauses are measured on the process clock (platform/win32
// clock.h); under a test's manual clock they advance it instead of waiting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kest::serv {

enum : int32_t {
  MS_STARTING = 0,
  MS_RUN = 1,
  MS_PAUSED = 2,
  MS_STOPPED = 3,
  MS_ABORT_CHECKS = 4,
  MS_STOP_REQUESTED = 5,
};

class MonitorControl {
 public:
  int32_t state() const { return state_.load(); }
  void set_state(int32_t value);
  // Sets `to` only when the word still holds `from`; true when it did.
  bool change_state(int32_t from, int32_t to);

  bool finished() const { return finished_.load() != 0; }
  void set_finished();

  // Waits `ms` milliseconds, or less when the word stops being `seen`.
  void pause(uint64_t ms, int32_t seen);
  // Waits until the word is not `value` (the control handler's wait for the end of a stop), or until the monitor has
  // finished; true when the word changed.
  bool wait_while(int32_t value);
  // Waits until the monitor has finished.
  void wait_finished();

 private:
  std::atomic<int32_t> state_{MS_STARTING};
  std::atomic<int32_t> finished_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace kest::serv
