#include "kestserv/ntrc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <system_error>

#include "kestserv/text.h"
#include "platform/driver/driver.h"
#include "platform/win32/clock.h"
#include "protocol/byte_order.h"
#include "protocol/command_tables.h"

namespace kest::serv {

namespace {

constexpr uint8_t kSyncJob = 1;     // flags byte value that runs a drive job on the caller's thread
constexpr size_t kSmallReply = 16;  // replies up to this many bytes are copied out byte by byte

constexpr const COMMAND_TABLE& kTable = SERVICE_COMMANDS;

bool extended(uint8_t opcode) {
  return opcode == OP_EXTENDED || opcode == OP_EXTENDED_INFO;
}

// Zeroes a packet's header and MAILBOX, never inlined: inlined, the compiler makes these 36 bytes a string-store
// instruction, whose start costs more than the bytes (once per command); on its own it writes them with plain stores.
[[gnu::noinline]] void clear_header(IOCTL_PACKET& packet) {
  std::memset(packet.bytes().data(), 0, KIOCTL_INFO_SIZE);
}

// A reply copied out to the caller (reply.size() bytes, no more than `to` holds). Most replies are a drive's two error
// counts: a call into the library copy costs more than the bytes.
void copy_reply(std::span<uint8_t> to, std::span<const uint8_t> reply) {
  if (reply.size() <= kSmallReply)
    for (size_t i = 0; i < reply.size(); ++i) to[i] = reply[i];
  else
    copy_bytes(to, reply);
}

// Opcodes local_dispatch sends as they come: three parameter bytes and the table's whole length.
bool sent_as_is(uint8_t opcode) {
  switch (opcode) {
    case OP_EXTENDED:
    case OP_EXTENDED_INFO:
    case OP_START_RECONSTRUCT:
    case OP_RECONSTRUCT_PROGRESS:
      return false;
  }
  return opcode < SRV_ADAPTER_COUNT;
}

}  // namespace

namespace {

// What the service's table says of one command: its data length for the adapter's kind and its direction.
struct COMMAND_SHAPE {
  uint32_t length = 0;
  int direction = DIR_NONE;
  bool passthru = false;  // the opcode's row says CMD_PASSTHRU (command_shape only)
};

// Which misses of the table row_shape reports on the trace (a service has nobody to show a box to).
enum TRACE : unsigned { TRACE_LENGTH = 1, TRACE_DIRECTION = 2 };

// The opcode's row, and its sub-command row where the row goes by sub-command (DataLen, DirectionForCmd).
COMMAND_SHAPE row_shape(uint8_t opcode, uint8_t sub, ADAPTER_KIND kind, unsigned traces) {
  const COMMAND_ROW* r = kTable.row(opcode);
  if (r == nullptr) {
    if (traces & TRACE_LENGTH) debug_print("Datalen Not Set (opcode 0x%lx)\n", opcode);
    if (traces & TRACE_DIRECTION) debug_print("DirectionForCmd: no direction for opcode 0x%lx\n", opcode);
    return {};
  }
  if (!(r->flags & CMD_BY_SUB)) return {r->length(kind), r->dir};
  if (const SUB_COMMAND_ROW* s = kTable.sub_row(opcode, sub)) return {s->length, s->dir};
  if (traces & TRACE_DIRECTION) debug_print("DirectionForCmd: no direction for opcode 0x%lx\n", opcode);
  return {r->length(kind), DIR_NONE};
}

// The sub-command row of 0xA1 and 0xA4 (DataLenForSubCmd, DirectionForSubCmd); nothing for other opcodes.
COMMAND_SHAPE sub_shape(uint8_t opcode, uint8_t sub) {
  const SUB_COMMAND_ROW* s = extended(opcode) ? kTable.sub_row(opcode, sub) : nullptr;
  return s != nullptr ? COMMAND_SHAPE{s->length, s->dir} : COMMAND_SHAPE{};
}

// The shape exec_cmd takes a command by, its rows looked up once: the sub-command row for 0xA1 and 0xA4, the
// opcode's row for the rest (command_length and the direction together).
COMMAND_SHAPE command_shape(uint8_t opcode, uint8_t sub, ADAPTER_KIND kind) {
  COMMAND_SHAPE shape =
      extended(opcode) ? sub_shape(opcode, sub) : row_shape(opcode, sub, kind, TRACE_LENGTH | TRACE_DIRECTION);
  const COMMAND_ROW* r = kTable.row(opcode);
  shape.passthru = r != nullptr && (r->flags & CMD_PASSTHRU);
  return shape;
}

}  // namespace

uint32_t DataLen(uint8_t opcode, uint8_t sub, ADAPTER_KIND kind) {
  return row_shape(opcode, sub, kind, TRACE_LENGTH).length;
}

uint32_t DataLenForSubCmd(uint8_t opcode, uint8_t sub) {
  return sub_shape(opcode, sub).length;
}

int DirectionForCmd(uint8_t opcode, uint8_t sub) {
  return row_shape(opcode, sub, ADAPTER_KIND::LD8, TRACE_DIRECTION).direction;
}

int DirectionForSubCmd(uint8_t opcode, uint8_t sub) {
  return sub_shape(opcode, sub).direction;
}

uint32_t command_length(uint8_t opcode, uint8_t sub, ADAPTER_KIND kind) {
  return extended(opcode) ? DataLenForSubCmd(opcode, sub) : DataLen(opcode, sub, kind);
}

bool is_passthru_opcode(uint8_t opcode) {
  const COMMAND_ROW* r = kTable.row(opcode);
  return r != nullptr && (r->flags & CMD_PASSTHRU);
}

bool is_async_opcode(uint8_t opcode) {
  const COMMAND_ROW* r = kTable.row(opcode);
  return r != nullptr && (r->flags & CMD_ASYNC);
}

uint32_t verify_block_count(uint32_t last_lba, uint32_t block_bytes) {
  if (block_bytes != 512) return 0;  // the verify moves 4,096 bytes as eight 512-byte blocks
  const uint64_t sectors = uint64_t{last_lba} + 1;
  return static_cast<uint32_t>(std::min<uint64_t>(kVerifyBlocks, sectors / 8));
}

CommandLayer::CommandLayer(EventSink& log) : log_(log), short_packet_(kSmallReply, SRB_TIMEOUT_SERVICE) {
  for (auto& a : progress_)
    for (auto& b : a) b.store(kProgressIdle);
}

CommandLayer::~CommandLayer() {
  for (auto& a : cancel_)
    for (auto& b : a) b.store(1);
  join_workers();
  for (int i = 0; i < count_; ++i) CloseHandle(ports_[static_cast<size_t>(i)].handle);
}

void CommandLayer::join_workers() {
  std::vector<Worker> all;
  {
    kest::win32::MutexLock lock(workers_mutex_);
    all.swap(workers_);
  }
  for (auto& w : all)
    if (w.thread.joinable()) w.thread.join();
}

std::optional<ADAPTER_KIND> CommandLayer::kind_of(int adapter) const {
  if (adapter < 0 || adapter >= count_) return std::nullopt;
  return ports_[static_cast<size_t>(adapter)].kind;
}

uint8_t CommandLayer::verify_progress(int adapter, int channel, int target) const {
  if (adapter < 0 || adapter >= kMaxAdapters || channel < 0 || channel >= 4 || target < 0 || target >= 16)
    return kProgressIdle;
  return progress_[static_cast<size_t>(adapter)][static_cast<size_t>(channel * 16 + target)].load();
}

uint8_t CommandLayer::send_ioctl(HANDLE port, const ADAPTER_COMMAND& command, IOCTL_PACKET& packet) {
  const auto room = static_cast<uint32_t>(packet.data_length());
  if (command.data_length > room) {
    ADAPTER_COMMAND cut = command;
    cut.data_length = room;
    return send_ioctl(port, cut, packet);
  }
  // Read where the caller wrote it, not copied whole first (see local_dispatch).
  const uint32_t n = command.data_length;
  write_packet_header(packet.bytes(), command, SRB_TIMEOUT_SERVICE);
  DWORD returned = 0;
  // The driver's own result is not looked at: a status still at 0xAA says that nothing answered.
  const DWORD total = n + static_cast<DWORD>(KIOCTL_INFO_SIZE);
  DeviceIoControl(port, IOCTL_SCSI_MINIPORT, packet.bytes().data(), total, packet.bytes().data(), total, &returned,
                  nullptr);
  // Data the reply left unanswered reads as zeros, never as an earlier reply of a pooled packet.
  const auto answered = std::max<DWORD>(std::min(returned, total), static_cast<DWORD>(KIOCTL_INFO_SIZE));
  std::fill(packet.bytes().begin() + answered, packet.bytes().begin() + total, uint8_t{0});
  return packet.status();
}

void CommandLayer::KR_Init() {
  for (int i = 0; i < count_; ++i) CloseHandle(ports_[static_cast<size_t>(i)].handle);
  count_ = 0;
  for (auto& a : progress_)
    for (auto& b : a) b.store(kProgressIdle);
  for (auto& a : cancel_)
    for (auto& b : a) b.store(0);
  ports_ = {};

  std::unique_ptr<IOCTL_PACKET> probe;
  try {
    probe = std::make_unique<IOCTL_PACKET>(DataLenForSubCmd(OP_EXTENDED, EXT_PRODUCT_INFO), SRB_TIMEOUT_SERVICE);
  } catch (const std::bad_alloc&) {
    log_.log_event(MSG_ALLOC_FAILED, "KR_Init: malloc failed: Service Program will be dummy", " ");
    discovery_failure_ = "no memory to probe the ports";
    return;
  }
  discovery_failure_.clear();
  int probed = 0;
  for (int n = 0; count_ < kMaxAdapters; ++n) {
    std::string name = driver::port_name(n);
    HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) {
      if (count_ == 0)
        discovery_failure_ =
            probed == 0 ? format("port %s does not open, error %d", name.c_str(), static_cast<int>(GetLastError()))
                        : format("%d port(s) opened, none answered as an adapter", probed);
      break;
    }
    ++probed;
    ADAPTER_KIND kind;
    // The product information answers on 40-LD adapters only; the enquiry is asked at its 40-LD length.
    if (send_ioctl(h, {OP_EXTENDED, {EXT_PRODUCT_INFO}, DataLenForSubCmd(OP_EXTENDED, EXT_PRODUCT_INFO)}, *probe) ==
        0) {
      kind = ADAPTER_KIND::LD40;
    } else if (send_ioctl(h, {OP_ENQUIRY_LONG, {}, DataLen(OP_ENQUIRY_LONG, 0, ADAPTER_KIND::LD40)}, *probe) == 0) {
      kind = ADAPTER_KIND::LD8;
    } else {
      CloseHandle(h);  // not an adapter: the next port number gets this index
      continue;
    }
    ports_[count_] = Port{h, name, kind};
    ++count_;
  }
}

