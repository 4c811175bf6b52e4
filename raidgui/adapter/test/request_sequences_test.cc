// The multi-command request kinds on both adapter kinds, with the simulated adapter's state checked afterwards, and
// the sound limits on counts that come from contexts and replies.
#include "raidgui/adapter/request_sequences.h"

#include <gtest/gtest.h>

#include "raidgui/adapter/test/request_fixture.h"

namespace kest::console {
namespace {

using testing::Calls;
using testing::RequestTest;
using testing::ScriptedLeg;

// A 40-LD adapter without hot spare (so a failed member waits for a rebuild), a mirror, a ready disk, a tape and the
// two older enclosure processors; and an 8-LD adapter that speaks only Config4.
const char* k40 = R"({"adapters": [{"kind": 40, "channels": 2, "initiator_ids": [6, 5], "capacity_flag": 1,
  "devices": [{"at": "0:0", "type": "disk", "capacity_mb": 1024, "state": "online"},
              {"at": "0:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
              {"at": "1:0", "type": "disk", "capacity_mb": 1024, "state": "ready"},
              {"at": "1:1", "type": "tape"}],
  "enclosures": [{"at": "1:6", "kind": "rozizu"}, {"at": "1:7", "kind": "cr6"}],
  "logical_drives": [{"raid": 1, "stripe_kb": 64, "spans": [{"drives": ["0:0", "0:1"]}]}]}],
  "timing": {"rebuild": 10, "format": 5, "rewind": 5, "erase": 5, "load": 5}})";
// The ready disk at 1:0 is the one the format test uses, as row 0x10: a drive row is channel times
// 16 plus target.
const char* k8config4 = R"({"adapters": [{"kind": 8, "channels": 2, "config4_only": true,
  "devices": [{"at": "0:0", "type": "disk", "capacity_mb": 1024, "state": "online"},
              {"at": "0:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
              {"at": "1:0", "type": "disk", "capacity_mb": 1024, "state": "ready"}],
  "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]}]}]})";

// Each helper that loads a setup also forgets the span mode and reopens the session, so one test
// can loop over several setups without carrying over what an earlier adapter taught the state.
class SequenceTest : public RequestTest {
 protected:
  // Takes the setup as JSON text. The firmware flag is set by hand before the session opens,
  // because the request kinds used later are chosen from the state and not from the argument of
  // the test.
  void adapter(const char* json, bool old) {
    use(json);
    state().old_firmware_flags[0] = old ? 1 : 0;
    state().span_mode = SPAN_MODE_UNKNOWN;
    state().session_open = 0;
    open_session();
  }
  // Takes the name of a setup file instead. The flag goes through use_adapter, and the same two
  // resets follow before the session opens.
  void adapter_file(const char* file, bool old) {
    use_adapter(file, old);
    state().span_mode = SPAN_MODE_UNKNOWN;
    state().session_open = 0;
    open_session();
  }
  // The request kind follows the state's firmware flag, so the flag must fit the loaded adapter
  // before this is called. The context lives only for this call. The result is left in the
  // caller's image, and the return value is the request's final status.
  int32_t read_config(ADAPTER_CONFIG& image) {
    REQUEST_CONTEXT ctx;
    ctx.set_data(image);
    return run_status(state().old_firmware() ? RQ_READ_CONFIG8 : RQ_READ_CONFIG40, 0, &ctx);
  }
  // Counterpart of read_config, with the same choice by the firmware flag. The status is 255 when
  // the image is refused before a command is sent.
  int32_t write_config(ADAPTER_CONFIG& image) {
    REQUEST_CONTEXT ctx;
    ctx.set_data(image);
    return run_status(state().old_firmware() ? RQ_WRITE_CONFIG8 : RQ_WRITE_CONFIG40, 0, &ctx);
  }
};

TEST_F(SequenceTest, ConfigurationReadsOfBothKindsWithInitiatorIdsAndPredictiveFlags) {
  // The last two numbers are how many old-style read commands the first read sends while the span
  // mode is still unknown. Both are 0 for the 40-LD adapter, whose read travels as an extended
  // command.
  struct Row {
    const char* setup;
    bool file, old;
    int span_mode, lds, reads_8, reads_4;
  };
  const Row rows[] = {{"default.json", true, false, SPAN_MODE_8, 3, 0, 0},
                      {"old-firmware.json", true, true, SPAN_MODE_8, 2, 1, 0},
                      {k8config4, false, true, SPAN_MODE_4, 1, 1, 1}};  // 0x67 refused: read again as Config4
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setup);
    // The setup string is either a file name or the JSON itself, and the file flag says which
    // helper can take it.
    row.file ? adapter_file(row.setup, row.old) : adapter(row.setup, row.old);
    // This drive, channel 0 target 1, must come out as bit 2 of word 0 in the predictive flags
    // checked below.
    driver::set_predictive(0, 0, 1, true);
    // The read asks for one initiator id per channel counted here, hence the two commands expected
    // below. The count comes from the state and not from the adapter, which the three-channel case
    // at the end makes use of.
    state().channel_count = 2;
    shell.restricted.clear();
    driver::clear_packet_log();
    ADAPTER_CONFIG image;
    EXPECT_EQ(read_config(image), 0);
    EXPECT_EQ(image.ld_count, row.lds);
    // The first read had to find the mode out, and it stays in the state. On the Config4-only
    // adapter this saves the refused command next time: two reads now, one read afterwards.
    EXPECT_EQ(state().span_mode, row.span_mode);
    EXPECT_EQ(count_sent(OP_READ_CONFIG8), size_t(row.reads_8));
    EXPECT_EQ(count_sent(OP_READ_CONFIG4), size_t(row.reads_4));
    EXPECT_EQ(count_sent(OP_INITIATOR_ID), 2u);
    EXPECT_EQ(shell.restricted, std::vector<bool>{true});  // the last channel answered
    EXPECT_EQ(state().predictive_flags[0], 1u << 2);       // read after the completion
    // Known span mode: one read.
    driver::clear_packet_log();
    EXPECT_EQ(read_config(image), 0);
    size_t reads = count_sent(OP_READ_CONFIG8) + count_sent(OP_READ_CONFIG4);
    // The 40-LD read has no opcode of its own: it is an extended command told apart by its first
    // parameter, so it is counted from the packets themselves.
    for (const auto& p : sent()) reads += p.opcode == OP_EXTENDED && p.p1 == EXT_READ_CONFIG40;
    EXPECT_EQ(reads, 1u);
  }
  // A channel the adapter does not have answers nothing: id 7, and restricted mode off.
  adapter(k40, false);
  // The setup has two channels with ids 6 and 5. Asking for a third gets no answer and gives the
  // default id, and the fourth entry stays 0 because it is not asked for at all.
  state().channel_count = 3;
  shell.restricted.clear();
  ADAPTER_CONFIG image;
  EXPECT_EQ(read_config(image), 0);
  EXPECT_EQ(state().initiator_ids, (std::array<int, 4>{6, 5, DEFAULT_INITIATOR_ID, 0}));
  EXPECT_EQ(shell.restricted, std::vector<bool>{false});
}

