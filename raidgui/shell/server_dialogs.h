// The shell's side of the server manager (SERVER_DIALOGS, raidgui/adapter/server_console.h):
// - the password window (screen PASSWD_WINDOW): shown when a server refused the login; its prompt PRM_SERVER names
//   the server, its field STR_PASSWD takes the password, OK (14001) tries it, Cancel (14002) or closing the window
//   gives up. The busy cursor is off while it is shown and on again afterwards when it was on. The typed text is
//   cleared from the field before the window goes.
// - the stop box refusing a server older than version 111: language text 97, and text 102 with 1 and 11;
// - the box of a failed RPC call: message 100 (and the run time's reason on stderr).
// GUI thread only; the helpers, queue, window manager and screen file must outlive the object.
#pragma once

#include <string>

#include "platform/kit/event_queue.h"
#include "raidgui/adapter/server_console.h"
#include "raidgui/shell/busy_window_manager.h"
#include "raidgui/shell/console_helpers.h"

class UI_DATA_FILE;

namespace kest::console {

inline constexpr const char* PASSWD_WINDOW = "PASSWD_WINDOW";
inline constexpr const char* PASSWD_SERVER_PROMPT = "PRM_SERVER";
inline constexpr const char* PASSWD_FIELD = "STR_PASSWD";
inline constexpr UINT TEXT_OLD_SERVER = 97;              // the server is too old
inline constexpr UINT TEXT_SERVER_VERSION_NEEDED = 102;  // the version needed: %d.%02d
inline constexpr int MESSAGE_SERVER_NOT_ANSWERING = 100;

// The password window run to its end: true with the typed text on OK, false otherwise (also when the screen cannot be
// loaded).
bool run_password_window(UI_EVENT_QUEUE& queue, BUSY_WINDOW_MANAGER& manager, UI_DATA_FILE* screens,
                         const std::string& server_name, std::string& password);

class SHELL_SERVER_DIALOGS : public SERVER_DIALOGS {
 public:
  SHELL_SERVER_DIALOGS(ConsoleHelpers& helpers, UI_EVENT_QUEUE& queue, BUSY_WINDOW_MANAGER& manager,
                       UI_DATA_FILE* screens)
      : helpers_(helpers), queue_(queue), manager_(manager), screens_(screens) {}

  bool ask_password(const std::string& server_name, std::string& password) override;
  void version_refused() override;
  void rpc_failed(uint32_t rpc_status) override;

 private:
  ConsoleHelpers& helpers_;
  UI_EVENT_QUEUE& queue_;
  BUSY_WINDOW_MANAGER& manager_;
  UI_DATA_FILE* screens_;
};

}  // namespace kest::console
