#include "raidgui/adapter/drive_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "raidgui/adapter/test/sim_fixture.h"

namespace kest::console {
namespace {

using testing::notify_of;
using testing::Reply;
using testing::SimTest;
using Notify = std::vector<uint32_t>;

// Two 40-LD adapters (the second to show that a poll takes only its own adapter's jobs) and an 8-LD one.
const char* kJobs = R"({"adapters": [
  {"kind": 40, "channels": 2,
   "devices": [{"at": "0:0", "type": "disk", "capacity_mb": 100}, {"at": "0:1", "type": "disk", "capacity_mb": 100},
               {"at": "1:3", "type": "disk", "capacity_mb": 100}, {"at": "1:5", "type": "tape"}]},
  {"kind": 40, "channels": 1, "devices": [{"at": "0:2", "type": "disk", "capacity_mb": 100}]},
  {"kind": 8, "channels": 1, "devices": [{"at": "0:4", "type": "disk", "capacity_mb": 100}]}
], "timing": {"format": 20, "rewind": 5, "erase": 30, "load": 3}})";

class DriveJobWorkers : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    use(kJobs);
    ASSERT_EQ(open_session(0), 0u);
    for (uint8_t a : {uint8_t{0}, uint8_t{1}, uint8_t{2}})
      ASSERT_EQ(notify_of(poll(0, a)), Notify{KR_NOTHING_TO_REPORT});
    ASSERT_EQ(notify_of(poll(0, 0)), Notify{KR_NOTHING_TO_REPORT});
  }
  Reply start(uint8_t opcode, uint8_t adapter, uint32_t ch, uint32_t t, uint8_t slot, uint8_t flags = 0) {
    return call(opcode, adapter, ch, t, 0, {}, 0, slot, flags);
  }
  // Waits until the simulated drive runs the job, then lets the model clock run past its end.
  void finish_job(uint8_t adapter, int ch, int t, double seconds) {
    const std::string query = "drive " + std::to_string(adapter) + " " + std::to_string(ch) + ":" + std::to_string(t);
    while (driver::control(query).find("\"job\":true") == std::string::npos) std::this_thread::yield();
    driver::advance(seconds);
  }
};

TEST_F(DriveJobWorkers, AsynchronousFormatEndsThroughTheNotifyPoll) {
  struct {
    uint8_t adapter;
    int ch, t;
    uint8_t slot;
  } cases[] = {{0, 1, 3, 17}, {2, 0, 4, 18}};  // 40-LD and 8-LD
  for (const auto& c : cases) {
    EXPECT_EQ(notify_of(poll(0, c.adapter)), Notify{KR_NOTHING_TO_REPORT});
    Reply r = start(SRV_FORMAT, c.adapter, static_cast<uint32_t>(c.ch), static_cast<uint32_t>(c.t), c.slot);
    EXPECT_EQ(r.status, 0u);  // at once; the worker holds the packet
    finish_job(c.adapter, c.ch, c.t, 21);
    layer().jobs().wait_for_drive_jobs();
    // The job's end comes first, before the drive state changes the format made.
    EXPECT_EQ(notify_of(poll(0, c.adapter)), (Notify{NOTIFY_JOB_DONE, c.slot, 0, 0, 0}));
    EXPECT_EQ(layer().jobs().jobs_finished(), 0);
    EXPECT_EQ(layer().jobs().job(c.adapter, c.ch * 16 + c.t).job_status.load(), JOB_NONE);
  }
  // A view-only session is not told.
  ASSERT_EQ(start(SRV_FORMAT, 0, 0, 1, 19).status, 0u);
  finish_job(0, 0, 1, 21);
  layer().jobs().wait_for_drive_jobs();
  uint32_t viewer = 0;
  ASSERT_EQ(open_session(1, &viewer), 0u);
  EXPECT_EQ(notify_of(poll(viewer)), Notify{KR_NOTHING_TO_REPORT});
  for (int i = 0; i < 3; ++i) EXPECT_NE(notify_of(poll(viewer))[0], NOTIFY_JOB_DONE);
  EXPECT_EQ(layer().jobs().jobs_finished(), 1);
}

TEST_F(DriveJobWorkers, PollTakesOnlyItsOwnAdaptersJobs) {
  ASSERT_EQ(start(SRV_FORMAT, 1, 0, 2, 9).status, 0u);
  finish_job(1, 0, 2, 21);
  layer().jobs().wait_for_drive_jobs();
  ASSERT_EQ(layer().jobs().jobs_finished(), 1);
  const Notify other = notify_of(poll(0, 0));
  EXPECT_NE(other[0], NOTIFY_JOB_DONE);
  EXPECT_EQ(layer().jobs().jobs_finished(), 1);
  EXPECT_EQ(layer().jobs().job(1, 2).job_slot.load(), 9);
  EXPECT_EQ(notify_of(poll(0, 1)), Notify{KR_NOTHING_TO_REPORT});  // a new adapter: baseline first
  EXPECT_EQ(notify_of(poll(0, 1)), (Notify{NOTIFY_JOB_DONE, 9, 0, 0, 0}));
}

