// The request queue and the pass: which slots run when, nested passes, submit_and_wait on the kit, the statuses and
// parameters the completion functions get, and the single-command kinds against both adapter kinds.
#include "raidgui/adapter/request_queue.h"

#include <gtest/gtest.h>

#include "raidgui/adapter/test/request_fixture.h"

namespace kest::console {
namespace {

using testing::Call;
using testing::Calls;
using testing::RequestTest;

// Puts a request straight into a slot (to arrange the order a pass finds them in).
void put(REQUEST_QUEUE& q, int slot, int32_t kind, Calls& calls, REQUEST_CONTEXT* context = nullptr,
         int32_t param = 0) {
  REQUEST_ENTRY& e = q.slots[static_cast<size_t>(slot)];
  e.kind = kind;
  e.param = param;
  e.callback = calls.callback();
  e.context = context;
}

using QueueTest = RequestTest;

TEST_F(QueueTest, AFullQueueAndAKindWithoutWorkAreRefusedAndStoreNothing) {
  use_adapter("default.json", false);
  Calls c;
  // No session: passes run nothing, so every request stays.
  for (int i = 0; i < REQUEST_QUEUE::SLOTS; ++i)
    ASSERT_EQ(queue().queue_request(RQ_START_INIT, i, c.callback(), nullptr), i);
  const auto before = queue().slots;
  EXPECT_EQ(queue().queue_request(RQ_START_INIT, 99, c.callback(), nullptr), -1);
  for (int i = 0; i < REQUEST_QUEUE::SLOTS; ++i) EXPECT_EQ(queue().slots[size_t(i)].param, before[size_t(i)].param);
  EXPECT_TRUE(c.calls.empty());

  REQUEST_QUEUE empty;
  for (int32_t kind : {0, 7, 25, 85, 95, -1})
    EXPECT_EQ(empty.queue_request(kind, 0, c.callback(), nullptr), -1) << kind;
  EXPECT_EQ(empty.queue_request(RQ_NO_WORK_63, 0, c.callback(), nullptr), 0);
}

TEST_F(QueueTest, WithoutASessionThePassStartsAtTheOpenSessionRequest) {
  use_adapter("default.json", false);
  Calls init, open, progress;
  REQUEST_CONTEXT word;
  word.own_bytes(4);
  put(queue(), 3, RQ_START_INIT, init, nullptr, 1);
  put(queue(), 5, RQ_OPEN_SESSION, open);
  put(queue(), 9, RQ_INIT_PROGRESS, progress, &word, 0);
  queue().process_requests();
  EXPECT_TRUE(init.calls.empty());
  EXPECT_EQ(queue().slots[3].kind, RQ_START_INIT);
  EXPECT_EQ(open.statuses(), std::vector<int32_t>{0});
  EXPECT_EQ(progress.calls.size(), 1u);
  EXPECT_EQ(state().session_open, 1);
  // The next pass has a session and runs the waiting one.
  queue().process_requests();
  EXPECT_EQ(init.calls.size(), 1u);
  EXPECT_EQ(free_slots(), REQUEST_QUEUE::SLOTS);
}

TEST_F(QueueTest, ACloseFoundBeforeTheOpenCompletesWithoutACommandAndEndsThePass) {
  use_adapter("default.json", false);
  go_remote();
  Calls close, open;
  put(queue(), 2, RQ_CLOSE_SESSION, close);
  put(queue(), 4, RQ_OPEN_SESSION, open, server_name());
  queue().process_requests();
  EXPECT_EQ(close.statuses(), std::vector<int32_t>{0});
  EXPECT_TRUE(open.calls.empty());
  EXPECT_EQ(remote().carried.size(), 0u);
  queue().process_requests();
  EXPECT_EQ(open.statuses(), std::vector<int32_t>{0});
  EXPECT_EQ(remote().count(SRV_CLOSE_SESSION), 0u);
}

TEST_F(QueueTest, ASuccessfulCloseDropsEveryRequestWithoutItsCompletionAndEndsItsWaiters) {
  use_adapter("default.json", false);
  open_session();
  Calls close, dropped;
  std::array<REQUEST_CONTEXT, 5> contexts;
  put(queue(), 0, RQ_CLOSE_SESSION, close);
  for (int i = 0; i < 5; ++i) {
    contexts[size_t(i)].own_bytes(4);
    contexts[size_t(i)].status = i % 2 ? REQUEST_PENDING : 0;
    put(queue(), 1 + i, RQ_INIT_PROGRESS, dropped, &contexts[size_t(i)]);
  }
  queue().slots[7].kind = RQ_FORMAT | REQUEST_BUSY;  // a running drive job
  state().current_adapter = 0;
  state().battery_adapter = 0;
  queue().process_requests();
  EXPECT_EQ(close.statuses(), std::vector<int32_t>{0});
  EXPECT_TRUE(dropped.calls.empty());
  EXPECT_EQ(free_slots(), REQUEST_QUEUE::SLOTS);
  EXPECT_EQ(state().session_open, 0);
  EXPECT_EQ(state().battery_adapter, NO_ADAPTER);
  // Waiters end with 255; a context nobody waits on is left as it was.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(contexts[size_t(i)].status, i % 2 ? 255 : 0) << i;
  EXPECT_EQ(layer().server().session(0), nullptr);
}

TEST_F(QueueTest, ADeferredKindWaitsAndTheNextPushRunsBothInSlotOrder) {
  use_adapter("default.json", false);
  open_session();
  std::vector<int32_t> order;
  Calls progress, start;
  progress.then = [&](int32_t, int32_t, REQUEST_CONTEXT*) { order.push_back(RQ_INIT_PROGRESS); };
  start.then = [&](int32_t, int32_t, REQUEST_CONTEXT*) { order.push_back(RQ_START_INIT); };
  REQUEST_CONTEXT word;
  word.own_bytes(4);
  EXPECT_EQ(queue().queue_request(RQ_INIT_PROGRESS, 2, progress.callback(), &word), 0);
  EXPECT_TRUE(progress.calls.empty());
  EXPECT_EQ(queue().slots[0].kind, RQ_INIT_PROGRESS);
  EXPECT_EQ(queue().queue_request(RQ_START_INIT, 2, start.callback(), nullptr), 1);
  EXPECT_EQ(order, (std::vector<int32_t>{RQ_INIT_PROGRESS, RQ_START_INIT}));
  EXPECT_EQ(free_slots(), REQUEST_QUEUE::SLOTS);
}

// Who frees a dropped request's context: a chain's heap context goes with its slot (the sanitizer build's leak check
// sees one left behind, a second delete as a double free); a waiter's stays its own, ended with 255; a request being
// run when the slots are dropped keeps its context for its completion, or frees it when it ends without one.
TEST(QueueDrop, AChainsContextIsFreedOnceAndAWaitersIsLeftAlone) {
  REQUEST_QUEUE q;  // no runner: nothing runs but what the test runs
  Calls dropped;
  REQUEST_CONTEXT waiter;
  waiter.status = REQUEST_PENDING;
  REQUEST_CONTEXT* chain = new_chain_context();
  chain->own_bytes(4);
  ASSERT_TRUE(chain->chain_owned);
  EXPECT_FALSE(waiter.chain_owned);
  ASSERT_EQ(q.queue_request(RQ_INIT_PROGRESS, 0, dropped.callback(), chain), 0);
  ASSERT_EQ(q.queue_request(RQ_CHECK_PROGRESS, 1, dropped.callback(), &waiter), 1);
  // Two requests being run: one completes after the drop (its completion function frees its context), one is kept
  // for the next pass but its slot is gone by then.
  ASSERT_EQ(q.queue_request(RQ_REBUILD_PROGRESS, 2, free_context, new_chain_context()), 2);
  ASSERT_EQ(q.queue_request(RQ_REBUILD_PROGRESS, 3, dropped.callback(), new_chain_context()), 3);
  {
    RUNNING_REQUEST completes(q, 2), kept(q, 3);
    q.drop_all();
    completes.complete(0);
    kept.keep();
  }
  EXPECT_TRUE(dropped.calls.empty());
  EXPECT_EQ(waiter.status, 255);
  for (const REQUEST_ENTRY& e : q.slots) EXPECT_EQ(e.kind, 0);
  // A completion that queues its context again and closes the session before it returns: the request still holds
  // the context during the drop, and the queue owned it by then, so it goes when the request ends.
  Calls requeue;
  requeue.then = [&](int32_t, int32_t, REQUEST_CONTEXT* c) {
    ASSERT_EQ(q.queue_request(RQ_REBUILD_PROGRESS, 4, dropped.callback(), c), 0);
    q.drop_all();
    EXPECT_TRUE(c->chain_owned);  // still there while the completion runs
  };
  ASSERT_EQ(q.queue_request(RQ_REBUILD_PROGRESS, 4, requeue.callback(), new_chain_context()), 0);
  {
    RUNNING_REQUEST again(q, 0);
    again.free_slot();
    again.complete(0);
  }
  EXPECT_EQ(requeue.calls.size(), 1u);
  EXPECT_TRUE(dropped.calls.empty());
  // A context queued again after the drop is the new slot's: a second drop frees it once more, only then.
  REQUEST_CONTEXT* next = new_chain_context();
  ASSERT_EQ(q.queue_request(RQ_INIT_PROGRESS, 0, dropped.callback(), next), 0);
  q.drop_all();
  q.drop_all();
  EXPECT_TRUE(dropped.calls.empty());
}

TEST_F(QueueTest, ACompletionThatQueuesANonDeferredKindStartsANestedPassWithItsOwnPoll) {
  use_adapter("default.json", false);
  go_remote();
  open_session();
  remote().carried.clear();
  REQUEST_CONTEXT rate, version;
  rate.own_bytes(4);
  version.own_bytes(4);
  Calls outer, inner;
  std::vector<std::string> events;
  inner.then = [&](int32_t, int32_t, REQUEST_CONTEXT*) { events.push_back("inner"); };
  outer.then = [&](int32_t, int32_t, REQUEST_CONTEXT*) {
    events.push_back("outer");
    queue().queue_request(RQ_SERVER_VERSION, 0, inner.callback(), &version);
    events.push_back("outer done");
  };
  queue().queue_request(RQ_GET_REBUILD_RATE, 0, outer.callback(), &rate);
  EXPECT_EQ(events, (std::vector<std::string>{"outer", "inner", "outer done"}));
  EXPECT_EQ(rate.word(), 30);
  EXPECT_EQ(version.word(), static_cast<int32_t>(LOCAL_SERVER_VERSION));
  // Both passes sent their keep-alive and poll.
  EXPECT_EQ(remote().count(SRV_KEEP_ALIVE), 2u);
  EXPECT_EQ(remote().count(SRV_NOTIFY_POLL), 2u);
}

// The statuses and parameters completion functions get where a kind does not pass the command's.
TEST_F(QueueTest, KindsThatPassTheirOwnStatusOrParameter) {
  struct Row {
    int32_t kind, param;
    size_t data;
    int32_t status, param_seen;
  };
  const Row rows[] = {
      {RQ_READ_VSIZE_MASK, 9, 8, 0, 1},    {RQ_WRITE_VSIZE_MASK, 9, 8, 0, 2}, {RQ_ABORT_INIT, 39, 0, 3, 39},
      {RQ_FLUSH_CACHE, 0, 0, 0, 0},        {RQ_STATISTICS, 0, 0, 0, 0},       {RQ_INQUIRY, 0x3F, 0, 0, 0x3F},
      {RQ_ADAPTER_PROPERTIES, 0, 0, 0, 0}, {RQ_CHANNEL_OFF, 9, 0, 0, 9},      {RQ_CHANNEL_ON, 9, 0, 0, 9},
      {RQ_CHANNEL_MODE, 9, 4, 0, 9},       {RQ_ALARM_QUERY, 0, 4, 0, 0},      {RQ_ALARM_SET_0, 0, 0, 0, 0},
      {RQ_ALARM_SET_1, 0, 0, 0, 0},        {RQ_ALARM_SILENCE, 0, 0, 0, 0},    {RQ_NO_WORK_AFTER, 5, 0, 0, 5},
      {RQ_CLEAR_LOG, 0, 0, 0, 0},
  };
  for (bool old : {false, true}) {
    use_adapter(old ? "old-firmware.json" : "default.json", old);
    state().session_open = 0;
    open_session();
    for (const Row& row : rows) {
      REQUEST_CONTEXT ctx;
      ctx.own_bytes(row.data);
      const Call c = run(row.kind, row.param, row.data ? &ctx : nullptr);
      EXPECT_EQ(c.status, row.status) << row.kind << (old ? " 8-LD" : " 40-LD");
      EXPECT_EQ(c.param, row.param_seen) << row.kind;
    }
    EXPECT_EQ(free_slots(), REQUEST_QUEUE::SLOTS);
  }
}

// One-command kinds: what reaches the adapter and the context, on both kinds.
TEST_F(QueueTest, OneCommandKindsOnBothAdapterKinds) {
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "8-LD" : "40-LD");
    use_adapter(old ? "old-firmware.json" : "default.json", old);
    state().session_open = 0;
    open_session();
    REQUEST_CONTEXT w;
    w.own_bytes(4);
    // Device type: a disk 0, a missing drive fails with 0 in the word.
    EXPECT_EQ(run_status(RQ_DEVICE_TYPE, 0x00, &w), 0);
    EXPECT_EQ(w.word(), 0);
    w.set_word(77);
    EXPECT_NE(run_status(RQ_DEVICE_TYPE, 0x0E, &w), 0);
    EXPECT_EQ(w.word(), 0);
    // Rebuild rate: read, set, read back.
    EXPECT_EQ(run_status(RQ_GET_REBUILD_RATE, 0, &w), 0);
    EXPECT_EQ(w.word(), 30);
    REQUEST_CONTEXT rate;
    rate.own_bytes(1)[0] = 55;
    EXPECT_EQ(run_status(RQ_SET_REBUILD_RATE, 0, &rate), 0);
    EXPECT_EQ(run_status(RQ_GET_REBUILD_RATE, 0, &w), 0);
    EXPECT_EQ(w.word(), 55);
    // Alarm: set 0 then the query answers 0; silence; a failed query leaves the preset 3.
    EXPECT_EQ(run_status(RQ_ALARM_SET_1, 0, nullptr), 0);
    EXPECT_EQ(run_status(RQ_ALARM_QUERY, 0, &w), 0);
    EXPECT_EQ(w.word(), 1);
    EXPECT_EQ(run_status(RQ_ALARM_SET_0, 0, nullptr), 0);
    EXPECT_EQ(run_status(RQ_ALARM_QUERY, 0, &w), 0);
    EXPECT_EQ(w.word(), 0);
    ASSERT_TRUE(driver::fail_opcode(0, OP_ALARM, -1, 1, 1));
    EXPECT_EQ(run_status(RQ_ALARM_QUERY, 0, &w), 0);
    EXPECT_EQ(w.word(), 3);
    // Channel information: eight characters and a terminator.
    REQUEST_CONTEXT info;
    info.own_bytes(9)[8] = 0xEE;
    EXPECT_EQ(run_status(RQ_CHANNEL_INFO, 0, &info), 0);
    EXPECT_EQ(info.data[8], 0);
    EXPECT_EQ(run_status(RQ_CHANNEL_INFO, 0, nullptr), 255);
    // Server version, battery byte, start of an initialisation (with its exit flag).
    EXPECT_EQ(run_status(RQ_SERVER_VERSION, 0, &w), 0);
    EXPECT_EQ(w.word(), static_cast<int32_t>(LOCAL_SERVER_VERSION));
    EXPECT_EQ(run_status(RQ_BATTERY_INFO, 0, &w), 0);
    ASSERT_TRUE(driver::fail_opcode(0, OP_BATTERY, -1, 1, 1));
    EXPECT_NE(run_status(RQ_BATTERY_INFO, 0, &w), 0);
    EXPECT_EQ(w.word(), -1);
    state().exit_flags = 0;
    EXPECT_EQ(run_status(RQ_START_INIT, 1, nullptr), 0);
    EXPECT_EQ(driver::logical_drive(0, 1)->operation, "init");
    EXPECT_EQ(state().exit_flags, EXIT_INIT_STARTED);
    // Enquiry3 copy: 40-LD only. Background-initialisation setting: the setting byte of the 41 answered.
    EXPECT_EQ(run_status(RQ_READ_ENQUIRY3, 0, nullptr) == 0, !old);
    REQUEST_CONTEXT setting;
    setting.own_bytes(1);
    setting.data[0] = 0xEE;
    EXPECT_EQ(run_status(RQ_BGI_SETTING, 0, &setting), 0);
    EXPECT_EQ(setting.data[0], 1);  // the setups leave automatic background initialisation on
    // Drive commands and the hot spare (the ready disk 1:2 of default, 1:3 of the old setup).
    const int32_t ready = old ? 0x13 : 0x12;
    EXPECT_EQ(run_status(RQ_DRIVE_PREPARE, ready, nullptr), 0);
    EXPECT_EQ(run_status(RQ_DRIVE_MODE2, ready, nullptr), 0);
    EXPECT_EQ(run_status(RQ_DRIVE_CMD76, ready, nullptr), 0);
    EXPECT_EQ(run_status(RQ_DRIVE_CMD6A, ready, nullptr), 0);
    const auto capacity = driver::drive(0, 1, ready & 15)->capacity;
    EXPECT_EQ(run_status(RQ_HOT_SPARE, ready, nullptr, static_cast<int32_t>(capacity), 0), 0);
    EXPECT_EQ(driver::drive(0, 1, ready & 15)->state, "hot-spare");
    // Windows disks: none on this machine.
    REQUEST_CONTEXT map;
    map.own_bytes(1972);
    EXPECT_EQ(run_status(RQ_DISK_MAP, 0, &map, 1), 0);
    REQUEST_CONTEXT big;
    big.own_bytes(512);
    EXPECT_EQ(run_status(RQ_INFO_0x12, 0, &big, 7), 0);
    EXPECT_EQ(free_slots(), REQUEST_QUEUE::SLOTS);
  }
}

