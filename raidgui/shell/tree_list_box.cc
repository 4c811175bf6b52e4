/*
 * Presents a tree of nodes as an owner-drawn list box with a separate horizontal scroll bar below
 * it. Placed nodes stand in display_ in pre-order, and each visible one has a list row whose item
 * data is the node's position in display_, which is how clicks and drawing get from a row back to
 * its node. Adding or removing nodes shifts those positions without touching the list, so
 * refill_rows has to follow. The host passes its window messages to dispatch_tree_message, which
 * creates, places, draws and scrolls the tree or hands presses to the drag and click code. Derived
 * trees decide about selection, pictures and drops through the virtual methods at the end. After
 * flag_error has set error_, node lookups by position, drawing and clicks do nothing.
 */
#include "raidgui/shell/tree_list_box.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/kit/native.h"
#include "raidgui/shell/tree_drag.h"

namespace {

constexpr int kCellSizes[] = {16, 24, 32};
constexpr int kDefaultCellSize = 16;
constexpr int kTallCellSize = 32;  // rows this tall set their text lower
constexpr int kTextTop = 2;        // text below the row's top
constexpr int kTallTextTop = 10;
constexpr int kTextGap = 4;     // between the picture box and the text
// The band is tested against the pointer's x in on_list_notify.
constexpr int kBandMargin = 5;  // a click this far left of the connector or right of the text still selects
constexpr int kLineStep = 10;   // pixels of a scroll-bar arrow
constexpr int kPageStep = 50;   // pixels of a click beside the thumb
constexpr int kMaxIconBox = 32;
constexpr int kFatalExitCode = 1;
// Control ids travel in the low 16 bits of WM_COMMAND; the counter wraps instead of running past them.
constexpr int kLastControlId = 0xFFFE;

// The tree's font: the same face and size whatever the host uses.
constexpr int kFontHeight = 12;
constexpr DWORD kFontCharset = 128;
constexpr DWORD kFontProofQuality = 2;
constexpr const char* kFontFace = "Arial";

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Owner-drawn without LBS_HASSTRINGS, the list keeps the value given to LB_ADDSTRING or
// LB_INSERTSTRING as the row's item data instead of copying a string. There is no LBS_SORT either,
// so rows stay in the order they are added. LBS_NOTIFY brings the selection and double-click
// notices that on_list_notify handles.
constexpr DWORD kListStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_BORDER | WS_VSCROLL | WS_TABSTOP |
                             LBS_WANTKEYBOARDINPUT | LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWFIXED | LBS_NOTIFY;
constexpr DWORD kBarStyle = WS_CHILD | WS_VISIBLE | SBS_HORZ;

// The program's icon without a name of its own, drawn when a row has no picture at all.
const char* fallback_icon_name() {
  return MAKEINTRESOURCEA(1);
}

LRESULT send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageA(window, message, wParam, lParam);
}

HMENU control_id(int id) {
  return reinterpret_cast<HMENU>(static_cast<uintptr_t>(id));
}

bool refused(LRESULT answer) {
  return answer == LB_ERR || answer == LB_ERRSPACE;
}

// The node after `node`'s subtree in pre-order.
TREE_NODE* after_subtree(const TREE_NODE* node) {
  // Climbs until some ancestor has a next sibling. With a root holding A (children a1, a2) and B,
  // both A and a2 lead to B, and B leads to null.
  for (const TREE_NODE* n = node; n; n = n->parent) {
    if (n->next_sibling) return n->next_sibling;
  }
  return nullptr;
}

TREE_NODE* preorder_next(const TREE_NODE* node) {
  return node->first_child ? node->first_child : after_subtree(node);
}

// Strict: a node is not below itself. The loops in expand_or_collapse use this to find the end of
// a subtree.
bool is_below(const TREE_NODE* node, const TREE_NODE* ancestor) {
  for (const TREE_NODE* n = node->parent; n; n = n->parent) {
    if (n == ancestor) return true;
  }
  return false;
}

}  // namespace

// The counter is shared by all trees, so two controls of one host get different ids until it
// wraps. It runs from 1 to 65534 and does not give 0.
int TREE_LIST_BOX::next_control_id() {
  static int counter = 0;
  if (++counter > kLastControlId) counter = 1;
  return counter;
}

// An index past the table gives 16-pixel cells. indent_ is set from cell_, so cell_ must stay
// declared before it in the class. No window exists yet: create_tree_windows makes them, and until
// then refill_rows only counts.
TREE_LIST_BOX::TREE_LIST_BOX(const TREE_STYLE& style, int default_picture, int closed_box_picture, int open_box_picture)
    : cell_(style.cell_size_index < std::size(kCellSizes) ? kCellSizes[style.cell_size_index] : kDefaultCellSize),
      mode_(style.mode),
      font_(CreateFontA(kFontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, kFontCharset, 0, 0, kFontProofQuality, 0, kFontFace)),
      indent_(cell_),
      default_picture_(default_picture),
      closed_box_picture_(closed_box_picture),
      open_box_picture_(open_box_picture) {}

TREE_LIST_BOX::~TREE_LIST_BOX() {
  if (!error_) {
    // The host may have taken its controls with it already.
    for (HWND window : {list_, bar_}) {
      // The parent is checked as well because Windows may reuse the handle value of a destroyed
      // window for an unrelated one.
      if (window && IsWindow(window) && GetParent(window) == parent_) DestroyWindow(window);
    }
    DeleteObject(font_);
  }
  // The display list deletes the nodes still in it.
}

