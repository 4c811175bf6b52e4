/*
 * Translates between node ids and what they name, chooses pictures, and carries out tree
 * operations that are addressed by id. An operation first looks its node up in the shown tree and
 * gives 0, -1 or nothing when it is absent; it then changes the node and either refills the rows,
 * repaints one row or lays the whole tree out again. Mouse input arrives through the overrides of
 * the base list box, which pass the node's id on to the concrete tree. Nothing here acts on an
 * adapter: requests leave through post as queued events.
 */
#include "raidgui/shell/drive_tree.h"

#include <cstring>

#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"
#include "raidgui/adapter/config_image.h"

namespace kest::console {
namespace {

// Signed copies of the limits, so that a negative index compares as negative in encode_node_id
// instead of turning into a large unsigned number.
constexpr int kArrays = static_cast<int>(MAX_ARRAYS);
constexpr int kLds = static_cast<int>(MAX_LDS);

// Disk pictures by DEVICE_ENTRY state 0-8.
constexpr int kDiskPictures[] = {0,
                                 PICTURE_DISK_READY,
                                 PICTURE_DISK_ONLINE,
                                 PICTURE_DISK_FAILED,
                                 PICTURE_DISK_HOT_SPARE,
                                 PICTURE_DISK_REBUILD,
                                 PICTURE_DISK_FORMAT,
                                 PICTURE_DISK_DIAGNOSTIC,
                                 PICTURE_TAPE_JOB};

// Logical-drive states with pictures of their own besides optimal, degraded and offline.
constexpr uint8_t kLdState22 = 22, kLdState23 = 23, kLdState24 = 24;

// Measures with whatever font a fresh device context has, since none is selected into it. The
// result therefore serves to compare two texts with each other, as set_node_text does. A null text
// counts as width 0.
int text_width_in_default_font(HWND list, const char* text) {
  if (!text) return 0;
  HDC dc = GetDC(list);
  SIZE size{0, 0};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
  ReleaseDC(list, dc);
  return size.cx;
}

}  // namespace

// The ranges do not overlap: array 3 gives 8 and leaves 9 to its span group, logical drive 5 gives
// 87, and row 18 (channel 1, target 2) gives 140. Callers test for a negative result before they
// search or build.
int32_t encode_node_id(int index, int type) {
  switch (type) {
    case ITEM_ARRAY:
      return index >= 0 && index < kArrays ? 2 * index + 2 : -1;
    case ITEM_LD:
      return index >= 0 && index < kLds ? index + LD_NODE_BASE : -1;
    case ITEM_DRIVE:
      return index >= 0 && index < DRIVE_ROWS ? index + DRIVE_NODE_BASE : -1;
    case ITEM_FOLDER:
      return SPARE_FOLDER_ID;
    default:
      return -1;
  }
}

// The kind has to come from the node itself. For ITEM_NONE the index is left as the caller set it.
int decode_node_kind(int32_t id, int kind, int& index) {
  switch (kind) {
    case NODE_DRIVE:
      index = id - DRIVE_NODE_BASE;
      return ITEM_DRIVE;
    case NODE_LD:
      index = id - LD_NODE_BASE;
      return ITEM_LD;
    case NODE_ARRAY:
      // Integer division folds an array and its span group onto one index: 8 / 2 - 1 and 9 / 2 - 1
      // are both 3.
      index = id / 2 - 1;
      return ITEM_ARRAY;
    case NODE_VIEW_ROOT:
      index = 0;
      return ITEM_VIEW_ROOT;
    case NODE_FOLDER:
      index = 0;
      return ITEM_FOLDER;
    default:
      return ITEM_NONE;
  }
}

int device_picture(int device_type, int state) {
  switch (device_type) {
    case DEV_DISK:
      // A state outside the table gives 0, which node_bitmap turns into no bitmap.
      return state >= 0 && state < static_cast<int>(std::size(kDiskPictures)) ? kDiskPictures[state] : 0;
    case DEV_TAPE:
      return PICTURE_TAPE;
    case DEV_CDROM:
      return PICTURE_CDROM;
    default:
      return PICTURE_OTHER_DEVICE;
  }
}

int ld_picture(int state) {
  switch (state) {
    case LD_OPTIMAL:
      return PICTURE_LD_OPTIMAL;
    case LD_DEGRADED:
      return PICTURE_LD_DEGRADED;
    case kLdState22:
      return PICTURE_LD_STATE_22;
    case kLdState23:
      return PICTURE_LD_STATE_23;
    case kLdState24:
      return PICTURE_LD_STATE_24;
    default:
      return PICTURE_LD_OFFLINE;
  }
}

UI_EVENT tree_event(EVENT_TYPE code, int first, int second, void* object) {
  UI_EVENT event(code, first);
  event.value = second;
  event.set_pointer(object);
  return event;
}

// ---- DRIVE_TREE ----

DRIVE_TREE::DRIVE_TREE(const TREE_STYLE& style, MAIN_WINDOW_SERVICES& owner, int channel, const RECT& region,
                       UIW_WINDOW* host)
    : TREE_LIST_BOX(style, PICTURE_NODE_DEFAULT, PICTURE_BOX_CLOSED, PICTURE_BOX_OPEN),
      owner_(owner),
      channel_(channel),
      host_(host ? host : &owner.window()) {
  set_region(region);
}

void DRIVE_TREE::create_windows() {
  HWND native = host_->screen_id;
  // A second call finds the list box and does nothing, so the windows are not made twice.
  if (!native || list_window()) return;
  // WM_CREATE has to come before WM_SIZE, because there must be windows before they can be laid
  // out.
  dispatch_tree_message(native, WM_CREATE, 0, 0, nullptr);
  dispatch_tree_message(native, WM_SIZE, 0, 0, nullptr);
}

void DRIVE_TREE::post(EVENT_TYPE code, int first, int second, void* object) {
  // The event holds the bare pointer, so the object must still exist when the queue gets to it.
  owner_.event_queue().PutEvent(tree_event(code, first, second, object), Q_END);
}

void DRIVE_TREE::invalidate_row(const TREE_NODE* node) {
  const int row = row_of(node);
  RECT r;
  // A node without a row has nothing to repaint; its changed data is used once it gets one.
  if (row < 0 || SendMessageA(list_, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)) == LB_ERR)
    return;
  InvalidateRect(list_, &r, TRUE);
}

