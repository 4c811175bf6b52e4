/*
 * Runs long drive work on detached threads and hands results back through atomic bytes per device.
 * A start call packs the request and its packet into a job, spawn counts it and launches the
 * thread, and diag_thread picks the body by opcode. Device jobs finish by storing slot and status
 * and raising jobs_finished_, which take_finished_job consumes; diagnostics only move their
 * progress byte, which doubles as the mark that one is running. The counts in WORKERS let the
 * destructor and wait_for_drive_jobs wait, and its ended flag keeps late device jobs away from a
 * destroyed object.
 */
#include "raidgui/adapter/drive_jobs.h"

#include <algorithm>
#include <new>
#include <random>
#include <system_error>
#include <thread>

#include "platform/driver/driver.h"
#include "platform/win32/clock.h"
#include "protocol/byte_order.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/scsi_target.h"

namespace kest::console {
namespace {

constexpr uint32_t kDiagBlocks = 4096;     // groups of 8 blocks written and read back
// Must stay in step with the factor 8 in the LBA and the block count 8 in the transfer's command
// bytes.
constexpr uint32_t kDiagBytes = 8 * 512;   // one group
constexpr uint32_t kDeviceJobLength = 60;  // a block without data
constexpr uint32_t kCapacityLength = 8;
constexpr DWORD kDiagWaitMs = 10;

bool bad_address(uint32_t channel, uint32_t target) {
  return channel >= 4 || target >= 16;
}

}  // namespace

void JOB_BYTES::reset() {
  job_status.store(JOB_NONE);
  job_slot.store(JOB_NONE);
  job_progress.store(PROGRESS_NONE);
  job_cancel.store(0);
}

DriveJobs::DriveJobs(const AdapterPorts& ports, ConsoleHooks& hooks, std::chrono::milliseconds exit_wait)
    : ports_(ports), hooks_(hooks), exit_wait_(exit_wait) {}

DriveJobs::~DriveJobs() {
  // A diagnostic is asked to stop and ends at its next step; a device job ends with its drive, which may not come.
  for (auto& adapter : jobs_)
    for (auto& job : adapter) job.job_cancel.store(1);
  WORKERS& w = *workers_;
  std::unique_lock<std::mutex> lock(w.mutex);
  // This wait has no limit because a diagnostic uses ports_, hooks_ and the job bytes without a
  // lock, so none may survive the object.
  w.idle.wait(lock, [&w] { return w.diagnostics == 0; });
  w.idle.wait_for(lock, exit_wait_, [&w] { return w.device_jobs == 0; });
  // Set under the mutex that run_device_job holds while reporting: a worker has either finished
  // its report by now or will see the flag and skip it.
  w.ended = true;
}

bool DriveJobs::spawn(std::unique_ptr<DRIVE_JOB>& job) {
  const bool diagnostic = job->job == SRV_DIAG_START;
  std::shared_ptr<WORKERS> workers = workers_;
  {
    std::lock_guard<std::mutex> lock(workers->mutex);
    // Counted before the thread exists, so a wait that begins right after the start cannot miss
    // the worker.
    ++(diagnostic ? workers->diagnostics : workers->device_jobs);
  }
  auto done = [diagnostic](WORKERS& w) {
    std::lock_guard<std::mutex> lock(w.mutex);
    --(diagnostic ? w.diagnostics : w.device_jobs);
    w.idle.notify_all();
  };
  try {
    // The thread owns the job and a share of WORKERS, so both last as long as it runs. The count
    // drops only after the body has returned.
    std::thread([this, workers, done, j = std::move(job)]() mutable {
      diag_thread(std::move(j), *workers);
      done(*workers);
    }).detach();
    return true;
  } catch (const std::system_error&) {
    // No thread runs, so the count is taken back here; the job went into the lambda and is freed
    // with it.
    done(*workers);
    return false;
  }
}

// Channel 2, target 5 gives device 37. Nothing is checked here: channel must be below 4 and target
// below 16 to stay within the 64 devices.
JOB_BYTES& DriveJobs::bytes_of(int adapter, uint32_t channel, uint32_t target) {
  return job(adapter, static_cast<int>(channel * 16 + target));
}

// Opens its own handle and sends without holding the mutex, because the call can last as long as
// the drive works. The object is touched only after the lock is taken and ended is found false.
void DriveJobs::run_device_job(DriveJobs* self, WORKERS& workers, DRIVE_JOB& job) {
  HANDLE own = CreateFileA(job.port_name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  const uint8_t status =
      AdapterPorts::send_ioctl(own, {job.command, {job.params[0], job.params[1], job.params[2]}, job.length},
                               job.packet->bytes(), job.adapter, job.kinds);
  if (own != INVALID_HANDLE_VALUE) CloseHandle(own);
  std::lock_guard<std::mutex> lock(workers.mutex);
  if (workers.ended) return;  // the console has gone: nobody is left to tell
  if (status >= KR_FAILURE) self->hooks_.report_worker_error("Sync Thread Error");
  // Slot and status first, then the count: a poll that sees the count finds both bytes.
  JOB_BYTES& b = self->bytes_of(job.adapter, job.channel, job.target);
  b.job_slot.store(job.slot, std::memory_order_release);
  b.job_status.store(status, std::memory_order_release);
  self->jobs_finished_.fetch_add(1, std::memory_order_release);
}

// For each group, writes a pattern, clears the buffer, reads the group back and compares. Every
// way out except full completion sets progress to PROGRESS_NONE, since a value below 100 left
// behind would make diag_start refuse the drive from then on.
void DriveJobs::run_diagnostic(DRIVE_JOB& job) {
  JOB_BYTES& b = bytes_of(job.adapter, job.channel, job.target);
  ScsiTarget drive(ports_, {job.adapter, job.channel, job.target}, *job.packet);
  const std::span<uint8_t> data = drive.scsi();
  if (data.size() < kDiagBytes) {
    b.job_progress.store(PROGRESS_NONE);
    return;
  }
  std::minstd_rand random(std::random_device{}());
  const bool sequential = job.command == 2;
  auto cancelled = [&b]() { return b.job_cancel.load() != 0; };
  auto transfer = [&](uint8_t scsi_opcode, uint32_t lba) {
    // Two transfers for each of the 4,096 groups make these pauses add up to about 82 seconds in a
    // full run.
    Sleep(kDiagWaitMs);
    // The ten-byte READ and WRITE commands carry the LBA high byte first in bytes 2 to 5 and the
    // block count in bytes 7 and 8.
    return drive.send({scsi_opcode, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                       static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0, 0, 8, 0},
                      kDiagBytes);
  };
  auto fail = [&](const char* caption) {
    hooks_.report_worker_error(caption);
    b.job_progress.store(PROGRESS_NONE);
  };

  // The first sequential step wraps this to 0, so the groups run from 0 to 4,095.
  uint32_t v = 0xFFFFFFFFu;
  for (uint32_t n = 0; n < kDiagBlocks;) {
    // Random order may repeat some groups and miss others; that is harmless to the comparison, as
    // each pass writes its group before reading it.
    v = sequential ? v + 1 : static_cast<uint32_t>(random() % kDiagBlocks);
    const uint32_t lba = v * 8;
    // The pattern depends on the group: group 5 holds the words 5 to 1,028, so data from another
    // group does not match.
    for (uint32_t k = 0; k < kDiagBytes / 4; ++k) wire::put_le32(&data[4 * k], v + k);
    if (cancelled()) break;
    if (transfer(0x2A, lba) != KR_SUCCESS) return fail("Write Error");
    if (cancelled()) break;
    // A read that brings nothing back must not compare equal to what was written.
    std::fill_n(data.begin(), kDiagBytes, uint8_t{0});
    if (transfer(0x28, lba) != KR_SUCCESS) return fail("Read Error");
    if (cancelled()) break;
    for (uint32_t k = 0; k < kDiagBytes / 4; ++k)
      if (wire::get_le32(&data[4 * k]) != v + k) return fail("Diag Data Mismatch Detected");
    ++n;
    // Rounds down: 41 groups give 1, 4,095 give 99, and 100 appears only after the last group has
    // compared equal.
    b.job_progress.store(static_cast<uint8_t>(n * 100 / kDiagBlocks));
  }
  if (cancelled()) b.job_progress.store(PROGRESS_NONE);
}

int DriveJobs::diag_thread(std::unique_ptr<DRIVE_JOB> job, WORKERS& workers) {
  switch (job->job) {
    case SRV_FORMAT:
    case SRV_TAPE_ERASE:
    case SRV_TAPE_REWIND:
    case SRV_TAPE_LOAD:
      run_device_job(this, workers, *job);
      break;
    case SRV_DIAG_START:
      run_diagnostic(*job);
      break;
    default: {
      // An unknown job is counted among the device jobs, which the destructor may leave behind, so
      // it needs the same check before using hooks_.
      std::lock_guard<std::mutex> lock(workers.mutex);
      if (!workers.ended) hooks_.report_worker_error("Unknown Thread");
      break;
    }
  }
  return 0;
}

std::unique_ptr<DRIVE_JOB> DriveJobs::new_job(const KestRCall& call, uint8_t command,
                                              std::unique_ptr<IOCTL_PACKET>& packet) {
  std::unique_ptr<DRIVE_JOB> job;
  try {
    job = std::make_unique<DRIVE_JOB>();
  } catch (const std::bad_alloc&) {
    hooks_.message_box("Memory Error");
    return nullptr;
  }
  job->adapter = call.adapter();
  job->job = call.opcode();
  job->command = command;
  job->channel = static_cast<uint8_t>(call.p1);
  job->target = static_cast<uint8_t>(call.p2);
  job->slot = call.slot();
  // Moved only once the job exists: after a memory failure the caller still owns its packet.
  job->packet = std::move(packet);
  return job;
}

uint32_t DriveJobs::start_drive_job(const KestRCall& call, std::unique_ptr<IOCTL_PACKET>& packet) {
  std::unique_ptr<DRIVE_JOB> job = new_job(call, OP_PASSTHRU, packet);
  if (!job) return KR_HOST_FAILURE;
  job->length = kDeviceJobLength;
  // Port name and kinds are copied now, while the object is certain to exist, because the worker
  // may outlive it.
  job->port_name = ports_.port_name(job->adapter);
  std::copy(ports_.kinds().begin(), ports_.kinds().end(), job->kinds.begin());
  if (!spawn(job)) {
    hooks_.message_box("Thread Error");
    return KR_HOST_FAILURE;
  }
  return KR_SUCCESS;
}

// Checks the address and the packet, refuses a drive already under test, probes the drive, and
// only then marks it as running and spawns the worker. A failed probe still wipes the result of an
// earlier run.
uint32_t DriveJobs::diag_start(const KestRCall& call, uint32_t& length, std::unique_ptr<IOCTL_PACKET>& packet) {
  length = 0;
  if (bad_address(call.p1, call.p2) || !packet || !packet->has_passthru()) return KR_HOST_FAILURE;
  JOB_BYTES& b = bytes_of(call.adapter(), call.p1, call.p2);
  // 0 to 99 means running; 100 (finished) and PROGRESS_NONE (255) both allow a new start.
  if (b.job_progress.load() < 100) return KR_HOST_FAILURE;  // one runs on this drive
  b.job_progress.store(PROGRESS_NONE);
  // The drive must answer READ CAPACITY before its blocks are written.
  ScsiTarget drive(ports_, {call.adapter(), static_cast<uint8_t>(call.p1), static_cast<uint8_t>(call.p2)}, *packet);
  if (drive.read({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kCapacityLength) != KR_SUCCESS) return KR_HOST_FAILURE;
  std::unique_ptr<DRIVE_JOB> job = new_job(call, static_cast<uint8_t>(call.p3), packet);
  if (!job) return KR_HOST_FAILURE;
  // Both bytes are set before the thread starts: progress 0 lets diag_progress answer at once and
  // blocks a second start, and a leftover cancel would stop the new run immediately.
  b.job_progress.store(0);
  b.job_cancel.store(0);
  if (!spawn(job)) {
    b.job_progress.store(PROGRESS_NONE);
    hooks_.message_box("Sync Thread Error");
    return KR_HOST_FAILURE;
  }
  return KR_SUCCESS;
}

uint32_t DriveJobs::diag_progress(const KestRCall& call, uint32_t& length, std::span<uint8_t> reply) {
  length = 0;
  if (bad_address(call.p1, call.p2) || reply.empty()) return KR_HOST_FAILURE;
  const uint8_t progress = bytes_of(call.adapter(), call.p1, call.p2).job_progress.load();
  if (progress > 100) return KR_HOST_FAILURE;
  reply[0] = progress;
  length = 1;
  return KR_SUCCESS;
}

uint32_t DriveJobs::diag_abort(const KestRCall& call, uint32_t& length) {
  length = 0;
  if (bad_address(call.p1, call.p2)) return KR_HOST_FAILURE;
  JOB_BYTES& b = bytes_of(call.adapter(), call.p1, call.p2);
  if (b.job_progress.load() > 100) {
    b.job_progress.store(PROGRESS_NONE);
    return KR_HOST_FAILURE;
  }
  // Only sets the flag; the worker sees it between transfers and then resets the progress. After a
  // run has ended at 100 the flag has no effect, and the next diag_start clears it.
  b.job_cancel.store(1);
  return KR_SUCCESS;
}

std::optional<FINISHED_JOB> DriveJobs::take_finished_job(int adapter) {
  // The count covers all adapters, so a nonzero value may belong to another one; the scan then
  // finds nothing and leaves the count as it is.
  if (jobs_finished_.load(std::memory_order_acquire) == 0) return std::nullopt;
  for (JOB_BYTES& b : jobs_[static_cast<size_t>(adapter)]) {
    const uint8_t status = b.job_status.load(std::memory_order_acquire);
    if (status == JOB_NONE) continue;
    // The worker stores the slot before the status, so a status seen here guarantees that its slot
    // is there too.
    const uint8_t slot = b.job_slot.load(std::memory_order_acquire);
    b.job_status.store(JOB_NONE);
    b.job_slot.store(JOB_NONE);
    jobs_finished_.fetch_sub(1);
    return FINISHED_JOB{slot, status};
  }
  return std::nullopt;
}

void DriveJobs::reset_job_bytes() {
  for (auto& adapter : jobs_)
    for (auto& b : adapter) b.reset();
  jobs_finished_.store(0);
}

// Sends no cancel, so a running diagnostic is waited for to its natural end, and there is no time
// limit. The wait releases the mutex, which the workers need to lower their counts.
void DriveJobs::wait_for_drive_jobs() {
  WORKERS& w = *workers_;
  std::unique_lock<std::mutex> lock(w.mutex);
  w.idle.wait(lock, [&w] { return w.device_jobs + w.diagnostics == 0; });
}

int DriveJobs::running_drive_jobs() {
  std::lock_guard<std::mutex> lock(workers_->mutex);
  return workers_->device_jobs + workers_->diagnostics;
}

}  // namespace kest::console
