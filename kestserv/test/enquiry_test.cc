// State-change events of the enquiry comparison, against the simulated adapters: logical drives, physical drives,
// failure reports with the failure history, first-pass reports and format activity.
#include <thread>

#include "kestserv/test/fixture.h"
#include "protocol/config_records.h"

namespace kest::serv::testing {
namespace {

// Builds the identification as the events print it: 8 characters of vendor, the product padded
// with spaces to 16, then the revision. "DISK-01" therefore gets 9 spaces before "1.00".
std::string disk(const std::string& product) {
  std::string id = "KESTSIM " + product;
  id.resize(24, ' ');
  return id + "1.00";
}

// Sends one packet straight to adapter 0, as another program would.
uint8_t send_raw(uint8_t opcode, std::array<uint8_t, 6> params, std::vector<uint8_t>& data) {
  // Opened for shared reading and writing, because the service's own layer may hold the same port
  // open.
  HANDLE h = CreateFileA("\\\\.\\scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // EXPECT and not ASSERT: the fatal form returns without a value, which a function with a result
  // does not allow.
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  // One packet carries the data both ways, so the size of the vector sets how much can come back.
  // For a read the caller sizes it to the expected answer.
  IOCTL_PACKET packet(data.size());
  packet.prepare(opcode, params);
  std::copy(data.begin(), data.end(), packet.data().begin());
  DWORD returned = 0;
  DeviceIoControl(h, IOCTL_SCSI_MINIPORT, packet.bytes().data(), static_cast<DWORD>(packet.size()),
                  packet.bytes().data(), static_cast<DWORD>(packet.size()), &returned, nullptr);
  CloseHandle(h);
  std::copy(packet.data().begin(), packet.data().end(), data.begin());
  // The adapter's own status, 0 for success. Callers assert on it before they use the data.
  return packet.status();
}

// Code 0 is an entry of the table with its own text, "UnknErr"; "Unkn" is the answer for codes
// past the last entry, 13, up to the largest byte.
TEST(FailureReasons, CodesAboveTheTableShowUnkn) {
  EXPECT_STREQ(failure_reason_text(0), "UnknErr");
  EXPECT_STREQ(failure_reason_text(13), "Channel Inactive");
  EXPECT_STREQ(failure_reason_text(14), "Unkn");
  EXPECT_STREQ(failure_reason_text(255), "Unkn");
}

// Looks through everything logged since the last clear_packet_log, so a test has to clear the log
// just before the round it asks about; start-up requests would count otherwise.
bool sent(uint8_t opcode) {
  for (const auto& p : kest::driver::packet_log())
    if (p.opcode == opcode) return true;
  return false;
}

class EnquiryTest : public ServTest {
 protected:
  // The base class comes first, since the schedule is written into the surroundings it prepares.
  void SetUp() override {
    ServTest::SetUp();
    set_schedule("05/01/2024", 0, 0, 1, 0);  // never due; keeps the registry quiet
  }
  // Each call hands over the events and leaves the sink empty, which is what lets a second, empty
  // round prove that a change is reported once.
  std::vector<Event> round(Monitor& m) {
    m.round();
    return sink_.take();
  }
};

TEST_F(EnquiryTest, DriveFailureSpareRebuildAndRecovery) {
  use_setup(R"({"adapters": [{"kind": 40, "channels": 2, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-00"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-01"},
    {"at": "0:2", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-02"},
    {"at": "1:3", "type": "disk", "capacity_mb": 64, "state": "hot-spare", "product": "DISK-13"}],
    "logical_drives": [{"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"]}]}]}]})");
  Monitor& m = started_monitor();
  EXPECT_TRUE(round(m).empty());  // first pass: everything normal

  // The counts must be in place before the drive fails, because the failure report of the next
  // round quotes them: 2, 3 and 4 come back as parity errors, command timeouts and throttle
  // timeouts.
  ASSERT_EQ(kest::driver::control("error-history 0 0:1 2 3 4"), "ok");
  ASSERT_TRUE(kest::driver::fail_drive(0, 0, 1));
  // One round brings all three events, logical drives before physical ones, and those by channel.
  // The tests compare by position, so this order is part of what is checked.
  auto events = round(m);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].id, MSG_LD_DEGRADED);
  EXPECT_EQ(events[0].text1, "Adapter 1 Logical Drive 1 ");
  EXPECT_EQ(events[0].text2, "is DEGRADED.");
  // The spare has taken the failed drive's place in the configuration: the drive now belongs to no logical drive.
  EXPECT_EQ(events[1].id, MSG_PD_FAILED);
  EXPECT_EQ(events[1].text1, "Adapter 1 Channel 1 Target 1: ");
  // The event is still a failure and carries reason and history, although the state it names is
  // READY.
  EXPECT_EQ(events[1].text2, "Physical Drive " + disk("DISK-01") +
                                 " is Changed to READY. Reason_0=Media error. (Error History: Parity Error= 2, Cmd "
                                 "Timeout= 3, Throttle Timeout= 4)");
  EXPECT_EQ(events[2].id, MSG_PD_REBUILD);
  EXPECT_EQ(events[2].text1, "Adapter 1 Channel 2 Target 3: ");
  EXPECT_EQ(events[2].text2, "Physical Drive " + disk("DISK-13") + " is Changed to REBUILD.");

  EXPECT_TRUE(round(m).empty());  // reported once

  kest::driver::advance(1000);  // the rebuild ends
  // The replaced drive stays READY and so causes no event; only the array and the former spare
  // have changed.
  events = round(m);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, MSG_LD_OPTIMAL);
  EXPECT_EQ(events[0].text2, "is OPTIMAL.");
  EXPECT_EQ(events[1].id, MSG_PD_ONLINE);
  EXPECT_EQ(events[1].text2, "Physical Drive " + disk("DISK-13") + " is Changed to ONLINE.");
}

