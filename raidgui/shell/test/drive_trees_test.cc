// The drive trees on the simulated adapters: node ids both ways, pictures by state, the channel trees and both views
// of the logical tree checked node by node against the setups, the trees' events, the drop rules of each mode, the
// wizard's node-by-node building, and golden pictures of the main window's trees (KEST_REGENERATE_TREE_GOLDEN=1
// makes them again; look at them before committing them).
#include <cairo.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "raidgui/shell/test/tree_views_support.h"

namespace kest::console::testing {
namespace {

// A node as a line: depth, id, picture, text.
std::string line_of(const TREE_NODE* n) {
  // A node without text gives an empty string, as building a std::string from null is not allowed.
  // The format must match that of the fixture's node(), because the tests compare whole lines.
  return std::to_string(TREE_LIST_BOX::node_level(n)) + " " + std::to_string(n->id) + " #" +
         std::to_string(n->bitmap_id) + " " + (n->text() ? n->text() : "");
}

// Walks the tree parent first, then the children in sibling order, so comparing two lists checks
// order and depth as well as content. A null root gives an empty list.
std::vector<std::string> dump(const TREE_NODE* root) {
  std::vector<std::string> lines;
  // A lambda cannot name itself, so it is passed to itself as the first argument to make the
  // recursion possible.
  auto walk = [&](auto& self, const TREE_NODE* n) -> void {
    lines.push_back(line_of(n));
    for (const TREE_NODE* c = n->first_child; c; c = c->next_sibling) self(self, c);
  };
  if (root) walk(walk, root);
  return lines;
}

// The shown rows' node ids, top to bottom.
std::vector<int32_t> row_ids(const DRIVE_TREE& tree) {
  std::vector<int32_t> ids;
  const int rows = static_cast<int>(SendMessageA(tree.tree_hwnd(), LB_GETCOUNT, 0, 0));
  for (int r = 0; r < rows; ++r) {
    // A row's item data is a position in the tree's display order, not a node id, so the tree has
    // to turn it into a node. A position without a node is listed as -1, which makes the
    // comparison fail instead of crashing.
    const auto position = static_cast<int>(SendMessageA(tree.tree_hwnd(), LB_GETITEMDATA, static_cast<WPARAM>(r), 0));
    const TREE_NODE* n = tree.display_node_at(position);
    ids.push_back(n ? n->id : -1);
  }
  return ids;
}

// Adds the picture comparison to the tree fixture. The checks on ids, rows and events use what the
// base class provides.
class DriveTreesTest : public TreeViewsTest {
 protected:
  // Writes the window's picture when asked to, then compares it with the golden one.
  void compare_with_golden(const std::string& name) {
    // Runs the waiting events first, so that what they change is painted by the update below and
    // gets into the picture.
    pump();
    display().update();  // what is left invalid, painted as the kit does when its queue runs empty
    const char* source = std::getenv("KEST_SOURCE_DIR");
    const std::string here = __FILE__;
    // Without KEST_SOURCE_DIR the folder is taken from this source file's own path, as the
    // compiler was given it: everything before the last slash.
    const std::string folder = source ? std::string(source) + "/raidgui/shell/test" : here.substr(0, here.rfind('/'));
    const std::string golden = folder + "/golden/" + name;
    // Any value turns this on, even an empty one, since just the presence of the variable is
    // tested. The comparison still runs afterwards, but against the picture written a moment ago,
    // so such a run says nothing about changes in the drawing.
    if (std::getenv("KEST_REGENERATE_TREE_GOLDEN")) {
      ASSERT_TRUE(UI_SCREEN_DISPLAY::write_png(host_, golden)) << golden;
    }
    cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
    // cairo does not return null for a missing or unreadable file but a surface in an error state,
    // so the status has to be asked before the pixels are touched.
    ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << golden;
    cairo_surface_t* drawn = host_->surface();
    // cairo may still hold back drawing; the flush brings it into the image memory that is read
    // directly below.
    cairo_surface_flush(drawn);
    const int w = cairo_image_surface_get_width(drawn), h = cairo_image_surface_get_height(drawn);
    // The sizes must agree before the loop, which walks both pictures with the drawn one's width
    // and height and would read past the end of a smaller golden one.
    ASSERT_EQ(cairo_image_surface_get_width(expected), w);
    ASSERT_EQ(cairo_image_surface_get_height(expected), h);
    int differing = 0;
    for (int y = 0; y < h; ++y) {
      // Each picture's rows are found with its own stride, because cairo may pad rows and the two
      // surfaces need not have the same row length in bytes.
      const auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(drawn) +
                                                        y * cairo_image_surface_get_stride(drawn));
      const auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected) +
                                                        y * cairo_image_surface_get_stride(expected));
      // The mask leaves out the top byte of each pixel, which is alpha or unused depending on the
      // surface's format, so only the three colour bytes count.
      for (int x = 0; x < w; ++x) differing += (a[x] & 0xFFFFFF) != (b[x] & 0xFFFFFF);
    }
    cairo_surface_destroy(expected);
    // Up to half a percent of the pixels may differ, whatever the size of the difference. For a
    // window of 640 by 480 that is 307200 / 200 = 1536 pixels.
    EXPECT_LE(differing, w * h / 200) << differing << " pixels differ from " << golden;
  }
};

// ---- Ids and pictures (no adapter) ----

