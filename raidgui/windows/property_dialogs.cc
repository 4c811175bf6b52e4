/*
 * Runs four modal dialogs, for an adapter, an array, a channel and an enclosure. Each one gathers
 * its data under the busy state, writes it into the prompts of a stored screen and then waits for
 * the user's codes until OK or until the window is gone (-1). The array and enclosure dialogs also
 * take codes that change what is shown and go on waiting. Each busy_on needs its busy_off on every
 * way out, the early returns included. Requests are built on the stack and waited for before their
 * replies are read.
 */
#include "raidgui/windows/property_dialogs.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "platform/kit/button.h"
#include "platform/kit/containers.h"
#include "platform/kit/native.h"
#include "platform/kit/scroll_bar.h"
#include "platform/win32/files.h"
#include "protocol/record.h"
#include "raidgui/adapter/passthru.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/user_functions.h"
#include "raidgui/windows/config_report.h"
#include "raidgui/windows/dialog_window.h"

namespace kest::console {
namespace {

// The buffers the dialogs' texts are made in, as characters without the terminator.
constexpr size_t kPromptMax = 63;
constexpr size_t kArrayTextMax = 127;
constexpr size_t kStateTextMax = 31;
constexpr size_t kEnclosureStateMax = 15;
constexpr size_t kVendorChars = 8;

// Division by 2048 and the shift by 11 below are the same conversion from 512-byte sectors: 6144
// sectors make 3 MB either way.
constexpr uint32_t kSectorsPerMb = 2048;
constexpr int kMbShift = 11;
constexpr int kHelpCode = EV_HELP;
constexpr int kCapability3 = 3;

// The characters of a fixed-width field up to its first terminator.
template <size_t N>
std::string field_text(const std::array<char, N>& field) {
  // The length is bounded by N, so a field filled to its last byte without a terminator gives N
  // characters and nothing beyond it is read.
  return std::string(field.data(), strnlen(field.data(), N));
}

// Runs the dialog's modal wait until one of `codes` other than help arrives (help answered with the topic, when there
// is one); the code, or -1 when the window went.
int wait_for_close(MAIN_WINDOW_SERVICES& main, const DIALOG_WINDOW& window, std::span<const int> codes,
                   const char* help_file = nullptr, int help_context = 0) {
  // Help does not end the dialog: the wait starts again after it. A vanished window's -1 is not
  // the help code and so leaves at once.
  for (;;) {
    const int code = wait_for_event(main.event_queue(), main.window_manager(), window.get(), codes);
    if (code != kHelpCode) return code;
    if (help_file)
      WinHelpA(main.window_manager().screen_id, help_file, HELP_CONTEXT, static_cast<uintptr_t>(help_context));
  }
}

void show_request_failure(MAIN_WINDOW_SERVICES& main) {
  main.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_REQUEST_FAILED, MESSAGE_REQUEST_FAILED_HINT);
}

// Answers 0 where there is no text, which the caller turns into an empty prompt. The -1 left by a
// failed request takes the default branch, and value 3 has a text only when the firmware is not
// old.
UINT capability_text(int32_t value, bool old_firmware) {
  switch (value) {
    case 0:
      return TEXT_CAPABILITY_0;
    case 1:
      return TEXT_CAPABILITY_1;
    case 2:
      return TEXT_CAPABILITY_2;
    case kCapability3:
      return old_firmware ? 0 : TEXT_CAPABILITY_3;
    default:
      return 0;
  }
}

}  // namespace

