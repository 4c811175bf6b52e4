// The console's start-up, main loop and shut-down on the headless kit against the simulated adapters: the command
// line, every way the start-up ends early with its box and exit code, a local start through the access window to the
// main window, the rebuilds and the missing configuration found at start, a notification on a timer tick, and the
// close request.
#include "raidgui/shell/console.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "platform/kit/button.h"
#include "platform/kit/headless.h"
#include "platform/win32/named_objects.h"
#include "protocol/opcodes.h"
#include "raidgui/shell/adapter_combo.h"
#include "raidgui/shell/console_parts.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/server_combo.h"
#include "raidgui/shell/test/console_fixture.h"
#include "raidgui/shell/test/console_geometry.h"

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

// A screen file whose main window cannot be read is refused with the same box once the server is chosen, instead of
// the console going without a word.
TEST_F(ConsoleTest, AScreenFileWithoutTheMainWindowIsRefusedWithTheSameBox) {
  std::string bytes;
  {
    std::ifstream in(home_ / "raidscrn.dat", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const size_t at = bytes.find("MAIN_RAID_WINDOW_ZQ");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 19, "MAIN_RAID_WINDOW_XX");
  std::ofstream(home_ / "raidscrn.dat", std::ios::binary | std::ios::trunc) << bytes;
  script("click BTN_OK\n");
  EXPECT_EQ(run(""), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(box_shown("raidscrn.dat"));
  EXPECT_EQ(boxes[0].type & (MB_ICONSTOP | MB_SYSTEMMODAL), MB_ICONSTOP | MB_SYSTEMMODAL);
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

// A machine folder the console cannot make (here below a file, which refuses root too): the box of the failed
// connection says why, once, and the exit code stays 0.
TEST_F(ConsoleTest, AFailedStartSaysItsCauseInItsBox) {
  std::ofstream(dir_ / "a-file") << "x";
  setenv("KEST_ROOT", (dir_ / "a-file" / "root").c_str(), 1);
  script("click BTN_OK\n");
  EXPECT_EQ(run(""), 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(box_shown("cannot connect")) << boxes[0].text;
  const size_t cause = boxes[0].text.find('\n');
  ASSERT_NE(cause, std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find((dir_ / "a-file").string(), cause), std::string::npos) << boxes[0].text;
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

// The channel count is the reply's byte 0 whether the adapter answered or not (2 when its product record failed).
TEST_F(ConsoleTest, TheChannelCountIsTheRepliesEvenAfterAFailedRead) {
  for (const bool fail : {false, true}) {
    use_setup_text(R"({"adapters": [{"kind": 40, "channels": 3, "devices": [
        {"at": "0:0", "type": "disk", "capacity_mb": 1024, "state": "online"}],
      "logical_drives": [{"raid": 0, "spans": [{"drives": ["0:0"], "size_mb": 512}]}]}]})");
    if (fail) {
      ASSERT_TRUE(driver::fail_opcode(0, OP_EXTENDED, EXT_PRODUCT_INFO, 1));
    }
    script("click BTN_OK\n");
    int channels = 0;
    on_main_loop = [&](CONSOLE& c) { channels = c.layer()->state.channel_count; };
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(channels, fail ? 2 : 3) << fail;
  }
}

// Window tests lay the panes out for the main window's client area as it runs (the wizard takes its tree areas from
// them): the running console's are the same.
TEST_F(ConsoleTest, ThePanesAreLaidOutForTheMainWindowsClientAreaAsTheWindowTestsTakeIt) {
  script("click BTN_OK\n");
  UI_REGION client{};
  RECT logical{}, channels{};
  on_main_loop = [&](CONSOLE& c) {
    client = c.main()->client_area();
    logical = c.main()->adapter_selector()->logical_pane;
    channels = c.main()->adapter_selector()->channel_area;
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(client.Width(), testing::MAIN_CLIENT_WIDTH);
  EXPECT_EQ(client.Height(), testing::MAIN_CLIENT_HEIGHT);
  const ADAPTER_MODEL::PANE_RECTANGLES expected =
      ADAPTER_MODEL::pane_rectangles(testing::MAIN_CLIENT_WIDTH, testing::MAIN_CLIENT_HEIGHT);
  for (const auto& [got, want] : {std::pair{logical, expected.logical}, std::pair{channels, expected.channels}}) {
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
  }
}

TEST_F(ConsoleTest, RebuildsFoundAtStartAreMarkedAndFollowedInRowOrder) {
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
  // Each drive is marked (21013), then its progress window is opened (21014).
  std::vector<std::tuple<EVENT_TYPE, int, int>> rebuilds;
  for (const auto& d : parts.dispatched)
    if (d.type == EV_REBUILD_FOUND || d.type == EV_DRIVE_REBUILD_PROGRESS) rebuilds.emplace_back(d.type, d.p1, d.p2);
  EXPECT_EQ(rebuilds, (std::vector<std::tuple<EVENT_TYPE, int, int>>{{EV_REBUILD_FOUND, 0, 2},
                                                                     {EV_DRIVE_REBUILD_PROGRESS, 0, 2},
                                                                     {EV_REBUILD_FOUND, 1, 0},
                                                                     {EV_DRIVE_REBUILD_PROGRESS, 1, 0}}));
}

TEST_F(ConsoleTest, NoConfigurationOffersTheWizardInBothAccessModes) {
  use_setup("empty.json");
  for (const bool view_only : {false, true}) {
    parts.dispatched.clear();
    script(view_only ? "click ACCESS_VIEW_ONLY\nclick BTN_OK\n" : "click BTN_OK\n");
    std::string panel1;
    on_main_loop = [&](CONSOLE& c) { panel1 = c.main()->status_bar()->text(1); };
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(panel1, view_only ? " " : "No logical drive is configured. Use the configuration wizard to create one.")
        << view_only;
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

namespace kest::console {
namespace {

using testing::ConsoleTest;
using testing::ProcessExit;

UI_EVENT timer_of(MAIN_WINDOW* main) {
  return UI_EVENT(main->screen_id, WM_TIMER, MAIN_TIMER_ID, 0);
}

TEST_F(ConsoleTest, TheTimerRunsAPassEveryFourthTickAndNoneWhileSuspended) {
  script("click BTN_OK\n");
  std::vector<int> counters;
  on_main_loop = [&](CONSOLE& c) {
    MAIN_WINDOW* main = c.main();
    main->tick_counter = 0;
    for (int i = 0; i < 5; ++i) {
      main->HandleEvent(timer_of(main));
      counters.push_back(main->tick_counter);
    }
    c.layer()->state.suspended = 1;
    main->HandleEvent(timer_of(main));
    counters.push_back(main->tick_counter);  // a suspended machine: the counter stands
    c.layer()->state.suspended = 0;
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(counters, (std::vector<int>{1, 2, 3, 0, 1, 1}));
}

TEST_F(ConsoleTest, TheDriveWatchdogFiresPastThirtySecondsAndNotDuringAnOperation) {
  script("click BTN_OK\n");
  std::vector<size_t> boxes_after;
  bool all_armed = true, one_more_armed = true;
  on_main_loop = [&](CONSOLE& c) {
    MAIN_WINDOW* main = c.main();
    int64_t now = 1000000;
    main->now_seconds = [&now] { return now; };
    auto pass = [&] {
      main->tick_counter = TICKS_PER_PASS - 1;
      main->HandleEvent(timer_of(main));
      boxes_after.push_back(boxes.size());
    };
    ASSERT_TRUE(main->arm_drive_watchdog(3));
    ASSERT_TRUE(main->arm_drive_watchdog(17));
    now += WATCHDOG_SECONDS;  // exactly 30 seconds: nothing fires
    pass();
    now += 1;  // 31: both fire, each with its box and its rescan
    pass();
    // While an operation runs the box says why nothing is rescanned.
    ASSERT_TRUE(main->arm_drive_watchdog(5));
    main->adapter_model()->ld_icon(0)->check_running = 1;
    now += WATCHDOG_SECONDS + 1;
    pass();
    main->adapter_model()->ld_icon(0)->check_running = 0;
    for (size_t i = 0; i < WATCHDOG_ENTRIES; ++i) all_armed = all_armed && main->arm_drive_watchdog(1);
    one_more_armed = main->arm_drive_watchdog(1);
    for (DRIVE_WATCHDOG_ENTRY& e : main->watchdog) e.start = 0;
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(boxes_after, (std::vector<size_t>{0, 2, 4}));
  EXPECT_EQ(parts.rescans, (std::vector<int>{RESCAN_FULL, RESCAN_FULL}));
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_NE(boxes[0].text.find("channel index 0 (counted from 0), target 3"), std::string::npos) << boxes[0].text;
  EXPECT_NE(boxes[1].text.find("channel index 1 (counted from 0), target 1"), std::string::npos) << boxes[1].text;
  EXPECT_TRUE(box_shown("Wait until"));
  EXPECT_TRUE(all_armed);
  EXPECT_FALSE(one_more_armed);
}

TEST_F(ConsoleTest, TheEndOfTheSessionEndsTheConsoleUnlessAWriteIsPending) {
  // A pending write: the console stays (and asks nothing without a reconstruction).
  script("click BTN_OK\n");
  on_main_loop = [](CONSOLE& c) {
    c.main()->configuration_changed = 1;
    c.main()->HandleEvent(UI_EVENT(c.main()->screen_id, WM_QUERYENDSESSION, 0, 0));
    c.main()->configuration_changed = 0;
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_FALSE(exited);

  // Nothing pending: released and ended with exit_flags.
  script("click BTN_OK\n");
  bool lock_released = false;
  on_main_loop = [&](CONSOLE& c) {
    c.layer()->state.exit_flags = EXIT_CONFIG_WRITTEN;
    try {
      c.main()->HandleEvent(UI_EVENT(c.main()->screen_id, WM_QUERYENDSESSION, 0, 0));
    } catch (const ProcessExit&) {
      lock_released = !c.single_instance_held() && c.layer()->state.session_open == 0;
      throw;
    }
  };
  EXPECT_EQ(run(""), static_cast<int>(EXIT_CONFIG_WRITTEN));
  EXPECT_EQ(exited, static_cast<int>(EXIT_CONFIG_WRITTEN));
  EXPECT_TRUE(lock_released);
}

// SIGTERM reaches the console as the end of the session wherever it waits: in the access window (nothing to release
// yet) and in a request's wait (a progress poll, which runs only in the timer's pass), both ending with exit_flags.
TEST_F(ConsoleTest, SigtermEndsTheConsoleInTheAccessWindowAndInARequestsWait) {
  script("signal TERM\n");
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(exited, 0);

  exited.reset();
  script("click BTN_OK\n");
  bool lock_released = false;
  on_main_loop = [&](CONSOLE& c) {
    c.layer()->state.exit_flags = EXIT_CONFIG_WRITTEN;
    kit_headless()->script("signal TERM\n");
    REQUEST_CONTEXT poll;
    poll.own_bytes(4);
    poll.owner = c.main();
    poll.third = &c.layer()->queue;
    poll.status = REQUEST_PENDING;
    try {
      submit_and_wait(&poll, RQ_REBUILD_PROGRESS, c.layer()->queue, 0, store_status);
    } catch (const ProcessExit&) {
      lock_released = !c.single_instance_held() && c.layer()->state.session_open == 0;
      throw;
    }
    ADD_FAILURE() << "the wait outlived the end of the session";
  };
  EXPECT_EQ(run(""), static_cast<int>(EXIT_CONFIG_WRITTEN));
  EXPECT_EQ(exited, static_cast<int>(EXIT_CONFIG_WRITTEN));
  EXPECT_TRUE(lock_released);
}

TEST_F(ConsoleTest, AnAlertTakenByAModalWaitIsShownAsTheMainLoopShowsIt) {
  script("click BTN_OK\n");
  bool confirmed = false;
  std::string text, caption;
  on_main_loop = [&](CONSOLE& c) {
    // A completion's alert arrives while a confirmation screen waits for its answer.
    constexpr EVENT_TYPE kCheckFoundInconsistencies = 27513;  // p1: the logical drive from 0
    c.event_queue()->PutEvent(UI_EVENT(kCheckFoundInconsistencies, 0), Q_END);
    c.event_queue()->PutEvent(UI_EVENT(ANSWER_OK), Q_END);
    confirmed = confirm_screen(*c.event_queue(), *c.window_manager(), "RESET_CONFIRM_WINDOW");
    text = c.helpers()->text(73 + 1);  // message 73
    caption = c.helpers()->language().format(TEXT_LD_CAPTION, 1);
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_TRUE(confirmed);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].caption, caption);
}

TEST_F(ConsoleTest, SwitchingAdapters) {
  use_setup("large.json");
  script("click BTN_OK\n");
  struct Seen {
    int current, adapter_index, channels;
    std::string name;
  };
  std::vector<Seen> seen;
  std::string lose_marked;
  on_main_loop = [&](CONSOLE& c) {
    ADAPTER_COMBO* selector = c.main()->adapter_selector();
    auto choose = [&](int index) {
      selector->set_current(index);
      selector->HandleEvent(UI_EVENT(EV_ADAPTER_CHOSEN));
      seen.push_back({c.layer()->state.current_adapter, selector->adapter_index, c.layer()->state.channel_count,
                      selector->adapter_name});
    };
    answers = {IDCANCEL};
    choose(2);  // message 80 cancelled: nothing changes
    c.main()->performance_monitoring = 1;
    answers = {IDOK};
    choose(2);  // refused while the performance monitor runs (message 45)
    c.main()->performance_monitoring = 0;
    answers = {IDOK};
    choose(2);
    answers = {IDOK};
    choose(2);  // the current adapter again: nothing

    // A wizard's write left new logical drives uninitialised: the next switch asks message 77 and, answered OK,
    // leaves the mark behind with that adapter; later switches do not ask again.
    lose_marked = c.helpers()->text(MESSAGE_LOSE_MARKED_INIT + 1);
    selector->ld_icon(1)->init_running = INIT_MARKED;
    answers = {IDOK, IDCANCEL};
    choose(0);  // Cancel to message 77: refused
    answers = {IDOK, IDOK};
    choose(0);
    answers = {IDOK, IDCANCEL};
    choose(2);  // a message 77 here would refuse the switch
  };
  EXPECT_EQ(run(""), 0);
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].current, 0);
  EXPECT_EQ(seen[1].current, 0);
  EXPECT_EQ(seen[2].current, 2);
  EXPECT_EQ(seen[2].adapter_index, 2);
  EXPECT_EQ(seen[2].name, "Adapter 3");
  EXPECT_EQ(seen[3].current, 2);
  EXPECT_EQ(seen[4].current, 2);
  EXPECT_EQ(seen[5].current, 0);
  EXPECT_EQ(seen[6].current, 2);
  EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(), [&](const testing::Box& b) { return b.text == lose_marked; }), 2);
  EXPECT_TRUE(box_shown("Wait until"));
  EXPECT_EQ(parts.rescans, std::vector<int>(3, RESCAN_FULL));
  EXPECT_NE(log_text().find("Switched to adapter 3"), std::string::npos);
}

TEST_F(ConsoleTest, SwitchingServers) {
  script(
      "click BTN_OK\n"
      // F1 leaves the dialog open; view only, then OK: the local server again, in view-only access.
      "wait 10\nkey F1\nclick ACCESS_VIEW_ONLY\nclick BTN_OK\n"
      // Cancel: nothing changes.
      "wait 10\nclick BTN_CANCEL\n"
      // The switch dialog closed through its system menu counts as Cancel.
      "wait 10\nclose\n"
      // A server that cannot be reached: message 96, and the previous server again, view only.
      "wait 10\nclick BTN_OK\n");
  std::vector<int> modes;
  std::vector<std::string> names;
  int failed_switch_mode = -1, failed_switch_session = 0;
  std::string failed_switch_current, title_before_failure, title_after_failure, view_only_text;
  std::vector<bool> access_items_before_failure;
  std::vector<bool> monitored;  // the background-initialisation monitor after each switch or its refusal
  on_main_loop = [&](CONSOLE& c) {
    SERVER_COMBO* servers = c.main()->server_selector();
    auto choose = [&] {
      c.layer()->bginit.attach(c);
      servers->set_current(0);
      servers->HandleEvent(UI_EVENT(EV_SERVER_CHOSEN));
      modes.push_back(c.layer()->state.access_mode);
      monitored.push_back(c.layer()->bginit.attached());
      UI_EVENT e;
      std::string name;
      while (c.event_queue()->GetEvent(e, Q_NO_BLOCK | Q_NO_POLL) == 0) {
        if (e.type == EV_SERVER_SWITCHED) {
          auto* text = static_cast<std::string*>(e.pointer());
          name = *text;
          delete text;
        }
      }
      names.push_back(name);
    };
    choose();
    choose();
    choose();
    c.layer()->state.access_mode = ACCESS_FULL;
    view_only_text = c.main()->helpers().text(TEXT_VIEW_ONLY_TITLE);
    c.main()->set_restricted_mode(c.main()->restricted);
    title_before_failure = c.main()->title();
    access_items_before_failure = parts.full_access_items;
    servers->AddChild(new UIW_BUTTON(0, 0, 0, "NOWHERE", BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS, nullptr,
                                     EV_SERVER_CHOSEN, nullptr));
    servers->set_current(servers->list->Count() - 1);
    c.layer()->bginit.attach(c);
    servers->HandleEvent(UI_EVENT(EV_SERVER_CHOSEN));
    failed_switch_mode = c.layer()->state.access_mode;
    failed_switch_session = c.layer()->state.session_open;
    failed_switch_current = servers->current_text() ? servers->current_text() : "";
    title_after_failure = c.main()->title();
    monitored.push_back(c.layer()->bginit.attached());
    // Refused while an operation's job is pending.
    c.main()->pending_log_request = PENDING_LOG_READ;
    choose();
    c.main()->pending_log_request = PENDING_NONE;
  };
  EXPECT_EQ(run(""), 0);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(modes, (std::vector<int>{ACCESS_VIEW_ONLY, ACCESS_VIEW_ONLY, ACCESS_VIEW_ONLY, ACCESS_VIEW_ONLY}));
  // A switch that did not happen (cancelled, closed, failed, refused) leaves the monitor attached; one that happened
  // leaves it detached until the new server's load attaches it again.
  EXPECT_EQ(monitored, (std::vector<bool>{false, true, true, true, true}));
  EXPECT_FALSE(names[0].empty());
  EXPECT_EQ(names[1], "");
  EXPECT_EQ(names[2], "");
  EXPECT_EQ(names[3], "");
  EXPECT_TRUE(box_shown("Wait until"));
  EXPECT_TRUE(box_shown("cannot connect"));
  EXPECT_EQ(failed_switch_mode, ACCESS_VIEW_ONLY);
  EXPECT_EQ(failed_switch_session, 1);
  EXPECT_EQ(failed_switch_current, names[0]);
  // The window shows the view-only access the reconnect left: the title says so and the full-access items go grey.
  ASSERT_FALSE(view_only_text.empty());
  EXPECT_EQ(title_before_failure.find(view_only_text), std::string::npos);
  EXPECT_NE(title_after_failure.find(view_only_text), std::string::npos) << title_after_failure;
  access_items_before_failure.push_back(false);
  EXPECT_EQ(parts.full_access_items, access_items_before_failure);
}

// A switch that fails after the session was closed reconnects to the previous server, view only, on the adapter the
// window shows (the close took the console back to the first adapter). A close that fails leaves no session either:
// it is followed by the same reconnect, and the access mode does not stay at the choice the switch never reached.
TEST_F(ConsoleTest, AFailedSwitchReconnectsOnTheAdapterShown) {
  use_setup("large.json");
  script("click BTN_OK\nwait 10\nclick BTN_OK\nwait 10\nclick BTN_OK\n");
  int adapter_after_failed_connect = -1, adapter_after_failed_close = -1, mode_after_failed_close = -1;
  int session_after_failed_close = 0;
  bool close_box = false;
  on_main_loop = [&](CONSOLE& c) {
    ADAPTER_COMBO* adapters = c.main()->adapter_selector();
    answers = {IDOK};
    adapters->set_current(2);
    adapters->HandleEvent(UI_EVENT(EV_ADAPTER_CHOSEN));
    ASSERT_EQ(c.layer()->state.current_adapter, 2);

    SERVER_COMBO* servers = c.main()->server_selector();
    servers->AddChild(new UIW_BUTTON(0, 0, 0, "NOWHERE", BTF_SEND_MESSAGE | BTF_NO_3D, WOF_NO_FLAGS, nullptr,
                                     EV_SERVER_CHOSEN, nullptr));
    servers->set_current(servers->list->Count() - 1);
    servers->HandleEvent(UI_EVENT(EV_SERVER_CHOSEN));
    adapter_after_failed_connect = c.layer()->state.current_adapter;

    // The session goes away behind the console's back, so the next switch's close fails.
    c.server_manager()->close_session();
    c.layer()->state.current_adapter = 2;
    c.layer()->state.access_mode = ACCESS_FULL;
    servers->set_current(0);
    servers->HandleEvent(UI_EVENT(EV_SERVER_CHOSEN));
    close_box = box_shown("could not be closed");
    adapter_after_failed_close = c.layer()->state.current_adapter;
    mode_after_failed_close = c.layer()->state.access_mode;
    session_after_failed_close = c.layer()->state.session_open;
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_TRUE(box_shown("cannot connect"));
  EXPECT_EQ(adapter_after_failed_connect, 2);
  EXPECT_TRUE(close_box);
  EXPECT_EQ(session_after_failed_close, 1);
  EXPECT_EQ(mode_after_failed_close, ACCESS_VIEW_ONLY);
  EXPECT_EQ(adapter_after_failed_close, 2);
}

}  // namespace
}  // namespace kest::console

namespace kest::console {
namespace {

using testing::ConsoleTest;

TEST(DeviceTypes, PeripheralTypesMapToTheConsolesDeviceTypes) {
  const std::pair<int, int> cases[] = {{0, DEV_DISK}, {1, DEV_TAPE}, {3, DEV_PROCESSOR}, {5, DEV_CDROM}, {2, DEV_NONE},
                                       {4, DEV_NONE}, {6, DEV_NONE}, {0x1F, DEV_NONE},   {-1, DEV_NONE}};
  for (const auto& [peripheral, type] : cases) EXPECT_EQ(device_type_of_peripheral(peripheral), type) << peripheral;
}

TEST_F(ConsoleTest, TheDeviceModelAndTheWizardsArraysAppliedToIt) {
  script("click BTN_OK\n");
  struct Row {
    int type, state;
  };
  std::vector<Row> rows;
  std::string member_caption, member_bitmap, spare_caption, disk_caption;
  int applied_working = 0, applied_as_read = 0, applied_as_read_count = 0, icons = 0;
  on_main_loop = [&](CONSOLE& c) {
    ADAPTER_COMBO& m = *c.main()->adapter_selector();
    for (int r : {0, 6, 7, 16 + 2, 16 + 3, 16 + 5, 16 + 9})
      rows.push_back({m.working.devices[r].type, m.working.devices[r].state});
    member_caption = m.drive_icon(0, 1)->caption;
    member_bitmap = m.drive_icon(0, 1)->bitmap_name;
    spare_caption = m.drive_icon(1, 3)->caption;
    disk_caption = m.device_captions[0];
    for (int ch = 0; ch < MAX_CHANNELS; ++ch)
      for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) icons += m.drive_icon(ch, t) != nullptr;

    // The wizard's hand-off: a new logical drive on the ready 1:2, as a new array of the saved table.
    LD_RECORD& ld = m.working.lds[3];
    ld = LD_RECORD{};
    ld.drives_per_span = 1;
    ld.rows[0].span_count = 1;
    ld.rows[0].drives[0] = drive_byte(1, 2);
    m.working.ld_count = 4;
    ARRAY_ENTRY& a = m.saved_table.arrays[m.saved_table.count++];
    a = ARRAY_ENTRY{};
    a.members = 1;
    a.channel[0] = 1;
    a.target[0] = 2;
    m.apply_array_table(3);
    applied_working = m.working.devices[18].state;
    applied_as_read = m.as_read.devices[18].state;
    m.apply_array_table(0);
    applied_as_read_count = m.as_read.ld_count;
    applied_as_read += 10 * m.as_read.devices[18].state;
  };
  EXPECT_EQ(run(""), 0);
  ASSERT_EQ(rows.size(), 7u);
  const std::vector<std::pair<int, int>> expected = {
      {DEV_DISK, DEV_ONLINE},      // 0:0, a member of an array
      {DEV_PROCESSOR, DEV_READY},  // 0:6, the enclosure
      {DEV_ADAPTER, DEV_READY},    // 0:7, the adapter's own id
      {DEV_DISK, DEV_READY},       // 1:2, ready
      {DEV_DISK, DEV_HOT_SPARE},   // 1:3, the spare
      {DEV_TAPE, DEV_READY},       // 1:5
      {DEV_NONE, DEV_READY},       // 1:9, nothing there
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].type, expected[i].first) << i;
    EXPECT_EQ(rows[i].state, expected[i].second) << i;
  }
  EXPECT_EQ(icons, 2 * TARGETS_PER_CHANNEL);  // the adapter's two channels
  EXPECT_EQ(member_caption, "(1)A1-2 Online");
  EXPECT_EQ(member_bitmap, "RDY0_0");
  EXPECT_EQ(spare_caption, "(3)Hot Spare");
  EXPECT_EQ(disk_caption.rfind("KESTSIM", 0), 0u) << disk_caption;  // vendor, product, size in MB
  EXPECT_NE(disk_caption.find(", 4095 MB"), std::string::npos) << disk_caption;
  EXPECT_EQ(applied_working, DEV_ONLINE);
  EXPECT_EQ(applied_as_read, DEV_READY + 10 * DEV_ONLINE);  // mode 3 leaves the as-read image, mode 0 updates it
  EXPECT_EQ(applied_as_read_count, 4);
}

}  // namespace
}  // namespace kest::console

