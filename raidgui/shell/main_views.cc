/*
 * Carries out configuration commands and maintenance screens: writing and clearing the
 * configuration, reading the rebuild rate, and the diagnostics, log and defective-block dialogs.
 * The configuration, rebuild-rate and inquiry requests fill a REQUEST_CONTEXT on the stack, block
 * in modal_request_wait and turn the status into a message or a return value. The two defect
 * commands call the router directly, while clearing the log is queued and finishes on its own.
 * Dialogs come from load_dialog, run in a wait loop and end in close_dialog, after which the
 * window pointer is dead. The adapter model is shared with the views, so clear_configuration has
 * to bring both into step before it waits for the adapter.
 */
#include "raidgui/shell/main_views.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/kit/kit.h"
#include "protocol/opcodes.h"
#include "protocol/record.h"
#include "raidgui/shell/command_helpers.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/dispatcher.h"
#include "raidgui/shell/main_window_parts.h"
#include "raidgui/shell/printing.h"
#include "raidgui/windows/config_report.h"

namespace kest::console {

namespace {

// Messages and texts.
constexpr int MESSAGE_REQUEST_FAILED = 14, MESSAGE_REQUEST_FAILED_2 = 15;  // a configuration or rate request failed
constexpr int MESSAGE_CLEAR_REFUSED = 763;                                 // the restricted adapter refused the clear
constexpr int MESSAGE_CLEAR_LOG = 43;                                      // clear the log? (OK, Cancel)
constexpr int MESSAGE_FILE_NOT_CREATED = 27;
constexpr int MESSAGE_RESET_DEFECTS = 833, MESSAGE_RESET_FAILED = 834;
constexpr UINT TEXT_DRIVE_ADDRESS = 195;  // %d %d: channel + 1, target
constexpr UINT TEXT_DRIVE_SIZE = 239;     // %d: MB
constexpr UINT TEXT_DEFECT_HEADING = 838, TEXT_DEFECT_UNREADABLE = 839;

// Screens and their controls.
constexpr const char* LOG_SCREEN = "LOG_FILE";
constexpr const char* LOG_TEXT = "LOGTEXT";
constexpr const char* CLEAR_BUTTON = "CLEAR_BUTTON";
constexpr const char* SERVER_PROMPT = "SERVER";
constexpr const char* ADAPTER_PROMPT = "ADAPTER";
constexpr const char* DIAG_SCREEN = "DIAGNOSTICS";
constexpr const char* DIAG_ADDRESS = "DEVICE_ADDRESS";
constexpr const char* DIAG_DRIVE_ID = "DRIVE_ID";
constexpr const char* DIAG_SIZE = "SIZE";
constexpr const char* DIAG_CATEGORY = "TEST_CATEGORY";
constexpr const char* DIAG_TYPE = "TEST_TYPE";
constexpr const char* DEFECT_SCREEN = "DEFECTIVE_BLOCK_INFO";
constexpr const char* DEFECT_TEXT = "DISP_CENTER";
constexpr const char* WAIT_SCREEN = "START_WINDOW";
constexpr const char* WAIT_MESSAGE = "MESSAGE";
constexpr UINT TEXT_WRITING = 256;         // the "please wait" window's message
constexpr UINT TEXT_CONFIG_WRITTEN = 666;  // RAID.LOG: the configuration was written
constexpr UINT TEXT_REPORT_FRAME = 401;    // the line before and after RAID.CON copied into RAID.LOG

constexpr int PROMPT_KIND_ADDRESS = 2;
constexpr int PROMPT_KIND_MESSAGE = 4;
// The console's help file and the log window's place in it.
constexpr const char* HELP_FILE = "raid.hlp";
constexpr uintptr_t LOG_HELP_CONTEXT = 6;

// The defect list: 0x57 with p1 5 answers 128 little-endian words; 0xB1 with p1 1 and the words -1 and 1 resets it.
constexpr uint32_t DEFECT_LIST_READ = 5, DEFECT_LIST_RESET = 1;
constexpr size_t DEFECT_REPLY_SIZE = DEFECT_ENTRIES * 4;
// The largest value the low four bits of an entry can hold, used here to mark a word without a
// defect.
constexpr uint32_t DEFECT_NO_ENTRY = 15;
constexpr size_t DEFECT_DASHES = 120;

// One MB is 2048 sectors of 512 bytes, and 2048 is 2 to the power of 11; 4096 sectors shifted by
// 11 give 2 MB.
constexpr int MB_SHIFT = 11;  // sectors of 512 bytes to MB

// Accepts a null window, so callers have just the result to test.
UI_WINDOW_OBJECT* find(UIW_WINDOW* window, const char* name) {
  return window ? window->Find(name) : nullptr;
}

// A control that the screen lacks is passed over silently. The cast is there because Request takes
// a non-const pointer, as it also serves requests that write through it.
void set_text(UIW_WINDOW* window, const char* name, const std::string& text) {
  if (UI_WINDOW_OBJECT* object = find(window, name)) object->Request(REQ_SET_TEXT, const_cast<char*>(text.c_str()));
}

// A screen loaded to be run by a wait here: the code deletes it however the wait ends.
UIW_WINDOW* load_dialog(MAIN_WINDOW_SERVICES& services, const char* screen) {
  auto* window = new UIW_WINDOW(screen, kitDefaultDataFile, nullptr);
  // Keeps the window manager from deleting the window when the user closes it; without this the
  // delete in close_dialog would hit a window already gone.
  window->advanced_flags |= WOAF_NO_DESTROY;
  services.window_manager().CenterWindow(window);
  colour_raid_prompts(window);
  return window;
}

// The user may have closed the window already, so it is taken from the manager only if still held
// there. The delete happens either way, and the caller must not use the pointer afterwards.
void close_dialog(MAIN_WINDOW_SERVICES& services, UIW_WINDOW* window) {
  if (services.window_manager().holds_window(window)) services.window_manager().RemoveWindow(window);
  delete window;
}

void show_server_and_adapter(MAIN_WINDOW_SERVICES& services, UIW_WINDOW* window) {
  set_text(window, SERVER_PROMPT, services.server_name());
  // Without a model the adapter prompt is emptied rather than left with the text of the screen
  // file.
  const ADAPTER_MODEL* model = services.adapter_model();
  set_text(window, ADAPTER_PROMPT, model ? model->adapter_name : std::string());
}

// Every "xxxx" of the log's text stands for a value the log could not know: shown as blanks.
void blank_placeholders(std::string& text) {
  // Four characters are replaced by four blanks, so the columns of the log stay aligned and the
  // search can go on right behind them. Eight x in a row become eight blanks; five become four
  // blanks and one x.
  for (size_t at = text.find("xxxx"); at != std::string::npos; at = text.find("xxxx", at + 4))
    text.replace(at, 4, "    ");
}

// The index of the first selected button of a group, or -1.
int first_selected(UI_WINDOW_OBJECT* group_object) {
  // A missing group, or an object that is not a window, gives -1 just as a group without a
  // selection does; ask_diagnostic_test then keeps the caller's value.
  auto* group = dynamic_cast<UIW_WINDOW*>(group_object);
  if (!group) return -1;
  // The index counts the group's children in their order on the screen, so reordering the buttons
  // in the screen file changes the answer.
  for (int i = 0; i < group->Count(); ++i)
    if (UI_WINDOW_OBJECT* button = group->child(i); button && (button->status & WOS_SELECTED)) return i;
  return -1;
}

// Prints the log's text through a file of its own that only this user can read, removed afterwards.
void print_log_text(MAIN_WINDOW_SERVICES& services, const std::string& text) {
  // The overload with an error code reports a missing temporary folder here instead of throwing.
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  std::string path = (folder / "raidlog-XXXXXX").string();
  // Writes the real name over the X characters in place, so path is valid for printing and removal
  // only after this call.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) {
    services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_FILE_NOT_CREATED);
    return;
  }
  bool ok = true;
  // A write may take fewer bytes than offered, so the loop goes on from what is done. An empty
  // text skips it and leaves an empty file.
  for (size_t done = 0; ok && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write has stored nothing and is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    // Zero counts as a failure too, otherwise a write that makes no progress would loop for ever.
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // The close stands first in the condition so that it runs even after a failed write; its own
  // failure also counts, since some write errors show up only there.
  ok = ::close(fd) == 0 && ok;
  if (ok) {
    UIW_WINDOW* front = services.window_manager().front();
    print_file(services.helpers().language(), front ? front->screen_id : nullptr, path.c_str());
  } else {
    services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_FILE_NOT_CREATED);
  }
  ::unlink(path.c_str());
}

}  // namespace

