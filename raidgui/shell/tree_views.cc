/*
 * Builds and refreshes the main window's trees and picture buttons from an ADAPTER_MODEL, whose
 * slots own the trees; the one member of DRIVE_VIEWS used here is the picture kind each channel
 * button was last given. create_views fills the slots, and the refreshing methods find a tree
 * again through channel_tree or logical_tree and pass over one that is null. A channel node's id
 * is the device's position in the channel's icon list, so rebuild_channel_trees and
 * refresh_channel_texts must count alike. A refresh adds no channel nodes: a device whose node
 * text cannot be read waits for the next rebuild.
 */
#include "raidgui/shell/tree_views.h"

#include <cstdio>
#include <string>

#include "platform/kit/button.h"
#include "platform/kit/native.h"
#include "raidgui/shell/user_functions.h"

namespace kest::console {
namespace {

// The channel buttons' pictures: "chnlN", "chnlN_d", "chnlN_f" with the channel's number from 1.
constexpr const char* kChannelPictures[] = {"chnl%d", "chnl%d_d", "chnl%d_f"};

// The format must hold exactly one conversion that takes an int, %d or %c. snprintf cuts a longer
// result to 31 characters, so nothing is written past the buffer.
std::string printed(const char* format, int value) {
  char out[32];
  std::snprintf(out, sizeof out, format, value);
  return out;
}

// A device shown in a channel pane: neither "no device" nor the adapter's own id.
bool shown_device(const DRIVE_ICON& icon) {
  return icon.device_type != DEV_NONE && icon.device_type != DEV_ADAPTER;
}

// An icon without an entry has no state to read, so DEV_UNFILLED stands in. refresh_channel_texts
// compares a node's picture with this same result to see whether it is stale.
int icon_picture(const DRIVE_ICON& icon) {
  return device_picture(icon.device_type, icon.entry ? icon.entry->state : DEV_UNFILLED);
}

void invalidate(HWND window) {
  if (window) InvalidateRect(window, nullptr, TRUE);
}

// A stored picture of the screen file on a picture button, drawn again.
void show_stored_picture(UI_WINDOW_OBJECT* object, const std::string& name) {
  // The picture is loaded into a local first, so when there is no button, no loader or no such
  // picture, the old picture and name stay together.
  auto* button = dynamic_cast<UIW_BUTTON*>(object);
  UI_PICTURE picture;
  if (!button || !kitPictureLoader || !kitPictureLoader(name.c_str(), false, picture)) return;
  button->picture = picture;
  button->bitmap_name = name;
  button->redisplay();
}

}  // namespace

CHANNEL_TREE* DRIVE_VIEWS::channel_tree(const ADAPTER_MODEL& model, int channel) {
  // Checked before the cast to size_t, which would turn -1 into a huge index.
  if (channel < 0 || channel >= MAX_CHANNELS) return nullptr;
  return dynamic_cast<CHANNEL_TREE*>(model.channel_panes[static_cast<size_t>(channel)].get());
}

LOGICAL_TREE* DRIVE_VIEWS::logical_tree(const ADAPTER_MODEL& model) {
  return dynamic_cast<LOGICAL_TREE*>(model.logical_tree.get());
}

std::string DRIVE_VIEWS::drive_node_text(const ADAPTER_MODEL& model, int channel, int target) {
  std::string text;
  if (const CHANNEL_TREE* tree = channel_tree(model, channel)) tree->get_node_text(target, text);
  return text;
}

void DRIVE_VIEWS::set_drive_node_text(ADAPTER_MODEL& model, int channel, int target, const std::string& text) {
  if (CHANNEL_TREE* tree = channel_tree(model, channel)) tree->set_node_text(target, text.c_str());
}

void DRIVE_VIEWS::set_drive_node_state(ADAPTER_MODEL& model, int channel, int target, int state) {
  // The picture table of the device's own type: a tape keeps its tape picture through its jobs' states.
  const DRIVE_ICON* icon = model.drive_icon(channel, target);
  // Without an icon at this address the disk table supplies the picture.
  const int type = icon ? icon->device_type : DEV_DISK;
  if (CHANNEL_TREE* tree = channel_tree(model, channel)) tree->set_node_bitmap(target, device_picture(type, state));
}

std::string DRIVE_VIEWS::ld_node_text(const ADAPTER_MODEL& model, int ld) {
  std::string text;
  if (const LOGICAL_TREE* tree = logical_tree(model)) tree->get_item_text(ld, ITEM_LD, text);
  return text;
}

void DRIVE_VIEWS::set_ld_node_text(ADAPTER_MODEL& model, int ld, const std::string& text) {
  if (LOGICAL_TREE* tree = logical_tree(model)) tree->set_item_text(ld, ITEM_LD, text.c_str());
}

// An existing logical tree is kept, but the channel panes are dropped and made again, so pointers
// to the old CHANNEL_TREE objects must not be used after this call.
void DRIVE_VIEWS::create_views(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model) {
  if (!model.logical_tree) {
    auto tree = std::make_unique<LOGICAL_TREE>(services, model.logical_pane, MODE_MAIN_WINDOW);
    tree->create_windows();
    model.logical_tree = std::move(tree);
  }
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    auto& pane = model.channel_panes[static_cast<size_t>(c)];
    pane.reset();
    // With channels() at 2, slots 0 and 1 get a new pane and the slots from 2 up stay empty.
    if (c >= model.channels()) continue;
    auto tree = std::make_unique<CHANNEL_TREE>(services, c, model.channel_pane(c));
    tree->create_windows();
    pane = std::move(tree);
  }
}

