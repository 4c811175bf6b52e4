/*
 * Turns JSON into a checked World and a World back into JSON. Two forms are read: a setup, written
 * by hand, goes through parse_setup, which names the path of a wrong field and fills in defaults;
 * a state file, written by save_world, goes through parse_state, which accepts only what
 * save_world would write again. world_from_json picks the form by the format field, runs
 * check_world on either result and hands the World over only when everything passed. Errors travel
 * as exceptions inside and leave the public functions as false with a text. A field added to the
 * model must be added to the lists below to survive saving.
 */
#include "simulator/setup.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "simulator/commands.h"

using nlohmann::json;

// State-file form of the protocol record the model keeps (as its 44 bytes).
namespace kest {
// The pair lives in the record's own namespace because the JSON library finds such functions by
// argument-dependent lookup; in kest::sim it would not find them for this type.
inline void to_json(json& j, const KestRAID_Notify& n) {
  j = wire::to_bytes(n);
}
inline void from_json(const json& j, KestRAID_Notify& n) {
  const auto b = j.get<std::vector<uint8_t>>();
  wire::decode(std::span<const uint8_t>(b), n, 0);
}
}  // namespace kest

namespace kest::sim {

namespace {

// Carries a text meant for the user. world_from_json catches it and turns it into the error
// string, so it does not leave the public functions.
struct SetupError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

// State-file forms of the sector store: a run as [count, first word], a kept sector as its bytes in hexadecimal.
void to_json(json& j, const PatternRun& r) {
  j = json::array({r.count, r.first_word});
}
void from_json(const json& j, PatternRun& r) {
  // The length is checked exactly, since reading by index would ignore a third element without a
  // word.
  if (!j.is_array() || j.size() != 2) throw SetupError("state file: a pattern run is [count, first word]");
  r.count = j[0].get<uint32_t>();
  r.first_word = j[1].get<uint32_t>();
}
// Two lower-case digits per byte, high half first: 0xA5 becomes a5. The reader below accepts just
// this form.
void to_json(json& j, const RawSector& s) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * s.bytes.size());
  for (uint8_t b : s.bytes) hex += digits[b >> 4], hex += digits[b & 15];
  j = hex;
}
void from_json(const json& j, RawSector& s) {
  // Gives -1 for anything but 0-9 and a-f. Upper-case digits are refused too, as save_world does
  // not write them and the comparison in parse_state would fail on them.
  auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  // A value that is no string becomes an empty text, which the length test then refuses, so there
  // is one error for all wrong forms.
  const std::string hex = j.is_string() ? j.get<std::string>() : std::string();
  bool ok = hex.size() == 2 * s.bytes.size();
  for (size_t i = 0; ok && i < s.bytes.size(); ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    ok = hi >= 0 && lo >= 0;
    s.bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (!ok) throw SetupError("state file: a kept sector is 1,024 hexadecimal digits");
}

// The macros use the member names as the JSON keys, so renaming a member changes the file form. On
// reading, a missing key takes the value of a default-constructed object and an unknown key is
// ignored; neither is an error here, and parse_state finds both by writing the model again. A
// member left out of its list is lost on saving.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(LastResult, valid, status, percent)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(StoredSectors, runs, raw)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Device, type, present, state, prev_state, dedication, param, capacity,
                                                vendor, product, revision, media_errors, other_errors, parity_errors,
                                                command_timeouts, throttle_timeouts, predictive, rebuild_done,
                                                rebuild_last, job, job_end, job_serial, job_sense_key, sectors)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Span, start, size, rows)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(LogicalDrive, raid, stripe, read_policy, write_policy, cache_policy,
                                                spans, state, op, op_done, held_op, hold_until, result, init_last,
                                                check_last, recon_last, next_check, bgi_state, bgi_due, recon_code,
                                                recon_level, recon_stripe, recon_rows, counters, reads_per_s,
                                                writes_per_s, kb_per_io, partition_type)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(SenseRecord, used, channel, target, stamp, cdb, cdb_length, sense)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Enclosure, kind, fans, supplies, slot_targets, temperatures,
                                                temperature_flags, insertions, power_on_minutes, power_cycles,
                                                door_lock, speaker, setting, last_slot_op_slot, last_slot_op_flags)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(OpcodeFault, status, remaining)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(
    Adapter, kind, config4_only, board_info, unsupported, firmware, bios, product, dram_mb, board_signature,
    subsystem_id, subsystem_vendor_id, board_value, max_commands, extra_channels, channels, initiator_id,
    channel_active, channel_mode, termination_a, termination_b, devices, lds, enclosures, rebuild_rate, flush_interval,
    battery_status, battery_info, battery_cycles, alarm, alarm_silenced, read_modify_write, capacity_flag, param32,
    data37, data40, vsize_mask, auto_bgi, clock_set, defects, notify, sense_counter, change_counter, predictive_counter,
    inserted_drive, sense_ring, sense_index, failures, failure_index, silent, driver_failure, opcode_faults)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(Timing, rebuild, check, bgi, reconstruct, init, format, erase, rewind,
                                                load, end_hold, bgi_delay)

namespace {

// The state file's version: it changes with the form of the model, and a state file of another one is refused.
constexpr const char* kStateFormat = "kestsim-state-2";
// The part that all state versions share. It lets a state file of another version be recognised
// and refused as such, instead of being read as a setup and failing on an unknown field.
constexpr const char* kStateFormatStem = "kestsim-state-";

// An empty path stands for the top-level value, so the message then speaks of the setup itself.
// Being noreturn, it may end a function that has to return a value, as in number and choose.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw SetupError(path.empty() ? "the setup " + what : path + ": " + what);
}

