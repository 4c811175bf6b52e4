// The SET command queue (90 slots, first in first out) and its runner.
#include "kestsnmp/agent.h"
#include "protocol/byte_order.h"

namespace kest::agent {

namespace {

// An opcode missing from this list never reaches the adapter: run_setcmds completes it with
// SETCMD_FAILED, unless it is SETCMD_RESCAN.
bool is_adapter_command(uint32_t opcode) {
  switch (opcode) {
    case OP_SET_DEVICE_STATE:
    case OP_START_REBUILD:
    case OP_START_CHECK:
    case OP_START_INIT:
    case OP_SET_REBUILD_RATE:
    case OP_SET_LD_POLICY:
    case OP_ABORT_CHECK:
    case OP_ABORT_INIT:
    case OP_SET_FLUSH_INTERVAL:
    case OP_CHANNEL_OFF:
    case OP_CHANNEL_ON:
      return true;
    default:
      return false;
  }
}

// Needs queue_lock held by the caller. Reserved slots count as free here, so callers subtract
// g.reserved.
int free_slots(const Agent& g) {
  int n = 0;
  for (const SETCMD_ENTRY& e : g.setcmds) n += e.in_use ? 0 : 1;
  return n;
}

uint32_t run_adapter_command(const SETCMD_ENTRY& e) {
  Agent& g = agent();
  if (e.adapter >= g.port_count) return MAILBOX_STATUS_PRESET;
  HANDLE port = g.ports[e.adapter];
  const bool hot_spare = e.opcode == OP_SET_DEVICE_STATE && e.p3 == WIRE_DEV_HOT_SPARE;
  // Making a drive a hot spare is the one device state change that carries data, 4 bytes
  // little-endian; setcmd_datalen would give 0 for its opcode.
  const uint32_t datalen = hot_spare ? 4 : setcmd_datalen(e.opcode);
  IOCTL_PACKET packet(datalen, SRB_TIMEOUT_AGENT);
  if (hot_spare) wire::put_le32(packet.data(), 0, e.data);
  if (datalen == 1) packet.data()[0] = static_cast<uint8_t>(e.data);
  // A rebuild needs this command to the same p1 and p2 to succeed first; if it fails, its status
  // is returned and the rebuild is not sent.
  if (e.opcode == OP_START_REBUILD) {
    IOCTL_PACKET pre(0, SRB_TIMEOUT_AGENT);
    uint8_t st = send_ioctl(port, {OP_DRIVE_COMMAND_75, {e.p1, e.p2, 1}, 0}, pre);
    if (st != 0) {
      debug_msg("Cmd Failed");
      return st;
    }
  }
  uint8_t st = send_ioctl(port, {static_cast<uint8_t>(e.opcode), {e.p1, e.p2, e.p3}, datalen}, packet);
  if (st != 0) debug_msg("Cmd Failed");
  return st;
}

int submit(int adapter, uint32_t opcode, uint32_t context, SetDone completion, uint32_t data, uint8_t p1, uint8_t p2,
           uint8_t p3, bool reserved) {
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.queue_lock);
  if (!g.queue_usable) return -1;
  // A reserved submit trades one reservation for a slot, while a plain one may only use slots
  // beyond the reservations. With 88 of 90 slots in use and 2 reserved, a plain submit sees 2 - 2
  // = 0 and is refused, and a reserved one goes in.
  if (reserved) {
    if (g.reserved <= 0) return -1;
    --g.reserved;
  } else if (free_slots(g) - g.reserved <= 0) {
    return -1;
  }
  for (int i = 0; i < SETCMD_SLOTS; ++i) {
    SETCMD_ENTRY& e = g.setcmds[static_cast<size_t>(i)];
    if (e.in_use) continue;
    e = SETCMD_ENTRY{opcode, context, completion, data, p1, p2, p3, static_cast<uint8_t>(adapter), -1, 1};
    // A negative tail means an empty list, so the new entry becomes the head as well; otherwise
    // the old tail links to it. Order comes from these links, not from slot numbers.
    if (g.queue_tail < 0)
      g.queue_head = i;
    else
      g.setcmds[static_cast<size_t>(g.queue_tail)].next = i;
    g.queue_tail = i;
    return 0;
  }
  return -1;
}

}  // namespace

void setcmd_init() {
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.queue_lock);
  g.setcmds = {};
  g.queue_head = g.queue_tail = -1;
  g.reserved = 0;
  g.queue_usable = true;
}

int submit_setcmd(int adapter, uint32_t opcode, uint32_t context, SetDone completion, uint32_t data, uint8_t p1,
                  uint8_t p2, uint8_t p3) {
  return submit(adapter, opcode, context, completion, data, p1, p2, p3, false);
}

// All or nothing: either n slots are set aside or none. `available` is filled in both cases, so a
// refused caller can see how many were left.
bool reserve_setcmds(int n, int& available) {
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.queue_lock);
  available = g.queue_usable ? free_slots(g) - g.reserved : 0;
  if (available < n) return false;
  g.reserved += n;
  return true;
}

int submit_reserved_setcmd(int adapter, uint32_t opcode, uint32_t context, SetDone completion, uint32_t data,
                           uint8_t p1, uint8_t p2, uint8_t p3) {
  return submit(adapter, opcode, context, completion, data, p1, p2, p3, true);
}

void release_setcmds(int n) {
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.queue_lock);
  // Clamped at 0, so releasing more than is held cannot make the count negative and inflate what
  // submit sees as free.
  g.reserved = n > g.reserved ? 0 : g.reserved - n;
}

uint32_t setcmd_datalen(uint32_t opcode) {
  return opcode == OP_SET_REBUILD_RATE ? 1 : 0;
}

void run_setcmds() {
  Agent& g = agent();
  for (;;) {
    int i;
    SETCMD_ENTRY e;
    {
      // The lock covers only the unlinking. The command and its completion run on the copy `e`
      // without it, so other threads can queue meanwhile.
      std::lock_guard<std::mutex> l(g.queue_lock);
      if (g.queue_head < 0) return;
      i = g.queue_head;
      e = g.setcmds[static_cast<size_t>(i)];
      g.queue_head = e.next;
      if (g.queue_head < 0) g.queue_tail = -1;
    }
    uint32_t status;
    if (is_adapter_command(e.opcode)) {
      status = run_adapter_command(e);
    } else if (e.opcode == SETCMD_RESCAN) {
      status = rescan_config(e.adapter, RescanScope::every_slot) ? 0 : SETCMD_FAILED;
    } else {
      debug_msg("unknown command submitted");
      status = SETCMD_FAILED;
    }
    if (e.completion != nullptr) e.completion(status, e.adapter, e.opcode, e.context, e.data, e.p1, e.p2, e.p3);
    // The slot stays in use until the completion has returned, so a running command still counts
    // against the 90.
    std::lock_guard<std::mutex> l(g.queue_lock);
    g.setcmds[static_cast<size_t>(i)].in_use = 0;
  }
}

// The queue is run once before the first pause, and again after each pause that returns true.
void service_thread() {
  do {
    run_setcmds();
  } while (agent().pause());
}

}  // namespace kest::agent
