// physDrvTable (root.3.1): one row per device found on an adapter's channels, 15 columns; the state is writable.
// Every read takes the adapter's configuration and array table first, to know whether the slot is configured.
#include <cstdio>
#include <cstring>

#include "kestsnmp/mib.h"

namespace kest::agent {

// Answers reads of device rows and turns a SET of the state into a plan. physfunc splits the name
// and hands it to the get, get-next or check function. Both reads end in physdrvgetattr_get, which
// lets physdrv_refresh bring the wanted column up to date and then answers from a copy of the
// stored row. The rows are shared under data_lock, which is released before a command goes to the
// adapter, so a row has to be looked up again afterwards. A planned SET takes effect in
// commit_plans and ends in physdrvset_done.
const MIB_COLUMN physdrv_columns[] = {
    {COLUMN_PHYSDRVADAPTER, Access::read_only, ASN_INTEGER},
    {COLUMN_PHYSDRVCHANNEL, Access::read_only, ASN_INTEGER},
    {COLUMN_PHYSDRVTARGET, Access::read_only, ASN_INTEGER},
    {COLUMN_PHYSDRVSTATE, Access::read_write, ASN_INTEGER},
    {COLUMN_PHYSDRVARRAYPOS, Access::read_only, ASN_OCTETSTRING},
    {COLUMN_PHYSDRVSIZE, Access::read_only, ASN_INTEGER},
    {COLUMN_PHYSDRVDEVICETYPE, Access::read_only, ASN_INTEGER},
    {COLUMN_PHYSDRVINQUIRY, Access::read_only, ASN_OCTETSTRING},
    {COLUMN_PHYSDRVSCSILEVEL, Access::read_only, ASN_INTEGER},
    {COLUMN_PHYSDRVPARAM10, Access::read_only, ASN_INTEGER},
    {COLUMN_PHYSDRVPROGRESS, Access::read_only, ASN_OCTETSTRING},
    {COLUMN_PHYSDRVMEDIAERRORS, Access::read_only, ASN_INTEGER},
    {COLUMN_PHYSDRVCOUNT13, Access::read_only, ASN_INTEGER},
    {COLUMN_PHYSDRVCOUNT14, Access::read_only, ASN_INTEGER},
    {COLUMN_PHYSDRVOTHERERRORS, Access::read_only, ASN_INTEGER},
    {},
};

namespace {

constexpr int kLastColumn = PHYSDRVTABLE_MAX_COLUMN;
// The walk numbers slots through all adapters: a * kSlotsPerAdapter + c * TARGETS + t, counted
// from 0, which follows the order of the table's index.
constexpr int kSlotsPerAdapter = MAX_CHANNELS * TARGETS;

// One reading of an adapter's configuration with the array table built from it. A walk uses the
// same view for all slots of an adapter, so it reads the configuration once per adapter and column
// pass, not once per slot.
struct AdapterView {
  std::unique_ptr<Configuration> cfg = std::make_unique<Configuration>();
  std::unique_ptr<ARRAY_TABLE> table = std::make_unique<ARRAY_TABLE>();
};

// A failed read marks the adapter down. physdrv_get passes the error on, while physdrv_getnext
// skips to the next adapter.
int read_view(int a, AdapterView& view) {
  Agent& g = agent();
  if (read_configuration(a, g.kind(a), *view.cfg) != 0) {
    g.set_down(a);
    return SNMP_ERRORSTATUS_GENERR;
  }
  build_array_table(*view.cfg, *view.table);
  return SNMP_ERRORSTATUS_NOERROR;
}

// An INQUIRY of a slot that has a row, retried once on a check condition.
int refresh_inquiry(int a, int c, int t, bool configured, ADAPTER_KIND kind) {
  Agent& g = agent();
  std::array<uint8_t, 36> inq{};
  uint8_t st = scsi_inquiry(a, c, t, inq);
  if (st == KR_CHECK_CONDITION) st = scsi_inquiry(a, c, t, inq);
  // A configured drive does not take this exit: it goes on to the not-responding text below and
  // keeps its row.
  if (st == MAILBOX_STATUS_PRESET && !configured) {
    // The adapter did not answer: that says nothing of the device, whose row stays.
    g.set_down(a);
    return SNMP_ERRORSTATUS_GENERR;
  }
  std::lock_guard<std::mutex> l(g.data_lock);
  // The row may have been removed while the inquiry ran without the lock.
  auto& row = g.slot(a, c, t).row;
  if (!row) return SNMP_ERRORSTATUS_NOSUCHNAME;
  if (st == 0) {
    // Bytes 8 to 35 of the standard INQUIRY data are vendor, product and revision, 8 + 16 + 4 = 28
    // characters; the byte after them ends the text.
    std::memcpy(row->inquiry.data(), inq.data() + 8, 28);
    row->inquiry[28] = 0;
    row->device_type = inq[0] & 0x1F;
    row->scsi_version = inq[2] & 7;
    // A configured drive's state comes from the configuration, so the inquiry must not replace it.
    if (!configured) row->state = row->device_type == PERIPHERAL_DISK ? PHYSDRVSTATE_READY : PHYSDRVSTATE_OTHERDEVICE;
    return SNMP_ERRORSTATUS_NOERROR;
  }
  row->inquiry = {};
  std::memcpy(row->inquiry.data(), NOT_RESPONDING, sizeof(NOT_RESPONDING));
  // Adapters of another kind keep the row of a silent free device, with the replaced text. After a
  // removal here the function still returns no error; physdrvgetattr_get then finds no row and
  // answers noSuchName.
  if (kind == ADAPTER_KIND::LD40) {
    if (!configured)
      row.reset();  // the device has gone
    else
      row->device_type = 0;
  }
  return SNMP_ERRORSTATUS_NOERROR;
}

// Asks the adapter for no more than the wanted column needs when the row exists; without a row it
// probes the whole slot through physdrv_inquire, unless the slot is known to be empty.
int physdrv_refresh(int a, int c, int t, int column, const AdapterView& view) {
  Agent& g = agent();
  const Configuration& cfg = *view.cfg;
  const uint32_t position = array_position(cfg, c, t, *view.table);
  const bool configured = slot_configured(cfg, c, t, position);
  bool has_row, reprobe, probed_empty;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    DRIVE_SLOT& s = g.slot(a, c, t);
    has_row = s.row != nullptr;
    reprobe = s.reprobe != 0;
    probed_empty = s.probed_empty != 0;
    // The request to probe again is consumed under the same lock that read it, so two concurrent
    // readers do not both act on it.
    if (!has_row && !configured && reprobe) s.reprobe = 0;
  }
  if (!has_row) {
    // A free slot already probed without leaving a row is answered without a command, which keeps
    // walks over empty slots short.
    if (!configured && !reprobe && probed_empty) return SNMP_ERRORSTATUS_NOSUCHNAME;
    return physdrv_inquire(a, c, t, configured ? ProbeKind::configured : ProbeKind::free_slot, cfg, position);
  }
  switch (column) {
    case COLUMN_PHYSDRVSTATE:
    case COLUMN_PHYSDRVPROGRESS:
      // Outside the configuration the state follows from the device type, so it takes a new
      // inquiry. For a configured drive the view already holds the state and no further command is
      // needed.
      if (!configured) return refresh_inquiry(a, c, t, false, cfg.kind);
      {
        std::lock_guard<std::mutex> l(g.data_lock);
        if (auto& row = g.slot(a, c, t).row) row->state = cfg.device_state(c, t);
      }
      return SNMP_ERRORSTATUS_NOERROR;
    case COLUMN_PHYSDRVARRAYPOS: {
      std::lock_guard<std::mutex> l(g.data_lock);
      if (auto& row = g.slot(a, c, t).row) row->position = position;
      return SNMP_ERRORSTATUS_NOERROR;
    }
    case COLUMN_PHYSDRVSIZE: {
      uint32_t type;
      {
        std::lock_guard<std::mutex> l(g.data_lock);
        auto& row = g.slot(a, c, t).row;
        type = row ? row->device_type : 0;
      }
      // Stays 0 for a device that is no disk and for a disk whose capacity cannot be read even on
      // the second try.
      uint32_t size = 0;
      if (type == PERIPHERAL_DISK) {
        uint8_t st = scsi_read_capacity(a, c, t, size);
        if (st == KR_CHECK_CONDITION) st = scsi_read_capacity(a, c, t, size);
        if (st != 0) size = 0;
      }
      std::lock_guard<std::mutex> l(g.data_lock);
      if (auto& row = g.slot(a, c, t).row) row->size = size;
      return SNMP_ERRORSTATUS_NOERROR;
    }
    case COLUMN_PHYSDRVDEVICETYPE:
    case COLUMN_PHYSDRVINQUIRY:
    case COLUMN_PHYSDRVSCSILEVEL:
      return refresh_inquiry(a, c, t, configured, cfg.kind);
    case COLUMN_PHYSDRVMEDIAERRORS:
    case COLUMN_PHYSDRVOTHERERRORS: {
      IOCTL_PACKET p;
      if (adapter_command(a, OP_ERROR_COUNTS, static_cast<uint8_t>(c), static_cast<uint8_t>(t), 0, 2, p) != 0) {
        g.set_down(a);
        return SNMP_ERRORSTATUS_GENERR;
      }
      std::lock_guard<std::mutex> l(g.data_lock);
      if (auto& row = g.slot(a, c, t).row) {
        row->media_errors = p.data()[0];
        row->other_errors = p.data()[1];
      }
      return SNMP_ERRORSTATUS_NOERROR;
    }
    // The three index columns, column 10 and the two counts 13 and 14 need nothing from the
    // adapter.
    default:
      return SNMP_ERRORSTATUS_NOERROR;
  }
}

// Decodes the word made by array_position, whose parts count from 0 while the text counts from 1.
// 0x00020301 holds array 2, member 3 and reads "A3-4".
std::string position_text(uint32_t word, ADAPTER_KIND kind) {
  if (word == 0) return "not configured";
  const uint32_t array = ((word >> 16) & 0x1F) + 1, member = ((word >> 8) & 0x1F) + 1;
  // One character per number is enough here: build_array_table limits these kinds to 8 arrays of 8
  // members.
  if (kind != ADAPTER_KIND::LD40) return {'A', static_cast<char>('0' + array), '-', static_cast<char>('0' + member)};
  std::string s = "A" + std::to_string(array) + "-" + std::to_string(member);
  // Short texts are filled to seven characters, so "A12-3" gets two trailing spaces.
  if (s.size() < 7) s.resize(7, ' ');
  return s;
}

// Takes data_lock itself, so the caller must not hold it. A failed progress command becomes a
// text, not an SNMP error, and leaves the adapter up.
std::string progress_text(int a, int c, int t, uint32_t state, uint32_t scsi_version, uint32_t progress) {
  if (state == PHYSDRVSTATE_REBUILD) {
    IOCTL_PACKET p;
    if (adapter_command(a, OP_REBUILD_PROGRESS, static_cast<uint8_t>(c), static_cast<uint8_t>(t), 0, 4, p) != 0)
      return "rbld failure";
    const uint32_t value = wire::get_le32(p.data(), 0);
    Agent& g = agent();
    std::lock_guard<std::mutex> l(g.data_lock);
    // The value is also kept in the row if that still exists; the answer uses the local copy and
    // does not depend on it.
    if (auto& row = g.slot(a, c, t).row) row->progress = value;
    return std::to_string(value) + "%";
  }
  if (state == PHYSDRVSTATE_FORMAT) return scsi_version == 2 ? std::to_string(progress) + "%" : "SCSI-1 Format";
  return "not in prog";
}

int physdrvgetattr_get(SnmpVarBind* vb, int a, int c, int t, int column, const AdapterView& view) {
  Agent& g = agent();
  if (column < 1 || column > kLastColumn) {
    debug_msg("unkn physdrvgetattr_get");
    return SNMP_ERRORSTATUS_NOSUCHNAME;
  }
  // When the channels cannot be read, because a SET is pending or the adapter did not answer, the
  // stored row is served as it stands.
  if (read_channels(a)) {
    int st = physdrv_refresh(a, c, t, column, view);
    if (st != SNMP_ERRORSTATUS_NOERROR) return st;
  }
  PHYSDRV_ROW row;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    const auto& r = g.slot(a, c, t).row;
    if (!r) return SNMP_ERRORSTATUS_NOSUCHNAME;
    // Copied so that the rest runs without the lock; progress_text sends a command and locks
    // again, which would deadlock on a std::mutex held here.
    row = *r;
  }
  const MIB_COLUMN* desc = find_column(physdrv_columns, column);
  if (desc == nullptr) return SNMP_ERRORSTATUS_NOSUCHNAME;
  std::string text;
  uint32_t number = 0;
  switch (column) {
    case COLUMN_PHYSDRVADAPTER:
      number = static_cast<uint32_t>(a + 1);
      break;
    case COLUMN_PHYSDRVCHANNEL:
      number = static_cast<uint32_t>(c + 1);
      break;
    case COLUMN_PHYSDRVTARGET:
      // Targets count from 0 in the MIB, unlike adapters and channels, which count from 1.
      number = static_cast<uint32_t>(t);
      break;
    case COLUMN_PHYSDRVSTATE:
      number = row.state;
      break;
    case COLUMN_PHYSDRVARRAYPOS:
      text = position_text(row.position, view.cfg->kind);
      break;
    case COLUMN_PHYSDRVSIZE:
      // capacity_blocks leaves a multiple of 2048, so the shift loses nothing: 8192 blocks give 4,
      // which is megabytes when a block has 512 bytes.
      number = row.size >> 11;
      break;
    case COLUMN_PHYSDRVDEVICETYPE:
      number = row.device_type;
      break;
    case COLUMN_PHYSDRVINQUIRY:
      // The length is fixed at 28, so zero bytes within the field are sent too instead of ending
      // the text.
      text.assign(row.inquiry.data(), 28);
      break;
    case COLUMN_PHYSDRVSCSILEVEL:
      number = row.scsi_version;
      break;
    case COLUMN_PHYSDRVPARAM10:
      number = row.column10;
      break;
    case COLUMN_PHYSDRVPROGRESS:
      text = progress_text(a, c, t, row.state, row.scsi_version, row.progress);
      break;
    case COLUMN_PHYSDRVMEDIAERRORS:
      number = row.media_errors;
      break;
    case COLUMN_PHYSDRVOTHERERRORS:
      number = row.other_errors;
      break;
    default:  // COLUMN_PHYSDRVCOUNT13 and 14
      number = 0;
      break;
  }
  // The column's declared type picks the variable used, so the switch must fill text for string
  // columns and number for the others.
  if (desc->type == ASN_OCTETSTRING) return set_octets(vb, text.data(), text.size());
  return set_integer(vb, number);
}

