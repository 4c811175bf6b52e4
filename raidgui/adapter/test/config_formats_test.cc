/*
 * Tests the converters between the configuration layouts that travel to and from an adapter and
 * the one ADAPTER_CONFIG image the console works on. Each test fills a wire structure or an image,
 * flattens it with bytes_of where bytes are needed, converts it, and checks the result field by
 * field or byte by byte. The way back goes into a plain buffer that is decoded or compared whole,
 * so a field lost in either direction shows up. The channel count passed to a converter decides
 * how many device rows take part, and the span mode chooses between the two smaller formats.
 */
#include "raidgui/adapter/config_formats.h"

#include <gtest/gtest.h>

#include <memory>

#include "raidgui/adapter/test/image_builder.h"

namespace kest::console {
namespace {

using testing::ImageBuilder;

// Flattens a wire structure to its packed bytes, the form in which the converters take their
// input.
template <class R>
std::vector<uint8_t> bytes_of(const R& r) {
  return wire::to_bytes(r);
}

TEST(ConfigFormats, StripeIndexMapsBothWays) {
  // The index is the place in the doubling series counted from 1, so 1 sector gives 1 and 128
  // gives 8. 256 does not fit in a byte and is carried as 0, which takes index 9.
  const uint8_t stripes[] = {1, 2, 4, 8, 16, 32, 64, 128, 0};
  for (uint8_t i = 0; i < 9; ++i) {
    EXPECT_EQ(stripe_to_index(stripes[i]), i + 1);
    EXPECT_EQ(index_to_stripe(static_cast<uint8_t>(i + 1)), stripes[i]);
  }
  // Index 0 means a size outside the series. Backwards, index 0 and index 10 give stripe 0 just as
  // index 9 does, so a stripe of 0 alone does not tell 256 from unknown.
  for (int odd : {3, 5, 100, 255}) EXPECT_EQ(stripe_to_index(static_cast<uint8_t>(odd)), 0) << odd;
  EXPECT_EQ(index_to_stripe(0), 0);
  EXPECT_EQ(index_to_stripe(10), 0);
}

// A Config40 with a value of every kind the maps know, and some they do not.
std::unique_ptr<KestRAID_Config40> sample_config40() {
  auto c = std::make_unique<KestRAID_Config40>();
  c->ld_count = 3;
  c->reserved = {7, 8, 9};
  const LD_HEADER headers[] = {
      {1, 5, 0, 64, 2, 1, 0, 3},  // optimal, normal read, cached, write-back
      {2, 1, 1, 0, 1, 0, 1, 2},   // degraded, read-ahead, direct, stripe 256
      {1, 0, 2, 3, 3, 0, 0, 1},   // state 3, adaptive, a stripe outside the table
  };
  // Each member's second byte is a flat row, channel * 16 + target. With n = 1, k = 1, p = 1 it is
  // 16 + 8 + 1 = 25, which is channel 1, target 9. The first member of each span also gets a 5 in
  // the byte beside it, a value the image has no place for.
  for (size_t n = 0; n < 3; ++n) {
    LD_RECORD40& r = c->lds[n];
    r.header = headers[n];
    for (size_t k = 0; k < r.header.span_count; ++k) {
      r.spans[k].start = static_cast<uint32_t>(1000 * n + 10 * k);
      r.spans[k].size = static_cast<uint32_t>(50000 + n);
      for (size_t p = 0; p < r.header.drives_per_span; ++p)
        r.spans[k].drives[p] = {static_cast<uint8_t>(p == 0 ? 5 : 0), static_cast<uint8_t>(n * 16 + k * 8 + p)};
    }
  }
  // Wire states 0 to 6 go into rows 0 to 6, so the row number doubles as the state code when the
  // results are checked. The 0x77 and 0x66 are there to be dropped on the way through the image.
  const uint8_t states[] = {0, 1, 2, 3, 4, 5, 6};
  for (size_t r = 0; r < 7; ++r)
    c->devices[r] = {static_cast<uint8_t>(r % 3), states[r], 0x77, 0x66, static_cast<uint32_t>(100000 + r)};
  // Row 40 is channel 2, target 8, so it is read only when at least three channels are asked for.
  c->devices[40] = {0, 3, 1, 1, 0x12345678};
  return c;
}

TEST(ConfigFormats, Config40ThroughTheImageLosesOnlyWhatTheImageCannotHold) {
  // The bytes are taken before the conversion because the same structure is later edited into the
  // expected output.
  auto wire40 = sample_config40();
  const std::vector<uint8_t> in = bytes_of(*wire40);
  ADAPTER_CONFIG image;
  ASSERT_TRUE(config40_to_config(image, in, 4));

  EXPECT_EQ(image.ld_count, 3);
  EXPECT_EQ(image.reserved[2], 9);
  const LD_RECORD& ld0 = image.lds[0];
  EXPECT_EQ(ld0.raid_level, 5);
  // One byte holds two settings: the top bit is write-back and the low bits are the stripe index,
  // here 7 for 64 sectors.
  EXPECT_EQ(ld0.stripe_write, 0x80 | 7);  // 64 sectors, write-back
  EXPECT_EQ(ld0.read_policy, 1);          // normal
  EXPECT_EQ(ld0.cache_policy, 1);         // cached
  EXPECT_EQ(ld0.state, LD_OPTIMAL);
  // The image is turned round against the wire: rows go by the drive's position in the span, and
  // drives within a row go by span. Wire spans[k].drives[p] becomes rows[p].drives[k].
  EXPECT_EQ(ld0.rows[2].span_count, 1);
  EXPECT_EQ(ld0.rows[2].drives[0], drive_byte(0, 2));
  EXPECT_EQ(image.lds[1].rows[1].drives[1], drive_byte(1, 9));  // row 25 of span 1
  EXPECT_EQ(image.lds[1].stripe_index(), 9);
  EXPECT_EQ(image.lds[1].state, LD_DEGRADED);
  // The wire state was 3, which the map does not know, and such a state reads as optimal.
  EXPECT_EQ(image.lds[2].state, LD_OPTIMAL);
  EXPECT_EQ(image.lds[2].read_policy, 2);
  // Wire states 1 and 2 both read as ready, so the way back cannot tell them from 0.
  const uint8_t device_states[] = {DEV_READY, DEV_READY, DEV_READY, DEV_ONLINE, DEV_FAILED, DEV_REBUILD, DEV_HOT_SPARE};
  for (size_t r = 0; r < 7; ++r) {
    EXPECT_EQ(image.devices[r].state, device_states[r]) << r;
    EXPECT_EQ(image.devices[r].state_as_read, device_states[r]) << r;
    EXPECT_EQ(image.devices[r].dedication, r % 3) << r;
    // The 0x77 in the wire row is not carried over from this format, unlike the 8-LD format, which
    // keeps its parameter.
    EXPECT_EQ(image.devices[r].parameter, 0) << r;
  }
  EXPECT_EQ(image.devices[40].capacity, 0x12345678u);
  EXPECT_EQ(image.devices[100].state, DEV_READY);  // rows of every channel get the default

  // The buffer starts out as 0xEE so that a byte the writer leaves alone fails the comparison
  // below.
  std::vector<uint8_t> out(KestRAID_Config40::kSize, 0xEE);
  ASSERT_TRUE(config_to_config40(out, image, 4));
  // What comes back: the input less the documented losses.
  KestRAID_Config40& expected = *wire40;
  expected.lds[2].header.state = 2;        // state 3 reads as optimal
  expected.lds[2].header.stripe_size = 0;  // no index for stripe 3
  // The byte beside the flat row comes back as 0, whatever the input held.
  for (auto& ld : expected.lds)
    for (auto& span : ld.spans)
      for (auto& pair : span.drives) pair.zero = 0;
  for (auto& d : expected.devices) {
    d.parameter = d.byte3 = 0;
    if (d.state == 1 || d.state == 2) d.state = 0;
  }
  EXPECT_EQ(out, bytes_of(expected));
}

TEST(ConfigFormats, DeviceRowsBeyondTheChannelsAreNeitherReadNorSent) {
  auto wire40 = sample_config40();
  // Two channels cover rows 0 to 31. Row 33 is channel 2, target 1, so the reader must leave its
  // default in place, and row 34 checks the same limit for the writer.
  wire40->devices[33] = {1, 4, 0, 0, 999};  // channel 2
  ADAPTER_CONFIG image;
  ASSERT_TRUE(config40_to_config(image, bytes_of(*wire40), 2));
  EXPECT_EQ(image.devices[33].capacity, 0u);
  EXPECT_EQ(image.devices[33].state, DEV_READY);
  image.devices[34].capacity = 555;
  std::vector<uint8_t> out(KestRAID_Config40::kSize);
  ASSERT_TRUE(config_to_config40(out, image, 2));
  KestRAID_Config40 back;
  wire::decode(out, back);
  EXPECT_EQ(back.devices[34].capacity, 0u);
  EXPECT_EQ(back.devices[6].capacity, 100006u);  // within channel 0
}

TEST(SpanMode, EightLdSlotSevenCarriesTargetFifteen) {
  // The 8-LD device table has 15 slots per channel for 16 targets, so a slot is at channel * 15 +
  // slot while an image row is at channel * 16 + target. Slot 7 is given to target 15, and target
  // 7 is the one left out.
  KestRAID_Config8 c;
  c.devices[1 * 15 + 7] = {0, 6, 0x42, 0, 4444};  // channel 1, slot 7
  c.devices[1 * 15 + 6] = {0, 3, 0, 0, 3333};     // channel 1, slot 6 = target 6
  ADAPTER_CONFIG image;
  ASSERT_TRUE(span_format_to_config(image, bytes_of(c), 2, SPAN_MODE_8));
  EXPECT_EQ(image.devices[16 + 15].state, DEV_HOT_SPARE);
  EXPECT_EQ(image.devices[16 + 15].parameter, 0x42);
  EXPECT_EQ(image.devices[16 + 15].capacity, 4444u);
  EXPECT_EQ(image.devices[16 + 6].state, DEV_ONLINE);
  EXPECT_EQ(image.devices[16 + 7].state, DEV_READY);  // target 7 has no slot: default
  EXPECT_EQ(image.devices[16 + 7].capacity, 0u);

  // Writing: slot 7 carries target 15; what target 7's row holds is not sent.
  image.devices[16 + 7].capacity = 7777;
  std::vector<uint8_t> out(KestRAID_Config8::kSize);
  ASSERT_TRUE(config_to_span_format(image, out, 2, SPAN_MODE_8));
  KestRAID_Config8 back;
  wire::decode(out, back);
  EXPECT_EQ(back.devices[1 * 15 + 7].capacity, 4444u);
  EXPECT_EQ(back.devices[1 * 15 + 7].state, WIRE_DEV_HOT_SPARE);
  EXPECT_EQ(back.devices[1 * 15 + 7].parameter, 0x42);

  // Target 15 has slot 7 even when its row is empty.
  image.devices[16 + 15] = DEVICE_ENTRY{};
  ASSERT_TRUE(config_to_span_format(image, out, 2, SPAN_MODE_8));
  wire::decode(out, back);
  EXPECT_EQ(back.devices[1 * 15 + 7].capacity, 0u);
}

TEST(SpanMode, SpanModeChoosesTheEightLdFormat) {
  ImageBuilder b;
  // Two spans of three drives with different channels and targets, so that a mix-up of span and
  // position, or of channel and target, changes the result.
  b.ld(5, {{{0, 0}, {0, 1}, {1, 2}}, {{0, 3}, {0, 4}, {1, 5}}}, 2000, 30);
  b.image.lds[0].cache_policy = 0;  // direct
  b.device({1, 2}, DEV_DISK, DEV_ONLINE, 9999);
  for (int mode : {SPAN_MODE_4, SPAN_MODE_8}) {
    const size_t size = mode == SPAN_MODE_4 ? KestRAID_Config4::kSize : KestRAID_Config8::kSize;
    std::vector<uint8_t> out(size);
    ASSERT_TRUE(config_to_span_format(b.image, out, 2, mode)) << mode;
    if (mode == SPAN_MODE_4) {
      KestRAID_Config4 c;
      wire::decode(out, c);
      EXPECT_EQ(c.lds[0].spans[1].drives[2].channel, 1);
      EXPECT_EQ(c.lds[0].spans[1].drives[2].target, 5);
      // The cache policy is inverted between the two sides: direct is 0 in the image and 1 on the
      // wire.
      EXPECT_EQ(c.lds[0].header.cache_policy, 1);
      EXPECT_EQ(c.devices[15 + 2].capacity, 9999u);
    }
    ADAPTER_CONFIG back;
    ASSERT_TRUE(span_format_to_config(back, out, 2, mode));
    // Third drive of the second span: spans[1].drives[2] on the wire is rows[2].drives[1] here.
    // The device written at 15 + 2 = 17 likewise comes back at image row 16 + 2 = 18.
    EXPECT_TRUE(back.lds[0].rows[2].drives[1] == drive_byte(1, 5)) << mode;
    EXPECT_EQ(back.lds[0].span_start[1], 30u);
    EXPECT_EQ(back.lds[0].cache_policy, 0);
    EXPECT_EQ(back.devices[18].capacity, 9999u);
    EXPECT_EQ(back.reserved[0], 0);
  }
}

TEST(ConfigFormats, DriveStoredFormsAreCountedByTheirLeadingRecords) {
  auto disk = std::make_unique<KestRAID_DiskConfig>();
  for (size_t n = 0; n < 3; ++n) {
    disk->lds[n].header = {1, 1, 0, 16, 2, 0, 0, 2};
    disk->lds[n].spans[0] = {0, 5000, {}};
    // In this form a member is one byte with the channel in the high half and the target in the
    // low half. Record 1 has 0x21, channel 2 target 1. The image byte has the halves the other way
    // round.
    disk->lds[n].spans[0].drives[0] = static_cast<uint8_t>(0x10 + n);
    disk->lds[n].spans[0].drives[1] = static_cast<uint8_t>(0x20 + n);
  }
  // The drive-stored form has no count of its own. A span count of 0xFF ends the list, so records
  // 0 and 1 give a count of 2.
  disk->lds[2].header.span_count = 0xFF;
  disk->devices[0x21] = {0, 3, 0, 0, 12345};
  // The count found goes into the first of four bytes put in front of the data, which gives it the
  // shape the readers expect.
  const std::vector<uint8_t> framed = with_disk_header(bytes_of(*disk), ADAPTER_KIND::LD40);
  ASSERT_EQ(framed.size(), 4u + KestRAID_DiskConfig::kSize);
  EXPECT_EQ(framed[0], 2);
  ADAPTER_CONFIG image;
  ASSERT_TRUE(diskconfig_to_config(image, framed, 4));
  EXPECT_EQ(image.ld_count, 2);
  EXPECT_EQ(image.lds[1].rows[1].drives[0], drive_byte(2, 1));
  // Record 2 had two drives per span in the input, but it lies past the count and is left empty in
  // the image.
  EXPECT_EQ(image.lds[2].drives_per_span, 0);
  EXPECT_EQ(image.devices[0x21].state, DEV_ONLINE);
  EXPECT_EQ(image.devices[0x21].capacity, 12345u);

  // The 8-LD form: no count, no device table; the Config8 reader leaves every device row at its default.
  KestRAID_DiskConfig8 disk8;
  for (auto& r : disk8.lds) r.header.span_count = 0xFF;
  disk8.lds[0].header = {1, 0, 0, 8, 2, 0, 0, 1};
  disk8.lds[1].header = {1, 1, 0, 8, 2, 0, 0, 2};
  const std::vector<uint8_t> framed8 = with_disk_header(bytes_of(disk8), ADAPTER_KIND::LD8);
  ASSERT_EQ(framed8.size(), 1604u);
  EXPECT_EQ(framed8[0], 2);
  ADAPTER_CONFIG image8;
  // The 1604 bytes end after the eight records, where a full Config8 has 2204. The reader accepts
  // this and treats the device table as absent.
  ASSERT_TRUE(span_format_to_config(image8, framed8, 2, SPAN_MODE_8));
  EXPECT_EQ(image8.ld_count, 2);
  EXPECT_EQ(image8.lds[1].raid_level, 1);
  for (size_t r = 0; r < 32; ++r) {
    EXPECT_EQ(image8.devices[r].state, DEV_READY) << r;
    EXPECT_EQ(image8.devices[r].capacity, 0u) << r;
  }
  // Data of the wrong length gets no header at all; the empty result is the sign of failure.
  EXPECT_TRUE(with_disk_header(std::vector<uint8_t>(100), ADAPTER_KIND::LD8).empty());
}

TEST(ConfigFormats, EmptyEightLdConfigurationGivesEmptyImage) {
  KestRAID_Config8 c;
  ADAPTER_CONFIG image;
  // A stale count in the target shows that a successful read replaces what was there before.
  image.ld_count = 5;
  ASSERT_TRUE(span_format_to_config(image, bytes_of(c), 2, SPAN_MODE_UNKNOWN));
  EXPECT_EQ(image.ld_count, 0);
  for (const LD_RECORD& ld : image.lds) EXPECT_EQ(wire::to_bytes(ld), std::vector<uint8_t>(LD_RECORD::kSize, 0));
}

TEST(SpanMode, DamagedInputIsRefusedAndChangesNothing) {
  struct Case {
    const char* what;
    void (*damage)(KestRAID_Config40&);
  } cases40[] = {
      {"count", [](KestRAID_Config40& c) { c.ld_count = 255; }},
      {"spans", [](KestRAID_Config40& c) { c.lds[1].header.span_count = 200; }},
      {"drives", [](KestRAID_Config40& c) { c.lds[2].header.drives_per_span = 99; }},
  };
  // The image starts with a logical drive in it, so that a reader which clears or partly fills its
  // target before refusing would be noticed.
  ImageBuilder before;
  before.ld(1, {{{0, 0}, {0, 1}}}, 10);
  for (const Case& c : cases40) {
    auto wire40 = sample_config40();
    c.damage(*wire40);
    ADAPTER_CONFIG image = before.image;
    EXPECT_FALSE(config40_to_config(image, bytes_of(*wire40), 4)) << c.what;
    EXPECT_TRUE(image == before.image) << c.what;
  }
  // A damaged record beyond the count is not looked at.
  auto beyond = sample_config40();
  // The count is 3, so record 30 is unused and its span count must not cause a refusal.
  beyond->lds[30].header.span_count = 200;
  ADAPTER_CONFIG image;
  EXPECT_TRUE(config40_to_config(image, bytes_of(*beyond), 4));

  KestRAID_Config4 c4;
  c4.ld_count = 1;
  c4.lds[0].header = {5, 0, 0, 8, 2, 0, 0, 2};  // five spans in a four-span record
  // This one copy is the target of all the refused Config4 reads that follow; the comparison
  // further down covers them together.
  image = before.image;
  EXPECT_FALSE(span_format_to_config(image, bytes_of(c4), 2, SPAN_MODE_4));
  c4.lds[0].header = {1, 0, 0, 8, 2, 0, 0, 2};
  // An image byte has four bits for the channel, so 15 is the highest it can hold.
  c4.lds[0].spans[0].drives[1] = {16, 0};  // a channel the image cannot name
  EXPECT_FALSE(span_format_to_config(image, bytes_of(c4), 2, SPAN_MODE_4));
  c4.ld_count = 9;
  EXPECT_FALSE(span_format_to_config(image, bytes_of(c4), 2, SPAN_MODE_4));
  EXPECT_TRUE(image == before.image);
  EXPECT_FALSE(span_format_to_config(image, std::vector<uint8_t>(100), 2, SPAN_MODE_4));  // not even the records

  // Images that do not fit the format they are written in.
  std::vector<uint8_t> out(KestRAID_Config8::kSize, 0xEE);
  // Five spans are one too many for the four-span record but fit the eight-span one, so the same
  // image is refused in one mode and written in the other.
  ImageBuilder wide;
  wide.ld(0, {{{0, 0}}, {{0, 1}}, {{0, 2}}, {{0, 3}}, {{0, 4}}}, 10);  // five spans
  EXPECT_FALSE(config_to_span_format(wide.image, out, 2, SPAN_MODE_4));
  EXPECT_TRUE(config_to_span_format(wide.image, out, 2, SPAN_MODE_8));
  ADAPTER_CONFIG many = wide.image;
  many.ld_count = 9;
  // The successful write above has filled the buffer, so it is reset before checking that a
  // refused write leaves every byte alone.
  std::fill(out.begin(), out.end(), 0xEE);
  EXPECT_FALSE(config_to_span_format(many, out, 2, SPAN_MODE_8));
  EXPECT_EQ(out, std::vector<uint8_t>(KestRAID_Config8::kSize, 0xEE));
  many.ld_count = 41;
  std::vector<uint8_t> out40(KestRAID_Config40::kSize);
  EXPECT_FALSE(config_to_config40(out40, many, 4));
  // Only 100 bytes are offered as room for a Config40, so the writer must refuse although the
  // image itself would fit.
  EXPECT_FALSE(config_to_config40(std::span<uint8_t>(out40).first(100), wide.image, 4));
}

}  // namespace
}  // namespace kest::console
