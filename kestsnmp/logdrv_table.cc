// logDrvTable (root.2.1): one row per configured logical drive, 19 columns; state and policies are writable.
#include <cstdio>
#include <cstring>

#include "kestsnmp/mib.h"

namespace kest::agent {

// find_column is given only a pointer, so the empty last entry has to stay at the end as the
// terminator. The Access value decides what logicaldrive_setcheck accepts. The rate columns must
// stay consecutive, because logicaldrive_attrget subtracts COLUMN_LOGDRVSTATRATE1 to get an array
// index.
const MIB_COLUMN logdrv_columns[] = {
    {COLUMN_LOGDRVADAPTER, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVNUMBER, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVSTATE, Access::read_write, ASN_INTEGER},
    {COLUMN_LOGDRVSIZE, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVRAIDLEVEL, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVSTRIPESIZE, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVREADPOLICY, Access::read_write, ASN_INTEGER},
    {COLUMN_LOGDRVWRITEPOLICY, Access::read_write, ASN_INTEGER},
    {COLUMN_LOGDRVCACHEPOLICY, Access::read_write, ASN_INTEGER},
    {COLUMN_LOGDRVINQUIRY, Access::read_only, ASN_OCTETSTRING},
    {COLUMN_LOGDRVSPANDEPTH, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVSPANWIDTH, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVPROGRESS, Access::read_only, ASN_OCTETSTRING},
    {COLUMN_LOGDRVSTATRATE1, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVSTATRATE1 + 1, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVSTATRATE1 + 2, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVSTATRATE1 + 3, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVSTATRATE1 + 4, Access::read_only, ASN_INTEGER},
    {COLUMN_LOGDRVSTATRATE6, Access::read_only, ASN_INTEGER},
    {},
};

namespace {

constexpr int kLastColumn = LOGDRVTABLE_MAX_COLUMN;

// The policy an OP_SET_LD_POLICY command changes (its second parameter).
constexpr uint8_t LD_POLICY_WRITE = 1, LD_POLICY_CACHE = 2, LD_POLICY_READ = 3;

// Marks the adapter down and drops its cached rows after a failed read. The walk then skips the
// adapter, and logicaldrive_attrget finds no valid row until a later refresh fills one.
void invalidate(int a) {
  Agent& g = agent();
  g.set_down(a);
  std::lock_guard<std::mutex> l(g.data_lock);
  for (int d = 0; d < MAX_LDS; ++d) g.ld(a, d).valid = 0;
}

// Refills the cached row of one drive from the adapter's configuration and enquiry data. The
// adapter number, drive number and rate columns do not come from these replies, so they return
// success at once with the row untouched; the caller still has to check the row's valid flag.
int logicaldrive_refresh(int a, int d, int column) {
  if (column < COLUMN_LOGDRVSTATE || column > COLUMN_LOGDRVPROGRESS) return SNMP_ERRORSTATUS_NOERROR;
  Agent& g = agent();
  auto cfg = std::make_unique<Configuration>();
  uint8_t state_byte = 0;
  uint32_t size = 0;
  if (g.kind(a) == ADAPTER_KIND::LD8) {
    KestRAID_Enquiry e;
    if (read_configuration(a, ADAPTER_KIND::LD8, *cfg) != 0 || read_enquiry8(a, e) != 0) {
      invalidate(a);
      return SNMP_ERRORSTATUS_GENERR;
    }
    // The smaller adapter kind reports fewer drives than MAX_LDS, so this guard keeps a larger
    // index out of its arrays. Such a drive keeps zeroes and goes on to the count check below.
    if (d < MAX_LDS_8) {
      state_byte = e.ld_state[static_cast<size_t>(d)];
      size = e.ld_size[static_cast<size_t>(d)];
    }
  } else {
    KestRAID_Enquiry3 e;
    if (read_configuration(a, ADAPTER_KIND::LD40, *cfg) != 0) return SNMP_ERRORSTATUS_GENERR;
    if (read_enquiry3(a, e) != 0) {
      invalidate(a);
      return SNMP_ERRORSTATUS_GENERR;
    }
    state_byte = e.ld_state[static_cast<size_t>(d)];
    size = e.ld_size[static_cast<size_t>(d)];
  }
  // The lock is taken only after the adapter has answered, so readers of the cache do not wait for
  // its commands. The whole row is then filled under one hold, and no reader sees half of it.
  std::lock_guard<std::mutex> l(g.data_lock);
  if (d >= cfg->ld_count_bounded()) return SNMP_ERRORSTATUS_NOSUCHNAME;
  LOGDRV_ROW& row = g.ld(a, d);
  const LD_HEADER& h = cfg->headers[static_cast<size_t>(d)];
  // The raw state byte is translated here, because progress and check_logdrv_state compare the row
  // with LOGDRVSTATE_ values.
  row.state = ld_state_of(state_byte);
  row.size = size;
  row.span_depth = h.span_count;
  row.raid_level = h.raid_level;
  row.read_policy = h.read_policy;
  row.stripe = h.stripe_size;
  row.write_policy = h.write_policy;
  row.cache_policy = h.cache_policy;
  row.span_width = h.drives_per_span;
  // Each refresh puts the placeholder back in inquiry. It leaves saved_inquiry alone, so the last
  // text stored by identification remains available while a SET is pending.
  std::memcpy(row.inquiry.data(), NOT_YET_INQUIRED, sizeof(NOT_YET_INQUIRED));
  row.valid = 1;
  return SNMP_ERRORSTATUS_NOERROR;
}

}  // namespace

// Works on a fixed layout: 10 leading characters, the number, then 16 more, which makes 28 plus a
// zero byte. For example '<' is '0' + 12, so it becomes "12", and the 16 characters after it move
// one place right.
void rewrite_drive_number(Text<29>& text) {
  const unsigned char c = static_cast<unsigned char>(text[10]);
  // ':' is '0' + 10, so ordinary digits leave the text unchanged. The upper bound keeps the number
  // at 79 or less, which always fits in two digits.
  if (c < ':' || c > 0x7F) return;
  char out[29] = {};
  std::memcpy(out, text.data(), 10);
  // snprintf also writes a zero byte at out[12], so the copy of the remaining characters has to
  // come after it.
  std::snprintf(out + 10, 3, "%02u", static_cast<unsigned>(c - '0'));
  std::memcpy(out + 12, text.data() + 11, 16);
  std::memcpy(text.data(), out, 29);
}

// A failed inquiry returns its text as it came, since the eleventh character is a drive number
// only in a real answer.
Text<29> logical_drive_identification(int a, int d) {
  bool ok = false;
  Text<29> text = logical_drive_inquiry(a, d, &ok);
  if (ok) rewrite_drive_number(text);
  return text;
}

namespace {

// Supplies the inquiry column. While a SET is pending on the adapter it sends no inquiry and
// answers from the saved copy; otherwise it asks the drive and stores the answer in both fields.
// The lock is not held during the inquiry.
std::string identification(int a, int d) {
  Agent& g = agent();
  Text<29> text;
  if (g.adapter(a).pending.load() != 0) {
    std::lock_guard<std::mutex> l(g.data_lock);
    text = g.ld(a, d).saved_inquiry;
  } else {
    text = logical_drive_identification(a, d);
    std::lock_guard<std::mutex> l(g.data_lock);
    g.ld(a, d).inquiry = text;
    g.ld(a, d).saved_inquiry = text;
  }
  // The length is fixed at 28, so the final byte of the field is left out and zero bytes within
  // the text would not shorten it.
  return std::string(text.data(), 28);
}

// Answers with text in every case: a failed command becomes a message in the value and not an SNMP
// error. The state is copied under the lock first, so that the command runs without it. A reply of
// 42 gives "42%".
std::string progress(int a, int d) {
  Agent& g = agent();
  uint32_t state;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    state = g.ld(a, d).state;
  }
  if (state != LOGDRVSTATE_INITIALIZE && state != LOGDRVSTATE_CHKCON) return "not in prog";
  IOCTL_PACKET p;
  const bool init = state == LOGDRVSTATE_INITIALIZE;
  if (adapter_command(a, init ? OP_INIT_PROGRESS : OP_CHECK_PROGRESS, static_cast<uint8_t>(d), 0, 0, 4, p) != 0)
    return init ? "init failure" : "chkcon failed";
  const uint32_t value = wire::get_le32(p.data(), 0);
  std::lock_guard<std::mutex> l(g.data_lock);
  g.ld(a, d).progress = value;
  return std::to_string(value) + "%";
}

// Turns the 1-based numbers of the OID into 0-based indexes. Zero is refused first because
// subtracting 1 from an unsigned zero would wrap, and the adapter number is checked before its
// kind is looked up for the drive limit.
int logicaldrive_get(SnmpVarBind* vb, uint32_t adapter_number, uint32_t drive_number, uint32_t column) {
  Agent& g = agent();
  if (column > kLastColumn || adapter_number < 1 || drive_number < 1 ||
      adapter_number > static_cast<uint32_t>(g.adapter_count))
    return SNMP_ERRORSTATUS_NOSUCHNAME;
  const int a = static_cast<int>(adapter_number - 1);
  if (drive_number > static_cast<uint32_t>(max_lds(g.kind(a)))) return SNMP_ERRORSTATUS_NOSUCHNAME;
  return logicaldrive_attrget(vb, a, static_cast<int>(drive_number - 1), static_cast<int>(column));
}

// Walks by column, then adapter, then drive, and answers with the first instance that can be read.
// Column 0 means the request named no column, so the walk starts at the first one.
int logicaldrive_getnext(SnmpVarBind* vb, const MIB_ENTRY& entry, const TableRequest& req) {
  Agent& g = agent();
  uint32_t column = req.column();
  const bool from_start = column == 0;
  if (from_start) column = 1;
  const int positions = g.adapter_count * MAX_LDS;
  for (uint32_t c = column; c <= kLastColumn; ++c) {
    int p = 0;
    // Only the requested column starts partway; later columns start at position 0. After instance
    // 1.3 the first position is 3, which is adapter index 0 and drive index 3, or 1.4. If nothing
    // follows, p equals positions and the loop moves straight to the next column.
    if (c == column && !from_start)
      p = first_position_after(req.instance(), positions, [](int q) {
        return std::array<uint32_t, 2>{static_cast<uint32_t>(q / MAX_LDS + 1), static_cast<uint32_t>(q % MAX_LDS + 1)};
      });
    // Drives are numbered densely: the first that does not read ends its adapter.
    for (int a = p / MAX_LDS, d = p % MAX_LDS; a < g.adapter_count; ++a, d = 0) {
      if (!g.up(a)) continue;
      if (logicaldrive_attrget(vb, a, d, static_cast<int>(c)) != SNMP_ERRORSTATUS_NOERROR) continue;
      // The name is changed only once a value has been read, so attempts that fail along the way
      // leave the requested name in place.
      if (!rewrite_name(vb, entry, c, {static_cast<uint32_t>(a + 1), static_cast<uint32_t>(d + 1)}))
        return SNMP_ERRORSTATUS_GENERR;
      return SNMP_ERRORSTATUS_NOERROR;
    }
  }
  return SNMP_ERRORSTATUS_NOSUCHNAME;
}

// Uses nothing but the adapter index. While the count it lowers is above zero, identification
// keeps to the saved text.
void logicaldrive_setdone(uint32_t, int a, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint8_t) {
  agent().adapter(a).pending.fetch_sub(1);
}

// Checks one SET varbind and describes the work in a plan without changing the row or sending a
// command. The tests run from column and instance to access, type and value, so the first that
// fails decides the status. With a null plan it only checks.
int logicaldrive_setcheck(SnmpVarBind* vb, uint32_t adapter_number, uint32_t drive_number, uint32_t column,
                          SetPlan* plan) {
  Agent& g = agent();
  if (column > kLastColumn) return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE);
  if (adapter_number < 1 || drive_number < 1 || adapter_number > static_cast<uint32_t>(g.adapter_count) ||
      drive_number > MAX_LDS)
    return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION);
  const int a = static_cast<int>(adapter_number - 1), d = static_cast<int>(drive_number - 1);
  // The lambdas below keep this pointer, so the row must stay at the same address until the plan
  // has been carried out. They take no lock themselves.
  LOGDRV_ROW* row = &g.ld(a, d);
  uint32_t state, raid;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    // Nothing is refreshed on this path, so the drive needs a row cached by an earlier read. The
    // value checks rely on its state and RAID level.
    if (!row->valid) return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION);
    state = row->state;
    raid = row->raid_level;
  }
  const MIB_COLUMN* desc = find_column(logdrv_columns, static_cast<int>(column));
  if (desc == nullptr || desc->access != Access::read_write)
    return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE);
  // The type has to be settled before the next line reads the number member of the value union.
  if (vb->value.asnType != desc->type) return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_WRONGTYPE);
  const AsnInteger32 v = vb->value.asnValue.number;
  SetPlan p;
  p.adapter = a;
  p.context = static_cast<uint32_t>(v);
  p.completion = logicaldrive_setdone;
  p.p1 = static_cast<uint8_t>(d);
  switch (column) {
    case COLUMN_LOGDRVSTATE:
      if (const AsnInteger32 st = check_logdrv_state(v, state, raid); st != SNMP_ERRORSTATUS_NOERROR)
        return refuse_value(plan, st);
      // The check has already limited v, so a value that is neither INITIALIZE nor CHKCON is
      // OPTIMAL and means stopping the running job. With state CHKCON and v OPTIMAL the result is
      // OP_ABORT_CHECK.
      p.opcode = v == LOGDRVSTATE_INITIALIZE       ? OP_START_INIT
                 : v == LOGDRVSTATE_CHKCON         ? OP_START_CHECK
                 : state == LOGDRVSTATE_INITIALIZE ? OP_ABORT_INIT
                                                   : OP_ABORT_CHECK;
      p.write = [row, v] { row->state = static_cast<uint32_t>(v); };
      // Puts back the state copied at check time, which is the one the request was judged against.
      p.restore = [row, state] { row->state = state; };
      break;
    case COLUMN_LOGDRVREADPOLICY:
      if (const AsnInteger32 st = check_logdrv_read_policy(v); st != SNMP_ERRORSTATUS_NOERROR)
        return refuse_value(plan, st);
      p.opcode = OP_SET_LD_POLICY, p.p2 = LD_POLICY_READ, p.p3 = static_cast<uint8_t>(v);
      p.write = [row, v] { row->read_policy = static_cast<uint32_t>(v); };
      break;
    case COLUMN_LOGDRVWRITEPOLICY:
      if (const AsnInteger32 st = check_logdrv_write_policy(v); st != SNMP_ERRORSTATUS_NOERROR)
        return refuse_value(plan, st);
      p.opcode = OP_SET_LD_POLICY, p.p2 = LD_POLICY_WRITE, p.p3 = static_cast<uint8_t>(v);
      p.write = [row, v] { row->write_policy = static_cast<uint32_t>(v); };
      break;
    // The access test above lets through only the four writable columns, and three have their own
    // case. A new writable column needs a case too, or it would be handled as the cache policy.
    default:  // COLUMN_LOGDRVCACHEPOLICY
      if (const AsnInteger32 st = check_logdrv_cache_policy(v); st != SNMP_ERRORSTATUS_NOERROR)
        return refuse_value(plan, st);
      p.opcode = OP_SET_LD_POLICY, p.p2 = LD_POLICY_CACHE, p.p3 = static_cast<uint8_t>(v);
      p.write = [row, v] { row->cache_policy = static_cast<uint32_t>(v); };
      break;
  }
  if (plan != nullptr) *plan = std::move(p);
  return SNMP_ERRORSTATUS_NOERROR;
}

}  // namespace

