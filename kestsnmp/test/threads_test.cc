// The agent with its three worker threads running while requests come in, as under a host.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "kestsnmp/test/agent_fixture.h"
#include "platform/snmp/trap_event.h"

namespace kest::agent::test {
namespace {

// Seconds the worker threads may take for what they do in a few periods on an idle machine.
constexpr int kWaitSeconds = 60;

bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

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
  // The poller's first sweep keeps the state the later ones compare with, so a drive failed before it ends would
  // never be reported. Nothing but the poller reads the enquiry while no request comes in: its second enquiry since
  // start() belongs to a later sweep.
  const auto enquiries = [&] {
    const auto log = packets();
    return std::count_if(log.begin(), log.end(),
                         [](const auto& p) { return p.opcode == OP_EXTENDED && p.p1 == EXT_ENQUIRY3; });
  };
  ASSERT_TRUE(eventually([&] { return enquiries() >= 2; }));
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(get(R({1, 1, 1, 1})).number(), 1);
    EXPECT_EQ(next(R({3, 1, 8, 1, 1, 0})).status, SNMP_ERRORSTATUS_NOERROR);
    EXPECT_EQ(set(R({1, 1, 6, 1}), integer(20 + i)).status, SNMP_ERRORSTATUS_NOERROR);
    EXPECT_EQ(get(R({9, 0})).status, SNMP_ERRORSTATUS_NOERROR);
    drain_traps();
  }
  // The runner empties the queue on its own.
  EXPECT_TRUE(eventually([&] { return agent().adapter(0).pending.load() == 0; }));
  EXPECT_EQ(kest::driver::drive(0, 0, 0)->state, "online");

  // A failure reaches the trap event and the trap list without any stepping.
  ASSERT_TRUE(kest::driver::fail_drive(0, 0, 0));
  std::vector<Trap> traps;
  eventually([&] {
    agent().trap_event->wait(50);
    traps = drain_traps();
    return !traps.empty();
  });
  ASSERT_FALSE(traps.empty());
  EXPECT_EQ(traps[0].specific, 9002);
}

}  // namespace
}  // namespace kest::agent::test