namespace kest::console {
namespace {

using testing::ConsoleTest;

std::string golden_path(const std::string& name) {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind("/test/")) + "/test/golden/" + name + ".png";
}

struct AREA {
  int left, top, right, bottom;
};

// Pixels outside `ignored` whose colour differs by more than a little in a channel; -1 when the sizes differ or a
// picture is missing.
int differing_pixels(const std::string& picture, const std::string& golden, const AREA& ignored) {
  cairo_surface_t* a = cairo_image_surface_create_from_png(picture.c_str());
  cairo_surface_t* b = cairo_image_surface_create_from_png(golden.c_str());
  int differing = -1;
  if (cairo_surface_status(a) == CAIRO_STATUS_SUCCESS && cairo_surface_status(b) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(a) == cairo_image_surface_get_width(b) &&
      cairo_image_surface_get_height(a) == cairo_image_surface_get_height(b)) {
    differing = 0;
    for (int y = 0; y < cairo_image_surface_get_height(a); ++y) {
      const auto* pa =
          reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a) + y * cairo_image_surface_get_stride(a));
      const auto* pb =
          reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b) + y * cairo_image_surface_get_stride(b));
      for (int x = 0; x < cairo_image_surface_get_width(a); ++x) {
        if (x >= ignored.left && x <= ignored.right && y >= ignored.top && y <= ignored.bottom) continue;
        for (int shift : {0, 8, 16}) {
          if (std::abs(static_cast<int>((pa[x] >> shift) & 0xFF) - static_cast<int>((pb[x] >> shift) & 0xFF)) > 48) {
            ++differing;
            break;
          }
        }
      }
    }
  }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  return differing;
}

