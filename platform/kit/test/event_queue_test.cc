/*
 * Exercises the kit's event queue through its public calls: order and capacity, timer events,
 * attached devices, the pointer image and the end of a script. Each test starts from the fresh
 * queue, display and window manager that the fixture builds. Timer ticks enter the queue when a
 * read polls, so the tests move the clock with advance() and then call GetEvent to see what became
 * due. Elapsed times are compared exactly, without tolerance.
 */
#include <gtest/gtest.h>

#include "platform/kit/test/kit_fixture.h"

namespace {

// Keeps polls and delivered events apart, so a test can tell a device that was merely polled from
// one that was sent something.
class COUNTING_DEVICE : public UI_INPUT_DEVICE {
 public:
  explicit COUNTING_DEVICE(int device_kind) : UI_INPUT_DEVICE(device_kind, D_ON) {}
  void PollInput() override { ++polls; }
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    received.push_back(event.type);
    return 0;
  }
  int polls = 0;
  std::vector<EVENT_TYPE> received;
};

using KitQueueTest = KitTest;

TEST_F(KitQueueTest, PutsAtTheFrontUnlessAskedToAppend) {
  queue.PutEvent(UI_EVENT(101), Q_END);
  queue.PutEvent(UI_EVENT(102), Q_END);
  queue.PutEvent(UI_EVENT(103));
  std::vector<EVENT_TYPE> order;
  UI_EVENT e;
  while (queue.GetEvent(e, Q_NO_BLOCK) == 0) order.push_back(e.type);
  EXPECT_EQ(order, (std::vector<EVENT_TYPE>{103, 101, 102}));
  // The loop stops at any non-zero result; this pins the reason down to an empty queue.
  EXPECT_EQ(queue.GetEvent(e, Q_NO_BLOCK), Q_EMPTY);
}

TEST_F(KitQueueTest, RecordsKeepEveryField) {
  UI_EVENT in(25121, 7);
  in.value = -3;
  in.message.message = 16030;
  // The record's own address is just a handy distinct pointer: it is compared later, not followed.
  // All fields are set before queueing, so the checks also show that none overwrites another.
  in.set_pointer(&in);
  in.data[3] = 99;
  queue.PutEvent(in, Q_END);
  UI_EVENT out;
  ASSERT_EQ(queue.GetEvent(out, Q_NO_BLOCK), 0);
  EXPECT_EQ(out.type, 25121);
  EXPECT_EQ(out.rawCode, 7);
  EXPECT_EQ(out.value, -3);
  EXPECT_EQ(out.message.message, 16030u);
  EXPECT_EQ(out.pointer(), &in);
  EXPECT_EQ(out.data[3], 99);
  EXPECT_EQ(UI_EVENT(5, 6).value, 0);  // every constructor clears the second value
}

TEST_F(KitQueueTest, AFullQueueRefusesAndKeepsWhatItHas) {
  UI_EVENT_QUEUE small(nullptr, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(small.PutEvent(UI_EVENT(200 + i), Q_END), 0);
  // With 200, 201 and 202 filling the three places, a put at either end returns -1 and displaces
  // nothing, so 200 is still read first.
  EXPECT_EQ(small.PutEvent(UI_EVENT(299), Q_END), -1);
  EXPECT_EQ(small.PutEvent(UI_EVENT(298), Q_BEGIN), -1);
  EXPECT_EQ(small.count(), 3);
  UI_EVENT e;
  ASSERT_EQ(small.GetEvent(e, Q_NO_BLOCK), 0);
  EXPECT_EQ(e.type, 200);
}

TEST_F(KitQueueTest, ABlockingReadWaitsUntilATimerFires) {
  const UINT_PTR id = SetTimer(nullptr, 0, 500, nullptr);
  ASSERT_NE(id, 0u);
  const uint64_t start = now();
  // The script is still waiting when the timer falls due at 500 ms, so the tick ends the read, not
  // the script's end.
  headless().script("wait 2000");
  UI_EVENT e;
  ASSERT_EQ(queue.GetEvent(e), 0);
  EXPECT_TRUE(e.is_raw(WM_TIMER));
  EXPECT_EQ(e.message.wParam, id);
  EXPECT_EQ(now() - start, 500u);
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(nullptr, id));
}

