#include "protocol/states.h"

#include <gtest/gtest.h>

#include <vector>

#include "protocol/records.h"

namespace kest {
namespace {

// State bytes as an adapter's enquiry carries them, read back through the accessors.
TEST(EnquiryStateBytes, DeviceAndLogicalDriveBytesSplitIntoTheirParts) {
  std::vector<uint8_t> bytes(KestRAID_Enquiry::kSize, 0);
  bytes[68 + 0] = 0x12;           // logical drive 0: optimal, initialising
  bytes[68 + 1] = 0x21;           // logical drive 1: degraded, checking
  bytes[68 + 2] = 0x00;           // logical drive 2: offline, nothing running
  bytes[68 + 3] = 0x32;           // logical drive 3: both operation bits
  bytes[76 + 1 * 15 + 2] = 0x35;  // channel 1, target 2: online before, rebuilding now
  bytes[76 + 2 * 15 + 7] = 0x16;  // channel 2, target 15: ready before, hot spare now
  KestRAID_Enquiry e;
  ASSERT_TRUE(wire::decode(std::span<const uint8_t>(bytes), e));

  struct Ld {
    uint8_t state, op;
  };
  const Ld lds[] = {{WIRE_LD_OPTIMAL, WIRE_LD_OP_INIT},
                    {WIRE_LD_DEGRADED, WIRE_LD_OP_CHECK},
                    {WIRE_LD_OFFLINE, 0},
                    {WIRE_LD_OPTIMAL, WIRE_LD_OP_INIT | WIRE_LD_OP_CHECK}};
  for (size_t l = 0; l < std::size(lds); ++l) {
    EXPECT_EQ(wire_ld_state(e.ld_state[l]), lds[l].state) << l;
    EXPECT_EQ(wire_ld_op(e.ld_state[l]), lds[l].op) << l;
  }

  EXPECT_EQ(wire_dev_now(e.device_state[1 * 15 + 2]), WIRE_DEV_REBUILD);
  EXPECT_EQ(wire_dev_before(e.device_state[1 * 15 + 2]), WIRE_DEV_ONLINE);
  EXPECT_EQ(wire_dev_now(e.device_state[2 * 15 + 7]), WIRE_DEV_HOT_SPARE);
  EXPECT_EQ(wire_dev_before(e.device_state[2 * 15 + 7]), WIRE_DEV_READY_PRESENT);
  EXPECT_EQ(wire_dev_byte(WIRE_DEV_REBUILD, WIRE_DEV_ONLINE), 0x35);
  EXPECT_EQ(wire_dev_byte(WIRE_DEV_HOT_SPARE, WIRE_DEV_READY_PRESENT), 0x16);
}

// Adapters and writers spell "ready" differently; a reader takes every spelling, and no other state.
TEST(DeviceStates, EveryReadySpellingReadsAsReady) {
  for (uint8_t s : {WIRE_DEV_READY, WIRE_DEV_READY_PRESENT, uint8_t{2}}) EXPECT_TRUE(wire_dev_reads_ready(s)) << +s;
  for (uint8_t s : {WIRE_DEV_ONLINE, WIRE_DEV_FAILED, WIRE_DEV_REBUILD, WIRE_DEV_HOT_SPARE, WIRE_DEV_FORMAT})
    EXPECT_FALSE(wire_dev_reads_ready(s)) << +s;
}

}  // namespace
}  // namespace kest
