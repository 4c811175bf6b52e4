#include "platform/win32/threads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace kest::win32 {
namespace {

// Shared by the handle and the running thread, so that either may go first.
struct ThreadState {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  DWORD exit_code = STILL_ACTIVE;
};

struct Thread final : Waitable {
  std::shared_ptr<ThreadState> state = std::make_shared<ThreadState>();

  DWORD wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(state->mutex);
    auto done = [&] { return state->done; };
    if (milliseconds == INFINITE) {
      state->ended.wait(lock, done);
      return WAIT_OBJECT_0;
    }
    return state->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), done) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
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
      std::lock_guard<std::mutex> lock(state->mutex);
      state->exit_code = code;
      state->done = true;
      state->ended.notify_all();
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
  auto* t =
      (thread == nullptr || thread == INVALID_HANDLE_VALUE) ? nullptr : dynamic_cast<kest::win32::Thread*>(thread);
  if (t == nullptr || exit_code == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(t->state->mutex);
  *exit_code = t->state->exit_code;
  return TRUE;
}