// ---- Failures ----

void TREE_LIST_BOX::flag_error(const char* what) {
  // The first message stays; later failures, often consequences of the first, do not replace it.
  if (!error_) error_text_ = what;
  error_ = 1;
}

// Ends the process and does not return. Callers count on that: create_tree_windows goes on to use
// the handle it has just checked, and the LBN_ERRSPACE case has no break.
void TREE_LIST_BOX::fatal_error(const char* what) {
  std::fprintf(stderr, "raidgui: tree control: %s\n", what);
  std::fflush(stderr);
  std::exit(kFatalExitCode);
}

// ---- Geometry ----

int TREE_LIST_BOX::text_width(TREE_NODE* node) {
  if (!node || !node->text()) return 0;
  // A negative width means not yet measured. The second store, keyed by the text, stays valid
  // because the font is chosen once in the constructor.
  if (node->measured_width_ < 0) {
    // A tree built anew shows mostly the texts it showed before: each text is measured once in the tree's font.
    auto [known, added] = text_widths_.try_emplace(node->text(), 0);
    if (added) {
      // A context on no window: measuring presents nothing.
      HDC dc = GetDC(nullptr);
      HGDIOBJ before = SelectObject(dc, font_);
      SIZE size{0, 0};
      GetTextExtentPoint32A(dc, node->text(), static_cast<int>(std::strlen(node->text())), &size);
      // The font must be out of the context before the context is released, and the destructor can
      // delete it only when it is selected nowhere.
      SelectObject(dc, before);
      ReleaseDC(nullptr, dc);
      known->second = size.cx;
    }
    node->measured_width_ = known->second;
  }
  return node->measured_width_;
}

// The row's full width from the tree's left edge, without scrolling. It has to match text_left:
// with cell_ 16, indent_ 24, level 2 and a text of 50, it is 50 + 48 + 4 + 16 + 4 = 122.
int TREE_LIST_BOX::row_extent(TREE_NODE* node) {
  return text_width(node) + node->level * indent_ + (indent_ - cell_) / 2 + cell_ + kTextGap;
}

// Zero or negative, to be added to x positions: a bar at 30 gives -30. A hidden bar counts as 0,
// whatever position it still holds.
int TREE_LIST_BOX::scroll_offset() const {
  return bar_shown_ && bar_ ? -GetScrollPos(bar_, SB_CTL) : 0;
}

int TREE_LIST_BOX::text_left(int level) const {
  return level * indent_ + (indent_ - cell_) / 2 + cell_ + kTextGap + scroll_offset();
}

// The middle of the indent column to the left of the node's own. With indent_ 24 and no scrolling,
// level 1 has its line at 12 and level 2 at 36.
int TREE_LIST_BOX::connector_x(int level) const {
  return (level - 1) * indent_ + indent_ / 2 + scroll_offset();
}

// Looks at the ancestors only. The node's own open flag concerns its children, and whether the
// node is placed is not checked.
bool TREE_LIST_BOX::is_visible(const TREE_NODE* node) {
  for (const TREE_NODE* n = node->parent; n; n = n->parent) {
    if (!n->open) return false;
  }
  return true;
}

// Walks every placed node, so callers use it only when the widest row is unknown or may have gone.
// An empty tree gives 0, the same value that widest_ uses for not measured.
int TREE_LIST_BOX::measure_widest() {
  int widest = 0;
  for (auto* n = static_cast<TREE_NODE*>(display_.First()); n; n = n->next_placed()) {
    if (is_visible(n)) widest = std::max(widest, row_extent(n));
  }
  return widest;
}

// ---- Windows ----

void TREE_LIST_BOX::create_tree_windows(HWND parent, HINSTANCE module, int x, int y) {
  // A second call changes nothing, so a repeated WM_CREATE does not make a second pair of windows.
  if (list_) return;
  visible_count_ = visible_node_count(root_);
  list_id_ = next_control_id();
  if (!parent) fatal_error("No parent window");
  parent_ = parent;
  list_ = CreateWindowA("LISTBOX", nullptr, kListStyle, x, y, CW_USEDEFAULT, CW_USEDEFAULT, parent,
                        control_id(list_id_), module, nullptr);
  if (!list_) fatal_error("Listbox window creation");
  // The cursor belongs to the window class, so this reaches the other list boxes of the class in
  // this process too. With no class cursor, Windows does not set the shape back on each mouse
  // move, and the shapes TREE_DRAG sets with SetCursor stay.
  SetClassLongA(list_, GCL_HCURSOR, 0);
  bar_ = CreateWindowA("SCROLLBAR", nullptr, kBarStyle, x, y, CW_USEDEFAULT, CW_USEDEFAULT, parent,
                       control_id(next_control_id()), module, nullptr);
  if (bar_) SetClassLongA(bar_, GCL_HCURSOR, 0);
  // No layout here: the windows get their real size in place_tree, which also measures widest_
  // while it is 0.
  fill_rows();
}

