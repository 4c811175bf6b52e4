// The SET command queue and its runner.
#include "kestsnmp/test/agent_fixture.h"

namespace kest::agent::test {
namespace {

// Submits commands straight to the SET queue, runs it, and checks both the packets the simulated
// adapter received and the completions reported. Each submission names record as its callback,
// which appends the status and opcode to g_done. That vector is shared by the tests, so it is
// emptied before each one, and again within a test before a second run is judged.
struct Done {
  uint32_t status;
  uint32_t opcode;
};
std::vector<Done> g_done;
void record(uint32_t status, int, uint32_t opcode, uint32_t, uint32_t, uint8_t, uint8_t, uint8_t) {
  g_done.push_back({status, opcode});
}

class SetQueue : public AgentTest {
 protected:
  void SetUp() override { g_done.clear(); }
};

// A full queue answers -1 and the refused command never reaches the callback, so the completions
// equal the slots, not the attempts. Running the queue frees the slots for new submissions.
TEST_F(SetQueue, HoldsNinetyCommands) {
  start(kOne40);
  for (int i = 0; i < SETCMD_SLOTS; ++i) ASSERT_EQ(submit_setcmd(0, OP_SET_FLUSH_INTERVAL, 0, record, 0, 4, 0, 0), 0);
  EXPECT_EQ(submit_setcmd(0, OP_SET_FLUSH_INTERVAL, 0, record, 0, 4, 0, 0), -1);
  run_setcmds();
  EXPECT_EQ(g_done.size(), static_cast<size_t>(SETCMD_SLOTS));
  EXPECT_EQ(submit_setcmd(0, OP_SET_FLUSH_INTERVAL, 0, record, 0, 4, 0, 0), 0);
}

TEST_F(SetQueue, RunsCommandsInTheOrderTheyWereAcceptedWithTheirData) {
  start(kOne40);
  ASSERT_EQ(submit_setcmd(0, OP_SET_REBUILD_RATE, 77, record, 77, 0, 0, 0), 0);
  ASSERT_EQ(submit_setcmd(0, OP_SET_FLUSH_INTERVAL, 6, record, 0, 6, 0, 0), 0);
  // Channel 1, target 2 is asked to become a hot spare. This command uses both ways of passing
  // values: 4 bytes of data and a state of 6 in p3.
  ASSERT_EQ(submit_setcmd(0, OP_SET_DEVICE_STATE, 6, record, 16777216, 1, 2, 6), 0);
  run_setcmds();
  auto log = packets();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].opcode, OP_SET_REBUILD_RATE);
  // The rebuild rate travels as one byte of data, while the flush interval below sits in p1 and
  // sends no data.
  EXPECT_EQ(log[0].data_length, 1u);
  EXPECT_EQ(log[1].opcode, OP_SET_FLUSH_INTERVAL);
  EXPECT_EQ(log[1].p1, 6);
  EXPECT_EQ(log[1].data_length, 0u);
  EXPECT_EQ(log[2].opcode, OP_SET_DEVICE_STATE);
  EXPECT_EQ(log[2].data_length, 4u);
  EXPECT_EQ(log[2].p3, 6);
  ASSERT_EQ(g_done.size(), 3u);
  for (const Done& d : g_done) EXPECT_EQ(d.status, 0u);
  EXPECT_EQ(get(R({1, 1, 6, 1})).number(), 77);
  EXPECT_EQ(kest::driver::drive(0, 1, 2)->state, "hot-spare");
}

// One queued rebuild becomes two packets, the drive command first, yet completes once.
TEST_F(SetQueue, ARebuildIsPrecededByItsDriveCommandAndStopsWhenThatFails) {
  start(kOld8);  // no hot spare to take the failed drive's place
  ASSERT_TRUE(kest::driver::fail_drive(0, 0, 1));
  ASSERT_EQ(submit_setcmd(0, OP_START_REBUILD, 5, record, 0, 0, 1, 0), 0);
  run_setcmds();
  auto log = packets();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].opcode, OP_DRIVE_COMMAND_75);
  EXPECT_EQ(log[0].p3, 1);
  EXPECT_EQ(log[1].opcode, OP_START_REBUILD);
  EXPECT_EQ(g_done.at(0).status, 0u);

  clear_packets();
  // Without this, at(0) below would still read the first rebuild's status of 0.
  g_done.clear();
  ASSERT_TRUE(kest::driver::fail_opcode(0, OP_DRIVE_COMMAND_75, -1, 3));
  ASSERT_EQ(submit_setcmd(0, OP_START_REBUILD, 5, record, 0, 0, 2, 0), 0);
  run_setcmds();
  EXPECT_EQ(opcodes(), std::vector<int>{OP_DRIVE_COMMAND_75});
  // The drive command's status 3 is reported as the outcome of the whole rebuild, which was never
  // sent.
  EXPECT_EQ(g_done.at(0).status, 3u);
  EXPECT_TRUE(debugged("Cmd Failed"));
}

TEST_F(SetQueue, CodesWithoutAnAdapterCommandAndSilentAdaptersComplete) {
  start(kOne40);
  ASSERT_EQ(submit_setcmd(0, SETCMD_FORMAT, 7, record, 0, 0, 1, 0), 0);
  ASSERT_EQ(submit_setcmd(0, SETCMD_RESCAN, 1, record, 0, 0, 0, 0), 0);
  run_setcmds();
  ASSERT_EQ(g_done.size(), 2u);
  // A code with no adapter command completes with 255, and the queue goes on to the rescan behind
  // it.
  EXPECT_EQ(g_done[0].status, 255u);
  EXPECT_TRUE(debugged("unknown command submitted"));
  EXPECT_EQ(g_done[1].status, 0u);  // the rescan

  g_done.clear();
  ASSERT_TRUE(kest::driver::set_silent(0, true));
  ASSERT_EQ(submit_setcmd(0, OP_SET_FLUSH_INTERVAL, 4, record, 0, 4, 0, 0), 0);
  ASSERT_EQ(submit_setcmd(0, SETCMD_RESCAN, 1, record, 0, 0, 0, 0), 0);
  run_setcmds();
  // An adapter that does not answer must not hold up the queue: both commands still complete, the
  // first with the preset mailbox status and the rescan with 255.
  ASSERT_EQ(g_done.size(), 2u);
  EXPECT_EQ(g_done[0].status, MAILBOX_STATUS_PRESET);
  EXPECT_EQ(g_done[1].status, 255u);
}

}  // namespace
}  // namespace kest::agent::test
