/*
 * Starts the console, runs its event loop and takes it down again. run() calls start_up, where a
 * result of 0 or more means leave with that code and -1 lets main_loop run; shut_down follows
 * either way and copes with a start that stopped half way. Events go through handle_event to the
 * window manager, which calls back into the console when the program or the desktop session is to
 * end. The last methods answer questions about the main window and its adapter model, and give
 * null, false or empty values while there is none.
 */
#include "raidgui/shell/console.h"

#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/kit/devices.h"
#include "platform/kit/native.h"
#include "platform/kit/text_compare.h"
#include "platform/kit/text_fields.h"
#include "platform/win32/files.h"
#include "platform/win32/named_objects.h"
#include "raidgui/adapter/event_source.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/shell/adapter_combo.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/main_window.h"
#include "raidgui/shell/server_access_window.h"
#include "raidgui/shell/server_combo.h"
#include "raidgui/shell/user_functions.h"

namespace kest::console {
namespace {

// The running console, for the window manager's exit function (the kit calls it without a context).
CONSOLE* running_console = nullptr;

// The manager takes a plain function, which cannot carry a console, so the call goes through
// running_console. Without a running console there is nothing to ask, and the exit is granted.
EVENT_TYPE exit_function(UI_SCREEN_DISPLAY*, UI_EVENT_QUEUE*, UI_TASK_MANAGER*) {
  return running_console ? running_console->exit_check() : EV_EXIT;
}

void report_screen_failure(const screenfile::LoadReport& report) {
  std::fprintf(stderr, "raidgui: screen %s could not be loaded (fault %d at byte %d, error %d)\n", report.name.c_str(),
               static_cast<int>(report.failure), report.position, report.error);
}

// The bytes are overwritten before clear(), which sets the length to 0 and would leave nothing to
// measure. explicit_bzero is used because an ordinary memset before the string is dropped may be
// optimised away.
void wipe(std::string& s) {
  explicit_bzero(s.data(), s.size());
  s.clear();
}

// A device row is channel * 16 + target, so row 18 is target 2 on channel 1.
constexpr size_t kRowsPerChannel = 16;

}  // namespace

// Finds the option as a whole word and copies the word after it. With the line "A one B two",
// option B gives "two"; option "two" is not found, since no blank ends it. The answer is 1 with a
// value and 0 without, and the value is emptied first, so an old one does not survive a failure.
int parse_option(const std::string& command_line, const char* option, std::string& value, size_t max) {
  value.clear();
  const std::string wanted = option ? option : "";
  size_t at = command_line.find_first_not_of(' ');
  while (at != std::string::npos && at < command_line.size()) {
    const size_t end = command_line.find(' ', at);
    // A word is compared only when a blank ends it: the last word is never an option.
    if (end == std::string::npos) return 0;
    // Cut to COMMAND_WORD_MAX before the comparison, so an option name longer than that cannot
    // match. A run of blanks gives empty words, which are stepped over one by one.
    const std::string word = command_line.substr(at, std::min(end - at, COMMAND_WORD_MAX));
    if (word == wanted) {
      const size_t from = command_line.find_first_not_of(' ', end);
      if (from == std::string::npos) return 0;
      const size_t to = command_line.find(' ', from);
      // The shortest of three lengths wins: the word itself, the general word limit and the
      // caller's max. A longer value is cut without notice.
      value = command_line.substr(
          from, std::min({(to == std::string::npos ? command_line.size() : to) - from, COMMAND_WORD_MAX, max}));
      return value.empty() ? 0 : 1;
    }
    at = end + 1;
  }
  return 0;
}

CONSOLE::CONSOLE() : CONSOLE(OPTIONS{}) {}

// parts_ is set from options_, because the parameter has been moved from by then. This relies on
// options_ being declared before parts_ in the class, as members are initialised in that order.
CONSOLE::CONSOLE(OPTIONS options)
    : options_(std::move(options)), parts_(options_.parts ? options_.parts : &default_parts_) {}

// shut_down may run a second time here after run(). The pointer is cleared only if it still names
// this console, since a later console's run() may have replaced it.
CONSOLE::~CONSOLE() {
  shut_down();
  if (running_console == this) running_console = nullptr;
}

int CONSOLE::run(std::string command_line) {
  running_console = this;
  const int code = start_up(command_line);
  // start_up wipes the line once the options are read, but its earlier exits leave it as it was,
  // password included; this covers those.
  wipe(command_line);
  if (code >= 0) {
    shut_down();
    return code;
  }
  if (options_.on_main_loop) options_.on_main_loop(*this);
  main_loop();
  // Read before shut_down, which destroys the layer that holds the flags.
  const int exit_code = static_cast<int>(layer_ ? layer_->state.exit_flags : 0);
  shut_down();
  return exit_code;
}

// The start-up's steps; -1 when the main loop may run, else the exit code (everything made so far is taken down by
// shut_down).
int CONSOLE::start_up(std::string& command_line) {
  // The console's event sources (nothing reports through them; registering makes the message table known).
  register_event_sources();

  // The program folder becomes the working folder.
  std::error_code ec;
  // If the folder cannot be read the saved name stays empty, and shut_down then leaves the working
  // folder as it is.
  saved_folder_ = std::filesystem::current_path(ec).string();
  std::filesystem::current_path(win32::home_folder(), ec);

  LanguageLibrary language;
  if (!language.open(LANGUAGE_LIBRARY)) {
    const std::string text = std::string("Cannot proceed without ") + LANGUAGE_LIBRARY;
    // The helpers that normally show boxes are built from the language library, so this one
    // message has a fixed text and goes to the caller's box function or the system directly.
    if (options_.box) {
      options_.box(text.c_str(), LANGUAGE_LIBRARY, MB_OK);
    } else {
      MessageBoxA(nullptr, text.c_str(), LANGUAGE_LIBRARY, MB_OK);
    }
    return EXIT_NO_LANGUAGE;
  }
  helpers_ = std::make_unique<ConsoleHelpers>(std::move(language), options_.box);
  // Filled from the helpers' library, since the local one has been moved from.
  tables_ = fill_language_tables(helpers_->language());

  display_ = std::make_unique<UI_SCREEN_DISPLAY>();
  if (!display_->installed()) {
    std::fprintf(stderr,
                 "raidgui: %s\nraidgui: or write the console's window to a picture instead: KEST_DISPLAY=headless "
                 "KEST_SCREENSHOT=FILE.png KEST_HEADLESS_SCRIPT=FILE, a script that answers the access window "
                 "(for example the two lines \"click BTN_OK\" and \"wait 2000\")\n",
                 display_->problem().c_str());
    // The message above reads the display's problem text, so the display is dropped after it. The
    // exit code is 0 although no window was opened.
    display_.reset();
    release_console(nullptr);
    return 0;
  }
  make_kit();

  // One console per machine: the lock is taken in one step, so two starting together cannot both believe they won.
  single_instance_ = CreateSemaphoreA(nullptr, 0, 1, SINGLE_INSTANCE_NAME);
  // The error has to be read straight after the creation, before another call changes it: for a
  // name that exists the creation still returns a handle, and only the error tells the two cases
  // apart. That handle is closed so that this process does not keep the other console's name
  // alive.
  if (single_instance_ && GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS)) {
    CloseHandle(single_instance_);
    single_instance_ = nullptr;
    helpers_->show_box(helpers_->text(TEXT_ALREADY_RUNNING).c_str(), helpers_->text(TEXT_CONSOLE_CAPTION).c_str(),
                       MB_OK | MB_ICONSTOP);
    return 0;
  }
  // HIGH_PRIORITY_CLASS has no unprivileged counterpart: the console runs at the priority it was given.

