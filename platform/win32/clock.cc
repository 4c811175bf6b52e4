/*
 * Serves GetTickCount and Sleep from the installed clock, or from the real one when none is
 * installed. ManualClock guards its time and counters with one mutex and announces changes through
 * one condition variable, which wakes both sleepers and a test waiting for them.
 */
#include "platform/win32/clock.h"

#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace kest::win32 {
namespace {

class SystemClock final : public Clock {
 public:
  uint64_t now_ms() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void sleep_ms(uint64_t ms) override {
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep stores the time remaining in left, so a sleep interrupted by a signal resumes
    // instead of starting over.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }
};

SystemClock g_system_clock;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& system_clock() {
  return g_system_clock;
}

Clock& current_clock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_system_clock;
}

Clock* set_clock(Clock* clock) {
  Clock* previous = g_clock.exchange(clock, std::memory_order_acq_rel);
  return previous;
}

uint64_t ManualClock::now_ms() {
  MutexLock lock(mutex_);
  return now_;
}

void ManualClock::sleep_ms(uint64_t ms) {
  MutexLock lock(mutex_);
  slept_ += ms;
  if (mode_ == Mode::advance_on_sleep) {
    now_ += ms;
    changed_.notify_all();
    return;
  }
  // The end is fixed once, so advances add up: a sleep of 50 begun at 100 ends after advances of
  // 20 and 30.
  const uint64_t end = now_ + ms;
  ++sleepers_;
  changed_.notify_all();
  while (now_ < end) changed_.wait(mutex_);
  --sleepers_;
  changed_.notify_all();
}

void ManualClock::advance(uint64_t ms) {
  MutexLock lock(mutex_);
  now_ += ms;
  changed_.notify_all();
}

void ManualClock::wait_for_sleepers(size_t count) {
  MutexLock lock(mutex_);
  while (sleepers_ < count) changed_.wait(mutex_);
}

size_t ManualClock::sleepers() {
  MutexLock lock(mutex_);
  return sleepers_;
}

uint64_t ManualClock::slept_ms() {
  MutexLock lock(mutex_);
  return slept_;
}

}  // namespace kest::win32

DWORD GetTickCount() {
  // The cast keeps the low 32 bits: 4294967301 ms reads as 5.
  return static_cast<DWORD>(kest::win32::current_clock().now_ms());
}

void Sleep(DWORD milliseconds) {
  kest::win32::current_clock().sleep_ms(milliseconds);
}
