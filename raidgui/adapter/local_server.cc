#include "raidgui/adapter/local_server.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/driver/driver.h"
#include "platform/win32/clock.h"
#include "platform/win32/named_objects.h"
#include "protocol/byte_order.h"
#include "protocol/config_records.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/drive_jobs.h"
#include "raidgui/adapter/passthru.h"
#include "raidgui/adapter/ports.h"

namespace kest::console {
namespace {

constexpr const char* kFullAccessName = "RAID_ALL_ACCESS";
constexpr uint32_t kEnquiry3Length = 761;
constexpr uint32_t kEnquiryLongLength = 168;
constexpr uint32_t kNotifyLength = 44;
constexpr uint32_t kPredictiveFlagsLength = 12;
constexpr uint32_t kSectorLength = 512;
constexpr uint32_t kLoginRecordLength = 128;
constexpr size_t kPollDevices8 = 60;   // channels 0-3 x 15 slots of an 8-LD enquiry
constexpr size_t kPollDevices40 = 64;  // rows of channels 0-3
constexpr size_t kEnclosureBuffer = 1024;
constexpr size_t kEnclosureCopied = 100;

using EnclosurePage = std::array<uint8_t, kEnclosureBuffer>;

// Makes a watched enclosure's pages on first use and, the first time, reads its configuration and its status; false
// (with the console told) when a read fails.
template <class Read>
bool prepare_enclosure_pages(ENCLOSURE_SLOT& slot, Read read, ConsoleHooks& hooks) {
  if (!slot.config) slot.config = std::make_unique<EnclosurePage>();
  if (!slot.status) slot.status = std::make_unique<EnclosurePage>();
  if (!slot.first_read_pending) return true;
  slot.first_read_pending = 0;
  if (!read(SRV_ENCL_CONFIG_BUFFER, *slot.config)) {
    hooks.print_line("ReadConfig Failed \n");
    return false;
  }
  if (!read(SRV_ENCL_STATUS_BUFFER, *slot.status)) {
    hooks.print_line("ReadENCLStatus Failed \n");
    return false;
  }
  return true;
}

// A fresh status page against the one last reported: whether it is a change to report (the reply then says which
// fans, power supplies and temperature flags moved) and whether it becomes the page last reported.
struct EnclosureComparison {
  bool changed = false;
  bool keep = false;
};

// Fans and power supplies: the bit of each unit whose byte moved (of the last one, where several did).
bool compare_units(const EnclosurePage& fresh, const EnclosurePage& old, size_t fans, size_t supplies,
                   NOTIFY_REPLY& reply) {
  auto bit = [](size_t i) { return i < 32 ? 1u << i : 0u; };
  bool changed = false;
  for (size_t f = 0; f < fans; ++f) {
    if (fresh[f] == old[f]) continue;
    reply.kind = NOTIFY_ENCLOSURE;
    reply.value[0] = bit(f);
    changed = true;
  }
  for (size_t p = 0; p < supplies; ++p) {
    if (fresh[fans + p] == old[fans + p]) continue;
    reply.kind = NOTIFY_ENCLOSURE;
    reply.value[1] = bit(p);
    changed = true;
  }
  return changed;
}

// The two temperature flag bytes at `flags` read as one signed value, first byte high; each compares with the status
// last reported. A byte that moved makes the page the one last reported; it is a change to report unless it went
// back to 0.
EnclosureComparison compare_temperature(const EnclosurePage& fresh, const EnclosurePage& old, size_t flags,
                                        NOTIFY_REPLY& reply) {
  EnclosureComparison seen;
  if (fresh[flags] != old[flags]) {
    reply.kind = NOTIFY_ENCLOSURE;
    reply.value[2] = static_cast<uint32_t>(static_cast<int8_t>(fresh[flags]) * 256);
    seen.keep = true;
    seen.changed = fresh[flags] != 0;
  }
  if (fresh[flags + 1] != old[flags + 1]) {
    reply.kind = NOTIFY_ENCLOSURE;
    reply.value[2] += static_cast<uint32_t>(static_cast<int8_t>(fresh[flags + 1]));
    seen.keep = true;
    seen.changed = seen.changed || fresh[flags + 1] != 0;
  }
  return seen;
}

// Counts come from the enclosure's configuration page (fans, power supplies, device slots, temperature sensors). Each
// is a byte, so every position below stays inside the 1,024-byte pages. SAF-TE processors report units and
// temperature, ROZIZU processors units only.
EnclosureComparison compare_enclosure_status(uint8_t kind, const EnclosurePage& cfg, const EnclosurePage& old,
                                             const EnclosurePage& fresh, NOTIFY_REPLY& reply) {
  const size_t fans = cfg[0], supplies = cfg[1], devices = cfg[2], sensors = cfg[4];
  EnclosureComparison seen;
  if (kind == ENCL_SAFTE || kind == ENCL_ROZIZU) seen.changed = compare_units(fresh, old, fans, supplies, reply);
  if (kind == ENCL_SAFTE) {
    const EnclosureComparison temperature =
        compare_temperature(fresh, old, fans + supplies + devices + sensors + 2, reply);
    seen.changed = seen.changed || temperature.changed;
    seen.keep = temperature.keep;
  }
  seen.keep = seen.keep || seen.changed;
  return seen;
}

bool bytes_only(uint32_t p1, uint32_t p2, uint32_t p3) {
  return p1 <= 0xFF && p2 <= 0xFF && p3 <= 0xFF;
}

// p1-p3 of a command whose parameters are bytes, as the first three MAILBOX parameters.
std::array<uint8_t, 6> byte_params(const KestRCall& command) {
  return {static_cast<uint8_t>(command.p1), static_cast<uint8_t>(command.p2), static_cast<uint8_t>(command.p3)};
}

// The command `opcode` on the adapter of `call` with the given parameters.
KestRCall command_on(const KestRCall& call, uint8_t opcode, uint32_t p1, uint32_t p2, uint32_t p3) {
  return KestRCall{KestRCall::make_code(opcode, call.adapter()), p1, p2, p3};
}

bool expired(const SERVER_SESSION& session, uint32_t now) {
  return now - session.last_use > SESSION_IDLE_LIMIT_MS;
}

void set_reply(NOTIFY_REPLY& reply, uint32_t kind, uint32_t v1 = 0, uint32_t v2 = 0, uint32_t v3 = 0, uint32_t v4 = 0) {
  reply.kind = kind;
  reply.value = {v1, v2, v3, v4};
}

// The part command's configuration: the adapter opcode that carries it and its length.
struct PartRoute {
  uint8_t adapter_opcode;
  uint32_t size;
};
PartRoute part_route(uint8_t opcode) {
  switch (opcode) {
    case SRV_READ_CONFIG4_PARTS:
      return {OP_READ_CONFIG4, KestRAID_Config4::kSize};
    case SRV_WRITE_CONFIG4_PARTS:
      return {OP_WRITE_CONFIG4, KestRAID_Config4::kSize};
    case SRV_READ_CONFIG8_PARTS:
      return {OP_READ_CONFIG8, KestRAID_Config8::kSize};
    default:
      return {OP_WRITE_CONFIG8, KestRAID_Config8::kSize};
  }
}

}  // namespace

LocalServer::LocalServer(const AdapterPorts& ports, PassThrough& passthru, DriveJobs& jobs, ConsoleHooks& hooks)
    : ports_(ports), passthru_(passthru), jobs_(jobs), hooks_(hooks) {}

LocalServer::~LocalServer() {
  end_sessions();
}

SERVER_SESSION* LocalServer::session_at(uint32_t n) {
  return n < MAX_SESSIONS ? sessions_[n].get() : nullptr;
}

const SERVER_SESSION* LocalServer::session(int slot) const {
  return slot < 0 || slot >= MAX_SESSIONS ? nullptr : sessions_[static_cast<size_t>(slot)].get();
}

void LocalServer::close_full_access_handle() {
  if (full_access_handle_) {
    CloseHandle(full_access_handle_);
    full_access_handle_ = nullptr;
  }
}

void LocalServer::close_session(uint32_t n) {
  sessions_[n].reset();  // the enclosure buffers go with it
  if (n == 0) close_full_access_handle();
  sessions_open_ = std::any_of(sessions_.begin(), sessions_.end(), [](const auto& p) { return p != nullptr; });
}

void LocalServer::end_sessions() {
  for (uint32_t n = 0; n < MAX_SESSIONS; ++n)
    if (sessions_[n]) close_session(n);
  read_opcode_ = write_opcode_ = 0;
  write_parts_ = 0;
}

uint32_t LocalServer::open_session(uint32_t mode, uint32_t& length, std::span<uint8_t> data) {
  length = 0;
  const uint32_t now = GetTickCount();
  for (uint32_t n = 0; n < MAX_SESSIONS; ++n)
    if (sessions_[n] && expired(*sessions_[n], now)) close_session(n);

  uint32_t slot = 0;
  if (mode == 0 || mode == 2) {
    if (sessions_[0]) return KR_FULL_ACCESS_TAKEN;
    // Another process of this machine holding the guard holds full access.
    if (HANDLE other = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, kFullAccessName)) {
      CloseHandle(other);
      return KR_FULL_ACCESS_TAKEN;
    }
    HANDLE guard = CreateSemaphoreA(nullptr, 0, 1, kFullAccessName);
    if (!guard) return KR_HOST_FAILURE;
    if (GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS)) {  // taken between the two calls
      CloseHandle(guard);
      return KR_FULL_ACCESS_TAKEN;
    }
    full_access_handle_ = guard;
  } else if (mode == 1) {
    slot = 1;
    while (slot < MAX_SESSIONS && sessions_[slot]) ++slot;
    if (slot == MAX_SESSIONS) return KR_NO_FREE_SESSION;
    if (data.size() < 4) return KR_HOST_FAILURE;
    wire::put_le32(data, 0, slot);
    length = 4;
  } else {
    return KR_HOST_FAILURE;
  }
  auto session = std::make_unique<SERVER_SESSION>();
  session->last_use = now;
  session->copy_adapter = 0xFFFF;
  sessions_[slot] = std::move(session);
  sessions_open_ = true;
  return KR_SUCCESS;
}

