// kestsnmp, the SNMP extension agent of the RAID adapters: its process-wide state and the routines its parts call on
// one another. The library exports only SnmpExtensionInit, SnmpExtensionQuery and SnmpExtensionTrap; everything here
// is internal, and the few functions marked "tests" exist so that unit tests can start the agent without its worker
// threads and step the three worker loops (state poller, SET runner, statistics sampler) one pass at a time.
//
// Numbering: inside the agent adapters (0-5), logical drives (0-39), channels (0-4) are 0-based indexes and targets
// 0-15; OIDs and trap values carry adapter, logical drive and channel + 1 and the target unchanged.
//
// Locking: the data lock guards every cache record below; adapter commands are never sent while it is held. The up
// flag and the pending-set count are atomics. The trap list and the SET queue have locks of their own.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestsnmp/mib_enums.h"
#include "platform/snmp/snmp.h"
#include "platform/snmp/trap_event.h"
#include "protocol/config_records.h"
#include "protocol/packet.h"
#include "protocol/records.h"

namespace kest::agent {

inline constexpr int MAX_ADAPTERS = 6;  // cache rows
inline constexpr int MAX_PORTS = 8;     // discovery keeps at most this many handles
inline constexpr int MAX_LDS = 40;
inline constexpr int MAX_LDS_8 = 8;
inline constexpr int MAX_CHANNELS = 5;
inline constexpr int TARGETS = 16;
inline constexpr int ADAPTER_TARGET = 7;  // the adapter's own SCSI id: walks and rescans pass it by
inline constexpr int SETCMD_SLOTS = 90;
inline constexpr size_t TRAP_LIST_LIMIT = 1024;  // a host that stops fetching traps loses the oldest beyond this

// The logical drives an adapter of `kind` has.
constexpr int max_lds(ADAPTER_KIND kind) {
  return kind == ADAPTER_KIND::LD40 ? MAX_LDS : MAX_LDS_8;
}

inline constexpr uint32_t AGENT_ROOT_LEN = 9;
extern UINT agentRoot[AGENT_ROOT_LEN];  // 1.3.6.1.4.1.32473.1.1, also the view handed to the host

inline constexpr uint32_t PERIPHERAL_DISK = 0;   // the INQUIRY peripheral device type of a disk
inline constexpr uint32_t PHYSDRV_PARAM10 = 32;  // the fixed value of the physical-drive table's column 10

// Texts of the identification columns.
inline constexpr char NOT_RESPONDING[] = "Error: Not Responding      ";     // 27 characters
inline constexpr char NOT_YET_INQUIRED[] = "Error: Not yet inquired     ";  // 28 characters

// Fixed-width text fields as the caches keep them.
template <size_t N>
using Text = std::array<char, N>;

struct ADAPTER_ROW {
  uint32_t index = 0;
  std::atomic<uint32_t> up{0};
  uint8_t battery_report = 1;
  uint16_t subsystem_id = 0;
  uint16_t subsystem_vendor_id = 0;
  uint32_t channel_count = 5;
  std::atomic<uint32_t> pending{0};  // SET commands queued and not yet completed
  uint32_t ld_count = 0;
  Text<16> firmware{};
  Text<16> bios{};
  uint32_t dram = 0;
  uint32_t rebuild_rate = 0;
  uint32_t flush_interval = 0;
  uint32_t max_commands = 0;
  std::array<uint32_t, 2> op32{};  // byte 1, byte 0 of the opcode 0x32 reply
  std::array<std::array<uint32_t, MAX_LDS>, 6> rates40{};
  std::array<std::array<uint32_t, MAX_LDS_8>, 6> rates8{};
  uint32_t rescan_state = ADAPTERRESCAN_IDLE;
  uint32_t board_value = 0;
  uint32_t product_byte122 = 0;
  Text<80> product_name{};
  ADAPTER_KIND kind = ADAPTER_KIND::LD8;  // until a reload finds the 40-LD configuration
  // A reload of the adapter has run to its end: until then its kind may be the initial one and its logical-drive count
  // 0, so the poller reloads it before a sweep would compare against them.
  std::atomic<bool> reloaded{false};