// Pixels of a PNG inside `area` (inclusive) that `wanted` accepts (0xRRGGBB); -1 when the picture is missing.
template <class F>
int count_pixels(const std::string& picture, const AREA& area, F wanted) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(picture.c_str());
  int count = -1;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    count = 0;
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    for (int y = std::max(0, area.top); y <= std::min(h - 1, area.bottom); ++y) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
      for (int x = std::max(0, area.left); x <= std::min(w - 1, area.right); ++x) count += wanted(row[x] & 0xFFFFFF);
    }
  }
  cairo_surface_destroy(s);
  return count;
}

// The captions "Channels" and "Logical drives" stand inside their sunken frames, in the band between the frame's
// top line (22 pixels above the pane) and the pane; nothing is drawn in the grey above that line. The tool bar is
// framed sunken: black along its top, white along its bottom.
TEST_F(ConsoleTest, TheAreaCaptionsSitInsideTheirFramesAndTheToolBarIsFramed) {
  const std::string main = (dir_ / "main.png").string();
  script("click BTN_OK\nwait 2500\nscreenshot " + main + "\n");
  RECT channels{}, logical{};
  UI_POSITION origin{};
  UI_REGION bar;
  on_main_loop = [&](CONSOLE& c) {
    channels = c.main()->adapter_model()->channel_area;
    logical = c.main()->adapter_model()->logical_pane;
    origin = c.main()->client_origin();
    bar = c.main()->tool_bar()->true_region.Offset(origin.column, origin.line);
  };
  EXPECT_EQ(run(""), 0);
  const auto dark = [](uint32_t p) { return p < 0x404040; };
  constexpr int kCaptionWidth = 40;  // most of "Channels", short of the channel button beside it
  for (const RECT& pane : {channels, logical}) {
    const int left = origin.column + pane.left, top = origin.line + pane.top;
    SCOPED_TRACE(top);
    EXPECT_GT(count_pixels(main, {left, top - 20, left + kCaptionWidth, top - 1}, dark), 20);
    EXPECT_EQ(count_pixels(main, {left, top - 40, left + kCaptionWidth, top - 23}, dark), 0);
  }
  const int across = bar.Width() - 2;
  EXPECT_EQ(count_pixels(main, {bar.left + 1, bar.top, bar.right - 1, bar.top}, [](uint32_t p) { return p == 0; }),
            across);
  EXPECT_EQ(count_pixels(main, {bar.left + 1, bar.bottom, bar.right - 1, bar.bottom},
                         [](uint32_t p) { return p == 0xFFFFFF; }),
            across);
}

