// The tree control's test bench: a headless kit (KitTest), a host window that hands its messages to its trees and
// names the tree under a point, a tree that records what it is asked, and a small set of pictures served as the
// program's resources (16 x 16 node pictures, 9 x 9 expand boxes, drag cursors).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/kit/test/kit_fixture.h"
#include "raidgui/shell/tree_drag.h"
#include "raidgui/shell/tree_list_box.h"

namespace tree_test {

// Resource numbers of the test pictures.
inline constexpr int kDefaultPicture = 103;
inline constexpr int kClosedBox = 104;
inline constexpr int kOpenBox = 105;
inline constexpr int kChannelPicture = 108;
inline constexpr int kFolderPicture = 113;
inline constexpr int kReadyDisk = 116;
inline constexpr int kFailedDisk = 118;
inline constexpr int kSpareDisk = 119;
inline constexpr int32_t kNoParent = -1;

// Colours the pictures are drawn in, as the surface holds them (0xRRGGBB).
inline constexpr uint32_t kBlackPixel = 0x000000;
inline constexpr uint32_t kWhitePixel = 0xFFFFFF;
inline constexpr uint32_t kClosedBoxMark = 0xFF0000;  // the middle pixel of the closed box
inline constexpr uint32_t kOpenBoxMark = 0x0000FF;    // and of the open one
inline constexpr uint32_t kDefaultMark = 0xFF00FF;    // the default picture at (7, 7)
inline constexpr int kDefaultMarkAt = 7;

// The module the host hands its trees: the program's own pictures and shapes are asked for with it.
HINSTANCE test_module();

// A picture from rows of letters: . black, n navy, g green, t teal, m maroon, p purple, o olive, s silver, d grey,
// b blue, l lime, c cyan, r red, f fuchsia, y yellow, w white.
UI_PICTURE picture_of(const std::vector<std::string>& rows);

// The program's pictures the loader serves, by resource name ("#103", "#1" for the fallback icon, ...).
std::map<std::string, UI_PICTURE>& resources();
void install_pictures();    // the default set, and the loader
void uninstall_pictures();  // no loader

// A tree that records what it is asked and answers as its fields say. Its rows show the picture of their bitmap id
// (the base's picture by name when by_name is set).
class TEST_TREE : public TREE_LIST_BOX {
 public:
  explicit TEST_TREE(uint16_t mode = 0, uint16_t cell_size_index = 0, int default_picture = kDefaultPicture);

  // Builds a node under the node `parent_id` (kNoParent: a root), clears the parent's leaf flag and places it in
  // the display list; no rows are made (refill_rows does).
  TREE_NODE* add(int32_t id, int32_t parent_id, const char* text, int32_t bitmap_id = 0, uint16_t flags = 0);

  HBITMAP node_bitmap(HINSTANCE module, TREE_NODE* node) override;
  int can_select(int row_data, TREE_NODE* node) override;
  int on_double_click(int row, TREE_NODE* node) override;
  int on_right_click(int32_t id) override;
  int can_start_drag() override { return drag_allowed; }
  int accept_drop(TREE_LIST_BOX* source, int32_t target_id) override;
  int on_drop(TREE_LIST_BOX* source) override;

  // Ids of the rows, top to bottom; ids of the display list in order; ids of the selected nodes.
  std::vector<int32_t> row_ids() const;
  std::vector<int32_t> display_ids() const;
  std::vector<int32_t> selected_ids() const;
  // A screen point on a row at an x of the list's client area (the row's middle height).
  POINT row_point(int row, int client_x) const;
  // A node's click band in the list's client area: [first, last] x; its text: [first, last) x.
  std::pair<int, int> band_of(const TREE_NODE* node);
  std::pair<int, int> text_span(const TREE_NODE* node);

  bool by_name = false;
  int selectable = 1;
  int double_click_answer = -1;  // -1: the base's expand and collapse
  int drag_allowed = 0;
  std::set<int32_t> accepts;
  std::vector<int32_t> right_clicks;
  std::vector<int32_t> asked;  // target ids accept_drop was asked about
  struct DROP {
    TREE_LIST_BOX* source;
    int32_t node;  // the current node when it came
  };
  std::vector<DROP> drops;
};

// A window that offers its raw messages to its trees (the first answer that is not TREE_NOT_MINE wins) and names
// the tree under a screen point.
class TREE_HOST : public UIW_WINDOW {
 public:
  TREE_HOST(int left, int top, int width, int height, const char* title = nullptr);
  void add_tree(TREE_LIST_BOX* tree, const RECT& region);
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

  std::vector<TREE_LIST_BOX*> trees;
  // When set, WM_SIZE first gives the first tree the client area less this margin as its region.
  int fill_margin = -1;
  // The pointer's shape each time a drag asked for the tree under a point ("arrow", "no", "one", "several"), and
  // the timer ticks the window was handed.
  std::vector<std::string> shapes;
  int ticks = 0;
};

// The kit, the pictures and a host with trees on it.
class TreeTest : public KitTest {
 protected:
  void SetUp() override { install_pictures(); }
  void TearDown() override {
    if (host) host->trees.clear();
    trees.clear();
    uninstall_pictures();
  }

  // A tree on the host in a region of its client area (made before the host is shown).
  TEST_TREE* add_tree(const RECT& region, uint16_t mode = 0, uint16_t cell_size_index = 0);
  // Shows the host: the trees make their windows and take their regions.
  void show_host(int width = 40, int height = 16);
  // Runs the program (blocking, as when idle) until the script is over, then takes what is queued.
  void finish_script();
  // Takes the host off the screen and deletes it (the trees stay).
  void close_host();
  // A script point "X Y" of a screen point.
  static std::string at(POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }
  // A pixel of the host's surface at a point of a tree's list client area.
  uint32_t list_pixel(const TEST_TREE& tree, int x, int y);

  TREE_HOST* host = nullptr;
  std::vector<std::unique_ptr<TEST_TREE>> trees;

 private:
  std::vector<std::pair<TEST_TREE*, RECT>> pending_;
};

}  // namespace tree_test
