// The agent's command layer: one driver request per command, one attempt, no folding of channel and target, and the
// reads that several parts share (configurations of both kinds, the enquiries, the logical-drive INQUIRY).
#include <cstring>

#include "kestsnmp/agent.h"
#include "platform/driver/driver.h"
#include "protocol/device_slots.h"

namespace kest::agent {

// Sends commands to the adapters and turns their replies into the agent's records. send_ioctl uses
// one buffer for request and reply; adapter_command picks the port and builds a fresh packet, and
// the read functions decode a reply only when the status is 0. MAILBOX_STATUS_PRESET is returned
// when the header cannot be written, the driver call fails or the index has no port. The take
// functions copy decoded records into an ADAPTER_ROW without locking, so their callers must hold
// data_lock where the row is shared.
uint8_t send_ioctl(HANDLE port, const ADAPTER_COMMAND& command, IOCTL_PACKET& packet) {
  auto b = packet.bytes();
  if (!write_packet_header(b, command, SRB_TIMEOUT_AGENT)) return MAILBOX_STATUS_PRESET;
  DWORD returned = 0;
  DWORD size = static_cast<DWORD>(command.data_length + KIOCTL_INFO_SIZE);
  if (!DeviceIoControl(port, IOCTL_SCSI_MINIPORT, b.data(), size, b.data(), size, &returned, nullptr))
    return MAILBOX_STATUS_PRESET;
  return packet.status();
}

// The packet is replaced before the index is checked, so that a reused one never shows the reply
// of an earlier command. Anything the caller had put into it is lost.
uint8_t adapter_command(int a, uint8_t opcode, uint8_t p1, uint8_t p2, uint8_t p3, uint32_t datalen,
                        IOCTL_PACKET& packet) {
  Agent& g = agent();
  packet = IOCTL_PACKET(datalen, SRB_TIMEOUT_AGENT);
  if (a < 0 || a >= g.port_count) return MAILBOX_STATUS_PRESET;
  return send_ioctl(g.ports[static_cast<size_t>(a)], {opcode, {p1, p2, p3}, datalen}, packet);
}

// Goes from 15 entries per channel to 16, so that the index becomes channel * 16 + target. Slot 0
// of channel 1 is read at 15 and written at 16 plus its target. Five channels fill at most the
// first 80 entries; the others stay empty.
void widen_device_table(const std::array<DEVICE_TABLE_ENTRY, 75>& table, std::array<DEVICE_TABLE_ENTRY, 256>& wide) {
  wide = {};
  // Target 7, the adapter's own id on these adapters, has no slot and stays empty.
  for (int c = 0; c < MAX_CHANNELS; ++c)
    for (int s = 0; s < static_cast<int>(SLOTS_PER_CHANNEL); ++s)
      wide[static_cast<size_t>(c * 16 + target_of_slot(s))] = table[static_cast<size_t>(c * 15 + s)];
}

namespace {

// Serves both the 8-LD and the 4-LD record: the loops take their bounds from the input, and the
// reset of out leaves the drives and spans a smaller record lacks empty.
template <class Config8Like>
void take_8ld(const Config8Like& in, Configuration& out) {
  out = Configuration{};
  out.kind = ADAPTER_KIND::LD8;
  out.ld_count = in.ld_count;
  for (size_t l = 0; l < in.lds.size(); ++l) {
    out.headers[l] = in.lds[l].header;
    for (size_t s = 0; s < in.lds[l].spans.size(); ++s)
      for (size_t m = 0; m < in.lds[l].spans[s].drives.size(); ++m) out.members[l][s][m] = in.lds[l].spans[s].drives[m];
  }
  widen_device_table(in.devices, out.devices);
}

}  // namespace

// Writes out only on success, so a caller can try one kind after the other with the same object,
// as reload_kind does. The status of the last command tried is returned.
uint8_t read_configuration(int a, ADAPTER_KIND kind, Configuration& out) {
  IOCTL_PACKET p;
  if (kind == ADAPTER_KIND::LD40) {
    uint8_t st = adapter_command(a, OP_EXTENDED, EXT_READ_CONFIG40, 0, 0, KestRAID_Config40::kSize, p);
    if (st != 0) return st;
    auto c = std::make_unique<KestRAID_Config40>();
    wire::decode(p.data(), *c, 0);
    out = Configuration{};
    out.kind = ADAPTER_KIND::LD40;
    out.ld_count = c->ld_count;
    for (size_t l = 0; l < c->lds.size(); ++l) {
      out.headers[l] = c->lds[l].header;
      for (size_t s = 0; s < c->lds[l].spans.size(); ++s)
        for (size_t m = 0; m < c->lds[l].spans[s].drives.size(); ++m)
          out.members[l][s][m] = DRIVE_PAIR{c->lds[l].spans[s].drives[m].zero, c->lds[l].spans[s].drives[m].row};
    }
    // This table already has the wide layout and is copied as it is, unlike the one in take_8ld.
    out.devices = c->devices;
    return 0;
  }
  // The 8-LD forms are asked 40 bytes longer than the adapters' records, as the agent always did.
  uint8_t st = adapter_command(a, OP_READ_CONFIG8, 0, 0, 0, KestRAID_Config8::kSize + 40, p);
  if (st == 0) {
    auto c = std::make_unique<KestRAID_Config8>();
    wire::decode(p.data(), *c, 0);
    take_8ld(*c, out);
    return 0;
  }
  // The 4-LD form is asked only when the 8-LD form fails. Both give kind LD8, so the caller does
  // not learn which one answered.
  st = adapter_command(a, OP_READ_CONFIG4, 0, 0, 0, KestRAID_Config4::kSize + 40, p);
  if (st != 0) return st;
  auto c = std::make_unique<KestRAID_Config4>();
  wire::decode(p.data(), *c, 0);
  take_8ld(*c, out);
  return 0;
}

uint8_t read_enquiry3(int a, KestRAID_Enquiry3& out) {
  IOCTL_PACKET p;
  uint8_t st = adapter_command(a, OP_EXTENDED, EXT_ENQUIRY3, EXT_ENQUIRY3_FULL, 0, 1021, p);
  if (st == 0) wire::decode(p.data(), out, 0);
  return st;
}

uint8_t read_enquiry8(int a, KestRAID_Enquiry& out) {
  IOCTL_PACKET p;
  uint8_t st = adapter_command(a, OP_ENQUIRY_LONG, 0, 0, 0, KestRAID_Enquiry::kSize, p);
  if (st == 0) wire::decode(p.data(), out, 0);
  return st;
}

// Returns 28 characters of the standard INQUIRY data, from byte 8 on: 8 of vendor, 16 of product
// and 4 of revision. The 29th stays 0 and ends the text. A failure gives the NOT_RESPONDING text,
// so callers that must tell the two apart pass ok.
Text<29> logical_drive_inquiry(int a, int d, bool* ok) {
  IOCTL_PACKET p(PASSTHRU_BLOCK_SIZE + 36, SRB_TIMEOUT_AGENT);
  PASSTHRU_BLOCK b;
  b.control = PASSTHRU_CTL_LOGICAL_DRIVE;
  b.logical_drive = static_cast<uint8_t>(d);
  // A SCSI INQUIRY with an allocation length of 0x24, which is 36. It has to agree with
  // data_length and with the 36 bytes the packet has behind the block.
  b.cdb = {0x12, 0, 0, 0, 0x24, 0};
  b.cdb_length = 6;
  b.sense_length = 0;
  b.scsi_status = 0xFF;
  b.data_address = static_cast<uint32_t>(PASSTHRU_DATA_OFFSET);
  b.data_length = 36;
  p.set_passthru(b);
  Agent& g = agent();
  uint8_t st = MAILBOX_STATUS_PRESET;
  // The range check is repeated here because adapter_command cannot be used: it would replace the
  // packet and with it the block just stored.
  if (a >= 0 && a < g.port_count)
    st = send_ioctl(g.ports[static_cast<size_t>(a)], {OP_PASSTHRU, {}, PASSTHRU_BLOCK_SIZE + 36}, p);
  Text<29> text{};
  if (st == 0) {
    std::memcpy(text.data(), p.scsi_data().data() + 8, 28);
  } else {
    std::memcpy(text.data(), NOT_RESPONDING, sizeof(NOT_RESPONDING));
  }
  if (ok != nullptr) *ok = st == 0;
  return text;
}

namespace {

// Fills the whole field with blanks first, so that no end of a longer old text remains. Copying
// stops at n, at either array's end or at the first zero byte. No terminator is added.
template <size_t N, size_t M>
void store_padded(Text<N>& field, const std::array<char, M>& from, size_t n) {
  field.fill(' ');
  const size_t limit = n < M ? n : M;
  for (size_t i = 0; i < limit && i < N && from[i] != '\0'; ++i) field[i] = from[i];
}

}  // namespace

uint8_t read_product_info(int a, KestRAID_ProductInfo& info) {
  IOCTL_PACKET p;
  const uint8_t st = adapter_command(a, OP_EXTENDED, EXT_PRODUCT_INFO, 0, 0, KestRAID_ProductInfo::kSize, p);
  if (st == 0) wire::decode(p.data(), info, 0);
  return st;
}

// When only the product information fails, e is already filled although the status is an error.
uint8_t read_identity40(int a, KestRAID_Enquiry3& e, KestRAID_ProductInfo& info) {
  const uint8_t st = read_enquiry3(a, e);
  return st != 0 ? st : read_product_info(a, info);
}

// The count is limited to MAX_LDS, so that loops running to it stay within the rows. These are the
// fields that can be stored without product information.
void take_enquiry40(ADAPTER_ROW& row, const KestRAID_Enquiry3& e) {
  row.ld_count = e.ld_count < MAX_LDS ? e.ld_count : MAX_LDS;
  row.rebuild_rate = e.rebuild_rate;
  row.flush_interval = e.flush_interval;
}

// The row's channel count is not set here; reload_identity40 adds the two counts itself.
void take_identity40(ADAPTER_ROW& row, const KestRAID_Enquiry3& e, const KestRAID_ProductInfo& info) {
  take_enquiry40(row, e);
  store_padded(row.firmware, info.firmware_version, 16);
  store_padded(row.bios, info.bios_version, 16);
  row.dram = info.dram_mb;
  row.max_commands = info.max_commands;
  row.product_byte122 = info.extra_channel_count;
  row.subsystem_id = info.subsystem_id;
  row.subsystem_vendor_id = info.subsystem_vendor_id;
  store_padded(row.product_name, info.product_name, 79);
}

// Leaves ld_count and product_name alone, since the enquiry is not their source; reload_identity8
// fills them.
void take_identity8(ADAPTER_ROW& row, const KestRAID_Enquiry& e) {
  store_padded(row.firmware, e.firmware_version, 4);
  store_padded(row.bios, e.bios_version, 4);
  row.dram = e.dram_mb;
  row.rebuild_rate = e.rebuild_rate;
  row.flush_interval = e.flush_interval;
  row.max_commands = e.max_commands;
}

// The byte holds both a state and a running operation, and the operation wins: a drive under a
// consistency check reports LOGDRVSTATE_CHKCON whatever its state bits say.
uint32_t ld_state_of(uint8_t state_byte) {
  switch (wire_ld_op(state_byte)) {
    case WIRE_LD_OP_INIT:
      return LOGDRVSTATE_INITIALIZE;
    case WIRE_LD_OP_CHECK:
      return LOGDRVSTATE_CHKCON;
    default:  // nothing running, or both bits at once
      return wire_ld_state(state_byte);
  }
}

}  // namespace kest::agent