// Together with the overload for list positions this builds paths such as
// adapters[0].devices[2].capacity_mb. At the top level there is no leading dot.
std::string at(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}
std::string at(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// Called before the fields of an object are read. It makes sure that the value is an object at
// all, and it catches misspelt keys, which would otherwise silently leave the default in force. A
// new setup field must be added to the list of its caller, or it is refused.
void only_keys(const json& o, const std::string& path, std::initializer_list<const char*> keys) {
  if (!o.is_object()) fail(path, "must be an object");
  for (auto it = o.begin(); it != o.end(); ++it) {
    if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; }))
      fail(at(path, it.key()), "unknown field");
  }
}

// Numbers may be written as JSON numbers or as "0x.." strings.
int64_t number(const json& v, const std::string& path) {
  // Values above INT64_MAX are stopped first, because the conversion in the next step would turn
  // 2^63 into a negative number that might pass a range check.
  if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) fail(path, "out of range");
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // 2^62: well inside int64_t, so that the conversion below is defined; any field's limit is far below it.
    if (!std::isfinite(d) || std::fabs(d) > 4.6e18 || d != std::trunc(d)) fail(path, "must be a whole number");
    return static_cast<int64_t>(d);
  }
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    try {
      size_t used = 0;
      // Base 0 takes the base from the prefix: 0x10 is 16, 010 is octal 8 and 10 is ten. The whole
      // text must be used, so 12abc is refused; an empty or too large number throws and ends in
      // the same error.
      const int64_t n = std::stoll(s, &used, 0);
      if (used == s.size()) return n;
    } catch (const std::exception&) {
    }
  }
  fail(path, "must be a number");
}

// A missing key gives the default without a range check, so callers can pass a default outside lo
// to hi. The key must be tested before it is read, as indexing a constant JSON object with an
// absent key is undefined.
int64_t get_int(const json& o, const std::string& path, const char* key, int64_t lo, int64_t hi, int64_t dflt) {
  if (!o.contains(key)) return dflt;
  const int64_t n = number(o[key], at(path, key));
  if (n < lo || n > hi) fail(at(path, key), "must be between " + std::to_string(lo) + " and " + std::to_string(hi));
  return n;
}

// Unlike get_int, this takes JSON numbers only, no texts such as "0x10". Both bounds are allowed
// values; a caller that needs an open end checks it itself, as parse_adapter does for the
// progress.
double get_real(const json& o, const std::string& path, const char* key, double lo, double hi, double dflt) {
  if (!o.contains(key)) return dflt;
  if (!o[key].is_number()) fail(at(path, key), "must be a number");
  const double d = o[key].get<double>();
  if (!std::isfinite(d) || d < lo || d > hi)
    fail(at(path, key), "must be a number from " + number_text(lo) + " to " + number_text(hi));
  return d;
}

bool get_bool(const json& o, const std::string& path, const char* key, bool dflt) {
  if (!o.contains(key)) return dflt;
  if (!o[key].is_boolean()) fail(at(path, key), "must be true or false");
  return o[key].get<bool>();
}

// The length is counted in bytes, so a character outside ASCII takes more than one. Too long a
// text is refused here and not cut.
std::string get_text(const json& o, const std::string& path, const char* key, const std::string& dflt, size_t max) {
  if (!o.contains(key)) return dflt;
  if (!o[key].is_string()) fail(at(path, key), "must be a text");
  std::string s = o[key].get<std::string>();
  if (s.size() > max) fail(at(path, key), "longer than " + std::to_string(max) + " characters");
  return s;
}

// Returns the position of the text in names, not the text. Callers cast that number to an enum or
// index a table with it, so the order of the names must follow the enum or table. A value that is
// no string falls through to the error listing the choices.
int choose(const json& o, const std::string& path, const char* key, std::initializer_list<const char*> names,
           int dflt) {
  if (!o.contains(key)) return dflt;
  const auto& v = o[key];
  if (v.is_string()) {
    int i = 0;
    for (const char* n : names) {
      if (v.get<std::string>() == n) return i;
      ++i;
    }
  }
  std::string all;
  for (const char* n : names) all += std::string(all.empty() ? "" : ", ") + n;
  fail(at(path, key), "must be one of " + all);
}

// Turns channel:target into a row, 16 rows to a channel: 1:3 is 1 * 16 + 3 = 19. It reads the
// channel count, the initiator ids and the kind of the adapter, so these must be set before any
// position is parsed.
int parse_row(const json& v, const std::string& path, const Adapter& a) {
  if (!v.is_string()) fail(path, "must be \"channel:target\"");
  const std::string s = v.get<std::string>();
  const auto colon = s.find(':');
  int c = -1, t = -1;
  try {
    if (colon != std::string::npos) {
      size_t u1 = 0, u2 = 0;
      c = std::stoi(s.substr(0, colon), &u1);
      t = std::stoi(s.substr(colon + 1), &u2);
      // Both numbers must use up their whole part, or 1:3x would pass as 1:3. Setting c to -1 is
      // the common sign for a bad form.
      if (u1 != colon || u2 != s.size() - colon - 1) c = -1;
    }
  } catch (const std::exception&) {
    c = -1;
  }
  if (c < 0 || t < 0) fail(path, "must be \"channel:target\"");
  if (c >= a.channels) fail(path, "channel " + std::to_string(c) + " is not one of the adapter's channels");
  if (t > 15) fail(path, "target must be 0-15");
  // The adapter takes up an id of its own on each channel, so no device can sit there.
  if (t == a.initiator_id[static_cast<size_t>(c)])
    fail(path, "target " + std::to_string(t) + " is the adapter's own id");
  if (a.kind == ADAPTER_KIND::LD8 && slot_of_target(t) < 0)
    fail(path, "an 8-LD adapter has no place for target " + std::to_string(t));
  return c * 16 + t;
}

