// The command router (roads, configuration parts, exit flags, the immediate stop) and the direct reads.
#include "raidgui/adapter/command_router.h"

#include <gtest/gtest.h>

#include "raidgui/adapter/direct_reads.h"
#include "raidgui/adapter/test/request_fixture.h"

namespace kest::console {
namespace {

using testing::ProcessExit;
using testing::RequestTest;
using testing::ScriptedLeg;

// Gives the router tests their access to the router and a scripted remote server. DirectReadTest
// below is an alias of this class, so a change here reaches both groups of tests.
class RouterTest : public RequestTest {
 protected:
  CommandRouter& router() { return rl().router; }
  // A server that answers every call of `opcode` with `status` and, for reads, fills the part it was given with the
  // part number + 1.
  void answer(uint8_t opcode, uint32_t status = 0, uint32_t fail_at_part = 99) {
    // The handler is stored and runs after answer() has returned, so it holds copies of both
    // values. The default of 99 lies above any part number used here, so no part fails unless a
    // test asks for it.
    remote().answers[opcode] = [status, fail_at_part](const KestRCall& c, uint32_t& length, std::span<uint8_t> b) {
      if (c.p1 == fail_at_part) {
        length = 0;
        return uint32_t{0x22};
      }
      // A length of 0 on entry marks a read. A write arrives with its data length, and its bytes
      // are left as they came.
      if (length == 0) {
        std::fill(b.begin(), b.end(), static_cast<uint8_t>(c.p1 + 1));
        length = static_cast<uint32_t>(b.size());
      }
      return status;
    };
  }
};

// The router swaps the opcode for its part-wise counterpart, puts the part number in p1 and cuts
// the buffer every 1000 bytes. The transfer ends with the first part shorter than 1000, so there
// are transfer / 1000 + 1 parts: 2204 goes as 1000, 1000 and 204, and 2000 as 1000, 1000 and 0.
TEST_F(RouterTest, RemoteConfigurationTransfersTravelInPartsOfAThousandBytes) {
  use_adapter("old-firmware.json", true);
  go_remote();
  struct Part {
    uint8_t opcode;
    uint32_t p1, chunk, length_in;
  };
  struct Row {
    uint8_t opcode;
    uint32_t transfer;
    std::vector<Part> parts;
  };
  const Row rows[] = {
      {OP_READ_CONFIG8, 2204, {{0xE2, 0, 1000, 0}, {0xE2, 1, 1000, 0}, {0xE2, 2, 204, 0}}},
      {OP_WRITE_CONFIG4, 1436, {{0xDC, 0, 1000, 1000}, {0xDC, 1, 436, 436}}},
      {OP_WRITE_CONFIG8, 2204, {{0xE3, 0, 1000, 1000}, {0xE3, 1, 1000, 1000}, {0xE3, 2, 204, 204}}},
      {OP_READ_CONFIG4, 2000, {{0xDB, 0, 1000, 0}, {0xDB, 1, 1000, 0}, {0xDB, 2, 0, 0}}},  // ends with an empty part
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.opcode);
    // All four part opcodes get an answer, so a wrongly chosen one shows up in the comparison of
    // codes below and not as an unanswered call.
    for (uint8_t op : {uint8_t{0xDB}, uint8_t{0xDC}, uint8_t{0xE2}, uint8_t{0xE3}}) answer(op);
    remote().carried.clear();
    std::vector<uint8_t> buffer(row.transfer);
    // The pattern repeats every 256 bytes, which does not divide 1000, so a part cut at the wrong
    // place is noticed: byte 0 is 0, while byte 1000 is 7000 mod 256 = 88.
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> original = buffer;
    const bool write = row.opcode == OP_WRITE_CONFIG4 || row.opcode == OP_WRITE_CONFIG8;
    uint32_t length = write ? row.transfer : 0;
    const uint32_t code = KestRCall::make_code(row.opcode, 3, 0, KRC_SYNC_JOB);
    // The 9 passed as p1 must not reach the server, since the part number replaces it. The 8 and 7
    // travel unchanged with every part.
    EXPECT_EQ(router().route_call({code, 9, 8, 7, row.transfer}, length, buffer), 0u);
    // This must stop the test on a mismatch, because the loop below indexes both lists by the same
    // i.
    ASSERT_EQ(remote().carried.size(), row.parts.size());
    for (size_t i = 0; i < row.parts.size(); ++i) {
      const ScriptedLeg::Carried& c = remote().carried[i];
      const Part& p = row.parts[i];
      EXPECT_EQ(c.call.code, KestRCall::make_code(p.opcode, 3, 0, KRC_SYNC_JOB)) << i;
      EXPECT_EQ(c.call.p1, p.p1);
      EXPECT_EQ(c.call.p2, 8u);
      EXPECT_EQ(c.call.p3, 7u);
      EXPECT_EQ(c.call.transfer_length, p.chunk);
      EXPECT_EQ(c.length_in, p.length_in);
      EXPECT_EQ(c.capacity, p.chunk);
      if (write) {
        const auto from = original.begin() + static_cast<std::ptrdiff_t>(1000 * i);
        EXPECT_EQ(c.sent, std::vector<uint8_t>(from, from + p.chunk));
      }
    }
    if (!write) {
      // Each part was filled with its number + 1, so this proves where it landed: byte 1999 holds
      // 2 and byte 2000 holds 3.
      for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], i / 1000 + 1) << i;
      // The caller gets the length of the last part, not the total: 204 after a read of 2204
      // bytes, and 0 after one of 2000.
      EXPECT_EQ(length, row.parts.back().chunk);  // what the last part answered
    }
  }
}