  screenfile::install_kit_hooks(USER_FUNCTION_TABLE, report_screen_failure);
  const std::string screens = (win32::home_folder() / SCREEN_FILE).string();
  // Shared by two places: a screen file that does not open, and one that opens but gives no
  // readable main window.
  auto refuse_screen_file = [this] {
    helpers_->show_box(helpers_->text(TEXT_SCREEN_FILE_UNREADABLE).c_str(),
                       helpers_->text(TEXT_SCREEN_FILE_CAPTION).c_str(), MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL);
    release_console(nullptr);
  };
  if (screenfile::open_default_data_file(screens.c_str()) != 0) {
    refuse_screen_file();
    return 0;
  }
  // The identity screen is read as the console always has; nothing is checked against it.
  if (UI_WINDOW_OBJECT* identity = screenfile::CreateStored(IDENTIFIER_SCREEN, kitDefaultDataFile, nullptr)) {
    if (auto* window = dynamic_cast<UIW_WINDOW*>(identity)) window->Find("CLIENT_NAME");
    delete identity;
  }

  std::string server_name, password;
  parse_option(command_line, OPTION_SERVER, server_name, OPTION_SERVER_MAX);
  parse_option(command_line, OPTION_PASSWORD, password, OPTION_PASSWORD_MAX);
  // The line held the password as typed. From here on the password string is the copy start_up
  // works with, and each way out below wipes it.
  wipe(command_line);

