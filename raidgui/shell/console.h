// The console's start-up, main loop and shut-down: CONSOLE is the one object that owns everything the console is
// made of (the language library and helpers, the kit's display, event queue and window manager, the screen file, the
// driver layer, the server manager, the request layer, the main window) and runs it.
//
// run(command_line) is the program: it goes to the program folder (KEST_HOME, else the executable's), loads
// language.so, makes the kit, refuses to run twice on one machine (one atomic create of the machine-wide lock
// "KestRAIDVQ_CLNT"), opens raidscrn.dat, reads "-server" and "-password", chooses and connects a server (the access
// window unless both were given), builds the main window, probes the firmware, loads the adapters, starts the 500 ms
// timer, hands the main window the rebuilds that run (21013, then 21014: each drive marked and followed in its
// progress window) and offers the wizard when there is nothing to show (19509); then it runs the main loop until the
// user leaves and takes everything down again. It answers the exit code: 1 without the language library, otherwise
// exit_flags (the failures of the start-up show their box and leave it at 0; see the table in
// raidgui/shell/README.md). When the server list cannot be had or the first connection fails, the box also says the
// first fault the machine's files reported meanwhile (a machine folder that cannot be made, a lock that cannot be
// taken), which would otherwise be on stderr alone.
//
// The password given on the command line is never written anywhere; the caller wipes it from the process's
// arguments (main.cc) and run() wipes its own copies once the connection is made. release_console may run any
// number of times. Paths that end the process from inside (the lost connection, end of session, a server that left
// the list) go through exit_process, which a test replaces. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/kit/help.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/ntrc.h"
#include "raidgui/adapter/request_layer.h"
#include "raidgui/adapter/server_manager.h"
#include "raidgui/shell/busy_window_manager.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/console_helpers.h"
#include "raidgui/shell/language_tables.h"
#include "raidgui/shell/main_window_parts.h"
#include "raidgui/shell/server_dialogs.h"

namespace kest::console {

class MAIN_WINDOW;

// Files and names of the start-up.
inline constexpr const char* LANGUAGE_LIBRARY = "language.so";
inline constexpr const char* SCREEN_FILE = "raidscrn.dat";
inline constexpr const char* HELP_FILE = "RAID.HLP";
inline constexpr const char* QUIT_HELP_FILE = "raid.hlp";
inline constexpr const char* SINGLE_INSTANCE_NAME = "KestRAIDVQ_CLNT";
inline constexpr const char* IDENTIFIER_SCREEN = "IDENTIFIER";
inline constexpr const char* OPTION_SERVER = "-server";
inline constexpr const char* OPTION_PASSWORD = "-password";
inline constexpr size_t OPTION_SERVER_MAX = 255;   // characters kept of -server
inline constexpr size_t OPTION_PASSWORD_MAX = 31;  // and of -password
inline constexpr size_t COMMAND_WORD_MAX = 1023;
inline constexpr int EXIT_NO_LANGUAGE = 1;
inline constexpr int EVENT_QUEUE_SIZE = 200;

// Language texts of the start-up.
inline constexpr UINT TEXT_ALREADY_RUNNING = 163, TEXT_CONSOLE_CAPTION = 419;
inline constexpr UINT TEXT_SCREEN_FILE_UNREADABLE = 165, TEXT_SCREEN_FILE_CAPTION = 580;
inline constexpr UINT TEXT_NO_SERVER_LIST = 54;
inline constexpr UINT TEXT_STARTING = 167, TEXT_FIRST_CONFIGURATION = 127, TEXT_DEVICES = 170, TEXT_LDS = 171;
inline constexpr const char* LOG_STARTED = "Log Started.";

// The value of `option` in a command line: words are separated by single blanks (tabs and quotes mean nothing) and
// the option is a whole word followed by a blank, so an option that is the last word is not found; the value is the
// next word after any blanks, cut to `max` characters. 1 with the value, 0 with an empty value.
int parse_option(const std::string& command_line, const char* option, std::string& value, size_t max);

class CONSOLE : public CONSOLE_SHELL {
 public:
  struct OPTIONS {
    ConsoleHelpers::BoxFunction box;             // the console's boxes; empty: the kit's MessageBoxA
    std::function<void(int code)> exit;          // ends the process; empty: std::exit
    MAIN_WINDOW_PARTS* parts = nullptr;          // the parts built on the main window; null: the frame alone
    std::function<void(CONSOLE&)> on_main_loop;  // called once the start-up is through, before the main loop
  };

  CONSOLE();
  explicit CONSOLE(OPTIONS options);
  ~CONSOLE() override;
  CONSOLE(const CONSOLE&) = delete;
  CONSOLE& operator=(const CONSOLE&) = delete;