// A snapshot of what a row's picture depends on, compared by fill_rows. Anything new that changes
// how a row is drawn must be added here, or a refill may leave the old picture standing.
TREE_LIST_BOX::ROW_LOOK TREE_LIST_BOX::look_of(const TREE_NODE* node, int position) {
  ROW_LOOK look;
  look.position = position;
  look.text = node->text() ? node->text() : "";
  look.bitmap = node->bitmap_id;
  look.level = node->level;
  look.flags = node->flags;
  look.selected = node->selected;
  look.open = node->open;
  look.children = node->first_child != nullptr;
  look.next_sibling = node->next_sibling != nullptr;
  // Whether each ancestor's line runs on past this row, nearest ancestor first; draw_lines draws
  // exactly these.
  for (const TREE_NODE* a = node->parent; a; a = a->parent) look.chains.push_back(a->next_sibling != nullptr);
  return look;
}

// Returns whether the list's rows were replaced. The position counts hidden nodes too: with root,
// closed A, its child a1, and B, the three rows carry 0, 1 and 3. expand_or_collapse changes rows
// without updating shown_looks_, which is why the row count is compared along with the looks.
bool TREE_LIST_BOX::fill_rows() {
  std::vector<ROW_LOOK> looks;
  int position = 0;
  for (auto* n = static_cast<TREE_NODE*>(display_.First()); n; n = n->next_placed(), ++position) {
    if (is_visible(n)) looks.push_back(look_of(n, position));
  }
  visible_count_ = static_cast<int>(looks.size());
  // Rows that would look as they do (a full rescan that found nothing new) stay, and are not painted again; the
  // list only starts from its top with no row current, as after a refill.
  if (looks == shown_looks_ && send(list_, LB_GETCOUNT) == static_cast<LRESULT>(looks.size()) && scroll_offset() == 0) {
    // Each reset is sent only if it is needed, so an untouched list is not repainted.
    if (send(list_, LB_GETCURSEL) != LB_ERR) send(list_, LB_SETCURSEL, static_cast<WPARAM>(-1));
    if (send(list_, LB_GETTOPINDEX) != 0) send(list_, LB_SETTOPINDEX, 0);
    return false;
  }
  // Drawing off while the rows go in: the list lays itself out and asks for its paint once, not per row.
  send(list_, WM_SETREDRAW, FALSE);
  send(list_, LB_RESETCONTENT);
  for (const ROW_LOOK& look : looks) {
    if (refused(send(list_, LB_ADDSTRING, 0, look.position))) fatal_error("ListBox addition");
  }
  send(list_, WM_SETREDRAW, TRUE);
  shown_looks_ = std::move(looks);
  return true;
}

// Holds can nest: only the last one to end does the refill, and several requests made meanwhile
// cost one. The count must be down to 0 before refill_rows is called, or that call would only note
// the debt again.
TREE_LIST_BOX::ROWS_HELD::~ROWS_HELD() {
  if (--tree_.rows_held_ > 0 || !tree_.rows_owed_) return;
  tree_.rows_owed_ = false;
  tree_.refill_rows();
}

void TREE_LIST_BOX::refill_rows() {
  if (rows_held_ > 0) {
    rows_owed_ = true;
    return;
  }
  if (!list_) {
    // The rows are made with the windows.
    visible_count_ = visible_node_count(root_);
    widest_ = 0;
    return;
  }
  // Unchanged rows keep their measured width, so the layout can stay as well.
  if (!fill_rows()) return;
  // Zero makes place_tree measure the rows anew.
  widest_ = 0;
  RECT outer;
  GetWindowRect(list_, &outer);
  // place_tree takes the height of list and bar together and cuts one cell off for the bar. The
  // list's own height therefore gets that cell back first: 184 with a 16-pixel cell is passed as
  // 200. Without it the tree would shrink by a cell on each refill.
  resize_tree(outer.right - outer.left, outer.bottom - outer.top + (bar_shown_ ? cell_ : 0));
  InvalidateRect(list_, nullptr, TRUE);
}

// Lays out list and bar in the given area of the parent's client coordinates, with negative values
// taken as 0. The horizontal position starts at 0 again each time the bar is shown.
void TREE_LIST_BOX::place_tree(int x, int y, int width, int height) {
  if (!list_) return;
  x = std::max(0, x);
  y = std::max(0, y);
  width = std::max(0, width);
  height = std::max(0, height);
  if (widest_ == 0) widest_ = measure_widest();
  if (send(list_, LB_GETITEMHEIGHT) != cell_) send(list_, LB_SETITEMHEIGHT, 0, cell_);
  // Room for a vertical bar is always set aside. If that bar is 17 wide, a width of 200 leaves
  // 183, so a widest row of 190 brings up the horizontal bar.
  bar_shown_ = width - GetSystemMetrics(SM_CXVSCROLL) < widest_;
  MoveWindow(list_, x, y, width, std::max(0, height - (bar_shown_ ? cell_ : 0)), TRUE);
  if (bar_) {
    if (bar_shown_) {
      RECT outer;
      RECT client;
      GetWindowRect(list_, &outer);
      GetClientRect(list_, &client);
      // The bar hangs on the list's lower edge. That edge is read back from the window in screen
      // coordinates and converted to the parent's.
      POINT corner{outer.left, outer.bottom};
      ScreenToClient(parent_, &corner);
      MoveWindow(bar_, corner.x, corner.y, client.right + 1, GetSystemMetrics(SM_CYHSCROLL), TRUE);
      SetScrollRange(bar_, SB_CTL, 0, widest_ - 1, FALSE);
      SetScrollPos(bar_, SB_CTL, 0, TRUE);
      ShowWindow(bar_, SW_SHOW);
    } else {
      ShowWindow(bar_, SW_HIDE);
    }
  }
  InvalidateRect(list_, nullptr, TRUE);
}

