/*
 * Holds the dialogs shown while a server is being connected: one asks for a password and waits for
 * the answer, the others report a server that is too old or an RPC call that failed. The password
 * window runs its own event loop on the queue and window manager it is given, so its caller blocks
 * until the user has answered.
 */
#include "raidgui/shell/server_dialogs.h"

#include <rpc/clnt.h>

#include <cstdio>

#include "platform/kit/text_fields.h"
#include "platform/kit/window.h"
#include "raidgui/adapter/server_manager.h"
#include "raidgui/shell/dialog_helpers.h"

namespace kest::console {
namespace {

// The version is one number, major times 100 plus minor: 205 would split into 2 and 5.
constexpr int kVersionMajor = MIN_SERVER_VERSION / 100;
constexpr int kVersionMinor = MIN_SERVER_VERSION % 100;

}  // namespace

// Answers true only for OK; otherwise password is left unchanged.
bool run_password_window(UI_EVENT_QUEUE& queue, BUSY_WINDOW_MANAGER& manager, UI_DATA_FILE* screens,
                         const std::string& server_name, std::string& password) {
  auto* window = new UIW_WINDOW(PASSWD_WINDOW, screens, nullptr);
  if (window->status & WOS_READ_ERROR) {  // the loader has reported why
    delete window;
    return false;
  }
  // The busy state is lifted while the user types and put back at the end only if it was on at
  // entry. The early return above comes before this, so it has nothing to restore.
  const bool busy = manager.busy();
  if (busy) busy_off(&queue, &manager);
  // This function deletes the window, also when its system menu took it off the window manager.
  window->advanced_flags |= WOAF_NO_DESTROY;
  if (auto* prompt = dynamic_cast<UIW_PROMPT*>(window->Find(PASSWD_SERVER_PROMPT)))
    prompt->SetText(server_name.c_str());
  colour_raid_prompts(window);
  manager.CenterWindow(window);
  manager.AddWindow(window);

  const int codes[] = {ANSWER_OK, ANSWER_CANCEL};
  const bool ok = wait_past_help(queue, manager, window, codes) == ANSWER_OK;
  auto* field = dynamic_cast<UIW_STRING*>(window->Find(PASSWD_FIELD));
  // The text must be copied before the next line empties the field.
  if (ok) password = field ? field->text_of() : "";
  if (field) field->SetText("");
  // Closing through the system menu may already have taken the window off the manager, hence the
  // check; the delete is due either way.
  if (manager.holds_window(window)) manager.RemoveWindow(window);
  delete window;
  if (busy) busy_on(&queue, &manager);
  return ok;
}

bool SHELL_SERVER_DIALOGS::ask_password(const std::string& server_name, std::string& password) {
  return run_password_window(queue_, manager_, screens_, server_name, password);
}

void SHELL_SERVER_DIALOGS::version_refused() {
  const std::string old_server = helpers_.text(TEXT_OLD_SERVER);
  const std::string needed = helpers_.language().format(TEXT_SERVER_VERSION_NEEDED, kVersionMajor, kVersionMinor);
  helpers_.message_box_text(nullptr, ICON_STOP, 0, old_server.c_str(), needed.c_str());
}

void SHELL_SERVER_DIALOGS::rpc_failed(uint32_t rpc_status) {
  // The RPC status text goes to stderr only; the message box does not carry it.
  std::fprintf(stderr, "raidgui: RPC call failed: %s\n", clnt_sperrno(static_cast<clnt_stat>(rpc_status)));
  helpers_.message_box_ids(nullptr, ICON_INFORMATION, 0, MESSAGE_SERVER_NOT_ANSWERING);
}

}  // namespace kest::console
