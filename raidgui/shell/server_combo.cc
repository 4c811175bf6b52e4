#include "raidgui/shell/server_combo.h"

#include <cstring>

#include "platform/kit/button.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/scroll_bar.h"
#include "platform/kit/task_manager.h"
#include "platform/kit/text_compare.h"
#include "platform/kit/text_fields.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/shell/adapter_combo.h"
#include "raidgui/shell/console.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/main_window.h"
#include "raidgui/shell/server_access_window.h"

namespace kest::console {
namespace {

constexpr int kLeft = 2, kTop = 0, kWidth = 16, kRows = 4;
constexpr WNF_FLAGS kWindowFlags = WNF_NO_SCROLL | WNF_BITMAP_CHILDREN;
constexpr WOF_FLAGS kFlags = WOF_VIEW_ONLY;
constexpr BTF_FLAGS kItemFlags = BTF_SEND_MESSAGE | BTF_NO_3D | BTF_AUTO_SIZE;
constexpr WOF_FLAGS kListBarFlags = WOF_BORDER | WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION;
constexpr const char* kPlaceholderPicture = "dummyWhite";
constexpr int kAlarmFailed = 0;

void set_selected(UI_WINDOW_OBJECT* o, bool on) {
  if (!o) return;
  if (on) {
    o->status |= WOS_SELECTED;
  } else {
    o->status = static_cast<WOS_STATUS>(o->status & ~WOS_SELECTED);
  }
}

// The box before the console ends because its server is gone: the sentence as the text, the title as the caption
// (as the request processor shows it when a call finds the link lost).
void connection_lost_box(ConsoleHelpers& helpers) {
  MessageBoxA(nullptr, helpers.text(TEXT_CONNECTION_LOST).c_str(), helpers.text(TEXT_CONNECTION_LOST_CAPTION).c_str(),
              MB_ICONSTOP | MB_SYSTEMMODAL);
}

}  // namespace

SERVER_COMBO::SERVER_COMBO(MAIN_WINDOW& main)
    : UIW_COMBO_BOX(kLeft, kTop, kWidth, kRows, nullptr, kWindowFlags, kFlags), main_(main) {
  AddChild(new UIW_BUTTON(0, 0, 0, "", kItemFlags, WOF_NO_FLAGS, nullptr, 0, kPlaceholderPicture));
  AddChild(new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, kListBarFlags));
  adapter_selector_ = new ADAPTER_COMBO(*this, main_);
  main_.AddChild(adapter_selector_);
}

SERVER_COMBO::~SERVER_COMBO() {
  release_adapter_selector();
}

void SERVER_COMBO::release_adapter_selector() {
  if (!adapter_selector_) return;
  adapter_selector_->delete_views();
  main_.RemoveChild(adapter_selector_);
  delete adapter_selector_;
  adapter_selector_ = nullptr;
}

void SERVER_COMBO::fill_server_items(const std::vector<SERVER_ENTRY>& server_list, const std::string& name) {
  int current = 0;
  for (const SERVER_ENTRY& e : server_list) {
    if (e.name[0] == '\0' || CompareTextNoCase(e.name, name.c_str()) == 0) break;
    ++current;
  }
  current_name_ = name.substr(0, SERVER_NAME_MAX);
  delete_items();
  for (const SERVER_ENTRY& e : main_.servers) {
    if (e.name[0] == '\0') break;
    AddChild(new UIW_BUTTON(0, 0, 0, e.name, kItemFlags, WOF_NO_FLAGS, nullptr, EV_SERVER_CHOSEN, e.logo));
  }
  // No matching name: no item is current, and the selected server is one past the list, which the configuration
  // requests' users must range-check.
  set_current(current);
  main_.selected_server = current;
}

