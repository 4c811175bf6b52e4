/*
 * Sends commands through the adapter layer to simulated adapters and checks both the reply and the
 * packets that reached the driver. A test first loads an adapter configuration, then initialises
 * the layer or opens a session, and only then issues commands. The packet log and the simulated
 * clock are shared by all steps of a test, so some tests clear the log or note the time slept
 * before the part they measure. Failures of the layer itself come back as KR_HOST_FAILURE with
 * length zero, while a status given by an adapter is passed on.
 */
#include "raidgui/adapter/ntrc.h"

#include <gtest/gtest.h>

#include "raidgui/adapter/test/sim_fixture.h"

namespace kest::console {
namespace {

using testing::Reply;
using testing::SimTest;

// Three adapters: 8-LD, 40-LD, 8-LD.
const char* kThreeAdapters = R"({"adapters": [
  {"kind": 8, "channels": 1, "devices": [{"at": "0:0", "type": "disk", "capacity_mb": 100}]},
  {"kind": 40, "channels": 2, "devices": [{"at": "1:4", "type": "disk", "capacity_mb": 100}]},
  {"kind": 8, "channels": 1}
]})";

class DriverCommands : public SimTest {};

TEST_F(DriverCommands, DiscoveryProbesEveryPortForItsKind) {
  use(kThreeAdapters);
  EXPECT_EQ(layer().KR_Init(), 3);
  const AdapterPorts& d = layer().ports();
  EXPECT_EQ(d.kind(0), ADAPTER_KIND::LD8);
  EXPECT_EQ(d.kind(1), ADAPTER_KIND::LD40);
  EXPECT_EQ(d.kind(2), ADAPTER_KIND::LD8);
  EXPECT_EQ(d.port_name(2), "\\\\.\\scsi2:");
  // Handles map back to the index they were found under, and a null handle gives -1.
  EXPECT_EQ(d.adapter_of_handle(d.port(1)), 1);
  EXPECT_EQ(d.adapter_of_handle(nullptr), -1);
  // A 40-LD adapter answers the first probe; an 8-LD one refuses it and answers the enquiry.
  std::vector<uint8_t> probes;
  for (const auto& p : sent()) probes.push_back(p.opcode);
  // Read in port order: two packets for port 0, one for port 1, two for port 2.
  EXPECT_EQ(probes, (std::vector<uint8_t>{OP_EXTENDED, OP_ENQUIRY, OP_EXTENDED, OP_EXTENDED, OP_ENQUIRY}));
  // Runs to MAX_ADAPTERS, not just the three found, so the job entries of absent adapters must be
  // idle too.
  for (int a = 0; a < MAX_ADAPTERS; ++a)
    for (int device = 0; device < JOB_DEVICES; ++device)
      ASSERT_EQ(layer().jobs().job(a, device).job_status.load(), JOB_NONE);
}

TEST_F(DriverCommands, PortThatAnswersNeitherProbeCostsNoIndex) {
  use(R"({"adapters": [
    {"kind": 40, "channels": 1, "faults": {"silent": true}},
    {"kind": 8, "channels": 1, "devices": [{"at": "0:3", "type": "disk", "capacity_mb": 100}]}
  ]})");
  EXPECT_EQ(layer().KR_Init(), 1);
  // The index counts only ports that answered, while the name keeps the port's own number: adapter
  // 0 is scsi1 here.
  EXPECT_EQ(layer().ports().kind(0), ADAPTER_KIND::LD8);
  EXPECT_EQ(layer().ports().port_name(0), "\\\\.\\scsi1:");
  // Both probes of the silent port ran their ten attempts.
  EXPECT_EQ(clock().slept_ms(), 2u * 700);
  ASSERT_EQ(open_session(0), 0u);
  EXPECT_EQ(read(SRV_INQUIRY, 0, 0, 3, 0, 38).status, 0u);  // the drive of the port that answered
}

TEST_F(DriverCommands, WithoutAdaptersEveryCommandFails) {
  use(R"({"adapters": [{"kind": 40, "channels": 1, "faults": {"silent": true}}]})");
  // Mixes commands of the server's own with an adapter command; all fail alike when no adapter was
  // found.
  for (uint8_t op : {SRV_OPEN_SESSION, SRV_ADAPTER_COUNT, SRV_VERSION, OP_ENQUIRY}) {
    Reply r = read(op, 0, 1, 0, 0, 200);
    EXPECT_EQ(r.status, KR_HOST_FAILURE) << int(op);
    EXPECT_EQ(r.length, 0u);
  }
  EXPECT_EQ(layer().ports().adapter_count(), 0);
}

