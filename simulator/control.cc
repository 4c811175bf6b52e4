// The control commands of `kestsim ctl` and of the in-process test API: faults, driven time, state and the packet
// log. One line of words in, one line out ("ok[ ...]" or "error: ..."). The commands are listed in README.md.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "simulator/commands.h"
#include "simulator/simulator.h"

namespace kest::sim {
namespace {

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> w;
  std::istringstream in{std::string(line)};
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

struct Bad {
  std::string why;
};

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
    if (used == s.size() && std::isfinite(v) && v >= 0 && v <= hi) return v;
  } catch (const std::exception&) {
  }
  throw Bad{std::string(what) + " must be a number from 0 to " + number_text(hi) + ", not '" + s + "'"};
}

// The commands on one adapter (the second word names it); the others are taken by Simulator::control itself.
bool adapter_command(const std::string& cmd) {
  static const char* const names[] = {"state",        "drive",         "ld",           "summary",     "fail-drive",
                                      "remove-drive", "insert-drive",  "remove-slot",  "insert-slot", "predict",
                                      "errors",       "error-history", "sense",        "silent",      "driver-fail",
                                      "fail-opcode",  "clear-opcode",  "check-result", "battery",     "load",
                                      "start-bgi",    "enclosure"};
  return std::find(std::begin(names), std::end(names), cmd) != std::end(names);
}

bool on_off(const std::string& s) {
  if (s == "on") return true;
  if (s == "off") return false;
  throw Bad{"expected on or off, not '" + s + "'"};
}

void need(const std::vector<std::string>& w, size_t n, const char* usage) {
  if (w.size() < n) throw Bad{std::string("usage: ") + usage};
}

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
  static const char* types[] = {"none", "disk", "tape", "cdrom", "processor"};
  nlohmann::json j;
  j["type"] = types[static_cast<int>(d.type)];
  j["present"] = d.present;
  j["state"] = state_name(d.state);
  j["state_byte"] = d.enquiry_byte();
  j["capacity"] = d.capacity;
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

void pull(Adapter& a, const Env& env, int row) {
  Device& d = a.dev(row);
  if (!d.present) throw Bad{"the drive is already out"};
  if (d.job != JobKind::none) {
    d.job = JobKind::none;
    d.job_sense_key = 0x02;
    ++d.job_serial;
    if (d.state == DS_FORMAT) a.event_format_bit(row, false);
  }
  bool member = false;
  for (const auto& ld : a.lds) member = member || ld.uses(row);
  if (d.is_disk() && member && d.state != DS_FAILED) {
    fail_drive(a, env, row, 4);  // the adapter selects it no more
  } else if (d.is_disk()) {
    d.dedication = 0;
    a.set_device_state(row, DS_ABSENT);
  }
  d.present = false;
  if (!d.is_disk()) a.event_device(row);
}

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
      a.set_device_state(row, DS_REBUILD);
    } else {
      a.set_device_state(row, DS_READY);
    }
  } else {
    a.event_device(row);
  }
  for (auto& [erow, e] : a.enclosures)
    if (erow / 16 == row / 16)
      for (size_t i = 0; i < e.slot_targets.size(); ++i)
        if (e.slot_targets[i] == row % 16 && i < e.insertions.size()) ++e.insertions[i];
  a.inserted_drive = static_cast<uint8_t>((row / 16) << 4 | (row % 16));
  ++a.change_counter;
  a.event_adapter(4, a.inserted_drive);
  update_states(a, env);
}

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
  const int drive = (row / 16) * 16 + e.slot_targets[i];
  if (a.dev(drive).type == DevType::none) throw Bad{"slot " + slot + " holds no drive"};
  return drive;
}

}  // namespace