uint8_t CommandLayer::exec_cmd(uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t /*transfer_length*/,
                               uint32_t& length, std::span<uint8_t> buffer) {
  return run(buffer, code, p1, p2, p3, length, std::nullopt);
}

uint8_t CommandLayer::exec_whole(uint32_t code, uint32_t p1, uint32_t p2, ADAPTER_KIND kind,
                                 std::span<uint8_t> buffer) {
  const uint8_t opcode = static_cast<uint8_t>(code);
  const uint8_t adapter = static_cast<uint8_t>(code >> 8);
  // A short read sent as it is (a drive's error counts, once per drive in every monitor turn) goes straight out in
  // the layer's own short packet: the driver gets the bytes run would send, and the reply comes back as run would
  // copy it, without run's general way of a pooled packet and the dispatch of every kind of command.
  if (!init_pending_ && adapter < count_ && ports_[adapter].kind == kind && sent_as_is(opcode)) {
    const COMMAND_ROW* r = kTable.row(opcode);
    if (r != nullptr && !(r->flags & (CMD_BY_SUB | CMD_PASSTHRU)) && r->dir == DIR_IN &&
        r->length(kind) <= kSmallReply) {
      const uint32_t n = r->length(kind);
      clear_header(short_packet_);
      const uint8_t status = send_ioctl(
          ports_[adapter].handle, {opcode, {static_cast<uint8_t>(p1), static_cast<uint8_t>(p2)}, n}, short_packet_);
      if (status < KR_FAILURE)
        copy_reply(buffer, std::span<const uint8_t>(short_packet_.data()).first(std::min<size_t>(n, buffer.size())));
      return status;
    }
  }
  uint32_t length = 0;
  return run(buffer, code, p1, p2, 0, length, kind);
}

