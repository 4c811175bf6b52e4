/*
 * Shows the state of each channel's SAF-TE enclosure through picture buttons and reads details on
 * demand. Opening the view builds one SAFTE_ENCLOSURE per channel, which finds its processor
 * target and reads a first record; parse_safte_record turns that record into state numbers that
 * double as indexes into the label lists. A button press comes back to HandleEvent, which
 * refreshes the record, formats one line per part and hands the lines to show_property. The button
 * pictures follow a separate path: refresh_buttons takes them from the adapter model's condition
 * flags on a timer, not from the record.
 */
#include "raidgui/windows/enclosure_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "raidgui/adapter/request_sequences.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/user_functions.h"
#include "raidgui/windows/dialog_window.h"
#include "raidgui/windows/phy_prop_window.h"

namespace kest::console {

namespace {

// The kind-70 record: the SAF-TE configuration page in bytes 0-99, the status page from byte 100.
constexpr size_t kConfigFans = 0, kConfigSupplies = 1, kConfigSlots = 2, kConfigSensors = 4;
// Where the parts begin after this offset depends on the counts in the configuration page, so
// fans, supplies, slots and sensors have to be walked in that order.
constexpr size_t kStatusStart = 100;
constexpr size_t kSlotTrailer = 2;  // door lock and speaker bytes after the slots

// Layout (mini-cells).
constexpr int kGroupStep = 271;  // from one channel's group to the next in a row
constexpr int kRowStep = 20;
constexpr int kWideGap = 14;      // after channels 1 and 4 of rows of three
constexpr int kFirstButton = 16;  // the fans' button within its group

constexpr BTF_FLAGS kButtonFlags = BTF_SEND_MESSAGE | BTF_AUTO_SIZE;
constexpr WOF_FLAGS kButtonObjectFlags = WOF_MINICELL | WOF_JUSTIFY_CENTER;
constexpr WOF_FLAGS kPropertyLineFlags = WOF_AUTO_CLEAR | WOF_BORDER;

}  // namespace

// A column number is a state number: the fan row follows the results of fan_state and the supply
// row those of supply_state, so a row must be reordered together with its function. The clamp
// turns an out-of-range kind into the nearest row.
const std::vector<std::string>& enclosure_bitmaps(int kind) {
  static const std::vector<std::string> rows[ENCLOSURE_KINDS] = {
      {"fan", "fanMal", "fanNotPresent", "fanUnknown"},
      {"powersupply", "powerOpOff", "powerMalOn", "powerMalOff", "powerNotPresent", "powerPresent", "powerUnknown"},
      {"cold", "tempHot", "tempNotPresent", "tempUnknown"},
  };
  return rows[std::clamp(kind, 0, ENCLOSURE_KINDS - 1)];
}

// The result indexes the kind's row in enclosure_bitmaps: 2 picks "powerMalOn", while 1 picks
// "fanMal" or "tempHot".
int condition_column(int kind) {
  return kind == KIND_SUPPLIES ? 2 : 1;  // malfunctioning (on), hot
}

// Places are filled row by row. With 3 channels the fans' buttons land at x 80, 351 and 636 on y
// 30: 64 + 16, then 271 further, then 271 + 14 further.
std::vector<BUTTON_PLACE> enclosure_button_places(int count) {
  count = std::clamp(count, 0, ENCLOSURE_VIEW_CHANNELS);
  // Four channels make two rows of two; five make a row of three and a row of two.
  const int per_row = count == 4 ? 2 : 3;
  const int x0 = count == 1 ? 340 : (count == 2 || count == 4) ? 214 : 64;
  // Two rows start higher than a single one, at 20 and 40 instead of 30.
  int x = x0, y = count > per_row ? 20 : 30;
  std::vector<BUTTON_PLACE> places;
  for (int i = 0; i < count; ++i) {
    places.push_back({x + kFirstButton, y});
    if ((i + 1) % per_row == 0) {
      x = x0;
      y += kRowStep;
    } else {
      x += kGroupStep;
      // The index test works because a row of three puts channels 1 and 4 in its middle column, so
      // both rows keep the same columns.
      if (per_row == 3 && (i == 1 || i == 4)) x += kWideGap;
    }
  }
  return places;
}

// Bytes 0 to 2 are already state numbers; everything above becomes 3, the last fan label, so 0x80
// gives 3.
uint8_t fan_state(uint8_t status) {
  return status > 2 ? 3 : status;
}

// The status bytes are not contiguous, so they are mapped to 0-6, the positions in
// TEXT_SUPPLY_LABELS. 0x01 and 0x02 share state 1.
uint8_t supply_state(uint8_t status) {
  switch (status) {
    case 0x00:
      return 0;
    case 0x01:
    case 0x02:
      return 1;
    case 0x10:
      return 2;
    case 0x11:
      return 3;
    case 0x20:
      return 4;
    case 0x21:
      return 5;
    default:
      return 6;  // 0x80 and every byte the tables do not list: unknown
  }
}

// With 2 fans, 2 supplies, 6 slots and 1 sensor, the fans are bytes 100-101, the supplies 102-103,
// the slots 104-109, the trailer 110-111 and the temperature byte 112.
SAFTE_STATUS parse_safte_record(std::span<const uint8_t> record) {
  SAFTE_STATUS s;
  // Past this check the configuration bytes can be indexed directly. A shorter record gives empty
  // lists, which the dialog shows as "no status".
  if (record.size() <= kStatusStart) return s;
  const size_t end = record.size();
  // Each count comes from the enclosure: what lies beyond the record is not read.
  auto take = [&](size_t from, size_t count) {
    std::vector<uint8_t> bytes;
    // The start is tested before any iterator is formed, and the end is cut to the record: 3 fans
    // in a 101-byte record give one state, and the later lists stay empty.
    if (from < end)
      bytes.assign(record.begin() + static_cast<ptrdiff_t>(from),
                   record.begin() + static_cast<ptrdiff_t>(std::min(end, from + count)));
    return bytes;
  };
  const size_t fans = record[kConfigFans], supplies = record[kConfigSupplies], slots = record[kConfigSlots],
               sensors = record[kConfigSensors];
  for (uint8_t b : take(kStatusStart, fans)) s.fans.push_back(fan_state(b));
  for (uint8_t b : take(kStatusStart + fans, supplies)) s.supplies.push_back(supply_state(b));
  // The slot bytes are only stepped over, but their count still decides where the temperatures
  // begin.
  s.temperatures = take(kStatusStart + fans + supplies + slots + kSlotTrailer, sensors);
  return s;
}

// The values are states when labels are given and raw temperature bytes when labels is null. A
// labels list must hold at least one entry, because its size less one is the upper bound for the
// index.
std::vector<std::string> safte_property_lines(const LanguageLibrary& language, const std::string& title,
                                              std::span<const uint8_t> values, const std::vector<std::string>* labels) {
  std::vector<std::string> lines;
  if (values.empty()) {
    lines.push_back(language.text(TEXT_NO_STATUS, PROPERTY_LINE_MAX));
    return lines;
  }
  char line[PROPERTY_LINE_MAX + 1];
  for (size_t k = 0; k < values.size(); ++k) {
    const int number = static_cast<int>(k + 1);
    if (labels) {
      // A state beyond the list takes the last label, which is the unknown one for both fans and
      // supplies.
      const size_t state = std::min<size_t>(values[k], labels->size() - 1);
      std::snprintf(line, sizeof line, "%s %d: %s", title.c_str(), number, (*labels)[state].c_str());
      lines.emplace_back(line);
    } else {
      // The subtraction is done in int, so a low byte can go below zero: 82 shows as 72, and 5 as
      // -5.
      lines.push_back(language.format_max(PROPERTY_LINE_MAX, TEXT_TEMPERATURE_LINE, title.c_str(), number,
                                          static_cast<int>(values[k]) - SAFTE_TEMPERATURE_OFFSET));
    }
  }
  return lines;
}

// The prompt and the list are each filled only if the stored screen has them; a screen without one
// still opens.
UIW_WINDOW* make_safte_property(MAIN_WINDOW_SERVICES& services, const std::string& title,
                                const std::vector<std::string>& lines) {
  auto* window =
      dynamic_cast<UIW_WINDOW*>(screenfile::CreateStored(SAFTE_PROPERTY_SCREEN, kitDefaultDataFile, nullptr));
  if (!window) return nullptr;
  // Without this flag the window manager's close could delete the window while DIALOG_WINDOW in
  // show_safte_property still holds it, and it would be deleted twice.
  window->advanced_flags = static_cast<WOAF_FLAGS>(window->advanced_flags | WOAF_NO_DESTROY);
  if (UI_WINDOW_OBJECT* prompt = window->Find(SAFTE_PROMPT)) {
    const std::string text =
        services.helpers().language().format_max(PROPERTY_LINE_MAX, TEXT_PROPERTY_PROMPT, title.c_str());
    prompt->Request(REQ_SET_TEXT, const_cast<char*>(text.c_str()));
  }
  if (auto* list = dynamic_cast<UIW_WINDOW*>(window->Find(SAFTE_LIST))) {
    for (const std::string& line : lines)
      list->AddChild(new UIW_STRING(0, 0, PROPERTY_LINE_WIDTH, line.c_str(), -1, STF_NO_FLAGS, kPropertyLineFlags));
  }
  // The stored screen sits at the screen's corner; the box opens in the middle, over the view that asked for it.
  services.window_manager().CenterWindow(window);
  return window;
}

// Returns only after the dialog has ended, so the caller's event handler stays on the stack while
// the box is open.
bool show_safte_property(MAIN_WINDOW_SERVICES& services, const std::string& title,
                         const std::vector<std::string>& lines) {
  UIW_WINDOW* window = make_safte_property(services, title, lines);
  if (!window) return false;
  BUSY_WINDOW_MANAGER& manager = services.window_manager();
  const DIALOG_WINDOW dialog(window, manager);  // deletes the window however the wait ends
  dialog.show();
  static constexpr int codes[] = {EVENT_PROPERTY_OK};
  wait_for_event(services.event_queue(), manager, window, codes);
  return true;
}

// Building the view waits for one record read per channel that has a processor, hence the busy
// cursor around the constructor as well as AddWindow.
ENCLOSURE_VIEW* open_enclosure_view(MAIN_WINDOW_SERVICES& services) {
  busy_on(&services.event_queue(), &services.window_manager());
  auto* view = new ENCLOSURE_VIEW(ENCLOSURE_VIEW_SCREEN, services);
  services.window_manager().AddWindow(view);
  busy_off(&services.event_queue(), &services.window_manager());
  return view;
}

// ---- ENCLOSURE_BUTTON ----

ENCLOSURE_BUTTON::ENCLOSURE_BUTTON(int left, int top, int channel_in, int kind_in)
    : UIW_BUTTON(left, top, BUTTON_WIDTH, nullptr, kButtonFlags, kButtonObjectFlags, nullptr, EVENT_ENCLOSURE_BUTTON,
                 enclosure_bitmaps(kind_in)[0].c_str()),
      channel(channel_in),
      kind(kind_in) {}

// image_index remembers the column on show, so the timer's repeated calls load a bitmap only when
// the condition has changed.
int ENCLOSURE_BUTTON::update_enclosure_button(uint32_t condition) {
  const int column = condition ? condition_column(kind) : 0;
  if (image_index != column) {
    image_index = column;
    set_stored_bitmap(this, enclosure_bitmaps(kind)[static_cast<size_t>(column)].c_str(), true);
  }
  return 1;
}

// ---- SAFTE_ENCLOSURE ----

SAFTE_ENCLOSURE::SAFTE_ENCLOSURE(int channel_in, ENCLOSURE_VIEW& view_in) : channel(channel_in), view(view_in) {
  const ADAPTER_MODEL* model = view.services.adapter_model();
  if (!model) return;
  for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
    // The device table is flat, with TARGETS_PER_CHANNEL entries per channel; read_safte_status
    // addresses its request by the same sum.
    const DEVICE_ENTRY& entry = model->working.devices[static_cast<size_t>(channel * TARGETS_PER_CHANNEL + t)];
    if (entry.type != DEV_PROCESSOR) continue;
    // Enclosures of the kind that has a property dialog of its own are left out; one whose kind cannot be read is
    // taken.
    if (view.services.layer().monitors.get_enclosure_kind(channel, t) == ENCLOSURE_PROCESSOR_SKIPPED) continue;
    processor_target = t;
    break;
  }
  if (processor_target >= 0) read_safte_status();
}

