// The tree control's nodes, rows and notifications on the headless kit: where nodes land in the display list, what
// rows a tree shows as nodes open and close, which clicks and keys select, horizontal scrolling, and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kit/scroll_bar_control.h"
#include "raidgui/shell/test/tree_test_host.h"

namespace tree_test {
namespace {

using Ids = std::vector<int32_t>;
constexpr RECT kRegion{10, 10, 260, 200};
constexpr uint16_t kLeaf = TREE_LEAF;

struct ADD {
  int32_t id;
  int32_t parent;
  bool close_parent_first = false;  // the parent is closed before the node is added
};

TEST_F(TreeTest, NodesLandInPreOrderWhateverTheOrderTheyAreAddedIn) {
  struct CASE {
    const char* name;
    std::vector<ADD> adds;
    Ids display;
    Ids rows;
  };
  const CASE cases[] = {
      {"siblings then a child of the first", {{1, kNoParent}, {2, 1}, {3, 1}, {4, 2}}, {1, 2, 4, 3}, {1, 2, 4, 3}},
      {"a grandchild goes before its grandparent's next sibling",
       {{1, kNoParent}, {2, 1}, {3, 1}, {4, 2}, {5, 4}},
       {1, 2, 4, 5, 3},
       {1, 2, 4, 5, 3}},
      {"the last branch appends", {{1, kNoParent}, {2, 1}, {3, 2}, {4, 3}, {5, 1}}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {"a node under a closed parent is placed but has no row",
       {{1, kNoParent}, {2, 1}, {3, 1}, {4, 2, true}, {5, 4}},
       {1, 2, 4, 5, 3},
       {1, 2, 3}},
      {"closing a middle node hides only its subtree",
       {{1, kNoParent}, {2, 1}, {6, 2}, {3, 1}, {7, 3, true}, {8, 1}},
       {1, 2, 6, 3, 7, 8},
       {1, 2, 6, 3, 8}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    trees.clear();
    TEST_TREE* tree = add_tree(kRegion);
    show_host();
    for (const ADD& a : c.adds) {
      if (a.close_parent_first) TREE_LIST_BOX::set_node_open(tree->find_node(a.parent), 0);
      tree->add(a.id, a.parent, ("node " + std::to_string(a.id)).c_str(), 0, kLeaf);
    }
    tree->refill_rows();
    EXPECT_EQ(tree->display_ids(), c.display);
    EXPECT_EQ(tree->row_ids(), c.rows);
    EXPECT_EQ(tree->visible_count(), static_cast<int>(c.rows.size()));
    EXPECT_EQ(TREE_LIST_BOX::visible_node_count(tree->root()), static_cast<int>(c.rows.size()));
    close_host();
  }
}

TEST_F(TreeTest, RemovingASubtreeKeepsTheRootAndTheRestInOrder) {
  TEST_TREE* tree = add_tree(kRegion);
  for (const ADD& a : std::vector<ADD>{{1, kNoParent}, {2, 1}, {3, 2}, {4, 2}, {5, 1}, {6, 5}}) {
    tree->add(a.id, a.parent, "node");
  }
  show_host();
  tree->remove_subtree(tree->find_node(2));
  tree->refill_rows();
  EXPECT_EQ(tree->display_ids(), (Ids{1, 5, 6}));
  EXPECT_EQ(tree->row_ids(), (Ids{1, 5, 6}));
  EXPECT_EQ(tree->find_node(3), nullptr);
  EXPECT_EQ(tree->root()->first_child, tree->find_node(5));
  // The root loses its children only.
  tree->remove_subtree(tree->root());
  tree->refill_rows();
  EXPECT_EQ(tree->display_ids(), (Ids{1}));
  EXPECT_EQ(tree->row_ids(), (Ids{1}));
  EXPECT_EQ(tree->root()->first_child, nullptr);
  // Nodes added afterwards land as before.
  tree->add(7, 1, "node");
  tree->refill_rows();
  EXPECT_EQ(tree->row_ids(), (Ids{1, 7}));
}

TEST_F(TreeTest, ANodeBuiltButNotYetPlacedIsNoPlaceToInsertBefore) {
  TEST_TREE* tree = add_tree(kRegion);
  tree->add(1, kNoParent, "root");
  tree->add(2, 1, "two");
  // Built in the tree, not placed (yet): the next sibling of 2.
  auto* three = new TREE_NODE(tree->find_node(1), "three", {3, 1, 0, nullptr, 0});
  tree->add(4, 2, "four");  // its successor in pre-order is 3, which the list does not hold
  EXPECT_EQ(tree->display_ids(), (Ids{1, 2, 4}));
  tree->insert_display_node(three);
  tree->insert_display_node(three);  // placed once only
  EXPECT_EQ(tree->display_ids(), (Ids{1, 2, 4, 3}));
  EXPECT_EQ(tree->display_position(three), 3);
}

TEST_F(TreeTest, AnotherViewCanTakeTheDisplayListWithItsOwnRoot) {
  TEST_TREE* tree = add_tree(kRegion);
  tree->add(1, kNoParent, "logical view");
  tree->add(2, 1, "array");
  tree->add(3, 2, "logical drive", 0, kLeaf);
  // A second view kept beside the first, as a tree of its own that is not shown.
  auto* other = new TREE_NODE(nullptr, "physical view", {1, 0, 0, nullptr, 0});
  auto* array = new TREE_NODE(other, "array", {2, 1, 0, nullptr, 0});
  auto* drive = new TREE_NODE(array, "drive", {130, 2, 0, nullptr, kLeaf});
  show_host();
  TREE_NODE* shown = tree->root();
  tree->clear_display_list();
  EXPECT_EQ(tree->root(), nullptr);
  EXPECT_EQ(tree->display_count(), 0);
  for (TREE_NODE* n : {other, array, drive}) tree->append_display_node(n);
  tree->refill_rows();
  EXPECT_EQ(tree->root(), other);
  EXPECT_EQ(tree->row_ids(), (Ids{1, 2, 130}));
  EXPECT_EQ(tree->find_node(130), drive);
  EXPECT_EQ(tree->find_node(3), nullptr);
  // The first view is back in the builder's hands: it goes with its root.
  tree->remove_subtree(shown);
  delete shown;
}

TEST_F(TreeTest, FindingAndWalkingGoPreOrderWhetherNodesAreOpenOrNot) {
  TEST_TREE* tree = add_tree(kRegion);
  // Two nodes share id 9: the one met first in pre-order wins.
  for (const ADD& a : std::vector<ADD>{{1, kNoParent}, {2, 1}, {9, 2}, {3, 1}, {4, 3}}) tree->add(a.id, a.parent, "n");
  TREE_NODE* deep = tree->add(9, 4, "second nine");
  TREE_LIST_BOX::set_node_open(tree->find_node(2), 0);
  EXPECT_EQ(tree->find_node(9), tree->find_node(2)->first_child);
  EXPECT_EQ(TREE_LIST_BOX::find_node(tree->find_node(3), 9), deep);
  EXPECT_EQ(tree->find_node(42), nullptr);
  Ids walked;
  EXPECT_EQ(tree->next_node_preorder(true), nullptr);
  while (TREE_NODE* n = tree->next_node_preorder(false)) walked.push_back(n->id);
  EXPECT_EQ(walked, (Ids{1, 2, 9, 3, 4, 9}));
  EXPECT_EQ(tree->next_node_preorder(false), nullptr);  // stays at the end until restarted
  tree->next_node_preorder(true);
  EXPECT_EQ(tree->next_node_preorder(false), tree->root());
  // Closing closes everything below; opening opens the node only.
  TREE_LIST_BOX::set_node_open(tree->find_node(3), 0);
  EXPECT_EQ(tree->find_node(4)->open, 0);
  TREE_LIST_BOX::set_node_open(tree->find_node(3), 1);
  EXPECT_EQ(tree->find_node(4)->open, 0);
  EXPECT_EQ(TREE_LIST_BOX::visible_node_count(tree->root()), 4);  // 1, 2, 3, 4
  EXPECT_EQ(TREE_LIST_BOX::visible_node_count(nullptr), 0);
}

// Root 1: A (2) [A1 (3), A2 (4) [A2a (5)]], B (6). A2a is much the widest row.
class TreeExpandTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    tree = add_tree({10, 10, 200, 200});
    tree->add(1, kNoParent, "Root", kChannelPicture);
    tree->add(2, 1, "Array A");
    tree->add(3, 2, "Drive A1", kReadyDisk, kLeaf);
    tree->add(4, 2, "Array A2");
    tree->add(5, 4, "Drive A2a with a text that runs far past the right edge of the list", kReadyDisk, kLeaf);
    tree->add(6, 1, "Array B");
    show_host();
  }
  void double_click(int row) { run("dblclick " + at(tree->row_point(row, 60))); }
  TEST_TREE* tree = nullptr;
};

TEST_F(TreeExpandTest, DoubleClicksCollapseAndExpandTheRowsUnderANode) {
  ASSERT_EQ(tree->row_ids(), (Ids{1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(tree->scroll_bar_shown());
  const int widest = tree->widest_row();
  struct STEP {
    int row;  // double-clicked
    Ids rows;
    bool bar;
  };
  const STEP steps[] = {
      {1, {1, 2, 6}, false},          // A closes, and so does A2: the widest row went, the bar with it
      {1, {1, 2, 3, 4, 6}, false},    // A opens; A2 stays closed
      {3, {1, 2, 3, 4, 5, 6}, true},  // A2 opens: the wide row is back, and so is the bar
      {2, {1, 2, 3, 4, 5, 6}, true},  // a leaf: nothing but the focus
      {0, {1, 2, 3, 4, 5, 6}, true},  // the root: nothing
      {3, {1, 2, 3, 4, 6}, false},
  };
  for (const STEP& s : steps) {
    SCOPED_TRACE(s.row);
    double_click(s.row);
    EXPECT_EQ(tree->row_ids(), s.rows);
    EXPECT_EQ(tree->visible_count(), static_cast<int>(s.rows.size()));
    EXPECT_EQ(tree->scroll_bar_shown(), s.bar);
    EXPECT_EQ(tree->widest_row() == widest, s.bar);
    EXPECT_TRUE(tree->selected_ids().empty());  // the clicks of a double click toggle twice
  }
  EXPECT_EQ(tree->find_node(2)->open, 1);
  EXPECT_EQ(tree->find_node(4)->open, 0);
  EXPECT_EQ(kit_native::object(GetFocus()), kit_native::object(tree->list_window()));
  EXPECT_EQ(tree->error_flag(), 0);
}

TEST_F(TreeExpandTest, ADoubleClickTheTreeDoesNotHandleIsAFlaggedError) {
  tree->double_click_answer = 0;
  double_click(1);
  EXPECT_EQ(tree->error_flag(), 1);
  EXPECT_EQ(tree->error_text(), "Error in processing Mouse Click");
  EXPECT_EQ(tree->row_ids().size(), 6u);
}

// Clicks on rows of a tree in each mode: x is relative to the node's click band.
TEST_F(TreeTest, ClicksToggleTheSelectionInTheTextBandOutsideTheBoxesEverywhereMode) {
  enum WHERE { MIDDLE, FIRST, BEFORE_FIRST, LAST, AFTER_LAST };
  struct CASE {
    uint16_t mode;
    int32_t node;
    WHERE where;
    int selectable;
    int before;
    int after;
  };
  const CASE cases[] = {
      {0, 11, MIDDLE, 1, 0, 1}, {0, 11, FIRST, 1, 0, 1},      {0, 11, BEFORE_FIRST, 1, 0, 0},
      {0, 11, LAST, 1, 0, 1},   {0, 11, AFTER_LAST, 1, 0, 0}, {0, 11, MIDDLE, 1, 1, 0},
      {0, 10, MIDDLE, 1, 0, 1},  // a node with children toggles too (only leaves count as selected)
      {0, 1, MIDDLE, 1, 0, 0},   // the root never
      {0, 11, MIDDLE, 0, 1, 0},  // a tree that refuses the node clears it
      {0, 11, MIDDLE, 0, 0, 0}, {0, 12, FIRST, 1, 0, 1},      {0, 12, BEFORE_FIRST, 1, 0, 0},
      {1, 11, MIDDLE, 1, 0, 0},  // no click selection
      {1, 11, MIDDLE, 1, 1, 1},
  };
  TEST_TREE* modes[2] = {add_tree({10, 10, 250, 150}, 0), add_tree({270, 10, 510, 150}, TREE_MODE_ALL_BOXES)};
  for (TEST_TREE* t : modes) {
    t->add(1, kNoParent, "Channel 1", kChannelPicture);
    t->add(10, 1, "Array 1");
    t->add(11, 10, "Drive 1:0", kReadyDisk, kLeaf);
    t->add(12, 1, "Drive 1:1", kReadyDisk, kLeaf);
  }
  show_host(70, 14);
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " node " << c.node << " where " << c.where << " before "
                                    << c.before);
    TEST_TREE* t = modes[c.mode];
    TREE_NODE* node = t->find_node(c.node);
    t->selectable = c.selectable;
    node->selected = c.before;
    const auto [first, last] = t->band_of(node);
    const int x = c.where == MIDDLE         ? (first + last) / 2
                  : c.where == FIRST        ? first
                  : c.where == BEFORE_FIRST ? first - 1
                  : c.where == LAST         ? last
                                            : last + 1;
    const int row = t->row_of(node);
    run("click " + at(t->row_point(row, x)));
    EXPECT_EQ(node->selected, c.after);
    EXPECT_EQ(SendMessageA(t->list_window(), LB_GETCURSEL, 0, 0), row);  // the current row moves in every case
    node->selected = 0;
  }
  // Only selected leaves are reported, in display order.
  modes[0]->find_node(12)->selected = 1;
  modes[0]->find_node(10)->selected = 1;
  modes[0]->find_node(11)->selected = 1;
  EXPECT_EQ(modes[0]->selected_leaf_ids(), (Ids{11, 12}));
}

TEST_F(TreeTest, KeysMoveTheCurrentRowAndToggleOnlyUnderAPointerInTheBand) {
  TEST_TREE* modes[2] = {add_tree({10, 10, 250, 150}, 0), add_tree({270, 10, 510, 150}, TREE_MODE_ALL_BOXES)};
  for (TEST_TREE* t : modes) {
    t->add(1, kNoParent, "Channel 1", kChannelPicture);
    for (int32_t id = 11; id <= 14; ++id) t->add(id, 1, ("Drive " + std::to_string(id)).c_str(), kReadyDisk, kLeaf);
  }
  show_host(70, 14);
  struct STEP {
    std::string action;  // a script line; "POINT row x": click there; "AWAY": the pointer leaves the bands
    int tree;
    int current;
    Ids selected;
  };
  // x 10 lies in every level-1 band (it starts 5 left of the connector at 8); the first click toggles row 1.
  const STEP steps[] = {
      {"POINT 1 10", 0, 1, {11}},   {"key Down", 0, 2, {11, 12}},   {"key End", 0, 4, {11, 12, 14}},
      {"AWAY", 0, 4, {11, 12, 14}}, {"key Up", 0, 3, {11, 12, 14}}, {"key Home", 0, 0, {11, 12, 14}},
      {"POINT 1 10", 1, 1, {}},     {"key Down", 1, 2, {}},         {"key Down", 1, 3, {}},
  };
  for (const STEP& s : steps) {
    SCOPED_TRACE(s.action);
    TEST_TREE* t = modes[s.tree];
    if (s.action.rfind("POINT", 0) == 0) {
      int row = 0, x = 0;
      std::sscanf(s.action.c_str(), "POINT %d %d", &row, &x);
      run("click " + at(t->row_point(row, x)));
    } else if (s.action == "AWAY") {
      run("move " + at(t->row_point(4, 200)));
    } else {
      run(s.action);
    }
    EXPECT_EQ(SendMessageA(t->list_window(), LB_GETCURSEL, 0, 0), s.current);
    EXPECT_EQ(t->selected_ids(), s.selected);
  }
}

class TreeScrollTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    tree = add_tree({10, 10, 150, 130});
    tree->add(1, kNoParent, "Channel 1", kChannelPicture);
    tree->add(2, 1, "Drive 1:0, a long text that does not fit the list's width", 0, kLeaf);
    show_host(40, 12);
  }
  TEST_TREE* tree = nullptr;
};

TEST_F(TreeScrollTest, TheBarShowsExactlyWhenTheWidestRowDoesNotFitBesideTheVerticalBar) {
  const int widest = tree->widest_row();
  ASSERT_GT(widest, 200);  // the drive's row
  const int vertical = GetSystemMetrics(SM_CXVSCROLL);
  struct CASE {
    int width;
    bool shown;
  };
  for (const CASE& c : {CASE{widest + vertical, false}, CASE{widest + vertical - 1, true}, CASE{100, true},
                        CASE{widest + vertical + 40, false}}) {
    SCOPED_TRACE(c.width);
    tree->place_tree(10, 10, c.width, 120);
    EXPECT_EQ(tree->scroll_bar_shown(), c.shown);
    EXPECT_EQ(IsWindowVisible(tree->scroll_bar_window()) != FALSE, c.shown);
    RECT list, bar;
    GetWindowRect(tree->list_window(), &list);
    EXPECT_EQ(list.bottom - list.top, 120 - (c.shown ? tree->cell_size() : 0));
    if (!c.shown) continue;
    GetWindowRect(tree->scroll_bar_window(), &bar);
    EXPECT_EQ(bar.left, list.left);
    EXPECT_EQ(bar.top, list.bottom);  // directly below the list
    int low = -1, high = -1;
    GetScrollRange(tree->scroll_bar_window(), SB_CTL, &low, &high);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, widest - 1);
  }
}

