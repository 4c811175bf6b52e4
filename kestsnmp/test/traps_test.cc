// The trap list and the state poller's comparisons.
#include "kestsnmp/test/agent_fixture.h"
#include "platform/win32/clock.h"

namespace kest::agent::test {
namespace {

// Checks which traps the state poller queues when the simulated hardware changes between two
// sweeps. The first sweep that reaches an adapter stores its state as the baseline, and later ones
// report the differences, so most tests sweep once, change something and sweep again. Draining the
// list after a sweep keeps one step's traps out of the next. Trap values count adapters, channels
// and logical drives from 1 and targets from 0.
class Traps : public AgentTest {
 protected:
  // One sweep and the traps it queued, as specific numbers.
  std::vector<Trap> sweep() {
    poll_once();
    return drain_traps();
  }
  // Keeps the order of the list, so comparisons with it also check the order in which traps were
  // queued.
  static std::vector<int32_t> specifics(const std::vector<Trap>& traps) {
    std::vector<int32_t> out;
    for (const Trap& t : traps) out.push_back(t.specific);
    return out;
  }
};

// Trap variables are scalars, so their names end in instance 0.
Oid trap_var(UINT n) {
  return R({200, n, 0});
}

TEST_F(Traps, TheFirstSweepSetsTheBaselineAndReportsOnlyTheBattery) {
  start(R"({"adapters": [{"kind": 40, "battery_status": 10}]})");
  auto traps = sweep();
  // 0x0A: a bit of mask 0x09 and bit 0x02.
  ASSERT_EQ(specifics(traps), (std::vector<int32_t>{9020, 9021}));
  const Trap& t = traps[0];
  EXPECT_EQ(t.enterprise, R({200}));
  EXPECT_EQ(t.generic, SNMP_GENERICTRAP_ENTERSPECIFIC);
  ASSERT_EQ(t.names.size(), 1u);
  EXPECT_EQ(t.names[0], trap_var(1001));
  EXPECT_EQ(t.values[0].type, ASN_INTEGER);
  EXPECT_EQ(t.values[0].number, 1);
  // The battery status is still the same, so it is not reported a second time.
  EXPECT_TRUE(sweep().empty());
}

TEST_F(Traps, ABoardWithoutBatteryReportSendsNoBatteryTraps) {
  // Status 8 has a bit of mask 0x09 and would send a trap on a board that reports its battery.
  start(R"({"adapters": [{"kind": 8, "board_signature": "0x4B455332", "battery_status": 8}]})");
  EXPECT_TRUE(sweep().empty());
}

TEST_F(Traps, DriveAndLogicalDriveStateChanges) {
  start(kOld8);
  // This sweep takes the baseline; a drive failed before it would count as the starting state.
  ASSERT_TRUE(sweep().empty());
  ASSERT_TRUE(kest::driver::fail_drive(0, 1, 1));
  auto traps = sweep();
  // The physical drive comes first, then the logical drive it degrades. Both carry the old state
  // followed by the new one.
  ASSERT_EQ(specifics(traps), (std::vector<int32_t>{9002, 9003}));
  const Trap& drive = traps[0];
  ASSERT_EQ(drive.names.size(), 5u);
  EXPECT_EQ(drive.names[1], trap_var(1003));
  EXPECT_EQ(drive.values[1].number, 2);  // channel 1 counted from 1
  EXPECT_EQ(drive.values[2].number, 1);
  EXPECT_EQ(drive.values[3].type, ASN_OCTETSTRING);
  EXPECT_EQ(drive.values[3].text, "ONLINE");
  EXPECT_EQ(drive.values[4].text, "FAILED");
  const Trap& ld = traps[1];
  EXPECT_EQ(ld.values[1].number, 2);
  EXPECT_EQ(ld.values[2].text, "OPTIMAL");
  EXPECT_EQ(ld.values[3].text, "DEGRADED");
  EXPECT_TRUE(sweep().empty());
}

TEST_F(Traps, TheEightLdSlotSevenIsTargetFifteen) {
  start(kOld8);
  sweep();
  // On this kind of adapter the last slot of a channel answers at target 15, and the trap must
  // give that target and not the slot's index, 7.
  ASSERT_TRUE(kest::driver::fail_drive(0, 2, 15));
  auto traps = sweep();
  ASSERT_FALSE(traps.empty());
  EXPECT_EQ(traps[0].specific, 9002);
  EXPECT_EQ(traps[0].values[1].number, 3);
  EXPECT_EQ(traps[0].values[2].number, 15);
}

TEST_F(Traps, AHotSpareTakingOverIsReported) {
  start(kOne40);
  sweep();
  ASSERT_TRUE(kest::driver::fail_drive(0, 1, 1));
  auto traps = sweep();
  std::vector<std::string> changes;
  // Only drive state changes are compared, as the failure may also change the state of a logical
  // drive.
  for (const Trap& t : traps)
    if (t.specific == 9002)
      changes.push_back(std::to_string(t.values[1].number) + ":" + std::to_string(t.values[2].number) + " " +
                        t.values[3].text + ">" + t.values[4].text);
  EXPECT_EQ(changes, (std::vector<std::string>{"2:1 ONLINE>FAILED", "2:3 HOTSPARE>REBUILD"}));
}

TEST_F(Traps, OperationsStartAndEndWithTheirResults) {
  start(kOne40);
  sweep();
  ASSERT_EQ(set(R({2, 1, 3, 1, 3}), integer(3)).status, SNMP_ERRORSTATUS_NOERROR);  // initialise drive 3
  ASSERT_EQ(set(R({2, 1, 3, 1, 1}), integer(4)).status, SNMP_ERRORSTATUS_NOERROR);  // check drive 1
  run_setcmds();
  auto started = sweep();  // in the order of the logical drives
  // The initialisation of drive 3 was requested first, but the sweep goes through the drives by
  // number, so the check of drive 1 is reported first.
  ASSERT_EQ(specifics(started), (std::vector<int32_t>{9008, 9004}));
  EXPECT_EQ(started[0].values[1].number, 1);
  EXPECT_EQ(started[1].values[1].number, 3);
  kest::driver::advance(300);  // past the check at rebuild rate 30 and the time an ended operation stays shown
  auto ended = sweep();
  EXPECT_EQ(specifics(ended), (std::vector<int32_t>{9009, 9005}));
}

TEST_F(Traps, SenseLogEntriesAreReportedOnceInRingOrder) {
  start(kOne40);
  sweep();
  // The last three arguments are sense key, ASC and ASCQ. 06/5D/00 is a predicted failure, 9016;
  // the same with ASCQ FF gets 9017; other sense data gets 9018.
  ASSERT_TRUE(kest::driver::add_sense(0, 0, 1, 0x06, 0x5D, 0x00));
  ASSERT_TRUE(kest::driver::add_sense(0, 0, 2, 0x06, 0x5D, 0xFF));
  ASSERT_TRUE(kest::driver::add_sense(0, 1, 0, 0x03, 0x11, 0x01));
  auto traps = sweep();
  ASSERT_EQ(specifics(traps), (std::vector<int32_t>{9016, 9017, 9018}));
  const Trap& predicted = traps[0];
  // A predicted failure has the drive's text as its fourth variable, which moves key, ASC and ASCQ
  // to indexes 4 to 6. In the 9018 trap they are at 3 to 5.
  ASSERT_EQ(predicted.names.size(), 7u);
  EXPECT_EQ(predicted.values[1].number, 1);
  EXPECT_EQ(predicted.values[2].number, 1);
  EXPECT_EQ(predicted.names[3], trap_var(1010));
  EXPECT_EQ(predicted.values[3].text.substr(0, 12), "KESTSIM Disk");
  EXPECT_EQ(predicted.values[4].number, 6);
  EXPECT_EQ(predicted.values[5].number, 0x5D);
  EXPECT_EQ(traps[2].values[1].number, 2);
  EXPECT_EQ(traps[2].values[4].number, 0x11);
  EXPECT_EQ(traps[2].values[5].number, 0x01);

  // Three more wrap around the five entries: they come in the order they were logged.
  for (uint8_t asc : {uint8_t{0x21}, uint8_t{0x22}, uint8_t{0x23}})
    ASSERT_TRUE(kest::driver::add_sense(0, 0, 0, 0x05, asc, 0));
  std::vector<int32_t> ascs;
  for (const Trap& t : sweep()) ascs.push_back(t.values[4].number);
  EXPECT_EQ(ascs, (std::vector<int32_t>{0x21, 0x22, 0x23}));
}

// The drive's text is its 28 INQUIRY bytes as they are, a zero byte in the vendor's name included (as the
// physical-drive table shows them).
TEST_F(Traps, APredictedFailureCarriesAllTwentyEightInquiryBytes) {
  start(R"({"adapters": [{"kind": 40, "devices": [
    {"at": "0:1", "type": "disk", "capacity_mb": 512, "state": "ready", "vendor": "AB\u0000CD"}]}]})");
  sweep();
  ASSERT_TRUE(kest::driver::add_sense(0, 0, 1, 0x06, 0x5D, 0x00));
  const auto traps = sweep();
  ASSERT_EQ(specifics(traps), (std::vector<int32_t>{9016}));
  const std::string& text = traps[0].values[3].text;
  // The INQUIRY text is 8 bytes of vendor, 16 of product and 4 of revision. Copying it as a
  // zero-terminated string would end it after "AB".
  ASSERT_EQ(text.size(), 28u);
  // The length is given because the string constructor would otherwise stop at the zero byte.
  EXPECT_EQ(text.substr(0, 8), std::string("AB\0CD   ", 8));
}

