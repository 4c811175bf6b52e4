/*
 * Shows one device position in three painted panels and lets the user step to its neighbours or
 * send the device a command. A step stores the new channel and target, greys the buttons, has
 * refresh() read the device, and then asks for a redraw, where OwnerDraw paints what panel_texts()
 * builds from device_info and the image. The waits let events flow, so the window may be deleted
 * in the middle of a method; code after a wait tests the alive flag, or refresh()'s answer, before
 * it touches a member. A position travels as channel * TARGETS_PER_CHANNEL + target, which is also
 * the row in the image's device table, and -1 stands for no position.
 */
#include "raidgui/windows/phy_prop_window.h"

#include <cstring>

#include "platform/kit/button.h"
#include "platform/kit/display.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/font.h"
#include "platform/kit/native.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/windows/prop_window_helpers.h"

namespace kest::console {
namespace {

constexpr size_t kSlotText = 31;  // labels, titles and state texts keep at most this many characters
// Capacities count 512-byte sectors, 2048 to the megabyte, so 4194304 sectors shifted right by 11
// give 2048 MB.
constexpr int kSectorShiftMb = 11;
constexpr BTF_FLAGS kCommandButtonFlags = BTF_NO_TOGGLE | BTF_AUTO_SIZE | BTF_SEND_MESSAGE;  // 545
constexpr WOF_FLAGS kCommandObjectFlags = WOF_JUSTIFY_CENTER | WOF_BORDER | WOF_MINICELL;    // 69

// Where rows sit in a panel (from its top): four rows in the first two panels, three in the last.
constexpr std::array<int, 4> kRowOffsets = {13, 33, 53, 73};
// The last panel is only 60 high, so its rows start nearer the frame, at 5 instead of 13.
constexpr std::array<int, 3> kErrorRowOffsets = {5, 25, 45};
// The rise puts a title above its frame: a panel with top 140 has its title at 125.
constexpr int kLabelIndent = 10, kTitleIndent = 2, kTitleRise = 15;
// The label offset counts from the panel's left edge, but the value offset counts from the first
// column's values, so the second value moves with the measured label width and its label does not.
constexpr int kSecondColumnLabel = 200, kSecondColumnValue = 160;
// The values start after the widest label: this text's width, with a margin on either side.
constexpr char kWidestLabel[] = "Predictive Failure:";
// For a widest label of 100 the values start 30 + 100 + 20 = 150 from the left of the client area.
constexpr int kValueLeft = 30, kValueGap = 20;

constexpr UI_PALETTE kTitlePalette{0, 255}, kLabelPalette{5, 255}, kValuePalette{1, 255};

}  // namespace

// The order matters at the end: grey_navigation looks for neighbours of the position, so channel
// and target must be stored first. No device is read here; that waits for EV_CREATE.
PHY_PROP_WINDOW::PHY_PROP_WINDOW(const char* screen, MAIN_WINDOW_SERVICES& main, int channel_in, int target_in,
                                 ADAPTER_CONFIG* image)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr), main_(main), own_image_(image) {
  make_command_button(main_.tables().english() ? PHY_COMMAND_ENGLISH : PHY_COMMAND_OTHER);
  channel = channel_in;
  target = target_in;
  grey_navigation();
}

PHY_PROP_WINDOW::PHY_PROP_WINDOW(int /*flag*/, const char* screen, MAIN_WINDOW_SERVICES& main, int /*unused1*/,
                                 int /*unused2*/, ADAPTER_CONFIG* image)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr), main_(main), own_image_(image) {
  make_command_button(PHY_COMMAND_ENGLISH);
  // Must be set before grey_navigation, which chooses between the selection list and the full walk
  // by it.
  selection_mode = PHY_PROP_SELECTION;
  // Every later selection command refills the main window's list: the window walks its own copy.
  selection_ = main_.selection;
  // An empty selection leaves channel and target at 0, and both navigation buttons end up greyed
  // because no entry matches.
  if (!selection_.empty()) {
    channel = selection_.front().channel;
    target = selection_.front().target;
  }
  grey_navigation();
}

// The flag is written, not just released: a wait that holds its own shared_ptr would otherwise go
// on reading true.
PHY_PROP_WINDOW::~PHY_PROP_WINDOW() {
  *alive_ = false;
}

