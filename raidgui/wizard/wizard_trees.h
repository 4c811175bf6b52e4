// The wizard's drive trees: the console's channel trees and logical tree (raidgui/shell/channel_tree.h,
// logical_tree.h) with the wizard as their host window, deciding selection and drags from the wizard's model
// instead of the adapter's. Only drives the wizard may still use can be picked or dragged, nothing can be picked on
// the preview page, and logical-drive nodes and view roots never. Everything else is the base classes': node ids,
// drawing, the two views, drops (on the arrays page the logical tree runs in MODE_ARRAYS: 28102 for the hot-spare
// folder, 28103 for an array of the physical view) and opening a node (21080 for a drive, 12005 for a logical drive,
// 20535 for a channel root), which the wizard answers with property windows on its own copy.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kit/event.h"
#include "raidgui/shell/channel_tree.h"
#include "raidgui/shell/logical_tree.h"
#include "raidgui/wizard/wizard_engine.h"

namespace kest::console {

// The drops of the logical tree, as the wizard handles them: raw code the source tree's channel; 28103 carries the
// array as its value.
inline constexpr EVENT_TYPE WIZ_EVENT_HOT_SPARES = EV_TREE_DROP_SPARES, WIZ_EVENT_INTO_ARRAY = EV_TREE_DROP_NEW_ARRAY;

// The pages the trees look at.
inline constexpr int WIZ_PREVIEW_PAGE = 3;

// What the trees ask of their wizard.
class WIZARD_TREE_OWNER {
 public:
  virtual ~WIZARD_TREE_OWNER() = default;
  virtual int current_page() const = 0;
  virtual const WizardEngine& wizard_engine() const = 0;
  // Puts a wizard event at the end of the kit's queue.
  virtual void post_wizard_event(EVENT_TYPE type, int value, int data) = 0;
};

// Node ids of the trees' scheme (drive_tree.h) by what they show.
inline int32_t array_node_id(int a) {
  return encode_node_id(a, ITEM_ARRAY);
}
inline int32_t drive_node_id(int channel, int target) {
  return encode_node_id(channel * 16 + target, ITEM_DRIVE);
}
inline int32_t ld_node_id(int ld) {
  return encode_node_id(ld, ITEM_LD);
}

// Selects a node as a click would: false without such a node or when the tree refuses it.
bool select_node(DRIVE_TREE& tree, int32_t id, bool on = true);
// Every selected node of the shown rows (leaves and arrays), in display order.
std::vector<int32_t> selected_node_ids(const DRIVE_TREE& tree);

class WIZARD_CHANNEL_TREE : public CHANNEL_TREE {
 public:
  // The channel's root; the wizard adds the devices. `host` is the wizard's window.
  WIZARD_CHANNEL_TREE(MAIN_WINDOW_SERVICES& services, int channel, const RECT& region, UIW_WINDOW* host,
                      const WIZARD_TREE_OWNER& wizard);
  int channel() const { return get_tree_channel(); }
  // Something selected, and every selected drive available to the wizard.
  int can_start_drag() override;
  // Not on the preview page; else a drive available to the wizard.
  int is_selectable(int32_t id) override;
  bool select(int32_t id, bool on = true) { return select_node(*this, id, on); }

 private:
  const WIZARD_TREE_OWNER& wizard_;
};

class WIZARD_LOGICAL_TREE : public LOGICAL_TREE {
 public:
  WIZARD_LOGICAL_TREE(MAIN_WINDOW_SERVICES& services, const RECT& region, UIW_WINDOW* host,
                      const WIZARD_TREE_OWNER& wizard);
  // Not on the preview page; never a logical drive or a view root.
  int is_selectable(int32_t id) override;
  bool select(int32_t id, bool on = true) { return select_node(*this, id, on); }
  std::vector<int32_t> selected_ids() const { return selected_node_ids(*this); }

 private:
  const WIZARD_TREE_OWNER& wizard_;
};

}  // namespace kest::console