// ---- The model's questions ----

uint32_t drive_required_capacity(const ADAPTER_MODEL& model, int channel, int target) {
  int count = 0;
  std::vector<int> lds;
  // Zero stands both for a drive that no logical drive uses and, below, for a span end the model
  // cannot give.
  if (model.lds_of_drive(channel, target, count, lds) == 0) return 0;
  // The highest-numbered logical drive is taken as the one that reaches furthest on the drive.
  // With logical drives 0, 1 and 3 on it, the end of the span of 3 is the capacity needed.
  const int last = *std::max_element(lds.begin(), lds.end());
  uint32_t mb = 0;
  return model.drive_span_end(channel, target, last, mb) ? mb : 0;
}

// ---- Commands on the configuration ----

void initialise_new_lds(MAIN_WINDOW_SERVICES& services, int first, int flag) {
  const ADAPTER_MODEL* model = services.adapter_model();
  // No model means a count of 0, so the loop below does nothing.
  const int count = model ? model->ld_count() : 0;
  // A negative first starts at 0. With first 2 and four logical drives, events go out for 2 and 3.
  for (int ld = std::max(first, 0); ld < count; ++ld) {
    UI_EVENT event(EV_LD_INITIALISE, ld);
    event.value = flag;
    // Handed to the window directly instead of queued, so each event is handled before the next
    // one is built.
    services.window().HandleEvent(event);
  }
}

