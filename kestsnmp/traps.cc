// The trap variables and rows, the trap list (queue_trap / next_trap) and the state poller that compares every
// adapter's state with the copy of its previous sweep.
#include <cstring>

#include "kestsnmp/agent.h"
#include "platform/win32/clock.h"

namespace kest::agent {

namespace {

struct TRAP_VAR {
  uint32_t number;
  BYTE type;
};

constexpr TRAP_VAR kTrapVars[] = {
    {1001, ASN_INTEGER},      // trapAdapter
    {1002, ASN_INTEGER},      // trapLogDrv
    {1003, ASN_INTEGER},      // trapChannel
    {1004, ASN_INTEGER},      // trapTarget
    {1005, ASN_OCTETSTRING},  // trapOldState
    {1006, ASN_OCTETSTRING},  // trapNewState
    {1007, ASN_INTEGER},      // trapSenseCode
    {1008, ASN_INTEGER},      // trapSenseInfo1
    {1009, ASN_INTEGER},      // trapSenseInfo2
    {1010, ASN_OCTETSTRING},  // trapDeviceText
};

constexpr uint16_t END = 0xFFFF;
struct TRAP_ROW {
  uint16_t vars[8];
};
constexpr TRAP_ROW kTrapRows[22] = {
    {{1001, END}},                                      // 9001 adapterChangedTrap
    {{1001, 1003, 1004, 1005, 1006, END}},              // 9002 physDrvStateTrap
    {{1001, 1002, 1005, 1006, END}},                    // 9003 logDrvStateTrap
    {{1001, 1002, END}},                                // 9004 initStartTrap
    {{1001, 1002, END}},                                // 9005 initEndTrap0
    {{1001, 1002, END}},                                // 9006 initEndTrap2
    {{1001, 1002, END}},                                // 9007 initEndTrapOther
    {{1001, 1002, END}},                                // 9008 checkStartTrap
    {{1001, 1002, END}},                                // 9009 checkEndTrap0
    {{1001, 1002, END}},                                // 9010 checkEndTrap2
    {{1001, 1002, END}},                                // 9011 checkEndTrap3
    {{1001, 1002, END}},                                // 9012 checkEndTrap1
    {{1001, 1002, END}},                                // 9013 reconStartTrap
    {{1001, 1002, END}},                                // 9014 reconEndTrap0
    {{1001, 1002, END}},                                // 9015 reconEndTrapOther
    {{1001, 1003, 1004, 1010, 1007, 1008, 1009, END}},  // 9016 predictFailTrap
    {{1001, 1003, 1004, 1010, 1007, 1008, 1009, END}},  // 9017 predictFailTestTrap
    {{1001, 1003, 1004, 1007, 1008, 1009, END}},        // 9018 senseEventTrap
    {{1001, 1003, 1004, END}},                          // 9019 driveInsertTrap
    {{1001, END}},                                      // 9020 batteryTrap09
    {{1001, END}},                                      // 9021 batteryTrap02
    {{1001, END}},                                      // 9022 batteryTrap04
};

constexpr const char* DRIVE_STATE_TEXT[] = {"READY",  "READY",   "READY",    "ONLINE",
                                            "FAILED", "REBUILD", "HOTSPARE", "FORMAT"};
constexpr const char* LD_STATE_TEXT[] = {"OFFLINE", "DEGRADED", "OPTIMAL", "INITIALIZE", "CHKCON"};
// States the tables have no text for.
constexpr const char* UNKNOWN_STATE = "UNKNOWN";

const char* drive_text(uint32_t s) {
  return s < 8 ? DRIVE_STATE_TEXT[s] : UNKNOWN_STATE;
}
const char* ld_text(uint32_t s) {
  return s < 5 ? LD_STATE_TEXT[s] : UNKNOWN_STATE;
}

// The enterprise of every trap (stateTraps). It stays the agent's: the host copies it and frees nothing.
UINT kStateTraps[] = {1, 3, 6, 1, 4, 1, 32473, 1, 1, 200};

size_t row_length(int row) {
  size_t n = 0;
  while (n < 8 && kTrapRows[row].vars[n] != END) ++n;
  return n;
}

BYTE var_type(uint32_t number) {
  for (const TRAP_VAR& v : kTrapVars)
    if (v.number == number) return v.type;
  return ASN_INTEGER;
}

// Sweep-local count of traps queued, so the sweep knows whether to signal.
int g_queued_in_sweep = 0;

void queue(int row, const std::vector<TrapValue>& values) {
  queue_trap(row, values);
  ++g_queued_in_sweep;
}

// Accessors that let one comparison serve both enquiry forms.
int ld_count(const KestRAID_Enquiry3& e) {
  return e.ld_count < MAX_LDS ? e.ld_count : MAX_LDS;
}
int ld_count(const KestRAID_Enquiry& e) {
  return e.ld_count < MAX_LDS_8 ? e.ld_count : MAX_LDS_8;
}
uint8_t ld_state(const KestRAID_Enquiry3& e, int l) {
  return e.ld_state[static_cast<size_t>(l)];
}
uint8_t ld_state(const KestRAID_Enquiry& e, int l) {
  return e.ld_state[static_cast<size_t>(l)];
}
int result_code(const KestRAID_Enquiry3& e, int l) {
  return (e.result_words[static_cast<size_t>(l / 8)] >> (2 * (l % 8))) & 3;
}
int result_code(const KestRAID_Enquiry& e, int l) {
  return (e.result_bits >> (2 * l)) & 3;
}
bool recon_bit(const KestRAID_Enquiry3& e, int l) {
  return (e.ld_bitmap[static_cast<size_t>(l / 8)] >> (l % 8)) & 1;
}
bool recon_bit(const KestRAID_Enquiry& e, int l) {
  return (e.ld_bitmap >> l) & 1;
}
uint8_t& config_counter(KestRAID_Enquiry3& e) {
  return e.notify.config_event.counter;
}
uint8_t& config_counter(KestRAID_Enquiry& e) {
  return e.config_counter;
}
uint8_t& sense_counter(KestRAID_Enquiry3& e) {
  return e.sense_counter;
}
uint8_t& sense_counter(KestRAID_Enquiry& e) {
  return e.sense_counter;
}
uint8_t& change_counter(KestRAID_Enquiry3& e) {
  return e.change_counter;
}
uint8_t& change_counter(KestRAID_Enquiry& e) {
  return e.change_counter;
}
uint8_t& battery(KestRAID_Enquiry3& e) {
  return e.battery_status;
}
uint8_t& battery(KestRAID_Enquiry& e) {
  return e.battery_status;
}
uint16_t inserted_drive(const KestRAID_Enquiry3& e) {
  return e.inserted_drive();
}
uint16_t inserted_drive(const KestRAID_Enquiry& e) {
  return e.inserted_drive;
}

// The copy takes the reply's state parts; the counters and the battery byte are compared and taken on their own.
void take_state(KestRAID_Enquiry3& copy, const KestRAID_Enquiry3& reply) {
  const uint8_t cc = config_counter(copy), sc = copy.sense_counter, ic = copy.change_counter, bs = copy.battery_status;
  copy = reply;
  config_counter(copy) = cc, copy.sense_counter = sc, copy.change_counter = ic, copy.battery_status = bs;
}
void take_state(KestRAID_Enquiry& copy, const KestRAID_Enquiry& reply) {
  copy.ld_count = reply.ld_count;
  copy.ld_size = reply.ld_size;
  copy.ld_state = reply.ld_state;
  copy.ld_bitmap = reply.ld_bitmap;
  copy.result_bits = reply.result_bits;
  copy.device_state = reply.device_state;
}

constexpr struct {
  uint8_t mask;
  int row;
} kBattery[] = {{0x09, 19}, {0x02, 20}, {0x04, 21}};

uint8_t read_sense_log(int a, KestRAID_SenseLogOld& log) {
  IOCTL_PACKET p;
  uint8_t st = adapter_command(a, OP_SENSE_LOG_OLD, 0, 0, 0, 81, p);
  if (st == 0) wire::decode(p.data(), log, 0);
  return st;
}

template <class E>
void take_baseline(int a, E& copy, const E& reply) {
  Agent& g = agent();
  PollCopy& pc = g.poll[static_cast<size_t>(a)];
  copy = reply;
  KestRAID_SenseLogOld log;
  pc.sense_index = read_sense_log(a, log) == 0 && log.ring_index < SENSE_LOG_ENTRIES ? log.ring_index : 0;
  pc.baseline = true;
  bool report;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    report = g.adapter(a).battery_report != 0;
  }
  if (!report) return;
  for (const auto& b : kBattery)
    if (reply.battery_status & b.mask) queue(b.row, {static_cast<uint32_t>(a + 1)});
}

void walk_sense_log(int a, uint8_t reply_counter, uint8_t& copy_counter) {
  Agent& g = agent();
  PollCopy& pc = g.poll[static_cast<size_t>(a)];
  KestRAID_SenseLogOld log;
  if (read_sense_log(a, log) != 0) return;  // read again next sweep
  const uint8_t write = log.ring_index;
  // An index beyond the ring is no valid log: no traps, and the walk starts again from a valid index.
  if (write < SENSE_LOG_ENTRIES && pc.sense_index < SENSE_LOG_ENTRIES) {
    for (uint8_t i = pc.sense_index; i != write; i = static_cast<uint8_t>((i + 1) % SENSE_LOG_ENTRIES)) {
      const OldSenseEntry& e = log.entries[i];
      if (e.channel == 0xFF) continue;
      const uint32_t key = e.sense[2], asc = e.sense[12], ascq = e.sense[13];
      const uint32_t ch = e.channel + 1u, tg = e.target;
      if (asc == SENSE_ASC_FAILURE_PREDICTED && (ascq == 0x00 || ascq == 0xFF)) {
        std::array<uint8_t, 36> inq{};
        uint8_t st = scsi_inquiry(a, e.channel, e.target, inq);
        if (st == 2) st = scsi_inquiry(a, e.channel, e.target, inq);
        std::string text = st == 0 ? std::string(reinterpret_cast<const char*>(inq.data() + 8),
                                                 strnlen(reinterpret_cast<const char*>(inq.data() + 8), 28))
                                   : std::string(NOT_RESPONDING);
        queue(ascq == 0 ? 15 : 16, {static_cast<uint32_t>(a + 1), ch, tg, text, key, asc, ascq});
      } else {
        queue(17, {static_cast<uint32_t>(a + 1), ch, tg, key, asc, ascq});
      }
    }
  }
  if (write < SENSE_LOG_ENTRIES) pc.sense_index = write;
  copy_counter = reply_counter;
}

// Steps 3 to 9 of a later sweep, for either enquiry form.
template <class E>
void compare_rest(int a, E& copy, E& reply, bool changed, bool wide) {
  const uint32_t an = static_cast<uint32_t>(a + 1);
  const int rc = ld_count(reply), cc = ld_count(copy);
  for (int l = 0; l < rc; ++l) {
    if (l >= cc) {
      changed = true;
      continue;
    }
    const uint8_t old_state = ld_state(copy, l), new_state = ld_state(reply, l);
    if (old_state == new_state) continue;
    const uint32_t ln = static_cast<uint32_t>(l + 1);
    if ((old_state & 0x0F) != (new_state & 0x0F)) {
      changed = true;
      queue(2, {an, ln, std::string(ld_text(old_state & 0x0F)), std::string(ld_text(new_state & 0x0F))});
    }
    const int old_op = old_state >> 4, new_op = new_state >> 4;
    if (old_op != new_op) {
      changed = true;
      const bool ran = old_op == 1 || old_op == 2, runs = new_op == 1 || new_op == 2;
      if (!ran && runs) {
        queue(new_op == 1 ? 3 : 7, {an, ln});
      } else if (ran && !runs) {
        const int code = result_code(reply, l);
        static constexpr int kInitRows[4] = {4, 6, 5, 6};
        static constexpr int kCheckRows[4] = {8, 11, 9, 10};
        queue(old_op == 1 ? kInitRows[code] : kCheckRows[code], {an, ln});
      }
    }
  }
  for (int l = 0; l < rc; ++l) {
    if (l >= cc) {
      changed = true;
      continue;
    }
    const bool now = recon_bit(reply, l), before = recon_bit(copy, l);
    if (now == before) continue;
    // Taken into the copy like the states, or the same trap would come every sweep.
    changed = true;
    if (now)
      queue(12, {an, static_cast<uint32_t>(l + 1)});
    else
      queue(result_code(reply, l) == 0 ? 13 : 14, {an, static_cast<uint32_t>(l + 1)});
  }
  if (changed) take_state(copy, reply);
  if (config_counter(reply) != config_counter(copy)) {
    queue(0, {an});
    take_state(copy, reply);
    config_counter(copy) = config_counter(reply);
  }
  if (sense_counter(reply) != sense_counter(copy)) walk_sense_log(a, sense_counter(reply), sense_counter(copy));
  if (change_counter(reply) != change_counter(copy)) {
    // The 8-LD counter reports only when it rose.
    if (wide || change_counter(reply) > change_counter(copy)) {
      const uint16_t v = inserted_drive(reply);
      const int ch = (v >> 4) & 0x0F, tg = v & 0x0F;
      queue(18, {an, static_cast<uint32_t>(ch + 1), static_cast<uint32_t>(tg)});
      if (ch < MAX_CHANNELS) {
        Agent& g = agent();
        std::lock_guard<std::mutex> l(g.data_lock);
        g.slot(a, ch, tg).reprobe = 1;
      }
    }
    change_counter(copy) = change_counter(reply);
  }
  for (const auto& b : kBattery) {
    const uint8_t before = battery(copy) & b.mask, now = battery(reply) & b.mask;
    if (before == now) continue;
    if (before == 0 && now != 0) queue(b.row, {an});
    battery(copy) = static_cast<uint8_t>((battery(copy) & ~b.mask) | now);
  }
}

void sweep_40(int a) {
  Agent& g = agent();
  PollCopy& pc = g.poll[static_cast<size_t>(a)];
  KestRAID_Enquiry3 reply;
  if (read_enquiry3(a, reply) != 0) {
    g.set_down(a);
    return;
  }
  if (!pc.baseline) {
    take_baseline(a, pc.e3, reply);
    return;
  }
  KestRAID_Enquiry3& copy = pc.e3;
  uint32_t cached_count;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    cached_count = g.adapter(a).ld_count;
  }
  if (static_cast<uint32_t>(ld_count(reply)) != cached_count) {
    queue(0, {static_cast<uint32_t>(a + 1)});
    adapter_reload(0);
  }
  bool changed = false;
  for (size_t p = 0; p < reply.device_state.size(); ++p) {
    const uint8_t now = reply.device_state[p];
    if (now == copy.device_state[p]) continue;
    changed = true;
    const uint32_t previous = now >> 4, current = now & 0x0F;
    if (previous == current) continue;
    // A drive that became a hot spare was ready before.
    const char* old_text = current == 6 ? "READY" : drive_text(previous);
    queue(1, {static_cast<uint32_t>(a + 1), static_cast<uint32_t>(p / 16 + 1), static_cast<uint32_t>(p % 16),
              std::string(old_text), std::string(drive_text(current))});
  }
  compare_rest(a, copy, reply, changed, true);
}

