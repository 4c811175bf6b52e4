// The state of the simulated adapters: channels of 16 targets holding disks, tapes and enclosure processors, logical
// drives built of spans, the long operations that run on them, the change counters and notify record the
// deliverables poll, the logs, and the faults injected into them. Plain data plus the few rules that keep it
// consistent (state derivation, events, hot-spare take-over, time stepping); the command handlers read and change it
// through these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/config_records.h"
#include "protocol/opcodes.h"
#include "protocol/records.h"
#include "protocol/states.h"

namespace kest::sim {

inline constexpr int kMaxAdapters = 12;
inline constexpr int kMaxChannels = 5;
inline constexpr int kRows = 256;  // channel * 16 + target

// Bounds that keep the model's arithmetic finite, for setups, state files and control commands alike.
inline constexpr double kMaxSeconds = 1e7;      // a timing value, or one `advance` (about 16 weeks)
inline constexpr double kMaxModelTime = 1e12;   // seconds of model time
inline constexpr double kMaxIoPerSecond = 1e6;  // reads or writes per second of a logical drive's load
inline constexpr double kMaxKbPerIo = 16384;

// Sector data that pass-through writes leave on the drives of one adapter (see StoredSectors). A write that would
// take more is refused with ILLEGAL REQUEST, INSUFFICIENT RESOURCES.
inline constexpr size_t kMaxPatternRuns = 65536;  // sixteen drives' worth of the drive diagnostic
inline constexpr size_t kMaxRawSectors = 2048;    // 1 MiB of any other data

// Mailbox status values the model answers with besides 0. Each ends in a non-zero status below 16 except
// ST_NO_DEVICE, a hard failure ("no such device") that every reader treats as absent.
inline constexpr uint8_t ST_OK = 0x00;
inline constexpr uint8_t ST_INVALID = 0x01;    // unknown command, bad parameter or not possible in this state
inline constexpr uint8_t ST_CORRECTED = 0x02;  // an operation ended at 100 % and corrected inconsistencies
inline constexpr uint8_t ST_OP_FAILED = 0x03;  // an operation ended before 100 %: failed
inline constexpr uint8_t ST_ABORTED = 0x04;    // an operation ended before 100 %: aborted
inline constexpr uint8_t ST_NO_DEVICE = 0x10;  // pass-through to an empty position
inline constexpr uint8_t SCSI_GOOD = 0x00;
inline constexpr uint8_t SCSI_CHECK_CONDITION = 0x02;

enum class DevType : uint8_t { none, disk, tape, cdrom, processor };

// Short names for the wire states of protocol/states.h, which the model speaks throughout (device states of enquiry
// bytes and device tables, logical-drive states, the operation nibble and the two-bit results).
inline constexpr uint8_t DS_ABSENT = WIRE_DEV_ABSENT, DS_READY = WIRE_DEV_READY_PRESENT, DS_ONLINE = WIRE_DEV_ONLINE,
                         DS_FAILED = WIRE_DEV_FAILED, DS_REBUILD = WIRE_DEV_REBUILD, DS_HOT_SPARE = WIRE_DEV_HOT_SPARE,
                         DS_FORMAT = WIRE_DEV_FORMAT;
inline constexpr uint8_t LD_OFFLINE = WIRE_LD_OFFLINE, LD_DEGRADED = WIRE_LD_DEGRADED, LD_OPTIMAL = WIRE_LD_OPTIMAL;
inline constexpr uint8_t OPBITS_INIT = WIRE_LD_OP_INIT, OPBITS_CHECK = WIRE_LD_OP_CHECK;
inline constexpr uint8_t RESULT_OK = WIRE_LD_RESULT_OK, RESULT_ABORTED = WIRE_LD_RESULT_ABORTED,
                         RESULT_FAILED = WIRE_LD_RESULT_FAILED, RESULT_CORRECTED = WIRE_LD_RESULT_CORRECTED;

enum class JobKind : uint8_t { none, format, erase, rewind, load };

// The last answer of a progress query once its operation has ended (or never ran: valid false).
struct LastResult {
  bool valid = false;
  uint8_t status = ST_INVALID;
  uint8_t percent = 0;
};

// Sectors written by pass-through WRITE(10), kept compact. The drive diagnostic writes little-endian words v, v + 1,
// ... that go on from one sector to the next: such sectors are kept as runs, sector start + i of a run holding the
// words first_word + 128 * i, + 1, .... Any other sector keeps its bytes. Runs never overlap one another or a kept
// sector; what is not kept reads as zeros.
inline constexpr size_t kSectorBytes = 512;
inline constexpr uint32_t kSectorWords = kSectorBytes / 4;
struct PatternRun {
  uint32_t count = 0;
  uint32_t first_word = 0;
};
struct RawSector {
  std::array<uint8_t, kSectorBytes> bytes{};
};
struct StoredSectors {
  std::map<uint32_t, PatternRun> runs;  // by first LBA
  std::map<uint32_t, RawSector> raw;    // by LBA
  bool empty() const { return runs.empty() && raw.empty(); }
};

struct Device {
  DevType type = DevType::none;
  bool present = true;       // false while pulled from its slot
  uint8_t state = DS_READY;  // disks: DS_*; other devices stay DS_READY
  uint8_t prev_state = DS_READY;
  uint8_t dedication = 0;  // hot spare: 0 global, n dedicated to logical drive n - 1
  uint8_t param = 0;       // device parameter byte of the 8-LD device tables
  uint32_t capacity = 0;   // 512-byte sectors
  std::string vendor = "KESTSIM", product, revision = "1.00";
  uint8_t media_errors = 0, other_errors = 0;
  uint8_t parity_errors = 0, command_timeouts = 0, throttle_timeouts = 0;
  bool predictive = false;
  // Rebuild of this drive.
  double rebuild_done = 0;  // per cent, while state is DS_REBUILD
  LastResult rebuild_last;
  // Format or tape job.
  JobKind job = JobKind::none;
  double job_end = 0;
  uint64_t job_serial = 0;    // raised whenever a job starts or ends, so a waiting caller knows its job is over
  uint8_t job_sense_key = 0;  // 0 when the last job ended well
  StoredSectors sectors;

