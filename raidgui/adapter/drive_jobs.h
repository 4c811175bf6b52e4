// Long drive jobs on worker threads, and the job bytes through which they report: format and the three tape commands
// (each on a port of its own, ending through job_status and job_slot, which the notify poll takes), and the drive
// diagnostic (on the adapter's shared port, reporting through its progress byte; started, watched and aborted by the
// server commands 0xC8, 0xC9 and 0xCA).
//
// The diagnostic writes and reads back 4,096 groups of 8 blocks (LBA 0 to 32,767): it destroys the data on the
// drive, so the console must only offer it where that is wanted. Its transfers use the folded address (channel 0,
// target channel * 16 + target) on a 40-LD adapter, like every other pass-through block there.
//
// Threads: the GUI thread starts jobs and reads and resets the job bytes; workers write them (status and slot before
// raising jobs_finished, with release order; the GUI side reads with acquire). All job bytes are atomics. Workers
// never show a box; they report a failure through ConsoleHooks::report_worker_error.
//
// The object's end asks running diagnostics to stop and waits for them (each stops at its next step). A format or
// tape job ends only when its drive has finished, which may take long or, under driven time that no longer moves,
// never: the end waits for those at most its exit wait (DRIVE_JOB_EXIT_WAIT unless given), then leaves them to end on
// their own. Such a worker shares only its job and the workers' count with the object (it sends through the static
// AdapterPorts::send_ioctl on a copy of the kinds), and when its drive answers after the object has gone it reports
// nothing and touches nothing else.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "protocol/opcodes.h"
#include "protocol/packet.h"
#include "raidgui/adapter/ports.h"

namespace kest::console {

class ConsoleHooks;

inline constexpr int JOB_DEVICES = 64;  // channel * 16 + target, channels 0-3
inline constexpr uint8_t JOB_NONE = 0x99;
inline constexpr uint8_t PROGRESS_NONE = 0xFF;
// How long the object's end waits for a format or tape job still running before it leaves the worker to end alone.
inline constexpr std::chrono::milliseconds DRIVE_JOB_EXIT_WAIT{5000};

// The job bytes of one device (channel * 16 + target).
struct JOB_BYTES {
  std::atomic<uint8_t> job_status{JOB_NONE};         // status of a finished asynchronous job
  std::atomic<uint8_t> job_slot{JOB_NONE};           // the request-queue slot that waits for it
  std::atomic<uint8_t> job_progress{PROGRESS_NONE};  // per cent done of a drive diagnostic
  std::atomic<uint8_t> job_cancel{0};                // 1: the user asked to abort the diagnostic
  void reset();
};

// A job handed to a worker, which owns it and its packet.
struct DRIVE_JOB {
  uint8_t adapter = 0;
  uint8_t job = 0;      // the server opcode: 0xC6, 0xCB, 0xCC, 0xCD or 0xC8
  uint8_t command = 0;  // device jobs: the adapter opcode (0x03); diagnostic: the block order (2 sequential)
  std::array<uint8_t, 3> params{};
  uint8_t channel = 0;
  uint8_t target = 0;
  uint8_t slot = 0;  // the request-queue slot waiting for the job
  std::unique_ptr<IOCTL_PACKET> packet;
  uint32_t length = 0;  // device jobs: 60, a PASSTHRU_BLOCK without data
  // Device jobs: the adapter's port and every adapter's kind, copied when the job starts.
  std::string port_name;
  std::array<ADAPTER_KIND, MAX_ADAPTERS> kinds{};
};

// A finished asynchronous job as the notify poll reports it.
struct FINISHED_JOB {
  uint8_t slot = 0;
  uint8_t status = 0;
};

class DriveJobs {
 public:
  DriveJobs(const AdapterPorts& ports, ConsoleHooks& hooks, std::chrono::milliseconds exit_wait = DRIVE_JOB_EXIT_WAIT);
  ~DriveJobs();
  DriveJobs(const DriveJobs&) = delete;
  DriveJobs& operator=(const DriveJobs&) = delete;

  // Starts a device job (format or tape; call.p1 channel, call.p2 target, the slot from the code word) whose block
  // `packet` holds: 0 at once, or 255 when no worker could start ("Memory Error" / "Thread Error" boxes). The worker
  // takes the packet.
  uint32_t start_drive_job(const KestRCall& call, std::unique_ptr<IOCTL_PACKET>& packet);

  // 0xC8: starts a diagnostic of (p1 channel, p2 target) in block order p3; 255 for a bad address, while one runs on
  // the drive, or when its capacity cannot be read. The worker takes the packet (a pass-through packet).
  uint32_t diag_start(const KestRCall& call, uint32_t& length, std::unique_ptr<IOCTL_PACKET>& packet);
  // 0xC9: the per cent done in reply byte 0 (length 1); 255 when no diagnostic ran or it failed.
  uint32_t diag_progress(const KestRCall& call, uint32_t& length, std::span<uint8_t> reply);
  // 0xCA: asks the running diagnostic to stop; 255 when none runs.
  uint32_t diag_abort(const KestRCall& call, uint32_t& length);

  // The notify poll's side: takes the first finished job of `adapter` (lowest device first), if any.
  std::optional<FINISHED_JOB> take_finished_job(int adapter);
  // Every job byte back to "none" (a new discovery; no worker may run).
  void reset_job_bytes();

  JOB_BYTES& job(int adapter, int device) { return jobs_[static_cast<size_t>(adapter)][static_cast<size_t>(device)]; }
  uint8_t jobs_finished() const { return jobs_finished_.load(std::memory_order_acquire); }

  // Blocks until no worker runs.
  void wait_for_drive_jobs();
  // Number of workers running now.
  int running_drive_jobs();
  // Alive while the object or one of its workers is: a worker left running at the object's end still holds it.
  std::weak_ptr<const void> workers_alive() const { return workers_; }

 private:
  // What the object and its workers share; a worker holds it for as long as it runs.
  struct WORKERS {
    std::mutex mutex;
    std::condition_variable idle;
    int device_jobs = 0;  // guarded by mutex
    int diagnostics = 0;  // guarded by mutex
    bool ended = false;   // guarded by mutex: the object has gone, a device job reports nothing
  };

  // The worker body (device job or diagnostic); returns 0.
  int diag_thread(std::unique_ptr<DRIVE_JOB> job, WORKERS& workers);
  // A device job: the object is reached only under the workers' mutex, and only while it has not ended.
  static void run_device_job(DriveJobs* self, WORKERS& workers, DRIVE_JOB& job);
  void run_diagnostic(DRIVE_JOB& job);
  // Starts a worker for `job`; false (and the job freed) when no thread could start.
  bool spawn(std::unique_ptr<DRIVE_JOB>& job);
  // A job for a worker, which takes the packet; null (after the "Memory Error" box) when there is no memory for it.
  std::unique_ptr<DRIVE_JOB> new_job(const KestRCall& call, uint8_t command, std::unique_ptr<IOCTL_PACKET>& packet);
  JOB_BYTES& bytes_of(int adapter, uint32_t channel, uint32_t target);

  const AdapterPorts& ports_;
  ConsoleHooks& hooks_;
  std::array<std::array<JOB_BYTES, JOB_DEVICES>, MAX_ADAPTERS> jobs_;
  std::atomic<uint8_t> jobs_finished_{0};
  std::chrono::milliseconds exit_wait_;
  std::shared_ptr<WORKERS> workers_ = std::make_shared<WORKERS>();
};

}  // namespace kest::console