// Works in stages that fail differently. Without a readable report or the properties record the
// dialog is not shown; a failed capability request or read-modify-write call costs only its own
// prompt, which stays empty or says unknown.
void show_adapter_properties(MAIN_WINDOW_SERVICES& main) {
  ADAPTER_MODEL* model = main.adapter_model();
  if (!model) return;
  ConsoleHelpers& helpers = main.helpers();
  UI_EVENT_QUEUE& queue = main.event_queue();
  BUSY_WINDOW_MANAGER& manager = main.window_manager();
  busy_on(&queue, &manager);

  // A report that cannot be written has said so; the file's earlier report, if any, is shown.
  write_config_report(model->working, helpers);
  DIALOG_WINDOW window(ADAPTER_PROPERTIES_SCREEN, manager);
  window.centre_and_colour();
  std::string report;
  // Only a file that cannot be read ends the dialog here. One that is empty still opens it, with
  // TEXT_NO_REPORT in place of the report.
  if (!win32::read_file(ConsoleHelpers::report_path(), &report, nullptr)) {
    busy_off(&queue, &manager);
    return;
  }
  set_whole_text(window.get(), ADAPTER_REPORT_TEXT, report.empty() ? helpers.text(TEXT_NO_REPORT) : report);

  REQUEST_CONTEXT context;
  context.set_data(model->properties);
  context.status = REQUEST_PENDING;
  // Failure is told to the user before the busy state ends, and the window built above is never
  // shown.
  if (submit_and_wait(&context, RQ_ADAPTER_PROPERTIES, main.request_queue(), 0, store_status) != 0) {
    show_request_failure(main);
    busy_off(&queue, &manager);
    return;
  }
  // The capability word carries -1 when the request fails; a request the queue refused leaves it so too.
  REQUEST_CONTEXT capability;
  capability.own_bytes(sizeof(int32_t));
  capability.set_word(-1);
  capability.status = REQUEST_PENDING;
  submit_and_wait(&capability, RQ_BATTERY_INFO, main.request_queue(), main.console_state().current_adapter,
                  store_status);

  const ADAPTER_PROPERTIES& p = model->properties;
  window.set_prompt(ADAPTER_FIRMWARE_PROMPT, VALUE_PROMPT_COLOUR, field_text(p.firmware_version));
  window.set_prompt(ADAPTER_BIOS_PROMPT, VALUE_PROMPT_COLOUR, field_text(p.bios_version));
  window.set_prompt(ADAPTER_RATE_PROMPT, VALUE_PROMPT_COLOUR, std::to_string(p.rebuild_rate));
  window.set_prompt(ADAPTER_CACHE_PROMPT, VALUE_PROMPT_COLOUR,
                    helpers.language().format_max(kPromptMax, TEXT_CACHE_SIZE, static_cast<int>(p.memory_mb)));

  // The state is read into a byte of its own: only an answer the adapter gave becomes the model's.
  std::array<uint8_t, 1> rmw{1};
  // Holds the buffer's size going in and is tested again after the call: a success that brought
  // less than one byte leaves the model's state alone and the prompt at unknown.
  uint32_t length = rmw.size();
  const uint32_t rmw_status = main.layer().router.route_call(
      KestRCall{KestRCall::make_code(OP_READ_MODIFY_WRITE, main.console_state().adapter()), RMW_READ, 0, 0, 0}, length,
      rmw);
  UINT rmw_text = TEXT_UNKNOWN;
  if (rmw_status == KR_SUCCESS && length >= rmw.size()) {
    model->rmw_state = rmw[0];
    rmw_text = rmw[0] != 0 ? TEXT_RMW_ON : TEXT_RMW_OFF;
  }
  window.set_prompt(ADAPTER_RMW_PROMPT, VALUE_PROMPT_COLOUR, helpers.text(rmw_text, kPromptMax));

  const UINT capability_id = capability_text(capability.word(), main.console_state().old_firmware());
  // An id of 0 must not reach the language library as a text number, so it becomes an empty string
  // here.
  window.set_prompt(ADAPTER_CAPABILITY_PROMPT, VALUE_PROMPT_COLOUR,
                    capability_id ? helpers.text(capability_id, kPromptMax) : std::string());

  // Shown only now, when every prompt has its final text; the busy state ends before the wait for
  // the user begins.
  window.show();
  busy_off(&queue, &manager);
  static constexpr int kCodes[] = {ANSWER_OK, kHelpCode};
  wait_for_close(main, window, kCodes, ADAPTER_HELP_FILE, ADAPTER_HELP_CONTEXT);
}

