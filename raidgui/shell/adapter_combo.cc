/*
 * Fills the main window's adapter selector and builds the configuration model of the adapter
 * chosen in it. A first load reads the adapter's configuration into as_read, copies it to working,
 * then runs the full-load event, which queries the devices and rebuilds icons and array tables. A
 * switch clears what belonged to the former adapter and leaves the new reading to rescan_adapter.
 * Requests are mostly submitted and waited for one at a time; the reconstruction query instead
 * ends in a callback. The drive icons point into working, so changes made through an icon change
 * the model itself.
 */
#include "raidgui/shell/adapter_combo.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/kit/button.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"
#include "platform/kit/scroll_bar.h"
#include "raidgui/adapter/config_model.h"
#include "raidgui/shell/console.h"
#include "raidgui/shell/device_caption.h"
#include "raidgui/shell/main_window.h"
#include "raidgui/shell/server_combo.h"
#include "raidgui/shell/user_functions.h"

namespace kest::console {
namespace {

constexpr int kLeft = 24, kTop = 0, kWidth = 16, kRows = 4;
constexpr WNF_FLAGS kWindowFlags = WNF_NO_SCROLL | WNF_BITMAP_CHILDREN;
constexpr WOF_FLAGS kFlags = WOF_VIEW_ONLY;
constexpr BTF_FLAGS kItemFlags = BTF_SEND_MESSAGE | BTF_NO_3D | BTF_AUTO_SIZE;
constexpr WOF_FLAGS kListBarFlags = WOF_BORDER | WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION;
constexpr const char* kPlaceholderPicture = "dummyWhite";
constexpr const char* kAdapterPicture = "adapter";
constexpr const char* kMemberBitmapBase = "RDY";
constexpr int kRateNone = 0, kRateFull = 100;

// Read-modify-write: opcode 0x97, sub-command 16 reads the one-byte setting.
constexpr uint32_t kRmwRead = 16;
// The reconstruction status query of request kind 61.
constexpr int32_t kReconstructionQuery = 4;
constexpr auto kSuspendedPoll = std::chrono::milliseconds(50);

// Index of a device in the images' device tables and in device_captions, also sent as the unit of
// per-device requests. Channel 2, target 3 gives 2 * TARGETS_PER_CHANNEL + 3; both arguments count
// from 0.
int row_of(int channel, int target) {
  return channel * TARGETS_PER_CHANNEL + target;
}

// A zeroed context that waits, for the main window's queue.
void prepare(REQUEST_CONTEXT& context, MAIN_WINDOW& main) {
  // These are defaults. A caller that needs another owner or third field must set it after calling
  // prepare, as query_device does with the working image.
  context.owner = &main;
  context.third = &main.request_queue();
  context.status = REQUEST_PENDING;
}

}  // namespace

// Both references are kept, and the destructor still calls into main, so main must outlive the
// combo. The views are created last, when the pane rectangles have been set from the client area.
ADAPTER_COMBO::ADAPTER_COMBO(SERVER_COMBO& owner, MAIN_WINDOW& main)
    : UIW_COMBO_BOX(kLeft, kTop, kWidth, kRows, nullptr, kWindowFlags, kFlags),
      ADAPTER_MODEL(main.console_state(), main.tables()),
      owner_(owner),
      main_(main) {
  AddChild(new UIW_BUTTON(0, 0, 0, "", kItemFlags, WOF_NO_FLAGS, nullptr, 0, kPlaceholderPicture));
  AddChild(new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, kListBarFlags));
  const UI_REGION client = main.client_area();
  set_pane_rectangles(client.Width(), client.Height());
  main.parts()->create_views(main, *this);
}

ADAPTER_COMBO::~ADAPTER_COMBO() {
  // The monitor is detached only while the shared state still names this combo's adapter; if
  // another adapter has become current, the monitor is left alone.
  if (state.current_adapter == adapter_index) main_.layer().bginit.detach();
}

void ADAPTER_COMBO::delete_views() {
  logical_tree.reset();
  for (auto& pane : channel_panes) pane.reset();
}

