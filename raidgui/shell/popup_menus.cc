/*
 * Turns a right click into a popup menu and the chosen entry into a console event. Facts about the
 * clicked logical drive, drive or enclosure processor are first copied from the icon, the model
 * and the adapter; a builder then makes a plain item list from those facts alone, and show_popup
 * converts the list to a native menu. A channel's popup needs no facts beyond its number. The
 * choice comes back later to post_popup_command, which takes the object from the main window's
 * right_clicked field, so that field must hold the clicked object until the event is queued.
 */
#include "raidgui/shell/popup_menus.h"

#include <algorithm>
#include <initializer_list>

#include "platform/kit/native.h"
#include "raidgui/adapter/config_image.h"
#include "raidgui/shell/command_helpers.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/main_views.h"

namespace kest::console {

// The item flags go to AppendMenuA unchanged, so each constant must equal its Windows counterpart;
// a differing value would stop the build here instead of producing wrong menus.
static_assert(POPUP_GRAYED == MF_GRAYED && POPUP_DISABLED == MF_DISABLED && POPUP_SUB_MENU == MF_POPUP &&
              POPUP_SEPARATOR == MF_SEPARATOR && POPUP_ENABLED == MF_STRING);

namespace {

// The menus' texts.
constexpr int TEXT_CHANNEL_OFF = 499, TEXT_CHANNEL_ON = 500, TEXT_CHANNEL_MODE_2 = 501, TEXT_CHANNEL_MODE_3 = 502,
              TEXT_CHANNEL_MODE_0 = 503, TEXT_CHANNEL_INFO = 504;
constexpr int TEXT_LD_PROPERTIES_VIEW = 507, TEXT_WRITE_CONFIG = 508, TEXT_DELETE_LAST_LD = 509, TEXT_INITIALISE = 510,
              TEXT_CHECK = 511, TEXT_POLICIES = 528, TEXT_RECONSTRUCTION = 529, TEXT_PROPERTIES = 531,
              TEXT_RAID_CHANGE = 532, TEXT_ADD_DRIVES = 533, TEXT_ABORT_INIT = 534, TEXT_ABORT_CHECK = 535,
              TEXT_ABORT_BGINIT = 824;
constexpr int TEXT_DRIVE_PROPERTIES_VIEW = 530, TEXT_REBUILD_PROGRESS = 537, TEXT_REBUILD = 538,
              TEXT_ABORT_REBUILD = 539, TEXT_FORMAT = 540, TEXT_DRIVE_STATE = 541, TEXT_DIAGNOSTIC = 542,
              TEXT_DRIVE_543 = 543, TEXT_DRIVE_RAID_CHANGE = 544, TEXT_ONLINE = 546, TEXT_HOT_SPARE = 547,
              TEXT_OFFLINE = 549, TEXT_COMMAND_A = 551, TEXT_COMMAND_B = 552, TEXT_TAPE_REWIND = 553,
              TEXT_TAPE_LOAD = 554, TEXT_TAPE_ERASE = 555;
constexpr int TEXT_ENCLOSURE_SUB_MENU = 556, TEXT_DRIVE_STORED_CONFIG = 559;

// The object the popup was shown for: logical drives and channels are posted as they are, drives by channel and
// target, the hot spare by row with the chosen array.
constexpr EVENT_TYPE kObjectClass[] = {
    EV_LD_INITIALISE,  EV_LD_CHECK,       EV_LD_PROPERTIES,           EV_LD_POLICIES,  EV_LD_RAID_CHANGE,
    EV_LD_ADD_DRIVES,  EV_LD_ABORT_INIT,  EV_LD_ABORT_CHECK,          EV_DEFECT_LIST,  EV_DEFECT_RESET,
    EV_WRITE_CONFIG,   EV_DELETE_LAST_LD, EV_LD_SELECTION_PROPERTIES, EV_CHANNEL_OFF,  EV_CHANNEL_ON,
    EV_CHANNEL_MODE_2, EV_CHANNEL_MODE_3, EV_CHANNEL_MODE_0,          EV_CHANNEL_INFO, EV_POPUP_31006,
};
// right_clicked holds a drive's row for these events, and post_popup_command splits it into
// channel and target. EV_DRIVE_HOT_SPARE is in neither table because it needs an array as well and
// has its own branch there.
constexpr EVENT_TYPE kDriveClass[] = {
    EV_DRIVE_RAID_CHANGE,   EV_DRIVE_REBUILD,        EV_DRIVE_REBUILD_PROGRESS,
    EV_DRIVE_ABORT_REBUILD, EV_DRIVE_FORMAT,         EV_DRIVE_21040,
    EV_DRIVE_ONLINE,        EV_DRIVE_OFFLINE,        EV_DRIVE_COMMAND_A,
    EV_DRIVE_COMMAND_B,     EV_TAPE_REWIND,          EV_TAPE_LOAD,
    EV_TAPE_ERASE,          EV_GUARDED_21049,        EV_DRIVE_DIAGNOSTIC,
    EV_DRIVE_NO_EFFECT,     EV_DRIVE_PROPERTIES,     EV_ENCLOSURE_STATUS,
    EV_ENCLOSURE_NO_EFFECT, EV_ENCLOSURE_PROPERTIES, EV_ENCLOSURE_ON,
    EV_ENCLOSURE_OFF,       EV_DRIVE_STORED_CONFIG,
};

// The text stays a number here; popup_item_text looks it up in the language library when the
// native menu is made.
POPUP_ITEM item(int text, int command, uint16_t flags = POPUP_ENABLED) {
  POPUP_ITEM i;
  i.flags = flags;
  i.command = command;
  i.text = text;
  return i;
}

POPUP_ITEM separator() {
  POPUP_ITEM i;
  i.flags = POPUP_SEPARATOR;
  return i;
}

// The item gets no command of its own, so it is reached by position with gray() and not through
// POPUP_MENU::find. Extra flags such as POPUP_GRAYED are added to the sub-menu flag and do not
// replace it.
POPUP_ITEM sub_menu(int text, std::vector<POPUP_ITEM> items, uint16_t flags = POPUP_ENABLED) {
  POPUP_ITEM i;
  i.flags = static_cast<uint16_t>(POPUP_SUB_MENU | flags);
  i.text = text;
  i.sub_menu = std::move(items);
  return i;
}

// A menu with its title and the separator below it.
POPUP_MENU titled(int text, std::vector<int> args) {
  // The title is disabled but not greyed, so Windows draws it in normal colour while it cannot be
  // chosen. Title and separator take positions 0 and 1, which kFirstItem relies on.
  POPUP_MENU menu;
  POPUP_ITEM title = item(text, 0, POPUP_DISABLED);
  title.text_args = std::move(args);
  menu.items.push_back(std::move(title));
  menu.items.push_back(separator());
  return menu;
}

// N is deduced from the table, so an event added to kObjectClass or kDriveClass is found without
// any other change here.
template <size_t N>
bool listed(const EVENT_TYPE (&codes)[N], EVENT_TYPE code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// The ten items of the full-access menus follow the title and its separator.
constexpr size_t kFirstItem = 2;

// Positions are the numbers written beside the items in the builders, separators included: 7 means
// menu.items[9]. There is no range check, so this is only for the ten-item menus, and only while
// their order is intact.
void gray(POPUP_MENU& menu, std::initializer_list<size_t> items) {
  for (size_t i : items) menu.items[kFirstItem + i].gray();
}

// Looks the commands up by their event, also inside sub-menus, and passes over one the menu does
// not contain. That makes it independent of positions.
void gray_commands(POPUP_MENU& menu, std::initializer_list<int> commands) {
  for (int c : commands)
    if (POPUP_ITEM* i = menu.find(c)) i->gray();
}

// Calls itself for sub-menus. A sub-menu is filled first and then attached; with MF_POPUP the
// third argument of AppendMenuA is the sub-menu's handle instead of a command, and the parent menu
// owns it from then on. Windows copies the text, so the local string may end with the call.
void append_native(HMENU native, const POPUP_ITEM& i, const LanguageLibrary& language) {
  if (i.flags & POPUP_SEPARATOR) {
    AppendMenuA(native, MF_SEPARATOR, 0, nullptr);
    return;
  }
  const std::string text = popup_item_text(language, i);
  if (i.flags & POPUP_SUB_MENU) {
    HMENU sub = CreatePopupMenu();
    for (const POPUP_ITEM& s : i.sub_menu) append_native(sub, s, language);
    AppendMenuA(native, i.flags, reinterpret_cast<uintptr_t>(sub), text.c_str());
    return;
  }
  AppendMenuA(native, i.flags, static_cast<uintptr_t>(i.command), text.c_str());
}

}  // namespace

// Searches the items and one level of sub-menus and returns the first match, or null. Command 0
// finds nothing because titles carry it. The pointer aims into the item vectors and is lost when
// items are added or erased.
POPUP_ITEM* POPUP_MENU::find(int command) {
  for (POPUP_ITEM& i : items) {
    if (i.command == command && command != 0) return &i;
    for (POPUP_ITEM& s : i.sub_menu)
      if (s.command == command && command != 0) return &s;
  }
  return nullptr;
}

// Casting const away is harmless here: the search changes nothing, and the result is handed out as
// const again.
const POPUP_ITEM* POPUP_MENU::find(int command) const {
  return const_cast<POPUP_MENU*>(this)->find(command);
}

// Channels count from 0 and are shown from 1, so channel 0 gets the title number 1.
POPUP_MENU build_channel_popup(int channel) {
  POPUP_MENU menu = titled(TEXT_CHANNEL_POPUP_TITLE, {channel + 1});
  menu.items.push_back(item(TEXT_CHANNEL_OFF, EV_CHANNEL_OFF));
  menu.items.push_back(item(TEXT_CHANNEL_ON, EV_CHANNEL_ON));
  menu.items.push_back(item(TEXT_CHANNEL_MODE_2, EV_CHANNEL_MODE_2, POPUP_GRAYED));
  menu.items.push_back(item(TEXT_CHANNEL_MODE_3, EV_CHANNEL_MODE_3, POPUP_GRAYED));
  menu.items.push_back(item(TEXT_CHANNEL_MODE_0, EV_CHANNEL_MODE_0, POPUP_GRAYED));
  menu.items.push_back(separator());
  menu.items.push_back(item(TEXT_CHANNEL_INFO, EV_CHANNEL_INFO));
  return menu;
}

// The two limited access modes return early with short menus that leave out what does not apply.
// Full access gets ten items at fixed positions, and the lettered rules then grey or replace them.
// As an example of rule b in normal mode: with 3 logical drives in the working image, number 2 can
// be deleted (3 equals 2 + 1) while number 1 is greyed.
POPUP_MENU build_ld_popup(const LD_POPUP_FACTS& f) {
  POPUP_MENU menu = titled(TEXT_LD_POPUP_TITLE, {f.ld + 1});
  const bool init = f.init_running != 0;
  if (f.access_mode == ACCESS_VIEW_ONLY) {
    menu.items.push_back(item(TEXT_LD_PROPERTIES_VIEW, EV_LD_PROPERTIES));
    return menu;
  }
  if (f.access_mode == ACCESS_FULL_CHOSEN) {
    if (!f.check_running) {
      if (!f.degraded_with_rebuild) menu.items.push_back(item(TEXT_CHECK, EV_LD_CHECK));
    } else {
      menu.items.push_back(item(f.bginit == 1 ? TEXT_ABORT_BGINIT : TEXT_ABORT_CHECK, EV_LD_ABORT_CHECK));
    }
    // Policies are left out, not greyed, while an initialisation, check or reconstruction runs or
    // a degraded logical drive is being rebuilt.
    if (!init && !f.check_running && !f.reconstruction_running && !f.degraded_with_rebuild)
      menu.items.push_back(item(TEXT_POLICIES, EV_LD_POLICIES));
    menu.items.push_back(item(TEXT_LD_PROPERTIES_VIEW, EV_LD_PROPERTIES));
    return menu;
  }

  // The trailing numbers are the positions gray() takes. Inserting or removing an item here shifts
  // the later ones, so the rules below would have to be renumbered with it.
  menu.items.push_back(item(TEXT_WRITE_CONFIG, EV_WRITE_CONFIG));      // 0
  menu.items.push_back(item(TEXT_DELETE_LAST_LD, EV_DELETE_LAST_LD));  // 1
  menu.items.push_back(item(TEXT_INITIALISE, EV_LD_INITIALISE));       // 2
  menu.items.push_back(item(TEXT_CHECK, EV_LD_CHECK));                 // 3
  menu.items.push_back(separator());                                   // 4
  menu.items.push_back(item(TEXT_POLICIES, EV_LD_POLICIES));           // 5
  menu.items.push_back(separator());                                   // 6
  menu.items.push_back(sub_menu(
      TEXT_RECONSTRUCTION, {item(TEXT_RAID_CHANGE, EV_LD_RAID_CHANGE), item(TEXT_ADD_DRIVES, EV_LD_ADD_DRIVES)}));  // 7
  menu.items.push_back(separator());                                                                                // 8
  menu.items.push_back(item(TEXT_PROPERTIES, EV_LD_PROPERTIES));                                                    // 9
  // This reference stays valid because nothing is added to menu.items after this point; the rules
  // only change or assign existing elements.
  POPUP_ITEM& reconstruction = menu.items[kFirstItem + 7];

  // a. A restricted adapter changes no RAID level: the item stays, greyed, without its sub-menu.
  if (f.restricted) {
    // Plain assignment also drops the sub-menu flag, so append_native adds an ordinary greyed
    // entry. With the children gone, rule h finds no EV_LD_ADD_DRIVES and does nothing.
    reconstruction.flags = POPUP_GRAYED;
    reconstruction.sub_menu.clear();
  }
  // b. Only the last logical drive can be deleted; the configuration is written from the wizard or the menu.
  if (f.mode == LD_POPUP_NORMAL && f.working_count != f.ld + 1) gray(menu, {1});
  if (f.mode == LD_POPUP_NORMAL || f.mode == LD_POPUP_LAST_CHANGED) gray(menu, {0});
  bool blocked = false;  // rules c, d, e or g applied
  // c. An initialisation runs: item 2 aborts it.
  if (init) {
    // The item is replaced as a whole, so text and command change together. Once an abort has been
    // asked for, the entry is shown greyed and cannot be chosen a second time.
    menu.items[kFirstItem + 2] = item(TEXT_ABORT_INIT, EV_LD_ABORT_INIT, f.abort_asked ? POPUP_GRAYED : POPUP_ENABLED);
    gray(menu, {3, 7});
    blocked = true;
  }
  // d. A check (or background initialisation) runs: item 3 aborts it.
  if (f.check_running) {
    menu.items[kFirstItem + 3] =
        f.bginit == 1 ? item(TEXT_ABORT_BGINIT, EV_LD_ABORT_INIT) : item(TEXT_ABORT_CHECK, EV_LD_ABORT_CHECK);
    if (f.abort_asked) menu.items[kFirstItem + 3].gray();
    gray(menu, {2, 7});
    blocked = true;
  }
  // e. A reconstruction runs.
  if (f.reconstruction_running) {
    // Unlike rules c and d, no item turns into an abort here; initialise, check and the
    // reconstruction sub-menu are just greyed.
    gray(menu, {2, 3, 7});
    blocked = true;
  }
  // f.
  if (init || f.check_running || f.reconstruction_running) gray(menu, {1, 5});
  // g. A logical drive the adapter does not have yet, or an operation anywhere: no reconstruction.
  if (f.as_read_count < f.ld || f.operation_anywhere) {
    gray(menu, {7});
    blocked = true;
  }
  // h. Adding drives needs an optimal, unspanned logical drive with room in its span and a ready disk selected.
  if (!blocked) {
    // Reached only when no earlier rule blocked the sub-menu; otherwise its parent is already
    // greyed and the child's state does not matter. The result is null on a restricted adapter.
    if (POPUP_ITEM* add = menu.find(EV_LD_ADD_DRIVES)) {
      const bool may =
          f.state == LD_OPTIMAL && !f.spanned && f.drives_per_span < f.max_drives_per_array && f.ready_disk_selected;
      // The flags are set both ways, not just greyed. With a limit of 8 drives per array, a span
      // of 7 may grow and a span of 8 may not.
      add->flags = may ? POPUP_ENABLED : POPUP_GRAYED;
    }
  }
  return menu;
}

// The title shows the channel from 1 but the target as it is: channel 0, target 3 reads 1 and 3.
// In the full-access menu the rules add up: apart from rule i, which puts a new item in place,
// none enables an entry again, so one failed condition is enough to keep an entry greyed.
POPUP_MENU build_drive_popup(const DRIVE_POPUP_FACTS& f) {
  POPUP_MENU menu = titled(TEXT_DRIVE_POPUP_TITLE, {f.channel + 1, f.target});
  const bool in_ld = f.ld >= 0;
  if (f.access_mode == ACCESS_VIEW_ONLY) {
    if (f.rebuild_flag) menu.items.push_back(item(TEXT_REBUILD_PROGRESS, EV_DRIVE_REBUILD_PROGRESS));
    menu.items.push_back(item(TEXT_DRIVE_PROPERTIES_VIEW, EV_DRIVE_PROPERTIES));
    return menu;
  }
  if (f.access_mode == ACCESS_FULL_CHOSEN) {
    // In this mode only disks get commands; any other device type is left with its properties
    // entry.
    if (f.type == DEV_DISK) {
      if (f.state == DEV_READY) {
        menu.items.push_back(item(TEXT_HOT_SPARE, EV_DRIVE_HOT_SPARE));
      } else if (f.state == DEV_FAILED && !f.rebuild_flag) {
        // Rebuild is offered only when the failed drive belongs to exactly one logical drive, and
        // that one is redundant, degraded, unspanned and idle.
        if (in_ld && f.use_count == 1 && !f.ld_busy && f.ld_raid_level != 0 && f.ld_state == LD_DEGRADED &&
            !f.ld_spanned)
          menu.items.push_back(item(TEXT_REBUILD, EV_DRIVE_REBUILD));
      }
      // Either sign of a rebuild is enough: the icon's running flag or the drive's state in the
      // model.
      if (f.rebuild_flag || f.state == DEV_REBUILD) {
        menu.items.push_back(item(TEXT_REBUILD_PROGRESS, EV_DRIVE_REBUILD_PROGRESS));
        menu.items.push_back(item(TEXT_ABORT_REBUILD, EV_DRIVE_ABORT_REBUILD));
      }
    }
    menu.items.push_back(item(TEXT_DRIVE_PROPERTIES_VIEW, EV_DRIVE_PROPERTIES));
    return menu;
  }

  menu.items.push_back(item(TEXT_REBUILD, EV_DRIVE_REBUILD));                                             // 0
  menu.items.push_back(item(TEXT_ABORT_REBUILD, EV_DRIVE_ABORT_REBUILD));                                 // 1
  menu.items.push_back(item(TEXT_FORMAT, EV_DRIVE_FORMAT, f.restricted ? POPUP_GRAYED : POPUP_ENABLED));  // 2
  menu.items.push_back(
      sub_menu(TEXT_DRIVE_STATE, {item(TEXT_ONLINE, EV_DRIVE_ONLINE),  // 3
                                  item(TEXT_HOT_SPARE, EV_DRIVE_HOT_SPARE), item(TEXT_OFFLINE, EV_DRIVE_OFFLINE),
                                  item(TEXT_COMMAND_A, EV_DRIVE_COMMAND_A), item(TEXT_COMMAND_B, EV_DRIVE_COMMAND_B),
                                  separator(), item(TEXT_TAPE_REWIND, EV_TAPE_REWIND),
                                  item(TEXT_TAPE_LOAD, EV_TAPE_LOAD), item(TEXT_TAPE_ERASE, EV_TAPE_ERASE)}));
  menu.items.push_back(item(TEXT_DIAGNOSTIC, EV_DRIVE_DIAGNOSTIC));              // 4
  menu.items.push_back(item(TEXT_DRIVE_543, EV_DRIVE_NO_EFFECT, POPUP_GRAYED));  // 5
  menu.items.push_back(separator());                                             // 6
  menu.items.push_back(item(TEXT_DRIVE_RAID_CHANGE, EV_DRIVE_RAID_CHANGE));      // 7
  menu.items.push_back(separator());                                             // 8
  menu.items.push_back(item(TEXT_PROPERTIES, EV_DRIVE_PROPERTIES));              // 9

  const bool tape_or_cd = f.type == DEV_TAPE || f.type == DEV_CDROM;
  // A running tape job is not counted here; rule k greys just the tape commands for it.
  const bool job_on_drive = f.format_flag || f.diag_flag;
  // a. Tape commands for tapes only; tapes and CD-ROMs take no disk commands.
  if (f.type == DEV_DISK) gray_commands(menu, {EV_TAPE_REWIND, EV_TAPE_LOAD, EV_TAPE_ERASE});
  if (tape_or_cd) {
    // A tape keeps item 3 because its rewind, load and erase commands are in that sub-menu. A
    // CD-ROM has no use for any of them, so the whole sub-menu is greyed below.
    gray(menu, {0, 1, 2, 4, 5});
    gray_commands(menu,
                  {EV_DRIVE_ONLINE, EV_DRIVE_HOT_SPARE, EV_DRIVE_OFFLINE, EV_DRIVE_COMMAND_A, EV_DRIVE_COMMAND_B});
    if (f.type == DEV_CDROM) gray(menu, {3});
  }
  // b. A rebuild can be aborted while it runs and nothing else runs on the drive or its logical drive.
  if (tape_or_cd || f.state != DEV_REBUILD || f.ld_busy || job_on_drive) gray(menu, {1});
  // c. Only a failed drive of a logical drive that is not offline is rebuilt.
  if (!in_ld || f.in_offline_ld || f.state != DEV_FAILED) gray(menu, {0});
  // d.
  if (!in_ld || f.state != DEV_FAILED) gray_commands(menu, {EV_DRIVE_ONLINE});
  // e. Format and diagnostics for ready and failed drives.
  if (f.state != DEV_READY && f.state != DEV_FAILED) gray(menu, {2, 4});
  // f.
  if (f.state != DEV_READY) gray_commands(menu, {EV_DRIVE_HOT_SPARE});
  // g. A hot spare, or an online member of a logical drive in both images, can be failed.
  if (!(f.state == DEV_HOT_SPARE || (f.state == DEV_ONLINE && in_ld && f.ld_as_read >= 0)))
    gray_commands(menu, {EV_DRIVE_OFFLINE});
  // h.
  if (f.state != DEV_FAILED && f.state != DEV_HOT_SPARE) gray_commands(menu, {EV_DRIVE_COMMAND_A, EV_DRIVE_COMMAND_B});
  // i. A drive in rebuild offers its progress window instead.
  if (f.state == DEV_REBUILD) {
    // This has to follow rule c, which greys item 0 in every state but failed; the new item starts
    // enabled. Rules j and m come later and can still grey it.
    menu.items[kFirstItem + 0] = item(TEXT_REBUILD_PROGRESS, EV_DRIVE_REBUILD_PROGRESS);
    gray(menu, {3});
  }
  // j. Nothing new while its logical drive or the drive itself is busy.
  if (f.ld_busy || job_on_drive) gray(menu, {0, 2, 3, 4, 5, 7});
  // k.
  if (f.tape_flag) gray_commands(menu, {EV_TAPE_REWIND, EV_TAPE_LOAD, EV_TAPE_ERASE});
  // While a format runs even the properties entry is greyed, which rule j leaves alone.
  if (f.format_flag) gray(menu, {9});
  // l. A RAID-level change from a drive of one optimal, unspanned, redundant logical drive.
  if (!(in_ld && f.use_count == 1 && f.ld_raid_level != 0 && f.ld_state == LD_OPTIMAL && !f.ld_spanned))
    gray(menu, {7});
  // m. The drive must still hold what its logical drive needs of it.
  if (!f.size_known || f.size_mb < f.required_mb) gray(menu, {0});
  // n. The drive menu never offers diagnostics.
  std::erase_if(menu.items, [](const POPUP_ITEM& i) { return i.command == EV_DRIVE_DIAGNOSTIC; });
  // The erase had to be the last rule: it moves the items behind position 4 down by one, so a
  // gray() by position after it would hit the wrong entry.
  return menu;
}

POPUP_MENU build_enclosure_popup(const ENCLOSURE_POPUP_FACTS& f) {
  POPUP_MENU menu = titled(TEXT_DRIVE_POPUP_TITLE, {f.channel + 1, f.target});
  // This kind is treated like a drive: both entries post drive events, not the enclosure events
  // used below.
  if (f.kind == ENCLOSURE_KIND_DISK_CONFIG) {
    menu.items.push_back(item(TEXT_DRIVE_STORED_CONFIG, EV_DRIVE_STORED_CONFIG));
    menu.items.push_back(item(TEXT_PROPERTIES, EV_DRIVE_PROPERTIES));
    return menu;
  }
  // The sub-menu is empty and greyed, so it shows as an entry that cannot be opened.
  menu.items.push_back(sub_menu(TEXT_ENCLOSURE_SUB_MENU, {}, POPUP_GRAYED));
  menu.items.push_back(item(TEXT_DIAGNOSTIC, EV_ENCLOSURE_STATUS,
                            f.kind == ENCLOSURE_KIND_SAFTE_LIMITED ? POPUP_GRAYED : POPUP_ENABLED));
  menu.items.push_back(item(TEXT_DRIVE_543, EV_ENCLOSURE_NO_EFFECT, POPUP_GRAYED));
  menu.items.push_back(separator());
  menu.items.push_back(item(TEXT_PROPERTIES, EV_ENCLOSURE_PROPERTIES));
  return menu;
}

// Two images are counted: the working one, which decides what is the last logical drive, and the
// as-read one, which rule g compares with the logical drive's number.
LD_POPUP_FACTS gather_ld_facts(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, int mode, const LD_ICON& icon) {
  LD_POPUP_FACTS f;
  f.access_mode = services.console_state().access_mode;
  f.mode = mode;
  f.ld = icon.number;
  f.restricted = services.restricted_mode();
  f.working_count = static_cast<int>(model.working.used_lds());
  f.as_read_count = static_cast<int>(model.as_read.used_lds());
  // Only the value INIT_RUNNING counts as a running initialisation, whereas the check and
  // reconstruction fields count as soon as they are not 0.
  f.init_running = icon.init_running == INIT_RUNNING;
  f.check_running = icon.check_running != 0;
  f.reconstruction_running = icon.reconstruction_running != 0;
  f.abort_asked = icon.abort_asked;
  // Asked only when a check is reported and the menu can offer its abort. The builder takes 1
  // alone as a background initialisation; with any other answer the entry keeps the text of a
  // check.
  if (f.check_running && f.access_mode != ACCESS_VIEW_ONLY) f.bginit = ld_bit_status(services, f.ld);
  f.degraded_with_rebuild = model.rebuilding_drive_of_ld(f.ld) >= 0;
  // The number indexes a fixed array, so it is tested first; the sign test must precede the cast,
  // which would turn -1 into a huge value. Outside the range the record's facts keep their
  // defaults.
  if (f.ld >= 0 && static_cast<size_t>(f.ld) < MAX_LDS) {
    const LD_RECORD& record = model.working.lds[static_cast<size_t>(f.ld)];
    f.state = record.state;
    f.spanned = ld_is_spanned(record);
    f.drives_per_span = record.drives_per_span;
  }
  f.max_drives_per_array = max_drives_per_array(model.kind());
  f.operation_anywhere = model.operation_running(OPERATION_ANY);
  f.ready_disk_selected = selected_drive_in_state(services, DEV_READY, DEV_DISK);
  return f;
}

DRIVE_POPUP_FACTS gather_drive_facts(MAIN_WINDOW_SERVICES& services, ADAPTER_MODEL& model, const DRIVE_ICON& icon) {
  DRIVE_POPUP_FACTS f;
  f.access_mode = services.console_state().access_mode;
  f.channel = icon.channel;
  f.target = icon.target;
  // Without a configuration entry the type comes from the icon itself and the state counts as
  // unfilled, which matches none of the states that enable a drive command.
  f.type = icon.entry ? icon.entry->type : icon.device_type;
  f.state = icon.entry ? icon.entry->state : DEV_UNFILLED;
  f.rebuild_flag = icon.rebuild_running != 0;
  f.format_flag = icon.format_running != 0;
  f.diag_flag = icon.diagnostic_running != 0;
  f.tape_flag = icon.tape_running != 0;
  f.ld = model.find_ld_of_drive(f.channel, f.target);
  f.ld_as_read = model.find_ld_of_drive_as_read(f.channel, f.target);
  f.in_offline_ld = model.drive_in_offline_ld(f.channel, f.target);
  f.ld_busy = model.drive_ld_busy(icon);
  f.use_count = model.drive_use_count(f.channel, f.target);
  if (f.ld >= 0 && static_cast<size_t>(f.ld) < MAX_LDS) {
    const LD_RECORD& record = model.working.lds[static_cast<size_t>(f.ld)];
    f.ld_raid_level = record.raid_level;
    f.ld_state = record.state;
    f.ld_spanned = ld_is_spanned(record);
  }
  f.restricted = services.restricted_mode();
  f.required_mb = drive_required_capacity(model, f.channel, f.target);
  // Only the full-access menu looks at the size; the query talks to the adapter (and may run nested events).
  if (f.access_mode == ACCESS_FULL) {
    // This is the last step on purpose of order: the icon and the model are not touched again once
    // nested events may have run. The type received here is not used, since f.type was taken
    // above.
    int type = 0;
    uint32_t sectors = 0;
    f.size_known = services.query_device_standalone(type, sectors, f.channel, f.target, 0) == 0;
    // Converts sectors of 512 bytes to whole MB, 2048 to each: 4194304 sectors give 2048 MB, and
    // 4095 give 1 because the remainder is dropped. After a failed query size_known is false, and
    // rule m greys the rebuild whatever the size.
    f.size_mb = sectors >> 11;
  }
  return f;
}

ENCLOSURE_POPUP_FACTS gather_enclosure_facts(MAIN_WINDOW_SERVICES& services, const DRIVE_ICON& icon) {
  ENCLOSURE_POPUP_FACTS f;
  f.channel = icon.channel;
  f.target = icon.target;
  f.kind = services.layer().monitors.get_enclosure_kind(icon.channel, icon.target);
  return f;
}

// Inserts one or two numbers into the text, as the titles need, and limits the result to
// POPUP_TEXT_MAX. With any other count of arguments the text is returned without inserting
// anything; text number 0 gives an empty string.
std::string popup_item_text(const LanguageLibrary& language, const POPUP_ITEM& i) {
  if (i.text == 0) return {};
  const UINT id = static_cast<UINT>(i.text);
  switch (i.text_args.size()) {
    case 1:
      return language.format_max(POPUP_TEXT_MAX, id, i.text_args[0]);
    case 2:
      return language.format_max(POPUP_TEXT_MAX, id, i.text_args[0], i.text_args[1]);
    default:
      return language.text(id, POPUP_TEXT_MAX);
  }
}

// The caller owns the returned menu. Destroying it also destroys the sub-menus attached to it.
HMENU make_native_popup(const POPUP_MENU& menu, const LanguageLibrary& language) {
  HMENU native = CreatePopupMenu();
  for (const POPUP_ITEM& i : menu.items) append_native(native, i, language);
  return native;
}

void show_popup(MAIN_WINDOW_SERVICES& services, const POPUP_MENU& menu, int x, int y) {
  // The previous popup is destroyed before its handle is overwritten, as it would otherwise leak.
  // The new one is kept after it closes, until the next popup replaces it.
  if (services.popup_menu) DestroyMenu(services.popup_menu);
  services.popup_menu = make_native_popup(menu, services.helpers().language());
  // x and y are screen coordinates. TPM_RETURNCMD is not set, so the choice is not returned here
  // but sent to the main window as a WM_COMMAND message.
  TrackPopupMenu(services.popup_menu, TPM_RIGHTBUTTON, x, y, 0, services.window().screen_id, nullptr);
}

void post_popup_command(MAIN_WINDOW_SERVICES& services, WPARAM command) {
  const EVENT_TYPE id = static_cast<EVENT_TYPE>(command);
  const int object = services.right_clicked;
  UI_EVENT event(id);
  if (listed(kObjectClass, id)) {
    event.rawCode = object;
  } else if (listed(kDriveClass, id)) {
    // The row is channel times TARGETS_PER_CHANNEL plus target. If that constant were 16, row 35
    // would give channel 2 and target 3.
    event.rawCode = object / TARGETS_PER_CHANNEL;
    event.value = object % TARGETS_PER_CHANNEL;
  } else if (id == EV_DRIVE_HOT_SPARE) {
    const int array = selected_array();
    // Cleared before the test so that the click is also finished when no array was chosen, which
    // selected_array reports as the array limit. The row itself is still in `object`.
    services.right_clicked = -1;
    if (array == array_limit(services)) return;
    event.rawCode = object;
    event.value = array;
  } else {
    // A command from neither table posts nothing and leaves right_clicked as it was.
    return;
  }
  event.windowObject = &services.window();  // the main window's own, whichever window is in front when it is taken
  // The event is queued behind those already waiting and carries its own copy of the object, so
  // right_clicked can be cleared at once.
  services.event_queue().PutEvent(event, Q_END);
  services.right_clicked = -1;
}

}  // namespace kest::console