TEST_F(TreeScrollTest, ScrollCodesMoveTheRowsSideways) {
  HWND bar = tree->scroll_bar_window();
  int low = 0, m = 0;
  GetScrollRange(bar, SB_CTL, &low, &m);
  ASSERT_GT(m, 120);
  struct CASE {
    int from;
    WORD code;
    WORD thumb;
    int answer;
    int to;
  };
  const CASE cases[] = {
      {30, SB_LINELEFT, 0, 1, 20},    {7, SB_LINELEFT, 0, 1, 0},       {0, SB_LINERIGHT, 0, 1, 10},
      {m - 5, SB_LINERIGHT, 0, 1, m}, {60, SB_PAGELEFT, 0, 1, 10},     {30, SB_PAGELEFT, 0, 1, 0},
      {0, SB_PAGERIGHT, 0, 1, 50},    {m - 20, SB_PAGERIGHT, 0, 1, m}, {5, SB_THUMBPOSITION, 33, 1, 33},
      {40, SB_LEFT, 0, 1, 0},         {40, SB_RIGHT, 0, 1, m},         {40, SB_THUMBTRACK, 90, 0, 40},
      {40, SB_ENDSCROLL, 0, 0, 40},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " code " << c.code);
    SetScrollPos(bar, SB_CTL, c.from, TRUE);
    EXPECT_EQ(tree->on_hscroll(MAKEWPARAM(c.code, c.thumb), bar), c.answer);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), c.to);
  }
  EXPECT_EQ(tree->on_hscroll(MAKEWPARAM(SB_LINERIGHT, 0), tree->list_window()), 0);  // not its bar
  // The rows follow: the drive's text band starts 20 + 16 to the left of where it did.
  TREE_NODE* drive = tree->find_node(2);
  SetScrollPos(bar, SB_CTL, 0, TRUE);
  const int unscrolled = tree->band_of(drive).first;
  // A click on the bar's right arrow reaches the tree through its host.
  RECT r;
  GetWindowRect(bar, &r);
  run("click " + at({r.right - 4, (r.top + r.bottom) / 2}));
  EXPECT_EQ(GetScrollPos(bar, SB_CTL), 10);
  EXPECT_EQ(tree->band_of(drive).first, unscrolled - 10);
  // The default picture of the drive (no picture of its own) moved with it.
  const int row_top = tree->cell_size();
  EXPECT_EQ(list_pixel(*tree, 16 + kDefaultMarkAt - 10, row_top + kDefaultMarkAt), kDefaultMark);
  EXPECT_NE(list_pixel(*tree, 16 + kDefaultMarkAt, row_top + kDefaultMarkAt), kDefaultMark);
  // A hidden bar moves nothing but answers that the code was its own.
  tree->place_tree(10, 10, 600, 120);
  EXPECT_EQ(tree->on_hscroll(MAKEWPARAM(SB_LINERIGHT, 0), bar), 1);
}

