// MAIN_WINDOW_PARTS: what the main window's frame hands to the parts of the console built on it, so that each lives in
// files of its own: the drive trees and the logical tree (made in the model's slots and rectangles, filled from the
// model), the rescan, the menu rights, the dispatcher's cases and the popup commands. The frame calls these at the
// moments its start-up, adapter loading, timer and event handling reach them; every operation has a default that does
// nothing (no views, no rescan, no cases: the event goes to the kit), so the frame runs before the parts exist.
// The console's start-up makes one object of the parts and gives it to the main window, which it outlives.
// GUI thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/kit/event.h"
#include "raidgui/shell/adapter_model.h"
#include "raidgui/shell/main_window_services.h"

namespace kest::console {

class MAIN_WINDOW_PARTS {
 public:
  virtual ~MAIN_WINDOW_PARTS();

  // ---- Start-up ----
  // The main window exists and is the window manager's, before its server and adapter are loaded: the parts fill
  // what the windows need from it (the request layer's completion functions, the operation starts).
  virtual void main_window_made(MAIN_WINDOW_SERVICES&) {}

  // ---- Views ----
  // The adapter selector was made: its logical tree and four channel panes (model.logical_tree,
  // model.channel_panes) in the model's rectangles.
  virtual void create_views(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL&) {}
  // Each channel pane below channel_count shows its channel's drive icons again.
  virtual void rebuild_channel_trees(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL&) {}
  // A configuration was read: the logical tree shows the arrays, the hot-spare folder, the logical drives and spares.
  virtual void fill_logical_tree(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL&) {}
  // The logical drives' pictures and the logical tree's two views from the working model.
  virtual void refresh_ld_views(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL&) {}
  // The channel buttons' pictures by their failed drives (rebuild_channel: channel + 1 of a drive under rebuild).
  virtual void update_channel_bitmaps(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL&, int /*rebuild_channel*/) {}

  // ---- Node texts and pictures (the long operations show their state and progress there) ----
  // The text of drive (channel, target)'s node in its channel tree (empty without tree or node), and its picture by
  // device state (the tree's state picture table; the rebuild state's is the rebuild picture).
  virtual std::string drive_node_text(MAIN_WINDOW_SERVICES&, int /*channel*/, int /*target*/) { return {}; }
  virtual void set_drive_node_text(MAIN_WINDOW_SERVICES&, int /*channel*/, int /*target*/, const std::string&) {}
  virtual void set_drive_node_state(MAIN_WINDOW_SERVICES&, int /*channel*/, int /*target*/, int /*state*/) {}
  // Logical drive n's node text in the logical tree (both views).
  virtual std::string ld_node_text(MAIN_WINDOW_SERVICES&, int /*ld*/) { return {}; }
  virtual void set_ld_node_text(MAIN_WINDOW_SERVICES&, int /*ld*/, const std::string&) {}

  // ---- Model ----
  virtual void rescan_adapter(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL&, int /*type*/) {}

  // ---- Menus ----
  // The full-access menu items and tool buttons enabled or greyed.
  virtual void enable_full_access_items(MAIN_WINDOW_SERVICES&, bool /*enable*/) {}
  // The menu items that depend on the adapter's kind and model.
  virtual void set_adapter_menu_items(MAIN_WINDOW_SERVICES&) {}
  // A popup menu's choice (WM_COMMAND's wParam) becomes a console event.
  virtual void post_popup_command(MAIN_WINDOW_SERVICES&, WPARAM /*command*/) {}
  // The right-click menu of a drive row (an enclosure processor's menu for a processor), shown at the pointer.
  virtual void show_drive_popup(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL&, int /*row*/, int /*device_type*/) {}
  // The right-click menu of a logical drive (menu kind 2, or 3 for a last drive not yet written), at the pointer.
  virtual void show_ld_popup(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL&, int /*kind*/, int /*ld*/) {}

  // ---- Dialogs of the layers above the shell (MAIN_WINDOW_SERVICES' hooks of the same names) ----
  virtual void show_enclosure_properties(MAIN_WINDOW_SERVICES&, int /*channel*/, int /*target*/) {}
  virtual void show_array_properties(MAIN_WINDOW_SERVICES&, int /*array*/) {}
  virtual void show_advance_logical(MAIN_WINDOW_SERVICES&, int /*ld*/) {}
  virtual int show_raidtype_input(MAIN_WINDOW_SERVICES&, int /*channel*/, int /*target*/, int /*ld*/, int /*mode*/,
                                  int /*count*/) {
    return -1;
  }

  // ---- The main window's own windows and devices ----
  // The speaker's sound file played to its end (the speaker command turning the sound on).
  virtual void play_sound(MAIN_WINDOW_SERVICES&, const char* /*file*/) {}
  // A server switch, in four steps around what the configuration commands do themselves (closing the other windows,
  // emptying the reconstruction list, the status bar and the span format; the rebuilds found; the status texts; the
  // prompt help and the full-access items), in this order:
  // begin: the timer stopped, the request pump put into the kit's event queue;
  // replace_server_selector: the old server selector deleted, a new one made and added, its trees made with their
  // windows, the main window minimised and restored;
  // load_server: the named server's adapters loaded from its first adapter on, with its firmware kind (the adapter
  // model made again);
  // end: the reconstructions' status queried, the pump taken out of the queue, the timer restarted, the window items
  // greyed, the main window maximised and restored.
  // The running console's parts hand them to the main window; the defaults do nothing.
  virtual void begin_server_switch(MAIN_WINDOW_SERVICES&) {}
  virtual void replace_server_selector(MAIN_WINDOW_SERVICES&) {}
  virtual void load_server(MAIN_WINDOW_SERVICES&, const std::string& /*name*/) {}
  virtual void end_server_switch(MAIN_WINDOW_SERVICES&) {}

  // ---- Events ----
  // A console event for the main window: the case's answer, or nothing when no case takes the code (it then goes to
  // the kit's window handling).
  virtual std::optional<EVENT_TYPE> dispatch(MAIN_WINDOW_SERVICES&, const UI_EVENT&) { return std::nullopt; }
};

}  // namespace kest::console
