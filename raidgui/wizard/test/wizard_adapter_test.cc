// The wizard engine on configurations read from the simulated adapters through the console's driver layer, with the
// virtual-size mask going to the adapter, and its results written back to the adapter, which must take them.
#include <gtest/gtest.h>

#include "raidgui/adapter/config_formats.h"
#include "raidgui/adapter/test/sim_fixture.h"
#include "raidgui/wizard/test/wizard_fixture.h"

namespace kest::console {
namespace {

using testing::Drive;
using testing::FakeHost;
using testing::MB;
using testing::members;
using testing::Reply;

// These tests put the wizard engine between a simulated adapter and its firmware formats.
// read_adapter() fills the fixture's images, array table, kind, channel count and host pointer, so
// it has to run before open() builds an engine on them. A successful finish() leaves its result in
// working_, which write_back() checks, encodes and sends, and the driver's view of the logical
// drives then shows what the adapter took. The virtual-size mask takes another path: the engine
// reads and writes it through AdapterHost as early as open(), without waiting for write_back().
constexpr uint32_t VSIZE_READ = 1, VSIZE_WRITE = 2;

class WizardOnAdapter : public testing::SimTest {
 protected:
  // The recording host with the mask on the simulated adapter (1 byte on 8-LD firmware, else 8).
  struct AdapterHost : FakeHost {
    // Null until read_adapter() sets it. The engine already asks for the mask while open() builds
    // it, so an engine opened before that would go through a null pointer.
    WizardOnAdapter* test = nullptr;
    uint32_t read_vsize_mask(VSIZE_MASK& mask) override {
      ++reads;
      Reply r = test->read(OP_LD_BIT_MASK, 0, VSIZE_READ, 0, 0, test->mask_bytes());
      // On failure the mask stays as the caller passed it and the adapter's status goes back to
      // the engine.
      if (r.status != 0) return r.status;
      // One-byte firmware answers with eight bits only; the zero padding lets both words be read
      // in the same way, so 0xFF becomes {0xFF, 0}.
      r.data.resize(8, 0);
      mask = {wire::get_le32(std::span<const uint8_t>(r.data), 0), wire::get_le32(std::span<const uint8_t>(r.data), 4)};
      return 0;
    }
    uint32_t write_vsize_mask(const VSIZE_MASK& mask) override {
      // Recorded before the call, so attempts that the adapter refuses are counted too.
      writes.push_back(mask);
      return test->call(OP_LD_BIT_MASK, 0, VSIZE_WRITE, 0, 0, mask_to_bytes(mask, test->mask_bytes())).status;
    }
  };

  // Lays the two words out in little-endian order and keeps the first n bytes: {0x7, 0xFFFFFF00}
  // becomes 07 00 00 00 00 FF FF FF, or just 07 when n is 1.
  static std::vector<uint8_t> mask_to_bytes(const VSIZE_MASK& mask, size_t n) {
    std::vector<uint8_t> b(8);
    wire::put_le32(b.data(), mask[0]);
    wire::put_le32(b.data() + 4, mask[1]);
    b.resize(n);
    return b;
  }
  size_t mask_bytes() const { return kind_ == ADAPTER_KIND::LD8 ? 1 : 8; }
  // Goes straight to the adapter and past host_, so it shows what the adapter holds and leaves
  // host_.reads alone.
  std::vector<uint8_t> adapter_mask() { return read(OP_LD_BIT_MASK, 0, VSIZE_READ, 0, 0, mask_bytes()).data; }

