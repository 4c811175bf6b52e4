/*
 * Builds the console's main window, answers its events and raw messages, and drives its periodic
 * work. Much of what is asked of it is passed on, either to parts_ or to free functions that
 * receive the window as their services. The adapter model is reached through the server selector,
 * which is replaced on a server switch, so methods look the model up when they need it and allow
 * for there being none. One timer feeds the prompt help, the request queue, the statistics and the
 * drive watchdog. A server switch stops that timer, replaces the selector, loads the new server
 * and then starts the timer again.
 */
#include "raidgui/shell/main_window.h"

#include <cstdio>

#include "platform/kit/chrome.h"
#include "platform/kit/native.h"
#include "raidgui/shell/adapter_combo.h"
#include "raidgui/shell/command_helpers.h"
#include "raidgui/shell/console.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/drawing.h"
#include "raidgui/shell/main_views.h"
#include "raidgui/shell/server_combo.h"
#include "raidgui/shell/user_functions.h"

namespace kest::console {
namespace {

// The tool bar, in order: value, picture, object name, prompt text; value 0 is a separator.
struct TOOL {
  int value;
  const char* bitmap;
  const char* name;
  // Number of a language text. With 0 the lookup is skipped and the button gets an empty prompt.
  UINT prompt;
};
constexpr TOOL kTools[] = {
    {15013, "eye", "BTN_DISPLAY", 149},
    {15014, "print", nullptr, 150},
    {15010, "fresh1", "BTN_CONFIG", 151},
    {15015, "reset", "BTN_RESET", 152},
    {0, nullptr, nullptr, 0},
    {15060, "adapter", nullptr, 153},
    {16070, "physical_prop_tool", nullptr, 154},
    {18050, "logical_prop_tool", nullptr, 155},
    {0, nullptr, nullptr, 0},
    {20050, "rebuildrt", "BTN_RRATE", 156},
    {15018, "Rescan", "Rescan", 157},
    {15030, "vwlog", "Viewlog", 158},
    {0, nullptr, nullptr, 0},
    {15080, "exit_tool", nullptr, 159},
    {EV_HELP, "help_tool", nullptr, 176},
};
constexpr WNF_FLAGS kToolBarFlags = WNF_NO_WRAP | WNF_BITMAP_CHILDREN;

// The Window menu's items, greyed while no container of their kind is open.
constexpr const char* kWindowItems[] = {"REBUILD_WIN",    "DIAG_EXTERNAL", "PERFORM_WIN", "RECONST_WIN",
                                        "INITIALIZE_WIN", "CHECK_WIN",     "BI_PROGRESS"};

// The view changers beside the logical pane they switch (pixels of the client area).
constexpr int kViewChangerGap = 10, kViewChangerWidth = 150, kViewChangerHeight = 24, kViewChangerStep = 28;
constexpr BTF_FLAGS kViewChangerButtonFlags = BTF_RADIO_BUTTON | BTF_SEND_MESSAGE;
constexpr const char* kViewLogicalName = "BTN_VIEW_CHANGER_LOG";
constexpr const char* kViewPhysicalName = "BTN_VIEW_CHANGER_PHYS";

constexpr COLORREF kTipHatch = RGB(255, 255, 0);
constexpr COLORREF kViewChangerFace = RGB(192, 192, 192);
constexpr int kFrameRise = 20;         // the frames start this far above the panes
constexpr int kPhysicalRightGap = 30;  // the physical-drive area ends this far from the window's right edge

// Printed with %x and %02x, so 4 and 0 give "T4.00o". The digits are hexadecimal: a minor of 10
// would read "0a".
constexpr int kTitleVersionMajor = 4, kTitleVersionMinor = 0;
constexpr char kTitleLetter = 'l';

// Splits a watchdog row into channel and position: row 35 gives channel 2 (35 / 16) and position 3
// (35 % 16).
constexpr size_t kRowsPerChannel = 16;

}  // namespace

// The order of the steps matters: the client area is fitted before the selector is made, and the
// selector exists before the view changers, which take their place from the model's logical pane.
MAIN_WINDOW::MAIN_WINDOW(CONSOLE& console, MAIN_WINDOW_PARTS& parts, const char* screen,
                         std::vector<SERVER_ENTRY> server_list)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr),
      servers(std::move(server_list)),
      console_(console),
      parts_(parts) {
  statistics = KestRAID_Statistics{};
  AddChild(new UIW_MINIMIZE_BUTTON());
  AddChild(new UIW_SYSTEM_BUTTON(SYF_GENERIC));

  // Title: the stored one with the version and the console's mark, then "view only" in that access.
  char title_text[256];
  // snprintf cuts the text to fit the buffer. The suffix and the access mark are added to the
  // std::string afterwards, so a long stored title cannot push them out.
  std::snprintf(title_text, sizeof title_text, "%s T%x.%02xo -%c", title(), kTitleVersionMajor, kTitleVersionMinor,
                kTitleLetter);
  std::string full = title_text + helpers().text(TEXT_TITLE_SUFFIX, TITLE_PART_MAX);
  if (console_state().access_mode == ACCESS_VIEW_ONLY) full += helpers().text(TEXT_VIEW_ONLY_TITLE);
  // Every configuration read sets it: the title bar is painted again only when the text changed.
  if (full != title()) set_title(full.c_str());

  build_tool_bar();
  status_bar_ = new STATUS_BAR(2, STATUS_BAR_MAIN_SHARE);
  AddChild(status_bar_);
  status |= WOS_OWNERDRAW;
  if (kitTaskManager) kitTaskManager->CenterWindow(this);

  // The request pump carries notifications into the kit's queue while it is attached.
  pump_ = std::make_unique<REQUEST_PUMP_DEVICE>(layer().queue, layer().notify, console_, layer().callbacks);
  // The queue gets a plain pointer while pump_ keeps the ownership, so the destructor has to take
  // the device out again.
  event_queue().AddDevice(pump_.get());

  colour_raid_prompts(this);
  // The client area's size decides where the panes go.
  FitRegion();
  // adapter_model() answers null until this member is set; the steps below may already find a
  // model.
  server_selector_ = new SERVER_COMBO(*this);
  AddChild(server_selector_);
  build_view_changers();
  create_prompt_help();
  disable_window_items();
}