// The two loads run inside the call, not later from a queue. load_adapters relies on this: when
// its EV_FULL_LOAD call returns, the model is ready for the trees.
EVENT_TYPE ADAPTER_COMBO::HandleEvent(const UI_EVENT& event) {
  switch (event.type) {
    case EV_FULL_LOAD:
      build_device_model(true);
      return event.type;
    case EV_PARTIAL_LOAD:
      build_device_model(false);
      return event.type;
    case EV_ADAPTER_CHOSEN:
      // The combo already shows the new choice here, while adapter_index still holds the old one.
      // switch_adapter needs both to compare them and to go back if the switch is refused.
      switch_adapter(current_index());
      return event.type;
    default:
      return UIW_COMBO_BOX::HandleEvent(event);
  }
}

void ADAPTER_COMBO::reselect_current() {
  // Works as the way back only as long as adapter_index has not been changed, so switch_adapter
  // makes all its refusals before assigning it.
  set_current(adapter_index);
  redisplay();
}

// ---- Loading ----

void ADAPTER_COMBO::load_adapters(int count) {
  ConsoleHelpers& helpers = main_.helpers();
  set_ld_count(0);
  set_array_count(0);
  adapter_index = 0;
  state.current_adapter = 0;
  delete_items();
  // Captions count from 1 while adapter_index counts from 0: a count of 3 makes items numbered 1,
  // 2 and 3 at indices 0, 1 and 2.
  for (int n = 1; n <= count; ++n) {
    const std::string name = helpers.language().format(TEXT_ADAPTER_ITEM, n);
    AddChild(
        new UIW_BUTTON(0, 0, 0, name.c_str(), kItemFlags, WOF_NO_FLAGS, nullptr, EV_ADAPTER_CHOSEN, kAdapterPicture));
  }
  adapter_name = helpers.language().format(TEXT_ADAPTER_ITEM, 1).substr(0, ADAPTER_NAME_MAX);
  set_current(0);
  redisplay();
  // Must come before the configuration read below, whose request kind depends on
  // state.old_firmware().
  probe_firmware_kind();
  main_.parts()->set_adapter_menu_items(main_);

  REQUEST_CONTEXT rate;
  rate.own_bytes(4);
  prepare(rate, main_);
  if (submit_and_wait(&rate, RQ_GET_REBUILD_RATE, main_.request_queue(), 0, store_status) != 0) {
    // No model: the images stay empty and unloaded.
    helpers.message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_READ_FAILED, MESSAGE_RATE_FAILED);
    return;
  }
  main_.rebuild_rate = rate.word();

  // Cleared before the read, so that nothing of an earlier adapter remains in the image or the
  // properties if the request fails.
  properties = ADAPTER_PROPERTIES{};
  as_read = ADAPTER_CONFIG{};
  REQUEST_CONTEXT read;
  read.set_data(as_read);
  prepare(read, main_);
  read.owner = &main_.window_manager();
  const int32_t kind = state.old_firmware() ? RQ_READ_CONFIG8 : RQ_READ_CONFIG40;
  if (submit_and_wait(&read, kind, main_.request_queue(), main_.selected_server, store_status) != 0) {
    helpers.message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_READ_FAILED, MESSAGE_CONFIG_FAILED);
    main_.console().release_console(&main_);
    main_.console().exit_process(static_cast<int>(state.exit_flags));
    return;
  }
  loaded = true;
  // Both images start out equal. query_device and the full build then write their findings to
  // both, so a device type or size discovered there does not look like a change the user made.
  working = as_read;
  enclosure_conditions = {};
  working_table = ARRAY_TABLE{};
  saved_table = ARRAY_TABLE{};
  // Called directly because the steps below use the model it builds; a queued event would run only
  // after the trees had been filled.
  HandleEvent(UI_EVENT(EV_FULL_LOAD));

  // Frees the panes from channels() upwards: with two channels, indices 2 to MAX_CHANNELS - 1. A
  // redisplay is queued for each index, whether or not it held a pane.
  for (int c = channels(); c < MAX_CHANNELS; ++c) {
    channel_panes[static_cast<size_t>(c)].reset();
    main_.event_queue().PutEvent(UI_EVENT(EV_REDISPLAY), Q_END);
  }
  main_.status_set_text(helpers.text(TEXT_REMOVING_PANES).c_str(), STATUS_PANEL_1);
  main_.parts()->rebuild_channel_trees(main_, *this);
  main_.status_set_text(helpers.text(TEXT_BUILDING_TREES).c_str(), STATUS_PANEL_1);
  attach_ld_records();
  main_.parts()->fill_logical_tree(main_, *this);

  // Only the two extremes have pictures of their own: 0 gives rebuildrt0, 100 gives rebuildrt100,
  // and a rate of 30 gives the plain rebuildrt.
  const char* picture = main_.rebuild_rate == kRateNone   ? "rebuildrt0"
                        : main_.rebuild_rate == kRateFull ? "rebuildrt100"
                                                          : "rebuildrt";
  set_stored_bitmap(main_.Find(REBUILD_RATE_BUTTON), picture, true);
}

