// Drive icons: captions by state and label, the channel list's order and ownership, clearing statistics.
#include "raidgui/shell/drive_icon.h"

#include <gtest/gtest.h>

#include <memory>

#include "raidgui/shell/adapter_model.h"
#include "raidgui/shell/test/text_check.h"

namespace kest::console {
namespace {

class DriveIcons : public ::testing::Test {
 protected:
  DriveIcons() : tables(fill_language_tables(testing::built_language())), model(state, tables) {}
  std::string disk() const { return tables.device_type_name(DEV_DISK); }
  std::string name(int state_byte) const { return tables.device_state_name(state_byte); }
  CONSOLE_STATE state;
  LANGUAGE_TABLES tables;
  ADAPTER_MODEL model;
};

TEST_F(DriveIcons, CaptionFollowsTheEntrysStateAndTheLabel) {
  ASSERT_FALSE(disk().empty());
  const std::string tape = tables.device_type_name(DEV_TAPE);
  const std::string long_label(80, 'L');
  struct Case {
    int state, target;
    std::string label, caption;
  } cases[] = {
      {DEV_FAILED, 5, disk(), "(5)" + disk()},          // a disk's own type name: no state name
      {DEV_UNFILLED, 2, tape, "(2)" + tape + name(0)},  // another label carries the state's name
      {DEV_READY, 3, tape, "(3)" + tape},               // ready: the label alone
      {DEV_HOT_SPARE, 7, "whatever", "(7)" + name(4)},  // spare: its state name, whatever the label
      {DEV_FORMAT, 1, disk(), ""},                      // being formatted: nothing
      {DEV_REBUILD, 4, "A1-2", "(4)A1-2" + name(5)},    // an array label of its own
      {42, 9, tape, "(9)" + tape + name(10)},           // a state past the table reads as the last
      {DEV_FAILED, 12, long_label, ("(12)" + long_label).substr(0, ICON_CAPTION_MAX)},
  };
  for (const Case& c : cases) {
    DEVICE_ENTRY entry;
    entry.state = static_cast<uint8_t>(c.state);
    DRIVE_ICON icon(&entry, 0, c.target, DEV_DISK, c.label.c_str(), "RDY", &model);
    EXPECT_EQ(icon.caption, c.caption) << c.state << " " << c.label;
    EXPECT_EQ(icon.saved_state, c.state);
  }
}

TEST_F(DriveIcons, ConstructorKeepsItsArgumentsAndClearsTheFlags) {
  DEVICE_ENTRY entry;
  entry.state = DEV_ONLINE;
  DRIVE_ICON icon(&entry, 1, 6, DEV_TAPE, "Tape", "TAPE", &model);
  EXPECT_EQ(icon.entry, &entry);
  EXPECT_EQ(icon.owner, &model);
  EXPECT_EQ(icon.channel, 1);
  EXPECT_EQ(icon.target, 6);
  EXPECT_EQ(icon.device_type, DEV_TAPE);
  EXPECT_EQ(icon.bitmap_name, "TAPE");
  EXPECT_EQ(
      icon.rebuild_running + icon.format_running + icon.diagnostic_running + icon.tape_running + icon.progress_pending,
      0);
  // The caption is made again from the entry's state at the moment of the call, not the saved one.
  entry.state = DEV_HOT_SPARE;
  icon.set_icon_caption("Tape");
  EXPECT_EQ(icon.caption, "(6)" + name(4));
  EXPECT_EQ(icon.saved_state, DEV_ONLINE);
  icon.set_icon_bitmap("FAIL");
  EXPECT_EQ(icon.bitmap_name, "FAIL");
  icon.save_drive_state(DEV_REBUILD);
  EXPECT_EQ(icon.saved_state, DEV_REBUILD);
}

int g_deleted = 0;
struct CountedIcon : DRIVE_ICON {
  using DRIVE_ICON::DRIVE_ICON;
  ~CountedIcon() override { ++g_deleted; }
};

TEST_F(DriveIcons, AChannelListHoldsSixteenIconsInTargetOrderAndDeletesThem) {
  ADAPTER_CONFIG image;
  image.devices[7].type = DEV_ADAPTER;  // the adapter's own id on channel 0
  image.devices[2].type = DEV_DISK;
  g_deleted = 0;
  {
    DRIVE_ICON_LIST list(0);
    for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
      DEVICE_ENTRY* e = &image.devices[static_cast<size_t>(t)];
      list.InsertBefore(new CountedIcon(e, 0, t, e->type, tables.device_type_name(e->type).c_str(),
                                        device_bitmap_names[e->type], &model),
                        nullptr);
    }
    ASSERT_EQ(list.Count(), TARGETS_PER_CHANNEL);
    for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
      ASSERT_NE(list.icon(t), nullptr);
      EXPECT_EQ(list.icon(t)->target, t);
      EXPECT_EQ(list.icon(t)->entry, &image.devices[static_cast<size_t>(t)]);
    }
    EXPECT_EQ(list.icon(7)->device_type, DEV_ADAPTER);
    EXPECT_EQ(list.icon(7)->bitmap_name, "ADAPTER");
    EXPECT_EQ(list.icon(0)->bitmap_name, "EMPTY");
    EXPECT_EQ(list.icon(2)->bitmap_name, "RDY");
    EXPECT_EQ(list.icon(16), nullptr);
    list.DeleteAll();
    EXPECT_EQ(g_deleted, TARGETS_PER_CHANNEL);
    list.InsertBefore(new CountedIcon(&image.devices[0], 0, 0, 0, "", "EMPTY", &model), nullptr);
  }
  EXPECT_EQ(g_deleted, TARGETS_PER_CHANNEL + 1);  // the list's end deletes what it holds
}

TEST(Statistics, ClearingZeroesEveryCounter) {
  KestRAID_Statistics block;
  for (auto& row : block.counters) row.fill(0xDEADBEEF);
  EXPECT_EQ(&clear_statistics(block), &block);
  for (const auto& row : block.counters)
    for (uint32_t v : row) EXPECT_EQ(v, 0u);
}

}  // namespace
}  // namespace kest::console
