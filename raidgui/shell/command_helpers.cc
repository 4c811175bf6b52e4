/*
 * Turns what is selected in the console's trees into commands for the main window, and does the
 * jobs around them: the configuration image file, the log request, the menu rights and one query
 * to the adapter. A group command runs in a fixed order: the selection is collected into
 * services.selection, entries that do not qualify are marked, the rest are copied, the user is
 * asked, and one event per entry goes straight to the window's handler. The work list belongs to
 * the window and is shared, so each collection replaces the one before. The collecting functions
 * treat a missing adapter model as an empty selection.
 */
#include "raidgui/shell/command_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform/kit/common_dialogs.h"
#include "platform/kit/native.h"
#include "platform/win32/files.h"
#include "protocol/opcodes.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/drive_tree.h"

namespace kest::console {

namespace {

// A logical-drive node of the logical tree (its kind bits; only the logical view holds them).
constexpr int NODE_KIND_LD = 2;

// The file dialogs' texts: filters (the file dialog without effect, the configuration image), the image's default
// extension, the titles (load, save, the dialog without effect).
constexpr UINT TEXT_FILTER_ANY = 611, TEXT_FILTER_IMAGE = 612, TEXT_IMAGE_EXTENSION = 613, TEXT_TITLE_LOAD = 614,
               TEXT_TITLE_SAVE = 615, TEXT_TITLE_ANY = 616;
constexpr size_t DEFAULT_EXTENSION_MAX = 32;
constexpr char FILTER_SEPARATOR = '|';
// The confirmation of a command on a selection: "%s" with the command's name.
constexpr UINT TEXT_CONFIRM_SELECTION = 608;

// The logical-drive bitmap of 0xA4 sub-command 19: logical drive l at bit l % 8 of byte l / 8, 40 drives.
constexpr size_t BGINIT_BITMAP_SIZE = 5;

// A new image file gets read and write permission for all, less the umask, as creating it does.
constexpr mode_t IMAGE_FILE_MODE = 0666;

// A linear search, good enough for the short literal lists it is called with; an empty list
// answers false.
bool one_of(int value, std::initializer_list<int> values) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

// The working configuration's entry of a drive, or null when the channel or target is out of
// range. The pointer leads into the model itself, so it shows later changes and must not outlive
// the model.
const DEVICE_ENTRY* working_entry(const ADAPTER_MODEL& model, int channel, int target) {
  const int row = channel * TARGETS_PER_CHANNEL + target;
  // The target is checked by itself and not just through the row: a target equal to
  // TARGETS_PER_CHANNEL would give the row of target 0 on the next channel, which is a valid row
  // of another drive.
  if (channel < 0 || target < 0 || target >= TARGETS_PER_CHANNEL || static_cast<size_t>(row) >= DEVICE_ROWS)
    return nullptr;
  return &model.working.devices[static_cast<size_t>(row)];
}

// Every selected drive of the channel trees below channel_count, in channel and tree order.
template <class F>
void for_selected_drives(const ADAPTER_MODEL& model, F&& f) {
  // f is called with (channel, target) and answers whether to go on; false ends the whole walk,
  // not just the current channel. The selection is read from the trees, so f still has to look up
  // the drive's entry itself.
  for (int c = 0; c < model.channels(); ++c) {
    const TREE_LIST_BOX* tree = model.channel_panes[static_cast<size_t>(c)].get();
    // A channel may have no tree, and then it adds nothing.
    if (!tree) continue;
    for (int32_t target : tree->selected_leaf_ids()) {
      if (target < 0 || target >= TARGETS_PER_CHANNEL) continue;  // only devices have leaves in a channel tree
      if (!f(c, static_cast<int>(target))) return;
    }
  }
}

// Whether a drive of the work list stays for a group command.
bool drive_applies(const ADAPTER_MODEL& model, int group, const SELECTED_DRIVE& d) {
  // The type and state are those stored when the selection was collected, while membership in a
  // logical drive is looked up in the model now. Filtering directly after collecting keeps the two
  // in step.
  const bool disk = d.type == DEV_DISK;
  const bool in_ld = model.find_ld_of_drive(d.channel, d.target) >= 0;
  const bool failed = d.state == DEV_FAILED;
  switch (group) {
    case EV_MULTI_REBUILD:
      // A rebuild needs a logical drive that is not offline; EV_MULTI_ONLINE below leaves that
      // condition out, so a failed drive of an offline logical drive qualifies there and not here.
      return disk && in_ld && !model.drive_in_offline_ld(d.channel, d.target) && failed;
    case EV_MULTI_FORMAT:
      return disk && (d.state == DEV_READY || failed);
    case EV_MULTI_ONLINE:
      return disk && in_ld && failed;
    case EV_MULTI_HOT_SPARE:
      return disk && d.state == DEV_READY;
    case EV_MULTI_OFFLINE: {
      // The drive must belong to a logical drive both in the working configuration and in the one
      // read from the adapter. One placed in a logical drive by the working configuration alone
      // does not qualify.
      const bool in_both = in_ld && model.find_ld_of_drive_as_read(d.channel, d.target) >= 0;
      // A hot spare qualifies without belonging to a logical drive. A member qualifies unless it
      // has already failed or is being rebuilt.
      return disk && (d.state == DEV_HOT_SPARE || (in_both && !failed && d.state != DEV_REBUILD));
    }
    case EV_MULTI_COMMAND_A:
    case EV_MULTI_COMMAND_B:
      return disk && (failed || d.state == DEV_HOT_SPARE);
    case EV_MULTI_TAPE_REWIND:
    case EV_MULTI_TAPE_LOAD:
    case EV_MULTI_TAPE_ERASE:
      return d.type == DEV_TAPE;
    // An unknown group command applies to no drive, so run_multi_command ends with its message
    // that nothing qualifies instead of acting on the selection.
    default:
      return false;
  }
}

// Calls the window's handler directly instead of queueing, so the handler has finished with one
// drive before the caller sends the event for the next. p1 goes in through the event's
// constructor, p2 in its value, and the group command in message.message, where the handler can
// tell a group run from a single command.
void hand_to_main_window(MAIN_WINDOW_SERVICES& services, int type, int p1, int p2, int origin) {
  UI_EVENT event(type, p1);
  event.value = p2;
  event.message.message = static_cast<UINT>(origin);
  services.window().HandleEvent(event);
}

// These are the same codes as LD_POLICY_COMMANDS, but in a list of their own: a policy code added
// to that group does not reach this one, and run_multi_command would then send 1 in place of the
// code.
bool is_policy_command(int group) {
  return one_of(group, {EV_POLICY_WRITE_BACK, EV_POLICY_WRITE_THROUGH, EV_POLICY_READ_AHEAD, EV_POLICY_READ_NORMAL,
                        EV_POLICY_READ_ADAPTIVE, EV_POLICY_CACHE_DIRECT, EV_POLICY_CACHE_CACHED});
}

}  // namespace

int selected_array() {
  return NO_ARRAY;
}

// The limit follows the firmware kind that start-up stored for the current adapter, so it means
// something only after that probe has run.
int array_limit(MAIN_WINDOW_SERVICES& services) {
  return services.console_state().old_firmware() ? ARRAY_LIMIT_OLD_FIRMWARE : static_cast<int>(MAX_ARRAYS);
}

// ---- Selections ----

int has_drive_selection(MAIN_WINDOW_SERVICES& services) {
  // Cleared before the model is looked up, so that without an adapter the caller finds an empty
  // list and not the previous command's drives.
  services.selection.clear();
  ADAPTER_MODEL* model = services.adapter_model();
  if (!model) return 0;
  bool refused = false;
  for_selected_drives(*model, [&](int channel, int target) {
    // One drive in a reconstruction refuses the whole selection, so the walk stops at the first
    // one found.
    if (services.reconstruct_list().drive_in_reconstruction(channel, target)) {
      refused = true;
      return false;
    }
    const DEVICE_ENTRY* entry = working_entry(*model, channel, target);
    // The channel's own id appears in the tree next to the drives but is no drive, so it is left
    // out here.
    if (entry && entry->type != DEV_ADAPTER)
      services.selection.push_back({channel, target, entry->type, entry->state, 0});
    return true;
  });
  // The drives collected before the refused one are dropped before the message is shown, so
  // nothing that looks at the list while the box is up finds half a selection.
  if (refused) {
    services.selection.clear();
    services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_IN_RECONSTRUCTION);
    return -1;
  }
  return services.selection.empty() ? 0 : 1;
}