TEST_F(SequenceTest, WriteAndClearOfBothKindsReachTheAdapter) {
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "8-LD" : "40-LD");
    adapter_file(old ? "old-firmware.json" : "default.json", old);
    ADAPTER_CONFIG image;
    ASSERT_EQ(read_config(image), 0);
    // Two changes that must survive the round trip: a whole policy field, and bit 0x80 of the
    // stripe byte, which carries write-back. Flipping the bit guarantees a change whatever the
    // setup had.
    image.lds[1].read_policy = 2;
    image.lds[1].stripe_write ^= 0x80;
    state().exit_flags = 0;
    EXPECT_EQ(write_config(image), 0);
    EXPECT_EQ(state().exit_flags, EXIT_CONFIG_WRITTEN);
    ADAPTER_CONFIG back;
    ASSERT_EQ(read_config(back), 0);
    EXPECT_EQ(back.lds[1].read_policy, 2);
    EXPECT_EQ(back.lds[1].stripe_write, image.lds[1].stripe_write);
    // An image the format cannot hold is refused before anything is sent.
    image.ld_count = old ? 9 : 41;
    state().notify_state = NOTIFY_BUSY;  // no polls, whose reads would count
    driver::clear_packet_log();
    EXPECT_EQ(write_config(image), 255);
    // On the 40-LD adapter the write is an extended command, and so are other commands, so this
    // counts them all. That only works because the polls were silenced above.
    EXPECT_EQ(count_sent(old ? OP_WRITE_CONFIG8 : OP_EXTENDED), 0u);
    // Clear: no logical drive is left.
    EXPECT_EQ(run_status(RQ_CLEAR_CONFIG, 0, nullptr), 0);
    EXPECT_FALSE(driver::logical_drive(0, 0).has_value());
  }
}

TEST_F(SequenceTest, AReplyTheConverterRefusesFailsTheRead) {
  adapter_file("old-firmware.json", true);
  // The scripted reply below is only used on the remote path, so the switch has to come before the
  // read.
  go_remote();
  remote().answers[SRV_READ_CONFIG8_PARTS] = [](const KestRCall&, uint32_t& length, std::span<uint8_t> b) {
    std::fill(b.begin(), b.end(), uint8_t{0});
    b[0] = 200;  // 200 logical drives in a format of eight: damaged
    // The reply claims its full length, so the logical drive count is what makes it unacceptable,
    // not a short buffer.
    length = static_cast<uint32_t>(b.size());
    return KR_SUCCESS;
  };
  ADAPTER_CONFIG image;
  // A value the reply cannot produce. Finding it again after the failure shows that a refused
  // reply leaves the caller's image alone.
  image.ld_count = 5;
  EXPECT_EQ(read_config(image), 255);
  EXPECT_EQ(image.ld_count, 5);
}