// The stripe code counts units of 512 bytes: 64 KB is 128. A raw code in stripe wins over
// stripe_kb, which is then not looked at.
uint8_t stripe_code_from_kb(const json& o, const std::string& path) {
  if (o.contains("stripe")) {
    const int64_t s = number(o["stripe"], at(path, "stripe"));
    // A power of two has a single bit set, so s & (s - 1) is 0: 64 & 63 is 0, but 96 & 95 is 64.
    if (s != 0 && (s < 1 || s > 128 || (s & (s - 1)) != 0))
      fail(at(path, "stripe"), "must be 0 or a power of two up to 128");
    return static_cast<uint8_t>(s);
  }
  const int64_t kb = get_int(o, path, "stripe_kb", 1, 128, 64);
  if ((kb & (kb - 1)) != 0) fail(at(path, "stripe_kb"), "must be a power of two from 1 to 128");
  // 128 KB would be 256 units, which does not fit in a byte, so it is written as 0.
  return static_cast<uint8_t>(kb == 128 ? 0 : kb * 2);
}

// A count in sectors wins over one in MB. A negative default marks the field as required, which is
// how a disk without a capacity is refused.
uint32_t sectors(const json& o, const std::string& path, const char* sector_key, const char* mb_key, int64_t dflt) {
  if (o.contains(sector_key)) return static_cast<uint32_t>(get_int(o, path, sector_key, 0, 0xFFFFFFFFLL, 0));
  // One MB is 2048 sectors. The limit of 0x1FFFFF MB gives 0xFFFFF800 sectors, the largest such
  // product that still fits in 32 bits.
  if (o.contains(mb_key)) return static_cast<uint32_t>(get_int(o, path, mb_key, 0, 0x1FFFFFLL, 0) * 2048);
  if (dflt < 0) fail(at(path, mb_key), "missing");
  return static_cast<uint32_t>(dflt);
}

// Must run after the type and the capacity are set and before the texts are read, since its result
// serves as their default.
void default_identity(Device& d, const std::string& kind_name) {
  if (d.type == DevType::disk) d.product = "Disk " + kind_name;
  if (d.type == DevType::tape) d.product = "Tape Unit";
  if (d.type == DevType::cdrom) d.product = "CD Reader";
}

void parse_device(const json& o, const std::string& path, Adapter& a) {
  only_keys(o, path,
            {"at", "type", "capacity", "capacity_mb", "state", "dedicated_to", "vendor", "product", "revision",
             "media_errors", "other_errors", "predictive", "present", "param"});
  if (!o.contains("at")) fail(at(path, "at"), "missing");
  const int row = parse_row(o["at"], at(path, "at"), a);
  Device& d = a.dev(row);
  // A row holds one device, be it a disk, a tape unit or an enclosure; the first one listed keeps
  // the place.
  if (d.type != DevType::none) fail(at(path, "at"), "position already holds a device");
  // The list leaves out the value 0, which means no device, hence the 1 added: tape has position 1
  // and becomes 2. Enclosures have a list of their own and cannot be given here.
  d.type = static_cast<DevType>(1 + choose(o, path, "type", {"disk", "tape", "cdrom"}, 0));
  d.capacity = d.is_disk() ? sectors(o, path, "capacity", "capacity_mb", -1) : 0;
  // 65536 sectors of 512 bytes are 32 MB.
  if (d.is_disk() && d.capacity < 65536) fail(at(path, "capacity_mb"), "a disk needs at least 32 MB");
  // Has to stay in the order of the names in the next statement, as the position found there
  // indexes this table.
  static const uint8_t states[] = {DS_READY, DS_ONLINE, DS_FAILED, DS_HOT_SPARE, DS_REBUILD};
  const int st = choose(o, path, "state", {"ready", "online", "failed", "hot-spare", "rebuild"}, 0);
  if (!d.is_disk() && st != 0) fail(at(path, "state"), "only disks have a state");
  d.state = d.prev_state = states[st];
  d.dedication = static_cast<uint8_t>(get_int(o, path, "dedicated_to", 0, a.max_lds(), 0));
  // A dedication of 0 means none, so the field may be written as 0 for any disk.
  if (d.dedication && d.state != DS_HOT_SPARE) fail(at(path, "dedicated_to"), "only a hot spare is dedicated");
  default_identity(d, std::to_string(d.capacity / 2048) + "MB");
  d.vendor = get_text(o, path, "vendor", d.vendor, 8);
  d.product = get_text(o, path, "product", d.product, 16);
  d.revision = get_text(o, path, "revision", d.revision, 4);
  d.media_errors = static_cast<uint8_t>(get_int(o, path, "media_errors", 0, 255, 0));
  d.other_errors = static_cast<uint8_t>(get_int(o, path, "other_errors", 0, 255, 0));
  d.predictive = get_bool(o, path, "predictive", false);
  d.present = get_bool(o, path, "present", true);
  d.param = static_cast<uint8_t>(get_int(o, path, "param", 0, 255, 0));
  // Comes last because it overrides the state given in the setup: a disk that is not there is
  // absent, whatever it was said to be. If it turns out to be a member of a logical drive,
  // parse_adapter later makes it failed.
  if (!d.present) d.state = d.prev_state = d.is_disk() ? DS_ABSENT : DS_READY;
}