// What a row shows, probed at its pixels: the text band, the connector lines, the picture and the expand box.
class TreeDrawTest : public TreeTest {
 protected:
  void build(TEST_TREE* t) {
    t->add(1, kNoParent, "Channel 1", kChannelPicture);
    t->add(2, 1, "Array A");                       // open, with children
    t->add(3, 2, "Drive A1", kFailedDisk, kLeaf);  // has a next sibling
    t->add(4, 2, "Drive A2", kReadyDisk, kLeaf);   // the last child
    t->add(5, 1, "Array B");                       // closed, with a child
    t->add(6, 5, "Drive B1", kReadyDisk, kLeaf);
    t->add(7, 1, "Array C");                          // no children, open
    t->add(8, 1, "Drive without picture", 0, kLeaf);  // the default picture
    t->add(9, 1, nullptr, kReadyDisk, kLeaf);         // no text: a blank row
    TREE_LIST_BOX::set_node_open(t->find_node(5), 0);
  }
  int top(const TEST_TREE* t, int32_t id) const {
    RECT r;
    SendMessageA(t->list_window(), LB_GETITEMRECT, static_cast<WPARAM>(t->row_of(t->find_node(id))),
                 reinterpret_cast<LPARAM>(&r));
    return r.top;
  }
};

TEST_F(TreeDrawTest, RowsShowTextLinesPicturesAndTheExpandBoxOfTheirMode) {
  TEST_TREE* normal = add_tree({10, 10, 250, 190}, 0);
  TEST_TREE* boxes = add_tree({270, 10, 510, 190}, TREE_MODE_ALL_BOXES);
  build(normal);
  build(boxes);
  normal->find_node(3)->selected = 1;
  show_host(70, 16);
  ASSERT_EQ(normal->row_ids(), (Ids{1, 2, 3, 4, 5, 7, 8, 9}));
  const int c = normal->cell_size();
  ASSERT_EQ(c, 16);
  auto x_of = [](int level) { return 16 * (level - 1) + 8; };  // connector column
  struct PROBE {
    const char* what;
    int tree;  // 0 normal, 1 boxes
    int32_t node;
    int x;
    int y;  // below the row's top
    uint32_t colour;
  };
  const PROBE probes[] = {
      {"selected text band starts at 16 L + 20", 0, 3, 16 * 2 + 20, 1, kBlackPixel},
      {"and not before", 0, 3, 16 * 2 + 19, 1, kWhitePixel},
      {"unselected band is white", 0, 4, 16 * 2 + 20, 1, kWhitePixel},
      {"a child with a next sibling: full connector", 0, 3, x_of(2), 15, kBlackPixel},
      {"the last child: half a connector", 0, 4, x_of(2), c / 2 - 1, kBlackPixel},
      {"and nothing below", 0, 4, x_of(2), 15, kWhitePixel},
      {"horizontal connector to the picture", 0, 4, 16 * 2 - 1, c / 2, kBlackPixel},
      {"the parent's line goes on past a child whose parent has a next sibling", 0, 3, x_of(1), 1, kBlackPixel},
      {"an open node: open box", 0, 2, x_of(1), c / 2, kOpenBoxMark},
      {"a closed node: closed box", 0, 5, x_of(1), c / 2, kClosedBoxMark},
      {"a childless node that is no leaf: open box", 0, 7, x_of(1), c / 2, kOpenBoxMark},
      {"a leaf: no box", 0, 8, x_of(1) - 3, c / 2 - 3, kWhitePixel},
      {"no picture of its own: the default one", 0, 8, 16 + kDefaultMarkAt, kDefaultMarkAt, kDefaultMark},
      {"no text: nothing at all", 0, 9, 16 + 5, 7, kWhitePixel},
      {"no text: no lines either", 0, 9, x_of(1), 1, kWhitePixel},
      {"boxes everywhere: a leaf gets an open box", 1, 8, x_of(1), c / 2, kOpenBoxMark},
      {"boxes everywhere: closed with children: closed box", 1, 5, x_of(1), c / 2, kClosedBoxMark},
      {"boxes everywhere: open with children: open box", 1, 2, x_of(1), c / 2, kOpenBoxMark},
  };
  for (const PROBE& p : probes) {
    SCOPED_TRACE(p.what);
    const TEST_TREE* t = p.tree ? boxes : normal;
    EXPECT_EQ(list_pixel(*t, p.x, top(t, p.node) + p.y), p.colour)
        << std::hex << list_pixel(*t, p.x, top(t, p.node) + p.y);
  }
  // The root row has no lines: its connector column lies left of the list.
  EXPECT_EQ(normal->error_flag(), 0);
}