void sweep_8(int a) {
  Agent& g = agent();
  PollCopy& pc = g.poll[static_cast<size_t>(a)];
  KestRAID_Enquiry reply;
  auto cfg = std::make_unique<Configuration>();
  if (read_enquiry8(a, reply) != 0 || read_configuration(a, KIND_8LD, *cfg) != 0) {
    g.set_down(a);
    return;
  }
  // Logical drives are counted by the configuration on these adapters.
  reply.ld_count = static_cast<uint8_t>(cfg->ld_count_bounded());
  if (!pc.baseline) {
    take_baseline(a, pc.e8, reply);
    return;
  }
  KestRAID_Enquiry& copy = pc.e8;
  uint32_t cached_count;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    cached_count = g.adapter(a).ld_count;
  }
  if (reply.ld_count != cached_count) adapter_reload(0);
  bool changed = false;
  const int channels = reply.channel_count < MAX_CHANNELS ? reply.channel_count : MAX_CHANNELS;
  for (int p = 0; p < channels * 15; ++p) {
    const uint8_t now = reply.device_state[static_cast<size_t>(p)];
    if (now == copy.device_state[static_cast<size_t>(p)]) continue;
    const uint32_t previous = now >> 4, current = now & 0x0F;
    if (previous == current) continue;
    changed = true;
    const int position = p % 15;
    const char* old_text = current == 6 ? "READY" : drive_text(previous);
    queue(1, {static_cast<uint32_t>(a + 1), static_cast<uint32_t>(p / 15 + 1),
              static_cast<uint32_t>(position == 7 ? 15 : position), std::string(old_text),
              std::string(drive_text(current))});
  }
  compare_rest(a, copy, reply, changed, false);
}

}  // namespace

