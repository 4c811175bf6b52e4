/*
 * Draws and runs the windows that follow long adapter operations, and keeps the registry of
 * containers they sit in. A completion function opens a window through open_progress_window, which
 * makes the container on first use, and later finds it by kind and row to feed it a value. The
 * drawing code turns that stored value into a bar. In the other direction, the abort button's
 * event reaches the container, is handed to the progress window holding the button, and ends as a
 * flag that waits to be read. Closing the last window takes down the container and gives back the
 * menu commands it had greyed.
 */
#include "raidgui/windows/operation_windows.h"

#include <algorithm>
#include <cstdio>

#include "platform/kit/mdi.h"
#include "raidgui/shell/dialog_helpers.h"

namespace kest::console {

namespace {

// Kit palette indexes of the bar.
constexpr int BLACK = 0, LIGHT_GREY = 7, DARK_GREY = 8, LIGHT_BLUE = 9, WHITE = 15;
constexpr int BAR_FRAME = 2;  // pixels
// Distance from the bar's outer edge to both the sunken inner frame and the filled part, so the
// two line up.
constexpr int BAR_INSET = 4;
constexpr int BAR_FONT = 1;

// Details window.
constexpr UINT TEXT_LEVEL = 414, TEXT_STRIPE_512 = 415, TEXT_STRIPE_KB = 432, TEXT_MEMBERS = 433, TEXT_NO_DRIVE = 437;
constexpr std::array<UINT, 3> MODE_TEXTS = {434, 435, 436};
constexpr UINT TEXT_UNKNOWN = 300;
// Indexed by stripe code minus 2; code 1 has its own 512 text and is handled before this table is
// used.
constexpr std::array<int, 8> STRIPE_KB = {1, 2, 4, 8, 16, 32, 64, 128};  // stripe codes 2-9
constexpr int HELP_DETAILS = 46;
constexpr int PROMPT_KIND_VALUE = 2;

// Reached with the operation kind as index, so the rows must stay in the order of the OPERATION_
// constants. The number is the language text for the container's title, the last string the
// Window-menu item.
const std::array<CONTAINER_KIND, OPERATION_KINDS> kinds = {{
    {"MDI_WINDOW", 191, "REBUILD_WIN"},
    {"MDI_WINDOW", 329, "INITIALIZE_WIN"},
    {"MDI_WINDOW", 357, "CHECK_WIN"},
    {"MDI_DIAG_WINDOW", 366, "DIAG_EXTERNAL"},
    {"MDI_WINDOW", 377, "RECONST_WIN"},
}};

// Incremented before use, so the first window gets 1.
uint32_t next_serial = 0;

// Guards the indexing of the registry and of the table above; it also rejects the -1 a progress
// window carries before it is put into a container.
bool valid_kind(int kind) {
  return kind >= 0 && kind < OPERATION_KINDS;
}

// The bit is changed directly in the object, and the request then tells the kit to act on the new
// flags. A null object is accepted, so the result of a Find can be passed unchecked.
void set_flag(UI_WINDOW_OBJECT* object, WOF_FLAGS flag, bool on) {
  if (!object) return;
  object->flags = static_cast<WOF_FLAGS>(on ? object->flags | flag : object->flags & ~flag);
  object->Request(REQ_FLAGS_CHANGED);
}

// Needs the native window: without a screen_id there is no system menu to change. The callers
// therefore run the kit's own EV_CREATE handling first.
void grey_close_item(UIW_WINDOW& window) {
  if (HMENU menu = window.screen_id ? GetSystemMenu(window.screen_id, FALSE) : nullptr)
    EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
}

// The callers pass the result of a dynamic_cast on Find, which is null when the screen has no such
// list; the item is then skipped.
void add_item(UIW_WINDOW* list, const std::string& text) {
  if (!list) return;
  list->AddChild(new UIW_BUTTON(0, 0, static_cast<int>(text.size()) + 1, text.c_str(), BTF_NO_3D, WOF_NO_FLAGS, nullptr,
                                0, nullptr));
}

}  // namespace

// ---- The bar ----

UI_REGION progress_bar_region(const UI_REGION& w) {
  // For a window region with left 0, right 200, top 0, bottom 59, height is 60 and width 200: the
  // bar runs from 40 to 160 across and from 10 to 38 down, a fifth of the width left free on both
  // sides.
  const int height = w.bottom - w.top + 1;
  const int width = w.right - w.left;
  UI_REGION bar;
  bar.top = w.top + height / 2 - 20;
  bar.bottom = bar.top + 28;
  bar.left = w.left + width / 5;
  bar.right = w.right - width / 5;
  return bar;
}

int shown_progress(int value) {
  return value > 99 ? 100 : value < 1 ? 0 : value;
}

// With a bar from 40 to 160 the span is 116. A value of 50 gives a right edge of 40 + 58 = 98, and
// 100 gives 156, exactly the inset from the bar's right. The right edge counts from the bar's
// left, not the fill's, so small values give no visible fill: 3 gives 43, left of the fill's start
// at 44.
UI_REGION progress_fill_region(const UI_REGION& bar, int value) {
  const unsigned span = static_cast<unsigned>(std::max(0, bar.right - bar.left - BAR_INSET));
  UI_REGION fill;
  fill.left = bar.left + BAR_INSET;
  fill.top = bar.top + BAR_INSET;
  fill.right = bar.left + static_cast<int>(span * static_cast<unsigned>(shown_progress(value)) / 100u);
  fill.bottom = bar.bottom - BAR_INSET;
  return fill;
}

// ---- MDI_CONTAINER ----

namespace {

// Whether `object` is `root` or lies inside it; compares addresses only, so an object deleted meanwhile is never read.
bool lies_in(UI_WINDOW_OBJECT* root, const void* object) {
  // Depth-first through the children; the address searched for is compared but not dereferenced.
  if (root == object) return true;
  auto* window = dynamic_cast<UIW_WINDOW*>(root);
  if (!window) return false;
  for (auto* o = static_cast<UI_WINDOW_OBJECT*>(window->First()); o; o = static_cast<UI_WINDOW_OBJECT*>(o->Next()))
    if (lies_in(o, object)) return true;
  return false;
}

}  // namespace

MDI_CONTAINER::MDI_CONTAINER(const char* screen, const char* title, int owns_graphs_in)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr), owns_graphs(owns_graphs_in) {
  if (title) Request(REQ_SET_TEXT, const_cast<char*>(title));
  // Selects the first 8 of the 40 entries; EVENT_SELECT_ALL_LDS later sets the whole array.
  for (int i = 0; i < PERFORMANCE_LDS; ++i) drive_selection[static_cast<size_t>(i)] = 1;
  if (kitTaskManager) kitTaskManager->CenterWindow(this);
}

