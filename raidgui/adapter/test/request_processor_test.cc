// The pass's session requests, the notify poll and every kind of its reply, the lost connection, suspension and the
// worker failures shown on the GUI thread.
#include "raidgui/adapter/request_processor.h"

#include <gtest/gtest.h>

#include "raidgui/adapter/test/request_fixture.h"

namespace kest::console {
namespace {

using testing::Call;
using testing::Calls;
using testing::ProcessExit;
using testing::RequestTest;
using testing::ScriptedLeg;

// Tests script the remote server's answers by opcode, run passes by hand and look at what comes
// out: records in the pump's queue, completion calls, boxes and the state. The pump is here for
// its notification queue; no kit is made.
class ProcessorTest : public RequestTest {
 protected:
  // The remote server answers the next polls with this reply (status 0, 20 bytes).
  void answer_polls(uint32_t kind, uint32_t v1 = 0, uint32_t v2 = 0, uint32_t v3 = 0, uint32_t v4 = 0) {
    // The values are captured by copy, because the answer runs long after this call returns. It
    // stays in place for each later poll until another answer replaces it. The reply is five
    // little-endian words: the kind, then v1 to v4.
    remote().answers[SRV_NOTIFY_POLL] = [=](const KestRCall&, uint32_t& length, std::span<uint8_t> buffer) {
      const uint32_t words[] = {kind, v1, v2, v3, v4};
      for (size_t i = 0; i < 5; ++i) wire::put_le32(&buffer[4 * i], words[i]);
      length = NOTIFY_REPLY::kSize;
      return KR_SUCCESS;
    };
  }
  // Scripts a reply with a status and no data. Opcodes without a script still reach the local
  // server.
  void answer_status(uint8_t opcode, uint32_t status) {
    remote().answers[opcode] = [status](const KestRCall&, uint32_t& length, std::span<uint8_t>) {
      length = 0;
      return status;
    };
  }
  // A remote session whose first (baseline) poll is behind it, with the pump's queue to post to.
  void remote_session() {
    // The order matters: the road must be remote before the session opens, or the open would go to
    // the local machine. The record of carried calls is cleared last, so a test's counts start
    // after the open and its first poll.
    use_adapter("default.json", false);
    go_remote();
    open_session();
    pump_ = std::make_unique<REQUEST_PUMP_DEVICE>(queue(), rl().notify, shell, rl().callbacks);
    remote().carried.clear();
  }
  // Draining the queue means that a second call returns just what was posted since the first.
  // Tests also call it to throw old records away.
  std::vector<NOTIFY_RECORD> posted() {
    std::vector<NOTIFY_RECORD> out;
    NOTIFY_RECORD r;
    while (pump_->notifications().notify_pop(r)) out.push_back(r);
    return out;
  }
  // A posted record leaves the state busy, and a busy state sends no poll. Setting it to idle
  // stands in for the handler that would have finished with the record.
  void pass() {
    state().notify_state = NOTIFY_IDLE;
    queue().process_requests();
  }
  // The pump holds references into the request layer, which the base class destroys.
  void TearDown() override {
    pump_.reset();
    RequestTest::TearDown();
  }
  std::unique_ptr<REQUEST_PUMP_DEVICE> pump_;
};

// ---- Sessions ----

TEST_F(ProcessorTest, OpenSessionLocallyForFullAccessAndViewOnly) {
  use_adapter("default.json", false);
  open_session();
  // The access mode picks the session id: 0 for full access, 1 for view only.
  EXPECT_EQ(queue().session_id, 0u);
  EXPECT_NE(layer().server().session(0), nullptr);
  Calls close;
  // The request completes inside queue_request, so its status can be checked without running a
  // pass.
  queue().queue_request(RQ_CLOSE_SESSION, 0, close.callback(), nullptr);
  EXPECT_EQ(close.statuses(), std::vector<int32_t>{0});
  state().access_mode = ACCESS_VIEW_ONLY;
  open_session();
  EXPECT_EQ(queue().session_id, 1u);
  EXPECT_NE(layer().server().session(1), nullptr);
}

TEST_F(ProcessorTest, FullAccessTakenOffersViewOnly) {
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    use_adapter("default.json", false);
    // The Yes round leaves an open view-only session behind, so both fields are put back before
    // the No round.
    state().session_open = 0;
    state().access_mode = ACCESS_FULL;
    // The base class's function is named in full because RequestTest has its own open_session.
    // This one takes session 0 on the server and leaves the request layer's state alone, as a
    // second console would.
    ASSERT_EQ(SimTest::open_session(0), 0u);  // another console holds full access
    shown.clear();
    answers = {answer};
    Calls c;
    queue().queue_request(RQ_OPEN_SESSION, 0, c.callback(), server_name());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, text(TEXT_VIEW_ONLY_QUESTION));
    EXPECT_EQ(shown[0].caption, text(TEXT_VIEW_ONLY_CAPTION));
    EXPECT_EQ(shown[0].type, MB_ICONQUESTION | MB_YESNO);
    if (answer == IDYES) {
      // The refused first open is not reported: the completion function runs once, with the result
      // of the view-only open that followed.
      EXPECT_EQ(c.statuses(), std::vector<int32_t>{0});
      EXPECT_EQ(state().access_mode, ACCESS_VIEW_ONLY);
      EXPECT_EQ(state().session_open, 1);
      EXPECT_EQ(queue().session_id, 1u);
    } else {
      // After No the refusal itself is the result, and the access mode stays as it was.
      EXPECT_EQ(c.statuses(), std::vector<int32_t>{static_cast<int32_t>(KR_FULL_ACCESS_TAKEN)});
      EXPECT_EQ(state().access_mode, ACCESS_FULL);
      EXPECT_EQ(state().session_open, 0);
    }
  }
}