TEST_F(EnquiryTest, FailureReportsCarryTheReasonsOfTheirDrive) {
  use_setup(R"({"adapters": [{"kind": 40, "channels": 2, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-00"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-01"},
    {"at": "1:0", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-10"},
    {"at": "1:1", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-11"}],
    "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]},
                       {"raid": 1, "spans": [{"drives": ["1:0", "1:1"]}]}]}]})");
  Monitor& m = started_monitor();
  round(m);
  // The drives fail in the opposite order to the one in which they are reported. If reasons were
  // matched by position and not by channel and target, the two texts below would be swapped.
  ASSERT_EQ(kest::driver::control("fail-drive 0 1:1 3"), "ok");
  ASSERT_EQ(kest::driver::control("fail-drive 0 0:1 13"), "ok");
  // From here on the log holds just the requests of the next round, which the two checks at the
  // end rely on.
  kest::driver::clear_packet_log();
  auto events = with_id(round(m), MSG_PD_FAILED);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].text1, "Adapter 1 Channel 1 Target 1: ");
  // No error counts were set for these drives, and the report then ends after the reason instead
  // of listing zeros. With no spare to step in, the drive keeps its place in the array and shows
  // FAILED.
  EXPECT_EQ(events[0].text2, "Physical Drive " + disk("DISK-01") + " is Changed to FAILED. Reason_0=Channel Inactive.");
  EXPECT_EQ(events[1].text1, "Adapter 1 Channel 2 Target 1: ");
  EXPECT_EQ(events[1].text2, "Physical Drive " + disk("DISK-11") + " is Changed to FAILED. Reason_0=Command timeout.");
  // A kind 40 adapter is asked for the wide history alone; the narrow request must not be tried as
  // well.
  EXPECT_TRUE(sent(OP_FAIL_HISTORY_WIDE));
  EXPECT_FALSE(sent(OP_FAIL_HISTORY));
}