void PHY_PROP_WINDOW::make_command_button(PHY_COMMAND_PLACE place) {
  const std::string label = text(TEXT_DRIVE_COMMAND_BUTTON);
  auto* button = new UIW_BUTTON(place.left, place.top, place.width, label.c_str(), kCommandButtonFlags,
                                kCommandObjectFlags, nullptr, PHY_PROP_DRIVE_COMMAND);
  // The bottom edge is inclusive, so a top of 117 and a height of 7 give 123.
  button->relative.bottom = button->relative.top + PHY_COMMAND_HEIGHT - 1;
  AddChild(button);
  main_.window_manager().CenterWindow(this);
  // The panels are no child objects; they exist only as what OwnerDraw paints.
  status |= WOS_OWNERDRAW;
  colour_raid_prompts(this);
  if (main_.console_state().access_mode == ACCESS_VIEW_ONLY) set_selectable(button, false);
}

std::string PHY_PROP_WINDOW::text(UINT id) const {
  return main_.helpers().text(id, kSlotText);
}

ADAPTER_CONFIG* PHY_PROP_WINDOW::image() const {
  if (own_image_) return own_image_;
  ADAPTER_MODEL* model = main_.adapter_model();
  return model ? &model->working : nullptr;
}

// The shown device is looked up by channel and target, not by a kept index, so a drive listed
// twice is found at its first entry. With the list (0,1), (0,3), (1,2) and (0,3) shown, previous
// answers 1 and next answers 1 * 16 + 2 = 18.
int PHY_PROP_WINDOW::selection_neighbour(int direction) const {
  const std::vector<SELECTED_DRIVE>& list = selection_;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].channel != channel || list[i].target != target) continue;
    size_t other = i;
    if (direction == PROP_PREVIOUS && i > 0) {
      other = i - 1;
    } else if (direction == PROP_NEXT && i + 1 < list.size()) {
      other = i + 1;
    } else {
      return -1;
    }
    return list[other].channel * TARGETS_PER_CHANNEL + list[other].target;
  }
  return -1;
}

// Example with own id 7 on channel 0: next from target 6 tries 7, skips it and answers 8. With own
// id 15 there, next from 14 answers 16, which is channel 1, target 0.
int PHY_PROP_WINDOW::walk_neighbour(int direction) const {
  const int step = direction == PROP_PREVIOUS ? -1 : direction == PROP_NEXT ? 1 : 0;
  // A step of 0 would answer the shown position itself, or loop for good if that were the
  // channel's own id.
  if (step == 0) return -1;
  const CONSOLE_STATE& state = main_.console_state();
  const int end = state.channels() * TARGETS_PER_CHANNEL;
  // The channel's own SCSI id is no device: the walk steps over it, into the next channel when it is the channel's
  // first or last target, and stops at either end of the adapter.
  for (int position = channel * TARGETS_PER_CHANNEL + target + step; position >= 0 && position < end;
       position += step) {
    if (position % TARGETS_PER_CHANNEL != state.initiator_ids[static_cast<size_t>(position / TARGETS_PER_CHANNEL)])
      return position;
  }
  return -1;
}

void PHY_PROP_WINDOW::grey_navigation() {
  for (const auto& [name, direction] : {std::pair{PHY_PROP_PREV, PROP_PREVIOUS}, std::pair{PHY_PROP_NEXT, PROP_NEXT}}) {
    const int neighbour =
        selection_mode == PHY_PROP_SELECTION ? selection_neighbour(direction) : walk_neighbour(direction);
    // A screen without one of these buttons does no harm, since set_selectable ignores null.
    set_selectable(Find(name), neighbour >= 0);
  }
}