TEST_F(ProcessorTest, OverTcpTheOpenCarriesTheServerNameAndTakesTheViewOnlyId) {
  use_adapter("default.json", false);
  go_remote(true);
  state().access_mode = ACCESS_VIEW_ONLY;
  open_session();
  ASSERT_EQ(remote().count(SRV_OPEN_SESSION), 1u);
  const ScriptedLeg::Carried& open = remote().carried[0];
  EXPECT_EQ(open.call.code, KestRCall::make_code(SRV_OPEN_SESSION, 0));
  EXPECT_EQ(open.call.p1, 1u);
  // The context holds 64 bytes, but the length sent stops after the terminator: 12 characters and
  // one zero byte.
  EXPECT_EQ(open.length_in, 13u);  // "kestsim-host" and its terminator
  EXPECT_EQ(open.call.transfer_length, 13u);
  EXPECT_EQ(std::string(open.sent.begin(), open.sent.end() - 1), "kestsim-host");
  EXPECT_EQ(queue().session_id, 1u);
  // Over RPC the open is the local form: a 4-byte answer, nothing sent.
  state().session_open = 0;
  // The server still holds the view-only session of the first half. It is ended here so that id 1
  // is free for the open over RPC.
  layer().server().end_sessions();
  go_remote(false);
  remote().carried.clear();
  open_session();
  EXPECT_EQ(remote().carried[0].length_in, 0u);
  EXPECT_EQ(remote().carried[0].call.transfer_length, 4u);
}

// ---- The poll ----

TEST_F(ProcessorTest, ABusyNotifyStateSendsKeepAlivesButNoPollsAndPrimeSendsTheFirst) {
  remote_session();
  state().notify_state = NOTIFY_BUSY;
  queue().process_requests();
  queue().process_requests();
  EXPECT_EQ(remote().count(SRV_KEEP_ALIVE), 2u);
  EXPECT_EQ(remote().count(SRV_NOTIFY_POLL), 0u);
  // If this answer were looked at, a drive record would be posted, and the empty queue below would
  // show the difference.
  answer_polls(NOTIFY_DRIVE, 1, 2, 3, 4);  // the prime poll's answer is not looked at
  state().notify_state = NOTIFY_PRIME;
  queue().process_requests();
  ASSERT_EQ(remote().count(SRV_NOTIFY_POLL), 1u);
  EXPECT_EQ(remote().carried.back().call.p1, 0u);
  EXPECT_EQ(state().notify_state, NOTIFY_BUSY);
  EXPECT_TRUE(posted().empty());
  // Priming sends one poll and goes back to busy, so this pass adds no second one.
  queue().process_requests();
  EXPECT_EQ(remote().count(SRV_NOTIFY_POLL), 1u);
}