int DRIVE_VIEWS::rebuild_channel_panes(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model) {
  // Every old pane is gone before the first new one is made. Unlike create_views, the loop below
  // does not stop at channels().
  for (auto& pane : model.channel_panes) pane.reset();
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    auto tree = std::make_unique<CHANNEL_TREE>(services, c, model.channel_pane(c));
    tree->create_windows();
    model.channel_panes[static_cast<size_t>(c)] = std::move(tree);
  }
  if (const HWND main = services.window().screen_id) {
    ShowWindow(main, SW_MAXIMIZE);
    ShowWindow(main, SW_RESTORE);
  }
  return 0;
}

void DRIVE_VIEWS::rebuild_channel_trees(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model) {
  for (int c = 0; c < model.channels(); ++c) {
    CHANNEL_TREE* tree = channel_tree(model, c);
    auto& pane = model.channel_panes[static_cast<size_t>(c)];
    // Only an empty slot is filled. A slot that holds another kind of tree gives a null tree with
    // a set pane, and the check further down skips it.
    if (!tree && !pane) {
      // The views were made before the adapter's channel count was read: the channel gets its pane now.
      auto made = std::make_unique<CHANNEL_TREE>(services, c, model.channel_pane(c));
      made->create_windows();
      // Taken before the move, which leaves made null; the tree itself stays at the same address.
      tree = made.get();
      pane = std::move(made);
    }
    if (!tree) continue;
    // Lives to the end of this loop pass, so it spans the clearing, the adding and refill_rows.
    TREE_LIST_BOX::ROWS_HELD held(*tree);
    tree->clear_nodes();
    if (const DRIVE_ICON_LIST* icons = model.icon_lists[static_cast<size_t>(c)].get()) {
      int target = 0;
      for (auto* icon = static_cast<const DRIVE_ICON*>(icons->First()); icon;
           icon = static_cast<const DRIVE_ICON*>(icon->Next()), ++target) {
        // target advances in the loop header, so a skipped device still uses up its number: with
        // the adapter's own icon at position 1, the devices at 0 and 2 get the nodes 0 and 2.
        if (!shown_device(*icon)) continue;
        tree->add_node(target, ROOT_NODE_ID, icon->caption.c_str(), icon_picture(*icon), DRIVE_LEAF_FLAGS, false);
      }
    }
    tree->refill_rows();  // painted with the next paint of the main window, when rows changed
  }
}

void DRIVE_VIEWS::refresh_channel_texts(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL& model) {
  for (int c = 0; c < model.channels(); ++c) {
    CHANNEL_TREE* tree = channel_tree(model, c);
    const DRIVE_ICON_LIST* icons = model.icon_lists[static_cast<size_t>(c)].get();
    if (!tree || !icons) continue;
    int target = 0;
    for (auto* icon = static_cast<const DRIVE_ICON*>(icons->First()); icon;
         icon = static_cast<const DRIVE_ICON*>(icon->Next()), ++target) {
      if (!shown_device(*icon)) continue;
      std::string shown;
      if (!tree->get_node_text(target, shown)) continue;
      // The picture follows the state even where the caption reads the same in both states (a disk's caption
      // names no state while it is online or failed).
      const TREE_NODE* node = tree->find_node(target);
      if (node && node->bitmap_id != icon_picture(*icon)) tree->set_node_bitmap(target, icon_picture(*icon));
      // Equal texts end the work for this device, so the picture has to be handled before this
      // test.
      if (shown == icon->caption) continue;
      const int state = icon->entry ? icon->entry->state : DEV_UNFILLED;
      // Built from the shown text and not from the caption, so what the node shows ahead of the
      // state or disk type name is kept.
      const std::string text = replace_state_text(shown, model.tables.device_state_name(state), model.tables);
      tree->set_node_text(target, text.c_str());
    }
    // One repaint request for the tree after all its nodes; a tree without a window is passed
    // over.
    invalidate(tree->tree_hwnd());
  }
}