// Walks all channels and keeps one, so a channel number that does not exist gives an empty list.
// The shared work list is not touched, which lets a caller use this while a selection is held
// there.
std::vector<int> selected_channel_drives(MAIN_WINDOW_SERVICES& services, int channel) {
  std::vector<int> targets;
  const ADAPTER_MODEL* model = services.adapter_model();
  if (!model) return targets;
  for_selected_drives(*model, [&](int c, int target) {
    const DEVICE_ENTRY* entry = working_entry(*model, c, target);
    if (c == channel && entry && entry->type != DEV_ADAPTER) targets.push_back(target);
    return true;
  });
  return targets;
}

void filter_drive_selection(MAIN_WINDOW_SERVICES& services, int group) {
  ADAPTER_MODEL* model = services.adapter_model();
  // Marks are set here and not taken back, so a second filter narrows the first one's result; a
  // new collection starts again with excluded at 0. Without a model every entry is excluded.
  for (SELECTED_DRIVE& d : services.selection)
    if (!model || !drive_applies(*model, group, d)) d.excluded = 1;
}

// Reuses the drive record for logical drives: channel is 0, target holds the logical drive's
// number, type its RAID level and state its state. Code that reads the list must know which of the
// two collections filled it.
int has_ld_selection(MAIN_WINDOW_SERVICES& services) {
  services.selection.clear();
  ADAPTER_MODEL* model = services.adapter_model();
  TREE_LIST_BOX* tree = model ? model->logical_tree.get() : nullptr;
  if (!tree) return 0;
  // Logical-drive nodes exist in the logical view only: the physical view gives none.
  for (int32_t id : tree->selected_leaf_ids()) {
    const TREE_NODE* node = tree->find_node(id);
    // Node ids of logical drives start at LD_NODE_BASE, so the node LD_NODE_BASE + 3 is logical
    // drive 3. The kind and the range are both checked before the number is used as an index.
    const int32_t ld = id - LD_NODE_BASE;
    if (!node || node->kind() != NODE_KIND_LD || ld < 0 || static_cast<size_t>(ld) >= MAX_LDS) continue;
    const LD_RECORD& record = model->working.lds[static_cast<size_t>(ld)];
    services.selection.push_back({0, ld, record.raid_level, record.state, 0});
  }
  return services.selection.empty() ? 0 : 1;
}

