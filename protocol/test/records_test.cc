/*
 * Pins the wire layout of the protocol records and the behaviour of the functions that work on
 * them. Typed tests run over the whole record list and prove that the fields tile each record and
 * survive a round trip; tables of offsets then show that particular fields sit at the right bytes,
 * which tiling alone cannot tell. Further tests cover converting an Enquiry to an Enquiry3,
 * applying notify events to a kept copy, and the two widths of statistics. The last ones use small
 * records made for the purpose to force the field-by-field path in decode and encode, and cut a
 * large record short. A record added to the protocol needs an entry in the type list to get the
 * general checks.
 */
#include "protocol/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "protocol/config_records.h"
#include "protocol/packet.h"
#include "protocol/test/record_test_util.h"

namespace kest {
namespace {

using test::check_fields;
using test::random_bytes;

// Every record: its size, fields tiling it exactly once, and a lossless byte round trip.
template <class R>
class RecordLayout : public ::testing::Test {};

using AllRecords =
    ::testing::Types<SRB_IO_CONTROL, MAILBOX, PASSTHRU_BLOCK, KestRAID_Enquiry, KestRAID_Notify, KestRAID_Enquiry3,
                     KestRAID_ProductInfo, KestRAID_BoardInfo, KestRAID_SenseLog, KestRAID_SenseLogOld,
                     KestRAID_Statistics, KestRAID_PredictiveBitmap, KestRAID_PredictiveFlags, KestRAID_Config4,
                     KestRAID_Config8, KestRAID_Config40, KestRAID_DiskConfig, KestRAID_DiskConfig8>;
// Both typed tests below run once for each type in the list, so they may use only what the records
// share: kSize, visit() and the wire functions.
TYPED_TEST_SUITE(RecordLayout, AllRecords);

TYPED_TEST(RecordLayout, FieldsTileTheRecordAndRoundTripLosslessly) {
  auto r = std::make_unique<TypeParam>();
  std::vector<int> counts(TypeParam::kSize, 0);
  test::Coverage cov(counts, 0);
  r->visit(cov);
  // Coverage enlarges the vector when a field reaches past kSize, so a changed size is the sign of
  // an overrun. In the loop below a count of 0 is a gap between fields and 2 is an overlap.
  ASSERT_EQ(counts.size(), TypeParam::kSize) << "a field lies past the end";
  for (size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(counts[i], 1) << "byte " << i;

  // Seven bytes more than the record needs: decode must accept a longer buffer and leave the
  // surplus alone, which is why the comparison runs over the encoded length only.
  const auto in = random_bytes(TypeParam::kSize + 7, 99);
  ASSERT_TRUE(wire::decode(std::span<const uint8_t>(in), *r));
  std::vector<uint8_t> out = wire::to_bytes(*r);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
}

TYPED_TEST(RecordLayout, ShortBuffersAreRefusedOrZeroFilled) {
  auto r = std::make_unique<TypeParam>();
  // One byte short is the closest miss. Without a third argument decode wants the full size;
  // passing in.size() lowers the minimum to what is there.
  const auto in = random_bytes(TypeParam::kSize - 1, 7);
  EXPECT_FALSE(wire::decode(std::span<const uint8_t>(in), *r));
  // Accepted as a shorter reply: the missing tail reads as zero.
  ASSERT_TRUE(wire::decode(std::span<const uint8_t>(in), *r, in.size()));
  std::vector<uint8_t> out = wire::to_bytes(*r);
  EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
  EXPECT_EQ(out.back(), 0);
  std::vector<uint8_t> small(TypeParam::kSize - 1, 0xEE);
  EXPECT_FALSE(wire::encode(*r, std::span<uint8_t>(small)));
  // A refused encode must not have started writing, so the fill byte is still in front.
  EXPECT_EQ(small.front(), 0xEE);
}

TEST(RecordSizes, AsDocumented) {
  EXPECT_EQ(KestRAID_Enquiry::kSize, 168u);
  // The short form stops just before format_bits, which the field table below places at 152.
  EXPECT_EQ(KestRAID_Enquiry::kShortSize, 152u);
  EXPECT_EQ(KestRAID_Enquiry3::kSize, 761u);
  EXPECT_EQ(KestRAID_Notify::kSize, 44u);
  EXPECT_EQ(KestRAID_ProductInfo::kSize, 1024u);
  EXPECT_EQ(KestRAID_BoardInfo::kSize, 1024u);
  EXPECT_EQ(KestRAID_SenseLog::kSize, 201u);
  EXPECT_EQ(KestRAID_Statistics::kSize, 960u);
  // Six arrays of 4-byte counters: 6 * 8 * 4 = 192 for eight logical drives, against 6 * 40 * 4 =
  // 960 for the full record.
  EXPECT_EQ(statistics_size(ADAPTER_KIND::LD8), 192u);
  EXPECT_EQ(KestRAID_PredictiveBitmap::kSize, 32u);
  EXPECT_EQ(PASSTHRU_BLOCK::kSize, 60u);
  EXPECT_EQ(KestRAID_Config4::kSize, 1436u);
  EXPECT_EQ(KestRAID_Config8::kSize, 2204u);
  EXPECT_EQ(KestRAID_Config40::kSize, 25412u);
  EXPECT_EQ(KestRAID_DiskConfig::kSize, 23360u);
  EXPECT_EQ(KestRAID_DiskConfig8::kSize, 1600u);
}

TEST(RecordFields, Enquiry) {
  using R = KestRAID_Enquiry;
  // Arrays are probed at their first and last elements, which fixes both start and stride. Device
  // bytes have 15 slots per channel, so channel 1, target 2 is index 17 and lies at 76 + 17 = 93.
  check_fields<R>({
      KEST_FIELD(R, 0, 1, max_commands),
      KEST_FIELD(R, 1, 1, rebuild_rate),
      KEST_FIELD(R, 3, 1, channel_count),
      KEST_FIELD(R, 4, 1, firmware_version[0]),
      KEST_FIELD(R, 7, 1, firmware_version[3]),
      KEST_FIELD(R, 11, 1, dram_mb),
      KEST_FIELD(R, 12, 1, flush_interval),
      KEST_FIELD(R, 13, 1, bios_version[0]),
      KEST_FIELD(R, 16, 1, bios_version[3]),
      KEST_FIELD(R, 18, 1, sense_counter),
      KEST_FIELD(R, 19, 1, config_counter),
      KEST_FIELD(R, 20, 1, change_counter),
      KEST_FIELD(R, 21, 1, inserted_drive),
      KEST_FIELD(R, 22, 1, battery_status),
      KEST_FIELD(R, 24, 1, ld_count),
      KEST_FIELD(R, 25, 1, ld_bitmap),
      KEST_FIELD(R, 26, 2, result_bits),
      KEST_FIELD(R, 28, 4, ld_size[0]),
      KEST_FIELD(R, 56, 4, ld_size[7]),
      KEST_FIELD(R, 60, 1, ld_property[0]),
      KEST_FIELD(R, 67, 1, ld_property[7]),
      KEST_FIELD(R, 68, 1, ld_state[0]),
      KEST_FIELD(R, 75, 1, ld_state[7]),
      KEST_FIELD(R, 76, 1, device_state[0]),
      KEST_FIELD(R, 76 + 17, 1, device_state[1 * 15 + 2]),
      KEST_FIELD(R, 150, 1, device_state[74]),
      KEST_FIELD(R, 151, 1, predictive_counter),
      KEST_FIELD(R, 152, 2, format_bits[0]),
      KEST_FIELD(R, 160, 2, format_bits[4]),
  });
}

TEST(Enquiry, DeviceBytesByChannelAndTarget) {
  KestRAID_Enquiry e;
  // Filling with index + 1 leaves no slot at zero, so a result of 0 can only mean that no slot was
  // found. The last slot, channel 4 and target 14, holds 75.
  for (size_t i = 0; i < e.device_state.size(); ++i) e.device_state[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(e.device_byte(0, 0), 1);
  EXPECT_EQ(e.device_byte(2, 6), 2 * 15 + 6 + 1);
  EXPECT_EQ(e.device_byte(2, 8), 2 * 15 + 8 + 1);
  EXPECT_EQ(e.device_byte(4, 14), 75);
  // Slot 7 of a row belongs to target 15, and target 7 has no slot of its own. Other targets up to
  // 14 use their number as the slot, so channel 2, target 15 reads index 37, which holds 38.
  EXPECT_EQ(e.device_byte(2, 15), 2 * 15 + 7 + 1);  // target 15 in slot 7
  for (auto [channel, target] : {std::pair{2, 7}, {5, 0}, {-1, 0}, {0, 16}, {0, -1}})
    EXPECT_EQ(e.device_byte(channel, target), 0) << channel << ":" << target;  // no slot there
}

TEST(RecordFields, Enquiry3AndNotify) {
  using R = KestRAID_Enquiry3;
  // The notify record sits at offset 0, with its event groups four bytes apart from byte 8 on.
  // Several wider fields start at odd offsets, such as result_words at 143 and ld_size at 153.
  // Device rows here are 16 wide, unlike the 15 of the Enquiry: row 2, slot 5 is index 37.
  check_fields<R>({
      KEST_FIELD(R, 4, 4, notify.global_counter),
      KEST_FIELD(R, 8, 1, notify.adapter_event.counter),
      KEST_FIELD(R, 9, 1, notify.adapter_event.type),
      KEST_FIELD(R, 10, 2, notify.adapter_event.value),  // the inserted drive
      KEST_FIELD(R, 12, 1, notify.config_event.counter),
      KEST_FIELD(R, 16, 1, notify.ld_event.counter),
      KEST_FIELD(R, 17, 1, notify.ld_event.logical_drive),
      KEST_FIELD(R, 20, 1, notify.ld_state.counter),
      KEST_FIELD(R, 24, 1, notify.device_state.counter),
      KEST_FIELD(R, 25, 1, notify.device_state.index),
      KEST_FIELD(R, 28, 1, notify.bit_event.counter),
      KEST_FIELD(R, 32, 1, notify.value_event.counter),
      KEST_FIELD(R, 132, 1, rebuild_rate),
      KEST_FIELD(R, 133, 1, flush_interval),
      KEST_FIELD(R, 134, 1, sense_counter),
      KEST_FIELD(R, 135, 1, change_counter),
      KEST_FIELD(R, 136, 1, battery_status),
      KEST_FIELD(R, 137, 1, ld_count),
      KEST_FIELD(R, 138, 1, ld_bitmap[0]),
      KEST_FIELD(R, 142, 1, ld_bitmap[4]),
      KEST_FIELD(R, 143, 2, result_words[0]),
      KEST_FIELD(R, 151, 2, result_words[4]),
      KEST_FIELD(R, 153, 4, ld_size[0]),
      KEST_FIELD(R, 153 + 4 * 39, 4, ld_size[39]),
      KEST_FIELD(R, 313, 1, ld_property[0]),
      KEST_FIELD(R, 353, 1, ld_state[0]),
      KEST_FIELD(R, 392, 1, ld_state[39]),
      KEST_FIELD(R, 393, 1, device_state[0]),
      KEST_FIELD(R, 393 + 2 * 16 + 5, 1, device_state[37]),
      KEST_FIELD(R, 648, 1, device_state[255]),
      KEST_FIELD(R, 649, 2, format_words[0]),
      KEST_FIELD(R, 679, 2, format_words[15]),
      KEST_FIELD(R, 681, 1, event_bytes[0]),
      KEST_FIELD(R, 760, 1, event_bytes[79]),
  });
}

TEST(RecordFields, ProductAndBoardInfo) {
  using P = KestRAID_ProductInfo;
  check_fields<P>({
      KEST_FIELD(P, 8, 1, firmware_version[0]),
      KEST_FIELD(P, 23, 1, firmware_version[15]),
      KEST_FIELD(P, 24, 1, bios_version[0]),
      KEST_FIELD(P, 40, 1, product_name[0]),
      KEST_FIELD(P, 120, 1, max_commands),
      KEST_FIELD(P, 121, 1, channel_count),
      KEST_FIELD(P, 122, 1, extra_channel_count),
      KEST_FIELD(P, 124, 4, board_signature),
      KEST_FIELD(P, 128, 2, dram_mb),
      KEST_FIELD(P, 130, 2, subsystem_id),
      KEST_FIELD(P, 132, 2, subsystem_vendor_id),
  });
  using B = KestRAID_BoardInfo;
  // The board record starts with a whole Enquiry, so the nested fields keep the offsets they have
  // in that record. The subsystem ids follow it at 172 and 174, not at 130 and 132 as in the
  // product record.
  check_fields<B>({
      KEST_FIELD(B, 1, 1, enquiry.rebuild_rate),
      KEST_FIELD(B, 24, 1, enquiry.ld_count),
      KEST_FIELD(B, 68, 1, enquiry.ld_state[0]),
      KEST_FIELD(B, 172, 2, subsystem_id),
      KEST_FIELD(B, 174, 2, subsystem_vendor_id),
      KEST_FIELD(B, 176, 4, board_signature),
      KEST_FIELD(B, 260, 4, board_value),
  });
}

TEST(RecordFields, SenseLogsStatisticsAndPredictiveFlags) {
  using S = KestRAID_SenseLog;
  // A ring index byte is followed by five entries of 40 bytes. The channel is byte 8 of an entry,
  // so entry 4 has it at 1 + 160 + 8 = 169, and its last sense byte ends the record at 200.
  check_fields<S>({
      KEST_FIELD(S, 0, 1, ring_index),
      KEST_FIELD(S, 1, 1, entries[0].second),
      KEST_FIELD(S, 2, 1, entries[0].minute),
      KEST_FIELD(S, 6, 1, entries[0].year),
      KEST_FIELD(S, 7, 1, entries[0].cdb_length),
      KEST_FIELD(S, 9, 1, entries[0].channel),
      KEST_FIELD(S, 10, 1, entries[0].target),
      KEST_FIELD(S, 11, 1, entries[0].cdb[0]),
      KEST_FIELD(S, 22, 1, entries[0].cdb[11]),
      KEST_FIELD(S, 23, 1, entries[0].sense[0]),
      KEST_FIELD(S, 25, 1, entries[0].sense[2]),
      KEST_FIELD(S, 35, 1, entries[0].sense[12]),
      KEST_FIELD(S, 1 + 4 * 40 + 8, 1, entries[4].channel),
      KEST_FIELD(S, 200, 1, entries[4].sense[17]),
  });
  using O = KestRAID_SenseLogOld;
  // Old entries are 16 bytes long and have no time or CDB: channel, target, then 14 sense bytes.
  // Entry 4 therefore starts at 1 + 4 * 16 = 65.
  check_fields<O>({
      KEST_FIELD(O, 0, 1, ring_index),
      KEST_FIELD(O, 1, 1, entries[0].channel),
      KEST_FIELD(O, 2, 1, entries[0].target),
      KEST_FIELD(O, 5, 1, entries[0].sense[2]),
      KEST_FIELD(O, 15, 1, entries[0].sense[12]),
      KEST_FIELD(O, 16, 1, entries[0].sense[13]),
      KEST_FIELD(O, 65, 1, entries[4].channel),
  });
  using T = KestRAID_Statistics;
  check_fields<T>({
      KEST_FIELD(T, 0, 4, counters[0][0]),
      KEST_FIELD(T, 160 + 4 * 3, 4, counters[1][3]),
      KEST_FIELD(T, 956, 4, counters[5][39]),
  });
  using F = KestRAID_PredictiveFlags;
  check_fields<F>({KEST_FIELD(F, 0, 4, channel_words[0]), KEST_FIELD(F, 8, 4, channel_words[2])});
}

TEST(Statistics, ShortFormArraysLandAtTheirPlaceInTheWideLayout) {
  std::vector<uint8_t> wire(192, 0);
  // In the short form an array takes 8 * 4 = 32 bytes, so this counter is at byte 76. Decoding
  // moves it to byte 332 of the wide record; copying the 192 bytes straight across would put it in
  // array 0.
  wire::put_le32(std::span<uint8_t>(wire), 2 * 32 + 3 * 4, 1234);  // array 2, logical drive 3
  wire::put_le32(std::span<uint8_t>(wire), 5 * 32 + 7 * 4, 77);
  KestRAID_Statistics s;
  ASSERT_TRUE(decode_statistics(wire, ADAPTER_KIND::LD8, s));
  EXPECT_EQ(s.counters[2][3], 1234u);
  EXPECT_EQ(s.counters[5][7], 77u);
  // In the console's wide layout array k sits at byte k * 160.
  auto wide = wire::to_bytes(s);
  EXPECT_EQ(wire::get_le32(std::span<const uint8_t>(wide), 2 * 160 + 12), 1234u);

  // Filled with 0xFF so that the comparison also proves that zero counters are written, not
  // skipped.
  std::vector<uint8_t> back(192, 0xFF);
  ASSERT_TRUE(encode_statistics(s, ADAPTER_KIND::LD8, back));
  EXPECT_EQ(back, wire);
  EXPECT_FALSE(decode_statistics(std::vector<uint8_t>(191), ADAPTER_KIND::LD8, s));
  // The kind sets the length that is required: 192 bytes are enough for LD8 but not for LD40.
  EXPECT_FALSE(decode_statistics(std::vector<uint8_t>(192), ADAPTER_KIND::LD40, s));
}

TEST(Enquiry3, ConvertedFromAnEnquiry) {
  // Distinct byte values at every source offset that travels, and where each must land.
  struct Move {
    size_t from, to;
  };
  // Ranges are probed at their ends: ld_size runs from 28 to 59 and lands on 153 to 184. The
  // device bytes keep their index, so the last one, index 74, moves from 150 to 393 + 74 = 467.
  const Move moves[] = {{19, 12},  {1, 132},  {12, 133}, {18, 134}, {20, 135}, {22, 136},
                        {24, 137}, {25, 138}, {26, 143}, {27, 144}, {28, 153}, {59, 184},
                        {60, 313}, {67, 320}, {68, 353}, {75, 360}, {76, 393}, {150, 467}};
  std::vector<uint8_t> src(168, 0);
  uint8_t v = 1;
  for (const auto& m : moves) src[m.from] = v++;
  // 0x35 is 53, clear of the values 1 to 18 that the loop hands out, so it cannot be mistaken for
  // one of them.
  src[76 + 1 * 15 + 2] = 0x35;  // channel 1, target 2
  KestRAID_Enquiry e;
  ASSERT_TRUE(wire::decode(std::span<const uint8_t>(src), e));
  KestRAID_Enquiry3 e3;
  e3.reserved_48[0] = 9;  // the conversion starts from a zeroed record
  enquiry_to_enquiry3(e, e3);
  auto out = wire::to_bytes(e3);
  v = 1;
  size_t nonzero = 0;
  for (const auto& m : moves) EXPECT_EQ(out[m.to], v++) << m.from << " -> " << m.to;
  EXPECT_EQ(out[393 + 17], 0x35);
  // Counting the nonzero bytes catches anything written to a place not in the table, as well as
  // the 9 left in reserved_48: 18 moves and the one device byte make 19.
  for (auto b : out) nonzero += b != 0;
  EXPECT_EQ(nonzero, std::size(moves) + 1);
}

// Gives the tests a kept copy and a notify record that agree in all group counters, so only the
// groups a test changes can be applied. The counters start at 10, 200 and 255, the last one to
// reach the wrap to 0; the other groups start at 0.
class ApplyNotify : public ::testing::Test {
 protected:
  KestRAID_Enquiry3 copy;
  KestRAID_Notify fresh;
  void SetUp() override {
    copy.notify.adapter_event.counter = 10;
    copy.notify.ld_state.counter = 200;
    copy.notify.device_state.counter = 255;
    fresh = copy.notify;
    fresh.global_counter = 77;
  }
};

TEST_F(ApplyNotify, OnlyAGroupExactlyOneAheadIsApplied) {
  struct Case {
    uint8_t fresh_counter;
    bool applied;
  };
  for (auto c : {Case{11, true}, Case{10, false}, Case{9, false}, Case{12, false}}) {
    KestRAID_Enquiry3 e = copy;
    KestRAID_Notify n = fresh;
    n.adapter_event = {c.fresh_counter, 1, 55};
    // The result is the number of groups applied. From a kept counter of 10 only 11 counts as the
    // next event; 10 is already known, 9 is behind and 12 means one was missed. A group that is
    // not applied leaves the kept counter at 10.
    EXPECT_EQ(apply_notify(n, e), c.applied ? 1 : 0) << int(c.fresh_counter);
    EXPECT_EQ(e.rebuild_rate, c.applied ? 55 : 0);
    EXPECT_EQ(e.notify.adapter_event.counter, c.applied ? c.fresh_counter : 10);
    EXPECT_EQ(e.notify.global_counter, 77u);  // taken over in every case
  }
}

TEST_F(ApplyNotify, EachGroupHasItsEffect) {
  KestRAID_Notify n = fresh;
  n.adapter_event = {11, 4, 0};    // change counter + 1
  n.config_event.counter = 1;      // the view-only counter
  n.ld_event = {1, 13, 3, 4};      // reconstruction bit of LD 13 set
  n.ld_state = {201, 7, 1, 2};     // LD 7 degraded, was optimal
  n.device_state = {0, 37, 4, 3};  // counter wraps 255 -> 0; row 37 failed, was online
  n.bit_event = {1, 35, 1, 0};     // format bit of row 35
  n.value_event = {1, 79, 0x42, 0};
  copy.change_counter = 5;
  // Seven groups, each exactly one ahead of the copy, so all of them count.
  EXPECT_EQ(apply_notify(n, copy), 7);
  EXPECT_EQ(copy.change_counter, 6);
  EXPECT_EQ(copy.notify.config_event.counter, 1);
  // LD 13 is bit 13 % 8 = 5 of byte 13 / 8 = 1.
  EXPECT_EQ(copy.ld_bitmap[1], 1 << 5);
  // The new state goes in the low four bits and the previous one in the high four: 1 after 2 gives
  // 0x21, and for the device below 4 after 3 gives 0x34.
  EXPECT_EQ(copy.ld_state[7], 0x21);
  EXPECT_EQ(copy.device_state[37], 0x34);
  // Format bits are kept in 16-bit words: row 35 is bit 3 of word 2.
  EXPECT_EQ(copy.format_words[2], 1 << 3);
  EXPECT_EQ(copy.event_bytes[79], 0x42);

  // The same record again changes nothing: every counter is now equal.
  KestRAID_Enquiry3 before = copy;
  EXPECT_EQ(apply_notify(n, copy), 0);
  EXPECT_EQ(wire::to_bytes(before), wire::to_bytes(copy));

  // An LD event whose value is not 4 clears the bit; indexes outside the tables change nothing.
  n.ld_event = {2, 13, 3, 1};
  // The tables hold 40 logical drives and 80 event bytes, so 40 here and 80 below are the first
  // indexes past the end.
  n.ld_state = {202, 40, 1, 2};
  n.value_event = {2, 80, 0x43, 0};
  // A group with an index outside its table still counts as applied. The four groups not touched
  // here have equal counters and add nothing.
  EXPECT_EQ(apply_notify(n, copy), 3);
  EXPECT_EQ(copy.ld_bitmap[1], 0);
  EXPECT_EQ(wire::to_bytes(copy).size(), KestRAID_Enquiry3::kSize);
}

TEST(AdapterEventTypes, SetOrRaiseTheirField) {
  struct Case {
    uint8_t type;
    uint16_t value;
    size_t offset;
    uint8_t want;
  };
  // Types 1, 2 and 5 store the event's value in their field. Types 3 and 4 raise a counter by one:
  // their value is 0 and the field still goes from 0 to 1.
  for (auto c :
       {Case{1, 30, 132, 30}, Case{2, 4, 133, 4}, Case{3, 0, 134, 1}, Case{4, 0, 135, 1}, Case{5, 0x21, 136, 0x21}}) {
    KestRAID_Enquiry3 e;
    KestRAID_Notify n;
    // Counter 1 is one ahead of the 0 in the new record, so the event is taken.
    n.adapter_event = {1, c.type, c.value};
    ASSERT_EQ(apply_notify(n, e), 1);
    EXPECT_EQ(wire::to_bytes(e)[c.offset], c.want) << int(c.type);
  }
}

TEST(SenseLog, EmptyEntriesAndCdbLengths) {
  SenseEntry e;
  // An all-zero entry is not empty, since 0 is a valid minute and second. The mark is 0xFF, and
  // either of the two bytes is enough.
  EXPECT_FALSE(e.empty());
  e.minute = 0xFF;  // empty even though the second is valid
  EXPECT_TRUE(e.empty());
  e.minute = 0;
  e.second = 0xFF;
  EXPECT_TRUE(e.empty());
  OldSenseEntry o;
  o.target = 0xFF;
  EXPECT_TRUE(o.empty());
  o.target = 0;
  o.channel = 0xFF;
  EXPECT_TRUE(o.empty());
  // The opcodes probe both sides of each boundary: up to 0x1F the length is 6, from 0x20 to 0x6F
  // it is 10, and 0x70 gives 12.
  EXPECT_EQ(cdb_length_for_opcode(0x00), 6u);
  EXPECT_EQ(cdb_length_for_opcode(0x1F), 6u);
  EXPECT_EQ(cdb_length_for_opcode(0x20), 10u);
  EXPECT_EQ(cdb_length_for_opcode(0x6F), 10u);
  EXPECT_EQ(cdb_length_for_opcode(0x70), 12u);
}

TEST(TextFields, CopyExactlyTheirLength) {
  KestRAID_Enquiry e;
  e.firmware_version = {'E', '1', '2', '3'};
  e.dram_mb = 'X';  // the byte after the field is not taken in
  EXPECT_EQ(text_field(e.firmware_version), "E123");
  KestRAID_ProductInfo p;
  p.firmware_version = {'F', 'W', '0', '1', 'x', 'y'};
  // Given a length, text_field stops there even though the array goes on with more text.
  EXPECT_EQ(text_field(p.firmware_version, 4), "FW01");
}

TEST(PredictiveBitmap, BitPerRow) {
  KestRAID_PredictiveBitmap b;
  b.set(1 * 16 + 3, true);
  b.set(300, true);  // outside: ignored
  // A row is channel * 16 + target, so channel 1, target 3 is row 19: byte 2, bit 3. The 32 bytes
  // hold rows 0 to 255, which puts 300 outside.
  EXPECT_EQ(b.bits[2], 1 << 3);
  EXPECT_TRUE(b.test(19));
  EXPECT_FALSE(b.test(300));
  b.set(19, false);
  EXPECT_EQ(b.bits[2], 0);
}

// Records whose bytes in memory are not their wire bytes: fields declared in another order than on the wire (same
// size, so only where the fields lie tells), and a 32-bit field at an odd offset (padding in memory). Both must still
// move field by field, never as one copy.
struct OutOfOrder {
  static constexpr size_t kSize = 4;
  uint16_t second = 0;
  uint16_t first = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, first), v(2, second);
  }
};
// The struct is exactly as large as its record, so comparing sizes alone would wrongly allow a
// plain memory copy.
static_assert(wire::laid_out<OutOfOrder>(4) && sizeof(OutOfOrder) == 4);
struct Unaligned {
  static constexpr size_t kSize = 5;
  uint8_t tag = 0;
  uint32_t value = 0;
  template <class V>
  constexpr void visit(V& v) {
    v(0, tag), v(1, value);
  }
};
static_assert(wire::laid_out<Unaligned>(5));
// Puts both kinds inside an outer record, one of them in an array, so the field-by-field path must
// also be taken for nested elements: 2 * 4 + 5 = 13 bytes.
struct Nested {
  static constexpr size_t kSize = 13;
  std::array<OutOfOrder, 2> pair{};
  Unaligned last{};
  template <class V>
  constexpr void visit(V& v) {
    v(0, pair), v(8, last);
  }
};
static_assert(wire::laid_out<Nested>(13));

TEST(RecordCopy, RecordsLaidOutOtherwiseInMemoryMoveFieldByField) {
  EXPECT_FALSE(wire::same_in_memory<OutOfOrder>());
  EXPECT_FALSE(wire::same_in_memory<Unaligned>());
  EXPECT_TRUE(wire::same_in_memory<KestRAID_Config40>());  // the large record the agent reads on every request

  const std::vector<uint8_t> in = {0x01, 0x02, 0x10, 0x20, 0x03, 0x04, 0x50, 0x60, 0xAA, 0x11, 0x22, 0x33, 0x44};
  Nested n;
  ASSERT_TRUE(wire::decode(std::span<const uint8_t>(in), n));
  // The first two wire bytes, 01 02, belong to first, although second comes first in memory. A
  // plain copy would swap the two values.
  EXPECT_EQ(n.pair[0].first, 0x0201);
  EXPECT_EQ(n.pair[0].second, 0x2010);
  EXPECT_EQ(n.pair[1].first, 0x0403);
  EXPECT_EQ(n.last.tag, 0xAA);
  EXPECT_EQ(n.last.value, 0x44332211u);
  EXPECT_EQ(wire::to_bytes(n), in);
}

TEST(RecordCopy, AFlatRecordCutShortKeepsWhatIsThereAndZeroesTheRest) {
  auto full = test::random_bytes(KestRAID_Config40::kSize, 5);
  // Cut inside a logical-drive record: the copy of the whole record cannot be taken, the fields that fit are.
  const size_t cut = 4 + 584 * 3 + 100;
  auto c = std::make_unique<KestRAID_Config40>();
  // The minimum length has to be passed too; without it a buffer this short would be refused.
  ASSERT_TRUE(wire::decode(std::span<const uint8_t>(full.data(), cut), *c, cut));
  std::vector<uint8_t> out = wire::to_bytes(*c);
  EXPECT_TRUE(std::equal(full.begin(), full.begin() + cut, out.begin()));
  EXPECT_TRUE(std::all_of(out.begin() + cut, out.end(), [](uint8_t b) { return b == 0; }));

  // Encoding into a buffer that ends inside a record writes the fields that fit and nothing past the end.
  std::vector<uint8_t> small(cut + 8, 0xEE);
  ASSERT_TRUE(wire::encode(*c, std::span<uint8_t>(small.data(), cut), cut));
  EXPECT_TRUE(std::equal(full.begin(), full.begin() + cut, small.begin()));
  EXPECT_EQ(small[cut], 0xEE);
}

}  // namespace
}  // namespace kest