  bool is_disk() const { return type == DevType::disk; }
  bool usable() const { return present && type != DevType::none; }
  uint8_t enquiry_byte() const;
};

struct Span {
  uint32_t start = 0;  // sectors, on every member
  uint32_t size = 0;   // sectors per member
  std::vector<uint8_t> rows;
};

enum class OpKind : uint8_t { none, init, check, bgi, recon };
enum class CheckOutcome : uint8_t { clean, corrected, uncorrected };

struct LogicalDrive {
  uint8_t raid = 5;
  uint8_t stripe = 128;  // wire stripe code: sectors, 0 = 256
  uint8_t read_policy = 0, write_policy = 0, cache_policy = 0;
  std::vector<Span> spans;
  uint8_t state = LD_OPTIMAL;  // derived from the members by update_states()
  OpKind op = OpKind::none;
  double op_done = 0;  // per cent
  // An ended operation stays visible (operation bit, bitmaps) until hold_until.
  OpKind held_op = OpKind::none;
  double hold_until = 0;
  uint8_t result = RESULT_OK;
  LastResult init_last, check_last, recon_last;
  CheckOutcome next_check = CheckOutcome::clean;
  uint8_t bgi_state = 0;  // 0xA4 sub 2: 0 none, 2 running, 1 ended
  double bgi_due = -1;    // automatic background initialisation starts then (< 0: none pending)
  // A running reconstruction.
  uint8_t recon_code = 0, recon_level = 0xFF, recon_stripe = 0;
  std::vector<uint8_t> recon_rows;
  // Statistics: the six cumulative counters of GET_STATISTICS (data in 512-byte blocks, protocol/records.h) and the
  // load that moves them.
  std::array<double, 6> counters{};
  double reads_per_s = 0, writes_per_s = 0, kb_per_io = 8;
  uint8_t partition_type = 0x07;  // of the one partition sector 0 shows; 0 = no partition table