// Returns the status of the request, or STATUS_REFUSED without a message when there is no model.
// The context and the server number it points to live on this stack, which works because the
// function does not return before the wait has ended.
int32_t run_configuration_request(MAIN_WINDOW_SERVICES& services, int32_t kind, REQUEST_CALLBACK callback) {
  ADAPTER_MODEL* model = services.adapter_model();
  if (!model) return STATUS_REFUSED;
  REQUEST_CONTEXT context;
  context.set_data(model->as_read);
  context.owner = &services.window_manager();
  int32_t server = services.selected_server;
  context.word5 = &server;
  // Stores the status in the context before the caller's callback runs, so the callback finds it
  // there. An empty callback is allowed.
  auto store_then = [callback](int32_t status, int32_t param, REQUEST_CONTEXT* c) {
    c->status = status;
    if (callback) callback(status, param, c);
  };
  const int32_t status =
      modal_request_wait(services, context, kind, services.selected_server, store_then, WAIT_POKE::NO_OPERATION);
  if (status != 0)
    services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_REQUEST_FAILED, MESSAGE_REQUEST_FAILED_2);
  return status;
}

// Returns 0 when the configuration was written and 1 otherwise. The from_wizard flag changes
// nothing in the request, just how a refusal in restricted mode is reported.
int write_configuration(MAIN_WINDOW_SERVICES& services, bool from_wizard) {
  ADAPTER_MODEL* model = services.adapter_model();
  if (!model) return 1;
  REQUEST_CONTEXT context;
  // What is sent is the as_read image, not the working one, so edits have to be in as_read before
  // this call.
  context.set_data(model->as_read);
  context.owner = &services.window_manager();
  int32_t server = services.selected_server;
  context.word5 = &server;
  auto* wait = new UIW_WINDOW(WAIT_SCREEN, kitDefaultDataFile, nullptr);
  wait->advanced_flags |= WOAF_NO_DESTROY;
  if (UI_WINDOW_OBJECT* message = find(wait, WAIT_MESSAGE)) {
    set_prompt_colour(message, PROMPT_KIND_MESSAGE);
    set_text(wait, WAIT_MESSAGE, services.helpers().text(TEXT_WRITING));
  }
  services.window_manager().CenterWindow(wait);
  services.window_manager().AddWindow(wait);
  // Older firmware has its own request for the configuration; clear_configuration makes the same
  // distinction when it limits itself to 8 arrays.
  const int32_t kind = services.console_state().old_firmware() ? RQ_WRITE_CONFIG8 : RQ_WRITE_CONFIG40;
  const int32_t status =
      modal_request_wait(services, context, kind, services.selected_server, store_status, WAIT_POKE::BOTH);
  // Closed before the status is looked at, so the wait window is gone on each path and does not
  // stand behind a message box.
  close_dialog(services, wait);
  if (status != 0) {
    // All three conditions must hold for the queued alert, which carries the number of logical
    // drives in the image. A refusal outside the wizard, or another status, gets the ordinary
    // failure message.
    if (status == STATUS_RESTRICTED && services.restricted_mode() && from_wizard) {
      services.event_queue().PutEvent(UI_EVENT(EV_ALERT_WRITE_REFUSED, model->as_read.ld_count), Q_END);
    } else {
      services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_REQUEST_FAILED,
                                         MESSAGE_REQUEST_FAILED_2);
    }
    return 1;
  }
  services.helpers().raid_log(LOG_EVENT_MESSAGE, services.helpers().text(TEXT_CONFIG_WRITTEN));
  // RAID.CON goes into the log only when it has just been written; otherwise an older report could
  // be copied. A failed report does not change the result, as the adapter already has the
  // configuration.
  if (write_config_report(model->as_read, services.helpers())) services.helpers().copy_report_to_log();
  return 0;
}