void ADAPTER_COMBO::probe_firmware_kind() {
  REQUEST_CONTEXT probe;
  prepare(probe, main_);
  // The failure is itself the answer: an adapter that does not complete this enquiry is recorded
  // as having old firmware. The flag is kept per adapter, under the current adapter's index, so
  // state.current_adapter must be set first.
  const bool failed = submit_and_wait(&probe, RQ_READ_ENQUIRY3, main_.request_queue(), 0, store_status) != 0;
  state.old_firmware_flags[state.adapter()] = failed ? 1 : 0;
  // Emptied first because the result of the read below is not checked; otherwise a failed read
  // could leave the previous adapter's identity in place.
  identity = ADAPTER_IDENTITY{};
  REQUEST_CONTEXT read;
  read.set_data(identity);
  prepare(read, main_);
  submit_and_wait(&read, RQ_ADAPTER_IDENTITY, main_.request_queue(), 0, store_status);
}

void ADAPTER_COMBO::read_rmw_state() {
  uint8_t setting = 0;
  uint32_t length = 0;
  // Goes straight through the router instead of the request queue, with a one-byte answer buffer.
  // On any answer but KR_SUCCESS, rmw_state keeps its former value.
  const uint32_t answer = main_.layer().router.route_call(
      {KestRCall::make_code(OP_READ_MODIFY_WRITE, state.adapter()), kRmwRead, 0, 0, 1}, length, {&setting, 1});
  if (answer == KR_SUCCESS) rmw_state = setting;
}

// Runs up to three requests in order: type, drive preparation, size. A device that is not a disk
// returns 0 after the first, with size untouched. A result of 1 does not mean nothing was written:
// if a later step fails, the type is already in both images and in the out parameter.
int ADAPTER_COMBO::query_device(int& type, uint32_t& size, int channel, int target, int size_kind) {
  const int row = row_of(channel, target);
  REQUEST_CONTEXT kind;
  kind.own_bytes(4);
  prepare(kind, main_);
  kind.third = &working;
  if (submit_and_wait(&kind, RQ_DEVICE_TYPE, main_.request_queue(), row, store_status) != 0) return 1;
  type = device_type_of_peripheral(kind.word());
  const auto r = static_cast<size_t>(row);
  as_read.devices[r].type = working.devices[r].type = static_cast<uint8_t>(type);
  if (type != DEV_DISK) return 0;

  REQUEST_CONTEXT prepare_drive;
  prepare(prepare_drive, main_);
  // The size is asked for only once this step has succeeded. Its failure returns without a
  // message, unlike a failed size request.
  if (submit_and_wait(&prepare_drive, RQ_DRIVE_PREPARE, main_.request_queue(), row, store_status) != 0) return 1;

  REQUEST_CONTEXT capacity;
  capacity.own_bytes(4);
  prepare(capacity, main_);
  capacity.third = &working;
  const int32_t size_request = size_kind == 0 ? RQ_DRIVE_SIZE : RQ_DRIVE_SIZE_90;
  if (submit_and_wait(&capacity, size_request, main_.request_queue(), row, store_status) != 0) {
    main_.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_READ_FAILED, MESSAGE_SIZE_FAILED);
    return 1;
  }
  size = static_cast<uint32_t>(capacity.word());
  as_read.devices[r].capacity = working.devices[r].capacity = size;
  return 0;
}

