/*
 * Keeps two node trees over the same arrays: the logical view with logical drives and spares, and
 * the physical view with member drives and spares. One of them is in the display list and the
 * other hangs only from its root, so each change has to reach the shown view through the display
 * list and the hidden one through its links alone. The populate methods rebuild a whole view from
 * a configuration, the add and remove methods edit single nodes, and set_view swaps the views
 * without rebuilding them. Mouse actions are decoded from the node's kind and id and end as posted
 * events.
 */
#include "raidgui/shell/logical_tree.h"

#include <algorithm>
#include <vector>

#include "raidgui/adapter/config_model.h"

namespace kest::console {
namespace {

constexpr TREE_STYLE kLogicalStyle{0, 0, 2, 0};
// In a spare table, 255 as channel or target means that the array has no dedicated spare.
constexpr uint8_t kNoSpare = 255;

// Frees depth first and moves first_child on before each delete, so the chain never points at a
// freed node. The display list is not told, so this is only for nodes that are not in it.
void delete_children(TREE_NODE* node) {
  while (TREE_NODE* child = node->first_child) {
    delete_children(child);
    node->first_child = child->next_sibling;
    delete child;
  }
}

// Takes a node out of its parent's chain (it stays a node of no chain).
void unlink(TREE_NODE* node) {
  if (!node->parent) return;
  // Walking the links rather than the nodes treats a first child and a later one alike. The node's
  // parent pointer stays set, which add_ld_node relies on when it links the node in again.
  TREE_NODE** link = &node->parent->first_child;
  while (*link && *link != node) link = &(*link)->next_sibling;
  if (*link) *link = node->next_sibling;
  node->next_sibling = nullptr;
}

bool has_spare(const SPARE_TABLE& table, size_t array) {
  return array < MAX_ARRAYS && table.channel[array] != kNoSpare && table.target[array] != kNoSpare;
}

// Channel 1, target 3 is row 19. has_spare must have said yes first, since the 255 marks would
// give a row far outside the table.
int spare_row(const SPARE_TABLE& table, size_t array) {
  return table.channel[array] * 16 + table.target[array];
}

}  // namespace

LOGICAL_TREE::LOGICAL_TREE(MAIN_WINDOW_SERVICES& owner, const RECT& region, int mode, UIW_WINDOW* host)
    : DRIVE_TREE(kLogicalStyle, owner, LOGICAL_TREE_CHANNEL, region, host), view_mode_(mode) {
  // Both roots carry the same id and text, so a search by id needs to be told which root to start
  // from. Only the logical root enters the display list here.
  const std::string root_text = text(TEXT_VIEW_ROOT);
  const NODE_DESC root{ROOT_NODE_ID, 0, PICTURE_VIEW_ROOT, nullptr, NODE_VIEW_ROOT};
  logical_root_ = new TREE_NODE(nullptr, root_text.c_str(), root);
  physical_root_ = new TREE_NODE(nullptr, root_text.c_str(), root);
  append_display_node(logical_root_);
}

LOGICAL_TREE::~LOGICAL_TREE() {
  // The display list holds the shown view; the hidden one is this tree's own.
  TREE_NODE* hidden = hidden_root();
  delete_children(hidden);
  delete hidden;
}

std::string LOGICAL_TREE::text(UINT id) const {
  // Going through format without arguments turns "%%" into "%"; a text with real conversions comes
  // back as it stands.
  return owner_.helpers().language().format(id);
}

int LOGICAL_TREE::ld_count() const {
  const ADAPTER_MODEL* model = owner_.adapter_model();
  return model ? model->ld_count() : 0;
}

int LOGICAL_TREE::channels() const {
  return owner_.console_state().channels();
}

ADAPTER_KIND LOGICAL_TREE::adapter_kind() const {
  const ADAPTER_MODEL* model = owner_.adapter_model();
  // Without a model the array and drive limits still need a kind, and LD40 supplies it.
  return model ? model->kind() : ADAPTER_KIND::LD40;
}

DRIVE_TREE* LOGICAL_TREE::drive_source(TREE_LIST_BOX* source) const {
  // Null when the source is some other list box, which on_drop refuses.
  return dynamic_cast<DRIVE_TREE*>(source);
}

// ---- Nodes ----

TREE_NODE* LOGICAL_TREE::build(TREE_NODE* parent, int32_t id, const std::string& label, int picture, uint16_t flags) {
  // The new node joins the end of its parent's chain but not the display list. The caller may
  // still move it within the chain and then has to place it if its view is shown.
  parent->flags = static_cast<uint16_t>(parent->flags & ~TREE_LEAF);
  return new TREE_NODE(parent, label.c_str(), {id, parent->id, picture, nullptr, flags});
}

void LOGICAL_TREE::place(TREE_NODE* node) {
  insert_display_node(node);
}

TREE_NODE* LOGICAL_TREE::child_with_id(const TREE_NODE* parent, int32_t id) {
  // Looks at direct children only, where find_node searches the whole tree below a root. A null
  // parent gives null.
  for (TREE_NODE* c = parent ? parent->first_child : nullptr; c; c = c->next_sibling) {
    if (c->id == id) return c;
  }
  return nullptr;
}

TREE_NODE* LOGICAL_TREE::previous_sibling(const TREE_NODE* node) {
  // Siblings are linked forwards only, so the one before is found by walking from the first child.
  // Roots and first children have none.
  if (!node->parent) return nullptr;
  TREE_NODE* before = nullptr;
  for (TREE_NODE* c = node->parent->first_child; c && c != node; c = c->next_sibling) before = c;
  return before;
}

int LOGICAL_TREE::child_count(const TREE_NODE* node, int kind) {
  int n = 0;
  for (const TREE_NODE* c = node->first_child; c; c = c->next_sibling) n += c->kind() == kind;
  return n;
}

void LOGICAL_TREE::move_up(TREE_NODE* node) {
  TREE_NODE* before = previous_sibling(node);
  if (!before) return;  // a first child stays
  // Both neighbours are found before any link changes. With A, B, N in the chain, moving N up
  // gives A, N, B. The display list keeps its order, so this has to happen before the node is
  // placed.
  TREE_NODE* before_that = previous_sibling(before);
  before->next_sibling = node->next_sibling;
  node->next_sibling = before;
  if (before_that) {
    before_that->next_sibling = node;
  } else {
    node->parent->first_child = node;
  }
}

int LOGICAL_TREE::remove_hidden(int32_t id) {
  TREE_NODE* node = find_node(hidden_root(), id);
  // Refuses a root and a node that still has children, since deleting it would leave those
  // children without a parent.
  if (!node || node->first_child || !node->parent) return 0;
  unlink(node);
  delete node;
  return 1;
}

int LOGICAL_TREE::remove_from(int view, int32_t id) {
  // The two sides differ: remove_node takes everything under the node along, remove_hidden refuses
  // a node with children. Callers that need both views to change must check first.
  return view == shown_ ? remove_node(id) : remove_hidden(id);
}

// ---- Views ----

void LOGICAL_TREE::set_view(int view) {
  if (view != VIEW_LOGICAL && view != VIEW_PHYSICAL) return;
  if (view == shown_) return;
  // Set before shown_root is asked, which has to give the new view's root.
  shown_ = view;
  // Only the list of shown nodes is emptied. The nodes of the view that goes stay linked under
  // their root for the next switch.
  clear_display_list();
  // The whole view in pre-order.
  TREE_NODE* root = shown_root();
  append_display_node(root);
  // Goes down to a first child where there is one, else climbs to the nearest node with a next
  // sibling. A with children a1 and a2, followed by B, is appended as A, a1, a2, B. Reaching the
  // root again ends the walk.
  for (TREE_NODE* n = root->first_child; n;) {
    append_display_node(n);
    if (n->first_child) {
      n = n->first_child;
      continue;
    }
    while (n && n != root && !n->next_sibling) n = n->parent;
    n = n && n != root ? n->next_sibling : nullptr;
  }
  refill_rows();
}

void LOGICAL_TREE::clear_view(int view) {
  if (view == shown_) {
    // The shown view's nodes are also in the display list and must leave through it; the hidden
    // view's nodes can simply be deleted.
    clear_nodes();
  } else {
    delete_children(view_root(view));
  }
}

int LOGICAL_TREE::decode_node_id(int32_t id, int& index) const {
  // Searches the shown view only, so an item that exists just in the hidden view gives ITEM_NONE.
  const TREE_NODE* node = find_node(id);
  if (!node) return ITEM_NONE;
  return decode_node_kind(id, node->kind(), index);
}

// ---- Node by node ----

int LOGICAL_TREE::add_array_node(int folder) {
  if (!(view_mode_ & MODE_ARRAYS)) return 0;
  if (folder) {
    const std::string name = text(TEXT_SPARE_FOLDER);
    if (child_with_id(shown_root(), SPARE_FOLDER_ID)) return 0;
    // The hidden view gets its folder by links alone, while add_node below also gives the shown
    // one its row.
    if (!child_with_id(hidden_root(), SPARE_FOLDER_ID))
      build(hidden_root(), SPARE_FOLDER_ID, name, PICTURE_SPARE_FOLDER, NODE_FOLDER);
    return add_node(SPARE_FOLDER_ID, ROOT_NODE_ID, name.c_str(), PICTURE_SPARE_FOLDER, NODE_FOLDER);
  }
  int n = 0;
  for (const TREE_NODE* c = shown_root()->first_child; c; c = c->next_sibling) {
    // Odd ids are span groups and do not count as arrays. Children 2, 4 and 5 count as two arrays,
    // so the new one gets index 2, id 6 and the number 3 in its text.
    n += c->kind() == NODE_ARRAY && c->id % 2 == 0;
  }
  const int32_t id = encode_node_id(n, ITEM_ARRAY);
  // Tested in both views before anything is built, so a refusal leaves both as they were.
  if (id < 0 || find_node(shown_root(), id) || find_node(hidden_root(), id)) return 0;
  const std::string name = text(TEXT_ADDED_ARRAY_NODE, n + 1);
  TREE_NODE* shown_node = nullptr;
  for (TREE_NODE* root : {shown_root(), hidden_root()}) {
    TREE_NODE* node = build(root, id, name, PICTURE_ARRAY, NODE_ARRAY);
    const TREE_NODE* before = previous_sibling(node);
    if (before && before->kind() == NODE_FOLDER) move_up(node);  // the folder stays last
    if (root == shown_root()) shown_node = node;
  }
  // Placed only after the move past the folder, because the display position follows the order of
  // the chain.
  place(shown_node);
  refill_rows();
  return 1;
}

int LOGICAL_TREE::add_drive_node(int array, int row, int spare) {
  const int32_t id = encode_node_id(row, ITEM_DRIVE);
  // A negative array means the hot-spare folder.
  const int32_t parent_id = array < 0 ? SPARE_FOLDER_ID : encode_node_id(array, ITEM_ARRAY);
  if (id < 0 || parent_id < 0 || find_node(id)) return 0;
  const std::string name = drive_text(row);
  if (spare) {
    // A spare belongs to both views. If the hidden view lacks the parent or already has the drive,
    // only the shown view changes.
    TREE_NODE* hidden_parent = find_node(hidden_root(), parent_id);
    const int added = add_node(id, parent_id, name.c_str(), PICTURE_DISK_HOT_SPARE, DRIVE_LEAF_FLAGS);
    if (added && hidden_parent && !find_node(hidden_root(), id))
      build(hidden_parent, id, name, PICTURE_DISK_HOT_SPARE, DRIVE_LEAF_FLAGS);
    return added;
  }
  // A member drive goes into the physical view only, whichever view is shown.
  TREE_NODE* parent = find_node(physical_root_, parent_id);
  if (!parent || find_node(physical_root_, id)) return 0;
  TREE_NODE* node = build(parent, id, name, PICTURE_DISK_READY, DRIVE_LEAF_FLAGS);
  const TREE_NODE* before = previous_sibling(node);
  // Among drives the logical view holds only spares, so a sibling that is also found there is the
  // spare.
  if (before && find_node(logical_root_, before->id)) move_up(node);  // the dedicated spare stays last
  if (shown_ == VIEW_PHYSICAL) {
    place(node);
    refill_rows();
  }
  return 1;
}

int LOGICAL_TREE::add_ld_node(int first, int last) {
  if (!(view_mode_ & MODE_LDS)) return 0;
  const int32_t array_id = encode_node_id(first, ITEM_ARRAY);
  TREE_NODE* array = array_id < 0 ? nullptr : child_with_id(logical_root_, array_id);
  if (!array) return 0;
  // Counts the logical drives under arrays and span groups alike. With three present the new one
  // has index 3, id 85 and the number 4 in its text.
  int number = 0;
  for (const TREE_NODE* c = logical_root_->first_child; c; c = c->next_sibling) {
    if (c->kind() == NODE_ARRAY) number += child_count(c, NODE_LD);
  }
  const int32_t id = encode_node_id(number, ITEM_LD);
  if (id < 0 || find_node(logical_root_, id)) return 0;
  TREE_NODE* parent = array;
  // A logical drive over several arrays goes under the span group of its first array, one on a
  // single array under the array itself.
  if (last != -1 && last != first) {
    // For first 0 and last 1 the array id is 2, the group id 3, and the group's text gets the
    // numbers 1 and 2.
    const int32_t span_id = array_id + 1;
    TREE_NODE* span = child_with_id(logical_root_, span_id);
    if (!span) {
      span = build(logical_root_, span_id, text(TEXT_SPAN_GROUP, first + 1, last + 1), PICTURE_SPAN_GROUP, NODE_ARRAY);
      // build put the group at the end of the chain, after the folder. It is taken out and linked
      // in directly behind its array before it is placed.
      unlink(span);
      span->next_sibling = array->next_sibling;
      array->next_sibling = span;
      if (shown_ == VIEW_LOGICAL) place(span);
    }
    parent = span;
  }
  TREE_NODE* node = build(parent, id, text(TEXT_ADDED_LD_NODE, number + 1), PICTURE_LD_OPTIMAL, LD_LEAF_FLAGS);
  const TREE_NODE* before = previous_sibling(node);
  if (before && before->kind() == NODE_DRIVE) move_up(node);  // the dedicated spare stays last
  if (shown_ == VIEW_LOGICAL) {
    place(node);
    refill_rows();
  }
  return 1;
}

int LOGICAL_TREE::remove_array_node() {
  if (!(view_mode_ & MODE_ARRAYS)) return 0;
  TREE_NODE* last = nullptr;
  // The folder is passed over, so the candidate is the last array or span group, and it must have
  // no children.
  for (TREE_NODE* c = logical_root_->first_child; c; c = c->next_sibling) {
    if (c->kind() != NODE_FOLDER) last = c;
  }
  if (!last || last->first_child) return 0;
  const int32_t a = last->id;
  // Checked first, so that a refusal changes nothing: the hidden view keeps a node with nodes under it.
  auto removable = [&](int view, int32_t id) {
    const TREE_NODE* node = find_node(view_root(view), id);
    // A shown node may have children, because remove_node takes them along.
    return node && (view == shown_ || !node->first_child);
  };
  // An even id is an array, and the id before it is the span group of the array before: for array
  // 1 with id 4 that is group 3. A group with logical drives blocks the removal; an empty one goes
  // too, from the logical view only, as the physical view has no groups.
  if (a % 2 == 0) {
    const TREE_NODE* span_before = child_with_id(logical_root_, a - 1);
    if (span_before && span_before->first_child) return 0;
    // The view numbers have to be 0 and 1, since 1 - shown_ names the other view.
    if (!removable(shown_, a) || !removable(1 - shown_, a)) return 0;
    remove_from(shown_, a);
    remove_from(1 - shown_, a);
    return span_before ? remove_from(VIEW_LOGICAL, a - 1) : 1;
  }
  // An odd id is a span group, whose counterpart in the physical view is the array after the
  // group's first. Group 3 of array 0 goes from the logical view and array 1, id 4, from the
  // physical one.
  const int32_t in_shown = shown_ == VIEW_LOGICAL ? a : a + 1;
  const int32_t in_hidden = shown_ == VIEW_LOGICAL ? a + 1 : a;
  if (!removable(shown_, in_shown) || !removable(1 - shown_, in_hidden)) return 0;
  remove_from(shown_, in_shown);
  return remove_from(1 - shown_, in_hidden);
}

int LOGICAL_TREE::remove_drive_node(int row) {
  const int32_t id = encode_node_id(row, ITEM_DRIVE);
  if (id < 0) return 0;
  // A drive in the logical view is a spare and must be in both views. If the physical view lacks
  // it, nothing is removed.
  if (find_node(logical_root_, id)) {
    // A spare: from both views.
    if (!find_node(physical_root_, id)) return 0;
    const int shown = remove_from(shown_, id);
    const int hidden = remove_from(1 - shown_, id);
    return shown && hidden;
  }
  return remove_from(VIEW_PHYSICAL, id);
}

int LOGICAL_TREE::remove_ld_node(int number) {
  if (!(view_mode_ & MODE_LDS)) return 0;
  const int32_t id = encode_node_id(number, ITEM_LD);
  TREE_NODE* node = id < 0 ? nullptr : find_node(logical_root_, id);
  if (!node) return 0;
  // Kept before the removal, which deletes the node that points to it.
  TREE_NODE* parent = node->parent;
  const bool in_span_group = parent && parent->kind() == NODE_ARRAY && parent->id % 2 == 1;
  if (!remove_from(VIEW_LOGICAL, id)) return 0;
  // A span group goes with its last logical drive.
  if (in_span_group && !parent->first_child) return remove_from(VIEW_LOGICAL, parent->id);
  return 1;
}

int LOGICAL_TREE::get_item_text(int index, int type, std::string& out) const {
  const int32_t id = encode_node_id(index, type);
  if (id < 0) return 0;
  // Logical drives are only in the logical view, while the physical view holds member drives,
  // spares and the folder. Arrays are read from the shown view.
  TREE_NODE* root = type == ITEM_ARRAY ? shown_root() : type == ITEM_LD ? logical_root_ : physical_root_;
  const TREE_NODE* node = find_node(root, id);
  if (!node || !node->text()) return 0;
  out = node->text();
  return 1;
}

int LOGICAL_TREE::set_item_text(int index, int type, const char* new_text) {
  if (!new_text || type < ITEM_ARRAY || type > ITEM_FOLDER) return 0;
  const int32_t id = encode_node_id(index, type);
  if (id < 0) return 0;
  // The item may be in one view or in both. The shown copy is changed with its row, the hidden one
  // by its string alone, and either of them counts as success.
  const int shown = set_node_text(id, new_text);
  if (TREE_NODE* hidden = find_node(hidden_root(), id)) {
    replace_text(hidden, new_text);
    return 1;
  }
  return shown;
}

// ---- Whole views ----

TREE_NODE* LOGICAL_TREE::populate_node(int view, TREE_NODE* parent, int32_t id, const std::string& name, int picture,
                                       uint16_t flags) {
  // Appending puts the node at the end of the display list, so a parent must be followed by all
  // its descendants before its next sibling is added. Rows are left to the caller's refill_rows.
  TREE_NODE* node = build(parent, id, name, picture, flags);
  if (view == shown_) append_display_node(node);  // the views are built in pre-order
  return node;
}

void LOGICAL_TREE::populate_folder(int view, const ADAPTER_CONFIG& config, const SPARE_TABLE* callers) {
  TREE_NODE* root = view_root(view);
  TREE_NODE* folder =
      populate_node(view, root, SPARE_FOLDER_ID, text(TEXT_SPARE_FOLDER), PICTURE_SPARE_FOLDER, NODE_FOLDER);
  // Only rows of the channels the adapter has are looked at: two channels give rows 0-31.
  const int rows = channels() * 16;
  for (int row = 0; row < rows; ++row) {
    const DEVICE_ENTRY& d = config.devices[static_cast<size_t>(row)];
    // Only hot spares with dedication 0 go into the folder.
    if (d.state != DEV_HOT_SPARE || d.dedication != 0) continue;
    // Spares that the caller's table gives to an array are left out, even though the configuration
    // does not mark them as dedicated.
    if (callers) {
      bool listed = false;
      for (size_t a = 0; a < MAX_ARRAYS && !listed; ++a)
        listed = has_spare(*callers, a) && spare_row(*callers, a) == row;
      if (listed) continue;
    }
    const int32_t id = encode_node_id(row, ITEM_DRIVE);
    // The arrays have to be filled in before the folder, because this test keeps a drive already
    // shown under one of them from appearing twice.
    if (id < 0 || find_node(root, id)) continue;
    populate_node(view, folder, id, drive_text(row), PICTURE_DISK_HOT_SPARE, DRIVE_LEAF_FLAGS);
  }
}

void LOGICAL_TREE::populate_physical_view(const ADAPTER_CONFIG& config, const ARRAY_TABLE& arrays,
                                          const SPARE_TABLE* spares) {
  // Lives until the return, so it spans both the refill inside clear_view and the one at the end.
  ROWS_HELD held(*this);
  clear_view(VIEW_PHYSICAL);
  SPARE_TABLE own;
  // Starts with no spares at all; the table is built from the configuration only when the caller
  // brings none.
  own.channel.fill(kNoSpare);
  own.target.fill(kNoSpare);
  if (!spares) build_spare_table(config, arrays, own, adapter_kind(), channels());
  const SPARE_TABLE& table = spares ? *spares : own;
  // A count above what the adapter kind allows is cut, so the loop stays within its limit.
  const size_t count = std::min<size_t>(arrays.count, max_arrays_of(adapter_kind()));
  for (size_t a = 0; a < count; ++a) {
    const ARRAY_ENTRY& entry = arrays.arrays[a];
    const int index = static_cast<int>(a);
    TREE_NODE* node = populate_node(VIEW_PHYSICAL, physical_root_, encode_node_id(index, ITEM_ARRAY),
                                    text(TEXT_ARRAY_NODE, index + 1), PICTURE_ARRAY, NODE_ARRAY);
    const size_t members = std::min<size_t>(entry.members, MAX_DRIVES_PER_SPAN);
    for (size_t j = 0; j < members; ++j) {
      // An entry out of range is skipped before its row is used as an index into the devices.
      // Channel 2, target 5 passes as row 37, id 159.
      if (entry.channel[j] >= static_cast<uint32_t>(MAX_CHANNELS) || entry.target[j] >= 16) continue;
      const int row = static_cast<int>(entry.channel[j] * 16 + entry.target[j]);
      const int32_t id = encode_node_id(row, ITEM_DRIVE);
      // A drive listed under several arrays is shown under the first one only.
      if (id < 0 || find_node(physical_root_, id)) continue;
      const int state = config.devices[static_cast<size_t>(row)].state;
      populate_node(VIEW_PHYSICAL, node, id, drive_text(row), device_picture(DEV_DISK, state), DRIVE_LEAF_FLAGS);
    }
    // Added after the members, which makes the spare the array's last child, as add_drive_node
    // expects.
    if (has_spare(table, a)) {
      const int row = spare_row(table, a);
      const int32_t id = encode_node_id(row, ITEM_DRIVE);
      if (id >= 0 && !find_node(physical_root_, id))
        populate_node(VIEW_PHYSICAL, node, id, drive_text(row), PICTURE_DISK_HOT_SPARE, DRIVE_LEAF_FLAGS);
    }
  }
  // Gets the caller's table, not the one built here: without a caller's table, the dedication
  // field and the search for drives already shown decide.
  populate_folder(VIEW_PHYSICAL, config, spares);
  if (shown_ == VIEW_PHYSICAL) refill_rows();
}

// Works in two passes. The first collects the logical drives of each array; the second gives an
// array a node, a span group or both, and strikes a spanned drive from the later arrays as soon as
// it is shown.
void LOGICAL_TREE::populate_logical_tree(const ADAPTER_CONFIG& config, const ARRAY_TABLE& arrays,
                                         const SPARE_TABLE* spares) {
  ROWS_HELD held(*this);
  LD_SUMMARY summary;
  build_ld_summary(config, summary);
  clear_view(VIEW_LOGICAL);
  ARRAY_SPACE_TABLE space{};
  array_free_table(config, arrays, space);
  SPARE_TABLE own;
  own.channel.fill(kNoSpare);
  own.target.fill(kNoSpare);
  if (!spares) build_spare_table(config, arrays, own, adapter_kind(), channels());
  const SPARE_TABLE& table = spares ? *spares : own;
  const size_t count = std::min<size_t>(arrays.count, max_arrays_of(adapter_kind()));

  // Each array's logical drives; a spanned one is struck from the arrays after its first.
  std::vector<std::vector<int>> lds(count);
  // Taken before any spanned drive is struck, so an array that only continues a span still counts
  // as having logical drives.
  int last_with_lds = -1;
  for (size_t a = 0; a < count; ++a) {
    const size_t n = std::min<size_t>(space[a].span_count, MAX_LDS);
    for (size_t k = 0; k < n; ++k) lds[a].push_back(static_cast<int>(space[a].ld[k]));
    if (!lds[a].empty()) last_with_lds = static_cast<int>(a);
  }
  auto span_count = [&](int d) { return static_cast<int>(config.lds[static_cast<size_t>(d)].span_count()); };
  auto add_ld = [&](TREE_NODE* parent, int d) {
    const int32_t id = encode_node_id(d, ITEM_LD);
    // A drive that already has a node is not added again.
    if (id < 0 || find_node(logical_root_, id)) return;
    const LD_SUMMARY_ENTRY& e = summary.lds[static_cast<size_t>(d)];
    const std::string name =
        text(TEXT_LD_NODE, d + 1, static_cast<int>(e.raid_level), static_cast<int>(round_to_geometry(e.capacity_mb)));
    populate_node(VIEW_LOGICAL, parent, id, name, ld_picture(e.state), LD_LEAF_FLAGS);
  };

  for (size_t a = 0; a < count; ++a) {
    const int index = static_cast<int>(a);
    bool plain = false;
    int spanned = 0;  // the span count of the last spanned logical drive that starts here
    for (int d : lds[a]) {
      if (span_count(d) == 1) {
        plain = true;
      } else {
        spanned = span_count(d);
      }
    }
    const bool spare = has_spare(table, a);
    // An array gets its own node for a logical drive of one span, for a spare, or, with a caller's
    // table, when it lies after the last array in use. An array with nothing but spanned drives
    // appears only as a group.
    if (plain || spare || (spares && index > last_with_lds)) {
      TREE_NODE* node = populate_node(VIEW_LOGICAL, logical_root_, encode_node_id(index, ITEM_ARRAY),
                                      text(TEXT_ARRAY_NODE, index + 1), PICTURE_ARRAY, NODE_ARRAY);
      for (int d : lds[a]) {
        if (span_count(d) == 1) add_ld(node, d);
      }
      if (spare) {
        const int row = spare_row(table, a);
        const int32_t id = encode_node_id(row, ITEM_DRIVE);
        if (id >= 0 && !find_node(logical_root_, id))
          populate_node(VIEW_LOGICAL, node, id, drive_text(row), PICTURE_DISK_HOT_SPARE, DRIVE_LEAF_FLAGS);
      }
    }
    if (spanned == 0) continue;
    // The id is the array's plus 1 and the text names the first and last array: index 0 with two
    // spans gives id 3 and the numbers 1 and 2.
    TREE_NODE* group = populate_node(VIEW_LOGICAL, logical_root_, encode_node_id(index, ITEM_ARRAY) + 1,
                                     text(TEXT_SPAN_GROUP, index + 1, index + spanned), PICTURE_SPAN_GROUP, NODE_ARRAY);
    for (int d : lds[a]) {
      const int spans = span_count(d);
      if (spans == 1) continue;
      add_ld(group, d);
      // Shown once: not again under the arrays its other spans lie on (never past the table).
      const size_t end = std::min(count, a + static_cast<size_t>(std::max(spans, 1)));
      for (size_t b = a + 1; b < end; ++b) std::erase(lds[b], d);
    }
  }
  // Comes last, so that the folder is the root's last child and dedicated spares are already found
  // in the tree.
  populate_folder(VIEW_LOGICAL, config, spares);
  if (shown_ == VIEW_LOGICAL) refill_rows();
}

// ---- Mouse ----

int LOGICAL_TREE::open_node(int32_t id) {
  int index = 0;
  const int type = decode_node_id(id, index);
  if (type == ITEM_LD) {
    ADAPTER_MODEL* model = owner_.adapter_model();
    // add_ld_node can make nodes beyond the model's count; these are posted without an icon.
    post(EV_TREE_LD_PROPERTIES, index, 0, model && index < ld_count() ? model->ld_icon(index) : nullptr);
  } else if (type == ITEM_DRIVE) {
    // Row 37 is split into channel 2 and target 5.
    post(EV_TREE_DRIVE_PROPERTIES, index / 16, index % 16, this);
  }
  // Takes the selection off again, so an opened node does not stay selected.
  redraw_node(id);
  return 1;
}

int LOGICAL_TREE::is_selectable(int32_t) {
  return 1;
}

int LOGICAL_TREE::on_right_click(int32_t id) {
  int index = 0;
  const int type = decode_node_id(id, index);
  ADAPTER_MODEL* model = owner_.adapter_model();
  // Unlike open_node, this posts nothing for a logical drive the model does not have.
  if (type == ITEM_LD && model && index < ld_count()) {
    post(EV_TREE_LD_POPUP, index, 0, model->ld_icon(index));
  } else if (type == ITEM_DRIVE) {
    post(EV_TREE_DRIVE_POPUP, index / 16, index % 16, nullptr);
  }
  return 1;
}

int LOGICAL_TREE::accept_drop(TREE_LIST_BOX* source, int32_t target_id) {
  const TREE_NODE* node = find_node(target_id);
  if (!source || !node) return 0;
  const size_t dragged = source->selected_leaf_ids().size();
  // The main window is matched by its exact mode, the other windows by their mode bits, so it has
  // to be handled first.
  if (view_mode_ == MODE_MAIN_WINDOW) {
    switch (node->kind()) {
      case NODE_LD:
        return dragged == 1;
      case NODE_ARRAY:
        // The even id keeps span groups out: a drive can be dropped on an array, and only in the
        // physical view.
        return node->id % 2 == 0 && shown_ == VIEW_PHYSICAL && dragged == 1;
      case NODE_FOLDER:
        return 1;
      default:
        return 0;
    }
  }
  if (!(view_mode_ & MODE_ARRAYS)) return 0;
  if (node->kind() == NODE_FOLDER) return 1;
  if (node->kind() != NODE_ARRAY) return 0;
  if (shown_ == VIEW_LOGICAL) return dragged == 1;
  const size_t under = static_cast<size_t>(child_count(node, NODE_DRIVE));
  // Drives already under the array count with the dragged ones: three dragged onto six need a
  // limit of at least nine.
  return static_cast<size_t>(max_drives_per_array(adapter_kind())) >= dragged + under;
}

int LOGICAL_TREE::on_drop(TREE_LIST_BOX* source) {
  // The drop target is the tree's current row.
  const TREE_NODE* node = current_node();
  const DRIVE_TREE* from = drive_source(source);
  if (!node || !from) return 0;
  int index = 0;
  const int type = decode_node_kind(node->id, node->kind(), index);
  const int channel = from->get_tree_channel();
  const std::vector<int32_t> dragged = source->selected_leaf_ids();
  // The dragged id serves as the target number, so channel 1 with id 4 is row 20. Any other number
  // of drives than one gives -1, which the targets that take a single drive refuse.
  const int row = dragged.size() == 1 ? channel * 16 + dragged.front() : -1;
  if (view_mode_ == MODE_MAIN_WINDOW) {
    if (type == ITEM_LD || (type == ITEM_ARRAY && shown_ == VIEW_PHYSICAL)) {
      if (row < 0) {
        owner_.helpers().message_box_ids(nullptr, ICON_INFORMATION, 0, MESSAGE_ONE_DRIVE_ONLY);
        return 0;
      }
      post(type == ITEM_LD ? EV_TREE_DROP_ON_LD : EV_TREE_DROP_ON_ARRAY, row, index, nullptr);
      return 1;
    }
    if (type == ITEM_FOLDER) {
      // Several drives may be dropped here. The event names only the channel they come from, not
      // the drives.
      post(EV_TREE_DROP_SPARES, channel, 0, nullptr);
      return 1;
    }
    return 0;
  }
  if (!(view_mode_ & MODE_ARRAYS)) return 0;
  if (type == ITEM_FOLDER) {
    post(EV_TREE_DROP_SPARES, channel, 0, nullptr);
    return 1;
  }
  if (type != ITEM_ARRAY) return 0;
  // In the physical view the event carries channel and array, so several drives can be dropped at
  // once; in the logical view it carries one row.
  if (shown_ == VIEW_PHYSICAL) {
    post(EV_TREE_DROP_NEW_ARRAY, channel, index, nullptr);
    return 1;
  }
  if (row < 0) return 0;
  post(EV_TREE_DROP_ON_ARRAY, row, index, nullptr);
  return 1;
}

}  // namespace kest::console
