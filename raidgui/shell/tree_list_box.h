// TREE_LIST_BOX: the console's tree control. It is no kit object: it makes two Win32 controls in a host window, an
// owner-drawn list box with one row per visible node and a horizontal scroll bar below it, and the host hands it
// the messages of those controls (dispatch_tree_message). It draws every row itself (indentation, connector lines,
// a picture, an expand box, the text) through the kit's GDI.
//  - Nodes: a tree of TREE_NODEs under one root; the display list holds the placed nodes in pre-order. Each row of
//    the list box carries as its item value the display-list position of its node. Nodes under a closed node stay
//    in the display list without a row.
//  - Selection is the tree's own: a click on a row's text band toggles the node's selected flag (never the root's,
//    never in TREE_MODE_ALL_BOXES), so any number of nodes may be selected; the list box's own current row is not
//    shown. Keys move the current row and toggle the new row when the pointer stands in its band.
//  - Mouse sequences the host starts: a double click (on_double_click; the base expands and collapses), a right
//    click (on_right_click of the row under the pointer) and a drag of the selected leaves to another tree of the
//    same host (can_start_drag, accept_drop, on_drop; the host names the tree under a point, TREE_MSG_TREE_AT).
//  - Failures: a fatal tree error (no parent window, the list box not made, a row refused while filling, the list
//    out of space) writes one line to stderr and ends the process with exit code 1; a flagged error sets the error
//    flag for good, after which the tree draws, answers and resizes nothing and leaves its windows alone.
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kit/gdi.h"
#include "platform/kit/native_types.h"
#include "platform/win32/resource_library.h"
#include "raidgui/shell/tree_node.h"

// How a tree looks and answers clicks: the cell size (index 0: 16 pixels, 1: 24, 2: 32, any other: 16) is the row
// height and the picture box; the mode TREE_MODE_ALL_BOXES gives every non-root row an expand box and turns click
// selection off, any other mode boxes non-leaves only and selects by clicks.
struct TREE_STYLE {
  uint16_t cell_size_index = 0;
  uint16_t reserved1 = 0;
  uint16_t mode = 0;
  uint16_t reserved2 = 0;
};
inline constexpr uint16_t TREE_MODE_ALL_BOXES = 1;

// Sent to the host window during a drag: which tree lies at a screen point (wParam 0, lParam the point, x low and y
// high). The host answers the TREE_LIST_BOX* (kit_native::set_result) or 0.
inline constexpr UINT TREE_MSG_TREE_AT = 3020;

// The host's answer to a message that is not for this tree.
inline constexpr int TREE_NOT_MINE = -1;

class TREE_DRAG;

class TREE_LIST_BOX {
 public:
  // No window exists yet. The pictures are resource numbers; a box picture of 0 switches the expand boxes off.
  TREE_LIST_BOX(const TREE_STYLE& style, int default_picture, int closed_box_picture, int open_box_picture);
  TREE_LIST_BOX(const TREE_LIST_BOX&) = delete;
  TREE_LIST_BOX& operator=(const TREE_LIST_BOX&) = delete;
  // Destroys the two controls and the font (not while the error flag is set) and every node of the display list.
  // Nodes outside it belong to whoever built them.
  virtual ~TREE_LIST_BOX();

  // ---- Windows ----
  // Makes the list box (the next control id of the process) and the scroll bar (the id after it) at (x, y) in the
  // parent's client area, with a row for every visible node. The size comes from place_tree.
  void create_tree_windows(HWND parent, HINSTANCE module, int x, int y);
  // Rows again for every visible node; the widest row is measured again, the tree re-laid in its present place and
  // painted on the next paint. Rows that would look as they do stay, unpainted (the list only goes back to its top
  // with no current row). While a ROWS_HELD of the tree lives, it only notes that rows are owed.
  void refill_rows();
  // Changes made node by node in one go (a view filled whole) make the rows once, when the last hold ends, instead
  // of once per node; nothing is made when no change asked for rows.
  class ROWS_HELD {
   public:
    explicit ROWS_HELD(TREE_LIST_BOX& tree) : tree_(tree) { ++tree_.rows_held_; }
    ~ROWS_HELD();
    ROWS_HELD(const ROWS_HELD&) = delete;
    ROWS_HELD& operator=(const ROWS_HELD&) = delete;

