// The whole console as raidgui runs it (make_console_parts) on the headless kit: the start-up fills the windows'
// tables, the dispatcher asks the frame's cases, then the drive and configuration modules, and commands
// reach their windows.
#include "raidgui/console_program.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace kest::console
