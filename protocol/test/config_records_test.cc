/*
 * Pins the byte layout of the configuration records, the numbering of device slots and the count
 * of logical drives in the drive-stored forms. Each layout case pairs a member with its expected
 * byte offset and size. Offsets are mostly sums of strides, so a changed entry size or array
 * length shows up in the members behind it.
 */
#include "protocol/config_records.h"

#include <gtest/gtest.h>

#include <memory>

#include "protocol/test/record_test_util.h"

namespace kest {
namespace {

using test::check_fields;

TEST(ConfigFields, Config4And8) {
  using C4 = KestRAID_Config4;
  // A span is two 4-byte words and eight 2-byte drives, 24 bytes, and a logical drive is an 8-byte
  // header and four spans, 104 bytes. The device table thus starts at 4 + 8 * 104 = 836.
  check_fields<C4>({
      KEST_FIELD(C4, 0, 1, ld_count),
      KEST_FIELD(C4, 1, 1, reserved[0]),
      KEST_FIELD(C4, 4, 1, lds[0].header.span_count),
      KEST_FIELD(C4, 5, 1, lds[0].header.raid_level),
      KEST_FIELD(C4, 6, 1, lds[0].header.read_policy),
      KEST_FIELD(C4, 7, 1, lds[0].header.stripe_size),
      KEST_FIELD(C4, 8, 1, lds[0].header.state),
      KEST_FIELD(C4, 9, 1, lds[0].header.write_policy),
      KEST_FIELD(C4, 10, 1, lds[0].header.cache_policy),
      KEST_FIELD(C4, 11, 1, lds[0].header.drives_per_span),
      KEST_FIELD(C4, 12, 4, lds[0].spans[0].start),
      KEST_FIELD(C4, 16, 4, lds[0].spans[0].size),
      KEST_FIELD(C4, 20, 1, lds[0].spans[0].drives[0].channel),
      KEST_FIELD(C4, 21, 1, lds[0].spans[0].drives[0].target),
      KEST_FIELD(C4, 4 + 104 * 2 + 8 + 24 * 3 + 8 + 2 * 7, 1, lds[2].spans[3].drives[7].channel),
      KEST_FIELD(C4, 4 + 104 * 7, 1, lds[7].header.span_count),
      KEST_FIELD(C4, 836, 1, devices[0].dedication),
      KEST_FIELD(C4, 837, 1, devices[0].state),
      KEST_FIELD(C4, 838, 1, devices[0].parameter),
      KEST_FIELD(C4, 839, 1, devices[0].byte3),
      KEST_FIELD(C4, 840, 4, devices[0].capacity),
      KEST_FIELD(C4, 836 + 8 * (15 * 2 + 7) + 1, 1, devices[37].state),  // channel 2, slot 7
      KEST_FIELD(C4, 1432, 4, devices[74].capacity),
  });
  using C8 = KestRAID_Config8;
  // Eight spans make a logical drive 8 + 8 * 24 = 200 bytes, which moves the device table to 4 + 8
  // * 200 = 1604.
  check_fields<C8>({
      KEST_FIELD(C8, 4 + 200 + 8 + 24 * 7, 4, lds[1].spans[7].start),
      KEST_FIELD(C8, 4 + 200 * 7 + 8 + 24 * 7 + 8 + 15, 1, lds[7].spans[7].drives[7].target),
      KEST_FIELD(C8, 1604, 1, devices[0].dedication),
      KEST_FIELD(C8, 2196 + 4, 4, devices[74].capacity),
  });
}

TEST(ConfigFields, Config40AndDiskConfig) {
  using C = KestRAID_Config40;
  // With 32 drives a span takes 8 + 64 = 72 bytes and a logical drive 8 + 8 * 72 = 584, so the
  // device table starts at 4 + 40 * 584 = 23364.
  check_fields<C>({
      KEST_FIELD(C, 0, 1, ld_count),
      KEST_FIELD(C, 3, 1, reserved[2]),
      KEST_FIELD(C, 4 + 584 * 39, 1, lds[39].header.span_count),
      KEST_FIELD(C, 4 + 584 * 5 + 8 + 72 * 2, 4, lds[5].spans[2].start),
      KEST_FIELD(C, 4 + 584 * 5 + 8 + 72 * 2 + 4, 4, lds[5].spans[2].size),
      KEST_FIELD(C, 4 + 584 * 5 + 8 + 72 * 2 + 8 + 2 * 31, 1, lds[5].spans[2].drives[31].zero),
      KEST_FIELD(C, 4 + 584 * 5 + 8 + 72 * 2 + 8 + 2 * 31 + 1, 1, lds[5].spans[2].drives[31].row),
      KEST_FIELD(C, 23364, 1, devices[0].dedication),
      KEST_FIELD(C, 23364 + 8 * 37 + 1, 1, devices[37].state),
      KEST_FIELD(C, 23364 + 8 * 255 + 4, 4, devices[255].capacity),
  });
  using D = KestRAID_DiskConfig;
  // No count precedes the records here, and a drive takes one byte: spans are 40 bytes, logical
  // drives 328, and the device table starts at 40 * 328 = 13120.
  check_fields<D>({
      KEST_FIELD(D, 0, 1, lds[0].header.span_count),
      KEST_FIELD(D, 328 * 3 + 7, 1, lds[3].header.drives_per_span),
      KEST_FIELD(D, 328 * 3 + 8 + 40 * 7 + 4, 4, lds[3].spans[7].size),
      KEST_FIELD(D, 328 * 3 + 8 + 40 * 7 + 8 + 31, 1, lds[3].spans[7].drives[31]),
      KEST_FIELD(D, 13120, 1, devices[0].dedication),
      KEST_FIELD(D, 13120 + 8 * 255 + 4, 4, devices[255].capacity),
      KEST_FIELD(D, 15168, 1, unused[0]),
  });
  using D8 = KestRAID_DiskConfig8;
  check_fields<D8>({
      KEST_FIELD(D8, 200 * 2, 1, lds[2].header.span_count),
      KEST_FIELD(D8, 200 * 7 + 8 + 24 * 7 + 8 + 15, 1, lds[7].spans[7].drives[7].target),
  });
}

TEST(DeviceSlots, TargetFifteenTravelsInSlotSeven) {
  for (int t = 0; t < 16; ++t) {
    int s = slot_of_target(t);
    if (t == 7) {
      EXPECT_EQ(s, -1);
    } else {
      // Fatal, so that a negative slot never reaches target_of_slot. The round trip below also
      // proves that no two targets share a slot.
      ASSERT_GE(s, 0);
      EXPECT_LT(s, 15);
      EXPECT_EQ(target_of_slot(s), t);
    }
  }
  EXPECT_EQ(slot_of_target(15), 7);
  EXPECT_EQ(slot_of_target(16), -1);
}

TEST(DiskConfig, CountsLeadingRecordsInUse) {
  auto d = std::make_unique<KestRAID_DiskConfig>();
  for (auto& ld : d->lds) ld.header.span_count = 1;
  EXPECT_EQ(d->count_lds(), 40u);
  d->lds[3].header.span_count = 0;  // 0 ends the 40-LD form
  EXPECT_EQ(d->count_lds(), 3u);
  // Record 3 still holds 0, so the result 1 shows that the first ending record decides.
  d->lds[1].header.span_count = 0xFF;
  EXPECT_EQ(d->count_lds(), 1u);

  KestRAID_DiskConfig8 d8;
  for (auto& ld : d8.lds) ld.header.span_count = 1;
  d8.lds[2].header.span_count = 0xFF;  // the third record
  EXPECT_EQ(d8.count_lds(), 2u);
  d8.lds[0].header.span_count = 0;  // 0 does not end the 8-LD form
  // The 0xFF in record 2 is still what ends the count.
  EXPECT_EQ(d8.count_lds(), 2u);
}

}  // namespace
}  // namespace kest