// Takes down by hand what other objects or the system still refer to. The members themselves are
// destroyed only after this body has run.
MAIN_WINDOW::~MAIN_WINDOW() {
  layer().bginit.detach();
  // Removed while the pump still exists; pump_ frees it after this body, and the queue would be
  // left with a dangling pointer.
  if (pump_) event_queue().RemoveDevice(pump_.get());
  if (screen_id) KillTimer(screen_id, MAIN_TIMER_ID);
  // The prompt help goes before the brush that paints its tip window is deleted below.
  help_.reset();
  if (server_selector_) {
    RemoveChild(server_selector_);
    delete server_selector_;
    server_selector_ = nullptr;
  }
  if (hatch_brush_) DeleteObject(hatch_brush_);
}

// ---- Services ----

REQUEST_LAYER& MAIN_WINDOW::layer() {
  // Dereferenced without a check: the console must have a request layer for the whole life of this
  // window, its destructor included.
  return *console_.layer();
}
ConsoleHelpers& MAIN_WINDOW::helpers() {
  return *console_.helpers();
}
const LANGUAGE_TABLES& MAIN_WINDOW::tables() {
  return console_.tables();
}
UI_EVENT_QUEUE& MAIN_WINDOW::event_queue() {
  return *console_.event_queue();
}
BUSY_WINDOW_MANAGER& MAIN_WINDOW::window_manager() {
  return *console_.window_manager();
}
RECONSTRUCT_LIST& MAIN_WINDOW::reconstruct_list() {
  return console_.reconstruct_list();
}

ADAPTER_COMBO* MAIN_WINDOW::adapter_selector() const {
  return server_selector_ ? server_selector_->adapter_selector() : nullptr;
}

ADAPTER_MODEL* MAIN_WINDOW::adapter_model() {
  // The adapter selector is itself the model, so this is only a conversion to its base, and null
  // stays null. The pointer does not outlive the selector: fetch it again after anything that can
  // replace or release that.
  return adapter_selector();
}

std::string MAIN_WINDOW::server_name() {
  return server_selector_ ? server_selector_->current_name() : std::string();
}

void MAIN_WINDOW::status_set_text(const char* text, int panel) {
  if (status_bar_) status_bar_->status_set_text(text, panel);
}

int MAIN_WINDOW::operation_running(int mode) {
  ADAPTER_MODEL* model = adapter_model();
  // Without a model the answer is 0, the same as for no operation running.
  return model ? model->operation_running(mode) : 0;
}

int MAIN_WINDOW::ld_operation_running(int init, int check, int reconstruction) {
  ADAPTER_MODEL* model = adapter_model();
  return model ? model->ld_operation_running(init, check, reconstruction) : 0;
}