TEST_F(EnquiryTest, Kind8ReadsTheNarrowHistoryAndTarget15) {
  // %BOARD% marks the place for an extra property. Each case's text brings its own trailing comma,
  // so that an empty one also leaves valid JSON.
  const std::string setup = R"({"adapters": [{"kind": 8, "channels": 4, %BOARD% "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:15", "type": "disk", "capacity_mb": 64, "product": "DISK-015"},
    {"at": "3:0", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-30"},
    {"at": "3:1", "type": "disk", "capacity_mb": 64, "state": "online"}],
    "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]},
                       {"raid": 1, "spans": [{"drives": ["3:0", "3:1"]}]}]}]})";
  struct Case {
    const char* board;
    uint8_t history;
    const char* suffix;
  } cases[] = {
      // The narrow form has no error history for a fourth channel.
      {"", OP_FAIL_HISTORY, ""},
      {R"("config4_only": true,)", OP_FAIL_HISTORY, ""},
      // Model 7 reads the wide form, which has it.
      {R"("board_signature": 1263730695,)", OP_FAIL_HISTORY_WIDE,
       " (Error History: Parity Error= 1, Cmd Timeout= 0, Throttle Timeout= 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board);
    std::string text = setup;
    // 7 is the length of the marker.
    text.replace(text.find("%BOARD%"), 7, c.board);
    use_setup(text);
    Monitor& m = started_monitor();
    round(m);
    // The history is set in all three cases, so a missing suffix comes from the form of the
    // request and not from missing counts.
    ASSERT_EQ(kest::driver::control("error-history 0 3:0 1 0 0"), "ok");
    ASSERT_TRUE(kest::driver::fail_drive(0, 3, 0));
    // This drive belongs to no logical drive and is therefore reported as READY, while 3:0 is a
    // member of an array and is reported as FAILED. It fails second but is reported first, being
    // on channel 1.
    ASSERT_TRUE(kest::driver::fail_drive(0, 0, 15));
    kest::driver::clear_packet_log();
    auto events = with_id(round(m), MSG_PD_FAILED);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text1, "Adapter 1 Channel 1 Target 15: ");
    EXPECT_EQ(events[0].text2, "Physical Drive " + disk("DISK-015") + " is Changed to READY. Reason_0=Media error.");
    EXPECT_EQ(events[1].text1, "Adapter 1 Channel 4 Target 0: ");
    EXPECT_EQ(events[1].text2,
              "Physical Drive " + disk("DISK-30") + " is Changed to FAILED. Reason_0=Media error." + c.suffix);
    EXPECT_TRUE(sent(c.history));
  }
}

TEST_F(EnquiryTest, Kind8TargetSevenHasNoStateOfItsOwn) {
  // Slot 7 of an 8-LD enquiry holds target 15. Target 7 is the adapter's own id there and has no slot: with another
  // id reported for the adapter, target 7 is looked at like any target and must not take on target 15's state.
  use_setup(R"({"adapters": [{"kind": 8, "channels": 1, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:15", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-015"}],
    "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]},
                       {"raid": 0, "spans": [{"drives": ["0:15"]}]}]}]})");
  Monitor& m = started_monitor();
  // Changed after start-up but before the first round, so that the baseline is already taken with
  // target 7 among the targets looked at.
  m.cache(0).initiator = 6;
  round(m);
  ASSERT_TRUE(kest::driver::fail_drive(0, 0, 15));
  auto events = with_id(round(m), MSG_PD_FAILED);
  // A second event, for target 7, would appear here if that target were given the contents of slot
  // 7.
  ASSERT_EQ(events.size(), 1u) << describe(events);
  EXPECT_EQ(events[0].text1, "Adapter 1 Channel 1 Target 15: ");
}