  uint8_t drives_per_span() const { return spans.empty() ? 0 : static_cast<uint8_t>(spans[0].rows.size()); }
  uint32_t size_sectors() const;
  bool uses(int row) const;
  bool busy() const { return op != OpKind::none; }
  uint8_t state_byte() const;
};

// A sense entry of the adapter-wide ring the three logs show.
struct SenseRecord {
  bool used = false;
  uint8_t channel = 0, target = 0;
  std::array<uint8_t, 6> stamp{};  // second, minute, hour, day, month, year - 2000
  std::array<uint8_t, 12> cdb{};
  uint8_t cdb_length = 6;
  std::array<uint8_t, 18> sense{};
};

enum class EnclosureKind : uint8_t { safte, rozizu, cr6, kest };

// An enclosure processor. Slot i holds the drive of target slot_targets[i] on the processor's channel; a pulled
// drive leaves its slot reading 0xFF.
struct Enclosure {
  EnclosureKind kind = EnclosureKind::safte;
  std::vector<uint8_t> fans;      // SAF-TE status bytes (0 operational)
  std::vector<uint8_t> supplies;  // 0 operational and on
  std::vector<uint8_t> slot_targets;
  std::vector<uint8_t> temperatures;  // degrees Fahrenheit (the pages carry them offset by 10)
  std::array<uint8_t, 2> temperature_flags{};
  std::vector<uint16_t> insertions;
  uint32_t power_on_minutes = 1000, power_cycles = 12;
  uint8_t door_lock = 0, speaker = 0;
  uint8_t setting = 0;  // last enclosure setting written (on 1 / off 0)
  uint8_t last_slot_op_slot = 0xFF, last_slot_op_flags = 0;
};

struct OpcodeFault {
  uint8_t status = ST_INVALID;
  int remaining = -1;  // < 0: for ever
};

struct Adapter {
  ADAPTER_KIND kind = ADAPTER_KIND::LD40;
  bool config4_only = false;          // an 8-LD adapter that refuses 0x67 / 0x68
  bool board_info = true;             // an 8-LD adapter that answers 0x0C
  std::vector<uint16_t> unsupported;  // opcode << 8 | sub-command (0xFF: every sub-command)
  // Identity.
  std::string firmware = "4.10", bios = "1.52", product = "KestRAID Simulated Adapter";
  uint16_t dram_mb = 64;
  uint32_t board_signature = 0x4B455354;
  uint16_t subsystem_id = 0x0471, subsystem_vendor_id = 0x101E;
  uint32_t board_value = 0;
  uint8_t max_commands = 126, extra_channels = 0;
  // Channels.
  uint8_t channels = 2;
  std::array<uint8_t, kMaxChannels> initiator_id{7, 7, 7, 7, 7};
  std::array<uint8_t, kMaxChannels> channel_active{1, 1, 1, 1, 1};
  std::array<uint8_t, kMaxChannels> channel_mode{};
  uint8_t termination_a = 0x1F, termination_b = 0x1F;
  std::array<Device, kRows> devices;
  std::vector<LogicalDrive> lds;
  std::map<int, Enclosure> enclosures;  // by row of the processor
  // Settings.
  uint8_t rebuild_rate = 30, flush_interval = 4, battery_status = 0, battery_info = 1;
  uint32_t battery_cycles = 120;
  uint8_t alarm = 1, alarm_silenced = 0, read_modify_write = 1, capacity_flag = 0;
  std::array<uint8_t, 2> param32{};
  std::array<uint8_t, 8> data37{};
  std::array<uint8_t, 16> data40{};
  std::array<uint8_t, 8> vsize_mask{};
  uint8_t auto_bgi = 1;
  std::array<uint8_t, 8> clock_set{};  // the last 0xA1 / 0xE0 write
  std::vector<uint32_t> defects;
  // Change counters and the notify record (its +8 group counter is the configuration counter).
  KestRAID_Notify notify;
  uint8_t sense_counter = 0, change_counter = 0, predictive_counter = 0;
  uint8_t inserted_drive = 0;  // channel << 4 | target of the last insertion
  // Logs.
  std::array<SenseRecord, 5> sense_ring{};
  uint8_t sense_index = 0;
  std::array<uint16_t, 10> failures{};  // FailureEntry bytes: drive << 8 | reason; 0 = none
  uint8_t failure_index = 0;
  // Faults.
  bool silent = false, driver_failure = false;
  // Calls left before driver_failure turns on by itself (-1: none): a fault at an exact point of a longer exchange.
  int driver_failure_after = -1;
  std::map<uint16_t, OpcodeFault> opcode_faults;  // opcode << 8 | sub (0xFF any)

