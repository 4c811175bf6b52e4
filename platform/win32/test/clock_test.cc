/*
 * Checks the Win32 tick count and Sleep against a ManualClock that a ScopedClock makes current,
 * and once against the system clock, so that only the last test sits out a real delay. In the
 * others time moves only through advance or through Sleep itself.
 */
#include "platform/win32/clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace kest::win32 {
namespace {

TEST(Clock, TickCountIsMillisecondsThatWrapAt32Bits) {
  ManualClock clock(0xFFFFFFF0u);
  ScopedClock scope(clock);
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  clock.advance(0x20);
  // 0xFFFFFFF0 + 0x20 is 0x100000010, of which the 32-bit count keeps 0x10.
  EXPECT_EQ(GetTickCount(), 0x10u);
  // Elapsed time computed the Win32 way stays right across the wrap.
  EXPECT_EQ(static_cast<DWORD>(GetTickCount() - 0xFFFFFFF0u), 0x20u);
}

TEST(Clock, SleepOnAManualClockMovesItWithoutWaiting) {
  ManualClock clock(1000);
  {
    ScopedClock scope(clock);
    Sleep(120000);
    Sleep(30);
    EXPECT_EQ(GetTickCount(), 1000u + 120030u);
  }
  EXPECT_EQ(clock.slept_ms(), 120030u);
  EXPECT_EQ(&current_clock(), &system_clock());
}

TEST(Clock, ADrivenClockHoldsASleeperUntilAdvancedPastItsEnd) {
  ManualClock clock(0, ManualClock::Mode::wait_for_advance);
  ScopedClock scope(clock);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(100);
    woke = true;
  });
  // Without this wait the clock could be advanced before the thread sleeps, and its 100 ms would
  // then count from 99.
  clock.wait_for_sleepers(1);
  clock.advance(99);
  EXPECT_EQ(clock.sleepers(), 1u);
  EXPECT_FALSE(woke);
  clock.advance(1);
  sleeper.join();
  EXPECT_TRUE(woke);
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(Clock, TheRealSleepWaitsAtLeastAsLongAsAsked) {
  DWORD before = GetTickCount();
  Sleep(25);
  EXPECT_GE(static_cast<DWORD>(GetTickCount() - before), 25u);
}

}  // namespace
}  // namespace kest::win32