// index counts from 0 and is shown as index + 1. One window serves all the arrays: previous and
// next change index and call fill() again.
void show_array_properties(MAIN_WINDOW_SERVICES& main, int index) {
  ADAPTER_MODEL* model = main.adapter_model();
  if (!model) return;
  const ARRAY_TABLE& table = model->working_table;
  // The stored count is capped because it bounds the index into a table of MAX_ARRAYS entries. It
  // is taken once, while each fill() reads the entries again through the reference.
  const int count = static_cast<int>(std::min<uint32_t>(table.count, MAX_ARRAYS));
  // The caller looked at the saved table; the working one is shown, so the index is checked against it.
  if (index < 0 || index >= count) return;
  const LanguageLibrary& language = main.helpers().language();
  UI_EVENT_QUEUE& queue = main.event_queue();
  BUSY_WINDOW_MANAGER& manager = main.window_manager();

  DIALOG_WINDOW window(ARRAY_PROPERTIES_SCREEN, manager);
  window.centre_and_colour();
  window.show();
  // Captures by reference, so it sees the index as the loop below last left it.
  auto fill = [&] {
    busy_on(&queue, &manager);
    const ARRAY_ENTRY& array = table.arrays[static_cast<size_t>(index)];
    // Capped for the same reason as the array count: it bounds the loop over the entry's channel
    // and target fields.
    const int members = static_cast<int>(std::min<uint32_t>(array.members, MAX_DRIVES_PER_SPAN));
    window.set_prompt(ARRAY_NUMBER_PROMPT, VALUE_PROMPT_COLOUR,
                      language.format_max(kArrayTextMax, TEXT_ARRAY_NUMBER, index + 1));
    window.set_prompt(
        ARRAY_SIZE_PROMPT, VALUE_PROMPT_COLOUR,
        language.format_max(kArrayTextMax, TEXT_SIZE_IN_MB, static_cast<int>(array.size / kSectorsPerMb)));
    window.set_prompt(ARRAY_DRIVES_PROMPT, VALUE_PROMPT_COLOUR, std::to_string(members));
    if (auto* list = dynamic_cast<UIW_VT_LIST*>(window.find(ARRAY_MEMBER_LIST))) {
      // The list still holds the members of the array shown before, and the new ones would be
      // added after them.
      list->delete_items();
      for (int m = 0; m < members; ++m) {
        const int channel = static_cast<int>(array.channel[static_cast<size_t>(m)]);
        const int target = static_cast<int>(array.target[static_cast<size_t>(m)]);
        DEVICE_TYPE_RECORD record;
        main.layer().reads.get_device_type(channel, target, record);
        // Channel 1, target 2 gives row 18. A channel and target from the table may point past the
        // device rows; such a member is listed with a size of 0.
        const size_t row = static_cast<size_t>(channel) * TARGETS_PER_CHANNEL + static_cast<size_t>(target);
        const uint32_t capacity = row < DEVICE_ROWS ? model->working.devices[row].capacity : 0;
        // Stops after 8 characters even where the vendor name has no terminator.
        const std::string vendor(record.vendor.data(), strnlen(record.vendor.data(), kVendorChars));
        // The channel is shown from 1 and the target from 0: channel 0, target 3 with 8388608
        // sectors passes 1, 3 and 4096 to the text.
        const std::string line = language.format_max(kArrayTextMax, TEXT_ARRAY_MEMBER, channel + 1, target,
                                                     static_cast<int>(capacity >> kMbShift), vendor.c_str());
        list->AddChild(new UIW_BUTTON(0, 0, static_cast<int>(line.size()), line.c_str(),
                                      BTF_NO_3D | BTF_AUTO_SIZE | BTF_SEND_MESSAGE, WOF_NO_FLAGS, nullptr, 0, nullptr));
      }
      // The window is already on the screen when the items change, so the list has to be drawn
      // again.
      list->HandleEvent(UI_EVENT(EV_REDISPLAY));
    }
    // The picture is chosen by the number of members, which is put into the stored bitmap's name.
    set_stored_bitmap(window.find(ARRAY_PICTURE), format_checked(ARRAY_PICTURE_NAME, kPromptMax, members).c_str(),
                      true);
    busy_off(&queue, &manager);
  };
  fill();
  static constexpr int kCodes[] = {ANSWER_OK, ARRAY_PREVIOUS, ARRAY_NEXT, kHelpCode};
  for (;;) {
    const int code = wait_for_event(queue, manager, window.get(), kCodes);
    // A -1 has to leave before fill(), which would write into a window that is gone.
    if (code == ANSWER_OK || code == -1) return;
    // At either end the button of the missing direction only draws the array again.
    if (code == ARRAY_PREVIOUS && index > 0) --index;
    // With three arrays, next moves index 0 to 1 and 1 to 2, and leaves 2 as it is.
    if (code == ARRAY_NEXT && index < count - 1) ++index;
    fill();
  }
}

