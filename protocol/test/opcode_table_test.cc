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
  g_captions.push_back(caption);
  EXPECT_STREQ(text, "");
}

class OpcodeTable : public ::testing::Test {
 protected:
  void SetUp() override {
    g_captions.clear();
    previous_ = set_error_sink(&capture);
  }
  void TearDown() override { set_error_sink(previous_); }
  ErrorSinkFn previous_ = nullptr;
};

constexpr std::array<ADAPTER_KIND, 2> kKinds = {ADAPTER_KIND::LD8, ADAPTER_KIND::LD40};

// The adapters' kinds are a required argument: a call that forgot them would give a 40-LD adapter 8-LD lengths.
template <class Opcode>
constexpr bool data_len_without_kinds = requires(Opcode op) {
  DataLen(op, 0u);
};
static_assert(!data_len_without_kinds<uint32_t>);

struct LenCase {
  uint8_t op;
  uint32_t sel;
  uint32_t len8, len40;  // DataLen with the selector naming the 8-LD (0) or the 40-LD (1) adapter where it matters
  int dir;
};

// The command table, row by row, as the adapter documentation gives it.
const LenCase kRows[] = {
    {0x04, 0, 168, 168, 1},    {0x05, 0, 152, 152, 1},     {0x06, 0, 0, 0, 0},        {0x07, 0, 1436, 1436, 1},
    {0x08, 0, 0, 0, 0},        {0x09, 0, 0, 0, 0},         {0x0A, 0, 0, 0, 0},        {0x0B, 0, 0, 0, 0},
    {0x0C, 0, 1024, 1024, 1},  {0x18, 0, 4, 4, 1},         {0x19, 0, 4, 4, 1},        {0x1B, 0, 4, 4, 1},
    {0x20, 0, 1436, 1436, 2},  {0x23, 0, 1, 1, 1},         {0x24, 0, 1, 1, 2},        {0x26, 0, 4, 4, 0},
    {0x28, 0, 0, 0, 0},        {0x29, 0, 0, 0, 0},         {0x2B, 0, 0, 0, 0},        {0x31, 0, 1, 1, 3},
    {0x32, 0, 2, 2, 1},        {0x33, 0, 2, 2, 2},         {0x37, 0, 8, 8, 3},        {0x40, 0, 16, 16, 1},
    {0x40, 1, 16, 16, 2},      {0x51, 0, 1, 1, 3},         {0x53, 0, 201, 201, 1},    {0x55, 1, 1, 1, 3},
    {0x56, 1, 1, 8, 3},        {0x60, 0, 16, 40, 3},       {0x61, 0, 1, 1, 1},        {0x64, 1, 4, 4, 3},
    {0x67, 0, 2204, 2204, 1},  {0x68, 0, 2204, 2204, 2},   {0x6A, 0, 0, 0, 0},        {0x71, 0, 8, 8, 1},
    {0x72, 0, 8, 8, 2},        {0x73, 0, 0, 0, 0},         {0x74, 0, 0, 0, 0},        {0x75, 0, 0, 0, 0},
    {0x76, 0, 0, 0, 0},        {0x77, 0, 2, 2, 1},         {0x7D, 0, 1, 1, 1},        {0x97, 0x10, 1, 1, 1},
    {0x97, 0x11, 1, 1, 2},     {0xA1, 4, 25412, 25412, 1}, {0xA1, 12, 1, 1, 1},       {0xA1, 13, 25412, 25412, 2},
    {0xA1, 14, 1024, 1024, 1}, {0xA1, 15, 761, 761, 1},    {0xA1, 2, 40, 40, 1},      {0xA1, 3, 41, 41, 1},
    {0xA1, 18, 512, 512, 1},   {0xA1, 19, 5, 5, 1},        {0xA1, 7, 1, 1, 1},        {0xA4, 2, 40, 40, 1},
    {0xA4, 3, 41, 41, 1},      {0xA4, 15, 32, 32, 1},      {0xA4, 18, 512, 512, 1},   {0xA4, 19, 5, 5, 1},
    {0xA4, 4, 1, 1, 1},        {0xB1, 0, 8, 8, 1},         {0xB1, 1, 8, 8, 2},        {0xB2, 0, 201, 201, 1},
    {0xC0, 0, 1, 1, 1},        {0xC3, 0, 960, 960, 1},     {0xC4, 0, 38, 38, 1},      {0xC5, 0, 8, 8, 1},
    {0xC6, 0, 0, 0, 0},        {0xC7, 0, 4, 4, 0},         {0xC8, 0, 4096, 4096, 0},  {0xC9, 0, 1, 1, 1},
    {0xCA, 0, 0, 0, 0},        {0xCB, 0, 0, 0, 0},         {0xCC, 0, 0, 0, 0},        {0xCD, 0, 0, 0, 0},
    {0xCE, 0, 512, 512, 1},    {0xCF, 0, 52, 52, 1},       {0xD1, 0, 128, 128, 2},    {0xD2, 1, 4, 4, 1},
    {0xD2, 0, 0, 0, 0},        {0xD2, 2, 0, 0, 0},         {0xD3, 0, 0, 0, 0},        {0xD4, 0, 0, 0, 0},
    {0xD5, 0, 16, 16, 0},      {0xD6, 0, 16, 16, 0},       {0xD7, 0, 4, 4, 1},        {0xD8, 0, 284, 284, 1},
    {0xD9, 0, 1024, 1024, 1},  {0xDA, 0, 1024, 1024, 1},   {0xDB, 0, 1436, 1436, 1},  {0xDC, 0, 1436, 1436, 2},
    {0xDD, 0, 12, 12, 1},      {0xDE, 0, 4, 4, 1},         {0xDF, 0, 1600, 23360, 1}, {0xE0, 0, 100, 100, 0},
    {0xE1, 0, 4, 4, 0},        {0xE2, 0, 2204, 2204, 1},   {0xE3, 0, 2204, 2204, 2},  {0xE4, 0, 0, 0, 0},
};