TEST_F(DriverCommands, RetriesBySilenceOrDriverFailure) {
  use_file("default.json");
  ASSERT_EQ(open_session(0), 0u);
  // Both faults use up ten attempts, but only silence is waited out, for 700 ms in total; a driver
  // failure is retried without sleeping.
  struct {
    const char* fault;
    size_t calls;
    uint64_t slept_ms;
  } cases[] = {{"silent 0 on", 10, 700}, {"driver-fail 0 on", 10, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(driver::control(c.fault).substr(0, 2), "ok");
    driver::clear_packet_log();
    // The slept time keeps adding up over the test, so each case is measured from its own start.
    const uint64_t slept = clock().slept_ms();
    Reply r = read(OP_ENQUIRY, 0, 0, 0, 0, 152);
    EXPECT_EQ(r.status, KR_HOST_FAILURE) << c.fault;
    EXPECT_EQ(r.length, 0u);
    EXPECT_EQ(sent().size(), c.calls) << c.fault;
    EXPECT_EQ(clock().slept_ms() - slept, c.slept_ms) << c.fault;
    // Both faults are switched off whichever one was set, so the next case starts from an adapter
    // that answers.
    driver::control("silent 0 off");
    driver::control("driver-fail 0 off");
  }
  // An adapter status is an answer: sent once.
  driver::control("fail-opcode 0 0x05 3");
  driver::clear_packet_log();
  EXPECT_EQ(read(OP_ENQUIRY, 0, 0, 0, 0, 152).status, 3u);
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(DriverCommands, CallerLengthAndBufferCapacityAreChecked) {
  use_file("default.json");
  ASSERT_EQ(open_session(0), 0u);
  // Enquiry3 is 761 bytes; asking 764 (data length + 36 at most) is served with 761.
  Reply r = call(OP_EXTENDED, 0, EXT_ENQUIRY3, 2, 0, std::vector<uint8_t>(764, 0));
  EXPECT_EQ(r.status, 0u);
  EXPECT_EQ(r.length, 761u);

  // Enquiry3 allows at most 761 + 36 = 797 bytes, so 798 is the first length refused.
  struct Case {
    const char* what;
    uint8_t opcode;
    uint32_t p1, p2;
    size_t send, capacity;
  } cases[] = {
      {"beyond data length + 36", OP_EXTENDED, EXT_ENQUIRY3, 2, 798, 798},
      {"length beyond the buffer", OP_SET_REBUILD_RATE, 0, 0, 1, 0},
      {"reply larger than the buffer", OP_EXTENDED, EXT_ENQUIRY3, 2, 0, 100},
      {"not in the table", 0xC1, 0, 0, 0, 16},
      {"no local answer", OP_DEFECT_LIST, 5, 0, 0, 512},
      {"parameter wider than a byte", OP_START_CHECK, 0x100, 0, 0, 0},
      {"pair that cannot be folded", OP_START_REBUILD, 17, 0, 0, 0},
      {"session number larger than the buffer", SRV_OPEN_SESSION, 1, 0, 0, 3},
      {"notify reply larger than the buffer", SRV_NOTIFY_POLL, 0, 0, 0, 19},
  };
  for (const Case& c : cases) {
    driver::clear_packet_log();
    // The storage covers the larger of the two sizes, while the layer is given only the first
    // capacity bytes. The 0x5C fill then reveals a write anywhere in it, even past the span.
    std::vector<uint8_t> buffer(std::max(c.send, c.capacity), 0x5C);
    uint32_t length = static_cast<uint32_t>(c.send);
    const uint32_t status = layer().exec_cmd({KestRCall::make_code(c.opcode, 0), c.p1, c.p2}, length,
                                             std::span<uint8_t>(buffer).first(c.capacity));
    EXPECT_EQ(status, KR_HOST_FAILURE) << c.what;
    EXPECT_EQ(length, 0u) << c.what;
    EXPECT_EQ(buffer, std::vector<uint8_t>(buffer.size(), 0x5C)) << c.what;
    // A session number that does not fit must not leave a session open that the caller never
    // learned of.
    EXPECT_EQ(session(1), nullptr) << c.what;
    EXPECT_EQ(session(0)->copy_adapter, 0xFFFFu) << c.what;  // no poll was answered
    // Only the Enquiry3 case with 100 bytes is exempt from this check; every other case must be
    // refused before a packet is sent. The 798-byte case has the same opcode and is told apart by
    // its capacity.
    if (c.opcode != OP_EXTENDED || c.capacity != 100) {
      EXPECT_TRUE(sent().empty()) << c.what;
    }
  }
}

TEST_F(DriverCommands, AdapterIndexBeyondTheCountIsRefused) {
  use_file("default.json");
  ASSERT_EQ(open_session(0), 0u);
  // With one adapter the only valid index is 0, so index 1 below is the first beyond the count.
  EXPECT_EQ(read(SRV_ADAPTER_COUNT, 0, 0, 0, 0, 1).data[0], 1);
  Reply r = read(OP_ENQUIRY, 1, 0, 0, 0, 152);
  EXPECT_EQ(r.status, KR_HOST_FAILURE);
  EXPECT_EQ(r.length, 0u);
}

TEST_F(DriverCommands, ChannelAndTargetAreFoldedOnFortyLdAdapters) {
  use(kThreeAdapters);
  ASSERT_EQ(open_session(0), 0u);
  // Drops the packets of discovery and session opening, so that log[0] belongs to the first read
  // below.
  driver::clear_packet_log();
  read(OP_REBUILD_PROGRESS, 1, 1, 4, 0, 4);  // 40-LD: folded
  read(OP_REBUILD_PROGRESS, 0, 0, 0, 0, 4);  // 8-LD: as given
  read(OP_ERROR_COUNTS, 1, 1, 4, 0, 2);      // never folded
  const auto log = sent();
  ASSERT_EQ(log.size(), 3u);
  // Channel 1 and target 4 arrive as 0 and 20, that is 1 * 16 + 4 in the second parameter.
  EXPECT_EQ(log[0].p1, 0);
  EXPECT_EQ(log[0].p2, 20);
  EXPECT_EQ(log[1].p2, 0);
  EXPECT_EQ(log[2].p1, 1);
  EXPECT_EQ(log[2].p2, 4);
}

}  // namespace
}  // namespace kest::console
