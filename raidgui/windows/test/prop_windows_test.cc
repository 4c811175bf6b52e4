// The drive and logical-drive property windows on the built screen file, against the simulated adapter of
// prop_windows.json: what they show for a disk, a tape, an enclosure processor, an empty position and a logical drive
// of each RAID level and state; their walks (all positions with the channels' own ids skipped, all logical drives,
// the selection list) and the buttons' greying; the drive command; view-only access; help and OK. Golden pictures
// of both windows (made again with KEST_REGENERATE_PROP_GOLDEN=1; look at them before committing them).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/kit/native.h"
#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/windows/log_prop_window.h"
#include "raidgui/windows/phy_prop_window.h"
#include "tests/support/golden_pictures.h"

namespace kest::console::testing {
namespace {

namespace fs = std::filesystem;

std::string test_file(const std::string& name) {
  return (fs::path(__FILE__).parent_path() / name).string();
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

nlohmann::json sim_json(const std::string& command) {
  const std::string answer = driver::control(command);
  EXPECT_EQ(answer.rfind("ok", 0), 0u) << command << ": " << answer;
  return answer.size() > 3 ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
}

// How many commands with this opcode the adapter received since the log was last cleared.
int commands_sent(uint8_t opcode) {
  int n = 0;
  for (const auto& packet : sim_json("log")) n += packet["opcode"].get<int>() == opcode;
  return n;
}

class PropWindows : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    load_setup_text(read_text(test_file("prop_windows.json")));
  }

  template <class W>
  W* show(W* window) {
    manager().AddWindow(window);
    pump();
    return window;
  }
  PHY_PROP_WINDOW* drive_window(int channel, int target) {
    return show(new PHY_PROP_WINDOW(PHY_PROP_SCREEN, services(), channel, target));
  }
  LOG_PROP_WINDOW* ld_window(int ld) { return show(new LOG_PROP_WINDOW(LOG_PROP_SCREEN, services(), ld)); }

  // Presses a button of the front window as the user would, and lets the events run.
  void press(UIW_WINDOW* window, const char* name) {
    auto* button = dynamic_cast<UIW_BUTTON*>(window->Find(name));
    ASSERT_NE(button, nullptr) << name;
    button->press();
    pump();
  }
  static bool greyed(UIW_WINDOW* window, const char* name) {
    UI_WINDOW_OBJECT* object = window->Find(name);
    return object && !object->selectable();
  }
  static std::string prompt(UIW_WINDOW* window, const char* name) {
    UI_WINDOW_OBJECT* object = window->Find(name);
    return object && object->text_of() ? object->text_of() : "<none>";
  }
  UIW_BUTTON* command_button(UIW_WINDOW* window) {
    for (auto* o = window->First(); o; o = o->Next()) {
      auto* b = dynamic_cast<UIW_BUTTON*>(static_cast<UI_WINDOW_OBJECT*>(o));
      if (b && b->value == PHY_PROP_DRIVE_COMMAND) return b;
    }
    return nullptr;
  }