// The adapter's state in the Enquiry3 layout, read whole: the long enquiry converted on an 8-LD adapter (with its
// predictive counter), Enquiry3 itself on a 40-LD one. False when the read failed.
bool LocalServer::read_state(int adapter, KestRAID_Enquiry3& out, uint8_t& predictive) {
  if (ports_.kind(adapter) == ADAPTER_KIND::LD8) {
    IOCTL_PACKET scratch(kEnquiryLongLength);
    if (ports_.send(adapter, {OP_ENQUIRY_LONG, {}, kEnquiryLongLength}, scratch) >= KR_FAILURE) return false;
    KestRAID_Enquiry enquiry;
    wire::decode(scratch.data(), enquiry);
    predictive = enquiry.predictive_counter;
    enquiry_to_enquiry3(enquiry, out);
    return true;
  }
  IOCTL_PACKET scratch(kEnquiry3Length);
  if (ports_.send(adapter, {OP_EXTENDED, {EXT_ENQUIRY3, EXT_ENQUIRY3_FULL}, kEnquiry3Length}, scratch) >= KR_FAILURE)
    return false;
  wire::decode(scratch.data(), out);
  predictive = 0;
  return true;
}

// Brings a 40-LD session's current copy up to date from the notify record, or reads the whole enquiry when an event
// group moved by more than one since the copy.
bool LocalServer::refresh_40ld(int adapter, SERVER_SESSION& s) {
  IOCTL_PACKET scratch(kNotifyLength);
  if (ports_.send(adapter, {OP_EXTENDED, {EXT_ENQUIRY3, EXT_ENQUIRY3_NOTIFY}, kNotifyLength}, scratch) >= KR_FAILURE)
    return false;
  s.predictive_now = s.predictive_reported = 0;
  KestRAID_Notify fresh;
  wire::decode(scratch.data().subspan(4), fresh, 0);
  const KestRAID_Notify& mine = s.current.notify;
  auto jumped = [](uint8_t now, uint8_t copy) { return static_cast<int8_t>(now - copy) > 1; };
  const bool whole =
      fresh.global_counter != mine.global_counter &&
      (jumped(fresh.adapter_event.counter, mine.adapter_event.counter) ||
       jumped(fresh.ld_event.counter, mine.ld_event.counter) || jumped(fresh.ld_state.counter, mine.ld_state.counter) ||
       jumped(fresh.device_state.counter, mine.device_state.counter) ||
       jumped(fresh.bit_event.counter, mine.bit_event.counter) ||
       jumped(fresh.value_event.counter, mine.value_event.counter));
  if (whole) {
    uint8_t unused = 0;
    return read_state(adapter, s.current, unused);
  }
  // The current copy keeps the counters of the events it has taken, so each event is taken once.
  apply_notify(fresh, s.current);
  return true;
}