  // The logical drives the adapter has now, within what its kind has room for.
  int ld_count_bounded() const {
    const int limit = max_lds(kind);
    return ld_count < static_cast<uint32_t>(limit) ? static_cast<int>(ld_count) : limit;
  }
};

struct LOGDRV_ROW {
  uint32_t adapter = 0;
  uint32_t drive = 0;
  uint32_t valid = 0;
  uint32_t state = 0;  // LOGDRVSTATE_*
  uint32_t size = 0;   // blocks
  uint32_t raid_level = 0;
  uint32_t stripe = 0;
  uint32_t read_policy = 0;
  uint32_t write_policy = 0;
  uint32_t cache_policy = 0;
  Text<29> inquiry{};
  uint32_t span_depth = 0;
  uint32_t span_width = 0;
  uint32_t progress = 0;
  Text<29> saved_inquiry{};
};

struct CHANNEL_ROW {
  uint32_t adapter = 0;
  uint32_t channel = 0;
  uint32_t state = 0;     // CHANNELSTATE_*
  uint32_t activity = 0;  // CHANNELACTIVITY_*
};

struct PHYSDRV_ROW {
  uint32_t adapter = 0;
  uint32_t channel = 0;
  uint32_t target = 0;
  uint32_t state = 0;  // PHYSDRVSTATE_*
  uint32_t size = 0;   // blocks
  uint32_t position = 0;
  uint32_t device_type = 0;
  Text<29> inquiry{};
  uint32_t scsi_version = 0;
  uint32_t column10 = PHYSDRV_PARAM10;  // every row has it from the probe that makes it
  uint32_t progress = 0;
  uint32_t media_errors = 0;
  uint32_t other_errors = 0;
};

struct DRIVE_SLOT {
  std::unique_ptr<PHYSDRV_ROW> row;  // created, replaced and freed only under the data lock
  uint8_t reprobe = 0;
  uint8_t probed_empty = 0;  // 1 once the adapter answered a probe of this free slot: reads stop probing it
};

// An adapter configuration as the agent reads it, in one form for both firmware kinds: the logical-drive records'
// headers and span members (channel and target as the span entries name them: 0 and channel * 16 + target on 40-LD
// adapters) and the device table with one entry per channel * 16 + target (the 8-LD table widened).
struct Configuration {
  ADAPTER_KIND kind = ADAPTER_KIND::LD8;
  uint8_t ld_count = 0;  // as the adapter says; ld_limit() bounds it
  std::array<LD_HEADER, MAX_LDS> headers{};
  std::array<std::array<std::array<DRIVE_PAIR, 32>, 8>, MAX_LDS> members{};
  std::array<DEVICE_TABLE_ENTRY, 256> devices{};