// Changes the size and keeps the upper left corner where it is now.
void TREE_LIST_BOX::resize_tree(int width, int height) {
  if (error_ || !list_) return;
  RECT outer;
  GetWindowRect(list_, &outer);
  POINT corner{outer.left, outer.top};
  ScreenToClient(parent_, &corner);
  place_tree(corner.x, corner.y, width, height);
}

// Paints at once instead of waiting for the message loop, which matters during a drag, when
// TREE_DRAG runs a loop of its own. A row the list does not have is ignored.
void TREE_LIST_BOX::repaint_row(int row) {
  RECT r;
  if (!list_ || send(list_, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)) == LB_ERR) {
    return;
  }
  InvalidateRect(list_, &r, TRUE);
  UpdateWindow(list_);
}

bool TREE_LIST_BOX::holds_screen_point(POINT screen_point) const {
  RECT outer;
  return list_ && GetWindowRect(list_, &outer) && PtInRect(&outer, screen_point);
}

// ---- Nodes and the display list ----

void TREE_LIST_BOX::insert_display_node(TREE_NODE* node) {
  if (!node || node->placed_) return;
  // The first node placed becomes the root, through append_display_node.
  if (!root_) {
    append_display_node(node);
    return;
  }
  // Before the first placed node that follows the node's subtree in pre-order, found from the tree's links.
  TREE_NODE* successor = after_subtree(node);
  while (successor && !successor->placed_) successor = preorder_next(successor);
  // Unplaced nodes are passed over: if A and C are placed and B between them is not, a new child
  // of A goes before C. The node's parent and sibling links must be set before this call. Later
  // nodes move up by one position, so the item data of their rows is out of date until
  // refill_rows.
  display_.InsertBefore(node, successor);
  node->placed_ = true;
}

void TREE_LIST_BOX::append_display_node(TREE_NODE* node) {
  if (!node || node->placed_) return;
  display_.Add(node);
  node->placed_ = true;
  if (!root_) root_ = node;
}

// Unplaces the nodes without deleting them; from here on they no longer go with the display list.
// The root and the walk are dropped too, so neither keeps a pointer to a node that may be deleted
// next.
void TREE_LIST_BOX::clear_display_list() {
  while (auto* n = static_cast<TREE_NODE*>(display_.First())) {
    display_.Subtract(n);
    n->placed_ = false;
  }
  root_ = nullptr;
  walk_ = nullptr;
  walk_started_ = false;
}

// Follows the tree links, so it also finds nodes that are hidden or not placed. If an id occurs
// twice, the first in pre-order wins.
TREE_NODE* TREE_LIST_BOX::find_node(TREE_NODE* start, int32_t id) {
  if (!start) return nullptr;
  if (start->id == id) return start;
  for (TREE_NODE* c = start->first_child; c; c = c->next_sibling) {
    if (TREE_NODE* found = find_node(c, id)) return found;
  }
  return nullptr;
}

TREE_NODE* TREE_LIST_BOX::find_node(int32_t id) const {
  return find_node(root_, id);
}

TREE_NODE* TREE_LIST_BOX::display_node_at(int position) const {
  if (error_) return nullptr;
  return static_cast<TREE_NODE*>(display_.At(position));
}

int TREE_LIST_BOX::display_position(const TREE_NODE* node) const {
  return node && node->placed_ ? display_.IndexOf(node) : -1;
}

// Without windows or a current row the answer is the root, not null. Callers that need the row
// really pointed at use node_under.
TREE_NODE* TREE_LIST_BOX::current_node() const {
  if (error_) return nullptr;
  if (!list_) return root_;
  const LRESULT row = send(list_, LB_GETCURSEL);
  if (row == LB_ERR) return root_;
  return display_node_at(static_cast<int>(send(list_, LB_GETITEMDATA, static_cast<WPARAM>(row))));
}

// Searches the rows for the node's display position. A node inside a closed branch has a position
// but no row and gives -1, as does one that is not placed.
int TREE_LIST_BOX::row_of(const TREE_NODE* node) const {
  const int position = display_position(node);
  if (!list_ || position < 0) return -1;
  const int rows = static_cast<int>(send(list_, LB_GETCOUNT));
  for (int row = 0; row < rows; ++row) {
    if (send(list_, LB_GETITEMDATA, static_cast<WPARAM>(row)) == position) return row;
  }
  return -1;
}

// Does not look for the row at the point: it only checks that the current row lies there. The
// caller must therefore have clicked the point first, as right_click and TREE_DRAG::pass do.
TREE_NODE* TREE_LIST_BOX::node_under(POINT client_point) const {
  const LRESULT row = send(list_, LB_GETCURSEL);
  RECT r;
  if (row == LB_ERR || send(list_, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r)) == LB_ERR ||
      !PtInRect(&r, client_point)) {
    return nullptr;
  }
  return current_node();
}

