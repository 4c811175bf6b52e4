// Injected faults and what the adapter then reports: logs, failure history, enclosure pages, drive jobs, silence.
#include <chrono>
#include <functional>
#include <thread>

#include "protocol/records.h"
#include "protocol/service_records.h"
#include "simulator/test/sim_fixture.h"

namespace kest::sim::test {
namespace {

// Seconds a worker thread may take to get its drive job going on a loaded machine.
constexpr int kJobStartSeconds = 60;

bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kJobStartSeconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST_F(SimTest, SenseEntriesShowInAllThreeLogsAsOneRing) {
  const uint8_t counter = enquiry3().sense_counter;
  for (int i = 0; i < 6; ++i) ctl("sense 0 0:" + std::to_string(i % 4) + " 3 " + std::to_string(0x10 + i) + " 0");
  EXPECT_EQ(enquiry3().sense_counter, static_cast<uint8_t>(counter + 6));
  KestRAID_SenseLog log;
  wire::decode(cmd(k40, 0xB2, {}, 201).data(), log);
  EXPECT_EQ(log.ring_index, 1);  // six entries in a ring of five: the next one overwrites entry 1
  EXPECT_EQ(log.entries[0].sense[12], 0x15);
  EXPECT_EQ(log.entries[1].sense[12], 0x11);
  EXPECT_EQ(log.entries[0].sense[2], 3);
  EXPECT_EQ(log.entries[0].target, 1);
  EXPECT_EQ(log.entries[0].cdb_length, 10);
  EXPECT_EQ(log.entries[0].year, 23);  // start_time 1700000000 is in 2023
  KestRAID_SenseLogOld old;
  wire::decode(cmd(k40, 0x53, {}, 81).data(), old, 0);
  EXPECT_EQ(old.ring_index, 1);
  EXPECT_EQ(old.entries[0].sense[12], 0x15);
  KestRAID_DeviceLog dev;
  wire::decode(cmd(k40, 0x93, {}, 101).data(), dev);
  EXPECT_EQ(dev.entries[4].sense[12], 0x14);
  EXPECT_EQ(dev.entries[4].target, 0);
  // An unused log reads empty.
  wire::decode(cmd(k8, 0xB2, {}, 201).data(), log);
  EXPECT_TRUE(log.entries[0].empty());
  wire::decode(cmd(k8, 0x53, {}, 201).data(), old);
  EXPECT_TRUE(old.entries[4].empty());
}

TEST_F(SimTest, PredictiveFailureLogsSenseFiveD) {
  ctl("predict 0 1:1 test");
  KestRAID_SenseLog log;
  wire::decode(cmd(k40, 0xB2, {}, 201).data(), log);
  EXPECT_EQ(log.entries[0].sense[12], SENSE_ASC_FAILURE_PREDICTED);
  EXPECT_EQ(log.entries[0].sense[13], 0xFF);
  EXPECT_EQ(log.entries[0].channel, 1);
  ctl("predict 0 1:1 off");
  KestRAID_PredictiveBitmap bits;
  wire::decode(cmd(k40, 0xA4, {0x0F}, 32).data(), bits);
  EXPECT_FALSE(bits.test(17));
}

TEST_F(SimTest, FailureHistoryRecordsWhyDrivesFailed) {
  ctl("error-history 0 1:1 2 3 4");
  ctl("fail-drive 0 1:1 9");
  ASSERT_EQ(status(k40, 0x06, {0, 0x10, 4}), 0);  // failed by the host, folded address
  KestRAID_FailHistory wide;
  wire::decode(cmd(k40, 0xAF, {}, 150).data(), wide);
  EXPECT_EQ(wide.ring_index, 2);
  EXPECT_TRUE(wide.entries[0].valid());
  EXPECT_EQ(wide.entries[0].channel(), 1);
  EXPECT_EQ(wide.entries[0].target(), 1);
  EXPECT_EQ(wide.entries[0].reason, FAIL_PARITY);
  EXPECT_EQ(wide.entries[1].target(), 0);
  EXPECT_EQ(wide.entries[1].reason, FAIL_BY_HOST);
  EXPECT_FALSE(wide.entries[2].valid());
  EXPECT_EQ(wide.error_history[1][1].parity_errors(), 2);
  EXPECT_EQ(wide.error_history[1][1].throttle_timeouts, 4);
  KestRAID_FailHistoryNarrow narrow;
  wire::decode(cmd(k40, 0x92, {}, 118).data(), narrow);
  EXPECT_EQ(narrow.ring_index, 2);
  EXPECT_EQ(narrow.entries[1].reason, FAIL_BY_HOST);
}

TEST_F(SimTest, PulledAndPushedDrivesInEnclosureSlots) {
  const auto page = [&](uint8_t buffer, size_t length) {
    return scsi(k40, 0, 6, {0x3C, 1, buffer, 0, 0, 0, 0, 0, static_cast<uint8_t>(length), 0}, length);
  };
  auto cfg = page(0, 64);
  ASSERT_EQ(cfg.status(), 0);
  EXPECT_EQ(cfg.scsi_data()[0], 2);  // fans
  EXPECT_EQ(cfg.scsi_data()[1], 2);  // supplies
  EXPECT_EQ(cfg.scsi_data()[2], 4);  // slots
  EXPECT_EQ(cfg.scsi_data()[4], 2);  // temperature sensors
  auto st = page(1, 100);
  EXPECT_EQ(st.scsi_data()[4 + 1], 1);       // slot 1 holds target 1
  EXPECT_EQ(st.scsi_data()[4 + 4 + 2], 80);  // first temperature, 70 F + 10
  // Pull slot 1 (0:1, a member): the slot reads empty, the drive failed, the logical drives degraded.
  ctl("remove-slot 0 0:6 1");
  st = page(1, 100);
  EXPECT_EQ(st.scsi_data()[4 + 1], 0xFF);
  EXPECT_EQ(drive_byte(1) & 0x0F, DS_FAILED);
  EXPECT_GE(scsi(k40, 0, 1, {0x12, 0, 0, 0, 36, 0}, 36).status(), 16);  // nobody answers there now
  // The spare took over; putting the drive back makes it a ready drive again and counts the insertion.
  const uint8_t changes = enquiry3().change_counter;
  ctl("insert-slot 0 0:6 1");
  EXPECT_EQ(page(1, 100).scsi_data()[4 + 1], 1);
  EXPECT_EQ(enquiry3().change_counter, static_cast<uint8_t>(changes + 1));
  EXPECT_EQ(wire::get_be16(page(3, 32).scsi_data().data() + 2), 2);
  EXPECT_EQ(drive_byte(1) & 0x0F, DS_READY);
  // Enclosure status faults.
  ctl("enclosure 0 0:6 fan 1 1");
  ctl("enclosure 0 0:6 flags 0x80 1");
  st = page(1, 100);
  EXPECT_EQ(st.scsi_data()[1], 1);
  EXPECT_EQ(st.scsi_data()[4 + 4 + 2 + 2], 0x80);
  EXPECT_EQ(wire::get_be32(page(2, 16).scsi_data().data()), 1000u);  // usage counters
  // Slot operation and setting through WRITE BUFFER; the self-test reports through a check condition.
  EXPECT_EQ(scsi(k40, 0, 6, {0x3B, 1, 0, 0, 0, 0, 0, 0, 0x40, 0}, 64, {0x12, 2, 0x04}).status(), 0);
  EXPECT_EQ(scsi(k40, 0, 6, {0x3B, 1, 0, 0, 0, 0, 0, 0, 0x10, 0}, 16, {0x15, 1}).status(), 0);
  const auto self = scsi(k40, 0, 6, {0x1D, 0, 0, 0, 0, 0}, 0);
  EXPECT_EQ(self.status(), 2);
  EXPECT_EQ(self.passthru().sense[2], 1);
}

TEST_F(SimTest, OlderEnclosureKindsAnswerTheirOwnCommands) {
  std::string setup = kTwoKinds;
  setup.replace(setup.find("{\"at\": \"0:6\","), 14, R"({"at": "0:6", "kind": "rozizu",)");
  load(setup);
  auto inq = scsi(k40, 0, 6, {0x12, 0, 0, 0, 50, 0}, 50);
  EXPECT_EQ(std::string(inq.scsi_data().begin() + 8, inq.scsi_data().begin() + 16), "ROZIZU  ");
  EXPECT_NE(std::string(inq.scsi_data().begin() + 44, inq.scsi_data().begin() + 47), "SAF");
  auto usage = scsi(k40, 0, 6, {0x08, 0, 0, 0, 0x10, 0x02}, 16);
  EXPECT_EQ(usage.scsi_data()[1] << 8 | usage.scsi_data()[2], 1000);
  auto config = scsi(k40, 0, 6, {0x08, 0, 0, 0, 0x64, 0x00}, 100);
  EXPECT_EQ(config.scsi_data()[2], 4);
  auto status_page = scsi(k40, 0, 6, {0x08, 0, 0, 0, 0x64, 0x01}, 100);
  EXPECT_EQ(status_page.scsi_data()[1 + 2 + 2 + 2 * 4], 80);  // the one temperature after two bytes per slot
  EXPECT_EQ(scsi(k40, 0, 6, {0x3C, 1, 0, 0, 0, 0, 0, 0, 0x40, 0}, 64).status(), 2);  // no SAF-TE pages
  EXPECT_EQ(scsi(k40, 0, 6, {0x0A, 0, 0, 0, 0x10, 0}, 16, {1, 0x32, 0x32, 5}).status(), 0);
}

TEST_F(SimTest, FormatAndTapeJobsReturnWhenTheDriveIsDone) {
  // The job runs in another thread, as the deliverables' worker threads run it; the model time drives its end.
  IOCTL_PACKET format;
  std::thread worker([&] { format = scsi(k40, 0, 18, {0x04, 0, 0, 0, 0, 0}, 0); });  // 1:2 folded
  EXPECT_TRUE(eventually([&] { return (drive_byte(18) & 0x0F) == DS_FORMAT; }));
  EXPECT_EQ(drive_byte(18), 0x17);
  EXPECT_EQ(enquiry3().format_words[1], 1u << 2);
  EXPECT_EQ(status(k40, 0x05, {}, 152), 0);  // the adapter answers others meanwhile
  sim->advance(10);
  worker.join();
  EXPECT_EQ(format.status(), 0);
  EXPECT_EQ(format.passthru().scsi_status, 0);
  EXPECT_EQ(drive_byte(18), 0x71);
  EXPECT_EQ(enquiry3().format_words[1], 0);
  // A tape rewind, and a tape pulled in the middle of an erase. The clock moves, and the tape is pulled, only once
  // the job runs: before that the rewind would still have its whole time ahead, and the erase would find no drive.
  const auto tape_busy = [&] { return ctl("drive 0 1:5").find("\"job\":true") != std::string::npos; };
  IOCTL_PACKET rewind, erase;
  std::thread t1([&] { rewind = scsi(k40, 1, 5, {0x01, 0, 0, 0, 0, 0}, 0); });
  EXPECT_TRUE(eventually(tape_busy));
  sim->advance(4);
  t1.join();
  EXPECT_EQ(rewind.status(), 0);
  EXPECT_FALSE(tape_busy());
  std::thread t2([&] { erase = scsi(k40, 1, 5, {0x19, 0, 0, 0, 0, 0}, 0); });
  EXPECT_TRUE(eventually(tape_busy));
  ctl("remove-drive 0 1:5");
  t2.join();
  EXPECT_EQ(erase.status(), 2);
  // Formatting a member or sending a tape command to a disk is refused by the drive.
  EXPECT_EQ(scsi(k40, 0, 0, {0x04, 0, 0, 0, 0, 0}, 0).status(), 2);
  EXPECT_EQ(scsi(k40, 0, 0, {0x01, 0, 0, 0, 0, 0}, 0).status(), 2);
}

TEST_F(SimTest, DiagnosticWritesReadBack) {
  std::vector<uint8_t> block(4096);
  for (uint32_t k = 0; k < 1024; ++k) wire::put_le32(&block[4 * k], 77 + k);
  ASSERT_EQ(scsi(k40, 1, 2, {0x2A, 0, 0, 0, 0x02, 0x68, 0, 0, 8, 0}, 4096, block).status(), 0);
  const auto back = scsi(k40, 1, 2, {0x28, 0, 0, 0, 0x02, 0x68, 0, 0, 8, 0}, 4096);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), back.scsi_data().begin()));
  // Any bytes, not just the diagnostic's pattern.
  block[100] ^= 0x5A;
  ASSERT_EQ(scsi(k40, 1, 2, {0x2A, 0, 0, 0, 0, 0, 0, 0, 8, 0}, 4096, block).status(), 0);
  const auto raw = scsi(k40, 1, 2, {0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0}, 4096);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), raw.scsi_data().begin()));
  // Past the end of the disk: ILLEGAL REQUEST.
  const auto past = scsi(k40, 1, 2, {0x28, 0, 0x00, 0x40, 0x00, 0x00, 0, 0, 8, 0}, 4096);
  EXPECT_EQ(past.status(), 2);
  EXPECT_EQ(past.passthru().sense[12], 0x21);
}

