// Right clicks and drags between the trees of one host, driven by the headless script as a user would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raidgui/shell/test/tree_test_host.h"

namespace tree_test {
namespace {

using Ids = std::vector<int32_t>;
using Shapes = std::vector<std::string>;
constexpr uint16_t kLeaf = TREE_LEAF;

// A source tree (drives 10, 11, 12 under a channel) and a target tree (21 and 22 under 20) side by side.
class TreeMouseTest : public TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    source = add_tree({10, 10, 230, 170});
    target = add_tree({250, 10, 470, 170});
    source->add(1, kNoParent, "Channel 1", kChannelPicture);
    for (int32_t id = 10; id <= 12; ++id) {
      source->add(id, 1, ("Drive " + std::to_string(id)).c_str(), kReadyDisk, kLeaf);
    }
    target->add(1, kNoParent, "Logical view", kChannelPicture);
    target->add(20, 1, "Array 1");
    target->add(21, 20, "Logical drive 1", kReadyDisk, kLeaf);
    target->add(22, 20, "Logical drive 2", kReadyDisk, kLeaf);
    show_host(64, 14);
  }
  // A point in the middle of a node's text.
  POINT on(TEST_TREE* t, int32_t id) {
    const TREE_NODE* n = t->find_node(id);
    const auto [left, right] = t->text_span(n);
    return t->row_point(t->row_of(n), (left + right) / 2);
  }
  // Presses on a node, moves through the points and lets go at the last.
  void drag(int32_t from, const std::vector<POINT>& path) {
    std::string script;
    for (const POINT& p : path) script += "move " + at(p) + "\n";
    script += "release " + at(path.back()) + "\n";
    headless().script(script);
    run("press " + at(on(source, from)));
    finish_script();
  }

  TEST_TREE* source = nullptr;
  TEST_TREE* target = nullptr;
};