TEST(DriveTreeIds, EncodeAndDecodeBothWays) {
  // Arrays take the even ids 2 * index + 2, so 39 gives 80, and the odd id after each is left for
  // a span group. Logical drives take 82 + index, up to 121, and drives 122 + row, up to 185 for
  // row 63. An id of -1 means that the item cannot be encoded; its kind is then not used.
  struct Case {
    int type, index;
    int32_t id;
    uint16_t kind;
  };
  // Rows past the four channels have no id: row 77 would take the roots' 199.
  const Case cases[] = {
      {ITEM_ARRAY, 0, 2, NODE_ARRAY},
      {ITEM_ARRAY, 39, 80, NODE_ARRAY},
      {ITEM_ARRAY, 40, -1, 0},
      {ITEM_ARRAY, -1, -1, 0},
      {ITEM_LD, 0, 82, NODE_LD},
      {ITEM_LD, 39, 121, NODE_LD},
      {ITEM_LD, 40, -1, 0},
      {ITEM_DRIVE, 0, 122, NODE_DRIVE},
      {ITEM_DRIVE, 63, 185, NODE_DRIVE},
      {ITEM_DRIVE, 64, -1, 0},
      {ITEM_DRIVE, 77, -1, 0},
      {ITEM_FOLDER, 5, 0, NODE_FOLDER},
      {ITEM_VIEW_ROOT, 0, -1, 0},
      {9, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.index));
    EXPECT_EQ(encode_node_id(c.index, c.type), c.id);
    // A refused item has no id that could be decoded, so the way back is tried for the others
    // alone.
    if (c.id < 0) continue;
    int index = -1;
    EXPECT_EQ(decode_node_kind(c.id, c.kind, index), c.type);
    // All folders share id 0, so the index given to the encoder is lost: 5 goes in and 0 comes
    // out.
    EXPECT_EQ(index, c.type == ITEM_FOLDER ? 0 : c.index);
  }
  int index = -1;
  // The id is 15, and being odd it is read as (15 - 3) / 2 = 6.
  EXPECT_EQ(decode_node_kind(2 * 6 + 3, NODE_ARRAY, index), ITEM_ARRAY);  // a span group names its first array
  EXPECT_EQ(index, 6);
  // Both roots carry the same id, so the kind has to tell them apart; a channel's root is no item
  // of the logical tree.
  EXPECT_EQ(decode_node_kind(ROOT_NODE_ID, NODE_VIEW_ROOT, index), ITEM_VIEW_ROOT);
  EXPECT_EQ(decode_node_kind(ROOT_NODE_ID, NODE_CHANNEL_ROOT, index), ITEM_NONE);
  // Here too the kind decides and not the number: 3 lies among the array ids, but channel trees
  // use the bare target as the id of a drive.
  EXPECT_EQ(decode_node_kind(3, NODE_DRIVE | 0, index), ITEM_DRIVE);
}

TEST(DriveTreePictures, ByDeviceTypeAndState) {
  // The place in the list is the device state, and 0 means no picture. States 0, 9 and 10 have
  // none, so they check both ends of the range.
  const int disks[] = {0,
                       PICTURE_DISK_READY,
                       PICTURE_DISK_ONLINE,
                       PICTURE_DISK_FAILED,
                       PICTURE_DISK_HOT_SPARE,
                       PICTURE_DISK_REBUILD,
                       PICTURE_DISK_FORMAT,
                       PICTURE_DISK_DIAGNOSTIC,
                       PICTURE_TAPE_JOB,
                       0,
                       0};
  for (int s = 0; s < static_cast<int>(std::size(disks)); ++s) EXPECT_EQ(device_picture(DEV_DISK, s), disks[s]) << s;
  // A negative state must be caught before it is used to look up a picture.
  EXPECT_EQ(device_picture(DEV_DISK, -1), 0);
  // For devices other than disks the type alone picks the picture: a failed tape drive looks like
  // any other tape drive.
  EXPECT_EQ(device_picture(DEV_TAPE, DEV_FAILED), PICTURE_TAPE);
  EXPECT_EQ(device_picture(DEV_CDROM, 0), PICTURE_CDROM);
  EXPECT_EQ(device_picture(DEV_PROCESSOR, 0), PICTURE_OTHER_DEVICE);
  EXPECT_EQ(device_picture(DEV_ADAPTER, 0), PICTURE_OTHER_DEVICE);

  // States without a picture of their own, such as 3 and 255 here, fall back to the offline
  // picture and not to 0 as with disks.
  const std::pair<int, int> lds[] = {{LD_OPTIMAL, PICTURE_LD_OPTIMAL}, {LD_DEGRADED, PICTURE_LD_DEGRADED},
                                     {LD_OFFLINE, PICTURE_LD_OFFLINE}, {22, PICTURE_LD_STATE_22},
                                     {23, PICTURE_LD_STATE_23},        {24, PICTURE_LD_STATE_24},
                                     {3, PICTURE_LD_OFFLINE},          {255, PICTURE_LD_OFFLINE}};
  for (auto [state, picture] : lds) EXPECT_EQ(ld_picture(state), picture) << state;

  // Every numbered picture has its stored name, and no number is used twice.
  for (size_t i = 0; i < PROGRAM_PICTURES.size(); ++i) {
    EXPECT_STREQ(program_picture_name(PROGRAM_PICTURES[i].number), PROGRAM_PICTURES[i].name);
    // Starting at i + 1 compares each pair once and keeps an entry from being compared with
    // itself.
    for (size_t j = i + 1; j < PROGRAM_PICTURES.size(); ++j)
      EXPECT_NE(PROGRAM_PICTURES[i].number, PROGRAM_PICTURES[j].number);
  }
  EXPECT_EQ(program_picture_name(107), nullptr);
}

// ---- The trees from the setups ----