bool PHY_PROP_WINDOW::refresh() {
  // These locals are taken before the first wait because the members are out of reach once the
  // window is deleted, and busy_off still has to run then.
  const std::shared_ptr<bool> alive = alive_;
  UI_EVENT_QUEUE* queue = &main_.event_queue();
  BUSY_WINDOW_MANAGER* manager = &main_.window_manager();
  busy_on(queue, manager);
  const int row = channel * TARGETS_PER_CHANNEL + target;
  const bool on_table = row >= 0 && row < static_cast<int>(DEVICE_ROWS);
  // An online drive is not queried, so its type and size stay as the image already has them; the
  // inquiry below is sent in either case.
  if (ADAPTER_CONFIG* shown = image();
      shown && on_table && shown->devices[static_cast<size_t>(row)].state != DEV_ONLINE) {
    int type = DEV_NONE;
    uint32_t size = 0;
    const int failed = main_.query_device(type, size, channel, target, 0);
    if (!*alive) {
      busy_off(queue, manager);
      return false;
    }
    // The query wrote the model's images; the window's own image (the wizard's) takes what was read too. A query
    // that failed read nothing: the entry keeps its type.
    if (ADAPTER_CONFIG* after = image(); after && failed == 0) {
      DEVICE_ENTRY& entry = after->devices[static_cast<size_t>(row)];
      entry.type = static_cast<uint8_t>(type);
      // Other device types keep the capacity they had, which panel_texts does not show for them.
      if (type == DEV_DISK) entry.capacity = size;
    }
  }
  // The reply lands in the context's own buffer and is copied to device_info only after the alive
  // test, since the window may go while the request is out.
  REQUEST_CONTEXT context;
  context.own_bytes(sizeof(DEVICE_INFO_RECORD));
  context.status = REQUEST_PENDING;
  context.owner = manager;
  context.third = &main_.request_queue();
  submit_and_wait(&context, RQ_INQUIRY, main_.request_queue(), row, store_status);
  busy_off(queue, manager);
  if (!*alive) return false;
  std::memcpy(&device_info, context.data.data(), sizeof(DEVICE_INFO_RECORD));
  return true;
}

void PHY_PROP_WINDOW::navigate(int direction) {
  int position = -1;
  if (selection_mode == PHY_PROP_SELECTION) {
    position = selection_neighbour(direction);
  } else {
    position = walk_neighbour(direction);
  }
  // Nothing is read when there is no neighbour; only the greying is brought up to date.
  if (position < 0) {
    grey_navigation();
    return;
  }
  // Splits the position again: 18 gives channel 1, target 2. Both must be stored before refresh(),
  // which takes the device from them.
  channel = position / TARGETS_PER_CHANNEL;
  target = position % TARGETS_PER_CHANNEL;
  grey_navigation();
  if (!refresh()) return;
  redisplay();
}

void PHY_PROP_WINDOW::drive_command() {
  // Tested here as well as at the button, so the event alone cannot send the command in view-only
  // access.
  if (main_.console_state().access_mode == ACCESS_VIEW_ONLY) return;
  const std::shared_ptr<bool> alive = alive_;
  REQUEST_CONTEXT context;
  context.status = REQUEST_PENDING;
  context.third = &main_.request_queue();
  const int failed = submit_and_wait(&context, RQ_DRIVE_CMD6A, main_.request_queue(),
                                     channel * TARGETS_PER_CHANNEL + target, store_status);
  // The alive flag comes first; a command that failed leaves the shown data as it was.
  if (!*alive || failed != 0) return;
  if (refresh()) redisplay();
}

