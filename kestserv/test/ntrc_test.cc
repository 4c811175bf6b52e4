/*
 * Runs CommandLayer against simulated adapters and checks the status, the returned length, the
 * buffer and, through the packet log, what reached the driver. Most calls go through
 * NtrcTest::exec, where length goes in as the caller's size and comes back as the result.
 * Discovery runs inside a layer's first command, so its probes land in the packet log unless a
 * command went before the log was cleared. Verifies run on worker threads: one command starts
 * them, others report progress or cancel, and join_workers waits for the end.
 */
#include "kestserv/ntrc.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "kestserv/test/fixture.h"
#include "protocol/byte_order.h"

namespace kest::serv::testing {
namespace {

// Target 1:1 is the small drive the inquiry and verify tests use; 1:2 is a second free drive, and
// 1:9 stays empty for the failure cases.
constexpr const char* kOneOf40 = R"({"adapters": [{"kind": 40, "channels": 2, "devices": [
  {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
  {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"},
  {"at": "1:1", "type": "disk", "capacity_mb": 32, "vendor": "ACME", "product": "Small Disk"},
  {"at": "1:2", "type": "disk", "capacity_mb": 64}],
  "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]}]}]})";

constexpr const char* kOneOf8 = R"({"adapters": [{"kind": 8, "channels": 2, "devices": [
  {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
  {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"}],
  "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]}]}]})";

class NtrcTest : public ServTest {
 protected:
  // Packs opcode and adapter index into one code and sends 0 for the parameter after p3. It needs
  // a layer_, so layer() has to be called first. On return length holds the bytes delivered, 0 on
  // failure, so a test sets it again before reusing it.
  uint8_t exec(uint8_t opcode, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t& length, std::span<uint8_t> buffer,
               uint8_t adapter = 0) {
    return layer_->exec_cmd(KestRCall::make_code(opcode, adapter), p1, p2, p3, 0, length, buffer);
  }
  // Replaces any earlier layer, which also drops what that one had discovered and its verify
  // progress. The setup has to be in place before the first command, not necessarily before this
  // call.
  CommandLayer& layer() {
    layer_ = std::make_unique<CommandLayer>(sink_);
    return *layer_;
  }
};

TEST_F(NtrcTest, DiscoveryKeepsAdaptersThatAnswerAProbe) {
  // A port is kept if it answers either probe, so both 0xA1/0x0E and 0x04 have to be switched off
  // to make port 0 drop out.
  use_setup(R"({"adapters": [
    {"kind": 8, "channels": 1, "unsupported_opcodes": ["0xA1/0x0E", "0x04"]},
    {"kind": 8, "channels": 1},
    {"kind": 40, "channels": 1}]})");
  layer();
  std::array<uint8_t, 1> count{};
  uint32_t length = 1;
  EXPECT_EQ(exec(SRV_ADAPTER_COUNT, 0, 0, 0, length, count), 0);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(count[0], 2);  // port 0 answers neither probe and gives its index to port 1
  EXPECT_EQ(layer_->kind_of(0), ADAPTER_KIND::LD8);
  EXPECT_EQ(layer_->kind_of(1), ADAPTER_KIND::LD40);
  EXPECT_EQ(layer_->kind_of(2), std::nullopt);
  length = 1;
  // The setup has three ports, but indexes count only the adapters that were kept, so index 2 is
  // already out of range.
  EXPECT_EQ(exec(SRV_ADAPTER_COUNT, 0, 0, 0, length, count, 2), 255);  // no third adapter
  EXPECT_EQ(length, 0u);
}

TEST_F(NtrcTest, WithoutPortsEveryCommandFails) {
  setenv("KEST_DRIVER", ("socket:" + (dir_ / "no-daemon").string()).c_str(), 1);
  kest::driver::reset();
  layer();
  std::array<uint8_t, 4> buf{};
  // Keep-alive is in the list because it succeeds without any data once an adapter exists; here
  // even that one fails.
  for (uint8_t op : {uint8_t{SRV_ADAPTER_COUNT}, uint8_t{OP_INITIATOR_ID}, uint8_t{SRV_KEEP_ALIVE}}) {
    uint32_t length = 1;
    EXPECT_EQ(exec(op, 0, 0, 0, length, buf), 255) << int(op);
    EXPECT_EQ(length, 0u);
  }
}

TEST_F(NtrcTest, OneAttemptOnASilentAdapter) {
  use_setup(kOneOf40);
  layer();
  std::array<uint8_t, 1> id{};
  uint32_t length = 1;
  ASSERT_EQ(exec(OP_INITIATOR_ID, 0, 0, 0, length, id), 0);  // discovery happens here
  // Silenced only after discovery: an adapter silent from the start would not be found, and the
  // command would fail with 255 before reaching it.
  ASSERT_TRUE(kest::driver::set_silent(0, true));
  kest::driver::clear_packet_log();
  length = 1;
  // The status byte still holds the value it was preset to, because the adapter never wrote one. A
  // single packet in the log shows there was no second try.
  EXPECT_EQ(exec(OP_INITIATOR_ID, 0, 0, 0, length, id), MAILBOX_STATUS_PRESET);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(kest::driver::packet_log().size(), 1u);
}

TEST_F(NtrcTest, InquiryFoldsOnlyThePassThroughAndAppendsErrorCounts) {
  use_setup(kOneOf40);
  ASSERT_TRUE(kest::driver::raise_error_counts(0, 1, 1, 3, 4));
  layer();
  std::array<uint8_t, 56> inquiry{};
  uint32_t length = 56;
  kest::driver::clear_packet_log();
  ASSERT_EQ(exec(SRV_INQUIRY, 1, 1, 0, length, inquiry), 0);
  // 54 bytes of inquiry data plus the two error counts, which land in bytes 54 and 55.
  EXPECT_EQ(length, 56u);
  // The vendor name starts at byte 8 of standard INQUIRY data.
  EXPECT_EQ(std::string(inquiry.begin() + 8, inquiry.begin() + 12), "ACME");
  EXPECT_EQ(inquiry[54], 3);
  EXPECT_EQ(inquiry[55], 4);
  auto log = kest::driver::packet_log();
  ASSERT_GE(log.size(), 2u);
  // This was the layer's first command, so discovery's probes come first in the log, and the two
  // packets of the inquiry are taken from its end.
  const auto& pass = log[log.size() - 2];
  EXPECT_EQ(pass.opcode, OP_PASSTHRU);
  EXPECT_EQ(pass.data_length, 116u);
  EXPECT_EQ(pass.cdb[0], 0x12);
  // The drive is asked for 54 bytes, not 56, to leave room for the counts.
  EXPECT_EQ(pass.cdb[4], 54);
  const auto& counts = log.back();
  EXPECT_EQ(counts.opcode, OP_ERROR_COUNTS);
  EXPECT_EQ(counts.p1, 1);  // channel and target as they are, not folded
  EXPECT_EQ(counts.p2, 1);
  EXPECT_EQ(counts.data_length, 2u);

  // An empty position fails the pass-through, and nothing follows it.
  kest::driver::clear_packet_log();
  length = 56;
  // The status has to be 16 or more, and length falls to 0 even though the caller asked for 56.
  EXPECT_GE(exec(SRV_INQUIRY, 1, 9, 0, length, inquiry), 16);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(kest::driver::packet_log().size(), 1u);
}

TEST_F(NtrcTest, LengthsAndLocalAnswers) {
  use_setup(kOneOf8);
  layer();
  // length_in is what the caller asks for and buffer what it can hold, and the two are separate
  // limits. 0x92 asked with 118 is raised to 150, then cut back to 118 when the buffer is no
  // larger. A refusal may be 255 or, for an unknown 0xA4 sub-command, 16; the returned length is 0
  // in both cases.
  struct Case {
    const char* what;
    uint8_t opcode;
    uint32_t p1, p2, length_in;
    size_t buffer;
    uint8_t status;
    uint32_t length_out;
  } cases[] = {
      {"0x92 asked with 118 answers its full 150", OP_FAIL_HISTORY, 0, 0, 118, 150, 0, 150},
      {"...but never more than the buffer holds", OP_FAIL_HISTORY, 0, 0, 118, 118, 0, 118},
      {"0xA1/0x0C is refused although its length is known", OP_EXTENDED, 0x0C, 0, 1, 1, 255, 0},
      {"unknown 0xA4 sub-command", OP_EXTENDED_INFO, 0x05, 0, 0, 4, 16, 0},
      {"0xB2 with a sub-parameter has no data", OP_SENSE_LOG, 1, 0, 0, 201, 0, 0},
      {"caller length beyond the command's size", OP_ERROR_COUNTS, 0, 0, 100, 100, 255, 0},
      {"notify poll is not served", SRV_NOTIFY_POLL, 0, 0, 0, 20, 255, 0},
      {"keep-alive", SRV_KEEP_ALIVE, 0, 0, 0, 0, 0, 0},
      {"progress of a device without a verify", SRV_DIAG_PROGRESS, 1, 2, 1, 1, 255, 0},
      {"verify progress outside the device table", SRV_DIAG_PROGRESS, 4, 0, 1, 1, 255, 0},
      {"server opcode outside the set", 0xD7, 0, 0, 0, 4, 255, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The span passed on ends 8 bytes before the vector does, so a write past the caller's buffer
    // changes a guard byte instead of going unnoticed.
    std::vector<uint8_t> buffer(c.buffer + 8, 0xEE);  // guard bytes after the buffer
    uint32_t length = c.length_in;
    EXPECT_EQ(exec(c.opcode, c.p1, c.p2, 0, length, std::span<uint8_t>(buffer).first(c.buffer)), c.status);
    EXPECT_EQ(length, c.length_out);
    for (size_t i = c.buffer; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE);
  }

  uint32_t length = 0;
  EXPECT_EQ(exec(SRV_OPEN_SESSION, 0, 0, 0, length, {}), 0);
  // Full access can be held once. The second open is refused until the close gives it back, after
  // which opening works again.
  EXPECT_EQ(exec(SRV_OPEN_SESSION, 0, 0, 0, length, {}), KR_FULL_ACCESS_TAKEN);
  EXPECT_EQ(exec(SRV_CLOSE_SESSION, 0, 0, 0, length, {}), 0);
  EXPECT_EQ(exec(SRV_OPEN_SESSION, 0, 0, 0, length, {}), 0);
}

// A read in the caller's packet: one that fits the reply whole is sent in it and keeps the reply where it landed;
// one of another size gets the reply copied into its data area, as much as it holds.
TEST_F(NtrcTest, PacketFormReadsInPlaceOnlyWhatFitsWhole) {
  use_setup(kOneOf40);
  layer();
  const uint32_t code = KestRCall::make_code(OP_EXTENDED, 0);
  // The full reply size depends on the sub-command and on the adapter kind, so both are passed.
  const uint32_t whole = command_length(OP_EXTENDED, EXT_READ_CONFIG40, ADAPTER_KIND::LD40);
  std::vector<uint8_t> expected(whole);
  // The plain buffer form supplies the reference that both packet reads below are compared with.
  ASSERT_EQ(layer_->exec_whole(code, EXT_READ_CONFIG40, 0, ADAPTER_KIND::LD40, expected), 0);

  auto packet = std::make_unique<IOCTL_PACKET>(whole);
  // exec_whole takes the owning pointer by reference and could put another packet in it. The
  // address is kept to show that the caller's own packet comes back.
  const IOCTL_PACKET* sent = packet.get();
  ASSERT_EQ(layer_->exec_whole(code, EXT_READ_CONFIG40, 0, ADAPTER_KIND::LD40, packet), 0);
  ASSERT_EQ(packet.get(), sent);
  EXPECT_TRUE(std::ranges::equal(packet->data(), expected));

  // Half the reply size cannot be sent as it stands, so this takes the copying path; only the
  // first half of the reply is expected.
  auto shorter = std::make_unique<IOCTL_PACKET>(whole / 2);
  sent = shorter.get();
  ASSERT_EQ(layer_->exec_whole(code, EXT_READ_CONFIG40, 0, ADAPTER_KIND::LD40, shorter), 0);
  ASSERT_EQ(shorter.get(), sent);
  EXPECT_TRUE(std::ranges::equal(shorter->data(), std::span(expected).first(whole / 2)));
}

// exec_whole sends a short read (a drive's error counts) by a way of its own: the adapter gets what exec_cmd sends and
// the caller what exec_cmd gives, on a present drive, an absent one, into a buffer shorter than the reply and from a
// silent adapter.
TEST_F(NtrcTest, ShortReadsOfExecWholeMatchExecCmd) {
  use_setup(kOneOf40);
  layer();
  ASSERT_TRUE(kest::driver::raise_error_counts(0, 1, 1, 3, 4));
  uint32_t none = 0;
  exec(SRV_KEEP_ALIVE, 0, 0, 0, none, {});  // discovery's probes go before the log is looked at
  struct Case {
    const char* what;
    uint8_t channel, target;
    size_t buffer;
    bool silent = false;
  } cases[] = {{"present drive", 1, 1, 2},
               {"no drive there", 1, 9, 2},
               {"one byte of two", 1, 1, 1},
               {"silent adapter", 1, 1, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set for each row, so a row does not depend on what the one before it left behind.
    ASSERT_TRUE(kest::driver::set_silent(0, c.silent));
    // Both arrays start with the same filler and are later compared whole. A byte that one way
    // writes and the other leaves alone therefore shows up, including the one past the short
    // buffer.
    std::array<uint8_t, 2> general{0xEE, 0xEE}, whole{0xEE, 0xEE};
    uint32_t length = 2;
    kest::driver::clear_packet_log();
    const uint8_t status = exec(OP_ERROR_COUNTS, c.channel, c.target, 0, length, std::span(general).first(c.buffer));
    const auto sent = kest::driver::packet_log();
    EXPECT_EQ(layer_->exec_whole(KestRCall::make_code(OP_ERROR_COUNTS, 0), c.channel, c.target, ADAPTER_KIND::LD40,
                                 std::span(whole).first(c.buffer)),
              status);
    EXPECT_EQ(whole, general);
    const auto log = kest::driver::packet_log();
    ASSERT_EQ(sent.size(), 1u);
    // The log is not cleared between the two calls, so entry 0 is the packet of exec_cmd and entry
    // 1 that of exec_whole.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(std::tie(log[1].opcode, log[1].p1, log[1].p2, log[1].p3, log[1].data_length),
              std::tie(sent[0].opcode, sent[0].p1, sent[0].p2, sent[0].p3, sent[0].data_length));
  }
}

TEST(VerifyBlocks, TheCapacityBoundsTheBlocksWritten) {
  // The first argument is the last sector's address, so the drive has one sector more. The count
  // is those sectors divided by 8, rounded down and capped at 4,096.
  EXPECT_EQ(verify_block_count(65535, 512), 4096u);  // 32 MB: the whole 4,096 blocks of 8 sectors
  // The smallest drive that reaches the cap: 32,768 / 8 is exactly 4,096.
  EXPECT_EQ(verify_block_count(32767, 512), 4096u);
  EXPECT_EQ(verify_block_count(999, 512), 125u);  // 1,000 sectors: 125 blocks end at sector 1,000
  EXPECT_EQ(verify_block_count(6, 512), 0u);      // less than one block: refused
  // Adding 1 to this address in 32 bits would wrap to 0 and give no blocks; the cap is expected
  // instead.
  EXPECT_EQ(verify_block_count(0xFFFFFFFF, 512), 4096u);
  EXPECT_EQ(verify_block_count(65535, 4096), 0u);  // blocks that are not 512 bytes: refused
}

TEST_F(NtrcTest, VerifyWritesReadsAndComparesEveryBlock) {
  use_setup(kOneOf40);
  for (uint8_t mode : {uint8_t{2}, uint8_t{1}}) {
    SCOPED_TRACE(int(mode));
    // A new layer for each mode, so the progress read below cannot be left over from the first
    // run.
    layer();
    kest::driver::clear_packet_log();
    uint32_t length = 0;
    ASSERT_EQ(exec(SRV_DIAG_START, 1, 1, mode, length, {}), 0);
    // The start command returns while the worker is still running. Joining it makes the progress
    // final and the packet log complete.
    layer_->join_workers();
    std::array<uint8_t, 1> progress{};
    length = 1;
    ASSERT_EQ(exec(SRV_DIAG_PROGRESS, 1, 1, 0, length, progress), 0);
    EXPECT_EQ(progress[0], 100);

    size_t writes = 0, reads = 0;
    uint32_t highest = 0;
    for (const auto& p : kest::driver::packet_log()) {
      // 0x2A is WRITE(10) and 0x28 is READ(10); the log also holds discovery and the commands that
      // measure the drive, which are skipped.
      if (p.opcode != OP_PASSTHRU || (p.cdb[0] != 0x2A && p.cdb[0] != 0x28)) continue;
      (p.cdb[0] == 0x2A ? writes : reads)++;
      // 8 sectors of 512 bytes are 4,096, and the pass-through structure adds 60.
      EXPECT_EQ(p.data_length, 4156u);
      EXPECT_EQ(p.cdb[8], 8);
      const uint32_t lba = kest::wire::get_be32(&p.cdb[2]);
      EXPECT_EQ(lba % 8, 0u);
      highest = std::max(highest, lba);
    }
    EXPECT_EQ(writes, 4096u);
    EXPECT_EQ(reads, 4096u);
    // The last block starts at sector 4,095 * 8 = 32,760. Mode 1 is held only to this bound, while
    // the sequential mode has to reach it.
    EXPECT_LE(highest, 32760u);
    if (mode == 2) {
      EXPECT_EQ(highest, 32760u);  // sequential: blocks 0 to 4,095
    }
  }
}

TEST_F(NtrcTest, VerifyCanBeCancelledAndIsNotStartedTwice) {
  use_setup(kOneOf40);
  // The worker sleeps on this clock until the test advances it, which keeps the verify at its very
  // start for the checks below. It has to be installed before the verify begins.
  kest::win32::ManualClock waiting(0, kest::win32::ManualClock::Mode::wait_for_advance);
  kest::win32::set_clock(&waiting);
  layer();
  uint32_t length = 0;
  ASSERT_EQ(exec(SRV_DIAG_START, 1, 2, 2, length, {}), 0);
  waiting.wait_for_sleepers(1);  // the worker waits before its first write
  // A verify already running on this drive makes a second start fail, and the first carries on
  // undisturbed at 0 percent.
  EXPECT_EQ(exec(SRV_DIAG_START, 1, 2, 2, length, {}), 255);
  std::array<uint8_t, 1> progress{};
  length = 1;
  EXPECT_EQ(exec(SRV_DIAG_PROGRESS, 1, 2, 0, length, progress), 0);
  EXPECT_EQ(progress[0], 0);
  length = 0;
  EXPECT_EQ(exec(SRV_DIAG_ABORT, 1, 2, 0, length, {}), 0);
  // The abort is accepted while the worker is still asleep. Without this advance it would never
  // wake to see it, and join_workers would wait for ever.
  waiting.advance(1000);
  layer_->join_workers();
  // A cancelled verify leaves no progress behind: the direct call and the command both answer as
  // for a drive that never had one.
  EXPECT_EQ(layer_->verify_progress(0, 1, 2), 255);
  length = 1;
  EXPECT_EQ(exec(SRV_DIAG_PROGRESS, 1, 2, 0, length, progress), 255);
  // The layer outlives this test body, but the local clock does not, so the fixture's clock goes
  // back in.
  kest::win32::set_clock(&clock_);
}

TEST_F(NtrcTest, VerifyRefusesWhatItCannotMeasure) {
  use_setup(kOneOf40);
  layer();
  uint32_t length = 0;
  EXPECT_EQ(exec(SRV_DIAG_START, 1, 9, 2, length, {}), 255);  // nothing there: no capacity
  EXPECT_EQ(exec(SRV_DIAG_START, 4, 0, 2, length, {}), 255);  // outside the device table
  // The refused start left no entry, so the drive does not look as if a verify were at 0 percent.
  EXPECT_EQ(layer_->verify_progress(0, 1, 9), 255);
}

}  // namespace
}  // namespace kest::serv::testing