TEST_F(KitQueueTest, TimerTicksAreCoalesced) {
  auto* w = show(new RECORDING_WINDOW);
  ASSERT_NE(SetTimer(w->screen_id, 1, 500, nullptr), 0u);
  // Missed ticks are not made up: after 2.6 s one tick is waiting, not five.
  headless().advance(2600);
  auto ticks = [&] { return pump([](const UI_EVENT& e) { return e.is_raw(WM_TIMER); }).size(); };
  EXPECT_EQ(ticks(), 1u);
  // While a tick still waits in the queue, a further due tick adds nothing.
  queue.PutEvent(UI_EVENT(401));
  // 600 ms is longer than the 500 ms period, so each such step makes another tick due.
  headless().advance(600);
  UI_EVENT e;
  ASSERT_EQ(queue.GetEvent(e, Q_NO_BLOCK), 0);  // polls: the tick is appended behind 401
  EXPECT_EQ(e.type, 401);
  headless().advance(600);
  ASSERT_EQ(queue.GetEvent(e, Q_NO_BLOCK), 0);
  EXPECT_TRUE(e.is_raw(WM_TIMER));
  EXPECT_EQ(queue.GetEvent(e, Q_NO_BLOCK), Q_EMPTY);
  // A killed timer stays quiet.
  KillTimer(w->screen_id, 1);
  headless().advance(5000);
  EXPECT_EQ(ticks(), 0u);
}

TEST_F(KitQueueTest, NoPollTakesOnlyWhatIsQueued) {
  const UINT_PTR id = SetTimer(nullptr, 0, 100, nullptr);
  headless().advance(150);
  UI_EVENT e;
  // The 100 ms timer is due at 150 ms, but its tick is not queued until a poll; the next read,
  // without Q_NO_POLL, finds it.
  EXPECT_EQ(queue.GetEvent(e, Q_NO_BLOCK | Q_NO_POLL), Q_EMPTY);
  ASSERT_EQ(queue.GetEvent(e, Q_NO_BLOCK), 0);
  EXPECT_TRUE(e.is_raw(WM_TIMER));
  KillTimer(nullptr, id);
}

TEST_F(KitQueueTest, AModalWaitThatKeepsAppendingNoOperationsStillSeesTimers) {
  const UINT_PTR id = SetTimer(nullptr, 0, 500, nullptr);
  const uint64_t start = now();
  int turns = 0;
  for (;;) {
    // Turns a wait that would spin forever into a failure after 19 reads.
    ASSERT_LT(++turns, 20) << "the wait never saw its timer";
    // The queue is never empty when read, so a queue that polled only when empty would starve the
    // timer.
    queue.PutEvent(UI_EVENT(EV_NO_OPERATION), Q_END);
    UI_EVENT e;
    queue.GetEvent(e);
    if (e.is_raw(WM_TIMER)) break;
  }
  EXPECT_EQ(now() - start, 500u);
  KillTimer(nullptr, id);
}

TEST_F(KitQueueTest, DevicesArePolledOnEveryReadAndReachedByKind) {
  auto* pump_device = new COUNTING_DEVICE(80);
  auto* other = new COUNTING_DEVICE(81);
  queue.AddDevice(pump_device);
  queue.AddDevice(other);
  UI_EVENT e;
  queue.GetEvent(e, Q_NO_BLOCK);
  queue.GetEvent(e, Q_NO_BLOCK);
  EXPECT_EQ(pump_device->polls, 2);
  queue.send_to_devices(UI_EVENT(35000), 80);
  EXPECT_EQ(pump_device->received, std::vector<EVENT_TYPE>{35000});
  EXPECT_TRUE(other->received.empty());
  queue.RemoveDevice(pump_device);
  // The third read polls only the device still attached: its count reaches 3 while the removed one
  // stays at 2.
  queue.GetEvent(e, Q_NO_BLOCK);
  EXPECT_EQ(pump_device->polls, 2);
  EXPECT_EQ(other->polls, 3);
  delete pump_device;  // a removed device is the caller's; an attached one goes with the queue
}

TEST_F(KitQueueTest, DeviceRequestSwitchesThePointerImageOfMouseDevicesOnly) {
  queue.DeviceRequest(E_MOUSE, DM_WAIT);
  EXPECT_EQ(headless().pointer_image(), DM_WAIT);
  for (auto* d = queue.devices().First(); d; d = d->Next()) {
    auto* device = static_cast<UI_INPUT_DEVICE*>(d);
    if (auto* mouse = dynamic_cast<UI_MOUSE_DEVICE*>(device)) {
      EXPECT_EQ(mouse->image, DM_WAIT);
    }
    // The request names E_MOUSE, so the keyboard must keep its D_ON state.
    if (device->kind == E_KEY) {
      EXPECT_EQ(device->state, D_ON);
    }
  }
  queue.DeviceRequest(E_MOUSE, DM_VIEW);
  EXPECT_EQ(headless().pointer_image(), DM_VIEW);
}

TEST_F(KitQueueTest, AnIdleProgramAtTheEndOfItsScriptIsAskedToExitThenStopped) {
  UI_EVENT e;
  ASSERT_EQ(queue.GetEvent(e), 0);
  EXPECT_EQ(e.type, EV_EXIT);
  // The exit request comes once; waiting again throws instead of blocking with nothing left to
  // arrive.
  EXPECT_THROW(queue.GetEvent(e), std::runtime_error);
}

}  // namespace