TEST_F(DriveTreesTest, ChannelTreesShowEachChannelsDevicesWithTheirPicturesAndCaptions) {
  open_file("default.json", 2);
  struct Shown {
    int channel, target, picture;
  };
  // One table for both channels. The target is also the node's id within its channel's tree, so
  // the same id may occur in both trees.
  const Shown devices[] = {{0, 0, PICTURE_DISK_ONLINE}, {0, 1, PICTURE_DISK_ONLINE},    {0, 2, PICTURE_DISK_ONLINE},
                           {0, 3, PICTURE_DISK_ONLINE}, {1, 0, PICTURE_DISK_ONLINE},    {1, 1, PICTURE_DISK_ONLINE},
                           {1, 2, PICTURE_DISK_READY},  {1, 3, PICTURE_DISK_HOT_SPARE}, {1, 5, PICTURE_TAPE}};
  for (int c = 0; c < 2; ++c) {
    const TREE_NODE* root = channel(c).root();
    ASSERT_NE(root, nullptr);
    // Channels count from 0 in the code and from 1 in the caption.
    EXPECT_EQ(line_of(root), node(0, ROOT_NODE_ID, PICTURE_CHANNEL, textf(TEXT_CHANNEL_ROOT, c + 1)));
    std::vector<std::string> expected{line_of(root)};
    for (const Shown& s : devices) {
      if (s.channel != c) continue;
      expected.push_back(node(1, s.target, s.picture, icon(c, s.target)->caption));
      EXPECT_EQ(channel(c).find_node(s.target)->flags, DRIVE_LEAF_FLAGS);
    }
    // The enclosure's processor (0:6) is shown as another device; the adapter's own id and empty targets are not.
    if (c == 0) expected.push_back(node(1, 6, PICTURE_OTHER_DEVICE, icon(0, 6)->caption));
    // Puts the devices in order of target while the root stays first. In a line such as "1 6 #..."
    // substr(2) skips the depth and its space, and stoi stops at the next space, giving 6.
    // Comparing the lines as text would put 10 before 2.
    std::sort(expected.begin() + 1, expected.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a.substr(2)) < std::stoi(b.substr(2));
    });
    EXPECT_EQ(dump(root), expected) << "channel " << c;
    // As many rows as nodes means that the tree is fully open from the start.
    EXPECT_EQ(row_ids(channel(c)).size(), expected.size());
  }
  EXPECT_EQ(DRIVE_VIEWS::channel_tree(*model_, 2), nullptr);  // no pane past the adapter's channels
}

TEST_F(DriveTreesTest, LogicalTreeOfDefaultSetupNodeByNode) {
  open_file("default.json", 2);
  // The sizes are worked out from the setup: RAID 5 over four drives keeps three drives' worth, so
  // 3 * 2048 = 6144 MB, while the mirrored pair keeps one drive's worth. The spare at 1:3 has row
  // 1 * 16 + 3 = 19 and so id 122 + 19 = 141.
  const std::vector<std::string> logical = {
      root_line(),
      node(1, 2, PICTURE_ARRAY, array(0)),
      node(2, 82, PICTURE_LD_OPTIMAL, ld(0, 5, 3 * 2048)),
      node(2, 83, PICTURE_LD_OPTIMAL, ld(1, 5, 3 * 2000)),
      node(1, 4, PICTURE_ARRAY, array(1)),
      node(2, 84, PICTURE_LD_OPTIMAL, ld(2, 1, 8000)),
      folder_line(),
      node(2, 122 + 16 + 3, PICTURE_DISK_HOT_SPARE, drive(1, 3)),
  };
  // The same arrays with their member drives in place of the logical drives. The ready disk 1:2
  // would be node 140; it belongs to no array and is no spare, so neither view shows it.
  const std::vector<std::string> physical = {
      root_line(),
      node(1, 2, PICTURE_ARRAY, array(0)),
      node(2, 122, PICTURE_DISK_ONLINE, drive(0, 0)),
      node(2, 123, PICTURE_DISK_ONLINE, drive(0, 1)),
      node(2, 124, PICTURE_DISK_ONLINE, drive(0, 2)),
      node(2, 125, PICTURE_DISK_ONLINE, drive(0, 3)),
      node(1, 4, PICTURE_ARRAY, array(1)),
      node(2, 138, PICTURE_DISK_ONLINE, drive(1, 0)),
      node(2, 139, PICTURE_DISK_ONLINE, drive(1, 1)),
      folder_line(),
      node(2, 141, PICTURE_DISK_HOT_SPARE, drive(1, 3)),
  };
  EXPECT_EQ(lt().shown_view(), VIEW_LOGICAL);
  EXPECT_EQ(dump(lt().view_root(VIEW_LOGICAL)), logical);
  EXPECT_EQ(dump(lt().view_root(VIEW_PHYSICAL)), physical);
  // Node 199 is the root and 0 the spares folder; the others follow in the order of the dump.
  EXPECT_EQ(row_ids(lt()), (std::vector<int32_t>{199, 2, 82, 83, 4, 84, 0, 141}));

  // The other view shown: its rows, and what the ids name there.
  lt().set_view(VIEW_PHYSICAL);
  EXPECT_EQ(row_ids(lt()), (std::vector<int32_t>{199, 2, 122, 123, 124, 125, 4, 138, 139, 0, 141}));
  int index = -1;
  EXPECT_EQ(lt().decode_node_id(139, index), ITEM_DRIVE);
  // 139 - 122 = 17, which is row 1 * 16 + 1, the drive at 1:1.
  EXPECT_EQ(index, 17);
  EXPECT_EQ(lt().decode_node_id(82, index), ITEM_NONE);  // not in the shown view
  // get_item_text picks the view by the type of item, whichever view is shown, while
  // decode_node_id goes by the shown view. The checks below read each type of item while the other
  // view is on show.
  std::string text;
  EXPECT_TRUE(lt().get_item_text(0, ITEM_LD, text));  // logical drives from the logical view
  EXPECT_EQ(text, ld(0, 5, 3 * 2048));
  lt().set_view(VIEW_LOGICAL);
  EXPECT_TRUE(lt().get_item_text(16, ITEM_DRIVE, text));  // drives from the physical view
  EXPECT_EQ(text, drive(1, 0));
  EXPECT_EQ(lt().decode_node_id(84, index), ITEM_LD);
  EXPECT_EQ(index, 2);
}

