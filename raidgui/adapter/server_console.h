// What the server manager and the RPC client ask of the console around them, as two interfaces the console's shell
// implements, so that the remote roads are tested without a display or a request queue.
//
// SERVER_REQUESTS is the main window's side: its request queue runs one request of the manager to its end
// (submit_and_wait with a fresh context and the status-only completion) and answers the status, 0 for success; and the
// console's access mode (the console state's: 0 full access, 1 view only, 2 the access windows' third choice, which is
// full access too).
//
// SERVER_DIALOGS is the shell's side: the password window, the box that refuses an old server version, the box of a
// failed RPC call. Each runs on the GUI thread and keeps the kit's events flowing while it waits.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kest::console {

// Request kinds the server manager submits.
enum SERVER_REQUEST_KIND : uint32_t {
  REQ_OPEN_SESSION = 34,    // param 0; data: the server name with its terminator, at least 4 bytes
  REQ_CLOSE_SESSION = 35,   // param 0
  REQ_SERVER_VERSION = 71,  // data: 4 bytes, the version (u32)
  REQ_LOGIN = 79,           // param: access mode; data: the 128-byte LOGIN_RECORD
};

class SERVER_REQUESTS {
 public:
  virtual ~SERVER_REQUESTS() = default;
  virtual uint32_t submit_and_wait(SERVER_REQUEST_KIND kind, uint32_t param, std::span<uint8_t> data) = 0;
  virtual int access_mode() const = 0;
};

class SERVER_DIALOGS {
 public:
  virtual ~SERVER_DIALOGS() = default;
  // The password window for a server: true with the typed text (empty when none) on OK; false on Cancel or when the
  // window went away. Busy cursor off while it is shown and on again afterwards when it was on.
  virtual bool ask_password(const std::string& server_name, std::string& password) = 0;
  // The stop box that refuses a server older than version 111.
  virtual void version_refused() = 0;
  // The box of an RPC call that failed (the run time's status number, for the log).
  virtual void rpc_failed(uint32_t rpc_status) = 0;
};

}  // namespace kest::console
