// Enclosure slot checks through the monitor.
#include "kestserv/test/fixture.h"

namespace kest::serv::testing {
namespace {

// Channel 1: three enclosure processors (the third is not looked at); channel 2: one more.
constexpr const char* kEnclosures = R"({"adapters": [{"kind": 40, "channels": 2, "devices": [
  {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
  {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"},
  {"at": "0:2", "type": "disk", "capacity_mb": 64, "state": "online"},
  {"at": "0:3", "type": "disk", "capacity_mb": 64},
  {"at": "1:0", "type": "disk", "capacity_mb": 64}],
  "enclosures": [
    {"at": "0:6", "kind": "safte", "fans": 2, "supplies": 1, "slots": [0, 1, 2, 3]},
    {"at": "0:8", "kind": "safte", "fans": 1, "supplies": 1, "slots": [3]},
    {"at": "0:9", "kind": "safte", "fans": 1, "supplies": 1, "slots": [2]},
    {"at": "1:6", "kind": "safte", "fans": 1, "supplies": 1, "slots": [0]}],
  "logical_drives": [{"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"]}]}]}]})";

size_t page_reads() {
  size_t n = 0;
  for (const auto& p : kest::driver::packet_log()) n += p.opcode == OP_PASSTHRU && p.cdb[0] == 0x3C;
  return n;
}

class SafteTest : public ServTest {
 protected:
  void SetUp() override {
    ServTest::SetUp();
    set_schedule("05/01/2024", 0, 0, 1, 0);
    use_setup(kEnclosures);
  }
  std::vector<Event> slot_events(Monitor& m) {
    m.round();
    auto all = sink_.take();
    auto out = with_id(all, MSG_SLOT_REMOVED);
    for (const auto& e : with_id(all, MSG_SLOT_INSERTED)) out.push_back(e);
    return out;
  }
};

TEST_F(SafteTest, RemovalAndInsertionAreReportedAtTheNextCheck) {
  Monitor& m = started_monitor();
  kest::driver::clear_packet_log();
  EXPECT_TRUE(slot_events(m).empty());  // first pass: the pages become the baseline
  EXPECT_EQ(page_reads(), 6u);          // two pages each of the first two processors of channel 1 and of channel 2's

  ASSERT_EQ(kest::driver::control("remove-slot 0 0:6 3"), "ok");
  kest::driver::clear_packet_log();
  EXPECT_TRUE(slot_events(m).empty());  // 11 s after the last check: not yet
  EXPECT_EQ(page_reads(), 0u);
  auto events = slot_events(m);
  ASSERT_EQ(events.size(), 2u) << describe(events);
  // The drive at target 3 sits in slot 4 of the first processor and slot 1 of the second.
  EXPECT_EQ(events[0].text1, "Adapter 1 Channel 1 Target 6: Device Slot #4 SCSI ID #3 was REMOVED");
  EXPECT_EQ(events[0].text2, ".");
  EXPECT_EQ(events[1].text1, "Adapter 1 Channel 1 Target 8: Device Slot #1 SCSI ID #3 was REMOVED");

  ASSERT_EQ(kest::driver::control("insert-slot 0 0:6 3"), "ok");
  slot_events(m);
  events = slot_events(m);
  ASSERT_EQ(events.size(), 2u) << describe(events);
  EXPECT_EQ(events[0].id, MSG_SLOT_INSERTED);
  EXPECT_EQ(events[0].text1, "Adapter 1 Channel 1 Target 6: Device Slot #4 SCSI ID #3 was INSERTED");
  EXPECT_TRUE(slot_events(m).empty());
  EXPECT_TRUE(slot_events(m).empty());
}

TEST_F(SafteTest, DrivePulledAndPushedBackBetweenChecksReportsNothing) {
  Monitor& m = started_monitor();
  slot_events(m);
  ASSERT_EQ(kest::driver::control("remove-slot 0 1:6 0"), "ok");
  EXPECT_TRUE(slot_events(m).empty());
  ASSERT_EQ(kest::driver::control("insert-slot 0 1:6 0"), "ok");
  EXPECT_TRUE(slot_events(m).empty());
  EXPECT_TRUE(slot_events(m).empty());
}

TEST_F(SafteTest, AClockSetBackDoesNotHoldTheChecksOff) {
  Monitor& m = started_monitor();
  slot_events(m);
  shift_wall(-3600);
  ASSERT_EQ(kest::driver::control("remove-slot 0 1:6 0"), "ok");
  std::vector<Event> events;
  for (int i = 0; i < 3 && events.empty(); ++i) events = slot_events(m);
  ASSERT_EQ(events.size(), 1u) << describe(events);
  EXPECT_EQ(events[0].id, MSG_SLOT_REMOVED);
}

TEST_F(SafteTest, AFailedPageReadEndsTheCheck) {
  Monitor& m = started_monitor();
  slot_events(m);
  slot_events(m);
  ASSERT_EQ(kest::driver::control("remove-slot 0 0:6 3"), "ok");
  ASSERT_EQ(kest::driver::control("fail-opcode 0 0x03 1 1"), "ok");
  kest::driver::clear_packet_log();
  EXPECT_TRUE(slot_events(m).empty());
  EXPECT_EQ(page_reads(), 1u);  // nothing after the failed read
  slot_events(m);
  EXPECT_EQ(slot_events(m).size(), 2u);  // the removal is seen at the next check
}

}  // namespace
}  // namespace kest::serv::testing