TEST_F(SimTest, SilentAdaptersDriverFailuresAndOpcodeFaults) {
  ctl("silent 0 on");
  EXPECT_EQ(status(k40, 0x05, {}, 152), MAILBOX_STATUS_PRESET);
  EXPECT_EQ(status(k8, 0x05, {}, 152), 0);  // only that adapter
  ctl("silent 0 off");
  ctl("driver-fail 1 on");
  IOCTL_PACKET pkt(152);
  pkt.prepare(0x05, {});
  EXPECT_EQ(sim->transact(k8, pkt.bytes()), Simulator::Call::driver_failure);
  ctl("driver-fail 1 off");
  ctl("driver-fail 1 after 2");  // two more calls answer, the rest fail until turned off
  EXPECT_EQ(status(k8, 0x05, {}, 152), 0);
  EXPECT_EQ(status(k8, 0x05, {}, 152), 0);
  EXPECT_EQ(sim->transact(k8, pkt.bytes()), Simulator::Call::driver_failure);
  EXPECT_EQ(sim->transact(k8, pkt.bytes()), Simulator::Call::driver_failure);
  ctl("driver-fail 1 off");
  ctl("fail-opcode 1 0x67 1");
  EXPECT_EQ(status(k8, 0x67, {}, 2204), 1);
  EXPECT_EQ(status(k8, 0x67, {}, 2204), 1);
  ctl("clear-opcode 1 0x67");
  EXPECT_EQ(status(k8, 0x67, {}, 2204), 0);
  ctl("fail-opcode 0 0xA4/0x13 0x22 1");
  EXPECT_EQ(status(k40, 0xA4, {0x13}, 5), 0x22);
  EXPECT_EQ(status(k40, 0xA4, {0x13}, 5), 0);
  EXPECT_EQ(status(k40, 0xA4, {0x02}, 40), 0);
  // Malformed control commands are answered with an error and change nothing.
  for (const char* bad : {"fail-drive 0", "fail-drive 5 0:1", "fail-drive 0 0:9", "fail-drive 0 9:0", "silent 0 maybe",
                          "advance -1", "fail-opcode 0 0x1FF 1", "enclosure 0 0:0 fan 0 1", "ld 0 7", "frobnicate"}) {
    const auto before = sim->save();
    EXPECT_EQ(sim->control(bad).rfind("error: ", 0), 0u) << bad;
    EXPECT_TRUE(sim->save() == before) << bad << " changed the model";
  }
}

TEST_F(SimTest, MalformedPacketsAreRefusedWhole) {
  std::vector<uint8_t> tiny(20, 0);
  EXPECT_EQ(sim->transact(k40, tiny), Simulator::Call::bad_packet);
  IOCTL_PACKET pkt(152);
  pkt.prepare(0x05, {});
  wire::put_le32(pkt.bytes(), 24, 999);  // Length disagrees with the buffer
  EXPECT_EQ(sim->transact(k40, pkt.bytes()), Simulator::Call::bad_packet);
  EXPECT_EQ(sim->transact(7, pkt.bytes()), Simulator::Call::no_port);
  // A pass-through whose block does not fit, or that names a position out of range.
  EXPECT_EQ(status(k40, 0x03, {}, 30), ST_INVALID);
  EXPECT_GE(scsi(k40, 3, 0, {0x12, 0, 0, 0, 36, 0}, 36).status(), 16);
  EXPECT_GE(scsi(k40, 0, 0x70, {0x12, 0, 0, 0, 36, 0}, 36).status(), 16);
  EXPECT_NE(status(k40, 0x06, {0, 0xF0, 4}), 0);
  EXPECT_EQ(status(k40, 0x05, {}, 152), 0);
}

}  // namespace
}  // namespace kest::sim::test