// A full build first queries each target and settles its type and state in both images; the part
// after that runs for both kinds of build and uses only what the images hold. The order matters,
// as icons take their type from the entry when they are made.
void ADAPTER_COMBO::build_device_model(bool full) {
  ConsoleHelpers& helpers = main_.helpers();
  if (full) {
    const LD_OF_DRIVE ld_of(working);  // the queries below change devices, not logical drives
    for (int c = 0; c < channels(); ++c) {
      auto& icons = icon_lists[static_cast<size_t>(c)];
      icons = std::make_unique<DRIVE_ICON_LIST>(c);
      icons->owner = this;
      for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
        // A suspended machine: let the resume through before the next query.
        while (state.suspended) {
          // The wait takes place on the GUI thread, so messages have to be dispatched from here.
          // It sleeps for 50 ms only when the queue is empty, and looks at the suspended flag
          // again after each message or sleep.
          MSG message;
          if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
          } else {
            std::this_thread::sleep_for(kSuspendedPoll);
          }
        }
        const auto r = static_cast<size_t>(row_of(c, t));
        DEVICE_ENTRY& in_as_read = as_read.devices[r];
        DEVICE_ENTRY& in_working = working.devices[r];
        // The adapter's own id is filled in without any request, and the continue skips both the
        // query and the inquiry for it.
        if (t == state.initiator_ids[static_cast<size_t>(c)]) {
          in_as_read.type = in_working.type = DEV_ADAPTER;
          in_as_read.state = in_working.state = DEV_READY;
          device_captions[r] = device_caption(DEV_ADAPTER, 0, nullptr, helpers.language(), tables);
          continue;
        }
        main_.status_set_text(helpers.language().format(TEXT_QUERYING_DEVICE, c + 1, t).c_str(), STATUS_PANEL_1);
        int type = DEV_NONE;
        uint32_t size = 0;
        const int failed = query_device(type, size, c, t, 0);
        // A member of a logical drive or a hot spare stays a disk with its recorded state even
        // when the query failed, so a silent drive does not vanish from its array.
        if (ld_of(c, t) >= 0 || in_working.state == DEV_HOT_SPARE) {
          in_as_read.type = in_working.type = DEV_DISK;
        } else if (in_as_read.state == DEV_FAILED && !failed) {
          // A failed member a hot spare replaced has left its logical drive but is still there and failed, not a
          // ready disk (a configuration written from the image must not offer it for use again).
          in_as_read.type = in_working.type = DEV_DISK;
        } else {
          // What remains belongs to no logical drive. A target that did not answer becomes
          // DEV_NONE, and the state is set to ready in either case: a drive recorded as online but
          // used by no logical drive ends up as a ready one.
          if (failed) in_as_read.type = in_working.type = DEV_NONE;
          in_as_read.state = in_working.state = DEV_READY;
        }
        DEVICE_INFO_RECORD info;
        REQUEST_CONTEXT inquiry;
        inquiry.set_data(info);
        prepare(inquiry, main_);
        inquiry.word5 = &in_working;
        submit_and_wait(&inquiry, RQ_INQUIRY, main_.request_queue(), row_of(c, t), store_status);
        device_captions[r] =
            device_caption(in_working.type, in_working.capacity >> 11, &info, helpers.language(), tables);
      }
    }
    read_rmw_state();
  }

  for (int c = 0; c < channels(); ++c) {
    auto& icons = icon_lists[static_cast<size_t>(c)];
    // Switching adapters drops all the lists, so a partial build cannot count on finding one and
    // makes it here.
    if (!icons) {
      icons = std::make_unique<DRIVE_ICON_LIST>(c);
      icons->owner = this;
    }
    icons->DeleteAll();
    for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
      // The icon gets the address of this entry, not a copy. apply_array_table later writes type
      // and state through that pointer, and so into working.
      DEVICE_ENTRY& entry = working.devices[static_cast<size_t>(row_of(c, t))];
      // The clamp keeps the index into device_bitmap_names within bounds: types above
      // DEV_PROCESSOR share its name and picture. The icon itself still receives the unclamped
      // type.
      const int type = std::min<int>(entry.type, DEV_PROCESSOR);
      icons->InsertBefore(new DRIVE_ICON(&entry, c, t, entry.type, tables.device_type_name(type).c_str(),
                                         device_bitmap_names[static_cast<size_t>(type)], this),
                          nullptr);
    }
  }
  working_table = ARRAY_TABLE{};
  build_span_list(working_table, working);
  // Saved before applying, because apply_array_table begins by copying saved_table over
  // working_table; without this line it would work on an empty table. The counts follow once the
  // member states are settled.
  saved_table = working_table;
  apply_array_table(3);
  update_counts();
  // The monitor follows what it finds on the logical drives the model holds: attached before the counts are set, a
  // background initialisation already running would be dropped at its first poll with its drive marked as followed.
  if (full) main_.layer().bginit.attach(main_.console());
  read_rmw_state();
}

