/*
 * Checks how CommandFront turns request numbers into driver packets, with the simulated driver's
 * packet log as the evidence. SetUp puts a front over a command layer with one kind 8 and one kind
 * 40 adapter, and a test picks the adapter by writing current_adapter in the target_ that the
 * front shares. A test clears the log, issues a request and reads the log back; a refused request
 * shows as STATUS_NOT_SENT with an empty log. Discovery has to be over before that, or its probes
 * would be counted as well.
 */
#include "kestserv/front.h"

#include "kestserv/test/fixture.h"

namespace kest::serv::testing {
namespace {

// The order matters: adapter 0 is the kind 8 one and adapter 1 the kind 40 one, as the tests and
// target_.kind assume. The enclosure at 0:6 is what requests 245 and 246 address.
constexpr const char* kMixed = R"({"adapters": [
  {"kind": 8, "channels": 2, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"}],
   "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]}]},
  {"kind": 40, "channels": 2, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "1:1", "type": "disk", "capacity_mb": 64}],
   "enclosures": [{"at": "0:6", "kind": "safte", "fans": 2, "supplies": 1}],
   "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]}]}]})";

class FrontTest : public ServTest {
 protected:
  void SetUp() override {
    // The base goes first because it sets the scratch root and the manual clock that the setup and
    // the layer run under.
    ServTest::SetUp();
    use_setup(kMixed);
    layer_ = std::make_unique<CommandLayer>(sink_);
    target_.kind = {};
    target_.kind[0] = ADAPTER_KIND::LD8;
    target_.kind[1] = ADAPTER_KIND::LD40;
    front_ = std::make_unique<CommandFront>(*layer_, sink_, target_);
    ASSERT_EQ(front_->query_adapter_count(), 2);  // the first command finds the adapters
  }
  void TearDown() override {
    // The front works on the layer, which the base TearDown destroys, so the front has to go
    // before it.
    front_.reset();
    ServTest::TearDown();
  }
  FrontTarget target_;
  std::unique_ptr<CommandFront> front_;
};

TEST_F(FrontTest, RequestsMapOntoOneCommandEach) {
  // The left columns are the request, the right ones the packet expected. For 0x69, 0x93 and 0x77
  // the sub-opcode splits into nibbles, so 0x12 is sent as p1=1, p2=2. For 0xA1 it goes whole into
  // p1 and the caller's p1 moves to p2, as in 0x0F with 2. The same opcode can differ in length by
  // adapter kind: 0x04 asks 178 bytes of adapter 0 and 562 of adapter 1.
  struct Case {
    uint8_t adapter;
    int opcode, sub, p1;
    uint8_t sent, sent_p1, sent_p2;
    uint32_t length;  // data length on the wire
    uint8_t cdb0 = 0, cdb2 = 0;
  } cases[] = {
      {0, 0x04, 0, 0, 0x04, 0, 0, 178},
      {1, 0x04, 0, 0, 0x04, 0, 0, 562},
      {0, 0x07, 0, 0, 0x07, 0, 0, 1436},
      {0, 0x67, 0, 0, 0x67, 0, 0, 2204},
      {0, 0x0C, 0, 0, 0x0C, 0, 0, 1024},
      {1, 0x09, 0, 0, 0x09, 0, 0, 0},
      {1, 0x19, 0, 0, 0x19, 0, 0, 4},
      {1, 0x29, 0, 0, 0x29, 0, 0, 0},
      {0, 0x69, 0x12, 0, 0x69, 1, 2, 101},
      {1, 0x93, 0x12, 0, 0x93, 1, 2, 101},
      {1, 0x77, 0x11, 0, 0x77, 1, 1, 2},
      {1, 0x7D, 0, 0, 0x7D, 0, 0, 1},
      {0, 0x92, 0, 0, 0x92, 0, 0, 150},  // the service asks the 150 bytes of the wide form
      {1, 0xAF, 0, 0, 0xAF, 0, 0, 150},
      {1, 0xA1, 0x04, 0, 0xA1, 0x04, 0, 25412},
      {1, 0xA1, 0x0E, 0, 0xA1, 0x0E, 0, 2068},
      {1, 0xA1, 0x0F, 2, 0xA1, 0x0F, 2, 1072},
      {1, 0xA1, 0xE0, 0, 0xA1, 0xE0, 0, 8},
      {1, 0xA4, 0x13, 0, 0xA4, 0x13, 0, 5},
      {1, 0xB2, 0, 0, 0xB2, 0, 0, 201},
      {1, 245, 0x06, 0, 0x03, 0, 0, 160, 0x3C, 0x00},
      {1, 246, 0x06, 0, 0x03, 0, 0, 160, 0x3C, 0x01},
  };
  std::vector<uint8_t> buffer(KestRAID_Config40::kSize);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "adapter " << int(c.adapter) << " request " << c.opcode << "/" << c.sub);
    target_.current_adapter = c.adapter;
    kest::driver::clear_packet_log();
    // The status is not looked at: an adapter may refuse a command, and only the packet matters
    // here.
    front_->issuecmd_wait(c.opcode, c.sub, c.p1, 0, buffer);
    auto log = kest::driver::packet_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].adapter, c.adapter);
    EXPECT_EQ(log[0].opcode, c.sent);
    EXPECT_EQ(log[0].p1, c.sent_p1);
    EXPECT_EQ(log[0].p2, c.sent_p2);
    EXPECT_EQ(log[0].data_length, c.length);
    // The CDB columns are filled in only for the two pass-through rows, 245 and 246, which differ
    // in byte 2.
    if (c.sent == OP_PASSTHRU) {
      EXPECT_EQ(log[0].cdb[0], c.cdb0);
      EXPECT_EQ(log[0].cdb[2], c.cdb2);
    }
  }
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(FrontTest, DeviceRequestsCarryChannelAndTargetInTheSubOpcode) {
  target_.current_adapter = 1;
  std::array<uint8_t, 56> device{};
  kest::driver::clear_packet_log();
  // The sub-opcode is channel * 16 + target, so channel 1 target 1 gives 17, the value the slot
  // keeps.
  EXPECT_EQ(front_->issuecmd_wait(REQ_DEVICE_INQUIRY, 1 * 16 + 1, 0, 0, device), 0);
  EXPECT_EQ(front_->slot(0).sub_opcode, 17);
  EXPECT_EQ(front_->slot(0).done, 1);
  auto log = kest::driver::packet_log();
  ASSERT_EQ(log.size(), 2u);  // INQUIRY, then the error counts of channel 1 target 1
  EXPECT_EQ(log[0].cdb[0], 0x12);
  EXPECT_EQ(log[1].opcode, OP_ERROR_COUNTS);
  EXPECT_EQ(log[1].p1, 1);
  EXPECT_EQ(log[1].p2, 1);

  std::array<uint8_t, 2> counts{};
  // The counts are raised after the inquiry and differ from each other, so a swapped or stale pair
  // would show.
  ASSERT_TRUE(kest::driver::raise_error_counts(1, 1, 1, 5, 6));
  kest::win32::MutexLock hold(front_->lock());  // the sweep's form: the caller holds the lock
  EXPECT_EQ(front_->get_error_count(1, 1, counts), 0);
  EXPECT_EQ(counts[0], 5);
  EXPECT_EQ(counts[1], 6);
  // No drive is at 1:9, and that gives -1 rather than counts of zero.
  EXPECT_EQ(front_->get_error_count(1, 9, counts), -1);
}

