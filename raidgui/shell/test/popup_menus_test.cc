// The popup menus as data: their items for each device kind, state and access mode as tables; the facts gathered
// from the simulated adapter; the native menu made of a model; a popup choice posted as a console event.
#include "raidgui/shell/popup_menus.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/kit/headless.h"
#include "platform/kit/native.h"
#include "raidgui/shell/command_helpers.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/test/window_fixture.h"

namespace kest::console::testing {
namespace {

// A menu in short: "T<text>" the title, "-" a separator, a command (g: greyed), "[...]" a sub-menu, "t<text>" an item
// without command or sub-menu.
std::string shape(const std::vector<POPUP_ITEM>& items) {
  // Items are joined by one blank. A sub-menu is written by a nested call with its own empty
  // string, so its first item gets no blank: "[12011 12012]".
  std::string out;
  for (const POPUP_ITEM& i : items) {
    if (!out.empty()) out += ' ';
    // The order of these tests matters. The title carries POPUP_DISABLED and is told apart by it
    // before the command is looked at; asked later, it would come out as a "t" item or a bare
    // command number.
    if (i.flags & POPUP_SEPARATOR) {
      out += '-';
    } else if (i.flags & POPUP_DISABLED) {
      out += 'T' + std::to_string(i.text);
    } else if (i.flags & POPUP_SUB_MENU) {
      // A sub-menu without items still shows as "[]", which the enclosure menus below rely on.
      out += '[' + shape(i.sub_menu) + ']';
    } else if (i.command == 0) {
      out += 't' + std::to_string(i.text);  // an item that leads nowhere
    } else {
      out += std::to_string(i.command);
    }
    // Greying is independent of the kind of item, so the mark is added last. After a bracket,
    // "[12011 12012]g", it greys the whole sub-menu; inside, "[12011 12012g]", it greys one item
    // of it.
    if (i.grayed()) out += 'g';
  }
  return out;
}
std::string shape(const POPUP_MENU& menu) {
  return shape(menu.items);
}

TEST(PopupMenus, ChannelMenu) {
  const POPUP_MENU menu = build_channel_popup(1);
  EXPECT_EQ(shape(menu), "T505 - 20510 20515 20520g 20525g 20530g - 20535");
  // Channels are numbered from 0 in the facts and from 1 in the title, so channel 1 is shown as 2.
  EXPECT_EQ(menu.items[0].text_args, std::vector<int>{2});
}

TEST(PopupMenus, LogicalDriveMenuByAccessModeAndState) {
  // The last of three logical drives, optimal, one span of four of 32, a ready disk selected, nothing running.
  LD_POPUP_FACTS base;
  base.access_mode = ACCESS_FULL;
  base.ld = 2;
  // With three logical drives in both counts, number 2 is the last one, and that is what leaves
  // 18020 ungreyed in the full menu. The row that sets ld to 1 gets 18020g.
  base.working_count = base.as_read_count = 3;
  base.drives_per_span = 4;
  base.max_drives_per_array = 32;
  base.ready_disk_selected = 1;
  struct Case {
    const char* what;
    std::function<void(LD_POPUP_FACTS&)> change;
    const char* menu;
  };
  // Each row changes the base facts and gives the whole expected menu, so a row also fails when an
  // item it doesn't care about appears, vanishes, moves or changes its greying.
  const Case cases[] = {
      {"view only", [](LD_POPUP_FACTS& f) { f.access_mode = ACCESS_VIEW_ONLY; }, "T506 - 12005"},
      {"third access mode", [](LD_POPUP_FACTS& f) { f.access_mode = ACCESS_FULL_CHOSEN; }, "T506 - 12004 12010 12005"},
      {"third, degraded with a member in rebuild",
       [](LD_POPUP_FACTS& f) {
         // In the third access mode an item that does not apply is left out, where the full mode
         // would show it greyed: here 12004 and 12010 are gone and 12005 remains.
         f.access_mode = ACCESS_FULL_CHOSEN;
         f.degraded_with_rebuild = 1;
       },
       "T506 - 12005"},
      {"third, a check runs",
       [](LD_POPUP_FACTS& f) {
         // The running check swaps 12004 for 12021 in the same place, and 12010 drops out.
         f.access_mode = ACCESS_FULL_CHOSEN;
         f.check_running = 1;
       },
       "T506 - 12021 12005"},
      {"full, the last logical drive", [](LD_POPUP_FACTS&) {},
       "T506 - 18010g 18020 12003 12004 - 12010 - [12011 12012] - 12005"},
      {"full, not the last one", [](LD_POPUP_FACTS& f) { f.ld = 1; },
       "T506 - 18010g 18020g 12003 12004 - 12010 - [12011 12012] - 12005"},
      {"full, the last one while the counts differ",
       [](LD_POPUP_FACTS& f) {
         // Both counts are still 3 here. The mode alone keeps 18020 ungreyed for logical drive 0,
         // which by its number is not the last.
         f.mode = LD_POPUP_LAST_CHANGED;
         f.ld = 0;
       },
       "T506 - 18010g 18020 12003 12004 - 12010 - [12011 12012] - 12005"},
      {"restricted: no RAID-level change", [](LD_POPUP_FACTS& f) { f.restricted = 1; },
       "T506 - 18010g 18020 12003 12004 - 12010 - t529g - 12005"},
      {"an initialisation runs", [](LD_POPUP_FACTS& f) { f.init_running = 1; },
       "T506 - 18010g 18020g 12020 12004g - 12010g - [12011 12012]g - 12005"},
      {"its abort was asked",
       [](LD_POPUP_FACTS& f) {
         // Both flags are set because the initialisation goes on until the abort takes effect.
         // 12020 keeps its place but is greyed, so a second abort cannot be chosen.
         f.init_running = 1;
         f.abort_asked = 1;
       },
       "T506 - 18010g 18020g 12020g 12004g - 12010g - [12011 12012]g - 12005"},
      {"a check runs", [](LD_POPUP_FACTS& f) { f.check_running = 1; },
       "T506 - 18010g 18020g 12003g 12021 - 12010g - [12011 12012]g - 12005"},
      {"a background initialisation runs",
       [](LD_POPUP_FACTS& f) {
         // A background initialisation comes with check_running set, and bginit turns the abort
         // from 12021 into 12020. It stands in the second place, that of 12004, while an ordinary
         // initialisation puts 12020 in the first, that of 12003.
         f.check_running = 1;
         f.bginit = BGINIT_BIT_SET;
       },
       "T506 - 18010g 18020g 12003g 12020 - 12010g - [12011 12012]g - 12005"},
      {"a reconstruction runs", [](LD_POPUP_FACTS& f) { f.reconstruction_running = 1; },
       "T506 - 18010g 18020g 12003g 12004g - 12010g - [12011 12012]g - 12005"},
      {"an operation elsewhere", [](LD_POPUP_FACTS& f) { f.operation_anywhere = 1; },
       "T506 - 18010g 18020 12003 12004 - 12010 - [12011 12012]g - 12005"},
      {"spanned: no drives added", [](LD_POPUP_FACTS& f) { f.spanned = 1; },
       "T506 - 18010g 18020 12003 12004 - 12010 - [12011 12012g] - 12005"},
      {"degraded: no drives added", [](LD_POPUP_FACTS& f) { f.state = LD_DEGRADED; },
       "T506 - 18010g 18020 12003 12004 - 12010 - [12011 12012g] - 12005"},
      {"a full span: no drives added", [](LD_POPUP_FACTS& f) { f.drives_per_span = 32; },
       "T506 - 18010g 18020 12003 12004 - 12010 - [12011 12012g] - 12005"},
      {"no ready disk selected", [](LD_POPUP_FACTS& f) { f.ready_disk_selected = 0; },
       "T506 - 18010g 18020 12003 12004 - 12010 - [12011 12012g] - 12005"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row keeps one row's change out of the next, so the rows can be
    // reordered or removed freely.
    LD_POPUP_FACTS facts = base;
    c.change(facts);
    EXPECT_EQ(shape(build_ld_popup(facts)), c.menu) << c.what;
  }
  // The abort items' texts tell a check from a background initialisation.
  LD_POPUP_FACTS facts = base;
  // From here one set of facts is changed step by step, and each check depends on the settings
  // before it. The result of find() is used directly, so the looked-up item has to be in the menu.
  facts.check_running = 1;
  EXPECT_EQ(build_ld_popup(facts).find(EV_LD_ABORT_CHECK)->text, 535);
  facts.bginit = BGINIT_BIT_SET;
  EXPECT_EQ(build_ld_popup(facts).find(EV_LD_ABORT_INIT)->text, 824);
  // In the third mode the abort of a background initialisation keeps the command EV_LD_ABORT_CHECK
  // and changes just its text to 824, while the full mode above changes the command too.
  facts.access_mode = ACCESS_FULL_CHOSEN;
  EXPECT_EQ(build_ld_popup(facts).find(EV_LD_ABORT_CHECK)->text, 824);
  // An ordinary initialisation gets no abort item in the third mode, even with bginit still set
  // from the steps above.
  facts.init_running = 1;
  facts.check_running = 0;
  EXPECT_EQ(build_ld_popup(facts).find(EV_LD_ABORT_INIT), nullptr);
  // This uses the untouched base: logical drive 2 is titled 3, as titles count from 1.
  EXPECT_EQ(build_ld_popup(base).items[0].text_args, std::vector<int>{3});
}

TEST(PopupMenus, DriveMenuByAccessModeTypeAndState) {
  // An online disk of logical drive 0 (RAID 5, optimal, one span) in both images, large enough.
  DRIVE_POPUP_FACTS base;
  base.access_mode = ACCESS_FULL;
  base.channel = 1;
  base.target = 4;
  base.type = DEV_DISK;
  base.state = DEV_ONLINE;
  // ld is the logical drive in the working image and ld_as_read the one in the image as read; -1
  // means none. The rows change them separately, because 21043 of an online disk is greyed when
  // the image as read has no logical drive for it.
  base.ld = base.ld_as_read = 0;
  base.use_count = 1;
  base.ld_raid_level = 5;
  base.size_known = 1;
  // 4096 MB against 2048 MB needed: the disk fits, so a failed disk may be rebuilt unless a row
  // takes the size away.
  base.size_mb = 4096;
  base.required_mb = 2048;
  // Both facts change together, since a RAID 5 that has lost one member is degraded. The rows that
  // capture by reference call this first and then add their own condition.
  auto failed = [](DRIVE_POPUP_FACTS& f) {
    f.state = DEV_FAILED;
    f.ld_state = LD_DEGRADED;
  };
  struct Case {
    const char* what;
    std::function<void(DRIVE_POPUP_FACTS&)> change;
    const char* menu;
  };
  const Case cases[] = {
      {"view only", [](DRIVE_POPUP_FACTS& f) { f.access_mode = ACCESS_VIEW_ONLY; }, "T536 - 21080"},
      {"view only, rebuilding",
       [](DRIVE_POPUP_FACTS& f) {
         f.access_mode = ACCESS_VIEW_ONLY;
         // The flag alone brings in 21014; the state is still DEV_ONLINE from the base.
         f.rebuild_flag = 1;
       },
       "T536 - 21014 21080"},
      {"third mode, ready",
       [](DRIVE_POPUP_FACTS& f) {
         f.access_mode = ACCESS_FULL_CHOSEN;
         f.state = DEV_READY;
         f.ld = -1;
       },
       "T536 - 21042 21080"},
      {"third mode, failed in a degraded logical drive",
       [&](DRIVE_POPUP_FACTS& f) {
         f.access_mode = ACCESS_FULL_CHOSEN;
         failed(f);
       },
       "T536 - 21010 21080"},
      {"third mode, failed, its logical drive busy",
       [&](DRIVE_POPUP_FACTS& f) {
         f.access_mode = ACCESS_FULL_CHOSEN;
         failed(f);
         // Same disk as in the row above, but the busy logical drive removes 21010 and leaves just
         // 21080.
         f.ld_busy = 1;
       },
       "T536 - 21080"},
      {"third mode, in rebuild",
       [](DRIVE_POPUP_FACTS& f) {
         f.access_mode = ACCESS_FULL_CHOSEN;
         f.state = DEV_REBUILD;
       },
       "T536 - 21014 21020 21080"},
      {"full, online", [](DRIVE_POPUP_FACTS&) {},
       "T536 - 21010g 21020g 21030g [21041g 21042g 21043 21044g 21045g - 21046g 21047g 21048g] 21070g - 16065 - 21080"},
      {"full, online in the working image only", [](DRIVE_POPUP_FACTS& f) { f.ld_as_read = -1; },
       "T536 - 21010g 21020g 21030g [21041g 21042g 21043g 21044g 21045g - 21046g 21047g 21048g] 21070g - 16065 - "
       "21080"},
      {"full, failed", failed,
       "T536 - 21010 21020g 21030 [21041 21042g 21043g 21044 21045 - 21046g 21047g 21048g] 21070g - 16065g - 21080"},
      {"full, failed but too small now",
       [&](DRIVE_POPUP_FACTS& f) {
         failed(f);
         // 1024 MB is less than the required 2048 MB, so 21010 is greyed; the rest of the menu
         // equals that of the plain failed disk.
         f.size_mb = 1024;
       },
       "T536 - 21010g 21020g 21030 [21041 21042g 21043g 21044 21045 - 21046g 21047g 21048g] 21070g - 16065g - 21080"},
      {"full, failed and the size query failed",
       [&](DRIVE_POPUP_FACTS& f) {
         failed(f);
         // size_mb still says 4096, which would fit, yet 21010 is greyed: a size that is not known
         // counts as not enough.
         f.size_known = 0;
       },
       "T536 - 21010g 21020g 21030 [21041 21042g 21043g 21044 21045 - 21046g 21047g 21048g] 21070g - 16065g - 21080"},
      {"full, failed in an offline logical drive",
       [&](DRIVE_POPUP_FACTS& f) {
         failed(f);
         f.in_offline_ld = 1;
       },
       "T536 - 21010g 21020g 21030 [21041 21042g 21043g 21044 21045 - 21046g 21047g 21048g] 21070g - 16065g - 21080"},
      {"full, ready",
       [](DRIVE_POPUP_FACTS& f) {
         f.state = DEV_READY;
         f.ld = f.ld_as_read = -1;
         f.required_mb = 0;
       },
       "T536 - 21010g 21020g 21030 [21041g 21042 21043g 21044g 21045g - 21046g 21047g 21048g] 21070g - 16065g - 21080"},
      {"full, ready, restricted adapter",
       [](DRIVE_POPUP_FACTS& f) {
         f.state = DEV_READY;
         f.ld = f.ld_as_read = -1;
         // The restriction greys 21030 for a ready disk but leaves 21042 in the sub-menu open.
         f.restricted = 1;
       },
       "T536 - 21010g 21020g 21030g [21041g 21042 21043g 21044g 21045g - 21046g 21047g 21048g] 21070g - 16065g - "
       "21080"},
      {"full, ready, being formatted",
       [](DRIVE_POPUP_FACTS& f) {
         f.state = DEV_READY;
         f.ld = f.ld_as_read = -1;
         // Formatting greys the sub-menu as a whole, while 21042 inside it keeps its own ungreyed
         // state. This is also the one row in which 21080 is greyed.
         f.format_flag = 1;
       },
       "T536 - 21010g 21020g 21030g [21041g 21042 21043g 21044g 21045g - 21046g 21047g 21048g]g 21070g - 16065g - "
       "21080g"},
      {"full, hot spare",
       [](DRIVE_POPUP_FACTS& f) {
         f.state = DEV_HOT_SPARE;
         f.ld = f.ld_as_read = -1;
       },
       "T536 - 21010g 21020g 21030g [21041g 21042g 21043 21044 21045 - 21046g 21047g 21048g] 21070g - 16065g - 21080"},
      {"full, in rebuild: its progress instead of a rebuild",
       [](DRIVE_POPUP_FACTS& f) {
         // 21014 takes the place that 21010 has in the other full menus, so the number of items
         // stays the same. The sub-menu is greyed while the rebuild lasts.
         f.state = DEV_REBUILD;
         f.ld_state = LD_DEGRADED;
       },
       "T536 - 21014 21020 21030g [21041g 21042g 21043g 21044g 21045g - 21046g 21047g 21048g]g 21070g - 16065g - "
       "21080"},
      {"full, in rebuild while its logical drive is busy",
       [](DRIVE_POPUP_FACTS& f) {
         f.state = DEV_REBUILD;
         // A busy logical drive does not bring 21010 back: 21014 and 21020 stay in their places
         // and are greyed.
         f.ld_busy = 1;
       },
       "T536 - 21014g 21020g 21030g [21041g 21042g 21043g 21044g 21045g - 21046g 21047g 21048g]g 21070g - 16065g - "
       "21080"},
      {"full, a tape",
       [](DRIVE_POPUP_FACTS& f) {
         f.type = DEV_TAPE;
         f.state = DEV_READY;
         f.ld = f.ld_as_read = -1;
       },
       "T536 - 21010g 21020g 21030g [21041g 21042g 21043g 21044g 21045g - 21046 21047 21048] 21070g - 16065g - 21080"},
      {"full, a tape at work",
       [](DRIVE_POPUP_FACTS& f) {
         f.type = DEV_TAPE;
         f.state = DEV_READY;
         f.ld = f.ld_as_read = -1;
         // A tape at work greys 21046 to 21048 one by one and leaves the sub-menu itself open.
         f.tape_flag = 1;
       },
       "T536 - 21010g 21020g 21030g [21041g 21042g 21043g 21044g 21045g - 21046g 21047g 21048g] 21070g - 16065g - "
       "21080"},
      {"full, a CD-ROM",
       [](DRIVE_POPUP_FACTS& f) {
         // Unlike the tape, a CD-ROM gets those three items ungreyed inside a sub-menu that is
         // greyed itself, so they can't be reached.
         f.type = DEV_CDROM;
         f.state = DEV_READY;
         f.ld = f.ld_as_read = -1;
       },
       "T536 - 21010g 21020g 21030g [21041g 21042g 21043g 21044g 21045g - 21046 21047 21048]g 21070g - 16065g - "
       "21080"},
  };
  for (const Case& c : cases) {
    DRIVE_POPUP_FACTS facts = base;
    c.change(facts);
    const POPUP_MENU menu = build_drive_popup(facts);
    EXPECT_EQ(shape(menu), c.menu) << c.what;
    EXPECT_EQ(menu.find(EV_DRIVE_DIAGNOSTIC), nullptr) << c.what;  // never offered
    // Channel 1 is titled 2, but the target is shown as it is, 4.
    EXPECT_EQ(menu.items[0].text_args, (std::vector<int>{2, 4})) << c.what;
  }
}

TEST(PopupMenus, EnclosureMenuByKind) {
  ENCLOSURE_POPUP_FACTS facts{0, 6, 0};
  EXPECT_EQ(shape(build_enclosure_popup(facts)), "T536 - []g 27601 27602g - 27603");
  // The same facts are used throughout with a new kind each time, so every difference in the menu
  // comes from the kind.
  facts.kind = ENCLOSURE_KIND_SAFTE_LIMITED;
  EXPECT_EQ(shape(build_enclosure_popup(facts)), "T536 - []g 27601g 27602g - 27603");
  // This kind gets a menu of its own, without the sub-menu and the 27601 to 27603 items, and ends
  // with 21080 as the drive menus do.
  facts.kind = ENCLOSURE_KIND_DISK_CONFIG;
  EXPECT_EQ(shape(build_enclosure_popup(facts)), "T536 - 27606 21080");
  facts.kind = -1;  // could not be told
  EXPECT_EQ(shape(build_enclosure_popup(facts)), "T536 - []g 27601 27602g - 27603");
}

class PopupOnAdapter : public WindowTest {};

TEST_F(PopupOnAdapter, FactsComeFromTheModelAndTheAdapter) {
  load_setup("default.json");
  // 0:1 belongs to logical drives 0 and 1 (RAID 5 over four drives): the end of its area in the higher one counts.
  const DRIVE_POPUP_FACTS facts = gather_drive_facts(services(), model(), *icon(0, 1));
  EXPECT_EQ(facts.type, DEV_DISK);
  EXPECT_EQ(facts.state, DEV_ONLINE);
  EXPECT_EQ(facts.ld, model().find_ld_of_drive(0, 1));
  EXPECT_EQ(facts.ld_raid_level, 5);
  EXPECT_EQ(facts.use_count, 2);
  uint32_t end_in_ld1 = 0;
  // This must succeed before the comparison below, or the facts would be held against the 0 set
  // above.
  ASSERT_TRUE(model().drive_span_end(0, 1, 1, end_in_ld1));
  EXPECT_EQ(facts.required_mb, end_in_ld1);
  // Without this check the comparison above would also pass if both sides were 0.
  EXPECT_GT(facts.required_mb, 0u);
  EXPECT_EQ(facts.size_known, 0);  // the fixture's main window knows no device: the rebuild stays greyed
  const LD_POPUP_FACTS ld = gather_ld_facts(services(), model(), LD_POPUP_NORMAL, *model().ld_icon(2));
  EXPECT_EQ(ld.working_count, 3);
  EXPECT_EQ(ld.state, LD_OPTIMAL);
  EXPECT_EQ(ld.drives_per_span, 2);
  EXPECT_EQ(ld.ready_disk_selected, 0);
  EXPECT_EQ(gather_enclosure_facts(services(), *icon(0, 6)).target, 6);
}

TEST_F(PopupOnAdapter, TheNativeMenuCarriesTheModelsItemsAndTexts) {
  const POPUP_MENU model_menu = build_channel_popup(0);
  HMENU native = make_native_popup(model_menu, helpers().language());
  // The checks below go by position, which holds just when each model item has become one native
  // item, separators included.
  ASSERT_EQ(GetMenuItemCount(native), static_cast<int>(model_menu.items.size()));
  char buffer[64];
  // MF_BYPOSITION makes 0 the first entry; without it the number would be taken as a command id.
  GetMenuStringA(native, 0, buffer, sizeof buffer, MF_BYPOSITION);
  EXPECT_EQ(std::string(buffer), textf(TEXT_CHANNEL_POPUP_TITLE, 1));
  EXPECT_EQ(GetMenuItemID(native, 2), static_cast<UINT>(EV_CHANNEL_OFF));
  // Positions follow the channel menu's shape: title 0, separator 1, four or more commands from 2
  // on, so 4 is 20520g and 7 the second separator.
  EXPECT_TRUE(GetMenuState(native, 4, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(native, 7, MF_BYPOSITION) & MF_SEPARATOR);
  DestroyMenu(native);

  DRIVE_POPUP_FACTS facts;
  facts.access_mode = ACCESS_FULL;
  facts.type = DEV_DISK;
  facts.state = DEV_READY;
  native = make_native_popup(build_drive_popup(facts), helpers().language());
  // Title 0, separator 1, then 21010, 21020 and 21030 at 2 to 4, which puts the sub-menu at 5. Its
  // entry 1 is 21042, open for a ready disk.
  HMENU sub = GetSubMenu(native, 5);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(GetMenuItemID(sub, 1), static_cast<UINT>(EV_DRIVE_HOT_SPARE));
  EXPECT_FALSE(GetMenuState(sub, 1, MF_BYPOSITION) & MF_GRAYED);
  // Destroying a menu destroys its sub-menus too, so sub must not be destroyed on its own.
  DestroyMenu(native);
}

TEST_F(PopupOnAdapter, AChoiceIsPostedAsAConsoleEventOfTheRightClickedObject) {
  struct Case {
    WPARAM id;
    int object;
    bool posted;
    int p1, p2;
  };
  // The object is one number that is split according to the command: 37 = 2 * 16 + 5 becomes 2 and
  // 5, and 17 becomes 1 and 1. EV_DRIVE_HOT_SPARE passes its number on whole, 20 with -1, and
  // logical drives and channels go in the first value with 0 in the second.
  const Case cases[] = {
      {EV_LD_PROPERTIES, 3, true, 3, 0},          {EV_CHANNEL_INFO, 1, true, 1, 0},
      {EV_DRIVE_PROPERTIES, 37, true, 2, 5},      {EV_ENCLOSURE_STATUS, 6, true, 0, 6},
      {EV_DRIVE_HOT_SPARE, 20, true, 20, -1},     {EV_DRIVE_RAID_CHANGE, 17, true, 1, 1},
      {static_cast<WPARAM>(999), 4, false, 0, 0},  // of no class: nothing, the object stays
  };
  for (const Case& c : cases) {
    // All rows share one services object, so the events of the last row have to go before the next
    // choice.
    services().posted.clear();
    services().right_clicked = c.object;
    post_popup_command(services(), c.id);
    // The choice is posted, not handled on the spot; the messages must run before the results are
    // looked at.
    pump();
    if (!c.posted) {
      EXPECT_TRUE(services().posted.empty()) << c.id;
      EXPECT_EQ(services().right_clicked, c.object);
      continue;
    }
    ASSERT_EQ(services().posted.size(), 1u) << c.id;
    EXPECT_EQ(services().posted[0].type, static_cast<EVENT_TYPE>(c.id));
    EXPECT_EQ(services().posted[0].rawCode, c.p1) << c.id;
    EXPECT_EQ(services().posted[0].value, c.p2) << c.id;
    // A posted choice uses up the right-clicked object, so a later command cannot act on it by
    // mistake.
    EXPECT_EQ(services().right_clicked, -1);
  }
}

TEST_F(PopupOnAdapter, TheShownMenuIsReplacedByTheNext) {
  kit_headless()->script("menu -\nmenu -\n");  // each shown menu closed without a choice
  show_popup(services(), build_channel_popup(0), 10, 10);
  // The handle outlives the closed menu: it is kept in services until the next show_popup replaces
  // it.
  HMENU first = services().popup_menu;
  ASSERT_NE(first, nullptr);
  show_popup(services(), build_channel_popup(1), 10, 10);
  EXPECT_NE(services().popup_menu, first);
  EXPECT_EQ(GetMenuItemCount(first), -1);  // the previous one was destroyed
  // No further menu follows to replace this one, so the test frees it and clears the handle,
  // leaving no dangling one behind.
  DestroyMenu(services().popup_menu);
  services().popup_menu = nullptr;
}

}  // namespace
}  // namespace kest::console::testing
