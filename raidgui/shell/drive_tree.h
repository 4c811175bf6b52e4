// DRIVE_TREE: the tree control (tree_list_box.h) as the console's views of the current adapter's devices. Every node
// carries an id that says what it shows (the node-id scheme below); the tree adds id-based operations for the
// windows, the wizard and the callbacks, and turns the mouse into console events on the kit's event queue: a double
// click opens the node (open_node), a right click asks for its popup menu (on_right_click), a drag carries drives
// from a channel tree to the logical tree (can_start_drag, accept_drop, on_drop). The trees change no configuration;
// the events' handlers do. CHANNEL_TREE (channel_tree.h) and LOGICAL_TREE (logical_tree.h) are the concrete trees.
//
// Node ids: the roots 199; the hot-spare folder 0; array n (0-39) 2n + 2 and the span group of the logical drives
// that start on array n 2n + 3 (both kind NODE_ARRAY); logical drive n (0-39) n + 82; a drive of the logical tree
// (row = channel * 16 + target) row + 122; a device of a channel tree its target. The kind sits in the node's flag
// bits 0-2. Only rows of the console's four channels are drives (ids 122-185), so no drive ever takes the roots' id.
//
// The owner (MAIN_WINDOW_SERVICES) gives the tree the adapter's model, the event queue and the boxes; the host is
// the kit window whose native window holds the tree's list box and scroll bar and answers TREE_MSG_TREE_AT (the
// owner's window unless another is given). GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit/event.h"
#include "platform/kit/window.h"
#include "raidgui/adapter/console_state.h"
#include "raidgui/shell/main_window_services.h"
#include "raidgui/shell/tree_list_box.h"
#include "raidgui/shell/tree_pictures.h"

namespace kest::console {

// ---- Node ids, kinds and flags ----
inline constexpr int32_t ROOT_NODE_ID = 199;
inline constexpr int32_t SPARE_FOLDER_ID = 0;
inline constexpr int32_t LD_NODE_BASE = 82;
inline constexpr int32_t DRIVE_NODE_BASE = 122;
inline constexpr int DRIVE_ROWS = MAX_CHANNELS * 16;  // the rows a drive node may have

inline constexpr uint16_t NODE_DRIVE = 1, NODE_LD = 2, NODE_CHANNEL_ROOT = 3, NODE_ARRAY = 4, NODE_VIEW_ROOT = 5,
                          NODE_FOLDER = 6;
inline constexpr uint16_t DRIVE_LEAF_FLAGS = TREE_LEAF | NODE_DRIVE;
inline constexpr uint16_t LD_LEAF_FLAGS = TREE_LEAF | NODE_LD;

// What an id names, for encode_node_id and LOGICAL_TREE::decode_node_id.
enum TREE_ITEM : int {
  ITEM_NONE = -1,
  ITEM_ARRAY = 0,
  ITEM_LD = 1,
  ITEM_DRIVE = 2,
  ITEM_FOLDER = 3,
  ITEM_VIEW_ROOT = 4
};

// The id of an array, a logical drive, a drive row or the folder; -1 for another type or an index outside its
// range (arrays and logical drives 0-39, rows 0-63).
int32_t encode_node_id(int index, int type);
// What the id of a node of `kind` names: the type, and its index into `index` (a span group gives its first array;
// roots and the folder 0). ITEM_NONE for a kind no logical tree holds.
int decode_node_kind(int32_t id, int kind, int& index);

// ---- Pictures ----
// A device node's picture: a disk by its state (0 none, then ready, online, failed, hot spare, rebuild, format,
// diagnostic, 8 a tape job; 0 after 8), a tape, a CD-ROM, any other device.
int device_picture(int device_type, int state);
// A logical drive's picture by its record's state; states without a picture of their own show offline.
int ld_picture(int state);

// ---- Events the trees post (raw code, the word after it, the object in the data area) ----
inline constexpr EVENT_TYPE EV_TREE_LD_PROPERTIES = 12005;       // logical drive; its LD_ICON or none
inline constexpr EVENT_TYPE EV_TREE_LD_POPUP = 12107;            // logical drive; its LD_ICON
inline constexpr EVENT_TYPE EV_TREE_DRIVE_POPUP = 12108;         // channel, target; the tree (or none)
inline constexpr EVENT_TYPE EV_TREE_DROP_ON_LD = 18503;          // row, logical drive
inline constexpr EVENT_TYPE EV_TREE_CHANNEL_PROPERTIES = 20535;  // channel, 0; the tree
inline constexpr EVENT_TYPE EV_TREE_DRIVE_PROPERTIES = 21080;    // channel, target; the tree
inline constexpr EVENT_TYPE EV_TREE_DROP_ON_ARRAY = 28101;       // row, array
inline constexpr EVENT_TYPE EV_TREE_DROP_SPARES = 28102;         // channel, 0
inline constexpr EVENT_TYPE EV_TREE_DROP_NEW_ARRAY = 28103;      // channel, array

// A console event with two values and an object, as the trees post it.
UI_EVENT tree_event(EVENT_TYPE code, int first, int second, void* object);

class DRIVE_TREE : public TREE_LIST_BOX {
 public:
  // No windows yet (create_windows, or the host's WM_CREATE). Pictures: default 103, boxes 104 and 105.
  DRIVE_TREE(const TREE_STYLE& style, MAIN_WINDOW_SERVICES& owner, int channel, const RECT& region, UIW_WINDOW* host);

