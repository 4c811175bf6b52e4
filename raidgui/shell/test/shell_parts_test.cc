// The shell's pieces on the headless kit: the status bar, the drawing helpers, controls and lists by name, the modal
// logical-drive selection, the busy window manager, the kit user functions and stored pictures, the prompt help, the
// server access window, and the device captions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/kit/test/kit_fixture.h"
#include "raidgui/adapter/console_state.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/shell/busy_window_manager.h"
#include "raidgui/shell/console_helpers.h"
#include "raidgui/shell/device_caption.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/drawing.h"
#include "raidgui/shell/server_access_window.h"
#include "raidgui/shell/status_bar.h"
#include "raidgui/shell/test/text_check.h"
#include "raidgui/shell/tool_bar.h"
#include "raidgui/shell/user_functions.h"

namespace kest::console {
namespace {

// Small windows are built on the headless kit and judged in three ways: by counting pixels on
// their surface, by asking controls for their state, and by looking at the events a recording
// window has seen. The ShellParts fixture supplies the screen file, the user functions, the
// language and its tables that the parts draw on. Drawing reaches the surface with display.update,
// so tests call it, or show the window, before they read pixels. Windows added to a manager by
// hand are removed from it before they are deleted. The two colours are 0xRRGGBB pixel values.
constexpr uint32_t kBlue = 0x0000FF, kGrey = 0xC0C0C0;

// The kit with the built screen file as its data file and the console's user functions.
class ShellParts : public KitTest {
 protected:
  // The user function table goes in with the hooks, before the screen file that names those
  // functions is opened. The language is loaded before the tables, which are filled from it.
  void SetUp() override {
    screenfile::install_kit_hooks(USER_FUNCTION_TABLE);
    const char* path = std::getenv("KEST_SCREEN_FILE");
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(screenfile::open_default_data_file(path), 0);
    language = testing::built_language();
    ASSERT_TRUE(language.loaded());
    tables = fill_language_tables(language);
  }
  void TearDown() override {
    screenfile::close_default_data_file();
    screenfile::remove_kit_hooks();
  }
  LanguageLibrary language;
  LANGUAGE_TABLES tables;
};

TEST_F(ShellParts, StatusBarPanelsTextsAndRequests) {
  STATUS_BAR two(2, 70);
  // The division is an integer one, 599 / 100 = 5, so the first panel ends at 5 * 70 - 1 = 349;
  // the second starts 10 pixels later.
  const STATUS_BAR::PANELS p = two.panels_for({0, 0, 599, 24});
  EXPECT_EQ(p.first.right, 349);  // 70 x (599 / 100) - 1
  EXPECT_EQ(p.second.left, 359);
  EXPECT_TRUE(p.two);
  STATUS_BAR one(1, 70);
  EXPECT_FALSE(one.panels_for({0, 0, 599, 24}).two);
  EXPECT_EQ(one.panels_for({0, 0, 599, 24}).first.right, 599 - display.cell_width);

  auto* window = show(new UIW_WINDOW(2, 2, 60, 8));
  auto* bar = new STATUS_BAR(2, 70);
  window->AddChild(bar);
  display.update();
  EXPECT_EQ(bar->text(1), "");  // never set
  // An empty text is stored as one blank, which tells a cleared panel from one that was never set.
  bar->status_set_text("", 1);
  bar->status_set_text("Devices: 9", 2);
  EXPECT_EQ(bar->text(1), " ");
  EXPECT_EQ(bar->text(2), "Devices: 9");
  char changed[] = "changed";
  EXPECT_EQ(bar->Request(REQ_SET_TEXT, changed), changed);
  EXPECT_EQ(bar->text(2), "Devices: 9");
  EXPECT_EQ(bar->Request(REQ_GET_TEXT, changed), changed);
  display.update();
  // One cell high at the bottom of the window, drawn light grey with dark text in its second panel.
  const UI_REGION r = on_surface(bar);
  EXPECT_EQ(r.Height(), display.cell_height);
  EXPECT_EQ(pixel(window, r.left + 3, r.top + 3), kGrey);
  // The bar's frame reaches one pixel past the window's surface on three sides; only what lies on it is counted.
  const int right = std::min(r.right, cairo_image_surface_get_width(window->surface()) - 1);
  const int bottom = std::min(r.bottom, cairo_image_surface_get_height(window->surface()) - 1);
  // The second panel starts at about 70 percent of the width, so a count from three quarters on
  // meets its text and not the first panel's.
  EXPECT_GT(count_pixels(window, {r.left + r.Width() * 3 / 4, r.top, right, bottom}, 0x000000), 10);
}

TEST_F(ShellParts, HatchingTheMissingChannels) {
  auto* window = show(new UIW_WINDOW(1, 1, 60, 12));
  const RECT area{10, 10, 410, 110};
  for (const int channels : {2, 4}) {
    HDC dc = GetDC(window->screen_id);
    // Wiped to grey in each round, so hatching from the two-channel round cannot be counted in the
    // four-channel one.
    HBRUSH grey = CreateSolidBrush(RGB(192, 192, 192));
    const RECT all{0, 0, 420, 120};
    FillRect(dc, &all, grey);
    DeleteObject(grey);
    hatch_missing_channels(dc, area.left, area.top, area.right, area.bottom, channels);
    ReleaseDC(window->screen_id, dc);
    display.update();
    // The hatching is drawn in client coordinates but the surface holds the whole window, so the
    // counted regions are shifted by the client origin. The area runs from 10 to 410 with its
    // middle at 210; each half is counted 2 pixels inside its edges.
    const UI_POSITION o = window->client_origin();
    const int left_half = count_pixels(window, UI_REGION{12, 12, 208, 108}.Offset(o.column, o.line), kBlue);
    const int right_half = count_pixels(window, UI_REGION{212, 12, 408, 108}.Offset(o.column, o.line), kBlue);
    EXPECT_EQ(left_half, 0) << channels;
    if (channels == 2) {
      EXPECT_GT(right_half, 1000);
    } else {
      EXPECT_EQ(right_half, 0);
    }
  }
}

TEST_F(ShellParts, ControlsAndListsByName) {
  auto* window = new UIW_WINDOW(1, 1, 40, 12);
  auto* item = new UIW_BUTTON(1, 1, 10, "Item");
  item->ObjectName("WIZARD_ITEM");
  window->AddChild(item);
  auto* list = new UIW_VT_LIST(1, 3, 20, 5);
  list->ObjectName("THE_LIST");
  for (const char* text : {"a", "b", "c"}) list->AddChild(new UIW_BUTTON(0, 0, 0, text, BTF_NO_3D));
  window->AddChild(list);
  show(window);

  enable_item(window, "WIZARD_ITEM", false);
  EXPECT_FALSE(item->selectable());
  enable_item(window, "NOT_THERE", false);  // nothing
  enable_item(window, "WIZARD_ITEM", true);
  EXPECT_TRUE(item->selectable());

  EXPECT_EQ(list_selection(window, "THE_LIST", LIST_SELECTED), -1);
  EXPECT_EQ(list_selection(window, "MISSING", LIST_CURRENT), -1);
  set_list_selection(window, "THE_LIST", 2, LIST_CURRENT_AND_SELECTED);
  EXPECT_EQ(list_selection(window, "THE_LIST", LIST_CURRENT), 2);
  EXPECT_EQ(list_selection(window, "THE_LIST", LIST_SELECTED), 2);
  // An unknown mode gives -1, the same answer as a missing list or an empty selection.
  EXPECT_EQ(list_selection(window, "THE_LIST", 7), -1);
  // LIST_SELECTED alone moves the selection to item 0 and leaves the list without a current item,
  // unlike the combined mode above.
  set_list_selection(window, "THE_LIST", 0, LIST_SELECTED);
  EXPECT_EQ(list_selection(window, "THE_LIST", LIST_CURRENT), -1);
  // Filled with 9 so that an entry the call did not write would spoil the weighted sum. The result
  // 1 = 1 + 0 * 2 + 0 * 4 means that item 0 alone is selected. The count must fit the list: asking
  // for 4 flags from three items gives -1.
  uint8_t flags[3] = {9, 9, 9};
  EXPECT_EQ(read_list_flags(window, "THE_LIST", flags, 3), 0);
  EXPECT_EQ(flags[0] + flags[1] * 2 + flags[2] * 4, 1);
  EXPECT_EQ(read_list_flags(window, "THE_LIST", flags, 4), -1);
}

TEST_F(ShellParts, TheBusyWindowManagerSwallowsPointingExceptForAModalWindow) {
  BUSY_WINDOW_MANAGER busy(&display, &queue);
  auto* plain = new RECORDING_WINDOW(1, 1, 20, 6);
  busy.AddWindow(plain);
  plain->seen.clear();
  const UI_EVENT move(plain->screen_id, WM_MOUSEMOVE, 0, 0);
  busy_on(&queue, &busy);
  EXPECT_TRUE(busy.busy());
  // EV_UNKNOWN is the answer for a swallowed event; the window's empty list confirms that it got
  // nothing.
  EXPECT_EQ(busy.HandleEvent(move), EV_UNKNOWN);
  EXPECT_EQ(busy.HandleEvent(UI_EVENT(plain->screen_id, WM_SYSCOMMAND, 0, 0)), EV_UNKNOWN);
  EXPECT_TRUE(plain->seen.empty());
  busy.HandleEvent(UI_EVENT(plain->screen_id, WM_KEYDOWN, 'A', 0));  // keys go through
  EXPECT_EQ(plain->seen.size(), 1u);
  plain->seen.clear();

  // A modal window in front takes its input although the console is busy.
  auto* modal = new RECORDING_WINDOW(3, 3, 20, 6);
  modal->advanced_flags |= WOAF_MODAL;
  busy.AddWindow(modal);
  modal->seen.clear();
  busy.HandleEvent(UI_EVENT(modal->screen_id, WM_MOUSEMOVE, 0, 0));
  EXPECT_FALSE(modal->seen.empty());
  busy.RemoveWindow(modal);
  delete modal;

  busy_off(&queue, &busy);
  busy_off(&queue, &busy);  // harmless when already off
  EXPECT_FALSE(busy.busy());
  busy.HandleEvent(move);
  EXPECT_FALSE(plain->seen.empty());
  busy.RemoveWindow(plain);
  delete plain;
}

// A command addressed to the main window reaches it behind another window (not behind a modal one); an event
// addressed to no one goes to the front window.
TEST_F(ShellParts, TheBusyWindowManagerHandsTheMainWindowItsOwnCommandsBehindAnotherWindow) {
  constexpr EVENT_TYPE COMMAND = 21010;
  BUSY_WINDOW_MANAGER busy(&display, &queue);
  auto* main = new RECORDING_WINDOW(1, 1, 20, 6);
  auto* other = new RECORDING_WINDOW(3, 3, 20, 6);
  busy.AddWindow(main);
  busy.main_window = main;
  busy.AddWindow(other);
  // Tells whether the command came and forgets what was seen, so each check covers the events
  // since the last one. The two calls below throw away what adding the windows caused.
  const auto took = [&](RECORDING_WINDOW* w) {
    const bool seen = std::count(w->seen.begin(), w->seen.end(), COMMAND) > 0;
    w->seen.clear();
    return seen;
  };
  took(main);
  took(other);
  // Setting windowObject is what makes the event addressed. The same event is sent again once the
  // other window is modal, and then goes to that window.
  UI_EVENT addressed(COMMAND);
  addressed.windowObject = main;
  busy.HandleEvent(addressed);
  EXPECT_TRUE(took(main));
  EXPECT_FALSE(took(other));
  busy.HandleEvent(UI_EVENT(COMMAND));
  EXPECT_FALSE(took(main));
  EXPECT_TRUE(took(other));
  other->advanced_flags |= WOAF_MODAL;
  busy.HandleEvent(addressed);
  EXPECT_FALSE(took(main));
  EXPECT_TRUE(took(other));
  for (RECORDING_WINDOW* w : {other, main}) {
    busy.RemoveWindow(w);
    delete w;
  }
}

// A window holding a rate prompt and the scroll bar that calls HScrollBack.
class RATE_WINDOW : public UIW_WINDOW, public RATE_WINDOW_STATE {
 public:
  RATE_WINDOW() : UIW_WINDOW(2, 2, 40, 6) {}
};
class ABOUT_WINDOW : public UIW_WINDOW, public ABOUT_BOX_STATE {
 public:
  ABOUT_WINDOW() : UIW_WINDOW(2, 2, 40, 6) {}
};

TEST_F(ShellParts, HScrollBackStoresAndPaintsTheRate) {
  auto* window = new RATE_WINDOW;
  auto* prompt = new UIW_PROMPT(2, 1, "", WOF_NO_FLAGS, 10);
  // HScrollBack paints into the prompt with this name, so the name must be set before the call.
  prompt->ObjectName(RATE_PROMPT);
  window->AddChild(prompt);
  auto* bar = new UIW_SCROLL_BAR(2, 3, 30, 1, SBF_HORIZONTAL);
  window->AddChild(bar);
  show(window);
  // data[0] carries the new position, which becomes current_rate. The event must be a scroll
  // movement and the call code EV_SELECTED; the first two calls each break one of these conditions
  // and leave the rate at 0.
  UI_EVENT e(EV_SCROLL_LINE_DOWN);
  e.data[0] = 7;
  EXPECT_EQ(HScrollBack(bar, e, 1003), 1003);  // another call code: nothing
  EXPECT_EQ(window->current_rate, 0);
  UI_EVENT other(1052);
  other.data[0] = 9;
  EXPECT_EQ(HScrollBack(bar, other, EV_SELECTED), EV_SELECTED);  // not a movement
  EXPECT_EQ(window->current_rate, 0);
  EXPECT_EQ(HScrollBack(bar, e, EV_SELECTED), EV_SELECTED);
  EXPECT_EQ(window->current_rate, 7);
  // Blue text on the light grey that wiped the old number.
  const UI_REGION r = on_surface(prompt);
  int blue = 0, grey = 0;
  for (int y = r.top; y < r.top + 16; ++y) {
    for (int x = r.left; x < r.left + 40; ++x) {
      const uint32_t p = pixel(window, x, y);
      // Strong blue with weak green and red counts, not just the exact kBlue, since the edges of
      // letters may blend with the grey.
      blue += (p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x80 && (p >> 16) < 0x80;
      grey += p == kGrey;
    }
  }
  EXPECT_GT(blue, 5);
  EXPECT_GT(grey, 100);
}

TEST_F(ShellParts, AboutFunctionPostsOnTheFourthPressOnly) {
  auto* window = new ABOUT_WINDOW;
  auto* logo = new UIW_BUTTON(1, 1, 8, "logo");
  window->AddChild(logo);
  show(window);
  pump();
  UI_EVENT press;
  std::vector<int> posted;
  // Eight presses show that the post comes on the fourth and not on every fourth, while the
  // counter runs on to 8.
  for (int i = 1; i <= 8; ++i) {
    EXPECT_EQ(AboutFunction(logo, press, EV_SELECTED), EV_SELECTED);
    for (const UI_EVENT& e : pump([](const UI_EVENT& ev) { return ev.type == EV_ABOUT_FOURTH_PRESS; }))
      posted.push_back(i + 0 * e.type);
  }
  EXPECT_EQ(posted, std::vector<int>{4});
  EXPECT_EQ(window->press_count, 8);
  EXPECT_EQ(AboutFunction(logo, press, 1003), 1003);
  EXPECT_EQ(window->press_count, 8);
  // The screens name the functions through the console's table.
  EXPECT_EQ(screenfile::resolve_user_function("HScrollBack"), &HScrollBack);
  EXPECT_EQ(screenfile::resolve_user_function("aboutfunction"), &AboutFunction);
}

TEST_F(ShellParts, StoredPicturesReplaceAButtonsPicture) {
  auto* window = new UIW_WINDOW("MAIN_RAID_WINDOW_ZQ", kitDefaultDataFile, nullptr);
  show(window);
  auto* rate = dynamic_cast<UIW_BUTTON*>(window->Find("REBUILD_RATE"));
  ASSERT_NE(rate, nullptr);
  const std::vector<uint8_t> before = rate->picture.pixels();
  set_stored_bitmap(rate, "rebuildrt100", true);
  EXPECT_NE(rate->picture.pixels(), before);
  EXPECT_EQ(rate->bitmap_name, "rebuildrt100");
  const std::vector<uint8_t> now = rate->picture.pixels();
  set_stored_bitmap(rate, "no such picture", true);  // nothing changes
  EXPECT_EQ(rate->picture.pixels(), now);
  set_stored_bitmap(nullptr, "rebuildrt", true);  // nothing at all
  // A picture of another size replaces the picture whole.
  set_stored_bitmap(rate, "chnl1", false);
  EXPECT_EQ(rate->picture.width(), 40);
  EXPECT_EQ(rate->picture.height(), 24);
}

TEST_F(ShellParts, StateTextsAndChannelViews) {
  const std::string online = tables.device_state_names[2], failed = tables.device_state_names[3];
  const std::string disk = tables.device_type_names[DISK_TYPE_SLOT];
  // Three cases: a state name at the end is swapped for the new one; from a device type name on,
  // the rest is replaced, so the word extra goes too; with neither, the new text is appended.
  EXPECT_EQ(replace_state_text("(3)A1-2" + online, failed, tables), "(3)A1-2" + failed);
  EXPECT_EQ(replace_state_text("(3)" + disk + " extra", failed, tables), "(3)" + failed);
  EXPECT_EQ(replace_state_text("(4)plain", "+x", tables), "(4)plain+x");

  auto* window = new UIW_WINDOW(1, 1, 40, 12);
  // Twelve lists, so that CHANNELVT_10 and CHANNELVT_11 exist beside CHANNELVT_1 and a search by
  // prefix could find the wrong one.
  UIW_VT_LIST* lists[12];
  for (int i = 0; i < 12; ++i) {
    lists[i] = new UIW_VT_LIST(1, 1, 10, 3);
    lists[i]->ObjectName(("CHANNELVT_" + std::to_string(i)).c_str());
    for (int t = 0; t < 3; ++t) lists[i]->AddChild(new UIW_BUTTON(0, 0, 0, "x", BTF_NO_3D));
    window->AddChild(lists[i]);
  }
  int channel = -1, index = -1;
  find_channel_view(lists[2]->child(1), 4, channel, index);
  EXPECT_EQ(channel, 2);
  EXPECT_EQ(index, 1);
  // CHANNELVT_1 is the list of channel 1 only, not of 10 and 11.
  find_channel_view(lists[1]->child(2), 12, channel, index);
  EXPECT_EQ(channel, 1);
  EXPECT_EQ(index, 2);
  // Neither a channel nor the -1 used elsewhere, so it shows that nothing is written when list 5
  // lies beyond the 4 channels.
  channel = index = -7;
  find_channel_view(lists[5]->child(0), 4, channel, index);  // beyond the adapter's channels
  EXPECT_EQ(channel, -7);
  delete window;
}

TEST_F(ShellParts, ThePromptHelpShowsFromTheSecondTickForFiveTicks) {
  // The buttons need an owner before the help prompt can exist, because the prompt is built on
  // their window. help is therefore null at first, and hide_prompt_help has to allow for that.
  struct OWNER : TOOL_BUTTON_OWNER {
    HELP_PROMPT* help = nullptr;
    HELP_PROMPT* prompt_help() override { return help; }
    void hide_prompt_help() override {
      if (help) help->prompt_cancel();
    }
  } owner;
  auto* window = new UIW_WINDOW(1, 1, 60, 12);
  auto* button = new TOOL_BUTTON(2, 2, TOOL_BUTTON_WIDTH, 15013, "eye", "BTN_DISPLAY", "Display", owner);
  auto* separator = new TOOL_BUTTON(20, 2, TOOL_BUTTON_WIDTH, 0, nullptr, nullptr, "", owner);
  window->AddChild(button);
  window->AddChild(separator);
  show(window);
  HELP_PROMPT help(*window, manager);
  owner.help = &help;
  EXPECT_FALSE(separator->selectable());

  const UI_REGION b = on_surface(button);
  const UI_REGION w = window->screen_region();
  // The script moves in screen coordinates: the window's corner plus the button's place on its
  // surface, then on to the middle of the button's width.
  run("move " + std::to_string(w.left + b.left + b.Width() / 2) + " " + std::to_string(w.top + b.top + 4));
  std::vector<bool> shown;
  // Tick 1 just waits, ticks 2 to 6 show the prompt, and tick 7 hides it although the pointer has
  // not moved.
  for (int tick = 1; tick <= 7; ++tick) {
    help.prompt_tick();
    shown.push_back(help.shown());
  }
  EXPECT_EQ(shown, (std::vector<bool>{false, true, true, true, true, true, false}));
  // Once per entry: leaving and entering again shows it again.
  run("move " + std::to_string(w.left + 2) + " " + std::to_string(w.top + w.Height() - 4));
  // Leaving the button must also release the mouse capture, or it would go on receiving the
  // pointer's events.
  EXPECT_EQ(GetCapture(), nullptr);
  run("move " + std::to_string(w.left + b.left + b.Width() / 2) + " " + std::to_string(w.top + b.top + 4));
  help.prompt_tick();
  help.prompt_tick();
  EXPECT_TRUE(help.shown());
  char text[64] = {};
  GetWindowTextA(help.tip_window(), text, sizeof text);
  EXPECT_STREQ(text, "Display");
  // Leaving hides it at once.
  run("move " + std::to_string(w.left + 2) + " " + std::to_string(w.top + w.Height() - 4));
  EXPECT_FALSE(help.shown());
  // help is destroyed before owner, in reverse order of declaration, so the owner must stop
  // handing out its address first.
  owner.help = nullptr;
}

TEST_F(ShellParts, TheAccessWindowByServerNameAndMode) {
  // The window writes its answer back into these variables. The name also picks the layout: a
  // given name fills the heading, an empty one brings the combo box. result starts at -1, so 1 for
  // OK and 0 for cancel can be told from no answer.
  std::string name = "alpha", password = "untouched";
  int result = -1;
  auto* named = new SERVER_ACCESS_WINDOW(ACCESS_SCREEN, language, name, password, result);
  SERVER_ENTRY entry;
  std::strcpy(entry.name, "alpha");
  const SERVER_ENTRY list[2] = {entry, SERVER_ENTRY{}};
  named->set_server_list(list, 2);
  show(named);
  EXPECT_EQ(named->combo, nullptr);
  EXPECT_EQ(std::string(named->Find(ACCESS_HEADING)->text_of()), language.format(TEXT_NAMED_SERVER, "alpha"));
  EXPECT_EQ(dynamic_cast<UIW_PROMPT*>(named->Find(ACCESS_HEADING))->lines().size(), 1u);
  // View only: the password field is not usable and OK leaves the password alone.
  named->HandleEvent(UI_EVENT(EV_ACCESS_VIEW_ONLY));
  EXPECT_FALSE(named->Find(ACCESS_PASSWORD)->selectable());
  EXPECT_TRUE(named->Find(ACCESS_VIEW_BUTTON)->status & WOS_SELECTED);
  EXPECT_FALSE(named->Find(ACCESS_ALL_BUTTON)->status & WOS_SELECTED);
  named->HandleEvent(UI_EVENT(ANSWER_OK));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(name, "alpha");
  EXPECT_EQ(password, "untouched");
  EXPECT_EQ(named->choice, ACCESS_VIEW_ONLY);
  manager.RemoveWindow(named);
  delete named;

  // An ordinary fully qualified name of 60 characters: the heading shows the whole sentence.
  name = "storage-array-controller-07.datacenter-east.corp.example.com";
  auto* long_named = new SERVER_ACCESS_WINDOW(ACCESS_SCREEN, language, name, password, result);
  long_named->set_server_list(list, 2);
  show(long_named);
  auto* heading = dynamic_cast<UIW_PROMPT*>(long_named->Find(ACCESS_HEADING));
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(std::string(heading->text_of()), language.format(TEXT_NAMED_SERVER, name.c_str()));
  EXPECT_TRUE(heading->shows_whole_text());
  manager.RemoveWindow(long_named);
  delete long_named;

  // No name: the combo box; local mode takes the password away and locks the choice of server.
  name.clear();
  auto* local = new SERVER_ACCESS_WINDOW(ACCESS_SCREEN, language, name, password, result);
  local->set_server_list(list, 2);
  local->set_local_layout();
  show(local);
  ASSERT_NE(local->combo, nullptr);
  EXPECT_FALSE(local->combo->selectable());
  // Local mode removes the password field and its prompt, while view-only mode leaves the field in
  // place but unselectable.
  EXPECT_EQ(local->Find(ACCESS_PASSWORD), nullptr);
  EXPECT_EQ(local->Find(ACCESS_PASSWORD_PROMPT), nullptr);
  const std::string explanation = local->Find(ACCESS_EXPLANATION)->text_of();
  EXPECT_EQ(explanation.back(), '.');
  local->HandleEvent(UI_EVENT(ANSWER_CANCEL));
  EXPECT_EQ(result, 0);
  // Cancel writes a marker into the name itself, so a caller must look at the result before using
  // the name as a server.
  EXPECT_EQ(name, CANCELLED_SERVER_NAME);
  manager.RemoveWindow(local);
  delete local;
}

TEST_F(ShellParts, DeviceCaptionsByType) {
  DEVICE_INFO_RECORD r;
  std::strcpy(r.vendor.data(), "KESTSIM");
  std::fill(r.product.begin(), r.product.end(), 'P');  // no terminator: taken bounded
  EXPECT_EQ(device_caption(DEV_NONE, 0, &r, language, tables), language.text(TEXT_NO_DEVICE_CAPTION));
  const std::string disk = device_caption(DEV_DISK, 4096, &r, language, tables);
  EXPECT_NE(disk.find("KESTSIM"), std::string::npos);
  EXPECT_NE(disk.find("4096"), std::string::npos);
  // The unterminated product field gives 17 characters. The tape check below pins the exact
  // length, which a find alone does not.
  EXPECT_NE(disk.find(std::string(17, 'P')), std::string::npos);
  // An adapter's caption is its type name alone, so null is allowed for the record with this type.
  EXPECT_EQ(device_caption(DEV_ADAPTER, 0, nullptr, language, tables), tables.device_type_names[DEV_ADAPTER]);
  // A tape's caption carries no size, unlike the disk's.
  EXPECT_EQ(device_caption(DEV_TAPE, 0, &r, language, tables),
            "KESTSIM - " + std::string(17, 'P') + ", " + tables.device_type_names[DEV_TAPE]);
}

}  // namespace
}  // namespace kest::console