void MDI_CONTAINER::add_statistics_sample(const KestRAID_Statistics& statistics, const uint8_t* count) {
  // The flag is set before the event is handled, so a sample arriving while EV_INITIALIZE runs
  // does not initialise a second time.
  if (!sampled) {
    sampled = 1;
    HandleEvent(UI_EVENT(EV_INITIALIZE));
  }
  last_sample = statistics;
  last_count = count ? *count : 0;
  // The hook gets the container's kept copy of the sample, but the caller's count pointer as it
  // came, which may be null.
  if (feed_graphs) feed_graphs(*this, last_sample, count);
}

EVENT_TYPE MDI_CONTAINER::HandleEvent(const UI_EVENT& event) {
  if (event.is_raw(WM_CLOSE)) {
    // Only the performance monitor may be closed: it asks the main window to take it down. A progress container
    // goes with its last window, never by the user's hand.
    if (!owns_graphs) return 0;
    // Posted to the end of the queue rather than handled here, so the container is not taken down
    // while its own close message is still being processed.
    if (kitEventQueue) kitEventQueue->PutEvent(UI_EVENT(EVENT_PERFORMANCE_TOGGLE), Q_END);
    if (kitTaskManager && kitTaskManager->screen_id) SetActiveWindow(kitTaskManager->screen_id);
    return UIW_WINDOW::HandleEvent(event);
  }
  if (event.is_raw(WM_QUERYENDSESSION)) {
    // Whether the session may end is the main window's question (the window that owns the program's boxes).
    if (kitTaskManager && kitTaskManager->screen_id && kitTaskManager->screen_id != screen_id)
      return static_cast<EVENT_TYPE>(SendMessageA(kitTaskManager->screen_id, WM_QUERYENDSESSION, 0, 0));
    return 0;
  }
  // A progress window's control (its abort button) sends its value through the kit's queue, which hands it to the
  // top-level window, the container: the progress window that holds the control takes it.
  if (event.type > 0 && event.type != EV_RAW_MESSAGE && event.windowObject && event.windowObject != this) {
    for (auto* o = static_cast<UI_WINDOW_OBJECT*>(First()); o; o = static_cast<UI_WINDOW_OBJECT*>(o->Next())) {
      auto* progress = dynamic_cast<PROGRESS_WINDOW*>(o);
      // Returns straight after handing the event over: the abort question runs the kit's loop, in
      // which the progress window may be deleted, so the walk must not go on from it.
      if (progress && progress != event.windowObject && lies_in(progress, event.windowObject))
        return progress->HandleEvent(event);
    }
  }
  if (event.type >= EVENT_SELECT_LDS_FIRST && event.type <= EVENT_SELECT_LDS_LAST) {
    if (select_drives) select_drives(*this);
    return event.type;
  }
  switch (event.type) {
    case EVENT_GRAPH_STYLE_FIRST:
    case EVENT_GRAPH_STYLE_SECOND:
      if (graph1) graph1->HandleEvent(event);
      if (graph2) graph2->HandleEvent(event);
      return event.type;
    case EV_MAKE_GRAPHS:
      // Made just when neither graph exists, so a repeated event does not add a second pair.
      if (make_graphs && !graph1 && !graph2) make_graphs(*this);
      return event.type;
    case EVENT_TILE:
      kit_mdi::tile(*this, false);
      return event.type;
    case EVENT_CASCADE:
      kit_mdi::cascade(*this);
      return event.type;
    case EVENT_ARRANGE:
      kit_mdi::arrange_icons(*this);
      return event.type;
    case EVENT_SELECT_ALL_LDS:
      drive_selection.fill(1);
      for (UIW_WINDOW* graph : {graph1, graph2})
        if (graph) graph->HandleEvent(UI_EVENT(EV_REDISPLAY));
      return event.type;
    case EV_CLOSE:
      return event.type;
    case EV_CREATE: {
      // The base class comes first because the system menu exists once the native window does.
      const EVENT_TYPE answer = UIW_WINDOW::HandleEvent(event);
      if (!owns_graphs) grey_close_item(*this);
      return answer;
    }
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

// ---- PROGRESS_WINDOW ----

PROGRESS_WINDOW::PROGRESS_WINDOW(const char* screen, int row_in, MAIN_WINDOW_SERVICES& services_in, bool is_ld,
                                 int has_details_in)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr),
      row(row_in),
      has_details(has_details_in),
      services(services_in),
      serial(++next_serial) {
  // These two flags make the kit call OwnerDraw for the bar and treat the window as an MDI child
  // of its container.
  status = static_cast<WOS_STATUS>(status | WOS_OWNERDRAW);
  flags = static_cast<WOF_FLAGS>(flags | WOF_MDIOBJECT);
  const LanguageLibrary& language = services.helpers().language();
  std::string title;
  char name[32];
  if (is_ld) {
    // The title counts logical drives from 1, while the object name keeps the row from 0.
    title = language.format_max(WINDOW_TITLE_MAX, TEXT_LD_TITLE, row + 1);
    std::snprintf(name, sizeof name, "LD_PROG_%d", row);
  } else {
    // A drive's row is 16 times its channel plus its target: row 37 is shown as channel 3, target
    // 5.
    title = language.format_max(WINDOW_TITLE_MAX, TEXT_DRIVE_TITLE, row / 16 + 1, row % 16);
    std::snprintf(name, sizeof name, "PD_PROG_%d", row);
  }
  Request(REQ_SET_TEXT, const_cast<char*>(title.c_str()));
  ObjectName(name);
  // A window with details has no abort question: its button is relabelled, and the same
  // EVENT_ABORT opens the details window instead.
  if (has_details) {
    if (auto* button = dynamic_cast<UIW_BUTTON*>(Find(ABORT_BUTTON)))
      button->SetText(services.helpers().text(TEXT_DETAILS_BUTTON).c_str());
  }
}

PROGRESS_WINDOW::~PROGRESS_WINDOW() {
  alive = 0;
  // Taken off the task manager before the delete, or the kit would keep a pointer to a freed
  // window.
  if (details) {
    // The details window lives beside the main window but belongs to this one: it goes too.
    if (kitTaskManager && kitTaskManager->holds_window(details)) kitTaskManager->RemoveWindow(details);
    delete details;
    details = nullptr;
  }
}

void PROGRESS_WINDOW::set_progress(int value) {
  // Kept as given; the clamping to 0-100 happens when the bar is drawn.
  bar_value = value;
  redisplay();
}

int PROGRESS_WINDOW::OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) {
  UIW_WINDOW::OwnerDraw(event, code);
  if (!kitDisplay) return 0;
  // Worked out afresh at each drawing, since tiling and maximising change the window's region.
  bar = progress_bar_region(true_region);
  const int L = bar.left, T = bar.top, R = bar.right, B = bar.bottom;
  kitDisplay->BeginDrawing(this);
  kitDisplay->rectangle(bar, {BLACK, LIGHT_GREY}, BAR_FRAME);
  // Dark lines at the top and left, white ones at the bottom and right, give the inner frame a
  // sunken look.
  kitDisplay->line(L + BAR_INSET, T + BAR_INSET, R - BAR_INSET, T + BAR_INSET, {DARK_GREY, 255});
  kitDisplay->line(L + BAR_INSET, T + BAR_INSET, L + BAR_INSET, B - BAR_INSET, {DARK_GREY, 255});
  kitDisplay->line(L + BAR_INSET, B - BAR_INSET, R - BAR_INSET, B - BAR_INSET, {WHITE, 255});
  kitDisplay->line(R - BAR_INSET, T + BAR_INSET, R - BAR_INSET, B - BAR_INSET, {WHITE, 255});
  const int value = shown_progress(bar_value);
  const UI_REGION fill = progress_fill_region(bar, value);
  // Values too small to reach past the inset count as unfilled, and the label is then drawn once
  // over the whole bar.
  const bool filled = value > 0 && fill.right > fill.left;
  if (filled) kitDisplay->rectangle(fill, {LIGHT_BLUE, LIGHT_BLUE}, BAR_FRAME);
  // The percentage reads on both parts of the bar: inverted dark grey on the empty part, the window colour on the
  // fill (each drawn clipped to its part; inverted on the fill it would be grey on blue).
  const std::string label = std::to_string(value) + "%";
  // Centres the label by taking 4 pixels, half a character of 8, off the middle for each
  // character: "100%" starts 16 pixels left of it.
  const int text_x = L + (R - L) / 2 - 4 * static_cast<int>(label.size()), text_y = T + 6;
  const UI_REGION empty{filled ? fill.right + 1 : L, T, R, B};
  kitDisplay->PaintText(text_x, text_y, label, {DARK_GREY, 255}, BAR_FONT, true, &empty);
  if (filled) kitDisplay->PaintText(text_x, text_y, label, {WHITE, 255}, BAR_FONT, false, &fill);
  kitDisplay->EndDrawing();
  return 1;
}

