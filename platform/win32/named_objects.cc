/*
 * Implements named semaphores and mutexes on lock files, so that processes sharing the run folder
 * see the same objects. Create and open calls go through make_named, which turns the name into a
 * file stem, takes a shared presence lock and hands back the object as a handle. A mutex has a
 * second lock file for ownership: a thread first claims owner_ within its process, then the file
 * lock against other processes, and gives both up on its last release. Results reach the caller
 * through the return value and SetLastError together.
 */
#include "platform/win32/named_objects.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/win32/files.h"
#include "platform/win32/thread_annotations.h"

namespace kest::win32 {
namespace {

namespace fs = std::filesystem;

// The lock-file stem of a name, or nullopt (ERROR_INVALID_NAME set) when the name cannot be one.
std::optional<std::string> object_stem(LPCSTR name) {
  // The name is not null here: make_named asks for a stem only when it was given a name.
  std::string n(name);
  for (const char* prefix : {"Global\\", "Local\\"}) {
    if (n.rfind(prefix, 0) == 0) n.erase(0, std::char_traits<char>::length(prefix));
  }
  // With at most 200 characters, the longest file name made from a stem adds ".mutex.owner" and
  // comes to 212, below the usual 255-byte limit. Separators are refused because the stem must
  // stay a single file directly in the run folder.
  if (n.empty() || n.size() > 200 || n.find_first_of("/\\") != std::string::npos || n == "." || n == "..") {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  return n;
}

// What take_presence found; only created and opened leave the presence lock held.
enum class Presence { created, opened, absent, failed };

// Takes the shared presence lock on run/<stem><suffix>. With create, makes the object when nobody holds it; without,
// an object nobody holds is absent (and no lock is kept).
Presence take_presence(const std::string& stem, const char* suffix, bool create, FileLock* presence) {
  // The guard is held to the end of the function, so the test for a holder and the lock that
  // follows from it count as one step for other processes.
  std::string error;
  fs::path run = ensure_folder(Folder::run, &error);
  FileLock guard;
  if (run.empty() || !guard.lock(run / "named-objects.guard", FileLock::Mode::exclusive, &error)) {
    print_error(error);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return Presence::failed;
  }
  fs::path path = run / (stem + suffix);
  bool busy = false;
  // An exclusive try succeeds only if no handle anywhere holds the shared lock, which is how the
  // absence of the object is detected.
  if (presence->try_lock(path, FileLock::Mode::exclusive, &busy, &error)) {
    // Nobody holds it. Exclusive holders only ever exist here, under the guard, so the downgrade cannot race.
    if (!create) {
      presence->unlock();
      SetLastError(ERROR_FILE_NOT_FOUND);
      return Presence::absent;
    }
    // Downgraded to shared so that later openers can add their own shared locks; an exclusive lock
    // kept here would shut them out for the life of the handle.
    presence->relock(FileLock::Mode::shared, true, &busy);
    SetLastError(ERROR_SUCCESS);
    return Presence::created;
  }
  // Busy means that other handles hold shared locks, so joining them is enough. A try that failed
  // without busy is a real error and is reported as such.
  if (!busy || !presence->lock(path, FileLock::Mode::shared, &error)) {
    print_error(error);
    SetLastError(ERROR_ACCESS_DENIED);
    return Presence::failed;
  }
  SetLastError(ERROR_ALREADY_EXISTS);
  return Presence::opened;
}

// Holds no count: the semaphore is nothing more than its presence lock.
struct Semaphore : KernelObject {
  FileLock presence;
};

// A recursive mutex with two levels. owner_ and recursion_, guarded by mutex_, settle ownership
// among the threads of this process; owner_lock_ settles it among processes and is touched only by
// the thread that owner_ names.
class NamedMutex final : public Waitable {
 public:
  FileLock presence;
  fs::path owner_path;  // empty for a mutex of this process alone

  DWORD wait(DWORD milliseconds) override {
    using clock = std::chrono::steady_clock;
    const bool forever = milliseconds == INFINITE;
    // Fixed once at the start, so the wait for another thread and the wait for another process
    // share one time budget. With 0 milliseconds a free mutex is still tried once.
    const auto deadline = clock::now() + std::chrono::milliseconds(forever ? 0 : milliseconds);
    MutexLock lock(mutex_);
    const auto me = std::this_thread::get_id();
    // The owner comes back in without touching the file lock; each such wait needs its own
    // release.
    if (owner_ == me) {
      ++recursion_;
      return WAIT_OBJECT_0;
    }
    while (owner_ != std::thread::id()) {
      if (forever) {
        released_.wait(mutex_);
      } else if (!released_.wait_until(mutex_, deadline) && owner_ != std::thread::id()) {
        return WAIT_TIMEOUT;
      }
    }
    owner_ = me;  // claims it within this process; the owner lock claims it between processes
    // mutex_ is let go during the file lock, which may block for long; other threads can meanwhile
    // wait with their own deadlines, since owner_ already keeps them out.
    lock.unlock();
    if (!owner_path.empty() && !take_owner_lock(forever, deadline)) {
      lock.lock();
      // Takes back the claim and wakes the waiting threads, which would otherwise sleep on
      // although nobody owns the mutex.
      owner_ = std::thread::id();
      released_.notify_all();
      return forever ? WAIT_FAILED : WAIT_TIMEOUT;
    }
    lock.lock();
    recursion_ = 1;
    return WAIT_OBJECT_0;
  }

  BOOL release() {
    MutexLock lock(mutex_);
    if (owner_ != std::this_thread::get_id()) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    // After two waits by one thread the first release only lowers the count from 2 to 1; the
    // second reaches 0 and frees the mutex. The file lock is dropped while mutex_ is held, so no
    // thread here can claim owner_ and use owner_lock_ too early.
    if (--recursion_ == 0) {
      owner_lock_.unlock();
      owner_ = std::thread::id();
      released_.notify_all();
    }
    return TRUE;
  }

 private:
  bool take_owner_lock(bool forever, std::chrono::steady_clock::time_point deadline) {
    std::string error;
    if (forever) {
      if (owner_lock_.lock(owner_path, FileLock::Mode::exclusive, &error)) return true;
      print_error(error);
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    // flock cannot time out: poll, backing off up to 16 ms between tries.
    auto step = std::chrono::milliseconds(1);
    for (;;) {
      bool busy = false;
      if (owner_lock_.try_lock(owner_path, FileLock::Mode::exclusive, &busy, &error)) return true;
      // Only a busy lock is worth another try; any other failure ends the polling.
      if (!busy) {
        print_error(error);
        return false;
      }
      auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      // Never sleeps past the deadline. With 10 ms to spend, the sleeps are about 1, 2 and 4 ms,
      // then the 3 ms that are left, followed by a last try.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, left));
      step = std::min(step * 2, std::chrono::milliseconds(16));
    }
  }

  Mutex mutex_;
  CondVar released_;
  std::thread::id owner_ GUARDED_BY(mutex_);
  unsigned recursion_ GUARDED_BY(mutex_) = 0;
  FileLock owner_lock_;  // taken by the owner only, after it has claimed owner_
};

// Builds the object and, for a named one, its presence lock. On failure it returns null with the
// last error already set, and the half-made object is destroyed. Without a name *how stays
// created, so CreateMutexA grants initial ownership to private mutexes as well.
template <typename Object>
HANDLE make_named(LPCSTR name, const char* suffix, bool create, Presence* how) {
  auto object = std::make_unique<Object>();
  *how = Presence::created;
  if (name != nullptr) {
    auto stem = object_stem(name);
    if (!stem) return nullptr;
    *how = take_presence(*stem, suffix, create, &object->presence);
    if (*how == Presence::absent || *how == Presence::failed) return nullptr;
    if constexpr (std::is_same_v<Object, NamedMutex>) {
      object->owner_path = folder_path(Folder::run) / (*stem + suffix + ".owner");
    }
  } else {
    SetLastError(ERROR_SUCCESS);
  }
  return object.release();
}

}  // namespace
}  // namespace kest::win32

using kest::win32::NamedMutex;
using kest::win32::Presence;
using kest::win32::Semaphore;

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCSTR name) {
  // The maximum must be at least 1 and the initial count between 0 and the maximum: (0, 1) and (1,
  // 1) pass, (2, 1) fails.
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Presence how;
  return kest::win32::make_named<Semaphore>(name, ".sem", true, &how);
}

HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Presence how;
  return kest::win32::make_named<Semaphore>(name, ".sem", false, &how);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name) {
  Presence how;
  HANDLE h = kest::win32::make_named<NamedMutex>(name, ".mutex", true, &how);
  // Ownership is granted only to the creator; opening an existing mutex never takes it.
  if (h != nullptr && initial_owner && how == Presence::created) {
    // Saved across the wait, so that the caller reads the last error of the creation.
    DWORD error = GetLastError();
    if (static_cast<NamedMutex*>(h)->wait(INFINITE) != WAIT_OBJECT_0) {
      delete h;
      return nullptr;
    }
    SetLastError(error);
  }
  return h;
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Presence how;
  return kest::win32::make_named<NamedMutex>(name, ".mutex", false, &how);
}

BOOL ReleaseMutex(HANDLE mutex) {
  // Null and INVALID_HANDLE_VALUE point to no object, so they are sorted out before dynamic_cast
  // looks at one; a handle of another kind gives null from the cast.
  auto* m = (mutex == nullptr || mutex == INVALID_HANDLE_VALUE) ? nullptr : dynamic_cast<NamedMutex*>(mutex);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return m->release();
}
