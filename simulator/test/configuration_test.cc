// Configuration writes in every format: a sound one is taken (and read back the same), a bad one is refused and
// changes nothing.
#include <functional>

#include "protocol/config_records.h"
#include "simulator/test/sim_fixture.h"

namespace kest::sim::test {
namespace {

TEST_F(SimTest, ConfigurationsReadBackAsWritten) {
  for (auto [adapter, op_read, op_write, length] : {std::tuple{k40, uint8_t{0xA1}, uint8_t{0xA1}, size_t{25412}},
                                                    std::tuple{k8, uint8_t{0x67}, uint8_t{0x68}, size_t{2204}},
                                                    std::tuple{k8, uint8_t{0x07}, uint8_t{0x20}, size_t{1436}}}) {
    const std::array<uint8_t, 6> rp = op_read == 0xA1 ? std::array<uint8_t, 6>{0x04} : std::array<uint8_t, 6>{};
    const std::array<uint8_t, 6> wp = op_write == 0xA1 ? std::array<uint8_t, 6>{0x0D} : std::array<uint8_t, 6>{};
    const auto first = cmd(adapter, op_read, rp, length);
    ASSERT_EQ(first.status(), 0);
    const uint8_t counter = adapter == k40 ? enquiry3().config_counter() : enquiry().config_counter;
    std::vector<uint8_t> bytes(first.data().begin(), first.data().end());
    ASSERT_EQ(status(adapter, op_write, wp, length, bytes), 0) << std::hex << int(op_write);
    const auto again = cmd(adapter, op_read, rp, length);
    EXPECT_TRUE(std::equal(again.data().begin(), again.data().end(), first.data().begin()));
    const uint8_t after = adapter == k40 ? enquiry3().config_counter() : enquiry().config_counter;
    EXPECT_NE(after, counter);
  }
}

TEST_F(SimTest, ClearingAndCreatingLogicalDrives) {
  // An empty configuration (the console's clear): every drive ready, no logical drive.
  ASSERT_EQ(status(k40, 0xA1, {0x0D}, 25412, std::vector<uint8_t>(25412, 0)), 0);
  KestRAID_Enquiry3 e = enquiry3();
  EXPECT_EQ(e.ld_count, 0);
  EXPECT_EQ(e.device_state[0] & 0x0F, DS_READY);
  EXPECT_EQ(e.device_state[19] & 0x0F, DS_READY);  // the spare too
  // A new RAID-0 logical drive over two of the now ready drives.
  KestRAID_Config40 c;
  wire::decode(cmd(k40, 0xA1, {0x04}, 25412).data(), c);
  c.ld_count = 1;
  c.lds[0].header = LD_HEADER{1, 0, 0, 128, 2, 1, 0, 2};
  c.lds[0].spans[0].size = 1000 * 2048;
  c.lds[0].spans[0].drives[0].row = 16;
  c.lds[0].spans[0].drives[1].row = 18;
  c.devices[16].state = c.devices[18].state = WIRE_DEV_ONLINE;
  c.devices[19].state = WIRE_DEV_HOT_SPARE;
  c.devices[19].dedication = 1;
  ASSERT_EQ(status(k40, 0xA1, {0x0D}, 25412, wire::to_bytes(c)), 0);
  e = enquiry3();
  EXPECT_EQ(e.ld_count, 1);
  EXPECT_EQ(e.ld_size[0], 2000u * 2048);
  EXPECT_EQ(e.device_state[18], 0x13);
  EXPECT_EQ(e.device_state[19] & 0x0F, DS_HOT_SPARE);
}

// Each corruption of a sound 40-LD configuration is refused, and the adapter's configuration stays as it was.
TEST_F(SimTest, BadConfigurationWritesChangeNothing) {
  KestRAID_Config40 good;
  wire::decode(cmd(k40, 0xA1, {0x04}, 25412).data(), good);
  struct Bad {
    const char* what;
    std::function<void(KestRAID_Config40&)> spoil;
  } bads[] = {
      {"count above 40", [](auto& c) { c.ld_count = 41; }},
      {"count names an empty record", [](auto& c) { c.ld_count = 4; }},
      {"RAID level 2", [](auto& c) { c.lds[0].header.raid_level = 2; }},
      {"RAID 5 of two drives", [](auto& c) { c.lds[2].header.raid_level = 5; }},
      {"stripe 3", [](auto& c) { c.lds[0].header.stripe_size = 3; }},
      {"member with no drive", [](auto& c) { c.lds[2].spans[0].drives[1].row = 0x19; }},
      {"member is the tape", [](auto& c) { c.lds[2].spans[0].drives[1].row = 0x15; }},
      {"member twice", [](auto& c) { c.lds[2].spans[0].drives[1].row = 0x10; }},
      {"span past the drive's end", [](auto& c) { c.lds[2].spans[0].size = 2049 * 2048; }},
      {"overlapping logical drives", [](auto& c) { c.lds[1].spans[0].start = 100; }},
      {"a member left ready", [](auto& c) { c.devices[17].state = WIRE_DEV_READY; }},
      {"an online drive in no logical drive", [](auto& c) { c.devices[18].state = WIRE_DEV_ONLINE; }},
      {"a drive said failed that is not", [](auto& c) { c.devices[18].state = WIRE_DEV_FAILED; }},
      {"a member as hot spare", [](auto& c) { c.devices[0].state = WIRE_DEV_HOT_SPARE; }},
      {"spare dedicated to a missing drive", [](auto& c) { c.devices[19].dedication = 9; }},
      {"state 9", [](auto& c) { c.devices[18].state = 9; }},
      {"nine spans", [](auto& c) { c.lds[0].header.span_count = 9; }},
  };
  const auto before = sim->save();
  for (const auto& b : bads) {
    KestRAID_Config40 c = good;
    b.spoil(c);
    EXPECT_NE(status(k40, 0xA1, {0x0D}, 25412, wire::to_bytes(c)), 0) << b.what;
  }
  // Short writes are refused too.
  EXPECT_NE(status(k40, 0xA1, {0x0D}, 25000, wire::to_bytes(good)), 0);
  EXPECT_NE(status(k8, 0x68, {}, 2000), 0);
  EXPECT_EQ(sim->save(), before);
}

TEST_F(SimTest, EightLdFormatsAndTheirLimits) {
  KestRAID_Config8 c8;
  wire::decode(cmd(k8, 0x67, {}, 2204).data(), c8);
  EXPECT_EQ(c8.lds[0].header.drives_per_span, 3);
  EXPECT_EQ(c8.devices[7].dedication, 1);  // slot 7 = target 15, dedicated to logical drive 1
  KestRAID_Config8 bad = c8;
  bad.lds[0].header.drives_per_span = 9;
  EXPECT_NE(status(k8, 0x68, {}, 2204, wire::to_bytes(bad)), 0);
  bad = c8;
  bad.lds[0].spans[0].drives[2] = DRIVE_PAIR{1, 7};  // target 7 is the adapter itself
  EXPECT_NE(status(k8, 0x68, {}, 2204, wire::to_bytes(bad)), 0);
  // Config4 holds four spans: a five-span logical drive cannot be written through it.
  KestRAID_Config4 c4;
  wire::decode(cmd(k8, 0x07, {}, 1436).data(), c4);
  c4.lds[0].header.span_count = 5;
  EXPECT_NE(status(k8, 0x20, {}, 1436, wire::to_bytes(c4)), 0);
  // Every 0xA1 is refused by 8-LD firmware, the 8-LD formats by 40-LD firmware.
  EXPECT_NE(status(k8, 0xA1, {0x0D}, 25412), 0);
  EXPECT_NE(status(k40, 0x68, {}, 2204, wire::to_bytes(c8)), 0);
}

TEST_F(SimTest, PoliciesAndHotSparesByCommand) {
  ASSERT_EQ(status(k40, 0x26, {1, 2, 1}), 0);  // cache: direct
  ASSERT_EQ(status(k40, 0x26, {1, 3, 2}), 0);  // read: adaptive
  KestRAID_Config40 c;
  wire::decode(cmd(k40, 0xA1, {0x04}, 25412).data(), c);
  EXPECT_EQ(c.lds[1].header.cache_policy, 1);
  EXPECT_EQ(c.lds[1].header.read_policy, 2);
  // Hot spare made from a ready drive with a dedication in p4 (the 0xE1 form).
  ASSERT_EQ(status(k40, 0x06, {1, 2, 6, 3}, 4), 0);
  wire::decode(cmd(k40, 0xA1, {0x04}, 25412).data(), c);
  EXPECT_EQ(c.devices[18].state, WIRE_DEV_HOT_SPARE);
  EXPECT_EQ(c.devices[18].dedication, 3);
  EXPECT_NE(status(k40, 0x06, {0, 0, 6}), 0);  // a member cannot be a spare
  EXPECT_NE(status(k40, 0x06, {1, 2, 3}), 0);  // nor a spare forced online
  EXPECT_NE(status(k40, 0x06, {1, 2, 1}), 0);  // states other than 3, 4 and 6 are not set this way
  EXPECT_EQ(drive_byte(18), 0x16);
}

TEST_F(SimTest, DriveStoredConfigurationThroughReadBuffer) {
  // A member answers the configuration; a ready disk answers an empty one.
  auto pkt = scsi(k40, 0, 0, {0x3C, 1, 0, 0, 0, 0, 0x00, 0x5B, 0x40, 0}, 23360);
  ASSERT_EQ(pkt.status(), 0);
  auto dc = std::make_unique<KestRAID_DiskConfig>();
  wire::decode(pkt.scsi_data(), *dc);
  EXPECT_EQ(dc->count_lds(), 3u);
  EXPECT_EQ(dc->lds[2].spans[0].drives[1], 17);
  pkt = scsi(k40, 1, 2, {0x3C, 1, 0, 0, 0, 0, 0x00, 0x5B, 0x40, 0}, 23360);
  wire::decode(pkt.scsi_data(), *dc);
  EXPECT_EQ(dc->count_lds(), 0u);
  pkt = scsi(k8, 0, 1, {0x3C, 1, 0, 0, 0, 0, 0x00, 0x06, 0x40, 0}, 1600);
  KestRAID_DiskConfig8 d8;
  wire::decode(pkt.scsi_data(), d8);
  EXPECT_EQ(d8.count_lds(), 1u);
}

}  // namespace
}  // namespace kest::sim::test
