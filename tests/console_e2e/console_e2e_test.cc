// The console raidgui as a process on the headless display: what a user gives it on the command line and in its
// settings reaches it as meant.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/processes.h"

namespace {

namespace fs = std::filesystem;
using kest::test_support::binary;
using kest::test_support::Result;
using kest::test_support::run;
using kest::test_support::ScratchDir;
using kest::test_support::source;

// The console's program folder `home` in the scratch folder: its screens and texts from the build.
void make_program_folder(const ScratchDir& here) {
  fs::create_directories(here / "home");
  for (const char* file : {"language.so", "raidscrn.dat"})
    fs::copy_file(binary(std::string("raidgui/") + file), here / "home" + "/" + file);
}

// The console changes into its program folder at start; every path in its settings is still taken from the folder
// it was started in: its program folder, machine folder, adapters' setup, script and picture.
TEST(ConsoleProcess, RelativePathSettingsAreTakenFromTheStartingFolder) {
  ScratchDir here("kest-console-cwd");
  ASSERT_TRUE(here.ok());
  make_program_folder(here);
  fs::copy_file(source("resources/sim/large.json"), here / "setup.json");
  // The status bar is the main window's: a script that cannot find it ends the console with an error.
  std::ofstream(here / "script.txt") << "click BTN_OK\nwait 2000\nmove STATUS_BAR\n";

  const Result r = run({"env", "-C", here.path(), binary("raidgui/raidgui")},
                       {"KEST_HOME=home", "KEST_ROOT=root", "KEST_DRIVER=sim:setup.json", "KEST_DISPLAY=headless",
                        "KEST_HEADLESS_SCRIPT=script.txt", "KEST_SCREENSHOT=console.png"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("driver:"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_regular_file(here / "home/RAID.LOG"));
  EXPECT_TRUE(fs::is_regular_file(here / "root/run/RAID_ALL_ACCESS.sem"));
  EXPECT_TRUE(fs::is_directory(here / "root/registry"));
  EXPECT_FALSE(fs::exists(here / "home/root"));
  EXPECT_TRUE(fs::is_regular_file(here / "console.png") && fs::file_size(here / "console.png") > 0);
}

// Past a file-size limit (here a RAID.LOG already at it) a log line is a failed write, said once in a box, and not
// a kill by SIGXFSZ at the console's first line.
TEST(ConsoleProcess, AFileSizeLimitFailsTheLogLineAndLeavesTheConsoleRunning) {
  ScratchDir here("kest-console-fsize");
  ASSERT_TRUE(here.ok());
  make_program_folder(here);
  constexpr size_t kLimit = 1 << 20;  // far above the other files the console writes
  std::ofstream(here / "home/RAID.LOG") << std::string(kLimit - 1, 'x') << '\n';
  // The box is answered, then the status bar shows that the main window is up.
  std::ofstream(here / "script.txt") << "click BTN_OK\nanswer OK\nwait 500\nmove STATUS_BAR\n";
  const Result r =
      run({"env", "-C", here.path(), "prlimit", "--fsize=" + std::to_string(kLimit), binary("raidgui/raidgui")},
          {"KEST_HOME=home", "KEST_ROOT=root", "KEST_DISPLAY=headless", "KEST_HEADLESS_SCRIPT=script.txt"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(fs::file_size(here / "home/RAID.LOG"), kLimit);
}

// Headless without a script, as the no-display hint once suggested: the access window waits for an answer that never
// comes. The console says so in one line and ends with 1, not by an abort.
TEST(ConsoleProcess, AHeadlessRunWhoseScriptRunsOutEndsWithOneLine) {
  ScratchDir here("kest-console-noscript");
  ASSERT_TRUE(here.ok());
  const Result r = run({"env", "-C", here.path(), binary("raidgui/raidgui")},
                       {"KEST_ROOT=root", "KEST_DISPLAY=headless", "KEST_SCREENSHOT=console.png"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("raidgui: headless display: the script has ended"), std::string::npos) << r.err;
}

// SIGTERM (how the end of the session reaches the console) ends it cleanly, with status 0, whatever it shows: the
// access window, a modal dialog (the offer of the wizard on an adapter without logical drives), the wizard, the main
// window. A console that ignored it would outlive its script and end with status 1.
TEST(ConsoleProcess, SigtermEndsItWhateverItShows) {
  struct Case {
    const char* what;
    const char* setup;
    const char* script;
  };
  for (const Case& c : {
           Case{"access window", "default.json", "signal TERM\n"},
           Case{"modal dialog", "empty.json", "click BTN_OK\nwait 1000\nsignal TERM\n"},
           Case{"wizard", "empty.json", "click BTN_OK\nwait 1000\nclick BTN_OK\nwait 1000\nsignal TERM\n"},
           Case{"main window", "default.json", "click BTN_OK\nwait 3000\nsignal TERM\n"},
       }) {
    SCOPED_TRACE(c.what);
    ScratchDir here("kest-console-term");
    ASSERT_TRUE(here.ok());
    fs::create_directories(here / "home");
    for (const char* file : {"language.so", "raidscrn.dat"})
      fs::copy_file(binary(std::string("raidgui/") + file), here / "home" + "/" + file);
    fs::copy_file(source(std::string("resources/sim/") + c.setup), here / "setup.json");
    std::ofstream(here / "script.txt") << c.script;
    const Result r = run({"env", "-C", here.path(), binary("raidgui/raidgui")},
                         {"KEST_HOME=home", "KEST_ROOT=root", "KEST_DRIVER=sim:setup.json", "KEST_DISPLAY=headless",
                          "KEST_HEADLESS_SCRIPT=script.txt"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("script has ended"), std::string::npos) << r.err;
  }
}

}  // namespace