void SERVER_COMBO::first_load(const std::string& name, const std::vector<SERVER_ENTRY>& server_list) {
  CONSOLE& console = main_.console();
  fill_server_items(server_list, name);
  redisplay();

  REQUEST_CONTEXT count;
  count.own_bytes(4);
  count.owner = &main_;
  count.third = &main_.request_queue();
  count.status = REQUEST_PENDING;
  if (submit_and_wait(&count, RQ_ADAPTER_COUNT, main_.request_queue(), 0, store_status) != 0) {
    main_.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_READ_FAILED, MESSAGE_NO_SERVER_LIST);
    console.exit_process(0);
    return;
  }
  const int adapters = count.word();
  if (adapters <= 0) {
    main_.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_NO_ADAPTER);
    console.release_console(&main_);
    console.layer()->router.exit_console();
    return;
  }
  busy_on(&main_.event_queue(), &main_.window_manager());
  if (adapter_selector_) adapter_selector_->load_adapters(adapters);
  busy_off(&main_.event_queue(), &main_.window_manager());

  REQUEST_CONTEXT alarm;
  alarm.own_bytes(4);
  alarm.owner = &main_;
  alarm.third = &main_.request_queue();
  alarm.status = REQUEST_PENDING;
  main_.alarm_state = submit_and_wait(&alarm, RQ_ALARM_QUERY, main_.request_queue(), 0, store_status) == 0
                          ? alarm.word()
                          : kAlarmFailed;
  main_.HandleEvent(UI_EVENT(EV_ALARM_STATE));
  if (adapter_selector_) adapter_selector_->redisplay();
}

EVENT_TYPE SERVER_COMBO::HandleEvent(const UI_EVENT& event) {
  if (event.is_raw(WM_CREATE) && event.message.hwnd == screen_id) SetClassLongA(screen_id, GCL_HCURSOR, 0);
  if (event.is_raw(WM_COMMAND) && HIWORD(event.message.wParam) == CBN_DROPDOWN) {
    const EVENT_TYPE answer = UIW_COMBO_BOX::HandleEvent(event);
    SERVER_MANAGER* manager = main_.console().server_manager();
    if (manager && manager->refresh_server_list()) {
      if (const SERVER_ENTRY* table = manager->get_server_table())
        main_.servers.assign(table, table + manager->get_server_count() + 1);
      fill_server_items(main_.servers, current_name_);
      redisplay();
    } else if (manager) {
      // The server the console works with has left the list.
      CONSOLE& console = main_.console();
      console.close_single_instance();
      connection_lost_box(main_.helpers());
      console.exit_process(1);
    }
    return answer;
  }
  if (event.type == EV_SERVER_CHOSEN) {
    switch_server();
    return event.type;
  }
  return UIW_COMBO_BOX::HandleEvent(event);
}

void SERVER_COMBO::reselect_current() {
  int i = 0;
  for (const SERVER_ENTRY& e : main_.servers) {
    if (e.name[0] == '\0') break;
    if (current_name_ == e.name) {
      set_current(i);
      break;
    }
    ++i;
  }
  redisplay();
}

void SERVER_COMBO::show_access_choice(UIW_WINDOW* dialog, int choice) {
  if (!dialog) return;
  UI_WINDOW_OBJECT* password = dialog->Find(ACCESS_PASSWORD);
  UI_WINDOW_OBJECT* view = dialog->Find(ACCESS_VIEW_BUTTON);
  UI_WINDOW_OBJECT* all = dialog->Find(ACCESS_ALL_BUTTON);
  set_selected(all, choice == 0);
  set_selected(view, choice == 1);
  if (password) {
    if (choice == 0) {
      password->flags = static_cast<WOF_FLAGS>(password->flags & ~WOF_NON_SELECTABLE);
    } else {
      password->flags |= WOF_NON_SELECTABLE;
    }
  }
  for (UI_WINDOW_OBJECT* o : {password, view, all})
    if (o) o->Request(REQ_FLAGS_CHANGED);
}

