// A small tree with pictures in a framed window, against its golden picture (within a tolerance for font
// rendering). Made again with KEST_REGENERATE_TREE_GOLDEN=1; look at it before committing it.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "raidgui/shell/test/tree_test_host.h"
#include "tests/support/golden_pictures.h"

namespace tree_test {
namespace {

// The source folder comes from the test's environment (ctest sets it); without it, from where this file was built.
std::string golden_path() {
  const char* source = std::getenv("KEST_SOURCE_DIR");
  const std::string here = __FILE__;
  const std::string folder = source ? std::string(source) + "/raidgui/shell/test" : here.substr(0, here.rfind('/'));
  return folder + "/golden/tree_list_box.png";
}

using TreePaintTest = TreeTest;

TEST_F(TreePaintTest, ASmallTreeLooksLikeItsGoldenPicture) {
  TEST_TREE tree;
  tree.add(1, kNoParent, "Channel 1", kChannelPicture);
  tree.add(2, 1, "Array 1");
  tree.add(3, 2, "Drive 1:0  ready", kReadyDisk, TREE_LEAF);
  tree.add(4, 2, "Drive 1:1  failed", kFailedDisk, TREE_LEAF)->selected = 1;
  tree.add(5, 1, "Array 2");
  tree.add(6, 5, "Drive 1:3  ready", kReadyDisk, TREE_LEAF);
  tree.add(7, 1, "Hot spares", kFolderPicture);
  tree.add(8, 7, "Drive 1:4  hot spare", kSpareDisk, TREE_LEAF);
  tree.add(9, 1, "Drive 1:5  no picture", 0, TREE_LEAF);
  TREE_LIST_BOX::set_node_open(tree.find_node(5), 0);
  auto* window = new TREE_HOST(4, 4, 40, 9, "Tree list");
  window->add_tree(&tree, {});
  window->fill_margin = 8;
  host = show(window);
  pump();
  const std::string golden = golden_path();
  if (std::getenv("KEST_REGENERATE_TREE_GOLDEN")) {
    ASSERT_TRUE(UI_SCREEN_DISPLAY::write_png(host, golden)) << golden;
  }
  const int differing = kest::test_support::differing_pixels(host->surface(), golden);
  const int area = host->screen_region().Width() * host->screen_region().Height();
  EXPECT_GE(differing, 0) << "no golden picture of this size: " << golden;
  EXPECT_LE(differing, area / 200) << differing << " pixels differ from " << golden;
  close_host();
}

}  // namespace
}  // namespace tree_test
