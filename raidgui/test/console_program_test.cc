// The whole console as raidgui runs it (make_console_parts) on the headless kit: the start-up fills the windows'
// tables, the dispatcher asks the frame's cases, then the drive and configuration modules, and commands
// reach their windows.
#include "raidgui/console_program.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "raidgui/commands/config_commands.h"
#include "raidgui/shell/test/console_fixture.h"
#include "raidgui/windows/drive_commands.h"
#include "raidgui/windows/enclosure_view.h"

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
  bool callbacks = false, starts = false;
  std::string drive_text, ld_text;
  on_main_loop = [&](CONSOLE& c) {
    callbacks = c.layer()->callbacks.on_device_type && c.layer()->callbacks.on_init_started;
    starts = c.main()->operation_starts.rebuild && c.main()->operation_starts.init;
    drive_text = program_parts_->drive_node_text(*c.main(), 0, 0);
    ld_text = program_parts_->ld_node_text(*c.main(), 2);
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_TRUE(callbacks);
  EXPECT_TRUE(starts);
  EXPECT_EQ(drive_text, "(0)A1-1 Online");
  EXPECT_NE(ld_text.find("Logical Drive 3"), std::string::npos) << ld_text;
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

}  // namespace
}  // namespace kest::console
