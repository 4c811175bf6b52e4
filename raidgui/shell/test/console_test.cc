// The console's start-up, main loop and shut-down on the headless kit against the simulated adapters: the command
// line, every way the start-up ends early with its box and exit code, a local start through the access window to the
// main window, the rebuilds and the missing configuration found at start, a notification on a timer tick, and the
// close request.
#include "raidgui/shell/console.h"

#include <gtest/gtest.h>

#include "platform/win32/named_objects.h"
#include "raidgui/shell/adapter_combo.h"
#include "raidgui/shell/server_combo.h"
#include "raidgui/shell/test/console_fixture.h"

namespace kest::console {
namespace {

using testing::ConsoleTest;

TEST(ParseOption, WordsValuesAndTheLastWord) {
  struct Case {
    const char* line;
    const char* option;
    int found;
    const char* value;
  };
  const std::string long_word(2000, 'w');
  for (const Case& c : {
           Case{"-server alpha -password secret", "-server", 1, "alpha"},
           Case{"-server alpha -password secret", "-password", 1, "secret"},
           Case{"   -server   alpha", "-server", 1, "alpha"},  // leading and repeated blanks
           Case{"-server", "-server", 0, ""},                  // the last word is never an option
           Case{"-password x -server", "-server", 0, ""},
           Case{"-server ", "-server", 0, ""},             // found, but no value
           Case{"-SERVER alpha", "-server", 0, ""},        // case counts
           Case{"x-server alpha", "-server", 0, ""},       // whole words only
           Case{"-server\talpha beta", "-server", 0, ""},  // a tab is no separator
           Case{"-server \"a b\"", "-server", 1, "\"a"},   // nor are quotes
           Case{"", "-server", 0, ""},
       }) {
    std::string value = "old";
    EXPECT_EQ(parse_option(c.line, c.option, value, OPTION_SERVER_MAX), c.found) << c.line;
    EXPECT_EQ(value, c.value) << c.line;
  }
  std::string value;
  EXPECT_EQ(parse_option("-password " + long_word, "-password", value, OPTION_PASSWORD_MAX), 1);
  EXPECT_EQ(value, std::string(OPTION_PASSWORD_MAX, 'w'));
  EXPECT_EQ(parse_option("-server " + long_word + " x", "-server", value, 5000), 1);
  EXPECT_EQ(value.size(), COMMAND_WORD_MAX);
}

TEST_F(ConsoleTest, WithoutTheLanguageLibraryItSaysSoAndEndsWithCode1) {
  std::filesystem::remove(home_ / "language.so");
  EXPECT_EQ(run(""), EXIT_NO_LANGUAGE);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot proceed without language.so");
  EXPECT_EQ(boxes[0].caption, "language.so");
}

TEST_F(ConsoleTest, ASecondConsoleIsRefusedAndLeavesTheFirstAlone) {
  HANDLE first = CreateSemaphoreA(nullptr, 0, 1, SINGLE_INSTANCE_NAME);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(run(""), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(box_shown("already running"));
  EXPECT_EQ(boxes[0].type & MB_ICONSTOP, MB_ICONSTOP);
  // The first still holds the name.
  HANDLE probe = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, SINGLE_INSTANCE_NAME);
  EXPECT_NE(probe, nullptr);
  CloseHandle(probe);
  CloseHandle(first);
}

TEST_F(ConsoleTest, AMissingOrDamagedScreenFileIsRefusedWithTheSameBox) {
  for (const bool damaged : {false, true}) {
    boxes.clear();
    std::filesystem::remove(home_ / "raidscrn.dat");
    if (damaged) std::ofstream(home_ / "raidscrn.dat") << std::string(4096, 'x');
    EXPECT_EQ(run(""), 0) << damaged;
    ASSERT_EQ(boxes.size(), 1u) << damaged;
    EXPECT_TRUE(box_shown("raidscrn.dat")) << damaged;
    EXPECT_EQ(boxes[0].type & (MB_ICONSTOP | MB_SYSTEMMODAL), MB_ICONSTOP | MB_SYSTEMMODAL);
  }
  // The lock went with the refused console.
  HANDLE again = OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, SINGLE_INSTANCE_NAME);
  EXPECT_EQ(again, nullptr);
}

TEST_F(ConsoleTest, ACancelledAccessWindowEndsQuietly) {
  script("click BTN_CANCEL\n");
  EXPECT_EQ(run(""), 0);
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(OpenSemaphoreA(SEMAPHORE_ALL_ACCESS, FALSE, SINGLE_INSTANCE_NAME), nullptr);
}

TEST_F(ConsoleTest, BothOptionsConnectAtOnceAndAFailedConnectionEnds) {
  // No access window: the script has nothing to answer it with. Nothing answers on the server's port.
  EXPECT_EQ(run("-server 127.0.0.1 -password Secret-Word7"), 0);
  ASSERT_FALSE(boxes.empty());
  EXPECT_TRUE(box_shown("cannot connect"));
  // The password went nowhere.
  EXPECT_EQ(log_text().find("Secret-Word7"), std::string::npos);
  EXPECT_NE(log_text().find(LOG_STARTED), std::string::npos);
}

TEST_F(ConsoleTest, ALocalStartShowsTheAdapterInTheMainWindow) {
  script("click BTN_OK\n");
  std::string adapter_name, panel1, panel2, title;
  int session_open = 0, timer_pump_attached = 1, channels = 0;
  bool busy = true;
  on_main_loop = [&](CONSOLE& c) {
    MAIN_WINDOW* main = c.main();
    ASSERT_NE(main, nullptr);
    adapter_name = main->adapter_selector()->current_text();
    panel1 = main->status_bar()->text(1);
    panel2 = main->status_bar()->text(2);
    title = main->title();
    session_open = c.layer()->state.session_open;
    channels = c.layer()->state.channel_count;
    busy = c.window_manager()->busy();
    timer_pump_attached = c.event_queue()->devices().Contains(main->pump());
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(adapter_name, "Adapter 1");
  EXPECT_EQ(panel1, "Devices: 9");
  EXPECT_EQ(panel2, "Logical drives: 3");
  EXPECT_NE(title.find("RAID Console"), std::string::npos);
  EXPECT_EQ(session_open, 1);
  EXPECT_EQ(channels, 2);
  EXPECT_FALSE(busy);
  EXPECT_EQ(timer_pump_attached, 0);
  EXPECT_EQ(parts.full_access_items, std::vector<bool>{true});
  // The alarm state is handed on at the first load.
  EXPECT_EQ(parts.types().front(), EV_ALARM_STATE);
  EXPECT_TRUE(boxes.empty());
  EXPECT_NE(log_text().find(LOG_STARTED), std::string::npos);
}

TEST_F(ConsoleTest, RebuildsFoundAtStartAreHandedOnInRowOrder) {
  use_setup_text(R"({"adapters": [{"kind": 40, "channels": 2, "devices": [
      {"at": "0:0", "type": "disk", "capacity_mb": 1024, "state": "online"},
      {"at": "0:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
      {"at": "0:2", "type": "disk", "capacity_mb": 1024, "state": "rebuild"},
      {"at": "1:0", "type": "disk", "capacity_mb": 1024, "state": "rebuild"},
      {"at": "1:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
      {"at": "1:2", "type": "disk", "capacity_mb": 1024, "state": "online"}],
    "logical_drives": [
      {"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"], "size_mb": 512}]},
      {"raid": 5, "spans": [{"drives": ["1:0", "1:1", "1:2"], "size_mb": 512}]}]}]})");
  script("click BTN_OK\n");
  EXPECT_EQ(run(""), 0);
  std::vector<std::pair<int, int>> rebuilds;
  for (const auto& d : parts.dispatched)
    if (d.type == EV_REBUILD_FOUND) rebuilds.emplace_back(d.p1, d.p2);
  EXPECT_EQ(rebuilds, (std::vector<std::pair<int, int>>{{0, 2}, {1, 0}}));
}