bool SAFTE_ENCLOSURE::read_safte_status() {
  if (processor_target < 0) return false;
  REQUEST_CONTEXT context;
  const std::span<uint8_t> record = context.own_bytes(ENCLOSURE_RECORD_SIZE);
  context.owner = &view;
  context.status = REQUEST_PENDING;
  if (submit_and_wait(&context, RQ_ENCLOSURE_RECORD, view.services.request_queue(),
                      channel * TARGETS_PER_CHANNEL + processor_target, store_status) != 0)
    return false;
  // The record lies in the local context's buffer; parsing copies it into vectors, so status stays
  // valid once the context is gone. It is replaced only here, after a successful read.
  status = parse_safte_record(record);
  return true;
}

// ---- ENCLOSURE_VIEW ----

ENCLOSURE_VIEW::ENCLOSURE_VIEW(const char* screen, MAIN_WINDOW_SERVICES& services_in)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr), services(services_in) {
  if (kitTaskManager) kitTaskManager->CenterWindow(this);
  // Both actions are replaceable members; the defaults capture this and so must not be called
  // after the view is gone.
  open_drive_properties = [this](int channel, int target) {
    // Beside the view, not waited for; the kit's close deletes it.
    services.window_manager().AddWindow(new PHY_PROP_WINDOW(PHY_PROP_SCREEN, services, channel, target));
  };
  show_property = [this](const std::string& title, const std::vector<std::string>& lines) {
    show_safte_property(services, title, lines);
  };
  // The cap keeps each channel index within the fixed buttons and enclosures arrays; entries from
  // channel_count on stay null.
  channel_count = std::min(services.console_state().channels(), ENCLOSURE_VIEW_CHANNELS);
  const std::vector<BUTTON_PLACE> places = enclosure_button_places(channel_count);
  for (int ch = 0; ch < channel_count; ++ch) {
    // The SAFTE_ENCLOSURE constructor already uses the view's services, which the initialiser list
    // has set by now.
    enclosures[static_cast<size_t>(ch)] = new SAFTE_ENCLOSURE(ch, *this);
    for (int kind = 0; kind < ENCLOSURE_KINDS; ++kind) {
      auto* button = new ENCLOSURE_BUTTON(places[static_cast<size_t>(ch)].x + kind * BUTTON_STEP,
                                          places[static_cast<size_t>(ch)].y, ch, kind);
      buttons[static_cast<size_t>(ch)][static_cast<size_t>(kind)] = button;
      AddChild(button);
    }
  }
  // There is no window handle to hang a timer on yet, so timer_id = 1 only marks that one is
  // wanted; HandleEvent starts it on WM_CREATE. Conditions that first appear after this point
  // start no timer.
  if (const ADAPTER_MODEL* model = services.adapter_model()) {
    for (int ch = 0; ch < channel_count; ++ch)
      if (model->enclosure_conditions[static_cast<size_t>(ch)].any()) timer_id = 1;
  }
}

