// Discovery, the caches and the full reload; the statistics sampler and the totals built on it.
#include <cstring>

#include "kestsnmp/test/agent_fixture.h"

namespace kest::agent::test {
namespace {

class Caches : public AgentTest {};

std::string adapters(std::initializer_list<std::string> list) {
  std::string s = R"({"adapters": [)";
  for (const auto& a : list) s += (s.back() == '[' ? "" : ",") + a;
  return s + "]}";
}

TEST_F(Caches, DiscoveryKeepsTheAnsweringPortsDenselyInPortOrder) {
  start(adapters({R"({"kind": 40, "firmware": "4.10"})", R"({"kind": 40, "faults": {"silent": true}})",
                  R"({"kind": 8, "firmware": "1.23"})"}));
  EXPECT_EQ(agent().adapter_count, 2);
  EXPECT_EQ(get(R({1, 1, 3, 1})).text(), "4.10            ");
  EXPECT_EQ(get(R({1, 1, 3, 2})).text(), "1.23            ");  // port 2
  EXPECT_EQ(get(R({1, 1, 1, 3})).status, SNMP_ERRORSTATUS_NOSUCHNAME);
}

TEST_F(Caches, MoreThanSixAdaptersServeTheFirstSix) {
  std::string eight = R"({"kind": 8})";
  start(adapters({eight, eight, eight, eight, eight, eight, eight}));
  EXPECT_EQ(agent().adapter_count, 6);
  EXPECT_TRUE(debugged("more than 6 adapters: serving the first 6"));
  EXPECT_EQ(get(R({1, 1, 1, 6})).number(), 6);
  EXPECT_EQ(get(R({1, 1, 1, 7})).status, SNMP_ERRORSTATUS_NOSUCHNAME);
}

TEST_F(Caches, TheReloadTellsTheFirmwareKindsApartAndFillsTheRows) {
  const std::string ld8 =
      R"("devices": [{"at": "0:0", "type": "disk", "capacity_mb": 512, "state": "online"},
                     {"at": "0:1", "type": "disk", "capacity_mb": 512, "state": "online"}],
         "logical_drives": [{"raid": 1, "stripe_kb": 16, "write_policy": "write-back",
                             "spans": [{"drives": ["0:0", "0:1"], "size_mb": 256}]}])";
  start(adapters({R"({"kind": 40, "channels": 2, "extra_channels": 1})",
                  R"({"kind": 8, "auto_bgi": false, "board_signature": "0x4B455332", )" + ld8 + "}",
                  R"({"kind": 8, "auto_bgi": false, "config4_only": true, "board_info": false, )" + ld8 + "}"}));
  Agent& g = agent();
  ASSERT_EQ(g.adapter_count, 3);
  EXPECT_EQ(g.adapter(0).kind, ADAPTER_KIND::LD40);
  EXPECT_EQ(g.adapter(0).channel_count, 3u);     // the reload adds the extra count
  EXPECT_EQ(get(R({1, 1, 19, 1})).number(), 2);  // the column refresh does not
  for (int a : {1, 2}) {
    EXPECT_EQ(g.adapter(a).kind, ADAPTER_KIND::LD8) << a;
    EXPECT_EQ(g.adapter(a).ld_count, 1u) << a;
    const LOGDRV_ROW& ld = g.ld(a, 0);
    EXPECT_EQ(ld.valid, 1u) << a;
    EXPECT_EQ(ld.raid_level, 1u) << a;
    EXPECT_EQ(ld.stripe, 32u) << a;
    EXPECT_EQ(ld.write_policy, 1u) << a;
    EXPECT_EQ(ld.span_width, 2u) << a;
    EXPECT_EQ(ld.size >> 11, 256u) << a;
    EXPECT_EQ(ld.state, 2u) << a;
  }
  // The board that reports no battery, and a family name from its signature.
  EXPECT_EQ(g.adapter(1).battery_report, 0);
  EXPECT_STREQ(g.adapter(1).product_name.data(), "KestRAID Series 200");
  // Without board information: no ids, no board value, no family name.
  EXPECT_EQ(g.adapter(2).subsystem_id, 0);
  EXPECT_EQ(g.adapter(2).board_value, 0u);
  EXPECT_EQ(g.adapter(2).product_name[0], '\0');
  // The column refresh reads the signature of such a board as 0, which names the third family.
  std::string third = "KestRAID Series 100";
  EXPECT_EQ(get(R({1, 1, 23, 3})).text(), third + std::string(80 - third.size(), ' '));
}