uint8_t CommandLayer::exec_whole(uint32_t code, uint32_t p1, uint32_t p2, ADAPTER_KIND kind,
                                 std::unique_ptr<IOCTL_PACKET>& packet) {
  uint32_t length = 0;
  const std::span<uint8_t> buffer = packet ? packet->data() : std::span<uint8_t>{};
  return run(buffer, code, p1, p2, 0, length, kind, &packet);
}

uint8_t CommandLayer::run(std::span<uint8_t> buffer, uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3,
                          uint32_t& length, std::optional<ADAPTER_KIND> whole,
                          std::unique_ptr<IOCTL_PACKET>* in_place) {
  if (init_pending_) {
    KR_Init();
    init_pending_ = false;
  }
  const uint8_t opcode = static_cast<uint8_t>(code);
  const uint8_t sub = static_cast<uint8_t>(p1);
  const uint8_t adapter = static_cast<uint8_t>(code >> 8);
  if (opcode == SRV_NOTIFY_POLL) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  const ADAPTER_KIND kind = kind_of(adapter).value_or(ADAPTER_KIND::LD8);
  const COMMAND_SHAPE shape = command_shape(opcode, sub, kind);
  const uint32_t data_len = shape.length;
  if (whole) {
    length = *whole == kind ? data_len : command_length(opcode, sub, *whole);
    if (length == 0) buffer = {};
  }
  if (length > data_len + KIOCTL_INFO_SIZE) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  const bool passthru = shape.passthru;
  const int direction = shape.direction;
  // A read whose caller's packet fits it whole is sent in that packet: the reply stays where it lands.
  const bool own = in_place != nullptr && *in_place != nullptr && !passthru && direction == DIR_IN &&
                   (*in_place)->data_length() == data_len;
  std::unique_ptr<IOCTL_PACKET> packet;
  try {
    packet = own ? std::move(*in_place) : take_packet(data_len + (passthru ? PASSTHRU_BLOCK_SIZE : 0));
  } catch (const std::bad_alloc&) {
    log_.log_event(MSG_ALLOC_FAILED, "exec_cmd: malloc failed", " ");
    length = 0;
    return KR_HOST_FAILURE;
  }
  const size_t data_offset = passthru ? PASSTHRU_BLOCK_SIZE : 0;
  const size_t room = packet->data_length() - data_offset;

  // A pooled packet's data area still holds its last reply. A read needs no zeros there: the reply fills what it
  // answers (send_ioctl zeroes what it does not) and nothing else is copied out. Anything else gives the adapter the
  // caller's data and then zeros; a pass-through's block and SCSI data are small and start from zeros.
  const auto data = packet->data();
  if (passthru) std::fill(data.begin(), data.end(), uint8_t{0});
  size_t given = 0;
  if (direction == DIR_OUT || direction == DIR_BOTH) {
    given = std::min<size_t>({length, buffer.size(), room});
    std::copy_n(buffer.begin(), given, data.begin() + static_cast<ptrdiff_t>(data_offset));
  }
  if (!passthru && direction != DIR_IN) std::fill(data.begin() + static_cast<ptrdiff_t>(given), data.end(), uint8_t{0});
  uint8_t status = local_dispatch(code, p1, p2, p3, length, packet, data_len);
  if (status >= KR_FAILURE) length = 0;
  if ((direction == DIR_IN || direction == DIR_BOTH) && packet) {
    size_t n = std::min<size_t>({length, buffer.size(), room});
    const auto reply = std::span<const uint8_t>(packet->data()).subspan(data_offset, n);
    // Sent in the caller's packet, the reply is where it landed.
    if (!own) copy_reply(buffer, reply);
    length = static_cast<uint32_t>(n);
  }
  if (own)
    *in_place = std::move(packet);
  else if (packet)
    give_back(std::move(packet));  // a worker that took the packet has moved it out
  return status;
}