std::vector<uint8_t> status_list(const json& o, const std::string& path, const char* key, size_t dflt_count) {
  if (!o.contains(key)) return std::vector<uint8_t>(dflt_count, 0);
  const auto& v = o[key];
  // A plain count is short for that many parts with status 0: 3 gives three zero bytes. A list
  // gives the status of each part instead.
  if (v.is_number_integer()) return std::vector<uint8_t>(static_cast<size_t>(get_int(o, path, key, 0, 16, 0)), 0);
  if (!v.is_array()) fail(at(path, key), "must be a count or a list of status bytes");
  std::vector<uint8_t> out;
  for (size_t i = 0; i < v.size(); ++i) {
    const int64_t n = number(v[i], at(at(path, key), i));
    if (n < 0 || n > 255) fail(at(at(path, key), i), "must be 0-255");
    out.push_back(static_cast<uint8_t>(n));
  }
  if (out.size() > 16) fail(at(path, key), "at most 16");
  return out;
}

void parse_enclosure(const json& o, const std::string& path, Adapter& a) {
  only_keys(o, path,
            {"at", "kind", "fans", "supplies", "temperatures", "slots", "vendor", "product", "revision",
             "power_on_minutes", "power_cycles"});
  if (!o.contains("at")) fail(at(path, "at"), "missing");
  const int row = parse_row(o["at"], at(path, "at"), a);
  Device& d = a.dev(row);
  if (d.type != DevType::none) fail(at(path, "at"), "position already holds a device");
  Enclosure e;
  // The position serves both as the enum value and as the index into products further down, so all
  // three must keep the same order.
  e.kind = static_cast<EnclosureKind>(choose(o, path, "kind", {"safte", "rozizu", "cr6", "kest"}, 0));
  e.fans = status_list(o, path, "fans", 2);
  e.supplies = status_list(o, path, "supplies", 2);
  // The two default readings apply only when the field is missing. An empty list or a count of 0
  // gives an enclosure without temperature sensors.
  e.temperatures = o.contains("temperatures") ? status_list(o, path, "temperatures", 0) : std::vector<uint8_t>{72, 75};
  e.power_on_minutes = static_cast<uint32_t>(get_int(o, path, "power_on_minutes", 0, 0xFFFFFF, 1000));
  e.power_cycles = static_cast<uint32_t>(get_int(o, path, "power_cycles", 0, 0xFFFF, 12));
  const int channel = row / 16;
  if (o.contains("slots")) {
    const auto& s = o["slots"];
    if (!s.is_array() || s.size() > 16) fail(at(path, "slots"), "must be a list of at most 16 targets");
    for (size_t i = 0; i < s.size(); ++i) {
      const int64_t t = number(s[i], at(at(path, "slots"), i));
      if (t < 0 || t > 15) fail(at(at(path, "slots"), i), "must be a target 0-15");
      e.slot_targets.push_back(static_cast<uint8_t>(t));
    }
  } else {
    // Without a list, the slots are the disks already on the enclosure's channel, by rising
    // target. This is why parse_adapter reads the devices before the enclosures; the other way
    // round the list would be empty.
    for (int t = 0; t < 16 && e.slot_targets.size() < 16; ++t)
      if (a.dev(channel * 16 + t).is_disk()) e.slot_targets.push_back(static_cast<uint8_t>(t));
  }
  // One counter per slot, so this has to follow the filling of slot_targets to get the same
  // length.
  e.insertions.assign(e.slot_targets.size(), 1);
  d.type = DevType::processor;
  static const char* products[] = {"Bay Monitor", "Drive Cage", "CR6 Enclosure", "Kest Enclosure"};
  d.vendor = get_text(o, path, "vendor", e.kind == EnclosureKind::rozizu ? "ROZIZU" : "KESTSIM", 8);
  d.product = get_text(o, path, "product", products[static_cast<int>(e.kind)], 16);
  d.revision = get_text(o, path, "revision", "1.00", 4);
  // The row is the key by which inquiry_data finds the enclosure belonging to a processor device.
  a.enclosures[row] = e;
}