  SERVER_ENTRY chosen;
  if (!connect_at_startup(server_name, password, chosen)) {
    wipe(password);
    return 0;
  }
  // Made after the manager it is given, and destroyed before it in delete_kit.
  help_ = std::make_unique<UI_HELP_SYSTEM>(HELP_FILE, manager_.get());

  CONSOLE_STATE& state = layer_->state;
  busy_on(queue_.get(), manager_.get());
  state.notify_state = NOTIFY_PRIME;
  std::vector<SERVER_ENTRY> first_list{chosen, SERVER_ENTRY{}};
  main_ = new MAIN_WINDOW(*this, *parts_, MAIN_SCREEN, std::move(first_list));
  // The window is not with the manager yet at this point. shut_down asks holds_window before
  // removing it, so it can still be deleted in the ordinary way.
  if (main_->status & WOS_READ_ERROR) {
    // A file that opened but does not hold a readable main window is as damaged as one that does not open.
    wipe(password);
    refuse_screen_file();
    return 0;
  }
  manager_->AddWindow(main_);
  manager_->main_window = main_;
  manager_->screen_id = main_->screen_id;
  parts_->main_window_made(*main_);

  main_->status_set_text(helpers_->text(TEXT_STARTING).c_str(), STATUS_PANEL_1);
  helpers_->raid_log(LOG_EVENT_MESSAGE, LOG_STARTED);

  // Drops an error left over from an earlier step, so that with_cause below names the cause of
  // this connection's failure.
  win32::take_first_error();
  const int connected = server_manager_->connect_by_name(server_name.c_str(), password.c_str(), *main_);
  wipe(password);
  if (!connected) {
    helpers_->message_box_text(nullptr, ICON_EXCLAMATION, 0,
                               with_cause(helpers_->message_text(MESSAGE_CONNECT_FAILED)).c_str());
    // The session is closed through the server manager, so this has to come before the manager is
    // deleted. The state is still valid for the return, because the layer lives until shut_down.
    release_console(main_);
    delete_server_manager();
    return static_cast<int>(state.exit_flags);
  }

  // The firmware kind: an adapter that cannot give its Enquiry3 has 8-LD firmware.
  REQUEST_CONTEXT probe;
  probe.owner = main_;
  probe.third = &layer_->queue;
  probe.status = REQUEST_PENDING;
  // Waits for the answer here, so the firmware kind is stored before the server is loaded and the
  // menu rights are set; the array limit and the read-modify-write items depend on it.
  const bool old_firmware = submit_and_wait(&probe, RQ_READ_ENQUIRY3, layer_->queue, 0, store_status) != 0;
  state.old_firmware_flags[state.adapter()] = old_firmware ? 1 : 0;