std::unique_ptr<IOCTL_PACKET> CommandLayer::take_packet(size_t n) {
  // From the packet given back last: the monitor asks the same size many times in a row.
  for (auto p = pool_.rbegin(); p != pool_.rend(); ++p) {
    if ((*p)->data_length() != n) continue;
    std::unique_ptr<IOCTL_PACKET> packet = std::move(*p);
    *p = std::move(pool_.back());
    pool_.pop_back();
    // The header and MAILBOX are zeroed; the data area is exec_cmd's to fill.
    clear_header(*packet);
    return packet;
  }
  return std::make_unique<IOCTL_PACKET>(n, SRB_TIMEOUT_SERVICE);
}

void CommandLayer::give_back(std::unique_ptr<IOCTL_PACKET> packet) {
  if (pool_.size() < 16) pool_.push_back(std::move(packet));
}

uint8_t CommandLayer::local_dispatch(uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t& length,
                                     std::unique_ptr<IOCTL_PACKET>& packet, uint32_t table_length) {
  const uint8_t opcode = static_cast<uint8_t>(code);
  const uint8_t adapter = static_cast<uint8_t>(code >> 8);
  const uint8_t slot = static_cast<uint8_t>(code >> 16);
  const uint8_t flags = static_cast<uint8_t>(code >> 24);
  const uint8_t sub = static_cast<uint8_t>(p1);
  if (adapter >= count_) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  const Port& port = ports_[adapter];
  const auto b1 = static_cast<uint8_t>(p1), b2 = static_cast<uint8_t>(p2), b3 = static_cast<uint8_t>(p3);
  // The command is filled field by field where send_ioctl reads it: a parameter array built apart and copied in
  // whole makes the processor wait for its byte stores before the copy can read them back (every command pays it).
  auto send = [&](uint8_t op, uint32_t n, uint8_t q1 = 0, uint8_t q2 = 0, uint8_t q3 = 0) {
    ADAPTER_COMMAND command;
    command.opcode = op;
    command.params[0] = q1, command.params[1] = q2, command.params[2] = q3;
    command.data_length = n;
    return send_ioctl(port.handle, command, *packet);
  };
  // The length a successful command leaves; a failed one leaves 0.
  auto answered = [&](uint8_t status, uint32_t n) {
    length = status < KR_FAILURE ? n : 0;
    return status;
  };

  // Sends with the command's whole length from the service's table; a success leaves that length.
  auto send_whole = [&](uint8_t op, uint8_t q1 = 0, uint8_t q2 = 0, uint8_t q3 = 0) {
    return answered(send(op, table_length, q1, q2, q3), table_length);
  };
  switch (opcode) {
    case OP_EXTENDED:
      switch (sub) {
        case EXT_READ_CONFIG40:
        case EXT_PRODUCT_INFO:
        case 0xC0:
        case EXT_SET_CLOCK:
          return send_whole(opcode, b1);
        case EXT_ENQUIRY3:
          return send_whole(opcode, b1, b2);
      }
      length = 0;  // 0x0A and 0x0C too, though the table knows their lengths
      return KR_HOST_FAILURE;
    case OP_EXTENDED_INFO:
      if (sub == INFO_BGI_STATES || sub == INFO_BGI_BITMAP) return send_whole(opcode, b1);
      return KR_FAILURE;
    case OP_START_RECONSTRUCT:
      return send(opcode, length, b1);
    case OP_RECONSTRUCT_PROGRESS:
      length = table_length;
      return send(opcode, length, b1);
    case SRV_ADAPTER_COUNT:
      packet->data()[0] = count_;
      length = 1;
      return 0;
    case GET_STATISTICS:
      return send_whole(GET_STATISTICS);
    case SRV_INQUIRY:
    case SRV_READ_CAPACITY:
    case SRV_FORMAT:
    case SRV_TAPE_ERASE:
    case SRV_TAPE_REWIND:
    case SRV_TAPE_LOAD:
    case SRV_SAFTE_CONFIG:
    case SRV_SAFTE_STATUS:
      return exec_passthru(adapter, slot, flags, b1, b2, opcode, length, packet, p3);
    case SRV_HOT_SPARE_OLD:
      length = 0;
      wire::put_le32(packet->data(), 0, p3);
      return send(OP_SET_DEVICE_STATE, table_length, b1, b2, 6);
    case SRV_DIAG_START:
      length = 0;
      return start_verify(adapter, slot, b1, b2, b3, packet);
    case SRV_DIAG_PROGRESS: {
      length = 0;
      if (p1 >= 4 || p2 >= 16) return KR_HOST_FAILURE;
      uint8_t progress = progress_[adapter][p1 * 16 + p2].load();
      if (progress > 100) return KR_HOST_FAILURE;  // idle or failed
      packet->data()[0] = progress;
      length = 1;
      return 0;
    }
    case SRV_DIAG_ABORT: {
      length = 0;
      if (p1 >= 4 || p2 >= 16) return KR_HOST_FAILURE;
      auto& progress = progress_[adapter][p1 * 16 + p2];
      if (progress.load() > 100) {
        progress.store(kProgressIdle);
        return KR_HOST_FAILURE;
      }
      cancel_[adapter][p1 * 16 + p2].store(1);
      return 0;
    }
    case OP_READ_LD_SECTOR:
      return send_whole(OP_READ_LD_SECTOR, b1);
    case SRV_NOTIFY_POLL:
      length = 0;
      return KR_HOST_FAILURE;
    case SRV_OPEN_SESSION:
      if (session_busy_) return KR_FULL_ACCESS_TAKEN;
      session_busy_ = true;
      length = 0;
      return 0;
    case SRV_CLOSE_SESSION:
      session_busy_ = false;
      length = 0;
      return 0;
    case SRV_KEEP_ALIVE:
      length = 0;
      return 0;
  }
  if (sent_as_is(opcode)) return send_whole(opcode, b1, b2, b3);
  length = 0;
  return KR_HOST_FAILURE;
}