void MAIN_WINDOW::rescan_adapter(int type) {
  if (ADAPTER_MODEL* model = adapter_model()) parts_.rescan_adapter(*this, *model, type);
}

// Sends one request with the caller's buffer as its data and answers the status that store_status
// leaves in the context. The buffer must stay valid until the call returns.
uint32_t MAIN_WINDOW::submit_and_wait(SERVER_REQUEST_KIND kind, uint32_t param, std::span<uint8_t> data) {
  REQUEST_CONTEXT context;
  context.data = data;
  context.owner = this;
  context.third = &request_queue();
  context.status = REQUEST_PENDING;
  // The full qualification is needed: inside the class the plain name finds this method and hides
  // the free function. The other forwarding methods below do the same for the same reason.
  kest::console::submit_and_wait(&context, static_cast<int32_t>(kind), request_queue(), static_cast<int32_t>(param),
                                 store_status);
  return static_cast<uint32_t>(context.status);
}

int MAIN_WINDOW::access_mode() const {
  // Goes to the console directly because layer() is not const and cannot be called from here.
  return console_.layer()->state.access_mode;
}

// ---- Building ----

void MAIN_WINDOW::build_tool_bar() {
  tool_bar_ = new UIW_TOOL_BAR(0, 0, 0, 0, kToolBarFlags);
  for (const TOOL& t : kTools) {
    const std::string prompt = t.prompt ? helpers().text(t.prompt, PROMPT_TEXT_MAX) : std::string();
    tool_bar_->AddChild(new TOOL_BUTTON(0, 0, TOOL_BUTTON_WIDTH, t.value, t.bitmap, t.name, prompt.c_str(), *this));
  }
  AddChild(tool_bar_);
}

// Places the two radio buttons one above the other, to the right of the logical pane. With the
// pane's right edge at 500 and its top at 40, both span x 510 to 659; the first covers y 40 to 63
// and the second y 68 to 91, four pixels apart. Without a model the pane counts as 0, 0.
void MAIN_WINDOW::build_view_changers() {
  const ADAPTER_MODEL* model = adapter_model();
  const int left = (model ? model->logical_pane.right : 0) + kViewChangerGap;
  const int top = model ? model->logical_pane.top : 0;
  const std::string logical = helpers().text(TEXT_VIEW_LOGICAL);
  const std::string physical = helpers().text(TEXT_VIEW_PHYSICAL);
  view_logical_ = new UIW_BUTTON(0, 0, 0, logical.c_str(), kViewChangerButtonFlags, WOF_NO_FLAGS, nullptr,
                                 EV_VIEW_LOGICAL, nullptr);
  view_logical_->ObjectName(kViewLogicalName);
  // The logical view is the one marked at the start; set_view_changer keeps exactly one of the two
  // marked from then on.
  view_logical_->status |= WOS_SELECTED;
  view_physical_ = new UIW_BUTTON(0, 0, 0, physical.c_str(), kViewChangerButtonFlags, WOF_NO_FLAGS, nullptr,
                                  EV_VIEW_PHYSICAL, nullptr);
  view_physical_->ObjectName(kViewPhysicalName);
  AddChild(view_logical_);
  AddChild(view_physical_);
  view_logical_->place_at({left, top, left + kViewChangerWidth - 1, top + kViewChangerHeight - 1});
  view_physical_->place_at(
      {left, top + kViewChangerStep, left + kViewChangerWidth - 1, top + kViewChangerStep + kViewChangerHeight - 1});
}

// Writes both buttons on each call, so the marks stay opposite even when the event came from
// somewhere other than a click on a button. A button not yet built is skipped.
void MAIN_WINDOW::set_view_changer(bool logical) {
  for (auto [button, on] : {std::pair{view_logical_, logical}, std::pair{view_physical_, !logical}}) {
    if (!button) continue;
    if (on) {
      button->status |= WOS_SELECTED;
    } else {
      // The mask yields a plain integer type, hence the cast back; the other status bits are kept.
      button->status = static_cast<WOS_STATUS>(button->status & ~WOS_SELECTED);
    }
    button->Request(REQ_STATUS_CHANGED);
  }
}

void MAIN_WINDOW::disable_window_items() {
  for (const char* item : kWindowItems) enable_item(item, false);
}

void MAIN_WINDOW::create_prompt_help() {
  help_ = std::make_unique<HELP_PROMPT>(*this, window_manager());
}

void MAIN_WINDOW::hide_prompt_help() {
  if (help_) help_->prompt_cancel();
}

