// adapterTable (root.1.1): one row per adapter, 23 columns, three of them writable.
#include <cstring>

#include "kestsnmp/mib.h"
#include "kestsnmp/series.h"

namespace kest::agent {

// Answers SNMP GET, GETNEXT and SET for the per-adapter table out of the cached adapter rows, with
// column access and types described by the array below. adapterfunc splits the request; reads go
// through adapter_attrget, which may first refresh the row from the adapter and then copies one
// cell out under the data lock. A SET is only checked here: adapter_setcheck fills a SetPlan whose
// write, restore and completion callbacks are run later by others. Adapter commands are sent with
// the data lock free, so replies are decoded into locals before the row is touched.
const MIB_COLUMN adapter_columns[] = {
    {COLUMN_ADAPTERNUMBER, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERLOGDRVCOUNT, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERFIRMWAREVERSION, Access::read_only, ASN_OCTETSTRING},
    {COLUMN_ADAPTERBIOSVERSION, Access::read_only, ASN_OCTETSTRING},
    {COLUMN_ADAPTERDRAMSIZE, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERREBUILDRATE, Access::read_write, ASN_INTEGER},
    {COLUMN_ADAPTERFLUSHINTERVAL, Access::read_write, ASN_INTEGER},
    {COLUMN_ADAPTERMAXCOMMANDS, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTEROP32BYTE1, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTEROP32BYTE0, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERSTATRATE1, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERSTATRATE1 + 1, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERSTATRATE1 + 2, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERSTATRATE1 + 3, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERSTATRATE1 + 4, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERSTATRATE6, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERRESCAN, Access::read_write, ASN_INTEGER},
    {COLUMN_ADAPTERBOARDVALUE, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERCHANNELCOUNT, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERPRODUCTBYTE122, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERSUBSYSTEMID, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERSUBSYSTEMVENDORID, Access::read_only, ASN_INTEGER},
    {COLUMN_ADAPTERPRODUCTNAME, Access::read_only, ASN_OCTETSTRING},
    {},
};

namespace {

constexpr int kLastColumn = ADAPTERTABLE_MAX_COLUMN;

// Rereads the identity fields of adapter a by firmware kind and returns an SNMP status. The column
// asked for does not matter: one successful call renews the whole group, so a walk over these
// columns repeats the same commands for each cell.
int identity_refresh(int a) {
  Agent& g = agent();
  IOCTL_PACKET p;
  if (g.kind(a) != ADAPTER_KIND::LD40) {
    KestRAID_BoardInfo board;
    // An alias into board, so the fallback enquiry below fills the same structure and the code
    // after it need not know which command answered.
    KestRAID_Enquiry& r = board.enquiry;
    if (adapter_command(a, OP_BOARD_INFO, 0, 0, 0, KestRAID_BoardInfo::kSize, p) == 0) {
      wire::decode(p.data(), board, 0);
    } else if (adapter_command(a, OP_ENQUIRY, 0, 0, 0, KestRAID_Enquiry::kShortSize, p) == 0) {
      wire::decode(p.data(), r, 0);
    } else {
      // Reached only when both commands have failed. Marking the adapter down makes later GETs
      // answer noSuchName and walks skip its row.
      g.set_down(a);
      return SNMP_ERRORSTATUS_GENERR;
    }
    const SeriesRow* series = find_series(board.board_signature, true);
    // Taken only now because the commands above must not be sent under the lock; readers then see
    // the row change as a whole.
    std::lock_guard<std::mutex> l(g.data_lock);
    ADAPTER_ROW& row = g.adapter(a);
    // Bounded to the eight drives this kind has room for: a reply of 12 is stored as 8, a reply of
    // 3 stays 3.
    row.ld_count = r.ld_count < MAX_LDS_8 ? r.ld_count : MAX_LDS_8;
    take_identity8(row, r);
    row.subsystem_id = board.subsystem_id;
    row.subsystem_vendor_id = board.subsystem_vendor_id;
    // The name is blank when no series matches. Padding to 80 matters because the copy below takes
    // exactly 80 characters.
    std::string name = padded(series != nullptr ? series->text : "", series != nullptr ? 31 : 0, 80);
    std::memcpy(row.product_name.data(), name.data(), 80);
    return SNMP_ERRORSTATUS_NOERROR;
  }
  KestRAID_Enquiry3 e;
  KestRAID_ProductInfo info;
  // A failure here leaves the adapter up, unlike the 8-LD refresh.
  if (read_identity40(a, e, info) != 0) return SNMP_ERRORSTATUS_GENERR;
  std::lock_guard<std::mutex> l(g.data_lock);
  ADAPTER_ROW& row = g.adapter(a);
  take_identity40(row, e, info);
  // take_identity40 leaves the channel count to its caller, so it is set here under the same lock.
  row.channel_count = info.channel_count;
  return SNMP_ERRORSTATUS_NOERROR;
}

// Picks the command that renews a column. The adapter number and the rate columns need none: the
// number follows from the index, and the rates are served as the cached row holds them.
int adapter_refresh(int a, int column) {
  if ((column >= COLUMN_ADAPTERLOGDRVCOUNT && column <= COLUMN_ADAPTERMAXCOMMANDS) ||
      (column >= COLUMN_ADAPTERRESCAN && column <= COLUMN_ADAPTERPRODUCTNAME))
    return identity_refresh(a);
  if (column != COLUMN_ADAPTEROP32BYTE1 && column != COLUMN_ADAPTEROP32BYTE0) return SNMP_ERRORSTATUS_NOERROR;
  Agent& g = agent();
  IOCTL_PACKET p;
  if (adapter_command(a, OP_GET_ADAPTER_PARAM, 0, 0, 0, 2, p) != 0) {
    g.set_down(a);
    return SNMP_ERRORSTATUS_GENERR;
  }
  std::lock_guard<std::mutex> l(g.data_lock);
  // Stored in reverse of the reply: element 0 is byte 1 and element 1 is byte 0. adapter_attrget
  // relies on this order.
  g.adapter(a).op32 = {p.data()[1], p.data()[0]};
  return SNMP_ERRORSTATUS_NOERROR;
}

// The adapter number is 1-based and checked before the subtraction, so 0 cannot wrap round. Column
// 0 passes here and is refused by adapter_attrget.
int adapter_get(SnmpVarBind* vb, uint32_t adapter_number, uint32_t column) {
  Agent& g = agent();
  if (column > kLastColumn || adapter_number < 1 || adapter_number > static_cast<uint32_t>(g.adapter_count))
    return SNMP_ERRORSTATUS_NOSUCHNAME;
  const int a = static_cast<int>(adapter_number - 1);
  if (!g.up(a)) return SNMP_ERRORSTATUS_NOSUCHNAME;
  return adapter_attrget(vb, a, static_cast<int>(column));
}

// Walks column by column, and within a column by adapter, which is the OID order a GETNEXT must
// follow. Without a column in the request the walk starts at the first cell.
int adapter_getnext(SnmpVarBind* vb, const MIB_ENTRY& entry, const TableRequest& req) {
  Agent& g = agent();
  uint32_t column = req.column();
  const bool from_start = column == 0;
  if (from_start) column = 1;
  for (uint32_t c = column; c <= kLastColumn; ++c) {
    int start = 0;
    // Only the requested column resumes after the given instance; later columns start at adapter
    // 0. With two adapters, 5.1 leads to 5.2, while 5.2 gives start 2, leaves the inner loop empty
    // and moves on to 6.1.
    if (c == column && !from_start)
      start = first_position_after(req.instance(), g.adapter_count,
                                   [](int p) { return std::array<uint32_t, 1>{static_cast<uint32_t>(p + 1)}; });
    for (int a = start; a < g.adapter_count; ++a) {
      // Tested for every cell, since a failed refresh earlier in this same walk may have just
      // marked the adapter down.
      if (!g.up(a)) continue;
      // A cell that cannot be read is passed by, as in the other tables: one refused read must not end a walk.
      if (adapter_attrget(vb, a, static_cast<int>(c)) != SNMP_ERRORSTATUS_NOERROR) continue;
      // The name is changed only after the value was read, so a cell passed by leaves the
      // requested name in place.
      if (!rewrite_name(vb, entry, c, {static_cast<uint32_t>(a + 1)})) return SNMP_ERRORSTATUS_GENERR;
      return SNMP_ERRORSTATUS_NOERROR;
    }
  }
  return SNMP_ERRORSTATUS_NOSUCHNAME;
}

// Completion of a queued SET. The pending count drops whatever the status, because a reload passes
// by an adapter that still has sets pending.
void adapter_setdone(uint32_t status, int a, uint32_t opcode, uint32_t, uint32_t, uint8_t, uint8_t, uint8_t) {
  Agent& g = agent();
  g.adapter(a).pending.fetch_sub(1);
  if (opcode == SETCMD_RESCAN) {
    std::lock_guard<std::mutex> l(g.data_lock);
    // Back to idle on failure as well as success; otherwise the column would go on showing a
    // rescan that has ended.
    g.adapter(a).rescan_state = ADAPTERRESCAN_IDLE;
  } else if (status != 0 && opcode != OP_SET_REBUILD_RATE && opcode != OP_SET_FLUSH_INTERVAL) {
    debug_msg("set unknown adp operation failed");
  }
}

// Checks a SET without sending or storing anything. Each refusal carries two statuses, the SNMPv1
// one and the finer SNMPv2 one. The plan may be null, in which case only the verdict is returned.
int adapter_setcheck(SnmpVarBind* vb, uint32_t adapter_number, uint32_t column, SetPlan* plan) {
  Agent& g = agent();
  if (column > kLastColumn) return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE);
  if (adapter_number < 1 || adapter_number > static_cast<uint32_t>(g.adapter_count))
    return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION);
  const int a = static_cast<int>(adapter_number - 1);
  if (!g.up(a)) return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION);
  const MIB_COLUMN* desc = find_column(adapter_columns, static_cast<int>(column));
  if (desc == nullptr) return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE);
  // This table looks at the type before the access; in SNMPv2 terms a read-only column is not writable whatever
  // the value.
  if (vb->value.asnType != desc->type)
    return refuse(plan, SNMP_ERRORSTATUS_BADVALUE,
                  desc->access == Access::read_write ? SNMP_ERRORSTATUS_WRONGTYPE : SNMP_ERRORSTATUS_NOTWRITABLE);
  if (desc->access != Access::read_write)
    return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE);
  const AsnInteger32 v = vb->value.asnValue.number;
  SetPlan p;
  p.adapter = a;
  p.context = static_cast<uint32_t>(v);
  p.completion = adapter_setdone;
  // The callbacks keep this pointer after the function returns. That works because the rows sit in
  // a fixed array of the agent and do not move.
  ADAPTER_ROW* row = &g.adapter(a);
  switch (column) {
    case COLUMN_ADAPTERREBUILDRATE:
      if (const AsnInteger32 st = check_adapter_rebuild_rate(v); st != SNMP_ERRORSTATUS_NOERROR)
        return refuse_value(plan, st);
      p.opcode = OP_SET_REBUILD_RATE;
      // The adapter gets the low byte in the data word, whereas the flush interval below travels
      // in p1.
      p.data = static_cast<uint32_t>(v) & 0xFF;
      p.write = [row, v] { row->rebuild_rate = static_cast<uint32_t>(v); };
      break;
    case COLUMN_ADAPTERFLUSHINTERVAL:
      if (const AsnInteger32 st = check_adapter_flush_interval(v); st != SNMP_ERRORSTATUS_NOERROR)
        return refuse_value(plan, st);
      p.opcode = OP_SET_FLUSH_INTERVAL;
      p.p1 = static_cast<uint8_t>(v);
      p.write = [row, v] { row->flush_interval = static_cast<uint32_t>(v); };
      break;
    // Being the default is enough: the access test above lets through just the three writable
    // columns, and the other two have their own cases.
    default: {  // COLUMN_ADAPTERRESCAN
      uint32_t state;
      {
        std::lock_guard<std::mutex> l(g.data_lock);
        // Copied under a short lock of its own, so the check runs with the lock released.
        state = row->rescan_state;
      }
      if (const AsnInteger32 st = check_adapter_rescan(v, state); st != SNMP_ERRORSTATUS_NOERROR)
        return refuse_value(plan, st);
      p.opcode = SETCMD_RESCAN;
      p.write = [row] { row->rescan_state = ADAPTERRESCAN_PENDING; };
      // Needed if the queue refuses the command: adapter_setdone would then not run, and nothing
      // here would take the state back from pending.
      p.restore = [row] { row->rescan_state = ADAPTERRESCAN_IDLE; };
      break;
    }
  }
  if (plan != nullptr) *plan = std::move(p);
  return SNMP_ERRORSTATUS_NOERROR;
}

}  // namespace