TEST_F(RouterTest, AFailingPartEndsTheTransferAndTheLocalRoadSendsItWhole) {
  use_adapter("old-firmware.json", true);
  go_remote();
  // Part 0 succeeds and part 1 answers 0x22. That status is returned at once and part 2 is never
  // sent, hence two carried calls.
  answer(SRV_READ_CONFIG8_PARTS, 0, 1);
  std::vector<uint8_t> buffer(2204);
  uint32_t length = 0;
  EXPECT_EQ(router().route_call({KestRCall::make_code(OP_READ_CONFIG8, 0), 0, 0, 0, 2204}, length, buffer), 0x22u);
  EXPECT_EQ(remote().carried.size(), 2u);
  // A stated transfer longer than the buffer is not sent.
  answer(SRV_READ_CONFIG8_PARTS);
  remote().carried.clear();
  // The bound is checked part by part: parts 0 and 1 end at byte 2000, within the 2204 of the
  // buffer, but part 2 would end at 3000.
  EXPECT_EQ(router().route_call({KestRCall::make_code(OP_READ_CONFIG8, 0), 0, 0, 0, 3000}, length, buffer), 255u);
  EXPECT_EQ(remote().carried.size(), 2u);  // the two parts that fit went out first

  roads.local = true;
  open_session();
  // Clearing the log after the session is open keeps earlier packets out of the count below, which
  // must show one unsplit read under its own opcode.
  driver::clear_packet_log();
  length = 0;
  EXPECT_EQ(router().route_call({KestRCall::make_code(OP_READ_CONFIG8, 0), 0, 0, 0, 2204}, length, buffer), 0u);
  EXPECT_EQ(length, 2204u);
  EXPECT_EQ(count_sent(OP_READ_CONFIG8), 1u);
  EXPECT_EQ(buffer[0], 2);  // two logical drives
}

// The legs are swapped between calls on the same router, so the choice cannot be made once and
// kept. With both legs present, TCP is taken before RPC.
TEST_F(RouterTest, TheRoadIsChosenPerCall) {
  use_adapter("default.json", false);
  open_session();
  ScriptedLeg rpc(layer());
  roads.local = false;
  roads.rpc_leg = &rpc;
  std::array<uint8_t, 4> version{};
  uint32_t length = 0;
  const KestRCall ask{KestRCall::make_code(SRV_VERSION, 0), 0, 0, 0, 4};
  EXPECT_EQ(router().route_call(ask, length, version), 0u);
  EXPECT_EQ(rpc.carried.size(), 1u);
  roads.tcp_leg = &remote();
  EXPECT_EQ(router().route_call(ask, length, version), 0u);
  EXPECT_EQ(remote().carried.size(), 1u);
  EXPECT_EQ(rpc.carried.size(), 1u);
  // Besides leaving no road at all, this drops the pointer to rpc before that local object is
  // destroyed.
  roads.tcp_leg = roads.rpc_leg = nullptr;
  // Starting from a nonzero length makes it visible that a call without a road also resets it to
  // 0.
  length = 3;
  EXPECT_EQ(router().route_call(ask, length, version), 255u);
  EXPECT_EQ(length, 0u);
}

