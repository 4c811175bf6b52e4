#include "raidgui/wizard/wizard_trees.h"

#include <array>
#include <vector>

namespace kest::console {
namespace {

constexpr TREE_STYLE kStyle{0, 0, 0, 0};
// Every node is shown open, so the trees draw no expand boxes.
constexpr int kDefaultPicture = 116, kNoBox = 0;

}  // namespace

int drive_state_bitmap(int state) {
  static constexpr std::array<int, 8> kByState = {0, 116, 117, 118, 119, 120, 121, 122};
  return state >= 0 && state < 8 ? kByState[static_cast<size_t>(state)] : 0;
}

int device_type_bitmap(int type) {
  static constexpr std::array<int, 6> kByType = {0, 116, 124, 123, 109, 109};
  return type >= 0 && type < 6 ? kByType[static_cast<size_t>(type)] : 0;
}

WIZARD_TREE::WIZARD_TREE(WIZARD_TREE_OWNER& owner)
    : TREE_LIST_BOX(kStyle, kDefaultPicture, kNoBox, kNoBox), owner_(owner) {}

WIZARD_TREE::~WIZARD_TREE() {
  clear_nodes();
}

void WIZARD_TREE::clear_nodes() {
  TREE_NODE* r = root();
  if (!r) return;
  remove_subtree(r);
  clear_display_list();
  delete r;
}

TREE_NODE* WIZARD_TREE::add_node(int32_t id, int32_t parent_id, const std::string& text, int32_t bitmap,
                                 uint16_t flags) {
  TREE_NODE* parent = parent_id != 0 && root() ? find_node(parent_id) : nullptr;
  if (parent) parent->flags = static_cast<uint16_t>(parent->flags & ~TREE_LEAF);
  NODE_DESC desc{.id = id, .parent_id = parent_id, .bitmap_id = bitmap, .name = nullptr, .flags = flags};
  auto* node = new TREE_NODE(parent, text.c_str(), desc);
  if (parent)
    insert_display_node(node);
  else
    append_display_node(node);
  return node;
}

HBITMAP WIZARD_TREE::node_bitmap(HINSTANCE module, TREE_NODE* node) {
  return node && node->bitmap_id ? LoadBitmapA(module, MAKEINTRESOURCEA(static_cast<unsigned>(node->bitmap_id)))
                                 : nullptr;
}

void WIZARD_TREE::refresh() {
  if (list_window()) refill_rows();
}

std::string WIZARD_TREE::node_text(int32_t id) const {
  const TREE_NODE* n = root() ? find_node(id) : nullptr;
  return n && n->text() ? n->text() : "";
}

int WIZARD_TREE::node_bitmap_id(int32_t id) const {
  const TREE_NODE* n = root() ? find_node(id) : nullptr;
  return n ? n->bitmap_id : -1;
}

bool WIZARD_TREE::select(int32_t id, bool on) {
  TREE_NODE* n = root() ? find_node(id) : nullptr;
  if (!n) return false;
  if (on && !can_select(display_position(n), n)) return false;
  set_node_selected(n, on ? 1 : 0);
  return true;
}

std::vector<int32_t> WIZARD_TREE::selected_ids() const {
  std::vector<int32_t> ids;
  for (int p = 0; p < display_count(); ++p) {
    const TREE_NODE* n = display_node_at(p);
    if (n && n->selected) ids.push_back(n->id);
  }
  return ids;
}

// ---- channel tree ----

WIZARD_CHANNEL_TREE::WIZARD_CHANNEL_TREE(WIZARD_TREE_OWNER& owner, int channel)
    : WIZARD_TREE(owner), channel_(channel) {}

bool WIZARD_CHANNEL_TREE::is_selectable(int32_t id) const {
  if (owner_.current_page() == 3 || id == CHANNEL_ROOT_ID) return false;
  return owner_.wizard_engine().drive_available(channel_, id);
}

int WIZARD_CHANNEL_TREE::can_select(int, TREE_NODE* node) {
  return node && is_selectable(node->id) ? 1 : 0;
}

int WIZARD_CHANNEL_TREE::can_start_drag() {
  const std::vector<int32_t> ids = selected_leaf_ids();
  if (ids.empty()) return 0;
  for (int32_t id : ids)
    if (!owner_.wizard_engine().drive_available(channel_, id)) return 0;
  return 1;
}

// ---- logical tree ----

WIZARD_LOGICAL_TREE::WIZARD_LOGICAL_TREE(WIZARD_TREE_OWNER& owner) : WIZARD_TREE(owner) {}

bool WIZARD_LOGICAL_TREE::is_selectable(int32_t id) const {
  if (owner_.current_page() == 3) return false;
  const TREE_NODE* n = root() ? find_node(id) : nullptr;
  return n && n->kind() != NODE_KIND_LD && n != root();
}

int WIZARD_LOGICAL_TREE::can_select(int, TREE_NODE* node) {
  return node && is_selectable(node->id) ? 1 : 0;
}

int WIZARD_LOGICAL_TREE::accept_drop(TREE_LIST_BOX* source, int32_t target_id) {
  if (view_mode != VIEW_ARRAYS_PAGE || !source) return 0;
  if (target_id == SPARE_FOLDER_ID) return 1;
  if (target_id < ARRAY_NODE_BASE || target_id >= DRIVE_NODE_BASE) return 0;
  const TREE_NODE* target = find_node(target_id);
  if (!target) return 0;
  int present = 0;
  for (const TREE_NODE* c = target->first_child; c; c = c->next_sibling) ++present;
  const auto selected = static_cast<int>(source->selected_leaf_ids().size());
  return selected + present <= owner_.wizard_engine().max_drives_per_array() ? 1 : 0;
}

int WIZARD_LOGICAL_TREE::on_drop(TREE_LIST_BOX* source) {
  auto* from = dynamic_cast<WIZARD_CHANNEL_TREE*>(source);
  const TREE_NODE* target = current_node();
  if (!from || !target) return 0;
  if (target->id == SPARE_FOLDER_ID) {
    owner_.post_wizard_event(WIZ_EVENT_HOT_SPARES, from->channel(), 0);
  } else if (target->id >= ARRAY_NODE_BASE && target->id < DRIVE_NODE_BASE) {
    owner_.post_wizard_event(WIZ_EVENT_INTO_ARRAY, from->channel(), target->id - ARRAY_NODE_BASE);
  }
  return 1;
}

}  // namespace kest::console
