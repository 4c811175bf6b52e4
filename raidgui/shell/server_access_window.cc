/*
 * Lets the user pick a server and an access level and writes the answer straight into the caller's
 * variables. Construction sets the result to 0 and shows the initial access choice;
 * set_server_list then either names the given server in the heading or builds the combo box.
 * set_local_layout has to come after it, since both write the heading and the combo box must exist
 * before it can be disabled. Events then change the choice, and OK or Cancel stores the result and
 * queues EV_CLOSE for the caller's loop.
 */
#include "raidgui/shell/server_access_window.h"

#include "platform/kit/button.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/format_text.h"
#include "platform/kit/gdi.h"
#include "platform/kit/native.h"
#include "platform/kit/scroll_bar.h"
#include "platform/kit/task_manager.h"
#include "platform/kit/text_fields.h"
#include "raidgui/shell/console_helpers.h"
#include "raidgui/shell/dialog_helpers.h"

namespace kest::console {
namespace {

// The combo box of the servers and its items, as the window makes them (cells).
constexpr int kComboLeft = 1, kComboTop = 3, kComboWidth = 27, kComboRows = 4;
constexpr WNF_FLAGS kComboWindowFlags = WNF_NO_SCROLL | WNF_BITMAP_CHILDREN;
constexpr WOF_FLAGS kComboFlags = WOF_VIEW_ONLY;
constexpr BTF_FLAGS kItemFlags = BTF_SEND_MESSAGE | BTF_NO_3D | BTF_AUTO_SIZE;
constexpr WOF_FLAGS kListBarFlags = WOF_BORDER | WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION;

void set_prompt_text(UIW_WINDOW* window, const char* name, const std::string& text) {
  if (auto* prompt = dynamic_cast<UIW_PROMPT*>(window->Find(name))) prompt->SetText(text.c_str());
}

void set_selected(UI_WINDOW_OBJECT* button, bool selected) {
  if (!button) return;
  if (selected) {
    button->status |= WOS_SELECTED;
  } else {
    button->status = static_cast<WOS_STATUS>(button->status & ~WOS_SELECTED);
  }
  button->Request(REQ_STATUS_CHANGED);
}

}  // namespace

// The name, password and result are held as references, so the caller's variables must outlive the
// window.
SERVER_ACCESS_WINDOW::SERVER_ACCESS_WINDOW(const char* screen, const LanguageLibrary& language,
                                           std::string& server_name, std::string& password, int& result)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr),
      language_(language),
      server_name_(server_name),
      password_(password),
      result_(result) {
  // The start-up takes the window off and deletes it.
  advanced_flags |= WOAF_NO_DESTROY;
  result_ = 0;
  update_access_controls();
  if (kitTaskManager) kitTaskManager->CenterWindow(this);
}

SERVER_ACCESS_WINDOW::~SERVER_ACCESS_WINDOW() {
  // What was typed does not outlive the window.
  if (auto* field = dynamic_cast<UIW_STRING*>(Find(ACCESS_PASSWORD))) field->SetText("");
}

void SERVER_ACCESS_WINDOW::set_server_list(const SERVER_ENTRY* list, uint32_t count) {
  set_prompt_text(this, ACCESS_HEADING, language_.text(TEXT_CHOOSE_SERVER));
  servers_.assign(list, list + count);
  show_server_choice();
  colour_raid_prompts(this);
}

void SERVER_ACCESS_WINDOW::show_server_choice() {
  // With a name given, combo stays null, which is how OK later knows to leave that name as it is.
  if (!server_name_.empty()) {
    set_prompt_text(this, ACCESS_HEADING,
                    format_checked(language_.text(TEXT_NAMED_SERVER, FORMAT_TEXT_MAX), TEXT_MAX, server_name_.c_str()));
  } else {
    combo = new UIW_COMBO_BOX(kComboLeft, kComboTop, kComboWidth, kComboRows, nullptr, kComboWindowFlags, kComboFlags);
    combo->ObjectName(ACCESS_SERVER_COMBO);
    for (const SERVER_ENTRY& e : servers_) {
      // An empty name ends the list even if entries follow: names A, B, empty, C give two items.
      if (e.name[0] == '\0') break;
      combo->AddChild(new UIW_BUTTON(0, 0, 0, e.name, kItemFlags, WOF_NO_FLAGS, nullptr, 0, e.logo));
    }
    combo->AddChild(new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, kListBarFlags));
    // The first server stands chosen, so that OK without a choice still names one.
    if (combo->list->Count() > 0) combo->set_current(0);
    AddChild(combo);
  }
  // Queued, not handled here, so the redisplay happens once events are being run.
  if (kitEventQueue) kitEventQueue->PutEvent(UI_EVENT(EV_REDISPLAY), Q_END);
}

