// LOGICAL_TREE: how the current adapter's drives are organised, as two views under two roots of their own (both id
// 199, text 248), one shown at a time while the other is kept and updated alongside:
//  - the logical view: each array that has logical drives of its own or a dedicated spare, with those logical drives
//    and the spare; logical drives that span arrays under a span group (id 2a + 3, text 498 with the first and last
//    array) after their first array, shown once; then the hot-spare folder with the global spares;
//  - the physical view: every array with its member drives and its dedicated spare; then the folder.
// The main window's tree runs in mode 0; the wizard's pages set other modes: bit 0 (MODE_ARRAYS) allows adding
// arrays and spares and dropping drives on arrays and the folder, bit 1 (MODE_LDS) allows adding logical drives one
// by one. The main window rebuilds both views whole (populate_logical_tree, populate_physical_view); the wizard and
// the adapter selector build them node by node (add_* / remove_*).
//
// Mouse: a double click on a logical drive asks for its properties (12005), on a drive for the drive's (21080); a
// right click on a logical drive asks for its popup (12107), on a drive for the drive's (12108). Drops, with n the
// number of drives dragged:
//  - mode 0: a logical drive takes one drive (18503: row, logical drive); an array of the physical view takes one
//    (28101: row, array); the folder takes any number (28102: channel, 0); several drives dropped on a logical
//    drive or an array are refused with message 119;
//  - a mode with bit 0: the folder takes any number (28102); an array or span group takes one drive in the logical
//    view (28101: row, array) and in the physical view as many as still fit the array (28103: channel, array);
//  - any other mode takes nothing.
// Refused operations return 0 and change nothing. GUI thread only.
#pragma once

#include <string>

#include "raidgui/adapter/config_image.h"
#include "raidgui/shell/drive_tree.h"

namespace kest::console {

inline constexpr int VIEW_PHYSICAL = 0, VIEW_LOGICAL = 1;
inline constexpr int MODE_MAIN_WINDOW = 0, MODE_ARRAYS = 1, MODE_LDS = 2, MODE_BUILDING = MODE_ARRAYS | MODE_LDS;
inline constexpr int LOGICAL_TREE_CHANNEL = 10;

// Language texts of the nodes.
inline constexpr UINT TEXT_VIEW_ROOT = 248;         // no arguments
inline constexpr UINT TEXT_DRIVE_NODE = 211;        // channel + 1, target
inline constexpr UINT TEXT_ARRAY_NODE = 217;        // array + 1
inline constexpr UINT TEXT_LD_NODE = 330;           // logical drive + 1, RAID level, size in MB
inline constexpr UINT TEXT_ADDED_LD_NODE = 378;     // logical drive + 1
inline constexpr UINT TEXT_ADDED_ARRAY_NODE = 407;  // array + 1
inline constexpr UINT TEXT_SPARE_FOLDER = 497;      // no arguments
inline constexpr UINT TEXT_SPAN_GROUP = 498;        // first array + 1, last array + 1
inline constexpr int MESSAGE_ONE_DRIVE_ONLY = 119;

class LOGICAL_TREE : public DRIVE_TREE {
 public:
  // Both roots; the logical view is shown. No windows yet.
  LOGICAL_TREE(MAIN_WINDOW_SERVICES& owner, const RECT& region, int mode, UIW_WINDOW* host = nullptr);
  ~LOGICAL_TREE() override;

  // ---- Views and mode ----
  int shown_view() const { return shown_; }
  // The other view becomes the shown one, its nodes in rows as they stand; nothing when it is shown already.
  void set_view(int view);
  // Every node under the view's root goes.
  void clear_view(int view);
  int view_mode() const { return view_mode_; }
  void set_view_mode(int mode) { view_mode_ = mode; }
  TREE_NODE* view_root(int view) const { return view == VIEW_LOGICAL ? logical_root_ : physical_root_; }

  // What the shown view's node with the id names (TREE_ITEM), its index into `index`; ITEM_NONE without such node.
  int decode_node_id(int32_t id, int& index) const;