ENCLOSURE_VIEW::~ENCLOSURE_VIEW() {
  // A view closed through EVENT_VIEW_CLOSE has timer_id 0 here, so its timer is not killed a
  // second time.
  if (timer_id > 1 && screen_id) KillTimer(screen_id, ENCLOSURE_TIMER_ID);
  for (SAFTE_ENCLOSURE*& enclosure : enclosures) {
    delete enclosure;
    enclosure = nullptr;
  }
}

void ENCLOSURE_VIEW::refresh_buttons() {
  const ADAPTER_MODEL* model = services.adapter_model();
  for (int ch = 0; ch < channel_count; ++ch) {
    const ENCLOSURE_CONDITIONS c =
        model ? model->enclosure_conditions[static_cast<size_t>(ch)] : ENCLOSURE_CONDITIONS{};
    // The order must match KIND_FANS, KIND_SUPPLIES and KIND_TEMPERATURES, because the kind is the
    // index.
    const uint32_t conditions[ENCLOSURE_KINDS] = {c.fans, c.power_supplies, c.temperatures};
    for (int kind = 0; kind < ENCLOSURE_KINDS; ++kind)
      buttons[static_cast<size_t>(ch)][static_cast<size_t>(kind)]->update_enclosure_button(conditions[kind]);
  }
}