// Releases the adapter selector first, then unhooks and frees the server selector. Until another
// is made, adapter_model() answers null and the methods that depend on it do nothing or answer
// their defaults. Calling it twice is harmless because the pointer is cleared.
void MAIN_WINDOW::remove_server_selector() {
  if (!server_selector_) return;
  server_selector_->release_adapter_selector();
  RemoveChild(server_selector_);
  delete server_selector_;
  server_selector_ = nullptr;
}

// Any mode other than 0 means restricted. The title is composed from the stored text and not from
// title(), which already carries the marks of an earlier call and would grow with each
// configuration read.
void MAIN_WINDOW::set_restricted_mode(int mode) {
  restricted = mode;
  char title_text[256];
  std::snprintf(title_text, sizeof title_text, "%sT%x.%02xo -%c", helpers().text(TEXT_RESTRICTED_TITLE).c_str(),
                kTitleVersionMajor, kTitleVersionMinor, kTitleLetter);
  std::string full = title_text + helpers().text(TEXT_TITLE_SUFFIX, TITLE_PART_MAX);
  full += helpers().text(mode ? TEXT_RESTRICTED_MODE : TEXT_NORMAL_MODE, TITLE_PART_MAX);
  // Both conditions must hold: leaving restricted mode does not enable these items in view-only
  // access.
  for (const char* item : RESTRICTED_MODE_ITEMS)
    enable_item(item, mode == 0 && console_state().access_mode != ACCESS_VIEW_ONLY);
  if (console_state().access_mode == ACCESS_VIEW_ONLY) full += helpers().text(TEXT_VIEW_ONLY_TITLE);
  // Every configuration read sets it: the title bar is painted again only when the text changed.
  if (full != title()) set_title(full.c_str());
}

// ---- Loading a server ----

void MAIN_WINDOW::load_channel_count() {
  CONSOLE_STATE& state = console_state();
  // Set ahead of the request, so whatever reads the count in the meantime finds the largest value
  // and not the previous server's.
  state.channel_count = MAX_CHANNELS;
  REQUEST_CONTEXT context;
  // The reply holds the count even when the adapter's read failed (then 2, the channels every adapter has); a request
  // the queue refused never writes it, and the four channels stay.
  context.own_bytes(2)[0] = static_cast<uint8_t>(MAX_CHANNELS);
  context.owner = this;
  context.third = &request_queue();
  context.status = REQUEST_PENDING;
  kest::console::submit_and_wait(&context, RQ_CHANNEL_COUNT, request_queue(), 0, store_status);
  // The reply's byte is capped, so the stored count never exceeds MAX_CHANNELS, whatever the
  // server sent.
  state.channel_count = std::min<int>(context.data[0], MAX_CHANNELS);
}

// Loads in dependency order: the channel count, the server list, the selector's own loading, and
// last the views, which are drawn from the model the selector has just filled.
void MAIN_WINDOW::load_server(const std::string& name) {
  load_channel_count();
  std::vector<SERVER_ENTRY> list;
  const SERVER_MANAGER* manager = console_.server_manager();
  // The table is copied through index get_server_count(), one entry more than the count: a count
  // of 3 copies entries 0 to 3. Without a manager or a table the list gets a single default entry,
  // so it is not left empty.
  if (const SERVER_ENTRY* table = manager ? manager->get_server_table() : nullptr)
    list.assign(table, table + manager->get_server_count() + 1);
  else
    list.resize(1);
  servers = list;
  if (server_selector_) server_selector_->first_load(name, servers);
  if (ADAPTER_MODEL* model = adapter_model()) {
    parts_.refresh_ld_views(*this, *model);
    parts_.update_channel_bitmaps(*this, *model, 0);
  }
}

// ---- Switching servers ----

void MAIN_WINDOW::begin_server_switch() {
  // Must be paired with end_server_switch, which starts the timer again; in between, the selector
  // may be gone or only partly loaded.
  stop_timer_for_load(*this);
}

void MAIN_WINDOW::replace_server_selector() {
  remove_server_selector();
  // The new adapter selector makes the trees in its panes; with the window on the screen they get their windows at
  // once (their WM_CREATE).
  server_selector_ = new SERVER_COMBO(*this);
  AddChild(server_selector_);
  if (screen_id) {
    ShowWindow(screen_id, SW_MINIMIZE);
    ShowWindow(screen_id, SW_RESTORE);
  }
}

void MAIN_WINDOW::load_switched_server(const std::string& name) {
  // Closing the previous session has set the current adapter back to the first one.
  if (ADAPTER_COMBO* selector = adapter_selector()) selector->probe_firmware_kind();
  load_server(name);
}

