/*
 * Tests the byte layout of the configuration image, the tables derived from it, and the checks an
 * image passes before it is loaded. ImageBuilder makes the images from lists of spans, a size and
 * an optional start. The array table comes first: build_span_list fills it, and the free-space
 * table, the array ranges and the spare table are then worked out from it together with the image.
 * Capacities in the summary need the image alone. Loading compares the length and the contents
 * with limits that depend on the adapter kind and its channel count.
 */
#include "raidgui/adapter/config_image.h"

#include <gtest/gtest.h>

#include "protocol/byte_order.h"
#include "raidgui/adapter/test/image_builder.h"

namespace kest::console {
namespace {

using testing::Drive;
using testing::ImageBuilder;

// The offsets follow from the record sizes. A logical drive takes 360 bytes: 8 of header, 32 rows
// of 9, then eight span starts at 296 and eight span sizes at 328. Forty of them after the 4
// leading bytes end at 14404, where 256 device rows of 12 bytes begin, giving 17476 in all.
TEST(ConfigImage, BytesSitWhereTheFileFormatPutsThem) {
  ImageBuilder b;
  b.ld(5, {{{0, 1}, {0, 2}, {1, 3}}}, 0x01020304, 0x0A0B0C0D).ld(1, {{{2, 0}, {2, 1}}}, 77);
  b.image.reserved = {0xA1, 0xA2, 0xA3};
  b.device({1, 3}, DEV_DISK, DEV_HOT_SPARE, 0x11223344, 2);
  // Row 19 is channel 1, target 3, the device set just above.
  b.image.devices[19].parameter = 0x5A;
  const std::vector<uint8_t> bytes = config_bytes(b.image);
  ASSERT_EQ(bytes.size(), 17476u);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 0xA1);
  EXPECT_EQ(bytes[4 + 0], 5);                 // LD 0 level
  EXPECT_EQ(bytes[4 + 5], 3);                 // drives per span
  // A row is a span count followed by one byte for each of eight spans.
  EXPECT_EQ(bytes[4 + 8 + 9 * 2], 1);         // row 2: span count
  EXPECT_EQ(bytes[4 + 8 + 9 * 2 + 1], 0x31);  // row 2, span 0: channel 1 low, target 3 high
  EXPECT_EQ(wire::get_le32(&bytes[4 + 296]), 0x0A0B0C0Du);
  EXPECT_EQ(wire::get_le32(&bytes[4 + 328]), 0x01020304u);
  EXPECT_EQ(bytes[4 + 360], 1);  // LD 1 level
  const size_t row19 = 14404 + 12 * 19;
  EXPECT_EQ(bytes[row19 + 0], DEV_DISK);
  EXPECT_EQ(bytes[row19 + 1], DEV_HOT_SPARE);
  EXPECT_EQ(bytes[row19 + 2], DEV_HOT_SPARE);
  EXPECT_EQ(bytes[row19 + 5], 0x5A);
  EXPECT_EQ(bytes[row19 + 6], 2);
  EXPECT_EQ(wire::get_le32(&bytes[row19 + 8]), 0x11223344u);
}

TEST(ConfigImage, EmptyImageHasNoArraysSummaryOrSpares) {
  ADAPTER_CONFIG empty;
  ARRAY_TABLE table;
  build_span_list(table, empty);
  EXPECT_EQ(table.count, 0u);
  LD_SUMMARY summary;
  build_ld_summary(empty, summary);
  EXPECT_EQ(summary.count, 0u);
  ARRAY_SPACE_TABLE space;
  EXPECT_EQ(array_free_table(empty, table, space), 0);
  SPARE_TABLE spares;
  build_spare_table(empty, table, spares, ADAPTER_KIND::LD40, 4);
  // The AND is 255 only when channel and target are both 255, the mark of an array without a
  // spare.
  for (size_t i = 0; i < MAX_ARRAYS; ++i) EXPECT_EQ(spares.channel[i] & spares.target[i], 255) << i;
}

TEST(ConfigImage, LogicalDrivesSharingDrivesMakeOneArrayWithBothSpans) {
  const std::vector<Drive> set = {{0, 0}, {0, 1}, {0, 2}};
  ImageBuilder b;
  // The second logical drive starts at 1000, right where the first ends, on the same three drives.
  b.ld(5, {set}, 1000).ld(1, {set}, 3000, 1000);
  b.device({0, 0}, DEV_DISK, DEV_ONLINE, 9000).device({0, 1}, DEV_DISK, DEV_ONLINE, 8000);
  b.device({0, 2}, DEV_DISK, DEV_ONLINE, 8500);
  ARRAY_TABLE table;
  build_span_list(table, b.image);
  ASSERT_EQ(table.count, 1u);
  EXPECT_EQ(table.arrays[0].members, 3u);
  // The smallest member sets what each drive can give, so the size is 3 * 8000 although the other
  // two are larger.
  EXPECT_EQ(table.arrays[0].size, 3u * 8000);
  EXPECT_EQ(table.arrays[0].target[2], 2u);

  ARRAY_SPACE_TABLE space;
  EXPECT_EQ(array_free_table(b.image, table, space), 1);
  EXPECT_EQ(space[0].size_per_drive, 8000u);
  ASSERT_EQ(space[0].span_count, 2);
  EXPECT_EQ(space[0].ld[1], 1u);
  EXPECT_EQ(space[0].raid_level[1], 1u);
  EXPECT_EQ(space[0].start[1], 1000u);
  // Free space is counted per drive: 8000 - 1000 - 3000 = 4000. The third logical drive below
  // takes exactly that much from 4000 on.
  EXPECT_EQ(space[0].free_per_drive, 8000u - 1000 - 3000);

  // Filling the rest leaves no free space on the last array.
  b.ld(0, {set}, 4000, 4000);
  // The derived tables do not follow the image by themselves, so the array table is built again
  // after the image has changed.
  build_span_list(table, b.image);
  EXPECT_EQ(array_free_table(b.image, table, space), 0);
  // Three logical drives now share the array, so none of them has it to itself.
  EXPECT_FALSE(ld_owns_array(b.image, 0));
}

TEST(ConfigImage, SpannedLogicalDriveGivesConsecutiveArrays) {
  ImageBuilder b;
  b.ld(5, {{{1, 0}, {1, 1}}}, 500);
  b.ld(1, {{{0, 0}, {0, 1}}, {{0, 2}, {0, 3}}}, 1000);
  b.ld(0, {{{2, 0}, {2, 1}}}, 700);
  ARRAY_TABLE table;
  // Each span becomes an array of its own, in the order of the logical drives: array 0 for the
  // first, 1 and 2 for the spanned one, 3 for the last.
  build_span_list(table, b.image);
  ASSERT_EQ(table.count, 4u);
  int first = 0, last = 0;
  ld_array_range(1, first, last, b.image, table);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 2);
  ld_array_range(2, first, last, b.image, table);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 3);
  ld_array_range(3, first, last, b.image, table);  // no such logical drive
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  EXPECT_TRUE(ld_is_spanned(b.image.lds[1]));
  // No other logical drive uses these arrays, but a spanned one does not count as owning an array.
  EXPECT_FALSE(ld_owns_array(b.image, 1));
  EXPECT_FALSE(ld_is_spanned(b.image.lds[0]));
  EXPECT_TRUE(ld_owns_array(b.image, 0));
  EXPECT_FALSE(ld_owns_array(b.image, 40));
}