std::vector<int> selected_logical_nodes(MAIN_WINDOW_SERVICES& services) {
  std::vector<int> lds;
  ADAPTER_MODEL* model = services.adapter_model();
  TREE_LIST_BOX* tree = model ? model->logical_tree.get() : nullptr;
  if (!tree) return lds;
  for (int32_t id : tree->selected_leaf_ids()) {
    const TREE_NODE* node = tree->find_node(id);
    const int32_t ld = id - LD_NODE_BASE;
    // A node that is no logical drive still takes its place as -1, so the result has one entry for
    // each selected node and a caller can see that something else was selected as well.
    lds.push_back(node && node->kind() == NODE_KIND_LD && ld >= 0 && static_cast<size_t>(ld) < MAX_LDS ? ld : -1);
  }
  return lds;
}

void filter_ld_selection(MAIN_WINDOW_SERVICES& services) {
  ADAPTER_MODEL* model = services.adapter_model();
  for (SELECTED_DRIVE& d : services.selection) {
    const LD_ICON* icon = model ? model->ld_icon(d.target) : nullptr;
    // Without an icon nothing is known of the running jobs, so the logical drive is excluded. The
    // check and the reconstruction count with any nonzero value, the initialisation only with
    // INIT_RUNNING.
    if (!icon || icon->check_running || icon->reconstruction_running || icon->init_running == INIT_RUNNING)
      d.excluded = 1;
  }
}

