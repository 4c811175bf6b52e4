// Every command of the adapter on both kinds: which answer, which refuse, and the replies that read back what the
// setup or an earlier command put there.
#include "protocol/records.h"
#include "protocol/service_records.h"
#include "simulator/test/sim_fixture.h"

namespace kest::sim::test {
namespace {

// A table of packets is sent to a 40-LD and an 8-LD adapter, and whether the status is zero is
// compared with what the row expects of that kind. The tests after it look at contents: they write
// a setting with one opcode or control command and read it back through another, so both sides
// must agree on the byte layout. Statistics are tested by advancing model time, and the defect
// list by editing a saved state and loading it again.
struct Row {
  const char* what;
  uint8_t op;
  // The packet's parameter bytes, from p1 on. Bytes a row leaves out are zero, so {0, 1} addresses
  // drive 0:1 with the rest clear.
  std::array<uint8_t, 6> p;
  // Kept apart from data because the two can differ: "set clock" gives 6 bytes for a length of 8,
  // and plain reads give none.
  size_t length;
  std::vector<uint8_t> data;
  // Whether status 0 is expected on the 40-LD and on the 8-LD adapter. Two falses mark a command
  // both must refuse.
  bool ok40, ok8;
};

// Reads and harmless commands, one line per row of the README table (drive addresses unfolded: 0:1).
const std::vector<Row>& rows() {
  // Built on the first call, so the suite registration at namespace scope can use it whatever the
  // order of static initialisation. Several commands appear with a good and a bad argument to fix
  // the boundary: rebuild rate 50 is taken and 101 refused. The "none ran" rows expect refusal
  // because nothing has been started, so a row that starts such work would have to consider them.
  static const std::vector<Row> r = {
      {"enquiry long", 0x04, {}, 168, {}, true, true},
      {"enquiry", 0x05, {}, 152, {}, true, true},
      {"config4", 0x07, {}, 1436, {}, false, true},
      {"flush", 0x0A, {}, 0, {}, true, true},
      {"board info", 0x0C, {}, 1024, {}, false, true},
      {"rebuild progress, none ran", 0x18, {0, 1}, 4, {}, false, false},
      {"check progress, none ran", 0x19, {0}, 4, {}, false, false},
      {"init progress, none ran", 0x1B, {0}, 4, {}, false, false},
      {"rebuild rate", 0x23, {}, 1, {}, true, true},
      {"set rebuild rate", 0x24, {}, 1, {50}, true, true},
      {"set rebuild rate 101", 0x24, {}, 1, {101}, false, false},
      {"policy write", 0x26, {0, 1, 1}, 4, {}, true, true},
      {"policy read 3", 0x26, {0, 3, 3}, 4, {}, false, false},
      {"policy of a missing drive", 0x26, {9, 1, 1}, 4, {}, false, false},
      {"abort a rebuild that does not run", 0x28, {0, 1}, 0, {}, false, false},
      {"flush interval", 0x2E, {8}, 0, {}, true, true},
      {"0x31", 0x31, {0, 1}, 1, {}, true, true},
      {"param", 0x32, {}, 2, {}, true, true},
      {"set param", 0x33, {}, 2, {1, 2}, true, true},
      {"0x37", 0x37, {}, 8, {}, true, true},
      {"0x40 read", 0x40, {0}, 16, {}, true, true},
      {"0x40 write", 0x40, {1}, 16, {9}, true, true},
      {"alarm query", 0x51, {}, 1, {3}, true, true},
      {"alarm 7", 0x51, {}, 1, {7}, false, false},
      {"old sense log", 0x53, {}, 201, {}, true, true},
      {"capacity flag", 0x55, {1}, 1, {}, true, true},
      {"capacity flag p1 2", 0x55, {2}, 1, {}, false, false},
      {"bit mask read", 0x56, {1}, 8, {}, true, true},
      {"bit mask write", 0x56, {2}, 8, {0xFF, 1, 2, 3, 4, 5, 6, 7}, true, true},
      {"defect list", 0x57, {5}, 512, {}, true, true},
      {"recon query, none runs", 0x60, {0}, 40, {3}, false, false},
      {"recon progress, none ran", 0x61, {0}, 1, {}, false, false},
      {"battery", 0x64, {1}, 4, {}, true, true},
      {"battery cycles", 0x64, {5}, 4, {}, true, true},
      {"battery p1 2", 0x64, {2}, 4, {}, false, false},
      {"predictive flags", 0x65, {1}, 12, {}, true, true},
      {"config8", 0x67, {}, 2204, {}, false, true},
      {"device log", 0x69, {}, 101, {}, true, true},
      {"drive command 6A", 0x6A, {0, 1}, 0, {}, true, true},
      {"drive command 6A, nobody", 0x6A, {0, 9}, 0, {}, false, false},
      {"channel info", 0x71, {}, 8, {}, true, true},
      {"channel info write", 0x72, {}, 8, {0x3, 0x3}, true, true},
      {"channel off", 0x73, {1}, 0, {}, true, true},
      {"channel on", 0x74, {1, 2}, 0, {}, true, true},
      {"channel 7 on", 0x74, {7}, 0, {}, false, false},
      {"pre-rebuild 75", 0x75, {0, 1, 1}, 0, {}, true, true},
      {"drive command 76", 0x76, {0, 2}, 0, {}, true, true},
      {"error counts", 0x77, {0, 1}, 2, {}, true, true},
      {"initiator id", 0x7D, {0}, 1, {}, true, true},
      {"initiator id, channel 5", 0x7D, {5}, 1, {}, false, false},
      {"fail history narrow", 0x92, {}, 118, {}, true, true},
      {"device log 93", 0x93, {}, 101, {}, true, true},
      {"rmw read", 0x97, {0x10}, 1, {}, true, true},
      {"rmw write", 0x97, {0x11}, 1, {0}, true, true},
      {"config40", 0xA1, {0x04}, 25412, {}, true, false},
      {"a1 one byte", 0xA1, {0x0C}, 1, {}, true, false},
      {"product info", 0xA1, {0x0E}, 1024, {}, true, false},
      {"enquiry3", 0xA1, {0x0F, 2}, 761, {}, true, false},
      {"notify", 0xA1, {0x0F, 1}, 44, {}, true, false},
      {"enquiry3 p2 3", 0xA1, {0x0F, 3}, 761, {}, false, false},
      {"set clock", 0xA1, {0xE0}, 8, {5, 4, 3, 2, 1, 25}, true, false},
      {"a1 unknown sub", 0xA1, {0x33}, 16, {}, false, false},
      {"bgi states", 0xA4, {0x02}, 40, {}, true, true},
      {"bgi setting", 0xA4, {0x03}, 41, {}, true, true},
      {"predictive bitmap", 0xA4, {0x0F}, 32, {}, true, true},
      {"a4 0x12", 0xA4, {0x12, 7}, 512, {}, true, true},
      {"bgi bitmap", 0xA4, {0x13}, 5, {}, true, true},
      {"fail history wide", 0xAF, {}, 150, {}, true, true},
      {"defect count", 0xB1, {0}, 8, {}, true, true},
      {"defect reset", 0xB1, {1}, 8, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}, true, true},
      {"defect reset, wrong words", 0xB1, {1}, 8, {0, 0, 0, 0, 1, 0, 0, 0}, false, false},
      {"sense log", 0xB2, {}, 201, {}, true, true},
      {"statistics", 0xC3, {}, 960, {}, true, true},
      {"sector 0", 0xCE, {0}, 512, {}, true, true},
      {"sector 0 of a missing drive", 0xCE, {9}, 512, {}, false, false},
      {"opcode 0x02", 0x02, {}, 4, {}, false, false},
      {"server command 0xC5", 0xC5, {}, 8, {}, false, false},
      {"server command 0xDE", 0xDE, {}, 4, {}, false, false},
      {"disk identity 0x82", 0x82, {}, 2, {}, false, false},
  };
  return r;
}

// Joins the simulator fixture with a Row parameter, so a table row becomes a test of its own and
// one failure does not hide the others.
class EveryCommand : public SimTest, public ::testing::WithParamInterface<Row> {};

TEST_P(EveryCommand, AnswersOrRefusesOnEachKind) {
  const Row& r = GetParam();
  for (int adapter : {k40, k8}) {
    const auto pkt = cmd(adapter, r.op, r.p, r.length, r.data);
    const bool want = adapter == k40 ? r.ok40 : r.ok8;
    // Only zero against nonzero is compared; the particular refusal code is not fixed by the
    // table. The status is printed through int because a byte would come out as a character.
    EXPECT_EQ(pkt.status() == 0, want) << r.what << " on " << (adapter == k40 ? "40-LD" : "8-LD") << ": status "
                                       << int(pkt.status());
    // An unanswered packet keeps the preset, which is nonzero and would satisfy a row that expects
    // refusal. This check demands a real answer.
    EXPECT_NE(pkt.status(), MAILBOX_STATUS_PRESET);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryCommand, ::testing::ValuesIn(rows()));

// Writes use ASSERT because a readback after a failed write would prove nothing; readbacks use
// EXPECT so that one mismatch does not stop the rest.
TEST_F(SimTest, SettingsReadBackWhatWasWritten) {
  for (int a : {k40, k8}) {
    ASSERT_EQ(status(a, 0x24, {}, 1, {70}), 0);
    EXPECT_EQ(cmd(a, 0x23, {}, 1).data()[0], 70);
    ASSERT_EQ(status(a, 0x33, {}, 2, {0x12, 0x34}), 0);
    EXPECT_EQ(cmd(a, 0x32, {}, 2).data()[1], 0x34);
    // The data byte selects the action: 0 sets the alarm value, 3 asks for it. The reply
    // overwrites that same byte, so a query that did nothing would leave 3 and fail.
    ASSERT_EQ(status(a, 0x51, {}, 1, {0}), 0);
    EXPECT_EQ(cmd(a, 0x51, {}, 1, {3}).data()[0], 0);
    // The first parameter tells the directions apart: 0x11 writes, 0x10 reads.
    ASSERT_EQ(status(a, 0x97, {0x11}, 1, {0}), 0);
    EXPECT_EQ(cmd(a, 0x97, {0x10}, 1).data()[0], 0);
    // In the 0x71 reply the channel bytes start at offset 2. Channel 1 must read 0 while channel 0
    // stays 1, which shows that the command touched just the channel named.
    ASSERT_EQ(status(a, 0x73, {1}), 0);
    EXPECT_EQ(cmd(a, 0x71, {}, 8).data()[2 + 1], 0);
    EXPECT_EQ(cmd(a, 0x71, {}, 8).data()[2 + 0], 1);
    // The first and last bytes are nonzero so that the kinds can be told apart: the 40-LD adapter
    // returns byte 7 as written, the 8-LD one returns 0 there.
    ASSERT_EQ(status(a, 0x56, {2}, 8, {0x81, 0x42, 0, 0, 0, 0, 0, 0x07}), 0);
    const auto mask = cmd(a, 0x56, {1}, 8);
    EXPECT_EQ(mask.data()[0], 0x81);
    EXPECT_EQ(mask.data()[7], a == k40 ? 0x07 : 0);  // one byte on 8-LD firmware
    ASSERT_EQ(status(a, 0x2E, {9}), 0);
  }
  // The rebuild rate and flush interval set in the loop must also show up in the enquiry replies,
  // not just in the commands that read them directly.
  EXPECT_EQ(enquiry3().rebuild_rate, 70);
  EXPECT_EQ(enquiry3().flush_interval, 9);
  EXPECT_EQ(enquiry().flush_interval, 9);
  // The clock bytes are kept as written.
  ASSERT_EQ(status(k40, 0xA1, {0xE0}, 8, {1, 2, 3, 4, 5, 26, 0, 0}), 0);
  // The clock is looked up in the state text, where the two trailing zeros must appear as well.
  EXPECT_NE(ctl("state 0").find("\"clock_set\":[1,2,3,4,5,26,0,0]"), std::string::npos);
}

TEST_F(SimTest, IdentityAndDriveReplies) {
  const auto e = enquiry();
  EXPECT_EQ(e.channel_count, 2);
  EXPECT_EQ(e.ld_count, 1);
  EXPECT_EQ(e.ld_state[0], LD_OPTIMAL);
  // 800 MB is 800 x 2048 = 1,638,400 sectors; twice that is 3,276,800.
  EXPECT_EQ(e.ld_size[0], 800u * 2048 * 2);
  EXPECT_EQ(e.device_state[7], 0x66);  // target 15 of channel 0 (dedicated spare)
  // 0x77 is not folded by its senders; both forms answer on a 40-LD adapter.
  ASSERT_EQ(ctl("errors 0 1:1 3 4"), "ok");
  // Drive 1:1 in both forms: as channel 1, target 1, and folded into channel 0 as 1 x 16 + 1 = 17.
  // Both must return the counts 3 and 4 set above.
  for (std::array<uint8_t, 6> p : {std::array<uint8_t, 6>{1, 1}, {0, 17}}) {
    const auto pkt = cmd(k40, 0x77, p, 2);
    EXPECT_EQ(pkt.data()[0], 3);
    EXPECT_EQ(pkt.data()[1], 4);
  }
  // Predictive flags in their three forms.
  ASSERT_EQ(ctl("predict 0 1:2 on"), "ok");
  // One drive is flagged on each adapter, so a count or bit that leaked from one to the other
  // would show below.
  ASSERT_EQ(ctl("predict 1 1:4 on"), "ok");
  KestRAID_PredictiveBitmap bits;
  wire::decode(cmd(k40, 0xA4, {0x0F}, 32).data(), bits);
  // The bitmap numbers drives as channel x 16 + target: 1:2 is bit 18. Bit 17, drive 1:1, was not
  // flagged and must stay clear.
  EXPECT_TRUE(bits.test(18));
  EXPECT_FALSE(bits.test(17));
  KestRAID_PredictiveFlags flags;
  wire::decode(cmd(k8, 0x65, {1}, 12).data(), flags);
  // In this form drive 1:4 is bit 8 of channel 1's word, not bit 4, so a target number cannot be
  // used directly as the bit position.
  EXPECT_EQ(flags.channel_words[1], 1u << 8);
  // Two drives were flagged, but on different adapters; the counter covers one adapter.
  EXPECT_EQ(enquiry().predictive_counter, 1);
  // Sector 0 carries one partition over the logical drive.
  const auto sector = cmd(k40, 0xCE, {2}, 512);
  // The standard boot sector signature. The partition table starts at byte 446, and byte 4 of an
  // entry is its type.
  EXPECT_EQ(sector.data()[510], 0x55);
  EXPECT_EQ(sector.data()[511], 0xAA);
  EXPECT_EQ(sector.data()[446 + 4], 0x07);
  // Statistics move with the load: 100 reads and 50 writes a second of 4 KB each on logical drive 0. The data
  // counters count 512-byte blocks: 10 seconds read 4,096,000 bytes and write 2,048,000.
  sim->advance(10);
  KestRAID_Statistics st;
  // The decoder is told the kind because the two fill different amounts of the same 960-byte area.
  ASSERT_TRUE(decode_statistics(cmd(k40, 0xC3, {}, 960).data(), ADAPTER_KIND::LD40, st));
  EXPECT_EQ(st.counters[0][0], 1000u);
  EXPECT_EQ(st.counters[1][0], 500u);
  // 4 KB is 8 blocks, so 1,000 reads make 8,000 blocks and 500 writes make 4,000.
  EXPECT_EQ(st.counters[2][0], 4'096'000u / 512);
  EXPECT_EQ(st.counters[3][0], 2'048'000u / 512);
  EXPECT_EQ(st.counters[0][1], 0u);
  // Set after the first ten seconds, so just the next five count at this rate: 20 x 5 = 100 reads.
  ASSERT_EQ(ctl("load 1 0 20 0"), "ok");
  sim->advance(5);
  ASSERT_TRUE(decode_statistics(cmd(k8, 0xC3, {}, 960).data(), ADAPTER_KIND::LD8, st));
  EXPECT_EQ(st.counters[0][0], 100u);
  // 960 bytes serve 40 drives, so 8 drives take 960 x 8 / 40 = 192, and byte 192 is the first one
  // past them.
  EXPECT_EQ(cmd(k8, 0xC3, {}, 960).data()[192], 0);  // an 8-LD adapter fills 192 bytes
}

TEST_F(SimTest, DefectListResetEmptiesIt) {
  auto state = sim->save();
  // find() stops at the first match, which belongs to adapter 0, the 40-LD one queried below. The
  // 12 in the replacement is the length of the searched text and must change with it.
  const auto pos = state.find("\"defects\":[]");
  ASSERT_NE(pos, std::string::npos);
  state.replace(pos, 12, "\"defects\":[7,9]");
  load(state);
  // The reply starts with a 32-bit little-endian count, then the entries: 7 at offset 4 and 9 at
  // offset 8.
  EXPECT_EQ(wire::get_le32(cmd(k40, 0x57, {5}, 512).data(), 0), 2u);
  EXPECT_EQ(wire::get_le32(cmd(k40, 0x57, {5}, 512).data(), 8), 9u);
  // Parameter 1 resets, and the eight bytes must be these: the table above shows a first word of
  // zero being refused. Parameter 0 then reads the count back.
  ASSERT_EQ(status(k40, 0xB1, {1}, 8, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}), 0);
  EXPECT_EQ(wire::get_le32(cmd(k40, 0xB1, {0}, 8).data(), 0), 0u);
}

}  // namespace
}  // namespace kest::sim::test