// The access window and the main window as the headless display shows them. The server's name is this machine's:
// the server combo box is left out of the comparison. Made again with KEST_REGENERATE_CONSOLE_GOLDEN=1
// (look at the pictures before committing them).
// The main window's trees are the console's own (CONSOLE_PARTS): they show the adapter's drives and logical drives.
TEST_F(ConsoleTest, TheWindowsLookLikeTheirGoldenPictures) {
  const bool regenerate = std::getenv("KEST_REGENERATE_CONSOLE_GOLDEN") != nullptr;
  CONSOLE_PARTS console_parts;
  real_parts = &console_parts;
  for (const auto& [setup, name] :
       {std::pair{"default.json", "main_default"}, {"old-firmware.json", "main_old_firmware"}}) {
    use_setup(setup);
    const std::string access = (dir_ / "access.png").string(), main = (dir_ / "main.png").string();
    script("wait 100\nscreenshot " + access + "\nclick BTN_OK\nwait 2500\nscreenshot " + main + "\n");
    EXPECT_EQ(run(""), 0);
    struct PICTURE {
      std::string made, golden;
      AREA server_combo;
    };
    std::vector<PICTURE> pictures = {{main, name, {0, 64, 140, 100}}};
    if (std::string(name) == "main_default") pictures.push_back({access, "access_window", {0, 88, 210, 122}});
    for (const auto& [made, golden_name, server_combo] : pictures) {
      const std::string golden = golden_path(golden_name);
      if (regenerate) std::filesystem::copy_file(made, golden, std::filesystem::copy_options::overwrite_existing);
      cairo_surface_t* s = cairo_image_surface_create_from_png(made.c_str());
      const int area = cairo_image_surface_get_width(s) * cairo_image_surface_get_height(s);
      cairo_surface_destroy(s);
      const int differing = differing_pixels(made, golden, server_combo);
      EXPECT_GE(differing, 0) << golden;
      EXPECT_LE(differing, area / 200) << differing << " pixels differ from " << golden;
    }
  }
}

}  // namespace
}  // namespace kest::console
