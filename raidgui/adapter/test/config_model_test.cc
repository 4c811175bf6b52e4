#include "raidgui/adapter/config_model.h"

#include <gtest/gtest.h>

#include "raidgui/adapter/test/image_builder.h"

namespace kest::console {
namespace {

using testing::ImageBuilder;

TEST(ConfigModel, FindsTheLogicalDriveOfADriveInAnySpanButNotInUnusedRowsOrRecords) {
  ImageBuilder b;
  b.ld(5, {{{0, 0}, {0, 1}, {0, 2}}}, 1000).ld(1, {{{1, 0}, {1, 1}}, {{1, 2}, {1, 3}}}, 500);
  // Leftovers the counts exclude: a row past drives per span, a span past the span count, a record past the count.
  b.image.lds[0].rows[3].span_count = 1;
  b.image.lds[0].rows[3].drives[0] = drive_byte(2, 5);
  b.image.lds[0].rows[0].drives[1] = drive_byte(2, 6);
  b.image.lds[2].drives_per_span = 1;
  b.image.lds[2].rows[0].span_count = 1;
  b.image.lds[2].rows[0].drives[0] = drive_byte(2, 7);
  const struct {
    int channel, target, ld;
  } cases[] = {{0, 2, 0},  {1, 1, 1},  {1, 3, 1},   {2, 5, -1}, {2, 6, -1},
               {2, 7, -1}, {0, 3, -1}, {-1, 0, -1}, {0, 16, -1}};
  const LD_OF_DRIVE ld_of(b.image);
  for (const auto& c : cases) {
    EXPECT_EQ(find_ld_of_drive(b.image, c.channel, c.target), c.ld) << c.channel << ":" << c.target;
    EXPECT_EQ(ld_of(c.channel, c.target), c.ld) << "table, " << c.channel << ":" << c.target;
  }
}

TEST(ConfigModel, ADriveInTwoLogicalDrivesBelongsToTheFirstInTheTableToo) {
  ImageBuilder b;
  b.ld(5, {{{0, 0}, {0, 1}}}, 1000).ld(1, {{{0, 1}, {3, 15}}}, 500);
  const LD_OF_DRIVE ld_of(b.image);
  EXPECT_EQ(ld_of(0, 1), 0);
  EXPECT_EQ(ld_of(3, 15), 1);
  EXPECT_EQ(ld_of(15, 15), -1);
  b.image.ld_count = 0;  // the table holds the image as it was
  EXPECT_EQ(ld_of(3, 15), 1);
}

TEST(ConfigModel, FindsTheArrayOfADriveAmongTheEntriesAsked) {
  ARRAY_TABLE t;
  t.count = 1;
  t.arrays[0].members = 2;
  t.arrays[0].channel = {0, 0};
  t.arrays[0].target = {3, 4};
  t.arrays[1].members = 1;  // the array being built, past the count
  t.arrays[1].channel[0] = 1;
  t.arrays[1].target[0] = 2;
  t.arrays[1].channel[1] = 1;  // past the members
  t.arrays[1].target[1] = 9;
  EXPECT_EQ(find_array_of_drive(t, 0, 4), 0);
  EXPECT_EQ(find_array_of_drive(t, 1, 2), -1);
  EXPECT_EQ(find_array_of_drive(t, 1, 2, 2), 1);
  EXPECT_EQ(find_array_of_drive(t, 1, 9, 2), -1);
  EXPECT_EQ(find_array_of_drive(t, 1, 2, 1000), 1);  // at most the table's 40 entries
  t.arrays[0].members = 200;                         // a damaged count reads only the entry's 32 places
  EXPECT_EQ(find_array_of_drive(t, 0, 0), 0);
}

}  // namespace
}  // namespace kest::console