TEST_F(SequenceTest, TheConfigurationKeptOnADrive) {
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "8-LD" : "40-LD");
    adapter_file(old ? "old-firmware.json" : "default.json", old);
    // A plain configuration read leaves SPAN_MODE_8 for both of these setups. Starting from the
    // other mode therefore shows whether reading a drive's copy disturbs the adapter's own mode.
    state().span_mode = SPAN_MODE_4;
    ADAPTER_CONFIG image;
    REQUEST_CONTEXT ctx;
    ctx.set_data(image);
    EXPECT_EQ(run_status(RQ_DISK_CONFIG, 0x00, &ctx), 0);
    EXPECT_EQ(image.ld_count, old ? 2 : 3);
    EXPECT_EQ(image.lds[0].raid_level, 5);
    EXPECT_EQ(state().span_mode, SPAN_MODE_4);  // restored
    EXPECT_NE(run_status(RQ_DISK_CONFIG, 0x19, &ctx), 0);
  }
}

TEST_F(SequenceTest, DriveSizeKeepsBackWhatTheAdapterNeeds) {
  adapter(k40, false);
  REQUEST_CONTEXT w;
  w.own_bytes(4);
  // 1,024 MB: last block 2,097,151; less 32, down to 2,048 blocks, and 2,048 more for the capacity flag.
  EXPECT_EQ(run_status(RQ_DRIVE_SIZE, 0x00, &w), 0);
  // In numbers: 2,097,151 - 32 = 2,097,119, which rounds down to 1,023 * 2,048 = 2,095,104, and
  // the capacity flag takes it to 2,093,056.
  EXPECT_EQ(w.word(), (2097151 - 32) / 2048 * 2048 - 2048);
  go_remote();
  struct Row {
    // The address of the last block as the drive reports it, not the number of blocks.
    uint32_t last_block;
    uint8_t flag;
    int32_t size;
  };
  // 0x10000 is 65,536; less 32 it rounds down to 31 * 2,048 = 63,488, or 61,440 with the flag.
  // 2,079 and 2,080 lie on either side of the first full 2,048 blocks. The last row would go below
  // zero and must give 0, as must 2,080 with the flag set.
  const Row rows[] = {{0x10000, 0, 63488}, {0x10000, 1, 61440}, {2079, 0, 0}, {2080, 0, 2048}, {2080, 1, 0}, {5, 1, 0}};
  for (const Row& row : rows) {
    remote().answers[OP_DRIVE_FLAG] = [&row](const KestRCall&, uint32_t& length, std::span<uint8_t> b) {
      b[0] = row.flag;
      length = 1;
      return KR_SUCCESS;
    };
    remote().answers[SRV_READ_CAPACITY] = [&row](const KestRCall&, uint32_t& length, std::span<uint8_t> b) {
      // The reply has the layout of SCSI READ CAPACITY: two big-endian words, the last block
      // address and then the block length.
      wire::put_be32(b.data(), row.last_block);
      wire::put_be32(b.data() + 4, 512);
      length = 8;
      return KR_SUCCESS;
    };
    // The second drive size kind is held to the same arithmetic as the first.
    EXPECT_EQ(run_status(RQ_DRIVE_SIZE_90, 0x00, &w), 0);
    EXPECT_EQ(w.word(), row.size) << row.last_block << " " << int(row.flag);
  }
  // The flag read fails: its status, and no capacity read.
  remote().answers[OP_DRIVE_FLAG] = [](const KestRCall&, uint32_t& length, std::span<uint8_t>) {
    length = 0;
    return uint32_t{4};
  };
  // Forget the commands carried for the rows above, so that the zero below speaks for this request
  // alone. It also fixes the order: the flag is read first, and its failure ends the sequence.
  remote().carried.clear();
  EXPECT_EQ(run_status(RQ_DRIVE_SIZE, 0x00, &w), 4);
  EXPECT_EQ(remote().count(SRV_READ_CAPACITY), 0u);
}

TEST_F(SequenceTest, TheSelfTestCompletesOnItsTenthPass) {
  adapter(k40, false);
  Calls done;
  ASSERT_EQ(queue().queue_request(RQ_SELF_TEST, 0x01, done.callback(), nullptr), 0);
  // Queueing the request already ran the first pass, so the loop counts from 2. The check comes
  // before each pass: when pass is 10, nine have run and nothing has completed, and the call below
  // it is the tenth.
  for (int pass = 2; pass <= 10; ++pass) {
    EXPECT_TRUE(done.calls.empty()) << pass;
    queue().process_requests();
  }
  EXPECT_EQ(done.statuses(), std::vector<int32_t>{0});
  // The counter is back at 0 after the completion, so the next self test of this drive does not
  // inherit a part of these ten passes.
  EXPECT_EQ(rl().sequences.self_test_counter(0x01), 0);
  EXPECT_EQ(free_slots(), REQUEST_QUEUE::SLOTS);
  EXPECT_EQ(run_status(RQ_SELF_TEST, 64, nullptr), 255);  // no such drive row
}