  // Makes the list box and scroll bar in the host's native window and lays them in the region, when the host has
  // its native window (else the host's WM_CREATE and WM_SIZE do it later).
  void create_windows();

  // ---- Operations by id (the shown view) ----
  // 0 for id 199 (the roots come from the constructors), an id that exists or a parent that does not; else the node
  // is the parent's last child (the parent is no leaf any more) and gets its row, or, with fill_rows false, waits
  // for the caller's refill_rows (a tree filled node by node makes its rows once).
  int add_node(int32_t id, int32_t parent_id, const char* text, int32_t bitmap_id, uint16_t flags,
               bool fill_rows = true);
  // The node and everything under it (a root keeps itself); 0 when absent.
  int remove_node(int32_t id);
  // The row is painted with its new picture on the next paint.
  int set_node_bitmap(int32_t id, int32_t bitmap_id);
  // The row shows the new text; the tree is laid out again when the text's width decides the scroll bar.
  int set_node_text(int32_t id, const char* text);
  // 0 for no node or no text.
  int get_node_text(int32_t id, std::string& text) const;
  // Unselects the node and paints its row at once.
  void redraw_node(int32_t id);
  // Every node but the root goes.
  void clear_nodes();
  // The selected leaves' ids, in display order.
  std::vector<int32_t> selected_nodes() const { return selected_leaf_ids(); }
  int is_node_selected(int32_t id) const;
  // The current row's node id; -1 without windows or nodes.
  int32_t current_node_id() const;
  int get_tree_channel() const { return channel_; }
  HWND tree_hwnd() const { return list_window(); }
  UIW_WINDOW& host() const { return *host_; }
  MAIN_WINDOW_SERVICES& owner() const { return owner_; }

  // ---- What each tree decides ----
  // A double click (after a drag that ended over no tree the next one opens nothing).
  virtual int open_node(int32_t id) = 0;
  virtual int is_selectable(int32_t id) = 0;

  int on_double_click(int row, TREE_NODE* node) override;
  int can_select(int row_data, TREE_NODE* node) override;
  HBITMAP node_bitmap(HINSTANCE module, TREE_NODE* node) override;

 protected:
  // Appends the event to the kit's queue.
  void post(EVENT_TYPE code, int first, int second, void* object);
  void invalidate_row(const TREE_NODE* node);

  MAIN_WINDOW_SERVICES& owner_;
  const int channel_;
  UIW_WINDOW* host_;
};

}  // namespace kest::console