// The channel comes from the number in the parent list's name and the target from the item's
// position in that list. Without a usable parent the result falls back to the services' channel
// offset and target 0.
std::optional<std::pair<int, int>> ENCLOSURE_VIEW::chosen_drive(UI_WINDOW_OBJECT* item) const {
  int channel = services.channel_offset, target = 0;
  if (item && item->parent) {
    int n = -1;
    char tail = 0;
    const char* name = item->parent->ObjectName();
    // The extra %c catches trailing text: "CHANNELVT_3" converts one item and is accepted,
    // "CHANNELVT_3x" converts two and is not.
    if (name && std::sscanf(name, "CHANNELVT_%d%c", &n, &tail) == 1 && n >= 0) {
      channel = n;
      if (auto* list = dynamic_cast<UIW_WINDOW*>(item->parent)) target = std::max(0, list->IndexOf(item));
    }
  }
  // The adapter's own SCSI id is known for the channels the console addresses.
  if (channel < MAX_CHANNELS && target == services.console_state().initiator_ids[static_cast<size_t>(channel)])
    return std::nullopt;
  return std::pair{channel, target};
}

// The read's result is not checked: after a failure the last good states are listed, or the
// no-status line if there never were any.
void ENCLOSURE_VIEW::show_fan_states(SAFTE_ENCLOSURE& enclosure) {
  const LanguageLibrary& language = services.helpers().language();
  std::vector<std::string> labels;
  for (UINT t = 0; t < 4; ++t) labels.push_back(language.text(TEXT_FAN_LABEL_FIRST + t, FAN_LABEL_MAX));
  enclosure.read_safte_status();
  const std::string title = language.text(TEXT_FAN_TITLE);
  show_property(title, safte_property_lines(language, title, enclosure.status.fans, &labels));
}