// Reads one cell into vb. It does not look at the up flag, so callers test that first.
int adapter_attrget(SnmpVarBind* vb, int a, int column) {
  Agent& g = agent();
  if (column < 1 || column > kLastColumn) return SNMP_ERRORSTATUS_NOSUCHNAME;
  if (read_channels(a)) {
    // Must come before the lock below: the refresh takes the same non-recursive mutex and would
    // deadlock. Its failure is returned instead of an old cached value.
    int st = adapter_refresh(a, column);
    if (st != SNMP_ERRORSTATUS_NOERROR) return st;
  }
  const MIB_COLUMN* desc = find_column(adapter_columns, column);
  if (desc == nullptr) return SNMP_ERRORSTATUS_NOSUCHNAME;
  uint32_t number = 0;
  std::string text;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    const ADAPTER_ROW& row = g.adapter(a);
    switch (column) {
      case COLUMN_ADAPTERNUMBER:
        number = static_cast<uint32_t>(a + 1);
        break;
      case COLUMN_ADAPTERLOGDRVCOUNT:
        number = row.ld_count;
        break;
      case COLUMN_ADAPTERFIRMWAREVERSION:
        text = padded(row.firmware.data(), row.firmware.size(), 16);
        break;
      case COLUMN_ADAPTERBIOSVERSION:
        text = padded(row.bios.data(), row.bios.size(), 16);
        break;
      case COLUMN_ADAPTERDRAMSIZE:
        number = row.dram;
        break;
      case COLUMN_ADAPTERREBUILDRATE:
        number = row.rebuild_rate;
        break;
      case COLUMN_ADAPTERFLUSHINTERVAL:
        number = row.flush_interval;
        break;
      case COLUMN_ADAPTERMAXCOMMANDS:
        number = row.max_commands;
        break;
      case COLUMN_ADAPTEROP32BYTE1:
        number = row.op32[0];
        break;
      case COLUMN_ADAPTEROP32BYTE0:
        number = row.op32[1];
        break;
      case COLUMN_ADAPTERRESCAN:
        number = row.rescan_state;
        break;
      case COLUMN_ADAPTERBOARDVALUE:
        number = row.board_value;
        break;
      case COLUMN_ADAPTERCHANNELCOUNT:
        number = row.channel_count;
        break;
      case COLUMN_ADAPTERPRODUCTBYTE122:
        number = row.product_byte122;
        break;
      case COLUMN_ADAPTERSUBSYSTEMID:
        number = row.subsystem_id;
        break;
      case COLUMN_ADAPTERSUBSYSTEMVENDORID:
        number = row.subsystem_vendor_id;
        break;
      case COLUMN_ADAPTERPRODUCTNAME:
        text = padded(row.product_name.data(), row.product_name.size(), 80);
        break;
      default:  // COLUMN_ADAPTERSTATRATE1 to 6
        // Turns the column into a 0-based counter index: the first rate column gives 0, the one
        // two places on gives 2.
        number = rate_sum(row, static_cast<size_t>(column - COLUMN_ADAPTERSTATRATE1));
    }
  }
  // The column type decides which of the two locals is used, so a new text column must fill text
  // and a numeric one number. The varbind is built after the lock is released.
  if (desc->type == ASN_OCTETSTRING) return set_octets(vb, text.data(), text.size());
  return set_integer(vb, number);
}

int adapterfunc(uint8_t pdu, const MIB_ENTRY& entry, SnmpVarBind* vb, SetPlan* plan) {
  TableRequest req = decode_request(vb, entry);
  // GET and SET need exactly a column and an instance: a suffix of 6.2 means column 6 of adapter
  // 2, index 1. GETNEXT also accepts a partial suffix.
  const bool full = req.parts.size() == 2;
  switch (pdu) {
    case SNMP_PDU_GET:
      return full ? adapter_get(vb, req.parts[1], req.parts[0]) : SNMP_ERRORSTATUS_NOSUCHNAME;
    case SNMP_PDU_GETNEXT:
      return adapter_getnext(vb, entry, req);
    case SNMP_PDU_SET:
      return full ? adapter_setcheck(vb, req.parts[1], req.parts[0], plan) : SNMP_ERRORSTATUS_NOSUCHNAME;
    default:
      return SNMP_ERRORSTATUS_GENERR;
  }
}

}  // namespace kest::agent
