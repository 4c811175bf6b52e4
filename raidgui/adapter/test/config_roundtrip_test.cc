// Configurations read from a simulated adapter, turned into the console's image, turned back and written: the
// adapter must end with exactly the bytes it started with, in every format and on every road (whole or in parts).
#include <gtest/gtest.h>

#include "raidgui/adapter/config_formats.h"
#include "raidgui/adapter/test/sim_fixture.h"

namespace kest::console {
namespace {

using testing::Reply;
using testing::SimTest;

// One way of carrying a configuration: which simulated adapter to use, which format, and which
// calls read and write it. The p1 values are used only when the configuration goes as a whole; in
// parts, that parameter carries the part number.
struct Road {
  const char* name;
  std::string setup;
  int channels;
  int span_mode;  // 0: the 40-LD format
  uint8_t read_op, write_op;
  uint32_t read_p1, write_p1;
  size_t size;
  bool parts;
};

// Adds a setting to the fixture by replacing the 10 characters of its kind entry. The entry must
// be spelled exactly like this in the fixture, since a failed search makes replace throw.
std::string config4_only() {
  std::string s = testing::sim_setup("old-firmware.json");
  s.replace(s.find("\"kind\": 8,"), 10, "\"kind\": 8, \"config4_only\": true,");
  return s;
}

// Hides from the tests whether a road moves the configuration in one call or in parts of 1000
// bytes.
class ConfigRoundTrip : public SimTest {
 protected:
  std::vector<uint8_t> read_config(const Road& r) {
    if (!r.parts) {
      Reply reply = read(r.read_op, 0, r.read_p1, 0, 0, r.size);
      EXPECT_EQ(reply.status, 0u) << r.name;
      EXPECT_EQ(reply.length, r.size) << r.name;
      return reply.data;
    }
    std::vector<uint8_t> whole;
    // Parts are asked for by number and joined until the full size is reached: 2204 bytes arrive
    // as 1000, 1000 and 204. The reply's length, not its buffer size, says how much of a part is
    // valid.
    for (uint32_t part = 0; whole.size() < r.size; ++part) {
      Reply reply = read(r.read_op, 0, part, 0, 0, 1000);
      EXPECT_EQ(reply.status, 0u) << r.name << " part " << part;
      // An empty result ends the loop at once and then fails the caller's size check.
      if (reply.status != 0) return {};
      whole.insert(whole.end(), reply.data.begin(), reply.data.begin() + reply.length);
    }
    return whole;
  }
  uint32_t write_config(const Road& r, const std::vector<uint8_t>& bytes) {
    if (!r.parts) return call(r.write_op, 0, r.write_p1, 0, 0, bytes).status;
    uint32_t status = 0;
    // Part numbers come from the offset, so 0, 1000 and 2000 give 0, 1 and 2. Sending stops at the
    // first part that fails, and its status is returned.
    for (size_t at = 0; at < bytes.size() && status == 0; at += 1000) {
      // The last part is only as long as what remains, for example 436 bytes of a 1436-byte
      // Config4.
      const size_t n = std::min<size_t>(1000, bytes.size() - at);
      status = call(r.write_op, 0, static_cast<uint32_t>(at / 1000), 0, 0,
                    std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(at),
                                         bytes.begin() + static_cast<ptrdiff_t>(at + n)))
                   .status;
    }
    return status;
  }
};

TEST_F(ConfigRoundTrip, AdapterToImageToAdapterLeavesTheAdapterUnchanged) {
  const std::string forty = testing::sim_setup("default.json"), large = testing::sim_setup("large.json"),
                    eight = testing::sim_setup("old-firmware.json");
  const Road roads[] = {
      {"Config40", forty, 2, 0, OP_EXTENDED, OP_EXTENDED, EXT_READ_CONFIG40, EXT_WRITE_CONFIG40, 25412, false},
      {"Config40 of 40 drives", large, 4, 0, OP_EXTENDED, OP_EXTENDED, EXT_READ_CONFIG40, EXT_WRITE_CONFIG40, 25412,
       false},
      {"Config8", eight, 2, 8, OP_READ_CONFIG8, OP_WRITE_CONFIG8, 0, 0, 2204, false},
      {"Config8 in parts", eight, 2, 8, SRV_READ_CONFIG8_PARTS, SRV_WRITE_CONFIG8_PARTS, 0, 0, 2204, true},
      {"Config4", eight, 2, 4, OP_READ_CONFIG4, OP_WRITE_CONFIG4, 0, 0, 1436, false},
      {"Config4 in parts", config4_only(), 2, 4, SRV_READ_CONFIG4_PARTS, SRV_WRITE_CONFIG4_PARTS, 0, 0, 1436, true},
  };
  for (const Road& r : roads) {
    // Each road starts from a freshly set up adapter, so what one road wrote cannot affect the
    // next.
    use(r.setup);
    ASSERT_EQ(open_session(0), 0u) << r.name;
    const std::vector<uint8_t> before = read_config(r);
    ASSERT_EQ(before.size(), r.size) << r.name;
    // The first byte is the logical-drive count. An adapter without any would let the round trip
    // succeed without testing much.
    ASSERT_GT(before[0], 0) << r.name;

    ADAPTER_CONFIG image;
    std::vector<uint8_t> back(r.size);
    if (r.span_mode == 0) {
      ASSERT_TRUE(config40_to_config(image, before, r.channels)) << r.name;
      ASSERT_TRUE(config_to_config40(back, image, r.channels)) << r.name;
    } else {
      ASSERT_TRUE(span_format_to_config(image, before, r.channels, r.span_mode)) << r.name;
      ASSERT_TRUE(config_to_span_format(image, back, r.channels, r.span_mode)) << r.name;
    }
    // The image must also satisfy the limits of the adapter it came from, so that the two
    // converters do not merely undo each other's mistakes.
    EXPECT_EQ(validate_config(image, limits_for(layer().ports().kind(0), r.channels)), "") << r.name;
    EXPECT_EQ(image.ld_count, before[0]) << r.name;

    // The log is emptied after the reads, so only the commands of the write are counted.
    driver::clear_packet_log();
    ASSERT_EQ(write_config(r, back), 0u) << r.name;
    // One write command must reach the adapter on every road. A configuration sent in parts is
    // therefore gathered first and goes to the adapter as a single ordinary write.
    EXPECT_EQ(count_sent(r.span_mode == 0   ? OP_EXTENDED
                         : r.span_mode == 8 ? OP_WRITE_CONFIG8
                                            : OP_WRITE_CONFIG4),
              1u)
        << r.name;
    // Reading back over the same road shows what the adapter now holds, not just what was sent to
    // it.
    EXPECT_EQ(read_config(r), before) << r.name;
  }
}

TEST_F(ConfigRoundTrip, DriveStoredConfigurationGivesTheAdaptersLogicalDrives) {
  struct {
    const char* setup;
    int channels;
  } cases[] = {{"default.json", 2}, {"old-firmware.json", 2}};
  for (const auto& c : cases) {
    use_file(c.setup);
    ASSERT_EQ(open_session(0), 0u);
    const ADAPTER_KIND kind = layer().ports().kind(0);
    const bool forty = kind == ADAPTER_KIND::LD40;
    // The expected size depends on the adapter kind, and the reply must fill it exactly because
    // with_disk_header refuses other lengths.
    Reply disk = read(SRV_DISK_CONFIG, 0, 0, 0, 0, forty ? 23360 : 1600);
    ASSERT_EQ(disk.status, 0u) << c.setup;
    ASSERT_EQ(disk.length, forty ? 23360u : 1600u);
    // The drive-stored form lacks the leading count, so it is added before either reader sees the
    // data.
    const std::vector<uint8_t> framed = with_disk_header(disk.data, kind);

    ADAPTER_CONFIG from_disk, from_adapter;
    if (forty) {
      ASSERT_TRUE(diskconfig_to_config(from_disk, framed, c.channels));
      ASSERT_TRUE(
          config40_to_config(from_adapter, read(OP_EXTENDED, 0, EXT_READ_CONFIG40, 0, 0, 25412).data, c.channels));
    } else {
      ASSERT_TRUE(span_format_to_config(from_disk, framed, c.channels, SPAN_MODE_8));
      ASSERT_TRUE(
          span_format_to_config(from_adapter, read(OP_READ_CONFIG8, 0, 0, 0, 0, 2204).data, c.channels, SPAN_MODE_8));
    }
    EXPECT_EQ(from_disk.ld_count, from_adapter.ld_count) << c.setup;
    // Whole records are compared as bytes, which covers every field at once. Device rows are left
    // out, since the 8-LD drive-stored form has no table for them.
    EXPECT_EQ(wire::to_bytes(from_disk.lds[0]), wire::to_bytes(from_adapter.lds[0])) << c.setup;
    EXPECT_EQ(wire::to_bytes(from_disk.lds[1]), wire::to_bytes(from_adapter.lds[1])) << c.setup;
  }
}

}  // namespace
}  // namespace kest::console
