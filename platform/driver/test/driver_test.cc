/*
 * Drives the simulated adapters through the same three calls a program uses: CreateFileA on a port
 * name, DeviceIoControl with a packet, CloseHandle. The fixture puts the process back on the
 * default simulator around each of its tests; tests that need another adapter load a setup and
 * then open a port, because a new setup cuts off older handles. The helpers build a packet, send
 * it with one buffer as both input and output, and hand back the answer, which the tests decode
 * into records and compare with the setup. One test runs a daemon inside the process, and the last
 * checks the command tables without opening a port.
 */
#include "platform/driver/driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "protocol/command_tables.h"
#include "protocol/config_records.h"
#include "protocol/records.h"
#include "simulator/commands.h"
#include "simulator/daemon.h"

namespace {

using kest::IOCTL_PACKET;

// One adapter of kind 8: a 1000 MB RAID 1 over two 1024 MB disks, a hot spare and one ready disk.
// The hot spare sits at target 15 to exercise the slot mapping of the 8-kind records. A later test
// inserts extra keys before the first "channels" in this text, so that key has to stay inside the
// adapter object.
constexpr const char* kEightLd = R"({"adapters": [{
  "kind": 8, "channels": 2, "firmware": "3.31", "bios": "1.20", "dram_mb": 32,
  "subsystem_id": 1137, "subsystem_vendor_id": 4126, "board_signature": 4660,
  "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 1024, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
    {"at": "0:15", "type": "disk", "capacity_mb": 1024, "state": "hot-spare"},
    {"at": "1:2", "type": "disk", "capacity_mb": 2048, "state": "ready"}],
  "logical_drives": [{"raid": 1, "stripe_kb": 8, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 1000}]}]}]})";

// Returns the handle unchecked, INVALID_HANDLE_VALUE included, since several tests expect the open
// to fail. Whoever gets a valid handle closes it.
HANDLE open_port(int n) {
  return CreateFileA(kest::driver::port_name(n).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Sends one command with a data area of `length` bytes and returns the answered packet.
IOCTL_PACKET send(HANDLE h, uint8_t opcode, std::array<uint8_t, 6> p, size_t length, std::vector<uint8_t> data = {}) {
  // `data` must not be longer than `length`: the copy below does not check, and would run past the
  // data area.
  IOCTL_PACKET pkt(length);
  std::copy(data.begin(), data.end(), pkt.data().begin());
  pkt.prepare(opcode, p);
  DWORD returned = 0;
  // An EXPECT and not an ASSERT, because a gtest ASSERT can only stand in a function returning
  // void. After a failed call the packet is therefore still returned, and the caller's own status
  // checks run on it.
  EXPECT_TRUE(DeviceIoControl(h, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), static_cast<DWORD>(pkt.size()),
                              pkt.bytes().data(), static_cast<DWORD>(pkt.size()), &returned, nullptr));
  EXPECT_EQ(returned, pkt.size());
  return pkt;
}

// A pass-through packet to (channel, target) as the block names them.
IOCTL_PACKET passthru(HANDLE h, uint8_t channel, uint8_t target, std::vector<uint8_t> cdb, size_t length,
                      uint8_t control = kest::PASSTHRU_CTL_ALWAYS, uint8_t ld = 0) {
  // The data area holds the pass-through block first and the SCSI data after it, so a 36-byte
  // inquiry needs PASSTHRU_BLOCK_SIZE + 36 bytes. The block's data_length counts the SCSI data
  // alone.
  IOCTL_PACKET pkt(kest::PASSTHRU_BLOCK_SIZE + length);
  kest::PASSTHRU_BLOCK b;
  b.control = control;
  b.logical_drive = ld;
  b.channel = channel;
  b.target = target;
  // `cdb` has to fit the block's fixed array. Its size becomes cdb_length, so callers pass every
  // byte of the command, trailing zeros too: 6 for an inquiry, 10 for a read capacity.
  std::copy(cdb.begin(), cdb.end(), b.cdb.begin());
  b.cdb_length = static_cast<uint8_t>(cdb.size());
  b.data_length = static_cast<uint32_t>(length);
  // scsi_status is left as the block's constructor set it. The test for an empty target relies on
  // that to see that the adapter did not write it.
  pkt.set_passthru(b);
  pkt.prepare(kest::OP_PASSTHRU, {channel, target, 0, 0, 0, 0});
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(h, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), static_cast<DWORD>(pkt.size()),
                              pkt.bytes().data(), static_cast<DWORD>(pkt.size()), &returned, nullptr));
  return pkt;
}