TEST_F(TreeMouseTest, ARightClickAsksAboutTheRowUnderThePointerAndLeavesItsSelection) {
  struct CASE {
    const char* what;
    int32_t node;  // right-clicked (0: below the last row)
    int before;
    Ids asked;
  };
  const CASE cases[] = {
      {"an unselected drive", 11, 0, {11}},
      {"a selected drive", 12, 1, {12}},
      {"the root: the tree decides", 1, 0, {1}},
      {"below the last row, with another row current", 0, 0, {}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    source->right_clicks.clear();
    for (int32_t id : {10, 11, 12}) source->find_node(id)->selected = 0;
    run("click " + at(on(source, 10)));  // row 1 current (and selected)
    source->find_node(10)->selected = 0;
    POINT p = c.node ? on(source, c.node) : source->row_point(3, 40);
    if (!c.node) p.y += 3 * source->cell_size();
    if (c.node) source->find_node(c.node)->selected = c.before;
    run("rclick " + at(p));
    EXPECT_EQ(source->right_clicks, c.asked);
    if (c.node) {
      EXPECT_EQ(source->find_node(c.node)->selected, c.before);
    }
  }
}

TEST_F(TreeMouseTest, ADropThatTheTargetTakesReachesItsRowAndLeavesBothSelectionsAlone) {
  source->drag_allowed = 1;
  target->accepts = {21};
  run("click " + at(on(source, 11)));
  ASSERT_EQ(source->selected_ids(), (Ids{11}));
  // Over the refusing array, then the accepting drive, then a little further along the same row.
  POINT along = on(target, 21);
  along.x += 6;
  drag(11, {on(target, 20), on(target, 21), along});
  EXPECT_EQ(target->asked, (Ids{20, 21}));  // the same row again is not asked again
  ASSERT_EQ(target->drops.size(), 1u);
  EXPECT_EQ(target->drops[0].source, source);
  EXPECT_EQ(target->drops[0].node, 21);
  EXPECT_TRUE(source->drops.empty());
  // The shape before each move: the arrow, refused over the array, one drive over the logical drive; the arrow after.
  EXPECT_EQ(host->shapes, (Shapes{"arrow", "no", "one"}));
  EXPECT_EQ(kit_native::cursor_kind(GetCursor()), 32512);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(source->selected_ids(), (Ids{11}));
  EXPECT_TRUE(target->selected_ids().empty());
  EXPECT_EQ(source->take_drag_left(), 0);
  // The source list took its press and release without counting a click: a next click still toggles as usual.
  run("click " + at(on(source, 12)));
  EXPECT_EQ(source->selected_ids(), (Ids{11, 12}));
}

TEST_F(TreeMouseTest, ARefusingRowIsLeftUnselectedAndNothingIsDropped) {
  source->drag_allowed = 1;
  target->find_node(22)->selected = 1;
  target->find_node(21)->selected = 1;
  run("click " + at(on(source, 10)));
  run("click " + at(on(source, 12)));
  drag(12, {on(target, 22)});
  EXPECT_EQ(target->asked, (Ids{22}));
  EXPECT_TRUE(target->drops.empty());
  EXPECT_EQ(target->selected_ids(), (Ids{21}));
  EXPECT_EQ(source->selected_ids(), (Ids{10, 12}));
  EXPECT_EQ(kit_native::cursor_kind(GetCursor()), 32512);
}

TEST_F(TreeMouseTest, SeveralDrivesShowTheirOwnShapeAndADropOutsideEveryTreeIsRemembered) {
  source->drag_allowed = 1;
  target->accepts = {21};
  run("click " + at(on(source, 10)));
  run("click " + at(on(source, 11)));
  // Accepted over the drive, then let go over no tree: nothing is dropped.
  POINT outside = on(target, 21);
  outside.x += 400;
  drag(10, {on(target, 21), outside, {outside.x, outside.y + 20}});
  EXPECT_EQ(host->shapes, (Shapes{"arrow", "several", "no"}));
  EXPECT_TRUE(target->drops.empty());
  EXPECT_EQ(source->take_drag_left(), 1);
  EXPECT_EQ(source->take_drag_left(), 0);
  EXPECT_EQ(source->selected_ids(), (Ids{10, 11}));
}

TEST_F(TreeMouseTest, TheSourceIsNoTargetOfItsOwnDrag) {
  source->drag_allowed = 1;
  source->accepts = {10, 11, 12};
  run("click " + at(on(source, 10)));
  run("click " + at(on(source, 12)));
  drag(10, {on(source, 11), on(source, 12)});
  EXPECT_TRUE(source->asked.empty());
  EXPECT_TRUE(source->drops.empty());
  EXPECT_EQ(host->shapes, (Shapes{"arrow", "no"}));
  // Released over its own rows: the list sees the press, the last move and the release as it would without a
  // drag, a click on the row let go over.
  EXPECT_EQ(source->selected_ids(), (Ids{10}));
  EXPECT_EQ(source->take_drag_left(), 0);
}

TEST_F(TreeMouseTest, APressThatStartsNoDragIsAPlainClick) {
  struct CASE {
    const char* what;
    int drag_allowed;
    Ids selected;  // before
    int32_t pressed;
    int dy;  // added to the press point
    Ids after;
  };
  const CASE cases[] = {
      {"the tree refuses to drag", 0, {10}, 11, 0, {10, 11}},
      {"nothing is selected", 1, {}, 11, 0, {11}},
      {"a press on the top row", 1, {10}, 1, 0, {10}},
      {"a slow click with a drag possible", 1, {10}, 11, 0, {10, 11}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    source->drag_allowed = c.drag_allowed;
    for (int32_t id : {10, 11, 12}) source->find_node(id)->selected = 0;
    for (int32_t id : c.selected) source->find_node(id)->selected = 1;
    POINT p = on(source, c.pressed);
    p.y += c.dy;
    // Press and release as two separate inputs: a drag would run between them.
    headless().script("release " + at(p));
    run("press " + at(p));
    finish_script();
    EXPECT_EQ(source->selected_ids(), c.after);
    EXPECT_TRUE(target->asked.empty());
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(TreeMouseTest, EverythingElseWaitsForTheDragAndTimerTicksComeOnce) {
  source->drag_allowed = 1;
  target->accepts = {21};
  run("click " + at(on(source, 10)));
  SetTimer(host->screen_id, 7, 100, nullptr);
  headless().script("wait 350\nmove " + at(on(target, 21)) + "\nwait 350\nrelease " + at(on(target, 21)));
  headless().run("press " + at(on(source, 10)), queue);
  UI_EVENT e;
  ASSERT_EQ(queue.GetEvent(e, Q_NO_BLOCK), 0);
  ASSERT_TRUE(e.is_raw(WM_LBUTTONDOWN));
  // A message already waiting when the drag starts waits for its end too.
  PostMessageA(host->screen_id, WM_USER + 1, 0, 0);
  int drops_before_posted = -1;
  manager.HandleEvent(e);  // the drag runs inside the press
  while (queue.GetEvent(e, Q_NO_BLOCK) == 0) {
    if (e.is_raw(WM_USER + 1) && drops_before_posted < 0) drops_before_posted = static_cast<int>(target->drops.size());
    manager.HandleEvent(e);
  }
  KillTimer(host->screen_id, 7);
  ASSERT_EQ(target->drops.size(), 1u);
  EXPECT_EQ(drops_before_posted, 1);  // the posted message came after the drop
  EXPECT_EQ(host->ticks, 1);          // seven hundred milliseconds of ticks, coalesced into one
}

}  // namespace
}  // namespace tree_test
