/*
 * Handles main-window events for the selected adapter, the views and options, the log and the
 * change of server. view_commands takes a server switch first, because that works without an
 * adapter model; other events need the model and go to adapter_case, then to view_case. A returned
 * event type means the event was consumed, even if its handler refused or failed, while nullopt
 * leaves it to the caller. Handlers share state through the services object, where flags such as
 * rate_window_open and performance_monitoring carry a command from one event to the next. Adapter
 * requests are mostly waited for with a context on the stack, but the log read is queued with a
 * context on the heap.
 */
#include "raidgui/commands/view_commands.h"

#include <array>
#include <memory>
#include <string>
#include <utility>

#include "protocol/opcodes.h"
#include "raidgui/adapter/config_formats.h"
#include "raidgui/adapter/request_layer.h"
#include "raidgui/adapter/request_queue.h"
#include "raidgui/shell/adapter_model.h"
#include "raidgui/shell/command_helpers.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/console_helpers.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/dispatcher.h"
#include "raidgui/shell/logical_tree.h"
#include "raidgui/shell/main_views.h"
#include "raidgui/shell/main_window_parts.h"
#include "raidgui/shell/popup_menus.h"
#include "raidgui/shell/user_functions.h"
#include "raidgui/windows/config_report.h"
#include "raidgui/windows/enclosure_view.h"
#include "raidgui/windows/perf_graph.h"
#include "raidgui/windows/performance_monitor.h"
#include "raidgui/windows/property_dialogs.h"
#include "raidgui/windows/rate_and_about.h"

