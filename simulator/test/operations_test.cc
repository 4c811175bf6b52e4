// Long operations under driven time: rebuild with hot-spare take-over, initialisation, consistency check with its
// three ends, background initialisation, reconstruction; and the notify record keeping step with the enquiry.
#include "protocol/records.h"
#include "simulator/test/sim_fixture.h"

namespace kest::sim::test {
namespace {

constexpr int kMember = 1;   // 0:1, in logical drives 0 and 1 (RAID 5)
constexpr int kSpare = 19;   // 1:3, global hot spare
constexpr int kMirror = 17;  // 1:1, in logical drive 2 (RAID 1)

TEST_F(SimTest, FailedMemberIsReplacedByTheSpareWhichRebuildsToTheEnd) {
  const KestRAID_Enquiry3 before = enquiry3();
  ASSERT_EQ(ctl("fail-drive 0 0:1"), "ok");
  KestRAID_Enquiry3 e = enquiry3();
  EXPECT_EQ(e.device_state[kMember], 0x34);  // online -> failed
  EXPECT_EQ(e.device_state[kSpare], 0x65);   // hot spare -> rebuild
  EXPECT_EQ(e.ld_state[0] & 0x0F, LD_DEGRADED);
  EXPECT_EQ(e.ld_state[1] & 0x0F, LD_DEGRADED);
  EXPECT_EQ(e.ld_state[2] & 0x0F, LD_OPTIMAL);
  EXPECT_NE(e.notify.config_event.counter, before.notify.config_event.counter);
  // The spare took the failed drive's place in both logical drives of the array.
  KestRAID_Config40 cfg;
  wire::decode(cmd(k40, 0xA1, {0x04}, 25412).data(), cfg);
  EXPECT_EQ(cfg.lds[0].spans[0].drives[1].row, kSpare);
  EXPECT_EQ(cfg.lds[1].spans[0].drives[1].row, kSpare);
  EXPECT_EQ(cfg.devices[kMember].state, WIRE_DEV_FAILED);

  // Rate 100: 100 s for a rebuild. Half-way through, then folded and unfolded progress reads agree.
  sim->advance(50);
  EXPECT_EQ(progress(k40, 0x18, {1, 3}), 50u);
  EXPECT_EQ(progress(k40, 0x18, {0, kSpare}), 50u);
  // A lower rate slows it down: at 50 the remaining half takes 100 s.
  ASSERT_EQ(status(k40, 0x24, {}, 1, {50}), 0);
  sim->advance(60);
  EXPECT_EQ(progress(k40, 0x18, {1, 3}), 80u);
  sim->advance(40);
  uint8_t st = 0xFF;
  EXPECT_EQ(progress(k40, 0x18, {1, 3}, &st), 100u);
  EXPECT_EQ(st, 0);
  e = enquiry3();
  EXPECT_EQ(e.device_state[kSpare], 0x53);  // rebuild -> online
  EXPECT_EQ(e.ld_state[0], LD_OPTIMAL);
  EXPECT_EQ(e.ld_state[1], LD_OPTIMAL);
}

TEST_F(SimTest, WithoutSpareTheHostRebuildsOrForcesADriveOnline) {
  ASSERT_EQ(ctl("fail-drive 0 1:3"), "ok");  // the spare goes first
  ASSERT_EQ(ctl("fail-drive 0 1:1"), "ok");
  EXPECT_EQ(enquiry3().ld_state[2], LD_DEGRADED);
  EXPECT_NE(status(k40, 0x08, {1, 0}), 0);        // an online drive needs no rebuild
  ASSERT_EQ(status(k40, 0x08, {0, kMirror}), 0);  // folded, as the console sends it
  EXPECT_EQ(drive_byte(kMirror), 0x45);
  sim->advance(30);
  ASSERT_EQ(status(k40, 0x28, {1, 1}), 0);  // abort: failed again, progress kept
  uint8_t st = 0;
  EXPECT_EQ(progress(k40, 0x18, {1, 1}, &st), 30u);
  EXPECT_EQ(st, ST_ABORTED);
  EXPECT_EQ(drive_byte(kMirror), 0x54);
  ASSERT_EQ(status(k40, 0x06, {1, 1, 3}), 0);  // forced online
  EXPECT_EQ(enquiry3().ld_state[2], LD_OPTIMAL);
  // A second failure in the RAID-1 pair takes the logical drive offline.
  ASSERT_EQ(ctl("fail-drive 0 1:0"), "ok");
  ASSERT_EQ(ctl("fail-drive 0 1:1"), "ok");
  EXPECT_EQ(enquiry3().ld_state[2], LD_OFFLINE);
  EXPECT_NE(status(k40, 0x08, {1, 1}), 0);
}

TEST_F(SimTest, DedicatedSpareOnEightLdAdapter) {
  ASSERT_EQ(ctl("fail-drive 1 0:2"), "ok");
  KestRAID_Enquiry e = enquiry();
  EXPECT_EQ(e.device_state[2], 0x34);
  EXPECT_EQ(e.device_state[7], 0x65);  // target 15, dedicated to logical drive 1
  sim->advance(100);
  e = enquiry();
  EXPECT_EQ(e.device_state[7], 0x53);
  EXPECT_EQ(e.ld_state[0], LD_OPTIMAL);
}

TEST_F(SimTest, InitialisationRunsAndEnds) {
  ASSERT_EQ(status(k40, 0x0B, {2}), 0);
  EXPECT_NE(status(k40, 0x0B, {2}), 0);  // already running
  EXPECT_EQ(enquiry3().ld_state[2], OPBITS_INIT | LD_OPTIMAL);
  sim->advance(5);
  EXPECT_EQ(progress(k40, 0x1B, {2}), 25u);
  sim->advance(15);
  uint8_t st = 0xFF;
  EXPECT_EQ(progress(k40, 0x1B, {2}, &st), 100u);
  EXPECT_EQ(st, 0);
  // The end stays visible for the hold time, then the operation bit goes.
  EXPECT_EQ(enquiry3().ld_state[2], OPBITS_INIT | LD_OPTIMAL);
  sim->advance(30);
  EXPECT_EQ(enquiry3().ld_state[2], LD_OPTIMAL);
  EXPECT_EQ(progress(k40, 0x1B, {2}), 100u);
  // Aborted: status and result code say so.
  ASSERT_EQ(status(k40, 0x0B, {1}), 0);
  sim->advance(10);
  ASSERT_EQ(status(k40, 0x2B, {1}), 0);
  EXPECT_EQ(progress(k40, 0x1B, {1}, &st), 50u);
  EXPECT_EQ(st, ST_ABORTED);
  EXPECT_EQ((enquiry3().result_words[0] >> 2) & 3, RESULT_ABORTED);
}

TEST_F(SimTest, ConsistencyCheckEndsCleanCorrectedOrUncorrected) {
  struct End {
    const char* result;
    uint32_t percent;
    uint8_t status, code;
  } ends[] = {{"clean", 100, 0, RESULT_OK},
              {"corrected", 100, ST_CORRECTED, RESULT_CORRECTED},
              {"uncorrected", 60, ST_OP_FAILED, RESULT_FAILED}};
  for (const auto& end : ends) {
    ASSERT_EQ(ctl(std::string("check-result 0 0 ") + end.result), "ok");
    ASSERT_EQ(status(k40, 0x09, {0}), 0) << end.result;
    EXPECT_EQ(enquiry3().ld_state[0], OPBITS_CHECK | LD_OPTIMAL);
    sim->advance(25);
    EXPECT_EQ(progress(k40, 0x19, {0}), 50u);
    sim->advance(25);
    uint8_t st = 0xFF;
    EXPECT_EQ(progress(k40, 0x19, {0}, &st), end.percent) << end.result;
    EXPECT_EQ(st, end.status) << end.result;
    EXPECT_EQ(enquiry3().result_words[0] & 3, end.code) << end.result;
    sim->advance(30);
  }
  // RAID 0 and degraded logical drives get no check; on 8-LD firmware the same command works.
  EXPECT_NE(status(k40, 0x09, {7}), 0);
  ASSERT_EQ(status(k8, 0x09, {0}), 0);
  EXPECT_EQ(enquiry().ld_state[0], OPBITS_CHECK | LD_OPTIMAL);
  ASSERT_EQ(status(k8, 0x29, {0}), 0);
  uint8_t st = 0;
  progress(k8, 0x19, {0}, &st);
  EXPECT_EQ(st, ST_ABORTED);
}

TEST_F(SimTest, BackgroundInitialisationStartsAfterAConfigurationWriteAndShowsInTheBitmaps) {
  // Write the configuration back with logical drive 2 widened to a new layout: it is new, so it gets one.
  auto cfg = cmd(k40, 0xA1, {0x04}, 25412);
  KestRAID_Config40 c;
  wire::decode(cfg.data(), c);
  c.lds[2].spans[0].size -= 2048;
  std::vector<uint8_t> bytes = wire::to_bytes(c);
  ASSERT_EQ(status(k40, 0xA1, {0x0D}, 25412, bytes), 0);
  EXPECT_EQ(cmd(k40, 0xA4, {0x13}, 5).data()[0], 0);
  sim->advance(5);  // the delay
  EXPECT_EQ(cmd(k40, 0xA4, {0x13}, 5).data()[0], 1u << 2);
  EXPECT_EQ(cmd(k40, 0xA4, {0x02}, 40).data()[2], 2);
  EXPECT_EQ(enquiry3().ld_state[2], OPBITS_CHECK | LD_OPTIMAL);
  sim->advance(50);
  EXPECT_EQ(progress(k40, 0x19, {2}), 50u);
  ASSERT_EQ(status(k40, 0x29, {2}), 0);  // the check abort stops it too
  EXPECT_EQ(cmd(k40, 0xA4, {0x02}, 40).data()[2], 1);
  ASSERT_EQ(ctl("start-bgi 0 2"), "ok");
  sim->advance(100);
  uint8_t st = 0xFF;
  EXPECT_EQ(progress(k40, 0x19, {2}, &st), 100u);
  EXPECT_EQ(st, 0);
}

TEST_F(SimTest, AnInitialisationAskedDuringABackgroundInitialisationTakesItsPlace) {
  ASSERT_EQ(ctl("start-bgi 0 2"), "ok");
  sim->advance(30);
  ASSERT_EQ(status(k40, 0x0B, {2}), 0);
  // The background initialisation ended where it stood, as aborted; the initialisation runs in its place.
  EXPECT_EQ(enquiry3().ld_state[2], OPBITS_INIT | LD_OPTIMAL);
  EXPECT_EQ(cmd(k40, 0xA4, {0x13}, 5).data()[0], 0);
  EXPECT_EQ(cmd(k40, 0xA4, {0x02}, 40).data()[2], 1);
  uint8_t st = 0xFF;
  EXPECT_EQ(progress(k40, 0x19, {2}, &st), 30u);
  EXPECT_EQ(st, ST_ABORTED);
  EXPECT_NE(status(k40, 0x29, {2}), 0);  // nothing left to abort
  sim->advance(10);
  EXPECT_EQ(progress(k40, 0x1B, {2}, &st), 50u);
  EXPECT_EQ(st, 0);
  sim->advance(10);
  EXPECT_EQ(progress(k40, 0x1B, {2}, &st), 100u);
  EXPECT_EQ(st, 0);
  // A consistency check the host started is not given up for an initialisation.
  sim->advance(60);
  ASSERT_EQ(status(k40, 0x09, {2}), 0);
  EXPECT_NE(status(k40, 0x0B, {2}), 0);
  EXPECT_EQ(enquiry3().ld_state[2], OPBITS_CHECK | LD_OPTIMAL);
}

TEST_F(SimTest, ReconstructionAddsADriveAndIsQueryable) {
  std::vector<uint8_t> rec(40, 0);
  rec[0] = 2;  // add one drive
  rec[1] = 2;  // logical drive 2 (RAID 1 on 1:0, 1:1)
  rec[2] = 1;
  rec[3] = 0x12;  // 1:2
  rec[35] = 0;
  rec[36] = 5;  // to RAID 5
  const KestRAID_Enquiry3 before = enquiry3();
  ASSERT_EQ(status(k40, 0x60, {2}, 40, rec), 0);
  KestRAID_Enquiry3 e = enquiry3();
  EXPECT_EQ(e.ld_bitmap[0], 1u << 2);
  EXPECT_EQ(e.notify.ld_event.counter, static_cast<uint8_t>(before.notify.ld_event.counter + 1));
  EXPECT_EQ(e.notify.ld_event.value, 4);
  // The query answers the running reconstruction whatever logical drive it names.
  std::vector<uint8_t> query(40, 0);
  query[0] = 3;
  const auto q = cmd(k40, 0x60, {0}, 40, query);
  ASSERT_EQ(q.status(), 0);
  EXPECT_EQ(q.data()[1], 2);
  EXPECT_EQ(q.data()[3], 0x12);
  EXPECT_EQ(q.data()[36], 5);
  EXPECT_NE(status(k40, 0x60, {0}, 40, std::vector<uint8_t>{0, 0, 0, 0}), 0);  // one at a time
  sim->advance(40);
  EXPECT_EQ(cmd(k40, 0x61, {2}, 1).data()[0], 40);
  sim->advance(60);
  const auto done = cmd(k40, 0x61, {2}, 1);
  EXPECT_EQ(done.status(), 0);
  EXPECT_EQ(done.data()[0], 100);
  KestRAID_Config40 c;
  wire::decode(cmd(k40, 0xA1, {0x04}, 25412).data(), c);
  EXPECT_EQ(c.lds[2].header.raid_level, 5);
  EXPECT_EQ(c.lds[2].header.drives_per_span, 3);
  EXPECT_EQ(c.lds[2].spans[0].drives[2].row, 0x12);
  sim->advance(30);
  EXPECT_EQ(enquiry3().ld_bitmap[0], 0);
  EXPECT_NE(status(k40, 0x60, {0}, 40, query), 0);  // nothing runs now
  // Bad requests change nothing: a drive in use, RAID 1 with an odd count, a missing logical drive.
  for (std::vector<uint8_t> bad :
       {std::vector<uint8_t>{2, 0, 1, 0x01}, std::vector<uint8_t>{2, 2, 1, 0x13}, std::vector<uint8_t>{0, 9, 0, 0}}) {
    bad.resize(40, 0);
    bad[36] = bad[0] == 2 && bad[1] == 2 ? 1 : 0xFF;
    EXPECT_NE(status(k40, 0x60, {bad[1]}, 40, bad), 0);
  }
  // The 16-byte form on 8-LD firmware comes back as taken.
  std::vector<uint8_t> small(16, 0);
  small[0] = 2, small[1] = 0, small[2] = 1, small[3] = 0x14, small[12] = 0xFF;
  const auto r8 = cmd(k8, 0x60, {0}, 16, small);
  ASSERT_EQ(r8.status(), 0);
  EXPECT_EQ(r8.data()[3], 0x14);
  EXPECT_EQ(enquiry().ld_bitmap, 1);
}

// A reader that applies every notify record to its copy of the enquiry ends where the enquiry is, as long as no group
// moved by more than one between two reads.
TEST_F(SimTest, NotifyRecordKeepsACopyOfTheEnquiryCurrent) {
  KestRAID_Enquiry3 copy = enquiry3();
  auto step = [&](const std::string& action) {
    if (action.rfind("cmd:", 0) == 0)
      ASSERT_EQ(status(k40, static_cast<uint8_t>(std::stoi(action.substr(4), nullptr, 0)), {2}), 0);
    else if (action.rfind("advance", 0) == 0)
      sim->advance(std::stod(action.substr(8)));
    else
      ctl(action);
    KestRAID_Notify n;
    wire::decode(cmd(k40, 0xA1, {0x0F, 1}, 48).data().subspan(4), n);
    apply_notify(n, copy);
    const KestRAID_Enquiry3 now = enquiry3();
    EXPECT_EQ(copy.device_state, now.device_state) << action;
    EXPECT_EQ(copy.ld_state, now.ld_state) << action;
    EXPECT_EQ(copy.rebuild_rate, now.rebuild_rate) << action;
    EXPECT_EQ(copy.sense_counter, now.sense_counter) << action;
    EXPECT_EQ(copy.change_counter, now.change_counter) << action;
    EXPECT_EQ(copy.battery_status, now.battery_status) << action;
    EXPECT_EQ(copy.ld_bitmap, now.ld_bitmap) << action;
    EXPECT_EQ(copy.config_counter(), now.config_counter()) << action;
  };
  step("battery 0 8");
  step("sense 0 0:2 3 17 0");
  step("cmd:0x0B");  // initialisation of logical drive 2
  step("advance 60");
  step("remove-drive 0 1:2");
  step("insert-drive 0 1:2");
  EXPECT_EQ(enquiry3().inserted_drive(), 0x12);
}

}  // namespace
}  // namespace kest::sim::test
