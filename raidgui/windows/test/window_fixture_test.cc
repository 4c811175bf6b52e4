// The shared window fixture itself: the model it reads, its ticks and its stand-in rescan.
#include "raidgui/shell/test/window_fixture.h"

#include <gtest/gtest.h>

namespace kest::console::testing {
namespace {

// These tests pin what other window tests rely on: how model, icons and tree nodes are tied
// together, and when queued work runs.
class WindowFixture : public WindowTest {};

TEST_F(WindowFixture, ReadsTheModelOfTheDefaultSetup) {
  load_setup("default.json");
  EXPECT_TRUE(model().loaded);
  EXPECT_EQ(model().ld_count(), 3);
  EXPECT_EQ(model().array_count(), 2);
  EXPECT_EQ(model().working.lds[2].raid_level, 1);
  ASSERT_NE(icon(1, 3), nullptr);
  EXPECT_EQ(entry(1, 3).state, DEV_HOT_SPARE);
  EXPECT_EQ(icon(1, 5)->device_type, DEV_TAPE);
  // Addresses are compared, not contents: the icon has to point into the model's own table, so
  // that a state written there is the state the icon shows.
  EXPECT_EQ(icon(0, 0)->entry, &entry(0, 0));
  EXPECT_EQ(model().ld_icon(1)->record, &model().working.lds[1]);
  EXPECT_EQ(icon(0, 7)->device_type, DEV_ADAPTER);  // the adapter's own id
  EXPECT_EQ(parts.drive_nodes.at({1, 3}), icon(1, 3)->caption);
  EXPECT_EQ(parts.ld_nodes.at(2), "Logical Drive 3");
  EXPECT_EQ(icon(2, 0), nullptr);  // two channels
}

TEST_F(WindowFixture, EachTickRunsOnePassAndTimePassesForTheSimulator) {
  load_setup("default.json");
  // Taken after the setup, so that ticks it may have run don't count towards the three below.
  const int before = main_window().ticks;
  int passes = 0;
  REQUEST_CONTEXT context;
  context.own_bytes(4);
  REQUEST_CALLBACK count = [&](int32_t, int32_t, REQUEST_CONTEXT*) { ++passes; };
  ASSERT_GE(queue().queue_request(RQ_REBUILD_PROGRESS, 0, count, &context), 0);  // deferred: waits for a pass
  EXPECT_EQ(passes, 0);
  // Three ticks but one expected call: a request that has completed must not run again on later
  // passes.
  tick(3);
  EXPECT_EQ(main_window().ticks, before + 3);
  EXPECT_EQ(passes, 1);
}

TEST_F(WindowFixture, TheRescanFindsADriveThatTheHotSpareRebuilds) {
  load_setup("default.json");
  ASSERT_NE(driver::control("fail-drive 0 0:1").find("ok"), std::string::npos);
  tick();
  services().rescan_adapter(RESCAN_KEEP_SIZES);
  EXPECT_EQ(services().rescans, std::vector<int>{RESCAN_KEEP_SIZES});
  ASSERT_EQ(entry(1, 3).state, DEV_REBUILD);
  EXPECT_EQ(icon(1, 3)->rebuild_running, 1);
  EXPECT_EQ(icon(1, 3)->progress_pending, 1);
  // The icon's flags are checked straight after the rescan; the event is looked for only once the
  // queue has been pumped.
  pump();
  const std::vector<UI_EVENT> found = posted_of(21014);
  ASSERT_EQ(found.size(), 1u);
  // The event carries the channel in rawCode and the target in value, here the spare at (1, 3).
  EXPECT_EQ(found[0].rawCode, 1);
  EXPECT_EQ(found[0].value, 3);
  // A second rescan finds it rebuilding already: no second event.
  services().rescan_adapter(RESCAN_KEEP_SIZES);
  pump();
  EXPECT_EQ(posted_of(21014).size(), 1u);
}

}  // namespace
}  // namespace kest::console::testing