TEST_F(DriveJobWorkers, TapeJobsAndTheirStatus) {
  struct {
    uint8_t opcode;
    double seconds;
  } jobs[] = {{SRV_TAPE_REWIND, 6}, {SRV_TAPE_LOAD, 4}, {SRV_TAPE_ERASE, 31}};
  uint8_t slot = 40;
  for (const auto& j : jobs) {
    ASSERT_EQ(start(j.opcode, 0, 1, 5, slot).status, 0u);
    finish_job(0, 1, 5, j.seconds);
    layer().jobs().wait_for_drive_jobs();
    EXPECT_EQ(notify_of(poll(0)), (Notify{NOTIFY_JOB_DONE, slot, 0, 0, 0})) << int(j.opcode);
    ++slot;
  }
  // A job the drive refuses (format of a tape) reports the drive's status.
  ASSERT_EQ(start(SRV_FORMAT, 0, 1, 5, 50).status, 0u);
  layer().jobs().wait_for_drive_jobs();
  EXPECT_EQ(notify_of(poll(0)), (Notify{NOTIFY_JOB_DONE, 50, KR_CHECK_CONDITION, 0, 0}));
}

TEST_F(DriveJobWorkers, SynchronousJobRunsInsideTheCall) {
  struct {
    uint8_t opcode;
    int ch, t;
    double seconds;
  } cases[] = {{SRV_TAPE_REWIND, 1, 5, 6}, {SRV_FORMAT, 1, 3, 21}};
  for (const auto& c : cases) {
    std::thread caller([&] {
      Reply r = start(c.opcode, 0, static_cast<uint32_t>(c.ch), static_cast<uint32_t>(c.t), 3, KRC_SYNC_JOB);
      EXPECT_EQ(r.status, 0u);
    });
    finish_job(0, c.ch, c.t, c.seconds);
    caller.join();
    EXPECT_EQ(layer().jobs().running_drive_jobs(), 0);
    EXPECT_EQ(layer().jobs().jobs_finished(), 0);
    EXPECT_NE(notify_of(poll(0))[0], NOTIFY_JOB_DONE) << int(c.opcode);
  }
}

TEST_F(DriveJobWorkers, WorkerFailureIsQueuedNotShown) {
  // An empty position: the job's command fails at the adapter.
  ASSERT_EQ(start(SRV_FORMAT, 0, 0, 9, 21).status, 0u);
  layer().jobs().wait_for_drive_jobs();
  EXPECT_TRUE(testing::boxes().empty());
  EXPECT_EQ(notify_of(poll(0)), (Notify{NOTIFY_JOB_DONE, 21, 0x10, 0, 0}));
  EXPECT_EQ(hooks().show_worker_errors(), 1u);
  EXPECT_EQ(testing::boxes(), std::vector<std::string>{"Sync Thread Error"});
}

TEST_F(DriveJobWorkers, DiagnosticInOrderRunsToTheEnd) {
  driver::clear_packet_log();
  ASSERT_EQ(call(SRV_DIAG_START, 0, 1, 3, 2).status, 0u);
  layer().jobs().wait_for_drive_jobs();
  Reply progress = read(SRV_DIAG_PROGRESS, 0, 1, 3, 0, 1);
  ASSERT_EQ(progress.status, 0u);
  EXPECT_EQ(progress.data[0], 100);
  std::vector<uint32_t> writes;
  for (const auto& p : sent())
    if (p.opcode == OP_PASSTHRU && p.cdb[0] == 0x2A) writes.push_back(wire::get_be32(&p.cdb[2]));
  ASSERT_EQ(writes.size(), 4096u);
  EXPECT_EQ(writes.front(), 0u);
  EXPECT_EQ(writes.back(), 32760u);
  EXPECT_TRUE(hooks().take_worker_errors().empty());
  // Finished: a new one may start.
  EXPECT_EQ(call(SRV_DIAG_START, 0, 1, 3, 1).status, 0u);
  layer().jobs().wait_for_drive_jobs();
}