void PROGRESS_WINDOW::ask_abort() {
  if (services.console_state().access_mode == ACCESS_VIEW_ONLY) {
    services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_VIEW_ONLY);
    return;
  }
  std::string caption = title() ? title() : "";
  caption = caption.substr(0, ALARM_CAPTION_MAX);
  // The box runs the kit's loop: a pass may end the operation and delete this window meanwhile, so what the answer
  // needs is copied first and the window is found again afterwards.
  MAIN_WINDOW_SERVICES& s = services;
  // The window's address is not enough to recognise it afterwards: a later operation on the same
  // row may have a new window, even at the same address, and the serial tells the two apart.
  const int window_kind = kind, window_row = row;
  const uint32_t window_serial = serial;
  if (s.helpers().alarm_confirm(s.helpers().text(TEXT_ABORT_QUESTION).c_str(),
                                caption.empty() ? nullptr : caption.c_str()) != ANSWER_OK)
    return;
  PROGRESS_WINDOW* still = find_progress_window(s, window_kind, window_row);
  if (!still || still->serial != window_serial) return;
  // Nothing is sent to the adapter here. The flag waits until the operation's chain reads it, and
  // the greyed button keeps the user from asking twice meanwhile.
  still->abort_requested = 1;
  set_flag(still->Find(ABORT_BUTTON), WOF_NON_SELECTABLE, true);
}

