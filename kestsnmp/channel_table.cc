// channelTable (root.4.1): one row per channel of each adapter (at most five), 4 columns; the activity is writable.
#include "kestsnmp/mib.h"

namespace kest::agent {

// Serves the channel rows to SNMP. channelfunc splits a name into column, adapter and channel, and
// a get or get-next ends in channel_attrget, which asks the adapter for fresh values unless a set
// is pending and then reads the row under data_lock. A set is only checked here: channel_setcheck
// turns it into a SetPlan, whose write changes the row later and whose completion,
// channel_setdone, lowers the pending count. Adapter and channel numbers start at 1 in names and
// at 0 in the code.
const MIB_COLUMN channel_columns[] = {
    {COLUMN_CHANNELADAPTER, Access::read_only, ASN_INTEGER},
    {COLUMN_CHANNELNUMBER, Access::read_only, ASN_INTEGER},
    {COLUMN_CHANNELSTATE, Access::read_only, ASN_INTEGER},
    {COLUMN_CHANNELACTIVITY, Access::read_write, ASN_INTEGER},
    {},
};

namespace {

constexpr int kLastColumn = CHANNELTABLE_MAX_COLUMN;

// Channels the agent keeps rows for: the adapter's count, and never more than the five rows it has.
uint32_t served_channels(int a) {
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.data_lock);
  const uint32_t n = g.adapter(a).channel_count;
  return n < MAX_CHANNELS ? n : MAX_CHANNELS;
}

// The first two columns come from the row's position, so they cost no command. The command is sent
// before data_lock is taken, so that other users of the rows do not wait for the adapter. One that
// does not answer is set down.
int channel_refresh(int a, int c, int column) {
  if (column != COLUMN_CHANNELSTATE && column != COLUMN_CHANNELACTIVITY) return SNMP_ERRORSTATUS_NOERROR;
  Agent& g = agent();
  IOCTL_PACKET p;
  if (adapter_command(a, OP_CHANNEL_INFO, 0, 0, 0, 8, p) != 0) {
    g.set_down(a);
    return SNMP_ERRORSTATUS_GENERR;
  }
  std::lock_guard<std::mutex> l(g.data_lock);
  write_channel_row(a, c, p.data().data());
  return SNMP_ERRORSTATUS_NOERROR;
}

int channel_get(SnmpVarBind* vb, uint32_t adapter_number, uint32_t channel_number, uint32_t column) {
  Agent& g = agent();
  // Both numbers are tested against 1 before 1 is subtracted, because they are unsigned and 0
  // would wrap. Column 0 passes here and is refused by channel_attrget.
  if (column > kLastColumn || adapter_number < 1 || channel_number < 1 ||
      adapter_number > static_cast<uint32_t>(g.adapter_count) || channel_number > MAX_CHANNELS)
    return SNMP_ERRORSTATUS_NOSUCHNAME;
  const int a = static_cast<int>(adapter_number - 1);
  if (!g.up(a)) return SNMP_ERRORSTATUS_NOSUCHNAME;
  return channel_attrget(vb, a, static_cast<int>(channel_number - 1), static_cast<int>(column));
}

// Walks column by column, within a column by adapter, and within an adapter by channel, which is
// the order of the names.
int channel_getnext(SnmpVarBind* vb, const MIB_ENTRY& entry, const TableRequest& req) {
  Agent& g = agent();
  uint32_t column = req.column();
  const bool from_start = column == 0;
  if (from_start) column = 1;
  // A position counts channels across adapters. With five rows each, position 7 is 7 / 5 + 1 =
  // adapter 2 and 7 % 5 + 1 = channel 3.
  const int positions = g.adapter_count * MAX_CHANNELS;
  for (uint32_t col = column; col <= kLastColumn; ++col) {
    int p = 0;
    // Only the requested column starts behind the requested instance; the columns after it start
    // again at position 0.
    if (col == column && !from_start)
      p = first_position_after(req.instance(), positions, [](int q) {
        return std::array<uint32_t, 2>{static_cast<uint32_t>(q / MAX_CHANNELS + 1),
                                       static_cast<uint32_t>(q % MAX_CHANNELS + 1)};
      });
    // One channel is tried per adapter: the served channels are the lowest ones, so when c is not
    // served no later one is. After channel 2 of a two-channel adapter 1, c is 2, and the walk
    // goes on with adapter 2, channel 1.
    for (int a = p / MAX_CHANNELS, c = p % MAX_CHANNELS; a < g.adapter_count; ++a, c = 0) {
      if (!g.up(a) || static_cast<uint32_t>(c) >= served_channels(a)) continue;
      if (channel_attrget(vb, a, c, static_cast<int>(col)) != SNMP_ERRORSTATUS_NOERROR) continue;
      if (!rewrite_name(vb, entry, col, {static_cast<uint32_t>(a + 1), static_cast<uint32_t>(c + 1)}))
        return SNMP_ERRORSTATUS_GENERR;
      return SNMP_ERRORSTATUS_NOERROR;
    }
  }
  return SNMP_ERRORSTATUS_NOSUCHNAME;
}

// While the count is not 0, channel_attrget answers from the row alone and adapter_reload passes
// the adapter over, so a completion that did not lower it would freeze the adapter's values.
void channel_setdone(uint32_t, int a, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint8_t) {
  agent().adapter(a).pending.fetch_sub(1);
}

// Sends no command and changes no row. Each refusal carries two codes: the first is one SNMPv1
// knows, the second a more exact one that exists only from SNMPv2 on.
int channel_setcheck(SnmpVarBind* vb, uint32_t adapter_number, uint32_t channel_number, uint32_t column,
                     SetPlan* plan) {
  Agent& g = agent();
  if (column > kLastColumn) return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE);
  if (adapter_number < 1 || channel_number < 1 || adapter_number > static_cast<uint32_t>(g.adapter_count))
    return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION);
  const int a = static_cast<int>(adapter_number - 1), c = static_cast<int>(channel_number - 1);
  // A channel beyond the rows the agent keeps has no row to write and no channel to quiet.
  if (channel_number > served_channels(a) || !g.up(a))
    return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION);
  const MIB_COLUMN* desc = find_column(channel_columns, static_cast<int>(column));
  if (desc == nullptr || desc->access != Access::read_write || column != COLUMN_CHANNELACTIVITY)
    return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE);
  if (vb->value.asnType != desc->type) return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_WRONGTYPE);
  // The value is a union, so the number may be read only after the type has been checked.
  const AsnInteger32 v = vb->value.asnValue.number;
  if (const AsnInteger32 st = check_channel_activity(v); st != SNMP_ERRORSTATUS_NOERROR) return refuse_value(plan, st);
  SetPlan p;
  p.adapter = a;
  p.context = static_cast<uint32_t>(v);
  p.completion = channel_setdone;
  p.opcode = v == CHANNELACTIVITY_QUIET ? OP_CHANNEL_OFF : OP_CHANNEL_ON;
  p.p1 = static_cast<uint8_t>(c);
  // The plan keeps the row's address and a copy of the value, so the row must still be in place
  // when the write runs.
  CHANNEL_ROW* row = &g.channel(a, c);
  p.write = [row, v] { row->activity = static_cast<uint32_t>(v); };
  if (plan != nullptr) *plan = std::move(p);
  return SNMP_ERRORSTATUS_NOERROR;
}

}  // namespace

