// The control commands of `kestsim ctl` and of the in-process test API: faults, driven time, state and the packet
// log. One line of words in, one line out ("ok[ ...]" or "error: ..."); the table at the end holds every command.
#include "simulator/control.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "simulator/commands.h"
#include "simulator/simulator.h"

namespace kest::sim {
namespace {

// Splits at white space only; there is no quoting. A blank line gives no words, which
// Simulator::control answers itself.
Words words_of(std::string_view line) {
  Words w;
  std::istringstream in{std::string(line)};
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// Thrown by the helpers and handlers for a bad command and turned into "error: ..." in
// Simulator::control. Handlers therefore return only "ok" lines.
struct Bad {
  std::string why;
};

// Base 0 reads "0x10" as 16 and "010" as 8. The used count refuses trailing text such as "12abc".
// Text that is no number, or too large for a long, makes std::stol throw, and ends in the same
// message as a value out of range.
long number(const std::string& s, long lo, long hi, const char* what) {
  try {
    size_t used = 0;
    const long v = std::stol(s, &used, 0);
    if (used == s.size() && v >= lo && v <= hi) return v;
  } catch (const std::exception&) {
  }
  throw Bad{std::string(what) + " must be " + std::to_string(lo) + "-" + std::to_string(hi) + ", not '" + s + "'"};
}

double real_number(const std::string& s, double hi, const char* what) {
  try {
    size_t used = 0;
    const double v = std::stod(s, &used);
    // std::stod also accepts "nan" and "inf", which would spoil the clock and the load figures,
    // hence the isfinite test.
    if (used == s.size() && std::isfinite(v) && v >= 0 && v <= hi) return v;
  } catch (const std::exception&) {
  }
  throw Bad{std::string(what) + " must be a number from 0 to " + number_text(hi) + ", not '" + s + "'"};
}

bool on_off(const std::string& s) {
  if (s == "on") return true;
  if (s == "off") return false;
  throw Bad{"expected on or off, not '" + s + "'"};
}

// The count includes the command word: "drive 0 1:2" has three.
void need(const Words& w, size_t n, std::string_view usage) {
  if (w.size() < n) throw Bad{"usage: " + std::string(usage)};
}

// Takes the unfolded form on every adapter: "1:5" is row 21. A pulled drive keeps its type and can
// still be addressed, which insert-drive depends on.
int drive_at(const Adapter& a, const std::string& s) {
  const auto colon = s.find(':');
  if (colon == std::string::npos) throw Bad{"a drive is CHANNEL:TARGET, not '" + s + "'"};
  const int c = static_cast<int>(number(s.substr(0, colon), 0, a.channels - 1, "channel"));
  const int t = static_cast<int>(number(s.substr(colon + 1), 0, 15, "target"));
  const int row = c * 16 + t;
  if (a.dev(row).type == DevType::none) throw Bad{"no device at " + s};
  return row;
}

int disk_at(const Adapter& a, const std::string& s) {
  const int row = drive_at(a, s);
  if (!a.dev(row).is_disk()) throw Bad{s + " is not a disk"};
  return row;
}

size_t ld_at(const Adapter& a, const std::string& s) {
  // Without this test the allowed range would read 0 to -1.
  if (a.lds.empty()) throw Bad{"the adapter has no logical drive"};
  return static_cast<size_t>(number(s, 0, static_cast<long>(a.lds.size()) - 1, "logical drive"));
}

const char* state_name(uint8_t s) {
  switch (s) {
    case DS_ABSENT:
      return "absent";
    case DS_READY:
      return "ready";
    case DS_ONLINE:
      return "online";
    case DS_FAILED:
      return "failed";
    case DS_REBUILD:
      return "rebuild";
    case DS_HOT_SPARE:
      return "hot-spare";
    case DS_FORMAT:
      return "format";
    default:
      return "unknown";
  }
}

const char* op_name(OpKind k) {
  switch (k) {
    case OpKind::init:
      return "init";
    case OpKind::check:
      return "check";
    case OpKind::bgi:
      return "bgi";
    case OpKind::recon:
      return "reconstruct";
    default:
      return "none";
  }
}

nlohmann::json drive_json(const Adapter& a, int row) {
  const Device& d = a.dev(row);
  // Indexed by the value of DevType, so the order here must follow the enum.
  static const char* types[] = {"none", "disk", "tape", "cdrom", "processor"};
  nlohmann::json j;
  j["type"] = types[static_cast<int>(d.type)];
  j["present"] = d.present;
  j["state"] = state_name(d.state);
  j["state_byte"] = d.enquiry_byte();
  j["capacity"] = d.capacity;
  // -1 stands for no rebuild. Rounding down keeps 99.9 at 99, so 100 is not shown early.
  j["rebuild_progress"] = d.state == DS_REBUILD ? static_cast<int>(std::floor(d.rebuild_done)) : -1;
  j["predictive"] = d.predictive;
  j["media_errors"] = d.media_errors;
  j["other_errors"] = d.other_errors;
  j["dedication"] = d.dedication;
  j["job"] = d.job != JobKind::none;
  return j;
}

nlohmann::json ld_json(const LogicalDrive& ld) {
  static const char* states[] = {"offline", "degraded", "optimal"};
  nlohmann::json j;
  // Only states 0 to 2 have a name in the table; the test keeps other bytes from indexing past it.
  j["state"] = ld.state <= 2 ? states[ld.state] : "unknown";
  j["state_byte"] = ld.state_byte();
  j["raid"] = ld.raid;
  j["operation"] = op_name(ld.op);
  j["progress"] = ld.op == OpKind::none ? -1 : static_cast<int>(std::floor(ld.op_done));
  j["result"] = ld.result;
  j["bgi_state"] = ld.bgi_state;
  j["size"] = ld.size_sectors();
  std::vector<std::vector<int>> spans;
  for (const auto& s : ld.spans) spans.emplace_back(s.rows.begin(), s.rows.end());
  j["members"] = spans;
  return j;
}

// Takes a drive out: its job is ended first, then its state changes, and only then is it marked as
// gone. The device keeps its type and its place in the logical drives, so push can put it back.
void pull(Adapter& a, const Env& env, int row) {
  Device& d = a.dev(row);
  if (!d.present) throw Bad{"the drive is already out"};
  if (d.job != JobKind::none) {
    d.job = JobKind::none;
    d.job_sense_key = 0x02;
    // A pass-through waiting for this job knows it by its serial; moving the serial on tells it
    // that the job is over.
    ++d.job_serial;
    // Has to come before the state changes below, after which DS_FORMAT can no longer be
    // recognised.
    if (d.state == DS_FORMAT) a.event_format_bit(row, false);
  }
  bool member = false;
  for (const auto& ld : a.lds) member = member || ld.uses(row);
  // A member becomes failed rather than absent, and push looks for exactly that state to start a
  // rebuild. A member that had failed before lands in the other branch and becomes absent.
  if (d.is_disk() && member && d.state != DS_FAILED) {
    fail_drive(a, env, row, 4);  // the adapter selects it no more
  } else if (d.is_disk()) {
    // The dedication is dropped, so a pulled hot spare comes back as an ordinary ready drive.
    d.dedication = 0;
    a.set_device_state(row, DS_ABSENT);
  }
  d.present = false;
  // Disks have had their state handled above; other devices have no such state and get only this
  // event.
  if (!d.is_disk()) a.event_device(row);
}

// Puts a drive back and then tells every place that notices it: enclosure slot counts, the
// inserted-drive byte, the change counter, the adapter event and the logical-drive states.
void push(Adapter& a, const Env& env, int row) {
  Device& d = a.dev(row);
  if (d.present) throw Bad{"the drive is already in"};
  d.present = true;
  d.job_sense_key = 0;
  bool member = false;
  for (const auto& ld : a.lds) member = member || ld.uses(row);
  if (d.is_disk()) {
    if (member && d.state == DS_FAILED) {
      // Back into the position of a failed member: the adapter rebuilds it.
      d.rebuild_done = 0;
      // Progress was set to 0 just before, so the rebuild does not carry on from an earlier one.
      a.set_device_state(row, DS_REBUILD);
    } else {
      a.set_device_state(row, DS_READY);
    }
  } else {
    a.event_device(row);
  }
  // Counts the insertion in each enclosure on the drive's channel that has a slot for its target:
  // row 21 matches target 5 on channel 1. The two lists may differ in length, hence the second
  // bound.
  for (auto& [erow, e] : a.enclosures)
    if (erow / 16 == row / 16)
      for (size_t i = 0; i < e.slot_targets.size(); ++i)
        if (e.slot_targets[i] == row % 16 && i < e.insertions.size()) ++e.insertions[i];
  // Channel in the high four bits, target in the low four: 1:5 gives 0x15.
  a.inserted_drive = static_cast<uint8_t>((row / 16) << 4 | (row % 16));
  ++a.change_counter;
  a.event_adapter(4, a.inserted_drive);
  update_states(a, env);
}

// Returns the adapter's own entry, so what a caller changes takes effect in the model.
Enclosure& enclosure_at(Adapter& a, const std::string& s) {
  const int row = drive_at(a, s);
  auto it = a.enclosures.find(row);
  if (it == a.enclosures.end()) throw Bad{s + " is not an enclosure processor"};
  return it->second;
}

int slot_drive(Adapter& a, const std::string& at, const std::string& slot) {
  Enclosure& e = enclosure_at(a, at);
  const int row = drive_at(a, at);
  if (e.slot_targets.empty()) throw Bad{"the enclosure has no slots"};
  const size_t i = static_cast<size_t>(number(slot, 0, static_cast<long>(e.slot_targets.size()) - 1, "slot"));
  // A slot maps to a target on the processor's own channel: with the processor at 1:6 and target 3
  // in the slot, the drive is row 19.
  const int drive = (row / 16) * 16 + e.slot_targets[i];
  if (a.dev(drive).type == DevType::none) throw Bad{"slot " + slot + " holds no drive"};
  return drive;
}

// The commands on the whole model.

std::string ping(Simulator&, const Words&) {
  return "ok";
}

std::string advance_clock(Simulator& sim, const Words& w) {
  const double seconds = real_number(w[1], kMaxSeconds, "SECONDS");
  // The sum is checked, not just the step, so many allowed steps cannot together pass the limit.
  if (sim.now() + seconds > kMaxModelTime) throw Bad{"the model's clock goes no further"};
  sim.advance(seconds);
  return "ok";
}

std::string set_time(Simulator& sim, const Words& w) {
  if (w[1] == "real")
    sim.set_real_time();
  else if (w[1] == "driven")
    sim.advance(0);
  else
    throw Bad{"time is real or driven"};
  return "ok";
}

std::string adapters(Simulator& sim, const Words&) {
  return "ok " + std::to_string(sim.adapter_count());
}

std::string log(Simulator& sim, const Words&) {
  nlohmann::json arr = nlohmann::json::array();
  for (const auto& r : sim.packet_log())
    arr.push_back({{"adapter", r.adapter},
                   {"opcode", r.opcode},
                   {"p1", r.p1},
                   {"p2", r.p2},
                   {"p3", r.p3},
                   {"data_length", r.data_length},
                   {"status", r.status},
                   {"driver_failure", r.driver_failure},
                   {"cdb", r.cdb}});
  return "ok " + arr.dump();
}

std::string log_clear(Simulator& sim, const Words&) {
  sim.clear_packet_log();
  return "ok";
}

std::string whole_state(Simulator& sim, const Words&) {
  return "ok " + sim.save();
}

// The commands on one adapter.

std::string adapter_state(Adapter& a, const Env& env, const Words&) {
  // Puts the adapter alone in a World and takes its entry from the saved text, so this form cannot
  // drift from the one that the whole state uses.
  return "ok " + nlohmann::json(nlohmann::json::parse(
                                    save_world(World{{a}, env.timing, false, env.now, env.wall_base}))["adapters"][0])
                     .dump();
}

std::string drive(Adapter& a, const Env&, const Words& w) {
  return "ok " + drive_json(a, drive_at(a, w[2])).dump();
}

std::string ld(Adapter& a, const Env&, const Words& w) {
  return "ok " + ld_json(a.lds[ld_at(a, w[2])]).dump();
}

std::string summary(Adapter& a, const Env& env, const Words&) {
  nlohmann::json j;
  j["kind"] = static_cast<int>(a.kind);
  j["ld_count"] = a.lds.size();
  j["config_counter"] = a.config_counter();
  j["change_counter"] = a.change_counter;
  j["sense_counter"] = a.sense_counter;
  j["rebuild_rate"] = a.rebuild_rate;
  j["time"] = env.now;
  return "ok " + j.dump();
}

std::string fail(Adapter& a, const Env& env, const Words& w) {
  const int row = disk_at(a, w[2]);
  // A second failure of the same drive is refused, so the event is not raised twice.
  if (a.dev(row).state == DS_FAILED || !a.dev(row).present) throw Bad{"the drive has failed already or is out"};
  // Without a REASON the code passed on is 1.
  fail_drive(a, env, row, static_cast<uint8_t>(w.size() > 3 ? number(w[3], 0, 13, "REASON") : 1));
  return "ok";
}

std::string remove_drive(Adapter& a, const Env& env, const Words& w) {
  pull(a, env, drive_at(a, w[2]));
  return "ok";
}

std::string insert_drive(Adapter& a, const Env& env, const Words& w) {
  push(a, env, drive_at(a, w[2]));
  return "ok";
}

std::string remove_slot(Adapter& a, const Env& env, const Words& w) {
  // The first address is the enclosure processor, not the drive; slot_drive finds the drive behind
  // the slot.
  pull(a, env, slot_drive(a, w[2], w[3]));
  return "ok";
}

std::string insert_slot(Adapter& a, const Env& env, const Words& w) {
  push(a, env, slot_drive(a, w[2], w[3]));
  return "ok";
}

std::string predict(Adapter& a, const Env& env, const Words& w) {
  const int row = disk_at(a, w[2]);
  Device& d = a.dev(row);
  // "test" also switches the flag on; it differs from "on" only in the sense qualifier, 0xFF
  // instead of 0x00.
  const bool on = w[3] == "test" || on_off(w[3]);
  // The counter moves only when the flag really changes, while the sense entry below is added on
  // every "on" or "test".
  if (d.predictive != on) {
    d.predictive = on;
    ++a.predictive_counter;
  }
  if (on) add_sense(a, env, row, 0x01, SENSE_ASC_FAILURE_PREDICTED, w[3] == "test" ? 0xFF : 0x00);
  return "ok";
}

std::string errors(Adapter& a, const Env& env, const Words& w) {
  const int row = drive_at(a, w[2]);
  Device& d = a.dev(row);
  // Both numbers are read before either counter changes, so a bad OTHER leaves the drive as it
  // was.
  const long media = number(w[3], 0, 255, "MEDIA"), other = number(w[4], 0, 255, "OTHER");
  // Adds to the count and stops at 255: 250 plus 10 stays 255, where a plain byte would wrap to 4.
  d.media_errors = static_cast<uint8_t>(std::min<long>(255, d.media_errors + media));
  d.other_errors = static_cast<uint8_t>(std::min<long>(255, d.other_errors + other));
  // One entry per command, however many errors were added.
  if (media > 0) add_sense(a, env, row, 0x03, 0x11, 0x00);
  if (other > 0) add_sense(a, env, row, 0x04, 0x44, 0x00);
  return "ok";
}

std::string error_history(Adapter& a, const Env&, const Words& w) {
  Device& d = a.dev(drive_at(a, w[2]));
  const long parity = number(w[3], 0, 15, "PARITY"), timeouts = number(w[4], 0, 15, "TIMEOUTS"),
             throttle = number(w[5], 0, 255, "THROTTLE");
  // These values replace the old ones, unlike the errors command, which adds.
  d.parity_errors = static_cast<uint8_t>(parity);
  d.command_timeouts = static_cast<uint8_t>(timeouts);
  d.throttle_timeouts = static_cast<uint8_t>(throttle);
  return "ok";
}

std::string sense(Adapter& a, const Env& env, const Words& w) {
  const int row = drive_at(a, w[2]);
  add_sense(a, env, row, static_cast<uint8_t>(number(w[3], 0, 15, "KEY")),
            static_cast<uint8_t>(number(w[4], 0, 255, "ASC")), static_cast<uint8_t>(number(w[5], 0, 255, "ASCQ")));
  return "ok";
}

std::string silent(Adapter& a, const Env&, const Words& w) {
  a.silent = on_off(w[2]);
  return "ok";
}

std::string driver_fail(Adapter& a, const Env&, const Words& w) {
  if (w[2] == "after") {
    // The command table asks for only three words, enough for on and off; this form needs a
    // fourth.
    need(w, 4, "driver-fail ADAPTER after CALLS");
    a.driver_failure = false;
    a.driver_failure_after = static_cast<int>(number(w[3], 0, 1000000, "CALLS"));
    return "ok";
  }
  a.driver_failure = on_off(w[2]);
  // Both on and off cancel a countdown set earlier by "after".
  a.driver_failure_after = -1;
  return "ok";
}

std::string fail_opcode(Adapter& a, const Env&, const Words& w) {
  const auto key = parse_opcode_key(w[2]);
  if (!key) throw Bad{"an opcode is written like 0x67 or 0xA1/0x04"};
  OpcodeFault f;
  f.status = static_cast<uint8_t>(number(w[3], 1, 255, "STATUS"));
  // -1 marks a fault without a count; a given COUNT starts at 1, so the two cannot be confused.
  f.remaining = w.size() > 4 ? static_cast<int>(number(w[4], 1, 1000000, "COUNT")) : -1;
  // A new fault on the same key replaces the old one, including what was left of its count.
  a.opcode_faults[*key] = f;
  return "ok";
}

std::string clear_opcode(Adapter& a, const Env&, const Words& w) {
  if (w[2] == "all") {
    a.opcode_faults.clear();
    return "ok";
  }
  const auto key = parse_opcode_key(w[2]);
  // The key must be written as it was set: a fault on 0xA1/0x0E has key 0xA10E and is not removed
  // by clearing 0xA1, which is 0xA1FF.
  if (!key || !a.opcode_faults.erase(*key)) throw Bad{"no fault on " + w[2]};
  return "ok";
}

// Only stores the outcome on the logical drive; it starts no check.
std::string check_result(Adapter& a, const Env&, const Words& w) {
  LogicalDrive& l = a.lds[ld_at(a, w[2])];
  if (w[3] == "clean")
    l.next_check = CheckOutcome::clean;
  else if (w[3] == "corrected")
    l.next_check = CheckOutcome::corrected;
  else if (w[3] == "uncorrected")
    l.next_check = CheckOutcome::uncorrected;
  else
    throw Bad{"the result is clean, corrected or uncorrected"};
  return "ok";
}

std::string battery(Adapter& a, const Env&, const Words& w) {
  a.battery_status = static_cast<uint8_t>(number(w[2], 0, 255, "STATUS"));
  // Sent on every call, even when the status stays the same.
  a.event_adapter(5, a.battery_status);
  return "ok";
}

std::string load(Adapter& a, const Env&, const Words& w) {
  LogicalDrive& l = a.lds[ld_at(a, w[2])];
  // All figures are read before any is stored, so a bad one changes nothing. Leaving out KB_PER_IO
  // keeps the present size.
  const double reads = real_number(w[3], kMaxIoPerSecond, "READS_PER_S"),
               writes = real_number(w[4], kMaxIoPerSecond, "WRITES_PER_S"),
               kb = w.size() > 5 ? real_number(w[5], kMaxKbPerIo, "KB_PER_IO") : l.kb_per_io;
  l.reads_per_s = reads;
  l.writes_per_s = writes;
  l.kb_per_io = kb;
  return "ok";
}

std::string start_bgi(Adapter& a, const Env& env, const Words& w) {
  const size_t index = ld_at(a, w[2]);
  const LogicalDrive& l = a.lds[index];
  // Refuses when another operation runs, when the level is RAID 0, or when the logical drive is
  // not optimal.
  if (l.busy() || l.raid == 0 || l.state != LD_OPTIMAL) throw Bad{"the logical drive cannot start one now"};
  start_op(a, env, static_cast<int>(index), OpKind::bgi);
  return "ok";
}

std::string enclosure(Adapter& a, const Env&, const Words& w) {
  Enclosure& e = enclosure_at(a, w[2]);
  // Handled before the word count below because this form is complete with five words; a missing
  // B2 counts as 0.
  if (w[3] == "flags") {
    e.temperature_flags = {static_cast<uint8_t>(number(w[4], 0, 255, "B1")),
                           static_cast<uint8_t>(number(w.size() > 5 ? w[5] : "0", 0, 255, "B2"))};
    return "ok";
  }
  need(w, 6, "enclosure ADAPTER C:T fan|supply|temperature INDEX VALUE");
  // Points at the list to change; only existing elements can be set, so an enclosure never gains
  // parts here.
  std::vector<uint8_t>* v = w[3] == "fan"           ? &e.fans
                            : w[3] == "supply"      ? &e.supplies
                            : w[3] == "temperature" ? &e.temperatures
                                                    : nullptr;
  if (!v) throw Bad{"fan, supply, temperature or flags"};
  if (v->empty()) throw Bad{"the enclosure has no " + w[3]};
  const size_t i = static_cast<size_t>(number(w[4], 0, static_cast<long>(v->size()) - 1, "INDEX"));
  (*v)[i] = static_cast<uint8_t>(number(w[5], 0, 255, "VALUE"));
  return "ok";
}

// Commands that share a usage text have it once here.
constexpr std::string_view kDriveMoves = "remove-drive|insert-drive ADAPTER C:T";
constexpr std::string_view kSlotMoves = "remove-slot|insert-slot ADAPTER C:T(processor) SLOT";

// Each row holds the name, the usage text, the least number of words with the command itself, the
// handler for the whole model and the one for a single adapter. Handlers index their words without
// checking, so a handler that reads one more required word needs a higher count here. Only "state"
// has both handlers.
constexpr ControlCommand kCommands[] = {
    {"ping", "ping", 1, ping, nullptr},
    {"advance", "advance SECONDS", 2, advance_clock, nullptr},
    {"time", "time real|driven", 2, set_time, nullptr},
    {"adapters", "adapters", 1, adapters, nullptr},
    {"log", "log", 1, log, nullptr},
    {"log-clear", "log-clear", 1, log_clear, nullptr},
    {"state", "state [ADAPTER]", 1, whole_state, adapter_state},
    {"drive", "drive ADAPTER C:T", 3, nullptr, drive},
    {"ld", "ld ADAPTER LD", 3, nullptr, ld},
    {"summary", "summary ADAPTER", 2, nullptr, summary},
    {"fail-drive", "fail-drive ADAPTER C:T [REASON]", 3, nullptr, fail},
    {"remove-drive", kDriveMoves, 3, nullptr, remove_drive},
    {"insert-drive", kDriveMoves, 3, nullptr, insert_drive},
    {"remove-slot", kSlotMoves, 4, nullptr, remove_slot},
    {"insert-slot", kSlotMoves, 4, nullptr, insert_slot},
    {"predict", "predict ADAPTER C:T on|off|test", 4, nullptr, predict},
    {"errors", "errors ADAPTER C:T MEDIA OTHER", 5, nullptr, errors},
    {"error-history", "error-history ADAPTER C:T PARITY TIMEOUTS THROTTLE", 6, nullptr, error_history},
    {"sense", "sense ADAPTER C:T KEY ASC ASCQ", 6, nullptr, sense},
    {"silent", "silent ADAPTER on|off", 3, nullptr, silent},
    {"driver-fail", "driver-fail ADAPTER on|off|after CALLS", 3, nullptr, driver_fail},
    {"fail-opcode", "fail-opcode ADAPTER OPCODE[/SUB] STATUS [COUNT]", 4, nullptr, fail_opcode},
    {"clear-opcode", "clear-opcode ADAPTER OPCODE[/SUB]|all", 3, nullptr, clear_opcode},
    {"check-result", "check-result ADAPTER LD clean|corrected|uncorrected", 4, nullptr, check_result},
    {"battery", "battery ADAPTER STATUS", 3, nullptr, battery},
    {"load", "load ADAPTER LD READS_PER_S WRITES_PER_S [KB_PER_IO]", 5, nullptr, load},
    {"start-bgi", "start-bgi ADAPTER LD", 3, nullptr, start_bgi},
    // Its fan, supply and temperature forms need a sixth word (the handler asks for it).
    {"enclosure", "enclosure ADAPTER C:T fan|supply|temperature INDEX VALUE | flags B1 B2", 5, nullptr, enclosure},
};

}  // namespace

// The span refers to a constant table that lasts as long as the program, so callers may keep it,
// as they may the pointers from find_control_command.
std::span<const ControlCommand> control_commands() {
  return kCommands;
}

const ControlCommand* find_control_command(std::string_view name) {
  for (const auto& c : kCommands)
    if (c.name == name) return &c;
  return nullptr;
}

std::string Simulator::control(std::string_view line) {
  const auto w = words_of(line);
  if (w.empty()) return "error: empty command";
  const std::string& cmd = w[0];
  try {
    const ControlCommand* c = find_control_command(cmd);
    if (!c)
      throw Bad{"unknown command '" + cmd +
                "' (the commands are in simulator/README.md, installed as share/doc/kestraid/simulator/README.md)"};
    // A command with both handlers is decided by its words: "state" alone takes the whole model,
    // "state 0" takes adapter 0.
    if (c->whole && (w.size() == 1 || !c->each)) {
      need(w, c->min_words, c->usage);
      return c->whole(*this, w);
    }
    // Ensures that w[1] exists before it is read as the adapter number. The command's full word
    // count comes later, so a wrong adapter is reported first.
    need(w, 2, cmd + " ADAPTER ...");
    const int index = static_cast<int>(number(w[1], 0, adapter_count() - 1, "adapter"));
    Slot& s = *slots_[static_cast<size_t>(index)];
    // Held until the answer is built, so the handler sees and changes one consistent adapter; an
    // exception releases it as well.
    std::lock_guard<std::mutex> l(s.mu);
    // Must come before the handler, whose Env is made from the slot's time.
    sync(s);
    need(w, c->min_words, c->usage);
    std::string r = c->each(s.a, env_at(s.t), w);
    // Reached only when the handler did not throw. It counts reading commands such as "drive" too,
    // and the notification lets whoever waits on this slot look again.
    ++changes_;
    s.cv.notify_all();
    return r;
  } catch (const Bad& b) {
    // Bad does not derive from std::exception, so it needs a catch of its own. The second one
    // answers for library errors, and neither kind leaves this function.
    return "error: " + b.why;
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

}  // namespace kest::sim
