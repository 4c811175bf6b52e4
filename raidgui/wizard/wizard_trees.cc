/*
 * Decides which nodes of the wizard's two trees can be picked and which drives can be dragged.
 * Both trees ask the wizard for its current page or engine at each call, so their answers follow
 * the model and nothing is cached here. Selections made from code go through select_node, which
 * asks the tree first, and selected_node_ids reads the result back from the displayed rows.
 */
#include "raidgui/wizard/wizard_trees.h"

namespace kest::console {

bool select_node(DRIVE_TREE& tree, int32_t id, bool on) {
  TREE_NODE* n = tree.find_node(id);
  if (!n) return false;
  // Only selecting asks the tree, so a node that has become unselectable can still be cleared.
  if (on && !tree.can_select(tree.display_position(n), n)) return false;
  TREE_LIST_BOX::set_node_selected(n, on ? 1 : 0);
  return true;
}

std::vector<int32_t> selected_node_ids(const DRIVE_TREE& tree) {
  std::vector<int32_t> ids;
  for (int p = 0; p < tree.display_count(); ++p) {
    const TREE_NODE* n = tree.display_node_at(p);
    if (n && n->selected) ids.push_back(n->id);
  }
  return ids;
}

// ---- channel tree ----

WIZARD_CHANNEL_TREE::WIZARD_CHANNEL_TREE(MAIN_WINDOW_SERVICES& services, int channel, const RECT& region,
                                         UIW_WINDOW* host, const WIZARD_TREE_OWNER& wizard)
    : CHANNEL_TREE(services, channel, region, host), wizard_(wizard) {}

int WIZARD_CHANNEL_TREE::is_selectable(int32_t id) {
  if (wizard_.current_page() == WIZ_PREVIEW_PAGE || id == ROOT_NODE_ID) return 0;
  // A device node's id is passed on as its target number, which is why the root is ruled out
  // first.
  return wizard_.wizard_engine().drive_available(channel(), id) ? 1 : 0;
}

int WIZARD_CHANNEL_TREE::can_start_drag() {
  const std::vector<int32_t> ids = selected_nodes();
  if (ids.empty()) return 0;
  for (int32_t id : ids)
    if (!wizard_.wizard_engine().drive_available(channel(), id)) return 0;
  return 1;
}

// ---- logical tree ----

WIZARD_LOGICAL_TREE::WIZARD_LOGICAL_TREE(MAIN_WINDOW_SERVICES& services, const RECT& region, UIW_WINDOW* host,
                                         const WIZARD_TREE_OWNER& wizard)
    : LOGICAL_TREE(services, region, MODE_ARRAYS, host), wizard_(wizard) {}

int WIZARD_LOGICAL_TREE::is_selectable(int32_t id) {
  if (wizard_.current_page() == WIZ_PREVIEW_PAGE) return 0;
  int index = 0;
  const int item = decode_node_id(id, index);
  return item != ITEM_NONE && item != ITEM_LD && item != ITEM_VIEW_ROOT ? 1 : 0;
}

}  // namespace kest::console