// Ends what begin_server_switch started. The reconstruction status is asked for before the timer
// is running again, and the Window menu's items are greyed as they are for a new window.
void MAIN_WINDOW::end_server_switch() {
  if (ADAPTER_COMBO* selector = adapter_selector()) selector->query_reconstruction_status();
  restart_timer_after_load(*this);
  disable_window_items();
  if (screen_id) {
    ShowWindow(screen_id, SW_MAXIMIZE);
    ShowWindow(screen_id, SW_RESTORE);
  }
}

// The selector answers when there is one; before it exists, or while it is being replaced, the
// question goes to the base class's own version.
int MAIN_WINDOW::query_device_standalone(int& type, uint32_t& size, int channel, int target, int size_kind) {
  if (ADAPTER_COMBO* selector = adapter_selector())
    return selector->query_device(type, size, channel, target, size_kind);
  return MAIN_WINDOW_SERVICES::query_device_standalone(type, size, channel, target, size_kind);
}

int MAIN_WINDOW::drive_required_capacity(int channel, int target) {
  const ADAPTER_MODEL* model = adapter_model();
  // In MB. Having no model gives 0, which is also the answer for a drive that no logical drive
  // uses.
  return model ? static_cast<int>(kest::console::drive_required_capacity(*model, channel, target)) : 0;
}

void MAIN_WINDOW::show_drive_popup(int row, int device_type) {
  if (ADAPTER_MODEL* model = adapter_model()) parts_.show_drive_popup(*this, *model, row, device_type);
}

void MAIN_WINDOW::show_ld_popup(int kind, int ld) {
  if (ADAPTER_MODEL* model = adapter_model()) parts_.show_ld_popup(*this, *model, kind, ld);
}

int MAIN_WINDOW::ld_bit_status(int ld) {
  return kest::console::ld_bit_status(*this, ld);
}

// ---- What the commands ask of the main window's other parts ----

void MAIN_WINDOW::update_channel_bitmaps(int rebuild_channel) {
  if (ADAPTER_MODEL* model = adapter_model()) parts_.update_channel_bitmaps(*this, *model, rebuild_channel);
}

int MAIN_WINDOW::ask_diagnostic_test(int channel, int target, int& category, int& type) {
  return kest::console::ask_diagnostic_test(*this, channel, target, category, type);
}

int MAIN_WINDOW::write_configuration(int from_wizard) {
  return kest::console::write_configuration(*this, from_wizard != 0);
}

void MAIN_WINDOW::run_multi_command(int group, int action, UINT prompt_text, int ld_flag) {
  kest::console::run_multi_command(*this, group, action, helpers().text(prompt_text), ld_flag);
}

int MAIN_WINDOW::has_drive_selection() {
  return kest::console::has_drive_selection(*this);
}

int MAIN_WINDOW::has_ld_selection() {
  return kest::console::has_ld_selection(*this);
}

std::vector<int> MAIN_WINDOW::selected_logical_nodes() {
  return kest::console::selected_logical_nodes(*this);
}

std::vector<int> MAIN_WINDOW::selected_channel_drives(int channel) {
  return kest::console::selected_channel_drives(*this, channel);
}

void MAIN_WINDOW::show_enclosure_properties(int channel, int target) {
  parts_.show_enclosure_properties(*this, channel, target);
}

void MAIN_WINDOW::show_array_properties(int array) {
  parts_.show_array_properties(*this, array);
}

void MAIN_WINDOW::show_advance_logical(int ld) {
  parts_.show_advance_logical(*this, ld);
}

int MAIN_WINDOW::show_raidtype_input(int channel, int target, int ld, int mode, int count) {
  return parts_.show_raidtype_input(*this, channel, target, ld, mode, count);
}

// ---- Events ----

EVENT_TYPE MAIN_WINDOW::HandleEvent(const UI_EVENT& event) {
  // Answered at once, so neither parts_ nor the base class sees this event.
  if (event.type == EV_REPAINT) return EV_NO_OPERATION;
  if (event.type == EV_RAW_MESSAGE) {
    bool handled = false;
    const EVENT_TYPE answer = raw_message(event, handled);
    if (handled) return answer;
    return UIW_WINDOW::HandleEvent(event);
  }
  switch (event.type) {
    case EV_VIEW_LOGICAL:
    case EV_VIEW_PHYSICAL:
      // Only the marks on the two buttons change here. The event still goes on to parts_.dispatch
      // below.
      set_view_changer(event.type == EV_VIEW_LOGICAL);
      break;
    default:
      break;
  }
  if (std::optional<EVENT_TYPE> answer = parts_.dispatch(*this, event)) return *answer;
  return UIW_WINDOW::HandleEvent(event);
}