void SERVER_ACCESS_WINDOW::set_local_layout() {
  set_prompt_text(this, ACCESS_HEADING, language_.text(TEXT_LOCAL_SERVER));
  if (combo) {
    combo->flags |= WOF_NON_SELECTABLE;
    combo->Request(REQ_FLAGS_CHANGED);
  }
  if (auto* group = dynamic_cast<UIW_WINDOW*>(Find(ACCESS_GROUP))) {
    for (const char* name : {ACCESS_PASSWORD, ACCESS_PASSWORD_PROMPT}) {
      // Find may answer the group itself, which must not be removed from itself. A child is
      // unlinked before it is deleted, so the group keeps no pointer to it.
      if (UI_WINDOW_OBJECT* o = group->Find(name); o && o != group) {
        group->RemoveChild(o);
        delete o;
      }
    }
  }
  if (auto* text = dynamic_cast<UIW_TEXT*>(Find(ACCESS_EXPLANATION))) {
    std::string t = text->text_of();
    // Keeps the last full stop and cuts what follows: "One. Two" becomes "One.", and a text
    // without a full stop stays whole.
    if (const size_t stop = t.rfind('.'); stop != std::string::npos) t.resize(stop + 1);
    text->SetText(t.c_str());
  }
  HandleEvent(UI_EVENT(EV_REDISPLAY));
  HandleEvent(UI_EVENT(EV_INITIALIZE));
}

// Brings the buttons and the password field in line with choice, so call it after each change of
// choice. With 2 neither button is selected. A missing control is skipped, as the password field
// is once the local layout has deleted it.
void SERVER_ACCESS_WINDOW::update_access_controls() {
  set_selected(Find(ACCESS_ALL_BUTTON), choice == 0);
  set_selected(Find(ACCESS_VIEW_BUTTON), choice == 1);
  if (UI_WINDOW_OBJECT* field = Find(ACCESS_PASSWORD)) {
    if (choice == 0) {
      field->flags = static_cast<WOF_FLAGS>(field->flags & ~WOF_NON_SELECTABLE);
    } else {
      field->flags |= WOF_NON_SELECTABLE;
    }
    field->Request(REQ_FLAGS_CHANGED);
  }
}

EVENT_TYPE SERVER_ACCESS_WINDOW::HandleEvent(const UI_EVENT& event) {
  if (event.is_raw(WM_CREATE) && event.message.hwnd == screen_id) {
    // This changes the window class, not just this window, and needs screen_id, so it waits for
    // the window's own WM_CREATE. A stock brush need not be deleted.
    SetClassLongA(screen_id, GCL_HBRBACKGROUND, reinterpret_cast<intptr_t>(GetStockObject(LTGRAY_BRUSH)));
    return UIW_WINDOW::HandleEvent(event);
  }
  switch (event.type) {
    case EV_HELP:
      WinHelpA(kitTaskManager ? kitTaskManager->screen_id : nullptr, ACCESS_HELP_FILE, HELP_CONTEXT,
               ACCESS_HELP_CONTEXT);
      return event.type;
    case EV_ACCESS_FULL:
    case EV_ACCESS_VIEW_ONLY:
    case EV_ACCESS_THIRD:
      // Relies on the three event codes being consecutive: 13001 gives 0, 13002 gives 1, 13003
      // gives 2.
      choice = event.type - EV_ACCESS_FULL;
      update_access_controls();
      return event.type;
    case ANSWER_OK:
      result_ = 1;
      if (combo) server_name_ = combo->current_text() ? combo->current_text() : "";
      // For the other choices the caller's password string keeps whatever it held before.
      if (choice == 0) {
        auto* field = dynamic_cast<UIW_STRING*>(Find(ACCESS_PASSWORD));
        password_ = field ? field->text_of() : "";
      }
      if (kitEventQueue) kitEventQueue->PutEvent(UI_EVENT(EV_CLOSE), Q_END);
      return event.type;
    case ANSWER_CANCEL:
      result_ = 0;
      // Overwrites even a name the caller had given, so the caller must not use it as a server
      // after Cancel.
      server_name_ = CANCELLED_SERVER_NAME;
      if (kitEventQueue) kitEventQueue->PutEvent(UI_EVENT(EV_CLOSE), Q_END);
      return event.type;
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

}  // namespace kest::console