TEST_F(QueueTest, AKindWithoutTheDataItNeedsFailsWithoutACommand) {
  use_adapter("default.json", false);
  open_session();
  state().notify_state = NOTIFY_BUSY;  // no polls: nothing may reach the adapter
  driver::clear_packet_log();
  REQUEST_CONTEXT small;
  small.own_bytes(2);
  for (int32_t kind : {RQ_DEVICE_TYPE, RQ_INIT_PROGRESS, RQ_GET_REBUILD_RATE, RQ_ALARM_QUERY, RQ_BATTERY_INFO, RQ_LOGIN,
                       RQ_DISK_MAP, RQ_INFO_0x12, RQ_READ_CONFIG40, RQ_WRITE_CONFIG40, RQ_DISK_CONFIG, RQ_LD_POLICIES,
                       RQ_DRIVE_SIZE, RQ_CHANNEL_INFO, RQ_ENCLOSURE_RECORD}) {
    EXPECT_EQ(run_status(kind, 0, &small), 255) << kind;
  }
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(free_slots(), REQUEST_QUEUE::SLOTS);
}

// ---- submit_and_wait on the kit ----

TEST_F(QueueTest, SubmitAndWaitAnswersByTheFinalStatus) {
  use_adapter("default.json", false);
  make_kit();
  open_session();
  REQUEST_CONTEXT version;
  version.own_bytes(4);
  version.status = REQUEST_PENDING;
  EXPECT_EQ(submit_and_wait(&version, RQ_SERVER_VERSION, queue(), 0, store_status), 0);
  EXPECT_EQ(version.word(), static_cast<int32_t>(LOCAL_SERVER_VERSION));
  REQUEST_CONTEXT no_data;
  no_data.status = REQUEST_PENDING;
  EXPECT_EQ(submit_and_wait(&no_data, RQ_SERVER_VERSION, queue(), 0, store_status), 1);
  EXPECT_EQ(no_data.status, 255);
  // A deferred kind completes in the main window's next timer pass.
  REQUEST_CONTEXT progress;
  progress.own_bytes(4);
  progress.status = REQUEST_PENDING;
  const uint64_t before = GetTickCount();
  EXPECT_EQ(submit_and_wait(&progress, RQ_REBUILD_PROGRESS, queue(), 0x00, store_status), 1);  // no rebuild runs
  EXPECT_EQ(kit_window_->ticks, 1);
  EXPECT_EQ(GetTickCount() - before, 2000u);
}