// A flag is set only when the call returned 0. The same opcode with a nonzero status, or a plain
// read or check, leaves the exit flags untouched.
TEST_F(RouterTest, SuccessfulWritesAndInitialisationsMarkTheExitCode) {
  use_adapter("default.json", false);
  go_remote();
  struct Row {
    uint8_t opcode;
    uint32_t p1, status, flags;
  };
  const Row rows[] = {
      {OP_EXTENDED, EXT_READ_CONFIG40, 0, 0},
      {OP_EXTENDED, EXT_WRITE_CONFIG40, 0, EXIT_CONFIG_WRITTEN},
      {OP_EXTENDED, EXT_WRITE_CONFIG40, 3, 0},
      {OP_WRITE_CONFIG4, 0, 0, EXIT_CONFIG_WRITTEN},
      {OP_WRITE_CONFIG8, 0, 0, EXIT_CONFIG_WRITTEN},
      {OP_WRITE_CONFIG8, 0, 1, 0},
      {OP_START_INIT, 0, 0, EXIT_INIT_STARTED},
      {OP_START_INIT, 0, 16, 0},
      {OP_START_CHECK, 0, 0, 0},
  };
  for (const Row& row : rows) {
    state().exit_flags = 0;
    remote().answers.clear();
    const uint32_t status = row.status;
    auto fixed = [status](const KestRCall&, uint32_t& length, std::span<uint8_t>) {
      length = 0;
      return status;
    };
    // Remotely, the two older configuration writes go out under the part opcodes 0xDC and 0xE3, so
    // those must return the row's status too. The 4-byte transfer makes a single part.
    for (uint8_t op : {row.opcode, uint8_t{0xDC}, uint8_t{0xE3}}) remote().answers[op] = fixed;
    std::vector<uint8_t> buffer(4);
    uint32_t length = 0;
    router().route_call({KestRCall::make_code(row.opcode, 0), row.p1, 0, 0, 4}, length, buffer);
    EXPECT_EQ(state().exit_flags, row.flags) << int(row.opcode) << " " << row.p1 << " " << row.status;
  }
}

TEST_F(RouterTest, ExitConsoleTearsDownClosesTheGuardsAndEndsWithTheExitFlags) {
  use_adapter("default.json", false);
  open_session();
  // Checked beforehand, so that the null handle after the exit proves that exit_console closed it.
  ASSERT_NE(layer().server().full_access_handle(), nullptr);
  state().exit_flags = EXIT_INIT_STARTED | EXIT_CONFIG_WRITTEN;
  try {
    // Under the fixture the end of the process arrives as a ProcessExit exception, which lets the
    // state left behind be examined. The code 3 is both flags combined.
    router().exit_console();
    FAIL() << "did not end";
  } catch (const ProcessExit& e) {
    EXPECT_EQ(e.code, 3);
  }
  EXPECT_EQ(shell.kit_torn_down, 1);
  EXPECT_EQ(shell.single_instance_closed, 1);
  EXPECT_EQ(layer().server().full_access_handle(), nullptr);
  EXPECT_NE(layer().server().session(0), nullptr);  // the session is not closed
}

// The count governs the copy, not a zero in the source: the 0 at index 1 is copied like any
// character, the terminator goes to index 4 and index 5 keeps its 'x'.
TEST(CopyChars, CopiesExactlyNCharactersAndATerminator) {
  const std::array<uint8_t, 6> source{'A', 0, 'B', 'C', 'D', 'E'};
  std::array<char, 6> dest;
  dest.fill('x');
  EXPECT_TRUE(copy_chars(4, dest, source));
  EXPECT_EQ(std::string(dest.data(), 6), std::string("A\0BC\0x", 6));
  EXPECT_FALSE(copy_chars(6, dest, source));  // no room for the terminator
  // Here dest has room for 5 characters and the terminator, so the refusal comes from the source,
  // which holds only 4.
  EXPECT_FALSE(copy_chars(5, std::span<char>(dest), std::span<const uint8_t>(source).first(4)));
}

