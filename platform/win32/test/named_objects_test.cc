/*
 * Checks named semaphores and mutexes both inside one process and against a second one. Each test
 * runs on the ScratchRoot fixture and judges a call by its result together with GetLastError,
 * which has to be read before the next call can replace it. The cross-process tests start a helper
 * through Child, read its "ready" line to know the object is in place, then kill it and look at
 * what remains. Handles opened by a test count as holders too, so they are closed before the test
 * claims that a name is gone.
 */
#include "platform/win32/named_objects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win32/test/child.h"
#include "platform/win32/test/scratch_root.h"

namespace kest::win32 {
namespace {

using NamedObjects = testing::ScratchRoot;
using testing::Child;

TEST_F(NamedObjects, ASemaphoreExistsExactlyWhileAHandleIsOpen) {
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "KestRAIDVQ_CLNT"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  HANDLE first = CreateSemaphoreA(nullptr, 0, 1, "KestRAIDVQ_CLNT");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The "Global\\" prefix is not part of the identity: this reaches the object created above
  // without it, hence ERROR_ALREADY_EXISTS along with a usable handle.
  HANDLE second = CreateSemaphoreA(nullptr, 0, 1, "Global\\KestRAIDVQ_CLNT");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE opened = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "KestRAIDVQ_CLNT");
  ASSERT_NE(opened, nullptr);

  EXPECT_TRUE(CloseHandle(first));
  EXPECT_TRUE(CloseHandle(opened));
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "RAID_ALL_ACCESS"), nullptr) << "names are separate";
  // Two of the three handles are closed by now, so this one alone keeps the name alive; only after
  // it closes may the open below fail.
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "KestRAIDVQ_CLNT"), nullptr);
}

TEST_F(NamedObjects, BadNamesAndCountsAreRefused) {
  for (const char* name : {"", "a/b", "a\\b", "..", "Global\\"}) {
    EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME)) << name;
  }
  // An initial count of 2 exceeds the maximum of 1, and the next call has a maximum of 0; both are
  // refused.
  EXPECT_EQ(CreateSemaphoreA(nullptr, 2, 1, "x"), nullptr);
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 0, "x"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, nullptr), nullptr);
  HANDLE local = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  ASSERT_NE(local, nullptr);
  // An unnamed semaphore can be created, but waiting on a semaphore fails at once instead of
  // timing out.
  EXPECT_EQ(WaitForSingleObject(local, 0), WAIT_FAILED);
  CloseHandle(local);
}

TEST_F(NamedObjects, AnUnusableRunFolderIsAnErrorNotACrash) {
  // /proc/version is a regular file, so no folder can be made beneath it. The create must fail
  // with a path error and name the path on stderr.
  setenv("KEST_ROOT", "/proc/version/x", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(CreateSemaphoreA(nullptr, 0, 1, "RAID_ALL_ACCESS"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("/proc/version"), std::string::npos);
}

TEST_F(NamedObjects, AnotherProcessSeesTheSemaphoreUntilItsHolderIsKilled) {
  Child holder({"hold-semaphore", "RAID_ALL_ACCESS"});
  ASSERT_EQ(holder.read_line(), "ready created 0");

  HANDLE seen = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "RAID_ALL_ACCESS");
  ASSERT_NE(seen, nullptr);
  // This process must drop its own handles before the kill, or they would keep the semaphore alive
  // and the final open would succeed.
  CloseHandle(seen);
  HANDLE mine = CreateSemaphoreA(nullptr, 0, 1, "RAID_ALL_ACCESS");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(mine);

  holder.kill(SIGKILL);
  // A death by signal is reported as 128 plus the signal number, here 137. Waiting also ensures
  // that the holder is gone before the name is tried again.
  EXPECT_EQ(holder.wait(), 128 + SIGKILL);
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, "RAID_ALL_ACCESS"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(NamedObjects, AMutexIsOwnedRecursivelyByOneThreadAndReleasedByItsOwnerOnly) {
  HANDLE a = CreateMutexA(nullptr, TRUE, "kest_test_mutex");
  ASSERT_NE(a, nullptr);
  HANDLE b = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "kest_test_mutex");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // recursion: owned twice now
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);   // another handle is another claimant
  std::thread([&] {
    EXPECT_FALSE(ReleaseMutex(a));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(WaitForSingleObject(a, 10), WAIT_TIMEOUT);
  }).join();
  // The count runs from 2 to 1 here, so b still times out; the second release brings it to 0, and
  // a third has nothing left to release.
  EXPECT_TRUE(ReleaseMutex(a));
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(a));
  EXPECT_FALSE(ReleaseMutex(a));

  // The thread takes the mutex through b and ends without releasing it, which leaves the release
  // to CloseHandle below.
  std::atomic<DWORD> got{WAIT_FAILED};
  std::thread([&] { got = WaitForSingleObject(b, INFINITE); }).join();
  EXPECT_EQ(got, WAIT_OBJECT_0);
  CloseHandle(b);  // closing the owner's handle releases it
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  CloseHandle(a);
}

TEST_F(NamedObjects, AMutexHeldByAKilledProcessBecomesFree) {
  Child holder({"hold-mutex", "kest_test_mutex"});
  ASSERT_EQ(holder.read_line(), "ready owner");
  HANDLE m = CreateMutexA(nullptr, TRUE, "kest_test_mutex");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(m, 20), WAIT_TIMEOUT) << "the existing mutex is not granted to a second creator";
  holder.kill(SIGKILL);
  holder.wait();
  // A mutex left by a dead owner is granted as WAIT_OBJECT_0, not as WAIT_ABANDONED, so callers
  // get no hint that the previous owner died.
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

}  // namespace
}  // namespace kest::win32