void queue_trap(int row, const std::vector<TrapValue>& values) {
  Agent& g = agent();
  const size_t n = row_length(row);
  auto* vbs = static_cast<SnmpVarBind*>(SnmpUtilMemAlloc(static_cast<UINT>(n * sizeof(SnmpVarBind))));
  if (vbs == nullptr) return;
  SnmpVarBindList built{vbs, 0};
  for (size_t j = 0; j < n; ++j) {
    SnmpVarBind& vb = vbs[j];
    const uint32_t number = kTrapRows[row].vars[j];
    vb.name.ids = static_cast<UINT*>(SnmpUtilMemAlloc(12 * sizeof(UINT)));
    built.len = static_cast<UINT>(j + 1);
    if (vb.name.ids == nullptr) {
      SnmpUtilVarBindListFree(&built);
      return;
    }
    std::memcpy(vb.name.ids, kStateTraps, sizeof(kStateTraps));
    vb.name.ids[10] = number;
    vb.name.ids[11] = 0;
    vb.name.idLength = 12;
    const TrapValue& v = j < values.size() ? values[j] : TrapValue(0u);
    if (var_type(number) == ASN_OCTETSTRING) {
      vb.value.asnType = ASN_OCTETSTRING;
      vb.value.asnValue.string.length = static_cast<UINT>(v.text.size());
      vb.value.asnValue.string.dynamic = TRUE;
      vb.value.asnValue.string.stream = static_cast<BYTE*>(SnmpUtilMemAlloc(static_cast<UINT>(v.text.size())));
      if (vb.value.asnValue.string.stream == nullptr) {
        vb.value.asnValue.string.dynamic = FALSE;
        SnmpUtilVarBindListFree(&built);
        return;
      }
      std::memcpy(vb.value.asnValue.string.stream, v.text.data(), v.text.size());
    } else {
      vb.value.asnType = ASN_INTEGER;
      vb.value.asnValue.number = static_cast<AsnInteger32>(v.number);
    }
  }
  TRAP_ENTRY entry{static_cast<uint32_t>(9001 + row), vbs, static_cast<uint32_t>(n)};
  std::lock_guard<std::mutex> l(g.trap_lock);
  if (g.trap_list.size() >= TRAP_LIST_LIMIT) {
    SnmpVarBindList oldest{g.trap_list.front().varbinds, g.trap_list.front().count};
    SnmpUtilVarBindListFree(&oldest);
    g.trap_list.pop_front();
    debug_msg("trap list full: oldest trap dropped");
  }
  g.trap_list.push_back(entry);
  g.trap_pending = true;
}

