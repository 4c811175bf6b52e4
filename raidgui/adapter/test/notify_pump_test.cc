// The notification queue, the console's post, and the request pump as a kit input device.
#include "raidgui/adapter/notify_pump.h"

#include <gtest/gtest.h>

#include "raidgui/adapter/test/request_fixture.h"

namespace kest::console {
namespace {

using testing::RequestTest;

TEST(NotifyQueue, FirstInFirstOutAndAnEmptyPopLeavesTheRecord) {
  NOTIFY_QUEUE q;
  // The second field is derived from the code, so records that got mixed up would differ in more
  // than their type.
  for (int32_t code : {NOTIFY_DRIVE_STATE, NOTIFY_PREDICTIVE_FLAGS, NOTIFY_RECONSTRUCTED})
    EXPECT_EQ(q.notify_push({code, code % 7, 2, 0, 0, 1}), 0);
  NOTIFY_RECORD r;
  EXPECT_EQ(q.notify_pop(r), NOTIFY_DRIVE_STATE);
  EXPECT_EQ(r, (NOTIFY_RECORD{NOTIFY_DRIVE_STATE, NOTIFY_DRIVE_STATE % 7, 2, 0, 0, 1}));
  // The main window's retry pushes a taken record back: it becomes the newest.
  EXPECT_EQ(q.notify_push(r), 0);
  // A pop from an empty queue returns 0, which ends the loop; a record with code 0 could not be
  // told from an empty queue.
  std::vector<int32_t> order;
  while (int32_t code = q.notify_pop(r)) order.push_back(code);
  EXPECT_EQ(order, (std::vector<int32_t>{NOTIFY_PREDICTIVE_FLAGS, NOTIFY_RECONSTRUCTED, NOTIFY_DRIVE_STATE}));
  // The loop's last successful pop left the drive state record in r, and the failed pop that ended
  // it did not change it.
  const NOTIFY_RECORD before = r;
  EXPECT_EQ(q.notify_pop(r), 0);
  EXPECT_EQ(r, before);
  q.notify_push(r);
  q.notify_clear();
  EXPECT_EQ(q.size(), 0u);
}

class PumpTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    use_adapter("default.json", false);
    go_remote();
    open_session();
    // Has to come last: opening the session may itself carry calls, and the tests count from zero.
    remote().carried.clear();
  }
  size_t keepalives() { return remote().count(SRV_KEEP_ALIVE); }
};

TEST_F(PumpTest, PostsGoToThePumpWhileItExists) {
  rl().notify.post_notification({NOTIFY_DRIVE_STATE, 1, 2, 0, 0, 1});  // no pump yet: dropped
  {
    // Construction makes the pump's own queue the target of posts, and leaving the scope withdraws
    // it.
    REQUEST_PUMP_DEVICE pump(queue(), rl().notify, shell, rl().callbacks);
    EXPECT_EQ(rl().notify.queue(), &pump.notifications());
    rl().notify.post_notification({NOTIFY_DRIVE_STATE, 1, 2, 0, 0, 1});
    EXPECT_EQ(pump.notifications().size(), 1u);
  }
  // The queue died with the pump, so a stale pointer here would send the next post into destroyed
  // memory.
  EXPECT_EQ(rl().notify.queue(), nullptr);
  rl().notify.post_notification({NOTIFY_DRIVE_STATE, 1, 2, 0, 0, 1});
}

