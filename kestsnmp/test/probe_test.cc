// The configuration rescan, the probe of one slot, the pass-through commands and the array tables.
#include <algorithm>

#include "kestsnmp/test/agent_fixture.h"

namespace kest::agent::test {
namespace {

Configuration forty_ld_on(std::initializer_list<std::pair<uint8_t, uint8_t>> members, int lds) {
  Configuration cfg;
  cfg.kind = ADAPTER_KIND::LD40;
  cfg.ld_count = static_cast<uint8_t>(lds);
  for (int l = 0; l < lds; ++l) {
    cfg.headers[static_cast<size_t>(l)] = LD_HEADER{1, 5, 0, 128, 2, 0, 0, static_cast<uint8_t>(members.size())};
    size_t m = 0;
    for (auto [ch, t] : members)
      cfg.members[static_cast<size_t>(l)][0][m++] = DRIVE_PAIR{0, static_cast<uint8_t>(ch * 16 + t)};
  }
  return cfg;
}

TEST(ArrayTable, LogicalDrivesOnOneArrayMakeOneArray) {
  Configuration cfg = forty_ld_on({{0, 0}, {0, 1}, {1, 2}}, 2);
  cfg.devices[0].capacity = 1000;
  cfg.devices[1].capacity = 900;
  cfg.devices[18].capacity = 950;
  ARRAY_TABLE t;
  ASSERT_EQ(build_array_table(cfg, t), 0);
  ASSERT_EQ(t.count, 1u);
  EXPECT_EQ(t.arrays[0].drive_count, 3u);
  EXPECT_EQ(t.arrays[0].size, 2700u);
  EXPECT_EQ(t.arrays[0].target[2], 18u);
  EXPECT_EQ(array_position(cfg, 1, 2, t), 0x201u);
  EXPECT_EQ(array_position(cfg, 0, 1, t), 0x101u);
  EXPECT_EQ(array_position(cfg, 0, 5, t), 0u);
}

TEST(ArrayTable, EightLdMembersOutsideTheDriveMapEndTheirSpan) {
  Configuration cfg;
  cfg.kind = ADAPTER_KIND::LD8;
  cfg.ld_count = 2;
  cfg.headers[0] = LD_HEADER{1, 1, 0, 0, 2, 0, 0, 2};
  cfg.members[0][0][0] = DRIVE_PAIR{0, 0};
  cfg.members[0][0][1] = DRIVE_PAIR{9, 1};  // no channel 9
  cfg.headers[1] = LD_HEADER{1, 1, 0, 0, 2, 0, 0, 2};
  cfg.members[1][0][0] = DRIVE_PAIR{2, 3};
  cfg.members[1][0][1] = DRIVE_PAIR{2, 15};
  ARRAY_TABLE t;
  build_array_table(cfg, t);
  ASSERT_EQ(t.count, 1u);
  EXPECT_EQ(array_position(cfg, 2, 15, t), 0x101u);  // 8-LD positions are looked up as they are
}

TEST(ArrayTable, TheEightLdDeviceTableWidensToSixteenTargetsPerChannel) {
  std::array<DEVICE_TABLE_ENTRY, 75> table{};
  table[2 * 15 + 7].state = WIRE_DEV_HOT_SPARE;  // target 15 of channel 2
  table[2 * 15 + 6].state = WIRE_DEV_ONLINE;
  table[4 * 15 + 14].state = WIRE_DEV_FAILED;
  std::array<DEVICE_TABLE_ENTRY, 256> wide;
  widen_device_table(table, wide);
  EXPECT_EQ(wide[2 * 16 + 15].state, WIRE_DEV_HOT_SPARE);
  EXPECT_EQ(wide[2 * 16 + 6].state, WIRE_DEV_ONLINE);
  EXPECT_EQ(wide[4 * 16 + 14].state, WIRE_DEV_FAILED);
  EXPECT_EQ(wide[3 * 16 + 15].state, 0);
  EXPECT_EQ(wide[2 * 16 + 7].state, 0);  // target 7 has no slot: no copy of target 15
}

TEST(ReadCapacity, TheUsableSizeLeavesTheLastBlocksOut) {
  EXPECT_EQ(capacity_blocks(1048608), 1048576u);
  EXPECT_EQ(capacity_blocks(1048607), 1046528u);
  EXPECT_EQ(capacity_blocks(32), 0u);
  EXPECT_EQ(capacity_blocks(5), 0u);  // would wrap
}

class Probe : public AgentTest {
 protected:
  // (channel, target) of the INQUIRYs sent since the last clear.
  std::vector<std::pair<int, int>> inquired() {
    std::vector<std::pair<int, int>> out;
    for (const auto& p : packets())
      if (p.opcode == OP_PASSTHRU && p.cdb[0] == 0x12) out.emplace_back(p.p1, p.p2);
    return out;
  }
};

TEST_F(Probe, TheRescanProbesFreeSlotsOnlyWhenAskedAndNeverTargetSeven) {
  start(kOne40);
  ASSERT_TRUE(rescan_config(0, RescanScope::configured));
  using P = std::pair<int, int>;
  EXPECT_EQ(inquired(), (std::vector<P>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 3}}));
  clear_packets();
  ASSERT_TRUE(rescan_config(0, RescanScope::every_slot));
  auto all = inquired();
  EXPECT_EQ(all.size(), 2u * 15);
  EXPECT_TRUE(std::find(all.begin(), all.end(), P{1, 2}) != all.end());
  for (auto [c, t] : all) EXPECT_NE(t, 7);