TEST(ConfigImage, SummaryCapacityByRaidLevelAndGeometryRounding) {
  const std::vector<Drive> four = {{0, 0}, {0, 1}, {0, 2}, {0, 3}};
  ImageBuilder b;
  // 2048000 sectors are 1000 MB at 2048 sectors per MB. RAID 5 gives up one of the four drives and
  // leaves 3000 MB; RAID 0 uses all four for 4000 MB.
  b.ld(5, {four}, 2048000).ld(0, {four}, 2048000);
  LD_SUMMARY summary;
  build_ld_summary(b.image, summary);
  EXPECT_EQ(summary.count, 2u);
  EXPECT_EQ(summary.lds[0].capacity_mb, 3000u);
  EXPECT_EQ(summary.lds[1].capacity_mb, 4000u);
  EXPECT_EQ(summary.lds[0].stripe_write, 7);

  // Sizes below 1000 MB stay as they are, and 1000 is the first tested value to be cut. 2097152 MB
  // is exactly 2^32 sectors, where a sector count held in 32 bits would wrap to 0.
  struct {
    uint32_t mb, rounded;
  } cases[] = {{3000, 2996}, {1000, 996}, {999, 999}, {0, 0}, {500, 500}, {2097152, 2097149}, {4000000, 3999997}};
  for (auto c : cases) EXPECT_EQ(round_to_geometry(c.mb), c.rounded) << c.mb;
}