// Reads an enclosure page (0xD9 configuration, 0xDA status) of a watched processor into `out` (1024 bytes).
bool LocalServer::read_enclosure(int adapter, uint8_t opcode, int channel, const ENCLOSURE_SLOT& slot,
                                 std::array<uint8_t, kEnclosureBuffer>& out) {
  auto packet = std::make_unique<IOCTL_PACKET>(PASSTHRU_BLOCK_SIZE + kEnclosureBuffer);
  uint32_t length = 0;
  const KestRCall read{KestRCall::make_code(opcode, static_cast<uint8_t>(adapter), 0, KRC_SYNC_JOB),
                       static_cast<uint32_t>(channel), slot.target, slot.kind};
  if (passthru_.exec_passthru(read, length, packet) != KR_SUCCESS || !packet) return false;
  std::copy_n(packet->scsi_data().begin(), kEnclosureBuffer, out.begin());
  return true;
}

uint32_t LocalServer::notify_poll(int adapter, uint32_t session, uint32_t& length, std::span<uint8_t> data) {
  length = 0;
  SERVER_SESSION* s = session_at(session);
  if (!s) return KR_HOST_FAILURE;
  const uint32_t now = GetTickCount();
  if (expired(*s, now)) {
    close_session(session);
    return KR_HOST_FAILURE;
  }
  s->last_use = now;
  NOTIFY_REPLY reply;
  const uint32_t status = check_adapter_events(adapter, static_cast<int>(session), length, reply);
  if (status == KR_SUCCESS) wire::encode(reply, data);
  return status;
}