EVENT_TYPE PROGRESS_WINDOW::HandleEvent(const UI_EVENT& event) {
  switch (event.type) {
    case EVENT_ABORT:
      if (has_details) {
        if (details) {
          // Shown again in front, also after its OK took it off the screen.
          if (kitTaskManager) kitTaskManager->AddWindow(details);
        } else {
          details = new RECONST_DETAILS_WINDOW(DETAILS_SCREEN, this);
          // This window owns the details window and deletes it in its destructor, so the kit must
          // not destroy it when it is taken off the screen.
          details->advanced_flags = static_cast<WOAF_FLAGS>(details->advanced_flags | WOAF_NO_DESTROY);
          if (kitTaskManager) kitTaskManager->AddWindow(details);
        }
      } else {
        ask_abort();
      }
      return event.type;
    case EV_BECOME_CURRENT:
    case EV_REPAINT:
    case EV_LOSE_CURRENT:
    case EV_MAXIMIZE: {
      // The bar is redrawn after the kit's own handling, which may have painted over it.
      const EVENT_TYPE answer = UIW_WINDOW::HandleEvent(event);
      redisplay();
      return answer;
    }
    case EV_CLOSE:
    case EV_DEINITIALIZE:
      // Takes the details window off the screen without deleting it; the destructor does that.
      if (details && kitTaskManager && kitTaskManager->holds_window(details)) kitTaskManager->RemoveWindow(details);
      return UIW_WINDOW::HandleEvent(event);
    case EV_CREATE: {
      const EVENT_TYPE answer = UIW_WINDOW::HandleEvent(event);
      grey_close_item(*this);
      return answer;
    }
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

// ---- RECONST_DETAILS_WINDOW ----

RECONST_DETAILS_WINDOW::RECONST_DETAILS_WINDOW(const char* screen, PROGRESS_WINDOW* progress_in)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr), progress(progress_in) {
  if (kitTaskManager) kitTaskManager->CenterWindow(this);
  colour_raid_prompts(this);
  progress->details = this;
  MAIN_WINDOW_SERVICES& s = progress->services;
  const LanguageLibrary& language = s.helpers().language();
  const auto& record = s.layer().sequences.recon_record();
  const int mode = record[0];
  const int ld = record[1];
  // The added drives' ids start at byte 3, so the cap of 32 keeps the last one read at byte 34,
  // before the level in byte 36.
  const int added = std::min<int>(record[2], 32);
  // Fills a named prompt and gives it the value colour; a name the screen lacks is passed over.
  auto set = [this](const char* name, const std::string& text) {
    if (auto* prompt = dynamic_cast<UIW_PROMPT*>(Find(name))) {
      prompt->SetText(text.c_str());
      set_prompt_colour(prompt, PROMPT_KIND_VALUE);
    }
  };
  set("LDNO", std::to_string(ld + 1));
  set("MODE", mode >= 0 && mode < 3 ? s.tables().reconstruct_mode_names[static_cast<size_t>(mode)] : "");
  set("PHY_NO", std::to_string(added));

  ADAPTER_MODEL* model = s.adapter_model();
  // Null when no adapter model is loaded or the record's number is out of range. The present list
  // then shows level 0 and the unknown stripe text, and no members.
  const LD_RECORD* r = model && ld >= 0 && ld < static_cast<int>(MAX_LDS) ? &model->working.lds[size_t(ld)] : nullptr;
  const int stripe = r ? r->stripe_index() : 0;
  // Code 1 has its own text and codes 2 to 9 go through the table: code 6 takes entry 4, 16 KB.
  // Other codes, 0 included, show as unknown.
  const std::string stripe_item = stripe == 1 ? s.helpers().text(TEXT_STRIPE_512)
                                  : stripe >= 2 && stripe <= 9
                                      ? language.format(TEXT_STRIPE_KB, STRIPE_KB[size_t(stripe - 2)])
                                      : s.helpers().text(TEXT_UNKNOWN);
  auto* present = dynamic_cast<UIW_WINDOW*>(Find("PRESENT_LIST"));
  add_item(present, language.format(TEXT_LEVEL, r ? static_cast<int>(r->raid_level) : 0));
  add_item(present, stripe_item);
  add_item(present, s.helpers().text(TEXT_MEMBERS));
  add_item(present, " ");
  if (r) {
    // Spans are the outer loop, so the members are listed span by span across the rows.
    for (size_t span = 0; span < MAX_SPANS; ++span) {
      for (size_t c = 0; c < r->used_rows(); ++c) {
        // The first row too short for this span ends the span's listing; the rows after it are not
        // looked at.
        if (r->rows[c].span_count <= span) break;
        const uint8_t d = r->rows[c].drives[span];
        add_item(present, language.format(TEXT_DRIVE_TITLE, drive_channel(d) + 1, drive_target(d)));
      }
    }
  }
  auto* desired = dynamic_cast<UIW_WINDOW*>(Find("DESIRED_LIST"));
  // 255 in the record stands for no change of level, so the present one is shown.
  const int level = record[36] == 255 && r ? r->raid_level : record[36];
  add_item(desired, language.format(TEXT_LEVEL, level));
  // The desired list repeats the present stripe size.
  add_item(desired, stripe_item);
  if (mode >= 0 && mode < 3) add_item(desired, s.helpers().text(MODE_TEXTS[size_t(mode)]));
  add_item(desired, " ");
  if (added == 0) add_item(desired, s.helpers().text(TEXT_NO_DRIVE));
  for (int i = 0; i < added; ++i) {
    // The id packs the channel in the high four bits and the target in the low four: 37 (0x25) is
    // shown as channel 3, target 5.
    const uint8_t id = record[size_t(3 + i)];
    add_item(desired, language.format(TEXT_DRIVE_TITLE, (id >> 4) + 1, id & 0x0F));
  }
}

EVENT_TYPE RECONST_DETAILS_WINDOW::HandleEvent(const UI_EVENT& event) {
  switch (event.type) {
    case EV_HELP:
      WinHelpA(kitTaskManager ? kitTaskManager->screen_id : nullptr, "raid.hlp", HELP_CONTEXT, HELP_DETAILS);
      return event.type;
    case EVENT_OK:
      // The progress window still owns this window: it is taken off the screen, and deleted with its owner.
      if (kitTaskManager && kitTaskManager->holds_window(this)) kitTaskManager->RemoveWindow(this);
      return event.type;
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

// ---- The registry ----

const CONTAINER_KIND& container_kind(int kind) {
  // A kind out of range answers with the first row, so the reference is valid for whatever number
  // comes in.
  return kinds[size_t(valid_kind(kind) ? kind : 0)];
}

void open_progress_window(MAIN_WINDOW_SERVICES& s, int kind, PROGRESS_WINDOW* window, const char* title,
                          const char* item, bool disables_config) {
  // On this early return the window is neither stored nor deleted; it still belongs to the caller.
  if (!valid_kind(kind) || !window) return;
  // A reference into the registry, so the assignment below registers the new container.
  UIW_WINDOW*& slot = s.operation_containers[size_t(kind)];
  if (!slot) {
    const CONTAINER_KIND& k = kinds[size_t(kind)];
    const std::string own_title = title ? title : s.helpers().text(k.title);
    auto* container = new MDI_CONTAINER(k.screen, own_title.c_str(), 0);
    // The registry owns the container and close_progress_window deletes it, so the kit must not do
    // so on removal.
    container->advanced_flags = static_cast<WOAF_FLAGS>(container->advanced_flags | WOAF_NO_DESTROY);
    slot = container;
    s.window_manager().AddWindow(container);
    s.enable_item(item ? item : k.item, true);
    // Settled by the window that makes the container; disables_config has no effect for later
    // windows joining it.
    container->greys_config = kind == OPERATION_CHECK || disables_config;
    if (container->greys_config) s.enable_config_commands(false);
  }
  // ask_abort finds its window again by this kind, so it must be set before the window can receive
  // events.
  window->kind = kind;
  slot->AddChild(window);
  if (kind == OPERATION_DIAGNOSTIC) {
    slot->HandleEvent(UI_EVENT(EV_REDISPLAY));
  } else {
    UI_EVENT show(EV_SHOW_REFRESH);
    slot->HandleEvent(show);
  }
  slot->HandleEvent(UI_EVENT(EVENT_TILE));
}

PROGRESS_WINDOW* find_progress_window(MAIN_WINDOW_SERVICES& s, int kind, int row) {
  if (!valid_kind(kind)) return nullptr;
  UIW_WINDOW* container = s.operation_containers[size_t(kind)];
  if (!container) return nullptr;
  for (UI_LIST_LINK* l = container->First(); l; l = l->Next())
    if (auto* w = dynamic_cast<PROGRESS_WINDOW*>(l); w && w->row == row) return w;
  return nullptr;
}

void close_progress_window(MAIN_WINDOW_SERVICES& s, int kind, PROGRESS_WINDOW* window) {
  if (!valid_kind(kind) || !window) return;
  UIW_WINDOW*& slot = s.operation_containers[size_t(kind)];
  // Membership is checked before anything is removed or deleted, so closing a window already taken
  // out does nothing.
  if (!slot || slot->IndexOf(window) < 0) return;
  // Unlinked before the delete, or the container's list would still lead to the freed window.
  slot->RemoveChild(window);
  delete window;
  slot->HandleEvent(UI_EVENT(EV_REDISPLAY));
  if (slot->First()) return;
  UIW_WINDOW* container = slot;
  auto* mdi = dynamic_cast<MDI_CONTAINER*>(container);
  // Read now, as the container is deleted before the answer is needed.
  const bool greys_config = mdi && mdi->greys_config;
  // Cleared before the container goes, so a lookup during the removal finds none, and the greying
  // check below does not count the container being closed.
  slot = nullptr;
  if (s.window_manager().holds_window(container)) s.window_manager().RemoveWindow(container);
  delete container;
  // Greys the kind's own item; the "BI_PROGRESS" item is dealt with further down.
  s.enable_item(kinds[size_t(kind)].item, false);
  if (!greys_config) return;
  // A check and a background initialisation's container may run side by side: the commands come back with the last
  // of them, and "BI_PROGRESS" stays while the background initialisation's container does.
  const auto greying = [&s](int k) {
    // A cast of an empty slot gives null, so a kind without a container counts as not greying.
    const auto* other = dynamic_cast<const MDI_CONTAINER*>(s.operation_containers[size_t(k)]);
    return other && other->greys_config;
  };
  if (!greying(OPERATION_INIT)) s.enable_item("BI_PROGRESS", false);
  for (int k = 0; k < OPERATION_KINDS; ++k)
    if (greying(k)) return;
  // Reached when no remaining container holds the configuration commands back.
  s.enable_config_commands(true);
  s.console_state().bginit_active = 0;
}

void close_all_operation_windows(MAIN_WINDOW_SERVICES& s) {
  for (int kind = 0; kind < OPERATION_KINDS; ++kind) {
    // The slot is read again on each pass, because close_progress_window deletes one window at a
    // time and clears the slot with the last one, which ends the loop.
    while (UIW_WINDOW* container = s.operation_containers[size_t(kind)]) {
      auto* window = dynamic_cast<PROGRESS_WINDOW*>(static_cast<UI_WINDOW_OBJECT*>(container->First()));
      // A container whose first child is not a progress window, or that has no child, is dropped
      // whole here; otherwise the loop would find the same child again without end.
      if (!window) {
        s.operation_containers[size_t(kind)] = nullptr;
        if (s.window_manager().holds_window(container)) s.window_manager().RemoveWindow(container);
        delete container;
        break;
      }
      close_progress_window(s, kind, window);
    }
  }
}

}  // namespace kest::console