uint8_t CommandLayer::exec_passthru(uint8_t adapter, uint8_t slot, uint8_t flags, uint8_t channel, uint8_t target,
                                    uint8_t opcode, uint32_t& length, std::unique_ptr<IOCTL_PACKET>& packet,
                                    uint32_t /*sub*/) {
  if (channel >= 4 || target >= 16) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  const Port& port = ports_[adapter];
  PASSTHRU_BLOCK b;
  b.control = PASSTHRU_CTL_ALWAYS;
  if (port.kind == ADAPTER_KIND::LD40) {
    b.channel = 0;
    b.target = static_cast<uint8_t>(channel * 16 + target);
  } else {
    b.channel = channel;
    b.target = target;
  }
  b.sense_length = 32;
  b.scsi_status = 0xFF;
  b.data_address = PASSTHRU_DATA_OFFSET;
  bool async = false;
  switch (opcode) {
    case SRV_INQUIRY:
      b.cdb[0] = 0x12, b.cdb[4] = 54, b.cdb_length = 6, b.data_length = 54;
      b.control |= PASSTHRU_CTL_BIT0;
      break;
    case SRV_READ_CAPACITY:
      b.cdb[0] = 0x25, b.cdb_length = 10, b.data_length = 8;
      b.control |= PASSTHRU_CTL_BIT0;
      break;
    case SRV_SAFTE_CONFIG:
    case SRV_SAFTE_STATUS:
      b.cdb[0] = 0x3C, b.cdb[1] = 1, b.cdb[2] = opcode == SRV_SAFTE_STATUS ? 1 : 0, b.cdb[8] = 100;
      b.cdb_length = 10, b.data_length = 100;
      std::fill(packet->scsi_data().begin(), packet->scsi_data().end(), uint8_t{0});
      break;
    case SRV_FORMAT:
    case SRV_TAPE_ERASE:
    case SRV_TAPE_REWIND:
    case SRV_TAPE_LOAD:
      b.cdb[0] = opcode == SRV_FORMAT        ? 0x04
                 : opcode == SRV_TAPE_ERASE  ? 0x19
                 : opcode == SRV_TAPE_REWIND ? 0x01
                                             : 0x1B;
      b.cdb_length = 6, b.data_length = 0;
      b.control |= PASSTHRU_CTL_NO_DATA;
      async = true;
      break;
    default:
      length = 0;
      return KR_HOST_FAILURE;
  }
  packet->set_passthru(b);

  if (async) {
    length = 0;
    if (flags == kSyncJob) return send_ioctl(port.handle, {OP_PASSTHRU, {}, PASSTHRU_BLOCK_SIZE}, *packet);
    auto job = std::make_unique<DIAG_JOB>();
    job->adapter = adapter, job->kind = opcode, job->opcode = OP_PASSTHRU, job->channel = channel;
    job->target = target, job->slot = slot, job->packet = std::move(packet), job->length = PASSTHRU_BLOCK_SIZE;
    return start_worker(std::move(job));
  }

  const uint32_t n = DataLen(opcode, 0, port.kind) + static_cast<uint32_t>(PASSTHRU_BLOCK_SIZE);
  uint8_t status = send_ioctl(port.handle, {OP_PASSTHRU, {}, n}, *packet);
  if (status != 0) {
    length = 0;
    return status;
  }
  switch (opcode) {
    case SRV_INQUIRY: {
      length = 54;
      // The drive's error counts follow its inquiry data; 0x77 takes channel and target as they are.
      IOCTL_PACKET counts(2, SRB_TIMEOUT_SERVICE);
      uint8_t s = send_ioctl(port.handle, {OP_ERROR_COUNTS, {channel, target}, 2}, counts);
      if (s != 0) {
        length = 0;
        return s;
      }
      packet->scsi_data()[54] = counts.data()[0];
      packet->scsi_data()[55] = counts.data()[1];
      length = 56;
      return 0;
    }
    case SRV_READ_CAPACITY:
      length = 8;
      return 0;
    default:
      length = 100;
      return 0;
  }
}

