/*
 * Sends pass-through requests through the local server to simulated adapters described in JSON,
 * and checks the status, length and bytes of the replies. The first fixture loads a two-adapter
 * setup and opens session 0 before each test. Tests then compare three views of one request: the
 * reply, the packets logged on the way to the adapter, and the simulator's own state. Since set-up
 * may log packets too, tests that count packets clear the log first. The second fixture puts its
 * own daemon in front of the same setup, so that a test can rewrite an adapter's answer before the
 * server sees it.
 */
#include "raidgui/adapter/passthru.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "raidgui/adapter/test/sim_fixture.h"
#include "raidgui/adapter/test/tampering_daemon.h"

namespace kest::console {
namespace {

using testing::Reply;
using testing::SimTest;

// A 40-LD adapter with one enclosure processor of each kind, and an 8-LD adapter with a SAF-TE processor.
const char* kEnclosures = R"({"adapters": [
  {"kind": 40, "channels": 4,
   "devices": [
     {"at": "0:0", "type": "disk", "capacity_mb": 100, "media_errors": 3, "other_errors": 4},
     {"at": "0:1", "type": "disk", "capacity_mb": 200},
     {"at": "1:5", "type": "tape"}],
   "enclosures": [
     {"at": "0:8", "kind": "safte", "fans": 3, "supplies": 2, "slots": [0, 1],
      "power_on_minutes": 70000, "power_cycles": 300},
     {"at": "1:8", "kind": "kest", "slots": [5]},
     {"at": "2:8", "kind": "rozizu", "slots": [1, 2, 3], "power_on_minutes": 65537, "power_cycles": 513},
     {"at": "3:8", "kind": "cr6", "temperatures": [70, 71, 72], "power_on_minutes": 5, "power_cycles": 6}]},
  {"kind": 8, "channels": 2,
   "devices": [{"at": "1:0", "type": "disk", "capacity_mb": 300}],
   "enclosures": [{"at": "1:9", "kind": "safte", "slots": [0]}]}
]})";

class PassThroughCommands : public SimTest {
 protected:
  // A failed assertion here keeps gtest from running the test body, so the tests may take the open
  // session for granted.
  void SetUp() override {
    SimTest::SetUp();
    use(kEnclosures);
    ASSERT_EQ(open_session(0), 0u);
  }
  // The simulator's state of the enclosure at `row` of adapter 0.
  nlohmann::json enclosure(int row) {
    // The reply has three characters in front of its JSON, which substr(3) skips.
    const std::string state = driver::control("state 0");
    const nlohmann::json adapter = nlohmann::json::parse(state.substr(3));
    // Each entry is a pair of row and state, where the row is channel * 16 + target: the enclosure
    // at 2:8 is row 40. A row that is not found gives a null value, so a comparison with an
    // expected number fails instead of throwing.
    for (const auto& entry : adapter["enclosures"])
      if (entry[0] == row) return entry[1];
    return {};
  }
};

TEST_F(PassThroughCommands, BadChannelOrTargetSendsNothing) {
  const uint8_t opcodes[] = {SRV_INQUIRY,      SRV_READ_CAPACITY,     SRV_FORMAT,         SRV_DEVICE_INQUIRY,
                             SRV_ENCL_SET_ON,  SRV_ENCL_STATUS,       SRV_ENCL_SELF_TEST, SRV_DISK_CONFIG,
                             SRV_ENCL_SLOT_OP, SRV_TAPE_REWIND,       SRV_DIAG_START,     SRV_DIAG_PROGRESS,
                             SRV_DIAG_ABORT,   SRV_ENCL_CONFIG_BUFFER};
  driver::clear_packet_log();
  for (uint8_t op : opcodes) {
    // Channel 4 is one past the four channels of adapter 0, and target 16 is one past 15. Channel
    // 0x100 would turn into the valid channel 0 if it were cut to a byte before the range check.
    for (auto [ch, t] : {std::pair{4u, 0u}, std::pair{0u, 16u}, std::pair{0x100u, 0u}}) {
      Reply r = read(op, 0, ch, t, 0, 1024);
      EXPECT_EQ(r.status, KR_HOST_FAILURE) << int(op) << " " << ch << ":" << t;
      EXPECT_EQ(r.length, 0u);
    }
  }
  EXPECT_TRUE(sent().empty());
}