  main_->load_server(server_name);
  parts_->enable_full_access_items(*main_, state.access_mode == ACCESS_FULL);
  main_->status_set_text(" ", STATUS_PANEL_1);
  SetTimer(main_->screen_id, MAIN_TIMER_ID, MAIN_TIMER_MS, nullptr);
  // Taken out of the event queue's devices: from now on handle_event takes the pump's
  // notifications at each tick of the main timer.
  if (main_->pump()) queue_->RemoveDevice(main_->pump());

  ADAPTER_COMBO* selector = main_->adapter_selector();
  // The rebuilds that run, in row order: each drive is marked, then its progress window opens, so a rebuild that was
  // running before the console started is followed at once.
  if (selector) {
    const size_t rows = static_cast<size_t>(state.channels()) * kRowsPerChannel;
    for (size_t r = 0; r < rows; ++r) {
      if (selector->working.devices[r].state != DEV_REBUILD) continue;
      // Both events carry the channel as their first value and the target in value: for row 18
      // they are 1 and 2. The order is needed, since the progress window follows a drive that is
      // already marked.
      for (const EVENT_TYPE step : {EV_REBUILD_FOUND, EV_DRIVE_REBUILD_PROGRESS}) {
        UI_EVENT rebuild(step, static_cast<int>(r / kRowsPerChannel));
        rebuild.value = static_cast<int32_t>(r % kRowsPerChannel);
        main_->HandleEvent(rebuild);
      }
    }
    selector->query_reconstruction_status();
  }
  state.notify_state = NOTIFY_IDLE;

  if (selector && selector->needs_first_configuration()) {
    main_->status_set_text(state.access_mode == ACCESS_FULL ? helpers_->text(TEXT_FIRST_CONFIGURATION).c_str() : " ",
                           STATUS_PANEL_1);
    // Queued and not handled here, so the configuration question comes up once the main loop runs
    // and the start-up is complete.
    queue_->PutEvent(UI_EVENT(EV_NO_CONFIGURATION), Q_END);
  } else if (selector) {
    main_->status_set_text(helpers_->language().format(TEXT_DEVICES, selector->device_count()).c_str(), STATUS_PANEL_1);
    main_->status_set_text(helpers_->language().format(TEXT_LDS, selector->ld_count()).c_str(), STATUS_PANEL_2);
  }
  busy_off(queue_.get(), manager_.get());
  return -1;
}

// Taking the error also clears it, so a cause is shown once. Without one the text comes back
// unchanged.
std::string CONSOLE::with_cause(std::string text) {
  const std::string cause = win32::take_first_error();
  if (!cause.empty()) text += "\n" + cause;
  return text;
}

// Built from the bottom up: the queue needs the display and the manager needs both. The helpers
// must exist already, as the manager shows its alert boxes through them.
void CONSOLE::make_kit() {
  queue_ = std::make_unique<UI_EVENT_QUEUE>(display_.get(), EVENT_QUEUE_SIZE);
  manager_ = std::make_unique<BUSY_WINDOW_MANAGER>(display_.get(), queue_.get());
  queue_->AddDevice(new UI_KEYBOARD_DEVICE(D_ON));
  queue_->AddDevice(new UI_MOUSE_DEVICE(D_ON, DM_WAIT));
  queue_->AddDevice(new UI_CURSOR_DEVICE(D_OFF, DM_VIEW));
  manager_->exit_function = exit_function;
  manager_->alert_boxes = helpers_.get();
  manager_->end_session = [this](const UI_EVENT& event) { return end_session(event); };
}

