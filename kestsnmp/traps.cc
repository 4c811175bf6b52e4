// The trap variables and rows, the trap list (queue_trap / next_trap) and the state poller that compares every
// adapter's state with the copy of its previous sweep.
#include <cstring>

#include "kestsnmp/agent.h"
#include "kestsnmp/mib_columns.h"
#include "platform/win32/clock.h"

namespace kest::agent {

namespace {

// The type found here decides which half of a TrapValue queue_trap sends: the text for
// ASN_OCTETSTRING, the number for the rest.
struct TRAP_VAR {
  uint32_t number;
  BYTE type;
};

// A number without an entry goes out as an integer, so a new text variable needs its
// ASN_OCTETSTRING entry here or its text is lost.
constexpr TRAP_VAR kTrapVars[] = {
    {TRAPVAR_ADAPTER, ASN_INTEGER},        {TRAPVAR_LOGDRV, ASN_INTEGER},       {TRAPVAR_CHANNEL, ASN_INTEGER},
    {TRAPVAR_TARGET, ASN_INTEGER},         {TRAPVAR_OLDSTATE, ASN_OCTETSTRING}, {TRAPVAR_NEWSTATE, ASN_OCTETSTRING},
    {TRAPVAR_SENSECODE, ASN_INTEGER},      {TRAPVAR_SENSEINFO1, ASN_INTEGER},   {TRAPVAR_SENSEINFO2, ASN_INTEGER},
    {TRAPVAR_DEVICETEXT, ASN_OCTETSTRING},
};

// Ends a row of fewer than eight variables. The places after it are zero, not END, so counting has
// to stop at the first END.
constexpr uint16_t END = 0xFFFF;
// The order is a contract with the callers of queue: value j of a trap belongs to vars[j]. For
// physDrvStateTrap that is adapter, channel, target, old state, new state.
struct TRAP_ROW {
  uint16_t vars[8];
};
constexpr uint16_t A = TRAPVAR_ADAPTER, L = TRAPVAR_LOGDRV, C = TRAPVAR_CHANNEL, T = TRAPVAR_TARGET,
                   OLD = TRAPVAR_OLDSTATE, NEW = TRAPVAR_NEWSTATE, CODE = TRAPVAR_SENSECODE, INFO1 = TRAPVAR_SENSEINFO1,
                   INFO2 = TRAPVAR_SENSEINFO2, TEXT = TRAPVAR_DEVICETEXT;
// The variables of each trap, by TrapRow.
constexpr TRAP_ROW kTrapRows[] = {
    {{A, END}},                                  // adapterChangedTrap
    {{A, C, T, OLD, NEW, END}},                  // physDrvStateTrap
    {{A, L, OLD, NEW, END}},                     // logDrvStateTrap
    {{A, L, END}},                               // initStartTrap
    {{A, L, END}},                               // initEndTrap0
    {{A, L, END}},                               // initEndTrap2
    {{A, L, END}},                               // initEndTrapOther
    {{A, L, END}},                               // checkStartTrap
    {{A, L, END}},                               // checkEndTrap0
    {{A, L, END}},                               // checkEndTrap2
    {{A, L, END}},                               // checkEndTrap3
    {{A, L, END}},                               // checkEndTrap1
    {{A, L, END}},                               // reconStartTrap
    {{A, L, END}},                               // reconEndTrap0
    {{A, L, END}},                               // reconEndTrapOther
    {{A, C, T, TEXT, CODE, INFO1, INFO2, END}},  // predictFailTrap
    {{A, C, T, TEXT, CODE, INFO1, INFO2, END}},  // predictFailTestTrap
    {{A, C, T, CODE, INFO1, INFO2, END}},        // senseEventTrap
    {{A, C, T, END}},                            // driveInsertTrap
    {{A, END}},                                  // batteryTrap09
    {{A, END}},                                  // batteryTrap02
    {{A, END}},                                  // batteryTrap04
};
// The place of a row is also its trap number, since queue_trap sends TRAP_SPECIFIC_BASE + row.
// This check catches a missing or surplus row, but not two rows swapped.
static_assert(std::size(kTrapRows) == TRAP_ROWS);

// Trap texts of the adapters' device and logical-drive states, by state.
constexpr const char* DRIVE_STATE_TEXT[] = {"READY",  "READY",   "READY",    "ONLINE",
                                            "FAILED", "REBUILD", "HOTSPARE", "FORMAT"};
constexpr const char* LD_STATE_TEXT[] = {"OFFLINE", "DEGRADED", "OPTIMAL", "INITIALIZE", "CHKCON"};
// The state value is the index into its table, so both must run from 0 without a gap up to the
// state named here.
static_assert(std::size(DRIVE_STATE_TEXT) == WIRE_DEV_FORMAT + 1 && std::size(LD_STATE_TEXT) == LOGDRVSTATE_CHKCON + 1);
// States the tables have no text for.
constexpr const char* UNKNOWN_STATE = "UNKNOWN";

// The state comes out of an adapter's byte, so a value past the table gives UNKNOWN instead of a
// read beyond its end.
const char* drive_text(uint32_t s) {
  return s < std::size(DRIVE_STATE_TEXT) ? DRIVE_STATE_TEXT[s] : UNKNOWN_STATE;
}
const char* ld_text(uint32_t s) {
  return s < std::size(LD_STATE_TEXT) ? LD_STATE_TEXT[s] : UNKNOWN_STATE;
}

// The enterprise of every trap (stateTraps). It stays the agent's: the host copies it and frees nothing.
UINT kStateTraps[] = {1, 3, 6, 1, 4, 1, 32473, 1, 1, 200};

// Stops at the first END or after eight, so a row that used all eight places would need no END.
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

// Sweep code queues through here and not through queue_trap directly, because poll_once signals
// only when this count is not zero. The count has no lock, so two sweeps must not run at the same
// time.
void queue(int row, const std::vector<TrapValue>& values) {
  queue_trap(row, values);
  ++g_queued_in_sweep;
}

// Accessors that let one comparison serve both enquiry forms.
int ld_count(const KestRAID_Enquiry3& e) {
  // The count is the adapter's own. It is bounded because compare_rest uses it as the limit of
  // loops that index the state, bitmap and result fields.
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
// Results are packed eight drives to a word. With two bits each, drive 11 is in word 1, shifted by
// 2 * 3 = 6.
int result_code(const KestRAID_Enquiry3& e, int l) {
  return (e.result_words[static_cast<size_t>(l / 8)] >> (WIRE_LD_RESULT_BITS * static_cast<unsigned>(l % 8))) &
         WIRE_LD_RESULT_MASK;
}
// All drives of this form share one field, so drive 5 is shifted by 2 * 5 = 10.
int result_code(const KestRAID_Enquiry& e, int l) {
  return (e.result_bits >> (WIRE_LD_RESULT_BITS * static_cast<unsigned>(l))) & WIRE_LD_RESULT_MASK;
}
// Drive 11 is bit 3 of element 1.
bool recon_bit(const KestRAID_Enquiry3& e, int l) {
  return (e.ld_bitmap[static_cast<size_t>(l / 8)] >> (l % 8)) & 1;
}
bool recon_bit(const KestRAID_Enquiry& e, int l) {
  return (e.ld_bitmap >> l) & 1;
}
// A reference, so that compare_rest can read the reply's value and store it in the copy through
// the same accessor.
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
  // The four values are saved around the whole assignment. compare_rest calls this before it
  // compares them, so a plain copy would make copy and reply equal and lose the traps for a
  // configuration change, new sense data, an inserted drive or the battery.
  const uint8_t cc = config_counter(copy), sc = copy.sense_counter, ic = copy.change_counter, bs = copy.battery_status;
  copy = reply;
  config_counter(copy) = cc, copy.sense_counter = sc, copy.change_counter = ic, copy.battery_status = bs;
}
// This form lists what to take instead of what to keep. Fields left out, such as channel_count and
// inserted_drive, stay as the baseline read them, so a new field that a sweep compares with the
// copy must be added here.
void take_state(KestRAID_Enquiry& copy, const KestRAID_Enquiry& reply) {
  copy.ld_count = reply.ld_count;
  copy.ld_size = reply.ld_size;
  copy.ld_state = reply.ld_state;
  copy.ld_bitmap = reply.ld_bitmap;
  copy.result_bits = reply.result_bits;
  copy.device_state = reply.device_state;
}

// 0x09 treats two bits as one condition: either one raises it, and the other coming on later
// brings no second trap.
constexpr struct {
  uint8_t mask;
  int row;
} kBattery[] = {{0x09, TRAP_BATTERY09}, {0x02, TRAP_BATTERY02}, {0x04, TRAP_BATTERY04}};

// The log is decoded only for status 0, so callers must test the status before they use it.
uint8_t read_sense_log(int a, KestRAID_SenseLogOld& log) {
  IOCTL_PACKET p;
  uint8_t st = adapter_command(a, OP_SENSE_LOG_OLD, 0, 0, 0, 81, p);
  if (st == 0) wire::decode(p.data(), log, 0);
  return st;
}

// First sweep of an adapter. The reply becomes the copy as a whole, counters included, so nothing
// from before this moment counts as a change. Battery conditions are the exception: those already
// present are queued at once if battery_report is set.
template <class E>
void take_baseline(int a, E& copy, const E& reply) {
  Agent& g = agent();
  PollCopy& pc = g.poll[static_cast<size_t>(a)];
  copy = reply;
  KestRAID_SenseLogOld log;
  // Starting at the ring's present index leaves the older entries unreported. If the log cannot be
  // read or its index lies beyond the ring, the walk will start at 0.
  pc.sense_index = read_sense_log(a, log) == 0 && log.ring_index < SENSE_LOG_ENTRIES ? log.ring_index : 0;
  pc.baseline = true;
  bool report;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    report = g.adapter(a).battery_report != 0;
  }
  if (!report) return;
  // A status of 0x0B queues two traps: it has bits in common with 0x09 and 0x02, but none with
  // 0x04.
  for (const auto& b : kBattery)
    if (reply.battery_status & b.mask) queue(b.row, {static_cast<uint32_t>(a + 1)});
}

// Queues a trap for the sense entries added since the last walk. The counter goes into the copy
// last: a failed read returns before that, the counters still differ, and the next sweep comes
// here again.
void walk_sense_log(int a, uint8_t reply_counter, uint8_t& copy_counter) {
  Agent& g = agent();
  PollCopy& pc = g.poll[static_cast<size_t>(a)];
  KestRAID_SenseLogOld log;
  if (read_sense_log(a, log) != 0) return;  // read again next sweep
  const uint8_t write = log.ring_index;
  // An index beyond the ring is no valid log: no traps, and the walk starts again from a valid index.
  if (write < SENSE_LOG_ENTRIES && pc.sense_index < SENSE_LOG_ENTRIES) {
    // Goes up to but not including write. With write at 2 and sense_index on the last place, it
    // visits the last place, 0 and 1; with both equal it visits none.
    for (uint8_t i = pc.sense_index; i != write; i = static_cast<uint8_t>((i + 1) % SENSE_LOG_ENTRIES)) {
      const OldSenseEntry& e = log.entries[i];
      if (e.channel == 0xFF) continue;
      // In fixed-format SCSI sense data, byte 2 holds the sense key and bytes 12 and 13 the
      // additional sense code and its qualifier.
      const uint32_t key = e.sense[2], asc = e.sense[12], ascq = e.sense[13];
      const uint32_t ch = e.channel + 1u, tg = e.target;
      // Qualifier 0x00 becomes predictFailTrap and 0xFF predictFailTestTrap. The same code with
      // another qualifier goes out as a plain senseEventTrap.
      if (asc == SENSE_ASC_FAILURE_PREDICTED && (ascq == 0x00 || ascq == 0xFF)) {
        std::array<uint8_t, 36> inq{};
        uint8_t st = scsi_inquiry(a, e.channel, e.target, inq);
        // A check condition gets one more try. Any other failure, or a second check condition,
        // puts NOT_RESPONDING into the trap.
        if (st == KR_CHECK_CONDITION) st = scsi_inquiry(a, e.channel, e.target, inq);
        // Bytes 8 to 35 of standard inquiry data are vendor (8), product (16) and revision (4), 28
        // characters in all, sent with their padding.
        std::string text =
            st == 0 ? std::string(reinterpret_cast<const char*>(inq.data() + 8), 28) : std::string(NOT_RESPONDING);
        queue(ascq == 0 ? TRAP_PREDICTFAIL : TRAP_PREDICTFAILTEST,
              {static_cast<uint32_t>(a + 1), ch, tg, text, key, asc, ascq});
      } else {
        queue(TRAP_SENSEEVENT, {static_cast<uint32_t>(a + 1), ch, tg, key, asc, ascq});
      }
    }
  }
  // An index beyond the ring leaves sense_index where it was, but the counter is still taken, so
  // the log is next read when the counter moves again.
  if (write < SENSE_LOG_ENTRIES) pc.sense_index = write;
  copy_counter = reply_counter;
}

// Steps 3 to 9 of a later sweep, for either enquiry form.
template <class E>
void compare_rest(int a, E& copy, E& reply, bool changed, bool wide) {
  // The changed flag brings in what the sweep found among the devices. Both loops below compare
  // with the old copy, so the copy may be replaced only after them.
  const uint32_t an = static_cast<uint32_t>(a + 1);
  const int rc = ld_count(reply), cc = ld_count(copy);
  for (int l = 0; l < rc; ++l) {
    // A drive the copy does not know has no earlier state to compare with, so it is taken over
    // without a trap of its own.
    if (l >= cc) {
      changed = true;
      continue;
    }
    const uint8_t old_state = ld_state(copy, l), new_state = ld_state(reply, l);
    if (old_state == new_state) continue;
    const uint32_t ln = static_cast<uint32_t>(l + 1);
    // State and operation share one byte and are compared apart, so one drive can queue a trap for
    // each in the same sweep.
    if (wire_ld_state(old_state) != wire_ld_state(new_state)) {
      changed = true;
      queue(TRAP_LOGDRVSTATE,
            {an, ln, std::string(ld_text(wire_ld_state(old_state))), std::string(ld_text(wire_ld_state(new_state)))});
    }
    const uint8_t old_op = wire_ld_op(old_state), new_op = wire_ld_op(new_state);
    if (old_op != new_op) {
      changed = true;
      // One operation at a time: both bits at once count as none.
      auto one = [](uint8_t op) { return op == WIRE_LD_OP_INIT || op == WIRE_LD_OP_CHECK; };
      // An initialization that turns straight into a check, or the reverse, fits neither branch:
      // no trap, but the copy still follows.
      if (!one(old_op) && one(new_op)) {
        queue(new_op == WIRE_LD_OP_INIT ? TRAP_INITSTART : TRAP_CHECKSTART, {an, ln});
      } else if (one(old_op) && !one(new_op)) {
        // By the operation's two-bit result: ok, aborted, failed, corrected.
        static constexpr int kInitRows[4] = {TRAP_INITEND0, TRAP_INITENDOTHER, TRAP_INITEND2, TRAP_INITENDOTHER};
        // The result code is the index. Code 3 gives TRAP_CHECKEND3 after a check but
        // TRAP_INITENDOTHER after an initialization.
        static constexpr int kCheckRows[4] = {TRAP_CHECKEND0, TRAP_CHECKEND1, TRAP_CHECKEND2, TRAP_CHECKEND3};
        const int code = result_code(reply, l);
        queue(old_op == WIRE_LD_OP_INIT ? kInitRows[code] : kCheckRows[code], {an, ln});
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
      queue(TRAP_RECONSTART, {an, static_cast<uint32_t>(l + 1)});
    else
      queue(result_code(reply, l) == WIRE_LD_RESULT_OK ? TRAP_RECONEND0 : TRAP_RECONENDOTHER,
            {an, static_cast<uint32_t>(l + 1)});
  }
  if (changed) take_state(copy, reply);
  // The state is taken here even if no loop found a difference, because a new configuration can
  // alter fields they do not compare, such as ld_size.
  if (config_counter(reply) != config_counter(copy)) {
    queue(TRAP_ADAPTERCHANGED, {an});
    take_state(copy, reply);
    config_counter(copy) = config_counter(reply);
  }
  if (sense_counter(reply) != sense_counter(copy)) walk_sense_log(a, sense_counter(reply), sense_counter(copy));
  if (change_counter(reply) != change_counter(copy)) {
    // The 8-LD counter reports only when it rose.
    if (wide || change_counter(reply) > change_counter(copy)) {
      const uint16_t v = inserted_drive(reply);
      // The high four bits are the channel and the low four the target: 0x13 is channel index 1,
      // target 3, and the trap says channel 2, target 3.
      const int ch = (v >> 4) & 0x0F, tg = v & 0x0F;
      queue(TRAP_DRIVEINSERT, {an, static_cast<uint32_t>(ch + 1), static_cast<uint32_t>(tg)});
      // Four bits can name channel 15, so the index is checked before it reaches a slot. The trap
      // goes out either way.
      if (ch < MAX_CHANNELS) {
        Agent& g = agent();
        std::lock_guard<std::mutex> l(g.data_lock);
        g.slot(a, ch, tg).reprobe = 1;
      }
    }
    // Taken even when the 8-LD counter fell, so the next rise is measured from the lower value:
    // 250 to 3 queues nothing, 3 to 4 queues a trap.
    change_counter(copy) = change_counter(reply);
  }
  // Each mask updates its own bits in the copy. From 0x02 to 0x06, only mask 0x04 differs: one
  // trap, and the copy becomes 0x06. A bit that clears is stored without a trap, so its return is
  // reported again.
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
    // The count is copied out so that data_lock is not held while a trap is queued or the adapters
    // are reloaded.
    std::lock_guard<std::mutex> l(g.data_lock);
    cached_count = g.adapter(a).ld_count;
  }
  // Compared with the agent's cached count, not with the last reply, so a cache that is behind is
  // noticed even when two replies agree.
  if (static_cast<uint32_t>(ld_count(reply)) != cached_count) {
    queue(TRAP_ADAPTERCHANGED, {static_cast<uint32_t>(a + 1)});
    adapter_reload(RescanScope::configured);
  }
  bool changed = false;
  for (size_t p = 0; p < reply.device_state.size(); ++p) {
    const uint8_t now = reply.device_state[p];
    if (now == copy.device_state[p]) continue;
    changed = true;
    // The byte carries the drive's previous state beside its present one. The old state in the
    // trap therefore comes from the reply; the copy only shows that the byte moved.
    const uint32_t previous = wire_dev_before(now), current = wire_dev_now(now);
    if (previous == current) continue;
    // A drive that became a hot spare was ready before.
    const char* old_text = current == WIRE_DEV_HOT_SPARE ? "READY" : drive_text(previous);
    // Sixteen places per channel: p = 35 is channel 35 / 16 + 1 = 3, target 3.
    queue(TRAP_PHYSDRVSTATE, {static_cast<uint32_t>(a + 1), static_cast<uint32_t>(p / 16 + 1),
                              static_cast<uint32_t>(p % 16), std::string(old_text), std::string(drive_text(current))});
  }
  compare_rest(a, copy, reply, changed, true);
}

void sweep_8(int a) {
  Agent& g = agent();
  PollCopy& pc = g.poll[static_cast<size_t>(a)];
  KestRAID_Enquiry reply;
  auto cfg = std::make_unique<Configuration>();
  if (read_enquiry8(a, reply) != 0 || read_configuration(a, ADAPTER_KIND::LD8, *cfg) != 0) {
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
  // No trap is queued here, unlike in sweep_40; compare_rest reports a changed configuration by
  // its counter.
  if (reply.ld_count != cached_count) adapter_reload(RescanScope::configured);
  bool changed = false;
  const int channels = reply.channel_count < MAX_CHANNELS ? reply.channel_count : MAX_CHANNELS;
  for (int p = 0; p < channels * 15; ++p) {
    const uint8_t now = reply.device_state[static_cast<size_t>(p)];
    if (now == copy.device_state[static_cast<size_t>(p)]) continue;
    const uint32_t previous = wire_dev_before(now), current = wire_dev_now(now);
    if (previous == current) continue;
    changed = true;
    // Fifteen places per channel, and place 7 stands for target 15: p = 22 is channel 2, place 7,
    // so the trap says target 15. Target 7 is never reported.
    const int position = p % 15;
    const char* old_text = current == WIRE_DEV_HOT_SPARE ? "READY" : drive_text(previous);
    queue(TRAP_PHYSDRVSTATE, {static_cast<uint32_t>(a + 1), static_cast<uint32_t>(p / 15 + 1),
                              static_cast<uint32_t>(position == 7 ? 15 : position), std::string(old_text),
                              std::string(drive_text(current))});
  }
  compare_rest(a, copy, reply, changed, false);
}

}  // namespace

// Builds the varbinds before it takes trap_lock, so allocation does not hold up next_trap. If
// memory runs out, this trap is dropped and the list stays as it was.
void queue_trap(int row, const std::vector<TrapValue>& values) {
  Agent& g = agent();
  const size_t n = row_length(row);
  auto* vbs = static_cast<SnmpVarBind*>(SnmpUtilMemAlloc(static_cast<UINT>(n * sizeof(SnmpVarBind))));
  if (vbs == nullptr) return;
  // Covers the varbinds begun so far. Its length grows with the loop, so freeing it after a
  // failure leaves the untouched rest of the array alone.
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
    // The ten numbers of kStateTraps are followed by the variable's number and instance 0, which
    // makes twelve.
    std::memcpy(vb.name.ids, kStateTraps, sizeof(kStateTraps));
    vb.name.ids[10] = number;
    vb.name.ids[11] = 0;
    vb.name.idLength = 12;
    // Values beyond the row's length are ignored, and a missing one is replaced by the number 0.
    const TrapValue& v = j < values.size() ? values[j] : TrapValue(0u);
    if (var_type(number) == ASN_OCTETSTRING) {
      vb.value.asnType = ASN_OCTETSTRING;
      vb.value.asnValue.string.length = static_cast<UINT>(v.text.size());
      vb.value.asnValue.string.dynamic = TRUE;
      vb.value.asnValue.string.stream = static_cast<BYTE*>(SnmpUtilMemAlloc(static_cast<UINT>(v.text.size())));
      if (vb.value.asnValue.string.stream == nullptr) {
        // With dynamic still TRUE, the free below would try to release a stream that was not
        // allocated.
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
  TRAP_ENTRY entry{static_cast<uint32_t>(TRAP_SPECIFIC_BASE + row), vbs, static_cast<uint32_t>(n)};
  std::lock_guard<std::mutex> l(g.trap_lock);
  if (g.trap_list.size() >= TRAP_LIST_LIMIT) {
    // The list owns the varbinds of its entries, so they are freed before the entry goes.
    SnmpVarBindList oldest{g.trap_list.front().varbinds, g.trap_list.front().count};
    SnmpUtilVarBindListFree(&oldest);
    g.trap_list.pop_front();
    debug_msg("trap list full: oldest trap dropped");
  }
  g.trap_list.push_back(entry);
  // Set and cleared under trap_lock together with the list, so the flag cannot miss a trap added
  // while next_trap takes the last one.
  g.trap_pending = true;
}

// Hands out the oldest trap. On an empty list it returns FALSE and leaves the output parameters
// untouched. After the pop the list no longer holds the varbinds, so releasing them falls to the
// caller.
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

// Sweeps the adapters one after another and signals once at the end, however many traps were
// queued.
void poll_once() {
  Agent& g = agent();
  g_queued_in_sweep = 0;
  for (int a = 0; a < g.adapter_count; ++a) {
    // A down adapter is marked up here and swept the next time, so one that keeps failing is tried
    // every other sweep.
    if (!g.up(a)) {
      // A failed command hides the adapter until this sweep brings it back.
      g.adapter(a).up = 1;
      continue;
    }
    if (!g.adapter(a).reloaded) {
      // Until a reload has run to its end its kind may be the initial one (a 40-LD adapter refuses the 8-LD sweep
      // before its count could differ) and its logical-drive count 0 (every sweep would report a change): reload it
      // first.
      adapter_reload(a, RescanScope::configured);
      // The reload can itself take the adapter down.
      if (!g.up(a)) continue;
    }
    if (g.kind(a) == ADAPTER_KIND::LD40)
      sweep_40(a);
    else
      sweep_8(a);
  }
  if (g_queued_in_sweep != 0) signal_trap();
}

// The first sweep runs before the first pause, and the loop ends when pause returns false.
void notify_trap_thread() {
  do {
    poll_once();
  } while (agent().pause());
}

}  // namespace kest::agent