std::vector<SELECTED_DRIVE> kept_selection(const MAIN_WINDOW_SERVICES& services) {
  std::vector<SELECTED_DRIVE> kept;
  for (const SELECTED_DRIVE& d : services.selection)
    if (!d.excluded) kept.push_back(d);
  return kept;
}

void run_multi_command(MAIN_WINDOW_SERVICES& services, int group, int action, const std::string& text_arg,
                       int ld_flag) {
  // Read before the selection and the question, so the whole run uses one value.
  const int limit = array_limit(services);
  if (!ld_flag) {
    // A negative answer means the reason was already shown, so nothing more is said. 0, nothing
    // selected, goes on and ends at the message for an empty list below.
    if (has_drive_selection(services) < 0) return;
    filter_drive_selection(services, group);
  } else {
    // Its answer can be ignored: it has no refusal, and an empty list is caught below.
    has_ld_selection(services);
    filter_ld_selection(services);
  }
  // The handlers below may run nested events that collect again: they work on a copy.
  const std::vector<SELECTED_DRIVE> kept = kept_selection(services);
  if (kept.empty()) {
    services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0,
                                       ld_flag ? MESSAGE_NO_LD_QUALIFIES : MESSAGE_NO_DRIVE_QUALIFIES);
    return;
  }
  const std::string question = services.helpers().language().format(TEXT_CONFIRM_SELECTION, text_arg.c_str());
  // Any answer other than OK ends the command before the first event is sent; after OK there is no
  // further question here, and the drives follow one after another.
  if (services.helpers().message_box_text(nullptr, ICON_QUESTION, ANSWER_CANCEL, question.c_str()) != ANSWER_OK) return;
  if (ld_flag) {
    // A policy event carries the policy's own code in its second value, since the action alone
    // need not tell which policy was chosen; other commands carry 1.
    const int second = is_policy_command(group) ? group : 1;
    for (const SELECTED_DRIVE& d : kept) hand_to_main_window(services, action, d.target, second, group);
    return;
  }
  for (const SELECTED_DRIVE& d : kept) {
    // The hot spare's event uses both of its values, one for the drive and one for the array, so
    // channel and target are packed into one row number. Other actions send the two separately.
    const int row = d.channel * TARGETS_PER_CHANNEL + d.target;
    if (action != EV_DRIVE_HOT_SPARE) {
      hand_to_main_window(services, action, d.channel, d.target, group);
    } else if (kept.size() == 1) {
      const int array = selected_array();
      if (array != limit) hand_to_main_window(services, action, row, array, group);
    } else {
      hand_to_main_window(services, action, row, -1, group);
    }
  }
}

DRIVE_SELECTION selected_drives(MAIN_WINDOW_SERVICES& services, int state, int type) {
  DRIVE_SELECTION out;
  const ADAPTER_MODEL* model = services.adapter_model();
  if (!model) return out;
  for_selected_drives(*model, [&](int channel, int target) {
    const DEVICE_ENTRY* entry = working_entry(*model, channel, target);
    // Going on with true matters here: a drive that does not match must not end the walk.
    if (!entry || entry->state != state || entry->type != type) return true;
    // Checked before writing, so the 64th match fills the last slot and a 65th ends the walk with
    // count at 64. A caller cannot tell a full list from a cut one.
    if (static_cast<size_t>(out.count) == DRIVE_SELECTION_MAX) return false;
    out.channel[static_cast<size_t>(out.count)] = channel;
    out.target[static_cast<size_t>(out.count)] = target;
    ++out.count;
    return true;
  });
  return out;
}

