// The wizard's drive trees, built on the console's tree control (raidgui/shell/tree_list_box.h): one channel tree per
// channel (its ready disks and other devices) and one logical tree that shows either the physical view (arrays with
// their member drives, and the hot-spare folder) or the logical view (arrays with their logical drives). They answer
// selection and drag questions from the wizard's model instead of the adapter's: only drives the wizard may still use
// can be picked or dragged, nothing can be picked on the preview page, and logical-drive nodes never. A drop on the
// logical tree's physical view becomes the wizard's events 28102 (hot spares) and 28103 (into an array).
#pragma once

#include <cstdint>
#include <string>

#include "platform/kit/event.h"
#include "raidgui/shell/tree_list_box.h"
#include "raidgui/wizard/wizard_engine.h"

namespace kest::console {

// Events the trees post to the wizard: value the source tree's channel; 28103 carries the array in data[0].
inline constexpr EVENT_TYPE WIZ_EVENT_HOT_SPARES = 28102, WIZ_EVENT_INTO_ARRAY = 28103;

// What the trees ask of their wizard.
class WIZARD_TREE_OWNER {
 public:
  virtual ~WIZARD_TREE_OWNER() = default;
  virtual int current_page() const = 0;
  virtual const WizardEngine& wizard_engine() const = 0;
  // Puts a wizard event at the end of the kit's queue.
  virtual void post_wizard_event(EVENT_TYPE type, int value, int data) = 0;
};

// Node ids and kinds of the wizard's trees.
inline constexpr int32_t CHANNEL_ROOT_ID = 199;  // a channel tree's root; its drives have their target as id
inline constexpr int32_t LOGICAL_ROOT_ID = 1, SPARE_FOLDER_ID = 2;
inline constexpr int32_t ARRAY_NODE_BASE = 100, DRIVE_NODE_BASE = 1000, LD_NODE_BASE = 2000;
inline constexpr uint16_t NODE_KIND_DRIVE = 1, NODE_KIND_ARRAY = 2, NODE_KIND_FOLDER = 3, NODE_KIND_LD = 4;
inline constexpr int32_t array_node_id(int a) {
  return ARRAY_NODE_BASE + a;
}
inline constexpr int32_t drive_node_id(int channel, int target) {
  return DRIVE_NODE_BASE + channel * 16 + target;
}
inline constexpr int32_t ld_node_id(int ld) {
  return LD_NODE_BASE + ld;
}

// Tree pictures (resource numbers) by drive state and by device type.
int drive_state_bitmap(int state);
int device_type_bitmap(int type);
inline constexpr int BITMAP_MEMBER_ADDED = 117, BITMAP_HOT_SPARE = 119, BITMAP_READY = 116;

// Common part: filling the tree from nodes built in pre-order.
class WIZARD_TREE : public TREE_LIST_BOX {
 public:
  explicit WIZARD_TREE(WIZARD_TREE_OWNER& owner);
  ~WIZARD_TREE() override;
  // Deletes every node; the tree has no root until one is added.
  void clear_nodes();
  // A node under `parent_id` (0: the root), placed at the end of the display list.
  TREE_NODE* add_node(int32_t id, int32_t parent_id, const std::string& text, int32_t bitmap, uint16_t flags);
  // The node's picture by its number (the program's resources), else the default picture.
  HBITMAP node_bitmap(HINSTANCE module, TREE_NODE* node) override;
  // Rows again when the windows exist.
  void refresh();
  std::string node_text(int32_t id) const;
  int node_bitmap_id(int32_t id) const;
  // Selects a node as a click would (for the pages' and the tests' use); false when the tree refuses it.
  bool select(int32_t id, bool on = true);
  std::vector<int32_t> selected_ids() const;

 protected:
  WIZARD_TREE_OWNER& owner_;
};

class WIZARD_CHANNEL_TREE : public WIZARD_TREE {
 public:
  WIZARD_CHANNEL_TREE(WIZARD_TREE_OWNER& owner, int channel);
  int channel() const { return channel_; }
  int can_select(int row_data, TREE_NODE* node) override;
  int can_start_drag() override;
  bool is_selectable(int32_t id) const;

 private:
  int channel_;
};

// View modes of the logical tree: 1 page 1 (physical view, drops accepted), 2 page 2, 4 page 3, 3 while filling.
inline constexpr int VIEW_ARRAYS_PAGE = 1, VIEW_LDS_PAGE = 2, VIEW_FILLING = 3, VIEW_PREVIEW_PAGE = 4;

class WIZARD_LOGICAL_TREE : public WIZARD_TREE {
 public:
  explicit WIZARD_LOGICAL_TREE(WIZARD_TREE_OWNER& owner);
  int can_select(int row_data, TREE_NODE* node) override;
  int accept_drop(TREE_LIST_BOX* source, int32_t target_id) override;
  int on_drop(TREE_LIST_BOX* source) override;
  bool is_selectable(int32_t id) const;

  int view_mode = VIEW_FILLING;
  bool logical_view = false;  // arrays with logical drives (else with member drives and the hot-spare folder)
};

}  // namespace kest::console
