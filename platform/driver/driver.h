// The RAID driver stand-in: adapter ports by their Windows names and the miniport I/O control.
//
//   HANDLE h = CreateFileA("\\\\.\\scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
//                          nullptr, OPEN_EXISTING, 0, nullptr);
//   DeviceIoControl(h, IOCTL_SCSI_MINIPORT, packet, n + 36, packet, n + 36, &returned, nullptr);
//   CloseHandle(h);
//
// Port N exists while adapter N does; the first port that does not exist fails the open (INVALID_HANDLE_VALUE,
// GetLastError() == ERROR_FILE_NOT_FOUND), which ends a discovery. Opens are never exclusive (access, share,
// security, flags and template are accepted and ignored); any number of handles may name one port.
//
// KEST_DRIVER chooses where the adapters are, read when the first port is opened (and again by reset()):
//   sim (default)  the simulated adapters in this process, with the built-in default setup (resources/sim/default.json)
//   sim:FILE       the same with the setup or state file FILE
//   socket:DIR     the kestsim daemon listening on DIR/scsiN.sock (and DIR/control.sock for control())
// An unusable value (unknown form, a setup that does not load, no daemon) leaves no port; the reason goes to stderr.
// A daemon port outlives the daemon's restarts: a call while the daemon is away fails (ERROR_DEVICE_NOT_CONNECTED),
// and the next call after it is back reaches it again on the same handle.
//
// DeviceIoControl:
// - IOCTL_SCSI_MINIPORT: the in buffer is one packet (28-byte SRB_IO_CONTROL header with HeaderLength 28 and
//   Length = size - 28, MAILBOX, data); the answered packet is written to the out buffer (which may be the same
//   buffer and must be at least as large); *returned = the packet size. The MAILBOX status byte is the adapter's
//   answer; 0xAA still there means the adapter did not answer. Calls on one adapter are carried out one at a time,
//   whichever thread or process makes them. A pass-through format or tape command returns when the drive has
//   finished it (under driven time: when the clock has been advanced past its end).
// - IOCTL_SCSI_RESCAN_BUS: accepted, does nothing, *returned = 0.
// - FALSE with GetLastError(): ERROR_INVALID_HANDLE (not a port handle), ERROR_INVALID_FUNCTION (other code),
//   ERROR_INVALID_PARAMETER (overlapped given, buffer shorter than 36 bytes, header disagreeing with the size),
//   ERROR_INSUFFICIENT_BUFFER (out smaller than in), ERROR_IO_DEVICE (the injected driver failure),
//   ERROR_DEVICE_NOT_CONNECTED (the adapter went away: reset, or the daemon is away).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/handle.h"
#include "protocol/packet.h"

using kest::IOCTL_SCSI_MINIPORT;
inline constexpr DWORD IOCTL_SCSI_RESCAN_BUS = 0x0004101C;

// Win32 error numbers of the driver calls that platform/win32/types.h does not already hold.
inline constexpr LONG ERROR_INVALID_FUNCTION = 1;
inline constexpr LONG ERROR_IO_DEVICE = 1117;
inline constexpr LONG ERROR_DEVICE_NOT_CONNECTED = 1167;

HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security, DWORD disposition, DWORD flags,
                   HANDLE template_file);
BOOL DeviceIoControl(HANDLE port, DWORD code, void* in, DWORD in_size, void* out, DWORD out_size, DWORD* returned,
                     void* overlapped);

namespace kest::driver {

// The name of adapter port `number` as CreateFileA takes it: "\\.\scsiN:" (port 0 is "\\.\scsi0:").
std::string port_name(int number);

// What a program that cannot work without adapters says when its discovery found none, after its own name:
// "no RAID adapter found with KEST_DRIVER=VALUE", then " (WHY)" when `why` is given.
std::string no_adapter_found(std::string_view why = {});

// What tests of every module need of the simulated adapters. Everything below works on the in-process simulator;
// control(), advance(), run_real_time() and the readers also work on the daemon of socket:DIR.

// Replace the in-process simulator (and switch this process to it) with the setup in `json` / in a file. Handles
// opened before then fail with ERROR_DEVICE_NOT_CONNECTED. false (and the reason) when the setup is refused.
bool use_setup_text(std::string_view json, std::string* error = nullptr);
bool use_setup_file(const std::string& path, std::string* error = nullptr);
// Back to what KEST_DRIVER says, with fresh state.
void reset();

// One command of the `kestsim ctl` language (simulator/README.md lists them), e.g. "fail-drive 0 0:1",
// "fail-opcode 0 0x67 1", "silent 0 on". Returns the answer line: "ok[ ...]" or "error: ...".
std::string control(std::string_view command);

// Time. advance() moves the model clock on by `seconds` (operations progress, jobs end, counters rise) and leaves
// time driven: it stands still until the next advance(). run_real_time() lets it run with the wall clock again.
void advance(double seconds);
void run_real_time();

// Faults (each true when the simulator took it). Adapters are numbered from 0 (the port number).
bool fail_drive(int adapter, int channel, int target);
bool remove_drive(int adapter, int channel, int target);
bool insert_drive(int adapter, int channel, int target);
bool set_predictive(int adapter, int channel, int target, bool on);
bool add_sense(int adapter, int channel, int target, uint8_t key, uint8_t asc, uint8_t ascq);
bool raise_error_counts(int adapter, int channel, int target, int media, int other);
bool set_silent(int adapter, bool on);           // the MAILBOX status stays 0xAA
bool set_driver_failure(int adapter, bool on);   // DeviceIoControl itself fails
bool fail_driver_after(int adapter, int calls);  // the same from the call after the next `calls` ones
// Opcode (and for 0xA1 / 0xA4 the sub-command; -1 = any) answers `status` the next `count` times (-1: until cleared).
bool fail_opcode(int adapter, int opcode, int sub, int status, int count = -1);
bool clear_opcode_faults(int adapter);

// The model's state.
struct DriveState {
  std::string type;   // none, disk, tape, cdrom, processor
  std::string state;  // absent, ready, online, failed, rebuild, hot-spare, format
  bool present = false;
  uint8_t state_byte = 0;  // as the enquiries show it: previous state << 4 | state
  uint32_t capacity = 0;   // sectors
  int rebuild_progress = -1;
  bool predictive = false;
  int media_errors = 0, other_errors = 0;
};
struct LogicalDriveState {
  std::string state;      // optimal, degraded, offline
  std::string operation;  // none, init, check, bgi, reconstruct
  uint8_t state_byte = 0;
  int raid = 0;
  int progress = -1;
  int result = 0;                         // two-bit result code of the last operation
  uint32_t size = 0;                      // sectors
  std::vector<std::vector<int>> members;  // rows (channel * 16 + target) per span
};
std::optional<DriveState> drive(int adapter, int channel, int target);
std::optional<LogicalDriveState> logical_drive(int adapter, int ld);

// The packets the adapters received, oldest first (at most the last 20,000).
struct PacketRecord {
  int adapter = 0;
  uint8_t opcode = 0, p1 = 0, p2 = 0, p3 = 0;
  uint32_t data_length = 0;
  uint8_t status = 0;
  bool driver_failure = false;
  std::array<uint8_t, 10> cdb{};  // pass-through only
};
std::vector<PacketRecord> packet_log();
void clear_packet_log();

}  // namespace kest::driver