int channel_attrget(SnmpVarBind* vb, int a, int c, int column) {
  Agent& g = agent();
  if (column < 1 || column > kLastColumn) {
    debug_msg("unknown adapter_attrget");
    return SNMP_ERRORSTATUS_NOSUCHNAME;
  }
  if (g.adapter(a).pending.load() == 0) {
    int st = channel_refresh(a, c, column);
    if (st != SNMP_ERRORSTATUS_NOERROR) return st;
  }
  uint32_t number;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    const CHANNEL_ROW& row = g.channel(a, c);
    number = column == COLUMN_CHANNELADAPTER  ? static_cast<uint32_t>(a + 1)
             : column == COLUMN_CHANNELNUMBER ? static_cast<uint32_t>(c + 1)
             : column == COLUMN_CHANNELSTATE  ? row.state
                                              : row.activity;
  }
  return set_integer(vb, number);
}

int channelfunc(uint8_t pdu, const MIB_ENTRY& entry, SnmpVarBind* vb, SetPlan* plan) {
  TableRequest req = decode_request(vb, entry);
  // A complete name has exactly three parts, in the order column, adapter, channel. Get and set
  // need all of them, while get-next also takes a shorter name and finds the next row itself.
  const bool full = req.parts.size() == 3;
  switch (pdu) {
    case SNMP_PDU_GET:
      return full ? channel_get(vb, req.parts[1], req.parts[2], req.parts[0]) : SNMP_ERRORSTATUS_NOSUCHNAME;
    case SNMP_PDU_GETNEXT:
      return channel_getnext(vb, entry, req);
    case SNMP_PDU_SET:
      return full ? channel_setcheck(vb, req.parts[1], req.parts[2], req.parts[0], plan) : SNMP_ERRORSTATUS_NOSUCHNAME;
    default:
      return SNMP_ERRORSTATUS_GENERR;
  }
}

}  // namespace kest::agent
