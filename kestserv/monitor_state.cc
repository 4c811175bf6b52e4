/*
 * Publishes changes of the two shared words and lets threads wait for them. Writers store under
 * the mutex and notify after releasing it. Waiters test the words under that mutex in a loop, so a
 * spurious wake-up only leads to another test.
 */
#include "kestserv/monitor_state.h"

#include <chrono>

#include "platform/win32/clock.h"

namespace kest::serv {

void MonitorControl::set_state(int32_t value) {
  {
    kest::win32::MutexLock lock(mutex_);
    state_.store(value);
  }
  changed_.notify_all();
}

bool MonitorControl::change_state(int32_t from, int32_t to) {
  bool done;
  {
    kest::win32::MutexLock lock(mutex_);
    done = state_.compare_exchange_strong(from, to);
  }
  if (done) changed_.notify_all();
  return done;
}

void MonitorControl::set_finished() {
  {
    kest::win32::MutexLock lock(mutex_);
    finished_.store(1);
  }
  changed_.notify_all();
}

void MonitorControl::pause(uint64_t ms, int32_t seen) {
  auto& clock = kest::win32::current_clock();
  const bool real = &clock == &kest::win32::system_clock();
  const uint64_t end = clock.now_ms() + ms;
  kest::win32::MutexLock lock(mutex_);
  for (;;) {
    if (state_.load() != seen) return;
    uint64_t now = clock.now_ms();
    if (now >= end) return;
    if (real) {
      changed_.wait_until(mutex_, std::chrono::steady_clock::now() + std::chrono::milliseconds(end - now));
    } else {
      // A clock other than the system one does its own sleeping, so the lock is let go meanwhile;
      // otherwise set_state() would block until the sleep ended. The loop then tests the word
      // again.
      lock.unlock();
      clock.sleep_ms(end - now);
      lock.lock();
    }
  }
}

bool MonitorControl::wait_while(int32_t value) {
  kest::win32::MutexLock lock(mutex_);
  while (state_.load() == value && finished_.load() == 0) changed_.wait(mutex_);
  return state_.load() != value;
}

void MonitorControl::wait_finished() {
  kest::win32::MutexLock lock(mutex_);
  while (finished_.load() == 0) changed_.wait(mutex_);
}

}  // namespace kest::serv