  int ld_limit() const { return max_lds(kind); }
  int ld_count_bounded() const { return ld_count < ld_limit() ? ld_count : ld_limit(); }
  uint8_t device_state(int channel, int target) const { return devices[(channel * 16 + target) & 0xFF].state; }
};

// Arrays as the configuration forms them (ARRAY_TABLE on 40-LD adapters: 40 arrays of 32 members; on 8-LD adapters
// the same shape limited to 8 arrays of 8).
struct ARRAY_ENTRY {
  uint32_t size = 0;
  uint32_t drive_count = 0;
  std::array<uint32_t, 32> channel{};
  std::array<uint32_t, 32> target{};
};
struct ARRAY_TABLE {
  uint32_t count = 0;
  std::array<ARRAY_ENTRY, MAX_LDS> arrays{};
};

// One queued SET command. The entry owns its data (at most 4 bytes).
using SetDone = void (*)(uint32_t status, int adapter, uint32_t opcode, uint32_t context, uint32_t data, uint8_t p1,
                         uint8_t p2, uint8_t p3);
struct SETCMD_ENTRY {
  uint32_t opcode = 0;
  uint32_t context = 0;
  SetDone completion = nullptr;
  uint32_t data = 0;
  uint8_t p1 = 0, p2 = 0, p3 = 0;
  uint8_t adapter = 0;
  int next = -1;
  uint8_t in_use = 0;
};
inline constexpr uint32_t SETCMD_RESCAN = 241;
inline constexpr uint32_t SETCMD_FORMAT = 240;
inline constexpr uint32_t SETCMD_FAILED = 255;  // the completion status of a command that could not run

struct TRAP_ENTRY {
  uint32_t specific = 0;
  SnmpVarBind* varbinds = nullptr;
  uint32_t count = 0;
};

// What a checked SET varbind will do once every varbind of its request has passed its check.
struct SetPlan {
  int adapter = 0;
  uint32_t opcode = 0;
  uint8_t p1 = 0, p2 = 0, p3 = 0;
  uint32_t data = 0;
  uint32_t context = 0;
  SetDone completion = nullptr;
  std::function<void()> write;                      // the new value into the cached row (called under the data lock)
  std::function<void()> restore;                    // undoes write when the queue refuses (under the data lock)
  AsnInteger32 refusal = SNMP_ERRORSTATUS_NOERROR;  // a refused check's SNMPv2 status, when finer than its own
};

// A SET request that passed its test and holds its queue slots until it is committed, undone or cleaned up
// (SnmpExtensionQueryEx; only the entry points' thread touches it).
struct OpenSet {
  bool open = false;
  UINT transaction = 0;
  std::vector<SetPlan> plans;
};

// The state poller's copy of one adapter's last state.
struct PollCopy {
  bool baseline = false;
  KestRAID_Enquiry3 e3{};
  KestRAID_Enquiry e8{};
  uint8_t sense_index = 0;
};

struct Agent {
  std::atomic<bool> ready{false};
  uint32_t time_base = 0;
  snmp::TrapEvent* trap_event = nullptr;
  int adapter_count = 0;  // adapters served (0 when start-up found none)
  std::array<HANDLE, MAX_PORTS> ports{};
  int port_count = 0;

  std::mutex data_lock;
  std::array<ADAPTER_ROW, MAX_ADAPTERS> adapters;
  std::array<LOGDRV_ROW, MAX_ADAPTERS * MAX_LDS> lds;
  std::array<CHANNEL_ROW, MAX_ADAPTERS * MAX_CHANNELS> channels;
  std::array<DRIVE_SLOT, MAX_ADAPTERS * MAX_CHANNELS * TARGETS> slots;

  // SET command queue.
  std::mutex queue_lock;
  std::array<SETCMD_ENTRY, SETCMD_SLOTS> setcmds;
  int queue_head = -1, queue_tail = -1;
  int reserved = 0;
  bool queue_usable = false;
  OpenSet open_set;

  // Trap list.
  std::mutex trap_lock;
  std::deque<TRAP_ENTRY> trap_list;  // oldest first
  bool trap_pending = false;

  // Worker-private state.
  std::array<PollCopy, MAX_ADAPTERS> poll;
  std::array<std::array<KestRAID_Statistics, 2>, MAX_ADAPTERS> samples{};
  int sample_slot = 0;
  std::array<bool, MAX_ADAPTERS> sample_gap{};  // the adapter's last statistics read failed

  // Worker threads.
  uint32_t period_ms = 2000;
  std::mutex stop_lock;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::vector<std::thread> threads;