TEST_F(TreeDrawTest, TallRowsSetTheirTextTenPixelsDownOthersTwo) {
  // The first line of light (text) pixels in a selected band, below the row's top.
  auto first_text_line = [&](TEST_TREE* t) {
    const auto [left, right] = t->text_span(t->find_node(2));
    const int r = top(t, 2);
    for (int y = 0; y < t->cell_size(); ++y) {
      for (int x = left; x < right; ++x) {
        if ((list_pixel(*t, x, r + y) & 0x80) != 0) return y;
      }
    }
    return -1;
  };
  TEST_TREE* small = add_tree({10, 10, 200, 150}, 0, 0);
  TEST_TREE* middle = add_tree({210, 10, 400, 150}, 0, 1);
  TEST_TREE* tall = add_tree({410, 10, 600, 150}, 0, 2);
  for (TEST_TREE* t : {small, middle, tall}) {
    t->add(1, kNoParent, "Channel 1", kChannelPicture);
    t->add(2, 1, "Drive", kReadyDisk, kLeaf)->selected = 1;
  }
  show_host(80, 12);
  EXPECT_EQ(small->cell_size(), 16);
  EXPECT_EQ(middle->cell_size(), 24);
  EXPECT_EQ(tall->cell_size(), 32);
  const int base = first_text_line(small);
  ASSERT_GE(base, 2);
  EXPECT_EQ(first_text_line(middle), base);
  EXPECT_EQ(first_text_line(tall), base + 8);
}