uint8_t CommandLayer::start_verify(uint8_t adapter, uint8_t slot, uint8_t channel, uint8_t target, uint8_t mode,
                                   std::unique_ptr<IOCTL_PACKET>& packet) {
  if (channel >= 4 || target >= 16) return KR_HOST_FAILURE;
  auto& progress = progress_[adapter][channel * 16 + target];
  if (progress.load() <= 99) return KR_HOST_FAILURE;
  progress.store(kProgressIdle);

  // Read the capacity first: the verify writes over the start of the drive and must stay on it.
  auto capacity = std::make_unique<IOCTL_PACKET>(8 + PASSTHRU_BLOCK_SIZE, SRB_TIMEOUT_SERVICE);
  uint32_t n = 0;
  if (exec_passthru(adapter, slot, kSyncJob, channel, target, SRV_READ_CAPACITY, n, capacity, 0) != 0 || n < 8)
    return KR_HOST_FAILURE;
  auto cap = capacity->scsi_data();
  const uint32_t blocks = verify_block_count(wire::get_be32(&cap[0]), wire::get_be32(&cap[4]));
  if (blocks == 0) return KR_HOST_FAILURE;

  auto job = std::make_unique<DIAG_JOB>();
  job->adapter = adapter, job->kind = SRV_DIAG_START, job->opcode = mode, job->channel = channel;
  job->target = target, job->slot = slot, job->packet = std::move(packet);
  job->blocks = blocks;
  progress.store(0);
  cancel_[adapter][channel * 16 + target].store(0);
  uint8_t status = start_worker(std::move(job));
  if (status != 0) progress.store(kProgressIdle);
  return status;
}

