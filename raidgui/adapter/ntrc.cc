#include "raidgui/adapter/ntrc.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "platform/driver/driver.h"
#include "platform/win32/clock.h"
#include "protocol/byte_order.h"
#include "protocol/packet.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/drive_jobs.h"
#include "raidgui/adapter/local_server.h"

namespace kest::console {

void JOB_BYTES::reset() {
  job_status.store(JOB_NONE);
  job_slot.store(JOB_NONE);
  job_progress.store(PROGRESS_NONE);
  job_cancel.store(0);
}

DRIVER_LAYER::DRIVER_LAYER() {
  adapter_kinds.fill(ADAPTER_KIND::LD8);
}

DRIVER_LAYER& ntrc() {
  static DRIVER_LAYER layer;
  return layer;
}

namespace {

constexpr uint32_t kEnquiry3Length = 761;
constexpr uint32_t kEnquiryLength = 152;
constexpr int kAttempts = 10;
constexpr int kSilentRetriesAtOnce = 3;
constexpr DWORD kSilentWaitMs = 100;

HANDLE open_port(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

bool is_open(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

std::span<const ADAPTER_KIND> kinds() {
  return ntrc().adapter_kinds;
}

}  // namespace

uint8_t KR_Init() {
  DRIVER_LAYER& d = ntrc();
  d.adapter_count = 0;
  for (auto& adapter : d.jobs)
    for (auto& job : adapter) job.reset();
  d.jobs_finished.store(0);
  for (HANDLE& h : d.port_handles) {
    if (h) CloseHandle(h);  // ports of an earlier discovery
    h = nullptr;
  }
  d.adapter_kinds.fill(ADAPTER_KIND::LD8);
  d.first_use = false;

  std::vector<uint8_t> probe;
  try {
    probe.resize(KIOCTL_INFO_SIZE + kEnquiry3Length);
  } catch (const std::bad_alloc&) {
    message_box("Memory Error");
    return 0;
  }
  int kept = 0;
  for (int n = 0; kept < MAX_ADAPTERS; ++n) {
    char name[20];
    std::snprintf(name, sizeof name, "\\\\.\\scsi%d:", n);
    HANDLE port = open_port(name);
    if (!is_open(port)) break;
    const size_t i = static_cast<size_t>(kept);
    d.port_handles[i] = port;
    std::fill(probe.begin(), probe.end(), uint8_t{0});
    if (send_ioctl(port, OP_EXTENDED, EXT_ENQUIRY3, EXT_ENQUIRY3_FULL, 0, 0, 0, 0, kEnquiry3Length, probe, kept) ==
        KR_SUCCESS) {
      d.adapter_kinds[i] = ADAPTER_KIND::LD40;
    } else {
      d.adapter_kinds[i] = ADAPTER_KIND::LD8;
      std::fill(probe.begin(), probe.end(), uint8_t{0});
      if (send_ioctl(port, OP_ENQUIRY, 0, 0, 0, 0, 0, 0, kEnquiryLength, probe, kept) != KR_SUCCESS) {
        d.port_handles[i] = nullptr;
        CloseHandle(port);
        continue;  // a port that answers neither probe costs no adapter index
      }
    }
    std::copy_n(name, sizeof name, d.port_names[i].begin());
    ++kept;
  }
  d.adapter_count = static_cast<uint8_t>(kept);
  return d.adapter_count;
}

uint8_t send_ioctl(HANDLE port, uint8_t opcode, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t p6,
                   uint32_t n, std::span<uint8_t> packet, int adapter) {
  if (packet.size() < KIOCTL_INFO_SIZE || packet.size() - KIOCTL_INFO_SIZE < n) return KR_HOST_FAILURE;
  const int index = adapter >= 0 ? adapter : adapter_of_handle(port);
  uint32_t ch = p1, tgt = p2;
  if (index >= 0 && index < MAX_ADAPTERS && ntrc().kind(index) == ADAPTER_KIND::LD40 && is_folded_opcode(opcode) &&
      ch * 16 + tgt > 0xFF)
    return KR_HOST_FAILURE;  // no row of the adapter: nothing to fold it into
  pack_target(index, kinds(), opcode, ch, tgt);

  const DWORD size = static_cast<DWORD>(KIOCTL_INFO_SIZE + n);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    wire::put_le32(&packet[0], static_cast<uint32_t>(SRB_HEADER_LENGTH));
    wire::put_le32(&packet[12], SRB_TIMEOUT_CONSOLE);
    wire::put_le32(&packet[24], n + 8);
    const uint8_t mailbox[8] = {
        opcode, MAILBOX_STATUS_PRESET, static_cast<uint8_t>(ch), static_cast<uint8_t>(tgt), p3, p4, p5, p6};
    std::copy_n(mailbox, 8, &packet[28]);
    DWORD returned = 0;
    if (!DeviceIoControl(port, IOCTL_SCSI_MINIPORT, packet.data(), size, packet.data(), size, &returned, nullptr))
      continue;
    const uint8_t status = packet[29];
    if (status != MAILBOX_STATUS_PRESET) return status;
    if (attempt >= kSilentRetriesAtOnce) Sleep(kSilentWaitMs);
  }
  return KR_HOST_FAILURE;
}

int adapter_of_handle(HANDLE port) {
  const DRIVER_LAYER& d = ntrc();
  if (!is_open(port)) return -1;
  for (int i = 0; i < MAX_ADAPTERS; ++i)
    if (d.port_handles[static_cast<size_t>(i)] == port) return i;
  return -1;
}

void close_full_access_handle() {
  DRIVER_LAYER& d = ntrc();
  if (d.full_access_handle) {
    CloseHandle(d.full_access_handle);
    d.full_access_handle = nullptr;
  }
}

uint32_t exec_cmd(uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t /*transfer_length*/, uint32_t& length,
                  std::span<uint8_t> buffer) {
  DRIVER_LAYER& d = ntrc();
  if (d.first_use) {
    KR_Init();
    d.first_use = false;
  }
  const uint8_t opcode = static_cast<uint8_t>(code);
  const uint8_t adapter = static_cast<uint8_t>(code >> 8);
  auto refuse = [&length]() {
    length = 0;
    return KR_HOST_FAILURE;
  };
  if (length > buffer.size()) return refuse();

  if (opcode == LOCAL_IS_DYNAMIC_DISK || opcode == LOCAL_DISK_MAP) {
    std::vector<uint8_t> reply;
    const bool ok = opcode == LOCAL_IS_DYNAMIC_DISK ? is_dynamic_disk(reply, p1) : map_windows_disks(reply, p1, p2);
    if (!ok || reply.size() > buffer.size()) return refuse();
    std::copy(reply.begin(), reply.end(), buffer.begin());
    length = static_cast<uint32_t>(reply.size());
    return KR_SUCCESS;
  }

  const bool poll = opcode == SRV_NOTIFY_POLL;
  if (!poll && !is_valid_opcode(opcode)) return refuse();
  // Two answers change the server's state as they are made (a session is opened, a change is taken as reported):
  // a buffer that could not take them is refused before anything happens.
  if ((poll && buffer.size() < NOTIFY_REPLY::kSize) || (opcode == SRV_OPEN_SESSION && p1 == 1 && buffer.size() < 4))
    return refuse();
  const uint32_t selector =
      (opcode == OP_LD_BIT_MASK || opcode == OP_START_RECONSTRUCT || opcode == SRV_DISK_CONFIG) ? adapter : p1;
  const uint32_t data_length = poll ? NOTIFY_REPLY::kSize : DataLen(opcode, selector, kinds());
  if (length > data_length + KIOCTL_INFO_SIZE) return refuse();

  const bool passthru = is_passthru_opcode(opcode) != 0;
  const size_t offset = passthru ? PASSTHRU_DATA_OFFSET : KIOCTL_INFO_SIZE;
  std::unique_ptr<IOCTL_PACKET> packet;
  try {
    packet = std::make_unique<IOCTL_PACKET>((passthru ? PASSTHRU_BLOCK_SIZE : 0) + std::max(data_length, length));
  } catch (const std::bad_alloc&) {
    message_box("Memory Error");
    return KR_HOST_FAILURE;
  }
  const int direction = poll ? DIR_IN : DirectionForCmd(opcode, p1);
  if (direction == DIR_OUT || direction == DIR_BOTH)
    std::copy_n(buffer.begin(), length, packet->bytes().begin() + static_cast<std::ptrdiff_t>(offset));

  uint32_t status = local_dispatch(code, p1, p2, p3, length, packet);
  if (status >= KR_FAILURE) length = 0;
  if ((direction == DIR_IN || direction == DIR_BOTH) && length > 0) {
    // A worker that took the packet leaves nothing to copy; a reply larger than the buffer is not cut short.
    if (!packet || length > buffer.size() || offset + length > packet->size()) return refuse();
    std::copy_n(packet->bytes().begin() + static_cast<std::ptrdiff_t>(offset), length, buffer.begin());
  }
  return status;
}

void ntrc_reset() {
  wait_for_drive_jobs();
  end_local_sessions();
  DRIVER_LAYER& d = ntrc();
  close_full_access_handle();
  for (HANDLE& h : d.port_handles) {
    if (h) CloseHandle(h);
    h = nullptr;
  }
  for (auto& name : d.port_names) name.fill(0);
  d.adapter_kinds.fill(ADAPTER_KIND::LD8);
  for (auto& adapter : d.jobs)
    for (auto& job : adapter) job.reset();
  d.jobs_finished.store(0);
  d.adapter_count = 0;
  d.first_use = true;
}

}  // namespace kest::console