uint32_t LocalServer::read_part(const KestRCall& call, uint32_t& length, IOCTL_PACKET& packet) {
  const uint8_t opcode = call.opcode();
  const int adapter = call.adapter();
  const PartRoute route = part_route(opcode);
  const size_t offset = static_cast<size_t>(call.p1) * CONFIG_PART_SIZE;
  length = 0;
  if (call.p1 == 0) {
    if (!bytes_only(call.p1, call.p2, call.p3) || packet.data_length() < route.size) return KR_HOST_FAILURE;
    const uint8_t status = ports_.send(adapter, {route.adapter_opcode, byte_params(call), route.size}, packet);
    if (status != KR_SUCCESS) return status;
    std::copy_n(packet.data().begin(), route.size, parts_.begin());
    read_opcode_ = opcode;
    read_adapter_ = static_cast<uint8_t>(adapter);
    write_opcode_ = 0;
    length = static_cast<uint32_t>(CONFIG_PART_SIZE);
    return KR_SUCCESS;
  }
  // A later part comes from the configuration that part 0 of the same command read.
  if (offset >= route.size || read_opcode_ != opcode || read_adapter_ != adapter) return KR_HOST_FAILURE;
  const size_t slice = std::min(CONFIG_PART_SIZE, route.size - offset);
  if (packet.data_length() < slice) return KR_HOST_FAILURE;
  std::copy_n(parts_.begin() + static_cast<std::ptrdiff_t>(offset), slice, packet.data().begin());
  length = static_cast<uint32_t>(slice);
  return KR_SUCCESS;
}

uint32_t LocalServer::write_part(const KestRCall& call, uint32_t& length, IOCTL_PACKET& packet) {
  const uint8_t opcode = call.opcode();
  const int adapter = call.adapter();
  const PartRoute route = part_route(opcode);
  const size_t offset = static_cast<size_t>(call.p1) * CONFIG_PART_SIZE;
  const uint32_t sent = length;
  length = 0;
  if (offset >= route.size || !bytes_only(call.p1, call.p2, call.p3)) return KR_HOST_FAILURE;
  const size_t slice = std::min(CONFIG_PART_SIZE, route.size - offset);
  if (sent != slice || packet.data_length() < route.size) return KR_HOST_FAILURE;
  if (call.p1 == 0) {
    write_opcode_ = opcode;
    write_adapter_ = static_cast<uint8_t>(adapter);
    write_parts_ = 0;
    read_opcode_ = 0;
  } else if (write_opcode_ != opcode || write_adapter_ != adapter) {
    return KR_HOST_FAILURE;
  }
  std::copy_n(packet.data().begin(), slice, parts_.begin() + static_cast<std::ptrdiff_t>(offset));
  write_parts_ |= 1u << call.p1;
  if (offset + slice < route.size) return KR_SUCCESS;
  // The last part: the configuration goes to the adapter only when every part of it has arrived.
  const uint32_t all = (1u << ((route.size + CONFIG_PART_SIZE - 1) / CONFIG_PART_SIZE)) - 1;
  const bool whole = write_parts_ == all;
  write_opcode_ = 0;
  if (!whole) return KR_HOST_FAILURE;
  std::copy_n(parts_.begin(), route.size, packet.data().begin());
  return ports_.send(adapter, {route.adapter_opcode, byte_params(call), route.size}, packet);
}