// Answers 1 with the server's entry in chosen, or 0 when the start is to end. The name and
// password may come in empty; the access window then fills them in through the references it is
// given.
int CONSOLE::connect_at_startup(std::string& server_name, std::string& password, SERVER_ENTRY& chosen) {
  win32::take_first_error();  // what went wrong before is not the cause of what goes wrong from here
  dialogs_ = std::make_unique<SHELL_SERVER_DIALOGS>(*helpers_, *queue_, *manager_, kitDefaultDataFile);
  server_manager_ = std::make_unique<SERVER_MANAGER>(server_name.empty() ? nullptr : server_name.c_str(), *dialogs_);
  ConsoleHooks::Functions hooks;
  hooks.message_box = [this](const char* caption, const char* text) { helpers_->show_box(text, caption, MB_OK); };
  hooks_ = std::make_unique<ConsoleHooks>(std::move(hooks));
  driver_ = std::make_unique<DriverLayer>(*hooks_);
  // The layer keeps company with all the objects made above it, so they are made first; shut_down
  // drops the layer, the driver, the hooks and the dialogs in the reverse order.
  layer_ = std::make_unique<REQUEST_LAYER>(*driver_, *server_manager_, *helpers_, *this);

  if (!server_manager_->is_list_valid() || server_manager_->get_server_count() == 0) {
    // With a server named on the command line the start goes on despite an empty list, and the
    // lookup at the end decides.
    if (server_name.empty()) {
      helpers_->show_box(with_cause(helpers_->text(TEXT_NO_SERVER_LIST)).c_str(),
                         helpers_->text(TEXT_CONSOLE_CAPTION).c_str(), MB_OK);
      return 0;
    }
  }

  // One missing value is enough to open the window; with both given, no window is shown and the
  // access mode stays as the layer set it.
  if (server_name.empty() || password.empty()) {
    int result = 0;
    auto* window = new SERVER_ACCESS_WINDOW(ACCESS_SCREEN, helpers_->language(), server_name, password, result);
    if (const SERVER_ENTRY* table = server_manager_->get_server_table())
      window->set_server_list(table, server_manager_->get_server_count() + 1);
    if (server_manager_->is_local_mode()) window->set_local_layout();
    manager_->AddWindow(window);
    // The window asks to be closed on OK and Cancel; the manager then answers EV_CLOSE.
    for (;;) {
      UI_EVENT event;
      queue_->GetEvent(event);
      const EVENT_TYPE answer = manager_->HandleEvent(event);
      // The window may also disappear without an EV_CLOSE reaching this loop; the second test
      // keeps it from waiting for good.
      if (answer == EV_CLOSE || !manager_->holds_window(window)) break;
    }
    // Read before the window is deleted below. The manager may have let go of the window already,
    // so it is removed only if still held, but it is deleted here in both cases.
    layer_->state.access_mode = window->choice;
    if (manager_->holds_window(window)) manager_->RemoveWindow(window);
    delete window;
    // result starts at 0 and stays there unless the window sets it, so closing it in some other
    // way counts as a cancel.
    if (result == 0) return 0;
  }

  const SERVER_ENTRY* table = server_manager_->get_server_table();
  // An entry with an empty name ends the table even before the count is reached. Names are
  // compared without regard to case, and a name that is not found ends the start.
  for (uint32_t i = 0; table && i < server_manager_->get_server_count() && table[i].name[0]; ++i) {
    if (CompareTextNoCase(table[i].name, server_name.c_str()) == 0) {
      chosen = table[i];
      return 1;
    }
  }
  return 0;
}

EVENT_TYPE CONSOLE::main_loop() {
  for (;;) {
    UI_EVENT event;
    queue_->GetEvent(event);
    const EVENT_TYPE result = handle_event(event);
    // Any other result keeps the loop going. run() does not use the value returned; its exit code
    // comes from the state's exit flags.
    if (result == EV_EXIT || result == EV_TERMINATE) return result;
  }
}