// Deletes the node and everything under it, children first. The list box is not touched, so
// refill_rows has to follow before rows are used again.
void TREE_LIST_BOX::remove_subtree(TREE_NODE* node) {
  if (!node) return;
  // The walk may stand on a node about to be deleted, so it starts over.
  walk_ = nullptr;
  walk_started_ = false;
  // Each child unlinks itself from the chain.
  while (TREE_NODE* child = node->first_child) remove_subtree(child);
  // A level 0 node loses its descendants but stays itself, linked and placed.
  if (node->level == 0) return;
  if (node->placed_) {
    display_.Subtract(node);
    node->placed_ = false;
  }
  if (node->parent) {
    // Works on the link that points to the node, so a first child and a later sibling are taken
    // out the same way.
    TREE_NODE** link = &node->parent->first_child;
    while (*link && *link != node) link = &(*link)->next_sibling;
    if (*link) *link = node->next_sibling;
  }
  delete node;
}

// Counts by the tree links, starting with the node itself. A closed node counts as 1 whatever is
// under it.
int TREE_LIST_BOX::visible_node_count(const TREE_NODE* node) {
  if (!node) return 0;
  int count = 1;
  if (node->open) {
    for (const TREE_NODE* c = node->first_child; c; c = c->next_sibling) count += visible_node_count(c);
  }
  return count;
}

// A restart only resets the walk and returns null; the next call gives the root. After the last
// node the answer stays null until another restart.
TREE_NODE* TREE_LIST_BOX::next_node_preorder(bool restart) {
  if (error_) return nullptr;
  if (restart) {
    walk_ = nullptr;
    walk_started_ = false;
    return nullptr;
  }
  if (!walk_started_) {
    walk_started_ = true;
    walk_ = root_;
    return walk_;
  }
  if (!walk_) return nullptr;
  if (walk_->first_child) {
    walk_ = walk_->first_child;
    return walk_;
  }
  const TREE_NODE* n = walk_;
  while (n && n != root_ && !n->next_sibling) n = n->parent;
  // The climb ends at root_, so siblings of the root are not visited.
  walk_ = n && n != root_ ? n->next_sibling : nullptr;
  return walk_;
}

// In display order, and including selected leaves hidden in closed branches.
std::vector<int32_t> TREE_LIST_BOX::selected_leaf_ids() const {
  std::vector<int32_t> ids;
  for (auto* n = static_cast<TREE_NODE*>(display_.First()); n; n = n->next_placed()) {
    if (n->is_leaf() && n->selected) ids.push_back(n->id);
  }
  return ids;
}

void TREE_LIST_BOX::replace_text(TREE_NODE* node, const char* text) {
  if (node) node->replace_text(text);
}

void TREE_LIST_BOX::set_node_selected(TREE_NODE* node, int selected) {
  if (node) node->selected = selected;
}

int TREE_LIST_BOX::is_node_selected(const TREE_NODE* node) {
  return node ? node->selected : 0;
}

// Closing goes down the whole subtree, so that opening the node again shows its children closed;
// opening affects this node alone. The rows are left to the caller.
void TREE_LIST_BOX::set_node_open(TREE_NODE* node, int open) {
  if (!node) return;
  node->open = open ? 1 : 0;
  if (open) return;
  for (TREE_NODE* c = node->first_child; c; c = c->next_sibling) set_node_open(c, 0);
}

int TREE_LIST_BOX::node_level(const TREE_NODE* node) {
  return node ? node->level : 0;
}

// Reading clears the flag, so each drag that went outside the trees is reported once.
// TREE_DRAG::pass sets it.
int TREE_LIST_BOX::take_drag_left() {
  const int was = drag_left_;
  drag_left_ = 0;
  return was;
}

// ---- Messages ----