TEST_F(ProcessorTest, EveryReplyKindDoesItsPart) {
  remote_session();
  const std::string enclosure_line = helpers().language().format(TEXT_ENCLOSURE, 3);
  // One scripted reply, the records it must post and the state it must leave. A posted record
  // leaves the state busy until it is handled; a reply that posts nothing leaves it idle, so the
  // next pass polls again.
  struct Row {
    std::array<uint32_t, 5> reply;
    std::vector<NOTIFY_RECORD> records;
    uint8_t notify_state;
  };
  // A drive reply passes on its first two values, channel and target, and drops the other two: 1,
  // 3, 3, 4 becomes a record with 1 and 3. The enclosure line takes its number from the fourth
  // value, here 3. The rejected target 16 and logical drive 40 are each one past the last valid
  // number.
  const Row rows[] = {
      {{NOTIFY_DRIVE, 1, 3, 3, 4}, {{NOTIFY_DRIVE_STATE, 1, 3, 0, 0, 1}}, NOTIFY_BUSY},
      {{NOTIFY_DRIVE, 0, 0, 0, 0}, {{NOTIFY_DRIVE_STATE, 0, 0, 0, 0, 1}}, NOTIFY_BUSY},
      {{NOTIFY_LD_BIT, 5, 9, 0, 0}, {{NOTIFY_RECONSTRUCTED, 5, 9, 0, 0, 1}}, NOTIFY_BUSY},
      {{NOTIFY_PREDICTIVE, 0, 0, 0, 0}, {{NOTIFY_PREDICTIVE_FLAGS, 0, 0, 0, 0, 0}}, NOTIFY_BUSY},
      {{NOTIFY_ENCLOSURE, 1, 0, 0, 3}, {}, NOTIFY_IDLE},
      {{NOTIFY_BATTERY, 0x02, 0, 0, 0}, {}, NOTIFY_IDLE},
      {{99, 1, 2, 3, 4}, {}, NOTIFY_IDLE},
      // Outside input out of range: ignored.
      {{NOTIFY_DRIVE, 4, 0, 0, 0}, {}, NOTIFY_IDLE},
      {{NOTIFY_DRIVE, 0, 16, 0, 0}, {}, NOTIFY_IDLE},
      {{NOTIFY_LD_BIT, 40, 0, 0, 0}, {}, NOTIFY_IDLE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply[0]);
    answer_polls(row.reply[0], row.reply[1], row.reply[2], row.reply[3], row.reply[4]);
    pass();
    // Reading the queue also empties it, so no row sees the records of the row before.
    EXPECT_EQ(posted(), row.records);
    EXPECT_EQ(state().notify_state, row.notify_state);
    EXPECT_EQ(state().poll_failures, 0);
  }
  // The enclosure and the battery each wrote their line.
  const std::string log = log_text();
  EXPECT_NE(log.find(enclosure_line), std::string::npos);
  EXPECT_NE(log.find(text(TEXT_BATTERY) + text(TEXT_BATTERY_LOW)), std::string::npos);
}

TEST_F(ProcessorTest, TheConsolesOwnDriveChangeIsSwallowedOnce) {
  remote_session();
  state().self_caused_change = 1;
  answer_polls(NOTIFY_DRIVE, 1, 3, 3, 4);
  pass();
  // The first report uses up the mark and posts nothing, and the state stays idle so that polling
  // goes on. The same reply on the next pass is then taken as news and posted.
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(state().self_caused_change, 0);
  EXPECT_EQ(state().notify_state, NOTIFY_IDLE);
  pass();
  EXPECT_EQ(posted().size(), 1u);
  // The mark covers a logical drive report in the same way as a drive report.
  state().self_caused_change = 1;
  answer_polls(NOTIFY_LD_BIT, 2, 0);
  pass();
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(state().self_caused_change, 0);
}

