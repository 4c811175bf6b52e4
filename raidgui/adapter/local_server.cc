#include "raidgui/adapter/local_server.h"

#include <algorithm>
#include <cstring>

#include "platform/driver/driver.h"
#include "platform/win32/clock.h"
#include "platform/win32/named_objects.h"
#include "protocol/byte_order.h"
#include "protocol/config_records.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/drive_jobs.h"
#include "raidgui/adapter/ntrc.h"
#include "raidgui/adapter/passthru.h"

namespace kest::console {
namespace {

constexpr const char* kFullAccessName = "RAID_ALL_ACCESS";
constexpr uint32_t kEnquiry3Length = 761;
constexpr uint32_t kEnquiryLongLength = 168;
constexpr uint32_t kNotifyLength = 44;
constexpr uint32_t kPredictiveFlagsLength = 12;
constexpr size_t kPollDevices8 = 60;   // channels 0-3 x 15 slots of an 8-LD enquiry
constexpr size_t kPollDevices40 = 64;  // rows of channels 0-3
constexpr size_t kEnclosureBuffer = 1024;
constexpr size_t kEnclosureCopied = 100;

struct LocalServer {
  std::array<std::unique_ptr<SERVER_SESSION>, MAX_SESSIONS> sessions;
  bool sessions_open = false;
  // Configuration parts: one buffer for the last part read or the write being collected.
  std::array<uint8_t, 5000> parts{};
  uint8_t read_opcode = 0;  // the part command whose configuration the buffer holds (0: none)
  uint8_t read_adapter = 0;
  uint8_t write_opcode = 0;  // the part command being collected (0: none)
  uint8_t write_adapter = 0;
  uint32_t write_parts = 0;  // bit i: part i has arrived
};

LocalServer& server() {
  static LocalServer s;
  return s;
}

HANDLE port_of(int adapter) {
  return ntrc().port_handles[static_cast<size_t>(adapter)];
}

uint8_t send(int adapter, uint8_t opcode, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t n,
             IOCTL_PACKET& packet) {
  return send_ioctl(port_of(adapter), opcode, static_cast<uint8_t>(p1), static_cast<uint8_t>(p2),
                    static_cast<uint8_t>(p3), static_cast<uint8_t>(p4), 0, 0, n, packet.bytes(), -1);
}

bool bytes_only(uint32_t p1, uint32_t p2, uint32_t p3) {
  return p1 <= 0xFF && p2 <= 0xFF && p3 <= 0xFF;
}

SERVER_SESSION* session_at(uint32_t n) {
  return n < MAX_SESSIONS ? server().sessions[n].get() : nullptr;
}

void close_session(uint32_t n) {
  LocalServer& s = server();
  s.sessions[n].reset();  // the enclosure buffers go with it
  if (n == 0) close_full_access_handle();
  s.sessions_open = std::any_of(s.sessions.begin(), s.sessions.end(), [](const auto& p) { return p != nullptr; });
}

bool expired(const SERVER_SESSION& session, uint32_t now) {
  return now - session.last_use > SESSION_IDLE_LIMIT_MS;
}

uint32_t open_session(uint32_t mode, uint32_t& length, std::span<uint8_t> data) {
  LocalServer& s = server();
  length = 0;
  const uint32_t now = GetTickCount();
  for (uint32_t n = 0; n < MAX_SESSIONS; ++n)
    if (s.sessions[n] && expired(*s.sessions[n], now)) close_session(n);

  uint32_t slot = 0;
  if (mode == 0 || mode == 2) {
    if (s.sessions[0]) return KR_FULL_ACCESS_TAKEN;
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
    ntrc().full_access_handle = guard;
  } else if (mode == 1) {
    slot = 1;
    while (slot < MAX_SESSIONS && s.sessions[slot]) ++slot;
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
  s.sessions[slot] = std::move(session);
  s.sessions_open = true;
  return KR_SUCCESS;
}

// The adapter's state in the Enquiry3 layout, read whole: the long enquiry converted on an 8-LD adapter (with its
// predictive counter), Enquiry3 itself on a 40-LD one. False when the read failed.
bool read_state(int adapter, KestRAID_Enquiry3& out, uint8_t& predictive) {
  if (ntrc().kind(adapter) == ADAPTER_KIND::LD8) {
    IOCTL_PACKET scratch(kEnquiryLongLength);
    if (send(adapter, OP_ENQUIRY_LONG, 0, 0, 0, 0, kEnquiryLongLength, scratch) >= KR_FAILURE) return false;
    KestRAID_Enquiry enquiry;
    wire::decode(scratch.data(), enquiry);
    predictive = enquiry.predictive_counter;
    enquiry_to_enquiry3(enquiry, out);
    return true;
  }
  IOCTL_PACKET scratch(kEnquiry3Length);
  if (send(adapter, OP_EXTENDED, EXT_ENQUIRY3, EXT_ENQUIRY3_FULL, 0, 0, kEnquiry3Length, scratch) >= KR_FAILURE)
    return false;
  wire::decode(scratch.data(), out);
  predictive = 0;
  return true;
}

// Brings a 40-LD session's current copy up to date from the notify record, or reads the whole enquiry when an event
// group moved by more than one since the copy.
bool refresh_40ld(int adapter, SERVER_SESSION& s) {
  IOCTL_PACKET scratch(kNotifyLength);
  if (send(adapter, OP_EXTENDED, EXT_ENQUIRY3, EXT_ENQUIRY3_NOTIFY, 0, 0, kNotifyLength, scratch) >= KR_FAILURE)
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

void set_reply(NOTIFY_REPLY& reply, uint32_t kind, uint32_t v1 = 0, uint32_t v2 = 0, uint32_t v3 = 0, uint32_t v4 = 0) {
  reply.kind = kind;
  reply.value = {v1, v2, v3, v4};
}

// Reads an enclosure page (0xD9 configuration, 0xDA status) of a watched processor into `out` (1024 bytes).
bool read_enclosure(int adapter, uint8_t opcode, int channel, const ENCLOSURE_SLOT& slot,
                    std::array<uint8_t, kEnclosureBuffer>& out) {
  auto packet = std::make_unique<IOCTL_PACKET>(PASSTHRU_BLOCK_SIZE + kEnclosureBuffer);
  uint32_t length = 0;
  const uint32_t status = exec_passthru(adapter, 0, KRC_SYNC_JOB, static_cast<uint32_t>(channel), slot.target, opcode,
                                        slot.kind, length, packet);
  if (status != KR_SUCCESS || !packet) return false;
  std::copy_n(packet->scsi_data().begin(), kEnclosureBuffer, out.begin());
  return true;
}

uint32_t notify_poll(int adapter, uint32_t session, uint32_t& length, std::span<uint8_t> data) {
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

uint32_t read_part(int adapter, uint8_t opcode, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t& length,
                   IOCTL_PACKET& packet) {
  LocalServer& s = server();
  const PartRoute route = part_route(opcode);
  const size_t offset = static_cast<size_t>(p1) * CONFIG_PART_SIZE;
  length = 0;
  if (p1 == 0) {
    if (!bytes_only(p1, p2, p3) || packet.data_length() < route.size) return KR_HOST_FAILURE;
    const uint8_t status = send(adapter, route.adapter_opcode, p1, p2, p3, 0, route.size, packet);
    if (status != KR_SUCCESS) return status;
    std::copy_n(packet.data().begin(), route.size, s.parts.begin());
    s.read_opcode = opcode;
    s.read_adapter = static_cast<uint8_t>(adapter);
    s.write_opcode = 0;
    length = static_cast<uint32_t>(CONFIG_PART_SIZE);
    return KR_SUCCESS;
  }
  // A later part comes from the configuration that part 0 of the same command read.
  if (offset >= route.size || s.read_opcode != opcode || s.read_adapter != adapter) return KR_HOST_FAILURE;
  const size_t slice = std::min(CONFIG_PART_SIZE, route.size - offset);
  if (packet.data_length() < slice) return KR_HOST_FAILURE;
  std::copy_n(s.parts.begin() + static_cast<std::ptrdiff_t>(offset), slice, packet.data().begin());
  length = static_cast<uint32_t>(slice);
  return KR_SUCCESS;
}

uint32_t write_part(int adapter, uint8_t opcode, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t& length,
                    IOCTL_PACKET& packet) {
  LocalServer& s = server();
  const PartRoute route = part_route(opcode);
  const size_t offset = static_cast<size_t>(p1) * CONFIG_PART_SIZE;
  const uint32_t sent = length;
  length = 0;
  if (offset >= route.size || !bytes_only(p1, p2, p3)) return KR_HOST_FAILURE;
  const size_t slice = std::min(CONFIG_PART_SIZE, route.size - offset);
  if (sent != slice || packet.data_length() < route.size) return KR_HOST_FAILURE;
  if (p1 == 0) {
    s.write_opcode = opcode;
    s.write_adapter = static_cast<uint8_t>(adapter);
    s.write_parts = 0;
    s.read_opcode = 0;
  } else if (s.write_opcode != opcode || s.write_adapter != adapter) {
    return KR_HOST_FAILURE;
  }
  std::copy_n(packet.data().begin(), slice, s.parts.begin() + static_cast<std::ptrdiff_t>(offset));
  s.write_parts |= 1u << p1;
  if (offset + slice < route.size) return KR_SUCCESS;
  // The last part: the configuration goes to the adapter only when every part of it has arrived.
  const uint32_t all = (1u << ((route.size + CONFIG_PART_SIZE - 1) / CONFIG_PART_SIZE)) - 1;
  const bool whole = s.write_parts == all;
  s.write_opcode = 0;
  if (!whole) return KR_HOST_FAILURE;
  std::copy_n(s.parts.begin(), route.size, packet.data().begin());
  return send(adapter, route.adapter_opcode, p1, p2, p3, 0, route.size, packet);
}

// Commands below 0xC0 and the few server commands that are plain adapter commands: sent with `n` data bytes; the
// reply length is n on success.
uint32_t forward(int adapter, uint8_t opcode, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t n, uint32_t& length,
                 IOCTL_PACKET& packet, bool success_below_16) {
  if (!bytes_only(p1, p2, p3) || packet.data_length() < n) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  const uint8_t status = send(adapter, opcode, p1, p2, p3, 0, n, packet);
  length = (status == KR_SUCCESS || (success_below_16 && status < KR_FAILURE)) ? n : 0;
  return status;
}

uint32_t make_hot_spare(int adapter, uint32_t channel, uint32_t target, uint32_t dedication, uint32_t word,
                        uint32_t& length, IOCTL_PACKET& packet) {
  length = 0;
  if (channel > 0xFF || target > 0xFF || dedication > 0xFF || packet.data_length() < 4) return KR_HOST_FAILURE;
  wire::put_le32(packet.data(), 0, word);
  return send(adapter, OP_SET_DEVICE_STATE, channel, target, WIRE_DEV_HOT_SPARE, dedication, 4, packet);
}

}  // namespace

uint32_t local_dispatch(uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t& length,
                        std::unique_ptr<IOCTL_PACKET>& packet) {
  DRIVER_LAYER& d = ntrc();
  LocalServer& s = server();
  const uint8_t opcode = static_cast<uint8_t>(code);
  const int adapter = static_cast<uint8_t>(code >> 8);
  const uint8_t slot = static_cast<uint8_t>(code >> 16);
  const uint8_t flags = static_cast<uint8_t>(code >> 24);
  if (adapter >= d.adapter_count || !packet) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  if (!s.sessions_open && opcode != SRV_OPEN_SESSION && opcode != SRV_CLOSE_SESSION) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  IOCTL_PACKET& pk = *packet;
  const std::span<uint8_t> data = pk.data();
  const std::span<const ADAPTER_KIND> kinds = d.adapter_kinds;
  switch (opcode) {
    case OP_LD_BIT_MASK:
      return forward(adapter, opcode, p1, p2, p3, DataLen(opcode, static_cast<uint32_t>(adapter), kinds), length, pk,
                     false);
    case OP_START_RECONSTRUCT: {
      // The description goes to the adapter; the caller keeps the length it gave.
      const uint32_t given = length;
      const uint32_t status = forward(adapter, opcode, p1, p2, p3,
                                      DataLen(opcode, static_cast<uint32_t>(adapter), kinds), length, pk, false);
      if (bytes_only(p1, p2, p3)) length = given;
      return status;
    }
    case OP_EXTENDED:
      return forward(adapter, opcode, p1, p1 == EXT_ENQUIRY3 ? EXT_ENQUIRY3_FULL : 0, p3, DataLen(opcode, p1, kinds),
                     length, pk, false);
    case SRV_ADAPTER_COUNT:
      data[0] = d.adapter_count;
      length = 1;
      return KR_SUCCESS;
    case GET_STATISTICS: {
      const uint32_t status = forward(adapter, opcode, p1, p2, p3, KestRAID_Statistics::kSize, length, pk, false);
      if (status == KR_SUCCESS) length = static_cast<uint32_t>(statistics_size(d.kind(adapter)));
      return status;
    }
    case SRV_INQUIRY:
    case SRV_READ_CAPACITY:
    case SRV_FORMAT:
    case SRV_TAPE_ERASE:
    case SRV_TAPE_REWIND:
    case SRV_TAPE_LOAD:
    case SRV_DEVICE_INQUIRY:
    case SRV_ENCL_SET_ON:
    case SRV_ENCL_SET_OFF:
    case SRV_ENCL_STATUS:
    case SRV_ENCL_CONFIG_BUFFER:
    case SRV_ENCL_STATUS_BUFFER:
    case SRV_DISK_CONFIG:
    case SRV_ENCL_SLOT_OP: {
      // A check condition is answered by running the command once more.
      uint32_t status = exec_passthru(adapter, slot, flags, p1, p2, opcode, p3, length, packet);
      if (status == KR_CHECK_CONDITION && packet)
        status = exec_passthru(adapter, slot, flags, p1, p2, opcode, p3, length, packet);
      return status;
    }
    case SRV_ENCL_SELF_TEST:
      return exec_passthru(adapter, slot, flags, p1, p2, opcode, p3, length, packet);
    case SRV_HOT_SPARE_OLD:
      return make_hot_spare(adapter, p1, p2, 0, p3, length, pk);
    case SRV_DIAG_START:
      return diag_start(adapter, slot, p1, p2, p3, length, packet);
    case SRV_DIAG_PROGRESS:
      return diag_progress(adapter, p1, p2, length, data);
    case SRV_DIAG_ABORT:
      return diag_abort(adapter, p1, p2, length);
    case OP_READ_LD_SECTOR:
      return forward(adapter, opcode, p1, 0, 0, 512, length, pk, false);
    case SRV_NOTIFY_POLL:
      return notify_poll(adapter, p1, length, data);
    case SRV_LOGIN:
      length = 0;
      return check_login(data.first(std::min<size_t>(data.size(), 128)), p1);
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
      return read_part(adapter, opcode, p1, p2, p3, length, pk);
    case SRV_WRITE_CONFIG4_PARTS:
    case SRV_WRITE_CONFIG8_PARTS:
      return write_part(adapter, opcode, p1, p2, p3, length, pk);
    case SRV_PREDICTIVE_FLAGS:
      return forward(adapter, OP_PREDICTIVE_FLAGS, 1, 0, 0, kPredictiveFlagsLength, length, pk, false);
    case SRV_VERSION:
      wire::put_le32(data, 0, LOCAL_SERVER_VERSION);
      length = 4;
      return KR_SUCCESS;
    case SRV_HOT_SPARE:
      if (p1 > 0xFF) {
        length = 0;
        return KR_HOST_FAILURE;
      }
      return make_hot_spare(adapter, p1 / 16, p1 % 16, p3, p2, length, pk);
    default:
      break;
  }
  if (opcode >= SRV_ADAPTER_COUNT) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  return forward(adapter, opcode, p1, p2, p3, DataLen(opcode, p1, kinds), length, pk, true);
}

uint32_t check_adapter_events(int adapter, int session, uint32_t& length, NOTIFY_REPLY& reply) {
  DRIVER_LAYER& d = ntrc();
  length = 0;
  SERVER_SESSION* s = session_at(static_cast<uint32_t>(session));
  if (!s || adapter < 0 || adapter >= d.adapter_count) return KR_HOST_FAILURE;

  if (s->copy_adapter != static_cast<uint32_t>(adapter)) {
    detect_enclosure_change(adapter, true, reply, session);
    if (!read_state(adapter, s->reported, s->predictive_reported)) {
      message_box("Enquiry Error");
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
  if (session == 0 && d.jobs_finished.load(std::memory_order_acquire) != 0) {
    for (int device = 0; device < JOB_DEVICES; ++device) {
      JOB_BYTES& job = d.job(adapter, device);
      const uint8_t status = job.job_status.load(std::memory_order_acquire);
      if (status == JOB_NONE) continue;
      const uint8_t slot = job.job_slot.load(std::memory_order_acquire);
      job.job_status.store(JOB_NONE);
      job.job_slot.store(JOB_NONE);
      d.jobs_finished.fetch_sub(1);
      return report(NOTIFY_JOB_DONE, slot, status);
    }
  }

  const bool forty = d.kind(adapter) == ADAPTER_KIND::LD40;
  const bool refreshed = forty ? refresh_40ld(adapter, *s) : read_state(adapter, s->current, s->predictive_now);
  if (!refreshed) {
    message_box("Enquiry Error");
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

int detect_enclosure_change(int adapter, bool baseline, NOTIFY_REPLY& reply, int session) {
  SERVER_SESSION* s = session_at(static_cast<uint32_t>(session));
  if (!s) return 0;
  for (int n = 0; n < 4; ++n) {
    reply.value = {0, 0, 0, static_cast<uint32_t>(n)};
    ENCLOSURE_SLOT& slot = s->enclosures[static_cast<size_t>(n)];
    if (!slot.in_use) continue;
    if (slot.adapter != adapter) return 0;
    if (!slot.config) slot.config = std::make_unique<std::array<uint8_t, kEnclosureBuffer>>();
    if (!slot.status) slot.status = std::make_unique<std::array<uint8_t, kEnclosureBuffer>>();
    if (slot.first_read_pending) {
      slot.first_read_pending = 0;
      if (!read_enclosure(adapter, SRV_ENCL_CONFIG_BUFFER, n, slot, *slot.config)) {
        print_line("ReadConfig Failed \n");
        return 0;
      }
      if (!read_enclosure(adapter, SRV_ENCL_STATUS_BUFFER, n, slot, *slot.status)) {
        print_line("ReadENCLStatus Failed \n");
        return 0;
      }
    }
    if (baseline) {
      if (!read_enclosure(adapter, SRV_ENCL_STATUS_BUFFER, n, slot, *slot.status))
        print_line("ReadENCLStatus Failed \n");
      return 0;
    }
    std::array<uint8_t, kEnclosureBuffer> fresh{};
    if (!read_enclosure(adapter, SRV_ENCL_STATUS_BUFFER, n, slot, fresh)) {
      print_line("ReadENCLStatus Failed \n");
      return 0;
    }
    // Counts from the enclosure's configuration page: fans, power supplies, device slots, temperature sensors. Each
    // is a byte, so every position below stays inside the 1,024-byte pages.
    const std::array<uint8_t, kEnclosureBuffer>& cfg = *slot.config;
    std::array<uint8_t, kEnclosureBuffer>& old = *slot.status;
    const size_t fans = cfg[0], supplies = cfg[1], devices = cfg[2], sensors = cfg[4];
    bool changed = false;
    auto bit = [](size_t i) { return i < 32 ? 1u << i : 0u; };
    auto keep = [&]() { std::copy_n(fresh.begin(), kEnclosureCopied, old.begin()); };
    if (slot.kind == 2 || slot.kind == 3) {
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
    }
    if (slot.kind == 2) {
      // The two temperature flag bytes read as one signed value, first byte high; both compare with the status
      // last reported.
      const size_t flags = fans + supplies + devices + sensors + 2;
      const uint8_t old_high = old[flags], old_low = old[flags + 1];
      if (fresh[flags] != old_high) {
        reply.kind = NOTIFY_ENCLOSURE;
        reply.value[2] = static_cast<uint32_t>(static_cast<int8_t>(fresh[flags]) * 256);
        keep();
        changed = changed || fresh[flags] != 0;
      }
      if (fresh[flags + 1] != old_low) {
        reply.kind = NOTIFY_ENCLOSURE;
        reply.value[2] += static_cast<uint32_t>(static_cast<int8_t>(fresh[flags + 1]));
        keep();
        changed = changed || fresh[flags + 1] != 0;
      }
    }
    if (changed) {
      keep();
      return 1;
    }
  }
  return 0;
}

void register_enclosure(int adapter, int channel, int target, int kind, int session) {
  SERVER_SESSION* s = session < 0 ? nullptr : session_at(static_cast<uint32_t>(session));
  if (!s || channel < 0 || channel >= 4) return;
  ENCLOSURE_SLOT& slot = s->enclosures[static_cast<size_t>(channel)];
  slot.adapter = static_cast<uint8_t>(adapter);
  slot.kind = static_cast<uint8_t>(kind);
  slot.target = static_cast<uint8_t>(target);
  slot.first_read_pending = 1;
  slot.in_use = 1;
}

uint32_t check_login(std::span<const uint8_t> login_record, uint32_t access_mode) {
  // The password field ends at its terminator inside its 64 bytes; a field without one is no password.
  if (login_record.size() < 128) return KR_LOGIN_REFUSED;
  const auto field = login_record.subspan(64, 64);
  const auto end = std::find(field.begin(), field.end(), uint8_t{0});
  if (end == field.end()) return KR_LOGIN_REFUSED;
  const std::string password(field.begin(), end);
  // Every mode that opens full access (0 and 2) proves the full-access password.
  const int slot = (access_mode == 0 || access_mode == 2) ? 0 : 1;
  return check_password_file(password.c_str(), slot) == 1 ? KR_SUCCESS : KR_LOGIN_REFUSED;
}

bool is_dynamic_disk(std::vector<uint8_t>& reply, uint32_t /*disk*/) {
  // No disk of this machine is a Windows disk, so none is a dynamic one.
  reply.assign(1, 0);
  return false;
}

bool map_windows_disks(std::vector<uint8_t>& reply, uint32_t adapter, uint32_t ld_count) {
  constexpr size_t kWords = 1 + MAX_ADAPTERS * 41;
  reply.assign(kWords * 4, 0);
  const DRIVER_LAYER& d = ntrc();
  for (int i = 0; i < d.adapter_count; ++i) {
    std::array<uint8_t, SRB_HEADER_LENGTH> header{};
    wire::put_le32(header.data(), static_cast<uint32_t>(SRB_HEADER_LENGTH));
    DWORD returned = 0;
    DeviceIoControl(port_of(i), IOCTL_SCSI_RESCAN_BUS, header.data(), static_cast<DWORD>(header.size()), header.data(),
                    static_cast<DWORD>(header.size()), &returned, nullptr);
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

const SERVER_SESSION* local_session(int slot) {
  return slot < 0 ? nullptr : session_at(static_cast<uint32_t>(slot));
}

void end_local_sessions() {
  LocalServer& s = server();
  for (uint32_t n = 0; n < MAX_SESSIONS; ++n)
    if (s.sessions[n]) close_session(n);
  s.read_opcode = s.write_opcode = 0;
  s.write_parts = 0;
}

}  // namespace kest::console