TEST_F(SequenceTest, FlushAndDiagnosticAbortKeepTheirSlotBusyWhileTheyRun) {
  adapter(k40, false);
  for (int32_t kind : {RQ_FLUSH_CACHE, RQ_ABORT_DIAG}) {
    Calls c;
    int32_t seen = 0;
    // The completion looks at the slot from inside its own call. The busy bit is still set there
    // and gone afterwards, so the slot is released only once the completion has returned. Until
    // then it cannot be given to a request that the completion queues.
    c.then = [&](int32_t, int32_t, REQUEST_CONTEXT*) { seen = queue().slots[0].kind; };
    queue().queue_request(kind, 0x10, c.callback(), nullptr);
    queue().process_requests();
    EXPECT_EQ(c.statuses(), std::vector<int32_t>{0}) << kind;  // whatever the command said
    EXPECT_EQ(seen, kind | REQUEST_BUSY);
    EXPECT_EQ(queue().slots[0].kind, 0);
  }
}

TEST_F(SequenceTest, ARebuildFromStartToEndWithTheConsolesOwnChanges) {
  adapter(k40, false);
  state().notify_state = NOTIFY_BUSY;  // no polls: they would swallow the changes and clear the flag
  EXPECT_EQ(run_status(RQ_DRIVE_FAILED, 0x01, nullptr), 0);
  EXPECT_EQ(driver::drive(0, 0, 1)->state, "failed");
  EXPECT_EQ(state().self_caused_change, 1);
  // Cleared between the steps, so that the 1 seen after the rebuild start comes from that command
  // and not from the one before it.
  state().self_caused_change = 0;
  EXPECT_EQ(run_status(RQ_START_REBUILD, 0x01, nullptr), 0);
  EXPECT_EQ(driver::drive(0, 0, 1)->state, "rebuild");
  EXPECT_EQ(state().self_caused_change, 1);
  REQUEST_CONTEXT w;
  w.own_bytes(4);
  // Half of the 10 that the setup gives a rebuild, so the percentage must lie strictly between 0
  // and 100. The 30 added later go well past the end.
  driver::advance(5);
  EXPECT_EQ(run_status(RQ_REBUILD_PROGRESS, 0x01, &w), 0);
  EXPECT_GT(w.word(), 0);
  EXPECT_LT(w.word(), 100);
  driver::advance(30);
  EXPECT_EQ(run_status(RQ_REBUILD_PROGRESS, 0x01, &w), STATUS_FINISHED);
  EXPECT_EQ(w.word(), 100);
  // A start the adapter refuses clears the flag again; so does a failed poll (reduced to 1).
  state().self_caused_change = 0;
  EXPECT_NE(run_status(RQ_START_REBUILD, 0x10, nullptr), 0);
  EXPECT_EQ(state().self_caused_change, 0);
  // Preset to 1, because from 0 a request that never touches the flag would look the same as one
  // that clears it. Row 0x10 is the ready disk, which is not being rebuilt.
  state().self_caused_change = 1;
  EXPECT_EQ(run_status(RQ_REBUILD_PROGRESS, 0x10, &w), STATUS_FAILED);
  EXPECT_EQ(state().self_caused_change, 0);
  state().self_caused_change = 1;
  EXPECT_NE(run_status(RQ_ABORT_REBUILD, 0x10, nullptr), 0);
  EXPECT_EQ(state().self_caused_change, 0);
  // Online and failed: set while the command runs, cleared when it fails.
  EXPECT_NE(run_status(RQ_DRIVE_ONLINE, 0x1F, nullptr), 0);
  EXPECT_EQ(state().self_caused_change, 0);
}

TEST_F(SequenceTest, ARebuildPollKeepsStatusFive) {
  adapter(k40, false);
  go_remote();
  // The one exception to the reduction seen in the previous test: a failed poll normally reports
  // STATUS_FAILED, but this status reaches the completion unchanged.
  remote().answers[OP_REBUILD_PROGRESS] = [](const KestRCall&, uint32_t& length, std::span<uint8_t>) {
    length = 0;
    return uint32_t{STATUS_RESTRICTED};
  };
  REQUEST_CONTEXT w;
  w.own_bytes(4);
  w.set_word(99);
  EXPECT_EQ(run_status(RQ_REBUILD_PROGRESS, 0x01, &w), STATUS_RESTRICTED);
  EXPECT_EQ(w.word(), 0);  // zeroed before the command
}