TEST_F(OpcodeTable, LengthsAndDirectionsFollowTheTable) {
  for (const auto& r : kRows) {
    SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << int(r.op) << " selector " << r.sel);
    const bool by_kind = r.op == 0x56 || r.op == 0x60 || r.op == 0xDF;
    // For the kind-dependent opcodes the selector is the adapter index: 0 names the 8-LD adapter, 1 the 40-LD one.
    EXPECT_EQ(DataLen(r.op, by_kind ? 0 : r.sel, kKinds), r.len8);
    EXPECT_EQ(DataLen(r.op, by_kind ? 1 : r.sel, kKinds), r.len40);
    EXPECT_EQ(DirectionForCmd(r.op, r.sel), r.dir);
  }
  EXPECT_TRUE(g_captions.empty());
}

TEST_F(OpcodeTable, KindDependentLengthsLookAtTheAdapterNotAtP1) {
  // An index outside the known adapters counts as old firmware.
  EXPECT_EQ(DataLen(0x60, 5, kKinds), 16u);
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
    g_captions.clear();
    EXPECT_EQ(DataLen(op, 0, kKinds), 0u);
    EXPECT_EQ(DirectionForCmd(op, 0), 0);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", op);
    ASSERT_EQ(g_captions.size(), 2u);
    EXPECT_EQ(g_captions[0], std::string("DataLen: Unknown KestRCall(0x") + hex + ")");
    EXPECT_EQ(g_captions[1], std::string("DirectionForCmd: Unknown KestRCall(0x") + hex + ")");
  }
}

TEST_F(OpcodeTable, PassThroughAsyncAndFoldedSets) {
  const std::set<int> passthru = {0xC4, 0xC5, 0xC6, 0xC8, 0xCB, 0xCC, 0xCD, 0xCF,
                                  0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDF, 0xE0};
  const std::set<int> async = {0xC6, 0xC8, 0xCB, 0xCC, 0xCD};
  const std::set<int> folded = {0x06, 0x08, 0x18, 0x28, 0x31, 0x6A, 0x75, 0x76, 0xC4,
                                0xC5, 0xC6, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD};
  for (int op = 0; op < 256; ++op) {
    EXPECT_EQ(is_passthru_opcode(op), passthru.count(op) ? 1 : 0) << std::hex << op;
    EXPECT_EQ(is_async_opcode(op), async.count(op) ? 1 : 0) << std::hex << op;
    EXPECT_EQ(is_folded_opcode(op), folded.count(op) ? 1 : 0) << std::hex << op;
  }
}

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
    uint32_t p1 = c.p1, p2 = c.p2;
    EXPECT_EQ(pack_target(c.adapter, kKinds, c.op, p1, p2), c.result) << c.adapter << " " << int(c.op);
    EXPECT_EQ(p1, c.want_p1);
    EXPECT_EQ(p2, c.want_p2);
  }
}

TEST(KestRCallCode, FieldsOfTheCodeWord) {
  constexpr uint32_t code = KestRCall::make_code(0xC6, 11, 63, KRC_ASYNC);
  static_assert(code == 0x023F0BC6);
  KestRCall c{code, 1, 2, 3, 0};
  EXPECT_EQ(c.opcode(), 0xC6);
  EXPECT_EQ(c.adapter(), 11);
  EXPECT_EQ(c.slot(), 63);
  EXPECT_EQ(c.flags(), KRC_ASYNC);
}

}  // namespace
}  // namespace kest
