// The background-initialisation monitor: its state machine over reads, the progress polls it queues, its boxes, and an
// adapter whose read fails.
#include "raidgui/adapter/bginit_monitor.h"

#include <gtest/gtest.h>

#include "raidgui/adapter/test/request_fixture.h"

namespace kest::console {
namespace {

using testing::Calls;
using testing::RequestTest;

class BgiTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    use_adapter("default.json", false);
    go_remote();
    open_session();
    state().notify_state = NOTIFY_BUSY;
    monitor().attach(shell);
    shell.working.ld_count = 3;
    for (size_t n = 0; n < MAX_LDS; ++n) shell.working.lds[n].raid_level = 5;
    rl().callbacks.on_bgi_detected = detected.callback();
    remote().answers[OP_EXTENDED_INFO] = [this](const KestRCall& c, uint32_t& length, std::span<uint8_t> b) {
      EXPECT_EQ(c.p1, INFO_BGI_STATES);
      if (fail_read) {
        length = 0;
        return uint32_t{1};
      }
      std::copy(states.begin(), states.end(), b.begin());
      length = 40;
      return KR_SUCCESS;
    };
  }
  void TearDown() override {
    clear_polls();
    RequestTest::TearDown();
  }
  // The queued polls' contexts belong to on_bgi_detected, which never ran for them.
  void clear_polls() {
    for (REQUEST_ENTRY& e : queue().slots) {
      if (e.kind == RQ_CHECK_PROGRESS) delete e.context;
      e = {};
    }
  }
  BGINIT_MONITOR& monitor() { return rl().bginit; }
  // The progress polls the monitor has queued (deferred: they wait in their slots).
  std::vector<int32_t> polls() {
    std::vector<int32_t> out;
    for (const REQUEST_ENTRY& e : queue().slots)
      if (e.kind == RQ_CHECK_PROGRESS) out.push_back(e.param);
    return out;
  }
  void read(std::initializer_list<std::pair<size_t, uint8_t>> drive_states) {
    states.fill(0);
    for (auto [n, s] : drive_states) states[n] = s;
    monitor().check_background_init();
  }
  std::array<uint8_t, 40> states{};
  bool fail_read = false;
  Calls detected;
};

TEST_F(BgiTest, StateSequencesOfOneDrive) {
  struct Row {
    std::vector<uint8_t> reads;
    size_t polls;
    std::vector<int> active;  // bginit_active after each read
  };
  const Row rows[] = {
      {{2, 2, 2}, 1, {0, 1, 1}}, {{2, 1, 2}, 2, {0, 0, 0}},  // the operation ended and a new one began
      {{1, 0, 1}, 0, {0, 0, 0}},                             // an end without a start is not acted on
      {{2, 2, 1}, 1, {0, 1, 0}}, {{7, 2, 9}, 1, {0, 0, 0}},
  };
  for (const Row& row : rows) {
    monitor().init();
    monitor().attach(shell);
    state().bginit_active = 0;
    clear_polls();
    std::vector<int> active;
    for (uint8_t s : row.reads) {
      read({{1, s}});
      active.push_back(state().bginit_active);
      shell.icons[1] = 0;  // the windows stop following when the operation ends
    }
    EXPECT_EQ(polls().size(), row.polls) << int(row.reads[0]) << int(row.reads[1]) << int(row.reads[2]);
    EXPECT_EQ(active, row.active);
  }
}

TEST_F(BgiTest, TheProgressPollItQueuesAndWhatItsContextCarries) {
  read({{2, 2}});
  ASSERT_EQ(polls(), std::vector<int32_t>{2});
  const REQUEST_ENTRY& e = queue().slots[0];
  ASSERT_NE(e.context, nullptr);
  EXPECT_EQ(e.context->data.size(), 4u);
  EXPECT_EQ(e.context->word(), 0);
  EXPECT_EQ(e.context->owner, shell.main_window());
  EXPECT_EQ(e.context->third, &queue());
  EXPECT_EQ(e.context->word5, &shell.icons[2]);
  EXPECT_EQ(e.context->word6, &shell.tree);
  EXPECT_EQ(shell.icons[2], 1);  // followed from now on
  // The next pass polls it; on_bgi_detected takes the context over.
  state().notify_state = NOTIFY_BUSY;
  queue().process_requests();
  ASSERT_EQ(detected.calls.size(), 1u);
  EXPECT_EQ(detected.calls[0].param, 2);
  delete detected.calls[0].context;
  // A drive already followed gets no second poll.
  read({{2, 1}});
  read({{2, 2}});
  EXPECT_TRUE(polls().empty());
}