int selected_drive_in_state(MAIN_WINDOW_SERVICES& services, int state, int type) {
  const ADAPTER_MODEL* model = services.adapter_model();
  if (!model) return 0;
  int found = 0;
  for_selected_drives(*model, [&](int channel, int target) {
    const DEVICE_ENTRY* entry = working_entry(*model, channel, target);
    // Assigned anew for each drive, and the walk ends at the first match; so the last value is 1
    // when a drive matched and 0 when the walk ran to its end.
    found = entry && entry->state == state && entry->type == type;
    return !found;
  });
  return found;
}

// ---- Files ----

int file_dialog(MAIN_WINDOW_SERVICES& services, int command, std::string& path) {
  UINT title = 0, filter = 0;
  // OFN_NOCHANGEDIR asks the dialog to leave the working folder alone: start-up sets it to the
  // program folder, and browsing elsewhere should not move it.
  DWORD flags = OFN_CREATEPROMPT | OFN_NOCHANGEDIR;
  bool save = false;
  switch (command) {
    case EV_SAVE_IMAGE:
      title = TEXT_TITLE_SAVE, filter = TEXT_FILTER_IMAGE, save = true;
      flags |= OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
      break;
    case EV_LOAD_IMAGE:
      title = TEXT_TITLE_LOAD, filter = TEXT_FILTER_IMAGE, flags |= OFN_FILEMUSTEXIST;
      break;
    case EV_FILE_DIALOG_ONLY:
      title = TEXT_TITLE_ANY, filter = TEXT_FILTER_ANY, flags |= OFN_FILEMUSTEXIST;
      break;
    default:
      // Another command shows no dialog and leaves the path untouched.
      return 0;
  }
  const LanguageLibrary& language = services.helpers().language();
  const std::string extension = language.text(TEXT_IMAGE_EXTENSION, DEFAULT_EXTENSION_MAX);
  const std::string title_text = language.text(title);
  // The filter text holds its name and pattern pairs separated by '|' and ends with one; the dialog takes them
  // separated by NULs, the string's own NUL closing the list.
  std::string filter_text = language.text(filter);
  std::replace(filter_text.begin(), filter_text.end(), FILTER_SEPARATOR, '\0');
  std::array<char, FILE_PATH_MAX> file{};  // no starting name: the dialog opens on the working folder
  // The request holds bare pointers to the filter, title, extension and file buffers, so those
  // locals have to stay alive and unchanged until the dialog returns.
  OPENFILENAMEA request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = services.window().screen_id;
  request.lpstrFilter = filter_text.c_str();
  request.nFilterIndex = 1;
  request.lpstrFile = file.data();
  request.nMaxFile = static_cast<DWORD>(file.size());
  request.lpstrTitle = title_text.c_str();
  request.Flags = flags;
  request.lpstrDefExt = extension.c_str();
  const BOOL chosen = save ? GetSaveFileNameA(&request) : GetOpenFileNameA(&request);
  // Copied up to the NUL, and only after a choice: when the user cancels, the caller's path keeps
  // its value.
  if (chosen) path.assign(file.data());
  return chosen;
}

IMAGE_FILE save_image_file(const std::filesystem::path& path, const ADAPTER_CONFIG& image) {
  const std::vector<uint8_t> bytes = config_bytes(image);
  std::string error;
  // The text passed is a view of bytes, not a copy, so bytes must live until the call returns. The
  // three results map to two kinds of failure: a file that was refused, and a write that did not
  // succeed.
  switch (win32::replace_chosen_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                     IMAGE_FILE_MODE, &error)) {
    case win32::ReplaceResult::replaced:
      return IMAGE_FILE::OK;
    case win32::ReplaceResult::refused:
      return IMAGE_FILE::CANNOT_OPEN;
    case win32::ReplaceResult::failed:
      break;
  }
  return IMAGE_FILE::CANNOT_WRITE;
}