  // ---- Node by node (wizard, adapter selector) ----
  // Modes with MODE_ARRAYS. folder: the hot-spare folder in both views (0 when the shown view has one). Else the
  // next array (its number counted in the shown view) in both views, before the folder; text 407.
  int add_array_node(int folder);
  // A drive (text 211) under array `array` or, for array -1, the folder. spare: in both views, picture 119; else a
  // member of the physical view only, picture 116, before the array's dedicated spare. 0 when the shown view has the
  // drive already or the parent is missing.
  int add_drive_node(int array, int row, int spare);
  // Modes with MODE_LDS: the next logical drive (text 378) in the logical view under array `first`, or under its
  // span group when `last` is another array (the group is made after the array when it is missing). 0 when the
  // array is not in the logical view.
  int add_ld_node(int first, int last);
  // Modes with MODE_ARRAYS: the last array (or span group) before the folder, in both views, with the span group of
  // the array before it when that is left empty. 0 when it has nodes under it.
  int remove_array_node();
  // A spare from both views, a member from the physical view.
  int remove_drive_node(int row);
  // Modes with MODE_LDS: the logical drive, and its span group when that is left empty.
  int remove_ld_node(int number);
  // The text of an array, logical drive, drive or the folder: arrays from the shown view, logical drives from the
  // logical view, drives and the folder from the physical view (the shown one when it is that).
  int get_item_text(int index, int type, std::string& text) const;
  // The text in both views (ITEM_ARRAY to ITEM_FOLDER).
  int set_item_text(int index, int type, const char* text);

  // ---- Whole views (main window, wizard) ----
  // The view anew from an image and its array table; `spares` is the caller's dedicated-spare table (the wizard's),
  // or null to build one from the image. Arrays after the last one with logical drives are shown in the logical view
  // only when the caller gives the table.
  void populate_logical_tree(const ADAPTER_CONFIG& config, const ARRAY_TABLE& arrays, const SPARE_TABLE* spares);
  void populate_physical_view(const ADAPTER_CONFIG& config, const ARRAY_TABLE& arrays, const SPARE_TABLE* spares);

  // ---- DRIVE_TREE ----
  int open_node(int32_t id) override;
  int can_start_drag() override { return 0; }
  int accept_drop(TREE_LIST_BOX* source, int32_t target_id) override;
  int is_selectable(int32_t id) override;
  int on_right_click(int32_t id) override;
  int on_drop(TREE_LIST_BOX* source) override;

 private:
  TREE_NODE* shown_root() const { return view_root(shown_); }
  TREE_NODE* hidden_root() const { return view_root(1 - shown_); }
  // A node as the parent's last child (the parent is no leaf any more), not placed.
  static TREE_NODE* build(TREE_NODE* parent, int32_t id, const std::string& label, int picture, uint16_t flags);
  // Places a node of the shown view in the display list (before its pre-order successor).
  void place(TREE_NODE* node);
  // A childless node of the hidden view out of its parent's chain and deleted; 0 when absent, with children, or
  // not in the chain.
  int remove_hidden(int32_t id);
  // Removes from the shown view (remove_node) or from the hidden one.
  int remove_from(int view, int32_t id);
  static void move_up(TREE_NODE* node);
  static TREE_NODE* child_with_id(const TREE_NODE* parent, int32_t id);
  static TREE_NODE* previous_sibling(const TREE_NODE* node);
  static int child_count(const TREE_NODE* node, int kind);
  // The one place a populate step builds a node: under `parent`, and in the display list when the view is shown.
  TREE_NODE* populate_node(int view, TREE_NODE* parent, int32_t id, const std::string& text, int picture,
                           uint16_t flags);
  void populate_folder(int view, const ADAPTER_CONFIG& config, const SPARE_TABLE* callers);
  std::string text(UINT id) const;
  template <class... Args>
  std::string text(UINT id, Args... args) const {
    return owner_.helpers().language().format(id, args...);
  }
  std::string drive_text(int row) const { return text(TEXT_DRIVE_NODE, row / 16 + 1, row % 16); }
  int ld_count() const;
  int channels() const;
  ADAPTER_KIND adapter_kind() const;
  DRIVE_TREE* drive_source(TREE_LIST_BOX* source) const;

  TREE_NODE* logical_root_;
  TREE_NODE* physical_root_;
  int shown_ = VIEW_LOGICAL;
  int view_mode_;
};

}  // namespace kest::console
