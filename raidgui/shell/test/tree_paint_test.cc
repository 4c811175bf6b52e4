// A small tree with pictures in a framed window, against its golden picture (within a tolerance for font
// rendering). Made again with KEST_REGENERATE_TREE_GOLDEN=1; look at it before committing it.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "raidgui/shell/test/tree_test_host.h"

namespace tree_test {
namespace {

// The source folder comes from the test's environment (ctest sets it); without it, from where this file was built.
std::string golden_path() {
  const char* source = std::getenv("KEST_SOURCE_DIR");
  const std::string here = __FILE__;
  const std::string folder = source ? std::string(source) + "/raidgui/shell/test" : here.substr(0, here.rfind('/'));
  return folder + "/golden/tree_list_box.png";
}

// Pixels that differ by more than a little in some channel; -1 when the sizes differ or the file cannot be read.
int differing_pixels(cairo_surface_t* surface, const std::string& golden) {
  cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
  int differing = -1;
  if (cairo_surface_status(expected) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(expected) == cairo_image_surface_get_width(surface) &&
      cairo_image_surface_get_height(expected) == cairo_image_surface_get_height(surface)) {
    cairo_surface_flush(surface);
    differing = 0;
    for (int y = 0; y < cairo_image_surface_get_height(expected); ++y) {
      const auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected) +
                                                        y * cairo_image_surface_get_stride(expected));
      const auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                        y * cairo_image_surface_get_stride(surface));
      for (int x = 0; x < cairo_image_surface_get_width(expected); ++x) {
        for (int shift : {0, 8, 16}) {
          if (std::abs(static_cast<int>((a[x] >> shift) & 0xFF) - static_cast<int>((b[x] >> shift) & 0xFF)) > 48) {
            ++differing;
            break;
          }
        }
      }
    }
  }
  cairo_surface_destroy(expected);
  return differing;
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
  const int differing = differing_pixels(host->surface(), golden);
  const int area = host->screen_region().Width() * host->screen_region().Height();
  EXPECT_GE(differing, 0) << "no golden picture of this size: " << golden;
  EXPECT_LE(differing, area / 200) << differing << " pixels differ from " << golden;
  close_host();
}

}  // namespace
}  // namespace tree_test
