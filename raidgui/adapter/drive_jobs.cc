#include "raidgui/adapter/drive_jobs.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <random>
#include <system_error>
#include <thread>

#include "platform/driver/driver.h"
#include "platform/win32/clock.h"
#include "protocol/byte_order.h"
#include "protocol/opcodes.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/ntrc.h"
#include "raidgui/adapter/passthru.h"

namespace kest::console {
namespace {

constexpr uint32_t kDiagBlocks = 4096;     // groups of 8 blocks written and read back
constexpr uint32_t kDiagBytes = 8 * 512;   // one group
constexpr uint32_t kDeviceJobLength = 60;  // a block without data
constexpr DWORD kDiagWaitMs = 10;

std::mutex g_mu;
std::condition_variable g_idle;
int g_running = 0;

// Starts a worker for `job`; false (and the job freed) when no thread could start.
bool spawn(std::unique_ptr<DRIVE_JOB>& job) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    ++g_running;
  }
  try {
    std::thread([j = std::move(job)]() mutable {
      diag_thread(std::move(j));
      std::lock_guard<std::mutex> lock(g_mu);
      if (--g_running == 0) g_idle.notify_all();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(g_mu);
    if (--g_running == 0) g_idle.notify_all();
    return false;
  }
}

bool bad_address(uint32_t channel, uint32_t target) {
  return channel >= 4 || target >= 16;
}

JOB_BYTES& bytes_of(int adapter, uint32_t channel, uint32_t target) {
  return ntrc().job(adapter, static_cast<int>(channel * 16 + target));
}

void run_device_job(DRIVE_JOB& job) {
  DRIVER_LAYER& d = ntrc();
  const auto& name = d.port_names[job.adapter];
  HANDLE own = CreateFileA(name.data(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
  const uint8_t status = send_ioctl(own, job.command, job.params[0], job.params[1], job.params[2], 0, 0, 0, job.length,
                                    job.packet->bytes(), job.adapter);
  if (status >= KR_FAILURE) report_worker_error("Sync Thread Error");
  if (own != INVALID_HANDLE_VALUE) CloseHandle(own);
  // Slot and status first, then the count: a poll that sees the count finds both bytes.
  JOB_BYTES& b = bytes_of(job.adapter, job.channel, job.target);
  b.job_slot.store(job.slot, std::memory_order_release);
  b.job_status.store(status, std::memory_order_release);
  d.jobs_finished.fetch_add(1, std::memory_order_release);
}

void run_diagnostic(DRIVE_JOB& job) {
  DRIVER_LAYER& d = ntrc();
  JOB_BYTES& b = bytes_of(job.adapter, job.channel, job.target);
  IOCTL_PACKET& packet = *job.packet;
  HANDLE port = d.port_handles[job.adapter];
  const std::span<uint8_t> data = packet.scsi_data();
  if (data.size() < kDiagBytes) {
    b.job_progress.store(PROGRESS_NONE);
    return;
  }
  std::minstd_rand random(std::random_device{}());
  const bool sequential = job.command == 2;
  auto cancelled = [&b]() { return b.job_cancel.load() != 0; };
  auto transfer = [&](uint8_t scsi_opcode, uint32_t lba) {
    const uint8_t cdb[10] = {scsi_opcode,
                             0,
                             static_cast<uint8_t>(lba >> 24),
                             static_cast<uint8_t>(lba >> 16),
                             static_cast<uint8_t>(lba >> 8),
                             static_cast<uint8_t>(lba),
                             0,
                             0,
                             8,
                             0};
    prepare_passthru(packet, job.adapter, job.channel, job.target, cdb, kDiagBytes);
    Sleep(kDiagWaitMs);
    return send_passthru(port, packet, kDiagBytes, job.adapter);
  };
  auto fail = [&b](const char* caption) {
    report_worker_error(caption);
    b.job_progress.store(PROGRESS_NONE);
  };

  uint32_t v = 0xFFFFFFFFu;
  for (uint32_t n = 0; n < kDiagBlocks;) {
    v = sequential ? v + 1 : static_cast<uint32_t>(random() % kDiagBlocks);
    const uint32_t lba = v * 8;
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
    b.job_progress.store(static_cast<uint8_t>(n * 100 / kDiagBlocks));
  }
  if (cancelled()) b.job_progress.store(PROGRESS_NONE);
}

}  // namespace

int diag_thread(std::unique_ptr<DRIVE_JOB> job) {
  switch (job->job) {
    case SRV_FORMAT:
    case SRV_TAPE_ERASE:
    case SRV_TAPE_REWIND:
    case SRV_TAPE_LOAD:
      run_device_job(*job);
      break;
    case SRV_DIAG_START:
      run_diagnostic(*job);
      break;
    default:
      report_worker_error("Unknown Thread");
      break;
  }
  return 0;
}

namespace {

// A job for a worker, which takes the packet; null (after the "Memory Error" box) when there is no memory for it.
std::unique_ptr<DRIVE_JOB> new_job(int adapter, uint8_t opcode, uint8_t command, uint32_t channel, uint32_t target,
                                   uint8_t slot, std::unique_ptr<IOCTL_PACKET>& packet) {
  std::unique_ptr<DRIVE_JOB> job;
  try {
    job = std::make_unique<DRIVE_JOB>();
  } catch (const std::bad_alloc&) {
    message_box("Memory Error");
    return nullptr;
  }
  job->adapter = static_cast<uint8_t>(adapter);
  job->job = opcode;
  job->command = command;
  job->channel = static_cast<uint8_t>(channel);
  job->target = static_cast<uint8_t>(target);
  job->slot = slot;
  job->packet = std::move(packet);
  return job;
}

}  // namespace

uint32_t start_drive_job(int adapter, uint8_t opcode, uint8_t channel, uint8_t target, uint8_t slot,
                         std::unique_ptr<IOCTL_PACKET>& packet) {
  std::unique_ptr<DRIVE_JOB> job = new_job(adapter, opcode, OP_PASSTHRU, channel, target, slot, packet);
  if (!job) return KR_HOST_FAILURE;
  job->length = kDeviceJobLength;
  if (!spawn(job)) {
    message_box("Thread Error");
    return KR_HOST_FAILURE;
  }
  return KR_SUCCESS;
}

uint32_t diag_start(int adapter, uint8_t slot, uint32_t channel, uint32_t target, uint32_t order, uint32_t& length,
                    std::unique_ptr<IOCTL_PACKET>& packet) {
  length = 0;
  if (bad_address(channel, target)) return KR_HOST_FAILURE;
  JOB_BYTES& b = bytes_of(adapter, channel, target);
  if (b.job_progress.load() < 100) return KR_HOST_FAILURE;  // one runs on this drive
  b.job_progress.store(PROGRESS_NONE);
  uint32_t capacity_length = 0;
  if (exec_passthru(adapter, 0, KRC_SYNC_JOB, channel, target, SRV_READ_CAPACITY, 0, capacity_length, packet) !=
      KR_SUCCESS)
    return KR_HOST_FAILURE;
  std::unique_ptr<DRIVE_JOB> job =
      new_job(adapter, SRV_DIAG_START, static_cast<uint8_t>(order), channel, target, slot, packet);
  if (!job) return KR_HOST_FAILURE;
  b.job_progress.store(0);
  b.job_cancel.store(0);
  if (!spawn(job)) {
    b.job_progress.store(PROGRESS_NONE);
    message_box("Sync Thread Error");
    return KR_HOST_FAILURE;
  }
  return KR_SUCCESS;
}

uint32_t diag_progress(int adapter, uint32_t channel, uint32_t target, uint32_t& length, std::span<uint8_t> reply) {
  length = 0;
  if (bad_address(channel, target) || reply.empty()) return KR_HOST_FAILURE;
  const uint8_t progress = bytes_of(adapter, channel, target).job_progress.load();
  if (progress > 100) return KR_HOST_FAILURE;
  reply[0] = progress;
  length = 1;
  return KR_SUCCESS;
}

uint32_t diag_abort(int adapter, uint32_t channel, uint32_t target, uint32_t& length) {
  length = 0;
  if (bad_address(channel, target)) return KR_HOST_FAILURE;
  JOB_BYTES& b = bytes_of(adapter, channel, target);
  if (b.job_progress.load() > 100) {
    b.job_progress.store(PROGRESS_NONE);
    return KR_HOST_FAILURE;
  }
  b.job_cancel.store(1);
  return KR_SUCCESS;
}

void wait_for_drive_jobs() {
  std::unique_lock<std::mutex> lock(g_mu);
  g_idle.wait(lock, [] { return g_running == 0; });
}

int running_drive_jobs() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_running;
}

}  // namespace kest::console
