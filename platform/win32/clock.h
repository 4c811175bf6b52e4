// Time as the suite's code sees it. GetTickCount is milliseconds of a monotonic clock as a 32-bit number that wraps
// (about every 49.7 days); Sleep waits milliseconds. Both go through the process's current Clock, which tests replace
// with a ManualClock so that code whose behaviour depends on time runs without real waiting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/thread_annotations.h"
#include "platform/win32/types.h"

DWORD GetTickCount();
void Sleep(DWORD milliseconds);

namespace kest::win32 {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t now_ms() = 0;  // monotonic milliseconds
  virtual void sleep_ms(uint64_t ms) = 0;
};

// The real clock (steady_clock, nanosleep).
Clock& system_clock();

// The current clock of the process (the real one unless a test installed another).
Clock& current_clock();

// Installs clock (nullptr: the real one) and returns the previous one. The caller keeps clock alive while installed.
Clock* set_clock(Clock* clock);

// Installs a clock for a scope.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock) : previous_(set_clock(&clock)) {}
  ~ScopedClock() { set_clock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  Clock* previous_;
};

// A clock that moves only when told. In Mode::advance_on_sleep a sleep moves the clock forward and returns at once;
// in Mode::wait_for_advance a sleep blocks until another thread has advanced the clock past its end, and
// wait_for_sleepers lets a test wait (without timing) until the code under test is asleep.
class ManualClock final : public Clock {
 public:
  enum class Mode { advance_on_sleep, wait_for_advance };
  explicit ManualClock(uint64_t start_ms = 0, Mode mode = Mode::advance_on_sleep) : now_(start_ms), mode_(mode) {}

  uint64_t now_ms() override;
  void sleep_ms(uint64_t ms) override;

  void advance(uint64_t ms);
  void wait_for_sleepers(size_t count);
  size_t sleepers();
  uint64_t slept_ms();  // total of all sleeps asked for

 private:
  Mutex mutex_;
  CondVar changed_;
  uint64_t now_ GUARDED_BY(mutex_);
  const Mode mode_;
  size_t sleepers_ GUARDED_BY(mutex_) = 0;
  uint64_t slept_ GUARDED_BY(mutex_) = 0;
};

}  // namespace kest::win32