TEST_F(DriveTreesTest, LogicalTreeOfLargeSetupNodeByNode) {
  open_file("large.json", 4);
  // Forty logical drives use up their whole range of ids: the last one is 82 + 39 = 121, right
  // below the first drive's 122.
  ASSERT_EQ(model_->ld_count(), 40);
  std::vector<std::string> logical{root_line()}, physical{root_line()};
  for (int a = 0; a < 4; ++a) {
    logical.push_back(node(1, 2 * a + 2, PICTURE_ARRAY, array(a)));
    physical.push_back(node(1, 2 * a + 2, PICTURE_ARRAY, array(a)));
    // Ten logical drives per array: array 3 holds numbers 30 to 39, which are nodes 112 to 121.
    // With fifteen drives each, RAID 5 keeps fourteen drives' worth, so 14 * 400 MB.
    for (int d = 10 * a; d < 10 * a + 10; ++d)
      logical.push_back(node(2, 82 + d, PICTURE_LD_OPTIMAL, ld(d, 5, 14 * 400)));
    for (int t = 0; t < 16; ++t) {
      // Array a is made of the disks of channel a, and target 7 has no disk on any of the four
      // channels, which leaves fifteen nodes for each array.
      if (t != 7) physical.push_back(node(2, 122 + 16 * a + t, PICTURE_DISK_ONLINE, drive(a, t)));
    }
  }
  logical.push_back(folder_line());
  physical.push_back(folder_line());
  EXPECT_EQ(dump(lt().view_root(VIEW_LOGICAL)), logical);
  EXPECT_EQ(dump(lt().view_root(VIEW_PHYSICAL)), physical);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(row_ids(channel(c)).size(), 16u) << c;  // root and 15 disks
}

// An LD spanning two arrays, a dedicated spare and a global one.
constexpr const char* kSpannedSetup = R"({"adapters": [{"kind": 40, "channels": 2, "devices": [
  {"at": "0:0", "type": "disk", "capacity_mb": 4096, "state": "online"},
  {"at": "0:1", "type": "disk", "capacity_mb": 4096, "state": "online"},
  {"at": "0:2", "type": "disk", "capacity_mb": 4096, "state": "online"},
  {"at": "0:3", "type": "disk", "capacity_mb": 4096, "state": "online"},
  {"at": "0:4", "type": "disk", "capacity_mb": 4096, "state": "online"},
  {"at": "1:0", "type": "disk", "capacity_mb": 4096, "state": "online"},
  {"at": "1:1", "type": "disk", "capacity_mb": 4096, "state": "online"},
  {"at": "1:2", "type": "disk", "capacity_mb": 4096, "state": "hot-spare", "dedicated_to": 1},
  {"at": "1:3", "type": "disk", "capacity_mb": 4096, "state": "hot-spare"},
  {"at": "1:4", "type": "disk", "capacity_mb": 4096, "state": "ready"}],
 "logical_drives": [
  {"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"], "size_mb": 1000}]},
  {"raid": 1, "spans": [{"drives": ["0:3", "0:4"], "size_mb": 1000}, {"drives": ["1:0", "1:1"], "size_mb": 1000}]}]}]})";

TEST_F(DriveTreesTest, SpannedDriveShownOnceUnderItsSpanGroupAndSparesInTheirPlaces) {
  open(kSpannedSetup, 2);
  // The setup counts arrays from 1, so the spare dedicated to 1 stands under array 0, after its
  // logical drive. The spanned drive appears once, below a group with id 2 * 1 + 3 = 5 that stands
  // in for the nodes of both its arrays. Its size is the sum of the spans, 1000 + 1000.
  const std::vector<std::string> logical = {
      root_line(),
      node(1, 2, PICTURE_ARRAY, array(0)),
      node(2, 82, PICTURE_LD_OPTIMAL, ld(0, 5, 2000)),
      node(2, 122 + 18, PICTURE_DISK_HOT_SPARE, drive(1, 2)),
      node(1, 5, PICTURE_SPAN_GROUP, textf(TEXT_SPAN_GROUP, 2, 3)),
      node(2, 83, PICTURE_LD_OPTIMAL, ld(1, 1, 2000)),
      folder_line(),
      node(2, 122 + 19, PICTURE_DISK_HOT_SPARE, drive(1, 3)),
  };
  // Here the two spans are separate arrays, nodes 4 and 6, each with its own members and without a
  // group. The dedicated spare follows the members of its array.
  const std::vector<std::string> physical = {
      root_line(),
      node(1, 2, PICTURE_ARRAY, array(0)),
      node(2, 122, PICTURE_DISK_ONLINE, drive(0, 0)),
      node(2, 123, PICTURE_DISK_ONLINE, drive(0, 1)),
      node(2, 124, PICTURE_DISK_ONLINE, drive(0, 2)),
      node(2, 140, PICTURE_DISK_HOT_SPARE, drive(1, 2)),
      node(1, 4, PICTURE_ARRAY, array(1)),
      node(2, 125, PICTURE_DISK_ONLINE, drive(0, 3)),
      node(2, 126, PICTURE_DISK_ONLINE, drive(0, 4)),
      node(1, 6, PICTURE_ARRAY, array(2)),
      node(2, 138, PICTURE_DISK_ONLINE, drive(1, 0)),
      node(2, 139, PICTURE_DISK_ONLINE, drive(1, 1)),
      folder_line(),
      node(2, 141, PICTURE_DISK_HOT_SPARE, drive(1, 3)),
  };
  EXPECT_EQ(dump(lt().view_root(VIEW_LOGICAL)), logical);
  EXPECT_EQ(dump(lt().view_root(VIEW_PHYSICAL)), physical);
  int index = -1;
  EXPECT_EQ(lt().decode_node_id(5, index), ITEM_ARRAY);
  EXPECT_EQ(index, 1);
}