TEST_F(TreeTest, FlaggedErrorsStopTheTreeForGood) {
  for (const char* error : {"Cannot load icon", "Selection Node not found", "Error in processing Mouse Click"}) {
    SCOPED_TRACE(error);
    install_pictures();
    trees.clear();
    TEST_TREE* tree = add_tree(kRegion);
    tree->add(1, kNoParent, "Channel 1", kChannelPicture);
    tree->add(2, 1, "Drive 1", kReadyDisk, kLeaf);
    tree->add(3, 1, "Drive 2", kReadyDisk, kLeaf);
    show_host();
    const std::string e = error;
    if (e == "Cannot load icon") {
      // Neither the node's picture nor the default one: the program's unnamed icon stands in, once.
      resources().erase("#116");
      resources().erase("#103");
      resources()["#1"] = picture_of({"rr", "rr"});
      InvalidateRect(tree->list_window(), nullptr, TRUE);
      display.update();
      EXPECT_EQ(list_pixel(*tree, 16 + 1, tree->cell_size() + 1), 0xFF0000u);  // drawn in the 16-pixel box
    } else if (e == "Selection Node not found") {
      // A row whose node has gone (removed without new rows) is clicked.
      tree->remove_subtree(tree->find_node(3));
      run("click " + at(tree->row_point(2, 40)));
    } else {
      tree->double_click_answer = 0;
      run("dblclick " + at(tree->row_point(1, 40)));
    }
    EXPECT_EQ(tree->error_flag(), 1);
    EXPECT_EQ(tree->error_text(), e);
    // Frozen: nothing drawn, answered, selected or laid out.
    DRAWITEMSTRUCT item{
        ODT_LISTBOX, static_cast<UINT>(tree->list_id()), 0, ODA_DRAWENTIRE, 0, nullptr, nullptr, {0, 0, 10, 16}, 0};
    EXPECT_EQ(tree->draw_row(nullptr, item), 0);
    EXPECT_EQ(tree->current_node(), nullptr);
    EXPECT_EQ(tree->display_node_at(0), nullptr);
    EXPECT_EQ(tree->next_node_preorder(false), nullptr);
    tree->find_node(2)->selected = 0;
    run("click " + at(tree->row_point(1, 40)));
    EXPECT_EQ(tree->find_node(2)->selected, 0);
    RECT before, after;
    GetWindowRect(tree->list_window(), &before);
    tree->resize_tree(50, 50);
    GetWindowRect(tree->list_window(), &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    // Deleting it leaves its windows to the host.
    HWND list = tree->list_window();
    host->trees.clear();
    trees.clear();
    EXPECT_TRUE(IsWindow(list));
    close_host();
  }
}

using TreeDeathTest = TreeTest;

TEST_F(TreeDeathTest, FatalErrorsSayWhatAndEndTheProgramWithCodeOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TEST_TREE* tree = add_tree(kRegion);
  tree->add(1, kNoParent, "Channel 1");
  EXPECT_EXIT(tree->create_tree_windows(nullptr, nullptr, 0, 0), testing::ExitedWithCode(1), "No parent window");
  show_host();
  EXPECT_EXIT(tree->on_list_notify(MAKEWPARAM(tree->list_id(), LBN_ERRSPACE)), testing::ExitedWithCode(1),
              "Insufficient Listbox Space");
}

TEST_F(TreeTest, EveryListAndBarGetsAControlIdOfItsOwnWithinSixteenBits) {
  TEST_TREE* a = add_tree({10, 10, 100, 100});
  TEST_TREE* b = add_tree({110, 10, 200, 100});
  a->add(1, kNoParent, "A");
  b->add(1, kNoParent, "B");
  show_host();
  auto bar_id = [](const TEST_TREE* t) {
    return dynamic_cast<SCROLL_BAR_CONTROL*>(kit_native::object(t->scroll_bar_window()))->link.id;
  };
  EXPECT_EQ(bar_id(a), a->list_id() + 1);
  EXPECT_EQ(bar_id(b), b->list_id() + 1);
  EXPECT_NE(a->list_id(), b->list_id());
  EXPECT_NE(b->list_id(), bar_id(a));
  // After the last id that fits a notification the ids start again at 1.
  int previous = TREE_LIST_BOX::next_control_id();
  bool wrapped = false;
  for (int i = 0; i < 0x10000 && !wrapped; ++i) {
    const int id = TREE_LIST_BOX::next_control_id();
    ASSERT_GE(id, 1);
    ASSERT_LE(id, 0xFFFE);
    wrapped = id < previous;
    if (wrapped) {
      EXPECT_EQ(previous, 0xFFFE);
      EXPECT_EQ(id, 1);
    }
    previous = id;
  }
  EXPECT_TRUE(wrapped);
}

}  // namespace
}  // namespace tree_test