TEST_F(FrontTest, RequestsOutsideTheMappingAreNotSent) {
  target_.current_adapter = 1;
  std::array<uint8_t, 201> buffer{};
  kest::driver::clear_packet_log();
  EXPECT_EQ(front_->issuecmd_wait(0xB2, 1, 0, 0, buffer), STATUS_NOT_SENT);
  // 0xB2 with a sub-opcode is turned away without an event, unlike the two requests below. take()
  // also empties the sink, so the count of 2 further down covers only those.
  EXPECT_TRUE(sink_.take().empty());
  EXPECT_EQ(front_->issuecmd_wait(0x55, 3, 7, 9, buffer), STATUS_NOT_SENT);
  EXPECT_EQ(front_->issuecmd_wait(0xA1, 0x0A, 1, 0, buffer), STATUS_NOT_SENT);
  EXPECT_TRUE(kest::driver::packet_log().empty());
  auto events = sink_.take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].id, MSG_SERVICE_INFO);
  // Two texts for two cases: an opcode that is not mapped at all ends in "fired.1", a known opcode
  // with an unmapped sub-opcode in "fired.2". Opcode and sub-opcode are printed in hexadecimal as
  // two digits.
  EXPECT_EQ(events[0].text1, "submit() not fired.1");
  EXPECT_EQ(events[0].text2, "Bug!!: Opcode: 55, Subop: 03. p1=7 p2=9");
  EXPECT_EQ(events[1].text1, "submit(): Not fired.2");
  EXPECT_EQ(events[1].text2, "Bug!!: Opcode: a1, Subop: 0a. p1=1 p2=0");
}

}  // namespace
}  // namespace kest::serv::testing