std::string Simulator::control(std::string_view line) {
  const auto w = words_of(line);
  if (w.empty()) return "error: empty command";
  const std::string& cmd = w[0];
  try {
    if (cmd == "ping") return "ok";
    if (cmd == "advance") {
      need(w, 2, "advance SECONDS");
      const double seconds = real_number(w[1], kMaxSeconds, "SECONDS");
      if (now() + seconds > kMaxModelTime) throw Bad{"the model's clock goes no further"};
      advance(seconds);
      return "ok";
    }
    if (cmd == "time") {
      need(w, 2, "time real|driven");
      if (w[1] == "real")
        set_real_time();
      else if (w[1] == "driven")
        advance(0);
      else
        throw Bad{"time is real or driven"};
      return "ok";
    }
    if (cmd == "adapters") return "ok " + std::to_string(adapter_count());
    if (cmd == "log") {
      nlohmann::json arr = nlohmann::json::array();
      for (const auto& r : packet_log())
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
    if (cmd == "log-clear") {
      clear_packet_log();
      return "ok";
    }
    if (cmd == "state" && w.size() == 1) return "ok " + save();
    if (!adapter_command(cmd)) throw Bad{"unknown command '" + cmd + "' (see simulator/README.md)"};
    need(w, 2, (cmd + " ADAPTER ...").c_str());
    const int index = static_cast<int>(number(w[1], 0, adapter_count() - 1, "adapter"));
    Slot& s = *slots_[static_cast<size_t>(index)];
    std::lock_guard<std::mutex> l(s.mu);
    sync(s);
    std::string r = control_locked(s, index, w);
    ++changes_;
    s.cv.notify_all();
    return r;
  } catch (const Bad& b) {
    return "error: " + b.why;
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what();
  }
}

std::string Simulator::control_locked(Slot& s, int, const std::vector<std::string>& w) {
  Adapter& a = s.a;
  Env env = env_at(s.t);
  const std::string& cmd = w[0];
  if (cmd == "state")
    return "ok " +
           nlohmann::json(nlohmann::json::parse(save_world(World{{a}, timing_, false, s.t, wall_base_}))["adapters"][0])
               .dump();
  if (cmd == "drive") {
    need(w, 3, "drive ADAPTER C:T");
    return "ok " + drive_json(a, drive_at(a, w[2])).dump();
  }
  if (cmd == "ld") {
    need(w, 3, "ld ADAPTER LD");
    return "ok " + ld_json(a.lds[ld_at(a, w[2])]).dump();
  }
  if (cmd == "summary") {
    nlohmann::json j;
    j["kind"] = static_cast<int>(a.kind);
    j["ld_count"] = a.lds.size();
    j["config_counter"] = a.config_counter();
    j["change_counter"] = a.change_counter;
    j["sense_counter"] = a.sense_counter;
    j["rebuild_rate"] = a.rebuild_rate;
    j["time"] = s.t;
    return "ok " + j.dump();
  }
  if (cmd == "fail-drive") {
    need(w, 3, "fail-drive ADAPTER C:T [REASON]");
    const int row = disk_at(a, w[2]);
    if (a.dev(row).state == DS_FAILED || !a.dev(row).present) throw Bad{"the drive has failed already or is out"};
    fail_drive(a, env, row, static_cast<uint8_t>(w.size() > 3 ? number(w[3], 0, 13, "REASON") : 1));
    return "ok";
  }
  if (cmd == "remove-drive" || cmd == "insert-drive") {
    need(w, 3, "remove-drive|insert-drive ADAPTER C:T");
    const int row = drive_at(a, w[2]);
    cmd == "remove-drive" ? pull(a, env, row) : push(a, env, row);
    return "ok";
  }
  if (cmd == "remove-slot" || cmd == "insert-slot") {
    need(w, 4, "remove-slot|insert-slot ADAPTER C:T(processor) SLOT");
    const int row = slot_drive(a, w[2], w[3]);
    cmd == "remove-slot" ? pull(a, env, row) : push(a, env, row);
    return "ok";
  }
  if (cmd == "predict") {
    need(w, 4, "predict ADAPTER C:T on|off|test");
    const int row = disk_at(a, w[2]);
    Device& d = a.dev(row);
    const bool on = w[3] == "test" || on_off(w[3]);
    if (d.predictive != on) {
      d.predictive = on;
      ++a.predictive_counter;
    }
    if (on) add_sense(a, env, row, 0x01, SENSE_ASC_FAILURE_PREDICTED, w[3] == "test" ? 0xFF : 0x00);
    return "ok";
  }
  if (cmd == "errors") {
    need(w, 5, "errors ADAPTER C:T MEDIA OTHER");
    const int row = drive_at(a, w[2]);
    Device& d = a.dev(row);
    const long media = number(w[3], 0, 255, "MEDIA"), other = number(w[4], 0, 255, "OTHER");
    d.media_errors = static_cast<uint8_t>(std::min<long>(255, d.media_errors + media));
    d.other_errors = static_cast<uint8_t>(std::min<long>(255, d.other_errors + other));
    if (media > 0) add_sense(a, env, row, 0x03, 0x11, 0x00);
    if (other > 0) add_sense(a, env, row, 0x04, 0x44, 0x00);
    return "ok";
  }
  if (cmd == "error-history") {
    need(w, 6, "error-history ADAPTER C:T PARITY TIMEOUTS THROTTLE");
    Device& d = a.dev(drive_at(a, w[2]));
    const long parity = number(w[3], 0, 15, "PARITY"), timeouts = number(w[4], 0, 15, "TIMEOUTS"),
               throttle = number(w[5], 0, 255, "THROTTLE");
    d.parity_errors = static_cast<uint8_t>(parity);
    d.command_timeouts = static_cast<uint8_t>(timeouts);
    d.throttle_timeouts = static_cast<uint8_t>(throttle);
    return "ok";
  }
  if (cmd == "sense") {
    need(w, 6, "sense ADAPTER C:T KEY ASC ASCQ");
    const int row = drive_at(a, w[2]);
    add_sense(a, env, row, static_cast<uint8_t>(number(w[3], 0, 15, "KEY")),
              static_cast<uint8_t>(number(w[4], 0, 255, "ASC")), static_cast<uint8_t>(number(w[5], 0, 255, "ASCQ")));
    return "ok";
  }
  if (cmd == "silent") {
    need(w, 3, "silent ADAPTER on|off");
    a.silent = on_off(w[2]);
    return "ok";
  }
  if (cmd == "driver-fail") {
    need(w, 3, "driver-fail ADAPTER on|off");
    a.driver_failure = on_off(w[2]);
    return "ok";
  }
  if (cmd == "fail-opcode") {
    need(w, 4, "fail-opcode ADAPTER OPCODE[/SUB] STATUS [COUNT]");
    const auto key = parse_opcode_key(w[2]);
    if (!key) throw Bad{"an opcode is written like 0x67 or 0xA1/0x04"};
    OpcodeFault f;
    f.status = static_cast<uint8_t>(number(w[3], 1, 255, "STATUS"));
    f.remaining = w.size() > 4 ? static_cast<int>(number(w[4], 1, 1000000, "COUNT")) : -1;
    a.opcode_faults[*key] = f;
    return "ok";
  }
  if (cmd == "clear-opcode") {
    need(w, 3, "clear-opcode ADAPTER OPCODE[/SUB]|all");
    if (w[2] == "all") {
      a.opcode_faults.clear();
      return "ok";
    }
    const auto key = parse_opcode_key(w[2]);
    if (!key || !a.opcode_faults.erase(*key)) throw Bad{"no fault on " + w[2]};
    return "ok";
  }
  if (cmd == "check-result") {
    need(w, 4, "check-result ADAPTER LD clean|corrected|uncorrected");
    LogicalDrive& ld = a.lds[ld_at(a, w[2])];
    if (w[3] == "clean")
      ld.next_check = CheckOutcome::clean;
    else if (w[3] == "corrected")
      ld.next_check = CheckOutcome::corrected;
    else if (w[3] == "uncorrected")
      ld.next_check = CheckOutcome::uncorrected;
    else
      throw Bad{"the result is clean, corrected or uncorrected"};
    return "ok";
  }
  if (cmd == "battery") {
    need(w, 3, "battery ADAPTER STATUS");
    a.battery_status = static_cast<uint8_t>(number(w[2], 0, 255, "STATUS"));
    a.event_adapter(5, a.battery_status);
    return "ok";
  }
  if (cmd == "load") {
    need(w, 5, "load ADAPTER LD READS_PER_S WRITES_PER_S [KB_PER_IO]");
    LogicalDrive& ld = a.lds[ld_at(a, w[2])];
    const double reads = real_number(w[3], kMaxIoPerSecond, "READS_PER_S"),
                 writes = real_number(w[4], kMaxIoPerSecond, "WRITES_PER_S"),
                 kb = w.size() > 5 ? real_number(w[5], kMaxKbPerIo, "KB_PER_IO") : ld.kb_per_io;
    ld.reads_per_s = reads;
    ld.writes_per_s = writes;
    ld.kb_per_io = kb;
    return "ok";
  }
  if (cmd == "start-bgi") {
    need(w, 3, "start-bgi ADAPTER LD");
    const size_t l = ld_at(a, w[2]);
    const LogicalDrive& ld = a.lds[l];
    if (ld.busy() || ld.raid == 0 || ld.state != LD_OPTIMAL) throw Bad{"the logical drive cannot start one now"};
    start_op(a, env, static_cast<int>(l), OpKind::bgi);
    return "ok";
  }
  if (cmd == "enclosure") {
    need(w, 5, "enclosure ADAPTER C:T fan|supply|temperature INDEX VALUE | flags B1 B2");
    Enclosure& e = enclosure_at(a, w[2]);
    if (w[3] == "flags") {
      e.temperature_flags = {static_cast<uint8_t>(number(w[4], 0, 255, "B1")),
                             static_cast<uint8_t>(number(w.size() > 5 ? w[5] : "0", 0, 255, "B2"))};
      return "ok";
    }
    need(w, 6, "enclosure ADAPTER C:T fan|supply|temperature INDEX VALUE");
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
  throw Bad{"unknown command '" + cmd + "' (see simulator/README.md)"};  // a name adapter_command() knows too
}

}  // namespace kest::sim
