// Long drive jobs on worker threads: format and the three tape commands (each on a port of its own, reporting its end
// through the job bytes and the notify poll), and the drive diagnostic (on the adapter's shared port, reporting
// through its progress byte; started, watched and aborted by the server commands 0xC8, 0xC9 and 0xCA).
//
// The diagnostic writes and reads back 4,096 groups of 8 blocks (LBA 0 to 32,767): it destroys the data on the
// drive, so the console must only offer it where that is wanted. Its transfers use the folded address (channel 0,
// target channel * 16 + target) on a 40-LD adapter, like every other pass-through block there.
//
// Workers never show a box; they report a failure through report_worker_error (console_hooks.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "protocol/packet.h"

namespace kest::console {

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
};

// Starts a device job (format or tape) whose block `packet` holds: 0 at once, or 255 when no worker could start
// ("Memory Error" / "Thread Error" boxes). The worker takes the packet.
uint32_t start_drive_job(int adapter, uint8_t opcode, uint8_t channel, uint8_t target, uint8_t slot,
                         std::unique_ptr<IOCTL_PACKET>& packet);

// The worker body (device job or diagnostic); returns 0.
int diag_thread(std::unique_ptr<DRIVE_JOB> job);

// 0xC8: starts a diagnostic of (channel, target) in block order `order`; 255 for a bad address, while one runs on the
// drive, or when its capacity cannot be read. The worker takes the packet.
uint32_t diag_start(int adapter, uint8_t slot, uint32_t channel, uint32_t target, uint32_t order, uint32_t& length,
                    std::unique_ptr<IOCTL_PACKET>& packet);
// 0xC9: the per cent done in reply byte 0 (length 1); 255 when no diagnostic ran or it failed.
uint32_t diag_progress(int adapter, uint32_t channel, uint32_t target, uint32_t& length, std::span<uint8_t> reply);
// 0xCA: asks the running diagnostic to stop; 255 when none runs.
uint32_t diag_abort(int adapter, uint32_t channel, uint32_t target, uint32_t& length);

// Blocks until no worker runs (tests, and the layer's reset).
void wait_for_drive_jobs();
// Number of workers running now.
int running_drive_jobs();

}  // namespace kest::console