TEST_F(BgiTest, APollTheFullQueueRefusesLeavesTheDriveUnfollowed) {
  for (REQUEST_ENTRY& e : queue().slots) e.kind = RQ_START_INIT;  // every slot taken
  read({{2, 2}});
  EXPECT_TRUE(polls().empty());
  EXPECT_EQ(shell.icons[2], 0);
}

TEST_F(BgiTest, OnlyTheWorkingConfigurationsDrivesCount) {
  shell.working.ld_count = 3;
  read({{3, 2}, {39, 2}, {0, 2}});
  EXPECT_EQ(polls(), std::vector<int32_t>{0});
  shell.working.ld_count = 200;  // from an image: bounded to 40
  read({{39, 2}});
  EXPECT_EQ(polls(), (std::vector<int32_t>{0, 39}));
}

TEST_F(BgiTest, ADriveThatCannotHaveOneGetsABoxOnce) {
  shell.working.lds[0].raid_level = 0;
  shell.working.lds[1].state = LD_DEGRADED;
  read({{0, 2}, {1, 2}});
  read({{0, 2}, {1, 2}});
  EXPECT_TRUE(polls().empty());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, helpers().language().format(TEXT_LOGICAL_DRIVE_TITLE, 1) + "\n" + text(TEXT_NO_BGI));
  EXPECT_EQ(shown[0].caption, text(TEXT_BOX_CAPTION));
  EXPECT_EQ(shown[0].type & 0xF0, MB_ICONINFORMATION);
  EXPECT_EQ(shown[1].text.rfind(helpers().language().format(TEXT_LOGICAL_DRIVE_TITLE, 2), 0), 0u);
}

TEST_F(BgiTest, AFailedReadDisablesOnlyThatAdapterUntilInit) {
  state().current_adapter = 2;
  fail_read = true;
  EXPECT_EQ(monitor().check_background_init(), 1u);
  for (int a = 0; a < MAX_ADAPTERS; ++a) EXPECT_EQ(monitor().enabled(a), a != 2) << a;
  fail_read = false;
  remote().carried.clear();
  EXPECT_EQ(monitor().check_background_init(), 1u);  // disabled: no read
  EXPECT_TRUE(remote().carried.empty());
  state().current_adapter = 0;
  EXPECT_EQ(monitor().check_background_init(), 0u);
  monitor().init();
  EXPECT_TRUE(monitor().enabled(2));
  remote().carried.clear();
  EXPECT_EQ(monitor().check_background_init(), 0u);  // detached until the shell attaches it again
  EXPECT_TRUE(remote().carried.empty());
  shell.main_window_present = false;  // attached, but the main window is not there
  monitor().attach(shell);
  remote().carried.clear();
  EXPECT_EQ(monitor().check_background_init(), 0u);
  EXPECT_TRUE(remote().carried.empty());
}

// Against the simulated adapter: a background initialisation the adapter starts is followed.
using BgiOnTheAdapter = RequestTest;

TEST_F(BgiOnTheAdapter, AStartedBackgroundInitialisationIsFollowed) {
  use_adapter("default.json", false);
  open_session();
  rl().bginit.attach(shell);
  shell.working.ld_count = 3;
  shell.working.lds[0].raid_level = 5;
  Calls detected;
  rl().callbacks.on_bgi_detected = detected.callback();
  ASSERT_EQ(driver::control("start-bgi 0 0").rfind("ok", 0), 0u);
  driver::advance(1);
  EXPECT_EQ(rl().bginit.check_background_init(), 0u);
  EXPECT_EQ(rl().bginit.last_state()[0], BGI_RUNNING);
  state().notify_state = NOTIFY_BUSY;
  queue().process_requests();
  ASSERT_EQ(detected.calls.size(), 1u);
  EXPECT_EQ(detected.calls[0].status, 0);
  EXPECT_LT(detected.calls[0].context->word(), 100);
  delete detected.calls[0].context;
}

}  // namespace
}  // namespace kest::console