TEST_F(PumpTest, APollRunsOncePerSixteenMillisecondsAndSendsTheKeepAlive) {
  REQUEST_PUMP_DEVICE pump(queue(), rl().notify, shell, rl().callbacks);
  // The first poll runs at once, without waiting for the guard time to pass.
  pump.PollInput();
  EXPECT_EQ(keepalives(), 1u);
  EXPECT_EQ(remote().carried.size(), 1u);  // monitoring off, nothing posted: only the keep-alive
  EXPECT_EQ(remote().carried[0].call.p1, queue().session_id);
  pump.PollInput();
  // This poll comes one millisecond early and is skipped. It must not restart the interval either,
  // since a single further millisecond is enough for the next poll to run.
  clock().advance(PUMP_GUARD_MS - 1);
  pump.PollInput();
  EXPECT_EQ(keepalives(), 1u);
  clock().advance(1);
  pump.PollInput();
  EXPECT_EQ(keepalives(), 2u);
  // The modal waits' event makes it poll; other events do not.
  clock().advance(PUMP_GUARD_MS);
  // The guard time has already passed, so only the event's type keeps this call from polling. Both
  // calls return 0, and the keep-alive count is what tells them apart.
  EXPECT_EQ(pump.HandleEvent(UI_EVENT(EV_NO_OPERATION)), 0);
  EXPECT_EQ(keepalives(), 2u);
  EXPECT_EQ(pump.HandleEvent(UI_EVENT(EV_PUMP_POLL)), 0);
  EXPECT_EQ(keepalives(), 3u);
}

TEST_F(PumpTest, WithMonitoringOnEachPollQueuesTheStatistics) {
  shell.monitoring = true;
  shell.as_read.ld_count = 3;
  // Counts the completions, because the expectations inside the callback would pass unnoticed if
  // it never ran.
  int samples = 0;
  rl().callbacks.on_statistics = [&](int32_t status, int32_t, REQUEST_CONTEXT* c) {
    ++samples;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(c->data_as<KestRAID_Statistics>(), &shell.statistics);
    EXPECT_EQ(c->owner, &shell.container);
    EXPECT_EQ(c->third, &shell.selector);
    EXPECT_EQ(*static_cast<uint8_t*>(c->word5), 3);
    delete c;  // as the performance window's completion does
  };
  REQUEST_PUMP_DEVICE pump(queue(), rl().notify, shell, rl().callbacks);
  // Moves the simulated driver on before the poll, as a counter above zero is expected afterwards.
  driver::advance(10);
  pump.PollInput();
  EXPECT_EQ(samples, 1);
  EXPECT_GT(shell.statistics.counters[0][0], 0u);
  // The sample was completed within PollInput, and its queue slot is free again.
  EXPECT_EQ(free_slots(), REQUEST_QUEUE::SLOTS);
}

TEST_F(PumpTest, OneRecordPerPollBecomesAKitEventForTheMainWindow) {
  make_kit();
  auto* pump = new REQUEST_PUMP_DEVICE(queue(), rl().notify, shell, rl().callbacks);
  kit_queue_->AddDevice(pump);
  rl().notify.post_notification({NOTIFY_DRIVE_STATE, 1, 3, 0, 0, 1});
  rl().notify.post_notification({NOTIFY_RECONSTRUCTED, 7, 9, 0, 0, 1});
  // Gives the first GetEvent something to return, so that the posted record is left for the
  // second.
  kit_queue_->PutEvent(UI_EVENT(EV_NO_OPERATION), Q_END);
  UI_EVENT e;
  ASSERT_EQ(kit_queue_->GetEvent(e, Q_NO_BLOCK), 0);  // the poll appended the first record behind the no-op
  // Q_NO_POLL keeps this call from polling again; it can only take what the previous poll
  // appended.
  ASSERT_EQ(kit_queue_->GetEvent(e, Q_NO_BLOCK | Q_NO_POLL), 0);
  EXPECT_EQ(e.type, NOTIFY_DRIVE_STATE);
  // The record's second and third fields, 1 and 3, travel as rawCode and value, and the window
  // handle comes from the shell.
  EXPECT_EQ(e.rawCode, 1);
  EXPECT_EQ(e.value, 3);
  EXPECT_EQ(e.message.hwnd, shell.handle);
  EXPECT_EQ(pump->notifications().size(), 1u);
  // Without this step the guard would suppress the poll and the second record would stay in the
  // pump's queue.
  clock().advance(PUMP_GUARD_MS);
  ASSERT_EQ(kit_queue_->GetEvent(e, Q_NO_BLOCK), 0);
  EXPECT_EQ(e.type, NOTIFY_RECONSTRUCTED);
  EXPECT_EQ(pump->notifications().size(), 0u);
}

}  // namespace
}  // namespace kest::console