// Needs exactly four parts, which physfunc has checked. The ranges are tested while the numbers
// are still unsigned and count from 1, before they become indexes. Column 0 passes here and is
// refused by physdrvgetattr_get.
int physdrv_get(SnmpVarBind* vb, const std::vector<uint32_t>& parts) {
  Agent& g = agent();
  const uint32_t column = parts[0], adapter_number = parts[1], channel_number = parts[2], target = parts[3];
  if (column > kLastColumn || adapter_number < 1 || channel_number < 1 ||
      adapter_number > static_cast<uint32_t>(g.adapter_count) || channel_number > MAX_CHANNELS || target > 15)
    return SNMP_ERRORSTATUS_NOSUCHNAME;
  const int a = static_cast<int>(adapter_number - 1);
  if (!g.up(a)) return SNMP_ERRORSTATUS_NOSUCHNAME;
  AdapterView view;
  if (int st = read_view(a, view); st != SNMP_ERRORSTATUS_NOERROR) return st;
  return physdrvgetattr_get(vb, a, static_cast<int>(channel_number - 1), static_cast<int>(target),
                            static_cast<int>(column), view);
}

// Walks column by column and, within a column, by adapter, channel and target, since the column
// stands before the index in the name. Slots that give an error are passed over until one yields a
// value. A name without a column starts at column 1.
int physdrv_getnext(SnmpVarBind* vb, const MIB_ENTRY& entry, const TableRequest& req) {
  Agent& g = agent();
  uint32_t column = req.column();
  const bool from_start = column == 0;
  if (from_start) column = 1;
  const int positions = g.adapter_count * kSlotsPerAdapter;
  for (uint32_t col = column; col <= kLastColumn; ++col) {
    int p = 0;
    // The given instance bounds the first column alone; later columns start from the first slot.
    if (col == column && !from_start)
      p = first_position_after(req.instance(), positions, [](int q) {
        // Turns a position back into index numbers: position 0 is 1, 1, 0, and position
        // kSlotsPerAdapter is 2, 1, 0.
        return std::array<uint32_t, 3>{static_cast<uint32_t>(q / kSlotsPerAdapter + 1),
                                       static_cast<uint32_t>(q % kSlotsPerAdapter / TARGETS + 1),
                                       static_cast<uint32_t>(q % TARGETS)};
      });
    const int first_adapter = p / kSlotsPerAdapter;
    for (int a = first_adapter; a < g.adapter_count; ++a) {
      if (!g.up(a)) continue;
      AdapterView view;
      if (read_view(a, view) != SNMP_ERRORSTATUS_NOERROR) continue;
      uint32_t channels;
      {
        std::lock_guard<std::mutex> l(g.data_lock);
        channels = g.adapter(a).channel_count;
      }
      if (channels > MAX_CHANNELS) channels = MAX_CHANNELS;
      // The start inside an adapter applies to the one holding position p. If that adapter is
      // skipped, the next begins at channel 0, target 0.
      int c = a == first_adapter ? p % kSlotsPerAdapter / TARGETS : 0;
      int t = a == first_adapter ? p % TARGETS : 0;
      // A refresh can mark the adapter down, so its state is tested again before each slot; the
      // remaining slots are then left out. Resetting t starts the following channel at target 0.
      for (; c < static_cast<int>(channels) && g.up(a); ++c, t = 0) {
        for (; t < TARGETS && g.up(a); ++t) {
          if (t == ADAPTER_TARGET) continue;
          if (physdrvgetattr_get(vb, a, c, t, static_cast<int>(col), view) != SNMP_ERRORSTATUS_NOERROR) continue;
          if (!rewrite_name(vb, entry, col,
                            {static_cast<uint32_t>(a + 1), static_cast<uint32_t>(c + 1), static_cast<uint32_t>(t)}))
            return SNMP_ERRORSTATUS_GENERR;
          return SNMP_ERRORSTATUS_NOERROR;
        }
      }
    }
  }
  return SNMP_ERRORSTATUS_NOSUCHNAME;
}