TEST_F(ProcessorTest, AJobsEndReachesTheSlotItNamesAndNothingElse) {
  remote_session();
  Calls job;
  // Fills a slot by hand as if its job were running. The parameter is the slot number, so a
  // completion call shows which slot it came from.
  auto busy = [&](int slot, int32_t kind, bool callback) {
    REQUEST_ENTRY& e = queue().slots[size_t(slot)];
    e.kind = kind | REQUEST_BUSY;
    e.param = slot;
    e.callback = callback ? job.callback() : REQUEST_CALLBACK();
  };
  busy(3, RQ_FORMAT, true);
  busy(4, RQ_TAPE_REWIND, true);
  // The reply names slot 3 with result 7. Any failure reaches the completion function as 1, so the
  // 7 itself is not passed on, while the result 0 below stays 0.
  answer_polls(NOTIFY_JOB_DONE, 3, 7);
  pass();
  ASSERT_EQ(job.calls.size(), 1u);
  EXPECT_EQ(job.calls[0].status, 1);
  EXPECT_EQ(job.calls[0].param, 3);
  EXPECT_EQ(queue().slots[3].kind, 0);
  EXPECT_EQ(state().notify_state, NOTIFY_IDLE);
  answer_polls(NOTIFY_JOB_DONE, 4, 0);
  pass();
  EXPECT_EQ(job.statuses(), (std::vector<int32_t>{1, 0}));
  // A slot out of range, free, not a job or without a completion function: ignored.
  busy(5, RQ_FLUSH_CACHE, true);
  busy(6, RQ_FORMAT, false);
  // 64 is past the last slot, and 0xFFFFFFFF would be index -1 if read as a signed number. Slot 2
  // is free, slot 5 holds a request that is not a job, and slot 6 has no completion function.
  for (uint32_t slot : {64u, 0xFFFFFFFFu, 2u, 5u, 6u}) {
    answer_polls(NOTIFY_JOB_DONE, slot, 0);
    pass();
  }
  EXPECT_EQ(job.calls.size(), 2u);
  EXPECT_EQ(queue().slots[5].kind, RQ_FLUSH_CACHE | REQUEST_BUSY);
  EXPECT_EQ(queue().slots[6].kind, RQ_FORMAT | REQUEST_BUSY);
}

TEST_F(ProcessorTest, PredictiveFlagsFromTheReplyTakeThreeAnsweredWordsAndAZeroFourth) {
  remote_session();
  ASSERT_TRUE(driver::set_predictive(0, 1, 2, true));
  // The fourth word starts with a value that is not zero, so the 0 expected later proves that it
  // was written.
  state().predictive_flags = {0, 0, 0, 0xDEAD};
  answer_polls(NOTIFY_PREDICTIVE);
  pass();
  // Each channel has one word with two bits per target, so target 2 on channel 1 is bit 4 of word
  // 1.
  EXPECT_EQ(state().predictive_flags[1], 1u << 4);
  EXPECT_EQ(state().predictive_flags[3], 0u);
  // A failed read leaves the flags and posts nothing.
  answer_status(SRV_PREDICTIVE_FLAGS, 1);
  // Drops the record posted by the successful read, so that the empty queue below speaks for the
  // failed one.
  posted();
  pass();
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(state().notify_state, NOTIFY_IDLE);
}

TEST_F(ProcessorTest, BackgroundInitialisationIsCheckedAfterAnEmptyOrFailedPollOnly) {
  remote_session();
  rl().bginit.attach(shell);
  auto bgi_reads = [&] {
    size_t n = 0;
    // The same opcode can ask for other information, so p1 must match as well.
    for (const auto& c : remote().carried) n += c.call.opcode() == OP_EXTENDED_INFO && c.call.p1 == INFO_BGI_STATES;
    return n;
  };
  pass();  // the local server has nothing to report: 156
  EXPECT_EQ(bgi_reads(), 1u);
  Calls job;
  // A finished job gives the poll a real reply to handle, and the count of reads must then stay at
  // 1.
  queue().slots[2].kind = RQ_FORMAT | REQUEST_BUSY;
  queue().slots[2].callback = job.callback();
  answer_polls(NOTIFY_JOB_DONE, 2, 0);
  pass();
  EXPECT_EQ(bgi_reads(), 1u);
  answer_status(SRV_NOTIFY_POLL, 1);
  pass();
  EXPECT_EQ(bgi_reads(), 2u);
}

