// The console's driver command layer: its road to the adapters of the local machine, and the local leg of the command
// router. DriverLayer owns the layer's objects, each depending only on those built before it (README.md):
// AdapterPorts (ports.h) discovery and send_ioctl; DriveJobs (drive_jobs.h) the workers and job bytes; PassThrough
// (passthru.h) the server commands to one drive; LocalServer (local_server.h) sessions, notify poll, enclosures and
// configuration parts. exec_cmd sits on top: it checks a KestRCall against the command table, builds the packet and
// copies data in and out. The ConsoleHooks are the caller's and outlive the layer.
//
// The ports are found on the first exec_cmd (KR_Init). exec_cmd takes the caller's buffer with its real capacity. The
// in/out length says how many bytes to send and comes back as the number of reply bytes placed in the buffer. A length
// beyond the buffer or beyond the command's data length (+ 36), and a reply that would not fit the buffer, answer 255
// with length 0 and leave the buffer as it was; every other refusal also sets the length to 0. The call's transfer
// length is the caller's own statement and is not used here.
//
// Everything runs on the GUI thread, one exec_cmd at a time, except the drive-job workers (drive_jobs.h). The object
// ends its sessions, asks running diagnostics to stop, waits for its workers (a format or tape job for a bounded time)
// and closes its ports when it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

#include "protocol/opcodes.h"
#include "raidgui/adapter/drive_jobs.h"
#include "raidgui/adapter/local_server.h"
#include "raidgui/adapter/passthru.h"
#include "raidgui/adapter/ports.h"

namespace kest::console {

class ConsoleHooks;

class DriverLayer {
 public:
  // `job_exit_wait`: how long the layer's end waits for a format or tape job still running (drive_jobs.h).
  explicit DriverLayer(ConsoleHooks& hooks, std::chrono::milliseconds job_exit_wait = DRIVE_JOB_EXIT_WAIT);
  DriverLayer(const DriverLayer&) = delete;
  DriverLayer& operator=(const DriverLayer&) = delete;

  // One KestRCall of the local machine into the caller's buffer; returns the status (0, an adapter or server status,
  // or 255).
  uint32_t exec_cmd(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer);

  // Opens and probes the ports and clears the job bytes; returns the number of adapters kept. Done by the first
  // exec_cmd.
  uint8_t KR_Init();
  // Back to the state at the start: waits for running drive-job workers, ends every local session, closes every port
  // and the full-access guard, and lets the next exec_cmd probe again (a console that re-reads its adapters).
  void reset();

  const AdapterPorts& ports() const { return ports_; }
  DriveJobs& jobs() { return jobs_; }
  LocalServer& server() { return server_; }
  const LocalServer& server() const { return server_; }
  ConsoleHooks& hooks() { return hooks_; }

 private:
  ConsoleHooks& hooks_;
  AdapterPorts ports_;
  DriveJobs jobs_;
  PassThrough passthru_;
  LocalServer server_;
  bool first_use_ = true;
};

}  // namespace kest::console