TEST_F(PassThroughCommands, InquiryWithErrorCountsAndCapacity) {
  for (uint8_t adapter : {uint8_t{0}, uint8_t{1}}) {
    const uint32_t ch = adapter == 0 ? 0 : 1, t = 0;
    Reply q = read(SRV_INQUIRY, adapter, ch, t, 0, 38);
    ASSERT_EQ(q.status, 0u);
    ASSERT_EQ(q.length, 38u);
    EXPECT_EQ(q.data[0], 0);  // a disk
    Reply c = read(SRV_READ_CAPACITY, adapter, ch, t, 0, 8);
    ASSERT_EQ(c.length, 8u);
    // A megabyte is 2048 sectors of 512 bytes. The reply holds the last sector's address, not the
    // count: 100 MB is 204800 sectors, so 204799 is expected, in big-endian order.
    const uint32_t sectors = (adapter == 0 ? 100 : 300) * 2048;
    EXPECT_EQ(wire::get_be32(c.data.data()), sectors - 1);
    EXPECT_EQ(wire::get_be32(c.data.data() + 4), 512u);
  }
  Reply q = read(SRV_INQUIRY, 0, 0, 0, 0, 38);
  // The two error counts follow the 36 INQUIRY bytes: media errors at 36 and other errors at 37,
  // with the 3 and 4 of the setup.
  EXPECT_EQ(q.data[36], 3);
  EXPECT_EQ(q.data[37], 4);
  // An empty position answers the adapter's failure, and nothing is sent after the inquiry.
  driver::clear_packet_log();
  Reply none = read(SRV_INQUIRY, 0, 0, 3, 0, 38);
  EXPECT_GE(none.status, KR_FAILURE);
  EXPECT_EQ(none.length, 0u);
  EXPECT_EQ(count_sent(OP_ERROR_COUNTS), 0u);
}

TEST_F(PassThroughCommands, DeviceInquiryTellsTheEnclosureKind) {
  struct {
    uint32_t ch, t;
    uint8_t kind;
    // Whether the request leaves the channel's enclosure entry in the session marked in use.
    bool watched;
  } cases[] = {
      {0, 0, ENCL_GENERIC, false}, {1, 5, ENCL_GENERIC, false}, {0, 8, ENCL_SAFTE, true},
      {1, 8, ENCL_KEST, false},    {2, 8, ENCL_ROZIZU, true},   {3, 8, ENCL_GENERIC, false},
  };
  for (const auto& c : cases) {
    Reply r = read(SRV_DEVICE_INQUIRY, 0, c.ch, c.t, 0, 52);
    ASSERT_EQ(r.status, 0u) << c.ch << ":" << c.t;
    EXPECT_EQ(r.length, DEVICE_INQUIRY_REPLY::kSize);
    // Byte 38 comes right after the INQUIRY bytes and the error counts. The CR6 enclosure reads as
    // generic here, just as a disk or a tape does, so this byte alone does not tell them apart.
    EXPECT_EQ(r.data[38], c.kind) << c.ch << ":" << c.t;
    EXPECT_EQ(session(0)->enclosures[c.ch].in_use != 0, c.watched) << c.ch << ":" << c.t;
  }
  EXPECT_EQ(session(0)->enclosures[2].kind, ENCL_ROZIZU);
  Reply disk = read(SRV_DEVICE_INQUIRY, 0, 0, 0, 0, 52);
  EXPECT_EQ(disk.data[36], 3);  // error counts
}

