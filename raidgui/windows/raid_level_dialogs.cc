/*
 * Runs two modal dialogs that turn the user's choice of RAID level into a reconstruction request.
 * Each checks the logical drive, fills its window and then loops on wait_for_event: help and
 * refused choices go round again, while cancel or an accepted choice leaves. The window is taken
 * down before start_reconstruction queues the request, and from there the completion function
 * carries on. What may be picked is decided by offered_levels and offered_radios, which touch no
 * window. The working configuration is only read here; the new level is not written into it.
 */
#include "raidgui/windows/raid_level_dialogs.h"

#include <algorithm>
#include <array>

#include "platform/kit/button.h"
#include "platform/kit/containers.h"
#include "platform/kit/native.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/windows/config_report.h"
#include "raidgui/windows/dialog_window.h"
#include "raidgui/windows/prop_window_helpers.h"
#include "raidgui/windows/property_dialogs.h"
#include "raidgui/windows/reconstruction_rules.h"

namespace kest::console {
namespace {

constexpr size_t kStateTextMax = 23;
constexpr int kHelpCode = EV_HELP;
constexpr int kRaid0 = 0, kRaid1 = 1, kRaid5 = 5;
constexpr int kMirrorDrives = 2, kParityDrivesMin = 3;

// Changes the WOS_SELECTED bit alone, keeps the other status bits, and then sends
// REQ_STATUS_CHANGED so that the object learns of it. A null object is ignored, so the result of
// find can be passed unchecked.
void set_selected(UI_WINDOW_OBJECT* object, bool selected) {
  if (!object) return;
  object->status = static_cast<WOS_STATUS>(selected ? object->status | WOS_SELECTED : object->status & ~WOS_SELECTED);
  object->Request(REQ_STATUS_CHANGED);
}

bool is_selected(const UI_WINDOW_OBJECT* object) {
  return object && (object->status & WOS_SELECTED);
}

void help(MAIN_WINDOW_SERVICES& main) {
  WinHelpA(main.window_manager().screen_id, MIGRATION_HELP_FILE, HELP_CONTEXT,
           static_cast<uintptr_t>(MIGRATION_HELP_CONTEXT));
}

// Marks the logical drive as reconstructing, lists the drive taking part (row >= 0) and queues request kind 61; its
// completion function opens the progress window and follows the reconstruction, or undoes both on failure.
void start_reconstruction(MAIN_WINDOW_SERVICES& main, int ld, int32_t sub_request, const std::vector<uint8_t>& data,
                          int32_t value, int row) {
  // The model or the icon may be absent; the request is queued all the same, with a null icon in
  // word5.
  ADAPTER_MODEL* model = main.adapter_model();
  LD_ICON* icon = model ? model->ld_icon(ld) : nullptr;
  if (icon) icon->reconstruction_running = 1;
  // A row numbers a drive as channel * TARGETS_PER_CHANNEL + target, so the division gives back
  // the channel and the remainder the target. A row of -1 means that no single drive is involved
  // and nothing is listed.
  if (row >= 0) main.reconstruct_list().add(ld, row / TARGETS_PER_CHANNEL, row % TARGETS_PER_CHANNEL);
  auto* context = new_chain_context();
  // The context keeps its own copy of the bytes, because callers pass temporaries that end with
  // this call while the request may still be waiting. The buffer must have its size before the
  // copy writes into it.
  context->own_bytes(data.size());
  std::copy(data.begin(), data.end(), context->data.begin());
  context->owner = &main.window();
  context->third = &main.request_queue();
  context->word5 = icon;
  // With no completion function installed, free_context stands in, so that the context is still
  // released when the request ends.
  REQUEST_CALLBACK done = main.layer().callbacks.on_reconstruction_started;
  if (!done) done = free_context;
  if (main.request_queue().queue_request(RQ_RECONSTRUCT, ld, std::move(done), context, sub_request, value) < 0)
    done(KR_HOST_FAILURE, ld, context);
}

}  // namespace

// The order of the result matters: show_advance_logical adds one combo item per entry and uses the
// item's index to find the entry again. A degraded RAID 0 passes the first test and gets an empty
// list from the second, as does any other state that is not optimal.
std::vector<OFFERED_LEVEL> offered_levels(int raid_level, int state) {
  if (state == LD_DEGRADED && raid_level != kRaid0) return {{kRaid0, RECONSTRUCT_REPLACE_DRIVE}};
  if (state != LD_OPTIMAL) return {};
  switch (raid_level) {
    case kRaid1:
      return {{kRaid0, RECONSTRUCT_CHANGE_LEVEL}};
    case RAID_LEVEL_3:
      return {{kRaid0, RECONSTRUCT_CHANGE_LEVEL}, {kRaid5, RECONSTRUCT_CHANGE_LEVEL}};
    case kRaid5:
      return {{kRaid0, RECONSTRUCT_CHANGE_LEVEL}, {RAID_LEVEL_3, RECONSTRUCT_CHANGE_LEVEL}};
    default:
      return {};
  }
}

// The empty braces give the defaults of OFFERED_RADIOS, RAID 0 alone. Otherwise n = 2 allows RAID
// 0 and 1, n = 3 or more allows RAID 0, 3 and 5, and n = 1 leaves only RAID 0.
OFFERED_RADIOS offered_radios(bool raid0_only, int n) {
  if (raid0_only) return {};
  return {true, n == kMirrorDrives, n >= kParityDrivesMin, n >= kParityDrivesMin};
}

void show_advance_logical(MAIN_WINDOW_SERVICES& main, int ld) {
  ADAPTER_MODEL* model = main.adapter_model();
  if (!model || ld < 0 || static_cast<size_t>(ld) >= model->working.used_lds()) return;
  const LD_RECORD& record = model->working.lds[static_cast<size_t>(ld)];
  const LanguageLibrary& language = main.helpers().language();
  UI_EVENT_QUEUE& queue = main.event_queue();
  BUSY_WINDOW_MANAGER& manager = main.window_manager();

  DIALOG_WINDOW window(ADVANCE_LOGICAL_SCREEN, manager);
  window.centre_and_colour();
  static constexpr std::array<UINT, 3> kStates{TEXT_LD_STATE_OPTIMAL, TEXT_LD_STATE_DEGRADED, TEXT_LD_STATE_OFFLINE};
  window.set_prompt(ADVANCE_LD_PROMPT, VALUE_PROMPT_COLOUR, std::to_string(ld + 1));
  window.set_prompt(ADVANCE_LEVEL_PROMPT, VALUE_PROMPT_COLOUR, std::to_string(record.raid_level));
  // The state indexes the table of text numbers; a value of 3 or more has no entry and shows
  // TEXT_UNKNOWN.
  window.set_prompt(ADVANCE_STATE_PROMPT, VALUE_PROMPT_COLOUR,
                    language.text(record.state < kStates.size() ? kStates[record.state] : TEXT_UNKNOWN, kStateTextMax));

  const std::vector<OFFERED_LEVEL> offered = offered_levels(record.raid_level, record.state);
  auto* combo = dynamic_cast<UIW_COMBO_BOX*>(window.find(ADVANCE_LEVEL_COMBO));
  UI_WINDOW_OBJECT* change = window.find(ADVANCE_CHANGE_BOX);
  if (combo) {
    // Items go in with the same order and indexes as `offered`. For an optimal RAID 5, item 0 is
    // RAID 0 and item 1 is RAID 3, so current_index() 1 later picks offered[1].
    for (const OFFERED_LEVEL& o : offered) {
      const std::string text =
          o.level == kRaid0 ? language.text(TEXT_TO_RAID_0) : language.format(TEXT_TO_RAID_N, o.level);
      combo->AddChild(new UIW_BUTTON(0, 0, static_cast<int>(text.size()), text.c_str(),
                                     BTF_NO_3D | BTF_AUTO_SIZE | BTF_SEND_MESSAGE, WOF_MINICELL, nullptr, 0, nullptr));
    }
    // This item only fills the field. It has no entry in `offered`, so the range check after OK
    // would turn its index 0 away.
    if (offered.empty()) {
      const std::string text = language.text(TEXT_NO_LEVEL_CHANGE);
      combo->AddChild(new UIW_BUTTON(0, 0, static_cast<int>(text.size()), text.c_str(), BTF_NO_3D | BTF_AUTO_SIZE,
                                     WOF_MINICELL, nullptr, 0, nullptr));
    }
    // The field shows the first item: the level OK takes unless another is chosen.
    combo->set_current(0);
  }
  // The change box starts ticked when there is something to offer. If the user clears it, OK
  // closes the dialog without starting anything.
  set_selected(change, !offered.empty());
  set_selectable(change, !offered.empty());
  set_selectable(combo, !offered.empty());
  if (combo) combo->list->Request(REQ_FLAGS_CHANGED);

  window.show();
  static constexpr int kCodes[] = {MIGRATION_OK, ANSWER_CANCEL, ADVANCE_CHANGE_TICKED, kHelpCode};
  for (;;) {
    const int code = wait_for_event(queue, manager, window.get(), kCodes);
    if (code == kHelpCode) {
      help(main);
      continue;
    }
    if (code == ADVANCE_CHANGE_TICKED) {
      set_selectable(combo, true);
      continue;
    }
    if (code != MIGRATION_OK || !is_selected(change)) return;
    const int chosen = combo ? combo->current_index() : -1;
    if (chosen < 0 || static_cast<size_t>(chosen) >= offered.size()) continue;  // no level chosen: nothing to start
    const OFFERED_LEVEL level = offered[static_cast<size_t>(chosen)];
    // The stripe rule holds in both directions, so a RAID 3 logical drive without the required
    // stripe cannot leave RAID 3 here either.
    if ((record.raid_level == RAID_LEVEL_3 || level.level == RAID_LEVEL_3) && !stripe_allows_raid3(record)) {
      main.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_RAID3_STRIPE);
      continue;
    }
    // Replacing a drive sends data built around one member's row, with RAID 0 as the value. A
    // change of level sends the level as a single byte, with the stripe as the value and no row.
    if (level.sub_request == RECONSTRUCT_REPLACE_DRIVE) {
      // A degraded logical drive without an online member has nothing to be rebuilt on.
      const int row = first_online_member(model->working, ld);
      if (row < 0) continue;
      window.remove();
      start_reconstruction(main, ld, level.sub_request, replace_drive_data(record, row), kRaid0, row);
    } else {
      window.remove();
      start_reconstruction(main, ld, level.sub_request, {static_cast<uint8_t>(level.level)},
                           reconstruction_stripe(record), -1);
    }
    return;
  }
}