// Reads the layout and the policies into ld, which is not yet in a.lds. The fields running and
// progress are accepted here but read by parse_adapter, after the layout of all drives has been
// checked.
void parse_ld(const json& o, const std::string& path, Adapter& a, LogicalDrive& ld) {
  only_keys(o, path,
            {"raid", "stripe", "stripe_kb", "read_policy", "write_policy", "cache_policy", "spans", "running",
             "progress", "load", "partition_type", "check_result"});
  // The range alone would let 2 and 4 through, so these are refused separately.
  ld.raid = static_cast<uint8_t>(get_int(o, path, "raid", 0, 5, 5));
  if (ld.raid == 2 || ld.raid == 4) fail(at(path, "raid"), "must be 0, 1, 3 or 5");
  ld.stripe = stripe_code_from_kb(o, path);
  ld.read_policy = static_cast<uint8_t>(choose(o, path, "read_policy", {"normal", "read-ahead", "adaptive"}, 0));
  ld.write_policy = static_cast<uint8_t>(choose(o, path, "write_policy", {"write-through", "write-back"}, 0));
  ld.cache_policy = static_cast<uint8_t>(choose(o, path, "cache_policy", {"cached", "direct"}, 0));
  ld.partition_type = static_cast<uint8_t>(get_int(o, path, "partition_type", 0, 255, 7));
  if (!o.contains("spans") || !o["spans"].is_array() || o["spans"].empty())
    fail(at(path, "spans"), "must be a non-empty list");
  for (size_t k = 0; k < o["spans"].size(); ++k) {
    const std::string sp = at(at(path, "spans"), k);
    const json& so = o["spans"][k];
    only_keys(so, sp, {"drives", "size", "size_mb", "start", "start_mb"});
    Span s;
    if (!so.contains("drives") || !so["drives"].is_array() || so["drives"].empty())
      fail(at(sp, "drives"), "must be a non-empty list");
    for (size_t i = 0; i < so["drives"].size(); ++i) {
      const std::string dp = at(at(sp, "drives"), i);
      const int row = parse_row(so["drives"][i], dp, a);
      if (!a.dev(row).is_disk()) fail(dp, "no disk at that position");
      s.rows.push_back(static_cast<uint8_t>(row));
    }
    // By default a span starts where the earlier spans on its drives end.
    uint32_t next = 0;
    // a.lds holds only the drives listed earlier, so the order in the setup decides who comes
    // first on a shared disk. The latest end on any of the members counts, because a span starts
    // at the same sector on all of them.
    for (const auto& other : a.lds)
      for (const auto& os : other.spans)
        for (uint8_t r : os.rows)
          if (std::find(s.rows.begin(), s.rows.end(), r) != s.rows.end()) next = std::max(next, os.start + os.size);
    // The spans of this drive must be searched as well, since it joins a.lds only after it has
    // been parsed.
    for (const auto& os : ld.spans)
      for (uint8_t r : os.rows)
        if (std::find(s.rows.begin(), s.rows.end(), r) != s.rows.end()) next = std::max(next, os.start + os.size);
    s.start = sectors(so, sp, "start", "start_mb", next);
    uint32_t smallest = 0xFFFFFFFF;
    // The smallest disk limits the span, as each member gives the same number of sectors.
    for (uint8_t r : s.rows) smallest = std::min(smallest, a.dev(r).capacity);
    // Takes the rest of the smallest disk: with 100,000 sectors and a start at 40,000 the size is
    // 60,000. A start at or past the end gives 0 instead of wrapping to a huge size.
    s.size = sectors(so, sp, "size", "size_mb", smallest > s.start ? smallest - s.start : 0);
    ld.spans.push_back(s);
  }
  if (o.contains("load")) {
    const std::string lp = at(path, "load");
    only_keys(o["load"], lp, {"reads_per_s", "writes_per_s", "kb_per_io"});
    ld.reads_per_s = get_real(o["load"], lp, "reads_per_s", 0, kMaxIoPerSecond, 0);
    ld.writes_per_s = get_real(o["load"], lp, "writes_per_s", 0, kMaxIoPerSecond, 0);
    // The 8 KB applies when there is a load without this field; without a load the model's own
    // default stays.
    ld.kb_per_io = get_real(o["load"], lp, "kb_per_io", 0, kMaxKbPerIo, 8);
  }
  ld.next_check = static_cast<CheckOutcome>(choose(o, path, "check_result", {"clean", "corrected", "uncorrected"}, 0));
}