uint32_t LocalServer::forward(const KestRCall& command, uint32_t n, uint32_t& length, IOCTL_PACKET& packet,
                              Answer answer) {
  if (!bytes_only(command.p1, command.p2, command.p3) || packet.data_length() < n) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  const uint8_t status = ports_.send(command.adapter(), {command.opcode(), byte_params(command), n}, packet);
  const bool answered = status == KR_SUCCESS || (answer == Answer::on_adapter_status && status < KR_FAILURE);
  length = answered ? n : 0;
  return status;
}

uint32_t LocalServer::make_hot_spare(const KestRCall& command, uint32_t word, uint32_t& length, IOCTL_PACKET& packet) {
  length = 0;
  if (!bytes_only(command.p1, command.p2, command.p3) || packet.data_length() < 4) return KR_HOST_FAILURE;
  wire::put_le32(packet.data(), 0, word);
  const std::array<uint8_t, 6> params = byte_params(command);
  return ports_.send(command.adapter(), {OP_SET_DEVICE_STATE, {params[0], params[1], WIRE_DEV_HOT_SPARE, params[2]}, 4},
                     packet);
}

void LocalServer::register_enclosure(int session, const KestRCall& inquiry, uint8_t kind) {
  SERVER_SESSION* s = session < 0 ? nullptr : session_at(static_cast<uint32_t>(session));
  const uint32_t channel = inquiry.p1;
  if (!s || channel >= 4) return;
  ENCLOSURE_SLOT& slot = s->enclosures[channel];
  slot.adapter = inquiry.adapter();
  slot.kind = kind;
  slot.target = static_cast<uint8_t>(inquiry.p2);
  slot.first_read_pending = 1;
  slot.in_use = 1;
}

// 0xCF: the device inquiry; a SAF-TE or ROZIZU processor it finds is watched for the session named in p3.
uint32_t LocalServer::device_inquiry(const KestRCall& call, uint32_t& length, std::unique_ptr<IOCTL_PACKET>& packet) {
  // A check condition is answered by running the command once more.
  uint32_t status = passthru_.exec_passthru(call, length, packet);
  if (status == KR_CHECK_CONDITION && packet) status = passthru_.exec_passthru(call, length, packet);
  if (!packet || length != DEVICE_INQUIRY_REPLY::kSize) return status;
  DEVICE_INQUIRY_REPLY reply;
  wire::decode(packet->scsi_data(), reply);
  if (reply.kind == ENCL_SAFTE || reply.kind == ENCL_ROZIZU)
    register_enclosure(call.p3 > 0xFF ? -1 : static_cast<int>(call.p3), call, reply.kind);
  return status;
}