// Gives each test an adapter with fresh state, so packet logs, injected faults and loaded setups
// do not leak from one test to the next.
class DriverTest : public ::testing::Test {
 protected:
  // The variable goes first because reset() reads it. A test that stopped at a failed ASSERT may
  // have left its own KEST_DRIVER behind, and this order keeps that value from reaching the next
  // test.
  void SetUp() override {
    ::unsetenv("KEST_DRIVER");
    kest::driver::reset();
  }
  void TearDown() override { kest::driver::reset(); }
};

// The default setup has one adapter, so port 0 opens and port 1 is the miss that ends a discovery.
TEST_F(DriverTest, PortsExistWhileTheirAdapterDoesAndTheFirstMissingOneFails) {
  EXPECT_EQ(kest::driver::port_name(0), "\\\\.\\scsi0:");
  EXPECT_EQ(kest::driver::port_name(11), "\\\\.\\scsi11:");
  HANDLE h = open_port(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE second = open_port(0);  // never exclusive
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(open_port(1), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Each name breaks one part of the form: no number, no prefix, no colon, another device, text
  // after the colon.
  for (const char* bad : {"\\\\.\\scsi:", "scsi0:", "\\\\.\\scsi0", "\\\\.\\disk0:", "\\\\.\\scsi0:x"})
    EXPECT_EQ(CreateFileA(bad, 0, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE) << bad;
  // Starts at 7 so that the 0 checked below proves the call wrote it. The 28-byte buffers would be
  // too short for a packet; the 36-byte minimum does not hold for the rescan code.
  DWORD returned = 7;
  uint8_t header[28] = {};
  EXPECT_TRUE(DeviceIoControl(h, IOCTL_SCSI_RESCAN_BUS, header, 28, header, 28, &returned, nullptr));
  EXPECT_EQ(returned, 0u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_TRUE(CloseHandle(second));
}

// Uses one well-formed packet of 152 + 36 = 188 bytes and spoils one argument of the call at a
// time, so each error number can be put down to that argument.
TEST_F(DriverTest, RefusesCallsThatAreNotAWholePacket) {
  HANDLE h = open_port(0);
  IOCTL_PACKET pkt(152);
  pkt.prepare(kest::OP_ENQUIRY, {});
  DWORD returned = 0;
  struct Case {
    DWORD code;
    DWORD in_size, out_size;
    void* overlapped;
    DWORD error;
  } cases[] = {
      {0x12345, 188, 188, nullptr, ERROR_INVALID_FUNCTION},
      {IOCTL_SCSI_MINIPORT, 20, 20, nullptr, ERROR_INVALID_PARAMETER},
      {IOCTL_SCSI_MINIPORT, 188, 100, nullptr, ERROR_INSUFFICIENT_BUFFER},
      {IOCTL_SCSI_MINIPORT, 188, 188, &returned, ERROR_INVALID_PARAMETER},
      {IOCTL_SCSI_MINIPORT, 150, 188, nullptr, ERROR_INVALID_PARAMETER},  // header Length disagrees with the size
  };
  // In the last row the header still describes 188 bytes, a Length of 160, while an in_size of 150
  // would need 122. For the overlapped row any non-null pointer does, so the address of `returned`
  // serves.
  for (const auto& c : cases) {
    EXPECT_FALSE(DeviceIoControl(h, c.code, pkt.bytes().data(), c.in_size, pkt.bytes().data(), c.out_size, &returned,
                                 c.overlapped));
    // Read straight after the failing call, before another driver call can replace the error
    // number.
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_FALSE(DeviceIoControl(nullptr, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), 188, pkt.bytes().data(), 188,
                               &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(h);
}

// The probes every deliverable uses to find and classify adapters, on both kinds.
TEST_F(DriverTest, DiscoveryProbesTellTheKindsApart) {
  // on40 and on8 say whether a kind answers the probe with status 0. 0xA1 succeeds only on the
  // default adapter and 0x0C only on the 8-kind, while 0x05 and 0x04 succeed on both and so cannot
  // tell them apart.
  struct Probe {
    uint8_t op, p1, p2;
    size_t length;
    bool on40, on8;
  } probes[] = {
      {0xA1, 0x0F, 2, 761, true, false},   {0xA1, 0x0F, 2, 764, true, false}, {0xA1, 0x0E, 0, 2068, true, false},
      {0xA1, 0x04, 0, 25412, true, false}, {0x05, 0, 0, 152, true, true},     {0x04, 0, 0, 168, true, true},
      {0x04, 0, 0, 562, true, true},       {0x0C, 0, 0, 1024, false, true},
  };
  for (bool forty : {true, false}) {
    if (!forty) {
      ASSERT_TRUE(kest::driver::use_setup_text(kEightLd));
    }
    // Opened inside the loop, after the setup is in place: a handle from the first round would
    // fail with ERROR_DEVICE_NOT_CONNECTED once the setup is replaced.
    HANDLE h = open_port(0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    for (const auto& p : probes) {
      const auto pkt = send(h, p.op, {p.p1, p.p2, 0, 0, 0, 0}, p.length);
      EXPECT_EQ(pkt.status() == 0, forty ? p.on40 : p.on8)
          << "opcode " << std::hex << int(p.op) << " sub " << int(p.p1) << " on " << (forty ? 40 : 8);
      // A refusal has to be a real answer. Without this check a silent adapter would pass the rows
      // that expect failure, since the preset 0xAA is also not 0.
      EXPECT_NE(pkt.status(), kest::MAILBOX_STATUS_PRESET);
    }
    CloseHandle(h);
  }
}

// Reads the default setup back through the enquiry, product and notify records. device_state is
// indexed by channel * 16 + target, and each byte holds the previous state in the high half and
// the present one in the low half, so 0x33 is a drive that is online and was online before.
TEST_F(DriverTest, EnquiriesDescribeTheDefaultSetup) {
  HANDLE h = open_port(0);
  auto pkt = send(h, 0xA1, {0x0F, 2, 0, 0, 0, 0}, 1072);
  ASSERT_EQ(pkt.status(), 0);
  kest::KestRAID_Enquiry3 e3;
  ASSERT_TRUE(kest::wire::decode(pkt.data(), e3));
  EXPECT_EQ(e3.ld_count, 3);
  EXPECT_EQ(e3.rebuild_rate, 30);
  EXPECT_EQ(e3.ld_property[0], 5);
  EXPECT_EQ(e3.ld_state[0], 0x02);  // optimal, nothing running
  EXPECT_EQ(e3.ld_state[2], 0x02);
  EXPECT_EQ(e3.device_state[0 * 16 + 1], 0x33);  // online
  EXPECT_EQ(e3.device_state[1 * 16 + 2], 0x11);  // ready
  EXPECT_EQ(e3.device_state[1 * 16 + 3], 0x66);  // hot spare
  EXPECT_EQ(e3.device_state[1 * 16 + 5], 0x11);  // the tape
  EXPECT_EQ(e3.device_state[0 * 16 + 9], 0x00);  // nothing there
  // Sizes are in 512-byte sectors, 2048 to the megabyte, so this logical drive has 8000 MB.
  EXPECT_EQ(e3.ld_size[2], 8000u * 2048);
  // Bytes past the record are zero; a shorter request gets the record's head.
  for (size_t i = kest::KestRAID_Enquiry3::kSize; i < 1072; ++i) ASSERT_EQ(pkt.data()[i], 0) << i;
  // Has to be compared while `pkt` still holds the long answer; the product request below
  // overwrites it.
  const auto head = send(h, 0xA1, {0x0F, 2, 0, 0, 0, 0}, 100);
  EXPECT_TRUE(std::equal(head.data().begin(), head.data().end(), pkt.data().begin()));

  pkt = send(h, 0xA1, {0x0E, 0, 0, 0, 0, 0}, 1028);
  kest::KestRAID_ProductInfo pi;
  kest::wire::decode(pkt.data(), pi);
  EXPECT_EQ(pi.channel_count, 2);
  EXPECT_EQ(kest::text_field(pi.firmware_version, 4), "4.10");
  EXPECT_EQ(pi.dram_mb, 64);

  // The notify record follows a leading u32 and matches the one inside the enquiry.
  pkt = send(h, 0xA1, {0x0F, 1, 0, 0, 0, 0}, 48);
  kest::KestRAID_Notify n;
  kest::wire::decode(pkt.data().subspan(4), n);
  // Compares the two records in their encoded form, which covers every encoded field without
  // listing them.
  EXPECT_EQ(kest::wire::to_bytes(n), kest::wire::to_bytes(e3.notify));
  CloseHandle(h);
}

// Checks that the configuration agrees with the enquiry about the same default setup. Drives are
// given as rows, channel * 16 + target: row 17 is channel 1 target 1, and device 19 is channel 1
// target 3, the hot spare that the enquiry shows as 0x66.
TEST_F(DriverTest, Config40ListsLogicalDrivesAndDevices) {
  HANDLE h = open_port(0);
  const auto pkt = send(h, 0xA1, {0x04, 0, 0, 0, 0, 0}, 25412);
  ASSERT_EQ(pkt.status(), 0);
  // On the heap because the record is large: the request for it takes 25,412 bytes.
  auto cfg = std::make_unique<kest::KestRAID_Config40>();
  ASSERT_TRUE(kest::wire::decode(pkt.data(), *cfg));
  EXPECT_EQ(cfg->ld_count, 3);
  const auto& ld0 = cfg->lds[0];
  EXPECT_EQ(ld0.header.span_count, 1);
  EXPECT_EQ(ld0.header.raid_level, 5);
  EXPECT_EQ(ld0.header.drives_per_span, 4);
  EXPECT_EQ(ld0.header.stripe_size, 128);
  EXPECT_EQ(ld0.header.state, 2);
  EXPECT_EQ(ld0.header.write_policy, 1);
  EXPECT_EQ(ld0.spans[0].start, 0u);
  EXPECT_EQ(ld0.spans[0].size, 2048u * 2048);
  EXPECT_EQ(ld0.spans[0].drives[3].row, 3);
  // The first logical drive starts at sector 0 and takes 2048 MB of each member, so the next one
  // begins at 2048 * 2048 = 4,194,304.
  EXPECT_EQ(cfg->lds[1].spans[0].start, 2048u * 2048);  // the second logical drive follows on the same array
  EXPECT_EQ(cfg->lds[2].spans[0].drives[1].row, 17);
  EXPECT_EQ(cfg->devices[17].state, kest::WIRE_DEV_ONLINE);
  EXPECT_EQ(cfg->devices[19].state, kest::WIRE_DEV_HOT_SPARE);
  EXPECT_EQ(cfg->devices[19].dedication, 0);
  EXPECT_EQ(cfg->devices[18].capacity, 8192u * 2048);
  CloseHandle(h);
}

// Covers the records of the 8-kind adapter, whose device tables have 15 slots a channel instead of
// 16. Channel 1 target 2 is thus slot 15 + 2 = 17, and target 15 of channel 0 takes slot 7.
TEST_F(DriverTest, EightLdConfigurationsBoardInfoAndOptions) {
  ASSERT_TRUE(kest::driver::use_setup_text(kEightLd));
  HANDLE h = open_port(0);
  auto pkt = send(h, 0x67, {}, 2244);  // asked 40 bytes longer than the record
  ASSERT_EQ(pkt.status(), 0);
  kest::KestRAID_Config8 c8;
  kest::wire::decode(pkt.data(), c8, 0);
  EXPECT_EQ(c8.ld_count, 1);
  EXPECT_EQ(c8.lds[0].header.raid_level, 1);
  EXPECT_EQ(c8.lds[0].spans[0].drives[1].target, 1);
  EXPECT_EQ(c8.devices[7].state, kest::WIRE_DEV_HOT_SPARE);  // target 15 lives in slot 7
  EXPECT_EQ(c8.devices[15 + 2].capacity, 2048u * 2048);
  pkt = send(h, 0x07, {}, 1436);
  kest::KestRAID_Config4 c4;
  kest::wire::decode(pkt.data(), c4);
  EXPECT_EQ(c4.lds[0].spans[0].size, 1000u * 2048);

  pkt = send(h, 0x04, {}, 168);
  kest::KestRAID_Enquiry e;
  kest::wire::decode(pkt.data(), e);
  EXPECT_EQ(e.ld_count, 1);
  EXPECT_EQ(e.device_state[7], 0x66);  // target 15 of channel 0 at slot 7
  EXPECT_EQ(e.device_state[15 + 2], 0x11);
  EXPECT_EQ(kest::text_field(e.firmware_version), "3.31");
  pkt = send(h, 0x0C, {}, 1024);
  kest::KestRAID_BoardInfo b;
  kest::wire::decode(pkt.data(), b);
  EXPECT_EQ(b.subsystem_id, 1137);
  EXPECT_EQ(b.board_signature, 4660u);
  // The board information carries a whole enquiry inside it, which must match the one asked for
  // separately.
  EXPECT_EQ(kest::wire::to_bytes(b.enquiry), kest::wire::to_bytes(e));
  CloseHandle(h);

  std::string options = kEightLd;
  // Puts the two options in front of the "channels" key; the comma at the end of the inserted text
  // keeps the JSON valid.
  options.insert(options.find("\"channels\""), R"("config4_only": true, "board_info": false, )");
  ASSERT_TRUE(kest::driver::use_setup_text(options));
  h = open_port(0);
  // Asks for 2204 bytes, the record's own size (2244 - 40), so the failure comes from config4_only
  // and not from the length. The older 0x07 form still has to answer.
  EXPECT_NE(send(h, 0x67, {}, 2204).status(), 0);
  EXPECT_EQ(send(h, 0x07, {}, 1436).status(), 0);
  EXPECT_NE(send(h, 0x0C, {}, 1024).status(), 0);
  CloseHandle(h);
}

// Addresses drives in both ways the callers use. Folding puts channel and target into one number,
// 1 * 16 + 1 = 17 on channel 0, and both forms have to reach the same 8192 MB disk.
TEST_F(DriverTest, PassThroughInquiryAndCapacityFoldedOrNot) {
  HANDLE h = open_port(0);
  // Channel 1 target 1 unfolded (the agent), folded as channel 0 target 17 (the console and service).
  for (auto [ch, t] : {std::pair<uint8_t, uint8_t>{1, 1}, {0, 17}}) {
    auto pkt = passthru(h, ch, t, {0x12, 0, 0, 0, 36, 0}, 36);
    EXPECT_EQ(pkt.status(), 0);
    EXPECT_EQ(pkt.passthru().scsi_status, 0);
    EXPECT_EQ(pkt.scsi_data()[0], 0);  // direct access
    pkt = passthru(h, ch, t, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    // READ CAPACITY answers with the last block's address and not the number of blocks, hence the
    // - 1. Both numbers are big-endian.
    EXPECT_EQ(kest::wire::get_be32(pkt.scsi_data(), 0), 8192u * 2048 - 1);
    EXPECT_EQ(kest::wire::get_be32(pkt.scsi_data(), 4), 512u);
  }
  // The enclosure processor reads as a SAF-TE processor in a 50-byte inquiry.
  auto pkt = passthru(h, 0, 6, {0x12, 0, 0, 0, 50, 0}, 50);
  // The low five bits of the first inquiry byte are the device type, 3 for a processor; the upper
  // three are a qualifier and are masked off.
  EXPECT_EQ(pkt.scsi_data()[0] & 0x1F, 3);
  EXPECT_EQ(std::string(pkt.scsi_data().begin() + 44, pkt.scsi_data().begin() + 47), "SAF");
  // A logical drive addressed by number.
  pkt = passthru(h, 0, 0, {0x12, 0, 0, 0, 36, 0}, 36, 0x80, 2);
  EXPECT_EQ(pkt.status(), 0);
  EXPECT_EQ(std::string(pkt.scsi_data().begin() + 8, pkt.scsi_data().begin() + 16), "KESTRAID");
  // Nobody at channel 0 target 9: a failure status, and the block's SCSI status untouched.
  pkt = passthru(h, 0, 9, {0x12, 0, 0, 0, 36, 0}, 36);
  EXPECT_GE(pkt.status(), 16);
  EXPECT_EQ(pkt.passthru().scsi_status, 0xFF);
  // An unknown command: check condition, ILLEGAL REQUEST.
  pkt = passthru(h, 0, 0, {0xEE, 0, 0, 0, 0, 0}, 0);
  // The adapter passes the drive's CHECK CONDITION on as its own status 2, and the reason is in
  // the sense data, where byte 2 holds the sense key.
  EXPECT_EQ(pkt.status(), 2);
  EXPECT_EQ(pkt.passthru().scsi_status, 2);
  EXPECT_EQ(pkt.passthru().sense[2], 5);
  CloseHandle(h);
}

// Goes through refused commands, then each kind of injected fault, and ends with the packet log.
// Each fault is switched off before the next, so that only one is in force at a time.
TEST_F(DriverTest, UnknownCommandsFailAndFaultsApply) {
  HANDLE h = open_port(0);
  EXPECT_NE(send(h, 0x02, {}, 16).status(), 0);
  EXPECT_NE(send(h, 0xC0, {}, 1).status(), 0);  // server commands never reach an adapter
  EXPECT_NE(send(h, 0xA4, {0x55, 0, 0, 0, 0, 0}, 8).status(), 0);

  ASSERT_TRUE(kest::driver::fail_opcode(0, 0xA1, 0x0F, 0x0B, 1));
  EXPECT_EQ(send(h, 0xA1, {0x0F, 2, 0, 0, 0, 0}, 761).status(), 0x0B);
  EXPECT_EQ(send(h, 0xA1, {0x0F, 2, 0, 0, 0, 0}, 761).status(), 0);  // only once
  ASSERT_TRUE(kest::driver::set_silent(0, true));
  // A silent adapter is not a failed call: DeviceIoControl still returns TRUE, as send() checks,
  // and only the untouched status byte shows that nobody answered.
  EXPECT_EQ(send(h, 0x05, {}, 152).status(), kest::MAILBOX_STATUS_PRESET);
  ASSERT_TRUE(kest::driver::set_silent(0, false));
  ASSERT_TRUE(kest::driver::set_driver_failure(0, true));
  IOCTL_PACKET pkt(152);
  pkt.prepare(0x05, {});
  DWORD returned = 0;
  EXPECT_FALSE(
      DeviceIoControl(h, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), 188, pkt.bytes().data(), 188, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
  ASSERT_TRUE(kest::driver::set_driver_failure(0, false));

  const auto log = kest::driver::packet_log();
  ASSERT_FALSE(log.empty());
  // The last packet was stopped by the driver failure and is logged all the same, with
  // driver_failure set. log[0] is the first packet of this test because SetUp() started from fresh
  // state.
  EXPECT_EQ(log.back().opcode, 0x05);
  EXPECT_TRUE(log.back().driver_failure);
  EXPECT_EQ(log[0].opcode, 0x02);
  EXPECT_EQ(log[0].data_length, 16u);
  EXPECT_EQ(kest::driver::control("bogus 1 2").rfind("error:", 0), 0u);
  CloseHandle(h);
}

// Checks the ways a port goes away: the simulator is replaced under an open handle, or KEST_DRIVER
// has a value that yields no adapters.
TEST_F(DriverTest, ResetInvalidatesOldHandlesAndBadSetupsAreRefused) {
  HANDLE h = open_port(0);
  std::string error;
  EXPECT_FALSE(kest::driver::use_setup_text(R"({"adapters": [{"kind": 9}]})", &error));
  // The reason names the place in the JSON, so whoever wrote the setup can find the entry.
  EXPECT_NE(error.find("adapters[0].kind"), std::string::npos) << error;
  ASSERT_TRUE(kest::driver::use_setup_text(kEightLd));
  IOCTL_PACKET pkt(152);
  pkt.prepare(0x05, {});
  DWORD returned = 0;
  EXPECT_FALSE(
      DeviceIoControl(h, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), 188, pkt.bytes().data(), 188, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  CloseHandle(h);

  ::setenv("KEST_DRIVER", "bogus", 1);
  // Needed after each change of the variable, which is otherwise read only when the first port is
  // opened.
  kest::driver::reset();
  EXPECT_EQ(open_port(0), INVALID_HANDLE_VALUE);
  ::setenv("KEST_DRIVER", "sim:/nonexistent/setup.json", 1);
  kest::driver::reset();
  EXPECT_EQ(open_port(0), INVALID_HANDLE_VALUE);
  ::unsetenv("KEST_DRIVER");
}

// socket:DIR with the daemon in this process, so that it can go away and come back under an open handle.
TEST_F(DriverTest, ADaemonPortReconnectsOnTheNextCallAfterTheDaemonCameBack) {
  // A writable array, because mkdtemp() replaces the X's in place.
  char tmpl[] = "/tmp/kest-driver-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  // Starts a daemon on `dir`, either with the kEightLd setup or with the state file that an
  // earlier daemon left there. It returns a value, so its checks are EXPECTs.
  auto serve = [&](bool from_state) {
    std::string error;
    auto sim = from_state ? kest::sim::Simulator::from_file(kest::sim::Daemon::state_path(dir), error)
                          : kest::sim::Simulator::from_text(kEightLd, error);
    EXPECT_TRUE(sim) << error;
    auto d = std::make_unique<kest::sim::Daemon>(dir, std::move(sim));
    EXPECT_TRUE(d->start(error)) << error;
    return d;
  };
  // The daemon has to be listening before the port is opened: socket:DIR without one leaves no
  // port.
  auto daemon = serve(false);
  ::setenv("KEST_DRIVER", ("socket:" + dir).c_str(), 1);
  kest::driver::reset();
  HANDLE h = open_port(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Stores 44 in the adapter. Reading it back with 0x23 after the restart shows that the state
  // survived as well as the handle.
  EXPECT_EQ(send(h, 0x24, {}, 1, {44}).status(), 0);

  // While the daemon is away, calls fail as a lost device's do.
  daemon.reset();
  IOCTL_PACKET pkt(152);
  pkt.prepare(kest::OP_ENQUIRY, {});
  DWORD returned = 0;
  // Twice, since the first call meets a connection that has just been lost and the second starts
  // with none. Both have to report the same error.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(
        DeviceIoControl(h, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), 188, pkt.bytes().data(), 188, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
  }
  // Back: the same handle reaches it on its next call.
  daemon = serve(true);
  // The old daemon was destroyed before serve() ran. An assignment evaluates its right side first,
  // so without that reset() two daemons would be on one directory at once.
  EXPECT_EQ(send(h, 0x23, {}, 1).data()[0], 44);
  // Gone and back between two calls: the next call finds it without a failure.
  daemon.reset();
  // No call was made during the gap, so the driver has had no failed call to learn from. This one
  // has to notice the dead connection and reconnect within itself.
  daemon = serve(true);
  EXPECT_EQ(send(h, 0x05, {}, 152).status(), 0);
  EXPECT_TRUE(CloseHandle(h));

  // Stopped before its directory is removed, because its sockets and state file live there.
  daemon.reset();
  ::unsetenv("KEST_DRIVER");
  std::filesystem::remove_all(dir);
}

// Every command of the console's and the service's tables that goes to an adapter (below the server commands 0xC0,
// and the statistics and sector reads that the server set passes on) is one the simulated adapters answer.
TEST(CommandTables, AdapterCommandsAreOnesTheAdaptersKnow) {
  // SRV_ADAPTER_COUNT is where the server commands begin. The two opcodes named after it are let
  // through as well because the server set passes them on to an adapter.
  auto to_adapter = [](uint8_t op) {
    return op < kest::SRV_ADAPTER_COUNT || op == kest::GET_STATISTICS || op == kest::OP_READ_LD_SECTOR;
  };
  for (const kest::COMMAND_TABLE* table : {&kest::CONSOLE_COMMANDS, &kest::SERVICE_COMMANDS}) {
    std::vector<uint8_t> opcodes;
    // Opcodes come from the plain rows and the sub-command rows. Repeats are harmless: they only
    // look up the same handler again.
    for (const kest::COMMAND_ROW& r : table->rows()) opcodes.push_back(r.opcode);
    for (const kest::SUB_COMMAND_ROW& r : table->sub_rows()) opcodes.push_back(r.opcode);
    for (uint8_t op : opcodes) {
      if (to_adapter(op)) {
        EXPECT_NE(kest::sim::handler_for(op), nullptr) << std::hex << int(op);
      }
    }
  }
}

}  // namespace
