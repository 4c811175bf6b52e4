// The configuration model's questions and changes on small images: drives shared by logical drives, spanned
// logical drives, hot spares, degraded drives in rebuild; the counts and the operation tests; the reconstruction
// list.
#include "raidgui/shell/adapter_model.h"

#include <gtest/gtest.h>

#include "raidgui/adapter/config_model.h"
#include "raidgui/adapter/test/image_builder.h"

namespace kest::console {
namespace {

using testing::Drive;
using testing::ImageBuilder;

class AdapterModelTest : public ::testing::Test {
 protected:
  AdapterModelTest() : model(state, tables) { state.channel_count = 2; }

  // Both images from the builder's, the tables built, the counts taken, the icons attached: as a load leaves them.
  void load(const ImageBuilder& b) {
    model.as_read = model.working = b.image;
    build_span_list(model.working_table, model.working);
    model.saved_table = model.working_table;
    model.update_counts();
    model.attach_ld_records();
  }

  CONSOLE_STATE state;
  LANGUAGE_TABLES tables;
  ADAPTER_MODEL model;
};

// LD 0 and LD 1 (RAID 5) on the same three drives 0:0-0:2; LD 2 (RAID 1) spans two arrays (1:0, 1:1) and (1:2, 1:3),
// degraded with 1:2 in rebuild; 0:5 a global hot spare, 0:6 ready.
ImageBuilder sample() {
  ImageBuilder b;
  b.ld(5, {{{0, 0}, {0, 1}, {0, 2}}}, 1000, 0)
      .ld(5, {{{0, 0}, {0, 1}, {0, 2}}}, 500, 1000)
      .ld(1, {{{1, 0}, {1, 1}}, {{1, 2}, {1, 3}}}, 4096, 2048);
  b.image.lds[2].state = LD_DEGRADED;
  for (Drive d : {Drive{0, 0}, Drive{0, 1}, Drive{0, 2}, Drive{1, 0}, Drive{1, 1}, Drive{1, 3}})
    b.device(d, DEV_DISK, DEV_ONLINE, 20000);
  b.device({1, 2}, DEV_DISK, DEV_REBUILD, 20000);
  b.device({0, 5}, DEV_DISK, DEV_HOT_SPARE, 20000);
  b.device({0, 6}, DEV_DISK, DEV_READY, 3000);
  return b;
}

TEST_F(AdapterModelTest, WhichLogicalDrivesAndArraysHoldADrive) {
  load(sample());
  EXPECT_EQ(model.ld_count(), 3);
  EXPECT_EQ(model.array_count(), 3);  // one shared array, then the two arrays of the spanned drive

  struct Case {
    Drive drive;
    int ld, array, uses;
  };
  for (const Case& c : {Case{{0, 1}, 0, 0, 2}, Case{{1, 0}, 2, 1, 1}, Case{{1, 3}, 2, 2, 1}, Case{{0, 5}, -1, -1, 0},
                        Case{{0, 6}, -1, -1, 0}}) {
    const auto [ch, t] = c.drive;
    EXPECT_EQ(model.find_ld_of_drive(ch, t), c.ld) << ch << ":" << t;
    EXPECT_EQ(model.find_array_of_drive(ch, t), c.array) << ch << ":" << t;
    EXPECT_EQ(model.drive_use_count(ch, t), c.uses) << ch << ":" << t;
  }
  EXPECT_EQ(model.find_ld_of_drive(-1, 0), -1);
  EXPECT_EQ(model.find_ld_of_drive(0, 16), -1);

  int first = 0, last = 0;
  model.array_range_of_ld(2, first, last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
  model.array_range_of_ld(7, first, last);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);

  // The as-read image answers for itself.
  model.working.lds[0].rows[0].drives[0] = drive_byte(0, 6);
  EXPECT_EQ(model.find_ld_of_drive(0, 6), 0);
  EXPECT_EQ(model.find_ld_of_drive_as_read(0, 6), -1);
}

TEST_F(AdapterModelTest, LogicalDrivesOfADriveAndWhereItsSpanEnds) {
  ImageBuilder b;
  // LD 0 has 0:0 in both of its spans (place (row 0, span 0) and (row 0, span 1)); LD 1 has it once.
  b.ld(0, {{{0, 0}, {0, 1}}, {{0, 0}, {0, 2}}}, 2048 * 100, 2048 * 10).ld(1, {{{0, 0}, {0, 3}}}, 2048 * 7, 2048 * 300);
  load(b);
  std::vector<int> lds;
  int count = -9;
  EXPECT_EQ(model.lds_of_drive(0, 0, count, lds), 3);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(lds, (std::vector<int>{0, 0, 1}));

  count = -9;
  EXPECT_EQ(model.lds_of_drive(1, 5, count, lds), 0);
  EXPECT_EQ(count, 0);  // examined two logical drives, found none
  ADAPTER_MODEL empty(state, tables);
  count = -9;
  EXPECT_EQ(empty.lds_of_drive(0, 0, count, lds), 0);
  EXPECT_EQ(count, -9);  // no logical drive was examined

  uint32_t mb = 0;
  EXPECT_EQ(model.drive_span_end(0, 0, 1, mb), 1);
  EXPECT_EQ(mb, 307u);
  EXPECT_EQ(model.drive_span_end(0, 2, 0, mb), 1);
  EXPECT_EQ(mb, 110u);
  mb = 5;
  EXPECT_EQ(model.drive_span_end(0, 0, -1, mb), 0);  // a drive in no logical drive
  EXPECT_EQ(model.drive_span_end(0, 0, 2, mb), 0);
  EXPECT_EQ(model.drive_span_end(0, 5, 0, mb), 0);
  EXPECT_EQ(mb, 5u);

  // A span ending beyond 2 TiB.
  model.working.lds[1].span_start[0] = 0xF0000000u;
  model.working.lds[1].span_size[0] = 0x20000000u;
  EXPECT_EQ(model.drive_span_end(0, 3, 1, mb), 1);
  EXPECT_EQ(mb, 0x110000000ull >> 11);
}

TEST_F(AdapterModelTest, DriveStatesInTheirLogicalDrives) {
  load(sample());
  EXPECT_EQ(model.rebuilding_drive_of_ld(2), 1 * 16 + 2);
  EXPECT_EQ(model.rebuilding_drive_of_ld(0), -1);  // optimal
  model.working.devices[1 * 16 + 2].state = DEV_FAILED;
  EXPECT_EQ(model.rebuilding_drive_of_ld(2), -1);  // degraded, nothing in rebuild
  EXPECT_EQ(model.rebuilding_drive_of_ld(40), -1);

  EXPECT_EQ(model.drive_in_offline_ld(1, 0), 0);
  model.working.lds[2].state = LD_OFFLINE;
  EXPECT_EQ(model.drive_in_offline_ld(1, 0), 1);
  EXPECT_EQ(model.drive_in_offline_ld(0, 0), 0);

  // 0:6 holds 3000 sectors: enough for LD 0's 1000-sector span, not for LD 2's 4096.
  EXPECT_EQ(model.drive_can_join_ld(0, 0, 6), 1);
  EXPECT_EQ(model.drive_can_join_ld(2, 0, 6), 0);
  EXPECT_EQ(model.drive_can_join_ld(3, 0, 6), 0);
}

TEST_F(AdapterModelTest, FirstConfigurationAndDeviceCount) {
  ImageBuilder b;
  b.device({0, 3}, DEV_DISK, DEV_READY, 100).device({0, 7}, DEV_ADAPTER, DEV_READY, 0);
  b.device({1, 4}, DEV_PROCESSOR, DEV_READY, 0).device({1, 5}, DEV_TAPE, DEV_READY, 0);
  load(b);
  EXPECT_EQ(model.needs_first_configuration(), 1);
  EXPECT_EQ(model.device_count(), 2);  // the disk and the tape
  state.channel_count = 1;             // the disk is on channel 0, the tape on channel 1
  EXPECT_EQ(model.device_count(), 1);

  model.as_read.devices[3].state = DEV_HOT_SPARE;
  EXPECT_EQ(model.needs_first_configuration(), 0);  // no ready disk
  model.as_read.devices[3].state = DEV_READY;
  load(sample());
  EXPECT_EQ(model.needs_first_configuration(), 0);  // logical drives exist
}

TEST_F(AdapterModelTest, CountsAndChangesOfTheWorkingModel) {
  load(sample());
  EXPECT_EQ(model.has_arrays(), 1);
  EXPECT_EQ(model.ld_count_changed(), 0);
  EXPECT_EQ(model.delete_last_ld(), 1);
  EXPECT_EQ(model.ld_count(), 2);
  EXPECT_EQ(model.working.ld_count, 2);
  EXPECT_EQ(model.working.lds[2].drives_per_span, 0);
  EXPECT_EQ(model.working.lds[2].rows[0].drives[0], 0);
  EXPECT_EQ(model.working.lds[2].span_size[1], 0u);
  EXPECT_EQ(model.ld_count_changed(), 1);
  EXPECT_EQ(model.as_read.ld_count, 3);
  EXPECT_EQ(model.working.devices[1 * 16 + 0].state, DEV_ONLINE);  // devices untouched

  // The spanned logical drive is gone: its two arrays hold no logical drive, the first of them ends the count.
  model.drop_arrays_without_ld();
  EXPECT_EQ(model.array_count(), 1);

  // Three arrays of which the second holds no logical drive.
  ImageBuilder b;
  b.ld(0, {{{0, 0}}}, 10).ld(0, {{{0, 1}}}, 10).ld(0, {{{0, 2}}}, 10);
  load(b);
  EXPECT_EQ(model.array_count(), 3);
  model.working.lds[1].rows[0].drives[0] = drive_byte(0, 0);
  model.drop_arrays_without_ld();
  EXPECT_EQ(model.array_count(), 1);

  ADAPTER_MODEL empty(state, tables);
  EXPECT_EQ(empty.delete_last_ld(), 0);
  empty.set_ld_count(41);
  EXPECT_EQ(empty.ld_count(), 40);
  empty.set_array_count(-2);
  EXPECT_EQ(empty.array_count(), 0);
  empty.as_read.ld_count = 200;  // a damaged count byte
  empty.update_counts();
  EXPECT_EQ(empty.ld_count(), 40);
}

TEST_F(AdapterModelTest, OperationsOfTheLogicalDrives) {
  load(sample());
  EXPECT_EQ(model.operation_running(OPERATION_ANY), 0);
  struct Case {
    int LD_ICON::*flag;
    int value;
    int any, ignoring_reconstruction;
  };
  for (const Case& c :
       {Case{&LD_ICON::check_running, 1, 1, 1}, Case{&LD_ICON::init_running, INIT_RUNNING, 1, 1},
        Case{&LD_ICON::init_running, INIT_MARKED, 0, 0}, Case{&LD_ICON::reconstruction_running, 1, 1, 0}}) {
    LD_ICON& icon = *model.ld_icon(39);
    icon.*c.flag = c.value;
    EXPECT_EQ(model.operation_running(OPERATION_ANY), c.any);
    EXPECT_EQ(model.operation_running(OPERATION_WATCHDOG), c.any);
    EXPECT_EQ(model.operation_running(OPERATION_IGNORING_RECONSTRUCTION), c.ignoring_reconstruction);
    state.access_mode = ACCESS_VIEW_ONLY;
    EXPECT_EQ(model.operation_running(OPERATION_ANY), 0);
    state.access_mode = ACCESS_FULL;
    icon.*c.flag = 0;
  }
  model.ld_icon(3)->reconstruction_running = 1;
  EXPECT_EQ(model.ld_operation_running(1, 1, 0), 0);
  EXPECT_EQ(model.ld_operation_running(0, 0, 1), 1);
  EXPECT_EQ(model.ld_operation_running(0, 0, 0), 0);
  EXPECT_EQ(model.ld_icon(40), nullptr);
  EXPECT_EQ(model.ld_icon(3)->record, &model.working.lds[3]);
  EXPECT_EQ(model.ld_icon(3)->number, 3);
  EXPECT_EQ(model.ld_icon(3)->bitmap_name, LD_ICON_EMPTY_BITMAP);
  EXPECT_EQ(model.drive_icon(0, 0), nullptr);  // no icons before a load builds them
}

TEST_F(AdapterModelTest, PaneRectangles) {
  model.set_pane_rectangles(784, 600);
  EXPECT_EQ(model.logical_pane.left, 10);
  EXPECT_EQ(model.logical_pane.top, 360);
  EXPECT_EQ(model.logical_pane.right, 584);
  EXPECT_EQ(model.logical_pane.bottom, 520);
  EXPECT_EQ(model.channel_area.left, 14);
  EXPECT_EQ(model.channel_area.top, 100);
  EXPECT_EQ(model.channel_area.right, 546);
  EXPECT_EQ(model.channel_area.bottom, 310);
}

TEST(ReconstructList, DrivesOfRunningReconstructions) {
  RECONSTRUCT_LIST list;
  list.add(2, 0, 3);
  list.add(2, 1, 4);
  list.add(5, 1, 4);
  EXPECT_EQ(list.drive_in_reconstruction(0, 3), 1);
  EXPECT_EQ(list.drive_in_reconstruction(3, 0), 0);
  list.drop_reconstruct_entries(2);
  EXPECT_EQ(list.drive_in_reconstruction(0, 3), 0);
  EXPECT_EQ(list.drive_in_reconstruction(1, 4), 1);  // still in logical drive 5's
  ASSERT_EQ(list.entries().size(), 1u);
  EXPECT_EQ(list.entries()[0].row, 20);
}

}  // namespace
}  // namespace kest::console
