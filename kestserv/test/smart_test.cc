// SMART predictions, error counts and sense data through the monitor, and the two sense-data texts.
#include "kestserv/test/fixture.h"

namespace kest::serv::testing {
namespace {

std::string setup(const std::string& extra = "") {
  return R"({"adapters": [{"kind": 40, "channels": 1, )" + extra + R"( "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online", "media_errors": 3},
    {"at": "0:2", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:3", "type": "disk", "capacity_mb": 64}],
    "logical_drives": [{"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"]}]}]}]})";
}

size_t count_sent(uint8_t opcode) {
  size_t n = 0;
  for (const auto& p : kest::driver::packet_log()) n += p.opcode == opcode;
  return n;
}

class SmartTest : public ServTest {
 protected:
  std::vector<Event> round(Monitor& m) {
    m.round();
    return sink_.take();
  }
  std::vector<std::string> predictions(Monitor& m) {
    std::vector<std::string> out;
    for (const auto& e : with_id(round(m), MSG_PREDICTED_FAILURE)) {
      EXPECT_EQ(e.text2, " ");
      out.push_back(e.text1);
    }
    return out;
  }
};

TEST_F(SmartTest, PredictionsAreReportedOnceWhenTheCounterMovesAndTheIntervalHasPassed) {
  for (const char* form : {"", R"("unsupported_opcodes": ["0xB2"],)"}) {
    SCOPED_TRACE(*form ? "device log" : "extended log");
    set_schedule("05/01/2024", 0, 0, 1, 0, 1, 20);
    use_setup(setup(form));
    Monitor& m = started_monitor();
    kest::driver::clear_packet_log();
    EXPECT_TRUE(predictions(m).empty());  // first pass: counter 0, nothing to look at
    ASSERT_EQ(kest::driver::control("predict 0 0:2 on"), "ok");
    EXPECT_TRUE(predictions(m).empty());  // 11 s: the interval has not passed
    EXPECT_EQ(predictions(m), std::vector<std::string>{"Adapter 1,Channel 1,Target 2: is going to FAIL."});
    EXPECT_TRUE(predictions(m).empty());
    EXPECT_TRUE(predictions(m).empty());

    ASSERT_EQ(kest::driver::control("predict 0 0:0 test"), "ok");  // the last check was long enough ago
    EXPECT_EQ(predictions(m), std::vector<std::string>{"Adapter 1,Channel 1,Target 0: is going to FAIL.(Test)"});
    if (*form) {
      EXPECT_GT(count_sent(OP_DEVICE_LOG_WIDE), 0u);
    } else {
      EXPECT_EQ(count_sent(OP_DEVICE_LOG_WIDE), 0u);  // with the extended log the device log is never read
    }
  }
}

TEST_F(SmartTest, SmartOffNeverChecks) {
  set_schedule("05/01/2024", 0, 0, 1, 0, 0, 20);
  use_setup(setup());
  Monitor& m = started_monitor();
  ASSERT_EQ(kest::driver::control("predict 0 0:2 on"), "ok");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(predictions(m).empty());
  EXPECT_EQ(m.cache(0).last_smart_counter, 0);
  EXPECT_EQ(m.cache(0).last_smart_time, 0);
}

TEST_F(SmartTest, IntervalCountsElapsedTimeEvenWhenTheClockGoesBack) {
  set_schedule("05/01/2024", 0, 0, 1, 0, 1, 600);
  use_setup(setup());
  Monitor& m = started_monitor();
  round(m);
  ASSERT_EQ(kest::driver::control("predict 0 0:2 on"), "ok");
  EXPECT_TRUE(predictions(m).empty());
  shift_wall(-3600);
  EXPECT_EQ(predictions(m).size(), 1u);
}

TEST_F(SmartTest, ErrorCountsReportOnChangeWithTheNewSenseData) {
  set_schedule("05/01/2024", 0, 0, 1, 0);
  use_setup(setup());
  Monitor& m = started_monitor();
  EXPECT_TRUE(without_registry(round(m)).empty());  // counts found at start are stored, not reported
  EXPECT_TRUE(without_registry(round(m)).empty());

  ASSERT_EQ(kest::driver::control("sense 0 0:2 3 0x11 0"), "ok");  // a device whose counts do not move
  ASSERT_TRUE(kest::driver::raise_error_counts(0, 0, 1, 2, 1));    // logs a medium and a hardware error
  auto events = without_registry(round(m));
  ASSERT_EQ(events.size(), 3u) << describe(events);
  EXPECT_EQ(events[0].id, MSG_ERROR_COUNTS);
  EXPECT_EQ(events[0].text1, "Adapter 1 Channel 1 Target 1: ");
  EXPECT_EQ(events[0].text2, "Media Error Count=5, Other Error Count=1");
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(events[i].id, MSG_SENSE_DATA);
    EXPECT_EQ(events[i].text1, "Adapter 1 Channel 1 Target 1: Extended ErrorEvent:");
    EXPECT_NE(events[i].text2.find("[10-bytes CDB: "), std::string::npos) << events[i].text2;
  }
  EXPECT_NE(events[1].text2.find("SenseKey=03"), std::string::npos);
  EXPECT_NE(events[2].text2.find("SenseKey=04"), std::string::npos);
  EXPECT_TRUE(without_registry(round(m)).empty());

  // A count read that fails ends the check; what it missed comes in the next round. (Entries logged in the same
  // second with the same sense data count as one: let the adapter's clock move.)
  kest::driver::advance(5);
  ASSERT_TRUE(kest::driver::raise_error_counts(0, 0, 1, 1, 0));
  ASSERT_EQ(kest::driver::control("fail-opcode 0 0x77 1 1"), "ok");
  EXPECT_TRUE(without_registry(round(m)).empty());
  events = without_registry(round(m));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].text2, "Media Error Count=6, Other Error Count=1");
  ASSERT_EQ(events.size(), 2u) << describe(events);
  EXPECT_NE(events[1].text2.find("SenseKey=03"), std::string::npos);
}