// The order of the steps matters: kind, channels and initiator ids come first because parse_row
// needs them, then devices, enclosures and logical drives, each of which looks at what was read
// before. The checks between disks and drives follow once both are complete.
Adapter parse_adapter(const json& o, const std::string& path, const Env& env) {
  only_keys(o, path,
            {"kind",
             "config4_only",
             "board_info",
             "unsupported_opcodes",
             "firmware",
             "bios",
             "product",
             "dram_mb",
             "board_signature",
             "subsystem_id",
             "subsystem_vendor_id",
             "board_value",
             "max_commands",
             "extra_channels",
             "channels",
             "initiator_ids",
             "rebuild_rate",
             "flush_interval",
             "battery_status",
             "battery_info",
             "battery_cycles",
             "alarm",
             "read_modify_write",
             "capacity_flag",
             "auto_bgi",
             "devices",
             "enclosures",
             "logical_drives",
             "faults"});
  Adapter a;
  // The range gives a quick first refusal; the next line leaves only its two ends.
  const int64_t kind = get_int(o, path, "kind", 8, 40, 40);
  if (kind != 8 && kind != 40) fail(at(path, "kind"), "must be 8 or 40");
  a.kind = kind == 8 ? ADAPTER_KIND::LD8 : ADAPTER_KIND::LD40;
  a.config4_only = get_bool(o, path, "config4_only", false);
  a.board_info = get_bool(o, path, "board_info", true);
  // Both fields describe differences among 8-LD adapters. The message names the one that is wrong,
  // config4_only first when both are.
  if (a.kind == ADAPTER_KIND::LD40 && (a.config4_only || !a.board_info))
    fail(at(path, a.config4_only ? "config4_only" : "board_info"), "applies to 8-LD adapters only");
  if (o.contains("unsupported_opcodes")) {
    const auto& u = o["unsupported_opcodes"];
    if (!u.is_array()) fail(at(path, "unsupported_opcodes"), "must be a list like [\"0xB2\", \"0xA1/0x0E\"]");
    for (size_t i = 0; i < u.size(); ++i) {
      const std::string p = at(at(path, "unsupported_opcodes"), i);
      const auto key = parse_opcode_key(u[i].is_string() ? u[i].get<std::string>() : std::string());
      if (!key) fail(p, "must be an opcode like \"0xB2\" or \"0xA1/0x0E\"");
      a.unsupported.push_back(*key);
    }
  }
  a.firmware = get_text(o, path, "firmware", a.firmware, 16);
  a.bios = get_text(o, path, "bios", a.bios, 16);
  a.product = get_text(o, path, "product", a.product, 79);
  // The model's own value is passed as the default, so a short setup gets the values a new Adapter
  // starts with.
  a.dram_mb = static_cast<uint16_t>(get_int(o, path, "dram_mb", 0, 65535, a.dram_mb));
  a.board_signature = static_cast<uint32_t>(get_int(o, path, "board_signature", 0, 0xFFFFFFFFLL, a.board_signature));
  a.subsystem_id = static_cast<uint16_t>(get_int(o, path, "subsystem_id", 0, 0xFFFF, a.subsystem_id));
  a.subsystem_vendor_id =
      static_cast<uint16_t>(get_int(o, path, "subsystem_vendor_id", 0, 0xFFFF, a.subsystem_vendor_id));
  a.board_value = static_cast<uint32_t>(get_int(o, path, "board_value", 0, 0xFFFFFFFFLL, 0));
  a.max_commands = static_cast<uint8_t>(get_int(o, path, "max_commands", 1, 255, a.max_commands));
  a.extra_channels = static_cast<uint8_t>(get_int(o, path, "extra_channels", 0, 4, 0));
  a.channels = static_cast<uint8_t>(get_int(o, path, "channels", 1, kMaxChannels, 2));
  if (o.contains("initiator_ids")) {
    const auto& ids = o["initiator_ids"];
    // All channels or none: a partial list would leave it unclear which ids are meant. The count
    // is compared with a.channels, which has to be read before.
    if (!ids.is_array() || ids.size() != a.channels) fail(at(path, "initiator_ids"), "must list one id per channel");
    for (size_t c = 0; c < ids.size(); ++c) {
      const int64_t id = number(ids[c], at(at(path, "initiator_ids"), c));
      if (id < 0 || id > 15) fail(at(at(path, "initiator_ids"), c), "must be 0-15");
      if (a.kind == ADAPTER_KIND::LD8 && id != 7) fail(at(at(path, "initiator_ids"), c), "is 7 on 8-LD adapters");
      a.initiator_id[c] = static_cast<uint8_t>(id);
    }
  }
  a.rebuild_rate = static_cast<uint8_t>(get_int(o, path, "rebuild_rate", 0, 100, a.rebuild_rate));
  a.flush_interval = static_cast<uint8_t>(get_int(o, path, "flush_interval", 0, 255, a.flush_interval));
  a.battery_status = static_cast<uint8_t>(get_int(o, path, "battery_status", 0, 255, 0));
  a.battery_info = static_cast<uint8_t>(get_int(o, path, "battery_info", 0, 255, a.battery_info));
  a.battery_cycles = static_cast<uint32_t>(get_int(o, path, "battery_cycles", 0, 0xFFFFFFFFLL, a.battery_cycles));
  a.alarm = static_cast<uint8_t>(get_int(o, path, "alarm", 0, 1, a.alarm));
  a.read_modify_write = static_cast<uint8_t>(get_int(o, path, "read_modify_write", 0, 1, a.read_modify_write));
  a.capacity_flag = static_cast<uint8_t>(get_int(o, path, "capacity_flag", 0, 255, 0));
  a.auto_bgi = get_bool(o, path, "auto_bgi", true) ? 1 : 0;
  if (o.contains("devices")) {
    if (!o["devices"].is_array()) fail(at(path, "devices"), "must be a list");
    for (size_t i = 0; i < o["devices"].size(); ++i) parse_device(o["devices"][i], at(at(path, "devices"), i), a);
  }
  if (o.contains("enclosures")) {
    if (!o["enclosures"].is_array()) fail(at(path, "enclosures"), "must be a list");
    for (size_t i = 0; i < o["enclosures"].size(); ++i)
      parse_enclosure(o["enclosures"][i], at(at(path, "enclosures"), i), a);
  }
  if (o.contains("logical_drives")) {
    const auto& lds = o["logical_drives"];
    if (!lds.is_array()) fail(at(path, "logical_drives"), "must be a list");
    // Checked before parsing, so that a list that is too long is reported as such and not by an
    // error in one of its drives.
    if (lds.size() > static_cast<size_t>(a.max_lds()))
      fail(at(path, "logical_drives"), "at most " + std::to_string(a.max_lds()) + " on this kind of adapter");
    for (size_t i = 0; i < lds.size(); ++i) {
      LogicalDrive ld;
      parse_ld(lds[i], at(at(path, "logical_drives"), i), a, ld);
      a.lds.push_back(ld);
    }
    std::string field;
    // The drives are checked together, after the last one is known. The text in field continues
    // the path, so that the error points into the list and not just at it.
    const std::string why = check_logical_drives(a, a.lds, &field);
    if (!why.empty()) fail(at(path, "logical_drives") + field, why);
    // Running operations are set in a second pass, on drives whose layout has passed the check. A
    // drive without the field keeps the model's default operation, and its progress is then
    // ignored.
    for (size_t i = 0; i < lds.size(); ++i) {
      const std::string lp = at(at(path, "logical_drives"), i);
      if (!lds[i].contains("running")) continue;
      const int k = choose(lds[i], lp, "running", {"init", "check", "bgi", "reconstruct"}, 0);
      // Position 0 is init, while the value 0 of the enum is no operation, so 1 is added: bgi has
      // position 2 and becomes 3.
      a.lds[i].op = static_cast<OpKind>(k + 1);
      a.lds[i].op_done = get_real(lds[i], lp, "progress", 0, 100, 0);
      // get_real allows its upper bound, but an operation at 100 would be finished and not
      // running, so the end is shut out here.
      if (a.lds[i].op_done >= 100) fail(at(lp, "progress"), "must be below 100");
      if (a.lds[i].op == OpKind::bgi) a.lds[i].bgi_state = 2;
    }
  }
  // Every online disk belongs to a logical drive and every member is online, failed or rebuilding.
  for (int row = 0; row < kRows; ++row) {
    const Device& d = a.dev(row);
    if (!d.is_disk()) continue;
    bool member = false;
    // A disk may serve several logical drives through different spans, and one of them is enough
    // to make it a member.
    for (const auto& ld : a.lds) member = member || ld.uses(row);
    const std::string where = at(path, "devices") + " at " + std::to_string(row / 16) + ":" + std::to_string(row % 16);
    if (d.state == DS_ONLINE && !member) fail(where + ".state", "online but in no logical drive");
    // An absent member passes here, because parse_device has already replaced its state; it is
    // turned into a failed one at the end of the loop.
    if (member && (d.state == DS_READY || d.state == DS_HOT_SPARE))
      fail(where + ".state", "a member of a logical drive must be online, failed or rebuild");
    if (d.state == DS_REBUILD && !member) fail(where + ".state", "rebuild but in no logical drive");
    if (member && !d.present) a.dev(row).state = a.dev(row).prev_state = DS_FAILED;  // a pulled member has failed
  }
  if (o.contains("faults")) {
    const std::string fp = at(path, "faults");
    only_keys(o["faults"], fp, {"silent", "driver_failure", "fail_opcodes", "sense"});
    a.silent = get_bool(o["faults"], fp, "silent", false);
    a.driver_failure = get_bool(o["faults"], fp, "driver_failure", false);
    if (o["faults"].contains("fail_opcodes")) {
      const auto& f = o["faults"]["fail_opcodes"];
      if (!f.is_array()) fail(at(fp, "fail_opcodes"), "must be a list");
      for (size_t i = 0; i < f.size(); ++i) {
        const std::string p = at(at(fp, "fail_opcodes"), i);
        only_keys(f[i], p, {"opcode", "status", "count"});
        const auto key = parse_opcode_key(
            f[i].contains("opcode") && f[i]["opcode"].is_string() ? f[i]["opcode"].get<std::string>() : std::string());
        if (!key) fail(at(p, "opcode"), "must be an opcode like \"0x67\" or \"0xA1/0x04\"");
        OpcodeFault fault;
        fault.status = static_cast<uint8_t>(get_int(f[i], p, "status", 1, 255, ST_INVALID));
        fault.remaining = static_cast<int>(get_int(f[i], p, "count", -1, 1000000, -1));
        // When the same opcode is listed twice, the later entry replaces the earlier one.
        a.opcode_faults[*key] = fault;
      }
    }
    if (o["faults"].contains("sense")) {
      const auto& f = o["faults"]["sense"];
      if (!f.is_array() || f.size() > 5) fail(at(fp, "sense"), "must be a list of at most 5 entries");
      for (size_t i = 0; i < f.size(); ++i) {
        const std::string p = at(at(fp, "sense"), i);
        only_keys(f[i], p, {"at", "key", "asc", "ascq"});
        if (!f[i].contains("at")) fail(at(p, "at"), "missing");
        const int row = parse_row(f[i]["at"], at(p, "at"), a);
        // The entries are added in the order of the list. This call is why an Env is passed in,
        // which parse_setup must have filled before.
        add_sense(a, env, row, static_cast<uint8_t>(get_int(f[i], p, "key", 0, 15, 0)),
                  static_cast<uint8_t>(get_int(f[i], p, "asc", 0, 255, 0)),
                  static_cast<uint8_t>(get_int(f[i], p, "ascq", 0, 255, 0)));
      }
    }
  }
  return a;
}

