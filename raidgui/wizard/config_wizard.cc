/*
 * Runs a four-page window that plans arrays, spares and logical drives on an engine's
 * configuration and ends by posting a result event. HandleEvent turns buttons, tree events and raw
 * messages into calls that change the engine; page changes go through build_page, which makes the
 * trees and controls anew from the engine's tables and page_. The engine in turn calls this window
 * as its host, to read and write the size mask, ask questions and store counts. Closing is queued
 * through close_with, so the window outlives the handler that asked for it.
 */
#include "raidgui/wizard/config_wizard.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "raidgui/adapter/config_formats.h"
#include "raidgui/adapter/request_layer.h"
#include "raidgui/adapter/request_queue.h"
#include "raidgui/shell/adapter_model.h"
#include "raidgui/shell/busy_window_manager.h"
#include "raidgui/shell/console_helpers.h"
#include "raidgui/shell/drawing.h"
#include "raidgui/shell/language_tables.h"
#include "raidgui/windows/log_prop_window.h"
#include "raidgui/windows/phy_prop_window.h"

namespace kest::console {
namespace {

// Language texts of what all pages share: the trees' nodes and labels and the Next/Finish button (messages are
// numbered as their boxes show them: message N is text N + 1).
constexpr UINT T_DRIVE_CAPTION = 211, T_DEDICATED_SPARE = 212, T_HOT_SPARE = 214, T_NEW_MEMBER = 215,
               T_OPEN_MEMBER = 216, T_RECLAIMED = 218, T_OPEN_ARRAY_NODE = 219, T_ADDED_LD_NODE = 222,
               T_LOGICAL_ROOT = 223, T_CHANNEL_LABEL = 240, T_DISK_NODE = 250, T_ADAPTER_MEMBER = 251, T_FINISH = 252,
               T_NEXT = 253;
// Indexed by device state. A zero means the state has no text; drive_node_text tests for that and
// for states past the end, and leaves the text empty in both cases.
constexpr std::array<UINT, 8> T_DISK_STATES = {0, 241, 242, 243, 244, 191, 196, 245};
constexpr std::array<UINT, 6> T_DEVICE_TYPES = {0, 0, 246, 247, 248, 249};

constexpr int MSG_OPEN_ARRAY = 130, MSG_OPEN_ARRAY2 = 131, MSG_VSIZE_FAILED = 133;

constexpr int kStatusPanelsRow = 24;
constexpr int kRowMiniCells = 9;  // a control's height in mini-cells
constexpr int kMiniCellsPerCharacter = 10;
// The status bar spans the client area's whole cells: the window is 112 cells wide and its border takes 6 pixels.
constexpr int kBarCells = 111;
constexpr int kEnglishPanelPercent = 70, kOtherPanelPercent = 78;
constexpr int kTreeLeft = 15, kTreeWidth = 115, kTreeGap = 4;
// The width of four tree columns without the last gap: 4 * (115 + 4) - 4 = 472. page_areas
// compares the columns in use with it to find the part left over.
constexpr int kFourChannelWidth = 472;
// The frames around the tree areas: 4 pixels outside an area, its label band 20 pixels above it, the right edge 30
// pixels inside the window's.
constexpr int kFrameMargin = 4, kAreaRise = 20, kRightInset = 30;
constexpr int kLogicalTopLift = 15, kLogicalBottomLift = 25, kChannelLift = 20;
// The controls that act on the arrays tree stand beside it, 10 pixels right of it, in rows from its top (mini-cells;
// each page places its own rows).
constexpr int kBesideTreeGap = 10;

// Controls of each page, removed when another page is built.
const std::vector<const char*>& page_controls(int page) {
  // The position in this table is the page number, so a list must stay at its page's index. A
  // control created on a page but not listed here would remain when another page is built.
  static const std::array<std::vector<const char*>, 4> kControls = {{
      {"BANNER_PROMPT1", "BANNER_PROMPT2", "BANNER_PROMPT3", "CONFIG_PRMT_0", "CONFIG_PRMT_1", "CONFIG_PRMT_2",
       "CONFIG_PRMT_3", "CONFIG_PRMT_4", "CONFIG_PRMT_5", "CONFIG_PRMT_6", "CONFIG_PRMT_7", "RDO_CUSTOM", "RDO_EXPRESS",
       "RDO_AUTOMATIC", "CHK_AUTOREDUNDANCY"},
      {"BTN_ADDTOARRAY", "BTN_ADDHOTSPARE", "BTN_ENDARRAY", "BTN_RECLAIM"},
      {"PRM_LOGDRVPARAM", "PRM_LOGDRVNO", "PRM_LOGDRVRAID", "PRM_LOGDRVSIZE", "CMB_LOGDRVRAID", "INT_LOGDRVSIZE",
       "BTN_LOGDRVADVANCED", "CHK_SPAN", "BTN_ADDLOGDRV", "BTN_DELLOGDRV"},
      {"RDO_LOGICALVIEW", "RDO_PHYSICALVIEW"},
  }};
  return kControls[static_cast<size_t>(page)];
}

// Both sides must be positive, so a zeroed or inverted rectangle counts as not laid out.
bool laid_out(const RECT& r) {
  return r.right > r.left && r.bottom > r.top;
}

}  // namespace

// Device rows run channel by channel with 16 targets each, so channel 1, target 2 is row 18. The
// second bound keeps a large channel count inside the table; zero channels give false.
bool has_ready_disk(const ADAPTER_CONFIG& c, int channels) {
  for (int row = 0; row < channels * 16 && row < static_cast<int>(DEVICE_ROWS); ++row) {
    const DEVICE_ENTRY& d = c.devices[static_cast<size_t>(row)];
    if (d.type == DEV_DISK && d.state == DEV_READY) return true;
  }
  return false;
}

CONFIG_WIZARD::CONFIG_WIZARD(MAIN_WINDOW_SERVICES& services, int start_mode)
    : UIW_WINDOW("CONFIG_WIZARD_BIG", kitDefaultDataFile, nullptr),
      services_(services),
      model_(*services.adapter_model()),
      start_mode_(start_mode) {
  // There are four tree slots and the loops over channels index them directly, so the count must
  // not exceed 4.
  channels_ = std::clamp(services_.layer().state.channels(), 0, 4);
  const WizardAdapter adapter{.working = model_.working,
                              .saved_table = model_.saved_table,
                              .as_read = model_.as_read,
                              .array_count = model_.array_count(),
                              .ld_count = model_.ld_count(),
                              .kind = model_.kind(),
                              .max_spans = static_cast<int>(max_spans_of(services_.layer().state.span_mode)),
                              .channels = channels_,
                              .restricted_mode = services_.restricted_mode() != 0,
                              .subsystem_id = model_.identity.subsystem_id,
                              .cache_off_model = cache_off_adapter(model_.identity.board_signature)};
  // The engine receives this window as its host while the constructor is still running, so
  // services_ and model_, which the host methods use, have to be set before this.
  engine_ = std::make_unique<WizardEngine>(adapter, *this);
  // A failed copy-in is reported but does not stop the wizard; the pages are built all the same.
  if (engine_->copy_in_status() != 0) box(ICON_EXCLAMATION, MSG_VSIZE_FAILED);
  open_array_shown_ = engine_->any_drive_available();

  // The tree areas are the main window's panes; a model whose panes are not laid out yet takes them as the main
  // window would lay them out now.
  ADAPTER_MODEL::PANE_RECTANGLES panes{model_.logical_pane, model_.channel_area};
  // One pane without a size is enough to compute both anew, so the two areas come from the same
  // layout.
  if (!laid_out(panes.logical) || !laid_out(panes.channels)) {
    const UI_REGION main = services_.window().client_area();
    panes = ADAPTER_MODEL::pane_rectangles(main.Width(), main.Height());
  }
  const RECT& logical = panes.logical;
  // The top rises by 15 pixels and the bottom by 25, which makes this area 10 pixels shorter than
  // its pane. The channel area below moves up by 20 at both edges and keeps its height.
  logical_area_ = {logical.left, logical.top - kLogicalTopLift, logical.right, logical.bottom - kLogicalBottomLift};
  const RECT& channel = panes.channels;
  channel_area_ = {channel.left, channel.top - kChannelLift, channel.right, channel.bottom - kChannelLift};

  // The status bar: two panels on the last row, the first 70 % wide with the English library, else 78 %.
  const int percent = services_.tables().english() ? kEnglishPanelPercent : kOtherPanelPercent;
  // Adding 50 rounds to the nearest cell: with 70 % it is (7770 + 50) / 100 = 78, with 78 % (8658
  // + 50) / 100 = 87. The second panel takes the remaining 33 or 24 cells, so no cell is lost to
  // rounding.
  const int first = (kBarCells * percent + 50) / 100;
  auto* panel1 = new UIW_PROMPT(0, kStatusPanelsRow, "", WOF_BORDER, first);
  auto* panel2 = new UIW_PROMPT(first, kStatusPanelsRow, "", WOF_BORDER, kBarCells - first);
  add_control(panel1, "STATUS_PANEL1");
  add_control(panel2, "STATUS_PANEL2");
  status |= WOS_OWNERDRAW;
  build_page();
  if (kitTaskManager) kitTaskManager->CenterWindow(this);
}

// Tears down what refers to this window while it is still whole. The dialog leaves the window
// manager before it is deleted, so the manager keeps no pointer to it, and dialog_ is cleared
// first so that nothing reached from here finds a dialog being destroyed. The trees hold this
// window as their host and go last.
CONFIG_WIZARD::~CONFIG_WIZARD() {
  close_property_windows();
  if (dialog_) {
    LD_ADV_PARAMS_DIALOG* d = dialog_;
    dialog_ = nullptr;
    if (kitTaskManager && kitTaskManager->holds_window(d)) kitTaskManager->RemoveWindow(d);
    delete d;
  }
  for (auto& t : channel_trees_) t.reset();
  logical_tree_.reset();
}

// ---- host ----

uint32_t CONFIG_WIZARD::read_vsize_mask(VSIZE_MASK& mask) {
  // The LD8 kind carries the mask in one byte, the others in eight. write_vsize_mask must use the
  // same sizes.
  const size_t bytes = model_.kind() == ADAPTER_KIND::LD8 ? 1 : 8;
  REQUEST_CONTEXT context;
  std::span<uint8_t> data = context.own_bytes(bytes);
  context.owner = this;
  context.third = &services_.layer().queue;
  // Set before the request is submitted: done afterwards, it could overwrite the status that
  // store_status has put there. The context and its bytes live on this stack frame, so the request
  // must be over when submit_and_wait returns. A submission that failed without a status is
  // reported as 1, because 0 means success to the caller.
  context.status = REQUEST_PENDING;
  if (submit_and_wait(&context, RQ_READ_VSIZE_MASK, services_.layer().queue, 0, store_status) != 0)
    return context.status == 0 ? 1u : static_cast<uint32_t>(context.status);
  // Zeroed first, so that with a one-byte mask the other seven bytes count as no bits set.
  uint8_t raw[8] = {};
  std::copy(data.begin(), data.end(), raw);
  // Lowest byte first, four bytes to a word: bytes 01 02 00 00 give 0x0201 in the first word. The
  // highest byte is widened to unsigned before its shift, since shifting it as an int could run
  // into the sign bit.
  mask = {static_cast<uint32_t>(raw[0] | raw[1] << 8 | raw[2] << 16 | static_cast<uint32_t>(raw[3]) << 24),
          static_cast<uint32_t>(raw[4] | raw[5] << 8 | raw[6] << 16 | static_cast<uint32_t>(raw[7]) << 24)};
  return 0;
}

uint32_t CONFIG_WIZARD::write_vsize_mask(const VSIZE_MASK& mask) {
  const size_t bytes = model_.kind() == ADAPTER_KIND::LD8 ? 1 : 8;
  REQUEST_CONTEXT context;
  std::span<uint8_t> data = context.own_bytes(bytes);
  // The reverse of the read: byte i comes from word i / 4, shifted by 8 * (i % 4) bits. Byte 5,
  // for example, is bits 8 to 15 of the second word.
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(mask[i / 4] >> (8 * (i % 4)));
  context.owner = this;
  context.third = &services_.layer().queue;
  context.status = REQUEST_PENDING;
  if (submit_and_wait(&context, RQ_WRITE_VSIZE_MASK, services_.layer().queue, 0, store_status) != 0)
    return context.status == 0 ? 1u : static_cast<uint32_t>(context.status);
  return 0;
}

// Puts up to three messages into one question box; unused places stay -1 and messages after the
// third are dropped. Any answer other than OK counts as no.
bool CONFIG_WIZARD::ask(std::initializer_list<int> messages) {
  std::array<int, 3> m = {-1, -1, -1};
  size_t i = 0;
  for (int n : messages)
    if (i < m.size()) m[i++] = n;
  return services_.helpers().message_box_ids(nullptr, ICON_QUESTION, ANSWER_CANCEL, m[0], m[1], m[2]) == ANSWER_OK;
}

void CONFIG_WIZARD::set_counts(int arrays, int lds) {
  model_.set_array_count(arrays);
  model_.set_ld_count(lds);
}

// The argument called value travels in the event's rawCode, and data in the event's value.
// Handlers read them back in that order, as on_into_array does with rawCode and value.
void CONFIG_WIZARD::post_wizard_event(EVENT_TYPE type, int value, int data) {
  UI_EVENT e(type, value);
  e.value = data;
  e.windowObject = this;
  services_.event_queue().PutEvent(e, Q_END);
}

// ---- small helpers ----

std::string CONFIG_WIZARD::text(UINT id) const {
  return services_.helpers().text(id);
}

// Channels are counted from 0 inside and shown from 1, while targets are shown as they are:
// channel 1, target 3 reads as 2 and 3.
std::string CONFIG_WIZARD::drive_caption(int channel, int target) const {
  return textf(T_DRIVE_CAPTION, channel + 1, target);
}

void CONFIG_WIZARD::box(int icon, int message1, int message2, const std::string& caption) {
  services_.helpers().message_box_ids(caption.empty() ? nullptr : caption.c_str(), icon, 0, message1, message2);
}

UI_WINDOW_OBJECT* CONFIG_WIZARD::add_control(UI_WINDOW_OBJECT* object, const char* name) {
  // Controls placed in mini-cells are one row high.
  if (object->flags & WOF_MINICELL) object->relative.bottom = object->relative.top + kRowMiniCells - 1;
  object->ObjectName(name);
  AddChild(object);
  return object;
}

UIW_BUTTON* CONFIG_WIZARD::add_button(const char* name, int left, int top, int width, UINT text_id, EVENT_TYPE value,
                                      BTF_FLAGS kind) {
  const std::string label = text(text_id);
  // With BTF_SEND_MESSAGE the button's value is the event type it sends, which is how a press
  // reaches the switch in HandleEvent. Only plain push buttons get a centred label; other kinds
  // keep their text beside the mark.
  auto* b = new UIW_BUTTON(left, top, width, label.c_str(), static_cast<BTF_FLAGS>(kind | BTF_SEND_MESSAGE),
                           WOF_MINICELL | (kind == BTF_NO_FLAGS ? WOF_JUSTIFY_CENTER : WOF_NO_FLAGS), nullptr, value);
  add_control(b, name);
  return b;
}

UIW_PROMPT* CONFIG_WIZARD::add_prompt(const char* name, int left, int top, const std::string& label, bool cells) {
  // In mini-cells the width is computed from the label with one character to spare: 12 characters
  // give 130. A prompt placed in cells passes 0 instead.
  const int width = cells ? 0 : static_cast<int>(label.size() + 1) * kMiniCellsPerCharacter;
  auto* p = new UIW_PROMPT(left, top, label.c_str(), cells ? WOF_NO_FLAGS : WOF_MINICELL, width);
  add_control(p, name);
  return p;
}

void CONFIG_WIZARD::set_status(int panel, const std::string& value) {
  // The text is kept here as well as in the control. Any panel number other than 2 means the first
  // panel.
  status_[panel == 2 ? 1 : 0] = value;
  set_text(panel == 2 ? "STATUS_PANEL2" : "STATUS_PANEL1", value);
}

void CONFIG_WIZARD::set_text(const char* name, const std::string& value) {
  // A name that isn't on the window is passed over, so callers need not know which controls the
  // current page has. enable and select do the same.
  if (UI_WINDOW_OBJECT* o = Find(name)) o->Request(REQ_SET_TEXT, const_cast<char*>(value.c_str()));
}

void CONFIG_WIZARD::enable(const char* name, bool on) {
  UI_WINDOW_OBJECT* o = Find(name);
  if (!o) return;
  if (on)
    o->flags &= ~WOF_NON_SELECTABLE;
  else
    o->flags |= WOF_NON_SELECTABLE;
  // The flag alone only changes the object's data; the request tells the object to take it up.
  o->Request(REQ_FLAGS_CHANGED);
}

void CONFIG_WIZARD::select(const char* name, bool on) {
  UI_WINDOW_OBJECT* o = Find(name);
  if (!o) return;
  if (on)
    o->status |= WOS_SELECTED;
  else
    o->status &= ~WOS_SELECTED;
  o->Request(REQ_STATUS_CHANGED);
}

void CONFIG_WIZARD::focus_step() {
  services_.event_queue().PutEvent(UI_EVENT(EV_NEXT_FIELD), Q_END);
}

// Null has two meanings for callers: a channel outside 0 to 3, or a page that has no channel trees
// at the moment.
WIZARD_CHANNEL_TREE* CONFIG_WIZARD::channel_tree(int channel) const {
  return channel >= 0 && channel < 4 ? channel_trees_[static_cast<size_t>(channel)].get() : nullptr;
}

// Gathers what the page rules need into one snapshot, taken anew for each decision. The open array
// is busy as soon as it has one member or a spare of its own; a spare channel of 255 means none,
// and a negative open array index means no array is open.
WIZARD_FLOW_STATE CONFIG_WIZARD::flow_state() const {
  const ARRAY_TABLE& t = engine_->array_table();
  bool busy = false;
  if (const int open = engine_->open_array(); open >= 0) {
    const SPARE_TABLE& s = engine_->spare_table();
    busy = t.arrays[static_cast<size_t>(open)].members != 0 || s.channel[static_cast<size_t>(open)] != 255;
  }
  return {.page = page_,
          .start_mode = start_mode_,
          .spares_only = spares_only_,
          .open_array_busy = busy,
          .new_arrays = engine_->array_count() > engine_->existing_arrays(),
          .new_spares = engine_->new_spares()};
}

// ---- the pages ----

std::string CONFIG_WIZARD::drive_node_text(int channel, int target) const {
  // The order of the tests below decides the label. Membership in an array comes first, then a
  // dedicated spare, a new hot spare and a reclaimed drive; what remains gets its type and state.
  const int row = channel * 16 + target;
  const DEVICE_ENTRY& d = engine_->config().devices[static_cast<size_t>(row)];
  const std::string type_name =
      d.type < T_DEVICE_TYPES.size() && T_DEVICE_TYPES[d.type] ? text(T_DEVICE_TYPES[d.type]) : "";
  char base[64];
  std::snprintf(base, sizeof base, "(%d)%s", target, type_name.c_str());
  if (d.type != DEV_DISK) return base;
  const ARRAY_TABLE& t = engine_->array_table();
  const int count = engine_->array_count();
  const int open = engine_->open_array();
  // The open array sits right after the closed ones and is not in the count, so it adds one round.
  for (int a = 0; a < count + (open >= 0 ? 1 : 0); ++a) {
    const ARRAY_ENTRY& e = t.arrays[static_cast<size_t>(a)];
    for (size_t m = 0; m < e.members && m < MAX_DRIVES_PER_SPAN; ++m) {
      if (static_cast<int>(e.channel[m]) != channel || static_cast<int>(e.target[m]) != target) continue;
      // With two arrays already on the adapter, three closed and one open, indexes 0 and 1 name
      // adapter members, 2 a new member and 3 a member of the open array.
      if (a < engine_->existing_arrays())
        return textf(T_ADAPTER_MEMBER, target, a + 1, services_.tables().device_state_name(d.state).c_str());
      return a < count ? textf(T_NEW_MEMBER, target, a + 1) : textf(T_OPEN_MEMBER, target);
    }
    const SPARE_TABLE& s = engine_->spare_table();
    if (s.channel[static_cast<size_t>(a)] == channel && s.target[static_cast<size_t>(a)] == target)
      return textf(T_DEDICATED_SPARE, target, a + 1);
  }
  // Only a spare made in this session gets this text. One that was a spare when the adapter was
  // read falls through to the ordinary state text.
  if (d.state == DEV_HOT_SPARE && model_.as_read.devices[static_cast<size_t>(row)].state != DEV_HOT_SPARE)
    return textf(T_HOT_SPARE, target);
  if (d.state == DEV_READY && reclaimed_.count(row)) return textf(T_RECLAIMED, target);
  const std::string state =
      d.state < T_DISK_STATES.size() && T_DISK_STATES[d.state] ? text(T_DISK_STATES[d.state]) : "";
  return textf(T_DISK_NODE, static_cast<const char*>(base), state.c_str());
}

// Relabels the existing nodes instead of making new ones, so a tree survives each change of the
// configuration. Every engine change that affects drives has to be followed by this call, or the
// labels and pictures go stale.
void CONFIG_WIZARD::sync_channel_nodes() {
  for (int c = 0; c < channels_; ++c) {
    WIZARD_CHANNEL_TREE* tree = channel_tree(c);
    if (!tree) continue;
    for (int t = 0; t < 16; ++t) {
      TREE_NODE* n = tree->root() ? tree->find_node(t) : nullptr;
      // The root is not a drive and must keep its own label; targets without a device have no node
      // at all.
      if (!n || n == tree->root()) continue;
      const std::string label = drive_node_text(c, t);
      TREE_LIST_BOX::replace_text(n, label.c_str());
      const DEVICE_ENTRY& d = engine_->config().devices[static_cast<size_t>(c * 16 + t)];
      // A drive put into an array on this page shows as the member it is to be, until the trees are made anew.
      n->bitmap_id = added_.count(c * 16 + t) ? device_picture(DEV_DISK, DEV_ONLINE) : device_picture(d.type, d.state);
      // A drive that has just been used may no longer be picked, so a selection left from before
      // is taken away.
      if (!tree->is_selectable(t)) TREE_LIST_BOX::set_node_selected(n, 0);
    }
    if (tree->list_window()) tree->refill_rows();
  }
}

RECT CONFIG_WIZARD::channel_tree_place(int channel) const {
  // Columns are 119 pixels apart and the first starts 1 pixel inside the area (15 - 14). Channel 2
  // therefore runs from 239 to 354 pixels right of the area's left edge.
  const int left = channel_area_.left + kTreeLeft - 14 + channel * (kTreeWidth + kTreeGap);
  return {left, channel_area_.top, left + kTreeWidth, channel_area_.bottom};
}

CONFIG_WIZARD::PAGE_AREAS CONFIG_WIZARD::page_areas() const {
  PAGE_AREAS a;
  const UI_REGION client = client_area();
  if (logical_tree_) {
    a.trees.push_back(logical_area_);
    a.frames.push_back({logical_area_.left - kFrameMargin, logical_area_.top - kAreaRise, client.right - kRightInset,
                        logical_area_.bottom + kFrameMargin});
  }
  // The channel trees are made and dropped together, so the first one stands for all.
  if (channel_trees_[0]) {
    for (int c = 0; c < channels_; ++c) a.trees.push_back(channel_tree_place(c));
    const int four = channel_area_.left + kFourChannelWidth;
    const int used = channel_area_.left + channels_ * (kTreeWidth + kTreeGap);
    // Two channels use 238 of the 472 pixels, so 238 to 472 is hatched. Four channels reach 476
    // and leave nothing to hatch.
    if (used < four) {
      a.hatched = {used, channel_area_.top, four, channel_area_.bottom};
      a.trees.push_back(a.hatched);
    }
    // On the arrays page the frame reaches to the window's right side, and elsewhere it ends after
    // the fourth column.
    const int right = page_ == PAGE_ARRAYS ? client.right - kRightInset : four;
    a.frames.push_back(
        {channel_area_.left - kFrameMargin, channel_area_.top - kAreaRise, right, channel_area_.bottom + kFrameMargin});
  }
  // A left edge of 0 means there is no such frame; remove_page_controls resets it when the page is
  // left.
  if (ld_frame_.left != 0) a.frames.push_back(ld_frame_);
  return a;
}

void CONFIG_WIZARD::make_channel_trees() {
  for (int c = 0; c < channels_; ++c) {
    auto& slot = channel_trees_[static_cast<size_t>(c)];
    // A tree that exists is kept, so going between the arrays page and the preview only refreshes
    // its labels.
    if (slot) continue;
    const RECT place = channel_tree_place(c);
    slot = std::make_unique<WIZARD_CHANNEL_TREE>(services_, c, place, this, *this);
    // A new tree shows drives by their real state, so the marks for drives added in the old tree
    // of this channel are dropped.
    std::erase_if(added_, [c](int row) { return row / 16 == c; });
    for (int t = 0; t < 16; ++t) {
      const DEVICE_ENTRY& d = engine_->config().devices[static_cast<size_t>(c * 16 + t)];
      if (d.type == DEV_NONE || d.type == DEV_ADAPTER) continue;
      // The node starts without a label; sync_channel_nodes fills it in at the end.
      slot->add_node(t, ROOT_NODE_ID, "", 0, DRIVE_LEAF_FLAGS, false);
    }
    // Before the window itself is on the screen there is nothing to attach to, so the tree holds
    // its nodes without native windows.
    if (screen_id) {
      slot->create_tree_windows(screen_id, nullptr, place.left, place.top);
      slot->place_tree(place.left, place.top, place.right - place.left, place.bottom - place.top);
    }
  }
  sync_channel_nodes();
}

void CONFIG_WIZARD::make_logical_tree() {
  if (!logical_tree_) {
    logical_tree_ = std::make_unique<WIZARD_LOGICAL_TREE>(services_, logical_area_, this, *this);
    if (screen_id) {
      logical_tree_->create_tree_windows(screen_id, nullptr, logical_area_.left, logical_area_.top);
      logical_tree_->place_tree(logical_area_.left, logical_area_.top, logical_area_.right - logical_area_.left,
                                logical_area_.bottom - logical_area_.top);
    }
  }
  // Drives are dropped on the arrays page only.
  logical_tree_->set_view_mode(page_ == PAGE_ARRAYS ? MODE_ARRAYS : MODE_LDS);
  fill_logical_tree();
}

void CONFIG_WIZARD::fill_logical_tree() {
  WIZARD_LOGICAL_TREE* tree = logical_tree_.get();
  if (!tree) return;
  const WizardEngine& e = *engine_;
  // The logical drives page always uses the logical view, the preview follows the user's choice,
  // and the arrays page the physical view.
  const bool logical = page_ == PAGE_LDS || (page_ == PAGE_PREVIEW && logical_view_);
  // The open array is shown (as the entry after the closed ones) while the arrays page builds it.
  const bool with_open = open_array_shown_ && e.open_array() >= 0 && page_ == PAGE_ARRAYS && !logical;
  // A copy, so that counting the open array for display leaves the engine's table alone. With two
  // closed arrays and one open, the tree is given 3 and the open one is item 2, the index renamed
  // below.
  ARRAY_TABLE shown = e.array_table();
  if (with_open) ++shown.count;
  tree->set_view(logical ? VIEW_LOGICAL : VIEW_PHYSICAL);
  if (logical)
    tree->populate_logical_tree(e.config(), shown, &e.spare_table());
  else
    tree->populate_physical_view(e.config(), shown, &e.spare_table());
  if (with_open) tree->set_item_text(e.array_count(), ITEM_ARRAY, text(T_OPEN_ARRAY_NODE).c_str());
  // The logical drives added on this visit of the page are named by number and level alone, as they were added.
  if (page_ == PAGE_LDS) {
    // With three drives present when the page was built, numbering starts at index 3, shown as
    // drive 4; the earlier ones keep the tree's text.
    for (int n = first_added_ld_; n < e.ld_count(); ++n) {
      const int level = e.config().lds[static_cast<size_t>(n)].raid_level;
      tree->set_item_text(n, ITEM_LD, textf(T_ADDED_LD_NODE, n + 1, level).c_str());
    }
  }
}

void CONFIG_WIZARD::remove_page_controls(int page) {
  for (const char* name : page_controls(page)) {
    UI_WINDOW_OBJECT* o = Find(name);
    if (!o || o == this) continue;
    // A control found inside another object belongs to that object and is not deleted here.
    if (o->parent && o->parent != this) continue;
    // Taken out of the window's list before it is deleted, or the list would keep a dangling
    // pointer.
    RemoveChild(o);
    delete o;
  }
  if (page == PAGE_LDS) ld_frame_ = {};
}

void CONFIG_WIZARD::build_page() {
  set_text("PRM_ACTION", services_.tables().wizard_page_titles[static_cast<size_t>(page_)]);
  if (page_ == PAGE_MODE || page_ == PAGE_LDS) {
    // Dropping the trees here is what makes the arrays page start with new ones, and so with no
    // drives marked as just added.
    for (auto& t : channel_trees_) t.reset();
  } else {
    make_channel_trees();
  }
  // Has to come before make_logical_tree, whose fill names the drives from this number on.
  if (page_ == PAGE_LDS) first_added_ld_ = engine_->ld_count();
  if (page_ == PAGE_MODE)
    logical_tree_.reset();
  else
    make_logical_tree();

  enable("BTN_BACK", wizard_back(flow_state()) != NO_PAGE);
  enable("BTN_NEXT", true);
  set_text("BTN_NEXT", text(page_ == PAGE_PREVIEW ? T_FINISH : T_NEXT));
  // Without a new array, going on makes sense only if an existing one has room: a result of 0 from
  // array_free_table disables Next.
  if (page_ == PAGE_ARRAYS && engine_->array_count() == engine_->existing_arrays()) {
    ARRAY_SPACE_TABLE space{};
    if (array_free_table(engine_->config(), engine_->array_table(), space) == 0) enable("BTN_NEXT", false);
  }
  // When only spares are being changed no array space is needed, so this overrides the check above
  // and must stay after it.
  if (page_ == PAGE_ARRAYS && spares_only_) {
    enable("BTN_NEXT", true);
    enable("BTN_BACK", true);
  }
  // The other pages' controls go before this page's are made; for the logical drives page that
  // also clears its frame.
  for (int p = PAGE_MODE; p <= PAGE_PREVIEW; ++p)
    if (p != page_) remove_page_controls(p);
  switch (page_) {
    case PAGE_MODE:
      build_mode_page();
      break;
    case PAGE_ARRAYS:
      build_array_page();
      break;
    case PAGE_LDS:
      build_ld_page();
      break;
    default:
      build_preview_page();
      break;
  }
  if (screen_id) relayout();
}

POINT CONFIG_WIZARD::beside_arrays_tree() const {
  const UI_DISPLAY_METRICS& m = display_metrics();
  // The first mini-cell at or after a pixel position.
  auto mini = [](int pixels, int cell, int numerator, int denominator) {
    // Rounds up by adding one less than the divisor. With a cell of 8 and a ratio of 1/10, for
    // example, pixel 101 gives (1010 + 7) / 8 = 127, and a position exactly on a mini-cell stays
    // there.
    return (pixels * denominator + cell * numerator - 1) / (cell * numerator);
  };
  return {mini(logical_area_.right + kBesideTreeGap, m.cell_width, m.x_numerator, m.x_denominator),
          mini(logical_area_.top, m.cell_height, m.y_numerator, m.y_denominator)};
}

// ---- drawing ----

namespace {

constexpr COLORREF kShadow = 0x808080, kLight = 0xFFFFFF, kHatch = 0x808080;
constexpr int kLabelRise = 18, kEtchRise = 150, kEtchWidth = 700;
constexpr const char* kModePicture = "configwiz";  // page 0's picture, in the margin left of the modes
constexpr int kModePictureX = 30, kModePictureY = 35;

void line(HDC dc, COLORREF colour, int x1, int y1, int x2, int y2) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  // The pen has to be out of the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Dark lines above and left, light ones below and right, make the area look sunken. LineTo leaves
// out its last pixel, so the bottom line goes one further to close the corner.
void sunken_frame(HDC dc, const RECT& r) {
  line(dc, kShadow, r.left, r.top, r.right, r.top);
  line(dc, kShadow, r.left, r.top, r.left, r.bottom);
  line(dc, kLight, r.left, r.bottom, r.right + 1, r.bottom);
  line(dc, kLight, r.right, r.top, r.right, r.bottom);
}

void small_label(HDC dc, const std::string& label, int x, int y) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0);
  TextOutA(dc, x + 2, y - kLabelRise, label.c_str(), static_cast<int>(label.size()));
}

}  // namespace