TEST_F(Traps, AnInsertedDriveIsReportedAndProbedAgain) {
  start(kOne40);
  sweep();
  ASSERT_TRUE(kest::driver::remove_drive(0, 1, 2));
  // The poller has to see the empty slot first; a removal and insertion between two sweeps would
  // leave it nothing to compare.
  sweep();
  ASSERT_TRUE(kest::driver::insert_drive(0, 1, 2));
  auto traps = sweep();
  // The drive's state byte changes too; the insertion follows the state changes.
  ASSERT_FALSE(traps.empty());
  EXPECT_EQ(traps.back().specific, 9019);
  ASSERT_EQ(traps.back().values.size(), 3u);
  EXPECT_EQ(traps.back().values[1].number, 2);
  EXPECT_EQ(traps.back().values[2].number, 2);
  // The mark makes the next read of the slot send an INQUIRY again instead of relying on the
  // remembered empty slot.
  EXPECT_EQ(agent().slot(0, 1, 2).reprobe, 1);
}

TEST_F(Traps, AnAdapterDownAtTheFirstSweepTakesItsBaselineWhenItAnswers) {
  const std::string adapter =
      R"({"kind": 40, "devices": [{"at": "0:0", "type": "disk", "capacity_mb": 512, "state": "ready"}]})";
  start(R"({"adapters": [)" + adapter + "," + adapter + "]}");
  // Only the second adapter is silent, so the first sweep takes a baseline for the first one
  // alone.
  ASSERT_TRUE(kest::driver::set_silent(1, true));
  sweep();
  ASSERT_TRUE(kest::driver::set_silent(1, false));
  // Old news by the time the adapter answers again.
  ASSERT_TRUE(kest::driver::add_sense(1, 0, 0, 0x03, 0x11, 0x00));
  EXPECT_TRUE(sweep().empty());  // brings it back
  EXPECT_TRUE(sweep().empty());  // its baseline
  ASSERT_TRUE(kest::driver::add_sense(1, 0, 0, 0x03, 0x12, 0x00));
  // Only the entry logged after the baseline is reported; the earlier one was taken in as old.
  EXPECT_EQ(specifics(sweep()), std::vector<int32_t>{9018});
}