// A job under way answers 0 with a percentage below 100. Its end is told by STATUS_FINISHED
// together with 100 in the word, so a poller has to look at the status as well as the number.
TEST_F(SequenceTest, InitialisationAndCheckProgressFinishAtAHundred) {
  adapter(k40, false);
  REQUEST_CONTEXT w;
  w.own_bytes(4);
  EXPECT_EQ(run_status(RQ_START_CHECK, 0, nullptr), 0);
  driver::advance(1);
  EXPECT_EQ(run_status(RQ_CHECK_PROGRESS, 0, &w), 0);
  EXPECT_LT(w.word(), 100);
  driver::advance(3600);
  EXPECT_EQ(run_status(RQ_CHECK_PROGRESS, 0, &w), STATUS_FINISHED);
  EXPECT_EQ(run_status(RQ_START_INIT, 0, nullptr), 0);
  driver::advance(3600);
  EXPECT_EQ(run_status(RQ_INIT_PROGRESS, 0, &w), STATUS_FINISHED);
  EXPECT_EQ(w.word(), 100);
}

// The end of a check is not always STATUS_FINISHED with 100: the adapter's own outcome passes
// through, and its percentage is not rounded up. With uncorrected errors the word stays at 60.
TEST_F(SequenceTest, AnEndedCheckKeepsTheAdaptersOutcomeAndItsPerCent) {
  adapter(k40, false);
  struct Case {
    const char* result;
    int32_t status, percent;
  } cases[] = {{"corrected", 0x02, 100}, {"uncorrected", 0x03, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    ASSERT_EQ(driver::control(std::string("check-result 0 0 ") + c.result), "ok");
    REQUEST_CONTEXT w;
    w.own_bytes(4);
    // Neither 100 nor 60, so the value found below must have been written by the progress request.
    w.set_word(7);
    EXPECT_EQ(run_status(RQ_START_CHECK, 0, nullptr), 0);
    driver::advance(3600);
    EXPECT_EQ(run_status(RQ_CHECK_PROGRESS, 0, &w), c.status);
    EXPECT_EQ(w.word(), c.percent);
  }
}

TEST_F(SequenceTest, TapeJobsAndFormatEndThroughThePoll) {
  struct Row {
    const char* setup;
    bool file, old;
    int32_t kind, row;
  };
  const Row rows[] = {{k40, false, false, RQ_TAPE_REWIND, 0x11},
                      {k40, false, false, RQ_TAPE_ERASE, 0x11},
                      {k40, false, false, RQ_TAPE_LOAD, 0x11},
                      {k40, false, false, RQ_FORMAT, 0x10},
                      {k8config4, false, true, RQ_FORMAT, 0x10}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    adapter(r.setup, r.old);
    Calls done;
    const int slot = queue().queue_request(r.kind, r.row, done.callback(), nullptr);
    // Queueing runs a pass at once, so the job has already started and its slot is marked busy.
    // The completion is still to come.
    ASSERT_EQ(queue().slots[size_t(slot)].kind, r.kind | REQUEST_BUSY);
    // Row 0x11 splits into channel 1, target 1, the tape; 0x10 is target 0 on the same channel,
    // the ready disk.
    finish_job(0, r.row / 16, r.row % 16);
    // The pass learns of the job's end from its poll, and the poll is held back while the notify
    // state is busy.
    state().notify_state = NOTIFY_IDLE;
    queue().process_requests();
    EXPECT_EQ(done.statuses(), std::vector<int32_t>{0});
    EXPECT_EQ(free_slots(), REQUEST_QUEUE::SLOTS);
  }
}

TEST_F(SequenceTest, PoliciesAreSentInOrderUntilOneFails) {
  adapter_file("default.json", false);
  ADAPTER_CONFIG image;
  ASSERT_EQ(read_config(image), 0);
  image.lds[2].cache_policy = 0;  // direct I/O -> the adapter's 1
  image.lds[2].read_policy = 0;   // read-ahead -> the adapter's 1
  image.lds[2].stripe_write |= 0x80;
  REQUEST_CONTEXT ctx;
  ctx.set_data(image);
  driver::clear_packet_log();
  // The last argument selects the policies to send: 0 sends none and still succeeds, 7 has three
  // bits set and sends all three.
  EXPECT_EQ(run_status(RQ_LD_POLICIES, 2, &ctx, 0), 0);
  EXPECT_EQ(count_sent(OP_SET_LD_POLICY), 0u);
  EXPECT_EQ(run_status(RQ_LD_POLICIES, 2, &ctx, 7), 0);
  std::vector<std::array<uint8_t, 3>> policies;
  for (const auto& p : sent())
    if (p.opcode == OP_SET_LD_POLICY) policies.push_back({p.p1, p.p2, p.p3});
  // Each entry is logical drive, policy, value. The order 2, 3, 1 is part of what is checked. All
  // values are 1 because the cache and read settings are turned over on the way: 0 in the image is
  // 1 at the adapter.
  EXPECT_EQ(policies, (std::vector<std::array<uint8_t, 3>>{{2, 2, 1}, {2, 3, 1}, {2, 1, 1}}));
  ADAPTER_CONFIG back;
  // Reading back shows that the turned-over values return to the image's own form.
  ASSERT_EQ(read_config(back), 0);
  EXPECT_EQ(back.lds[2].cache_policy, 0);
  EXPECT_EQ(back.lds[2].read_policy, 0);
  EXPECT_TRUE(back.lds[2].write_back());
  ASSERT_TRUE(driver::fail_opcode(0, OP_SET_LD_POLICY, -1, 1, 1));
  driver::clear_packet_log();
  EXPECT_EQ(run_status(RQ_LD_POLICIES, 2, &ctx, 7), 1);
  // The first command fails, and the two that would follow it are not sent.
  EXPECT_EQ(count_sent(OP_SET_LD_POLICY), 1u);
}

TEST_F(SequenceTest, AdapterCountClassifiesTheCurrentAdapter) {
  for (bool old : {false, true}) {
    // Passing the opposite flag means the right classification can only come from the count
    // request itself.
    adapter_file(old ? "old-firmware.json" : "default.json", !old);  // the flag starts wrong
    REQUEST_CONTEXT w;
    w.own_bytes(4);
    EXPECT_EQ(run_status(RQ_ADAPTER_COUNT, 0, &w), 0);
    EXPECT_EQ(w.word(), 1);
    EXPECT_EQ(state().old_firmware(), old);
    if (old) {
      EXPECT_EQ(state().enquiry_copy[3], 2);  // the 8-LD enquiry's channel count
    }
  }
}

// Logical drives 32-39 have bits of their own in the background-initialisation bitmap.
TEST_F(SequenceTest, AbortingACheckReadsTheBitOfItsOwnLogicalDrive) {
  use_file("large.json");
  state().old_firmware_flags[0] = 0;
  open_session();
  ASSERT_EQ(driver::control("start-bgi 0 33").rfind("ok", 0), 0u);
  // Drive 33 is the telling one: folded into 32 bits it would read bit 1, which is clear, and its
  // background initialisation would be missed. 1 is the drive it could be mistaken for, and 39
  // shares its upper word. Neither has anything to abort, so both fail with 1 and put the flag
  // back to 0.
  for (int32_t ld : {33, 1, 39}) {
    EXPECT_EQ(run_status(RQ_ABORT_CHECK, ld, nullptr), ld == 33 ? 0 : 1) << ld;
    EXPECT_EQ(state().aborted_bginit, ld == 33 ? 1 : 0) << ld;
    if (ld == 33) {
      EXPECT_EQ(driver::logical_drive(0, 33)->operation, "none");
    }
  }
  ASSERT_TRUE(driver::fail_opcode(0, OP_EXTENDED_INFO, INFO_BGI_BITMAP, 1, 1));
  run_status(RQ_ABORT_CHECK, 1, nullptr);
  // The loop left the flag at 0, so this request set it: when the bitmap cannot be read, the abort
  // is treated as one of a background initialisation.
  EXPECT_EQ(state().aborted_bginit, 1);
}

TEST_F(SequenceTest, ReconstructionRecordsOfEverySubRequestInBothForms) {
  struct Row {
    int32_t sub, extra2;
    std::vector<uint8_t> d;
    std::vector<std::pair<size_t, uint8_t>> record;  // the 40-byte record's non-zero bytes
    int self_caused;
  };
  // Byte 1 is the logical drive, 4 here. Byte 35 is a power of two made from the first data byte:
  // 3 gives 1 << 2 = 4, and 5 gives 1 << 4 = 16. Byte 36 is the second extra, or 0xFF for
  // sub-request 0. Sub-requests 2 and 3 add a drive count at byte 2 and the drives from byte 3,
  // and only they mark the change as the console's own. Sub-request 4 sets byte 0 alone, and an
  // unknown one sends an empty record.
  const Row rows[] = {
      {0, 0, {3}, {{1, 4}, {35, 4}, {36, 0xFF}}, 0},
      {1, 5, {5}, {{1, 4}, {35, 16}, {36, 5}}, 0},
      {2, 5, {2, 0x21}, {{0, 2}, {1, 4}, {2, 1}, {3, 0x21}, {35, 2}, {36, 5}}, 1},
      {3, 5, {3, 2, 0x12, 0x13}, {{0, 1}, {1, 4}, {2, 2}, {3, 0x12}, {4, 0x13}, {35, 4}, {36, 5}}, 1},
      {4, 0, {}, {{0, 3}}, 0},
      {9, 0, {1, 2, 3}, {}, 0},
  };
  std::vector<uint8_t> sent;
  for (bool old : {false, true}) {
    adapter_file(old ? "old-firmware.json" : "default.json", old);
    go_remote();
    remote().answers[OP_START_RECONSTRUCT] = [&sent](const KestRCall&, uint32_t& length, std::span<uint8_t> b) {
      sent.assign(b.begin(), b.begin() + length);
      return KR_SUCCESS;
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::to_string(row.sub) + (old ? " 8-LD" : " 40-LD"));
      state().self_caused_change = 0;
      REQUEST_CONTEXT ctx;
      std::copy(row.d.begin(), row.d.end(), ctx.own_bytes(row.d.size()).begin());
      EXPECT_EQ(run_status(RQ_RECONSTRUCT, 4, &ctx, row.sub, row.extra2), 0);
      std::array<uint8_t, RECON_RECORD_SIZE> expected{};
      for (auto [at, v] : row.record) expected[at] = v;
      EXPECT_EQ(rl().sequences.recon_record(), expected);
      // The context gets a pointer into the record that the sequences object keeps, not a copy, so
      // the next reconstruction request changes what it points to.
      EXPECT_EQ(ctx.word6, rl().sequences.recon_record().data());
      EXPECT_EQ(state().self_caused_change, row.self_caused);
      if (old) {
        // The 16-byte form: drives at 3-10, stripe at 11, level at 12.
        ASSERT_EQ(sent.size(), RECON_RECORD_SHORT);
        // The first 11 bytes are the same in both forms and leave room for eight drives, at 3 to
        // 10. The long form holds 32, so stripe and level lie further back there and have to be
        // moved.
        EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 11),
                  std::vector<uint8_t>(expected.begin(), expected.begin() + 11));
        EXPECT_EQ(sent[11], expected[35]);
        EXPECT_EQ(sent[12], expected[36]);
      } else {
        EXPECT_EQ(sent, std::vector<uint8_t>(expected.begin(), expected.end()));
      }
    }
  }
  // A count beyond the record's 32 drive bytes is cut to what the data and the record hold.
  REQUEST_CONTEXT big;
  // The data claims 200 drives but holds 58, and the record has room for 32 at bytes 3 to 34. The
  // smallest of the three wins, so byte 34 receives d[33], which is 33.
  auto d = big.own_bytes(60);
  d[0] = 1, d[1] = 200;
  for (size_t i = 2; i < 60; ++i) d[i] = static_cast<uint8_t>(i);
  state().old_firmware_flags[0] = 0;
  EXPECT_EQ(run_status(RQ_RECONSTRUCT, 4, &big, 3, 1), 0);
  EXPECT_EQ(rl().sequences.recon_record()[2], 32);
  EXPECT_EQ(rl().sequences.recon_record()[34], 33);
  EXPECT_EQ(rl().sequences.recon_record()[35], 1);  // the stripe byte is not overrun
  // A failure restores the record that was there and clears the flag.
  const auto before = rl().sequences.recon_record();
  remote().answers[OP_START_RECONSTRUCT] = [](const KestRCall&, uint32_t& length, std::span<uint8_t>) {
    length = 0;
    return uint32_t{1};
  };
  REQUEST_CONTEXT small;
  small.own_bytes(2)[1] = 0x30;
  EXPECT_EQ(run_status(RQ_RECONSTRUCT, 4, &small, 2, 1), 1);
  // The record describes the last reconstruction the adapter accepted, so a refused one must not
  // leave its own bytes in it.
  EXPECT_EQ(rl().sequences.recon_record(), before);
  EXPECT_EQ(state().self_caused_change, 0);
}