int CONFIG_WIZARD::OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) {
  UIW_WINDOW::OwnerDraw(event, code);
  if (!screen_id) return 0;
  HDC dc = GetDC(screen_id);
  if (!dc) return 0;
  const UI_REGION client = client_area();
  const PAGE_AREAS areas = page_areas();
  // The hatching is painted before the frames, so that it can't cover their lines.
  if (areas.hatched.right > areas.hatched.left) {
    HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, kHatch);
    FillRect(dc, &areas.hatched, hatch);
    DeleteObject(hatch);
  }
  for (const RECT& frame : areas.frames) sunken_frame(dc, frame);
  if (logical_tree_) small_label(dc, text(T_LOGICAL_ROOT), logical_area_.left, logical_area_.top);
  if (channel_trees_[0]) small_label(dc, text(T_CHANNEL_LABEL), channel_area_.left, channel_area_.top);
  if (page_ == PAGE_MODE) {
    draw_bitmap_resource(dc, nullptr, kModePicture, kModePictureX, kModePictureY);
    // A dark line with a light one directly below it reads as a groove across the page, 150 pixels
    // above the bottom.
    const int y = client.bottom - kEtchRise;
    line(dc, kShadow, 0, y, kEtchWidth, y);
    line(dc, kLight, 0, y + 1, kEtchWidth, y + 1);
  }
  ReleaseDC(screen_id, dc);
  return 1;
}