TEST_F(EnquiryTest, FirstPassReportsWhatIsNotNormalOnce) {
  use_setup(R"({"adapters": [{"kind": 40, "channels": 2, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:2", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:3", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:4", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "1:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "1:1", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "1:3", "type": "disk", "capacity_mb": 64, "state": "failed", "product": "DISK-13"}],
    "logical_drives": [
      {"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"]}], "running": "check", "progress": 10},
      {"raid": 1, "spans": [{"drives": ["1:0", "1:1"]}], "running": "init", "progress": 10},
      {"raid": 1, "spans": [{"drives": ["0:3", "0:4"]}], "running": "bgi", "progress": 10}]}]})");
  Monitor& m = started_monitor();
  auto events = round(m);
  // Filters the events of the one round already taken; calling round again would find the sink
  // without them.
  auto find = [&](uint32_t id) { return with_id(events, id); };
  // Each running operation has its own event id, and each is found exactly once although three
  // drives are busy at the same time.
  ASSERT_EQ(find(MSG_LD_CC_PROGRESS).size(), 1u);
  EXPECT_EQ(find(MSG_LD_CC_PROGRESS)[0].text1, "Adapter 1 Logical Drive 1 ");
  EXPECT_EQ(find(MSG_LD_CC_PROGRESS)[0].text2, "is in Checking Consistency Progress.");
  ASSERT_EQ(find(MSG_LD_INIT_PROGRESS).size(), 1u);
  EXPECT_EQ(find(MSG_LD_INIT_PROGRESS)[0].text1, "Adapter 1 Logical Drive 2 ");
  ASSERT_EQ(find(MSG_LD_BGI_PROGRESS).size(), 1u);
  EXPECT_EQ(find(MSG_LD_BGI_PROGRESS)[0].text1, "Adapter 1 Logical Drive 3 ");
  EXPECT_EQ(find(MSG_LD_BGI_PROGRESS)[0].text2, "is in Background Init Progress.");
  // A drive that was already failed at start-up is reported as such.
  ASSERT_EQ(find(MSG_PD_FAILED).size(), 1u);
  // The wording differs from that of a later failure: "is in" and not "is Changed to", because the
  // first pass has no earlier state to compare with.
  EXPECT_EQ(find(MSG_PD_FAILED)[0].text2,
            "Physical Drive " + disk("DISK-13") + " is in READY state(Failure History Follows).");

  // The three operations are still running and the drive is still failed, but a lasting condition
  // is not news.
  EXPECT_TRUE(round(m).empty());

  // The initialisation ends after 27 s and its bit goes 30 s later; the check goes on.
  kest::driver::advance(60);
  events = round(m);
  // 27 and 30 seconds make 57, so at 60 the bit is gone and its absence gives the event. The check
  // and the background initialisation are unfinished and stay silent.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, MSG_LD_INIT_OVER);
  EXPECT_EQ(events[0].text1, "Adapter 1 Logical Drive 2 ");
  EXPECT_EQ(events[0].text2, ": Initialization is OVER.");
}

// A first round whose enquiry (or configuration) read fails sets no baseline: the next good read is the comparison's
// baseline, so nothing that was already so is reported as a change, and a later failure is a change.
TEST_F(EnquiryTest, AFailedFirstReadLeavesTheBaselineForTheNextGoodOne) {
  // A fault names the adapter, the opcode (with the sub-operation after the slash), the status to
  // return and how many requests it hits. One hit spoils the first round and leaves the second to
  // succeed.
  const struct {
    int kind;
    const char* fault;
  } cases[] = {
      {40, "fail-opcode 0 0xA1/0x0F 2 1"},  // the enquiry
      {40, "fail-opcode 0 0xA1/0x04 2 1"},  // the configuration
      {8, "fail-opcode 0 0x04 2 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    use_setup(R"({"adapters": [{"kind": )" + std::to_string(c.kind) + R"(, "channels": 1, "devices": [
      {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
      {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"},
      {"at": "0:2", "type": "disk", "capacity_mb": 64, "state": "online"}],
      "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 16}]},
                         {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 16}]},
                         {"raid": 0, "spans": [{"drives": ["0:2"]}]}]}]})");
    Monitor& m = started_monitor();
    // Set after the monitor has started, so that the single fault falls on the first round's read
    // and is not used up during start-up.
    ASSERT_EQ(kest::driver::control(c.fault), "ok");
    round(m);  // the read fails
    // Comparing descriptions with an empty text, instead of counting, makes a failing test print
    // the events it did not expect.
    EXPECT_EQ(describe(without_registry(round(m))), "") << "the first good read is the baseline";
    EXPECT_EQ(describe(without_registry(round(m))), "");

    ASSERT_TRUE(kest::driver::fail_drive(0, 0, 2));
    auto events = with_id(round(m), MSG_PD_FAILED);
    ASSERT_EQ(events.size(), 1u);
    // "is Changed to" proves that the drive was compared with a baseline; a first-pass report
    // would say "is in" instead.
    EXPECT_NE(events[0].text2.find("is Changed to FAILED"), std::string::npos) << events[0].text2;
    monitor_.reset();
    layer_.reset();
  }
}

