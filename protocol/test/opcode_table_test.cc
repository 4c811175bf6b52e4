/*
 * Checks the opcode table: reply lengths per adapter kind, the sets of valid, pass-through,
 * asynchronous and folded opcodes, the folding of channel and target, and the packing of the code
 * word. The sets are compared over all 256 opcode values, so an opcode wrongly added fails just as
 * a missing one does. Tests on the fixture route error reports into g_captions, which lets them
 * check the exact captions.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "protocol/error_sink.h"
#include "protocol/opcodes.h"

namespace kest {
namespace {

// Captures what the table reports through the error sink.
std::vector<std::string> g_captions;
void capture(const char* caption, const char* text) {
  // The string takes a copy, so the caption stays readable after the caller's buffer is gone.
  g_captions.push_back(caption);
  EXPECT_STREQ(text, "");
}

class OpcodeTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The list is global and would otherwise carry captions over from an earlier test.
    g_captions.clear();
    previous_ = set_error_sink(&capture);
  }
  // Puts the earlier sink back, so that reports from tests outside this fixture do not land in
  // g_captions.
  void TearDown() override { set_error_sink(previous_); }
  ErrorSinkFn previous_ = nullptr;
};

constexpr std::array<ADAPTER_KIND, 2> kKinds = {ADAPTER_KIND::LD8, ADAPTER_KIND::LD40};

// The adapters' kinds are a required argument: a call that forgot them would give a 40-LD adapter 8-LD lengths.
template <class Opcode>
constexpr bool data_len_without_kinds = requires(Opcode op) {
  DataLen(op, 0u);
};
// The call depends on the template parameter, so a missing two-argument form makes the requirement
// false instead of breaking the build.
static_assert(!data_len_without_kinds<uint32_t>);

TEST_F(OpcodeTable, KindDependentLengthsLookAtTheAdapterNotAtP1) {
  // An index outside the known adapters counts as old firmware.
  EXPECT_EQ(DataLen(0x60, 5, kKinds), 16u);
  // Index 2 is just past the two known adapters. With three kinds, below, the same index names a
  // 40-LD adapter and the length becomes 23360.
  EXPECT_EQ(DataLen(0xDF, 2, kKinds), 1600u);
  const std::array<ADAPTER_KIND, 3> three = {ADAPTER_KIND::LD40, ADAPTER_KIND::LD8, ADAPTER_KIND::LD40};
  EXPECT_EQ(DataLen(0x56, 0, three), 8u);
  EXPECT_EQ(DataLen(0x56, 1, three), 1u);
  EXPECT_EQ(DataLen(0xDF, 2, three), 23360u);
  // Only the low byte of the opcode counts.
  EXPECT_EQ(DataLen(0x1234500 | 0x07, 0, kKinds), 1436u);
}

TEST_F(OpcodeTable, UnknownOpcodesRaiseTheBoxAndAnswerZero) {
  const std::set<int> valid = {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x18, 0x19, 0x1B, 0x20, 0x23,
                               0x24, 0x26, 0x28, 0x29, 0x2B, 0x31, 0x32, 0x33, 0x37, 0x40, 0x51, 0x53, 0x55, 0x56,
                               0x60, 0x61, 0x64, 0x67, 0x68, 0x6A, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x7D,
                               0x97, 0xA1, 0xA4, 0xB1, 0xB2, 0xC0, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA,
                               0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
                               0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4};
  for (int op = 0; op < 256; ++op) EXPECT_EQ(is_valid_opcode(op), valid.count(op) ? 1 : 0) << std::hex << op;

  for (int op : {0xD0, 0xC1, 0x03, 0x57, 0xF9}) {
    // Emptied for each opcode, because the check below expects exactly the two reports of this
    // round.
    g_captions.clear();
    EXPECT_EQ(DataLen(op, 0, kKinds), 0u);
    // Must follow the DataLen call, since the captions are compared in the order they were
    // reported.
    EXPECT_EQ(DirectionForCmd(op, 0), 0);
    char hex[8];
    // The captions use lower-case hex without padding: 0xD0 reads 0xd0 and 0x03 reads 0x3.
    std::snprintf(hex, sizeof hex, "%x", op);
    // Fatal, because the next lines index both captions.
    ASSERT_EQ(g_captions.size(), 2u);
    EXPECT_EQ(g_captions[0], std::string("DataLen: Unknown KestRCall(0x") + hex + ")");
    EXPECT_EQ(g_captions[1], std::string("DirectionForCmd: Unknown KestRCall(0x") + hex + ")");
  }
}

TEST_F(OpcodeTable, PassThroughAsyncAndFoldedSets) {
  const std::set<int> passthru = {0xC4, 0xC5, 0xC6, 0xC8, 0xCB, 0xCC, 0xCD, 0xCF,
                                  0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDF, 0xE0};
  // Each asynchronous opcode is also in the pass-through and the folded set. The reverse does not
  // hold: 0xC4 is passed through and folded but not asynchronous.
  const std::set<int> async = {0xC6, 0xC8, 0xCB, 0xCC, 0xCD};
  const std::set<int> folded = {0x06, 0x08, 0x18, 0x28, 0x31, 0x6A, 0x75, 0x76, 0xC4,
                                0xC5, 0xC6, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD};
  for (int op = 0; op < 256; ++op) {
    EXPECT_EQ(is_passthru_opcode(op), passthru.count(op) ? 1 : 0) << std::hex << op;
    EXPECT_EQ(is_async_opcode(op), async.count(op) ? 1 : 0) << std::hex << op;
    EXPECT_EQ(is_folded_opcode(op), folded.count(op) ? 1 : 0) << std::hex << op;
  }
}

// Folding puts the target number into p2 as p1 * 16 + p2 and clears p1: channel 2, target 5
// becomes 0 and 37, and channel 3, target 15 becomes 0 and 63. The result is 1 when the pair was
// folded and 0 when it was left alone.
TEST_F(OpcodeTable, PackTargetFoldsOnlyOn40LdAdaptersAndFoldedOpcodes) {
  struct Case {
    int adapter;
    uint8_t op;
    uint32_t p1, p2;
    int result;
    uint32_t want_p1, want_p2;
  };
  const Case cases[] = {
      {0, 0x06, 2, 5, 0, 2, 5},                               // 8-LD adapter: unchanged
      {1, 0x06, 2, 5, 1, 0, 37},                              // 40-LD: folded
      {1, 0x09, 2, 5, 0, 2, 5},                               // opcode not folded
      {1, 0x77, 2, 5, 0, 2, 5},                               // error counts travel unfolded
      {1, 0xCD, 3, 15, 1, 0, 63}, {-1, 0x06, 2, 5, 0, 2, 5},  // no adapter index
      {7, 0x06, 2, 5, 0, 2, 5},                               // index outside the known adapters
  };
  for (const auto& c : cases) {
    // pack_target rewrites its arguments in place, so it gets copies and the case stays constant.
    uint32_t p1 = c.p1, p2 = c.p2;
    EXPECT_EQ(pack_target(c.adapter, kKinds, c.op, p1, p2), c.result) << c.adapter << " " << int(c.op);
    EXPECT_EQ(p1, c.want_p1);
    EXPECT_EQ(p2, c.want_p2);
  }
}

TEST(KestRCallCode, FieldsOfTheCodeWord) {
  constexpr uint32_t code = KestRCall::make_code(0xC6, 11, 63, KRC_ASYNC);
  // From the low byte up: opcode 0xC6, adapter 11 as 0x0B, slot 63 as 0x3F, then the flag as 0x02.
  static_assert(code == 0x023F0BC6);
  KestRCall c{code, 1, 2, 3, 0};
  EXPECT_EQ(c.opcode(), 0xC6);
  EXPECT_EQ(c.adapter(), 11);
  EXPECT_EQ(c.slot(), 63);
  EXPECT_EQ(c.flags(), KRC_ASYNC);
}

}  // namespace
}  // namespace kest
