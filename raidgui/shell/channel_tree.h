// CHANNEL_TREE: the devices of one channel of the current adapter, under a root that names the channel (language
// text 496 with the channel's number from 1). The main window has one per channel pane and fills it from the
// channel's drive icons (a node per shown device, its id the target); the wizard builds its own. Double click: the
// root asks for the channel's properties (20535), a device for its properties (21080). Right click on a device: its
// popup (12108). Ready disks alone may be dragged; nothing is dropped here. GUI thread only.
#pragma once

#include "raidgui/shell/drive_tree.h"

namespace kest::console {

inline constexpr UINT TEXT_CHANNEL_ROOT = 496;  // "Channel %d"
inline constexpr uint16_t CHANNEL_ROOT_FLAGS = NODE_CHANNEL_ROOT;

class CHANNEL_TREE : public DRIVE_TREE {
 public:
  // The root (id 199) is built and placed; no windows yet.
  CHANNEL_TREE(MAIN_WINDOW_SERVICES& owner, int channel, const RECT& region, UIW_WINDOW* host = nullptr);

  int open_node(int32_t id) override;
  // 1 when something is selected and every selected device is a ready disk of the channel's drive icons.
  int can_start_drag() override;
  int accept_drop(TREE_LIST_BOX* source, int32_t target_id) override;
  int is_selectable(int32_t id) override;
  int on_right_click(int32_t id) override;
  int on_drop(TREE_LIST_BOX* source) override;
};

}  // namespace kest::console
