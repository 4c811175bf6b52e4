/*
 * Carries out the console's commands on logical drives, physical drives and tapes. drive_commands
 * takes one event, offers it to ld_commands and then to drive_cases, and answers the event's type
 * when it was taken or nothing when it belongs elsewhere. Most commands on a selection go to
 * run_multi_command together with the code of the matching single command, which comes back
 * through the same switches. Adapter requests run through wait_request, which keeps handling the
 * kit's events while it waits. A box, a dialog or such a wait can therefore outlive the model a
 * handler started with, so handlers that need the model afterwards ask adapter_model() for it
 * again.
 */
#include "raidgui/windows/drive_commands.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit/containers.h"
#include "platform/kit/native.h"
#include "raidgui/adapter/request_queue.h"
#include "raidgui/adapter/request_sequences.h"
#include "raidgui/shell/command_groups.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/main_window_parts.h"
#include "raidgui/shell/user_functions.h"
#include "raidgui/windows/log_prop_window.h"
#include "raidgui/windows/phy_prop_window.h"
#include "raidgui/windows/reconstruction_rules.h"

namespace kest::console {
namespace {

using S = MAIN_WINDOW_SERVICES;

// Boxes: "message n" shows language text n + 1 (message_box_ids); the others show text n itself.
constexpr int MSG_NOT_AVAILABLE = 8, MSG_NO_LD_TO_DELETE = 12, MSG_REQUEST_FAILED = 14, MSG_TRY_AGAIN = 15,
              MSG_OPERATION_RUNS = 45, MSG_STATE_REFUSED = 63, MSG_INIT_QUESTION = 70, MSG_IN_RECONSTRUCTION = 90,
              MSG_CANNOT_JOIN = 110, MSG_LD_SHARES_ARRAY = 111, MSG_COMMAND_FAILED = 113, MSG_FORMAT_RUNS = 114,
              MSG_RECONSTRUCT_QUESTION = 117, MSG_NOT_READY = 136, MSG_ADD_QUESTION = 137, MSG_NO_LD_CHOSEN = 138,
              MSG_CHOOSE_LD = 139, MSG_SPARE_EXISTS = 143, MSG_ONE_SPARE = 144, MSG_RESTRICTED_ADD = 762,
              MSG_SPARE_FAILED = 801, MSG_ONLINE_FAILED = 802, MSG_DRIVE_UNREADABLE = 803, MSG_DRIVE_TOO_SMALL = 804;
// These are language text numbers used as they stand. The MSG_ constants above count one lower
// than the text they show, so 70 there means text 71; moving a number from one group to the other
// changes the text.
constexpr UINT TEXT_REBUILD_TOO_SMALL = 30, TEXT_FORMAT_QUERY_FAILED = 31, TEXT_OFFLINE_LD = 32, TEXT_NO_BGI = 72,
               TEXT_NO_LD = 188, TEXT_REBUILD = 190, TEXT_FORMAT_CAPTION = 192, TEXT_LD_OPERATION_RUNS = 193,
               TEXT_FORMAT_LATER = 194, TEXT_DRIVE_CAPTION = 195, TEXT_FORMAT_QUESTION = 196, TEXT_CHECK_SELECTED = 197,
               TEXT_INIT_SELECTED = 198, TEXT_LD_TITLE = 199, TEXT_LD_CAPTION = 200, TEXT_ABORT_INIT = 201,
               TEXT_ABORT_CHECK = 202, TEXT_ABORT_REBUILD = 205, TEXT_POLICY_SELECTED = 206,
               TEXT_RAID_CHANGE_SELECTED = 207, TEXT_SPARE_CAPTION = 229, TEXT_ERASE_QUESTION = 230,
               TEXT_NO_SELECTION = 609, TEXT_NO_LD_SELECTION = 610, TEXT_ABORT_BGI = 826;
// The prompt texts of the selection commands 16041-16048, in code order: each names its command (a rewind must not
// be asked about as an erase).
constexpr std::array<UINT, 8> MULTI_DRIVE_PROMPTS = {231, 232, 233, 234, 235, 236, 237, 230};
// The sum holds only while both ranges list their commands in the same order. A command added to
// the first range needs its counterpart 5000 higher and its prompt at the same place in
// MULTI_DRIVE_PROMPTS.
constexpr EVENT_TYPE MULTI_TO_SINGLE = EV_DRIVE_ONLINE - EV_MULTI_ONLINE;  // 16041-16048 -> 21041-21048

// ld_bit_status answers.
constexpr int BGI_BIT_RUNNING = 1;
// run_multi_command's ld_flag.
constexpr int ON_DRIVES = 0, ON_LDS = 1;
// Popup kinds of a logical drive: any one, the last one while the working count differs from the adapter's.
constexpr int LD_POPUP = 2, LD_POPUP_LAST_CHANGED = 3;
// show_raidtype_input modes.
constexpr int RAIDTYPE_JOIN = 0, RAIDTYPE_FROM_DRIVE = 1;
// The virtual-size mask's bytes (one on 8-LD firmware).
constexpr size_t VSIZE_BYTES_8LD = 1, VSIZE_BYTES_40LD = 8;
// 2048 sectors to the MB means sectors of 512 bytes. The shift drops a remainder: 4194304 sectors
// give 2048 MB, and so do 4196351.
constexpr uint32_t SECTORS_PER_MB_SHIFT = 11;
// These are positions in the write policy list of the dialog, not bytes of the LD_RECORD, where
// write-back is a single bit.
constexpr int WRITE_INDEX_BACK = 0, WRITE_INDEX_THROUGH = 1;

// Drives lie in one flat table, channel after channel, both parts counted from 0. The way back is
// row / TARGETS_PER_CHANNEL and row % TARGETS_PER_CHANNEL. With 16 targets to a channel, channel 2
// target 5 would be row 37. A target of TARGETS_PER_CHANNEL or more would land in the next
// channel's rows, so the position has to be checked before.
int row_of(int channel, int target) {
  return channel * TARGETS_PER_CHANNEL + target;
}

std::string text(S& s, UINT id) {
  return s.helpers().text(id);
}

int message(S& s, int icon, int first, int second = -1) {
  return s.helpers().message_box_ids(nullptr, icon, 0, first, second);
}

void text_box(S& s, int icon, UINT id) {
  s.helpers().message_box_text(nullptr, icon, 0, text(s, id).c_str());
}

// A question box of numbered message; true for OK.
bool ask(S& s, int first) {
  return s.helpers().message_box_ids(nullptr, ICON_QUESTION, ANSWER_CANCEL, first) == ANSWER_OK;
}

// The confirmation of a command that destroys or stops something: caption and question text; true for OK.
bool confirm(S& s, const std::string& caption, UINT question) {
  // Only ANSWER_OK counts as a yes; whatever else the box answers leaves things as they are.
  return s.helpers().message_box_text(caption.c_str(), ICON_EXCLAMATION, ANSWER_CANCEL, text(s, question).c_str()) ==
         ANSWER_OK;
}

// Channels and logical drives are shown to the user from 1.
std::string drive_caption(S& s, int channel, int target) {
  // Only the channel is raised by one, the target is shown as it is: channel 0, target 3 reads as
  // 1 and 3.
  return s.helpers().language().format(TEXT_DRIVE_CAPTION, channel + 1, target);
}

// Goes to the end of the queue, so events already waiting are handled before the alert or rescan
// posted here.
void post(S& s, EVENT_TYPE type, int raw_code) {
  s.event_queue().PutEvent(UI_EVENT(type, raw_code), Q_END);
}

// Queues the request and hands the kit's events to the window manager until its status leaves REQUEST_PENDING (the
// event taken then is put back for the next reader). A request the queue refuses, or one a session close drops, ends
// with 255. The callback must store the status. Answers the final status.
int32_t wait_request(S& s, REQUEST_CONTEXT& context, int32_t kind, int32_t param, REQUEST_CALLBACK callback,
                     int32_t extra1 = 0, int32_t extra2 = 0) {
  constexpr int32_t kRefused = 255;
  // Set before the request is queued. Set afterwards, it could overwrite the final status of a
  // request that completed at once, and the loop below would not end.
  context.status = REQUEST_PENDING;
  context.owner = &s;
  context.third = &s.request_queue();
  // A negative answer means the request was not taken, so no completion will store a status; it is
  // set here instead.
  if (s.request_queue().queue_request(kind, param, std::move(callback), &context, extra1, extra2) < 0) {
    context.status = kRefused;
    return context.status;
  }
  UI_EVENT_QUEUE& queue = s.event_queue();
  // The loop may not be left while the request is pending: the context is usually a local of the
  // caller, and the completion still writes to it.
  while (context.status == REQUEST_PENDING) {
    // An event of its own in each round gives GetEvent something to return, so the status is
    // looked at again even when the user does nothing.
    queue.PutEvent(UI_EVENT(EV_NO_OPERATION), Q_END);
    UI_EVENT event;
    queue.GetEvent(event, Q_NORMAL);
    if (context.status != REQUEST_PENDING) {
      // A real event goes back to the front, ahead of those that arrived after it. The filler
      // event carries nothing and is dropped.
      if (event.type != EV_NO_OPERATION) queue.PutEvent(event, Q_BEGIN);
      break;
    }
    // Commands can run from inside this call, and the model can be read again. A caller must not
    // go on using a model reference it took before the wait.
    s.window_manager().HandleEvent(event);
  }
  return context.status;
}

// The completion of a short request whose caller waits: the layer's own function when the shell has one (it stores
// the status for a waiter), else store_status.
REQUEST_CALLBACK waited(const REQUEST_CALLBACK& own) {
  return own ? own : REQUEST_CALLBACK(store_status);
}

// The device-state part of a drive's node text replaced by the name of `state`.
void show_state_in_node(S& s, int channel, int target, uint8_t state) {
  MAIN_WINDOW_PARTS* parts = s.parts();
  if (!parts) return;
  const std::string node = parts->drive_node_text(s, channel, target);
  parts->set_drive_node_text(s, channel, target,
                             replace_state_text(node, s.tables().device_state_name(state), s.tables()));
}

// ---- Logical drives ----

bool valid_ld(const ADAPTER_MODEL& model, int ld) {
  // Counts the logical drives of the working image, which can differ from the as-read image while
  // a change is not yet written. A question about what the adapter itself holds needs as_read, as
  // in initialise.
  return ld >= 0 && static_cast<size_t>(ld) < model.working.used_lds();
}

// without_question is the event's value, and just 1 skips the question. With three logical drives
// in the working image and two as read, logical drive 2 is started unasked, while 1 is asked
// about.
void initialise(S& s, ADAPTER_MODEL& model, int ld, int without_question) {
  if (!valid_ld(model, ld)) return;
  // A logical drive the adapter does not hold yet has no data to lose.
  if (static_cast<size_t>(ld) < model.as_read.used_lds() && without_question != 1 && !ask(s, MSG_INIT_QUESTION)) return;
  // The starters in operation_starts are optional hooks. With an empty one the command ends here
  // without a word, as it does in the other handlers that use them.
  if (s.operation_starts.init) s.operation_starts.init(s, ld);
}

void check(S& s, ADAPTER_MODEL& model, int ld) {
  if (!valid_ld(model, ld)) return;
  const LD_RECORD& record = model.working.lds[static_cast<size_t>(ld)];
  // RAID 0 holds no redundancy to compare, and a logical drive that is not optimal is not complete
  // enough for a check, so both get the box instead of a start.
  if (record.raid_level == 0 || record.state != LD_OPTIMAL) {
    const std::string title = s.helpers().language().format(TEXT_LD_TITLE, ld + 1);
    s.helpers().message_box_text(nullptr, ICON_INFORMATION, 0, title.c_str(), text(s, TEXT_NO_BGI).c_str());
    return;
  }
  if (s.operation_starts.check) s.operation_starts.check(s, ld);
}

void abort_ld_operation(S& s, ADAPTER_MODEL& model, int ld, bool is_check) {
  // The flag that asks for the abort lives on the icon, so a logical drive without one has nothing
  // to abort and the command ends before any question.
  LD_ICON* icon = model.ld_icon(ld);
  if (!icon || !valid_ld(model, ld)) return;
  const std::string caption = s.helpers().language().format(TEXT_LD_CAPTION, ld + 1);
  UINT question = is_check ? TEXT_ABORT_CHECK : TEXT_ABORT_INIT;
  // While the adapter runs a background initialisation, either abort stops that one; the question says so.
  if (s.ld_bit_status(ld) == BGI_BIT_RUNNING) question = TEXT_ABORT_BGI;
  if (!confirm(s, caption, question)) return;
  // The model may have been read again while the box was up.
  if (ADAPTER_MODEL* now = s.adapter_model())
    if (LD_ICON* again = now->ld_icon(ld)) again->abort_asked = 1;  // the running poll sends the abort
}

void ld_properties(S& s, ADAPTER_MODEL& model, int ld) {
  if (model.ld_count() < 1 || !valid_ld(model, ld)) {
    text_box(s, ICON_EXCLAMATION, TEXT_NO_LD);
    return;
  }
  // The window is not waited for: it stays open after this call returns, and no pointer to it is
  // kept here.
  s.window_manager().AddWindow(new LOG_PROP_WINDOW(LOG_PROP_SCREEN, s, ld));
}

// The current item of a policy list, or -1; and making item `index` current.
int list_index(UIW_WINDOW* dialog, const char* name) {
  // A missing control and one of another type both come out of the cast as null and answer -1,
  // which policy_dialog reads as no choice made.
  auto* list = dynamic_cast<UIW_VT_LIST*>(
      static_cast<UI_WINDOW_OBJECT*>(dialog->Request(REQ_FIND_NAME, const_cast<char*>(name))));
  return list ? list->current_index() : -1;
}
void select_index(UIW_WINDOW* dialog, const char* name, int index) {
  auto* list = dynamic_cast<UIW_VT_LIST*>(
      static_cast<UI_WINDOW_OBJECT*>(dialog->Request(REQ_FIND_NAME, const_cast<char*>(name))));
  if (!list) return;
  // Items are counted from 0 in list order. An index past the end, such as a policy byte the list
  // has no item for, leaves the current item as it was.
  int i = 0;
  for (UI_LIST_LINK* link = list->First(); link; link = link->Next(), ++i) {
    if (i == index) {
      list->set_current(static_cast<UI_WINDOW_OBJECT*>(link));
      return;
    }
  }
}

// All three are list positions. For read and cache the position is also the byte stored in the
// LD_RECORD, so the order of the items on the screen must match the adapter's values; the write
// position is turned into a bit by policies.
struct POLICIES {
  int write_index;  // WRITE_INDEX_BACK or WRITE_INDEX_THROUGH
  int read;
  int cache;
};

// The policy dialog; the chosen policies, or nothing when cancelled.
std::optional<POLICIES> policy_dialog(S& s, const POLICIES& now) {
  auto* dialog = new UIW_WINDOW(POLICY_SCREEN, kitDefaultDataFile, nullptr);
  // With this flag the kit's close does not delete the window, so the lists can still be read
  // after the wait and the delete at the end is the only one.
  dialog->advanced_flags |= WOAF_NO_DESTROY;
  colour_raid_prompts(dialog);
  s.window_manager().CenterWindow(dialog);
  const bool restricted = s.restricted_mode() == 1;
  if (restricted) {
    // A restricted adapter offers no write-back.
    if (auto* combo = dynamic_cast<UIW_COMBO_BOX*>(
            static_cast<UI_WINDOW_OBJECT*>(dialog->Request(REQ_FIND_NAME, const_cast<char*>("WRITE_POLICY"))))) {
      // The first item is write-back (WRITE_INDEX_BACK is 0). RemoveChild takes it out of the list
      // before it is deleted, so the combo box keeps no pointer to it.
      if (UI_LIST_LINK* first = combo->list->First()) delete combo->RemoveChild(static_cast<UI_WINDOW_OBJECT*>(first));
    }
  }
  // With the first item gone, write-through has moved up from position 1 to 0, so the restricted
  // case selects 0 and not WRITE_INDEX_THROUGH.
  select_index(dialog, "WRITE_POLICY_LIST", restricted ? 0 : now.write_index);
  select_index(dialog, "READ_POLICY_LIST", now.read);
  select_index(dialog, "CACHE_POLICY_LIST", now.cache);
  s.window_manager().AddWindow(dialog);
  static constexpr int kCodes[] = {ANSWER_OK, ANSWER_CANCEL};
  const int code = wait_past_help(s.event_queue(), s.window_manager(), dialog, kCodes);
  std::optional<POLICIES> chosen;
  if (code == ANSWER_OK) {
    // On a restricted adapter the position is not read back: write-through stands at 0 in the
    // shortened list, and 0 would be taken for WRITE_INDEX_BACK.
    chosen = POLICIES{restricted ? WRITE_INDEX_THROUGH : list_index(dialog, "WRITE_POLICY_LIST"),
                      list_index(dialog, "READ_POLICY_LIST"), list_index(dialog, "CACHE_POLICY_LIST")};
    // A list left without a current item keeps its policy.
    if (chosen->write_index < 0) chosen->write_index = now.write_index;
    if (chosen->read < 0) chosen->read = now.read;
    if (chosen->cache < 0) chosen->cache = now.cache;
  }
  // After -1 the window is no longer in the window manager and must not be removed again. The
  // delete is due in either case.
  if (code != -1) s.window_manager().RemoveWindow(dialog);
  delete dialog;
  return chosen;
}

// A code of 0 opens the dialog for all three policies; one of the seven policy codes changes that
// policy and keeps the other two; other codes do nothing. The new bytes go into the model first
// and then to the adapter, and are taken back when the request fails.
void policies(S& s, int ld, int code) {
  ADAPTER_MODEL* model = s.adapter_model();
  if (!model || !valid_ld(*model, ld)) return;
  const LD_RECORD& record = model->working.lds[static_cast<size_t>(ld)];
  // A copy by value, which is still good after the dialog. The reference record above is not used
  // any more once the dialog has waited.
  const POLICIES now{record.write_back() ? WRITE_INDEX_BACK : WRITE_INDEX_THROUGH, record.read_policy,
                     record.cache_policy};
  POLICIES wanted = now;
  switch (code) {
    case 0: {
      std::optional<POLICIES> chosen = policy_dialog(s, now);
      if (!chosen) return;
      wanted = *chosen;
      break;
    }
    case EV_POLICY_WRITE_BACK:
      wanted.write_index = WRITE_INDEX_BACK;
      break;
    case EV_POLICY_WRITE_THROUGH:
      wanted.write_index = WRITE_INDEX_THROUGH;
      break;
    case EV_POLICY_READ_AHEAD:
    case EV_POLICY_READ_NORMAL:
    case EV_POLICY_READ_ADAPTIVE:
      // Relies on the read codes following one another in the order of the policy byte, starting
      // with read-ahead as 0. The cache codes below work in the same way from
      // EV_POLICY_CACHE_DIRECT.
      wanted.read = code - EV_POLICY_READ_AHEAD;
      break;
    case EV_POLICY_CACHE_DIRECT:
    case EV_POLICY_CACHE_CACHED:
      wanted.cache = code - EV_POLICY_CACHE_DIRECT;
      break;
    default:
      return;
  }
  // The dialog waited: the model is looked up again.
  model = s.adapter_model();
  if (!model || !valid_ld(*model, ld)) return;
  LD_RECORD& working = model->working.lds[static_cast<size_t>(ld)];
  const bool write_back = wanted.write_index == WRITE_INDEX_BACK;
  // The mask tells the request which policies changed, compared with the working image as it is
  // now. When nothing differs it stays 0 and no request is sent.
  int mask = 0;
  if (write_back != working.write_back()) mask |= POLICY_CHANGED_WRITE;
  if (wanted.read != working.read_policy) mask |= POLICY_CHANGED_READ;
  if (wanted.cache != working.cache_policy) mask |= POLICY_CHANGED_CACHE;
  if (mask == 0) return;

  // Both images are put back when the adapter refuses: the as-read image takes the new bytes before it is sent.
  const LD_RECORD old_working = working;
  const LD_RECORD old_as_read = model->as_read.lds[static_cast<size_t>(ld)];
  // The top bit of this byte is write-back and the low seven bits belong to the stripe, so they
  // have to be kept. 0x07 becomes 0x87 for write-back, and 0x87 becomes 0x07 again for
  // write-through.
  working.stripe_write = static_cast<uint8_t>((working.stripe_write & 0x7F) | (write_back ? 0x80 : 0));
  working.read_policy = static_cast<uint8_t>(wanted.read);
  working.cache_policy = static_cast<uint8_t>(wanted.cache);
  // Has to come before set_data, because the request is given the as-read image and not the
  // working one.
  model->apply_array_table(0);
  REQUEST_CONTEXT context;
  context.set_data(model->as_read);
  const int32_t status = wait_request(s, context, RQ_LD_POLICIES, ld, store_status, mask);
  if (status == 0) return;
  // The reference working may belong to a model that was replaced during the wait, so the old
  // records go back through a new lookup. If the logical drive is gone by then, nothing is put
  // back.
  if (ADAPTER_MODEL* again = s.adapter_model(); again && valid_ld(*again, ld)) {
    again->working.lds[static_cast<size_t>(ld)] = old_working;
    again->as_read.lds[static_cast<size_t>(ld)] = old_as_read;
  }
  // The status counts as a refusal by the restricted mode only while that mode is on, and then has
  // an alert event of its own. Otherwise it is told like an ordinary failure.
  if (status == STATUS_RESTRICTED && s.restricted_mode() == 1) {
    post(s, EV_ALERT_POLICY_REFUSED, ld);
  } else {
    message(s, ICON_EXCLAMATION, MSG_REQUEST_FAILED, MSG_TRY_AGAIN);
  }
}

void raid_level_change(S& s, ADAPTER_MODEL& model, int ld) {
  if (model.any_drive_busy()) {
    message(s, ICON_INFORMATION, MSG_FORMAT_RUNS);
  } else if (valid_ld(model, ld) && ld_owns_array(model.working, ld)) {
    // Reached only for a logical drive that has its array to itself. A number outside the working
    // image ends in the same box as a shared array.
    s.show_advance_logical(ld);
  } else {
    message(s, ICON_INFORMATION, MSG_LD_SHARES_ARRAY);
  }
}

// The RAID-level choice for the drives (rows) joining logical drive `ld`, then the reconstruction.
void reconstruct_with(S& s, int ld, const std::vector<int>& rows) {
  // Several drives can join at once, so no single channel and target is named (-1, -1) and only
  // their number goes along. A negative answer means that no level was chosen.
  const int level = s.show_raidtype_input(-1, -1, ld, RAIDTYPE_JOIN, static_cast<int>(rows.size()));
  if (level < 0) return;
  // The model is fetched after the choice and not handed in by the callers, as it may have been
  // read again while the input was up.
  ADAPTER_MODEL* model = s.adapter_model();
  if (!model || !valid_ld(*model, ld)) return;
  const std::vector<uint8_t> bytes = add_drives_data(model->working.lds[static_cast<size_t>(ld)], rows);
  if (s.operation_starts.reconstruction) s.operation_starts.reconstruction(s, ld, bytes, RECONSTRUCT_ADD_DRIVES, level);
}

void add_selected_drives(S& s, ADAPTER_MODEL& model, int ld) {
  if (model.any_drive_busy()) {
    message(s, ICON_INFORMATION, MSG_FORMAT_RUNS);
    return;
  }
  if (!valid_ld(model, ld) || !ld_owns_array(model.working, ld)) {
    message(s, ICON_INFORMATION, MSG_LD_SHARES_ARRAY);
    return;
  }
  if (!ask(s, MSG_RECONSTRUCT_QUESTION)) return;
  // has_drive_selection also fills s.selection, so the list is emptied first; drives left from an
  // earlier command must not join the array.
  s.selection.clear();
  if (!s.has_drive_selection() || s.selection.empty()) return;
  ADAPTER_MODEL* now = s.adapter_model();
  if (!now) return;
  std::vector<int> rows;
  for (const SELECTED_DRIVE& d : s.selection) {
    // All or none: the first drive that cannot join ends the command before anything is started,
    // even if the drives before it would do.
    if (!now->drive_can_join_ld(ld, d.channel, d.target)) {
      message(s, ICON_EXCLAMATION, MSG_CANNOT_JOIN);
      return;
    }
    rows.push_back(row_of(d.channel, d.target));
  }
  reconstruct_with(s, ld, rows);
}

// The drives selected in the channel trees join the one logical drive selected in the logical tree.
void add_drives_to_selected_ld(S& s, ADAPTER_MODEL& model) {
  if (model.any_drive_busy()) {
    message(s, ICON_INFORMATION, MSG_FORMAT_RUNS);
    return;
  }
  const std::vector<int> nodes = s.selected_logical_nodes();
  if (nodes.empty()) {
    message(s, ICON_INFORMATION, MSG_CHOOSE_LD, MSG_NO_LD_CHOSEN);
    return;
  }
  // More than one node, or a node that is no valid logical drive, gets a different box from an
  // empty selection, which is told to choose one.
  if (nodes.size() != 1 || !valid_ld(model, nodes.front())) {
    text_box(s, ICON_EXCLAMATION, TEXT_NO_LD_SELECTION);
    return;
  }
  const int ld = nodes.front();
  s.selection.clear();
  // Called for the list it fills. Its answer is not needed, because an empty selection leaves rows
  // empty and is caught below.
  s.has_drive_selection();
  std::vector<int> rows;
  for (const SELECTED_DRIVE& d : s.selection) {
    const DEVICE_ENTRY& entry = model.working.devices[static_cast<size_t>(row_of(d.channel, d.target))];
    const bool not_ready = entry.state != DEV_READY;
    const bool cannot_join = !model.drive_can_join_ld(ld, d.channel, d.target);
    // Both reasons are told before the command gives up, so a drive that fails both tests brings
    // up two boxes. The drives after it are not looked at.
    if (not_ready) message(s, ICON_EXCLAMATION, MSG_NOT_READY);
    if (cannot_join) message(s, ICON_EXCLAMATION, MSG_CANNOT_JOIN);
    if (not_ready || cannot_join) return;
    rows.push_back(row_of(d.channel, d.target));
  }
  if (rows.empty()) {
    message(s, ICON_EXCLAMATION, MSG_NOT_READY);
    return;
  }
  if (!ask(s, MSG_ADD_QUESTION)) return;
  // Takes the number and the rows only: after the question above, model may be out of date, and
  // reconstruct_with fetches its own.
  reconstruct_with(s, ld, rows);
}

void drive_dropped_on_ld(S& s, ADAPTER_MODEL& model, int row, int ld) {
  // Comes first, so that the box or the level input below appears with the normal cursor.
  busy_off(&s.event_queue(), &s.window_manager());
  s.hide_prompt_help();
  const int channel = row / TARGETS_PER_CHANNEL, target = row % TARGETS_PER_CHANNEL;
  if (s.restricted_mode() == 1) {
    message(s, ICON_EXCLAMATION, MSG_RESTRICTED_ADD);
  } else if (model.any_drive_busy()) {
    message(s, ICON_INFORMATION, MSG_FORMAT_RUNS);
  } else if (valid_ld(model, ld) && model.drive_can_join_ld(ld, channel, target)) {
    // Here the input is given the dropped drive itself and its answer is not used.
    // reconstruct_with differs: it names no drive and starts the reconstruction from the level it
    // gets back.
    s.show_raidtype_input(channel, target, ld, RAIDTYPE_JOIN, 1);
  } else {
    message(s, ICON_EXCLAMATION, MSG_CANNOT_JOIN);
  }
}

void delete_last_ld(S& s, ADAPTER_MODEL& model) {
  if (s.operation_running(OPERATION_WATCHDOG)) {
    message(s, ICON_EXCLAMATION, MSG_OPERATION_RUNS);
    return;
  }
  if (model.ld_count() == 0) {
    message(s, ICON_EXCLAMATION, MSG_NO_LD_TO_DELETE);
    return;
  }
  if (!confirm_screen(s.event_queue(), s.window_manager(), LOGICAL_DELETE_SCREEN)) return;
  ADAPTER_MODEL* now = s.adapter_model();
  if (!now) return;
  busy_on(&s.event_queue(), &s.window_manager());
  // The order matters: the working image loses the logical drive, the table is applied, the
  // configuration is written, and only then is the adapter scanned. A scan before the write would
  // find the old configuration still there.
  now->delete_last_ld();
  now->apply_array_table(0);
  s.write_configuration(1);
  s.rescan_adapter(RESCAN_FULL);
  busy_off(&s.event_queue(), &s.window_manager());
}

// Virtual size on or off for the logical drives selected in the logical tree. The mask is written only after a read
// that succeeded, so a failed read cannot clear the other logical drives' bits.
void virtual_size(S& s, bool on) {
  REQUEST_CONTEXT read;
  // The buffer has to have the length of the firmware's mask, one byte for 8 logical drives and
  // eight bytes otherwise. The same length is used again for the write.
  read.own_bytes(s.console_state().old_firmware() ? VSIZE_BYTES_8LD : VSIZE_BYTES_40LD);
  if (wait_request(s, read, RQ_READ_VSIZE_MASK, 0, store_status) != 0) {
    message(s, ICON_EXCLAMATION, MSG_REQUEST_FAILED, MSG_TRY_AGAIN);
    return;
  }
  s.selection.clear();
  if (!s.has_ld_selection() || s.selection.empty()) {
    text_box(s, ICON_EXCLAMATION, TEXT_NO_LD_SELECTION);
    return;
  }
  for (const SELECTED_DRIVE& d : s.selection) {
    // For this selection the field target holds the number of the logical drive, and each one has
    // a bit in the mask. Logical drive 10 is byte 1, bit 2, so 0x04 is set or cleared there. With
    // the one-byte mask byte 1 does not exist, and the entry is passed over.
    const size_t byte = static_cast<size_t>(d.target) / 8;
    if (d.target < 0 || byte >= read.data.size()) continue;
    const auto bit = static_cast<uint8_t>(1u << (d.target % 8));
    read.data[byte] = static_cast<uint8_t>(on ? read.data[byte] | bit : read.data[byte] & ~bit);
  }
  REQUEST_CONTEXT write;
  // As many bytes go back as were read, so the bits of logical drives that were not selected are
  // written unchanged.
  write.own_bytes(read.data.size());
  std::copy(read.data.begin(), read.data.end(), write.data.begin());
  if (wait_request(s, write, RQ_WRITE_VSIZE_MASK, 0, store_status) != 0)
    message(s, ICON_EXCLAMATION, MSG_REQUEST_FAILED, MSG_TRY_AGAIN);
}

void ld_right_click(S& s, ADAPTER_MODEL& model, int ld) {
  // Right clicks are ignored until the views are ready.
  if (s.console_state().views_ready == 0) return;
  const int count = model.ld_count();
  if (ld < 0 || ld >= count) return;
  // With three logical drives and a changed count, logical drive 2 gets the popup for the last
  // one, while 0 and 1 get the ordinary popup. Without a change in the count all three get the
  // ordinary one.
  const int kind = ld + 1 == count && model.ld_count_changed() ? LD_POPUP_LAST_CHANGED : LD_POPUP;
  s.hide_prompt_help();
  s.show_ld_popup(kind, ld);
}

// Answers the event's type for a command that belongs here, even when its handler refused it or
// did nothing. An empty answer tells drive_commands to offer the event to drive_cases.
std::optional<EVENT_TYPE> ld_commands(S& s, ADAPTER_MODEL& model, const UI_EVENT& event) {
  // What the two numbers mean depends on the event. p1 is mostly the logical drive, but for
  // EV_DRIVE_DROPPED_ON_LD it is the row of the drive and p2 the logical drive. For
  // EV_LD_INITIALISE p2 is the skip-question mark, and for EV_LD_POLICIES it is the policy code.
  const int p1 = event.rawCode, p2 = event.value;
  switch (event.type) {
    case EV_LD_INITIALISE:
      initialise(s, model, p1, p2);
      break;
    case EV_LD_CHECK:
      check(s, model, p1);
      break;
    case EV_LD_ABORT_INIT:
    case EV_LD_ABORT_CHECK:
      abort_ld_operation(s, model, p1, event.type == EV_LD_ABORT_CHECK);
      break;
    case EV_LD_PROPERTIES:
      ld_properties(s, model, p1);
      break;
    case EV_LD_SELECTION_PROPERTIES:
      s.selection.clear();
      if (model.ld_count() >= 1 && s.has_ld_selection() && !s.selection.empty()) {
        s.window_manager().AddWindow(new LOG_PROP_WINDOW(LOG_PROP_SELECTION, LOG_PROP_SCREEN, s, p1));
      } else {
        text_box(s, ICON_EXCLAMATION, TEXT_NO_LD_SELECTION);
      }
      break;
    case EV_LD_POLICIES:
      policies(s, p1, p2);
      break;
    case EV_POLICY_WRITE_BACK:
    case EV_POLICY_WRITE_THROUGH:
    case EV_POLICY_READ_AHEAD:
    case EV_POLICY_READ_NORMAL:
    case EV_POLICY_READ_ADAPTIVE:
    case EV_POLICY_CACHE_DIRECT:
    case EV_POLICY_CACHE_CACHED:
      // The event's own code goes along with EV_LD_POLICIES, the command for one logical drive;
      // policies accepts these seven codes to change one policy without its dialog.
      s.run_multi_command(event.type, EV_LD_POLICIES, TEXT_POLICY_SELECTED, ON_LDS);
      break;
    case EV_LD_RAID_CHANGE:
      raid_level_change(s, model, p1);
      break;
    case EV_MULTI_RAID_CHANGE:
      s.run_multi_command(event.type, EV_LD_RAID_CHANGE, TEXT_RAID_CHANGE_SELECTED, ON_LDS);
      break;
    case EV_LD_ADD_DRIVES:
      add_selected_drives(s, model, p1);
      break;
    case EV_MULTI_ADD_DRIVES:
      add_drives_to_selected_ld(s, model);
      break;
    case EV_DRIVE_DROPPED_ON_LD:
      drive_dropped_on_ld(s, model, p1, p2);
      break;
    case EV_DELETE_LAST_LD:
      delete_last_ld(s, model);
      break;
    case EV_MULTI_INITIALISE:
    case EV_MULTI_CHECK:
      // Asks the as-read image: logical drives that exist only in the working image are not yet on
      // the adapter, so there is nothing to initialise or check.
      if (model.as_read.used_lds() == 0) {
        text_box(s, ICON_EXCLAMATION, TEXT_NO_LD_SELECTION);
        break;
      }
      busy_on(&s.event_queue(), &s.window_manager());
      if (event.type == EV_MULTI_INITIALISE) {
        s.run_multi_command(event.type, EV_LD_INITIALISE, TEXT_INIT_SELECTED, ON_LDS);
      } else {
        s.run_multi_command(event.type, EV_LD_CHECK, TEXT_CHECK_SELECTED, ON_LDS);
      }
      busy_off(&s.event_queue(), &s.window_manager());
      break;
    case EV_VSIZE_ON:
    case EV_VSIZE_OFF:
      virtual_size(s, event.type == EV_VSIZE_ON);
      break;
    case EV_ARRAY_PROPERTIES:
      // Needs at least one array in the saved table, since the window is opened on array 0.
      if (model.saved_table.count >= 1) s.show_array_properties(0);
      break;
    case EV_LD_RIGHT_CLICK:
      ld_right_click(s, model, p1);
      break;
    default:
      return std::nullopt;
  }
  return event.type;
}

// ---- Drives ----

// The drive's size in MB as the adapter reports it now, or nothing when the query failed.
std::optional<uint32_t> drive_size_mb(S& s, int channel, int target) {
  // Filled because query_device demands it, but not used here. A drive that reports 0 sectors
  // answers 0 MB, which is not the same as the empty answer of a failed query.
  int type = 0;
  uint32_t sectors = 0;
  if (s.query_device(type, sectors, channel, target, 0) != 0) return std::nullopt;
  return sectors >> SECTORS_PER_MB_SHIFT;
}

void rebuild(S& s, ADAPTER_MODEL& model, int channel, int target) {
  // An offline logical drive has lost more than its redundancy can make up, so there is nothing to
  // rebuild this drive from.
  if (model.drive_in_offline_ld(channel, target)) {
    text_box(s, ICON_EXCLAMATION, TEXT_OFFLINE_LD);
    return;
  }
  const int need = s.drive_required_capacity(channel, target);
  const std::optional<uint32_t> mb = drive_size_mb(s, channel, target);
  // A failed query is treated like a drive that is too small. The comparison is made in 64 bits
  // with sign: compared as unsigned 32-bit numbers, a need of -1 would turn into 4294967295 and
  // refuse the drive.
  if (!mb || static_cast<int64_t>(*mb) < need) {
    s.helpers().show_box(text(s, TEXT_REBUILD_TOO_SMALL).c_str(), text(s, TEXT_REBUILD).c_str(),
                         MB_OK | MB_ICONWARNING);
    return;
  }
  // The channel's pictures are drawn again only when the rebuild really started.
  // update_channel_bitmaps is given the channel counted from 1.
  if (s.operation_starts.rebuild && s.operation_starts.rebuild(s, channel, target))
    s.update_channel_bitmaps(channel + 1);
}

// A drive the console found in rebuild: marked as one, its progress window still to come.
void rebuild_found(S& s, ADAPTER_MODEL& model, int channel, int target) {
  DRIVE_ICON* icon = model.drive_icon(channel, target);
  if (!icon || !icon->entry) return;
  icon->rebuild_running = 1;
  // Saved before the next line overwrites it; the other way round, DEV_REBUILD would be kept as
  // the drive's earlier state.
  icon->save_drive_state(icon->entry->state);
  icon->entry->state = DEV_REBUILD;
  show_state_in_node(s, channel, target, DEV_REBUILD);
  s.update_channel_bitmaps(channel + 1);
  // This mark and rebuild_running are both cleared by EV_DRIVE_CLEAR_REBUILD, which leaves
  // rebuild_follow_up alone.
  icon->progress_pending = 1;
  s.rebuild_follow_up = 1;
}

void abort_rebuild(S& s, int channel, int target) {
  if (!confirm(s, drive_caption(s, channel, target), TEXT_ABORT_REBUILD)) return;
  if (s.operation_starts.abort_rebuild) s.operation_starts.abort_rebuild(s, channel, target);
}

void format(S& s, int channel, int target, int origin) {
  // A running operation on a logical drive blocks the format before any question is put, also for
  // a drive that belongs to a selection.
  if (s.ld_operation_running(1, 1, 1)) {
    s.helpers().message_box_text(text(s, TEXT_FORMAT_CAPTION).c_str(), ICON_EXCLAMATION, 0,
                                 text(s, TEXT_LD_OPERATION_RUNS).c_str(), text(s, TEXT_FORMAT_LATER).c_str());
    return;
  }
  // The selection's format asked once for all its drives.
  if (origin != EV_MULTI_FORMAT && !confirm(s, drive_caption(s, channel, target), TEXT_FORMAT_QUESTION)) return;
  // Only whether the drive answers matters here; its size is not looked at.
  if (!drive_size_mb(s, channel, target)) {
    text_box(s, ICON_EXCLAMATION, TEXT_FORMAT_QUERY_FAILED);
    return;
  }
  if (s.operation_starts.format) s.operation_starts.format(s, channel, target);
}

void online(S& s, int channel, int target) {
  // Set at the start and cleared only when the drive has gone online, so it stays set after a
  // failed query, a drive too small, a cancel or a refusal. offline reads it to decide on a
  // second, full rescan.
  s.rebuild_follow_up = 1;
  const int need = s.drive_required_capacity(channel, target);
  const std::optional<uint32_t> mb = drive_size_mb(s, channel, target);
  // Unlike rebuild, an unreadable drive and one that is too small are told apart, each with its
  // own second text.
  if (!mb) {
    message(s, ICON_EXCLAMATION, MSG_ONLINE_FAILED, MSG_DRIVE_UNREADABLE);
    return;
  }
  if (static_cast<int64_t>(*mb) < need) {
    message(s, ICON_EXCLAMATION, MSG_ONLINE_FAILED, MSG_DRIVE_TOO_SMALL);
    return;
  }
  if (!confirm_screen(s.event_queue(), s.window_manager(), ONLINE_CONFIRM_SCREEN)) return;
  const int row = row_of(channel, target);
  REQUEST_CONTEXT context;
  const int32_t status = wait_request(s, context, RQ_DRIVE_ONLINE, row, store_status);
  if (status == STATUS_RESTRICTED && s.restricted_mode() == 1) {
    post(s, EV_ALERT_ONLINE_REFUSED, row);
  } else if (status != 0) {
    message(s, ICON_INFORMATION, MSG_STATE_REFUSED);
  } else {
    // Cleared before the rescan, so that whatever looks at it during the scan already finds it
    // off.
    s.rebuild_follow_up = 0;
    s.rescan_adapter(RESCAN_KEEP_SIZES);
  }
}

void offline(S& s, ADAPTER_MODEL& model, int channel, int target) {
  // Only a drive that belongs to a logical drive is asked about; a negative number from
  // find_ld_of_drive means that it belongs to none, and such a drive is failed at once.
  if (model.find_ld_of_drive(channel, target) >= 0 &&
      !confirm_screen(s.event_queue(), s.window_manager(), OFFLINE_CONFIRM_SCREEN))
    return;
  const int row = row_of(channel, target);
  REQUEST_CONTEXT context;
  const int32_t status = wait_request(s, context, RQ_DRIVE_FAILED, row, waited(s.layer().callbacks.on_fail_drive_done));
  if (status == STATUS_RESTRICTED && s.restricted_mode() == 1) {
    post(s, EV_ALERT_OFFLINE_REFUSED, row);
    return;
  }
  if (status != 0) {
    message(s, ICON_INFORMATION, MSG_STATE_REFUSED);
    return;
  }
  ADAPTER_MODEL* now = s.adapter_model();
  // Read before the rescan, which may change the state. A hot spare gets one rescan,
  // RESCAN_NOTIFIED. Another drive gets RESCAN_KEEP_SIZES, followed by a full one when
  // rebuild_follow_up is set.
  const bool spare = now && now->working.devices[static_cast<size_t>(row)].state == DEV_HOT_SPARE;
  s.rescan_adapter(spare ? RESCAN_NOTIFIED : RESCAN_KEEP_SIZES);
  if (!spare && s.rebuild_follow_up) s.rescan_adapter(RESCAN_FULL);
}

void hot_spare(S& s, int row, int array) {
  ADAPTER_MODEL* model = s.adapter_model();
  // The row is checked here because the spare events reach this function before drive_cases checks
  // positions, and their numbers are a row and an array rather than a channel and a target.
  if (!model || row < 0 || row >= MAX_CHANNELS * TARGETS_PER_CHANNEL) return;
  const int channel = row / TARGETS_PER_CHANNEL, target = row % TARGETS_PER_CHANNEL;
  if (s.reconstruct_list().drive_in_reconstruction(channel, target)) {
    message(s, ICON_INFORMATION, MSG_IN_RECONSTRUCTION);
    return;
  }
  // A spare dropped on an array is dedicated to that array's logical drive; one such spare per logical drive.
  int dedication = 0;
  // A negative array means a spare that is not dedicated. The count is capped at MAX_ARRAYS, so a
  // larger one in the table cannot lead past that many entries.
  if (array >= 0 && static_cast<uint32_t>(array) < std::min<uint32_t>(model->saved_table.count, MAX_ARRAYS)) {
    const ARRAY_ENTRY& entry = model->saved_table.arrays[static_cast<size_t>(array)];
    // The array's first drive leads to its logical drive. The number is stored from 1, because 0
    // stands for no dedication: a spare for logical drive 2 carries 3.
    dedication = model->find_ld_of_drive(static_cast<int>(entry.channel[0]), static_cast<int>(entry.target[0])) + 1;
    // Looks through the whole device table, so a spare on another channel with the same dedication
    // is found as well.
    for (const DEVICE_ENTRY& d : model->working.devices) {
      if (d.type == DEV_DISK && d.state == DEV_HOT_SPARE && d.dedication == dedication) {
        const std::string caption = s.helpers().language().format(TEXT_SPARE_CAPTION, channel + 1, target);
        s.helpers().message_box_ids(caption.c_str(), ICON_INFORMATION, 0, MSG_SPARE_EXISTS, MSG_ONE_SPARE);
        return;
      }
    }
  }
  int type = 0;
  uint32_t sectors = 0;
  // The request carries the size in sectors, not shifted to MB, so a drive that cannot be read
  // cannot be made a spare. The rescan posted then lets the console look at the adapter again.
  if (s.query_device(type, sectors, channel, target, 0) != 0) {
    message(s, ICON_EXCLAMATION, MSG_SPARE_FAILED, MSG_DRIVE_UNREADABLE);
    post(s, EV_RESCAN, 0);
    return;
  }
  // Waited for, so that the context is freed here whatever the completion does with it.
  REQUEST_CONTEXT context;
  // The final status is not looked at here; telling a failure is left to the completion.
  wait_request(s, context, RQ_HOT_SPARE, row, waited(s.layer().callbacks.on_hot_spare_made),
               static_cast<int32_t>(sectors), dedication);
}

// Command A is waited for, its failure is shown and a success puts the drive under watch. Command
// B is only queued, and its outcome is not looked at here.
void device_command(S& s, int channel, int target, bool command_a) {
  const int row = row_of(channel, target);
  if (!command_a) {
    // Nobody waits for command B: the context goes with its completion.
    auto* context = new_chain_context();
    context->owner = &s;
    context->third = &s.request_queue();
    context->status = REQUEST_PENDING;
    // Once the request is taken, free_context owns the context and frees it on completion. If the
    // queue refuses it, that function does not run, so the context is deleted here. A local
    // context would be gone before the completion came.
    if (s.request_queue().queue_request(RQ_DRIVE_MODE2, row, free_context, context) < 0) delete context;
    return;
  }
  REQUEST_CONTEXT context;
  if (wait_request(s, context, RQ_DRIVE_CMD76, row, store_status) != 0) {
    message(s, ICON_INFORMATION, MSG_COMMAND_FAILED);
    return;
  }
  s.watch_drive(row);
}

void tape_job(S& s, int channel, int target, EVENT_TYPE code) {
  if (code == EV_TAPE_ERASE && !confirm(s, drive_caption(s, channel, target), TEXT_ERASE_QUESTION)) return;
  // Whatever is neither a rewind nor a load becomes an erase, so only the three tape codes may be
  // passed in; drive_cases does so. Of these, only the erase is asked about, as it destroys data.
  const int kind = code == EV_TAPE_REWIND ? RQ_TAPE_REWIND : code == EV_TAPE_LOAD ? RQ_TAPE_LOAD : RQ_TAPE_ERASE;
  if (s.operation_starts.tape_job) s.operation_starts.tape_job(s, channel, target, kind);
}

void diagnostic(S& s, ADAPTER_MODEL& model, int channel, int target) {
  s.hide_prompt_help();
  DRIVE_ICON* icon = model.drive_icon(channel, target);
  // A second diagnostic on the same drive is not started while one runs, and the command is
  // dropped without a box.
  if (!icon || icon->diagnostic_running) return;
  int category = 0, type = 0;
  if (s.ask_diagnostic_test(channel, target, category, type) != ANSWER_OK) return;
  if (s.operation_starts.diagnostic) s.operation_starts.diagnostic(s, channel, target, category, type);
}

// Whether a position is the channel's own SCSI id (no device of its own).
bool own_id(S& s, int channel, int target) {
  // The range test comes first, because channel is the index into initiator_ids.
  return channel >= 0 && channel < MAX_CHANNELS &&
         s.console_state().initiator_ids[static_cast<size_t>(channel)] == target;
}

// Expects a position inside the device table, since it indexes working.devices without a test. The
// channel's own id is passed over silently, and a processor device opens the enclosure's window
// instead of the drive's.
void drive_properties(S& s, ADAPTER_MODEL& model, int channel, int target) {
  if (own_id(s, channel, target)) return;
  if (s.reconstruct_list().drive_in_reconstruction(channel, target)) {
    message(s, ICON_INFORMATION, MSG_IN_RECONSTRUCTION);
    return;
  }
  const DEVICE_ENTRY& entry = model.working.devices[static_cast<size_t>(row_of(channel, target))];
  if (entry.type == DEV_PROCESSOR) {
    s.show_enclosure_properties(channel, target);
    return;
  }
  s.window_manager().AddWindow(new PHY_PROP_WINDOW(PHY_PROP_SCREEN, s, channel, target));
}

void selection_properties(S& s, ADAPTER_MODEL& model) {
  s.selection.clear();
  if (!s.has_drive_selection() || s.selection.empty()) {
    text_box(s, ICON_EXCLAMATION, TEXT_NO_SELECTION);
    return;
  }
  // A single selected drive takes the ordinary path, so it gets the same tests and the enclosure
  // window where that applies. Several drives open one window that names no drive of its own,
  // hence 0, 0.
  if (s.selection.size() == 1) {
    drive_properties(s, model, s.selection.front().channel, s.selection.front().target);
    return;
  }
  s.window_manager().AddWindow(new PHY_PROP_WINDOW(PHY_PROP_SELECTION, PHY_PROP_SCREEN, s, 0, 0));
}

void drive_right_click(S& s, ADAPTER_MODEL& model, int channel, int target) {
  if (s.console_state().views_ready == 0) return;
  DRIVE_ICON* icon = model.drive_icon(channel, target);
  if (!icon) return;
  // The entry holds the type the last device query found.
  const int type = icon->entry ? icon->entry->type : icon->device_type;
  if (type == DEV_NONE || type == DEV_ADAPTER) return;
  if (s.reconstruct_list().drive_in_reconstruction(channel, target)) {
    message(s, ICON_INFORMATION, MSG_IN_RECONSTRUCTION);
    return;
  }
  s.show_drive_popup(row_of(channel, target), type);
  // Right clicks that queued up while the menu was shown are dropped; every other event keeps its order.
  UI_EVENT_QUEUE& queue = s.event_queue();
  // The marker limits the drain to what was queued when the menu returned. With a right click, a
  // key and another right click before it, only the key goes back. Q_NO_BLOCK ends the loop if the
  // queue runs empty before the marker is met.
  queue.PutEvent(UI_EVENT(EV_POPUP_DRAIN_END), Q_END);
  std::vector<UI_EVENT> kept;
  UI_EVENT event;
  while (queue.GetEvent(event, Q_NO_BLOCK | Q_NO_POLL) != Q_EMPTY && event.type != EV_POPUP_DRAIN_END) {
    if (event.type != EV_DRIVE_RIGHT_CLICK) kept.push_back(event);
  }
  for (const UI_EVENT& e : kept) queue.PutEvent(e, Q_END);
}

// Works in three steps: events that are not about one checked position are run and answered first,
// a list then sorts out events that do not belong here, and after the range check the last switch
// runs the single-drive commands. A new single-drive command therefore has to stand in both later
// switches; missing from the list, it would be answered as not taken.
std::optional<EVENT_TYPE> drive_cases(S& s, ADAPTER_MODEL& model, const UI_EVENT& event) {
  // These names fit the single-drive events only. For the hot spare events rawCode is a row and
  // value an array, which is why those cases pass the event's own numbers on.
  const int channel = event.rawCode, target = event.value;
  const bool drive_event = channel >= 0 && channel < MAX_CHANNELS && target >= 0 && target < TARGETS_PER_CHANNEL;
  switch (event.type) {
    case EV_MULTI_REBUILD:
      // Rebuild and format are not part of the range 16041-16048, so their single codes and
      // prompts are named outright.
      s.run_multi_command(event.type, EV_DRIVE_REBUILD, TEXT_REBUILD, ON_DRIVES);
      return event.type;
    case EV_MULTI_FORMAT:
      s.run_multi_command(event.type, EV_DRIVE_FORMAT, TEXT_FORMAT_QUESTION, ON_DRIVES);
      return event.type;
    case EV_MULTI_ONLINE:
    case EV_MULTI_HOT_SPARE:
    case EV_MULTI_OFFLINE:
    case EV_MULTI_COMMAND_A:
    case EV_MULTI_COMMAND_B:
    case EV_MULTI_TAPE_REWIND:
    case EV_MULTI_TAPE_LOAD:
    case EV_MULTI_TAPE_ERASE:
      // Both the single code and the prompt come from the event's place in the range. 16043 is
      // place 2, which gives prompt 233 and the single command 21043.
      s.run_multi_command(event.type, event.type + MULTI_TO_SINGLE,
                          MULTI_DRIVE_PROMPTS[static_cast<size_t>(event.type - EV_MULTI_ONLINE)], ON_DRIVES);
      return event.type;
    case EV_MULTI_NOT_AVAILABLE_1:
      s.hide_prompt_help();
      message(s, ICON_INFORMATION, MSG_NOT_AVAILABLE);
      return event.type;
    case EV_MULTI_NOT_AVAILABLE_2:
      message(s, ICON_INFORMATION, MSG_NOT_AVAILABLE);
      return event.type;
    case EV_DRIVE_RAID_CHANGE:
      s.hide_prompt_help();
      if (model.any_drive_busy()) {
        message(s, ICON_INFORMATION, MSG_FORMAT_RUNS);
      } else {
        s.show_raidtype_input(channel, target, -1, RAIDTYPE_FROM_DRIVE, 1);
      }
      return event.type;
    case EV_DRIVE_SELECTION_PROPERTIES:
      selection_properties(s, model);
      return event.type;
    case EV_DRIVE_HOT_SPARE:
      hot_spare(s, event.rawCode, event.value);
      return event.type;
    case EV_SPARE_DROP:
      // Apart from the cursor this is the same as EV_DRIVE_HOT_SPARE; the event's value names the
      // array the spare was dropped on.
      busy_off(&s.event_queue(), &s.window_manager());
      hot_spare(s, event.rawCode, event.value);
      return event.type;
    case EV_SPARE_DROP_CHANNEL: {
      // Each drive of that channel's selection on its own: one in a reconstruction is refused alone by hot_spare,
      // and a drive selected on another channel has no say.
      for (int drive : s.selected_channel_drives(channel)) hot_spare(s, row_of(channel, drive), -1);
      s.selection.clear();
      return event.type;
    }
    default:
      break;
  }
  switch (event.type) {
    case EV_DRIVE_RIGHT_CLICK:
    case EV_DRIVE_PROPERTIES:
    case EV_DRIVE_REBUILD:
    case EV_REBUILD_FOUND:
    case EV_DRIVE_REBUILD_PROGRESS:
    case EV_DRIVE_CLEAR_REBUILD:
    case EV_DRIVE_ABORT_REBUILD:
    case EV_DRIVE_FORMAT:
    case EV_DRIVE_ONLINE:
    case EV_DRIVE_OFFLINE:
    case EV_DRIVE_COMMAND_A:
    case EV_DRIVE_COMMAND_B:
    case EV_TAPE_REWIND:
    case EV_TAPE_LOAD:
    case EV_TAPE_ERASE:
    case EV_DRIVE_DIAGNOSTIC:
      break;
    default:
      return std::nullopt;
  }
  // A drive command for a position outside the adapter's table is taken and does nothing.
  if (!drive_event) return event.type;
  switch (event.type) {
    case EV_DRIVE_RIGHT_CLICK:
      drive_right_click(s, model, channel, target);
      break;
    case EV_DRIVE_PROPERTIES:
      drive_properties(s, model, channel, target);
      break;
    case EV_DRIVE_REBUILD:
      rebuild(s, model, channel, target);
      break;
    case EV_REBUILD_FOUND:
      rebuild_found(s, model, channel, target);
      break;
    case EV_DRIVE_REBUILD_PROGRESS:
      if (s.operation_starts.follow_rebuild) s.operation_starts.follow_rebuild(s, channel, target);
      s.rebuild_follow_up = 1;
      break;
    case EV_DRIVE_CLEAR_REBUILD:
      if (DRIVE_ICON* icon = model.drive_icon(channel, target)) icon->rebuild_running = icon->progress_pending = 0;
      break;
    case EV_DRIVE_ABORT_REBUILD:
      abort_rebuild(s, channel, target);
      break;
    case EV_DRIVE_FORMAT:
      // The message field carries the code of the command that led here. format compares it with
      // EV_MULTI_FORMAT, so a selection is not asked about again for each drive.
      format(s, channel, target, static_cast<int>(event.message.message));
      break;
    case EV_DRIVE_ONLINE:
      online(s, channel, target);
      break;
    case EV_DRIVE_OFFLINE:
      offline(s, model, channel, target);
      break;
    case EV_DRIVE_COMMAND_A:
    case EV_DRIVE_COMMAND_B:
      device_command(s, channel, target, event.type == EV_DRIVE_COMMAND_A);
      break;
    case EV_TAPE_REWIND:
    case EV_TAPE_LOAD:
    case EV_TAPE_ERASE:
      tape_job(s, channel, target, event.type);
      break;
    case EV_DRIVE_DIAGNOSTIC:
      diagnostic(s, model, channel, target);
      break;
    default:
      break;
  }
  return event.type;
}

}  // namespace

// Both groups of handlers take the model by reference, so it is tested once here, and they fetch
// it again themselves where they wait.
std::optional<EVENT_TYPE> drive_commands(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event) {
  ADAPTER_MODEL* model = services.adapter_model();
  if (!model) {
    // No adapter (before the first load, while servers are switched): the commands are taken and do nothing.
    static constexpr auto kOwn = event_list(
        EV_LD_INITIALISE, EV_LD_CHECK, EV_LD_ABORT_INIT, EV_LD_ABORT_CHECK, EV_LD_PROPERTIES,
        EV_LD_SELECTION_PROPERTIES, EV_LD_POLICIES, LD_POLICY_COMMANDS, EV_LD_RAID_CHANGE, EV_MULTI_RAID_CHANGE,
        EV_LD_ADD_DRIVES, EV_MULTI_ADD_DRIVES, EV_DRIVE_DROPPED_ON_LD, EV_DELETE_LAST_LD, EV_MULTI_INITIALISE,
        EV_MULTI_CHECK, EV_VSIZE_ON, EV_VSIZE_OFF, EV_ARRAY_PROPERTIES, EV_LD_RIGHT_CLICK, MULTI_DRIVE_COMMANDS,
        EV_DRIVE_SELECTION_PROPERTIES, EV_DRIVE_HOT_SPARE, EV_SPARE_DROP, EV_SPARE_DROP_CHANNEL, EV_DRIVE_RIGHT_CLICK,
        EV_DRIVE_PROPERTIES, EV_DRIVE_REBUILD, EV_REBUILD_FOUND, EV_DRIVE_REBUILD_PROGRESS, EV_DRIVE_CLEAR_REBUILD,
        EV_DRIVE_ABORT_REBUILD, EV_DRIVE_FORMAT, EV_DRIVE_ONLINE, DRIVE_OFFLINE_AND_TAPE_COMMANDS, EV_DRIVE_DIAGNOSTIC);
    // The list has to name the same codes as ld_commands and drive_cases. A code missing from it
    // would be answered as not taken while there is no adapter, and as taken once there is one.
    if (std::find(std::begin(kOwn), std::end(kOwn), event.type) != std::end(kOwn)) return event.type;
    return std::nullopt;
  }
  if (std::optional<EVENT_TYPE> answer = ld_commands(services, *model, event)) return answer;
  return drive_cases(services, *model, event);
}

}  // namespace kest::console