int DRIVE_TREE::add_node(int32_t id, int32_t parent_id, const char* text, int32_t bitmap_id, uint16_t flags,
                         bool fill_rows) {
  if (id == ROOT_NODE_ID && root()) return 0;
  if (find_node(id)) return 0;
  TREE_NODE* parent = find_node(parent_id);
  if (!parent) return 0;
  // A parent with a child must lose its leaf flag, or it would still count as a leaf.
  parent->flags = static_cast<uint16_t>(parent->flags & ~TREE_LEAF);
  // The constructor links the node under its parent; insert_display_node then gives it its place
  // among the shown nodes.
  insert_display_node(new TREE_NODE(parent, text, {id, parent_id, bitmap_id, nullptr, flags}));
  if (fill_rows) refill_rows();
  return 1;
}

int DRIVE_TREE::remove_node(int32_t id) {
  TREE_NODE* node = find_node(id);
  if (!node) return 0;
  remove_subtree(node);
  refill_rows();
  return 1;
}

int DRIVE_TREE::set_node_bitmap(int32_t id, int32_t bitmap_id) {
  TREE_NODE* node = find_node(id);
  if (!node) return 0;
  node->bitmap_id = bitmap_id;
  invalidate_row(node);
  return 1;
}

int DRIVE_TREE::set_node_text(int32_t id, const char* text) {
  TREE_NODE* node = find_node(id);
  if (!node) return 0;
  // Without a list box there is no row to measure or paint, so changing the string is enough.
  if (!list_) {
    replace_text(node, text);
    return 1;
  }
  // The old width has to be taken before replace_text changes the string.
  const int before = text_width_in_default_font(list_, node->text());
  const int after = text_width_in_default_font(list_, text);
  replace_text(node, text);
  // Only two changes can matter to the scroll bar: a narrower text while it is shown, or a wider
  // one while it is hidden. Otherwise repainting the row is enough.
  if ((scroll_bar_shown() && after < before) || (!scroll_bar_shown() && after > before)) {
    // Cleared first, so that the old text's width does not carry over into the new layout.
    widest_ = 0;
    place_tree(region().left, region().top, region().right - region().left, region().bottom - region().top);
  } else {
    invalidate_row(node);
  }
  return 1;
}

int DRIVE_TREE::get_node_text(int32_t id, std::string& text) const {
  const TREE_NODE* node = find_node(id);
  if (!node || !node->text()) return 0;
  text = node->text();
  return 1;
}

void DRIVE_TREE::redraw_node(int32_t id) {
  TREE_NODE* node = find_node(id);
  if (!node) return;
  // Cleared before the repaint, so that the row is drawn unselected.
  node->selected = 0;
  const int row = row_of(node);
  if (row >= 0) repaint_row(row);
}

void DRIVE_TREE::clear_nodes() {
  if (!root()) return;
  remove_subtree(root());
  refill_rows();
}

int DRIVE_TREE::is_node_selected(int32_t id) const {
  return TREE_LIST_BOX::is_node_selected(find_node(id));
}

int32_t DRIVE_TREE::current_node_id() const {
  const TREE_NODE* node = current_node();
  return node ? node->id : -1;
}

int DRIVE_TREE::on_double_click(int, TREE_NODE* node) {
  // The drag mark is asked for first, so it is consulted even when no node lies under the mouse.
  if (!take_drag_left() && node) open_node(node->id);
  return 1;
}

int DRIVE_TREE::can_select(int, TREE_NODE* node) {
  return node ? is_selectable(node->id) : 0;
}

HBITMAP DRIVE_TREE::node_bitmap(HINSTANCE module, TREE_NODE* node) {
  if (!node || node->bitmap_id <= 0) return nullptr;
  // LoadBitmapA creates a bitmap object, which the receiver has to release with DeleteObject.
  return LoadBitmapA(module, MAKEINTRESOURCEA(static_cast<unsigned>(node->bitmap_id)));
}

}  // namespace kest::console