IMAGE_FILE load_image_file(const std::filesystem::path& path, const ConfigLimits& limits, ADAPTER_CONFIG& image,
                           std::string* why) {
  // Opened without waiting (a pipe with no writer would block the open) and read only when a regular file: a pipe or
  // a device could keep the console waiting for good.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return IMAGE_FILE::CANNOT_OPEN;
  struct stat st {};
  // Asks about the open descriptor and not the path, so the file that is checked is the file that
  // is read, even if the name is changed in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return IMAGE_FILE::CANNOT_OPEN;
  }
  // One byte more than an image: a longer file shows itself without being read whole.
  std::vector<uint8_t> bytes(ADAPTER_CONFIG::kSize + 1);
  size_t got = 0;
  bool failed = false;
  // A read may return fewer bytes than asked for, so it is repeated until the buffer is full or
  // the file ends. An interrupted read is simply tried again.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    // 0 is the end of the file and a negative result an error; both leave the loop, and failed
    // tells them apart afterwards.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (failed) return IMAGE_FILE::CANNOT_OPEN;
  // The spare byte makes this one test catch both cases: a shorter file stops below kSize, and a
  // longer one, whatever its length, gives kSize + 1.
  if (got != ADAPTER_CONFIG::kSize) {
    if (why) *why = "the file is not " + std::to_string(ADAPTER_CONFIG::kSize) + " bytes long";
    return IMAGE_FILE::WRONG_SIZE;
  }
  bytes.resize(got);
  return load_config_image(bytes, limits, image, why) ? IMAGE_FILE::OK : IMAGE_FILE::INVALID;
}

// ---- RAID.LOG requests ----

bool queue_log_request(MAIN_WINDOW_SERVICES& services, int32_t kind, int pending, REQUEST_CALLBACK done,
                       REQUEST_CONTEXT* context) {
  // Kept so that a refused request can put back the value found here, which need not be zero if
  // another log request is pending.
  const int pending_before = services.pending_log_request;
  services.pending_log_request = pending;
  if (services.request_queue().queue_request(kind, 0, std::move(done), context) < 0) {
    // The context is freed here just when the queue refused it. After a success it is not touched
    // again, because the request may already have completed inside the call.
    delete context;
    services.pending_log_request = pending_before;
    return false;
  }
  services.helpers().set_log_changed(0);
  return true;
}

// ---- Menu rights ----

namespace {

// The read-modify-write items: a 40-LD adapter has them, and view-only access may not write them.
void enable_rmw_items(MAIN_WINDOW_SERVICES& services) {
  const CONSOLE_STATE& state = services.console_state();
  // Both items follow one condition, so enabling and disabling are offered or greyed together. It
  // is worked out from the state alone, whatever the caller asked for.
  const bool selectable = !state.old_firmware() && state.access_mode != ACCESS_VIEW_ONLY;
  services.enable_item("RMW_ENABLE", selectable);
  services.enable_item("RMW_DISABLE", selectable);
}

}  // namespace