EVENT_TYPE CONSOLE::handle_event(const UI_EVENT& event) {
  // The window, the message and the timer id must all match, so other timers do not empty the
  // pump. One notification is taken per tick, and the timer event still goes on to the manager
  // afterwards.
  if (event.type == EV_RAW_MESSAGE && main_ && event.message.hwnd == main_->screen_id &&
      event.message.message == WM_TIMER && event.message.wParam == MAIN_TIMER_ID && main_->pump()) {
    NOTIFY_RECORD record;
    if (main_->pump()->notifications().notify_pop(record) != 0) {
      main_->handle_notification(record);
      layer_->state.notify_state = NOTIFY_IDLE;
    }
  }
  // A close meant for the main window is asked about first; a refusal becomes EV_NO_OPERATION,
  // which keeps the loop running. A close while another window is in front goes to the manager.
  if (event.type == EV_CLOSE && main_ && manager_->front() == main_ &&
      (event.windowObject == nullptr || event.windowObject == main_)) {
    return main_->confirm_exit() ? EV_EXIT : EV_NO_OPERATION;
  }
  return manager_->HandleEvent(event);
}

// Called by the manager through exit_function. Leaving is allowed only from the main window and
// after the user agrees: the name test sorts out other screens, and the cast makes sure of the
// type. The session is closed before EV_EXIT is given.
EVENT_TYPE CONSOLE::exit_check() {
  UIW_WINDOW* front = manager_ ? manager_->front() : nullptr;
  if (!front || !std::strstr(front->ObjectName(), MAIN_SCREEN)) return EV_NO_OPERATION;
  auto* main = dynamic_cast<MAIN_WINDOW*>(front);
  if (!main || !main->confirm_exit()) return EV_NO_OPERATION;
  release_console(main);
  return EV_EXIT;
}

// With a main window the decision is left to its handler, which gets a copy of the event carrying
// its own window handle. Without one there is nobody to ask, so the console lets go of what it
// holds and ends the process.
EVENT_TYPE CONSOLE::end_session(const UI_EVENT& event) {
  if (main_ && main_->screen_id) {
    UI_EVENT asked = event;
    asked.message.hwnd = main_->screen_id;
    return main_->HandleEvent(asked);
  }
  release_console(nullptr);
  exit_process(layer_ ? static_cast<int>(layer_->state.exit_flags) : 0);
  return EV_NO_OPERATION;  // only when a test's exit returns
}

// With a main window an open session is closed; without one the driver's full-access handle is.
// The single-instance lock is given up in either case. The pointers are tested because this is
// called at stages where little has been made yet.
void CONSOLE::release_console(MAIN_WINDOW* main) {
  if (main && server_manager_ && layer_ && layer_->state.session_open) {
    server_manager_->close_session();
  } else if (!main && driver_) {
    driver_->server().close_full_access_handle();
  }
  close_single_instance();
}

void CONSOLE::close_single_instance() {
  if (single_instance_) CloseHandle(single_instance_);
  // Set to null so that a repeated call does not close the same handle twice.
  single_instance_ = nullptr;
}

void CONSOLE::delete_server_manager() {
  server_manager_.reset();
}

// Can be called more than once and at any stage: what is already gone is skipped. Help is closed
// first, while the main window's handle still exists; after tear_down_kit that has been done and
// is left out.
void CONSOLE::shut_down() {
  if (main_ && !kit_torn_down_) WinHelpA(main_->screen_id, QUIT_HELP_FILE, HELP_QUIT, 0);
  delete_server_manager();
  if (main_) {
    // Removed before it is deleted, so the manager does not keep a pointer to a dead window.
    if (manager_ && manager_->holds_window(main_)) manager_->RemoveWindow(main_);
    delete main_;
    main_ = nullptr;
  }
  layer_.reset();
  driver_.reset();
  hooks_.reset();
  dialogs_.reset();
  delete_kit();
  if (!saved_folder_.empty()) {
    std::error_code ec;
    std::filesystem::current_path(saved_folder_, ec);
    saved_folder_.clear();
  }
  // The driver is gone by now, so this closes just the lock. Being last, it keeps a second console
  // out until everything else is down.
  release_console(nullptr);
}

