// The local answering of the server command set (0xC0-0xE4): when the console manages the local machine it is its
// own server, so a window cannot tell the local adapters from a remote server. local_dispatch keeps up to 64
// sessions (slot 0 the only full-access one, guarded across processes by the named semaphore RAID_ALL_ACCESS; 1-63
// view-only) that expire after 120,000 ms idle, checks a login against the password file, answers the notify poll
// with at most one change per poll, watches enclosures, carries configurations in parts of 1,000 bytes, and turns
// every other command into adapter commands, SCSI pass-through (passthru.h) or drive jobs (drive_jobs.h).
//
// Configuration parts are placed by offset: part i is bytes [1000 i, min(L, 1000 i + 1000)) of the L-byte
// configuration, so the three parts of a 2,204-byte Config8 read and write whole. A write is sent to the adapter
// when its last part arrives, and only when every part of it has.
//
// The notify poll applies each notify-record event of a 40-LD adapter once: the session's current copy of the
// adapter state persists between polls and takes each event when it arrives. Device bytes are read by row (channel
// * 16 + target) on 40-LD adapters and by channel * 15 + slot (slot 7 holding target 15) in copies made from an 8-LD
// enquiry.
//
// The Windows disk pseudo-commands 0xF8 and 0xF9 answer as a machine without Windows disks. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/win32/handle.h"
#include "protocol/opcodes.h"
#include "protocol/packet.h"
#include "protocol/record.h"
#include "protocol/records.h"

namespace kest::console {

class AdapterPorts;
class ConsoleHooks;
class DriveJobs;
class PassThrough;

inline constexpr int MAX_SESSIONS = 64;
inline constexpr uint32_t SESSION_IDLE_LIMIT_MS = 120000;
inline constexpr uint32_t LOCAL_SERVER_VERSION = 112;
inline constexpr size_t CONFIG_PART_SIZE = 1000;

// Reply of the notify poll: a kind and four values.
enum NotifyKind : uint32_t {
  NOTIFY_DRIVE = 1,      // channel, target, old state, new state; all 0 for a general change
  NOTIFY_JOB_DONE = 2,   // queue slot, job status
  NOTIFY_ENCLOSURE = 3,  // fan bit, power-supply bit, temperature flags, channel
  NOTIFY_PREDICTIVE = 4,
  NOTIFY_SENSE_LOG = 5,
  NOTIFY_BATTERY = 6,  // battery status
  NOTIFY_LD_BIT = 7,   // logical drive
};
struct NOTIFY_REPLY {
  static constexpr size_t kSize = 20;
  uint32_t kind = 0;
  std::array<uint32_t, 4> value{};
  template <class V>
  void visit(V& v) {
    v(0, kind), v(4, value);
  }
};

// An enclosure processor a session watches, one per channel.
struct ENCLOSURE_SLOT {
  uint8_t adapter = 255;                              // 255: free
  uint8_t kind = 0;                                   // 2 SAF-TE, 3 the ROZIZU processor
  std::unique_ptr<std::array<uint8_t, 1024>> config;  // 0xD9 reply; allocated on first use
  std::unique_ptr<std::array<uint8_t, 1024>> status;  // 0xDA reply last reported
  uint8_t target = 0;
  uint8_t first_read_pending = 0;
  uint8_t in_use = 0;
};

struct SERVER_SESSION {
  KestRAID_Enquiry3 current;   // the adapter's state as the latest poll read it
  KestRAID_Enquiry3 reported;  // the state the session has been told about
  uint8_t predictive_now = 0;  // 8-LD enquiry byte 151 as last read (0 on 40-LD)
  uint8_t predictive_reported = 0;
  std::array<ENCLOSURE_SLOT, 4> enclosures;
  uint32_t copy_adapter = 0xFFFF;  // the adapter the copies belong to
  uint32_t last_use = 0;           // GetTickCount of the session's last command
};

class LocalServer {
 public:
  LocalServer(const AdapterPorts& ports, PassThrough& passthru, DriveJobs& jobs, ConsoleHooks& hooks);
  ~LocalServer();  // ends every session
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // The answer to one server command. `packet` is the one exec_cmd built: its data area starts at offset 36 (96 for
  // a pass-through opcode). A drive job started on a worker takes the packet (it is null afterwards). `length` comes
  // in as the number of bytes the caller sent and goes out as the reply length.
  uint32_t local_dispatch(const KestRCall& call, uint32_t& length, std::unique_ptr<IOCTL_PACKET>& packet);