// Empties the model and redraws the views first, then asks the adapter to clear. If the adapter
// does not comply, the rescan at the end is what brings the model back in line with it.
void clear_configuration(MAIN_WINDOW_SERVICES& services) {
  ADAPTER_MODEL* model = services.adapter_model();
  if (!model) return;
  const size_t limit = static_cast<size_t>(services.console_state().old_firmware() ? 8 : MAX_ARRAYS);
  const LANGUAGE_TABLES& tables = services.tables();
  const size_t rows = static_cast<size_t>(model->channels() * TARGETS_PER_CHANNEL);
  for (size_t row = 0; row < rows; ++row) {
    DEVICE_ENTRY& working = model->working.devices[row];
    DEVICE_ENTRY& as_read = model->as_read.devices[row];
    // Has to be read before the next loop overwrites the state.
    const bool was_spare = working.state == DEV_HOT_SPARE;
    for (DEVICE_ENTRY* e : {&working, &as_read}) e->state_as_read = e->state = DEV_READY;
    // Former spares get their plain caption back here; the members of arrays follow below, found
    // through the array table.
    if (!was_spare) continue;
    if (DRIVE_ICON* icon =
            model->drive_icon(static_cast<int>(row) / TARGETS_PER_CHANNEL, static_cast<int>(row) % TARGETS_PER_CHANNEL))
      icon->set_icon_caption(tables.device_type_name(working.type).c_str());
  }
  // A reference, not a copy: the members must be walked before working_table is reset further
  // down, or no icon would be restored.
  const ARRAY_TABLE& table = model->working_table;
  // Bounded by the firmware's limit, the table's own count and the size of the array. A count of
  // 12 on old firmware gives 8 rounds.
  for (size_t a = 0; a < std::min<size_t>(limit, std::min<size_t>(table.count, MAX_ARRAYS)); ++a) {
    const ARRAY_ENTRY& array = table.arrays[a];
    for (size_t m = 0; m < std::min<size_t>(array.members, MAX_DRIVES_PER_SPAN); ++m) {
      const int channel = static_cast<int>(array.channel[m]), target = static_cast<int>(array.target[m]);
      DRIVE_ICON* icon = model->drive_icon(channel, target);
      // An array can name a drive that has no icon or no entry behind it; such a member is
      // skipped.
      if (!icon || !icon->entry) continue;
      // The icon's device_type is the source for the entry's type, the caption and the bitmap, so
      // the three are set together.
      icon->entry->type = static_cast<uint8_t>(icon->device_type);
      // Clamped because it is used as an index into device_bitmap_names; -1, for example, becomes
      // 0.
      const int type = std::clamp(icon->device_type, 0, static_cast<int>(DEVICE_TYPES) - 1);
      icon->set_icon_caption(tables.device_type_name(type).c_str());
      icon->set_icon_bitmap(device_bitmap_names[static_cast<size_t>(type)]);
    }
  }
  model->working_table = ARRAY_TABLE{};
  model->saved_table = ARRAY_TABLE{};
  for (ADAPTER_CONFIG* image : {&model->working, &model->as_read}) {
    image->lds = {};
    image->ld_count = 0;
  }
  // With the logical drives gone, no check, initialisation or reconstruction may still be shown as
  // running.
  for (LD_ICON& icon : model->ld_icons) icon.check_running = icon.init_running = icon.reconstruction_running = 0;
  // Comes after the images are emptied and before the views are handed the model, so they do not
  // work with old counts.
  model->update_counts();
  if (MAIN_WINDOW_PARTS* parts = services.parts()) {
    parts->refresh_ld_views(services, *model);
    parts->update_channel_bitmaps(services, *model, 0);
    parts->rebuild_channel_trees(services, *model);
  }

  REQUEST_CONTEXT context;
  // A reference is enough here, as the function waits for the request to end; show_log_window
  // copies its callback because its request can outlast the function.
  const REQUEST_CALLBACK& cleared = services.layer().callbacks.on_config_cleared;
  auto store_then = [&cleared](int32_t status, int32_t param, REQUEST_CONTEXT* c) {
    c->status = status;
    if (cleared) cleared(status, param, c);
  };
  context.owner = &services.window();
  const int32_t status = modal_request_wait(services, context, RQ_CLEAR_CONFIG, services.selected_server, store_then,
                                            WAIT_POKE::NO_OPERATION);
  if (status == 0) {
    if (services.performance_monitoring) services.event_queue().PutEvent(UI_EVENT(EV_PERFORMANCE), Q_END);
    return;
  }
  // Explains the refusal in restricted mode, then goes on to the rescan like any other failure.
  if (services.restricted_mode() && status == STATUS_RESTRICTED)
    services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_CLEAR_REFUSED);
  services.rescan_adapter(RESCAN_NOTIFIED);
}