// Starts again from saved_table, dropping any edits in working_table, then walks the members of
// each array and updates their entries, captions and pictures through the icons. Array and member
// counts are capped at the table sizes, and a member without an icon or entry is skipped.
void ADAPTER_COMBO::apply_array_table(int mode) {
  const LanguageLibrary& language = main_.helpers().language();
  working_table = saved_table;
  const size_t arrays = std::min<size_t>(working_table.count, MAX_ARRAYS);
  for (size_t i = 0; i < arrays; ++i) {
    const ARRAY_ENTRY& a = working_table.arrays[i];
    const size_t members = std::min<size_t>(a.members, MAX_DRIVES_PER_SPAN);
    for (size_t j = 0; j < members; ++j) {
      const int c = static_cast<int>(a.channel[j]), t = static_cast<int>(a.target[j]);
      DRIVE_ICON* icon = drive_icon(c, t);
      if (!icon || !icon->entry) continue;
      DEVICE_ENTRY& entry = *icon->entry;
      entry.type = static_cast<uint8_t>(icon->device_type);
      // Only a ready drive is promoted to online by its membership; any other state, such as
      // failed, is kept.
      if (entry.state == DEV_READY) entry.state = DEV_ONLINE;
      const int array = static_cast<int>(i), position = static_cast<int>(j);
      // The caption counts from 1 and the bitmap name from 0: the third member of the first array
      // is captioned with 1 and 3, but its picture is formatted with array 0.
      icon->set_icon_caption(language.format(TEXT_ARRAY_POSITION, array + 1, position + 1).c_str());
      if (entry.state == DEV_FAILED) {
        icon->set_icon_bitmap(language.format(TEXT_ARRAY_BITMAP, kMemberBitmapBase, array, 1).c_str());
        // Each target has two bits in its channel's word. For target 3 the mask is 3 << 6, or
        // 0xC0, so bits 6 and 7 are cleared and the other targets keep theirs. A failed drive gets
        // no inquiry.
        state.predictive_flags[static_cast<size_t>(c)] &= ~(3u << (2 * t));
        continue;
      }
      DEVICE_INFO_RECORD info;
      REQUEST_CONTEXT inquiry;
      inquiry.set_data(info);
      prepare(inquiry, main_);
      inquiry.word5 = &entry;
      submit_and_wait(&inquiry, RQ_INQUIRY, main_.request_queue(), row_of(c, t), store_status);
      // A drive that reports predictive bits has the ordinary caption set above replaced and takes
      // the predictive picture, though its state in the model is unchanged.
      if (info.predictive_bits != 0) {
        icon->set_icon_caption(language.format(TEXT_PREDICTIVE_POSITION, array + 1, position + 1).c_str());
        icon->set_icon_bitmap(language.format(TEXT_PREDICTIVE_BITMAP, kMemberBitmapBase, array, 0).c_str());
      } else {
        icon->set_icon_bitmap(language.format(TEXT_ARRAY_BITMAP, kMemberBitmapBase, array, 0).c_str());
      }
    }
  }
  if (mode == 0) copy_configuration_as_read();
}

