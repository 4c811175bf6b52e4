/*
 * Finds the adapters and sends command packets to them. Discovery fills parallel tables of port,
 * name and kind under one index, and sending ends in the static send_ioctl, which takes the port
 * and the kinds as arguments and touches no object state. The kind found by discovery decides
 * there how channel and target are packed. The index counts kept adapters, so it differs from the
 * port number once a port has been skipped.
 */
#include "raidgui/adapter/ports.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/driver/driver.h"
#include "platform/win32/clock.h"
#include "raidgui/adapter/console_hooks.h"

namespace kest::console {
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

// An empty table entry is null, while CreateFileA reports failure as INVALID_HANDLE_VALUE; both
// count as closed.
bool is_open(HANDLE h) {
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

AdapterPorts::AdapterPorts(ConsoleHooks& hooks) : hooks_(hooks) {
  adapter_kinds_.fill(ADAPTER_KIND::LD8);
}

AdapterPorts::~AdapterPorts() {
  reset();
}

void AdapterPorts::reset() {
  for (HANDLE& h : port_handles_) {
    if (h) CloseHandle(h);
    h = nullptr;
  }
  for (std::string& name : port_names_) name.clear();
  adapter_kinds_.fill(ADAPTER_KIND::LD8);
  adapter_count_ = 0;
}

uint8_t AdapterPorts::KR_Init() {
  reset();
  std::vector<uint8_t> probe;
  try {
    probe.resize(KIOCTL_INFO_SIZE + kEnquiry3Length);
  } catch (const std::bad_alloc&) {
    hooks_.message_box("Memory Error");
    return 0;
  }
  int kept = 0;
  for (int n = 0; kept < MAX_ADAPTERS; ++n) {
    const std::string name = driver::port_name(n);
    HANDLE port = open_port(name.c_str());
    if (!is_open(port)) break;
    const size_t i = static_cast<size_t>(kept);
    port_handles_[i] = port;
    std::fill(probe.begin(), probe.end(), uint8_t{0});
    // This index still has kind LD8 here, from reset() or from a skipped port, so the 40-LD range
    // check in send_ioctl does not apply to the probe.
    if (send_ioctl(port, {OP_EXTENDED, {EXT_ENQUIRY3, EXT_ENQUIRY3_FULL}, kEnquiry3Length}, probe, kept) ==
        KR_SUCCESS) {
      adapter_kinds_[i] = ADAPTER_KIND::LD40;
    } else {
      adapter_kinds_[i] = ADAPTER_KIND::LD8;
      std::fill(probe.begin(), probe.end(), uint8_t{0});
      if (send_ioctl(port, {OP_ENQUIRY, {}, kEnquiryLength}, probe, kept) != KR_SUCCESS) {
        // kept does not advance, so the next port reuses this index: if port 0 answers and port 1
        // does not, port 2 becomes adapter 1. Clearing the entry keeps reset() from closing the
        // handle again.
        port_handles_[i] = nullptr;
        CloseHandle(port);
        continue;  // a port that answers neither probe costs no adapter index
      }
    }
    port_names_[i] = name;
    ++kept;
  }
  adapter_count_ = static_cast<uint8_t>(kept);
  return adapter_count_;
}

uint8_t AdapterPorts::send_ioctl(HANDLE port, const ADAPTER_COMMAND& command, std::span<uint8_t> packet,
                                 int adapter) const {
  return send_ioctl(port, command, packet, adapter >= 0 ? adapter : adapter_of_handle(port), kinds());
}

uint8_t AdapterPorts::send_ioctl(HANDLE port, const ADAPTER_COMMAND& command, std::span<uint8_t> packet, int adapter,
                                 std::span<const ADAPTER_KIND> kinds) {
  const uint32_t n = command.data_length;
  // The header size is tested first because the unsigned subtraction would wrap for a shorter
  // packet.
  if (packet.size() < KIOCTL_INFO_SIZE || packet.size() - KIOCTL_INFO_SIZE < n) return KR_HOST_FAILURE;
  uint32_t ch = command.params[0], tgt = command.params[1];
  // Channel 15 with target 15 gives 255 and passes; channel 16 with target 0 gives 256 and is
  // refused.
  if (adapter >= 0 && adapter < MAX_ADAPTERS && static_cast<size_t>(adapter) < kinds.size() &&
      kinds[static_cast<size_t>(adapter)] == ADAPTER_KIND::LD40 && is_folded_opcode(command.opcode) &&
      ch * 16 + tgt > 0xFF)
    return KR_HOST_FAILURE;  // no row of the adapter: nothing to fold it into
  pack_target(adapter, kinds, command.opcode, ch, tgt);
  ADAPTER_COMMAND folded = command;
  folded.params[0] = static_cast<uint8_t>(ch);
  folded.params[1] = static_cast<uint8_t>(tgt);

  const DWORD size = static_cast<DWORD>(KIOCTL_INFO_SIZE + n);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    write_packet_header(packet, folded, SRB_TIMEOUT_CONSOLE);
    DWORD returned = 0;
    if (!DeviceIoControl(port, IOCTL_SCSI_MINIPORT, packet.data(), size, packet.data(), size, &returned, nullptr))
      continue;
    const uint8_t status = packet[SRB_HEADER_LENGTH + 1];  // the MAILBOX status
    if (status != MAILBOX_STATUS_PRESET) return status;
    // Attempts 0 to 2 go on at once and attempts 3 to 9 wait, so an adapter silent through all ten
    // costs at least about 700 ms.
    if (attempt >= kSilentRetriesAtOnce) Sleep(kSilentWaitMs);
  }
  return KR_HOST_FAILURE;
}

uint8_t AdapterPorts::send(int adapter, const ADAPTER_COMMAND& command, IOCTL_PACKET& packet) const {
  return send_ioctl(port(adapter), command, packet.bytes(), adapter);
}

int AdapterPorts::adapter_of_handle(HANDLE port) const {
  // Without this test a null handle would match the first empty table entry.
  if (!is_open(port)) return -1;
  for (int i = 0; i < MAX_ADAPTERS; ++i)
    if (port_handles_[static_cast<size_t>(i)] == port) return i;
  return -1;
}

}  // namespace kest::console