void SERVER_COMBO::switch_server() {
  CONSOLE& console = main_.console();
  ConsoleHelpers& helpers = main_.helpers();
  CONSOLE_STATE& state = main_.console_state();
  if (main_.pending_log_request != PENDING_NONE || main_.operation_running(OPERATION_ANY) ||
      main_.performance_monitoring) {
    helpers.message_box_ids(nullptr, ICON_INFORMATION, 0, MESSAGE_OPERATION_RUNNING);
    reselect_current();
    return;
  }
  // The background-initialisation monitor rests while the switch is asked for; it starts afresh only for a switch
  // that goes ahead, and one that does not happen finds it as it was.
  BGINIT_MONITOR& bginit = main_.layer().bginit;
  const bool monitored = bginit.attached();
  bginit.detach();
  auto stay = [&] {
    if (monitored) bginit.attach(console);
    reselect_current();
  };
  if (main_.confirm_discard() == 0) {
    stay();
    return;
  }
  const int previous_mode = state.access_mode, previous_adapter = state.current_adapter;
  // The switch dialog; F1 leaves it waiting, and closing it through its system menu counts as Cancel.
  auto* dialog = new UIW_WINDOW(SWITCH_SCREEN, kitDefaultDataFile, nullptr);
  dialog->advanced_flags |= WOAF_NO_DESTROY;
  colour_raid_prompts(dialog);
  main_.window_manager().CenterWindow(dialog);
  main_.window_manager().AddWindow(dialog);
  int choice = 0;
  show_access_choice(dialog, choice);
  std::string password;
  int answer = -1;
  static constexpr int kCodes[] = {ANSWER_OK, ANSWER_CANCEL, EV_ACCESS_FULL, EV_ACCESS_VIEW_ONLY};
  for (;;) {
    answer = wait_past_help(main_.event_queue(), main_.window_manager(), dialog, kCodes);
    if (answer == EV_ACCESS_FULL || answer == EV_ACCESS_VIEW_ONLY) {
      choice = answer - EV_ACCESS_FULL;
      show_access_choice(dialog, choice);
      continue;
    }
    break;
  }
  if (answer == ANSWER_OK) {
    state.access_mode = choice;
    if (choice == 0) {
      auto* field = dynamic_cast<UIW_STRING*>(dialog->Find(ACCESS_PASSWORD));
      password = field ? field->text_of() : "";
    }
  }
  if (auto* field = dynamic_cast<UIW_STRING*>(dialog->Find(ACCESS_PASSWORD))) field->SetText("");
  if (main_.window_manager().holds_window(dialog)) main_.window_manager().RemoveWindow(dialog);
  delete dialog;
  if (answer != ANSWER_OK) {
    stay();
    return;
  }
  bginit.init();

  const std::string chosen = current_text() ? current_text() : "";
  SERVER_MANAGER* manager = console.server_manager();
  bool switched = false;
  const std::string caption = helpers.text(TEXT_SWITCH_CAPTION);
  const bool closed = manager && manager->close_session() != 0;
  if (!closed) helpers.message_box_ids(caption.c_str(), ICON_EXCLAMATION, 0, MESSAGE_CLOSE_FAILED);
  if (closed && manager->connect_by_name(chosen.c_str(), password.c_str(), main_)) {
    switched = true;
  } else if (!manager) {
    state.access_mode = previous_mode;
  } else {
    // The session is gone either way (a close that failed leaves none either): back to the previous server without
    // a login, view only whatever access was in force before, since no password for it is held any more.
    if (closed) helpers.message_box_ids(caption.c_str(), ICON_EXCLAMATION, 0, MESSAGE_CONNECT_FAILED);
    state.access_mode = ACCESS_VIEW_ONLY;
    if (!manager->connect_by_name(current_name_.c_str(), "", main_)) {
      connection_lost_box(helpers);
      console.release_console(nullptr);
      console.exit_process(static_cast<int>(state.exit_flags));
      return;
    }
    // The close took the adapter back to the first; the window still shows the one the user had chosen.
    state.current_adapter = previous_adapter;
    // The window shows the access it now has: the view-only title and the full-access items greyed.
    main_.set_restricted_mode(main_.restricted_mode());
    if (MAIN_WINDOW_PARTS* parts = main_.parts()) parts->enable_full_access_items(main_, false);
  }
  std::fill(password.begin(), password.end(), '\0');
  if (!switched) {
    stay();
    return;
  }
  redisplay();
  current_name_ = chosen.substr(0, SERVER_NAME_MAX);
  UI_EVENT done(EV_SERVER_SWITCHED);
  done.set_pointer(new std::string(current_name_));
  main_.event_queue().PutEvent(done, Q_END);
}

}  // namespace kest::console