  Agent& g = agent();
  ASSERT_TRUE(g.slot(0, 1, 4).row);
  EXPECT_EQ(g.slot(0, 1, 4).row->state, 20u);  // a CD-ROM outside the configuration
  EXPECT_EQ(g.slot(0, 1, 4).row->size, 0u);
  EXPECT_EQ(g.slot(0, 1, 4).row->device_type, 5u);
  EXPECT_EQ(g.slot(0, 1, 2).row->state, 1u);
  EXPECT_EQ(g.slot(0, 1, 3).row->state, 6u);

  // A drive that has gone loses its row at the next full rescan.
  ASSERT_TRUE(kest::driver::remove_drive(0, 1, 2));
  ASSERT_TRUE(rescan_config(0, RescanScope::every_slot));
  EXPECT_FALSE(g.slot(0, 1, 2).row);
}

TEST_F(Probe, ACheckConditionIsAskedAgainOnce) {
  start(kOne40);
  Configuration cfg;
  ASSERT_EQ(read_configuration(0, ADAPTER_KIND::LD40, cfg), 0);
  ASSERT_TRUE(kest::driver::fail_opcode(0, OP_PASSTHRU, -1, 2, 1));
  EXPECT_EQ(physdrv_inquire(0, 0, 1, ProbeKind::configured, cfg, 0x101), 0);
  EXPECT_EQ(std::string(agent().slot(0, 0, 1).row->inquiry.data(), 7), "KESTSIM");

  // Twice: the drive does not respond, but a configured drive keeps its row.
  ASSERT_TRUE(kest::driver::fail_opcode(0, OP_PASSTHRU, -1, 2, 2));
  EXPECT_EQ(physdrv_inquire(0, 0, 1, ProbeKind::configured, cfg, 0x101), 0);
  EXPECT_STREQ(agent().slot(0, 0, 1).row->inquiry.data(), NOT_RESPONDING);
}

TEST_F(Probe, AFailedErrorCountReadRemovesTheRowAndHidesTheAdapter) {
  start(kOne40);
  Configuration cfg;
  ASSERT_EQ(read_configuration(0, ADAPTER_KIND::LD40, cfg), 0);
  ASSERT_TRUE(kest::driver::fail_opcode(0, OP_ERROR_COUNTS, -1, 1));
  EXPECT_EQ(physdrv_inquire(0, 0, 1, ProbeKind::configured, cfg, 0x101), 5);
  EXPECT_FALSE(agent().slot(0, 0, 1).row);
  EXPECT_FALSE(agent().up(0));
}

// The adapter goes away after a given number of driver calls (as when its daemon is restarted in the middle of a
// probe) and comes back before the next sweep.
class AdapterAway : public Probe {
 protected:
  static void away_after(int calls) { ASSERT_TRUE(kest::driver::fail_driver_after(0, calls)); }
  static void back() {
    ASSERT_TRUE(kest::driver::set_driver_failure(0, false));
    poll_once();
  }
  // The (adapter, channel, target) of every row, walked through the table's first column.
  std::vector<Oid> rows() {
    std::vector<Oid> out;
    const Oid column = R({3, 1, 1});
    for (Oid at = column;;) {
      Answer a = next(at);
      if (a.status != 0 || !std::equal(column.begin(), column.end(), a.name().begin())) break;
      at = a.name();
      out.emplace_back(at.end() - 3, at.end());
    }
    return out;
  }
};

TEST_F(AdapterAway, AFreeSlotsProbeCutShortAtAnyPointLosesNoRow) {
  start(kOne40);
  const auto all = rows();
  ASSERT_EQ(all.size(), 8u);  // target 7 is never probed
  Configuration cfg;
  ASSERT_EQ(read_configuration(0, ADAPTER_KIND::LD40, cfg), 0);
  // Cut before the INQUIRY, the READ CAPACITY and the error counts of the ready disk's first probe.
  for (int calls = 0; calls < 3; ++calls) {
    SCOPED_TRACE(calls);
    {
      Agent& g = agent();
      std::lock_guard<std::mutex> l(g.data_lock);
      g.slot(0, 1, 2).row.reset();
      g.slot(0, 1, 2).probed_empty = 0;
    }
    away_after(calls);
    EXPECT_EQ(physdrv_inquire(0, 1, 2, ProbeKind::free_slot, cfg, 0), SNMP_ERRORSTATUS_GENERR);
    back();
    EXPECT_EQ(rows(), all);
    EXPECT_EQ(get(R({3, 1, 4, 1, 2, 2})).number(), 1);  // READY
  }
}

TEST_F(AdapterAway, AReadCutShortAtAnyPointLosesNoRow) {
  start(kOne40);
  const auto all = rows();
  // Every point of a read of the CD-ROM's device type (a free slot with a row) and of the ready disk's state.
  for (const Oid& cell : {R({3, 1, 7, 1, 2, 4}), R({3, 1, 4, 1, 2, 2})}) {
    for (int calls = 0; calls < 4; ++calls) {
      SCOPED_TRACE(oid_text(cell) + " after " + std::to_string(calls));
      away_after(calls);
      get(cell);
      back();
      EXPECT_EQ(rows(), all);
    }
  }
  EXPECT_EQ(get(R({3, 1, 7, 1, 2, 4})).number(), 5);
}

}  // namespace
}  // namespace kest::agent::test