  // Reads adapter 0 of a setup as the adapter selector does: the configuration in the firmware's format, the device
  // types from each target's inquiry, the arrays from the logical drives.
  void read_adapter(const std::string& setup, int channels) {
    // A fatal check that fails in here leaves only this function; the calling test goes on with
    // whatever was filled so far.
    use_file(setup);
    // The inquiries below pass this session number, so the session is opened first.
    ASSERT_EQ(open_session(0, &session_), 0u);
    // The kind picks the configuration format here, and later the mask width, the write format and
    // the limits.
    kind_ = layer().ports().kind(0);
    channels_ = channels;
    if (kind_ == ADAPTER_KIND::LD40) {
      const Reply r = read(OP_EXTENDED, 0, EXT_READ_CONFIG40, 0, 0, KestRAID_Config40::kSize);
      ASSERT_EQ(r.status, 0u);
      ASSERT_TRUE(config40_to_config(working_, r.data, channels));
    } else {
      const Reply r = read(OP_READ_CONFIG8, 0, 0, 0, 0, KestRAID_Config8::kSize);
      ASSERT_EQ(r.status, 0u);
      ASSERT_TRUE(span_format_to_config(working_, r.data, channels, SPAN_MODE_8));
    }
    // Rows number the targets sixteen to a channel, as the device table does: row 21 is channel 1,
    // target 5.
    for (int row = 0; row < channels * 16; ++row) {
      const Reply r =
          read(SRV_DEVICE_INQUIRY, 0, static_cast<uint32_t>(row / 16), static_cast<uint32_t>(row % 16), session_, 52);
      // Stays DEV_NONE for a target that fails the inquiry, returns no data or reports a type not
      // listed below.
      uint8_t type = DEV_NONE;
      if (r.status == 0 && r.length > 0) {
        // The first inquiry byte carries the SCSI peripheral device type. The whole byte is
        // compared, so a nonzero qualifier in its upper bits gives DEV_NONE as well.
        switch (r.data[0]) {
          case 0:
            type = DEV_DISK;
            break;
          case 1:
            type = DEV_TAPE;
            break;
          case 3:
            type = DEV_PROCESSOR;
            break;
          case 5:
            type = DEV_CDROM;
            break;
        }
      }
      working_.devices[static_cast<size_t>(row)].type = type;
    }
    // Copied only after the device types are in, so both images start out equal and a later
    // difference comes from the wizard.
    as_read_ = working_;
    build_span_list(saved_, working_);
    host_.test = this;
  }

  std::unique_ptr<WizardEngine> open() {
    // The engine reports to host_ and finish() changes working_, so the fixture has to outlive the
    // engine returned here.
    const WizardAdapter a{.working = working_,
                          .saved_table = saved_,
                          .as_read = as_read_,
                          .array_count = static_cast<int>(saved_.count),
                          .ld_count = as_read_.ld_count,
                          .kind = kind_,
                          .channels = channels_};
    return std::make_unique<WizardEngine>(a, host_);
  }

  // Writes the selector's working image to the adapter in its firmware's format.
  void write_back() {
    // An empty text means no complaint. A bad image stops here, before anything is sent to the
    // adapter.
    ASSERT_EQ(validate_config(working_, limits_for(kind_, channels_)), "");
    if (kind_ == ADAPTER_KIND::LD40) {
      std::vector<uint8_t> out(KestRAID_Config40::kSize);
      ASSERT_TRUE(config_to_config40(out, working_, channels_));
      ASSERT_EQ(call(OP_EXTENDED, 0, EXT_WRITE_CONFIG40, 0, 0, out).status, 0u);
    } else {
      std::vector<uint8_t> out(KestRAID_Config8::kSize);
      ASSERT_TRUE(config_to_span_format(working_, out, channels_, SPAN_MODE_8));
      ASSERT_EQ(call(OP_WRITE_CONFIG8, 0, 0, 0, 0, out).status, 0u);
    }
  }

