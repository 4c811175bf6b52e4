/*
 * Answers the Win32 calls that open a SCSI port and send it requests, using simulated adapters in
 * this process or behind a daemon's sockets. The backend is chosen from KEST_DRIVER at first use,
 * or installed by a setup call, and is shared under g_mu; callers work on a copy of it.
 * CreateFileA binds a Port to that backend, and DeviceIoControl passes a copy of the packet to the
 * simulator or through daemon_call. The functions in kest::driver steer the same adapters with
 * text commands that go through control, and turn the answers into flags or structures.
 */
#include "platform/driver/driver.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/win32/settings.h"
#include "platform/win32/thread_annotations.h"
#include "simulator/simulator.h"
#include "simulator/transport.h"

namespace {

using kest::sim::Simulator;

// Where the ports are: the in-process simulator or the daemon's sockets.
struct Backend {
  std::shared_ptr<Simulator> sim;  // in-process
  std::string dir;                 // socket:DIR
  // Tells one installed backend from the next; a Port remembers the value it was opened with.
  uint64_t generation = 0;
  // False after a setting that could not be used. CreateFileA then finds no port, and control
  // answers with an error.
  bool usable() const { return sim != nullptr || !dir.empty(); }
};

kest::win32::Mutex g_mu;
Backend g_backend GUARDED_BY(g_mu);
bool g_chosen GUARDED_BY(g_mu) = false;  // KEST_DRIVER has been read (or a setup installed)
uint64_t g_generation GUARDED_BY(g_mu) = 0;

// A failure is printed and leaves the backend without simulator or directory, so the program goes
// on but finds no ports.
Backend from_environment() {
  Backend b;
  const std::string v = kest::win32::setting(kest::win32::KEST_DRIVER);
  std::string error;
  if (v == "sim") {
    b.sim = Simulator::from_text(kest::sim::default_setup(), error);
  } else if (v.rfind("sim:", 0) == 0) {
    b.sim = Simulator::from_file(v.substr(4), error);
  } else if (v.rfind("socket:", 0) == 0 && v.size() > 7) {
    // The length test sends a bare "socket:" to the error below instead of accepting an empty
    // directory.
    b.dir = v.substr(7);
  } else {
    error = "KEST_DRIVER must be sim, sim:FILE or socket:DIR, not '" + v + "'";
  }
  if (!error.empty()) std::fprintf(stderr, "driver: %s\n", error.c_str());
  return b;
}

// Reads the setting once, on the first call, even if it proves unusable; later calls get the same
// backend until install replaces it. The returned copy shares ownership of the simulator, so a
// caller can use it without the lock while another thread installs a new one.
Backend current() EXCLUDES(g_mu) {
  kest::win32::MutexLock l(g_mu);
  if (!g_chosen) {
    g_backend = from_environment();
    g_backend.generation = ++g_generation;
    g_chosen = true;
  }
  return g_backend;
}

void install(Backend b) EXCLUDES(g_mu) {
  kest::win32::MutexLock l(g_mu);
  // Calls still waiting on the old adapters (a drive job under driven time) end instead of waiting for ever.
  if (g_backend.sim && g_backend.sim != b.sim) g_backend.sim->close();
  // The new number makes ports opened on an earlier in-process simulator fail in DeviceIoControl.
  b.generation = ++g_generation;
  g_backend = std::move(b);
  g_chosen = true;
}

// One open port. Either sim is set, or path and fd are used; DeviceIoControl chooses by sim.
struct Port : KernelObject {
  int number = 0;
  uint64_t generation = 0;
  std::shared_ptr<Simulator> sim;
  // socket:DIR: the port's socket and the connection to the daemon, made again when the daemon has gone and come
  // back (a real driver's device outlives any one connection).
  std::string path;
  kest::win32::Mutex mu;  // one request at a time on the daemon connection
  int fd GUARDED_BY(mu) = -1;
  ~Port() override {
    kest::win32::MutexLock l(mu);
    if (fd >= 0) ::close(fd);
  }
};

// One request on the daemon connection of a port; 0 or the Win32 error of the call. A connection kept from an
// earlier call may have been closed by the daemon since (it stopped, or went and came back): a request cannot be
// written to it (the daemon only ever closes a connection with nothing of ours unanswered), so nothing reached the
// daemon and the request goes once more on a new connection. When that cannot be made (the daemon is away) or an
// exchange breaks after the request went out, the call fails with ERROR_DEVICE_NOT_CONNECTED and the next call tries
// again. Checking the connection before every request instead would cost a system call on each one.
DWORD daemon_call(Port& port, DWORD code, std::vector<uint8_t>& packet) {
  kest::win32::MutexLock l(port.mu);
  kest::sim::Frame f;
  // sent stays false both without a connection and after a failed write, so one branch below
  // serves the first connect and the second try. Once the request is out it is not repeated,
  // because the daemon may already have carried it out.
  bool sent = false, exchanged = false;
  if (port.fd >= 0) {
    sent = kest::sim::write_frame(port.fd, kest::sim::kFrameIoctl, code, packet.data(), packet.size());
    if (sent) {
      exchanged = kest::sim::read_frame(port.fd, f) == kest::sim::ReadResult::ok;
    } else {
      ::close(port.fd);
      port.fd = -1;
    }
  }
  if (!sent) {
    port.fd = kest::sim::connect_unix(port.path);
    exchanged =
        port.fd >= 0 && kest::sim::exchange(port.fd, kest::sim::kFrameIoctl, code, packet.data(), packet.size(), f);
  }
  if (!exchanged) {
    // A connection that broke in mid-exchange is dropped, so a late answer cannot be taken for the
    // answer to the next request.
    if (port.fd >= 0) ::close(port.fd);
    port.fd = -1;
    return ERROR_DEVICE_NOT_CONNECTED;
  }
  // An error the daemon reports is a complete answer, so the connection stays open.
  if (f.kind_or_result != 0) return f.kind_or_result;
  // The caller's buffer was checked against the request's size, so an answer of another length is
  // refused before it can be copied out.
  if (f.payload.size() != packet.size()) return ERROR_DEVICE_NOT_CONNECTED;
  packet = std::move(f.payload);
  return 0;
}

// "\\.\scsiN:" -> N, else -1.
int port_number(const char* name) {
  // The prefix must match exactly, while "scsi" may be in either case.
  if (name == nullptr || std::strncmp(name, "\\\\.\\", 4) != 0) return -1;
  const char* p = name + 4;
  if (strncasecmp(p, "scsi", 4) != 0) return -1;
  p += 4;
  int n = 0, digits = 0;
  while (*p >= '0' && *p <= '9' && digits < 4) n = n * 10 + (*p++ - '0'), ++digits;
  // At least one digit and a closing colon are needed: "\\.\scsi12:" gives 12, "\\.\scsi:" gives
  // -1, and so does a number of five digits, because the loop stops after four.
  return digits > 0 && std::strcmp(p, ":") == 0 ? n : -1;
}

std::string socket_path(const std::string& dir, int n) {
  return dir + "/scsi" + std::to_string(n) + ".sock";
}

// Uses a connection of its own for each command, so it does not wait for a request in progress on
// a port. Failures come back as text beginning with "error:", which ok and query count as failure.
std::string remote_control(const std::string& dir, std::string_view line) {
  const int fd = kest::sim::connect_unix(dir + "/control.sock");
  if (fd < 0) return "error: no daemon at " + dir;
  std::string answer = "error: the daemon did not answer";
  kest::sim::Frame f;
  if (kest::sim::exchange(fd, kest::sim::kFrameControl, 0, reinterpret_cast<const uint8_t*>(line.data()), line.size(),
                          f))
    answer.assign(f.payload.begin(), f.payload.end());
  ::close(fd);
  return answer;
}

}  // namespace

