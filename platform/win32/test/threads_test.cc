/*
 * Checks that a thread's handle tells running from ended, that it may be closed early, and that
 * bad requests yield no thread. Each started job blocks until its test fulfils the promise, so no
 * result depends on timing.
 */
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace kest::win32 {
namespace {

struct Job {
  std::promise<void> release;
  std::shared_future<void> go = release.get_future().share();
  std::atomic<bool> finished{false};
};

DWORD run_job(LPVOID p) {
  auto* job = static_cast<Job*>(p);
  job->go.wait();
  job->finished = true;
  return 42;
}

TEST(Threads, AThreadIsWaitedForAndGivesItsExitCode) {
  Job job;
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 8192, run_job, &job, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  DWORD code = 0;
  // The job is still blocked on its future, so the code has to be STILL_ACTIVE and a zero wait has
  // to time out.
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  job.release.set_value();
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(job.finished);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_TRUE(CloseHandle(t));
}

TEST(Threads, ClosingTheHandleLetsTheThreadRunOn) {
  Job job;
  HANDLE t = CreateThread(nullptr, 0, run_job, &job, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(CloseHandle(t));
  // With the handle closed, only the flag shows the end; the loop below keeps the job on this
  // stack alive until the thread has set it.
  job.release.set_value();
  while (!job.finished) std::this_thread::yield();
}

TEST(Threads, BadRequestsAreRefused) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  Job job;
  EXPECT_EQ(CreateThread(nullptr, 0, run_job, &job, CREATE_SUSPENDED, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  DWORD code;
  EXPECT_FALSE(GetExitCodeThread(nullptr, &code));
}

}  // namespace
}  // namespace kest::win32