  void check_golden(UIW_WINDOW* window, const std::string& name) {
    display().update();
    const std::string golden = test_file("golden/" + name);
    if (std::getenv("KEST_REGENERATE_PROP_GOLDEN")) {
      ASSERT_TRUE(UI_SCREEN_DISPLAY::write_png(window, golden));
    }
    const int differing = kest::test_support::differing_pixels(window->surface(), golden);
    const int area = window->screen_region().Width() * window->screen_region().Height();
    EXPECT_GE(differing, 0) << "no golden picture of this size: " << golden;
    EXPECT_LE(differing, area / 200) << differing << " pixels differ from " << golden;
  }
};

// ---- The drive window ----

std::string trimmed(const std::string& s) {
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST_F(PropWindows, ShowsWhatTheAdapterSaysOfADiskATapeAProcessorAndAnEmptyPosition) {
  struct CASE {
    int channel, target;
    PHY_PROP_WINDOW::PANEL_TEXTS expected;
    int queried;  // device queries (drive command 0x75 before the size) the window made
  };
  // Online disks keep the size of the configuration read; the others are queried and show the usable size.
  const CASE cases[] = {
      {0, 0, {"KESTDISK", "KD-4000 Fast", "1.07", "2", "1", "0", "4096 MB", "Online", "3", "1", "0"}, 0},
      {0, 1, {"KESTSIM", "Disk 4096MB", "1.00", "2", "1", "1", "4096 MB", "Online", "0", "0", "1"}, 0},
      {0, 15, {"KESTSIM", "Disk 9000MB", "1.00", "2", "1", "15", "8999 MB", "Ready", "0", "0", "0"}, 1},
      {0, 8, {"KESTSIM", "Disk 1024MB", "1.00", "2", "1", "8", "1023 MB", "Failed", "0", "0", "0"}, 1},
      {1, 15, {"KESTSIM", "Disk 4096MB", "1.00", "2", "2", "15", "4095 MB", "Hot Spare", "0", "0", "0"}, 1},
      {1, 5, {"KESTSIM", "DAT Tape", "2.1", "2", "2", "5", "", "", "0", "0", "0"}, 0},
      {0, 6, {"KESTSIM", "Bay Monitor", "1.00", "2", "1", "6", "", "", "0", "0", "0"}, 0},
      {0, 9, {text(300), text(337), "", "0", "1", "9", "", "", "0", "0", "0"}, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.channel) + ":" + std::to_string(c.target));
    driver::control("log-clear");
    PHY_PROP_WINDOW* w = drive_window(c.channel, c.target);
    const PHY_PROP_WINDOW::PANEL_TEXTS t = w->panel_texts();
    EXPECT_EQ(trimmed(t.vendor), c.expected.vendor);
    EXPECT_EQ(trimmed(t.product), c.expected.product);
    EXPECT_EQ(trimmed(t.revision), c.expected.revision);
    EXPECT_EQ(t.scsi_level, c.expected.scsi_level);
    EXPECT_EQ(t.channel, c.expected.channel);
    EXPECT_EQ(t.target, c.expected.target);
    EXPECT_EQ(t.size, c.expected.size);
    EXPECT_EQ(t.state, c.expected.state);
    EXPECT_EQ(t.media_errors, c.expected.media_errors);
    EXPECT_EQ(t.other_errors, c.expected.other_errors);
    EXPECT_EQ(t.predictive, c.expected.predictive);
    EXPECT_EQ(commands_sent(0x75), c.queried);
    manager().RemoveWindow(w);
    delete w;
  }
  // A drive under rebuild shows the rebuild state's name (without its leading blank).
  model().working.devices[2].state = DEV_REBUILD;
  PHY_PROP_WINDOW* rebuilding = drive_window(0, 2);
  EXPECT_EQ(" " + rebuilding->panel_texts().state, tables().device_state_names[DEV_REBUILD]);
  manager().RemoveWindow(rebuilding);
  delete rebuilding;
  // The errors are the adapter's counts.
  const nlohmann::json disk = sim_json("drive 0 0:0");
  EXPECT_EQ(disk["media_errors"], 3);
  EXPECT_EQ(disk["other_errors"], 1);
}

// A device query that fails tells nothing of the drive: the failed member keeps its type (and so its size, state and
// menu) in the image the window reads.
TEST_F(PropWindows, AFailedDeviceQueryKeepsTheDrivesType) {
  ASSERT_EQ(model().working.devices[8].type, DEV_DISK);
  driver::control("fail-opcode 0 0x03 2 2");  // the query's inquiry and its second try
  PHY_PROP_WINDOW* w = drive_window(0, 8);
  EXPECT_EQ(model().working.devices[8].type, DEV_DISK);
  EXPECT_EQ(w->panel_texts().state, "Failed");
  EXPECT_EQ(w->panel_texts().size, "1024 MB");  // the size the configuration gave
}

TEST_F(PropWindows, WalksEveryPositionStepsOverTheOwnIdAndGreysTheEnds) {
  ASSERT_EQ(state().initiator_ids[0], 7);
  PHY_PROP_WINDOW* w = drive_window(0, 0);
  EXPECT_TRUE(greyed(w, PHY_PROP_PREV));
  EXPECT_FALSE(greyed(w, PHY_PROP_NEXT));
  struct STEP {
    const char* button;
    int channel, target;
  };
  const STEP steps[] = {
      {PHY_PROP_NEXT, 0, 1}, {PHY_PROP_PREV, 0, 0},  // and back
  };
  for (const STEP& s : steps) {
    press(w, s.button);
    EXPECT_EQ(w->channel, s.channel);
    EXPECT_EQ(w->target, s.target);
  }
  EXPECT_TRUE(greyed(w, PHY_PROP_PREV));
  // From target 6 the next is target 8: 7 is the channel's own id. Each step reads the device again.
  w->target = 6;
  press(w, PHY_PROP_NEXT);
  EXPECT_EQ(w->target, 8);
  EXPECT_EQ(w->panel_texts().state, "Failed");
  // Previous from channel 1 target 0 is channel 0's last target.
  w->channel = 1;
  w->target = 0;
  press(w, PHY_PROP_PREV);
  EXPECT_EQ(w->channel, 0);
  EXPECT_EQ(w->target, 15);
  EXPECT_EQ(w->panel_texts().state, "Ready");
  // The last position of the last channel greys next; a press there changes nothing.
  w->channel = 1;
  w->target = 14;
  press(w, PHY_PROP_NEXT);
  EXPECT_EQ(w->target, 15);
  EXPECT_TRUE(greyed(w, PHY_PROP_NEXT));
  EXPECT_FALSE(greyed(w, PHY_PROP_PREV));
  w->HandleEvent(UI_EVENT(PROP_NEXT));
  EXPECT_EQ(w->channel, 1);
  EXPECT_EQ(w->target, 15);
}

TEST_F(PropWindows, AnOwnIdAtEitherEndOfAChannelIsSteppedOverIntoTheNextChannel) {
  // Own id 15 on channel 0: previous from channel 1 target 0 lands on target 14.
  state().initiator_ids[0] = 15;
  PHY_PROP_WINDOW* w = drive_window(1, 0);
  press(w, PHY_PROP_PREV);
  EXPECT_EQ(w->channel, 0);
  EXPECT_EQ(w->target, 14);
  // Own id 0 on channel 1: next from channel 0 target 15 lands on channel 1 target 1; and own id 0 on channel 0
  // leaves nothing before target 1.
  state().initiator_ids[0] = 0;
  state().initiator_ids[1] = 0;
  w->target = 15;
  press(w, PHY_PROP_NEXT);
  EXPECT_EQ(w->channel, 1);
  EXPECT_EQ(w->target, 1);
  w->channel = 0;
  w->target = 2;
  press(w, PHY_PROP_PREV);
  EXPECT_EQ(w->target, 1);
  EXPECT_TRUE(greyed(w, PHY_PROP_PREV));
}

TEST_F(PropWindows, TheSelectionWindowWalksTheSelectedDrives) {
  services().selection = {{0, 2, DEV_DISK, DEV_ONLINE, 0}, {1, 5, DEV_TAPE, 0, 0}};
  PHY_PROP_WINDOW* w = show(new PHY_PROP_WINDOW(PHY_PROP_SELECTION, PHY_PROP_SCREEN, services(), 0, 0));
  EXPECT_EQ(w->channel, 0);
  EXPECT_EQ(w->target, 2);
  EXPECT_TRUE(greyed(w, PHY_PROP_PREV));
  EXPECT_FALSE(greyed(w, PHY_PROP_NEXT));
  press(w, PHY_PROP_NEXT);
  EXPECT_EQ(w->channel, 1);
  EXPECT_EQ(w->target, 5);
  EXPECT_EQ(trimmed(w->panel_texts().product), "DAT Tape");
  EXPECT_FALSE(greyed(w, PHY_PROP_PREV));
  EXPECT_TRUE(greyed(w, PHY_PROP_NEXT));
  press(w, PHY_PROP_PREV);
  EXPECT_EQ(w->target, 2);
  EXPECT_EQ(w->selection_neighbour(PROP_PREVIOUS), -1);
  EXPECT_EQ(w->selection_neighbour(PROP_NEXT), 16 + 5);

  // Later selection commands refill the main window's list (here with logical drives 3 and 5, then nothing): the
  // window keeps walking the drives it was opened for.
  services().selection = {{0, 2, 5, 0, 0}, {0, 4, 1, 0, 0}};
  press(w, PHY_PROP_NEXT);
  EXPECT_EQ(w->channel, 1);
  EXPECT_EQ(w->target, 5);
  services().selection.clear();
  press(w, PHY_PROP_PREV);
  EXPECT_EQ(w->channel, 0);
  EXPECT_EQ(w->target, 2);
  EXPECT_FALSE(greyed(w, PHY_PROP_NEXT));
}

TEST_F(PropWindows, TheDriveCommandGoesToTheDriveShownAndNotInViewOnlyAccess) {
  PHY_PROP_WINDOW* w = drive_window(0, 15);
  UIW_BUTTON* button = command_button(w);
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->selectable());
  EXPECT_EQ(button->text_of(), text(TEXT_DRIVE_COMMAND_BUTTON));
  driver::control("log-clear");
  button->press();
  pump();
  const nlohmann::json log = sim_json("log");
  int commands = 0;
  for (const auto& packet : log) {
    if (packet["opcode"].get<int>() != 0x6A) continue;
    ++commands;
    EXPECT_EQ(packet["p1"].get<int>() * 16 + packet["p2"].get<int>(), 15);  // folded on a 40-LD adapter
  }
  EXPECT_EQ(commands, 1);
  EXPECT_EQ(commands_sent(0x75), 1);  // the drive was read again