TEST_F(Caches, RunningOperationsShowInTheCachedState) {
  start(R"({"adapters": [{"kind": 40, "auto_bgi": false, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 512, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 512, "state": "online"}],
    "logical_drives": [
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 100}], "running": "init", "progress": 40},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 100}], "running": "check", "progress": 10},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 100}]}]}]})");
  EXPECT_EQ(agent().ld(0, 0).state, 3u);
  EXPECT_EQ(agent().ld(0, 1).state, 4u);
  EXPECT_EQ(agent().ld(0, 2).state, 2u);
  EXPECT_EQ(ld_state_of(0x12), 3u);
  EXPECT_EQ(ld_state_of(0x21), 4u);
  EXPECT_EQ(ld_state_of(0x31), 1u);
}

TEST_F(Caches, TheReloadLeavesAnAdapterWithASetPendingAlone) {
  start(adapters({R"({"kind": 40})", R"({"kind": 40})"}));
  Agent& g = agent();
  ASSERT_EQ(set(R({1, 1, 6, 2}), integer(70)).status, SNMP_ERRORSTATUS_NOERROR);
  g.adapter(0).flush_interval = 99;
  g.adapter(1).flush_interval = 99;
  clear_packets();
  adapter_reload(RescanScope::configured);
  EXPECT_EQ(g.adapter(0).flush_interval, 4u);
  EXPECT_EQ(g.adapter(1).flush_interval, 99u);
  for (const auto& p : packets()) EXPECT_EQ(p.adapter, 0);
}

TEST_F(Caches, AFailedReloadCommandHidesTheAdapterAndKeepsItsRows) {
  start(kOne40);
  Agent& g = agent();
  ASSERT_TRUE(kest::driver::fail_opcode(0, OP_GET_ADAPTER_PARAM, -1, 1));
  adapter_reload(RescanScope::configured);
  EXPECT_FALSE(g.up(0));
  EXPECT_EQ(g.ld(0, 2).valid, 1u);
  EXPECT_EQ(get(R({1, 1, 1, 1})).status, SNMP_ERRORSTATUS_NOSUCHNAME);
  // The poller's next sweep brings it back.
  poll_once();
  EXPECT_TRUE(g.up(0));
  EXPECT_EQ(get(R({1, 1, 1, 1})).number(), 1);
}

TEST_F(Caches, AFortyLdAdapterWhoseStartUpReloadFailedIsFoundByThePoller) {
  start(kOne40, false, [] { ASSERT_TRUE(kest::driver::fail_opcode(0, OP_CHANNEL_INFO, -1, 1, 1)); });
  Agent& g = agent();
  ASSERT_EQ(g.kind(0), ADAPTER_KIND::LD8);  // no reload has found the kind yet
  for (int sweep = 0; sweep < 4; ++sweep) poll_once();
  EXPECT_EQ(g.kind(0), ADAPTER_KIND::LD40);
  EXPECT_TRUE(g.up(0));
  EXPECT_EQ(get(R({3, 1, 1, 1, 1, 0})).number(), 1);
  EXPECT_EQ(get(R({2, 1, 1, 1, 3})).number(), 1);
}

