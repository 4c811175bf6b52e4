// The trees' work grows with the rows they show, not faster: a full refill inserts each list row once, a paint of
// every tree draws all their rows through the paint's one drawing context, a paint that reaches a few rows (a menu
// closed over a tree) draws those rows only, and a rescan that finds nothing new paints no row again. What the trees
// ask of the kit is counted on its way: the link wraps SendMessageA and cairo_create (see CMakeLists.txt).
#include <cairo.h>

#include <map>

#include "platform/driver/driver.h"
#include "raidgui/shell/test/tree_views_support.h"

namespace {

std::map<HWND, int> list_inserts;  // LB_ADDSTRING and LB_INSERTSTRING per list box
int rows_drawn = 0;                // WM_DRAWITEM
int drawing_contexts = 0;

}  // namespace

#define SEND_MESSAGE _Z12SendMessageAP6HWND__jml
#define WRAPPED(prefix, name) prefix##name
#define WRAP(prefix, name) WRAPPED(prefix, name)
extern "C" LRESULT WRAP(__real_, SEND_MESSAGE)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
extern "C" LRESULT WRAP(__wrap_, SEND_MESSAGE)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == LB_ADDSTRING || message == LB_INSERTSTRING) ++list_inserts[hwnd];
  rows_drawn += message == WM_DRAWITEM;
  return WRAP(__real_, SEND_MESSAGE)(hwnd, message, wParam, lParam);
}
extern "C" cairo_t* __real_cairo_create(cairo_surface_t* target);
extern "C" cairo_t* __wrap_cairo_create(cairo_surface_t* target) {
  ++drawing_contexts;
  return __real_cairo_create(target);
}

namespace kest::console::testing {
namespace {

class TreeScalingTest : public TreeViewsTest {
 protected:
  std::vector<DRIVE_TREE*> trees() {
    std::vector<DRIVE_TREE*> all{&lt()};
    for (int c = 0; c < model_->channels(); ++c) all.push_back(&channel(c));
    return all;
  }
  static int rows(DRIVE_TREE* tree) { return static_cast<int>(SendMessageA(tree->tree_hwnd(), LB_GETCOUNT, 0, 0)); }
};

TEST_F(TreeScalingTest, FullRefillsOfTheLargeAdapterInsertEachRowOnce) {
  open_file("large.json", 4);
  ASSERT_EQ(model_->ld_count(), 40);

  // The adapter selector's load: the logical tree built node by node from empty views.
  lt().clear_view(VIEW_PHYSICAL);
  lt().clear_view(VIEW_LOGICAL);
  list_inserts.clear();
  views().fill_logical_tree(*services_, *model_);
  EXPECT_GE(rows(&lt()), 45) << "arrays, logical drives and the folder";
  EXPECT_LE(list_inserts[lt().tree_hwnd()], rows(&lt()));

  // A full rescan: every tree rebuilt whole.
  list_inserts.clear();
  views().rescan_adapter(*services_, *model_, RESCAN_FULL);
  for (DRIVE_TREE* tree : trees()) {
    EXPECT_GT(rows(tree), 1);
    EXPECT_LE(list_inserts[tree->tree_hwnd()], rows(tree)) << "tree of channel " << tree->get_tree_channel();
  }
}

TEST_F(TreeScalingTest, APaintOfEveryTreeMakesOneDrawingContext) {
  open_file("large.json", 4);
  pump();
  display().update();
  for (DRIVE_TREE* tree : trees()) InvalidateRect(tree->tree_hwnd(), nullptr, TRUE);
  drawing_contexts = 0;
  display().update();
  EXPECT_EQ(drawing_contexts, 1);
}

TEST_F(TreeScalingTest, APaintThatReachesTwoRowsDrawsThemOnly) {
  open_file("large.json", 4);
  pump();
  display().update();
  const HWND list = lt().tree_hwnd();
  RECT first{};
  ASSERT_NE(SendMessageA(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)), LB_ERR);
  ASSERT_GT(rows(&lt()), 10);
  // What a menu closed over the top of the tree leaves to paint.
  const RECT two_rows{first.left, first.top, first.right, first.top + 2 * (first.bottom - first.top)};
  InvalidateRect(list, &two_rows, TRUE);
  rows_drawn = 0;
  display().update();
  EXPECT_GE(rows_drawn, 2);
  EXPECT_LE(rows_drawn, 3);
}

TEST_F(TreeScalingTest, AFullRescanThatFindsNothingNewPaintsNoTreeRow) {
  open_file("large.json", 4);
  pump();
  display().update();
  views().rescan_adapter(*services_, *model_, RESCAN_FULL);
  pump();
  rows_drawn = 0;
  display().update();
  EXPECT_EQ(rows_drawn, 0);

  // A drive that failed meanwhile: its channel's rows are painted again.
  ASSERT_EQ(driver::control("fail-drive 0 1:3").rfind("ok", 0), 0u);
  views().rescan_adapter(*services_, *model_, RESCAN_FULL);
  pump();
  rows_drawn = 0;
  display().update();
  EXPECT_GT(rows_drawn, 0);
}

}  // namespace
}  // namespace kest::console::testing
