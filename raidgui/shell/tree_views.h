// DRIVE_VIEWS: the main window's views of the current adapter and the rescan that keeps them true. The main window's
// parts object (MAIN_WINDOW_PARTS) holds one and hands it its view and rescan hooks:
//  - create_views: the logical tree (when the model has none) and a channel pane per channel of the adapter, in the
//    model's rectangles, with their windows when the main window has its own;
//  - rebuild_channel_trees: each pane shows its channel's drive icons again (a node per device that is neither none
//    nor the adapter itself: id the target, the icon's caption, the device's picture); a channel of the adapter
//    without a pane (its count was read after the views were made) gets one first;
//  - refresh_channel_texts: each shown device's node takes the picture of its icon's present state, and, when its
//    text is not the icon's caption, the state's name in place of the one it shows;
//  - fill_logical_tree: the logical tree node by node after a configuration was read (arrays, folder, logical
//    drives with their array ranges, hot spares);
//  - refresh_ld_views: the logical drives' pictures, and both views of the logical tree from the working image;
//  - update_channel_bitmaps: each channel button's picture by its failed drives;
//  - rebuild_channel_panes: the four channel panes made anew;
//  - rescan_adapter (rescan.cc): the configuration read again and the model and views rebuilt; a rescan asked for
//    while one runs is done once afterwards, as a full one.
// GUI thread only.
#pragma once

#include <array>

#include "raidgui/shell/channel_tree.h"
#include "raidgui/shell/logical_tree.h"
#include "raidgui/shell/main_window_services.h"

namespace kest::console {

// The channel buttons' picture kinds: no failed drive, one failed drive on the channel under rebuild, else.
inline constexpr int CHANNEL_BITMAP_PLAIN = 0, CHANNEL_BITMAP_REBUILD = 1, CHANNEL_BITMAP_FAILED = 2;
inline constexpr const char* CHANNEL_BUTTON_FORMAT = "CHANNEL_%d";  // channel index from 0
inline constexpr const char* LD_PICTURE_FORMAT = "hdbig%c";         // '0' + the logical drive's state

class DRIVE_VIEWS {
 public:
  void create_views(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model);
  void rebuild_channel_trees(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model);
  void refresh_channel_texts(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model);
  void fill_logical_tree(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model);
  void refresh_ld_views(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model);
  // rebuild_channel: channel + 1 of a drive under rebuild, or 0.
  void update_channel_bitmaps(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int rebuild_channel);

  // All four channel panes made anew (empty, with their windows) in the model's channel area, and the main window
  // maximised and restored so that they are laid out and drawn. Answers 0.
  int rebuild_channel_panes(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model);

  // RESCAN_FULL, RESCAN_KEEP_SIZES or RESCAN_NOTIFIED (as full).
  void rescan_adapter(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int type);
  bool rescan_running() const { return rescan_running_; }
  bool rescan_pending() const { return rescan_pending_; }
  // How many rescans ran to their end (a deferred one counts when it has run).
  int rescans_done() const { return rescans_done_; }

  // The node-text hooks of MAIN_WINDOW_PARTS on the model's trees: drive (channel, target)'s node in its channel
  // tree (its text, empty without tree or node; its picture by device state, from its own device type's table), logical
  // drive n's node in the logical tree (read from the logical view, written in both).
  static std::string drive_node_text(const ADAPTER_MODEL& model, int channel, int target);
  static void set_drive_node_text(ADAPTER_MODEL& model, int channel, int target, const std::string& text);
  static void set_drive_node_state(ADAPTER_MODEL& model, int channel, int target, int state);
  static std::string ld_node_text(const ADAPTER_MODEL& model, int ld);
  static void set_ld_node_text(ADAPTER_MODEL& model, int ld, const std::string& text);

  // The model's trees as what they are (null when the slot is empty or holds another tree).
  static CHANNEL_TREE* channel_tree(const ADAPTER_MODEL& model, int channel);
  static LOGICAL_TREE* logical_tree(const ADAPTER_MODEL& model);
  int channel_bitmap_kind(int channel) const { return bitmap_kinds_[static_cast<size_t>(channel)]; }

 private:
  void run_rescan(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int type);

  std::array<int, MAX_CHANNELS> bitmap_kinds_{};  // the screen's buttons show the plain pictures
  bool rescan_running_ = false;
  bool rescan_pending_ = false;
  int rescans_done_ = 0;
};

}  // namespace kest::console