// An adapter whose reload fails after its kind was read (its parameters refused) is reloaded before each sweep, not
// swept against a logical-drive count no reload has stored: no false change is reported.
TEST_F(Caches, AnAdapterWhoseReloadNeverEndsReportsNoFalseChange) {
  start(with_first_adapter(kOne40, R"("unsupported_opcodes": ["0x32"])"));
  ASSERT_EQ(agent().kind(0), ADAPTER_KIND::LD40);
  for (int sweep = 0; sweep < 6; ++sweep) poll_once();
  for (const Trap& t : drain_traps()) EXPECT_NE(t.specific, 9001) << "a change reported against the initial count";
}

TEST(Sampler, RatesFromTwoSamples) {
  struct Case {
    size_t k;
    uint32_t now, before, previous, period_ms, expected;
  } cases[] = {
      {0, 1300, 1000, 7, 2000, 150},
      {0, 1301, 1000, 7, 2000, 150},  // whole units, rounded down
      {2, 6000, 4000, 7, 2000, 500},
      {2, 6003, 4000, 7, 2000, 500},
      {1, 100, 500, 9, 2000, 9},  // went back: the rate stays
      {3, 100, 500, 9, 2000, 9},
      {4, 8, 10, 9, 2000, 2147483647},  // the fifth and sixth counters take the wrapped difference
      {5, 0x10, 0xFFFFFFF0, 9, 2000, 0x10},
      // Per second whatever the period.
      {0, 1075, 1000, 7, 500, 150},
      {2, 4500, 4000, 7, 500, 500},
      {1, 1500, 1000, 7, 10000, 50},
      {5, 0x10, 0xFFFFFFF0, 9, 500, 0x40},
      {4, 8, 10, 9, 10, UINT32_MAX},  // past 32 bits: saturates
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_rate(c.k, c.now, c.before, c.previous, c.period_ms), c.expected) << c.k << " " << c.period_ms;
}

TEST_F(Caches, TheSamplerServesRatesPerDriveAdapterAndMachine) {
  start(kOne40);
  kest::driver::advance(2);
  stat_cycle(Sampling::rates);
  // 150 reads and 50 writes a second of 8 KB: 1,200 KB read and 400 KB written a second.
  const int32_t per_drive[6] = {150, 50, 1200, 400, 75, 25};
  for (UINT k = 0; k < 6; ++k) {
    EXPECT_EQ(get(R({2, 1, 14 + k, 1, 1})).number(), per_drive[k]) << k;
    EXPECT_EQ(get(R({2, 1, 14 + k, 1, 2})).number(), 0) << k;
    EXPECT_EQ(get(R({1, 1, 11 + k, 1})).number(), per_drive[k]) << k;
    EXPECT_EQ(get(R({9 + k, 0})).number(), per_drive[k]) << k;
  }
  // A shorter worker period: the same load gives the same per-second rates.
  agent().period_ms = 500;
  kest::driver::advance(0.5);
  stat_cycle(Sampling::rates);
  EXPECT_EQ(get(R({2, 1, 14, 1, 1})).number(), 150);
  EXPECT_EQ(get(R({2, 1, 16, 1, 1})).number(), 1200);
  // A failed read keeps the rates and hides the adapter until the poller's next sweep.
  ASSERT_TRUE(kest::driver::fail_opcode(0, GET_STATISTICS, -1, 1));
  kest::driver::advance(2);
  stat_cycle(Sampling::rates);
  EXPECT_TRUE(debugged("GET_STATISTICS failed"));
  EXPECT_EQ(get(R({1, 1, 11, 1})).status, SNMP_ERRORSTATUS_NOSUCHNAME);
  EXPECT_EQ(get(R({9, 0})).number(), 0);
  poll_once();
  EXPECT_EQ(get(R({1, 1, 11, 1})).number(), 150);
}