BOOL next_trap(AsnObjectIdentifier* enterprise, AsnInteger32* generic, AsnInteger32* specific, AsnTimeticks* time_stamp,
               SnmpVarBindList* varbinds) {
  Agent& g = agent();
  TRAP_ENTRY e;
  {
    std::lock_guard<std::mutex> l(g.trap_lock);
    if (g.trap_list.empty()) return FALSE;
    e = g.trap_list.front();
    g.trap_list.pop_front();
    if (g.trap_list.empty()) g.trap_pending = false;
  }
  enterprise->idLength = sizeof(kStateTraps) / sizeof(kStateTraps[0]);
  enterprise->ids = kStateTraps;
  *generic = SNMP_GENERICTRAP_ENTERSPECIFIC;
  *specific = static_cast<AsnInteger32>(e.specific);
  // TimeTicks count hundredths of a second.
  *time_stamp = (GetTickCount() - g.time_base) / 10;
  varbinds->list = e.varbinds;
  varbinds->len = e.count;
  return TRUE;
}

void poll_once() {
  Agent& g = agent();
  g_queued_in_sweep = 0;
  for (int a = 0; a < g.adapter_count; ++a) {
    if (!g.up(a)) {
      // A failed command hides the adapter until this sweep brings it back.
      g.adapter(a).up = 1;
      continue;
    }
    if (g.kind(a) == KIND_40LD)
      sweep_40(a);
    else
      sweep_8(a);
  }
  if (g_queued_in_sweep != 0) signal_trap();
}

void notify_trap_thread() {
  do {
    poll_once();
  } while (agent().pause());
}

}  // namespace kest::agent