TEST_F(QueueTest, SubmitAndWaitOnAFullQueueFailsAtOnce) {
  use_adapter("default.json", false);
  make_kit();
  for (int i = 0; i < REQUEST_QUEUE::SLOTS; ++i) queue().slots[size_t(i)].kind = RQ_FORMAT | REQUEST_BUSY;
  REQUEST_CONTEXT ctx;
  ctx.own_bytes(4);
  ctx.status = REQUEST_PENDING;
  const uint64_t before = GetTickCount();
  EXPECT_EQ(submit_and_wait(&ctx, RQ_SERVER_VERSION, queue(), 0, store_status), 1);
  EXPECT_EQ(ctx.status, REQUEST_PENDING);
  EXPECT_EQ(GetTickCount(), before);
}

TEST_F(QueueTest, AWaitEndsWithTwoFiftyFiveWhenACloseDropsItsRequest) {
  use_adapter("default.json", false);
  make_kit();
  open_session();
  queue().slots[0].kind = RQ_NO_WORK_63 | REQUEST_BUSY;  // keeps slot 0 for the close
  state().views_ready = 0;                               // the rebuild poll stays in its slot
  Calls close;
  bool closed = false;
  // During the wait something closes the session ahead of the waiting request.
  headless().script("wait 5000");
  REQUEST_CONTEXT progress;
  progress.own_bytes(4);
  progress.status = REQUEST_PENDING;
  Calls waiter;
  struct CLOSER : UI_INPUT_DEVICE {
    std::function<void()> f;
    CLOSER() : UI_INPUT_DEVICE(99, D_ON) {}
    void PollInput() override { f(); }
  };
  auto* closer = new CLOSER;
  closer->f = [&] {
    if (closed || kit_window_->ticks == 0) return;
    closed = true;
    queue().slots[0] = {};
    put(queue(), 0, RQ_CLOSE_SESSION, close);
  };
  kit_queue_->AddDevice(closer);
  EXPECT_EQ(submit_and_wait(&progress, RQ_REBUILD_PROGRESS, queue(), 0x00, waiter.callback()), 1);
  EXPECT_EQ(progress.status, 255);
  EXPECT_TRUE(waiter.calls.empty());
  EXPECT_EQ(close.statuses(), std::vector<int32_t>{0});
}