void parse_setup(const json& j, World& w) {
  only_keys(j, "", {"adapters", "time", "timing", "start_time", "comment"});
  if (!j.contains("adapters") || !j["adapters"].is_array()) fail("adapters", "must be a list");
  if (j["adapters"].size() > static_cast<size_t>(kMaxAdapters)) fail("adapters", "at most 12");
  if (j["adapters"].empty()) fail("adapters", "at least one");
  // Real time is the default; the position 1 is driven.
  w.driven_time = choose(j, "", "time", {"real", "driven"}, 0) == 1;
  if (j.contains("timing")) {
    const auto& t = j["timing"];
    only_keys(t, "timing",
              {"rebuild", "check", "bgi", "reconstruct", "init", "format", "erase", "rewind", "load", "end_hold",
               "bgi_delay"});
    // The table supplies name, member and lower bound of each duration, and a missing one keeps
    // its present value. The names must also stand in the list above: one that is only in the
    // table is refused as unknown, one that is only in the list is accepted and ignored.
    for (const auto& f : kTimingFields)
      w.timing.*f.field = get_real(t, "timing", f.name, f.least, kMaxSeconds, w.timing.*f.field);
  }
  // A given start time makes the model independent of the host's clock; otherwise the current time
  // in whole seconds is taken.
  w.wall_base = j.contains("start_time")
                    ? static_cast<double>(get_int(j, "", "start_time", static_cast<int64_t>(kEarliestStart),
                                                  static_cast<int64_t>(kLatestStart), 0))
                    : static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
  w.now = 0;
  // Filled after timing and start time are known, since parse_adapter hands it on while it adds
  // sense entries.
  Env env;
  env.timing = w.timing;
  env.wall_base = w.wall_base;
  for (size_t i = 0; i < j["adapters"].size(); ++i) {
    w.adapters.push_back(parse_adapter(j["adapters"][i], at("adapters", i), env));
    // Logical-drive states follow from the members as set up (a failed member degrades, a spare takes over).
    Adapter& a = w.adapters.back();
    for (auto& ld : a.lds) ld.state = 0xFF;
    // Runs when all members have their final state, including pulled ones that parse_adapter has
    // marked failed, so the drives' states take these into account.
    update_states(a, env);
  }
}

