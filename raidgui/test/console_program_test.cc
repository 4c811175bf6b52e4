// The whole console as raidgui runs it (make_console_parts) on the headless kit: the start-up fills the windows'
// tables, the dispatcher asks the frame's cases, then the drive and configuration modules, and commands
// reach their windows.
#include "raidgui/console_program.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "raidgui/commands/config_commands.h"
#include "raidgui/shell/adapter_combo.h"
#include "raidgui/shell/drive_tree.h"
#include "raidgui/shell/main_window.h"
#include "raidgui/shell/server_combo.h"
#include "raidgui/shell/status_bar.h"
#include "raidgui/shell/test/console_fixture.h"
#include "raidgui/shell/tree_list_box.h"
#include "raidgui/windows/drive_commands.h"
#include "raidgui/windows/enclosure_view.h"
#include "raidgui/windows/perf_graph.h"
#include "raidgui/windows/perf_ld_select.h"
#include "raidgui/windows/performance_monitor.h"
#include "tests/support/golden_pictures.h"

namespace kest::console {
namespace {

using testing::ConsoleTest;

// The shown windows' string ids, front first.
std::vector<std::string> window_names(CONSOLE& c) {
  std::vector<std::string> names;
  for (auto* w = static_cast<UI_WINDOW_OBJECT*>(c.window_manager()->First()); w;
       w = static_cast<UI_WINDOW_OBJECT*>(w->Next()))
    names.push_back(w->ObjectName() ? w->ObjectName() : "");
  return names;
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(ConsoleProgram, TheDispatcherAsksTheFrameThenTheDriveAndConfigurationModules) {
  const CONSOLE_PARTS parts(program_case_modules());
  const std::vector<CASE_MODULE> expected{frame_commands, drive_commands, config_commands};
  EXPECT_EQ(std::vector<CASE_MODULE>(parts.modules().begin(), parts.modules().end()), expected);
}

class ConsoleProgramTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    program_parts_ = make_console_parts();
    real_parts = program_parts_.get();
  }
  std::unique_ptr<CONSOLE_PARTS> program_parts_;
};

TEST_F(ConsoleProgramTest, TheStartFillsTheWindowsTablesAndTheTreesShowTheAdapter) {
  script("click BTN_OK\n");
  bool callbacks = false, starts = false, pump = false;
  std::string drive_text, ld_text;
  on_main_loop = [&](CONSOLE& c) {
    callbacks = c.layer()->callbacks.on_device_type && c.layer()->callbacks.on_init_started;
    starts = c.main()->operation_starts.rebuild && c.main()->operation_starts.init;
    pump = c.main()->pump() && c.main()->request_pump() == c.main()->pump();  // the full rescan's pump
    drive_text = program_parts_->drive_node_text(*c.main(), 0, 0);
    ld_text = program_parts_->ld_node_text(*c.main(), 2);
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_TRUE(callbacks);
  EXPECT_TRUE(starts);
  EXPECT_TRUE(pump);
  EXPECT_EQ(drive_text, "(0)A1-1 Online");
  EXPECT_NE(ld_text.find("Logical Drive 3"), std::string::npos) << ld_text;
}

// In view-only access every item whose command the access refuses is grey, also after restricted mode is set and
// after an operation's end gives the configuration commands back; in full access they are offered.
TEST_F(ConsoleProgramTest, ViewOnlyAccessGreysEveryItemItRefuses) {
  for (const bool view_only : {true, false}) {
    SCOPED_TRACE(view_only ? "view only" : "full access");
    script(view_only ? "click ACCESS_VIEW_ONLY\nclick BTN_OK\n" : "click BTN_OK\n");
    std::vector<std::string> offered;
    on_main_loop = [&](CONSOLE& c) {
      c.main()->set_restricted_mode(0);
      c.main()->enable_config_commands(true);
      for (const char* name : {"WIZARD_ITEM", "EXPRESS_ITEM", "CUSTOM_ITEM", "CLEAR_ITEM", "FAIL_DRIVE", "INIT",
                               "WRITE_BACK", "WRITE_THROUGH", "READ_AHEAD", "CACHE_DIRECT", "RAID_LEVEL_ITEM",
                               "ADD_CAPACITY", "DEFECT_RESET_ITEM", "ENCLOSURE_ON_ITEM", "BTN_CONFIG"})
        if (UI_WINDOW_OBJECT* item = c.main()->Find(name); item && item->selectable()) offered.push_back(name);
    };
    EXPECT_EQ(run(""), 0);
    if (view_only) {
      EXPECT_TRUE(offered.empty()) << ::testing::PrintToString(offered);
    } else {
      EXPECT_EQ(offered.size(), 15u) << ::testing::PrintToString(offered);
    }
  }
}

TEST_F(ConsoleProgramTest, TheEnclosureViewOpensOn15110) {
  script("click BTN_OK\nwait 500\nclose\n");  // the view closed again
  std::vector<std::string> before, after;
  on_main_loop = [&](CONSOLE& c) {
    before = window_names(c);
    c.main()->HandleEvent(UI_EVENT(EVENT_ENCLOSURE_OPEN));
    after = window_names(c);
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_FALSE(holds(before, ENCLOSURE_VIEW_SCREEN));
  EXPECT_TRUE(holds(after, ENCLOSURE_VIEW_SCREEN));
}

// The main window answers the windows' questions about drives from the adapter, not the contract's defaults.
TEST_F(ConsoleProgramTest, TheMainWindowAnswersTheDriveQuestions) {
  script("click BTN_OK\n");
  int queried = -1, type = -1, required = -1, unused_required = -1, bit = -1;
  uint32_t size = 0;
  on_main_loop = [&](CONSOLE& c) {
    MAIN_WINDOW_SERVICES& s = *c.main();
    queried = s.query_device_standalone(type, size, 0, 0, 0);
    required = s.drive_required_capacity(0, 0);
    unused_required = s.drive_required_capacity(1, 2);  // a disk in no logical drive
    bit = s.ld_bit_status(0);
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(queried, 0);
  EXPECT_EQ(type, DEV_DISK);
  EXPECT_GT(size, 0u);
  EXPECT_GT(required, 0);
  EXPECT_EQ(unused_required, 0);
  EXPECT_TRUE(bit == 1 || bit == 2) << bit;  // read: running or not, never the failed read's 0
}

// A picture's width and height (0, 0 when it cannot be read).
std::pair<int, int> picture_size(const std::string& file) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(file.c_str());
  std::pair<int, int> size{0, 0};
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
    size = {cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
  cairo_surface_destroy(s);
  return size;
}

// Commands chosen through the main window's menus open their windows in front of it (the front window's picture is
// theirs, not the main window's), and each closes again with the console going on.
TEST_F(ConsoleProgramTest, MenuCommandsOpenTheirWindows) {
  struct Command {
    const char* menu;
    const char* item;
  };
  const Command commands[] = {
      {"MENU_CONFIGURATION", "DISPLAY_CONFIG_ITEM"},             // the configuration report
      {"MENU_VIEW", "ENCLOSURE_VIEW_ITEM"},                      // the enclosure view
      {"MENU_ADAPTER", "ADAPTER_PROPERTIES_ITEM"},               // the adapter's properties
      {"MENU_PHYSICAL\nclick REBULD_OPT", "REBUILD_RATE_ITEM"},  // the rebuild rate (in the Rebuild sub-menu)
  };
  const std::string main_picture = (dir_ / "main.png").string();
  std::string lines = "click BTN_OK\nwait 1000\nscreenshot " + main_picture + "\n";
  std::vector<std::string> pictures;
  for (const Command& c : commands) {
    pictures.push_back((dir_ / (std::string(c.item) + ".png")).string());
    lines += std::string("click ") + c.menu + "\nclick " + c.item + "\nwait 500\nscreenshot " + pictures.back() +
             "\nclose\nwait 200\n";
  }
  script(lines);
  EXPECT_EQ(run(""), 0);
  const std::pair<int, int> main_size = picture_size(main_picture);
  ASSERT_GT(main_size.first, 0);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const std::pair<int, int> size = picture_size(pictures[i]);
    EXPECT_GT(size.first, 0) << commands[i].item;
    EXPECT_NE(size, main_size) << commands[i].item << ": the main window is still in front";
  }
}

// A drive row's right-click menu is the drive's: its Properties opens that drive's property window in front.
TEST_F(ConsoleProgramTest, ADriveRowsPopupChoiceOpensItsProperties) {
  const std::string main_picture = (dir_ / "main.png").string(), properties = (dir_ / "properties.png").string();
  // Channel 1's first drive row, "(0)A1-1 Online", in the main window centred on the headless screen.
  constexpr int kMainLeft = (1024 - 784) / 2, kMainTop = (768 - 624) / 2, kRowX = 90, kRowY = 194;
  script("click BTN_OK\nwait 1000\nscreenshot " + main_picture + "\nrclick " + std::to_string(kMainLeft + kRowX) + " " +
         std::to_string(kMainTop + kRowY) + "\nmenu Properties\nwait 500\nscreenshot " + properties +
         "\nclose\nwait 200\n");
  std::pair<int, int> main_at{-1, -1};
  on_main_loop = [&](CONSOLE& c) { main_at = {c.main()->screen_region().left, c.main()->screen_region().top}; };
  EXPECT_EQ(run(""), 0);
  const std::pair<int, int> main_size = picture_size(main_picture);
  ASSERT_GT(main_size.first, 0);
  ASSERT_EQ(main_at, (std::pair<int, int>{kMainLeft, kMainTop}));  // where the click was aimed
  EXPECT_NE(picture_size(properties), main_size) << "the main window is still in front";
}

// A logical drive's right-click menu is that drive's: its Properties opens the logical drive's property window.
TEST_F(ConsoleProgramTest, ALogicalDrivesPopupChoiceOpensItsProperties) {
  const std::string main_picture = (dir_ / "main.png").string(), properties = (dir_ / "properties.png").string();
  // "Logical Drive 1  RAID 5  6142 MB" in the logical tree of the main window centred on the headless screen.
  constexpr int kMainLeft = (1024 - 784) / 2, kMainTop = (768 - 624) / 2, kRowX = 120, kRowY = 437;
  script("click BTN_OK\nwait 1000\nscreenshot " + main_picture + "\nrclick " + std::to_string(kMainLeft + kRowX) + " " +
         std::to_string(kMainTop + kRowY) + "\nmenu Properties\nwait 500\nscreenshot " + properties +
         "\nclose\nwait 200\n");
  EXPECT_EQ(run(""), 0);
  const std::pair<int, int> main_size = picture_size(main_picture);
  ASSERT_GT(main_size.first, 0);
  EXPECT_GT(picture_size(properties).first, 0);
  EXPECT_NE(picture_size(properties), main_size) << "the main window is still in front";
}

// The main window's hooks that the drive and logical-drive commands call reach the console's own parts, not the
// do-nothing defaults: the trees' selections, the drive watchdog, the configuration write and the device windows'
// dialogs (each opens in front and closes again).
TEST_F(ConsoleProgramTest, TheCommandsHooksReachTheConsolesParts) {
  const std::string main_picture = (dir_ / "main.png").string(), array = (dir_ / "array.png").string(),
                    enclosure = (dir_ / "enclosure.png").string();
  // The dialogs are modal: the script's lines after the access window's OK are read inside their waits.
  script("click BTN_OK\nwait 200\nscreenshot " + array + "\nclose\nwait 200\nscreenshot " + enclosure +
         "\nclose\nwait 200\nscreenshot " + main_picture + "\n");
  std::vector<int> ld_nodes;
  int drives = -1, lds = -1, written = -1;
  SELECTED_DRIVE drive{};
  bool armed = false;
  on_main_loop = [&](CONSOLE& c) {
    MAIN_WINDOW& m = *c.main();
    ADAPTER_MODEL& model = *m.adapter_model();
    TREE_LIST_BOX::set_node_selected(model.logical_tree->find_node(LD_NODE_BASE + 2), 1);
    TREE_LIST_BOX::set_node_selected(model.channel_panes[1]->find_node(1), 1);
    ld_nodes = m.selected_logical_nodes();
    lds = m.has_ld_selection();
    drives = m.has_drive_selection();
    if (!m.selection.empty()) drive = m.selection.front();
    m.watch_drive(17);
    armed =
        std::any_of(m.watchdog.begin(), m.watchdog.end(), [](const auto& e) { return e.start != 0 && e.row == 17; });
    written = m.write_configuration(0);
    m.show_array_properties(0);
    m.show_enclosure_properties(0, 6);
  };
  EXPECT_EQ(run(""), static_cast<int>(EXIT_CONFIG_WRITTEN));  // the exit code tells the configuration was written
  EXPECT_TRUE(boxes.empty());                                 // a failed write would have said so
  EXPECT_EQ(ld_nodes, std::vector<int>{2});
  EXPECT_EQ(lds, 1);
  EXPECT_EQ(drives, 1);
  EXPECT_EQ(drive.channel, 1);
  EXPECT_EQ(drive.target, 1);
  EXPECT_TRUE(armed);
  EXPECT_EQ(written, 0);
  const std::pair<int, int> main_size = picture_size(main_picture);
  ASSERT_GT(main_size.first, 0);
  for (const std::string& dialog : {array, enclosure}) {
    EXPECT_GT(picture_size(dialog).first, 0) << dialog;
    EXPECT_NE(picture_size(dialog), main_size) << dialog << ": the main window is still in front";
  }
}

// A picture the script's "screenshot" wrote, against raidgui/test/golden/NAME (within a tolerance for font rendering);
// KEST_REGENERATE_PROGRAM_GOLDEN=1 writes the golden picture instead (look at it before committing it).
void expect_golden(const std::filesystem::path& picture, const std::string& name) {
  const char* source = std::getenv("KEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::filesystem::path golden = std::filesystem::path(source) / "raidgui" / "test" / "golden" / name;
  ASSERT_TRUE(std::filesystem::exists(picture)) << picture;
  if (std::getenv("KEST_REGENERATE_PROGRAM_GOLDEN")) {
    std::filesystem::copy_file(picture, golden, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  const std::pair<int, int> size = picture_size(picture.string());
  const int differing = kest::test_support::differing_pixels(picture.string(), golden.string());
  EXPECT_GE(differing, 0) << "no golden picture of this size: " << golden;
  EXPECT_LE(differing, size.first * size.second / 200) << differing << " pixels differ from " << golden;
}

// What the test looks at once the script is over: the kit's exit function, chained to the console's.
std::function<void()> at_exit;
UI_TASK_MANAGER::EXIT_FUNCTION console_exit = nullptr;
EVENT_TYPE checked_exit(UI_SCREEN_DISPLAY* display, UI_EVENT_QUEUE* queue, UI_TASK_MANAGER* manager) {
  if (at_exit) std::exchange(at_exit, nullptr)();
  return console_exit ? console_exit(display, queue, manager) : EV_EXIT;
}

// The performance monitor chosen from the View menu draws the adapter's load: every 2 seconds the main window's timer
// reads the simulator's statistics into both graphs (the kilobyte graph in the kilobytes the load moves); its Drives
// menu opens the selection while the samples go on; closing the window switches the monitor off and leaves nothing
// behind: no window, no container, no statistics request, the menu item and Window item back.
TEST_F(ConsoleProgramTest, ThePerformanceMonitorDrawsTheAdaptersLoadAndGoesWhenClosed) {
  // Logical drive 0: 120 reads and 40 writes of 16 KB a second; 1: 10 and 5 of 8 KB; 2: 40 and 40 of 4 KB.
  ASSERT_EQ(driver::control("load 0 2 40 40 4").rfind("ok", 0), 0u);
  driver::advance(0);  // the simulator's time moves only with the samples: 2 seconds after each
  const std::filesystem::path monitor = dir_ / "monitor.png";
  script("click BTN_OK\nwait 1000\nclick MENU_VIEW\nclick PERFORMANCE_MONI\nwait 9000\nscreenshot " + monitor.string() +
         "\nclick MENU_DRIVES\nclick SELECT_DRIVES_ITEM\nwait 2500\nclick PERF_LDSEL_CANCEL_BUTTON\nwait 500\n"
         "close\nwait 6000\n");
  struct Sample {
    std::array<uint32_t, 3> counts{}, kilobytes{};
    std::string front;
  };
  std::vector<Sample> samples;
  int without_monitor = 0;
  std::vector<std::string> windows_at_exit;
  UIW_WINDOW* container_at_exit = reinterpret_cast<UIW_WINDOW*>(1);
  int monitoring_at_exit = -1;
  bool window_item_greyed = false;
  std::string item_text, stopped_text;
  on_main_loop = [&](CONSOLE& c) {
    REQUEST_CALLBACK original = c.layer()->callbacks.on_statistics;
    c.layer()->callbacks.on_statistics = [&, original](int32_t status, int32_t param, REQUEST_CONTEXT* context) {
      original(status, param, context);
      auto* container = dynamic_cast<MDI_CONTAINER*>(c.main()->performance_container);
      auto* counts = container ? dynamic_cast<PERF_GRAPH*>(container->graph1) : nullptr;
      auto* kilobytes = container ? dynamic_cast<PERF_GRAPH*>(container->graph2) : nullptr;
      if (!counts || !kilobytes) {
        ++without_monitor;
      } else {
        Sample s;
        for (size_t n = 0; n < 3; ++n) {
          s.counts[n] = counts->model.history[PERF_NEWEST][n];
          s.kilobytes[n] = kilobytes->model.history[PERF_NEWEST][n];
        }
        UIW_WINDOW* front = c.window_manager()->front();
        s.front = front && front->ObjectName() ? front->ObjectName() : "";
        samples.push_back(s);
      }
      driver::advance(2.0);
    };
    console_exit = c.window_manager()->exit_function;
    c.window_manager()->exit_function = checked_exit;
    at_exit = [&] {
      MAIN_WINDOW& main = *c.main();
      windows_at_exit = window_names(c);
      container_at_exit = main.performance_container;
      monitoring_at_exit = main.performance_monitoring;
      if (UI_WINDOW_OBJECT* item = main.Find("PERFORM_WIN")) window_item_greyed = item->flags & WOF_NON_SELECTABLE;
      if (UI_WINDOW_OBJECT* item = main.Find("PERFORMANCE_MONI"))
        item_text = static_cast<const char*>(item->Request(REQ_GET_TEXT));
      stopped_text = main.helpers().text(185);
    };
  };
  EXPECT_EQ(run(""), 0);
  at_exit = nullptr;

  // Each interval after the first shows 2 seconds of the load: operations and kilobytes.
  ASSERT_GE(samples.size(), 5u);
  for (size_t k = 1; k < samples.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(samples[k].counts, (std::array<uint32_t, 3>{320, 30, 160}));
    EXPECT_EQ(samples[k].kilobytes, (std::array<uint32_t, 3>{5120, 240, 640}));
  }
  EXPECT_EQ(samples.front().front, PERFORMANCE_SCREEN);
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](const Sample& s) {
    return s.front == PERF_LD_SELECT_SCREEN;
  })) << "the selection was open while a sample came";
  expect_golden(monitor, "performance_monitor.png");

  // Closed: a request already on its way may still come back; nothing is asked for afterwards.
  EXPECT_LE(without_monitor, 1);
  EXPECT_FALSE(holds(windows_at_exit, PERFORMANCE_SCREEN));
  EXPECT_EQ(container_at_exit, nullptr);
  EXPECT_EQ(monitoring_at_exit, 0);
  EXPECT_TRUE(window_item_greyed);
  EXPECT_EQ(item_text, stopped_text);
}

// A member fails and the hot spare takes its place and rebuilds: after a full rescan (what a notification of the
// adapter starts) the member, now in no logical drive, is still shown and logged as failed, not as a ready disk.
TEST_F(ConsoleProgramTest, AReplacedFailedMemberStaysFailedAfterAFullRescan) {
  script("click BTN_OK\n");
  std::string spare_text;
  int failed_state = -1;
  on_main_loop = [&](CONSOLE& c) {
    ASSERT_EQ(driver::control("fail-drive 0 1:0").rfind("ok", 0), 0u);
    ASSERT_EQ(driver::control("advance 100000"), "ok");  // the spare's rebuild is over
    c.main()->rescan_adapter(RESCAN_FULL);
    spare_text = program_parts_->drive_node_text(*c.main(), 1, 3);
    failed_state = c.main()->adapter_model()->working.devices[TARGETS_PER_CHANNEL].state;
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(failed_state, DEV_FAILED);
  EXPECT_NE(spare_text.find("Online"), std::string::npos) << spare_text;
  EXPECT_NE(log_text().find("Channel 2 Target 0 changed to Failed."), std::string::npos) << log_text();
}

// Choosing another adapter reads it afresh: a drive whose state differs from the previous adapter's drive at the same
// place did not change, and RAID.LOG gets no line for it.
TEST_F(ConsoleProgramTest, AnAdapterSwitchWritesNoStateChangeLines) {
  use_setup("large.json");
  script("click BTN_OK\n");
  int switching_after = -1, current = -1;
  on_main_loop = [&](CONSOLE& c) {
    ASSERT_EQ(driver::control("fail-drive 1 0:0").rfind("ok", 0), 0u);
    ADAPTER_COMBO* selector = c.main()->adapter_selector();
    answers = {IDOK};
    selector->set_current(1);
    selector->HandleEvent(UI_EVENT(EV_ADAPTER_CHOSEN));
    current = c.layer()->state.current_adapter;
    switching_after = c.layer()->state.adapter_switching;
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(switching_after, 0);
  EXPECT_EQ(log_text().find("changed to"), std::string::npos) << log_text();
}

// The windows of one adapter do not stay open on the next: an accepted switch closes them, as a server switch does
// (an enclosure view laid out for four channels would open drives the next adapter does not have).
TEST_F(ConsoleProgramTest, AnAdapterSwitchClosesTheWindowsOfThePreviousAdapter) {
  use_setup("large.json");
  script("click BTN_OK\n");
  std::vector<std::string> before, after;
  int wizard_started = -1;
  on_main_loop = [&](CONSOLE& c) {
    c.main()->HandleEvent(UI_EVENT(EVENT_ENCLOSURE_OPEN));
    c.window_manager()->AddWindow(c.main());
    before = window_names(c);
    c.main()->wizard_started = 1;  // as an open wizard leaves it: its result would be written on the next adapter
    ADAPTER_COMBO* selector = c.main()->adapter_selector();
    answers = {IDOK};
    selector->set_current(1);
    selector->HandleEvent(UI_EVENT(EV_ADAPTER_CHOSEN));
    after = window_names(c);
    wizard_started = c.main()->wizard_started;
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_TRUE(holds(before, ENCLOSURE_VIEW_SCREEN));
  EXPECT_FALSE(holds(after, ENCLOSURE_VIEW_SCREEN));
  EXPECT_EQ(wizard_started, 0);
}

// The Logical Drive menu's commands act on the logical drives selected in the logical tree: Check Consistency on a
// selected logical drive asks once for the selection (cancelled here, so nothing starts).
TEST_F(ConsoleProgramTest, TheLogicalDriveMenuActsOnTheSelectedLogicalDrives) {
  constexpr EVENT_TYPE kMenuCheckConsistency = 18040;  // the value of the menu item CONSISTENCY
  script("click BTN_OK\n");
  answers = {IDCANCEL};
  std::vector<int> selected;
  on_main_loop = [&](CONSOLE& c) {
    ADAPTER_MODEL* model = c.main()->adapter_model();
    ASSERT_NE(model, nullptr);
    TREE_NODE* node = model->logical_tree->find_node(LD_NODE_BASE + 1);
    ASSERT_NE(node, nullptr);
    TREE_LIST_BOX::set_node_selected(node, 1);
    selected = c.main()->selected_logical_nodes();
    c.main()->HandleEvent(UI_EVENT(kMenuCheckConsistency));
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_EQ(selected, std::vector<int>{1});
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("\"Check Consistency\""), std::string::npos) << boxes[0].text;
  EXPECT_EQ(driver::control("ld 0 1").find("\"operation\":\"check\""), std::string::npos);
}

// A server switch loads the server switched to from its first adapter on: that adapter's channels and configuration
// replace the ones shown before in the model, the trees and the status bar, and afterwards the clock runs again with
// the request pump detached. The server here is the local one again; the console had gone on to its second adapter,
// whose configuration and channel count differ from the first one's.
TEST_F(ConsoleProgramTest, ASwitchedServerIsLoadedIntoTheViews) {
  use_setup_text(R"({"adapters": [
    {"kind": 40, "channels": 2, "devices": [
      {"at": "0:0", "type": "disk", "capacity_mb": 1024, "state": "online"},
      {"at": "0:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
      {"at": "1:0", "type": "disk", "capacity_mb": 1024, "state": "ready"}],
     "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]}]},
    {"kind": 40, "channels": 1, "devices": [
      {"at": "0:0", "type": "disk", "capacity_mb": 1024, "state": "online"},
      {"at": "0:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
      {"at": "0:2", "type": "disk", "capacity_mb": 1024, "state": "online"}],
     "logical_drives": [{"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"], "size_mb": 512}]},
                        {"raid": 0, "spans": [{"drives": ["0:0", "0:1", "0:2"]}]}]}]})");
  script("click BTN_OK\nwait 10\nclick BTN_OK\n");  // the access window, then the switch dialog's OK (full access)
  struct Shown {
    int adapter = -1, channels = -1, lds = -1;
    std::string second_ld, first_drive_of_channel_2, ld_status;
  };
  auto shown = [this](MAIN_WINDOW& m) {
    Shown v;
    v.adapter = m.console_state().current_adapter;
    v.channels = m.console_state().channel_count;
    v.lds = m.adapter_model() ? m.adapter_model()->ld_count() : -1;
    v.second_ld = program_parts_->ld_node_text(m, 1);
    v.first_drive_of_channel_2 = program_parts_->drive_node_text(m, 1, 0);
    v.ld_status = m.status_bar()->text(STATUS_PANEL_2);
    return v;
  };
  Shown before, after;
  std::string one_ld;
  bool switched = false, timer_running = false, pump_attached = true;
  answers = {IDOK};  // message 80: switch the adapter
  on_main_loop = [&](CONSOLE& c) {
    MAIN_WINDOW& m = *c.main();
    m.adapter_selector()->set_current(1);
    m.adapter_selector()->HandleEvent(UI_EVENT(EV_ADAPTER_CHOSEN));
    before = shown(m);

    m.server_selector()->set_current(0);
    m.server_selector()->HandleEvent(UI_EVENT(EV_SERVER_CHOSEN));
    UI_EVENT e;
    while (!switched && c.event_queue()->GetEvent(e, Q_NO_BLOCK | Q_NO_POLL) == 0) {
      if (e.type != EV_SERVER_SWITCHED) continue;
      m.HandleEvent(e);  // as the window manager hands it on; the main window frees the name
      switched = true;
    }
    after = shown(m);
    one_ld = m.helpers().language().format(TEXT_LDS, 1);
    timer_running = KillTimer(m.screen_id, MAIN_TIMER_ID) == TRUE;
    if (timer_running) SetTimer(m.screen_id, MAIN_TIMER_ID, MAIN_TIMER_MS, nullptr);
    pump_attached = m.pump()->queue != nullptr;
  };
  EXPECT_EQ(run(""), 0);
  ASSERT_TRUE(switched);
  EXPECT_EQ(before.adapter, 1);
  EXPECT_EQ(before.channels, 1);
  EXPECT_EQ(before.lds, 2);
  EXPECT_NE(before.second_ld.find("Logical Drive 2"), std::string::npos) << before.second_ld;
  EXPECT_EQ(after.adapter, 0);
  EXPECT_EQ(after.channels, 2);
  EXPECT_EQ(after.lds, 1);
  EXPECT_EQ(after.second_ld, "");
  EXPECT_EQ(after.first_drive_of_channel_2, "(0)Disk");  // a ready disk
  EXPECT_EQ(after.ld_status, one_ld);
  EXPECT_TRUE(timer_running);
  EXPECT_FALSE(pump_attached);
}

}  // namespace
}  // namespace kest::console