TEST_F(PassThroughCommands, EnclosureStatusRecordOfEveryKind) {
  // The counters 70000 and 65537 do not fit in 16 bits, and 513 is 0x0201, so a cut or
  // byte-swapped counter shows. Rows with 1000 minutes and 12 cycles are enclosures whose setup
  // names no counters. The CR6 row has three temperatures, and the other three values stay 0.
  struct Expect {
    uint8_t kind;
    uint8_t adapter;
    uint32_t ch, t;
    uint32_t minutes, cycles;
    uint8_t channel_state, slots;
    std::array<uint8_t, 6> values;
    const char* product;
  } cases[] = {
      {ENCL_SAFTE, 0, 0, 8, 70000, 300, 2, 2, {}, "Bay Monitor"},
      {ENCL_KEST, 0, 1, 8, 1000, 12, 2, 1, {}, "Kest Enclosure"},
      {ENCL_ROZIZU, 0, 2, 8, 65537, 513, 2, 3, {}, "Drive Cage"},
      {ENCL_GENERIC, 0, 3, 8, 5, 6, 2, 6, {70, 71, 72, 0, 0, 0}, "CR6 Enclosure"},
      {ENCL_SAFTE, 1, 1, 9, 1000, 12, 2, 1, {}, "Bay Monitor"},  // on the 8-LD adapter
  };
  for (const Expect& e : cases) {
    // The caller passes the kind in the request; the test does not run a device inquiry first to
    // find it.
    Reply r = read(SRV_ENCL_STATUS, e.adapter, e.ch, e.t, e.kind, 284);
    ASSERT_EQ(r.status, 0u) << int(e.kind);
    ASSERT_EQ(r.length, ENCLOSURE_REPLY::kSize);
    ENCLOSURE_REPLY rec;
    wire::decode(r.data, rec);
    EXPECT_EQ(rec.power_on_minutes, e.minutes) << int(e.kind);
    EXPECT_EQ(rec.power_on_cycles, e.cycles) << int(e.kind);
    EXPECT_EQ(rec.channel_state, e.channel_state) << int(e.kind);
    EXPECT_EQ(rec.slot_count, e.slots) << int(e.kind);
    EXPECT_EQ(rec.values, e.values) << int(e.kind);
    EXPECT_EQ(text_field(rec.product_id).substr(0, std::strlen(e.product)), e.product);
    EXPECT_EQ(text_field(rec.vendor_id), e.kind == ENCL_ROZIZU ? "ROZIZU  " : "KESTSIM ");
    EXPECT_EQ(rec.usage_read_failed + rec.insertion_read_failed, 0);
    // Insertion counts are compared for the slots the setup lists; the generic record has none to
    // compare.
    for (size_t i = 0; i < (e.kind == ENCL_GENERIC ? 0u : e.slots); ++i) EXPECT_EQ(rec.insertions[i], 1) << i;
  }
  // A processor that cannot be read: 84 zero bytes and the failure.
  Reply failed = read(SRV_ENCL_STATUS, 0, 0, 9, ENCL_SAFTE, 284);
  EXPECT_GE(failed.status, KR_FAILURE);
  EXPECT_EQ(failed.length, 0u);
  // One refusal is armed, and a repeated read would have succeeded. The raised flag therefore
  // shows that the usage read is not tried again, while the request as a whole succeeds and still
  // reports both slots.
  driver::control("fail-opcode 0 0x03 3 1");
  Reply refused = read(SRV_ENCL_STATUS, 0, 0, 8, ENCL_SAFTE, 284);  // usage counters refused once
  ENCLOSURE_REPLY rec;
  wire::decode(refused.data, rec);
  EXPECT_EQ(refused.status, 0u);
  EXPECT_EQ(rec.usage_read_failed, 1);
  EXPECT_EQ(rec.slot_count, 2);
}

