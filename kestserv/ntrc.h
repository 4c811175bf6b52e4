// The monitor service's own driver command layer. It finds the adapter ports ("\\.\scsiN:") at the first command,
// turns one command (code word, three parameters, in/out length, the caller's buffer) into one IOCTL_PACKET sent once
// with DeviceIoControl, answers a few server commands itself (adapter count, sessions, keep-alive, drive-job
// progress), builds SCSI pass-through packets for drive commands and runs drive jobs (format, tape commands, the
// host-side write/read/compare verify) on worker threads.
//
// There is no retry: the MAILBOX status comes back as it is, 0xAA meaning the adapter did not answer. Lengths and
// directions come from the service's command table (SERVICE_COMMANDS in protocol/command_tables.h), which differs
// from the console's; an opcode outside it has length 0 and no direction, and says so on the trace.
//
// The reply copied into the caller's buffer never exceeds the buffer; the verify never writes past the drive's
// capacity as READ CAPACITY reports it. Ports are opened shared, so the console and the agent keep their access.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kestserv/events.h"
#include "platform/win32/handle.h"
#include "platform/win32/thread_annotations.h"
#include "protocol/opcodes.h"
#include "protocol/packet.h"

namespace kest::serv {

inline constexpr int kMaxAdapters = 12;
inline constexpr int kVerifyBlocks = 4096;  // blocks of 8 sectors the verify covers at most
inline constexpr uint32_t kVerifyBlockBytes = 4096;
inline constexpr uint8_t kProgressIdle = 255;  // a device's verify progress when none runs, or the last one failed
// The service's meaning of server commands 0xE0 and 0xE1: READ BUFFER of an enclosure processor's pages 0 and 1.
inline constexpr uint8_t SRV_SAFTE_CONFIG = 0xE0;
inline constexpr uint8_t SRV_SAFTE_STATUS = 0xE1;

// Readers of the service's command table. Lengths follow the adapter's kind; `sub` is p1, the sub-command of 0xA1
// and 0xA4 (read with the ...SubCmd forms only, 0 / DIR_NONE for one outside the table) or the sub-parameter of 0x40
// and 0xB2.
uint32_t DataLen(uint8_t opcode, uint8_t sub, ADAPTER_KIND kind);
uint32_t DataLenForSubCmd(uint8_t opcode, uint8_t sub);
int DirectionForCmd(uint8_t opcode, uint8_t sub);
int DirectionForSubCmd(uint8_t opcode, uint8_t sub);
// The data length of a command as exec_cmd takes it: DataLenForSubCmd for 0xA1 and 0xA4, DataLen for the rest.
uint32_t command_length(uint8_t opcode, uint8_t sub, ADAPTER_KIND kind);
bool is_passthru_opcode(uint8_t opcode);
bool is_async_opcode(uint8_t opcode);
// Blocks of 8 sectors the verify may use on a drive whose READ CAPACITY answered `last_lba` and `block_bytes`: at
// most kVerifyBlocks, none past the end of the drive; 0 refuses the verify.
uint32_t verify_block_count(uint32_t last_lba, uint32_t block_bytes);

// A drive job handed to a worker thread, which owns it and its packet.
struct DIAG_JOB {
  uint8_t adapter = 0;
  uint8_t kind = 0;    // 0xC6, 0xC8, 0xCB, 0xCC or 0xCD
  uint8_t opcode = 3;  // mailbox opcode, or for the verify its mode (2 sequential, else random blocks)
  std::array<uint8_t, 3> params{};
  uint8_t channel = 0, target = 0;
  uint8_t slot = 0;  // bits 16-23 of the code word
  std::unique_ptr<IOCTL_PACKET> packet;
  uint32_t length = 60;
  uint32_t blocks = kVerifyBlocks;  // verify: blocks of 8 sectors that lie on the drive
};

class CommandLayer {
 public:
  explicit CommandLayer(EventSink& log);
  ~CommandLayer();  // asks running verifies to stop and waits for every worker; closes the ports
  CommandLayer(const CommandLayer&) = delete;
  CommandLayer& operator=(const CommandLayer&) = delete;