TEST_F(Traps, AnAdapterRefusingProductInformationIsSweptAndStaysServed) {
  start(with_first_adapter(kOne40, R"("unsupported_opcodes": ["0xA1/0x0E"])"));
  for (int i = 0; i < 3; ++i) {
    sweep();
    // A refused command is not a dead adapter: it must still be served after repeated sweeps.
    EXPECT_EQ(get(R({1, 1, 1, 1})).status, SNMP_ERRORSTATUS_NOERROR) << "after sweep " << i;
  }
  clear_packets();
  ASSERT_TRUE(kest::driver::fail_drive(0, 1, 1));
  auto traps = sweep();
  ASSERT_FALSE(traps.empty());
  EXPECT_EQ(traps[0].specific, 9002);    // no adapterChangedTrap: the reload counted its logical drives
  EXPECT_EQ(count(OP_CHANNEL_INFO), 0);  // and it is not reloaded on every sweep
}

TEST_F(Traps, TheListKeepsTheNewestAndStampsInHundredthsOfASecond) {
  start(kOne40);
  // Queues six traps more than fit, numbered from 0, so 0 to 5 are dropped and 6 becomes the
  // oldest one left.
  for (uint32_t i = 0; i < TRAP_LIST_LIMIT + 6; ++i) queue_trap(0, {i});
  // The clock is replaced after queueing, so the stamp shows the time at which the list is
  // drained: 12340 ms gives 1234 hundredths.
  kest::win32::ManualClock clock(12340);
  kest::win32::ScopedClock use(clock);
  auto traps = drain_traps();
  ASSERT_EQ(traps.size(), TRAP_LIST_LIMIT);
  EXPECT_EQ(traps.front().values[0].number, 6);
  EXPECT_EQ(traps.back().values[0].number, static_cast<int32_t>(TRAP_LIST_LIMIT + 5));
  EXPECT_EQ(traps.front().stamp, 1234u);
  EXPECT_TRUE(debugged("trap list full: oldest trap dropped"));
}

}  // namespace
}  // namespace kest::agent::test