// ---- Maintenance screens ----

int read_rebuild_rate(MAIN_WINDOW_SERVICES& services) {
  busy_on(&services.event_queue(), &services.window_manager());
  REQUEST_CONTEXT context;
  // Room for the four-byte answer, which word() reads back below.
  context.own_bytes(4);
  context.owner = &services.window();
  context.third = &services.request_queue();
  // Addressed by the current adapter, unlike the configuration requests above, which take the
  // selected server.
  const int32_t status = modal_request_wait(services, context, RQ_GET_REBUILD_RATE,
                                            services.console_state().current_adapter, store_status, WAIT_POKE::BOTH);
  busy_off(&services.event_queue(), &services.window_manager());
  services.rebuild_rate = context.word();
  if (status == 0) return 0;
  services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_REQUEST_FAILED, MESSAGE_REQUEST_FAILED_2);
  return 1;
}

// Returns ANSWER_OK or ANSWER_CANCEL. The references category and type are written only on OK, and
// each only if its group has a selected button, so the caller should set them beforehand.
int ask_diagnostic_test(MAIN_WINDOW_SERVICES& services, int channel, int target, int& category, int& type) {
  UIW_WINDOW* window = load_dialog(services, DIAG_SCREEN);
  const LanguageLibrary& language = services.helpers().language();
  if (UI_WINDOW_OBJECT* address = find(window, DIAG_ADDRESS)) {
    set_prompt_colour(address, PROMPT_KIND_ADDRESS);
    set_text(window, DIAG_ADDRESS, language.format(TEXT_DRIVE_ADDRESS, channel + 1, target));
  }
  const int row = channel * TARGETS_PER_CHANNEL + target;
  ADAPTER_MODEL* model = services.adapter_model();
  // A null entry stands for a missing model or a row outside the table; the size is then shown as
  // 0 MB.
  DEVICE_ENTRY* entry = model && row >= 0 && static_cast<size_t>(row) < DEVICE_ROWS
                            ? &model->working.devices[static_cast<size_t>(row)]
                            : nullptr;
  DEVICE_INFO_RECORD record{};
  REQUEST_CONTEXT context;
  context.set_data(record);
  context.owner = &services.window_manager();
  context.word5 = entry;
  busy_on(&services.event_queue(), &services.window_manager());
  const int32_t status = modal_request_wait(services, context, RQ_INQUIRY, row, store_status, WAIT_POKE::NO_OPERATION);
  busy_off(&services.event_queue(), &services.window_manager());
  // A failed inquiry brings no message: the dialog still opens, with the identification as the
  // screen file has it.
  if (status == 0) {
    // The identification as the inquiry gives it: vendor, product and revision, each within its field.
    auto field = [](const auto& chars) { return std::string(chars.data(), strnlen(chars.data(), chars.size())); };
    set_text(window, DIAG_DRIVE_ID, field(record.vendor) + " " + field(record.product) + " " + field(record.revision));
  }
  // The capacity is in sectors: 8388608 shifted by 11 shows as 4096 MB.
  const int mb = entry ? static_cast<int>(entry->capacity >> MB_SHIFT) : 0;
  set_text(window, DIAG_SIZE, language.format(TEXT_DRIVE_SIZE, mb));
  services.window_manager().AddWindow(window);

  // Looked up once and kept, because find no longer reaches the group while it is out of the
  // window.
  UI_WINDOW_OBJECT* type_group = find(window, DIAG_TYPE);
  bool type_shown = true;
  static constexpr int kCodes[] = {ANSWER_OK, ANSWER_CANCEL, EV_DIAG_SHOW_TYPE, EV_DIAG_HIDE_TYPE, EV_HELP};
  int answer = ANSWER_CANCEL;
  for (;;) {
    const int code = wait_for_event(services.event_queue(), services.window_manager(), window, kCodes);
    // Help does not end the dialog; the loop just waits for the next event.
    if (code == EV_HELP) continue;
    if (code == EV_DIAG_HIDE_TYPE || code == EV_DIAG_SHOW_TYPE) {
      const bool show = code == EV_DIAG_SHOW_TYPE;
      // Skips a request for the state already shown, so the group is not added twice or removed
      // twice.
      if (type_group && show != type_shown) {
        if (show) {
          window->AddChild(type_group);
        } else {
          window->RemoveChild(type_group);
        }
        type_shown = show;
        window->HandleEvent(UI_EVENT(EV_REDISPLAY));
      }
      continue;
    }
    if (code == ANSWER_OK) {
      if (int c = first_selected(find(window, DIAG_CATEGORY)); c >= 0) category = c;
      // Works through the kept pointer, so a type chosen before the group was hidden still counts.
      if (int t = first_selected(type_group); t >= 0) type = t;
      answer = ANSWER_OK;
    }
    // Reached by OK, Cancel and a closed window alike; answer is still ANSWER_CANCEL unless the OK
    // branch changed it.
    break;
  }
  if (type_group && !type_shown) delete type_group;  // out of the window: not deleted with it
  close_dialog(services, window);
  return answer;
}