   private:
    TREE_LIST_BOX& tree_;
  };
  // Lays the list box at (x, y, width, height) of the parent's client area; the scroll bar takes a row's height
  // below it while the widest row does not fit beside the list's vertical bar.
  void place_tree(int x, int y, int width, int height);
  // place_tree keeping the list box's top-left corner.
  void resize_tree(int width, int height);
  // Erases and paints one row at once.
  void repaint_row(int row);
  // The layout rectangle in the host's client coordinates (right and bottom exclusive) that WM_SIZE applies.
  void set_region(const RECT& region) { region_ = region; }
  const RECT& region() const { return region_; }

  // ---- Nodes and the display list ----
  // Places a node (already linked into the tree) in the display list before its pre-order successor; the first node
  // placed is the root. Adding a node is: build it, insert_display_node, refill_rows.
  void insert_display_node(TREE_NODE* node);
  // Places a node at the end of the display list (a whole view filled in pre-order); the first one is the root.
  void append_display_node(TREE_NODE* node);
  // Takes every node out of the display list without deleting one; the tree has no root until one is placed.
  void clear_display_list();
  // Depth first, pre-order, from the root (or from `start`); the first node with the id.
  TREE_NODE* find_node(int32_t id) const;
  static TREE_NODE* find_node(TREE_NODE* start, int32_t id);
  TREE_NODE* display_node_at(int position) const;  // null while the error flag is set
  int display_position(const TREE_NODE* node) const;
  // The node of the current row; the root when no row is current; null while the error flag is set.
  TREE_NODE* current_node() const;
  int row_of(const TREE_NODE* node) const;  // its row, -1 when it has none
  // Deletes the node's descendants; a node below the root then leaves the display list and its parent and is
  // deleted too, the root keeps its place. Rows are made again by refill_rows.
  void remove_subtree(TREE_NODE* node);
  // 1 for the node plus, while it is open, the visible nodes under it; 0 for null.
  static int visible_node_count(const TREE_NODE* node);
  // A walk over the root's tree in pre-order, open or not: restart (answers null), then the root, ... null at the end.
  TREE_NODE* next_node_preorder(bool restart);
  // Ids of the selected leaves of the display list, in display order.
  std::vector<int32_t> selected_leaf_ids() const;
  static void replace_text(TREE_NODE* node, const char* text);
  static void set_node_selected(TREE_NODE* node, int selected);
  static int is_node_selected(const TREE_NODE* node);
  // 1 opens the node only; 0 closes it and every node under it.
  static void set_node_open(TREE_NODE* node, int open);
  static int node_level(const TREE_NODE* node);

  // ---- Messages of the host window ----
  // A message of the host offered to this tree; TREE_NOT_MINE when it is not for it (the host goes on with it),
  // else what the host answers. WM_CREATE makes the windows, WM_SIZE lays them in the region, WM_DRAWITEM and
  // WM_COMMAND of the list, WM_HSCROLL of the bar, and a press on the list (WM_PARENTNOTIFY): left starts a drag,
  // right a right click.
  int dispatch_tree_message(HWND host, UINT message, WPARAM wParam, LPARAM lParam, HINSTANCE module);
  // WM_DRAWITEM of the list: 0 for another control or while the error flag is set, else 1.
  int draw_row(HINSTANCE module, const DRAWITEMSTRUCT& item);
  void measure_rows(MEASUREITEMSTRUCT& item);
  // WM_COMMAND of the list (wParam).
  void on_list_notify(WPARAM command);
  // WM_HSCROLL: 0 when `window` is not this tree's bar or the code is not a move, else 1.
  int on_hscroll(WPARAM code, HWND window);
  // A right press at a screen point on the list: the row there becomes current and on_right_click runs for it.
  void right_click(POINT screen_point);
  // A left press at a screen point: drags the selected leaves while the button stays down (tree_drag.h).
  void drag_drop(int screen_x, int screen_y, HINSTANCE module);
  // Whether a screen point lies on the list box.
  bool holds_screen_point(POINT screen_point) const;
  // The next control id of the process (every list box and scroll bar of a tree takes one); 1 after the last id
  // that fits the 16 bits of a notification.
  static int next_control_id();

