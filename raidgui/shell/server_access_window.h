// SERVER_ACCESS_WINDOW: the start-up's dialog (screen SERVER_SELECTION_1) for choosing a server and the access
// wanted, with the password for full access. Made with the caller's server-name and password buffers; the caller
// gives it the server list (set_server_list), in local mode its local layout, adds it to the window manager and runs
// events until the manager answers EV_CLOSE, which the window asks for on OK (result 1) and Cancel (result 0; the name
// becomes three blanks). Then the caller reads `choice` (the access mode), takes the window off and deletes it.
// - With a server name given, the heading names it and there is no server combo box; otherwise the combo box
//   CMB_SERVER_SELECT lists the servers (the first one current) and OK copies the current one's name.
// - Access choices: 13001 full access (the password field usable), 13002 view only, 13003 the third choice (neither
//   button set, no password). OK with full access copies the password field, which is cleared as the window goes.
// - Local mode: the heading says so, the combo box cannot be used, the password field and its prompt go, and the
//   explanation loses its last sentence (after its last full stop), which is about the password.
// - Help (1009) opens context 109 of raid2.hlp.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/containers.h"
#include "platform/kit/window.h"
#include "raidgui/adapter/server_list.h"
#include "raidgui/shell/language_library.h"

namespace kest::console {

inline constexpr const char* ACCESS_SCREEN = "SERVER_SELECTION_1";
inline constexpr const char* ACCESS_HEADING = "RAID_PRM_1";
inline constexpr const char* ACCESS_ALL_BUTTON = "ACCESS_ALL_ACCESS";
inline constexpr const char* ACCESS_VIEW_BUTTON = "ACCESS_VIEW_ONLY";
inline constexpr const char* ACCESS_PASSWORD = "STR_PASSWD";
inline constexpr const char* ACCESS_PASSWORD_PROMPT = "PRM_PASSWD";
inline constexpr const char* ACCESS_GROUP = "GRP_ACCESS";
inline constexpr const char* ACCESS_EXPLANATION = "TXT_FULL_ACCESS";
inline constexpr const char* ACCESS_SERVER_COMBO = "CMB_SERVER_SELECT";
inline constexpr EVENT_TYPE EV_ACCESS_FULL = 13001, EV_ACCESS_VIEW_ONLY = 13002, EV_ACCESS_THIRD = 13003;
inline constexpr UINT TEXT_CHOOSE_SERVER = 694, TEXT_LOCAL_SERVER = 721, TEXT_NAMED_SERVER = 743;
inline constexpr const char* ACCESS_HELP_FILE = "raid2.hlp";
inline constexpr int ACCESS_HELP_CONTEXT = 109;
inline constexpr const char* CANCELLED_SERVER_NAME = "   ";

class SERVER_ACCESS_WINDOW : public UIW_WINDOW {
 public:
  SERVER_ACCESS_WINDOW(const char* screen, const LanguageLibrary& language, std::string& server_name,
                       std::string& password, int& result);
  ~SERVER_ACCESS_WINDOW() override;

  void set_server_list(const SERVER_ENTRY* list, uint32_t count);
  void set_local_layout();
  void update_access_controls();
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

  int choice = 0;  // 0 full access, 1 view only, 2 the third choice
  UIW_COMBO_BOX* combo = nullptr;

 private:
  void show_server_choice();

  const LanguageLibrary& language_;
  std::vector<SERVER_ENTRY> servers_;
  std::string& server_name_;
  std::string& password_;
  int& result_;
};

}  // namespace kest::console