// The text is taken by value because its placeholders are blanked in place before it is shown.
void show_log_window(MAIN_WINDOW_SERVICES& services, std::string text) {
  busy_on(&services.event_queue(), &services.window_manager());
  UIW_WINDOW* window = load_dialog(services, LOG_SCREEN);
  blank_placeholders(text);
  if (auto* log = dynamic_cast<UIW_TEXT*>(find(window, LOG_TEXT))) log->SetText(text.c_str());
  text.clear();
  show_server_and_adapter(services, window);
  if (services.console_state().access_mode != ACCESS_FULL)
    if (UI_WINDOW_OBJECT* clear = find(window, CLEAR_BUTTON)) {
      // Without full access the log can be read and printed but not cleared. The request that
      // follows makes the button take notice of the changed flag.
      clear->flags |= WOF_NON_SELECTABLE;
      clear->Request(REQ_FLAGS_CHANGED);
    }
  services.window_manager().AddWindow(window);
  busy_off(&services.event_queue(), &services.window_manager());

  static constexpr int kCodes[] = {ANSWER_OK, ANSWER_CANCEL, EV_LOG_PRINT, EV_HELP};
  // A break inside the switch leaves just the switch, so the flag is what ends the loop.
  for (bool open = true; open;) {
    switch (wait_for_event(services.event_queue(), services.window_manager(), window, kCodes)) {
      case ANSWER_OK:
        open = false;
        break;
      case ANSWER_CANCEL: {  // the Clear button
        if (services.helpers().message_box_ids(nullptr, ICON_QUESTION, ANSWER_CANCEL, MESSAGE_CLEAR_LOG) != ANSWER_OK)
          break;
        // Queues an OK for this same loop: the next wait picks it up and closes the window,
        // without waiting for the adapter to clear its log.
        services.event_queue().PutEvent(UI_EVENT(ANSWER_OK), Q_END);
        // The completion function owns the context (it frees it whatever the status).
        auto* context = new_chain_context();
        context->owner = &services.window();
        context->third = &services.request_queue();
        // Copied, and captured by value below, because the completion may run after this function
        // has returned.
        const REQUEST_CALLBACK cleared = services.layer().callbacks.on_log_cleared;
        auto complete = [cleared](int32_t status, int32_t param, REQUEST_CONTEXT* c) {
          // Exactly one side frees the context: the callback when there is one, otherwise the
          // delete here.
          if (cleared) {
            cleared(status, param, c);
          } else {
            delete c;
          }
        };
        queue_log_request(services, RQ_CLEAR_LOG, PENDING_LOG_CLEAR, complete, context);
        break;
      }
      case EV_LOG_PRINT: {
        const UI_WINDOW_OBJECT* log = find(window, LOG_TEXT);
        // Prints from the control, since the string itself was emptied after loading; the printout
        // therefore has the blanks in place of the placeholders.
        print_log_text(services, log ? log->text_of() : "");
        break;
      }
      case EV_HELP:
        WinHelpA(services.window().screen_id, HELP_FILE, HELP_CONTEXT, LOG_HELP_CONTEXT);
        break;
      default:  // the window was closed
        open = false;
        break;
    }
  }
  close_dialog(services, window);
  services.event_queue().PutEvent(UI_EVENT(EV_REDISPLAY), Q_END);
}