int show_raidtype_input(MAIN_WINDOW_SERVICES& main, int channel, int target, int ld, int raid0_only, int add_count) {
  ADAPTER_MODEL* model = main.adapter_model();
  if (!model) return -1;
  // Must come before the ownership check, which also guards the index into `lds` below.
  if (ld == -1) ld = model->find_ld_of_drive(channel, target);
  // A drive in no logical drive has no level to change: refused as one that does not own its array.
  if (!ld_owns_array(model->working, ld)) {
    main.helpers().message_box_ids(nullptr, ICON_INFORMATION, 0, MESSAGE_LD_NOT_ALONE);
    return -1;
  }
  const LD_RECORD& record = model->working.lds[static_cast<size_t>(ld)];
  // Decides the radio buttons as well as the limit: 2 drives per span and 1 added give 3, so RAID
  // 1 is greyed out while RAID 0, 3 and 5 stay. The RAID-0-only form skips the limit.
  const int n = record.drives_per_span + add_count;
  if (!raid0_only && n > max_drives_per_array(model->kind())) {
    main.helpers().message_box_ids(nullptr, ICON_INFORMATION, 0, MESSAGE_TOO_MANY_DRIVES);
    return -1;
  }
  UI_EVENT_QUEUE& queue = main.event_queue();
  BUSY_WINDOW_MANAGER& manager = main.window_manager();
  DIALOG_WINDOW window(RAIDTYPE_SCREEN, manager);
  window.centre_and_colour();
  window.set_prompt(RAIDTYPE_LD_PROMPT, VALUE_PROMPT_COLOUR,
                    main.helpers().language().format_max(RAIDTYPE_LD_TEXT_MAX, TEXT_LD_NUMBER, ld + 1));

  // The radio buttons in level order; "RAID_THREE" may be missing from the screen.
  const std::array<std::pair<UI_WINDOW_OBJECT*, int>, 4> radios{{{window.find(RAIDTYPE_RADIO_0), kRaid0},
                                                                 {window.find(RAIDTYPE_RADIO_1), kRaid1},
                                                                 {window.find(RAIDTYPE_RADIO_3), RAID_LEVEL_3},
                                                                 {window.find(RAIDTYPE_RADIO_5), kRaid5}}};
  const OFFERED_RADIOS offer = offered_radios(raid0_only != 0, n);
  const std::array<bool, 4> allowed{offer.raid0, offer.raid1, offer.raid3, offer.raid5};
  for (size_t i = 0; i < radios.size(); ++i)
    if (!allowed[i]) set_selectable(radios[i].first, false);
  // With one level possible it is chosen beforehand, so OK works at once.
  if (raid0_only) set_selected(radios[0].first, true);

  window.show();
  static constexpr int kCodes[] = {MIGRATION_OK, ANSWER_CANCEL, kHelpCode};
  for (;;) {
    const int code = wait_for_event(queue, manager, window.get(), kCodes);
    if (code == kHelpCode) {
      help(main);
      continue;
    }
    if (code != MIGRATION_OK) return -1;
    int level = -1;
    // The first selected button in the array's order wins. A button missing from the screen is
    // null and counts as not selected.
    for (const auto& [radio, radio_level] : radios) {
      if (is_selected(radio)) {
        level = radio_level;
        break;
      }
    }
    if (level < 0) continue;  // no level chosen yet
    if ((record.raid_level == RAID_LEVEL_3 || level == RAID_LEVEL_3) && !stripe_allows_raid3(record)) {
      main.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_RAID3_STRIPE);
      continue;
    }
    window.remove();
    // Must precede the row calculation, since a negative channel names no drive.
    if (channel < 0) return level;
    const int row = channel * TARGETS_PER_CHANNEL + target;
    start_reconstruction(main, ld, raid0_only ? RECONSTRUCT_REPLACE_DRIVE : RECONSTRUCT_ADD_DRIVES,
                         raid0_only ? replace_drive_data(record, row) : add_drives_data(record, {row}), level, row);
    // Tells which level was chosen, not that the reconstruction succeeded; that outcome goes to
    // the completion function.
    return level;
  }
}

}  // namespace kest::console