  ADAPTER_ROW& adapter(int a) { return adapters[static_cast<size_t>(a)]; }
  LOGDRV_ROW& ld(int a, int d) { return lds[static_cast<size_t>(a * MAX_LDS + d)]; }
  CHANNEL_ROW& channel(int a, int c) { return channels[static_cast<size_t>(a * MAX_CHANNELS + c)]; }
  DRIVE_SLOT& slot(int a, int c, int t) {
    return slots[static_cast<size_t>(a * MAX_CHANNELS * TARGETS + c * TARGETS + t)];
  }
  bool up(int a) { return adapter(a).up.load() != 0; }
  void set_down(int a) { adapter(a).up.store(0); }
  ADAPTER_KIND kind(int a);
  // Sleeps one worker period; false once the agent is being stopped.
  bool pause();
};

Agent& agent();

// Entry points and start-up.
int agent_startup(bool threads);
void debug_msg(const std::string& text);
void signal_trap();
int mib_lookup(SnmpVarBind* vb, uint8_t pdu, SetPlan* plan);

// Tests: start the agent as SnmpExtensionInit does, optionally without its worker threads; stop it again (threads
// joined, caches, queue and trap list emptied, ports closed); capture the diagnostic texts.
BOOL agent_init(DWORD uptime_reference, HANDLE* trap_event, AsnObjectIdentifier* view, bool threads);
void agent_stop();
void set_debug_sink(std::function<void(const std::string&)> sink);

// Driver requests.
uint8_t send_ioctl(HANDLE port, const ADAPTER_COMMAND& command, IOCTL_PACKET& packet);
// One command to adapter a with a fresh packet of datalen bytes (the reply is left in packet).
uint8_t adapter_command(int a, uint8_t opcode, uint8_t p1, uint8_t p2, uint8_t p3, uint32_t datalen,
                        IOCTL_PACKET& packet);
// The configuration of adapter a for firmware kind `kind` (Config40, or Config8 and else Config4 converted).
uint8_t read_configuration(int a, ADAPTER_KIND kind, Configuration& out);
// The 8-LD device table (15 entries per channel, slot map of protocol/device_slots.h) by channel * 16 + target;
// target 7 has no slot and its row stays empty.
void widen_device_table(const std::array<DEVICE_TABLE_ENTRY, 75>& table, std::array<DEVICE_TABLE_ENTRY, 256>& wide);
// The enquiry of a 40-LD (Enquiry3, 1021 bytes) or 8-LD adapter (0x04, 168 bytes).
uint8_t read_enquiry3(int a, KestRAID_Enquiry3& out);
uint8_t read_enquiry8(int a, KestRAID_Enquiry& out);
// Pass-through INQUIRY of logical drive d: the 28-character text (or the error text).
Text<29> logical_drive_inquiry(int a, int d, bool* ok);
// The drive's identification as the logical-drive table shows it: the INQUIRY text with a drive number from 10 on
// written in two digits.
Text<29> logical_drive_identification(int a, int d);
// ProductInfo of a 40-LD adapter; Enquiry3 and ProductInfo: 0 when both answered, else the failing status.
uint8_t read_product_info(int a, KestRAID_ProductInfo& info);
uint8_t read_identity40(int a, KestRAID_Enquiry3& e, KestRAID_ProductInfo& info);
// The identity fields of an adapter row from its replies (called under the data lock). Texts are kept blank-padded;
// the channel count and, on 8-LD adapters, the logical-drive count are the caller's. take_enquiry40 takes only the
// fields the enquiry carries (logical-drive count, rebuild rate, flush interval).
void take_enquiry40(ADAPTER_ROW& row, const KestRAID_Enquiry3& e);
void take_identity40(ADAPTER_ROW& row, const KestRAID_Enquiry3& e, const KestRAID_ProductInfo& info);
void take_identity8(ADAPTER_ROW& row, const KestRAID_Enquiry& e);
// The logDrvState of an enquiry's logical-drive state byte: the operation while one runs, else the drive's state.
uint32_t ld_state_of(uint8_t state_byte);

// Which drive slots a rescan probes: the drives of the configuration and the hot spares, or every slot.
enum class RescanScope { configured, every_slot };

// Discovery, caches and full reload.
int find_adapters();
void init_caches();
// Reloads adapter a, or every adapter, when it is up and has no set pending; one that fails a command is marked down.
void adapter_reload(int a, RescanScope scope);
void adapter_reload(RescanScope scope);
void write_channel_row(int a, int c, const uint8_t* reply);  // under the data lock

// SET command queue.
void setcmd_init();
int submit_setcmd(int adapter, uint32_t opcode, uint32_t context, SetDone completion, uint32_t data, uint8_t p1,
                  uint8_t p2, uint8_t p3);
// Keeps n free slots for n submit_reserved_setcmd calls that follow; false with `available` set to the slots there
// are when they are fewer (nothing is kept then).
bool reserve_setcmds(int n, int& available);
int submit_reserved_setcmd(int adapter, uint32_t opcode, uint32_t context, SetDone completion, uint32_t data,
                           uint8_t p1, uint8_t p2, uint8_t p3);
void release_setcmds(int n);
uint32_t setcmd_datalen(uint32_t opcode);
void run_setcmds();
void service_thread();

// Drive probing and array tables.
// How a slot is probed: as a drive of the configuration (or hot spare), whose state the configuration gives, or as a
// free slot, whose row goes when nothing answers there.
enum class ProbeKind { configured, free_slot };
// A slot the configuration accounts for: an array member (position, the array_position word, not 0) or a drive whose
// device-table entry holds a state of its own: a hot spare, or a drive outside every array that has failed, is
// rebuilding or formatting. Its state is the table's. Any other device is in a free slot and reads as ready (a disk)
// or as another device.
bool slot_configured(const Configuration& cfg, int channel, int target, uint32_t position);
// Probes the slots of `scope`; false when the configuration could not be read.
bool rescan_config(int a, RescanScope scope);
// Probes one slot into its row; the SNMP status a read of the slot answers (noSuchName when a free slot is empty,
// genErr when the adapter failed). A free slot is marked probed: a read probes it again only when a drive is reported
// inserted there.
int physdrv_inquire(int a, int c, int t, ProbeKind kind, const Configuration& cfg, uint32_t position);
uint8_t scsi_inquiry(int a, int c, int t, std::array<uint8_t, 36>& buffer);
uint8_t scsi_read_capacity(int a, int c, int t, uint32_t& size);
uint32_t capacity_blocks(uint32_t last_lba);
int build_array_table(const Configuration& cfg, ARRAY_TABLE& table);
uint32_t array_position(const Configuration& cfg, int channel, int target, const ARRAY_TABLE& table);

// Traps and state poller.
struct TrapValue {
  TrapValue(uint32_t n) : number(n) {}
  TrapValue(std::string t) : text(std::move(t)) {}
  uint32_t number = 0;
  std::string text;
};
// Queues one trap of its TrapRow (mib_columns.h) with one value per variable of the row, in its order.
void queue_trap(int row, const std::vector<TrapValue>& values);
BOOL next_trap(AsnObjectIdentifier* enterprise, AsnInteger32* generic, AsnInteger32* specific, AsnTimeticks* time_stamp,
               SnmpVarBindList* varbinds);
void poll_once();
void notify_trap_thread();

// Statistics sampler. next_rate: the new per-second rate of counter k (0-5) from two samples `period_ms` apart (the
// worker period); counters 0-3 that went back keep the previous rate. A baseline cycle only takes the sample that the
// first rates cycle compares with; so does a rates cycle for an adapter whose previous read failed (its rates keep
// their values). stat_thread runs one baseline cycle and returns, or runs rates cycles until the agent stops.
enum class Sampling { baseline, rates };
uint32_t next_rate(size_t k, uint32_t now, uint32_t before, uint32_t previous, uint32_t period_ms);
void stat_cycle(Sampling sampling);
void stat_thread(Sampling sampling);

}  // namespace kest::agent