// Answers one window message. `handled` starts out true, so each branch that wants the kit to go
// on with the message must set it to false; the return value counts only while it stays true.
EVENT_TYPE MAIN_WINDOW::raw_message(const UI_EVENT& event, bool& handled) {
  handled = true;
  const UINT message = event.message.message;
  // The trees first: their list boxes and bars are this window's children, so what they need (their drawing, their
  // measures, their bars' scrolling, their notifications) comes as this window's messages; a tree's answer is the
  // message's result.
  ADAPTER_MODEL* model = adapter_model();
  if (model && event.message.hwnd == screen_id) {
    auto offer = [&](TREE_LIST_BOX* tree, int& answer) {
      if (!tree) return false;
      answer = tree->dispatch_tree_message(screen_id, message, event.message.wParam, event.message.lParam, nullptr);
      // Not being the tree's message has its own value, because 0 is a valid answer to a message.
      if (answer == TREE_NOT_MINE) return false;
      kit_native::set_result(answer);
      return true;
    };
    int answer = 0;
    // The first tree that claims the message ends the search; the channel panes are asked before
    // the logical tree.
    for (const auto& pane : model->channel_panes)
      if (offer(pane.get(), answer)) return answer;
    if (offer(model->logical_tree.get(), answer)) return answer;
  }
  // A message for another window goes back to the kit. The cases below can therefore rely on
  // screen_id being the receiver.
  if (event.message.hwnd != screen_id) {
    handled = false;
    return 0;
  }
  switch (message) {
    case WM_CREATE: {
      // Sets the background of the window class, not of this window alone. The brush is a stock
      // object and must not be deleted.
      SetClassLongA(screen_id, GCL_HBRBACKGROUND, reinterpret_cast<intptr_t>(GetStockObject(LTGRAY_BRUSH)));
      // Made once and kept: a window created a second time uses the same brush, and the destructor
      // deletes it.
      if (!hatch_brush_) hatch_brush_ = CreateHatchBrush(HS_DIAGCROSS, kTipHatch);
      // The base class is called from here and `handled` stays true, so HandleEvent does not give
      // it the same message again.
      return UIW_WINDOW::HandleEvent(event);
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: {
      const HWND control = reinterpret_cast<HWND>(event.message.lParam);
      // The control is checked for null first, so a window that does not exist yet cannot match by
      // its null handle.
      if (help_ && control && control == help_->tip_window()) {
        // With a transparent background the hatching shows through behind the tip's letters.
        SetBkMode(reinterpret_cast<HDC>(event.message.wParam), TRANSPARENT);
        // Windows expects a brush as the result of this message, so it is handed over through
        // set_result; the 0 returned below is only the kit's event answer. The brush remains this
        // window's.
        kit_native::set_result(reinterpret_cast<LRESULT>(hatch_brush_));
        return 0;
      }
      if (control && ((view_logical_ && control == view_logical_->screen_id) ||
                      (view_physical_ && control == view_physical_->screen_id))) {
        SetBkColor(reinterpret_cast<HDC>(event.message.wParam), kViewChangerFace);
        kit_native::set_result(reinterpret_cast<LRESULT>(GetStockObject(LTGRAY_BRUSH)));
        return 0;
      }
      handled = false;
      return 0;
    }
    // The trees have already had their chance at this notification above; what is left is taken as
    // a choice from a pop-up menu.
    case WM_COMMAND:
      parts_.post_popup_command(*this, event.message.wParam);
      return 0;
    case WM_TIMER:
      timer_tick();
      return 0;
    case WM_POWERBROADCAST: {
      CONSOLE_STATE& state = console_state();
      // The suspend query already stops the work, just as the suspend itself does. A refused query
      // therefore has to undo it in the same way as a resume.
      switch (event.message.wParam) {
        case PBT_APMQUERYSUSPEND:
        case PBT_APMSUSPEND:
          request_queue().notify_power_state(1);
          // While this is set, timer_tick returns before it does anything, so no pass is run.
          state.suspended = 1;
          break;
        case PBT_APMQUERYSUSPENDFAILED:
        case PBT_APMRESUMESUSPEND:
          state.suspended = 0;
          request_queue().notify_power_state(0);
          break;
        default:
          break;
      }
      return 1;
    }
    case WM_QUERYENDSESSION:
      if (configuration_changed) {
        confirm_discard();
        handled = false;  // the console stays; the message goes on
        return 0;
      }
      console_.release_console(this);
      console_.exit_process(static_cast<int>(console_state().exit_flags));
      return 0;
    case TREE_MSG_TREE_AT: {
      const LPARAM point = event.message.lParam;
      // The low word is x and the high word y, in screen coordinates. The cast to int16_t keeps
      // the sign, which matters for monitors left of or above the main one: 0xFFF6 becomes -10,
      // not 65526.
      TREE_LIST_BOX* tree =
          tree_under_point(static_cast<int16_t>(point & 0xFFFF), static_cast<int16_t>((point >> 16) & 0xFFFF));
      // The result is a plain pointer and has a meaning only inside this process; null means no
      // tree at that point.
      kit_native::set_result(reinterpret_cast<LRESULT>(tree));
      return 0;
    }
    default:
      handled = false;
      return 0;
  }
}

TREE_LIST_BOX* MAIN_WINDOW::tree_under_point(int x, int y) {
  ADAPTER_MODEL* model = adapter_model();
  if (!model || !model->logical_tree) return nullptr;
  // Only the logical tree is tested. A point over one of the channel panes gives null.
  return model->logical_tree->holds_screen_point(POINT{x, y}) ? model->logical_tree.get() : nullptr;
}

// ---- The clock ----

void MAIN_WINDOW::timer_tick() {
  CONSOLE_STATE& state = console_state();
  if (state.suspended) return;
  if (!window_manager().busy() && help_) help_->prompt_tick();
  if (++tick_counter < TICKS_PER_PASS) return;
  tick_counter = 0;
  // 1 means the log has changed and the button does not show it yet. Storing 2 keeps the picture
  // from being set again on each later pass.
  if (helpers().log_changed() == 1) {
    set_stored_bitmap(Find(VIEW_LOG_BUTTON), LOG_CHANGED_PICTURE, true);
    helpers().set_log_changed(2);
  }
  // The pass never stacks: the timer is off while it runs.
  if (screen_id) KillTimer(screen_id, MAIN_TIMER_ID);
  request_queue().process_requests();
  if (screen_id) SetTimer(screen_id, MAIN_TIMER_ID, MAIN_TIMER_MS, nullptr);
  if (performance_monitoring) queue_statistics();
  fire_watchdog();
}

// Queues one statistics request for the performance window. The context is made on the heap
// because it must outlive this call.
void MAIN_WINDOW::queue_statistics() {
  auto* context = new_chain_context();
  context->set_data(statistics);
  context->owner = performance_container;
  context->third = adapter_selector();
  // The logical-drive count of the configuration as read, as the statistics' callback wants it; the context owns the
  // byte, so it goes wherever the context is freed.
  const ADAPTER_MODEL* model = adapter_model();
  context->own.assign(1, model ? model->as_read.ld_count : 0);
  // Points into `own`, which must not be resized after this or the pointer would dangle.
  context->word5 = context->own.data();
  const REQUEST_CALLBACK& callback = layer().callbacks.on_statistics;
  // Once queued, the context no longer belongs to this method. With no callback, or with a
  // negative answer from the queue, nobody else will free it, so it is deleted here.
  if (!callback || request_queue().queue_request(RQ_STATISTICS, 0, callback, context) < 0) delete context;
}

// Takes the first free entry, one whose start is 0, and stamps it with the present time. False
// means that all entries are taken and this row is not watched. Rows are not compared, so arming
// the same row twice uses two entries.
bool MAIN_WINDOW::arm_drive_watchdog(int row) {
  for (DRIVE_WATCHDOG_ENTRY& e : watchdog) {
    if (e.start != 0) continue;
    e.row = row;
    e.start = now_seconds();
    return true;
  }
  return false;
}

// Called once per pass, so an entry fires at the first pass after more than WATCHDOG_SECONDS have
// gone by, not at the exact second.
void MAIN_WINDOW::fire_watchdog() {
  for (DRIVE_WATCHDOG_ENTRY& e : watchdog) {
    if (e.start == 0 || now_seconds() - e.start <= WATCHDOG_SECONDS) continue;
    // Freed before the box is shown: a message box lets timer messages through, and a pass running
    // behind it would otherwise find the same entry due again.
    e.start = 0;
    const std::string text = helpers().language().format(TEXT_WATCHDOG, e.row / static_cast<int>(kRowsPerChannel),
                                                         e.row % static_cast<int>(kRowsPerChannel));
    helpers().show_box(text.c_str(), helpers().text(TEXT_WATCHDOG_CAPTION).c_str(), MB_OK);
    if (operation_running(OPERATION_WATCHDOG)) {
      helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_OPERATION_RUNNING);
      // The rescan is dropped, not postponed: the entry is already cleared, and only a new
      // arm_drive_watchdog brings the row back.
      continue;
    }
    event_queue().DeviceRequest(E_MOUSE, DM_WAIT);
    rescan_adapter(RESCAN_FULL);
  }
}