  // ---- What a tree built on the control decides ----
  // A double click on a row; 0: not handled (a flagged error). The base expands and collapses.
  virtual int on_double_click(int row, TREE_NODE* node);
  // Whether a click may toggle the node's selected flag (0 clears it). The base: 1.
  virtual int can_select(int row_data, TREE_NODE* node);
  // The row's picture, a bitmap the caller deletes, or null for the default picture. The base: the bitmap resource
  // named by the node's text.
  virtual HBITMAP node_bitmap(HINSTANCE module, TREE_NODE* node);
  // A right click on a node. The base does nothing.
  virtual int on_right_click(int32_t id);
  // Whether the selection may be dragged from this tree. The base: 0.
  virtual int can_start_drag();
  // Whether this tree takes the source's selection on the node with that id. The base: 0.
  virtual int accept_drop(TREE_LIST_BOX* source, int32_t target_id);
  // The source's selection was dropped on this tree's current node. The base does nothing.
  virtual int on_drop(TREE_LIST_BOX* source);

  // ---- State ----
  int error_flag() const { return error_; }
  const std::string& error_text() const { return error_text_; }  // the first flagged error
  int cell_size() const { return cell_; }
  int indent() const { return indent_; }
  int mode() const { return mode_; }
  int visible_count() const { return visible_count_; }
  int list_id() const { return list_id_; }
  HWND list_window() const { return list_; }
  HWND scroll_bar_window() const { return bar_; }
  HWND parent_window() const { return parent_; }
  bool scroll_bar_shown() const { return bar_shown_; }
  int widest_row() const { return widest_; }
  TREE_NODE* root() const { return root_; }
  int display_count() const { return display_.Count(); }
  // Reads and clears the flag a drag that ended over no tree sets (a tree may swallow the next double click).
  int take_drag_left();

 protected:
  // A flagged error: the tree stops until it is deleted.
  void flag_error(const char* what);
  // A fatal tree error: ends the process.
  [[noreturn]] static void fatal_error(const char* what);
  // Widths and places of a row (pixels, list client coordinates).
  int text_width(TREE_NODE* node);
  int row_extent(TREE_NODE* node);  // from the left edge to the end of the text, without horizontal scrolling
  int scroll_offset() const;
  int text_left(int level) const;
  int connector_x(int level) const;
  static bool is_visible(const TREE_NODE* node);

  int error_ = 0;
  std::string error_text_;
  int cell_;
  int mode_;
  UI_LINKED_LIST display_;
  int visible_count_ = 0;
  HFONT font_;
  int list_id_ = 0;
  int indent_;
  int default_picture_;
  int closed_box_picture_;
  int open_box_picture_;
  HWND parent_ = nullptr;
  HWND bar_ = nullptr;
  HWND list_ = nullptr;
  HICON fallback_icon_ = nullptr;
  bool fallback_icon_tried_ = false;
  bool bar_shown_ = true;
  int widest_ = 0;
  std::unordered_map<std::string, int> text_widths_;  // in the tree's font
  int rows_held_ = 0;
  bool rows_owed_ = false;
  TREE_NODE* root_ = nullptr;
  RECT region_{0, 0, 0, 0};
  int drag_left_ = 0;

 private:
  friend class TREE_DRAG;
  // What a row shows, drawn from its node: a refill whose rows all look as before changes nothing on the screen.
  struct ROW_LOOK {
    int position = 0;
    std::string text;
    int32_t bitmap = 0;
    int level = 0;
    uint16_t flags = 0;
    int32_t selected = 0;
    int32_t open = 0;
    bool children = false;
    bool next_sibling = false;
    std::vector<bool> chains;  // each ancestor's: a next sibling (its line goes on past the row)
    bool operator==(const ROW_LOOK&) const = default;
  };
  static ROW_LOOK look_of(const TREE_NODE* node, int position);
  // One row per visible node (a refused row is fatal); false when the rows there already look the same, which stay.
  bool fill_rows();
  std::vector<ROW_LOOK> shown_looks_;  // the rows of the last fill
  int measure_widest();
  void draw_picture(HDC dc, HINSTANCE module, TREE_NODE* node, int row_top);
  void draw_lines(HDC dc, const TREE_NODE* node, int row_top);
  void draw_expand_box(HDC dc, HINSTANCE module, const TREE_NODE* node, int row_top);
  void toggle_node_selection(int row_data, TREE_NODE* node);
  int expand_or_collapse(int row, TREE_NODE* node);
  // The node on the current row when that row lies under a point of the list's client area, else null.
  TREE_NODE* node_under(POINT client_point) const;

  TREE_NODE* walk_ = nullptr;  // next_node_preorder's place
  bool walk_started_ = false;
};