// Answers 0 once the dialog has been shown and closed, and 1 when it was not shown: the channel is
// out of range, the screen cannot be made or the request failed.
int show_channel_info(MAIN_WINDOW_SERVICES& main, int channel) {
  if (channel < 0 || channel >= CHANNEL_INFO_CHANNELS) return 1;
  const LanguageLibrary& language = main.helpers().language();
  UI_EVENT_QUEUE& queue = main.event_queue();
  BUSY_WINDOW_MANAGER& manager = main.window_manager();
  busy_on(&queue, &manager);
  // The screen is made here so that a missing one, or one that is no window, can be answered with
  // 1 before a DIALOG_WINDOW is built on it.
  auto* stored = dynamic_cast<UIW_WINDOW*>(screenfile::CreateStored(CHANNEL_INFO_SCREEN, kitDefaultDataFile, nullptr));
  if (!stored) {
    busy_off(&queue, &manager);
    return 1;
  }
  DIALOG_WINDOW window(stored, manager);
  window.centre_and_colour();

  REQUEST_CONTEXT context;
  const std::span<uint8_t> info = context.own_bytes(CHANNEL_INFO_BUFFER);
  context.status = REQUEST_PENDING;
  if (submit_and_wait(&context, RQ_CHANNEL_INFO, main.request_queue(), channel, store_status) != 0) {
    show_request_failure(main);
    busy_off(&queue, &manager);
    return 1;
  }
  // The formatted title is a temporary that lives only to the end of this statement, so its
  // pointer is good for the Request call and no longer.
  window->Request(REQ_SET_TEXT,
                  const_cast<char*>(language.format_max(kPromptMax, TEXT_CHANNEL_TITLE, channel + 1).c_str()));
  // Bytes 0 and 1 hold one bit per channel, and the state bytes follow from byte 2. Channel 2 is
  // bit 0x04 in the first two bytes and has its state in byte 4.
  const uint8_t bit = static_cast<uint8_t>(1u << channel);
  const bool first = info[0] & bit, second = info[1] & bit;
  window.set_prompt(
      CHANNEL_STATE_PROMPT, VALUE_PROMPT_COLOUR,
      language.text(info[2 + static_cast<size_t>(channel)] == 0 ? TEXT_CHANNEL_INACTIVE : TEXT_CHANNEL_ACTIVE,
                    kStateTextMax));
  // The first flag alone has no text of its own.
  const UINT termination = !first && !second ? TEXT_NOT_TERMINATED
                           : !first          ? TEXT_TERMINATED_SECOND
                           : second          ? TEXT_TERMINATED_BOTH
                                             : TEXT_UNKNOWN;
  window.set_prompt(CHANNEL_TERMINATION_PROMPT, VALUE_PROMPT_COLOUR, language.text(termination, kPromptMax));
  window.show();
  busy_off(&queue, &manager);
  static constexpr int kCodes[] = {ANSWER_OK};
  wait_for_close(main, window, kCodes);
  return 0;
}