  // Runs one command. `length` is the caller's in/out length; on return the number of bytes placed in `buffer`
  // (0 after a failure). Returns the status byte: 0 success, 1-15 adapter status, 16 and above failure, 255 a
  // host-side failure. transfer_length is not used.
  uint8_t exec_cmd(uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t transfer_length, uint32_t& length,
                   std::span<uint8_t> buffer);
  // The command front's entry: exec_cmd with p3 0 and the caller's length the command's whole length for `kind`
  // (command_length; no buffer when that is 0), the table looked up once for both.
  uint8_t exec_whole(uint32_t code, uint32_t p1, uint32_t p2, ADAPTER_KIND kind, std::span<uint8_t> buffer);
  // The same with the reply read in place: a read sent in the caller's packet when its data area is the command's
  // whole length (a 40-logical-drive configuration is 25 KB and read in every monitor turn), the reply left there
  // instead of being copied out of a pooled packet; any other command as exec_whole into the packet's data area.
  uint8_t exec_whole(uint32_t code, uint32_t p1, uint32_t p2, ADAPTER_KIND kind, std::unique_ptr<IOCTL_PACKET>& packet);

  // Discovers the adapters (done by the first exec_cmd).
  void KR_Init();
  // Writes header and MAILBOX for the command (its data length cut to the packet's data area) and sends the packet
  // once; the MAILBOX status byte.
  uint8_t send_ioctl(HANDLE port, const ADAPTER_COMMAND& command, IOCTL_PACKET& packet);

  // What discovery found (for the monitor and for tests).
  uint8_t adapter_count() const { return count_; }
  // Why discovery found no adapter, in words ("" when it found one).
  const std::string& discovery_failure() const { return discovery_failure_; }
  // The kind discovery found for an adapter index; none for an index without an adapter.
  std::optional<ADAPTER_KIND> kind_of(int adapter) const;
  // Verify progress of a device: 0-100, or kProgressIdle.
  uint8_t verify_progress(int adapter, int channel, int target) const;
  // Waits until every worker started so far has ended.
  void join_workers() EXCLUDES(workers_mutex_);

 private:
  struct Port {
    HANDLE handle = nullptr;
    std::string name;
    ADAPTER_KIND kind = ADAPTER_KIND::LD8;
  };

  // exec_cmd's body; `whole` set is exec_whole's caller kind. The buffer comes first so that it travels in
  // registers: an argument passed on the stack is copied on whole from exec_whole's own, which reads it back wider
  // than it was stored and waits for the stores on every command.
  uint8_t run(std::span<uint8_t> buffer, uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t& length,
              std::optional<ADAPTER_KIND> whole, std::unique_ptr<IOCTL_PACKET>* in_place = nullptr);
  // `table_length` is command_length of the command for the adapter's kind, as run looked it up.
  uint8_t local_dispatch(uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t& length,
                         std::unique_ptr<IOCTL_PACKET>& packet, uint32_t table_length);
  uint8_t exec_passthru(uint8_t adapter, uint8_t slot, uint8_t flags, uint8_t channel, uint8_t target, uint8_t opcode,
                        uint32_t& length, std::unique_ptr<IOCTL_PACKET>& packet, uint32_t sub);
  uint8_t start_verify(uint8_t adapter, uint8_t slot, uint8_t channel, uint8_t target, uint8_t mode,
                       std::unique_ptr<IOCTL_PACKET>& packet);
  uint8_t start_worker(std::unique_ptr<DIAG_JOB> job) EXCLUDES(workers_mutex_);
  // A packet with a data area of n bytes, its header and MAILBOX zeroed; packets come back to a small pool after a
  // command, since the monitor asks the same few sizes all day, and a pooled one's data area holds its last reply.
  std::unique_ptr<IOCTL_PACKET> take_packet(size_t n);
  void give_back(std::unique_ptr<IOCTL_PACKET> packet);
  void diag_thread(std::unique_ptr<DIAG_JOB> job);
  void run_verify(DIAG_JOB& job);

  EventSink& log_;
  std::array<Port, kMaxAdapters> ports_{};
  uint8_t count_ = 0;
  std::string discovery_failure_;
  bool init_pending_ = true;
  std::array<std::array<std::atomic<uint8_t>, 64>, kMaxAdapters> progress_{};
  std::array<std::array<std::atomic<uint8_t>, 64>, kMaxAdapters> cancel_{};
  bool session_busy_ = false;
  std::vector<std::unique_ptr<IOCTL_PACKET>> pool_;
  IOCTL_PACKET short_packet_;  // exec_whole's short reads

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  kest::win32::Mutex workers_mutex_;
  std::vector<Worker> workers_ GUARDED_BY(workers_mutex_);
};

}  // namespace kest::serv