void ENCLOSURE_VIEW::show_supply_states(SAFTE_ENCLOSURE& enclosure) {
  const LanguageLibrary& language = services.helpers().language();
  std::vector<std::string> labels;
  // The array's order is that of supply_state. States 4 and 6 use texts 467 and 468, which the fan
  // states 2 and 3 use too.
  for (UINT t : TEXT_SUPPLY_LABELS) labels.push_back(language.text(t, SUPPLY_LABEL_MAX));
  enclosure.read_safte_status();
  const std::string title = language.text(TEXT_SUPPLY_TITLE);
  show_property(title, safte_property_lines(language, title, enclosure.status.supplies, &labels));
}

void ENCLOSURE_VIEW::show_temperatures(SAFTE_ENCLOSURE& enclosure) {
  const LanguageLibrary& language = services.helpers().language();
  enclosure.read_safte_status();
  const std::string title = language.text(TEXT_TEMPERATURE_TITLE);
  // Null labels select the temperature format, so the raw bytes are passed on and the offset is
  // taken off there.
  show_property(title, safte_property_lines(language, title, enclosure.status.temperatures, nullptr));
}

EVENT_TYPE ENCLOSURE_VIEW::HandleEvent(const UI_EVENT& event) {
  // Neither branch returns, so these raw messages still go through the switch below and can reach
  // the base class.
  if (event.is_raw(WM_CREATE) && timer_id && screen_id) {
    timer_id = static_cast<int>(SetTimer(screen_id, ENCLOSURE_TIMER_ID, ENCLOSURE_TIMER_MS, nullptr));
  } else if (event.is_raw(WM_TIMER)) {
    refresh_buttons();
  }
  switch (event.type) {
    case EVENT_VIEW_CLOSE: {
      // The timer stops before the close is queued, so the view gets no new ticks while it waits
      // to be deleted. Both events are queued, not handled here, so this call finishes first, and
      // EV_CLOSE stays ahead of EVENT_ENCLOSURE_CLOSED.
      if (timer_id > 1 && screen_id) KillTimer(screen_id, ENCLOSURE_TIMER_ID);
      timer_id = 0;
      if (kitEventQueue) {
        UI_EVENT close(EV_CLOSE);
        close.windowObject = this;
        kitEventQueue->PutEvent(close, Q_END);
        UI_EVENT closed(EVENT_ENCLOSURE_CLOSED, EVENT_VIEW_CLOSE);
        closed.windowObject = this;
        kitEventQueue->PutEvent(closed, Q_END);
      }
      return event.type;
    }
    case EVENT_ENCLOSURE_BUTTON: {
      auto* button = dynamic_cast<ENCLOSURE_BUTTON*>(event.windowObject);
      // The channel is checked against channel_count before it indexes enclosures; an event from
      // any other object fails the cast and is dropped.
      if (!button || button->channel < 0 || button->channel >= channel_count) return event.type;
      SAFTE_ENCLOSURE* enclosure = enclosures[static_cast<size_t>(button->channel)];
      if (!enclosure) return event.type;
      if (button->kind == KIND_FANS) show_fan_states(*enclosure);
      if (button->kind == KIND_SUPPLIES) show_supply_states(*enclosure);
      if (button->kind == KIND_TEMPERATURES) show_temperatures(*enclosure);
      return event.type;
    }
    // Help is consumed here and does not reach the base window's handling.
    case EV_HELP:
      return event.type;
    case EVENT_DRIVE_CHOSEN: {
      // An empty result, the adapter's own id, opens no window.
      if (const auto drive = chosen_drive(event.windowObject)) open_drive_properties(drive->first, drive->second);
      return event.type;
    }
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

}  // namespace kest::console