TEST_F(QueueTest, AnEventTakenAsTheRequestEndsIsNotLost) {
  use_adapter("default.json", false);
  make_kit();
  open_session();
  // The pump's statistics request (non-deferred) runs a pass while the queue is polled: the deferred request ends
  // then, and the event that the wait takes next belongs to the caller's loop.
  shell.monitoring = true;
  rl().callbacks.on_statistics = [](int32_t, int32_t, REQUEST_CONTEXT* c) { delete c; };
  auto* pump = new REQUEST_PUMP_DEVICE(queue(), rl().notify, shell, rl().callbacks);
  kit_queue_->AddDevice(pump);
  constexpr EVENT_TYPE kUserEvent = 30123;
  kit_queue_->PutEvent(UI_EVENT(kUserEvent), Q_END);
  REQUEST_CONTEXT progress;
  progress.own_bytes(4);
  progress.status = REQUEST_PENDING;
  EXPECT_EQ(submit_and_wait(&progress, RQ_INIT_PROGRESS, queue(), 0, store_status), 1);
  UI_EVENT next;
  ASSERT_EQ(kit_queue_->GetEvent(next, Q_NO_BLOCK | Q_NO_POLL), 0);
  EXPECT_EQ(next.type, kUserEvent);
}

}  // namespace
}  // namespace kest::console
