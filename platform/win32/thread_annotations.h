// Locking that the compiler checks. Data shared between threads names the mutex that guards it (GUARDED_BY), a
// function that expects the caller to hold a mutex says so (REQUIRES), one that takes it itself says that the caller
// must not hold it (EXCLUDES). clang checks every access and every call against these (-Wthread-safety, on in clang
// builds); other compilers ignore them.
//
// Mutex, MutexLock and CondVar are std::mutex, a scoped lock and std::condition_variable with the annotations clang
// needs to follow them. A wait takes the Mutex the caller holds; write the condition as a loop around it in the
// function that holds the lock (`while (!ready_) changed_.wait(mutex_);`), where the analysis can see the lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define KEST_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KEST_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) KEST_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY KEST_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) KEST_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) KEST_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) KEST_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KEST_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KEST_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KEST_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) KEST_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) KEST_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS KEST_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace kest::win32 {

class CondVar;

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class CondVar;
  std::mutex mutex_;
};

// Holds a Mutex for its scope; unlock() and lock() let it go and take it again within the scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() {
    if (held_) mutex_.unlock();
  }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void unlock() RELEASE() {
    mutex_.unlock();
    held_ = false;
  }
  void lock() ACQUIRE() {
    mutex_.lock();
    held_ = true;
  }

 private:
  Mutex& mutex_;
  bool held_ = true;
};

class CondVar {
 public:
  void notify_one() { changed_.notify_one(); }
  void notify_all() { changed_.notify_all(); }

  // Lets `mutex` go while it waits for a notification (or a spurious wake-up) and holds it again on return.
  void wait(Mutex& mutex) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    changed_.wait(lock);
    lock.release();
  }
  // The same, until `deadline` at the latest; false when the deadline has passed.
  template <class Clock, class Duration>
  bool wait_until(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline) REQUIRES(mutex) {
    std::unique_lock<std::mutex> lock(mutex.mutex_, std::adopt_lock);
    const bool in_time = changed_.wait_until(lock, deadline) == std::cv_status::no_timeout;
    lock.release();
    return in_time;
  }

 private:
  std::condition_variable changed_;
};

}  // namespace kest::win32