TEST(ConfigImage, SummaryOfLargeLogicalDriveDoesNotWrap) {
  // 32 drives x 8 spans of 3.75 G sectors: far beyond 32 bits of sectors, well within 32 bits of MB.
  std::vector<std::vector<Drive>> spans(8);
  // Targets repeat after 16, so a span names each of its drives twice. That does no harm here,
  // since the capacity comes from the counts and sizes and not from which drives they are.
  for (int k = 0; k < 8; ++k)
    for (int p = 0; p < 32; ++p) spans[static_cast<size_t>(k)].push_back({k / 2, p % 16});
  ImageBuilder b;
  b.ld(0, spans, 0xF0000000u);
  LD_SUMMARY summary;
  build_ld_summary(b.image, summary);
  // The product is formed in 64 bits and comes to 503316480 MB after the division.
  const uint64_t expected = uint64_t{0xF0000000u} * 8 * 32 / 2048;
  EXPECT_EQ(summary.lds[0].capacity_mb, expected);
}

TEST(ConfigImage, DedicatedSpareListedUnderFirstArrayOfItsLogicalDrive) {
  ImageBuilder b;
  b.ld(1, {{{0, 0}, {0, 1}}}, 100).ld(1, {{{0, 2}, {0, 3}}, {{0, 4}, {0, 5}}}, 100);
  // The last argument is the dedication: 0 is a global spare, and n belongs to logical drive n -
  // 1. Only the device with 2 names an existing logical drive and is also a disk, and it goes
  // under array 1, the first of that drive's two.
  b.device({1, 0}, DEV_DISK, DEV_HOT_SPARE, 5000, 0);  // global
  b.device({1, 1}, DEV_DISK, DEV_HOT_SPARE, 5000, 2);  // logical drive 1
  b.device({1, 2}, DEV_TAPE, DEV_HOT_SPARE, 5000, 1);  // not a disk
  b.device({1, 4}, DEV_DISK, DEV_HOT_SPARE, 5000, 9);  // no such logical drive
  ARRAY_TABLE table;
  build_span_list(table, b.image);
  SPARE_TABLE spares;
  build_spare_table(b.image, table, spares, ADAPTER_KIND::LD40, 2);
  EXPECT_EQ(spares.channel[1], 1);
  EXPECT_EQ(spares.target[1], 1);
  // Array 2 is the second span of the same logical drive and does not repeat the spare.
  for (size_t i : {size_t{0}, size_t{2}, size_t{3}, size_t{39}}) EXPECT_EQ(spares.channel[i], 255) << i;

  // 8-LD firmware sets only the first eight entries; a spare on a channel beyond the adapter's is not looked at.
  SPARE_TABLE narrow{};
  build_spare_table(b.image, table, narrow, ADAPTER_KIND::LD8, 1);
  EXPECT_EQ(narrow.channel[1], 255);
  EXPECT_EQ(narrow.channel[7], 255);
  EXPECT_EQ(narrow.channel[8], 0);
}

TEST(ConfigImage, FileLoadTakesOnlyWholeSoundImages) {
  ImageBuilder good;
  good.ld(5, {{{0, 0}, {0, 1}, {1, 2}}}, 100);
  const std::vector<uint8_t> bytes = config_bytes(good.image);
  const ConfigLimits limits = limits_for(ADAPTER_KIND::LD40, 2);

  ADAPTER_CONFIG loaded;
  ASSERT_TRUE(load_config_image(bytes, limits, loaded));
  EXPECT_TRUE(loaded == good.image);

  // A different image as the target makes it visible if a refused load writes anything into it.
  ImageBuilder other;
  other.ld(0, {{{0, 5}}}, 9);
  // One byte short, one byte long, and nothing at all; the length must match exactly.
  for (size_t size : {size_t{17475}, size_t{17477}, size_t{0}}) {
    std::vector<uint8_t> cut(bytes);
    cut.resize(size);
    ADAPTER_CONFIG kept = other.image;
    std::string why;
    EXPECT_FALSE(load_config_image(cut, limits, kept, &why)) << size;
    EXPECT_TRUE(kept == other.image);
    EXPECT_FALSE(why.empty());
  }
}

