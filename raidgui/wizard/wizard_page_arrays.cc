// The wizard's page 1, the arrays (custom mode): drives from the channel trees into the open array or made hot spares,
// the open array ended, drives and whole arrays taken back (reclaimed), and the page's buttons and status kept up.
#include <algorithm>

#include "raidgui/wizard/config_wizard.h"

namespace kest::console {

namespace {

// Language texts of the page (messages are numbered as their boxes show them: message N is text N + 1).
constexpr UINT T_ARRAY_NODE = 217, T_ADD_TO_ARRAY = 269, T_ADD_HOT_SPARE = 270, T_END_ARRAY = 271,
               T_PANEL_OPEN_ARRAY = 272, T_PANEL_NO_ARRAY = 273, T_RECLAIM = 707;
constexpr int MSG_ARRAY_LIMIT = 3, MSG_CANNOT_RECLAIM = 24, MSG_CANNOT_RECLAIM2 = 25, MSG_NO_SPARE = 119,
              MSG_NOT_ADDED = 120, MSG_NODE_FAILED = 121, MSG_EMPTY_ARRAY = 122, MSG_NOT_RELEASED = 123,
              MSG_DELETE_ARRAY = 127, MSG_RECLAIM_WHOLE = 129, MSG_NOTHING_SELECTED = 136;
// The reclaim button stands a row below the end-array button beside the arrays tree (mini-cells).
constexpr int kBesideButtonStep = 25;

}  // namespace

void CONFIG_WIZARD::build_array_page() {
  // Right of the four-channel area, wider for the longer texts of other languages.
  const int width = services_.tables().english() ? 150 : 175;
  if (!Find("BTN_ADDTOARRAY")) {
    add_button("BTN_ADDTOARRAY", 730, 50, width, T_ADD_TO_ARRAY, WIZ_ADD_TO_ARRAY);
    add_button("BTN_ADDHOTSPARE", 730, 75, width, T_ADD_HOT_SPARE, WIZ_ADD_HOT_SPARE);
    const POINT beside = beside_arrays_tree();
    add_button("BTN_ENDARRAY", beside.x, beside.y, 150, T_END_ARRAY, WIZ_END_ARRAY);
    add_button("BTN_RECLAIM", beside.x, beside.y + kBesideButtonStep, 150, T_RECLAIM, WIZ_RECLAIM);
  }
  enable("BTN_ENDARRAY", open_array_shown_);
  set_status(1, text(open_array_shown_ ? T_PANEL_OPEN_ARRAY : T_PANEL_NO_ARRAY));
  refresh_array_page();
}

void CONFIG_WIZARD::on_add_to_array() {
  if (!logical_tree_) return;
  for (int c = 0; c < channels_; ++c) {
    WIZARD_CHANNEL_TREE* t = channel_tree(c);
    if (t && !t->selected_leaf_ids().empty()) post_wizard_event(WIZ_EVENT_INTO_ARRAY, c, engine_->array_count());
  }
  focus_step();
}

void CONFIG_WIZARD::on_add_hot_spare() {
  bool any = false;
  for (int c = 0; c < channels_; ++c) {
    WIZARD_CHANNEL_TREE* t = channel_tree(c);
    if (t && !t->selected_leaf_ids().empty()) {
      any = true;
      post_wizard_event(WIZ_EVENT_HOT_SPARES, c, 0);
    }
  }
  if (!any) box(ICON_INFORMATION, MSG_NOTHING_SELECTED);
  focus_step();
}

void CONFIG_WIZARD::on_hot_spares(int channel) {
  WIZARD_CHANNEL_TREE* tree = channel_tree(channel);
  if (!tree) return;
  for (int32_t target : tree->selected_leaf_ids()) {
    if (engine_->drive_available(channel, target) && engine_->mark_hot_spare(channel, target)) {
      reclaimed_.erase(channel * 16 + target);
    } else {
      box(ICON_INFORMATION, MSG_NO_SPARE, -1, drive_caption(channel, target));
    }
  }
  refresh_array_page();
}

void CONFIG_WIZARD::on_into_array(int channel, int array) {
  WIZARD_CHANNEL_TREE* tree = channel_tree(channel);
  if (!tree) return;
  const ARRAY_TABLE& t = engine_->array_table();
  if (array < 0 || array >= engine_->max_arrays() ||
      static_cast<int>(t.arrays[static_cast<size_t>(array)].members) >= engine_->max_drives_per_array()) {
    box(ICON_INFORMATION, MSG_ARRAY_LIMIT);
    return;
  }
  for (int32_t target : tree->selected_leaf_ids()) {
    if (engine_->drive_available(channel, target) && engine_->add_drive_to_array(array, channel, target)) {
      reclaimed_.erase(channel * 16 + target);
      added_.insert(channel * 16 + target);
    } else {
      box(ICON_INFORMATION, MSG_NOT_ADDED, -1, drive_caption(channel, target));
    }
  }
  refresh_array_page();
}

void CONFIG_WIZARD::on_end_array() {
  const int open = engine_->open_array();
  if (open >= 0 && engine_->array_table().arrays[static_cast<size_t>(open)].members == 0) {
    box(ICON_INFORMATION, MSG_EMPTY_ARRAY);
    return;
  }
  if (engine_->close_array() < 0) {
    box(ICON_INFORMATION, MSG_ARRAY_LIMIT);
    return;
  }
  open_array_shown_ = false;
  refresh_array_page();
  focus_step();
}

void CONFIG_WIZARD::on_reclaim() {
  if (!logical_tree_) return;
  const std::vector<int32_t> selected = logical_tree_->selected_ids();
  const ARRAY_TABLE& t = engine_->array_table();
  for (int32_t id : selected) {
    int row = 0;
    if (logical_tree_->decode_node_id(id, row) != ITEM_DRIVE) continue;
    const int ch = row / 16, tg = row % 16;
    bool in_closed = false;
    for (int a = 0; a < engine_->array_count() && !in_closed; ++a) {
      const ARRAY_ENTRY& e = t.arrays[static_cast<size_t>(a)];
      for (size_t m = 0; m < e.members && m < MAX_DRIVES_PER_SPAN; ++m)
        if (static_cast<int>(e.channel[m]) == ch && static_cast<int>(e.target[m]) == tg) in_closed = true;
    }
    if (in_closed) {
      box(ICON_INFORMATION, MSG_RECLAIM_WHOLE, -1, drive_caption(ch, tg));
    } else if (!engine_->release_drive(ch, tg)) {
      box(ICON_INFORMATION, MSG_NOT_RELEASED, -1, drive_caption(ch, tg));
    } else {
      reclaimed_.insert(row);
      added_.erase(row);
    }
  }
  // Arrays from the last selected to the first, so that a deletion does not renumber one still to come. The open
  // array's node, while shown, is one of them: it goes back whole like a closed one.
  const int shown_arrays = engine_->array_count() + (open_array_shown_ && engine_->open_array() >= 0 ? 1 : 0);
  std::vector<int> arrays;
  for (int32_t id : selected) {
    int a = 0;
    if (logical_tree_->decode_node_id(id, a) == ITEM_ARRAY && a < shown_arrays) arrays.push_back(a);
  }
  std::sort(arrays.rbegin(), arrays.rend());
  for (int a : arrays) {
    const std::string caption = textf(T_ARRAY_NODE, a + 1);
    if (engine_->array_has_ld(a)) {
      box(ICON_INFORMATION, MSG_CANNOT_RECLAIM, MSG_CANNOT_RECLAIM2, caption);
      continue;
    }
    if (services_.helpers().message_box_ids(caption.c_str(), ICON_QUESTION, ANSWER_CANCEL, MSG_DELETE_ARRAY) !=
        ANSWER_OK)
      continue;
    const ARRAY_ENTRY e = engine_->array_table().arrays[static_cast<size_t>(a)];
    if (engine_->delete_array(a) < 0) {
      box(ICON_INFORMATION, MSG_CANNOT_RECLAIM, MSG_CANNOT_RECLAIM2, caption);
      continue;
    }
    for (size_t m = 0; m < e.members && m < MAX_DRIVES_PER_SPAN; ++m) {
      const int row = static_cast<int>(e.channel[m] * 16 + e.target[m]);
      reclaimed_.insert(row);
      added_.erase(row);
    }
  }
  refresh_array_page();
  focus_step();
}

void CONFIG_WIZARD::refresh_array_page() {
  ARRAY_SPACE_TABLE space{};
  const bool last_has_space = array_free_table(engine_->config(), engine_->array_table(), space) != 0;
  // A released or swapped spare leaves no new spare counted but is still a change that Finish hands over.
  enable("BTN_NEXT", engine_->array_count() != engine_->existing_arrays() || engine_->new_spares() != 0 ||
                         engine_->spares_changed() || last_has_space);
  [&] {
    if (engine_->array_count() >= engine_->max_arrays()) {
      open_array_shown_ = false;
      set_status(1, text(T_PANEL_NO_ARRAY));
      enable("BTN_ENDARRAY", false);
      return;
    }
    if (open_array_shown_ && flow_state().open_array_busy) return;
    if (engine_->any_drive_available()) {
      open_array_shown_ = true;
      set_status(1, text(T_PANEL_OPEN_ARRAY));
      enable("BTN_ENDARRAY", true);
    } else {
      set_status(1, text(T_PANEL_NO_ARRAY));
      enable("BTN_ENDARRAY", false);
      open_array_shown_ = false;
    }
  }();
  sync_channel_nodes();
  fill_logical_tree();
}

}  // namespace kest::console