// Turns the reply into lines of three numbers: bits 0 to 3, bits 4 to 7 and the upper 24 bits of
// each word. The word 0x00012A32 gives 2, 3 and 298. A status other than KR_SUCCESS gives text 839
// alone, whatever the reply holds.
std::string defect_list_text(const LanguageLibrary& language, uint32_t status, std::span<const uint8_t> reply) {
  if (status != KR_SUCCESS) return language.text(TEXT_DEFECT_UNREADABLE);
  const std::string dashes(DEFECT_DASHES, '-');
  std::string text = language.text(TEXT_DEFECT_HEADING) + "\r\n" + dashes + "\r\n";
  bool any = false;
  // Stops at the last whole word, so a reply of 10 bytes yields two entries at most and nothing is
  // read past its end.
  for (size_t i = 0; i < DEFECT_ENTRIES && 4 * i + 4 <= reply.size(); ++i) {
    const uint32_t e = wire::get_le32(&reply[4 * i]);
    // A word counts as a defect only if its low four bits are not 15 and its upper 24 bits are not
    // zero.
    if ((e & 0xF) == DEFECT_NO_ENTRY || (e >> 8) == 0) continue;
    // The longest line is two numbers of 2 digits, one of 8, six tabs, the line end and the
    // terminator, 21 bytes in all.
    char line[64];
    std::snprintf(line, sizeof line, "%u\t\t\t%u\t\t\t%u\r\n", e & 0xF, (e >> 4) & 0xF, e >> 8);
    text += line;
    any = true;
  }
  // The closing rule needs at least one entry; an empty list is the heading with a single rule.
  if (any) text += dashes + "\r\n";
  return text;
}