TEST(ConfigImage, ValidationNamesWhatIsWrong) {
  // Each case breaks one field of a good image, and the text is what the message must contain.
  // 0x8A is the write-back bit with stripe index 10, one past the highest. A row whose span count
  // differs from row 0 is refused too. Row 200 belongs to channel 12, so device rows are checked
  // even beyond the adapter's two channels.
  struct Case {
    const char* what;
    void (*damage)(ADAPTER_CONFIG&);
  } cases[] = {
      {"logical-drive count", [](ADAPTER_CONFIG& c) { c.ld_count = 41; }},
      {"RAID level", [](ADAPTER_CONFIG& c) { c.lds[0].raid_level = 2; }},
      {"stripe", [](ADAPTER_CONFIG& c) { c.lds[0].stripe_write = 0x8A; }},
      {"state", [](ADAPTER_CONFIG& c) { c.lds[0].state = 3; }},
      {"drives per span", [](ADAPTER_CONFIG& c) { c.lds[0].drives_per_span = 0; }},
      {"drives per span", [](ADAPTER_CONFIG& c) { c.lds[0].drives_per_span = 33; }},
      {"span count", [](ADAPTER_CONFIG& c) { c.lds[0].rows[0].span_count = 9; }},
      {"span count", [](ADAPTER_CONFIG& c) { c.lds[0].rows[1].span_count = 2; }},
      {"member channel", [](ADAPTER_CONFIG& c) { c.lds[0].rows[2].drives[0] = drive_byte(2, 0); }},
      {"device row 200", [](ADAPTER_CONFIG& c) { c.devices[200].state = 11; }},
      {"device row 3", [](ADAPTER_CONFIG& c) { c.devices[3].type = 6; }},
  };
  ImageBuilder good;
  good.ld(5, {{{0, 0}, {0, 1}, {1, 2}}}, 100);
  const ConfigLimits limits = limits_for(ADAPTER_KIND::LD40, 2);
  // An empty message means the image is valid. Without this check, a fault in the starting image
  // could make the cases below pass for the wrong reason.
  ASSERT_EQ(validate_config(good.image, limits), "");
  for (const Case& c : cases) {
    ADAPTER_CONFIG bad = good.image;
    c.damage(bad);
    EXPECT_NE(validate_config(bad, limits).find(c.what), std::string::npos) << c.what;
  }
  // The 8-LD limits: 8 logical drives of at most 8 drives per span.
  ImageBuilder wide;
  // Nine drives in one span pass the 40-LD limits and exceed the 8-LD ones by one.
  std::vector<Drive> nine;
  for (int t = 0; t < 9; ++t) nine.push_back({0, t});
  wide.ld(0, {nine}, 100);
  EXPECT_EQ(validate_config(wide.image, limits), "");
  EXPECT_NE(validate_config(wide.image, limits_for(ADAPTER_KIND::LD8, 2)), "");
}

TEST(ConfigImage, BuildersStayInsideTheirTablesOnDamagedImages) {
  ADAPTER_CONFIG c;
  // Every count goes past its table: 255 logical drives for 40 records, 99 drives for 32 rows, 200
  // spans for 8 places. The builders have to cut these down themselves, since nothing has
  // validated the image.
  c.ld_count = 255;
  for (auto& ld : c.lds) {
    ld.drives_per_span = 99;
    for (auto& row : ld.rows) {
      row.span_count = 200;
      for (size_t k = 0; k < row.drives.size(); ++k) row.drives[k] = static_cast<uint8_t>(k * 37 + row.span_count);
    }
    ld.span_size.fill(1);
  }
  ARRAY_TABLE table;
  build_span_list(table, c);
  EXPECT_LE(table.count, MAX_ARRAYS);
  LD_SUMMARY summary;
  build_ld_summary(c, summary);
  // The count is cut to the table size and does not repeat the 255 from the image.
  EXPECT_EQ(summary.count, MAX_LDS);
  ARRAY_SPACE_TABLE space;
  array_free_table(c, table, space);
  SPARE_TABLE spares;
  build_spare_table(c, table, spares, ADAPTER_KIND::LD40, 9);
  int first = 0, last = 0;
  ld_array_range(39, first, last, c, table);
  EXPECT_FALSE(ld_owns_array(c, 39));
  // The functions that read the array table must bound its count as well. The last two calls have
  // no expected result; what is tested is that they stay within the 40 entries.
  table.count = 1000;  // a damaged copy of a table
  ld_array_range(0, first, last, c, table);
  array_free_table(c, table, space);
}

}  // namespace
}  // namespace kest::console