TEST_F(DriveJobWorkers, DiagnosticWhileRunningRefusedAndAborted) {
  // The clock stands until the test moves it, so each worker waits in its first pause.
  win32::ManualClock held(0, win32::ManualClock::Mode::wait_for_advance);
  win32::ScopedClock scoped(held);
  ASSERT_EQ(call(SRV_DIAG_START, 0, 0, 0, 2).status, 0u);
  held.wait_for_sleepers(1);
  Reply progress = read(SRV_DIAG_PROGRESS, 0, 0, 0, 0, 1);
  EXPECT_EQ(progress.status, 0u);
  EXPECT_EQ(progress.data[0], 0);
  EXPECT_EQ(call(SRV_DIAG_START, 0, 0, 0, 2).status, KR_HOST_FAILURE);  // one runs
  EXPECT_EQ(call(SRV_DIAG_START, 0, 0, 1, 2).status, 0u);               // another drive may
  held.wait_for_sleepers(2);
  EXPECT_EQ(read(SRV_DIAG_ABORT, 0, 0, 0, 0, 0).status, 0u);
  EXPECT_EQ(read(SRV_DIAG_ABORT, 0, 0, 1, 0, 0).status, 0u);
  while (layer().jobs().running_drive_jobs() > 0) held.advance(10);
  EXPECT_EQ(read(SRV_DIAG_PROGRESS, 0, 0, 0, 0, 1).status, KR_HOST_FAILURE);  // aborted
  EXPECT_EQ(read(SRV_DIAG_ABORT, 0, 0, 0, 0, 0).status, KR_HOST_FAILURE);     // none runs
  EXPECT_EQ(read(SRV_DIAG_PROGRESS, 0, 1, 0, 0, 1).status, KR_HOST_FAILURE);  // never ran
}

// Workers hold the layer: its end must stop a running diagnostic and wait for it, not leave it running on.
TEST_F(DriveJobWorkers, EndingTheLayerStopsARunningDiagnosticAndWaitsForIt) {
  win32::ManualClock held(0, win32::ManualClock::Mode::wait_for_advance);
  win32::ScopedClock scoped(held);
  auto other = std::make_unique<DriverLayer>(hooks());
  std::vector<uint8_t> id(4);
  uint32_t length = 0;
  ASSERT_EQ(other->exec_cmd({KestRCall::make_code(SRV_OPEN_SESSION, 0), 1}, length, id), 0u);
  length = 0;
  ASSERT_EQ(other->exec_cmd({KestRCall::make_code(SRV_DIAG_START, 0), 1, 3, 2}, length, {}), 0u);
  held.wait_for_sleepers(1);
  driver::clear_packet_log();
  // The bytes live until the worker has ended, which it cannot before the clock moves.
  const JOB_BYTES& bytes = other->jobs().job(0, 1 * 16 + 3);
  std::atomic<bool> ended{false};
  std::thread end([&] {
    other.reset();
    ended = true;
  });
  while (bytes.job_cancel.load() == 0) std::this_thread::yield();
  while (!ended) held.advance(10);
  end.join();
  size_t writes = 0;
  for (const auto& p : sent()) writes += p.opcode == OP_PASSTHRU && p.cdb[0] == 0x2A;
  EXPECT_LE(writes, 1u);
  EXPECT_TRUE(hooks().take_worker_errors().empty());
}

// A format ends only with its drive, which under driven time that no longer moves never finishes: the layer's end
// waits its bounded time and leaves the worker, which, when the drive does finish, reports nothing to the layer gone.
TEST_F(DriveJobWorkers, EndingTheLayerWaitsForAFormatOnlyItsBoundedTime) {
  auto other = std::make_unique<DriverLayer>(hooks(), std::chrono::milliseconds(20));
  std::vector<uint8_t> id(4);
  uint32_t length = 0;
  ASSERT_EQ(other->exec_cmd({KestRCall::make_code(SRV_OPEN_SESSION, 0), 1}, length, id), 0u);
  length = 0;
  ASSERT_EQ(other->exec_cmd({KestRCall::make_code(SRV_FORMAT, 0, 21), 1, 3}, length, {}), 0u);
  while (driver::control("drive 0 1:3").find("\"job\":true") == std::string::npos) std::this_thread::yield();
  const std::weak_ptr<const void> workers = other->jobs().workers_alive();
  other.reset();
  EXPECT_FALSE(workers.expired()) << "the format's worker still runs";
  driver::advance(21);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!workers.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(workers.expired()) << "the worker ended with its drive";
  EXPECT_TRUE(hooks().take_worker_errors().empty());
  EXPECT_EQ(driver::drive(0, 1, 3)->state, "ready");
}

TEST_F(DriveJobWorkers, DiagnosticNeedsAReadableDrive) {
  EXPECT_EQ(call(SRV_DIAG_START, 0, 0, 9, 2).status, KR_HOST_FAILURE);  // nothing there
  EXPECT_EQ(layer().jobs().running_drive_jobs(), 0);
  EXPECT_EQ(read(SRV_DIAG_PROGRESS, 0, 0, 9, 0, 1).status, KR_HOST_FAILURE);
}

}  // namespace
}  // namespace kest::console