  // The whole program; the exit code.
  int run(std::string command_line);

  // The main loop until an event's result is EV_EXIT or EV_TERMINATE; answers that result.
  EVENT_TYPE main_loop();
  // One event as the main loop takes it: the main timer's tick first hands the main window a waiting adapter
  // notification, a close of the main window asks the user, and the window manager gets the rest (which shows an
  // alert's box first, as it does for every loop that takes events). Answers the event's result (EV_EXIT when the user
  // agreed to close).
  EVENT_TYPE handle_event(const UI_EVENT& event);
  // The start-up's server choice: 1 with the chosen entry, 0 when the console must end.
  int connect_at_startup(std::string& server_name, std::string& password, SERVER_ENTRY& chosen);
  // Closes the session (with a main window and a server manager) or the local full-access handle (without), and the
  // single-instance lock; again and again harmlessly.
  void release_console(MAIN_WINDOW* main);
  // The window manager's exit function: EV_EXIT when the main window is in front and may close, else
  // EV_NO_OPERATION.
  EVENT_TYPE exit_check();
  // The end of the session (SIGTERM), whichever loop takes it: the main window's to answer once it exists (it ends the
  // process unless a configuration write is pending); before that nothing can be lost, and the console ends at once
  // with exit_flags.
  EVENT_TYPE end_session(const UI_EVENT& event);

  // ---- What the console is made of (null before their step of the start-up and after the shut-down) ----
  ConsoleHelpers* helpers() { return helpers_.get(); }
  const LANGUAGE_TABLES& tables() const { return tables_; }
  UI_SCREEN_DISPLAY* display() { return display_.get(); }
  UI_EVENT_QUEUE* event_queue() { return queue_.get(); }
  BUSY_WINDOW_MANAGER* window_manager() { return manager_.get(); }
  SERVER_MANAGER* server_manager() { return server_manager_.get(); }
  REQUEST_LAYER* layer() { return layer_.get(); }
  DriverLayer* driver_layer() { return driver_.get(); }
  MAIN_WINDOW* main() { return main_; }
  RECONSTRUCT_LIST& reconstruct_list() { return reconstruct_list_; }
  MAIN_WINDOW_PARTS& parts() { return *parts_; }
  bool single_instance_held() const { return single_instance_ != nullptr; }
  // The server manager is deleted (its end closes an open session).
  void delete_server_manager();

  // ---- CONSOLE_SHELL ----
  void set_restricted_mode(bool restricted) override;
  void* main_window() override;
  HWND main_window_handle() override;
  bool performance_monitoring() override;
  KestRAID_Statistics* statistics_block() override;
  void* performance_container() override;
  void* adapter_selector() override;
  ADAPTER_IDENTITY adapter_identity() override;
  const ADAPTER_CONFIG* as_read_config() override;
  const ADAPTER_CONFIG* working_config() override;
  void* ld_icon(int n) override;
  bool check_followed(int n) override;
  void follow_check(int n, bool follow) override;
  void* logical_tree() override;
  void close_single_instance() override;
  void tear_down_kit() override;
  void exit_process(int code) override;

 private:
  int start_up(std::string& command_line);
  // A start-up failure's text, with the first fault reported since the step began on a line of its own.
  std::string with_cause(std::string text);
  void shut_down();
  void make_kit();
  void delete_kit();
  ADAPTER_MODEL* model();

  OPTIONS options_;
  MAIN_WINDOW_PARTS default_parts_;
  MAIN_WINDOW_PARTS* parts_;
  std::unique_ptr<ConsoleHelpers> helpers_;
  LANGUAGE_TABLES tables_;
  std::unique_ptr<UI_SCREEN_DISPLAY> display_;
  std::unique_ptr<UI_EVENT_QUEUE> queue_;
  std::unique_ptr<BUSY_WINDOW_MANAGER> manager_;
  std::unique_ptr<UI_HELP_SYSTEM> help_;
  std::unique_ptr<ConsoleHooks> hooks_;
  std::unique_ptr<DriverLayer> driver_;
  std::unique_ptr<SHELL_SERVER_DIALOGS> dialogs_;
  std::unique_ptr<SERVER_MANAGER> server_manager_;
  std::unique_ptr<REQUEST_LAYER> layer_;
  MAIN_WINDOW* main_ = nullptr;
  RECONSTRUCT_LIST reconstruct_list_;
  HANDLE single_instance_ = nullptr;
  std::string saved_folder_;
  bool kit_torn_down_ = false;
};

}  // namespace kest::console