// ---- Direct reads ----

using DirectReadTest = RouterTest;

TEST_F(DirectReadTest, AdapterIdentityOfBothKinds) {
  use_adapter("old-firmware.json", true);
  open_session();
  ADAPTER_IDENTITY id;
  REQUEST_CONTEXT ctx;
  // The context refers to id itself, so the reads below deliver their results there, and id must
  // live as long as ctx is used.
  ctx.set_data(id);
  EXPECT_EQ(run_status(RQ_ADAPTER_IDENTITY, 0, &ctx), 0);
  EXPECT_EQ(id.subsystem_id, 1137);
  EXPECT_EQ(id.subsystem_vendor_id, 4126);
  EXPECT_EQ(id.board_signature, 4660u);

  use_adapter("default.json", false);
  state().session_open = 0;
  open_session();
  // The adapter fills bytes 0 to 760 only. With 0xEE everywhere beforehand, a 0 at index 761 can
  // come only from the clearing before the read.
  state().enquiry3_copy.fill(0xEE);
  EXPECT_EQ(rl().reads.read_adapter_identity(&ctx), 0u);
  KestRAID_ProductInfo info;
  wire::decode(state().product_info_copy, info);
  EXPECT_EQ(id.subsystem_id, info.subsystem_id);
  EXPECT_EQ(id.subsystem_vendor_id, info.subsystem_vendor_id);
  EXPECT_EQ(id.board_signature, info.board_signature);
  KestRAID_Enquiry3 e3;
  wire::decode(state().enquiry3_copy, e3);
  EXPECT_EQ(e3.ld_count, 3);
  EXPECT_EQ(state().enquiry3_copy[761], 0);  // cleared before the read; the adapter answers 761

  ASSERT_TRUE(driver::fail_opcode(0, OP_EXTENDED, EXT_PRODUCT_INFO, 1, 1));
  // A nonzero value is planted so that the 0 below shows a failed read wiping the record and not
  // leaving old data in it.
  id.subsystem_id = 7;
  EXPECT_EQ(rl().reads.read_adapter_identity(&ctx), 1u);
  EXPECT_EQ(id.subsystem_id, 0);
}

TEST_F(DirectReadTest, AdapterPropertiesAndTheirBatteryReportOncePerAdapter) {
  for (bool old : {false, true}) {
    SCOPED_TRACE(old ? "8-LD" : "40-LD");
    use_adapter(old ? "old-firmware.json" : "default.json", old);
    ASSERT_TRUE(driver::control("battery 0 2").rfind("ok", 0) == 0);
    state().session_open = 0;
    open_session();  // its first poll takes the battery state as known
    // Forgetting the last reported adapter makes the next properties read report the battery
    // again. That read then stores adapter 0 here, which silences the repeat.
    state().battery_adapter = NO_ADAPTER;
    const size_t lines = log_lines().size();
    ADAPTER_PROPERTIES p;
    REQUEST_CONTEXT ctx;
    ctx.set_data(p);
    EXPECT_EQ(run_status(RQ_ADAPTER_PROPERTIES, 0, &ctx), 0);
    EXPECT_EQ(text_field(p.firmware_version), old ? "3.31" : "4.10");
    EXPECT_EQ(text_field(p.bios_version), old ? "1.20" : "1.52");
    EXPECT_EQ(p.memory_mb, old ? 32u : 64u);
    EXPECT_EQ(p.rebuild_rate, 30);
    EXPECT_EQ(state().battery_adapter, 0);
    EXPECT_EQ(log_lines().size(), lines + 1);
    EXPECT_NE(log_lines().back().find(text(TEXT_BATTERY_LOW)), std::string::npos);
    // The same adapter again: no second report. A failed read shows "ERR".
    ASSERT_TRUE(driver::fail_opcode(0, old ? OP_ENQUIRY : OP_EXTENDED, old ? -1 : EXT_PRODUCT_INFO, 1, 1));
    // The request still ends with status 0 when its read fails. The failure shows only in the
    // record, as "ERR" texts and zero numbers.
    EXPECT_EQ(run_status(RQ_ADAPTER_PROPERTIES, 0, &ctx), 0);
    EXPECT_EQ(std::string(p.firmware_version.data(), 4), std::string("ERR\0", 4));
    EXPECT_EQ(std::string(p.bios_version.data(), 4), std::string("ERR\0", 4));
    EXPECT_EQ(p.memory_mb, 0u);
    EXPECT_EQ(p.rebuild_rate, 0);
    EXPECT_EQ(log_lines().size(), lines + 1);
  }
  // An adapter model whose battery is not reported.
  use_adapter("default.json", false);
  state().session_open = 0;
  open_session();
  // The report is suppressed by the subsystem id in the shell's identity. The adapter is still
  // noted as handled, so battery_adapter becomes 0 although no line is logged.
  shell.identity.subsystem_id = NO_BATTERY_SUBSYSTEM_IDS[1];
  state().battery_adapter = NO_ADAPTER;
  const size_t lines = log_lines().size();
  ADAPTER_PROPERTIES p;
  REQUEST_CONTEXT ctx;
  ctx.set_data(p);
  run(RQ_ADAPTER_PROPERTIES, 0, &ctx);
  EXPECT_EQ(log_lines().size(), lines);
  EXPECT_EQ(state().battery_adapter, 0);
}

