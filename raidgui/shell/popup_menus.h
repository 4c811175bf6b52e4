// The right-click menus of the main window: channels, logical drives, drives and enclosures. A menu is data first
// (POPUP_MENU: items with menu flags, a console event and a language text number), built by rules from what the model
// and the adapter say about the object (the *_FACTS records, gathered by gather_*_facts), and only then made a native
// popup menu and shown at the pointer (show_popup). The choice comes back later to the main window as WM_COMMAND and
// becomes a console event through post_popup_command, so a popup choice runs the same code as the menu item.
//
// Every menu starts with a disabled title (text 505 channel + 1, 506 logical drive + 1, or 536 channel + 1 and target)
// and a separator. The main window keeps one popup menu at a time (MAIN_WINDOW_SERVICES::popup_menu; its sub-menu
// goes with it) and the right-clicked object (right_clicked: a drive row, a logical drive or a channel; -1 once the
// choice was posted). GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit/native_types.h"
#include "raidgui/shell/drive_icon.h"
#include "raidgui/shell/language_library.h"
#include "raidgui/shell/main_window_services.h"

namespace kest::console {

// Menu flags of an item (the native menu's MF_* values).
inline constexpr uint16_t POPUP_ENABLED = 0x0000;
inline constexpr uint16_t POPUP_GRAYED = 0x0001;
inline constexpr uint16_t POPUP_DISABLED = 0x0002;  // the title: not chosen, drawn as it is
inline constexpr uint16_t POPUP_SUB_MENU = 0x0010;
inline constexpr uint16_t POPUP_SEPARATOR = 0x0800;
// An item's text holds at most this many characters.
inline constexpr size_t POPUP_TEXT_MAX = 32;

struct POPUP_ITEM {
  uint16_t flags = POPUP_ENABLED;
  int command = 0;                   // the console event; 0 for the title, a separator and an item with a sub-menu
  int text = 0;                      // language text number; 0 for a separator
  std::vector<int> text_args;        // the title's numbers, for a text used as a format
  std::vector<POPUP_ITEM> sub_menu;  // the items of a POPUP_SUB_MENU item

  bool grayed() const { return (flags & POPUP_GRAYED) != 0; }
  void gray() { flags |= POPUP_GRAYED; }
};

struct POPUP_MENU {
  std::vector<POPUP_ITEM> items;  // the title and its separator first

  // The item (or sub-menu item) with that command, or null.
  POPUP_ITEM* find(int command);
  const POPUP_ITEM* find(int command) const;
};

// The language texts of the menus.
inline constexpr int TEXT_CHANNEL_POPUP_TITLE = 505;  // %d: channel + 1
inline constexpr int TEXT_LD_POPUP_TITLE = 506;       // %d: logical drive + 1
inline constexpr int TEXT_DRIVE_POPUP_TITLE = 536;    // %d %d: channel + 1, target

// ---- What the rules look at ----

// A logical drive: the access mode, the menu mode (LD_POPUP_LAST_CHANGED for the last logical drive while the two
// images hold different counts, else LD_POPUP_NORMAL), the running operations and what the model says of it.
inline constexpr int LD_POPUP_NORMAL = 2, LD_POPUP_LAST_CHANGED = 3;
struct LD_POPUP_FACTS {
  int access_mode = 0;
  int mode = LD_POPUP_NORMAL;
  int ld = 0;
  int restricted = 0;
  int working_count = 0;  // logical drives of the working image
  int as_read_count = 0;
  int init_running = 0;  // the icon's initialisation flag is INIT_RUNNING
  int check_running = 0;
  int reconstruction_running = 0;
  int abort_asked = 0;
  int bginit = 0;  // while a check runs: 1 the adapter reports a background initialisation of it (ld_bit_status)
  int degraded_with_rebuild = 0;  // degraded, with a member in rebuild
  int state = 0;                  // working LD_RECORD state
  int spanned = 0;
  int drives_per_span = 0;
  int max_drives_per_array = 0;
  int operation_anywhere = 0;   // operation_running(OPERATION_ANY)
  int ready_disk_selected = 0;  // a ready disk is selected in the channel trees
};

// A drive: its working entry's type and state, the icon's running flags, its logical drive (working image, and the
// as-read image's) with that logical drive's level, state and spans, and its size asked afresh.
struct DRIVE_POPUP_FACTS {
  int access_mode = 0;
  int channel = 0, target = 0;
  int type = 0, state = 0;
  int rebuild_flag = 0, format_flag = 0, diag_flag = 0, tape_flag = 0;
  int ld = -1;          // find_ld_of_drive
  int ld_as_read = -1;  // find_ld_of_drive_as_read
  int in_offline_ld = 0;
  int ld_busy = 0;  // an initialisation, check or reconstruction runs on its logical drive
  int use_count = 0;
  int ld_raid_level = 0, ld_state = 0, ld_spanned = 0;
  int restricted = 0;
  int size_known = 0;  // the query answered
  uint32_t size_mb = 0;
  uint32_t required_mb = 0;  // drive_required_capacity
};

// An enclosure processor: its kind (get_enclosure_kind; -1 when it could not be told).
inline constexpr int ENCLOSURE_KIND_SAFTE_LIMITED = 1, ENCLOSURE_KIND_DISK_CONFIG = 4;
struct ENCLOSURE_POPUP_FACTS {
  int channel = 0, target = 0;
  int kind = -1;
};

// ---- The menus ----
POPUP_MENU build_channel_popup(int channel);
POPUP_MENU build_ld_popup(const LD_POPUP_FACTS& facts);
POPUP_MENU build_drive_popup(const DRIVE_POPUP_FACTS& facts);
POPUP_MENU build_enclosure_popup(const ENCLOSURE_POPUP_FACTS& facts);

// ---- The facts from the console ----
// A logical drive of the current adapter (its LD_ICON and working record); asks ld_bit_status while a check runs.
LD_POPUP_FACTS gather_ld_facts(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int mode, const LD_ICON& icon);
// A drive; asks the adapter for the drive's size (query_device_standalone), which may run nested events.
DRIVE_POPUP_FACTS gather_drive_facts(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, const DRIVE_ICON& icon);
ENCLOSURE_POPUP_FACTS gather_enclosure_facts(MAIN_WINDOW_SERVICES& services, const DRIVE_ICON& icon);

// ---- Showing and choosing ----
// An item's text: its language text (at most POPUP_TEXT_MAX characters), the title's formatted with its numbers.
std::string popup_item_text(const LanguageLibrary& language, const POPUP_ITEM& item);
// A native popup menu of the model (its sub-menu belongs to it).
HMENU make_native_popup(const POPUP_MENU& menu, const LanguageLibrary& language);
// Replaces the main window's popup menu with this one and shows it at a screen point (right-button tracking, owned
// by the main window). The choice arrives afterwards as WM_COMMAND.
void show_popup(MAIN_WINDOW_SERVICES& services, const POPUP_MENU& menu, int x, int y);
// A popup choice (WM_COMMAND's wParam) appended to the kit's queue as a console event made from the right-clicked
// object: the object's commands {id, object, 0}, the drive commands {id, channel, target}, the hot spare {id, row,
// the chosen array (-1: none)}, addressed to the main window (the window manager hands it there even when another
// window came in front meanwhile); the object becomes -1. An id of no class posts nothing and keeps the object.
void post_popup_command(MAIN_WINDOW_SERVICES& services, WPARAM command);

}  // namespace kest::console
