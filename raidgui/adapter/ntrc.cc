/*
 * Runs one local command from the caller's buffer through the server layer and back. exec_cmd
 * checks lengths and opcode, copies outgoing data into a fresh IOCTL_PACKET, lets LocalServer
 * dispatch it, and copies the reply out from the same offset. The first call probes the ports, and
 * reset() makes the next call do so again.
 */
#include "raidgui/adapter/ntrc.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "protocol/packet.h"
#include "raidgui/adapter/console_hooks.h"

namespace kest::console {

DriverLayer::DriverLayer(ConsoleHooks& hooks, std::chrono::milliseconds job_exit_wait)
    : hooks_(hooks),
      ports_(hooks),
      jobs_(ports_, hooks, job_exit_wait),
      passthru_(ports_, jobs_),
      server_(ports_, passthru_, jobs_, hooks) {}

uint8_t DriverLayer::KR_Init() {
  first_use_ = false;
  jobs_.reset_job_bytes();
  return ports_.KR_Init();
}

void DriverLayer::reset() {
  // Workers are waited for first because they are built on the ports, which are closed further
  // down; the sessions and the full-access handle also go before the ports.
  jobs_.wait_for_drive_jobs();
  server_.end_sessions();
  server_.close_full_access_handle();
  ports_.reset();
  jobs_.reset_job_bytes();
  first_use_ = true;
}

uint32_t DriverLayer::exec_cmd(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer) {
  if (first_use_) KR_Init();
  const uint8_t opcode = call.opcode();
  auto refuse = [&length]() {
    length = 0;
    return KR_HOST_FAILURE;
  };
  // Keeps the later copy of `length` outgoing bytes inside the caller's buffer.
  if (length > buffer.size()) return refuse();

  // These two are answered from a local vector, without a packet and ahead of the opcode check.
  if (opcode == LOCAL_IS_DYNAMIC_DISK || opcode == LOCAL_DISK_MAP) {
    std::vector<uint8_t> reply;
    const bool ok = opcode == LOCAL_IS_DYNAMIC_DISK ? server_.is_dynamic_disk(reply, call.p1)
                                                    : server_.map_windows_disks(reply, call.p1, call.p2);
    if (!ok || reply.size() > buffer.size()) return refuse();
    std::copy(reply.begin(), reply.end(), buffer.begin());
    length = static_cast<uint32_t>(reply.size());
    return KR_SUCCESS;
  }

  const bool poll = opcode == SRV_NOTIFY_POLL;
  if (!poll && !is_valid_opcode(opcode)) return refuse();
  // Two answers change the server's state as they are made (a session is opened, a change is taken as reported):
  // a buffer that could not take them is refused before anything happens.
  if ((poll && buffer.size() < NOTIFY_REPLY::kSize) ||
      (opcode == SRV_OPEN_SESSION && call.p1 == 1 && buffer.size() < 4))
    return refuse();
  // For these three opcodes the data length is looked up by adapter; for the others the first
  // parameter is the selector.
  const uint32_t selector = (opcode == OP_LD_BIT_MASK || opcode == OP_START_RECONSTRUCT || opcode == SRV_DISK_CONFIG)
                                ? call.adapter()
                                : call.p1;
  const uint32_t data_length = poll ? NOTIFY_REPLY::kSize : DataLen(opcode, selector, ports_.kinds());
  if (length > data_length + KIOCTL_INFO_SIZE) return refuse();

  const bool passthru = is_passthru_opcode(opcode) != 0;
  const size_t offset = passthru ? PASSTHRU_DATA_OFFSET : KIOCTL_INFO_SIZE;
  std::unique_ptr<IOCTL_PACKET> packet;
  try {
    // `length` may exceed data_length by up to KIOCTL_INFO_SIZE, so the larger of the two sizes
    // the packet.
    packet = std::make_unique<IOCTL_PACKET>((passthru ? PASSTHRU_BLOCK_SIZE : 0) + std::max(data_length, length));
  } catch (const std::bad_alloc&) {
    hooks_.message_box("Memory Error");
    return KR_HOST_FAILURE;
  }
  const int direction = poll ? DIR_IN : DirectionForCmd(opcode, call.p1);
  if (direction == DIR_OUT || direction == DIR_BOTH)
    std::copy_n(buffer.begin(), length, packet->bytes().begin() + static_cast<std::ptrdiff_t>(offset));

  // The packet goes by reference: a drive-job worker may take it over, leaving the pointer null.
  const uint32_t status = server_.local_dispatch(call, length, packet);
  // A failure status carries no reply data, whatever length the dispatcher left.
  if (status >= KR_FAILURE) length = 0;
  if ((direction == DIR_IN || direction == DIR_BOTH) && length > 0) {
    // A worker that took the packet leaves nothing to copy; a reply larger than the buffer is not cut short.
    if (!packet || length > buffer.size() || offset + length > packet->size()) return refuse();
    copy_bytes(buffer, std::span<const uint8_t>(packet->bytes()).subspan(offset, length));
  }
  return status;
}

}  // namespace kest::console