void show_enclosure_properties(MAIN_WINDOW_SERVICES& main, int channel, int target) {
  const LanguageLibrary& language = main.helpers().language();
  UI_EVENT_QUEUE& queue = main.event_queue();
  BUSY_WINDOW_MANAGER& manager = main.window_manager();
  const std::string state_2 = language.text(TEXT_ENCLOSURE_CHANNEL_STATE_2, kEnclosureStateMax);
  const std::string state_other = language.text(TEXT_ENCLOSURE_CHANNEL_OTHER, kEnclosureStateMax);
  const std::string not_available = language.text(TEXT_NOT_AVAILABLE);
  busy_on(&queue, &manager);

  REQUEST_CONTEXT context;
  // A view of the context's own buffer, so the context must live until the reply has been decoded.
  const std::span<uint8_t> bytes = context.own_bytes(ENCLOSURE_REPLY::kSize);
  context.status = REQUEST_PENDING;
  ENCLOSURE_REPLY record;
  // A failed request shows the zeroed record, whatever the reply left in the buffer.
  if (submit_and_wait(&context, RQ_ENCLOSURE_STATUS, main.request_queue(), channel * TARGETS_PER_CHANNEL + target,
                      store_status) == 0)
    wire::decode(bytes, record);

  DIALOG_WINDOW window(ENCLOSURE_PROPERTIES_SCREEN, manager);
  window.centre_and_colour();
  // Two separate flags: the first covers the power-on values and the channel state, the second the
  // insertion counts. One group can be shown while the other reads as not available.
  const bool counters_unavailable = record.usage_read_failed == 1;
  const bool slots_unavailable = record.insertion_read_failed == 1;
  window.set_prompt(ENCLOSURE_MINUTES_PROMPT, VALUE_PROMPT_COLOUR,
                    counters_unavailable ? not_available : std::to_string(record.power_on_minutes));
  window.set_prompt(ENCLOSURE_CYCLES_PROMPT, VALUE_PROMPT_COLOUR,
                    counters_unavailable ? not_available : std::to_string(record.power_on_cycles));
  // Starts with the count of slot 0, the one the combo box is set to below.
  window.set_prompt(ENCLOSURE_INSERTIONS_PROMPT, VALUE_PROMPT_COLOUR,
                    slots_unavailable ? not_available : std::to_string(record.insertions[0]));
  // The device's slot count is bounded by the counts the record holds.
  const size_t slots = slots_unavailable ? 0 : std::min<size_t>(record.slot_count, record.insertions.size());
  // The screen may lack the combo box; the other prompts are filled all the same.
  if (auto* combo = dynamic_cast<UIW_COMBO_BOX*>(window.find(ENCLOSURE_SLOT_COMBO))) {
    if (slots_unavailable) {
      combo->flags = WOF_NON_SELECTABLE;
      combo->Request(REQ_FLAGS_CHANGED);
    } else {
      combo->AddChild(
          new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, WOF_BORDER | WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION));
      // Slots are added in order from 0, so an item's place in the list is its slot number, which
      // the loop at the end depends on.
      for (size_t slot = 0; slot < slots; ++slot) {
        const std::string text = language.format_max(kArrayTextMax, TEXT_SLOT, static_cast<int>(slot));
        // Every item sends the same value, so the event tells only that some slot was chosen;
        // which one is asked of the combo box afterwards.
        combo->AddChild(new UIW_BUTTON(0, 0, ENCLOSURE_SLOT_WIDTH, text.c_str(),
                                       BTF_NO_TOGGLE | BTF_NO_3D | BTF_AUTO_SIZE | BTF_SEND_MESSAGE, WOF_NO_FLAGS,
                                       nullptr, ENCLOSURE_SLOT_CHOSEN, nullptr));
      }
      // The field shows the slot whose count is shown.
      if (slots > 0) combo->set_current(0);
    }
  }
  window.set_prompt(ENCLOSURE_CHANNEL_PROMPT, VALUE_PROMPT_COLOUR,
                    counters_unavailable                                ? not_available
                    : record.channel_state == ENCLOSURE_CHANNEL_STATE_2 ? state_2
                                                                        : state_other);
  const std::string product = field_text(record.product_id);
  window.set_prompt(ENCLOSURE_PRODUCT_PROMPT, VALUE_PROMPT_COLOUR, product);
  // The title changes only in restricted mode, and only for a product id that is_processor_device
  // accepts.
  if (main.restricted_mode() && is_processor_device(record.product_id.data(), 1))
    window->Request(REQ_SET_TEXT, const_cast<char*>(PROCESSOR_TITLE));
  window.set_prompt(ENCLOSURE_VENDOR_PROMPT, VALUE_PROMPT_COLOUR, field_text(record.vendor_id));
  window.set_prompt(ENCLOSURE_REVISION_PROMPT, VALUE_PROMPT_COLOUR, field_text(record.revision));

  window.show();
  busy_off(&queue, &manager);
  static constexpr int kCodes[] = {ANSWER_OK, ENCLOSURE_SLOT_CHOSEN};
  for (;;) {
    const int code = wait_for_event(queue, manager, window.get(), kCodes);
    if (code == ANSWER_OK || code == -1) return;
    if (code != ENCLOSURE_SLOT_CHOSEN) continue;
    auto* combo = dynamic_cast<UIW_COMBO_BOX*>(window.find(ENCLOSURE_SLOT_COMBO));
    // A missing combo box gives -1, which the range test below drops together with any index past
    // the listed slots; the prompt then keeps its last count.
    const int slot = combo ? combo->current_index() : -1;
    if (slot >= 0 && static_cast<size_t>(slot) < slots)
      window.set_prompt(ENCLOSURE_INSERTIONS_PROMPT, VALUE_PROMPT_COLOUR,
                        std::to_string(record.insertions[static_cast<size_t>(slot)]));
  }
}

}  // namespace kest::console