// Works in two steps: first the rescan that the code calls for, then the follow-up event, which
// thus meets a model already read again.
void MAIN_WINDOW::handle_notification(const NOTIFY_RECORD& record) {
  ADAPTER_COMBO* selector = adapter_selector();
  switch (record.code) {
    case NOTIFY_DRIVE_STATE:
    case NOTIFY_RECONSTRUCTED:
      if (record.rescan) {
        rescan_adapter(RESCAN_NOTIFIED);
        // Asked after the rescan and only together with it; a drive-state record without the
        // rescan mark changes nothing here.
        if (selector) selector->query_reconstruction_status();
      }
      break;
    case NOTIFY_PREDICTIVE_FLAGS:
      rescan_adapter(RESCAN_KEEP_SIZES);
      break;
    default:
      break;
  }
  if (record.follow_up == 0) return;
  UI_EVENT follow(record.follow_up, record.value1);
  follow.value = record.value2;
  // An answer of -1 means the event could not be taken now, and the record goes back to the pump's
  // notifications. The whole record returns, so its rescan is repeated when it is delivered again.
  if (HandleEvent(follow) == -1 && pump_) pump_->notifications().notify_push(record);
}

// ---- Leaving ----

int MAIN_WINDOW::confirm_exit() {
  operation_running(OPERATION_IGNORING_RECONSTRUCTION);
  if (!configuration_changed) return 1;
  return confirm_discard() != 0 ? 1 : 0;
}