  int channel_count() const { return channels; }
  Device& dev(int row) { return devices[static_cast<size_t>(row)]; }
  const Device& dev(int row) const { return devices[static_cast<size_t>(row)]; }
  bool valid_row(int row) const { return row >= 0 && row < channels * 16 && (row % 16) != initiator_id[row / 16]; }
  int max_lds() const { return kind == ADAPTER_KIND::LD40 ? 40 : 8; }
  uint8_t config_counter() const { return notify.config_event.counter; }

  // Events: each raises its notify group and the global counter, so that a reader applying the notify record to
  // its copy of the 40-LD enquiry ends with what the enquiry now says.
  void event_adapter(uint8_t type, uint16_t value);
  void event_config();
  void event_ld(int ld, uint8_t event, uint8_t value);
  void event_ld_state(int ld);
  void event_device(int row);
  void event_format_bit(int row, bool on);
  // A device's state changes (prev nibble kept), with its device event.
  void set_device_state(int row, uint8_t state);
};

// Durations (seconds) of the long operations. Rebuild, check, background initialisation and reconstruction take
// their time at rebuild rate 100 and proportionally longer at lower rates.
struct Timing {
  double rebuild = 60, check = 60, bgi = 120, reconstruct = 120, init = 30, format = 20;
  double erase = 30, rewind = 5, load = 3;
  double end_hold = 30;   // an ended operation stays visible this long
  double bgi_delay = 10;  // a new redundant logical drive starts its background initialisation after this
};

// What the rules below need besides the adapter: the model time and the wall-clock date for log stamps.
struct Env {
  double now = 0;        // model seconds
  double wall_base = 0;  // Unix time at model time 0
  Timing timing;
  std::array<uint8_t, 6> stamp() const;  // second, minute, hour, day, month, year - 2000 (UTC)
};

// Recomputes every logical drive's state from its members, reports the changes as events, and lets a hot spare
// take over a degraded logical drive's failed member (the spare then rebuilds by itself).
void update_states(Adapter& a, const Env& env);
// Moves every running operation, job and statistics counter of the adapter forward to env.now, ending what is due
// in time order.
void advance_to(Adapter& a, Env& env, double& adapter_time);
// The sector data an adapter keeps on all its drives (bounded by kMaxPatternRuns and kMaxRawSectors).
struct KeptSectors {
  size_t runs = 0, raw = 0;
};
KeptSectors kept_sectors(const Adapter& a);
// A drive fails (fault, host command or pull): state, failure history, logical drives.
void fail_drive(Adapter& a, const Env& env, int row, uint8_t reason);
// Adds an entry to the adapter's sense ring and raises the sense counter.
void add_sense(Adapter& a, const Env& env, int row, uint8_t key, uint8_t asc, uint8_t ascq,
               const std::vector<uint8_t>& cdb = {});
// Starts a logical-drive operation (no checks); ends the previous one's hold.
void start_op(Adapter& a, const Env& env, int ld, OpKind kind);
// Ends a running operation with a result code.
void end_op(Adapter& a, const Env& env, int ld, uint8_t result, uint8_t status);
// Rate factor of the rate-scaled operations.
double rate_factor(const Adapter& a);
// The 40-LD enquiry and the 8-LD enquiry as the adapter answers them now.
KestRAID_Enquiry3 make_enquiry3(const Adapter& a);
KestRAID_Enquiry make_enquiry(const Adapter& a);

}  // namespace kest::sim
