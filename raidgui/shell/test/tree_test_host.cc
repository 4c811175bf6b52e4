/*
 * Puts test trees into a headless host window, feeds them pictures held in memory and records what
 * they ask, so that a test can compare plain lists of ids and names. A fixture gathers trees with
 * their regions first and hands them over when the host is shown. From then on the host offers its
 * raw messages to the trees in the order they were added, and the overrides of the test tree
 * answer from settable fields and log the call. The picture map is shared by the loader and the
 * pointer shape check, so it has to be filled before either is used.
 */
#include "raidgui/shell/test/tree_test_host.h"

#include <algorithm>

namespace tree_test {

namespace {

// A disk with its lamp in one colour.
std::vector<std::string> disk(char lamp) {
  // Two letters wide and used in two rows, the lamp is a 2 by 2 square at columns 10 and 11, rows
  // 6 and 7.
  const std::string l(2, lamp);
  return {"wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww",        "w..............w",
          "w.wwwwwwwwwwww.w", "w.ssssssssssss.w", "w.ssssssss" + l + "ss.w", "w.ssssssss" + l + "ss.w",
          "w.ssssssssssss.w", "w.dddddddddddd.w", "w..............w",        "wwwwwwwwwwwwwwww",
          "wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww",        "wwwwwwwwwwwwwwww"};
}

// Closed and open differ in the middle column and the centre dot: closed has an upright bar
// crossing the level one, open has the level one alone.
std::vector<std::string> box(bool closed) {
  return {"ddddddddd",
          "dwwwwwwwd",
          closed ? "dwww.wwwd" : "dwwwwwwwd",
          closed ? "dwww.wwwd" : "dwwwwwwwd",
          closed ? "dw..r..wd" : "dw..b..wd",
          closed ? "dwww.wwwd" : "dwwwwwwwd",
          closed ? "dwww.wwwd" : "dwwwwwwwd",
          "dwwwwwwwd",
          "ddddddddd"};
}

bool serve(HINSTANCE, const char* name, UI_PICTURE& picture) {
  // A numeric resource id arrives as a small integer in the pointer and must not be read as text,
  // so 103 becomes the key "#103"; a real name is its own key.
  const std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : name;
  auto it = resources().find(key);
  if (it == resources().end()) return false;
  picture = it->second;
  return true;
}

// Pictures are told apart by their pixels, so "#101" and "#102" must stay different from each
// other.
std::string shape_name() {
  const UI_POINTER_SHAPE& shape = kit_headless()->pointer_shape();
  if (shape.system == 32512) return "arrow";
  if (shape.system == 32648) return "no";
  if (shape.picture && shape.picture->pixels() == resources()["#101"].pixels()) return "one";
  if (shape.picture && shape.picture->pixels() == resources()["#102"].pixels()) return "several";
  return "other";
}

}  // namespace

// The address of a static byte serves as a module handle that is not null and stays the same for
// the whole run.
HINSTANCE test_module() {
  static char module;
  return reinterpret_cast<HINSTANCE>(&module);
}

// The width comes from the first row and the pixels are simply appended, so the rows must be
// equally long. "..w" gives 0, 0, 15; a letter outside the palette gives 0, the same as a dot.
UI_PICTURE picture_of(const std::vector<std::string>& rows) {
  // The letter's place is its palette index.
  static const std::string kLetters = ".ngtmposdblcrfyw";
  const int width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  std::vector<uint8_t> pixels;
  for (const std::string& row : rows) {
    for (char c : row) {
      const size_t index = kLetters.find(c);
      pixels.push_back(static_cast<uint8_t>(index == std::string::npos ? 0 : index));
    }
  }
  return UI_PICTURE(width, static_cast<int>(rows.size()), std::move(pixels));
}

std::map<std::string, UI_PICTURE>& resources() {
  static auto* pictures = new std::map<std::string, UI_PICTURE>;
  return *pictures;
}

void install_pictures() {
  auto& r = resources();
  r.clear();
  r["#103"] = picture_of({"wwwwwwwwwwwwwwww", "wwww........wwww", "wwww.wwwwww.wwww", "wwww.wddddw.wwww",
                          "wwww.wwwwww.wwww", "wwww.wddddw.wwww", "wwww.wwwwww.wwww", "wwww.wwffww.wwww",
                          "wwww.wwwwww.wwww", "wwww.wddddw.wwww", "wwww.wwwwww.wwww", "wwww.wddddw.wwww",
                          "wwww.wwwwww.wwww", "wwww........wwww", "wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww"});
  r["#104"] = picture_of(box(true));
  r["#105"] = picture_of(box(false));
  r["#108"] = picture_of({"wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww", "ww............ww",
                          "ww.nnnnnnnnnn.ww", "ww.nynynynynn.ww", "ww.nnnnnnnnnn.ww", "ww.nynynynynn.ww",
                          "ww.nnnnnnnnnn.ww", "ww............ww", "wwwwww.ww.wwwwww", "wwwwww.ww.wwwwww",
                          "wwwwww....wwwwww", "wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww"});
  r["#113"] = picture_of({"wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww", "ww.....wwwwwwwww",
                          "w.yyyyy.......ww", "w.yyyyyyyyyyyy.w", "w.yyyyyyyyyyyy.w", "w.yyyyyyyyyyyy.w",
                          "w.yyyyyyyyyyyy.w", "w.yyyyyyyyyyyy.w", "w.yyyyyyyyyyyy.w", "w..............w",
                          "wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww", "wwwwwwwwwwwwwwww"});
  r["#116"] = picture_of(disk('l'));
  r["#118"] = picture_of(disk('r'));
  r["#119"] = picture_of(disk('y'));
  r["#101"] = picture_of({"..w", ".ww", "www"});
  r["#102"] = picture_of({"...", "..w", ".ww"});
  // Set last, when the map is complete, and unset first in uninstall_pictures, so the loader is
  // not installed while the map is being filled or emptied.
  kitResourceLoader = serve;
}

void uninstall_pictures() {
  kitResourceLoader = nullptr;
  resources().clear();
}

// ---- TEST_TREE ----

TEST_TREE::TEST_TREE(uint16_t mode, uint16_t cell_size_index, int default_picture)
    : TREE_LIST_BOX({cell_size_index, 0, mode, 0}, default_picture, kClosedBox, kOpenBox) {}

TREE_NODE* TEST_TREE::add(int32_t id, int32_t parent_id, const char* text, int32_t bitmap_id, uint16_t flags) {
  TREE_NODE* parent = parent_id == kNoParent ? nullptr : find_node(parent_id);
  // A node that gets a child stops being a leaf. An unknown parent id gives a null parent just as
  // kNoParent does, so parents are added before their children.
  if (parent) parent->flags = static_cast<uint16_t>(parent->flags & ~TREE_LEAF);
  auto* node = new TREE_NODE(parent, text, {id, parent_id, bitmap_id, nullptr, flags});
  insert_display_node(node);
  return node;
}

HBITMAP TEST_TREE::node_bitmap(HINSTANCE module, TREE_NODE* node) {
  if (by_name) return TREE_LIST_BOX::node_bitmap(module, node);
  return node && node->bitmap_id ? LoadBitmapA(module, MAKEINTRESOURCEA(static_cast<unsigned>(node->bitmap_id)))
                                 : nullptr;
}

int TEST_TREE::can_select(int, TREE_NODE*) {
  return selectable;
}

int TEST_TREE::on_double_click(int row, TREE_NODE* node) {
  // A negative setting keeps the base class's behaviour; zero or more replaces it and is returned
  // as it is.
  return double_click_answer < 0 ? TREE_LIST_BOX::on_double_click(row, node) : double_click_answer;
}

int TEST_TREE::on_right_click(int32_t id) {
  right_clicks.push_back(id);
  return 1;
}

int TEST_TREE::accept_drop(TREE_LIST_BOX*, int32_t target_id) {
  // Logged before the answer, so refused rows appear too: with 21 accepted, asking about 20 and
  // then 21 logs both and returns 0, then 1.
  asked.push_back(target_id);
  return accepts.count(target_id) ? 1 : 0;
}

int TEST_TREE::on_drop(TREE_LIST_BOX* source) {
  // The call carries just the source, so the row dropped on is taken from this tree's current
  // node, or -1 if there is none.
  const TREE_NODE* node = current_node();
  drops.push_back({source, node ? node->id : -1});
  return 1;
}

std::vector<int32_t> TEST_TREE::row_ids() const {
  std::vector<int32_t> ids;
  const int rows = static_cast<int>(SendMessageA(list_window(), LB_GETCOUNT, 0, 0));
  for (int row = 0; row < rows; ++row) {
    // A list row holds the index of its node in display order as item data, so the node is looked
    // up through that and not by the row number.
    const TREE_NODE* n = display_node_at(static_cast<int>(SendMessageA(list_window(), LB_GETITEMDATA, row, 0)));
    ids.push_back(n ? n->id : -1);
  }
  return ids;
}

std::vector<int32_t> TEST_TREE::display_ids() const {
  std::vector<int32_t> ids;
  for (int i = 0; i < display_count(); ++i) ids.push_back(display_node_at(i)->id);
  return ids;
}

// Reads the nodes' own flags, not the list box's selection, and answers in display order whatever
// the order of the clicks.
std::vector<int32_t> TEST_TREE::selected_ids() const {
  std::vector<int32_t> ids;
  for (int i = 0; i < display_count(); ++i) {
    if (display_node_at(i)->selected) ids.push_back(display_node_at(i)->id);
  }
  return ids;
}

// Takes x in the list's client coordinates and returns a screen point at half the row's height: a
// row from 16 to 32 gives 24 before the conversion.
POINT TEST_TREE::row_point(int row, int client_x) const {
  RECT r{};
  SendMessageA(list_window(), LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  POINT p{client_x, (r.top + r.bottom) / 2};
  ClientToScreen(list_window(), &p);
  return p;
}

// Reaches 5 pixels beyond the connector and the text: connector at 20, text at 40 and 50 wide give
// 15 to 95, where text_span gives 40 to 90.
std::pair<int, int> TEST_TREE::band_of(const TREE_NODE* node) {
  auto* n = const_cast<TREE_NODE*>(node);
  return {connector_x(n->level) - 5, text_left(n->level) + text_width(n) + 5};
}

std::pair<int, int> TEST_TREE::text_span(const TREE_NODE* node) {
  auto* n = const_cast<TREE_NODE*>(node);
  return {text_left(n->level), text_left(n->level) + text_width(n)};
}

// ---- TREE_HOST ----

TREE_HOST::TREE_HOST(int left, int top, int width, int height, const char* title)
    : UIW_WINDOW(left, top, width, height) {
  if (title) {
    AddChild(new UIW_BORDER);
    AddChild(new UIW_TITLE(title));
  }
}

// The host keeps a bare pointer and does not own the tree, so the tree must outlive its use here.
void TREE_HOST::add_tree(TREE_LIST_BOX* tree, const RECT& region) {
  tree->set_region(region);
  trees.push_back(tree);
}

EVENT_TYPE TREE_HOST::HandleEvent(const UI_EVENT& event) {
  if (event.type == EV_RAW_MESSAGE && event.message.hwnd == screen_id && screen_id) {
    const UINT m = event.message.message;
    const WPARAM w = event.message.wParam;
    const LPARAM l = event.message.lParam;
    if (m == WM_TIMER) ++ticks;
    // The first tree follows the window's size: a margin of 8 in 320 by 200 gives the region 8, 8,
    // 312, 192. The message still goes on to the trees below.
    if (m == WM_SIZE && fill_margin >= 0 && !trees.empty()) {
      const int width = LOWORD(static_cast<uintptr_t>(l));
      const int height = HIWORD(static_cast<uintptr_t>(l));
      trees[0]->set_region({fill_margin, fill_margin, width - fill_margin, height - fill_margin});
    }
    if (m == TREE_MSG_TREE_AT) {
      // Noted before the answer is given, so the list holds the shape left by the previous move,
      // and its first entry is the one from before the drag.
      shapes.push_back(shape_name());
      const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      LRESULT answer = 0;
      for (TREE_LIST_BOX* t : trees) {
        if (t->holds_screen_point(p)) answer = reinterpret_cast<LRESULT>(t);
      }
      // The tree's address travels as the message result, with 0 for a point over no tree; where
      // trees overlap, the last one added wins.
      kit_native::set_result(answer);
      return 0;
    }
    for (TREE_LIST_BOX* t : trees) {
      const int answer = t->dispatch_tree_message(screen_id, m, w, l, test_module());
      // The first tree that claims the message ends the search, and its answer becomes both the
      // message result and the return value.
      if (answer != TREE_NOT_MINE) {
        kit_native::set_result(answer);
        return answer;
      }
    }
  }
  return UIW_WINDOW::HandleEvent(event);
}

// ---- TreeTest ----

TEST_TREE* TreeTest::add_tree(const RECT& region, uint16_t mode, uint16_t cell_size_index) {
  trees.push_back(std::make_unique<TEST_TREE>(mode, cell_size_index));
  // The region waits here because the host does not exist until show_host, which empties the list
  // so that a second host would not get the same trees.
  pending_.emplace_back(trees.back().get(), region);
  return trees.back().get();
}

void TreeTest::show_host(int width, int height) {
  host = new TREE_HOST(2, 2, width, height);
  for (auto& [tree, region] : pending_) host->add_tree(tree, region);
  pending_.clear();
  show(host);
  pump();
}

void TreeTest::finish_script() {
  UI_EVENT e;
  // GetEvent is called without Q_NO_BLOCK, so the script is checked before each call; the final
  // pump handles what its last step left queued.
  while (!headless().script_done()) {
    queue.GetEvent(e);
    manager.HandleEvent(e);
  }
  pump();
}

void TreeTest::close_host() {
  if (!host) return;
  // The trees are dropped first so that messages during the removal no longer reach them, and the
  // manager lets go of the window before it is deleted. A second call finds a null host and does
  // nothing.
  host->trees.clear();
  manager.RemoveWindow(host);
  delete host;
  host = nullptr;
}

// Goes from list to screen to host coordinates: 3, 4 in a list at screen 50, 60 is 53, 64, and in
// a host at 16, 16 that is pixel 37, 48.
uint32_t TreeTest::list_pixel(const TEST_TREE& tree, int x, int y) {
  POINT p{x, y};
  ClientToScreen(tree.list_window(), &p);
  return pixel(host, p.x - host->screen_region().left, p.y - host->screen_region().top);
}

}  // namespace tree_test
