// The bottom of the console's driver command layer: the adapters of the local machine and the one way a packet goes
// to them. KR_Init finds the adapters (ports "\\.\scsi0:", "\\.\scsi1:", ... until the first that does not open, at
// most 12 kept, each probed for its kind: Enquiry3 answered means 40-LD, else the enquiry answered means 8-LD, else
// the port costs no index); the ports stay open until the next discovery, reset() or the object's end.
//
// send_ioctl fills header and MAILBOX of a packet whose data area the caller has prepared and sends it: up to 10
// attempts, a failed driver call retried at once, an adapter that leaves the status at 0xAA retried at once three times
// and then after 100 ms waits. Channel and target (p1, p2) are folded for a 40-LD adapter; a pair that cannot be
// folded, or a packet shorter than 36 + n bytes, answers 255 without a driver call.
//
// Discovery and reset belong to the GUI thread and run while no drive job does; send_ioctl and the lookups may be
// called from drive-job workers as well.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "platform/win32/handle.h"
#include "protocol/opcodes.h"
#include "protocol/packet.h"

namespace kest::console {

class ConsoleHooks;

inline constexpr int MAX_ADAPTERS = 12;

class AdapterPorts {
 public:
  explicit AdapterPorts(ConsoleHooks& hooks);
  ~AdapterPorts();
  AdapterPorts(const AdapterPorts&) = delete;
  AdapterPorts& operator=(const AdapterPorts&) = delete;

  // Opens and probes the ports (closing those of an earlier discovery); returns the number of adapters kept.
  uint8_t KR_Init();
  // Closes every port; no adapter until the next discovery.
  void reset();

  // Sends `command` in `packet` on `port` with the retries above; `adapter` is the index whose kind decides the
  // folding, or -1 for the adapter whose open port `port` is. Returns the MAILBOX status byte, or 255.
  uint8_t send_ioctl(HANDLE port, const ADAPTER_COMMAND& command, std::span<uint8_t> packet, int adapter) const;
  // The same on the adapters' kinds `kinds` (MAX_ADAPTERS of them) instead of the object's, for adapter index
  // `adapter` (0-11): what a drive-job worker sends with, which touches no AdapterPorts while its drive works.
  static uint8_t send_ioctl(HANDLE port, const ADAPTER_COMMAND& command, std::span<uint8_t> packet, int adapter,
                            std::span<const ADAPTER_KIND> kinds);
  // The same on the adapter's own open port.
  uint8_t send(int adapter, const ADAPTER_COMMAND& command, IOCTL_PACKET& packet) const;

  uint8_t adapter_count() const { return adapter_count_; }
  // Kinds of all twelve indexes (8-LD where no adapter was found).
  std::span<const ADAPTER_KIND> kinds() const { return adapter_kinds_; }
  ADAPTER_KIND kind(int adapter) const { return adapter_kinds_[static_cast<size_t>(adapter)]; }
  HANDLE port(int adapter) const { return port_handles_[static_cast<size_t>(adapter)]; }
  const std::string& port_name(int adapter) const { return port_names_[static_cast<size_t>(adapter)]; }
  // The adapter index 0-11 whose open port is `port`, else -1.
  int adapter_of_handle(HANDLE port) const;

 private:
  ConsoleHooks& hooks_;
  uint8_t adapter_count_ = 0;
  std::array<HANDLE, MAX_ADAPTERS> port_handles_{};
  std::array<std::string, MAX_ADAPTERS> port_names_{};
  std::array<ADAPTER_KIND, MAX_ADAPTERS> adapter_kinds_{};
};

}  // namespace kest::console