TEST_F(SequenceTest, ChannelCountWithPredictiveFlagsAndTheSenseLog) {
  REQUEST_PUMP_DEVICE* pump = nullptr;
  for (const char* file : {"default.json", "old-firmware.json", "large.json"}) {
    SCOPED_TRACE(file);
    const bool old = std::string(file) == "old-firmware.json";
    adapter_file(file, old);
    REQUEST_PUMP_DEVICE p(queue(), rl().notify, shell, rl().callbacks);
    // The device lives for one round of the loop only, so this pointer must not be used after it.
    pump = &p;
    ASSERT_TRUE(driver::set_predictive(0, 0, 1, true));
    // All four words start non-zero, so the zeros expected below show that the request also clears
    // the words of channels the adapter does not have.
    state().predictive_flags = {0xFF, 0xFF, 0xFF, 0xFF};
    REQUEST_CONTEXT ctx;
    ctx.own_bytes(2);
    EXPECT_EQ(run_status(RQ_CHANNEL_COUNT, 0, &ctx), 0);
    const uint8_t channels = std::string(file) == "large.json" ? 4 : 2;
    EXPECT_EQ(ctx.data[0], channels);
    EXPECT_EQ(ctx.data[1], channels);
    EXPECT_EQ(state().predictive_flags, (std::array<uint32_t, 4>{1u << 2, 0, 0, 0}));
    NOTIFY_RECORD r;
    EXPECT_EQ(pump->notifications().notify_pop(r), NOTIFY_PREDICTIVE_FLAGS);
  }
  adapter_file("default.json", false);
  ASSERT_TRUE(driver::fail_opcode(0, OP_EXTENDED, EXT_PRODUCT_INFO, 1, 1));
  REQUEST_CONTEXT ctx;
  ctx.own_bytes(2);
  // The request reports the failure, yet the first byte still holds a channel count.
  EXPECT_NE(run_status(RQ_CHANNEL_COUNT, 0, &ctx), 0);
  EXPECT_EQ(ctx.data[0], 2);
}

