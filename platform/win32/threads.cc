/*
 * Runs a function on a detached std::thread and gives the caller a handle to wait on. The thread
 * stores its result in the shared ThreadState under the mutex and then signals. Waiting and
 * GetExitCodeThread read that state under the same mutex, so whoever sees the thread done also
 * sees its final exit code.
 */
#include "platform/win32/threads.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/win32/thread_annotations.h"

namespace kest::win32 {
namespace {

// Shared by the handle and the running thread, so that either may go first.
struct ThreadState {
  Mutex mutex;
  CondVar ended;
  bool done GUARDED_BY(mutex) = false;
  DWORD exit_code GUARDED_BY(mutex) = STILL_ACTIVE;
};

struct Thread final : Waitable {
  std::shared_ptr<ThreadState> state = std::make_shared<ThreadState>();

  DWORD wait(DWORD milliseconds) override {
    ThreadState& s = *state;
    MutexLock lock(s.mutex);
    // INFINITE is 0xFFFFFFFF, which taken as milliseconds would time out after about 49.7 days, so
    // it gets a loop without a deadline.
    if (milliseconds == INFINITE) {
      while (!s.done) s.ended.wait(s.mutex);
      return WAIT_OBJECT_0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // A spurious wake-up goes round again with the same deadline. With 0 ms the deadline has
    // already passed, so a running thread gives WAIT_TIMEOUT without a real wait.
    while (!s.done && s.ended.wait_until(s.mutex, deadline)) {
    }
    return s.done ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }
};

}  // namespace
}  // namespace kest::win32

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creation_flags,
                    LPDWORD thread_id) {
  using kest::win32::Thread;
  using kest::win32::ThreadState;
  if (start == nullptr || (creation_flags & CREATE_SUSPENDED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto handle = std::make_unique<Thread>();
  std::shared_ptr<ThreadState> state = handle->state;
  try {
    std::thread([state, start, parameter] {
      DWORD code = start(parameter);
      ThreadState& s = *state;
      kest::win32::MutexLock lock(s.mutex);
      s.exit_code = code;
      s.done = true;
      s.ended.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  static std::atomic<DWORD> next_id{1};
  if (thread_id) *thread_id = next_id++;  // unique in the process; nothing maps it back to the thread
  return handle.release();
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
  // INVALID_HANDLE_VALUE points to no object, so it is sorted out before the dynamic_cast, which
  // gives null for handles of other kinds.
  auto* t =
      (thread == nullptr || thread == INVALID_HANDLE_VALUE) ? nullptr : dynamic_cast<kest::win32::Thread*>(thread);
  if (t == nullptr || exit_code == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  kest::win32::ThreadState& s = *t->state;
  kest::win32::MutexLock lock(s.mutex);
  *exit_code = s.exit_code;
  return TRUE;
}
