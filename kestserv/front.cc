/*
 * Carries the monitor's commands to the adapter layer and keeps their results in a small set of
 * slots. A command takes a free slot, is translated by route_of into the layer's command and
 * parameters, runs inside submit, and is completed by adpcallback, which stores its status. The
 * waiting forms do all this under one hold of lock_ and return the status; issuecmd leaves it in
 * the slot, to be followed by mesg_wait and slot. Functions ending in _locked or _held expect the
 * caller to hold the lock already.
 */
#include "kestserv/front.h"

#include <cstdio>

#include "kestserv/text.h"
#include "platform/win32/clock.h"

namespace kest::serv {

uint16_t CommandFront::issuecmd_wait(int opcode, int sub_opcode, int p1, int p2, std::span<uint8_t> data) {
  // The monitor's form: one command at a time, completed inside submit, so the clear, the issue and the wait
  // go under one hold of the lock (nothing can be outstanding when the issue returns).
  kest::win32::MutexLock lock(lock_);
  return wait_locked(data, opcode, sub_opcode, p1, p2, nullptr);
}

// Takes no lock, so that a caller can keep lock_ across several commands.
uint16_t CommandFront::issuecmd_wait_held(int opcode, int sub_opcode, int p1, int p2, std::span<uint8_t> data) {
  return wait_locked(data, opcode, sub_opcode, p1, p2, nullptr);
}

// Passes the packet itself down to exec, so the layer can work on it in place instead of on a
// separate buffer. A null packet gives an empty data span.
uint16_t CommandFront::issuecmd_wait(int opcode, int sub_opcode, int p1, int p2,
                                     std::unique_ptr<IOCTL_PACKET>& packet) {
  kest::win32::MutexLock lock(lock_);
  return wait_locked(packet ? packet->data() : std::span<uint8_t>{}, opcode, sub_opcode, p1, p2, &packet);
}

uint16_t CommandFront::wait_locked(std::span<uint8_t> data, int opcode, int sub_opcode, int p1, int p2,
                                   std::unique_ptr<IOCTL_PACKET>* in_place) {
  // Frees the slots first, which guarantees that the command lands in slot 0, where its status is
  // read below. Results left by earlier issuecmd calls are given up here.
  clear_locked();
  issue_locked(opcode & 0xFF, sub_opcode & 0xFF, data, static_cast<uint32_t>(p1 & 0xFF),
               static_cast<uint32_t>(p2 & 0xFF), in_place);
  // Zero means success to the callers. A negative status becomes a large positive one: -1 returns
  // as 65535.
  return static_cast<uint16_t>(slots_[0].status);
}

// Call with lock_ held. Channel and target travel as one number, which route_of splits again.
int CommandFront::get_error_count(int channel, int target, std::span<uint8_t> buffer) {
  return issuecmd_wait_held(OP_ERROR_COUNTS, channel * 16 + target, 0, 0, buffer) == 0 ? 0 : -1;
}

// A failed query counts as no adapters.
int CommandFront::query_adapter_count() {
  std::array<uint8_t, 4> count{};
  return issuecmd_wait(SRV_ADAPTER_COUNT, 0, 0, 0, count) == 0 ? count[0] : 0;
}

// Returns a copy made under the lock, so a later command that reuses the slot does not change what
// the caller holds.
MESG_SLOT CommandFront::slot(int i) const {
  kest::win32::MutexLock lock(lock_);
  return slots_[static_cast<size_t>(i)];
}

void CommandFront::mesg_clear() {
  kest::win32::MutexLock lock(lock_);
  clear_locked();
}

// Drops only the two flags; the other fields keep their old values until issue_locked fills the
// slot again.
void CommandFront::clear_locked() {
  for (auto& s : slots_) s.in_use = 0, s.done = 0;
}

// Does not clear, so successive calls fill successive slots until mesg_clear or a waiting form
// frees them.
void CommandFront::issuecmd(int opcode, int sub_opcode, std::span<uint8_t> data, uint32_t p1, uint32_t p2) {
  kest::win32::MutexLock lock(lock_);
  issue_locked(opcode, sub_opcode, data, p1, p2);
}

void CommandFront::issue_locked(int opcode, int sub_opcode, std::span<uint8_t> data, uint32_t p1, uint32_t p2,
                                std::unique_ptr<IOCTL_PACKET>* in_place) {
  for (auto& s : slots_) {
    if (s.in_use) continue;
    // Field by field: a whole slot built apart and then copied in is read back wide before its narrow stores
    // have landed, and the processor waits for them on every command.
    s.opcode = opcode, s.sub_opcode = sub_opcode, s.has_callback = true, s.data = data;
    // in_use must be 1 and done 0 before submit runs, because adpcallback looks for exactly that
    // pair to find the slot.
    s.p1 = p1, s.p2 = p2, s.status = -1, s.in_use = 1, s.done = 0;
    submit(opcode, sub_opcode, data, p1, p2, in_place);
    return;
  }
  // Reached when no slot is free; the command is not sent.
  log_.log_event(MSG_NO_MEMORY, " ", "mesg_issuecmd_errmsg");
  std::printf("\nmesg_issuecmd_errmsg");
  std::fflush(stdout);
}

void CommandFront::mesg_wait() {
  for (;;) {
    {
      kest::win32::MutexLock lock(lock_);
      bool outstanding = false;
      for (const auto& s : slots_) outstanding = outstanding || (s.in_use && !s.done);
      if (!outstanding) return;
    }
    // The lock is released during the pause, so other threads can issue and complete commands
    // between two polls.
    Sleep(100);
  }
}

namespace {

// route_request's body, inlined into submit: a route returned from a call comes back through memory, where reading
// its refusal byte waits for the stores of the whole route, once for every command.
[[gnu::always_inline]] inline FrontRoute route_of(int opcode, int sub_opcode, uint32_t p1) {
  const auto sub = static_cast<uint32_t>(sub_opcode);
  auto send = [](uint8_t command, uint32_t q1 = 0, uint32_t q2 = 0) { return FrontRoute{command, q1, q2}; };
  // Undoes the packing: 37 gives channel 2 and target 5.
  auto device = [&](uint8_t command) { return send(command, sub / 16, sub & 15); };  // channel * 16 + target
  switch (opcode) {
    case OP_ENQUIRY_LONG:
    case OP_READ_CONFIG4:
    case OP_BOARD_INFO:
    case OP_READ_CONFIG8:
    case OP_INITIATOR_ID:
    case SRV_ADAPTER_COUNT:
      // These take no parameters, so sub_opcode and p1 are dropped.
      return send(static_cast<uint8_t>(opcode));
    case OP_START_CHECK:
    case OP_CHECK_PROGRESS:
    case OP_ABORT_CHECK:
      return send(static_cast<uint8_t>(opcode), sub);  // the logical drive
    case OP_DEVICE_LOG:
    case OP_DEVICE_LOG_WIDE:
    case OP_ERROR_COUNTS:
      return device(static_cast<uint8_t>(opcode));
    case OP_FAIL_HISTORY:
    case OP_FAIL_HISTORY_WIDE:
      return send(static_cast<uint8_t>(opcode), p1);
    case OP_EXTENDED:
      switch (sub_opcode) {
        case EXT_READ_CONFIG40:
        case EXT_PRODUCT_INFO:
          return send(OP_EXTENDED, sub);
        case EXT_ENQUIRY3:
        case EXT_SET_CLOCK:
          return send(OP_EXTENDED, sub, p1);
      }
      // A refusal of its own, so the log tells an unknown extended sub-opcode from an unknown
      // opcode.
      return FrontRoute{.refusal = FrontRoute::Refusal::not_fired_2};
    case OP_EXTENDED_INFO:
      if (sub_opcode == INFO_BGI_BITMAP) return send(OP_EXTENDED_INFO, INFO_BGI_BITMAP);
      break;
    case OP_SENSE_LOG:
      if (sub_opcode == 0) return send(OP_SENSE_LOG);
      // Refused without an event, though the caller still sees STATUS_NOT_SENT.
      return FrontRoute{.refusal = FrontRoute::Refusal::silent};
    case REQ_DEVICE_INQUIRY:
      // The REQ_ codes are the monitor's own; the command sent is the SRV_ one.
      return device(SRV_INQUIRY);
    case REQ_ENCLOSURE_CONFIG:
      return device(SRV_SAFTE_CONFIG);
    case REQ_ENCLOSURE_STATUS:
      return device(SRV_SAFTE_STATUS);
  }
  return FrontRoute{.refusal = FrontRoute::Refusal::not_fired_1};
}

}  // namespace

FrontRoute route_request(int opcode, int sub_opcode, uint32_t p1) {
  return route_of(opcode, sub_opcode, p1);
}

void CommandFront::submit(int opcode, int sub_opcode, std::span<uint8_t> data, uint32_t p1, uint32_t p2,
                          std::unique_ptr<IOCTL_PACKET>* in_place) {
  const FrontRoute route = route_of(opcode, sub_opcode, p1);
  // Stands for refused requests, which never reach exec.
  int status = STATUS_NOT_SENT;
  switch (route.refusal) {
    case FrontRoute::Refusal::none:
      status = exec(route, data, in_place);
      break;
    case FrontRoute::Refusal::silent:
      break;
    case FrontRoute::Refusal::not_fired_1:
    case FrontRoute::Refusal::not_fired_2:
      log_.log_event(
          MSG_SERVICE_INFO,
          route.refusal == FrontRoute::Refusal::not_fired_1 ? "submit() not fired.1" : "submit(): Not fired.2",
          format("Bug!!: Opcode: %.2x, Subop: %.2x. p1=%lx p2=%lx", opcode, sub_opcode, static_cast<unsigned long>(p1),
                 static_cast<unsigned long>(p2)));
      break;
  }
  // Runs for refused requests too. Without it their slot would stay in use and not done, and
  // mesg_wait would never return.
  adpcallback(status, opcode, sub_opcode);
}

int CommandFront::exec(const FrontRoute& route, std::span<uint8_t> data, std::unique_ptr<IOCTL_PACKET>* in_place) {
  const uint8_t adapter = target_.current_adapter;
  // The check keeps the index inside the kind table; a number outside it is treated as LD8.
  const ADAPTER_KIND kind = adapter < kMaxAdapters ? target_.kind[adapter] : ADAPTER_KIND::LD8;
  // The caller's length is the command's whole reply, as the service's table gives it for the adapter's kind.
  const uint32_t code = KestRCall::make_code(route.command, adapter);
  if (in_place) return layer_.exec_whole(code, route.p1, route.p2, kind, *in_place);
  return layer_.exec_whole(code, route.p1, route.p2, kind, data);
}

void CommandFront::adpcallback(int status, int opcode, int sub_opcode) {
  for (auto& s : slots_) {
    // Matching on sub_opcode is enough because submit completes each command under the same hold
    // of the lock that issued it, so one slot at most is pending. The opcode serves only the
    // message below.
    if (s.sub_opcode == sub_opcode && s.in_use && !s.done) {
      s.status = static_cast<int16_t>(status);
      s.done = 1;
      return;
    }
  }
  log_.log_event(MSG_NO_MEMORY, " ",
                 format("mesg_adpcallback_errmsg: completed cmd info not found.\t opcode: %x, sub_opcode: %x", opcode,
                        sub_opcode));
}

}  // namespace kest::serv