namespace kest::console {
namespace {

// Messages (message N shows text N + 1) and texts of these cases.
constexpr int MSG_REQUEST_FAILED = 14, MSG_REQUEST_FAILED_HINT = 15, MSG_NO_LD_TO_MONITOR = 62,
              MSG_LDS_NOT_WRITTEN = 68, MSG_ENCLOSURE_PASSED = 93, MSG_ENCLOSURE_FAILED = 94,
              MSG_DRIVE_CONFIG_UNREADABLE = 107, MSG_RMW_NEEDS_EMPTY_ADAPTER = 819;
constexpr UINT TEXT_ENCLOSURE_RESULT_FIRST = 98;  // 98-100: one line per result byte
constexpr UINT TEXT_NO_LD_STATUS = 127, TEXT_DEVICE_COUNT = 170, TEXT_LD_COUNT = 171;
constexpr UINT TEXT_SPEAKER_ON = 179, TEXT_SPEAKER_OFF = 180, TEXT_BALLOON_ON = 183, TEXT_BALLOON_OFF = 184;
constexpr UINT TEXT_PERFORMANCE_STOPPED = 185, TEXT_PERFORMANCE_STARTED = 186;
constexpr UINT TEXT_DRIVE_CONFIG_TITLE = 228, TEXT_DRIVE_CONFIG_CAPTION = 229;
constexpr UINT TEXT_PERFORMANCE_TITLE = 742;
constexpr int ENCLOSURE_RESULT_BYTES = 3;
constexpr int32_t STATUS_ENCLOSURE_PASSED = 0, STATUS_ENCLOSURE_RESULTS = 2;
constexpr size_t ENCLOSURE_DATA_BYTES = 4, RATE_DATA_BYTES = 4, LOG_READ_BYTES = 8001;
constexpr int32_t STATUS_NOT_RUN = 100;  // preset: a request that never ran is a failure
constexpr int RATE_NONE = 0, RATE_FULL = 100;
constexpr uint32_t RMW_ON = 1, RMW_OFF = 0;
constexpr const char* RECONSTRUCTION_BOX_TEXT = "reconst details";
constexpr const char* RECONSTRUCTION_BOX_CAPTION = "msg box";
constexpr const char* RMW_LOG_LINE = "Read Modify Write is %s in Adapter %d";

void box(MAIN_WINDOW_SERVICES& s, int icon, int m1, int m2 = -1) {
  s.helpers().message_box_ids(nullptr, icon, 0, m1, m2);
}

// A name that the window does not hold is ignored. The label is a local string, so the pointer
// handed to Request is valid only during that call.
void set_item_text(MAIN_WINDOW_SERVICES& s, const char* name, UINT text) {
  if (UI_WINDOW_OBJECT* item = s.window().Find(name)) {
    const std::string label = s.helpers().text(text);
    item->Request(REQ_SET_TEXT, const_cast<char*>(label.c_str()));
  }
}

void stored_bitmap(MAIN_WINDOW_SERVICES& s, const char* control, const char* picture) {
  if (UI_WINDOW_OBJECT* object = s.window().Find(control)) set_stored_bitmap(object, picture, true);
}

// Returns the same context so that own_bytes can be chained onto the call.
REQUEST_CONTEXT& owned_by_main(MAIN_WINDOW_SERVICES& s, REQUEST_CONTEXT& context) {
  context.owner = &s.window();
  context.third = &s.layer().queue;
  return context;
}

// ---- the adapter ----

void enclosure_status(MAIN_WINDOW_SERVICES& s, int row) {
  // The caller has already folded channel and target into row, as channel * TARGETS_PER_CHANNEL +
  // target.
  REQUEST_CONTEXT context;
  owned_by_main(s, context).own_bytes(ENCLOSURE_DATA_BYTES);
  // Both pokes: the wait must not hang on an event queue that holds no request pump.
  const int32_t status = modal_request_wait(s, context, RQ_ENCLOSURE_SELF_TEST, row, store_status, WAIT_POKE::BOTH);
  if (status == STATUS_ENCLOSURE_PASSED) {
    box(s, ICON_INFORMATION, MSG_ENCLOSURE_PASSED);
  } else if (status == STATUS_ENCLOSURE_RESULTS) {
    // Byte 0 is formatted with text 98, byte 1 with 99 and byte 2 with 100; the fourth byte of the
    // buffer is not shown. The array keeps the three strings alive while the box reads their c_str
    // pointers.
    std::array<std::string, ENCLOSURE_RESULT_BYTES> lines;
    for (int i = 0; i < ENCLOSURE_RESULT_BYTES; ++i)
      lines[static_cast<size_t>(i)] = s.helpers().language().format(
          TEXT_ENCLOSURE_RESULT_FIRST + static_cast<UINT>(i), static_cast<int>(context.data[static_cast<size_t>(i)]));
    s.helpers().message_box_text(nullptr, ICON_INFORMATION, 0, lines[0].c_str(), lines[1].c_str(), lines[2].c_str());
  } else {
    box(s, ICON_STOP, MSG_ENCLOSURE_FAILED);
  }
}

void drive_stored_config(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m, int channel, int target) {
  const std::string title = s.helpers().text(TEXT_DRIVE_CONFIG_TITLE);
  const std::string caption = s.helpers().language().format(TEXT_DRIVE_CONFIG_CAPTION, channel, target);
  // The drive's configuration gets a buffer of its own, so reading it leaves m.working untouched;
  // the report receives both.
  auto stored = std::make_unique<ADAPTER_CONFIG>();
  REQUEST_CONTEXT context;
  context.set_data(*stored);
  context.status = STATUS_NOT_RUN;
  // Channel 2, target 3 is requested as row 2 * TARGETS_PER_CHANNEL + 3. Any nonzero result,
  // including the preset one, ends here before the report sees an unfilled buffer.
  if (submit_and_wait(&context, RQ_DISK_CONFIG, s.layer().queue, channel * TARGETS_PER_CHANNEL + target,
                      store_status) != 0) {
    box(s, ICON_INFORMATION, MSG_DRIVE_CONFIG_UNREADABLE);
    return;
  }
  REPORT_SOURCE source;
  source.working = &m.working;
  source.adapter_name = m.adapter_name.c_str();
  // source keeps a bare pointer to the name, so the string needs a local that lives through the
  // report call.
  const std::string server = s.server_name();
  source.server_name = server.c_str();
  source.helpers = &s.helpers();
  show_config_report(source, s.event_queue(), s.window_manager(), stored.get(), title.c_str(), caption.c_str());
}

// The test for logical drives comes first, so with any in the working configuration the user gets
// the message even when the wanted setting is already active. A setting that matches rmw_state
// sends no request.
void read_modify_write(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m, uint32_t wanted) {
  if (m.working.ld_count != 0) {
    box(s, ICON_INFORMATION, MSG_RMW_NEEDS_EMPTY_ADAPTER);
    return;
  }
  if (m.rmw_state == wanted) return;
  std::array<uint8_t, 1> data{static_cast<uint8_t>(wanted)};
  uint32_t length = static_cast<uint32_t>(data.size());
  const int adapter = s.console_state().adapter();
  // The adapter number travels inside the call code, and the single data byte carries the new
  // setting, 1 for on and 0 for off.
  const uint32_t status = s.layer().router.route_call(
      KestRCall{KestRCall::make_code(OP_READ_MODIFY_WRITE, static_cast<uint8_t>(adapter)), RMW_WRITE, 0, 0, 0}, length,
      data);
  if (status != 0) return;  // nothing changed; the adapter keeps its setting
  // The model changes only after the adapter has accepted the call, which keeps the comparison
  // with rmw_state above meaningful for the next command.
  m.rmw_state = static_cast<uint8_t>(wanted);
  // The longest possible line, with "disable" and an eleven-character adapter number, takes 52
  // bytes with its terminator. Longer wording would be cut by snprintf, not overrun.
  char line[80];
  std::snprintf(line, sizeof line, RMW_LOG_LINE, wanted == RMW_ON ? "enable" : "disable", adapter);
  s.helpers().raid_log(0, line);
}

// With channel_offset 4, the event EV_CHANNEL_POPUP_FIRST + 1 stands for channel 5.
void show_channel_popup(MAIN_WINDOW_SERVICES& s, const UI_EVENT& e) {
  // The pane's channel: the panes show the channels from channel_offset on.
  const int channel = s.channel_offset + (e.type - EV_CHANNEL_POPUP_FIRST);
  s.right_clicked = channel;
  // The kit's button sends itself as the event's window object; the menu opens under its middle, at its bottom edge
  // (TrackPopupMenu takes screen coordinates).
  int x = 0, y = 0;
  // A button spanning 100 to 180 puts the menu at x = 140. Without a window object, a screen
  // handle or a readable rectangle, both coordinates stay 0 and the menu is placed at the screen's
  // origin.
  RECT button{};
  if (e.windowObject && e.windowObject->screen_id && GetWindowRect(e.windowObject->screen_id, &button)) {
    x = (button.left + button.right) / 2;
    y = button.bottom;
  }
  show_popup(s, build_channel_popup(channel), x, y);
}

// Runs on EV_RATE_OK. The rate window was given the address of s.rebuild_rate, so the value is
// taken from there and not from the event. In view-only mode nothing is sent to the adapter.
void rate_chosen(MAIN_WINDOW_SERVICES& s) {
  if (s.console_state().access_mode == ACCESS_VIEW_ONLY) {
    s.rate_window_open = 0;
    return;
  }
  busy_on(&s.event_queue(), &s.window_manager());
  s.rate_window_open = 0;
  REQUEST_CONTEXT context;
  owned_by_main(s, context).own_bytes(RATE_DATA_BYTES)[0] = static_cast<uint8_t>(s.rebuild_rate);
  const int32_t status = modal_request_wait(s, context, RQ_SET_REBUILD_RATE, s.console_state().current_adapter,
                                            store_status, WAIT_POKE::BOTH);
  // The busy state ends before any message box opens, and on success and failure alike.
  busy_off(&s.event_queue(), &s.window_manager());
  if (status != 0) {
    box(s, ICON_EXCLAMATION, MSG_REQUEST_FAILED, MSG_REQUEST_FAILED_HINT);
  } else {
    // The picture follows the rate only once the adapter has taken it: 0 shows rebuildrt0, 100
    // shows rebuildrt100, and a value such as 50 shows the plain rebuildrt.
    stored_bitmap(s, "REBUILD_RATE",
                  s.rebuild_rate == RATE_NONE   ? "rebuildrt0"
                  : s.rebuild_rate == RATE_FULL ? "rebuildrt100"
                                                : "rebuildrt");
  }
  s.rate_window_open = 0;
}

std::optional<EVENT_TYPE> adapter_case(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m, const UI_EVENT& e) {
  switch (e.type) {
    case EV_ADAPTER_PROPERTIES:
      show_adapter_properties(s);
      break;
    case EV_DEFECT_LIST:
      show_defective_blocks(s);
      break;
    case EV_DEFECT_RESET:
      reset_defective_blocks(s);
      break;
    case EV_CHANNEL_INFO:
      show_channel_info(s, e.rawCode);
      break;
    case EV_ENCLOSURE_STATUS:
      // For this event, rawCode is the channel and value the target; the two cases below read them
      // the same way.
      enclosure_status(s, e.rawCode * TARGETS_PER_CHANNEL + e.value);
      break;
    case EV_ENCLOSURE_PROPERTIES:
      show_enclosure_properties(s, e.rawCode, e.value);
      break;
    case EV_DRIVE_STORED_CONFIG:
      drive_stored_config(s, m, e.rawCode, e.value);
      break;
    case EV_RMW_ON:
    case EV_RMW_OFF:
      read_modify_write(s, m, e.type == EV_RMW_ON ? RMW_ON : RMW_OFF);
      break;
    case EV_REBUILD_RATE: {
      // The flag admits one rate window at a time. It is set before the rate is read, so a failed
      // read must clear it again; after that, EV_RATE_OK or EV_RATE_CANCEL does so.
      if (s.rate_window_open) break;
      s.rate_window_open = 1;
      s.hide_prompt_help();
      // The window starts from the adapter's rate as it is now: another program may have changed it since the load.
      if (read_rebuild_rate(s) != 0) {
        s.rate_window_open = 0;
        break;
      }
      busy_on(&s.event_queue(), &s.window_manager());
      // The window works on s.rebuild_rate through this pointer, so the services object must
      // outlive it.
      auto* window = new REBUILD_RATE_WINDOW(&s.rebuild_rate);
      s.window_manager().CenterWindow(window);
      s.window_manager().AddWindow(window);  // the kit's close deletes it
      busy_off(&s.event_queue(), &s.window_manager());
      break;
    }
    case EV_RATE_OK:
      rate_chosen(s);
      break;
    case EV_RATE_CANCEL:
      s.rate_window_open = 0;
      break;
    default:
      // The channel panes use a run of event numbers, both ends included, so they are matched as a
      // range here instead of by case labels.
      if (e.type >= EV_CHANNEL_POPUP_FIRST && e.type <= EV_CHANNEL_POPUP_LAST) {
        show_channel_popup(s, e);
        break;
      }
      return std::nullopt;
  }
  return e.type;
}

// ---- views and options ----

void set_view(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m, int view) {
  // The two buttons act as a pair: one gains the selected flag, the other loses it. Either may be
  // absent from the window, hence the null tests.
  UI_WINDOW_OBJECT* shown = s.window().Find(view == VIEW_LOGICAL ? "BTN_VIEW_CHANGER_LOG" : "BTN_VIEW_CHANGER_PHYS");
  UI_WINDOW_OBJECT* other = s.window().Find(view == VIEW_LOGICAL ? "BTN_VIEW_CHANGER_PHYS" : "BTN_VIEW_CHANGER_LOG");
  if (shown) shown->status |= WOS_SELECTED;
  if (other) other->status &= ~WOS_SELECTED;
  // Both status words are settled before either button is told that its flags changed.
  for (UI_WINDOW_OBJECT* button : {shown, other})
    if (button) button->Request(REQ_FLAGS_CHANGED);
  // A null tree, or one of another type, makes the cast yield null; the buttons then change and
  // the tree is left alone.
  if (auto* tree = dynamic_cast<LOGICAL_TREE*>(m.logical_tree.get())) tree->set_view(view);
}

// A toggle: performance_monitoring decides whether this event stops or starts the monitor.
void performance_monitor(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m) {
  if (s.performance_monitoring) {
    set_item_text(s, "PERFORMANCE_MONI", TEXT_PERFORMANCE_STOPPED);
    if (UIW_WINDOW* container = s.performance_container) {
      // The shared pointer is cleared first, so code reached during removal cannot pick up a
      // container about to be deleted. Removal precedes delete so that the window manager is not
      // left holding a freed window.
      s.performance_container = nullptr;
      if (s.window_manager().holds_window(container)) s.window_manager().RemoveWindow(container);
      delete container;
    }
    s.enable_item("PERFORM_WIN", false);
    s.window().HandleEvent(UI_EVENT(EV_REDISPLAY));
    s.performance_monitoring = 0;
    return;
  }
  // Monitoring needs logical drives in the configuration as read, not just in the edited one. With
  // 0 read and 2 in working, the message says they are not written; with 0 in both, that there are
  // none.
  if (m.as_read.ld_count == 0) {
    box(s, ICON_INFORMATION, m.working.ld_count != 0 ? MSG_LDS_NOT_WRITTEN : MSG_NO_LD_TO_MONITOR);
    return;
  }
  s.performance_monitoring = 1;
  set_item_text(s, "PERFORMANCE_MONI", TEXT_PERFORMANCE_STARTED);
  s.window().HandleEvent(UI_EVENT(EV_REDISPLAY));
  MDI_CONTAINER* container = make_performance_monitor(s, s.helpers().text(TEXT_PERFORMANCE_TITLE).c_str());
  s.performance_container = container;
  s.window_manager().AddWindow(container);
  s.enable_item("PERFORM_WIN", true);
  // The order matters: the graphs have to exist before they can be redisplayed and tiled.
  for (EVENT_TYPE step : {EVENT_MAKE_GRAPHS, EV_REDISPLAY, EV_TILE}) container->HandleEvent(UI_EVENT(step));
}

void read_log(MAIN_WINDOW_SERVICES& s) {
  s.hide_prompt_help();
  if (s.helpers().log_changed()) stored_bitmap(s, "VIEW_LOG", "lens");
  // The request is queued and may finish after this function returns, so its context cannot live
  // on the stack.
  auto* context = new_chain_context();
  context->own_bytes(LOG_READ_BYTES);
  context->owner = &s.window();
  REQUEST_CALLBACK done = s.layer().callbacks.on_log_read;
  // With no log callback installed, free_context serves as the completion callback, so the context
  // is still released.
  if (!done) done = free_context;
  queue_log_request(s, RQ_READ_LOG, PENDING_LOG_READ, std::move(done), context);
}

std::optional<EVENT_TYPE> view_case(MAIN_WINDOW_SERVICES& s, ADAPTER_MODEL& m, const UI_EVENT& e) {
  switch (e.type) {
    case EV_READ_LOG:
      read_log(s);
      break;
    case EV_SHOW_LOG: {
      // The event hands over ownership of a heap string, which the unique_ptr deletes; the sender
      // must not use it afterwards. A null pointer shows an empty log.
      std::unique_ptr<std::string> text(static_cast<std::string*>(e.pointer()));
      s.hide_prompt_help();
      s.pending_log_request = PENDING_NONE;
      show_log_window(s, text ? std::move(*text) : std::string());
      break;
    }
    case EV_VIEW_LOGICAL:
    case EV_VIEW_PHYSICAL:
      set_view(s, m, e.type == EV_VIEW_LOGICAL ? VIEW_LOGICAL : VIEW_PHYSICAL);
      break;
    case EV_PERFORMANCE:
      performance_monitor(s, m);
      break;
    case EV_SPEAKER:
      s.sound_state = s.sound_state ? 0 : 1;
      set_item_text(s, "SPEAKER_SOUND", s.sound_state ? TEXT_SPEAKER_ON : TEXT_SPEAKER_OFF);
      // The sound is played only when the speaker has just been switched on.
      if (s.sound_state)
        if (MAIN_WINDOW_PARTS* p = s.parts()) p->play_sound(s, SPEAKER_SOUND_FILE);
      break;
    case EV_BALLOON_HELP:
      s.balloon_help = s.balloon_help ? 0 : 1;
      set_item_text(s, "BALLOON_HELP", s.balloon_help ? TEXT_BALLOON_ON : TEXT_BALLOON_OFF);
      break;
    case EV_ENCLOSURE_VIEW:
      open_enclosure_view(s);
      break;
    case EV_ABOUT: {
      auto* about = new ABOUT_BOX();
      s.window_manager().AddWindow(about);  // the kit's close deletes it
      break;
    }
    case EV_RECONST_DETAILS_BOX:
      s.helpers().show_box(RECONSTRUCTION_BOX_TEXT, RECONSTRUCTION_BOX_CAPTION, MB_OK);
      break;
    default:
      return std::nullopt;
  }
  return e.type;
}

// ---- the server switch ----

void switch_server(MAIN_WINDOW_SERVICES& s, const UI_EVENT& e) {
  // The server name arrives as an owned heap string, as in EV_SHOW_LOG; null is passed on to
  // load_server as an empty name.
  std::unique_ptr<std::string> name(static_cast<std::string*>(e.pointer()));
  if (ADAPTER_MODEL* m = s.adapter_model()) set_view(s, *m, VIEW_LOGICAL);
  // The marker stays set for the whole switch and is cleared near the end. An early return added
  // in between would leave it set and skip end_server_switch, which pairs with
  // begin_server_switch.
  s.pending_log_request = PENDING_SERVER_SWITCH;
  MAIN_WINDOW_PARTS* parts = s.parts();
  if (parts) parts->begin_server_switch(s);
  s.close_other_windows();
  s.reconstruct_list().clear();
  s.status_set_text("", STATUS_PANEL_1);
  s.status_set_text("", STATUS_PANEL_2);
  s.console_state().span_mode = SPAN_MODE_UNKNOWN;
  if (parts) {
    parts->replace_server_selector(s);
    parts->load_server(s, name ? *name : std::string());
  }
  // The model is fetched again because loading a server may have replaced the one used above.
  if (ADAPTER_MODEL* m = s.adapter_model()) {
    // Each search resumes one row past the last hit, and a negative row ends the loop. If a
    // channel had 16 targets, row 35 would be reported as channel 2, target 3.
    for (int row = next_rebuilding_row(*m, 0); row >= 0; row = next_rebuilding_row(*m, row + 1)) {
      UI_EVENT found(EV_REBUILD_FOUND, row / TARGETS_PER_CHANNEL);
      found.value = row % TARGETS_PER_CHANNEL;
      if (parts) parts->dispatch(s, found);
    }
    if (m->needs_first_configuration()) {
      s.status_set_text(s.helpers().text(TEXT_NO_LD_STATUS).c_str(), STATUS_PANEL_1);
      // This event is queued, not dispatched like the rebuild events, so it is handled after the
      // switch has finished. The second status panel stays blank in this case.
      s.event_queue().PutEvent(UI_EVENT(EV_NO_CONFIGURATION), Q_END);
    } else {
      int devices = 0;
      // Empty slots, adapters and processor devices are left out, so four disks, one adapter and
      // one processor count as 4.
      for (const DEVICE_ENTRY& d : m->working.devices)
        if (d.type != DEV_NONE && d.type != DEV_ADAPTER && d.type != DEV_PROCESSOR) ++devices;
      s.status_set_text(s.helpers().language().format(TEXT_DEVICE_COUNT, devices).c_str(), STATUS_PANEL_1);
      s.status_set_text(s.helpers().language().format(TEXT_LD_COUNT, m->ld_count()).c_str(), STATUS_PANEL_2);
    }
    if (parts) parts->refresh_ld_views(s, *m);
  }
  s.pending_log_request = PENDING_NONE;
  s.configuration_changed = 0;
  s.create_prompt_help();
  if (parts) {
    parts->enable_full_access_items(s, s.console_state().access_mode == ACCESS_FULL);
    parts->end_server_switch(s);
  }
}

}  // namespace

std::optional<EVENT_TYPE> view_commands(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event) {
  // Handled before the model is fetched, so a server can be chosen even when no adapter is loaded.
  if (event.type == EV_SERVER_SWITCHED) {
    switch_server(services, event);
    return event.type;
  }
  ADAPTER_MODEL* m = services.adapter_model();
  // Without a model even events that never touch it, such as EV_ABOUT, are reported as not
  // handled.
  if (!m) return std::nullopt;
  if (auto r = adapter_case(services, *m, event)) return r;
  return view_case(services, *m, event);
}

}  // namespace kest::console