uint8_t CommandLayer::start_worker(std::unique_ptr<DIAG_JOB> job) {
  kest::win32::MutexLock lock(workers_mutex_);
  // Reap the workers that have ended.
  std::erase_if(workers_, [](Worker& w) {
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread t([this, j = std::move(job), done]() mutable {
      diag_thread(std::move(j));
      done->store(true);
    });
    workers_.push_back(Worker{std::move(t), done});
  } catch (const std::system_error&) {
    return KR_HOST_FAILURE;  // the job went with the lambda that never ran
  }
  return 0;
}

void CommandLayer::diag_thread(std::unique_ptr<DIAG_JOB> job) {
  switch (job->kind) {
    case SRV_FORMAT:
    case SRV_TAPE_ERASE:
    case SRV_TAPE_REWIND:
    case SRV_TAPE_LOAD: {
      const Port& port = ports_[job->adapter];
      HANDLE h = CreateFileA(port.name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE && h != nullptr) {
        send_ioctl(h, {job->opcode, {job->params[0], job->params[1], job->params[2]}, job->length}, *job->packet);
        CloseHandle(h);
      }
      return;
    }
    case SRV_DIAG_START:
      run_verify(*job);
      return;
    default:
      std::printf("\nntrc_unknthread");
      std::fflush(stdout);
  }
}

void CommandLayer::run_verify(DIAG_JOB& job) {
  const size_t row = static_cast<size_t>(job.channel) * 16 + job.target;
  auto& progress = progress_[job.adapter][row];
  auto& cancel = cancel_[job.adapter][row];
  HANDLE port = ports_[job.adapter].handle;
  IOCTL_PACKET& packet = *job.packet;

  PASSTHRU_BLOCK b;
  b.control = PASSTHRU_CTL_ALWAYS;
  b.channel = job.channel;  // the verify addresses the drive unfolded on every kind
  b.target = job.target;
  b.sense_length = 32;
  b.scsi_status = 0xFF;
  b.data_address = PASSTHRU_DATA_OFFSET;
  b.data_length = kVerifyBlockBytes;
  b.cdb_length = 10;
  b.cdb[8] = 8;

  std::minstd_rand random(static_cast<uint32_t>(GetTickCount()) ^ static_cast<uint32_t>(row));
  const uint32_t send_length = kVerifyBlockBytes + PASSTHRU_BLOCK_SIZE;
  // One WRITE(10) or READ(10) of the current block, after the cancel byte has been looked at.
  enum class Step { go, cancelled, failed };
  auto transfer = [&](uint8_t command) {
    if (cancel.load()) return Step::cancelled;
    b.cdb[0] = command;
    packet.set_passthru(b);
    Sleep(10);
    return send_ioctl(port, {OP_PASSTHRU, {}, send_length}, packet) == 0 ? Step::go : Step::failed;
  };
  int64_t block = -1;
  uint32_t done = 0;
  while (done < job.blocks) {
    block = job.opcode == 2 ? block + 1 : static_cast<int64_t>(random() % job.blocks);
    uint32_t lba = static_cast<uint32_t>(block) * 8;
    b.cdb[2] = static_cast<uint8_t>(lba >> 24), b.cdb[3] = static_cast<uint8_t>(lba >> 16);
    b.cdb[4] = static_cast<uint8_t>(lba >> 8), b.cdb[5] = static_cast<uint8_t>(lba);
    auto data = packet.scsi_data();
    for (uint32_t k = 0; k < kVerifyBlockBytes / 4; ++k) wire::put_le32(data, k * 4, static_cast<uint32_t>(block) + k);

    Step step = transfer(0x2A);                   // WRITE(10)
    if (step == Step::go) step = transfer(0x28);  // READ(10)
    if (step == Step::cancelled) break;
    if (step == Step::failed) {
      progress.store(kProgressIdle);
      return;
    }
    if (cancel.load()) break;
    data = packet.scsi_data();
    for (uint32_t k = 0; k < kVerifyBlockBytes / 4; ++k) {
      if (wire::get_le32(&data[k * 4]) != static_cast<uint32_t>(block) + k) {
        progress.store(kProgressIdle);
        return;
      }
    }
    ++done;
    progress.store(static_cast<uint8_t>(done * 100 / job.blocks));
  }
  if (cancel.load()) progress.store(kProgressIdle);
}

}  // namespace kest::serv