TEST_F(Caches, ADeletedLogicalDriveLeavesTheAdapterAndTotalRates) {
  start(adapters({R"({"kind": 40, "auto_bgi": false, "devices": [
                        {"at": "0:0", "type": "disk", "capacity_mb": 512, "state": "online"}],
                      "logical_drives": [{"raid": 0, "spans": [{"drives": ["0:0"], "size_mb": 100}],
                                          "load": {"reads_per_s": 100}},
                                         {"raid": 0, "spans": [{"drives": ["0:0"], "size_mb": 100}],
                                          "load": {"reads_per_s": 50}}]})"}));
  kest::driver::advance(2);
  stat_cycle(Sampling::rates);
  ASSERT_EQ(get(R({1, 1, 11, 1})).number(), 150);
  // The second logical drive is deleted and the reload sees one.
  IOCTL_PACKET p;
  ASSERT_EQ(adapter_command(0, OP_EXTENDED, EXT_READ_CONFIG40, 0, 0, KestRAID_Config40::kSize, p), 0);
  p.data()[0] = 1;
  ASSERT_EQ(send_ioctl(agent().ports[0], {OP_EXTENDED, {EXT_WRITE_CONFIG40, 0, 0}, KestRAID_Config40::kSize}, p), 0);
  adapter_reload(RescanScope::configured);
  ASSERT_EQ(agent().adapter(0).ld_count, 1u);
  kest::driver::advance(2);
  stat_cycle(Sampling::rates);
  EXPECT_EQ(agent().adapter(0).rates40[0][1], 50u);  // the drive's own rate is kept
  EXPECT_EQ(get(R({1, 1, 11, 1})).number(), 100);
  EXPECT_EQ(get(R({9, 0})).number(), 100);
}

// A 40-LD adapter with one logical drive of 100 reads a second, an 8-LD adapter with one of 40.
std::string both_kinds_loaded() {
  return adapters({R"({"kind": 40, "auto_bgi": false, "devices": [
                        {"at": "0:0", "type": "disk", "capacity_mb": 512, "state": "online"}],
                      "logical_drives": [{"raid": 0, "spans": [{"drives": ["0:0"], "size_mb": 100}],
                                          "load": {"reads_per_s": 100}}]})",
                   R"({"kind": 8, "auto_bgi": false, "devices": [
                        {"at": "0:0", "type": "disk", "capacity_mb": 512, "state": "online"}],
                      "logical_drives": [{"raid": 0, "spans": [{"drives": ["0:0"], "size_mb": 100}],
                                          "load": {"reads_per_s": 40}}]})"});
}

TEST_F(Caches, AGoodReadAfterAFailedOneIsANewBaseline) {
  start(both_kinds_loaded());
  kest::driver::advance(2);
  stat_cycle(Sampling::rates);
  ASSERT_TRUE(kest::driver::fail_opcode(0, GET_STATISTICS, -1, 1, 1));
  kest::driver::advance(2);
  stat_cycle(Sampling::rates);
  ASSERT_EQ(kest::driver::control("load 0 0 200 0"), "ok");
  ASSERT_EQ(kest::driver::control("load 1 0 80 0"), "ok");
  kest::driver::advance(2);
  stat_cycle(Sampling::rates);
  poll_once();
  // The first adapter's last good sample is three periods old: it keeps its rate (not the 400 of the whole gap
  // over one period); the second adapter's rate follows its load.
  EXPECT_EQ(get(R({2, 1, 14, 1, 1})).number(), 100);
  EXPECT_EQ(get(R({2, 1, 14, 2, 1})).number(), 80);
  kest::driver::advance(2);
  stat_cycle(Sampling::rates);
  EXPECT_EQ(get(R({2, 1, 14, 1, 1})).number(), 200);
  EXPECT_EQ(get(R({9, 0})).number(), 280);
}

TEST_F(Caches, TotalsAddUpAdaptersOfBothKindsThatAreUp) {
  start(both_kinds_loaded());
  kest::driver::advance(2);
  stat_cycle(Sampling::rates);
  EXPECT_EQ(get(R({9, 0})).number(), 140);
  EXPECT_EQ(get(R({1, 1, 11, 2})).number(), 40);
  agent().set_down(1);
  EXPECT_EQ(get(R({9, 0})).number(), 100);
}

}  // namespace
}  // namespace kest::agent::test