void DRIVE_VIEWS::fill_logical_tree(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL& model) {
  LOGICAL_TREE* tree = logical_tree(model);
  if (!tree) return;
  TREE_LIST_BOX::ROWS_HELD held(*tree);
  tree->set_view_mode(MODE_BUILDING);
  // The count comes from the configuration table, so it is held to MAX_ARRAYS.
  const size_t arrays = std::min<size_t>(model.working_table.count, MAX_ARRAYS);
  for (size_t a = 0; a < arrays; ++a) tree->add_array_node(0);
  tree->add_array_node(1);
  for (int d = 0; d < model.ld_count(); ++d) {
    // Set to -1 anew for each logical drive, so no range carries over from the one before.
    int first = -1, last = -1;
    model.array_range_of_ld(d, first, last);
    tree->add_ld_node(first, last);
  }
  const int rows = model.channels() * TARGETS_PER_CHANNEL;
  for (int row = 0; row < rows; ++row) {
    const DEVICE_ENTRY& d = model.working.devices[static_cast<size_t>(row)];
    if (d.type != DEV_DISK || d.state != DEV_HOT_SPARE) continue;
    int array = -1;
    // dedication is a logical drive's number plus one, with 0 for none: 3 looks up logical drive 2
    // and takes the first array of its range. An undedicated spare is added with array -1.
    if (d.dedication != 0) {
      int last = -1;
      model.array_range_of_ld(d.dedication - 1, array, last);
    }
    tree->add_drive_node(array, row, 1);
  }
  tree->set_view_mode(MODE_MAIN_WINDOW);
}

void DRIVE_VIEWS::refresh_ld_views(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL& model) {
  for (LD_ICON& icon : model.ld_icons) {
    // The state becomes one character, so state 3 gives '0' + 3 and the name "hdbig3"; this works
    // for the states 0 to 9. Icons numbered past the last logical drive get the empty picture.
    const std::string name =
        icon.number < model.ld_count()
            ? printed(LD_PICTURE_FORMAT, '0' + model.working.lds[static_cast<size_t>(icon.number)].state)
            : std::string(LD_ICON_EMPTY_BITMAP);
    if (icon.bitmap_name != name) icon.bitmap_name = name;
  }
  if (LOGICAL_TREE* tree = logical_tree(model)) {
    tree->populate_logical_tree(model.working, model.saved_table, nullptr);
    tree->populate_physical_view(model.working, model.saved_table, nullptr);  // painted as the channel trees
  }
}

void DRIVE_VIEWS::update_channel_bitmaps(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int rebuild_channel) {
  for (int c = 0; c < model.channels(); ++c) {
    int failed = 0;
    for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
      // Each comparison adds 1 or 0. The device table runs channel by channel, so target 2 of
      // channel 1 is at TARGETS_PER_CHANNEL + 2.
      failed += model.working.devices[static_cast<size_t>(c * TARGETS_PER_CHANNEL + t)].state == DEV_FAILED;
    }
    // rebuild_channel counts from 1. For channel index 1 with rebuild_channel 2, one failed drive
    // gives the rebuild kind ("chnl2_d") and two give the failed kind ("chnl2_f"); with no failed
    // drive the picture is plain whatever is being rebuilt. The values index kChannelPictures, so
    // the two must keep the same order.
    const int kind = failed == 0                               ? CHANNEL_BITMAP_PLAIN
                     : failed == 1 && c + 1 == rebuild_channel ? CHANNEL_BITMAP_REBUILD
                                                               : CHANNEL_BITMAP_FAILED;
    // Kept per button and not per model, so a call with another adapter's model still compares
    // with what was last set.
    int& remembered = bitmap_kinds_[static_cast<size_t>(c)];
    if (kind == remembered) continue;
    // The button's name counts channels from 0 and its picture from 1: CHANNEL_0 shows "chnl1".
    UI_WINDOW_OBJECT* button = services.window().Find(printed(CHANNEL_BUTTON_FORMAT, c).c_str());
    show_stored_picture(button, printed(kChannelPictures[kind], c + 1));
    remembered = kind;
  }
}

}  // namespace kest::console