void ADAPTER_COMBO::query_reconstruction_status() {
  const REQUEST_CALLBACK& callback = main_.layer().callbacks.on_reconstruction_status;
  if (callback) {
    // Allocated on the heap, unlike the contexts of waited requests, because the answer may arrive
    // after this function has returned. A negative result means the request was not queued, so the
    // context is deleted here.
    auto* context = new_chain_context();
    context->owner = &main_;
    context->third = &main_.request_queue();
    // The completion function owns the context from here on.
    if (main_.request_queue().queue_request(RQ_RECONSTRUCT, 0, callback, context, kReconstructionQuery) < 0)
      delete context;
  }
  state.notify_state = NOTIFY_IDLE;
}

// ---- Switching ----

void ADAPTER_COMBO::switch_adapter(int index) {
  // All the checks come first, and each refusal puts the old item back in the selector. Once the
  // other windows are closed there is no way back: the switch runs to its end.
  ConsoleHelpers& helpers = main_.helpers();
  if (helpers.message_box_ids(nullptr, ICON_QUESTION, ANSWER_CANCEL, MESSAGE_SWITCH_ADAPTER) != ANSWER_OK) {
    reselect_current();
    return;
  }
  // Also covers choosing the adapter that is already current, which reloads nothing.
  if (index < 0 || index == adapter_index) {
    reselect_current();
    return;
  }
  if (main_.pending_log_request != PENDING_NONE || main_.operation_running(OPERATION_ANY) ||
      main_.performance_monitoring) {
    helpers.message_box_ids(nullptr, ICON_INFORMATION, 0, MESSAGE_OPERATION_RUNNING);
    reselect_current();
    return;
  }
  const bool marked =
      std::any_of(ld_icons.begin(), ld_icons.end(), [](const LD_ICON& l) { return l.init_running == INIT_MARKED; });
  if (marked && helpers.message_box_ids(nullptr, ICON_QUESTION, ANSWER_CANCEL, MESSAGE_LOSE_MARKED_INIT) != ANSWER_OK) {
    reselect_current();
    return;
  }
  // The marks were the adapter's left behind, and the user has accepted it: no later switch asks again.
  for (LD_ICON& icon : ld_icons)
    if (icon.init_running == INIT_MARKED) icon.init_running = 0;
  // The windows opened on this adapter (properties, the enclosure view, the rebuild rate) would act on the next one.
  main_.close_other_windows();

  adapter_name = std::string(current_text() ? current_text() : "").substr(0, ADAPTER_NAME_MAX);
  adapter_index = index;
  state.current_adapter = index;
  main_.layer().bginit.detach();
  helpers.raid_log(LOG_EVENT_MESSAGE, helpers.language().format(TEXT_ADAPTER_SWITCHED, index + 1));
  // These icons point at the former adapter's entries in working, so they go before the rescan.
  for (auto& icons : icon_lists) icons.reset();
  main_.reconstruct_list().clear();
  state.span_mode = 0;
  probe_firmware_kind();
  main_.load_channel_count();

  REQUEST_CONTEXT alarm;
  alarm.own_bytes(4);
  prepare(alarm, main_);
  const bool alarm_failed = submit_and_wait(&alarm, RQ_ALARM_QUERY, main_.request_queue(), 0, store_status) != 0;
  // The condition groups as (failed or non-zero) ? 1 : 0. A failed query therefore counts the same
  // as an alarm that answers non-zero; only a successful answer of 0 gives 0.
  main_.alarm_state = alarm_failed || alarm.word() != 0 ? 1 : 0;
  main_.HandleEvent(UI_EVENT(EV_ALARM_STATE));

  probe_firmware_kind();
  main_.parts()->set_adapter_menu_items(main_);
  main_.disable_window_items();
  main_.parts()->create_views(main_, *this);
  // The model still holds the previous adapter's drives: what differs is not a change of this one.
  state.adapter_switching = 1;
  main_.parts()->rescan_adapter(main_, *this, RESCAN_FULL);
  state.adapter_switching = 0;
  query_reconstruction_status();
  // Queued at the end, so it is handled after this function has finished the switch.
  if (needs_first_configuration()) main_.event_queue().PutEvent(UI_EVENT(EV_NO_CONFIGURATION), Q_END);
  main_.layer().bginit.attach(main_.console());
}

}  // namespace kest::console