// ---- Events ----

TEST_F(DriveTreesTest, DoubleAndRightClicksPostTheirEvents) {
  open_file("default.json", 2);
  // A logical drive's event carries its number in first and its icon as the object. A drive's
  // event carries channel and target, and as object the tree, except for the popup from the
  // logical tree, where it is null.
  struct Case {
    const char* what;
    DRIVE_TREE* tree;
    int32_t id;
    bool right;
    EVENT_TYPE code;  // 0: nothing
    int first, second;
    void* object;
  };
  DRIVE_TREE* ch1 = &channel(1);
  DRIVE_TREE* lg = &lt();
  const Case cases[] = {
      {"channel root", ch1, ROOT_NODE_ID, false, EV_TREE_CHANNEL_PROPERTIES, 1, 0, ch1},
      {"channel device", ch1, 2, false, EV_TREE_DRIVE_PROPERTIES, 1, 2, ch1},
      {"logical drive", lg, 83, false, EV_TREE_LD_PROPERTIES, 1, 0, model_->ld_icon(1)},
      {"spare in the folder", lg, 141, false, EV_TREE_DRIVE_PROPERTIES, 1, 3, lg},
      {"array", lg, 2, false, 0, 0, 0, nullptr},
      {"view root", lg, ROOT_NODE_ID, false, 0, 0, 0, nullptr},
      {"right: channel root", ch1, ROOT_NODE_ID, true, 0, 0, 0, nullptr},
      {"right: channel device", ch1, 5, true, EV_TREE_DRIVE_POPUP, 1, 5, ch1},
      {"right: logical drive", lg, 84, true, EV_TREE_LD_POPUP, 2, 0, model_->ld_icon(2)},
      {"right: spare", lg, 141, true, EV_TREE_DRIVE_POPUP, 1, 3, nullptr},
      {"right: folder", lg, 0, true, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    services().posted.clear();
    if (c.right) {
      c.tree->on_right_click(c.id);
    } else {
      // The node is selected first, so that the check below proves that open_node took the
      // selection away. This holds for the nodes that post nothing as well.
      TREE_LIST_BOX::set_node_selected(c.tree->find_node(c.id), 1);
      c.tree->open_node(c.id);
      EXPECT_FALSE(c.tree->is_node_selected(c.id)) << "the opened node is drawn unselected";
    }
    // Lets the queue run before looking, so that an event arriving late is noticed in the cases
    // that expect none, too.
    pump();
    if (c.code == 0) {
      EXPECT_TRUE(services().posted.empty());
      continue;
    }
    // Stops the test unless there is exactly one event, since front() on an empty list is
    // undefined.
    ASSERT_EQ(services().posted.size(), 1u);
    const UI_EVENT& e = services().posted.front();
    EXPECT_EQ(e.type, c.code);
    EXPECT_EQ(e.rawCode, c.first);
    EXPECT_EQ(e.value, c.second);
    EXPECT_EQ(e.pointer(), c.object);
  }
}

TEST_F(DriveTreesTest, OnlyReadyDisksOfTheChannelMayBeDragged) {
  open_file("default.json", 2);
  // Target 2 is the channel's ready disk, 0 is online, 3 a spare and 5 a tape drive. One
  // unsuitable node refuses the whole selection, as {2, 3} shows, and so does an empty selection.
  const std::pair<std::vector<int32_t>, int> cases[] = {
      {{}, 0}, {{2}, 1}, {{0}, 0}, {{3}, 0}, {{5}, 0}, {{2, 3}, 0}, {{ROOT_NODE_ID}, 0},
  };
  for (const auto& [ids, allowed] : cases) {
    select_only(channel(1), ids);
    EXPECT_EQ(channel(1).can_start_drag(), allowed) << ids.size();
  }
  // The channel trees are where drags start and the logical tree is where they end, so each
  // refuses the other's part.
  EXPECT_EQ(lt().can_start_drag(), 0);
  EXPECT_EQ(channel(0).accept_drop(&channel(1), 0), 0);
}

TEST_F(DriveTreesTest, DropRulesByModeViewTargetAndDrivesDragged) {
  open(kSpannedSetup, 2);
  // Channel 1's ready disk 1:4 (row 20); with `two` also the spare 1:3 (the rules count, the events do not ask).
  struct Case {
    // accept is the answer of accept_drop, and code, first and second describe the event of
    // on_drop. For a drop on a logical drive or an existing array, first is the dragged drive's
    // row, 1 * 16 + 4 = 20, and second the number of the target. For spares and new arrays first
    // is the channel, since several drives may come along.
    int mode, view;
    int32_t target;
    bool two;
    int accept;
    EVENT_TYPE code;  // posted by on_drop, 0 none
    int first, second;
    bool refusal_box = false;  // message 119
  };
  // The target's number follows from its id: node 4 is array (4 - 2) / 2 = 1, and so is span group
  // 5 with (5 - 3) / 2 = 1. The folder takes two drives at once, while a logical drive takes one.
  const Case cases[] = {
      // The main window's tree.
      {MODE_MAIN_WINDOW, VIEW_LOGICAL, 82, false, 1, EV_TREE_DROP_ON_LD, 20, 0},
      {MODE_MAIN_WINDOW, VIEW_LOGICAL, 82, true, 0, 0, 0, 0, true},
      {MODE_MAIN_WINDOW, VIEW_LOGICAL, 2, false, 0, 0, 0, 0},
      {MODE_MAIN_WINDOW, VIEW_LOGICAL, 5, false, 0, 0, 0, 0},  // span group
      {MODE_MAIN_WINDOW, VIEW_PHYSICAL, 4, false, 1, EV_TREE_DROP_ON_ARRAY, 20, 1},
      {MODE_MAIN_WINDOW, VIEW_PHYSICAL, 4, true, 0, 0, 0, 0, true},
      {MODE_MAIN_WINDOW, VIEW_LOGICAL, 0, true, 1, EV_TREE_DROP_SPARES, 1, 0},
      {MODE_MAIN_WINDOW, VIEW_PHYSICAL, 0, false, 1, EV_TREE_DROP_SPARES, 1, 0},
      {MODE_MAIN_WINDOW, VIEW_LOGICAL, 141, false, 0, 0, 0, 0},
      {MODE_MAIN_WINDOW, VIEW_LOGICAL, ROOT_NODE_ID, false, 0, 0, 0, 0},
      // The wizard's arrays mode.
      {MODE_ARRAYS, VIEW_LOGICAL, 0, true, 1, EV_TREE_DROP_SPARES, 1, 0},
      {MODE_ARRAYS, VIEW_LOGICAL, 2, false, 1, EV_TREE_DROP_ON_ARRAY, 20, 0},
      {MODE_ARRAYS, VIEW_LOGICAL, 5, false, 1, EV_TREE_DROP_ON_ARRAY, 20, 1},
      {MODE_ARRAYS, VIEW_LOGICAL, 2, true, 0, 0, 0, 0},
      {MODE_ARRAYS, VIEW_PHYSICAL, 4, true, 1, EV_TREE_DROP_NEW_ARRAY, 1, 1},
      {MODE_ARRAYS, VIEW_LOGICAL, 82, false, 0, 0, 0, 0},
      {MODE_BUILDING, VIEW_PHYSICAL, 6, false, 1, EV_TREE_DROP_NEW_ARRAY, 1, 2},
      // Logical drives only: nothing is dropped.
      {MODE_LDS, VIEW_LOGICAL, 0, false, 0, 0, 0, 0},
      {MODE_LDS, VIEW_LOGICAL, 2, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " view " + std::to_string(c.view) + " node " +
                 std::to_string(c.target) + (c.two ? " two drives" : " one drive"));
    lt().set_view_mode(c.mode);
    lt().set_view(c.view);
    select_only(channel(1), c.two ? std::vector<int32_t>{3, 4} : std::vector<int32_t>{4});
    EXPECT_EQ(lt().accept_drop(&channel(1), c.target), c.accept);
    // accept_drop is told its target, but on_drop takes none and works on the tree's current node,
    // so that node has to be set first.
    make_current(lt(), c.target);
    // Both lists are cleared after accept_drop, so what is counted below comes from on_drop and
    // the events it sets off.
    services().posted.clear();
    shown.clear();
    // The result is 1 just when an event is posted; a drop that ends in the message box returns 0
    // like a silent refusal.
    EXPECT_EQ(lt().on_drop(&channel(1)), c.code != 0 ? 1 : 0);
    pump();
    if (c.code == 0) {
      EXPECT_TRUE(services().posted.empty());
    } else {
      ASSERT_EQ(services().posted.size(), 1u);
      EXPECT_EQ(services().posted[0].type, c.code);
      EXPECT_EQ(services().posted[0].rawCode, c.first);
      EXPECT_EQ(services().posted[0].value, c.second);
    }
    ASSERT_EQ(shown.size(), c.refusal_box ? 1u : 0u);
    if (c.refusal_box) {
      EXPECT_EQ(shown[0].text, text(MESSAGE_ONE_DRIVE_ONLY + 1));
    }
  }
}

TEST_F(DriveTreesTest, PhysicalArrayTakesOnlyWhatStillFitsInTheWizard) {
  open(kSpannedSetup, 2);
  lt().set_view_mode(MODE_ARRAYS);
  lt().set_view(VIEW_PHYSICAL);
  const int room = max_drives_per_array(ADAPTER_KIND::LD40) - 4;  // array 1 holds three members and its spare
  // A channel tree of the wizard's with more ready disks than the array has room for.
  CHANNEL_TREE many(services(), 1, {0, 0, 100, 100}, host_);
  // Adds one disk more than fits, with targets 0 to room, and selects all but the last. The
  // selection then fills array 1 exactly, which is still accepted; selecting the last one as well
  // goes over the limit by one.
  for (int t = 0; t <= room; ++t) {
    many.add_node(t, ROOT_NODE_ID, "disk", PICTURE_DISK_READY, DRIVE_LEAF_FLAGS);
    TREE_LIST_BOX::set_node_selected(many.find_node(t), t < room);
  }
  EXPECT_EQ(lt().accept_drop(&many, 2), 1);
  TREE_LIST_BOX::set_node_selected(many.find_node(room), 1);
  EXPECT_EQ(lt().accept_drop(&many, 2), 0);
}

TEST_F(DriveTreesTest, NodeTextHooksReachTheTreesNodes) {
  open_file("default.json", 2);
  EXPECT_EQ(DRIVE_VIEWS::drive_node_text(*model_, 1, 2), model_->drive_icon(1, 2)->caption);
  DRIVE_VIEWS::set_drive_node_text(*model_, 1, 2, "(2)Disk 40% formatted");
  EXPECT_EQ(DRIVE_VIEWS::drive_node_text(*model_, 1, 2), "(2)Disk 40% formatted");
  const std::pair<int, int> states[] = {
      {DEV_FORMAT, PICTURE_DISK_FORMAT}, {DEV_REBUILD, PICTURE_DISK_REBUILD}, {DEV_READY, PICTURE_DISK_READY}};
  // Each call replaces the picture the one before it set, and the list ends with the ready state
  // that the disk had at the start.
  for (auto [state, picture] : states) {
    DRIVE_VIEWS::set_drive_node_state(*model_, 1, 2, state);
    EXPECT_EQ(channel(1).find_node(2)->bitmap_id, picture) << state;
  }
  EXPECT_EQ(DRIVE_VIEWS::drive_node_text(*model_, 1, 9), "") << "no device there";
  EXPECT_EQ(DRIVE_VIEWS::drive_node_text(*model_, 3, 0), "") << "no pane for the channel";

  EXPECT_EQ(DRIVE_VIEWS::ld_node_text(*model_, 2), ld(2, 1, 8000));
  DRIVE_VIEWS::set_ld_node_text(*model_, 2, "Logical Drive 3  checking 10%");
  EXPECT_EQ(DRIVE_VIEWS::ld_node_text(*model_, 2), "Logical Drive 3  checking 10%");
  lt().set_view(VIEW_PHYSICAL);  // read from the logical view while the physical one is shown
  EXPECT_EQ(DRIVE_VIEWS::ld_node_text(*model_, 2), "Logical Drive 3  checking 10%");
  EXPECT_EQ(DRIVE_VIEWS::ld_node_text(*model_, 7), "");
}

// ---- Node by node (the wizard and the adapter selector) ----

TEST_F(DriveTreesTest, WizardBuildsBothViewsNodeByNode) {
  open_file("default.json", 2);
  // A tree of the test's own beside the window's, so that it starts without nodes from the setup's
  // arrays. It starts in the main window's mode to show that adding is refused there.
  LOGICAL_TREE tree(*services_, {0, 0, 200, 200}, MODE_MAIN_WINDOW, host_);
  EXPECT_EQ(tree.add_array_node(0), 0) << "the main window's mode adds nothing";
  tree.set_view_mode(MODE_BUILDING);
  // The argument chooses what is added: 0 an array, 1 the spares folder. Arrays get the next free
  // number, and those added after the folder go in front of it, so the folder stays last.
  EXPECT_EQ(tree.add_array_node(0), 1);
  EXPECT_EQ(tree.add_array_node(1), 1);
  EXPECT_EQ(tree.add_array_node(1), 0) << "one folder";
  EXPECT_EQ(tree.add_array_node(0), 1);  // before the folder
  EXPECT_EQ(tree.add_array_node(0), 1);
  // The second argument is the last array of a span, or -1 for none. Arrays 1 and 2 together give
  // group id 2 * 1 + 3 = 5, and a second logical drive over the same arrays goes into the same
  // group.
  EXPECT_EQ(tree.add_ld_node(0, -1), 1);
  EXPECT_EQ(tree.add_ld_node(1, 2), 1);  // the span group comes after array 2
  EXPECT_EQ(tree.add_ld_node(1, 2), 1);  // and takes the next one too
  EXPECT_EQ(tree.add_ld_node(7, -1), 0) << "no such array";
  // The arguments are the array, the drive's row and whether it is a spare; array -1 means the
  // folder. Row 20 is drive 1:4 and becomes node 122 + 20 = 142.
  EXPECT_EQ(tree.add_drive_node(0, 20, 1), 1);  // a dedicated spare, both views
  EXPECT_EQ(tree.add_drive_node(0, 0, 0), 1);   // members: physical view, before the spare
  EXPECT_EQ(tree.add_drive_node(0, 1, 0), 1);
  EXPECT_EQ(tree.add_drive_node(0, 1, 0), 0) << "already there";
  EXPECT_EQ(tree.add_drive_node(-1, 21, 1), 1);  // a global spare
  EXPECT_EQ(tree.add_drive_node(0, 64, 0), 0) << "no row past the four channels";

  // Unlike in a tree read from a setup, arrays 2 and 3 keep their own nodes beside the group that
  // spans them, since they were added before it.
  const std::vector<std::string> logical = {
      root_line(),
      node(1, 2, PICTURE_ARRAY, textf(TEXT_ADDED_ARRAY_NODE, 1)),
      node(2, 82, PICTURE_LD_OPTIMAL, textf(TEXT_ADDED_LD_NODE, 1)),
      node(2, 142, PICTURE_DISK_HOT_SPARE, drive(1, 4)),
      node(1, 4, PICTURE_ARRAY, textf(TEXT_ADDED_ARRAY_NODE, 2)),
      node(1, 5, PICTURE_SPAN_GROUP, textf(TEXT_SPAN_GROUP, 2, 3)),
      node(2, 83, PICTURE_LD_OPTIMAL, textf(TEXT_ADDED_LD_NODE, 2)),
      node(2, 84, PICTURE_LD_OPTIMAL, textf(TEXT_ADDED_LD_NODE, 3)),
      node(1, 6, PICTURE_ARRAY, textf(TEXT_ADDED_ARRAY_NODE, 3)),
      folder_line(),
      node(2, 143, PICTURE_DISK_HOT_SPARE, drive(1, 5)),
  };
  // The members come before the spare although the spare was added first. They carry the picture
  // for ready disks, not the one for online disks that a finished array shows.
  const std::vector<std::string> physical = {
      root_line(),
      node(1, 2, PICTURE_ARRAY, textf(TEXT_ADDED_ARRAY_NODE, 1)),
      node(2, 122, PICTURE_DISK_READY, drive(0, 0)),
      node(2, 123, PICTURE_DISK_READY, drive(0, 1)),
      node(2, 142, PICTURE_DISK_HOT_SPARE, drive(1, 4)),
      node(1, 4, PICTURE_ARRAY, textf(TEXT_ADDED_ARRAY_NODE, 2)),
      node(1, 6, PICTURE_ARRAY, textf(TEXT_ADDED_ARRAY_NODE, 3)),
      folder_line(),
      node(2, 143, PICTURE_DISK_HOT_SPARE, drive(1, 5)),
  };
  EXPECT_EQ(dump(tree.view_root(VIEW_LOGICAL)), logical);
  EXPECT_EQ(dump(tree.view_root(VIEW_PHYSICAL)), physical);

  // Removal. The last array stays while the span group before it holds logical drives, and a refusal changes
  // nothing; the span group goes with its last logical drive; a spare goes from both views.
  const auto before_logical = dump(tree.view_root(VIEW_LOGICAL));
  const auto before_physical = dump(tree.view_root(VIEW_PHYSICAL));
  // remove_array_node takes no number and works on the last array, so arrays can be removed only
  // from the end.
  EXPECT_EQ(tree.remove_array_node(), 0);
  EXPECT_EQ(dump(tree.view_root(VIEW_LOGICAL)), before_logical);
  EXPECT_EQ(dump(tree.view_root(VIEW_PHYSICAL)), before_physical);
  // Logical drive 2 goes while drive 1 is still in the group, so node 5 has to stay until the next
  // removal empties it.
  EXPECT_EQ(tree.remove_ld_node(2), 1);
  EXPECT_NE(tree.find_node(5), nullptr);
  EXPECT_EQ(tree.remove_ld_node(1), 1);
  EXPECT_EQ(tree.find_node(5), nullptr);
  EXPECT_EQ(tree.remove_array_node(), 1);
  EXPECT_EQ(tree.find_node(6), nullptr);
  // The member find_node looks in the shown view, here the logical one. The static one takes a
  // root and so reaches the hidden view, which must lose the node as well.
  EXPECT_EQ(LOGICAL_TREE::find_node(tree.view_root(VIEW_PHYSICAL), 6), nullptr);
  EXPECT_EQ(tree.remove_drive_node(20), 1);
  EXPECT_EQ(tree.find_node(142), nullptr);
  EXPECT_EQ(LOGICAL_TREE::find_node(tree.view_root(VIEW_PHYSICAL), 142), nullptr);
  EXPECT_EQ(tree.remove_array_node(), 1);  // array 2, empty in both views
  // Leaves array 1 empty in the logical view, so that its members in the physical view are the one
  // thing that still holds it.
  EXPECT_EQ(tree.remove_ld_node(0), 1);
  // Array 1 has members in the hidden physical view: the hidden view removes only nodes with nothing under them.
  EXPECT_EQ(tree.remove_array_node(), 0);
  EXPECT_NE(tree.find_node(2), nullptr);
  EXPECT_NE(LOGICAL_TREE::find_node(tree.view_root(VIEW_PHYSICAL), 2), nullptr);
  // With both members gone the array is empty in both views and can be removed at last.
  EXPECT_EQ(tree.remove_drive_node(0), 1);
  EXPECT_EQ(tree.remove_drive_node(1), 1);
  EXPECT_EQ(tree.remove_array_node(), 1);
  EXPECT_EQ(tree.remove_array_node(), 0) << "only the folder is left";

  // Texts in both views.
  EXPECT_EQ(tree.set_item_text(21, ITEM_DRIVE, "renamed"), 1);
  std::string text_out;
  EXPECT_EQ(tree.get_item_text(21, ITEM_DRIVE, text_out), 1);
  EXPECT_EQ(text_out, "renamed");
  // get_item_text read the drive from the physical view; this reads node 122 + 21 = 143 from the
  // shown logical view, so both copies are checked. The std::string makes it a comparison of the
  // characters and not of two pointers.
  EXPECT_EQ(tree.find_node(143)->text(), std::string("renamed"));
}

// ---- Pictures of the main window's trees ----

TEST_F(DriveTreesTest, DefaultSetupTreesLookLikeTheirGoldenPicture) {
  open_file("default.json", 2);
  // Comes last because a failed ASSERT inside the helper leaves just the helper, and the test
  // would go on after it.
  compare_with_golden("drive_trees_default.png");
}

TEST_F(DriveTreesTest, LargeSetupTreesLookLikeTheirGoldenPicture) {
  open_file("large.json", 4);
  compare_with_golden("drive_trees_large.png");
}

}  // namespace
}  // namespace kest::console::testing
