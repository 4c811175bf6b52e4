// The command front: every adapter command of the monitor passes through here. A request (opcode, sub-opcode, two
// parameters, a data buffer) is recorded in one of eight message slots, mapped onto one command of the driver
// command layer for the adapter the monitor is working on, and its status stored in the slot. The monitor clears
// the slots before each request, so exactly one command is in flight and each call returns when it has completed.
//
// Device requests use the pseudo-opcodes 240 (INQUIRY with error counts), 245 and 246 (enclosure pages 0 and 1) with
// the sub-opcode channel * 16 + target. A request outside the mapping completes with status 240.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "kestserv/events.h"
#include "kestserv/ntrc.h"
#include "platform/win32/thread_annotations.h"
#include "protocol/opcodes.h"

namespace kest::serv {

inline constexpr int REQ_DEVICE_INQUIRY = 240;
inline constexpr int REQ_ENCLOSURE_CONFIG = 245;
inline constexpr int REQ_ENCLOSURE_STATUS = 246;
inline constexpr uint16_t STATUS_NOT_SENT = 240;

// The one command of the driver command layer that a request of the monitor maps onto, or why it is not sent: a
// request outside the mapping is reported ("not fired.1", or "Not fired.2" for an unknown 0xA1 sub-opcode); 0xB2 with
// a sub-opcode other than 0 is silently not sent. Either way the request completes with STATUS_NOT_SENT.
struct FrontRoute {
  enum class Refusal : uint8_t { none, silent, not_fired_1, not_fired_2 };
  uint8_t command = 0;
  uint32_t p1 = 0, p2 = 0;
  Refusal refusal = Refusal::none;
};
FrontRoute route_request(int opcode, int sub_opcode, uint32_t p1);

struct MESG_SLOT {
  int32_t opcode = 0;
  int32_t sub_opcode = 0;
  bool has_callback = false;  // completion by adpcallback
  std::span<uint8_t> data;
  uint32_t p1 = 0;
  uint32_t p2 = 0;
  int16_t status = -1;
  uint8_t in_use = 0;
  uint8_t done = 0;
};

// The adapter the monitor is working on and the kinds it recorded; every request goes to current_adapter.
struct FrontTarget {
  uint8_t current_adapter = 0;
  std::array<ADAPTER_KIND, kMaxAdapters> kind{};
};

class CommandFront {
 public:
  CommandFront(CommandLayer& layer, EventSink& log, const FrontTarget& target)
      : layer_(layer), log_(log), target_(target) {}

  // mesg_clear, issuecmd, mesg_wait; the status of slot 0 (0 success).
  uint16_t issuecmd_wait(int opcode, int sub_opcode, int p1, int p2, std::span<uint8_t> data) EXCLUDES(lock_);
  // The same for a caller that holds the lock over a run of requests (the error-count sweep sends one per drive,
  // and a lock taken and let go for each costs more than the rest of the front's work).
  uint16_t issuecmd_wait_held(int opcode, int sub_opcode, int p1, int p2, std::span<uint8_t> data) REQUIRES(lock_);
  // issuecmd_wait into a packet's data area, read there in place when the packet fits the command's whole reply
  // (CommandLayer::exec_whole); after a failure the area holds what the command left, not what it held before.
  uint16_t issuecmd_wait(int opcode, int sub_opcode, int p1, int p2, std::unique_ptr<IOCTL_PACKET>& packet)
      EXCLUDES(lock_);
  kest::win32::Mutex& lock() RETURN_CAPABILITY(lock_) { return lock_; }
  // The device's media and other error counts into buffer[0] and buffer[1]; 0, or -1 on failure.
  int get_error_count(int channel, int target, std::span<uint8_t> buffer) REQUIRES(lock_);
  // The adapter count, 0 when the query fails.
  int query_adapter_count();

  void mesg_clear() EXCLUDES(lock_);
  void issuecmd(int opcode, int sub_opcode, std::span<uint8_t> data, uint32_t p1, uint32_t p2) EXCLUDES(lock_);
  void mesg_wait() EXCLUDES(lock_);
  MESG_SLOT slot(int i) const EXCLUDES(lock_);

 private:
  void clear_locked() REQUIRES(lock_);
  // The body of both forms of issuecmd_wait. The data come first, so that they travel in registers: an argument
  // passed on the stack is copied on whole, read back wider than it was stored, and that waits on every command.
  uint16_t wait_locked(std::span<uint8_t> data, int opcode, int sub_opcode, int p1, int p2,
                       std::unique_ptr<IOCTL_PACKET>* in_place) REQUIRES(lock_);
  // `in_place`, when given, is the packet whose data area `data` is (issuecmd_wait's packet form).
  void issue_locked(int opcode, int sub_opcode, std::span<uint8_t> data, uint32_t p1, uint32_t p2,
                    std::unique_ptr<IOCTL_PACKET>* in_place = nullptr) REQUIRES(lock_);
  // Runs under the lock from start to end, the driver call included, so a waiter never sees a half-filled slot.
  void submit(int opcode, int sub_opcode, std::span<uint8_t> data, uint32_t p1, uint32_t p2,
              std::unique_ptr<IOCTL_PACKET>* in_place) REQUIRES(lock_);
  // Sends a routed command to the current adapter, its length from the service's command table; the status.
  int exec(const FrontRoute& route, std::span<uint8_t> data, std::unique_ptr<IOCTL_PACKET>* in_place);
  void adpcallback(int status, int opcode, int sub_opcode) REQUIRES(lock_);

  CommandLayer& layer_;
  EventSink& log_;
  const FrontTarget& target_;
  mutable kest::win32::Mutex lock_;
  std::array<MESG_SLOT, 8> slots_ GUARDED_BY(lock_){};
};

}  // namespace kest::serv