// Serves both get and get-next. It refreshes the row when read_channels allows it and otherwise
// relies on the cache, then requires a valid row before it produces the value.
int logicaldrive_attrget(SnmpVarBind* vb, int a, int d, int column) {
  Agent& g = agent();
  if (read_channels(a)) {
    int st = logicaldrive_refresh(a, d, column);
    if (st != SNMP_ERRORSTATUS_NOERROR) return st;
  } else {
    std::lock_guard<std::mutex> l(g.data_lock);
    // With no fresh configuration to consult, the drive count in the adapter's row sets the limit.
    if (static_cast<uint32_t>(d) >= g.adapter(a).ld_count) return SNMP_ERRORSTATUS_NOSUCHNAME;
  }
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    if (!g.ld(a, d).valid) return SNMP_ERRORSTATUS_NOSUCHNAME;
  }
  const MIB_COLUMN* desc = find_column(logdrv_columns, column);
  if (desc == nullptr) return SNMP_ERRORSTATUS_NOSUCHNAME;
  // The two text columns are answered before the lock below is taken, because identification and
  // progress lock data_lock themselves and a std::mutex cannot be locked twice by one thread.
  if (column == COLUMN_LOGDRVINQUIRY) {
    std::string text = identification(a, d);
    return set_octets(vb, text.data(), text.size());
  }
  if (column == COLUMN_LOGDRVPROGRESS) {
    std::string text = progress(a, d);
    return set_octets(vb, text.data(), text.size());
  }
  uint32_t number = 0;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    const LOGDRV_ROW& row = g.ld(a, d);
    const ADAPTER_ROW& ar = g.adapter(a);
    switch (column) {
      case COLUMN_LOGDRVADAPTER:
        number = static_cast<uint32_t>(a + 1);
        break;
      case COLUMN_LOGDRVNUMBER:
        number = static_cast<uint32_t>(d + 1);
        break;
      case COLUMN_LOGDRVSTATE:
        number = row.state;
        break;
      case COLUMN_LOGDRVSIZE:
        // Divides by 2048 and drops the remainder, so 5000 is reported as 2.
        number = row.size >> 11;
        break;
      case COLUMN_LOGDRVRAIDLEVEL:
        number = row.raid_level;
        break;
      case COLUMN_LOGDRVSTRIPESIZE:
        // A stored 0 is reported as 128, the value that 256 would give; other values are halved,
        // so 16 becomes 8.
        number = row.stripe == 0 ? 128 : row.stripe / 2;
        break;
      case COLUMN_LOGDRVREADPOLICY:
        number = row.read_policy;
        break;
      case COLUMN_LOGDRVWRITEPOLICY:
        number = row.write_policy;
        break;
      case COLUMN_LOGDRVCACHEPOLICY:
        number = row.cache_policy;
        break;
      case COLUMN_LOGDRVSPANDEPTH:
        number = row.span_depth;
        break;
      case COLUMN_LOGDRVSPANWIDTH:
        number = row.span_width;
        break;
      default: {  // COLUMN_LOGDRVSTATRATE1 to 6
        // Rates are kept in the adapter's row, indexed by rate and then drive. The first rate
        // column gives k = 0 and the sixth gives 5. On the smaller adapter kind, a drive beyond
        // its arrays reports 0.
        const size_t k = static_cast<size_t>(column - COLUMN_LOGDRVSTATRATE1);
        if (ar.kind == ADAPTER_KIND::LD40)
          number = ar.rates40[k][static_cast<size_t>(d)];
        else if (d < MAX_LDS_8)
          number = ar.rates8[k][static_cast<size_t>(d)];
      }
    }
  }
  return set_integer(vb, number);
}

// The OID carries column, adapter and drive in that order, while the handlers take the column
// last. Get-next is dispatched before the length test because a walk may start from a partial
// name; get and set need exactly three components.
int ldfunc(uint8_t pdu, const MIB_ENTRY& entry, SnmpVarBind* vb, SetPlan* plan) {
  TableRequest req = decode_request(vb, entry);
  const size_t n = req.parts.size();
  if (pdu == SNMP_PDU_GETNEXT) return logicaldrive_getnext(vb, entry, req);
  if (n != 3) {
    if (n > 1) report_nid("ldfunc", n);
    return SNMP_ERRORSTATUS_NOSUCHNAME;
  }
  if (pdu == SNMP_PDU_GET) return logicaldrive_get(vb, req.parts[1], req.parts[2], req.parts[0]);
  if (pdu == SNMP_PDU_SET) return logicaldrive_setcheck(vb, req.parts[1], req.parts[2], req.parts[0], plan);
  return SNMP_ERRORSTATUS_GENERR;
}

}  // namespace kest::agent
