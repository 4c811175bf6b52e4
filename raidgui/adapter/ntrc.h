// The driver command layer: the console's road to the adapters of the local machine. It finds the adapters once
// (KR_Init: ports "\\.\scsi0:", "\\.\scsi1:", ... until the first that does not open, at most 12 kept, each probed
// for its kind), keeps one open port per adapter, and runs one KestRCall at a time (exec_cmd): the opcode is checked
// against the command table, a packet of the right size is built, the caller's data goes in and the reply comes out
// by the command's direction, and the local answering of the server command set (local_server.h) turns it into
// adapter commands sent through send_ioctl.
//
// exec_cmd takes the caller's buffer with its real capacity. The in/out length says how many bytes to send and comes
// back as the number of reply bytes placed in the buffer. A length beyond the buffer or beyond the command's data
// length (+ 36), and a reply that would not fit the buffer, answer 255 with length 0 and leave the buffer as it was;
// every other refusal also sets the length to 0.
//
// The job bytes are shared with the drive-job worker threads: workers store a finished job's slot and status, then
// raise jobs_finished; the GUI thread reads and resets them. All are atomics. Everything else belongs to the GUI
// thread (exec_cmd is called from it, one call at a time).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "platform/win32/handle.h"
#include "protocol/opcodes.h"

namespace kest::console {

inline constexpr int MAX_ADAPTERS = 12;
inline constexpr int JOB_DEVICES = 64;  // channel * 16 + target, channels 0-3
inline constexpr uint8_t JOB_NONE = 0x99;
inline constexpr uint8_t PROGRESS_NONE = 0xFF;

// The job bytes of one device (channel * 16 + target).
struct JOB_BYTES {
  std::atomic<uint8_t> job_status{JOB_NONE};         // status of a finished asynchronous job
  std::atomic<uint8_t> job_slot{JOB_NONE};           // the request-queue slot that waits for it
  std::atomic<uint8_t> job_progress{PROGRESS_NONE};  // per cent done of a drive diagnostic
  std::atomic<uint8_t> job_cancel{0};                // 1: the user asked to abort the diagnostic
  void reset();
};

struct DRIVER_LAYER {
  bool first_use = true;
  uint8_t adapter_count = 0;
  std::array<HANDLE, MAX_ADAPTERS> port_handles{};
  std::array<std::array<char, 20>, MAX_ADAPTERS> port_names{};
  std::array<ADAPTER_KIND, MAX_ADAPTERS> adapter_kinds{};
  std::array<std::array<JOB_BYTES, JOB_DEVICES>, MAX_ADAPTERS> jobs;
  std::atomic<uint8_t> jobs_finished{0};
  // The named semaphore RAID_ALL_ACCESS while the local full-access session exists. Whoever closes it closes it only
  // when it is not null and then sets it to null.
  HANDLE full_access_handle = nullptr;

  DRIVER_LAYER();
  JOB_BYTES& job(int adapter, int device) { return jobs[static_cast<size_t>(adapter)][static_cast<size_t>(device)]; }
  ADAPTER_KIND kind(int adapter) const { return adapter_kinds[static_cast<size_t>(adapter)]; }
};

// The layer's one instance.
DRIVER_LAYER& ntrc();

// Opens and probes the ports; returns the number of adapters kept.
uint8_t KR_Init();

// One KestRCall of the local machine. The transfer length is the caller's own statement and is not used here;
// `buffer` is the caller's buffer with its real capacity.
uint32_t exec_cmd(uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t transfer_length, uint32_t& length,
                  std::span<uint8_t> buffer);

// Fills header and MAILBOX of `packet` (whose data area the caller has prepared) for a command with n data bytes
// and sends it to `port`: up to 10 attempts, a failed driver call retried at once, an adapter that leaves the status
// at 0xAA retried at once three times and then after 100 ms waits. Channel and target are folded for a 40-LD adapter
// (the given index, or the adapter of `port` when -1); a pair that cannot be folded, or a packet shorter than 36 + n
// bytes, answers 255 without a driver call. Returns the status byte, or 255.
uint8_t send_ioctl(HANDLE port, uint8_t opcode, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t p6,
                   uint32_t n, std::span<uint8_t> packet, int adapter);

// The adapter index 0-11 whose open port is `port`, else -1.
int adapter_of_handle(HANDLE port);

// Closes the full-access guard when it is held.
void close_full_access_handle();

// Back to the state at program start: waits for running drive-job workers, ends every local session, closes every
// port and the guard, and lets the next exec_cmd probe again. For tests and for a console that re-reads its
// adapters.
void ntrc_reset();

}  // namespace kest::console