int TREE_LIST_BOX::dispatch_tree_message(HWND host, UINT message, WPARAM wParam, LPARAM lParam, HINSTANCE module) {
  // TREE_NOT_MINE leaves the message to the host. Creation, sizing and scrolling return it even
  // after acting, so a host with several trees can offer the same message to each of them.
  switch (message) {
    case WM_CREATE:
      create_tree_windows(host, module, 0, 0);
      return TREE_NOT_MINE;
    case WM_SIZE:
      place_tree(region_.left, region_.top, region_.right - region_.left, region_.bottom - region_.top);
      return TREE_NOT_MINE;
    case WM_DRAWITEM:
      if (!list_ || static_cast<int>(wParam) != list_id_) return TREE_NOT_MINE;
      return draw_row(module, *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) ? 1 : TREE_NOT_MINE;
    case WM_MEASUREITEM:
      if (!list_ || static_cast<int>(wParam) != list_id_) return TREE_NOT_MINE;
      measure_rows(*reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
      return 1;
    case WM_COMMAND:
      if (!list_ || LOWORD(wParam) != list_id_) return TREE_NOT_MINE;
      on_list_notify(wParam);
      return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
      on_hscroll(wParam, reinterpret_cast<HWND>(lParam));
      return TREE_NOT_MINE;
    // The host hears of a press on a child through this message, with the point in its own client
    // coordinates. A left press runs the whole drag inside this call, before the list handles the
    // press.
    case WM_PARENTNOTIFY: {
      const WORD what = LOWORD(wParam);
      if (what != WM_LBUTTONDOWN && what != WM_RBUTTONDOWN) return TREE_NOT_MINE;
      POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(host, &at);
      if (!holds_screen_point(at)) return TREE_NOT_MINE;
      if (what == WM_LBUTTONDOWN) {
        drag_drop(at.x, at.y, module);
      } else {
        right_click(at);
      }
      return 0;
    }
    default:
      return TREE_NOT_MINE;
  }
}

int TREE_LIST_BOX::draw_row(HINSTANCE module, const DRAWITEMSTRUCT& item) {
  if (error_ || item.CtlType != ODT_LISTBOX || static_cast<int>(item.CtlID) != list_id_) return 0;
  // An empty list can ask for row -1, when there is nothing to draw.
  if (item.itemID == static_cast<UINT>(-1)) return 1;
  TREE_NODE* node = display_node_at(static_cast<int>(item.itemData));
  if (!node || !node->text()) return 1;
  // The list's own selection and focus are never shown.
  if (!(item.itemAction & ODA_DRAWENTIRE)) return 1;
  HDC dc = item.hDC;
  // The row's top counted from the first row on show: row 7 with row 5 at the top and 16-pixel
  // cells starts at 32.
  const int row_top = (static_cast<int>(item.itemID) - static_cast<int>(send(list_, LB_GETTOPINDEX))) * cell_;

  HGDIOBJ before = SelectObject(dc, font_);
  const bool selected = node->selected != 0;
  SetTextColor(dc, selected ? kWhite : kBlack);
  SetBkColor(dc, selected ? kBlack : kWhite);
  const int left = text_left(node->level);
  const RECT band{left, item.rcItem.top, left + text_width(node), item.rcItem.bottom};
  // The list fills its rows white before it has them drawn, so an unselected row's band (white) is left out: its text
  // goes straight onto the white.
  const int old_mode = SetBkMode(dc, selected ? OPAQUE : TRANSPARENT);
  ExtTextOutA(dc, left, row_top + (cell_ == kTallCellSize ? kTallTextTop : kTextTop), selected ? ETO_OPAQUE : 0, &band,
              node->text(), static_cast<UINT>(std::strlen(node->text())), nullptr);
  SetBkMode(dc, old_mode);
  SelectObject(dc, before);

  draw_picture(dc, module, node, row_top);
  draw_lines(dc, node, row_top);
  // The box comes last because it sits on the crossing of the connector lines and has to cover
  // them.
  draw_expand_box(dc, module, node, row_top);
  return 1;
}

// Takes ownership of the bitmap and deletes it after drawing. An override of node_bitmap must
// therefore hand out a fresh handle each time, not a shared one.
void TREE_LIST_BOX::draw_picture(HDC dc, HINSTANCE module, TREE_NODE* node, int row_top) {
  HBITMAP bitmap = node_bitmap(module, node);
  if (!bitmap && default_picture_)
    bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(static_cast<unsigned>(default_picture_)));
  const int base = node->level * indent_ + scroll_offset();
  if (!bitmap) {
    flag_error("Cannot load icon");
    if (!fallback_icon_tried_) {
      // Noted before loading, so a missing icon is looked up once and not for every row.
      fallback_icon_tried_ = true;
      fallback_icon_ = LoadIconA(module, fallback_icon_name());
    }
    if (fallback_icon_) {
      const int box = std::min(cell_, kMaxIconBox);
      DrawIconEx(dc, std::max(0, (indent_ - box) / 2) + base, row_top + std::max(0, (cell_ - box) / 2), fallback_icon_,
                 box, box, 0, nullptr, 0);
    }
    return;
  }
  BITMAP info{};
  GetObjectA(bitmap, sizeof info, &info);
  const int width = std::min<int>(cell_, info.bmWidth);
  const int height = std::min<int>(cell_, info.bmHeight);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ before = SelectObject(memory, bitmap);
  // Centred in the indent column and the row: a 12 by 12 picture with indent_ 24 and cell_ 16 goes
  // 6 right and 2 down. Larger pictures are cut to the cell, keeping their upper left part.
  BitBlt(dc, std::max(0, (indent_ - width) / 2) + base, row_top + std::max(0, (cell_ - info.bmHeight) / 2), width,
         height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, before);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

void TREE_LIST_BOX::draw_lines(HDC dc, const TREE_NODE* node, int row_top) {
  // The lines of the ancestors whose chains go on below this row.
  for (const TREE_NODE* a = node->parent; a; a = a->parent) {
    // The last child of a parent has no line going on below it, so its column stays empty beside
    // its descendants.
    if (!a->next_sibling) continue;
    const int x = connector_x(a->level);
    MoveToEx(dc, x, row_top, nullptr);
    LineTo(dc, x, row_top + cell_);
  }
  if (node->level <= 0) return;
  const int x = connector_x(node->level);
  const int middle = row_top + cell_ / 2;
  MoveToEx(dc, x, row_top, nullptr);
  // A line to the row's bottom joins the next sibling; the last sibling's stops at the middle and
  // forms a corner.
  LineTo(dc, x, node->next_sibling ? row_top + cell_ : middle);
  MoveToEx(dc, x, middle, nullptr);
  LineTo(dc, node->level * indent_ + scroll_offset(), middle);
}

void TREE_LIST_BOX::draw_expand_box(HDC dc, HINSTANCE module, const TREE_NODE* node, int row_top) {
  if (node->level <= 0 || !closed_box_picture_ || !open_box_picture_) return;
  int picture;
  if (mode_ == TREE_MODE_ALL_BOXES) {
    // In this mode a node without children gets the open box; the closed one appears only where
    // there are children to show.
    picture = node->first_child && !node->open ? closed_box_picture_ : open_box_picture_;
  } else {
    if (node->is_leaf()) return;
    picture = node->open ? open_box_picture_ : closed_box_picture_;
  }
  HBITMAP box = LoadBitmapA(module, MAKEINTRESOURCEA(static_cast<unsigned>(picture)));
  if (!box) return;
  BITMAP info{};
  GetObjectA(box, sizeof info, &info);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ before = SelectObject(memory, box);
  BitBlt(dc, connector_x(node->level) - info.bmWidth / 2, row_top + cell_ / 2 - info.bmHeight / 2, info.bmWidth,
         info.bmHeight, memory, 0, 0, SRCCOPY);
  SelectObject(memory, before);
  DeleteDC(memory);
  DeleteObject(box);
}

void TREE_LIST_BOX::measure_rows(MEASUREITEMSTRUCT& item) {
  if (error_ || !list_) return;
  send(list_, LB_SETITEMHEIGHT, 0, cell_);
  cell_ = kDefaultCellSize;
  item.itemHeight = static_cast<UINT>(cell_);
  // One and a half cells for each level: 16 gives 24, which leaves 4 pixels on either side of a
  // picture box.
  indent_ = cell_ * 3 / 2;
  SetScrollRange(list_, SB_VERT, 0, cell_ * visible_count_, FALSE);
}

void TREE_LIST_BOX::on_list_notify(WPARAM command) {
  if (error_) return;
  switch (HIWORD(command)) {
    case LBN_SELCHANGE: {
      // In this mode a click does not change what is selected.
      if (mode_ == TREE_MODE_ALL_BOXES) return;
      const LRESULT row = send(list_, LB_GETCURSEL);
      if (row == LB_ERR) return;
      const int data = static_cast<int>(send(list_, LB_GETITEMDATA, static_cast<WPARAM>(row)));
      TREE_NODE* node = display_node_at(data);
      if (!node) {
        flag_error("Selection Node not found");
        return;
      }
      if (data == 0) return;  // the root
      // Only the pointer's x counts: a key that moves the current row under a pointer standing in the band
      // toggles the new row too.
      POINT pointer;
      GetCursorPos(&pointer);
      ScreenToClient(list_, &pointer);
      // With level 1, indent_ 24, cell_ 16, a text of 50 and no scrolling, the band runs from 12 -
      // 5 = 7 to 48 + 50 + 5 = 103.
      const int from = connector_x(node->level) - kBandMargin;
      const int to = text_left(node->level) + text_width(node) + kBandMargin;
      if (pointer.x < from || pointer.x > to) return;
      toggle_node_selection(data, node);
      repaint_row(static_cast<int>(row));
      return;
    }
    case LBN_DBLCLK: {
      const LRESULT row = send(list_, LB_GETCURSEL);
      if (row == LB_ERR) return;
      TREE_NODE* node = display_node_at(static_cast<int>(send(list_, LB_GETITEMDATA, static_cast<WPARAM>(row))));
      if (!node) {
        flag_error("Selection Node not found");
        return;
      }
      // An override of on_double_click must return non-zero on success, since 0 puts the tree into
      // its error state. If expand_or_collapse has already flagged a reason, that text is kept.
      if (!on_double_click(static_cast<int>(row), node)) flag_error("Error in processing Mouse Click");
      return;
    }
    case LBN_ERRSPACE:
      fatal_error("Insufficient Listbox Space");
    default:
      return;
  }
}

// Takes the row's item data, not its index in the list. A node that may not be selected ends up
// unselected, even if it was selected before.
void TREE_LIST_BOX::toggle_node_selection(int row_data, TREE_NODE* node) {
  if (!node || row_data == -1) return;
  node->selected = can_select(row_data, node) ? !node->selected : 0;
}

// Returns 1 for a request to this tree's bar that it handles and 0 for others, including thumb
// tracking: the tree moves when the thumb is let go.
int TREE_LIST_BOX::on_hscroll(WPARAM code, HWND window) {
  if (!window || window != bar_) return 0;
  if (!bar_shown_) return 1;
  const int position = GetScrollPos(bar_, SB_CTL);
  int low = 0;
  int high = 0;
  GetScrollRange(bar_, SB_CTL, &low, &high);
  int next = position;
  switch (LOWORD(code)) {
    case SB_LINELEFT:
      next = std::max(0, position - kLineStep);
      break;
    case SB_LINERIGHT:
      next = std::min(position + kLineStep, high);
      break;
    case SB_PAGELEFT:
      next = std::max(0, position - kPageStep);
      break;
    case SB_PAGERIGHT:
      next = std::min(position + kPageStep, high);
      break;
    case SB_THUMBPOSITION:
      next = HIWORD(code);
      break;
    case SB_LEFT:
      next = 0;
      break;
    case SB_RIGHT:
      next = high;
      break;
    default:
      return 0;
  }
  if (next != position) {
    // The position is set before the scroll, because the strip uncovered by it is painted using
    // scroll_offset. Going from 20 to 30 moves the contents 10 pixels left.
    SetScrollPos(bar_, SB_CTL, next, TRUE);
    ScrollWindow(list_, position - next, 0, nullptr, nullptr);
  }
  return 1;
}

void TREE_LIST_BOX::right_click(POINT screen_point) {
  if (error_ || !list_) return;
  POINT at = screen_point;
  ScreenToClient(list_, &at);
  const LPARAM point = MAKELPARAM(at.x, at.y);
  // This click makes the row current and, through on_list_notify, may toggle its selected flag.
  // The second click below toggles it back while the pointer is still in the band; on_right_click
  // runs between the two and sees the toggled flag.
  send(list_, WM_LBUTTONDOWN, MK_LBUTTON, point);
  send(list_, WM_LBUTTONUP, 0, point);
  // Only the row under the pointer: a press below the last row leaves an earlier current row, which is not the
  // one the user pointed at.
  if (TREE_NODE* node = node_under(at)) on_right_click(node->id);
  send(list_, WM_LBUTTONDOWN, MK_LBUTTON, point);
  send(list_, WM_LBUTTONUP, 0, point);
}

void TREE_LIST_BOX::drag_drop(int screen_x, int screen_y, HINSTANCE module) {
  if (error_ || !list_) return;
  // Returns when the drag is over. Where can_start_drag says no, nothing happens here and the
  // press goes on to the list.
  TREE_DRAG(*this, module).run({screen_x, screen_y});
}

// ---- What the trees built on the control decide ----

int TREE_LIST_BOX::on_double_click(int row, TREE_NODE* node) {
  return expand_or_collapse(row, node);
}

int TREE_LIST_BOX::can_select(int, TREE_NODE*) {
  return 1;
}

// Takes the node's text as the name of a bitmap resource. LoadBitmapA makes a new bitmap each
// time, as draw_picture needs, since it deletes what it gets.
HBITMAP TREE_LIST_BOX::node_bitmap(HINSTANCE module, TREE_NODE* node) {
  return node && node->text() ? LoadBitmapA(module, node->text()) : nullptr;
}

int TREE_LIST_BOX::on_right_click(int32_t) {
  return 0;
}

// Dragging is off unless a derived tree allows it; likewise accept_drop refuses every drop by
// default.
int TREE_LIST_BOX::can_start_drag() {
  return 0;
}

int TREE_LIST_BOX::accept_drop(TREE_LIST_BOX*, int32_t) {
  return 0;
}

int TREE_LIST_BOX::on_drop(TREE_LIST_BOX*) {
  return 0;
}

// Adds or removes only the rows under the node instead of refilling the list. The nodes stay in
// display_, so positions do not change and the item data of the other rows remains right. Returns
// 0 on failure, with the error flagged; the root is left alone and a leaf only gives the list the
// focus.
int TREE_LIST_BOX::expand_or_collapse(int row, TREE_NODE* node) {
  if (!node || row == -1) return 0;
  if (node->level == 0) return 1;
  if (node->is_leaf()) {
    SetFocus(list_);
    return 1;
  }
  send(list_, WM_SETREDRAW, FALSE);
  const bool collapse = node->open != 0;
  int changed = 0;  // the widest of the rows that went or came
  const char* failure = nullptr;
  if (collapse) {
    // Every row under the node goes: its placed descendants that are visible now.
    int rows = 0;
    // Counted while the node is still open, since is_visible would find none of them once it is
    // closed. Pre-order keeps the subtree together, so the first node outside it ends the loop.
    for (TREE_NODE* n = node->next_placed(); n && is_below(n, node); n = n->next_placed()) rows += is_visible(n);
    for (int i = 0; i < rows; ++i) {
      // The index stays at row + 1, because each deletion moves the next row up into that place.
      TREE_NODE* gone = display_node_at(static_cast<int>(send(list_, LB_GETITEMDATA, static_cast<WPARAM>(row + 1))));
      if (gone) changed = std::max(changed, row_extent(gone));
      if (send(list_, LB_DELETESTRING, static_cast<WPARAM>(row + 1)) == LB_ERR) {
        failure = "List Deletion not permitted";
        break;
      }
    }
    if (!failure) set_node_open(node, 0);
  } else {
    // The node's placed descendants that opening it shows, in display order, after its row.
    node->open = 1;
    int at = row + 1;
    for (TREE_NODE* n = node->next_placed(); n && is_below(n, node); n = n->next_placed()) {
      if (!is_visible(n)) continue;
      if (refused(send(list_, LB_INSERTSTRING, static_cast<WPARAM>(at), display_position(n)))) {
        failure = "ListBox addition";
        break;
      }
      changed = std::max(changed, row_extent(n));
      ++at;
    }
  }
  // Drawing comes back on before the failure is looked at; otherwise a failed change would leave
  // the list frozen.
  send(list_, WM_SETREDRAW, TRUE);
  InvalidateRect(list_, nullptr, TRUE);
  if (failure) {
    flag_error(failure);
    return 0;
  }
  visible_count_ = static_cast<int>(send(list_, LB_GETCOUNT));
  int widest = widest_;
  // Removing rows can only lower the maximum if one of them was as wide as it, so the full
  // measuring is kept for that case. With a maximum of 200, collapsing rows up to 150 changes
  // nothing.
  if (collapse && changed >= widest_) widest = measure_widest();
  if (!collapse && changed > widest_) widest = changed;
  // An unchanged width skips the layout, which also keeps the horizontal scroll position.
  if (widest != widest_) {
    widest_ = widest;
    RECT outer;
    GetWindowRect(list_, &outer);
    resize_tree(outer.right - outer.left, outer.bottom - outer.top + (bar_shown_ ? cell_ : 0));
  }
  return 1;
}