TEST_F(PassThroughCommands, EnclosurePagesByKind) {
  struct {
    uint8_t kind;
    uint32_t ch;
    uint32_t length;
    // Where the fan count sits in the page: the ENCL_KEST page has four bytes in front of it. The
    // setup gives 3 fans to the SAF-TE processor alone, and the others answer 2.
    size_t fans_at;
  } cases[] = {{ENCL_SAFTE, 0, 100, 0}, {ENCL_KEST, 1, 255, 4}, {ENCL_ROZIZU, 2, 100, 0}};
  for (const auto& c : cases) {
    Reply config = read(SRV_ENCL_CONFIG_BUFFER, 0, c.ch, 8, c.kind, 1024);
    ASSERT_EQ(config.status, 0u) << int(c.kind);
    EXPECT_EQ(config.length, c.length) << int(c.kind);
    EXPECT_EQ(config.data[c.fans_at], c.kind == ENCL_SAFTE ? 3 : 2) << int(c.kind);
    Reply status = read(SRV_ENCL_STATUS_BUFFER, 0, c.ch, 8, c.kind, 1024);
    EXPECT_EQ(status.length, c.length) << int(c.kind);
  }
}

TEST_F(PassThroughCommands, SlotOperationOnTheSlotHoldingTheId) {
  driver::clear_packet_log();
  // The parameter packs the id in the low four bits and the flags in the high four, so 0x21 is id
  // 1 with flags 2.
  ASSERT_EQ(read(SRV_ENCL_SLOT_OP, 0, 0, 8, 0x21, 0).status, 0u);  // id 1 sits in slot 1; flags 2
  EXPECT_EQ(enclosure(8)["last_slot_op_slot"], 1);
  EXPECT_EQ(enclosure(8)["last_slot_op_flags"], 2);
  const auto log = sent();
  // Two packets go out before the one that changes the slot, which is a SCSI WRITE BUFFER (0x3B).
  // The log is copied before the failing request below, so that request cannot alter the count.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[2].cdb[0], 0x3B);
  EXPECT_EQ(read(SRV_ENCL_SLOT_OP, 0, 0, 8, 0x05, 0).status, KR_HOST_FAILURE);  // no slot holds id 5
}

