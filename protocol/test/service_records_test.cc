/*
 * Checks the device log and the two failure history forms, first with the tiling and round-trip
 * test over the three types, then by setting fields and reading the encoded bytes at fixed
 * offsets. The bit packing of failure entries and error counts is checked both in those bytes and
 * through the accessors.
 */
#include "protocol/service_records.h"

#include <gtest/gtest.h>

#include <memory>

#include "protocol/test/record_test_util.h"

namespace kest {
namespace {

template <class R>
class ServiceRecordLayout : public ::testing::Test {};

using ServiceRecords = ::testing::Types<KestRAID_DeviceLog, KestRAID_FailHistory, KestRAID_FailHistoryNarrow>;
TYPED_TEST_SUITE(ServiceRecordLayout, ServiceRecords);

TYPED_TEST(ServiceRecordLayout, FieldsTileTheRecordAndRoundTripLosslessly) {
  auto r = std::make_unique<TypeParam>();
  std::vector<int> counts(TypeParam::kSize, 0);
  test::Coverage cov(counts, 0);
  r->visit(cov);
  ASSERT_EQ(counts.size(), TypeParam::kSize);
  for (size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(counts[i], 1) << "byte " << i;
  // The input is exactly kSize long, so the whole vectors can be compared.
  const auto in = test::random_bytes(TypeParam::kSize, 5);
  ASSERT_TRUE(wire::decode(std::span<const uint8_t>(in), *r));
  EXPECT_EQ(wire::to_bytes(*r), in);
}

TEST(ServiceRecords, OffsetsAsTheServiceReadsThem) {
  EXPECT_EQ(KestRAID_DeviceLog::kSize, 101u);
  EXPECT_EQ(KestRAID_FailHistory::kSize, 150u);
  EXPECT_EQ(KestRAID_FailHistoryNarrow::kSize, 118u);

  KestRAID_DeviceLog log;
  log.ring_index = 3;
  log.entries[1].channel = 2;
  log.entries[1].target = 9;
  log.entries[1].sense[12] = 0x5D;
  auto b = wire::to_bytes(log);
  EXPECT_EQ(b[0], 3);
  // Entries are 20 bytes long and follow the ring index, so entry 1 starts at 1 + 20 = 21.
  EXPECT_EQ(b[21], 2);
  EXPECT_EQ(b[22], 9);
  EXPECT_EQ(b[1 + 20 + 2 + 12], 0x5D);

  // Wide form: ring index at 128, entries from 129; narrow form: 96 and 97.
  KestRAID_FailHistory wide;
  wide.error_history[3][15].set(2, 5, 7);
  wide.ring_index = 4;
  wide.entries[9] = FailureEntry::make(3, 15, FAIL_BY_HOST);
  b = wire::to_bytes(wide);
  // Channel 3, target 15 is the last two-byte cell, at 3 * 32 + 30 = 126. The first count goes in
  // the high four bits and the second in the low four: 2 and 5 give 0x25.
  EXPECT_EQ(b[3 * 32 + 30], 0x25);
  EXPECT_EQ(b[3 * 32 + 31], 7);
  EXPECT_EQ(b[128], 4);
  // Bit 7 marks the entry as valid, the target sits in bits 3 to 6 and the channel below: 0x80 +
  // 0x78 + 3 = 0xFB.
  EXPECT_EQ(b[129 + 18], 0x80 | (15 << 3) | 3);
  EXPECT_EQ(b[129 + 19], FAIL_BY_HOST);

  KestRAID_FailHistoryNarrow narrow;
  narrow.ring_index = 1;
  narrow.entries[0] = FailureEntry::make(2, 4, FAIL_MEDIA_ERROR);
  b = wire::to_bytes(narrow);
  EXPECT_EQ(b[96], 1);
  EXPECT_EQ(b[97], 0x80 | (4 << 3) | 2);
  EXPECT_EQ(b[98], FAIL_MEDIA_ERROR);
}

TEST(ServiceRecords, FailureEntryFieldsAndCountSaturation) {
  const FailureEntry e = FailureEntry::make(1, 13, FAIL_SELECT_TIMEOUT);
  EXPECT_TRUE(e.valid());
  EXPECT_EQ(e.channel(), 1);
  EXPECT_EQ(e.target(), 13);
  // A default entry has no valid bit, so an unused slot differs from channel 0, target 0.
  EXPECT_FALSE(FailureEntry{}.valid());
  ErrorHistoryEntry h;
  h.set(40, 16, 3);  // four-bit fields saturate instead of spilling into each other
  EXPECT_EQ(h.parity_errors(), 15);
  EXPECT_EQ(h.command_timeouts(), 15);
  EXPECT_EQ(h.throttle_timeouts, 3);
}

}  // namespace
}  // namespace kest