// The reverse of the building order: the help system uses the manager, the manager uses the queue,
// and the queue uses the display.
void CONSOLE::delete_kit() {
  screenfile::close_default_data_file();
  screenfile::remove_kit_hooks();
  help_.reset();
  manager_.reset();
  queue_.reset();
  display_.reset();
}

void CONSOLE::tear_down_kit() {
  if (main_ && main_->screen_id) WinHelpA(main_->screen_id, QUIT_HELP_FILE, HELP_QUIT, 0);
  kit_torn_down_ = true;
  if (manager_) {
    // Removing the front window brings up the next, so the loop runs until none is left. The main
    // window is removed here too, but its deletion is left to shut_down.
    while (UIW_WINDOW* window = manager_->front()) {
      manager_->RemoveWindow(window);
      if (window == main_) continue;  // deleted with the rest of the console
      delete window;
    }
  }
}

void CONSOLE::exit_process(int code) {
  if (options_.exit) {
    options_.exit(code);
    return;
  }
  // Writes out all open output streams before the process ends. std::exit does not destroy local
  // objects, so a console held in a local variable gets no destructor call; callers release what
  // must be released beforehand.
  std::fflush(nullptr);
  std::exit(code);
}

// ---- CONSOLE_SHELL ----

ADAPTER_MODEL* CONSOLE::model() {
  return main_ ? main_->adapter_model() : nullptr;
}
void CONSOLE::set_restricted_mode(bool restricted) {
  if (main_) main_->set_restricted_mode(restricted ? 1 : 0);
}
// The void pointer is made from a MAIN_WINDOW pointer, so the receiver has to cast it back to
// exactly that type; a cast straight to one of its base classes could give a wrong address.
void* CONSOLE::main_window() {
  return main_;
}
HWND CONSOLE::main_window_handle() {
  return main_ ? main_->screen_id : nullptr;
}
bool CONSOLE::performance_monitoring() {
  return main_ && main_->performance_monitoring;
}
KestRAID_Statistics* CONSOLE::statistics_block() {
  return main_ ? &main_->statistics : nullptr;
}
void* CONSOLE::performance_container() {
  return main_ ? main_->performance_container : nullptr;
}
void* CONSOLE::adapter_selector() {
  return main_ ? main_->adapter_selector() : nullptr;
}
ADAPTER_IDENTITY CONSOLE::adapter_identity() {
  ADAPTER_MODEL* m = model();
  return m ? m->identity : ADAPTER_IDENTITY{};
}
const ADAPTER_CONFIG* CONSOLE::as_read_config() {
  ADAPTER_MODEL* m = model();
  // Null until the model is marked loaded, so a caller does not take an unfilled configuration for
  // an empty one. working_config keeps the same rule.
  return m && m->loaded ? &m->as_read : nullptr;
}
const ADAPTER_CONFIG* CONSOLE::working_config() {
  ADAPTER_MODEL* m = model();
  return m && m->loaded ? &m->working : nullptr;
}
void* CONSOLE::ld_icon(int n) {
  ADAPTER_MODEL* m = model();
  return m ? m->ld_icon(n) : nullptr;
}
bool CONSOLE::check_followed(int n) {
  ADAPTER_MODEL* m = model();
  LD_ICON* icon = m ? m->ld_icon(n) : nullptr;
  return icon && icon->check_running;
}
void CONSOLE::follow_check(int n, bool follow) {
  ADAPTER_MODEL* m = model();
  if (LD_ICON* icon = m ? m->ld_icon(n) : nullptr) {
    // A new check starts without an old abort request, which would otherwise count against it.
    // Ending the check leaves the request as it is.
    if (follow) icon->abort_asked = 0;
    icon->check_running = follow ? 1 : 0;
  }
}
void* CONSOLE::logical_tree() {
  ADAPTER_MODEL* m = model();
  return m ? m->logical_tree.get() : nullptr;
}

}  // namespace kest::console