// Lowers the count commit_plans raised; until it is back at 0, read_channels blocks refreshes of
// this adapter. A failed command is just logged: a later state read that can refresh takes the
// state from the adapter again.
void physdrvset_done(uint32_t status, int a, uint32_t, uint32_t, uint32_t, uint8_t, uint8_t, uint8_t) {
  agent().adapter(a).pending.fetch_sub(1);
  if (status != 0) debug_msg("physdrvset failed");
}

// Tests column, index, row, type and value in that order and changes no row. Without a plan to
// fill it still gives the verdict.
int physdrv_setcheck(SnmpVarBind* vb, const std::vector<uint32_t>& parts, SetPlan* plan) {
  Agent& g = agent();
  const uint32_t column = parts[0], adapter_number = parts[1], channel_number = parts[2], target = parts[3];
  if (column != COLUMN_PHYSDRVSTATE) return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE);
  if (adapter_number < 1 || channel_number < 1 || adapter_number > static_cast<uint32_t>(g.adapter_count) ||
      channel_number > MAX_CHANNELS || target > 15)
    return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION);
  const int a = static_cast<int>(adapter_number - 1), c = static_cast<int>(channel_number - 1),
            t = static_cast<int>(target);
  uint32_t state, size;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    // Judged by the stored row, with no refresh: a slot that has not been read or probed yet has
    // no row and is refused.
    const auto& row = g.slot(a, c, t).row;
    if (!row) return refuse(plan, SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION);
    state = row->state;
    size = row->size;
  }
  // The state is a number: any other type would be read as the bits of another value.
  if (vb->value.asnType != ASN_INTEGER) return refuse(plan, SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGTYPE);
  const AsnInteger32 v = vb->value.asnValue.number;
  if (const AsnInteger32 st = check_physdrv_state(v, state); st != SNMP_ERRORSTATUS_NOERROR)
    return refuse_value(plan, st);
  SetPlan p;
  p.adapter = a;
  p.context = static_cast<uint32_t>(v);
  p.completion = physdrvset_done;
  p.p1 = static_cast<uint8_t>(c);
  p.p2 = static_cast<uint8_t>(t);
  switch (v) {
    case PHYSDRVSTATE_REBUILD:
      p.opcode = OP_START_REBUILD;
      break;
    case PHYSDRVSTATE_HOTSPARE:
      p.opcode = OP_SET_DEVICE_STATE, p.p3 = WIRE_DEV_HOT_SPARE;
      // The hot-spare command also carries the drive's size, read under the same lock as the state
      // so that both belong to one row.
      p.data = size;
      break;
    case PHYSDRVSTATE_FORMAT:
      p.opcode = SETCMD_FORMAT;
      break;
    default:  // online or failed: the MIB numbers these states as the adapters do
      p.opcode = OP_SET_DEVICE_STATE, p.p3 = static_cast<uint8_t>(v);
      break;
  }
  // Runs later in commit_plans with data_lock held, so it must not lock again. It captures by
  // value because this function has returned by then, and looks the row up anew because it may
  // have gone.
  p.write = [a, c, t, v] {
    if (auto& row = agent().slot(a, c, t).row) row->state = static_cast<uint32_t>(v);
  };
  if (plan != nullptr) *plan = std::move(p);
  return SNMP_ERRORSTATUS_NOERROR;
}

}  // namespace

// Get-next accepts a name of any length, as it may start anywhere in the table. GET and SET need
// exactly column, adapter, channel and target.
int physfunc(uint8_t pdu, const MIB_ENTRY& entry, SnmpVarBind* vb, SetPlan* plan) {
  TableRequest req = decode_request(vb, entry);
  const size_t n = req.parts.size();
  if (pdu == SNMP_PDU_GETNEXT) return physdrv_getnext(vb, entry, req);
  if (n != 4) {
    if (n > 1) report_nid("physfunc", n);
    return SNMP_ERRORSTATUS_NOSUCHNAME;
  }
  if (pdu == SNMP_PDU_GET) return physdrv_get(vb, req.parts);
  if (pdu == SNMP_PDU_SET) return physdrv_setcheck(vb, req.parts, plan);
  return SNMP_ERRORSTATUS_GENERR;
}

}  // namespace kest::agent