TEST_F(SequenceTest, EnclosureRecordsOfEveryProcessorKind) {
  adapter_file("default.json", false);
  REQUEST_CONTEXT ctx;
  // A view into the context's own bytes. The context is reused for each request below, so every
  // result can be read through r.
  auto r = ctx.own_bytes(ENCLOSURE_RECORD_SIZE);
  // SAF-TE (kind 2): configuration and status pages.
  EXPECT_EQ(run_status(RQ_ENCLOSURE_RECORD, 0x06, &ctx), 0);
  EXPECT_EQ(r[0], 2);  // two fans
  EXPECT_EQ(r[1], 2);  // two power supplies
  // Not a processor: 255 without an enclosure command.
  state().notify_state = NOTIFY_BUSY;  // no polls, whose enclosure watching reads pages too
  driver::clear_packet_log();
  EXPECT_EQ(run_status(RQ_ENCLOSURE_RECORD, 0x00, &ctx), 255);
  for (const auto& p : sent()) EXPECT_TRUE(p.opcode != OP_PASSTHRU || p.cdb[0] == 0x12) << "only the inquiry";
  adapter(k40, false);
  // The older processor (kind 1): fixed counts and bits of its status page.
  std::fill(r.begin(), r.end(), uint8_t{0xEE});
  // The 0xEE filled in before shows which bytes the request writes: the first five and some from
  // 100 on, but not 105.
  run(RQ_ENCLOSURE_RECORD, 0x17, &ctx);  // filled whatever the last page read answered
  EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 5), (std::vector<uint8_t>{2, 3, 0, 0, 0}));
  EXPECT_LE(r[100], 1);
  EXPECT_TRUE(r[102] == 0 || r[102] == 16);
  EXPECT_EQ(r[105], 0xEE);
  // Kind 3: the one temperature reading copied to every sensor byte, within the record.
  EXPECT_EQ(run_status(RQ_ENCLOSURE_RECORD, 0x16, &ctx), 0);
  go_remote();
  std::array<uint8_t, 5> counts{};  // fans, supplies, slots, -, sensors
  // Makes the handler for either page. The counts are captured by reference, so the handlers
  // installed once below follow later changes to the array.
  auto page = [&counts](bool configuration) {
    return [&counts, configuration](const KestRCall&, uint32_t& length, std::span<uint8_t> b) {
      std::fill(b.begin(), b.end(), uint8_t{0});
      if (configuration) std::copy(counts.begin(), counts.end(), b.begin());
      if (!configuration) b[3] = 30;  // the reading: record byte 103 with one fan, one supply and no slot
      length = 100;
      return KR_SUCCESS;
    };
  };
  remote().answers[SRV_ENCL_CONFIG_BUFFER] = page(true);
  remote().answers[SRV_ENCL_STATUS_BUFFER] = page(false);
  // One fan, one supply, no slots and two sensors: the reading of 30 appears as 40, ten more, in
  // one byte per sensor, and the byte after them stays 0.
  counts = {1, 1, 0, 0, 2};
  EXPECT_EQ(run_status(RQ_ENCLOSURE_RECORD, 0x16, &ctx), 0);
  EXPECT_EQ(r[104], 40);
  EXPECT_EQ(r[105], 40);
  EXPECT_EQ(r[106], 0);
  // Counts from the device that point far beyond the record: nothing is written outside it.
  counts = {40, 40, 40, 0, 200};
  std::fill(r.begin(), r.end(), uint8_t{0});
  // Counts that do not fit are not an error: the request still succeeds, the status page is stored
  // as it came, and the copies for the sensors are left out.
  EXPECT_EQ(run_status(RQ_ENCLOSURE_RECORD, 0x16, &ctx), 0);
  for (size_t i = 100; i < ENCLOSURE_RECORD_SIZE; ++i) EXPECT_EQ(r[i], i == 103 ? 30 : 0) << i;  // the page only
}

}  // namespace
}  // namespace kest::console