TEST_F(DirectReadTest, DeviceTypeAndItsPlaceholder) {
  use_adapter("default.json", false);
  open_session();
  DEVICE_TYPE_RECORD r;
  EXPECT_EQ(rl().reads.get_device_type(1, 5, r), 0);
  EXPECT_EQ(std::string(r.vendor.data()), "KESTSIM ");
  EXPECT_GT(r.ansi_version, 0);
  // An empty position also returns 0, so callers cannot tell it by the status. The record is
  // reused from the device found above, which shows that its old values are overwritten.
  EXPECT_EQ(rl().reads.get_device_type(1, 9, r), 0);  // nothing there
  EXPECT_EQ(std::string(r.vendor.data()), text(TEXT_NO_DEVICE_TYPE).substr(0, 8));
  EXPECT_EQ(r.ansi_version, 0);
  EXPECT_EQ(r.inquiry_flags, 0);
}

TEST_F(DirectReadTest, PartitionTableOfASectorWithAndWithoutItsSignature) {
  use_adapter("default.json", false);
  go_remote();
  bool signed_sector = true;
  // The flag is captured by reference, so changing it later alters the next answer without
  // installing a new handler.
  remote().answers[OP_READ_LD_SECTOR] = [&](const KestRCall&, uint32_t& length, std::span<uint8_t> b) {
    std::fill(b.begin(), b.end(), uint8_t{0});
    for (size_t i = 0; i < 4; ++i) {
      // The four 16-byte entries start at 446, 462, 478 and 494 and end right at the signature in
      // bytes 510 and 511. Entry 2, for example, gets type 0x09 and 3000 sectors.
      uint8_t* slot = &b[446 + 16 * i];
      slot[0] = i == 0 ? 0x80 : 0;
      slot[4] = static_cast<uint8_t>(0x07 + i);
      wire::put_le32(slot + 12, static_cast<uint32_t>(1000 * (i + 1)));
    }
    if (signed_sector) b[510] = 0x55, b[511] = 0xAA;
    length = 512;
    return KR_SUCCESS;
  };
  auto parts = rl().reads.read_partition_table(2);
  EXPECT_EQ(remote().carried.back().call.p1, 2u);
  EXPECT_EQ(parts[0].boot_indicator, 0x80);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(parts[i].type, 0x07 + i);
    EXPECT_EQ(parts[i].sectors, 1000 * (i + 1));
  }
  // The entries are still filled in as before. Only the signature is gone, and that alone must
  // make every returned entry zero.
  signed_sector = false;
  parts = rl().reads.read_partition_table(2);
  for (const PARTITION_ENTRY& p : parts) EXPECT_EQ(p.type + p.boot_indicator + p.sectors, 0u);
}

}  // namespace
}  // namespace kest::console
