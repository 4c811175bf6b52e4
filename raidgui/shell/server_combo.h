// SERVER_COMBO: the server selector at the top of the main window, a kit combo box with one item per server of the
// main window's list (choosing one sends 25120). It makes the adapter selector (ADAPTER_COMBO) and adds it to the main
// window.
// - first_load (once per server, from the main window's load_server): the items; the adapter count (request kind 49,
//   waited for); the adapters and the first one's configuration (busy meanwhile); the alarm state (kind 57), handed to
//   the main window as event 15092. A failed count ends the process (messages 14 and 54); no adapter releases the
//   console and ends it with exit_flags (message 86).
// - Opening its list refreshes the server list (registration mode); a connected server that left the list ends the
//   process with exit code 1 after a system-modal box.
// - Choosing another server (25120): refused with message 45 while a log or flush job is pending, an operation runs
//   or performance monitoring is on; a pending configuration is offered for discarding; then the switch dialog
//   (SERVER_SELECTION_2) asks the access mode and password. OK closes the session and connects the chosen server; a
//   failure (message 95 / 96) counts as cancelled, and a failed connect reconnects the previous server view-only
//   (no password for it is held), the window's title and full-access items then showing it; a dialog that went away
//   (its system menu) counts as Cancel; F1 keeps it waiting. A switch puts 25121 with the new name for the main
//   window.
// GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/containers.h"
#include "raidgui/adapter/request_processor.h"
#include "raidgui/adapter/server_list.h"
#include "raidgui/shell/console_events.h"

namespace kest::console {

class MAIN_WINDOW;
class ADAPTER_COMBO;

inline constexpr EVENT_TYPE EV_SERVER_CHOSEN = 25120;
inline constexpr const char* SWITCH_SCREEN = "SERVER_SELECTION_2";
inline constexpr size_t SERVER_NAME_MAX = 255;
inline constexpr int MESSAGE_READ_FAILED = 14, MESSAGE_NO_SERVER_LIST = 54, MESSAGE_NO_ADAPTER = 86;
inline constexpr int MESSAGE_CLOSE_FAILED = 95, MESSAGE_CONNECT_FAILED = 96;
inline constexpr UINT TEXT_SWITCH_CAPTION = 162;  // the connection texts are the request layer's (request_processor.h)

class SERVER_COMBO : public UIW_COMBO_BOX {
 public:
  explicit SERVER_COMBO(MAIN_WINDOW& main);
  ~SERVER_COMBO() override;

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

  void first_load(const std::string& name, const std::vector<SERVER_ENTRY>& server_list);
  void fill_server_items(const std::vector<SERVER_ENTRY>& server_list, const std::string& name);
  // The adapter selector clears its views, leaves the main window and goes.
  void release_adapter_selector();
  // The access buttons and the password field of a switch dialog by the choice (0 full, 1 view only, 2 neither).
  static void show_access_choice(UIW_WINDOW* dialog, int choice);

  ADAPTER_COMBO* adapter_selector() const { return adapter_selector_; }
  const std::string& current_name() const { return current_name_; }

 private:
  void switch_server();
  void reselect_current();

  MAIN_WINDOW& main_;
  ADAPTER_COMBO* adapter_selector_ = nullptr;
  std::string current_name_;
};

}  // namespace kest::console
