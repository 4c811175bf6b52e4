/*
 * Shows one channel as a tree and turns clicks into events for the owner. Node ids carry the
 * meaning: the root has its own id and every other id is a target, so an id can be posted or
 * looked up as a drive directly. Drags are checked against the model's current icons, and drops
 * are refused.
 */
#include "raidgui/shell/channel_tree.h"

namespace kest::console {
namespace {

constexpr TREE_STYLE kChannelStyle{0, 0, 3, 0};

}  // namespace

CHANNEL_TREE::CHANNEL_TREE(MAIN_WINDOW_SERVICES& owner, int channel, const RECT& region, UIW_WINDOW* host)
    : DRIVE_TREE(kChannelStyle, owner, channel, region, host) {
  // Channels count from 0 inside the program and from 1 on screen, so channel 0 is shown as 1.
  const std::string text = owner.helpers().language().format(TEXT_CHANNEL_ROOT, channel + 1);
  append_display_node(
      new TREE_NODE(nullptr, text.c_str(), {ROOT_NODE_ID, 0, PICTURE_CHANNEL, nullptr, CHANNEL_ROOT_FLAGS}));
}

int CHANNEL_TREE::open_node(int32_t id) {
  if (id == ROOT_NODE_ID) {
    post(EV_TREE_CHANNEL_PROPERTIES, channel_, 0, this);
  } else {
    post(EV_TREE_DRIVE_PROPERTIES, channel_, id, this);
  }
  redraw_node(id);
  return 1;
}

int CHANNEL_TREE::can_start_drag() {
  const std::vector<int32_t> ids = selected_nodes();
  if (ids.empty()) return 0;
  const ADAPTER_MODEL* model = owner_.adapter_model();
  if (!model) return 0;
  // One unsuitable node refuses the whole drag. Icons are fetched anew each time because a rescan
  // replaces them; a selected root has no icon and so refuses too.
  for (int32_t id : ids) {
    const DRIVE_ICON* icon = model->drive_icon(channel_, id);
    if (!icon || !icon->entry || icon->device_type != DEV_DISK || icon->entry->state != DEV_READY) return 0;
  }
  return 1;
}

int CHANNEL_TREE::accept_drop(TREE_LIST_BOX*, int32_t) {
  return 0;
}

int CHANNEL_TREE::is_selectable(int32_t) {
  return 1;
}

int CHANNEL_TREE::on_right_click(int32_t id) {
  // The root has no popup, yet the click is still answered with 1.
  if (id != ROOT_NODE_ID) post(EV_TREE_DRIVE_POPUP, channel_, id, this);
  return 1;
}

int CHANNEL_TREE::on_drop(TREE_LIST_BOX*) {
  return 0;
}

}  // namespace kest::console
