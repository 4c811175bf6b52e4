// The agent with its three worker threads running while requests come in, as under a host.
#include <cstdlib>

#include "kestsnmp/test/agent_fixture.h"
#include "platform/snmp/trap_event.h"

namespace kest::agent::test {
namespace {

class Threads : public AgentTest {
 protected:
  void SetUp() override { setenv("KEST_SNMP_PERIOD", "10", 1); }
  void TearDown() override {
    AgentTest::TearDown();
    unsetenv("KEST_SNMP_PERIOD");
  }
};

TEST_F(Threads, RequestsSetsAndTrapsRunBesideTheWorkers) {
  start(kOne40, true);
  ASSERT_EQ(agent().threads.size(), 3u);
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(get(R({1, 1, 1, 1})).number(), 1);
    EXPECT_EQ(next(R({3, 1, 8, 1, 1, 0})).status, SNMP_ERRORSTATUS_NOERROR);
    EXPECT_EQ(set(R({1, 1, 6, 1}), integer(20 + i)).status, SNMP_ERRORSTATUS_NOERROR);
    EXPECT_EQ(get(R({9, 0})).status, SNMP_ERRORSTATUS_NOERROR);
    drain_traps();
  }
  // The runner empties the queue on its own.
  for (int i = 0; i < 2000 && agent().adapter(0).pending.load() != 0; ++i) agent().pause();
  EXPECT_EQ(agent().adapter(0).pending.load(), 0u);
  EXPECT_EQ(kest::driver::drive(0, 0, 0)->state, "online");

  // A failure reaches the trap event and the trap list without any stepping.
  ASSERT_TRUE(kest::driver::fail_drive(0, 0, 0));
  std::vector<Trap> traps;
  for (int i = 0; i < 200 && traps.empty(); ++i) {
    agent().trap_event->wait(50);
    traps = drain_traps();
  }
  ASSERT_FALSE(traps.empty());
  EXPECT_EQ(traps[0].specific, 9002);
}

}  // namespace
}  // namespace kest::agent::test