// The first pass is the first turn, whether or not its enquiry could be read: an adapter whose configuration never
// reads still has its error counts followed from the second turn on.
TEST_F(SmartTest, ErrorCountsAreFollowedOnAnAdapterWhoseEnquiryNeverReads) {
  set_schedule("05/01/2024", 0, 0, 1, 0);
  use_setup(setup());
  ASSERT_EQ(kest::driver::control("fail-opcode 0 0xA1/0x04 2 1000"), "ok");
  Monitor& m = started_monitor();
  EXPECT_TRUE(with_id(round(m), MSG_ERROR_COUNTS).empty());  // counts found at start are stored, not reported
  ASSERT_TRUE(kest::driver::raise_error_counts(0, 0, 1, 2, 1));
  const auto events = with_id(round(m), MSG_ERROR_COUNTS);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].text2, "Media Error Count=5, Other Error Count=1");
}

TEST_F(SmartTest, WithoutTheExtendedLogTheDeviceLogGivesTheSenseData) {
  set_schedule("05/01/2024", 0, 0, 1, 0);
  use_setup(setup(R"("unsupported_opcodes": ["0xB2"],)"));
  Monitor& m = started_monitor();
  round(m);
  ASSERT_EQ(kest::driver::control("sense 0 0:1 3 0x11 0"), "ok");
  ASSERT_EQ(kest::driver::control("sense 0 0:2 4 0x44 0"), "ok");
  ASSERT_TRUE(kest::driver::raise_error_counts(0, 0, 1, 1, 0));
  auto events = without_registry(round(m));
  auto sense = with_id(events, MSG_SENSE_DATA);
  ASSERT_EQ(with_id(events, MSG_ERROR_COUNTS).size(), 1u) << describe(events);
  ASSERT_GE(sense.size(), 1u) << describe(events);
  for (const auto& e : sense) EXPECT_EQ(e.text1, "Adapter 1 Channel 1 Target 1: Sense Data:");  // this drive's only
  bool medium_error = false;
  for (const auto& e : sense) medium_error = medium_error || e.text2.find("SenseKey=3  ") != std::string::npos;
  EXPECT_TRUE(medium_error) << describe(sense);
  EXPECT_TRUE(without_registry(round(m)).empty());
}

TEST(SenseTexts, DeviceLogForm) {
  const std::array<uint8_t, 18> sense = {0xF0, 0x01, 0xE3, 0x00, 0x12, 0x34, 0x56, 0x0A, 0x78,
                                         0x56, 0x34, 0x12, 0x11, 0x02, 0x9A, 0xBC, 0xDE, 0x00};
  EXPECT_EQ(device_log_sense_text(sense),
            "errCode=0x70  valBit=1  segMent=0x01  SenseKey=3  ILI=1  EOM=1  FMRK=1  Address=0x00123456  ASL=0xA  "
            "cmdSpec=0x12345678  ASC=0x11  ASCQ=0x02 FRUC Code + Sense Key Specific=0xDEBC9A ");
}

TEST(SenseTexts, ExtendedForm) {
  std::array<uint8_t, 40> e{};
  const uint8_t head[] = {5, 4, 3, 2, 1, 24, 10, 0xEE, 0, 2};  // 01/02/2024 03:04:05, CDB 10 bytes, ch 0, t 2
  std::copy(std::begin(head), std::end(head), e.begin());
  const uint8_t cdb[] = {0x28, 0, 0, 0, 0x10, 0, 0, 0, 8, 0, 0xAA, 0xBB};
  std::copy(std::begin(cdb), std::end(cdb), e.begin() + 10);
  e[22] = 0x70, e[24] = 0x03, e[29] = 0x0A, e[34] = 0x11;
  EXPECT_EQ(extended_sense_text(e, 3),
            "[Time:MM-DD-YY:hh:mm:ss: 01/02/2024: 03:04:05] [10-bytes CDB:  28 00 00 00 10 00 00 00 08 00] "
            "SenseData: errCode=0x70, valBit=0 segMent=0x00 SenseKey=03 ILI=0 EOM=0, FMRK=0 Address=0x00000000 "
            "ASL=0xA,cmdSpec=0x0000, ASC=0x11,ASCQ=0x00 FRUC Code + Sense Key Specific=0x00000000 ");
  e[6] = 8;  // not a length a command block has: all twelve bytes are shown
  const std::string shown =
      "[Time:MM-DD-YY:hh:mm:ss: 01/02/2024: 03:04:05] [Wrong CdbLength=8 at entryNo=3, Show 12-bytes CDB:  28 00 00 "
      "00 10 00 00 00 08 00 aa bb] SenseData:";
  EXPECT_EQ(extended_sense_text(e, 3).substr(0, shown.size()), shown);
}

}  // namespace
}  // namespace kest::serv::testing