  manager().RemoveWindow(w);
  delete w;
  state().access_mode = ACCESS_VIEW_ONLY;
  w = drive_window(0, 15);
  EXPECT_FALSE(command_button(w)->selectable());
  driver::control("log-clear");
  w->HandleEvent(UI_EVENT(PHY_PROP_DRIVE_COMMAND));
  pump();
  EXPECT_EQ(commands_sent(0x6A), 0);
}

TEST_F(PropWindows, TheCommandButtonMakesRoomForALongerLabelInOtherLanguages) {
  PHY_PROP_WINDOW* english = drive_window(0, 0);
  const UI_REGION a = command_button(english)->true_region;
  manager().RemoveWindow(english);
  delete english;
  auto& tables_shown = const_cast<LANGUAGE_TABLES&>(tables());
  tables_shown.language_name = "deutsch";
  PHY_PROP_WINDOW* other = drive_window(0, 0);
  const UI_REGION b = command_button(other)->true_region;
  // 340 and 290 mini-cells from the left, widths 181 and 231: one right edge.
  EXPECT_LT(b.left, a.left);
  EXPECT_NEAR(b.right, a.right, 1);
  EXPECT_EQ(a.top, b.top);
  manager().RemoveWindow(other);
  delete other;
  // The selection window keeps the English place whatever the language.
  services().selection = {{0, 0, DEV_DISK, DEV_ONLINE, 0}};
  PHY_PROP_WINDOW* selection = show(new PHY_PROP_WINDOW(PHY_PROP_SELECTION, PHY_PROP_SCREEN, services(), 0, 0));
  EXPECT_EQ(command_button(selection)->true_region.left, a.left);
  tables_shown.language_name = ENGLISH_LANGUAGE;
}