// Has three answers: 2 when there is nothing to ask, 1 for OK and 0 for anything else. The
// question appears only if at least one logical drive's icon is marked as being reconstructed and
// the access is not view-only.
int MAIN_WINDOW::confirm_discard() {
  int reconstruction = 0;
  if (ADAPTER_MODEL* model = adapter_model())
    for (const LD_ICON& icon : model->ld_icons) reconstruction |= icon.reconstruction_running;
  if (console_state().access_mode == ACCESS_VIEW_ONLY || !reconstruction) return 2;
  return helpers().message_box_ids(nullptr, ICON_EXCLAMATION, ANSWER_CANCEL, MESSAGE_DISCARD_CHANGES) == ANSWER_OK ? 1
                                                                                                                   : 0;
}

// ---- Drawing ----

int MAIN_WINDOW::OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) {
  UIW_WINDOW::OwnerDraw(event, code);
  const ADAPTER_MODEL* model = adapter_model();
  if (!model || !screen_id) return 1;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(screen_id, &paint);
  // The area labelled with TEXT_PHYSICAL_AREA takes its left, top and bottom from the model's
  // logical_pane.
  const RECT& physical = model->logical_pane;
  const UI_REGION client = client_area();
  // The right edge follows the window and not the pane: a client area 800 wide puts it at 770. A
  // pane top of 120 starts the frame at 100, which leaves room for the label.
  draw_sunken_frame(dc, physical.left, physical.top - kFrameRise, client.Width() - kPhysicalRightGap, physical.bottom);
  draw_small_label(dc, helpers().text(TEXT_PHYSICAL_AREA).c_str(), physical.left, physical.top);
  const RECT& channels = model->channel_area;
  draw_sunken_frame(dc, channels.left, channels.top - kFrameRise, channels.right, channels.bottom);
  // Uses the same raised rectangle as the frame just drawn, so the hatching fills it exactly; the
  // model's channel count tells which part to hatch.
  hatch_missing_channels(dc, channels.left, channels.top - kFrameRise, channels.right, channels.bottom,
                         model->channels());
  draw_small_label(dc, helpers().text(TEXT_CHANNEL_AREA).c_str(), channels.left, channels.top);
  EndPaint(screen_id, &paint);
  if (tool_bar_ && tool_bar_->screen_id) {
    // The bar lies above the client area: it is framed on its own context.
    HDC bar = GetDC(tool_bar_->screen_id);
    const UI_REGION r = tool_bar_->client_area();
    draw_3d_frame(bar, RECT{r.left, r.top, r.right, r.bottom}, false);
    ReleaseDC(tool_bar_->screen_id, bar);
  }
  return 1;
}

}  // namespace kest::console