TEST_F(EnquiryTest, LogicalDriveCountChange) {
  use_setup(R"({"adapters": [{"kind": 40, "channels": 1, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"}],
    "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 16}]},
                       {"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]}]}]})");
  Monitor& m = started_monitor();
  // Takes the count of 2 as the baseline. Without this round the lower count would be the first
  // one seen and no change at all.
  round(m);
  // Another program drops the second logical drive.
  std::vector<uint8_t> config(KestRAID_Config40::kSize);
  ASSERT_EQ(send_raw(OP_EXTENDED, {EXT_READ_CONFIG40, 0, 0, 0, 0, 0}, config), 0);
  // The first byte of the configuration is the number of logical drives. The rest is written back
  // as it was read, so the count is the only difference.
  ASSERT_EQ(config[0], 2);
  config[0] = 1;
  ASSERT_EQ(send_raw(OP_EXTENDED, {EXT_WRITE_CONFIG40, 0, 0, 0, 0, 0}, config), 0);
  // Filtered by id, since losing a drive may bring other events in the same round that this test
  // does not judge.
  auto events = with_id(round(m), MSG_LD_COUNT_CHANGED);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text1, " ");
  EXPECT_EQ(events[0].text2, "Adapter 1: The Number of Logical Drive(s) has Changed to 1.");
  // The new count has become the baseline, so the next round finds no difference.
  EXPECT_TRUE(with_id(round(m), MSG_LD_COUNT_CHANGED).empty());
}

TEST_F(EnquiryTest, FormatProgressAndEnd) {
  use_setup(R"({"adapters": [{"kind": 40, "channels": 1, "devices": [
    {"at": "0:5", "type": "disk", "capacity_mb": 64, "product": "DISK-05"}]}]})");
  Monitor& m = started_monitor();
  round(m);
  uint32_t length = 0;
  // The 0 says that the request was accepted, not that the format is done. Channel 0, target 5
  // appears as "Channel 1 Target 5" in the events.
  ASSERT_EQ(layer_->exec_cmd(KestRCall::make_code(SRV_FORMAT, 0), 0, 5, 0, 0, length, {}), 0);
  // The format runs on a worker; wait until the drive shows it.
  while (kest::driver::drive(0, 0, 5)->state != "format") std::this_thread::yield();
  auto events = round(m);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, MSG_PD_FORMAT_PROGRESS);
  EXPECT_EQ(events[0].text1, "Adapter 1 Channel 1 Target 5: ");
  EXPECT_EQ(events[0].text2, "Physical Drive " + disk("DISK-05") + " is in Format Progress.");
  // The format is still running; its progress is announced at the beginning and not in every
  // round.
  EXPECT_TRUE(round(m).empty());

  kest::driver::advance(100);
  // The clock is moved first, so that the worker has a finished format to return from. Joining it
  // before the round makes sure that it no longer acts on the drive while the end is being looked
  // for.
  layer_->join_workers();
  events = round(m);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, MSG_PD_FORMAT_OVER);
  EXPECT_EQ(events[0].text2, "Physical Drive " + disk("DISK-05") + ": Format OVER.");
}

}  // namespace
}  // namespace kest::serv::testing