// The unnamed parameters have no effect. A port exists if its number is below the simulator's
// adapter count or if its daemon socket accepts a connection now.
HANDLE CreateFileA(const char* name, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  const int n = port_number(name);
  const Backend b = current();
  if (n < 0 || !b.usable()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto port = std::make_unique<Port>();
  port->number = n;
  port->generation = b.generation;
  if (b.sim) {
    if (n >= b.sim->adapter_count()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    port->sim = b.sim;
  } else {
    port->path = socket_path(b.dir, n);
    const int fd = kest::sim::connect_unix(port->path);
    if (fd < 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    kest::win32::MutexLock l(port->mu);
    port->fd = fd;
  }
  // From here the handle is the sole owner of the Port.
  return port.release();
}

// Runs a request to its end before returning. The caller's output buffer is written only on
// success; the failure paths set the last error and return FALSE.
BOOL DeviceIoControl(HANDLE h, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned,
                     void* overlapped) {
  // The cast turns away a handle to another kind of kernel object, but the pointer must still
  // refer to a live one.
  auto* port = (h == nullptr || h == INVALID_HANDLE_VALUE) ? nullptr : dynamic_cast<Port*>(h);
  if (port == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (returned) *returned = 0;
  // A rescan succeeds at once without reaching the adapters.
  if (code == IOCTL_SCSI_RESCAN_BUS) return TRUE;
  if (code != IOCTL_SCSI_MINIPORT) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (overlapped != nullptr || in == nullptr || out == nullptr || in_size < kest::KIOCTL_INFO_SIZE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The answer has the size of the request, so the output buffer must hold at least in_size bytes.
  if (out_size < in_size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The driver's own copy in and out (copy_bytes: a 25 KB configuration must not cost more to copy than to build).
  std::vector<uint8_t> packet(in_size);
  kest::copy_bytes(packet, std::span<const uint8_t>(static_cast<const uint8_t*>(in), in_size));
  DWORD error = 0;
  if (port->sim) {
    // The Port keeps its old simulator alive, so the generation is what shows that another backend
    // has been installed since.
    if (port->generation != current().generation) {
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return FALSE;
    }
    switch (port->sim->transact(port->number, packet)) {
      case Simulator::Call::ok:
        break;
      case Simulator::Call::driver_failure:
        error = ERROR_IO_DEVICE;
        break;
      case Simulator::Call::bad_packet:
        error = ERROR_INVALID_PARAMETER;
        break;
      case Simulator::Call::no_port:
        error = ERROR_DEVICE_NOT_CONNECTED;
        break;
    }
  } else {
    error = daemon_call(*port, code, packet);
  }
  if (error != 0) {
    SetLastError(error);
    return FALSE;
  }
  kest::copy_bytes(std::span<uint8_t>(static_cast<uint8_t*>(out), packet.size()), packet);
  if (returned) *returned = static_cast<DWORD>(packet.size());
  return TRUE;
}

namespace kest::driver {
namespace {

// A null simulator means the setup was not accepted: the reason goes to error, if given, and the
// present backend stays in force.
bool install_sim(std::unique_ptr<Simulator> sim, const std::string& why, std::string* error) {
  if (!sim) {
    if (error) *error = why;
    return false;
  }
  Backend b;
  b.sim = std::move(sim);
  install(std::move(b));
  return true;
}

// The space matters: "ok" and "ok 3" pass, "okay" does not.
bool ok(std::string_view answer) {
  return answer == "ok" || answer.rfind("ok ", 0) == 0;
}

// Needs data after "ok ", so a bare "ok" gives nothing, as do an error answer and text that is not
// JSON.
std::optional<nlohmann::json> query(const std::string& command) {
  const std::string answer = control(command);
  if (answer.rfind("ok ", 0) != 0) return std::nullopt;
  try {
    return nlohmann::json::parse(answer.substr(3));
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Adapter 0, channel 1, target 3 becomes "0 1:3".
std::string at(int adapter, int channel, int target) {
  return std::to_string(adapter) + " " + std::to_string(channel) + ":" + std::to_string(target);
}

}  // namespace

std::string port_name(int number) {
  return "\\\\.\\scsi" + std::to_string(number) + ":";
}

std::string no_adapter_found(std::string_view why) {
  std::string text = "no RAID adapter found with KEST_DRIVER=" + kest::win32::setting(kest::win32::KEST_DRIVER);
  if (!why.empty()) text += " (" + std::string(why) + ")";
  return text;
}

bool use_setup_text(std::string_view json, std::string* error) {
  std::string why;
  auto sim = Simulator::from_text(json, why);
  return install_sim(std::move(sim), why, error);
}

bool use_setup_file(const std::string& path, std::string* error) {
  std::string why;
  auto sim = Simulator::from_file(path, why);
  return install_sim(std::move(sim), why, error);
}

// Reads KEST_DRIVER again. Unlike the setup calls, it replaces the backend even if the setting
// proves unusable.
void reset() {
  install(from_environment());
}

std::string control(std::string_view command) {
  const Backend b = current();
  if (b.sim) return b.sim->control(command);
  if (!b.dir.empty()) return remote_control(b.dir, command);
  return "error: no simulated adapters (see KEST_DRIVER)";
}

// The number is written with six decimals, so 1.5 is sent as "1.500000" and steps below a
// millionth of a second are lost. The answer is dropped, so a failure does not show.
void advance(double seconds) {
  control("advance " + std::to_string(seconds));
}
void run_real_time() {
  control("time real");
}

bool fail_drive(int a, int c, int t) {
  return ok(control("fail-drive " + at(a, c, t)));
}
bool remove_drive(int a, int c, int t) {
  return ok(control("remove-drive " + at(a, c, t)));
}
bool insert_drive(int a, int c, int t) {
  return ok(control("insert-drive " + at(a, c, t)));
}
bool set_predictive(int a, int c, int t, bool on) {
  return ok(control("predict " + at(a, c, t) + (on ? " on" : " off")));
}
// The three bytes are sent in decimal: 0x5D goes out as 93.
bool add_sense(int a, int c, int t, uint8_t key, uint8_t asc, uint8_t ascq) {
  return ok(control("sense " + at(a, c, t) + " " + std::to_string(key) + " " + std::to_string(asc) + " " +
                    std::to_string(ascq)));
}
bool raise_error_counts(int a, int c, int t, int media, int other) {
  return ok(control("errors " + at(a, c, t) + " " + std::to_string(media) + " " + std::to_string(other)));
}
bool set_silent(int a, bool on) {
  return ok(control("silent " + std::to_string(a) + (on ? " on" : " off")));
}
bool set_driver_failure(int a, bool on) {
  return ok(control("driver-fail " + std::to_string(a) + (on ? " on" : " off")));
}
bool fail_driver_after(int a, int calls) {
  return ok(control("driver-fail " + std::to_string(a) + " after " + std::to_string(calls)));
}
// A negative sub names the opcode alone, as in "0x05"; with sub 0x1F the key is "0x05/0x1F". The
// masks keep each part to two digits, so the key fits its buffer. A count of 0 or less is left out
// of the command.
bool fail_opcode(int a, int opcode, int sub, int status, int count) {
  char key[16];
  if (sub < 0)
    std::snprintf(key, sizeof key, "0x%02X", opcode & 0xFF);
  else
    std::snprintf(key, sizeof key, "0x%02X/0x%02X", opcode & 0xFF, sub & 0xFF);
  return ok(control("fail-opcode " + std::to_string(a) + " " + key + " " + std::to_string(status) +
                    (count > 0 ? " " + std::to_string(count) : "")));
}
bool clear_opcode_faults(int a) {
  return ok(control("clear-opcode " + std::to_string(a) + " all"));
}

// No value means the query failed; a drive reported as absent still gives a DriveState, with
// present false. Keys missing from the answer take the defaults here, and -1 keeps an unknown
// rebuild progress apart from 0.
std::optional<DriveState> drive(int a, int c, int t) {
  const auto j = query("drive " + at(a, c, t));
  if (!j) return std::nullopt;
  DriveState d;
  d.type = j->value("type", "");
  d.state = j->value("state", "");
  d.present = j->value("present", false);
  d.state_byte = j->value("state_byte", uint8_t{0});
  d.capacity = j->value("capacity", uint32_t{0});
  d.rebuild_progress = j->value("rebuild_progress", -1);
  d.predictive = j->value("predictive", false);
  d.media_errors = j->value("media_errors", 0);
  d.other_errors = j->value("other_errors", 0);
  return d;
}

std::optional<LogicalDriveState> logical_drive(int a, int ld) {
  const auto j = query("ld " + std::to_string(a) + " " + std::to_string(ld));
  if (!j) return std::nullopt;
  LogicalDriveState s;
  s.state = j->value("state", "");
  s.operation = j->value("operation", "");
  s.state_byte = j->value("state_byte", uint8_t{0});
  s.raid = j->value("raid", 0);
  s.progress = j->value("progress", -1);
  s.result = j->value("result", 0);
  s.size = j->value("size", uint32_t{0});
  s.members = j->value("members", std::vector<std::vector<int>>{});
  return s;
}

// A failed query and an empty log both give an empty vector, so the caller cannot tell them apart.
std::vector<PacketRecord> packet_log() {
  std::vector<PacketRecord> out;
  const auto j = query("log");
  if (!j || !j->is_array()) return out;
  for (const auto& e : *j) {
    PacketRecord r;
    r.adapter = e.value("adapter", 0);
    r.opcode = e.value("opcode", uint8_t{0});
    r.p1 = e.value("p1", uint8_t{0});
    r.p2 = e.value("p2", uint8_t{0});
    r.p3 = e.value("p3", uint8_t{0});
    r.data_length = e.value("data_length", uint32_t{0});
    r.status = e.value("status", uint8_t{0});
    r.driver_failure = e.value("driver_failure", false);
    r.cdb = e.value("cdb", std::array<uint8_t, 10>{});
    out.push_back(r);
  }
  return out;
}

void clear_packet_log() {
  control("log-clear");
}

}  // namespace kest::driver