TEST_F(ProcessorTest, ALostConnectionShowsMessage100AndTheNextPassEndsTheConsole) {
  remote_session();
  // These flags become the exit code of the console, which is checked where the exit is caught.
  state().exit_flags = EXIT_CONFIG_WRITTEN;
  // A failed poll whose version probe answers: a passing problem.
  answer_status(SRV_NOTIFY_POLL, KR_HOST_FAILURE);
  pass();
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(state().poll_failures, 0);
  // Both fail: message 100, and the console ends at the next pass even though the server answers again.
  answer_status(SRV_VERSION, KR_HOST_FAILURE);
  pass();
  ASSERT_EQ(shown.size(), 1u);
  // The text of a message is looked up under its number plus one.
  EXPECT_EQ(shown[0].text, text(MESSAGE_SERVER_SILENT + 1));
  // The mask keeps the icon bits of the box type and leaves the buttons out of the comparison.
  EXPECT_EQ(shown[0].type & 0xF0, MB_ICONINFORMATION);
  EXPECT_EQ(state().poll_failures, POLL_FAILURES_LOST);
  // With the scripts gone the local server answers again, but the decision taken by the last pass
  // stands.
  remote().answers.clear();
  try {
    // The test shell throws ProcessExit in place of ending the process, so the exit can be caught
    // and its code read. If the pass returned normally, FAIL would end the test here.
    queue().process_requests();
    FAIL() << "the console did not end";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, static_cast<int>(EXIT_CONFIG_WRITTEN));
  }
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].text, text(TEXT_CONNECTION_LOST));
  EXPECT_EQ(shown[1].caption, text(TEXT_CONNECTION_LOST_CAPTION));
  EXPECT_EQ(shown[1].type, MB_ICONSTOP | MB_SYSTEMMODAL | MB_OK);
  EXPECT_EQ(state().connection_lost, 1);
  EXPECT_EQ(shell.single_instance_closed, 1);
  EXPECT_EQ(layer().server().full_access_handle(), nullptr);
  // The session is not closed, and later passes do nothing.
  EXPECT_EQ(remote().count(SRV_CLOSE_SESSION), 0u);
  remote().carried.clear();
  queue().process_requests();
  EXPECT_TRUE(remote().carried.empty());
}