uint32_t LocalServer::local_dispatch(const KestRCall& call, uint32_t& length, std::unique_ptr<IOCTL_PACKET>& packet) {
  const uint8_t opcode = call.opcode();
  const int adapter = call.adapter();
  const uint32_t p1 = call.p1, p2 = call.p2, p3 = call.p3;
  if (adapter >= ports_.adapter_count() || !packet) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  if (!sessions_open_ && opcode != SRV_OPEN_SESSION && opcode != SRV_CLOSE_SESSION) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  IOCTL_PACKET& pk = *packet;
  const std::span<uint8_t> data = pk.data();
  switch (opcode) {
    case OP_LD_BIT_MASK:
      return forward(call, DataLen(opcode, call.adapter(), ports_.kinds()), length, pk);
    case OP_START_RECONSTRUCT: {
      // The description goes to the adapter; the caller keeps the length it gave.
      const uint32_t given = length;
      const uint32_t status = forward(call, DataLen(opcode, call.adapter(), ports_.kinds()), length, pk);
      if (bytes_only(p1, p2, p3)) length = given;
      return status;
    }
    case OP_EXTENDED:
      return forward(command_on(call, opcode, p1, p1 == EXT_ENQUIRY3 ? EXT_ENQUIRY3_FULL : 0, p3),
                     DataLen(opcode, p1, ports_.kinds()), length, pk);
    case SRV_ADAPTER_COUNT:
      data[0] = ports_.adapter_count();
      length = 1;
      return KR_SUCCESS;
    case GET_STATISTICS: {
      const uint32_t status = forward(call, KestRAID_Statistics::kSize, length, pk);
      if (status == KR_SUCCESS) length = static_cast<uint32_t>(statistics_size(ports_.kind(adapter)));
      return status;
    }
    case SRV_DEVICE_INQUIRY:
      return device_inquiry(call, length, packet);
    case SRV_INQUIRY:
    case SRV_READ_CAPACITY:
    case SRV_FORMAT:
    case SRV_TAPE_ERASE:
    case SRV_TAPE_REWIND:
    case SRV_TAPE_LOAD:
    case SRV_ENCL_SET_ON:
    case SRV_ENCL_SET_OFF:
    case SRV_ENCL_STATUS:
    case SRV_ENCL_CONFIG_BUFFER:
    case SRV_ENCL_STATUS_BUFFER:
    case SRV_DISK_CONFIG:
    case SRV_ENCL_SLOT_OP: {
      // A check condition is answered by running the command once more.
      uint32_t status = passthru_.exec_passthru(call, length, packet);
      if (status == KR_CHECK_CONDITION && packet) status = passthru_.exec_passthru(call, length, packet);
      return status;
    }
    case SRV_ENCL_SELF_TEST:
      return passthru_.exec_passthru(call, length, packet);
    case SRV_HOT_SPARE_OLD:
      return make_hot_spare(command_on(call, opcode, p1, p2, 0), p3, length, pk);
    case SRV_DIAG_START:
      return jobs_.diag_start(call, length, packet);
    case SRV_DIAG_PROGRESS:
      return jobs_.diag_progress(call, length, data);
    case SRV_DIAG_ABORT:
      return jobs_.diag_abort(call, length);
    case OP_READ_LD_SECTOR:
      return forward(command_on(call, opcode, p1, 0, 0), kSectorLength, length, pk);
    case SRV_NOTIFY_POLL:
      return notify_poll(adapter, p1, length, data);
    case SRV_LOGIN:
      length = 0;
      return check_login(data.first(std::min<size_t>(data.size(), kLoginRecordLength)), p1);
    case SRV_OPEN_SESSION:
      return open_session(p1, length, data);
    case SRV_CLOSE_SESSION:
      length = 0;
      if (!session_at(p1)) return KR_HOST_FAILURE;
      close_session(p1);
      return KR_SUCCESS;
    case SRV_KEEP_ALIVE:
    case SRV_POWER_STATE: {
      length = 0;
      SERVER_SESSION* session = session_at(p1);
      if (!session) return KR_HOST_FAILURE;
      session->last_use = GetTickCount();
      return KR_SUCCESS;
    }
    case SRV_READ_CONFIG4_PARTS:
    case SRV_READ_CONFIG8_PARTS:
      return read_part(call, length, pk);
    case SRV_WRITE_CONFIG4_PARTS:
    case SRV_WRITE_CONFIG8_PARTS:
      return write_part(call, length, pk);
    case SRV_PREDICTIVE_FLAGS:
      return forward(command_on(call, OP_PREDICTIVE_FLAGS, 1, 0, 0), kPredictiveFlagsLength, length, pk);
    case SRV_VERSION:
      wire::put_le32(data, 0, LOCAL_SERVER_VERSION);
      length = 4;
      return KR_SUCCESS;
    case SRV_HOT_SPARE:
      if (p1 > 0xFF) {
        length = 0;
        return KR_HOST_FAILURE;
      }
      return make_hot_spare(command_on(call, opcode, p1 / 16, p1 % 16, p3), p2, length, pk);
    default:
      break;
  }
  if (opcode >= SRV_ADAPTER_COUNT) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  return forward(call, DataLen(opcode, p1, ports_.kinds()), length, pk, Answer::on_adapter_status);
}