TEST_F(PassThroughCommands, SettingsAndSelfTest) {
  struct {
    uint8_t opcode, kind;
    uint32_t ch;
    // For each kind the ON row runs before the OFF row, so the 0 expected after OFF is a real
    // change from 1 and not a value that was there from the start.
    int setting;
  } cases[] = {{SRV_ENCL_SET_ON, ENCL_SAFTE, 0, 1},
               {SRV_ENCL_SET_OFF, ENCL_SAFTE, 0, 0},
               {SRV_ENCL_SET_ON, ENCL_ROZIZU, 2, 1},
               {SRV_ENCL_SET_OFF, ENCL_ROZIZU, 2, 0}};
  for (const auto& c : cases) {
    Reply r = read(c.opcode, 0, c.ch, 8, c.kind, 16);
    EXPECT_EQ(r.status, 0u);
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(enclosure(static_cast<int>(c.ch * 16 + 8))["setting"], c.setting);
  }
  // The self-test ends in a check condition whose sense is the answer; it is not run twice.
  driver::clear_packet_log();
  Reply test = read(SRV_ENCL_SELF_TEST, 0, 0, 8, ENCL_SAFTE, 4);
  EXPECT_EQ(test.status, KR_CHECK_CONDITION);
  ASSERT_EQ(test.length, 3u);
  EXPECT_EQ(test.data[0], 1);  // sense key
  // A second packet would mean that the check condition was retried, as it is for the capacity
  // read in the next test.
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(PassThroughCommands, CheckConditionIsAnsweredByOneMoreTry) {
  // One failure is armed, so the second try succeeds. The caller sees plain success, and the
  // packet count of two is what shows the retry.
  driver::control("fail-opcode 0 0x03 2 1");
  driver::clear_packet_log();
  Reply c = read(SRV_READ_CAPACITY, 0, 0, 1, 0, 8);
  EXPECT_EQ(c.status, 0u);
  EXPECT_EQ(c.length, 8u);
  EXPECT_EQ(sent().size(), 2u);
}

// The adapters of a setup behind the test's own daemon, whose answers a test may rewrite.
class TamperedAnswers : public SimTest {
 protected:
  // The layer is dropped first, so that nothing still uses the old driver. The daemon must be up
  // before KEST_DRIVER names its socket, and the driver is reset after that. A failed assertion
  // leaves this function alone, not the calling test.
  void serve(const char* setup, testing::TamperingDaemon::Tamper tamper) {
    layer().reset();
    daemon_ = std::make_unique<testing::TamperingDaemon>(root(), setup, std::move(tamper));
    ASSERT_TRUE(daemon_->ok());
    setenv("KEST_DRIVER", ("socket:" + root().string()).c_str(), 1);
    driver::reset();
  }
  // The layer goes before the daemon it talks to. The variable is cleared so that later tests are
  // not sent to a socket that no longer has a server.
  void TearDown() override {
    layer().reset();
    daemon_.reset();
    unsetenv("KEST_DRIVER");
    SimTest::TearDown();
  }

 private:
  std::unique_ptr<testing::TamperingDaemon> daemon_;
};

// The packet needs at least 29 bytes. The command block starts at KIOCTL_INFO_SIZE + 6, so the
// allocation length, its byte 4, is at + 10; it tells the 36-byte INQUIRY from the 50-byte one.
bool is_inquiry(std::span<const uint8_t> packet, uint8_t allocation) {
  return packet[28] == OP_PASSTHRU && packet.size() > PASSTHRU_DATA_OFFSET && packet[KIOCTL_INFO_SIZE + 6] == 0x12 &&
         packet[KIOCTL_INFO_SIZE + 10] == allocation;
}

// A processor that refuses the 50-byte INQUIRY still answers with what its 36-byte INQUIRY said, so that an
// enclosure processor never reads as a disk.
TEST_F(TamperedAnswers, DeviceInquiryKeepsTheFirstInquiryWhenTheLongOneFails) {
  serve(kEnclosures, [](int, std::span<uint8_t> packet) {
    if (!is_inquiry(packet, 50)) return;
    packet[29] = KR_CHECK_CONDITION;  // nothing transferred
    // The data is wiped too, so the reply cannot pass by picking up bytes of the long INQUIRY that
    // were left in the packet.
    std::fill(packet.begin() + PASSTHRU_DATA_OFFSET, packet.end(), uint8_t{0});
  });
  ASSERT_EQ(open_session(0), 0u);
  const Reply plain = read(SRV_INQUIRY, 0, 0, 8, 0, 38);  // the 36-byte INQUIRY and the error counts
  ASSERT_EQ(plain.status, 0u);
  // The low five bits of the first INQUIRY byte are the device type, and 3 is a processor.
  ASSERT_EQ(plain.data[0] & 0x1F, 3);  // a processor
  const Reply r = read(SRV_DEVICE_INQUIRY, 0, 0, 8, 0, 52);
  EXPECT_EQ(r.status, 0u);
  ASSERT_EQ(r.length, DEVICE_INQUIRY_REPLY::kSize);
  // The first 38 bytes are the 36 INQUIRY bytes and the two error counts, so both requests must
  // agree on them.
  EXPECT_EQ(std::vector<uint8_t>(r.data.begin(), r.data.begin() + 38),
            std::vector<uint8_t>(plain.data.begin(), plain.data.begin() + 38));
  // Without tampering this same position reads as ENCL_SAFTE, so the kind depends on the long
  // INQUIRY.
  EXPECT_EQ(r.data[38], ENCL_GENERIC);             // no kind could be told
  EXPECT_FALSE(session(0)->enclosures[0].in_use);  // nor watched
}

}  // namespace
}  // namespace kest::console