EVENT_TYPE PHY_PROP_WINDOW::HandleEvent(const UI_EVENT& event) {
  switch (event.type) {
    case EV_CREATE: {
      // Reading before the base class handles the creation gives the first drawing its data. False
      // means the window is gone, so the base class must not be called.
      if (!refresh()) return EV_CREATE;
      return UIW_WINDOW::HandleEvent(event);
    }
    case PROP_PREVIOUS:
    case PROP_NEXT:
      navigate(event.type);
      return event.type;
    case PHY_PROP_DRIVE_COMMAND:
      drive_command();
      return event.type;
    case EV_HELP:
      WinHelpA(main_.window_manager().screen_id, PROP_HELP_FILE, HELP_CONTEXT, PHY_PROP_HELP_CONTEXT);
      return event.type;
    case PROP_OK: {
      // The close is queued because it leads to the window's deletion, and this method is still
      // running inside the window.
      UI_EVENT close(EV_CLOSE);
      close.windowObject = this;
      main_.event_queue().PutEvent(close, Q_END);
      return event.type;
    }
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

PHY_PROP_WINDOW::PANEL_TEXTS PHY_PROP_WINDOW::panel_texts() const {
  PANEL_TEXTS t;
  t.vendor = format_checked("%s", kSlotText, device_info.vendor.data());
  t.product = format_checked("%s", kSlotText, device_info.product.data());
  t.revision = format_checked("%s", kSlotText, device_info.revision.data());
  t.scsi_level = std::to_string(device_info.ansi_version);
  // Channels are shown from 1 but targets from 0: channel 0, target 3 reads as 1 and 3.
  t.channel = std::to_string(channel + 1);
  t.target = std::to_string(target);
  t.media_errors = std::to_string(device_info.error_counts[0]);
  t.other_errors = std::to_string(device_info.error_counts[1]);
  t.predictive = std::to_string(device_info.predictive_bits);
  const ADAPTER_CONFIG* shown = image();
  const int row = channel * TARGETS_PER_CHANNEL + target;
  if (shown && row >= 0 && row < static_cast<int>(DEVICE_ROWS)) {
    const DEVICE_ENTRY& entry = shown->devices[static_cast<size_t>(row)];
    if (entry.type == DEV_DISK) {
      t.size = main_.helpers().language().format_max(kSlotText, TEXT_SIZE_IN_MB,
                                                     static_cast<int>(entry.capacity >> kSectorShiftMb));
      // A state the table has no text for (0, or past 10) shows as unknown.
      if (entry.state >= 1 && entry.state <= DRIVE_STATE_TEXTS.size()) {
        // States count from 1 and the table from 0, so state 4 takes element 3, text 386.
        t.state = text(DRIVE_STATE_TEXTS[entry.state - 1u]);
      } else {
        t.state = text(TEXT_VALUE_UNKNOWN);
      }
    }
  }
  return t;
}

int PHY_PROP_WINDOW::OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) {
  if (!kitDisplay) return 1;
  kitDisplay->BeginDrawing(this);
  UIW_WINDOW::OwnerDraw(event, code);
  const UI_REGION region = client_area();
  const int left = region.left + PHY_PANEL_LEFT, right = region.right - PHY_PANEL_RIGHT_MARGIN;
  const PANEL_TEXTS t = panel_texts();
  const int value_x = region.left + kValueLeft + kitDisplay->MeasureTextWidth(kWidestLabel, FNT_SMALL_FONT) + kValueGap;

  auto paint = [](int x, int y, const std::string& s, const UI_PALETTE& colours) {
    if (!s.empty()) kitDisplay->PaintText(x, y, s, colours, FNT_SMALL_FONT);
  };
  struct ROW {
    UINT label;
    const std::string* value;
  };
  // The rows point into t, which therefore has to outlive the loop. A null value ends a panel that
  // has fewer than four rows.
  const std::array<std::array<ROW, 4>, 3> rows = {{
      {{{TEXT_LABEL_VENDOR, &t.vendor},
        {TEXT_LABEL_PRODUCT, &t.product},
        {TEXT_LABEL_REVISION, &t.revision},
        {TEXT_LABEL_SCSI_LEVEL, &t.scsi_level}}},
      {{{TEXT_LABEL_CHANNEL, &t.channel},
        {TEXT_LABEL_DRIVE_SIZE, &t.size},
        {TEXT_LABEL_DRIVE_STATE, &t.state},
        {0, nullptr}}},
      {{{TEXT_LABEL_MEDIA_ERRORS, &t.media_errors},
        {TEXT_LABEL_OTHER_ERRORS, &t.other_errors},
        {TEXT_LABEL_PREDICTIVE, &t.predictive},
        {0, nullptr}}},
  }};
  for (size_t p = 0; p < PHY_PROP_PANELS.size(); ++p) {
    const PHY_PROP_PANEL& panel = PHY_PROP_PANELS[p];
    const int top = region.top + panel.top;
    draw_sunken_panel(left, top, right, top + panel.height);
    paint(left + kTitleIndent, top - kTitleRise, text(panel.title), kTitlePalette);
    for (size_t r = 0; r < rows[p].size() && rows[p][r].value; ++r) {
      // In the last panel the second row lies 25 below the panel's top, in the others 33.
      const int y = top + (p + 1 == PHY_PROP_PANELS.size() ? kErrorRowOffsets[r] : kRowOffsets[r]);
      paint(left + kLabelIndent, y, text(rows[p][r].label), kLabelPalette);
      paint(value_x, y, *rows[p][r].value, kValuePalette);
    }
  }
  // The target shares the channel's row, in a second column.
  const int address_row = region.top + PHY_PROP_PANELS[1].top + kRowOffsets[0];
  paint(left + kSecondColumnLabel, address_row, text(TEXT_LABEL_TARGET), kLabelPalette);
  paint(value_x + kSecondColumnValue, address_row, t.target, kValuePalette);
  kitDisplay->EndDrawing();
  return 1;
}

}  // namespace kest::console