  // One notify poll of `session` on `adapter`: 0 with one NOTIFY_REPLY in `reply` (length 20), 156 (length 0) or 255.
  uint32_t check_adapter_events(int adapter, int session, uint32_t& length, NOTIFY_REPLY& reply);
  // 1 when an enclosure of the session changed (reply filled as kind 3), else 0. With `baseline` the status buffers
  // are only refreshed.
  int detect_enclosure_change(int adapter, bool baseline, NOTIFY_REPLY& reply, int session);
  // 0 when the password file holds the login record's scrambled password in the slot of the access mode (the
  // full-access slot for modes 0 and 2, the view-only slot otherwise), else KR_LOGIN_REFUSED.
  uint32_t check_login(std::span<const uint8_t> login_record, uint32_t access_mode) const;

  // 0xF8: false (no such Windows disk) on this machine; 0xF9: the 1,972-byte map (493 u32) of Windows disks to
  // logical drives, true when it names an adapter.
  bool is_dynamic_disk(std::vector<uint8_t>& reply, uint32_t disk) const;
  bool map_windows_disks(std::vector<uint8_t>& reply, uint32_t adapter, uint32_t ld_count) const;

  // The open session of a slot (null when none).
  const SERVER_SESSION* session(int slot) const;
  // Closes every session (releasing the full-access guard) and forgets any configuration parts.
  void end_sessions();
  // The named semaphore RAID_ALL_ACCESS while the full-access session exists; closing it (when held) is also for a
  // console that ends without closing its session.
  HANDLE full_access_handle() const { return full_access_handle_; }
  void close_full_access_handle();

 private:
  SERVER_SESSION* session_at(uint32_t n);
  void close_session(uint32_t n);
  uint32_t open_session(uint32_t mode, uint32_t& length, std::span<uint8_t> data);
  uint32_t notify_poll(int adapter, uint32_t session, uint32_t& length, std::span<uint8_t> data);
  bool read_state(int adapter, KestRAID_Enquiry3& out, uint8_t& predictive);
  bool refresh_40ld(int adapter, SERVER_SESSION& s);
  bool read_enclosure(int adapter, uint8_t opcode, int channel, const ENCLOSURE_SLOT& slot,
                      std::array<uint8_t, 1024>& out);
  // The channel's enclosure slot of `session` watches the processor at (channel, target); nothing when the session
  // is not open or the channel has no slot.
  void register_enclosure(int session, const KestRCall& inquiry, uint8_t kind);
  uint32_t device_inquiry(const KestRCall& call, uint32_t& length, std::unique_ptr<IOCTL_PACKET>& packet);
  uint32_t read_part(const KestRCall& call, uint32_t& length, IOCTL_PACKET& packet);
  uint32_t write_part(const KestRCall& call, uint32_t& length, IOCTL_PACKET& packet);
  // Sends `command` (opcode, adapter and byte-wide p1-p3 of a call) with n data bytes; the reply length is n after
  // success, or with on_adapter_status after any status below 16 (the adapter answered).
  enum class Answer { on_success, on_adapter_status };
  uint32_t forward(const KestRCall& command, uint32_t n, uint32_t& length, IOCTL_PACKET& packet,
                   Answer answer = Answer::on_success);
  // 0x06 with the hot-spare state: command p1 channel, p2 target, p3 dedication; `word` is the data word.
  uint32_t make_hot_spare(const KestRCall& command, uint32_t word, uint32_t& length, IOCTL_PACKET& packet);

  const AdapterPorts& ports_;
  PassThrough& passthru_;
  DriveJobs& jobs_;
  ConsoleHooks& hooks_;
  std::array<std::unique_ptr<SERVER_SESSION>, MAX_SESSIONS> sessions_;
  bool sessions_open_ = false;
  HANDLE full_access_handle_ = nullptr;
  // Configuration parts: one buffer for the last part read or the write being collected.
  std::array<uint8_t, 5000> parts_{};
  uint8_t read_opcode_ = 0;  // the part command whose configuration the buffer holds (0: none)
  uint8_t read_adapter_ = 0;
  uint8_t write_opcode_ = 0;  // the part command being collected (0: none)
  uint8_t write_adapter_ = 0;
  uint32_t write_parts_ = 0;  // bit i: part i has arrived
};

}  // namespace kest::console
