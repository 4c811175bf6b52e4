// reg_main as the console meets it: registrations, the list it writes, its exit status, and the console's server
// manager reading what it wrote.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/files.h"
#include "platform/win32/process.h"
#include "raidgui/adapter/server_manager.h"

namespace kest {
namespace {

namespace fs = std::filesystem;

// Runs the built reg_main as a separate process on a fresh KEST_ROOT, so registrations pass from
// one run to the next only through the files in that folder.
class RegMain : public ::testing::Test {
 protected:
  // KEST_BINARY_DIR must be set, as the program's path is built from it.
  void SetUp() override {
    char templ[] = "/tmp/kest-regmain-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    setenv("KEST_ROOT", root_.c_str(), 1);
    program_ = std::string(getenv("KEST_BINARY_DIR")) + "/tools/reg_main/reg_main";
  }
  void TearDown() override {
    unsetenv("KEST_ROOT");
    fs::remove_all(root_);
  }
  int run(std::vector<std::string> args) { return win32::run_program(program_, args); }
  // A missing file also reads as an empty string, so an exit status of 0 has to vouch that the
  // list was written.
  std::string servlist() {
    std::ifstream in(root_ / "System32/drivers/etc/servlist.dat");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path root_;
  std::string program_;
};

TEST_F(RegMain, RegisteredServersAreListedForTheConsole) {
  // Nothing is registered yet: the missing regmain.lst counts as an empty list, not as an error.
  EXPECT_EQ(run({"3", "hostname"}), 0);
  EXPECT_EQ(servlist(), "");
  EXPECT_EQ(run({"0", "alpha", "Windows", "NT"}), 0);
  EXPECT_EQ(run({"0", "beta"}), 0);
  EXPECT_EQ(run({"0", "alpha"}), 0);           // known: keeps its text
  EXPECT_EQ(run({"0", "beta", "Novell"}), 0);  // known: a new text
  EXPECT_EQ(run({"3", "hostname"}), 0);
  // A new text replaces the line in place, so the order stays that of first registration.
  EXPECT_EQ(servlist(), "alpha Windows NT\nbeta Novell\n");

  // Each is refused before anything is written, so the console still finds two servers below.
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {}, {"3"}, {"5", "x"}, {"0", "two words"}, {"0", ""}, {"0", "x", "line\nbreak"}, {"3", "a", "b"}})
    EXPECT_EQ(run(bad), 2) << (bad.empty() ? "" : bad[0]);

  // The console in registration mode finds them through PATH.
  std::ofstream(root_ / "System32/drivers/etc/regserv.dat") << "REGHOST\n";
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string path = getenv("PATH");
  // Put in front, so this build's reg_main is found before any other.
  setenv("PATH", (fs::path(program_).parent_path().string() + ":" + path).c_str(), 1);
  struct NoDialogs : console::SERVER_DIALOGS {
    bool ask_password(const std::string&, std::string&) override { return false; }
    void version_refused() override {}
    void rpc_failed(uint32_t) override {}
  } dialogs;
  console::SERVER_MANAGER manager(nullptr, dialogs);
  // Restored before the checks, because a failed ASSERT leaves the test at once.
  setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(manager.is_local_mode());
  ASSERT_EQ(manager.get_server_count(), 2u);
  EXPECT_STREQ(manager.get_server_table()[0].name, "alpha");
  // The logo is derived from the system text: "Windows NT" gives "NT", and "Novell" gives
  // "NOVELL".
  EXPECT_STREQ(manager.get_server_table()[0].logo, "NT");
  EXPECT_STREQ(manager.get_server_table()[1].logo, "NOVELL");
}

}  // namespace
}  // namespace kest