uint32_t LocalServer::check_adapter_events(int adapter, int session, uint32_t& length, NOTIFY_REPLY& reply) {
  length = 0;
  SERVER_SESSION* s = session_at(static_cast<uint32_t>(session));
  if (!s || adapter < 0 || adapter >= ports_.adapter_count()) return KR_HOST_FAILURE;

  if (s->copy_adapter != static_cast<uint32_t>(adapter)) {
    detect_enclosure_change(adapter, true, reply, session);
    if (!read_state(adapter, s->reported, s->predictive_reported)) {
      hooks_.message_box("Enquiry Error");
      return KR_HOST_FAILURE;
    }
    s->current = s->reported;
    s->predictive_now = s->predictive_reported;
    s->copy_adapter = static_cast<uint32_t>(adapter);
    return KR_NOTHING_TO_REPORT;
  }

  auto report = [&](uint32_t kind, uint32_t v1 = 0, uint32_t v2 = 0, uint32_t v3 = 0, uint32_t v4 = 0) {
    set_reply(reply, kind, v1, v2, v3, v4);
    length = NOTIFY_REPLY::kSize;
    return KR_SUCCESS;
  };

  // A finished drive job of this adapter goes first, to the full-access session only.
  if (session == 0) {
    if (const std::optional<FINISHED_JOB> done = jobs_.take_finished_job(adapter))
      return report(NOTIFY_JOB_DONE, done->slot, done->status);
  }

  const bool forty = ports_.kind(adapter) == ADAPTER_KIND::LD40;
  const bool refreshed = forty ? refresh_40ld(adapter, *s) : read_state(adapter, s->current, s->predictive_now);
  if (!refreshed) {
    hooks_.message_box("Enquiry Error");
    return KR_HOST_FAILURE;
  }
  KestRAID_Enquiry3& now = s->current;
  KestRAID_Enquiry3& old = s->reported;
  // 1. A drive changed state. A byte whose two states are equal carries no change (unless both are 5) and is left.
  const size_t devices = forty ? kPollDevices40 : kPollDevices8;
  for (size_t i = 0; i < devices; ++i) {
    const uint8_t b = now.device_state[i];
    if (b == old.device_state[i]) continue;
    if ((b >> 4) == (b & 0x0F) && b != 0x55) continue;
    std::copy_n(now.device_state.begin(), devices, old.device_state.begin());
    const uint32_t channel = static_cast<uint32_t>(forty ? i / 16 : i / SLOTS_PER_CHANNEL);
    const uint32_t target =
        static_cast<uint32_t>(forty ? i % 16 : target_of_slot(static_cast<int>(i % SLOTS_PER_CHANNEL)));
    return report(NOTIFY_DRIVE, channel, target, b >> 4, b & 0x0F);
  }
  // 2. The configuration counter (view-only sessions) and 3. the change counter (all sessions).
  if (session != 0 && now.notify.config_event.counter != old.notify.config_event.counter) {
    old.notify.config_event.counter = now.notify.config_event.counter;
    return report(NOTIFY_DRIVE);
  }
  if (now.change_counter != old.change_counter) {
    old.change_counter = now.change_counter;
    return report(NOTIFY_DRIVE);
  }
  // 4. A logical drive's bit came on (view-only sessions).
  if (session != 0) {
    const size_t lds = std::min<size_t>(now.ld_count, 40);
    for (size_t n = 0; n < lds; ++n) {
      const uint8_t bit = static_cast<uint8_t>(1u << (n % 8));
      uint8_t& old_byte = old.ld_bitmap[n / 8];
      const bool was = (old_byte & bit) != 0, is = (now.ld_bitmap[n / 8] & bit) != 0;
      if (was == is) continue;
      old_byte = static_cast<uint8_t>(is ? (old_byte | bit) : (old_byte & ~bit));
      if (is) return report(NOTIFY_LD_BIT, static_cast<uint32_t>(n));
    }
  }
  // 5. Predictive flags, 6. sense log, 7. battery.
  if (s->predictive_now != s->predictive_reported) {
    s->predictive_reported = s->predictive_now;
    return report(NOTIFY_PREDICTIVE);
  }
  if (now.sense_counter != old.sense_counter) {
    old.sense_counter = now.sense_counter;
    return report(NOTIFY_SENSE_LOG);
  }
  if (now.battery_status != old.battery_status) {
    old.battery_status = now.battery_status;
    return report(NOTIFY_BATTERY, now.battery_status);
  }
  // 8. An enclosure changed.
  if (detect_enclosure_change(adapter, false, reply, session)) {
    length = NOTIFY_REPLY::kSize;
    return KR_SUCCESS;
  }
  return KR_NOTHING_TO_REPORT;
}