TEST_F(ProcessorTest, WhileSuspendedNothingIsSentButThePowerNotice) {
  remote_session();
  state().suspended = 1;
  Calls c;
  REQUEST_CONTEXT w;
  w.own_bytes(4);
  queue().queue_request(RQ_SERVER_VERSION, 0, c.callback(), &w);
  EXPECT_TRUE(c.calls.empty());  // the pass did nothing; the request waits
  uint32_t length = 0;
  std::array<uint8_t, 4> buffer{1, 2, 3, 4};
  // The call is refused before it reaches a road. The buffer keeps its bytes, and the flag for a
  // started initialisation stays clear because nothing was started.
  EXPECT_EQ(rl().router.route_call({KestRCall::make_code(OP_START_INIT, 0), 0, 0, 0, 0}, length, buffer),
            KR_HOST_FAILURE);
  EXPECT_EQ(buffer, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(state().exit_flags & EXIT_INIT_STARTED, 0u);
  EXPECT_EQ(queue().notify_power_state(1), 0u);
  // The power notice is the one call carried since the session was set up; neither the waiting
  // request nor the refused call got through.
  ASSERT_EQ(remote().carried.size(), 1u);
  EXPECT_EQ(remote().carried[0].call.code, KestRCall::make_code(SRV_POWER_STATE, 0));
  EXPECT_EQ(remote().carried[0].call.p2, 1u);
  state().suspended = 0;
  // The request queued during the suspension kept its slot, and this first pass afterwards
  // completes it.
  queue().process_requests();
  EXPECT_EQ(c.statuses(), std::vector<int32_t>{0});
}

TEST_F(ProcessorTest, WorkerFailuresAreShownOnTheNextPass) {
  use_adapter("default.json", false);
  // The report is made outside a pass and its text is kept; the box appears when the next pass
  // runs.
  layer().hooks().report_worker_error("Thread Error");
  queue().process_requests();
  EXPECT_EQ(testing::boxes(), std::vector<std::string>{"Thread Error"});
}

// ---- Against the simulated adapter through the local server ----

TEST_F(ProcessorTest, AFailedDriveIsPostedAndTheConsolesOwnFailIsNot) {
  use_adapter("default.json", false);
  REQUEST_PUMP_DEVICE pump(queue(), rl().notify, shell, rl().callbacks);
  open_session();  // its poll took the baseline
  ASSERT_TRUE(driver::fail_drive(0, 0, 2));
  // The model clock has to move on before the poll can find the failed drive.
  driver::advance(1);
  queue().process_requests();
  NOTIFY_RECORD r;
  ASSERT_EQ(pump.notifications().notify_pop(r), NOTIFY_DRIVE_STATE);
  EXPECT_EQ(r, (NOTIFY_RECORD{NOTIFY_DRIVE_STATE, 0, 2, 0, 0, 1}));
  // The console fails a drive itself: the change it causes is not posted back.
  state().notify_state = NOTIFY_IDLE;
  // The parameter packs channel and target in four bits each: 0x11 is channel 1, target 1.
  EXPECT_EQ(run_status(RQ_DRIVE_FAILED, 0x11, nullptr), 0);
  EXPECT_EQ(driver::drive(0, 1, 1)->state, "failed");
  // Several polls are forced, so a report of the console's own change that arrives late would
  // still be caught.
  for (int i = 0; i < 3; ++i) {
    driver::advance(1);
    state().notify_state = NOTIFY_IDLE;
    queue().process_requests();
  }
  EXPECT_EQ(pump.notifications().size(), 0u);
  EXPECT_EQ(state().self_caused_change, 0);
}

TEST_F(ProcessorTest, AFormatKeepsItsSlotUntilThePollReportsItsEnd) {
  use_adapter("default.json", false);
  open_session();
  Calls done;
  const int slot = queue().queue_request(RQ_FORMAT, 0x12, done.callback(), nullptr);
  ASSERT_GE(slot, 0);
  // The busy bit marks a request whose job has started. The slot stays taken and the completion
  // function waits for a poll to report the end.
  EXPECT_EQ(queue().slots[size_t(slot)].kind, RQ_FORMAT | REQUEST_BUSY);
  EXPECT_TRUE(done.calls.empty());
  // While the views are rebuilt a new format waits in its slot.
  state().views_ready = 0;
  Calls held;
  const int second = queue().queue_request(RQ_FORMAT, 0x13, held.callback(), nullptr);
  // Without the busy bit the request is queued but not started.
  EXPECT_EQ(queue().slots[size_t(second)].kind, RQ_FORMAT);
  // The waiting format is removed by hand, or it would start on the next pass once the views are
  // ready.
  queue().slots[size_t(second)] = {};
  state().views_ready = 1;
  // The worker has ended when this returns, but the completion function has not run yet; the pass
  // below does that when its poll learns of the end.
  finish_job(0, 1, 2);
  state().notify_state = NOTIFY_IDLE;
  queue().process_requests();
  EXPECT_EQ(done.statuses(), std::vector<int32_t>{0});
  EXPECT_EQ(queue().slots[size_t(slot)].kind, 0);
  // A start that fails frees the slot at once with 1.
  EXPECT_EQ(run_status(RQ_FORMAT, 0x45, nullptr), 1);  // channel 4: refused before any job starts
  // The finished, the removed and the refused format have each given their slot back.
  EXPECT_EQ(free_slots(), REQUEST_QUEUE::SLOTS);
}

}  // namespace
}  // namespace kest::console