TEST_F(PropWindows, HelpOpensItsContextAndOkClosesTheWindow) {
  for (auto make : {std::function<UIW_WINDOW*()>([&] { return drive_window(0, 0); }),
                    std::function<UIW_WINDOW*()>([&] { return ld_window(0); })}) {
    UIW_WINDOW* w = make();
    press(w, "BTN_HELP");
    EXPECT_EQ(
        kit_native::last_help().data,
        static_cast<uintptr_t>(dynamic_cast<PHY_PROP_WINDOW*>(w) ? PHY_PROP_HELP_CONTEXT : LOG_PROP_HELP_CONTEXT));
    EXPECT_EQ(kit_native::last_help().file, PROP_HELP_FILE);
    press(w, "BTN_OK");
    EXPECT_FALSE(manager().holds_window(w));  // taken off and deleted by the window manager
  }
}

// ---- The logical-drive window ----

TEST_F(PropWindows, ShowsEachLogicalDriveAsTheAdapterHasIt) {
  struct CASE {
    int ld;
    std::array<std::string, 10> expected;  // LD, RAIDLEVEL, READ, WRITE, CACHE, V__SIZE, SIZE, STATE, STRIPE, SPANS
  };
  auto size = [](int mb) { return std::to_string(round_to_geometry(static_cast<uint32_t>(mb))) + " MB"; };
  const CASE cases[] = {
      {0, {"1", "RAID 0", "Read-Ahead", "Write-Through", "Direct I/O", "Disabled", size(8000), "Optimal", "8 KB", "1"}},
      {1, {"2", "RAID 1", "Normal", "Write-Through", "Cached I/O", "Disabled", size(4000), "Optimal", "32 KB", "2"}},
      {2, {"3", "RAID 3", "Normal", "Write-Through", "Cached I/O", "Disabled", size(8192), "Optimal", "64 KB", "1"}},
      {3, {"4", "RAID 5", "Adaptive", "Write-Back", "Cached I/O", "Disabled", size(4096), "Optimal", "128 KB", "1"}},
      {4, {"5", "RAID 5", "Normal", "Write-Through", "Cached I/O", "Disabled", size(8000), "Degraded", "16 KB", "1"}},
      {5, {"6", "RAID 0", "Normal", "Write-Through", "Cached I/O", "Disabled", size(1000), "Offline", "4 KB", "1"}},
  };
  const char* states[] = {"Optimal", "Degraded", "Offline"};
  for (const CASE& c : cases) {
    SCOPED_TRACE("logical drive " + std::to_string(c.ld));
    // The simulator's own view of the logical drive agrees with the table.
    const nlohmann::json ld = sim_json("ld 0 " + std::to_string(c.ld));
    EXPECT_EQ("RAID " + std::to_string(ld["raid"].get<int>()), c.expected[1]);
    const std::string sim_state = ld["state"];
    EXPECT_EQ(states[sim_state == "optimal" ? 0 : sim_state == "degraded" ? 1 : 2], c.expected[7]);

    LOG_PROP_WINDOW* w = ld_window(c.ld);
    for (size_t i = 0; i < LOG_PROP_PROMPTS.size(); ++i) EXPECT_EQ(prompt(w, LOG_PROP_PROMPTS[i]), c.expected[i]);
    manager().RemoveWindow(w);
    delete w;
  }
}