void enable_full_access_items(MAIN_WINDOW_SERVICES& services, bool enable) {
  static constexpr const char* kItems[] = {"WIZARD_ITEM",     "SAVE_ITEM",    "LOAD_ITEM",    "CLEAR_ITEM",
                                           "UPDATE_FIRMWARE", "FLUSH_CACHE",  "REBUILD_RATE", "ALARM_CONTROL",
                                           "REBULD_OPT",      "FORMAT_OPT",   "TOOLS_OPT",    "INIT",
                                           "CONSISTENCY",     "CHANGE_CONFIG"};
  static constexpr const char* kToolButtons[] = {"BTN_CONFIG", "BTN_RESET", "BTN_RRATE"};
  // The other items whose commands view-only access refuses: greyed with the rest, so that no item offers what it
  // then refuses.
  static constexpr const char* kRefusedInViewOnly[] = {
      "EXPRESS_ITEM",      "CUSTOM_ITEM",        "FAIL_DRIVE",    "REBUILD_DRIVES_ITEM", "DEFECT_RESET_ITEM",
      "ENCLOSURE_ON_ITEM", "ENCLOSURE_OFF_ITEM", "WRITE_THROUGH", "READ_AHEAD",          "READ_NORMAL",
      "READ_ADAPTIVE",     "CACHE_DIRECT",       "CACHE_CACHED"};
  // The order below matters: the loops set all items to the wanted value first, and the lines
  // after them then take single items back. Moved ahead of the loops, those exceptions would be
  // overwritten.
  for (const char* name : kItems) services.enable_item(name, enable);
  for (const char* name : kToolButtons) services.enable_item(name, enable);
  for (const char* name : kRefusedInViewOnly) services.enable_item(name, enable);
  // Those that restricted mode greys as well (MAIN_WINDOW::set_restricted_mode) need both.
  for (const char* name : RESTRICTED_MODE_ITEMS) services.enable_item(name, enable && services.restricted_mode() == 0);
  services.enable_item("UPDATE_FIRMWARE", false);  // no firmware update from the console
  enable_rmw_items(services);
  UIW_WINDOW& window = services.window();
  window.HandleEvent(UI_EVENT(EV_REDISPLAY));
  // The redisplay goes to the parent of the first button, which redraws the bar as a whole; a
  // button that is not found or has no parent is passed over.
  if (UI_WINDOW_OBJECT* button = window.Find(kToolButtons[0]); button && button->parent)
    button->parent->HandleEvent(UI_EVENT(EV_REDISPLAY));  // the tool bar
  bool check_running = false;
  if (const ADAPTER_MODEL* model = services.adapter_model())
    for (int n = 0; n < model->ld_count(); ++n)
      check_running |= model->ld_icons[static_cast<size_t>(n)].check_running == 1;
  // Comes last and can only grey: with nothing running, the configuration commands stay as the
  // steps above left them.
  if (services.console_state().bgi_running() || check_running) services.enable_config_commands(false);
}

void set_adapter_menu_items(MAIN_WINDOW_SERVICES& services) {
  // The window is redrawn after each change, so the menu shows the new state without waiting for
  // another event.
  auto change = [&services](const char* name, bool selectable) {
    services.enable_item(name, selectable);
    services.window().HandleEvent(UI_EVENT(EV_REDISPLAY));
  };
  enable_rmw_items(services);
  change("ENCLOSURE_MANAGEMENT", false);
  const ADAPTER_MODEL* model = services.adapter_model();
  // Adapters of other vendors keep their alarm menus as they are. For this vendor both menus are
  // set either way, so switching from the model without an alarm to one with it brings them back.
  if (model && model->identity.subsystem_vendor_id == ALARMLESS_OEM_VENDOR_ID) {
    const bool alarm = model->identity.subsystem_id != ALARMLESS_SUBSYSTEM_ID;
    change("ALARM_MENU", alarm);
    change("SILENT_MENU", alarm);
  }
}

// ---- The adapter ----

int ld_bit_status(MAIN_WINDOW_SERVICES& services, int ld) {
  // Wider than the five bytes asked for, and zeroed, so bytes the adapter does not fill read as no
  // initialisation.
  std::array<uint8_t, 8> bitmap{};
  uint32_t length = 0;
  const CONSOLE_STATE& state = services.console_state();
  const uint32_t status = services.layer().router.route_call(
      {KestRCall::make_code(OP_EXTENDED_INFO, state.adapter()), INFO_BGI_BITMAP, 0, 0, BGINIT_BITMAP_SIZE}, length,
      bitmap);
  // The number is checked before it is used as an index or a shift, and a number out of range
  // gives the same answer as a failed query.
  if (status != KR_SUCCESS || ld < 0 || static_cast<size_t>(ld) >= MAX_LDS) return BGINIT_BIT_FAILED;
  // For example, logical drive 10 is bit 2 of byte 1, and logical drive 39, the last of 40, is bit
  // 7 of byte 4.
  return (bitmap[static_cast<size_t>(ld) / 8] >> (ld % 8)) & 1 ? BGINIT_BIT_SET : BGINIT_BIT_CLEAR;
}

}  // namespace kest::console
