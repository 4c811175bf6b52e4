/*
 * Checks that signals merge into one and reset when consumed, and that a set in one thread ends a
 * wait in another.
 */
#include "platform/snmp/trap_event.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <thread>

namespace {

// A zero timeout reports the present state without blocking or consuming the signal.
bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(TrapEvent, AutoResetsWhenConsumed) {
  std::unique_ptr<kest::snmp::TrapEvent> e(kest::snmp::TrapEvent::create());
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(readable(e->fd()));
  EXPECT_FALSE(e->consume());
  e->set();
  e->set();
  EXPECT_TRUE(readable(e->fd()));
  // Two signals before anyone looked are one wake-up.
  EXPECT_TRUE(e->consume());
  EXPECT_FALSE(e->consume());
  EXPECT_FALSE(readable(e->fd()));
}

TEST(TrapEvent, WaitReturnsOnceSetFromAnotherThread) {
  std::unique_ptr<kest::snmp::TrapEvent> e(kest::snmp::TrapEvent::create());
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
  std::thread t([&] { e->set(); });
  // The signal stays until consumed, so this passes whether set runs before or after the wait
  // begins.
  EXPECT_EQ(WaitForSingleObject(e.get(), INFINITE), WAIT_OBJECT_0);
  t.join();
  EXPECT_EQ(e->wait(0), WAIT_TIMEOUT);
}

}  // namespace