TEST_F(ConsoleTest, NoConfigurationOffersTheWizardInBothAccessModes) {
  use_setup("empty.json");
  for (const bool view_only : {false, true}) {
    parts.dispatched.clear();
    script(view_only ? "click ACCESS_VIEW_ONLY\nclick BTN_OK\n" : "click BTN_OK\n");
    std::string panel1;
    on_main_loop = [&](CONSOLE& c) { panel1 = c.main()->status_bar()->text(1); };
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(panel1, view_only ? " " : "No configuration: run the configuration wizard.") << view_only;
    const std::vector<EVENT_TYPE> types = parts.types();
    EXPECT_NE(std::find(types.begin(), types.end(), EV_NO_CONFIGURATION), types.end()) << view_only;
  }
}

TEST_F(ConsoleTest, ANotificationPoppedOnATimerTickReachesTheMainWindow) {
  script("click BTN_OK\nwait 600\n");
  on_main_loop = [](CONSOLE& c) {
    NOTIFY_RECORD record;
    record.code = NOTIFY_PREDICTIVE_FLAGS;
    c.main()->pump()->notifications().notify_push(record);
    record.code = NOTIFY_DRIVE_STATE;
    record.rescan = 0;  // no rescan flag: no rescan
    c.main()->pump()->notifications().notify_push(record);
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(parts.rescans, std::vector<int>{RESCAN_KEEP_SIZES});
}

TEST_F(ConsoleTest, ACloseRequestAsksOnlyWithAReconstructionAndAPendingWrite) {
  // Nothing pending: the close ends the console at once.
  script("click BTN_OK\nclose\nwait 100\nscreenshot /dev/null\n");
  EXPECT_EQ(run(""), 0);
  EXPECT_TRUE(boxes.empty());

  // A pending write with a reconstruction running: asked; Cancel stays, OK leaves.
  script("click BTN_OK\nclose\nwait 100\nclose\n");
  answers = {IDCANCEL, IDOK};
  on_main_loop = [](CONSOLE& c) {
    c.main()->configuration_changed = 1;
    c.main()->adapter_model()->ld_icon(0)->reconstruction_running = 1;
  };
  EXPECT_EQ(run(""), 0);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].type & MB_OKCANCEL, MB_OKCANCEL);
}

}  // namespace
}  // namespace kest::console