// The first place where a state file differs from what this version writes for the model read from it.
[[noreturn]] void fail_state_difference(const json& written, const json& given) {
  // The diff describes how to get from the written form to the given one. An add is therefore a
  // field that the file has and the model does not, and a remove is one that the file lacks.
  for (const auto& op : json::diff(written, given)) {
    const std::string pointer = op["path"].get<std::string>();
    // diff tells integers from floating numbers apart where comparison does not.
    if (op["op"] == "replace" && written.at(json::json_pointer(pointer)) == op["value"]) continue;
    std::string path;
    // A pointer such as /adapters/0/lds/1/raid becomes adapters[0].lds[1].raid: the leading slash
    // is dropped and parts made of digits are shown as positions.
    std::istringstream tokens(pointer.substr(1));
    for (std::string t; std::getline(tokens, t, '/');)
      path += !t.empty() && std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c) != 0; })
                  ? "[" + t + "]"
                  : (path.empty() ? "" : ".") + t;
    fail(path, op["op"] == "add"      ? "unknown field"
               : op["op"] == "remove" ? "missing"
                                      : "out of range or of the wrong kind");
  }
  // Reached when the diff holds nothing but differences in the kind of number, which are passed
  // over above.
  fail("state file", "differs from what it describes");
}

void parse_state(const json& j, World& w) {
  // Tested before the conversion, so that an overlong list is not built first. A missing key makes
  // at throw, and world_from_json reports it as a state file error.
  if (j.at("adapters").size() > static_cast<size_t>(kMaxAdapters)) fail("adapters", "at most 12");
  w.adapters = j.at("adapters").get<std::vector<Adapter>>();
  w.timing = j.at("timing").get<Timing>();
  w.driven_time = j.at("driven_time").get<bool>();
  w.now = j.at("now").get<double>();
  w.wall_base = j.at("wall_base").get<double>();
  // Writing the model again and comparing finds what the conversion lets pass: missing fields that
  // took a default, unknown ones that were ignored, and values that did not fit, such as 300,
  // which becomes 44 in a byte. Because of this, save_world must write each field that the file
  // may hold.
  const json written = json::parse(save_world(w));
  if (written != j) fail_state_difference(written, j);
}

}  // namespace

namespace {

// The model a parsed setup or state file describes, checked; `out` is left alone on any error.
bool world_from_json(const json& j, World& out, std::string& error) {
  // Everything is built in a local World and moved out at the end, so a failure halfway cannot
  // leave the caller with half a model.
  World w;
  try {
    // Only the start of the text is compared, so any version counts as a state file. An object
    // with some other format goes to parse_setup, which refuses format as an unknown field.
    const bool state = j.is_object() && j.contains("format") && j["format"].is_string() &&
                       j["format"].get<std::string>().rfind(kStateFormatStem, 0) == 0;
    if (state && j["format"] != kStateFormat)
      throw SetupError("a state file of another kestsim (" + j["format"].get<std::string>() +
                       "): start with --fresh or a setup");
    if (state)
      parse_state(j, w);
    else
      parse_setup(j, w);
    // Applies to both forms, since a state file can match its own written form and still describe
    // a model that does not hold together.
    const std::string why = check_world(w);
    if (!why.empty()) throw SetupError(why);
  } catch (const SetupError& e) {
    error = e.what();
    return false;
  } catch (const json::exception& e) {
    error = std::string("state file: ") + e.what();
    return false;
  }
  out = std::move(w);
  return true;
}

}  // namespace

bool parse_world(std::string_view text, World& out, std::string& error) {
  json j;
  try {
    j = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {  // a number out of every range is an out_of_range error
    error = std::string("not valid JSON: ") + e.what();
    return false;
  }
  return world_from_json(j, out, error);
}

// Each error gets the file's path in front, including those that parse_setup and parse_state
// report with a path inside the JSON. As with parse_world, out changes only on success.
bool load_world_file(const std::string& path, World& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  // Parsed straight from the file: a large setup is not held as text beside its parsed form.
  json j;
  try {
    j = json::parse(in);
  } catch (const json::exception& e) {
    error = path + ": not valid JSON: " + e.what();
    return false;
  }
  if (!world_from_json(j, out, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// Writes the same keys that parse_state reads, plus the format by which the file is recognised. A
// new World member that has to survive a restart must be added in both places. parse_state also
// calls this to test what it has read, so the result must depend on w alone.
std::string save_world(const World& w) {
  json j;
  j["format"] = kStateFormat;
  j["adapters"] = w.adapters;
  j["timing"] = w.timing;
  j["driven_time"] = w.driven_time;
  j["now"] = w.now;
  j["wall_base"] = w.wall_base;
  return j.dump();
}

}  // namespace kest::sim
