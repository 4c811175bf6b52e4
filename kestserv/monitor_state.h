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
#include <cstdint>

#include "platform/win32/thread_annotations.h"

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
  void set_state(int32_t value) EXCLUDES(mutex_);
  // Sets `to` only when the word still holds `from`; true when it did.
  bool change_state(int32_t from, int32_t to) EXCLUDES(mutex_);

  bool finished() const { return finished_.load() != 0; }
  void set_finished() EXCLUDES(mutex_);

  // Waits `ms` milliseconds, or less when the word stops being `seen`.
  void pause(uint64_t ms, int32_t seen) EXCLUDES(mutex_);
  // Waits until the word is not `value` (the control handler's wait for the end of a stop), or until the monitor has
  // finished; true when the word changed.
  bool wait_while(int32_t value) EXCLUDES(mutex_);
  // Waits until the monitor has finished.
  void wait_finished() EXCLUDES(mutex_);

 private:
  // The words are atomics, read without the lock; every change is made under it and notified, so that a wait that
  // has looked at them under the lock cannot miss the change.
  std::atomic<int32_t> state_{MS_STARTING};
  std::atomic<int32_t> finished_{0};
  kest::win32::Mutex mutex_;
  kest::win32::CondVar changed_;
};

}  // namespace kest::serv