int LocalServer::detect_enclosure_change(int adapter, bool baseline, NOTIFY_REPLY& reply, int session) {
  SERVER_SESSION* s = session_at(static_cast<uint32_t>(session));
  if (!s) return 0;
  for (int n = 0; n < 4; ++n) {
    reply.value = {0, 0, 0, static_cast<uint32_t>(n)};
    ENCLOSURE_SLOT& slot = s->enclosures[static_cast<size_t>(n)];
    if (!slot.in_use) continue;
    if (slot.adapter != adapter) return 0;
    auto read = [&](uint8_t opcode, EnclosurePage& out) { return read_enclosure(adapter, opcode, n, slot, out); };
    if (!prepare_enclosure_pages(slot, read, hooks_)) return 0;
    if (baseline) {
      if (!read(SRV_ENCL_STATUS_BUFFER, *slot.status)) hooks_.print_line("ReadENCLStatus Failed \n");
      return 0;
    }
    EnclosurePage fresh{};
    if (!read(SRV_ENCL_STATUS_BUFFER, fresh)) {
      hooks_.print_line("ReadENCLStatus Failed \n");
      return 0;
    }
    const EnclosureComparison seen = compare_enclosure_status(slot.kind, *slot.config, *slot.status, fresh, reply);
    if (seen.keep) std::copy_n(fresh.begin(), kEnclosureCopied, slot.status->begin());
    if (seen.changed) return 1;
  }
  return 0;
}

uint32_t LocalServer::check_login(std::span<const uint8_t> login_record, uint32_t access_mode) const {
  // The password field ends at its terminator inside its 64 bytes; a field without one is no password.
  if (login_record.size() < kLoginRecordLength) return KR_LOGIN_REFUSED;
  const auto field = login_record.subspan(64, 64);
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  if (end == field.end()) return KR_LOGIN_REFUSED;
  const std::string password(field.begin(), end);
  // Every mode that opens full access (0 and 2) proves the full-access password.
  const int slot = (access_mode == 0 || access_mode == 2) ? 0 : 1;
  return hooks_.check_password_file(password.c_str(), slot) == 1 ? KR_SUCCESS : KR_LOGIN_REFUSED;
}

bool LocalServer::is_dynamic_disk(std::vector<uint8_t>& reply, uint32_t /*disk*/) const {
  // No disk of this machine is a Windows disk, so none is a dynamic one.
  reply.assign(1, 0);
  return false;
}

bool LocalServer::map_windows_disks(std::vector<uint8_t>& reply, uint32_t adapter, uint32_t ld_count) const {
  constexpr size_t kWords = 1 + MAX_ADAPTERS * 41;
  reply.assign(kWords * 4, 0);
  for (int i = 0; i < ports_.adapter_count(); ++i) {
    std::array<uint8_t, SRB_HEADER_LENGTH> header{};
    wire::put_le32(header.data(), static_cast<uint32_t>(SRB_HEADER_LENGTH));
    DWORD returned = 0;
    DeviceIoControl(ports_.port(i), IOCTL_SCSI_RESCAN_BUS, header.data(), static_cast<DWORD>(header.size()),
                    header.data(), static_cast<DWORD>(header.size()), &returned, nullptr);
  }
  // The walk over the machine's Windows disks ends at the first number that does not open: here the first.
  uint32_t next_disk = 0;
  auto word = [&](size_t i) -> uint32_t { return wire::get_le32(reply.data() + 4 * i); };
  auto set_word = [&](size_t i, uint32_t v) { wire::put_le32(reply.data() + 4 * i, v); };
  if (adapter != 255 && adapter < MAX_ADAPTERS) {
    // Logical drives the caller knows of but no disk showed get the numbers the next disks will have.
    const size_t block = 1 + adapter * 41;
    const uint32_t wanted = std::min<uint32_t>(ld_count, 40);
    if (word(block) < wanted) {
      set_word(0, std::max<uint32_t>(word(0), 1));
      for (uint32_t ld = word(block); ld < wanted; ++ld) {
        set_word(block + 1 + ld, next_disk++);
        set_word(block, word(block) + 1);
      }
    }
  }
  return word(0) != 0;
}

}  // namespace kest::console