TEST_F(PropWindows, TheVirtualSizeBitIsReadFromTheAdapterAndAFailedReadShowsUnknown) {
  // Logical drive 3's bit set through the adapter (request kind 77).
  REQUEST_CONTEXT write;
  write.own_bytes(8)[0] = 1u << 3;
  write.status = REQUEST_PENDING;
  ASSERT_EQ(submit_and_wait(&write, RQ_WRITE_VSIZE_MASK, queue(), 0, store_status), 0);
  LOG_PROP_WINDOW* w = ld_window(3);
  EXPECT_EQ(prompt(w, "V__SIZE"), "Enabled");
  press(w, LOG_PROP_PREV);
  EXPECT_EQ(prompt(w, "V__SIZE"), "Disabled");
  driver::control("fail-opcode 0 0x56 1");
  press(w, LOG_PROP_NEXT);
  EXPECT_EQ(prompt(w, "V__SIZE"), text(300));
  EXPECT_EQ(prompt(w, "LD"), "4");
}

TEST_F(PropWindows, WalksTheLogicalDrivesAndGreysTheEnds) {
  LOG_PROP_WINDOW* w = ld_window(0);
  EXPECT_TRUE(greyed(w, LOG_PROP_PREV));
  EXPECT_FALSE(greyed(w, LOG_PROP_NEXT));
  for (int n = 1; n <= 5; ++n) {
    press(w, LOG_PROP_NEXT);
    EXPECT_EQ(w->ld_number, n);
    EXPECT_EQ(prompt(w, "LD"), std::to_string(n + 1));
  }
  EXPECT_TRUE(greyed(w, LOG_PROP_NEXT));
  EXPECT_FALSE(greyed(w, LOG_PROP_PREV));
  w->HandleEvent(UI_EVENT(PROP_NEXT));
  EXPECT_EQ(w->ld_number, 5);
  press(w, LOG_PROP_PREV);
  EXPECT_EQ(prompt(w, "RAIDLEVEL"), "RAID 5");
  EXPECT_FALSE(greyed(w, LOG_PROP_NEXT));
}