void show_defective_blocks(MAIN_WINDOW_SERVICES& services) {
  UIW_WINDOW* window = load_dialog(services, DEFECT_SCREEN);
  show_server_and_adapter(services, window);
  // Zeroed because the whole array, not just length bytes, goes to defect_list_text: words the
  // answer did not fill stay 0 and are skipped there.
  std::array<uint8_t, DEFECT_REPLY_SIZE> reply{};
  uint32_t length = 0;
  const uint32_t status =
      services.layer().router.route_call({KestRCall::make_code(OP_DEFECT_LIST, services.console_state().adapter()),
                                          DEFECT_LIST_READ, 0, 0, DEFECT_REPLY_SIZE},
                                         length, reply);
  const std::string text = defect_list_text(services.helpers().language(), status, reply);
  set_whole_text(window, DEFECT_TEXT, text);
  services.window_manager().AddWindow(window);
  static constexpr int kCodes[] = {ANSWER_OK};
  wait_past_help(services.event_queue(), services.window_manager(), window, kCodes);
  close_dialog(services, window);
}

void reset_defective_blocks(MAIN_WINDOW_SERVICES& services) {
  // Anything but OK leaves before a call is made.
  if (services.helpers().message_box_ids(nullptr, ICON_QUESTION, ANSWER_CANCEL, MESSAGE_RESET_DEFECTS) != ANSWER_OK)
    return;
  std::array<uint8_t, 8> words{};
  // In little-endian order the eight bytes are FF FF FF FF 01 00 00 00.
  wire::put_le32(&words[0], 0xFFFFFFFFu);
  wire::put_le32(&words[4], 1);
  // Starts at 8 because these bytes go out with the call; the read above sends none and starts at
  // 0.
  uint32_t length = static_cast<uint32_t>(words.size());
  const uint32_t status = services.layer().router.route_call(
      {KestRCall::make_code(OP_DEFECT_LIST_RESET, services.console_state().adapter()), DEFECT_LIST_RESET, 0, 0,
       static_cast<uint32_t>(words.size())},
      length, words);
  // Success is silent; only a failure is reported.
  if (status != KR_SUCCESS) services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_RESET_FAILED);
}

}  // namespace kest::console