  ADAPTER_CONFIG working_, as_read_;
  ARRAY_TABLE saved_;
  ADAPTER_KIND kind_ = ADAPTER_KIND::LD40;
  int channels_ = 0;
  uint32_t session_ = 0;
  // Kept for the whole test: its counters and recorded writes add up when a test opens more than
  // one engine.
  AdapterHost host_;
};

int row(int channel, int target) {
  return channel * 16 + target;
}

// Six free disks of two sizes give two arrays, because an automatic array takes drives of one size
// only: four of 4,096 MB on channel 0 and two of 8,192 MB on channel 1.
TEST_F(WizardOnAdapter, AutomaticConfigurationOfAnEmptyAdapterIsTakenByIt) {
  read_adapter("empty.json", 2);
  auto w = open();
  EXPECT_EQ(w->existing_arrays(), 0);
  EXPECT_EQ(w->max_arrays(), 40);
  EXPECT_EQ(w->max_drives_per_array(), 32);
  w->auto_build_arrays();
  ASSERT_EQ(w->array_count(), 2);
  EXPECT_EQ(members(w->array_table(), 0), (std::vector<Drive>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
  EXPECT_EQ(members(w->array_table(), 1), (std::vector<Drive>{{1, 0}, {1, 1}}));
  EXPECT_EQ(w->auto_build_lds(), 2);
  ASSERT_EQ(w->finish().end, WizardEnd::APPLY);
  EXPECT_EQ(host_.arrays, 2);
  EXPECT_EQ(host_.lds, 2);
  write_back();
  const auto ld0 = driver::logical_drive(0, 0), ld1 = driver::logical_drive(0, 1);
  ASSERT_TRUE(ld0 && ld1);
  EXPECT_EQ(ld0->raid, RAID5);
  EXPECT_EQ(ld0->members, (std::vector<std::vector<int>>{{0, 1, 2, 3}}));
  // RAID 5 gives one of the four drives to redundancy: 3 x 4,096 = 12,288 MB.
  EXPECT_EQ(ld0->size, 3 * 4096 * MB);
  EXPECT_EQ(ld1->raid, RAID1);
  EXPECT_EQ(ld1->members, (std::vector<std::vector<int>>{{row(1, 0), row(1, 1)}}));
  EXPECT_EQ(ld1->size, 8192 * MB);
  EXPECT_FALSE(driver::logical_drive(0, 2));
}

TEST_F(WizardOnAdapter, OldFirmwareStopsAtEightLogicalDrives) {
  read_adapter("old-firmware.json", 2);
  auto w = open();
  ASSERT_EQ(w->existing_arrays(), 2);
  ASSERT_EQ(w->existing_lds(), 2);
  EXPECT_EQ(w->max_arrays(), 8);
  EXPECT_EQ(w->max_lds(), 8);
  EXPECT_EQ(w->max_drives_per_array(), 8);
  EXPECT_FALSE(w->drive_available(1, 15));  // the global hot spare
  // The rest of the adapter's mirror first (2,048 MB drives, 2,000 MB used), then five on a new array.
  const auto rest = w->next_ld_defaults(RAID_DEFAULT);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->first, 1);
  EXPECT_EQ(rest->capacity_mb, 48u);
  // Using up the 48 MB makes the new array 2 the place for the logical drives that follow.
  ASSERT_TRUE(w->add_logical_drive(RAID_DEFAULT, rest->capacity_mb));
  ASSERT_TRUE(w->add_drive_to_array(2, 1, 3));
  ASSERT_EQ(w->close_array(), 3);
  // Numbers 0 and 1 were on the adapter and 2 took the mirror's rest, so 3 to 7 bring the table to
  // its limit of eight.
  for (int n = 3; n < 8; ++n) ASSERT_TRUE(w->add_logical_drive(RAID0, 100)) << n;
  EXPECT_FALSE(w->next_ld_defaults(RAID_DEFAULT));  // room is left on the drive, but not in the table
  EXPECT_FALSE(w->add_logical_drive(RAID0, 100));
  ASSERT_EQ(w->finish().end, WizardEnd::APPLY);
  EXPECT_EQ(host_.lds, 8);
  write_back();
  const auto mirror = driver::logical_drive(0, 2);
  ASSERT_TRUE(mirror);
  EXPECT_EQ(mirror->raid, RAID1);
  EXPECT_EQ(mirror->members, (std::vector<std::vector<int>>{{row(1, 0), row(1, 1)}}));
  EXPECT_EQ(mirror->size, 48 * MB);
  for (int n = 3; n < 8; ++n) {
    const auto ld = driver::logical_drive(0, n);
    ASSERT_TRUE(ld) << n;
    EXPECT_EQ(ld->members, (std::vector<std::vector<int>>{{row(1, 3)}})) << n;
    EXPECT_EQ(ld->size, 100 * MB) << n;
  }
  EXPECT_EQ(driver::drive(0, 1, 15)->state, "hot-spare");
}

// No array or logical drive is made, so finish() reports spares only. The new state reaches
// working_, while as_read_ keeps the hot spare as the state to compare with.
TEST_F(WizardOnAdapter, ReleasingTheOnlyHotSpareOfOldFirmwareIsASpareChange) {
  read_adapter("old-firmware.json", 2);
  auto w = open();
  ASSERT_TRUE(w->release_drive(1, 15));
  EXPECT_EQ(w->finish().end, WizardEnd::SPARES_ONLY);
  EXPECT_EQ(working_.devices[static_cast<size_t>(row(1, 15))].state, DEV_READY);
  EXPECT_EQ(as_read_.devices[static_cast<size_t>(row(1, 15))].state, DEV_HOT_SPARE);
}

TEST_F(WizardOnAdapter, TheAdaptersLastArrayGetsTheNextLogicalDriveFirst) {
  read_adapter("default.json", 2);
  auto w = open();
  ASSERT_EQ(w->existing_arrays(), 2);
  ASSERT_EQ(w->existing_lds(), 3);
  EXPECT_FALSE(w->drive_available(1, 3));  // hot spare
  EXPECT_FALSE(w->drive_available(1, 5));  // tape
  EXPECT_FALSE(w->drive_available(0, 6));  // enclosure processor
  EXPECT_TRUE(w->drive_available(1, 2));
  const auto d = w->next_ld_defaults(RAID_DEFAULT);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->number, 3);
  EXPECT_EQ(d->first, 1);
  EXPECT_EQ(d->level, RAID1);
  EXPECT_EQ(d->capacity_mb, 192u);  // 8,192 MB drives, 8,000 MB used
  w->auto_build_arrays();
  EXPECT_EQ(members(w->array_table(), 2), (std::vector<Drive>{{1, 2}}));
  // Counts the new logical drives, not the three already there: one on the rest of array 1 and one
  // on the new array 2.
  EXPECT_EQ(w->auto_build_lds(), 2);
  ASSERT_EQ(w->finish().end, WizardEnd::APPLY);
  write_back();
  const auto ld3 = driver::logical_drive(0, 3), ld4 = driver::logical_drive(0, 4);
  ASSERT_TRUE(ld3 && ld4);
  EXPECT_EQ(ld3->raid, RAID1);
  EXPECT_EQ(ld3->members, (std::vector<std::vector<int>>{{row(1, 0), row(1, 1)}}));
  EXPECT_EQ(ld3->size, 192 * MB);
  EXPECT_EQ(ld4->raid, RAID0);
  EXPECT_EQ(ld4->members, (std::vector<std::vector<int>>{{row(1, 2)}}));
  EXPECT_EQ(driver::logical_drive(0, 2)->size, 8000 * MB);  // the adapter's own are as they were
}

TEST_F(WizardOnAdapter, CopyInClearsTheMaskOfLogicalDrivesToComeOnTheAdapter) {
  for (const char* setup : {"default.json", "old-firmware.json"}) {
    read_adapter(setup, 2);
    // With every bit set beforehand, the bits that open() clears stand out.
    ASSERT_EQ(call(OP_LD_BIT_MASK, 0, VSIZE_WRITE, 0, 0, std::vector<uint8_t>(mask_bytes(), 0xFF)).status, 0u);
    auto w = open();
    EXPECT_EQ(w->copy_in_status(), 0u) << setup;
    // Three logical drives give (1 << 3) - 1 = 0x07, two give 0x03.
    const uint8_t kept = static_cast<uint8_t>((1u << w->existing_lds()) - 1);  // 3 or 2 logical drives
    // Bits past the 40 logical drives belong to none and stay.
    std::vector<uint8_t> expected(mask_bytes(), 0);
    expected[0] = kept;
    // Forty bits fill bytes 0 to 4, so an 8-byte mask keeps 0xFF from byte 5 on. For a 1-byte mask
    // the loop does not run.
    for (size_t i = 5; i < expected.size(); ++i) expected[i] = 0xFF;
    EXPECT_EQ(adapter_mask(), expected) << setup;
  }
}

TEST_F(WizardOnAdapter, AMaskReadThatFailsWritesNothingToTheAdapter) {
  read_adapter("default.json", 2);
  ASSERT_EQ(call(OP_LD_BIT_MASK, 0, VSIZE_WRITE, 0, 0, std::vector<uint8_t>(8, 0xFF)).status, 0u);
  // Armed after the mask has been set, or that write could be the call that fails. The failure has
  // to be spent by the last line, where the mask is read again.
  ASSERT_TRUE(driver::fail_opcode(0, OP_LD_BIT_MASK, -1, 1, 1));
  // Drops the test's own mask write from the log, which would otherwise be found by the search
  // below.
  driver::clear_packet_log();
  auto w = open();
  EXPECT_NE(w->copy_in_status(), 0u);
  w->auto_build_arrays();
  w->auto_build_lds();
  ASSERT_EQ(w->finish().end, WizardEnd::APPLY);
  for (const auto& p : driver::packet_log()) EXPECT_FALSE(p.opcode == OP_LD_BIT_MASK && p.p1 == VSIZE_WRITE);
  EXPECT_EQ(adapter_mask(), std::vector<uint8_t>(8, 0xFF));
}

TEST_F(WizardOnAdapter, AFullFortyDriveAdapterTakesNothingMore) {
  read_adapter("large.json", 4);
  auto w = open();
  EXPECT_EQ(w->existing_lds(), 40);
  EXPECT_FALSE(w->any_drive_available());
  EXPECT_FALSE(w->next_ld_defaults(RAID_DEFAULT));
  EXPECT_EQ(w->auto_build_lds(), 0);
  // The host says yes to each question when it has no script, so the wizard goes through to its
  // cancelled end.
  EXPECT_EQ(w->finish().end, WizardEnd::CANCELLED);  // nothing changed
}

}  // namespace
}  // namespace kest::console