// ---- events ----

EVENT_TYPE CONFIG_WIZARD::HandleEvent(const UI_EVENT& event) {
  if (event.type == EV_RAW_MESSAGE && screen_id && event.message.hwnd == screen_id) {
    const UINT m = event.message.message;
    // The system menu's Close asks like the Cancel button instead of closing at once.
    if (m == WM_CLOSE) {
      on_cancel();
      return 0;
    }
    if (m == TREE_MSG_TREE_AT) {
      // The point is packed as two signed 16-bit halves. The signed step matters on a screen left
      // of or above the main one, where 0xFFF6 means -10 and not 65526.
      const POINT p{static_cast<int>(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(event.message.lParam)))),
                    static_cast<int>(static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(event.message.lParam))))};
      LRESULT answer = 0;
      // The answer is the tree's address, or 0 when the point is not on it. The sender may use it
      // only in this process and while the tree exists.
      if (logical_tree_ && logical_tree_->holds_screen_point(p))
        answer = reinterpret_cast<LRESULT>(logical_tree_.get());
      kit_native::set_result(answer);
      return 0;
    }
    // Offers a message to one tree. An empty result means the tree doesn't know it and the next
    // one is tried; an answer of 0 is still an answer and ends the search.
    auto offer = [&](TREE_LIST_BOX* tree) -> std::optional<EVENT_TYPE> {
      if (!tree) return std::nullopt;
      const int answer = tree->dispatch_tree_message(screen_id, m, event.message.wParam, event.message.lParam, nullptr);
      if (answer == TREE_NOT_MINE) return std::nullopt;
      kit_native::set_result(answer);
      return answer;
    };
    for (int c = 0; c < channels_; ++c)
      if (auto a = offer(channel_tree(c))) return *a;
    if (auto a = offer(logical_tree_.get())) return *a;
  }
  switch (event.type) {
    case EV_CLOSE:
      // Only the close queued by close_with carries this code and really closes the window. Any
      // other close request goes through on_cancel.
      if (event.rawCode == WIZ_OWN_CLOSE) return UIW_WINDOW::HandleEvent(event);
      on_cancel();
      return event.type;
    case WIZ_HELP:
      on_help();
      return event.type;
    case WIZ_NEXT:
      on_next();
      return event.type;
    case WIZ_CANCEL:
      on_cancel();
      return event.type;
    case WIZ_BACK:
      on_back();
      return event.type;
    case WIZ_EVENT_HOT_SPARES:
      on_hot_spares(event.rawCode);
      return event.type;
    case EV_TREE_DRIVE_PROPERTIES:
      open_drive_properties(event.rawCode, event.value);
      return event.type;
    case EV_TREE_LD_PROPERTIES:
      open_ld_properties(event.rawCode);
      return event.type;
    case WIZ_EVENT_INTO_ARRAY:
      on_into_array(event.rawCode, event.value);
      return event.type;
    case WIZ_ADD_TO_ARRAY:
      on_add_to_array();
      return event.type;
    case WIZ_ADD_HOT_SPARE:
      on_add_hot_spare();
      return event.type;
    case WIZ_END_ARRAY:
      on_end_array();
      return event.type;
    case WIZ_RECLAIM:
      on_reclaim();
      return event.type;
    case WIZ_SPAN:
      on_span();
      return event.type;
    case WIZ_ADD_LD:
      on_add_ld();
      return event.type;
    case WIZ_DELETE_LD:
      on_delete_ld();
      return event.type;
    case WIZ_ADVANCED:
      on_advanced();
      return event.type;
    case WIZ_LEVEL_CHOSEN:
      on_level_chosen(event);
      return event.type;
    case WIZ_CUSTOM:
    case WIZ_EXPRESS:
    case WIZ_AUTOMATIC:
    case WIZ_AUTO_REDUNDANCY:
      on_mode(event.type);
      return event.type;
    case WIZ_LOGICAL_VIEW:
    case WIZ_PHYSICAL_VIEW:
      on_view(event.type == WIZ_LOGICAL_VIEW);
      return event.type;
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

void CONFIG_WIZARD::on_help() {
  WinHelpA(screen_id, WIZ_HELP_FILE, HELP_CONTEXT, static_cast<uintptr_t>(wizard_help_context(page_, start_mode_)));
}

void CONFIG_WIZARD::on_next() {
  // The whole decision is made from one snapshot before anything changes. The warning about an
  // open array leaves the page as it is.
  const WIZARD_NEXT next = wizard_next(flow_state());
  if (next.finish) {
    on_finish();
    return;
  }
  if (next.open_array_warning) {
    box(ICON_INFORMATION, MSG_OPEN_ARRAY, MSG_OPEN_ARRAY2);
    return;
  }
  if (next.spares_only) spares_only_ = true;
  // Automatic mode builds the logical drives as well, and after the arrays, since they are laid
  // out on them.
  if (next.build_arrays && start_mode_ == START_AUTOMATIC) {
    engine_->auto_build_arrays();
    engine_->auto_build_lds();
  } else if (next.build_arrays) {
    engine_->auto_build_arrays();
  }
  if (next.page != page_) {
    page_ = next.page;
    build_page();
  }
}

void CONFIG_WIZARD::on_back() {
  // Worked out while spares_only_ is still set, because the rules take it into account. Going back
  // from the preview then clears it, so the next pass through the pages starts as a full
  // configuration.
  const int back = wizard_back(flow_state());
  if (back == NO_PAGE) return;
  if (page_ == PAGE_PREVIEW && back != PAGE_PREVIEW) spares_only_ = false;
  page_ = back;
  build_page();
}

// The property windows go first, then the close is queued ahead of the result, so the wizard is
// asked to close before the result is handled. closing_ covers the time until the queue gets
// there.
void CONFIG_WIZARD::close_with(EVENT_TYPE result, int raw_code) {
  close_property_windows();
  closing_ = true;
  UI_EVENT close(EV_CLOSE, WIZ_OWN_CLOSE);
  close.windowObject = this;
  services_.event_queue().PutEvent(close, Q_END);
  services_.event_queue().PutEvent(UI_EVENT(result, raw_code), Q_END);
}

void CONFIG_WIZARD::on_finish() {
  const WizardFinish f = engine_->finish();
  switch (f.end) {
    case WizardEnd::APPLY:
      // A failed write of the size mask is reported, but the configuration is still handed over
      // with OK.
      if (f.vsize_status != 0) box(ICON_EXCLAMATION, MSG_VSIZE_FAILED);
      close_with(WIZ_RESULT, ANSWER_OK);
      break;
    case WizardEnd::SPARES_ONLY:
      close_with(WIZ_SPARES_CHANGED, 0);
      break;
    case WizardEnd::ADAPTER_CHANGED:
      box(ICON_EXCLAMATION, MSG_ADAPTER_CHANGED);
      close_with(WIZ_RESULT, ANSWER_CANCEL);
      break;
    case WizardEnd::CANCELLED:
      close_with(WIZ_RESULT, ANSWER_CANCEL);
      break;
    // The engine may refuse to finish; nothing is posted then and the user goes on from the
    // current page.
    case WizardEnd::STAY:
      break;
  }
}

void CONFIG_WIZARD::on_cancel() {
  // A second Cancel or close arriving while the first is still queued would otherwise post a
  // second result.
  if (closing_) return;
  // Any other answer from the engine keeps the window open.
  if (engine_->cancel() == WizardEnd::CANCELLED) close_with(WIZ_RESULT, ANSWER_CANCEL);
}

// ---- property windows ----

void CONFIG_WIZARD::open_drive_properties(int channel, int target) {
  // The position comes from an event, so it is checked before it is used as an index into the
  // device table.
  if (channel < 0 || channel >= channels_ || target < 0 || target >= 16) return;
  const DEVICE_ENTRY& d = engine_->config().devices[static_cast<size_t>(channel * 16 + target)];
  if (d.type == DEV_PROCESSOR) {
    services_.show_enclosure_properties(channel, target);
    return;
  }
  // The window may write what it reads of the device into the image it shows: a copy, never the engine's model.
  auto image = std::make_unique<ADAPTER_CONFIG>(engine_->config());
  auto* window = new PHY_PROP_WINDOW(PHY_PROP_SCREEN, services_, channel, target, image.get());
  // The record owns the image and the window only points to it. Moving the pointer into the record
  // does not move the image, so the window's address stays good. The shared alive flag tells later
  // whether the user has closed the window already.
  property_windows_.push_back({window, window->alive(), std::move(image)});
  services_.window_manager().AddWindow(window);
}

void CONFIG_WIZARD::open_ld_properties(int ld) {
  if (ld < 0 || ld >= engine_->ld_count()) return;
  // A snapshot of the moment of opening: changes made in the wizard afterwards do not appear in
  // this window.
  auto image = std::make_unique<ADAPTER_CONFIG>(engine_->config());
  auto* window = new LOG_PROP_WINDOW(LOG_PROP_SCREEN, services_, ld, image.get());
  property_windows_.push_back({window, window->alive(), std::move(image)});
  services_.window_manager().AddWindow(window);
}

std::vector<UIW_WINDOW*> CONFIG_WIZARD::property_windows() const {
  std::vector<UIW_WINDOW*> open;
  // The flag is tested before the pointer is used, as the window behind it may have been deleted.
  for (const PropertyWindow& p : property_windows_)
    if (*p.alive) open.push_back(p.window);
  return open;
}

void CONFIG_WIZARD::close_property_windows() {
  // The images go with the records, so every window that shows one goes first.
  for (PropertyWindow& p : property_windows_) {
    // A window closed by the user has already been deleted, so touching it again would free it
    // twice.
    if (!*p.alive) continue;
    if (services_.window_manager().holds_window(p.window)) services_.window_manager().RemoveWindow(p.window);
    delete p.window;
  }
  property_windows_.clear();
}

}  // namespace kest::console
