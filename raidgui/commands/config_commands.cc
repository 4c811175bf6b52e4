/*
 * Carries out the main window's commands on the configuration, the adapter and its channels. The
 * entry point at the end offers an event to one case function after another; each answers the
 * event's type if it owns the code and nullopt if not, and what is left goes to the view commands.
 * The cases share the model's two images, the working copy and the one as read from the adapter,
 * and the flags wizard_started, configuration_changed and pending_log_request in the services.
 * Longer jobs are chained by posting a further event, and adapter requests are either waited for
 * or queued with a context on the heap.
 */
#include "raidgui/commands/config_commands.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "raidgui/adapter/request_layer.h"
#include "raidgui/adapter/request_queue.h"
#include "raidgui/commands/view_commands.h"
#include "raidgui/shell/adapter_model.h"
#include "raidgui/shell/command_helpers.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/console_helpers.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/main_views.h"
#include "raidgui/shell/main_window_parts.h"
#include "raidgui/windows/config_report.h"
#include "raidgui/wizard/config_wizard.h"

namespace kest::console {
namespace {

// Messages (message N shows text N + 1) and texts of these cases.
constexpr int MSG_ARRAY_LIMIT = 3, MSG_LD_LIMIT = 4, MSG_EXPRESS_RELOAD = 11, MSG_NO_CONFIGURATION = 12,
              MSG_NO_ARRAY_TO_SAVE = 28, MSG_LOAD_CONFIRM = 37, MSG_OPERATION_RUNNING = 45, MSG_INITIALISE = 79,
              MSG_NO_READY_DISK = 128;
// Text numbers as they stand, handed straight to text(); the message numbers above are one lower
// than their text, so message 37 shows text 38.
constexpr UINT TEXT_FILE_UNREADABLE = 225, TEXT_FILE_NOT_IMAGE = 226, TEXT_FILE_UNWRITABLE = 238;
constexpr UINT TEXT_ALARM_ON_ITEM = 181, TEXT_ALARM_OFF_ITEM = 182;
// Stages of apply_array_table: the first runs ahead of a write or an image save, the second once
// the write is done or when none follows.
constexpr int APPLY_BEFORE_WRITE = 0, APPLY_AFTER_WRITE = 3;
constexpr int MAX_LDS_OLD = 8, MAX_ARRAYS_OLD = 8;

ADAPTER_MODEL* model_of(MAIN_WINDOW_SERVICES& s) {
  return s.adapter_model();
}

// Callers refuse when the count is >= this limit, so old firmware with 8 logical drives gets no
// ninth.
int max_lds(MAIN_WINDOW_SERVICES& s) {
  return s.layer().state.old_firmware() ? MAX_LDS_OLD : static_cast<int>(MAX_LDS);
}
int max_arrays(MAIN_WINDOW_SERVICES& s) {
  return s.layer().state.old_firmware() ? MAX_ARRAYS_OLD : static_cast<int>(MAX_ARRAYS);
}

void box(MAIN_WINDOW_SERVICES& s, int icon, int m1, int m2 = -1) {
  s.helpers().message_box_ids(nullptr, icon, 0, m1, m2);
}

// The wizard's and the whole-configuration commands refuse while a log job is awaited or an operation runs.
bool refused_while_busy(MAIN_WINDOW_SERVICES& s, int mode) {
  // `mode` selects which running operations count: the wizard cases ask for any, clearing and
  // rescanning only for OPERATION_WATCHDOG. A true result means that the user has been told, so
  // the caller just ends its case.
  if (s.pending_log_request == PENDING_NONE && !s.operation_running(mode)) return false;
  box(s, ICON_INFORMATION, MSG_OPERATION_RUNNING);
  return true;
}

// Judges the working copy, so a case that rescans has to ask after the rescan, not before.
bool ready_disk(MAIN_WINDOW_SERVICES& s, const ADAPTER_MODEL& m) {
  return has_ready_disk(m.working, s.layer().state.channels());
}

// One wizard at a time: each works on its own copy of the configuration, so a second one would finish on a copy that
// the first one's write has made stale. An opening command while one is open brings that one to the front instead,
// before any question, read or change of `wizard_started`.
bool front_open_wizard(MAIN_WINDOW_SERVICES& s) {
  BUSY_WINDOW_MANAGER& manager = s.window_manager();
  for (auto* w = manager.front(); w; w = static_cast<UIW_WINDOW*>(w->Next())) {
    if (auto* wizard = dynamic_cast<CONFIG_WIZARD*>(w)) {
      // Adding a window the manager already holds raises it and makes no second entry.
      manager.AddWindow(wizard);
      return true;
    }
  }
  return false;
}

void open_wizard(MAIN_WINDOW_SERVICES& s, int start_mode, bool busy) {
  // The busy display spans the construction alone and is off again before the window goes up.
  if (busy) busy_on(&s.event_queue(), &s.window_manager());
  auto* wizard = new CONFIG_WIZARD(s, start_mode);
  if (busy) busy_off(&s.event_queue(), &s.window_manager());
  s.window_manager().AddWindow(wizard);
}

void refresh_views(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m) {
  // Without window parts there is nothing to draw and the model alone carries the change.
  if (MAIN_WINDOW_PARTS* p = s.parts()) {
    p->refresh_ld_views(s, m);
    p->rebuild_channel_trees(s, m);
  }
}

// The event goes behind those already waiting, so the calling case runs to its end before the
// posted one starts.
void post(MAIN_WINDOW_SERVICES& s, EVENT_TYPE type, int raw_code = 0, int value = 0) {
  UI_EVENT e(type, raw_code);
  e.value = value;
  s.event_queue().PutEvent(e, Q_END);
}

// Initialises logical drives first .. last - 1, each without asking again, when the user agrees.
void offer_initialisation(MAIN_WINDOW_SERVICES& s, int first, int last) {
  // Equal counts mean that the write added nothing, and a lower one that drives went away; neither
  // leaves a drive to ask about.
  if (first >= last) return;
  if (s.helpers().message_box_ids(nullptr, ICON_QUESTION, ANSWER_CANCEL, MSG_INITIALISE) != ANSWER_OK) return;
  initialise_new_lds(s, first, 1);
}

// Waits for the request, which is why a context on the caller's stack will do. The status is set
// to pending before the request goes out, so an earlier result cannot pass for this one. Callers
// take anything but 0 as failure.
int submit(MAIN_WINDOW_SERVICES& s, int32_t kind, int32_t param, REQUEST_CONTEXT& context) {
  context.owner = &s.window();
  context.third = &s.layer().queue;
  context.status = REQUEST_PENDING;
  return submit_and_wait(&context, kind, s.layer().queue, param, store_status);
}

// ---- the wizard ----

std::optional<EVENT_TYPE> wizard_case(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m, const UI_EVENT& e) {
  // Other events must leave before front_open_wizard, or any event at all would raise an open
  // wizard. A new opening case has to be entered here as well as in the switch, otherwise it is
  // never reached.
  constexpr EVENT_TYPE kOpening[] = {EV_WIZARD_CUSTOM, EV_WIZARD_AFTER_RESCAN, EV_WIZARD_MODE1_MENU, EV_WIZARD_MODE1,
                                     EV_NO_CONFIGURATION};
  if (std::find(std::begin(kOpening), std::end(kOpening), e.type) == std::end(kOpening)) return std::nullopt;
  if (front_open_wizard(s)) return e.type;
  switch (e.type) {
    case EV_WIZARD_CUSTOM: {
      if (refused_while_busy(s, OPERATION_ANY)) break;
      if (m.ld_count() >= max_lds(s)) {
        box(s, ICON_EXCLAMATION, MSG_LD_LIMIT);
        break;
      }
      s.wizard_started = 1;
      if (m.array_count() >= max_arrays(s)) {
        box(s, ICON_INFORMATION, MSG_ARRAY_LIMIT);
        break;
      }
      ARRAY_SPACE_TABLE space{};
      // A ready disk is not essential here: free space in an existing array is enough for another
      // logical drive. The space table is worked out only when no ready disk is found.
      if (!ready_disk(s, m) && array_free_table(m.working, m.saved_table, space) == 0) {
        box(s, ICON_INFORMATION, MSG_NO_READY_DISK);
        break;
      }
      open_wizard(s, START_NEW, false);
      break;
    }
    case EV_WIZARD_AFTER_RESCAN:
      if (refused_while_busy(s, OPERATION_ANY)) break;
      if (s.helpers().message_box_ids(nullptr, ICON_QUESTION, ANSWER_CANCEL, MSG_EXPRESS_RELOAD) != ANSWER_OK) break;
      s.rescan_adapter(RESCAN_FULL);
      // Tested after the full rescan, so the count is the adapter's present one and not what the
      // console knew before.
      if (m.ld_count() >= max_lds(s)) {
        box(s, ICON_EXCLAMATION, MSG_LD_LIMIT);
        break;
      }
      s.wizard_started = 1;
      if (ready_disk(s, m))
        open_wizard(s, START_EXPRESS, false);
      else
        box(s, ICON_INFORMATION, MSG_NO_READY_DISK);
      break;
    case EV_WIZARD_MODE1_MENU:
      if (refused_while_busy(s, OPERATION_ANY)) break;
      // The event is only queued, so wizard_started is already 1 when EV_WIZARD_MODE1 is handled.
      post(s, EV_WIZARD_MODE1);
      s.wizard_started = 1;
      break;
    case EV_WIZARD_MODE1:
      if (m.array_count() >= max_arrays(s)) {
        box(s, ICON_INFORMATION, MSG_ARRAY_LIMIT);
        break;
      }
      s.rescan_adapter(RESCAN_FULL);
      if (ready_disk(s, m))
        open_wizard(s, START_CUSTOM, true);
      else
        box(s, ICON_INFORMATION, MSG_NO_READY_DISK);
      break;
    case EV_NO_CONFIGURATION:
      // Nothing is asked when the model needs no first configuration, or with view-only access,
      // where a wizard that ends in a write has no place.
      if (!m.needs_first_configuration() || s.layer().state.access_mode == ACCESS_VIEW_ONLY) break;
      s.wizard_started = 1;
      if (!confirm_screen(s.event_queue(), s.window_manager(), "WIZARD_OPTION")) break;
      if (ready_disk(s, m))
        open_wizard(s, START_NEW, false);
      else
        box(s, ICON_INFORMATION, MSG_NO_READY_DISK);
      break;
    // Not reached as long as kOpening and the cases above list the same codes.
    default:
      return std::nullopt;
  }
  return e.type;
}

// ---- applying the result ----

// The image a write sends carries the logical drives and the entries of their members and of the hot spares. A hot
// spare the wizard gave back is neither: its entry is brought over too, or the write would make it a spare again and
// the release, handed over together with new logical drives, would be lost.
void carry_released_spares(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m) {
  // A row is channel * TARGETS_PER_CHANNEL + target; the cap keeps the index inside the device
  // table whatever the channel count.
  const int rows = std::min(s.layer().state.channels() * TARGETS_PER_CHANNEL, static_cast<int>(DEVICE_ROWS));
  for (size_t row = 0; row < static_cast<size_t>(rows); ++row) {
    const DEVICE_ENTRY& now = m.working.devices[row];
    // Only the change from spare to ready is copied. With 16 targets to a channel, drive 1:3 given
    // back is row 19. The comparison needs as_read as it was before the write.
    if (now.type == DEV_DISK && now.state == DEV_READY && m.as_read.devices[row].state == DEV_HOT_SPARE)
      m.as_read.devices[row] = now;
  }
}

// Writes the working configuration after the wizard (or again) and offers the initialisation of the logical drives
// the write added.
void write_and_initialise(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m, bool from_wizard) {
  // Both counts are taken before the write, while as_read still describes the adapter: with 2
  // logical drives there and 4 in the working copy, numbers 2 and 3 are the new ones.
  const int first_new = m.as_read.ld_count;
  const int count = m.ld_count();
  m.apply_array_table(APPLY_BEFORE_WRITE);
  carry_released_spares(s, m);
  // After a refused write the model is read afresh, no initialisation is offered, and
  // wizard_started and configuration_changed stay set, so the change still counts as unwritten.
  if (write_configuration(s, from_wizard) != 0) {
    s.rescan_adapter(RESCAN_FULL);
    return;
  }
  s.configuration_changed = 0;
  if (from_wizard) {
    if (MAIN_WINDOW_PARTS* p = s.parts()) p->rebuild_channel_trees(s, m);
    s.wizard_started = 0;
    // The last logical drive is number count - 1; the test keeps an empty configuration from
    // asking for icon -1.
    if (count > 0)
      if (LD_ICON* icon = m.ld_icon(count - 1)) icon->init_running = INIT_MARKED;
    s.rescan_adapter(RESCAN_KEEP_SIZES);
  } else {
    refresh_views(s, m);
  }
  // Comes after the write because a new logical drive has to exist on the adapter before it can be
  // initialised.
  offer_initialisation(s, first_new, count);
  if (from_wizard) {
    // The views draw from the model, so the table is applied first and they are refreshed a second
    // time.
    m.apply_array_table(APPLY_AFTER_WRITE);
    refresh_views(s, m);
  }
}

std::optional<EVENT_TYPE> result_case(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m, const UI_EVENT& e) {
  switch (e.type) {
    case EV_WIZARD_FINISHED:
      // A raw code other than Cancel or OK changes nothing, yet the event still counts as handled.
      if (e.rawCode == ANSWER_CANCEL) {
        s.wizard_started = 0;
      } else if (e.rawCode == ANSWER_OK) {
        // With the flag clear no write is due, and the result only goes into the array table and
        // the views.
        if (s.wizard_started) {
          post(s, EV_WRITE_CONFIG);
        } else {
          m.apply_array_table(APPLY_AFTER_WRITE);
          refresh_views(s, m);
        }
      }
      break;
    case EV_WRITE_CONFIG:
      if (m.array_count() == 0)
        box(s, ICON_EXCLAMATION, MSG_NO_CONFIGURATION);
      else
        post(s, EV_APPLY_CONFIG, 0);
      break;
    case EV_APPLY_CONFIG:
      // Arrays that carry no logical drive go first, so that neither the views nor the write
      // include them.
      m.drop_arrays_without_ld();
      if (MAIN_WINDOW_PARTS* p = s.parts()) p->refresh_ld_views(s, m);
      // Set ahead of the write and cleared only when it succeeds, so a refused write leaves the
      // mark standing.
      s.configuration_changed = 1;
      if (!s.wizard_started) {
        m.apply_array_table(APPLY_AFTER_WRITE);
        refresh_views(s, m);
        break;
      }
      write_and_initialise(s, m, true);
      break;
    case EV_WRITE_AGAIN:
      // Passing false leaves wizard_started alone and skips the rescan and the closing table pass
      // that follow a wizard's write.
      write_and_initialise(s, m, false);
      break;
    case EV_SPARES_CHANGED: {
      const int rows = s.layer().state.channels() * TARGETS_PER_CHANNEL;
      for (int row = 0; row < rows && row < static_cast<int>(DEVICE_ROWS); ++row) {
        const DEVICE_ENTRY& now = m.working.devices[static_cast<size_t>(row)];
        const DEVICE_ENTRY& then = m.as_read.devices[static_cast<size_t>(row)];
        if (now.type != DEV_DISK) continue;
        int32_t kind = 0;
        REQUEST_CALLBACK done;
        // Working copy and as_read are compared drive by drive. A disk that became a spare and a
        // spare that became ready each produce one request; any other pair of states skips the
        // row.
        if (now.state == DEV_HOT_SPARE && then.state != DEV_HOT_SPARE) {
          kind = RQ_HOT_SPARE;
          done = s.layer().callbacks.on_hot_spare_made;
        } else if (now.state == DEV_READY && then.state == DEV_HOT_SPARE) {
          kind = RQ_DRIVE_FAILED;
          done = s.layer().callbacks.on_fail_drive_done;
        } else {
          continue;
        }
        // On the heap, because the request completes after this case has returned.
        auto* context = new_chain_context();
        context->owner = &s.window();
        context->third = &s.layer().queue;
        context->word5 = m.drive_icon(row / TARGETS_PER_CHANNEL, row % TARGETS_PER_CHANNEL);
        // An empty callback would leave nobody to release the context, so free_context steps in.
        if (!done) done = free_context;
        // A negative answer means the request was not queued and its callback will not run, so the
        // context is deleted here.
        if (s.layer().queue.queue_request(kind, row, done, context, static_cast<int32_t>(now.capacity), 0) < 0)
          delete context;
      }
      // Posted behind the queued requests, so the model is read again instead of being patched
      // here.
      post(s, EV_RESCAN);
      break;
    }
    default:
      return std::nullopt;
  }
  return e.type;
}

// ---- the whole configuration ----

void plain_box(MAIN_WINDOW_SERVICES& s, UINT text, UINT icon) {
  s.helpers().show_box(s.helpers().text(text).c_str(), "", MB_OK | icon);
}

std::optional<EVENT_TYPE> whole_case(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m, const UI_EVENT& e) {
  switch (e.type) {
    case EV_CLEAR_CONFIG: {
      if (refused_while_busy(s, OPERATION_WATCHDOG)) break;
      // Only OK goes on: closing either screen, or asking it for help, must not clear the adapter.
      if (!confirm_screen(s.event_queue(), s.window_manager(), "RESET_CONFIRM_WINDOW")) break;
      if (!confirm_screen(s.event_queue(), s.window_manager(), "RESET_CONFIRM2_WINDOW")) break;
      clear_configuration(s);
      break;
    }
    case EV_SAVE_IMAGE: {
      if (!m.has_arrays()) {
        box(s, ICON_INFORMATION, MSG_NO_ARRAY_TO_SAVE);
        break;
      }
      std::string path;
      if (!file_dialog(s, EV_SAVE_IMAGE, path)) break;
      // The file is made from as_read, so the working array table has to be applied to it first.
      m.apply_array_table(APPLY_BEFORE_WRITE);
      if (save_image_file(path, m.as_read) != IMAGE_FILE::OK) plain_box(s, TEXT_FILE_UNWRITABLE, MB_OK);
      break;
    }
    case EV_LOAD_IMAGE: {
      if (s.helpers().message_box_ids(nullptr, ICON_QUESTION, ANSWER_CANCEL, MSG_LOAD_CONFIRM) != ANSWER_OK) break;
      if (!confirm_screen(s.event_queue(), s.window_manager(), "RESET_CONFIRM2_WINDOW")) break;
      std::string path;
      if (!file_dialog(s, EV_LOAD_IMAGE, path)) break;
      // Nothing reaches the adapter unless the file is exactly one image that passes validation.
      ADAPTER_CONFIG image = m.working;
      // The limits come from this adapter's kind and channel count, so an image that exceeds them
      // is refused. Reading fills a local copy, and a failure leaves the model as it was.
      const IMAGE_FILE read = load_image_file(path, limits_for(m.kind(), s.layer().state.channels()), image);
      if (read != IMAGE_FILE::OK) {
        plain_box(s, read == IMAGE_FILE::CANNOT_OPEN ? TEXT_FILE_UNREADABLE : TEXT_FILE_NOT_IMAGE, MB_ICONINFORMATION);
        break;
      }
      if (image.ld_count != 0) m.working = image;
      // Both images are made equal before the write, so that what is sent is the loaded
      // configuration and not the one last read.
      m.as_read = m.working;
      if (write_configuration(s, false) == 0) s.configuration_changed = 0;
      // Runs after success and failure alike, so the console ends up showing what the adapter
      // really holds.
      s.rescan_adapter(RESCAN_FULL);
      break;
    }
    case EV_RESCAN:
      if (refused_while_busy(s, OPERATION_WATCHDOG)) break;
      s.rescan_adapter(RESCAN_FULL);
      break;
    case EV_SHOW_REPORT:
    case EV_PRINT_REPORT: {
      s.hide_prompt_help();
      if (m.ld_count() == 0) {
        box(s, ICON_INFORMATION, MSG_NO_CONFIGURATION);
        break;
      }
      REPORT_SOURCE source;
      source.working = &m.working;
      source.adapter_name = m.adapter_name.c_str();
      // A named local, because the report source keeps only a pointer into the string and must
      // find it intact until the report is made.
      const std::string server = s.server_name();
      source.server_name = server.c_str();
      source.helpers = &s.helpers();
      if (e.type == EV_SHOW_REPORT)
        show_config_report(source, s.event_queue(), s.window_manager());
      else
        print_config_report(source, s.window().screen_id);
      break;
    }
    default:
      return std::nullopt;
  }
  return e.type;
}

// ---- adapter, channels, the rest ----

void queue_simple(MAIN_WINDOW_SERVICES& s, int32_t kind, int32_t param, size_t data_bytes = 0, uint8_t first = 0) {
  // For requests whose outcome nobody looks at: free_context releases the context on completion,
  // and a request that was not queued has it deleted here. With data_bytes 0 no data is attached
  // and `first` is ignored.
  auto* context = new_chain_context();
  if (data_bytes) context->own_bytes(data_bytes)[0] = first;
  context->owner = &s.window();
  context->third = &s.layer().queue;
  if (s.layer().queue.queue_request(kind, param, free_context, context) < 0) delete context;
}

std::optional<EVENT_TYPE> adapter_case(MAIN_WINDOW_SERVICES& s, const UI_EVENT& e) {
  switch (e.type) {
    case EV_FLUSH_CACHE: {
      // While the flush is awaited this mark makes refused_while_busy turn away the wizard and
      // whole-configuration commands. It is taken back after a failure too, or they would stay
      // refused.
      s.pending_log_request = PENDING_CACHE_FLUSH;
      REQUEST_CONTEXT context;
      if (submit(s, RQ_FLUSH_CACHE, 0, context) != 0) post(s, EV_ALERT_FLUSH_FAILED);
      s.pending_log_request = PENDING_NONE;
      break;
    }
    case EV_ALARM_STATE:
      // Turned over first, since label and request both follow the new value: from 0 it becomes 1,
      // the item shows text 182 and RQ_ALARM_SET_0 is queued. Without the menu item the request
      // still goes out.
      s.alarm_state = s.alarm_state ? 0 : 1;
      if (UI_WINDOW_OBJECT* item = s.window().Find("ALARM_MENU")) {
        const std::string label = s.helpers().text(s.alarm_state ? TEXT_ALARM_OFF_ITEM : TEXT_ALARM_ON_ITEM);
        item->Request(REQ_SET_TEXT, const_cast<char*>(label.c_str()));
      }
      queue_simple(s, s.alarm_state ? RQ_ALARM_SET_0 : RQ_ALARM_SET_1, s.layer().state.current_adapter);
      break;
    case EV_SILENCE_ALARM:
      queue_simple(s, RQ_ALARM_SILENCE, 0);
      break;
    case EV_CHANNEL_OFF:
    case EV_CHANNEL_ON: {
      char caption[32];
      // The channel as its pane and popup name it (the raw code is the adapter's channel index, counted from 0).
      std::snprintf(caption, sizeof caption, "Channel %d ", e.rawCode + 1);
      // Taking a channel away stops every drive on it: asked as an alarm, Cancel the default.
      const char* word = e.type == EV_CHANNEL_OFF ? "Deactivate" : "Activate";
      if (s.helpers().alarm_confirm(word, caption) != ANSWER_OK) break;
      queue_simple(s, e.type == EV_CHANNEL_OFF ? RQ_CHANNEL_OFF : RQ_CHANNEL_ON, e.rawCode);
      break;
    }
    case EV_CHANNEL_MODE_2:
    case EV_CHANNEL_MODE_3:
    case EV_CHANNEL_MODE_0: {
      const uint8_t mode = e.type == EV_CHANNEL_MODE_2 ? 2 : e.type == EV_CHANNEL_MODE_3 ? 3 : 0;
      // The channel travels as the request's parameter and the mode as the first of four data
      // bytes.
      queue_simple(s, RQ_CHANNEL_MODE, e.rawCode, 4, mode);
      break;
    }
    case EV_ENCLOSURE_ON:
    case EV_ENCLOSURE_OFF:
      // The raw code is the channel and the value the target, joined into a device row: with 16
      // targets, channel 1 and target 6 give 22.
      queue_simple(s, e.type == EV_ENCLOSURE_ON ? RQ_ENCLOSURE_ON : RQ_ENCLOSURE_OFF,
                   e.rawCode * TARGETS_PER_CHANNEL + e.value);
      break;
    // Answered without any action, so that the code is not passed on to the view commands.
    case EV_ENCLOSURE_NO_EFFECT:
      break;
    case EV_HELP_CONTENTS:
    case EV_HELP_CONTENTS_MENU:
      WinHelpA(s.window_manager().screen_id, CONSOLE_HELP_FILE, HELP_CONTENTS, 0);
      break;
    case EV_FILE_DIALOG_ONLY: {
      s.hide_prompt_help();
      std::string unused;  // the dialog alone: its answer is not used
      file_dialog(s, EV_FILE_DIALOG_ONLY, unused);
      break;
    }
    case EV_EXIT_COMMAND:
      // Only queued, so this command has returned before the close is handled.
      s.event_queue().PutEvent(UI_EVENT(EV_CLOSE), Q_END);
      break;
    default:
      return std::nullopt;
  }
  return e.type;
}

}  // namespace

std::optional<EVENT_TYPE> config_commands(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event) {
  // Tested once here, so the case functions can take the model by reference. Without one the
  // adapter cases are passed over as well, even though they take no model.
  ADAPTER_MODEL* m = model_of(services);
  if (!m) return view_commands(services, event);  // the server switch runs without a model
  // The test is whether an answer exists, not what it is; the first function that owns the code
  // ends the search.
  if (auto r = wizard_case(services, *m, event)) return r;
  if (auto r = result_case(services, *m, event)) return r;
  if (auto r = whole_case(services, *m, event)) return r;
  if (auto r = adapter_case(services, event)) return r;
  return view_commands(services, event);
}

}  // namespace kest::console