TEST_F(PropWindows, TheLogicalSelectionWindowWalksTheSelectedLogicalDrives) {
  services().selection = {{0, 3, 5, 0, 0}, {0, 1, 1, 0, 0}};
  LOG_PROP_WINDOW* w = show(new LOG_PROP_WINDOW(LOG_PROP_SELECTION, LOG_PROP_SCREEN, services(), 0));
  EXPECT_EQ(prompt(w, "LD"), "4");
  EXPECT_TRUE(greyed(w, LOG_PROP_PREV));
  EXPECT_FALSE(greyed(w, LOG_PROP_NEXT));
  press(w, LOG_PROP_NEXT);
  EXPECT_EQ(prompt(w, "LD"), "2");
  EXPECT_EQ(prompt(w, "SPANDEPTH"), "2");
  EXPECT_FALSE(greyed(w, LOG_PROP_PREV));
  EXPECT_TRUE(greyed(w, LOG_PROP_NEXT));

  // A drive selection made later (targets 1 and 6) or an emptied list does not change what the window walks.
  services().selection = {{0, 1, DEV_DISK, DEV_ONLINE, 0}, {1, 6, DEV_DISK, DEV_ONLINE, 0}};
  EXPECT_TRUE(greyed(w, LOG_PROP_NEXT));
  press(w, LOG_PROP_PREV);
  EXPECT_EQ(prompt(w, "LD"), "4");
  services().selection.clear();
  press(w, LOG_PROP_NEXT);
  EXPECT_EQ(prompt(w, "LD"), "2");
}

TEST_F(PropWindows, TheWizardsCopyIsShownInsteadOfTheModel) {
  ADAPTER_CONFIG copy = model().working;
  copy.lds[0].raid_level = 1;
  copy.lds[0].read_policy = 9;  // no text for it
  copy.lds[0].stripe_write = 0;
  LOG_PROP_WINDOW* w = show(new LOG_PROP_WINDOW(LOG_PROP_SCREEN, services(), 0, &copy));
  EXPECT_EQ(prompt(w, "RAIDLEVEL"), "RAID 1");
  EXPECT_EQ(prompt(w, "READPOLICY"), text(300));
  EXPECT_EQ(prompt(w, "STRIPESIZE"), text(300));
  copy.lds[0].stripe_write = 1;
  press(w, LOG_PROP_NEXT);
  press(w, LOG_PROP_PREV);
  EXPECT_EQ(prompt(w, "STRIPESIZE"), text(396));
  EXPECT_EQ(model().working.lds[0].raid_level, 0);
}

// ---- Pictures ----

TEST_F(PropWindows, BothWindowsLookLikeTheirGoldenPictures) {
  PHY_PROP_WINDOW* drive = drive_window(0, 0);
  check_golden(drive, "phy_prop_window.png");
  manager().RemoveWindow(drive);
  delete drive;
  LOG_PROP_WINDOW* ld = ld_window(3);
  check_golden(ld, "log_prop_window.png");
}

}  // namespace
}  // namespace kest::console::testing
