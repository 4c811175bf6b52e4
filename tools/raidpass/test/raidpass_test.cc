// raidpass writes the password file from standard input only, with mode 0600, in the form the console checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/files.h"
#include "raidgui/adapter/login.h"

extern char** environ;

namespace kest {
namespace {

namespace fs = std::filesystem;

// Runs raidpass with `input` on its standard input; its exit status.
int raidpass(const std::string& input, std::vector<std::string> args = {}) {
  const std::string program = std::string(getenv("KEST_BINARY_DIR")) + "/tools/raidpass/raidpass";
  int in[2];
  if (pipe(in) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  if (rc == 0 && !input.empty()) {
    [[maybe_unused]] const ssize_t written = write(in[1], input.data(), input.size());
  }
  close(in[1]);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Raidpass : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/kest-raidpass-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    setenv("KEST_ROOT", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("KEST_ROOT");
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(Raidpass, WritesBothSlotsPrivatelyFromStandardInput) {
  ASSERT_EQ(raidpass("Fu11!\r\nView\n"), 0);
  struct stat st {};
  ASSERT_EQ(stat(console::password_file_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 100);
  EXPECT_EQ(console::check_password_file(console::scrambled("Fu11!")->c_str(), 0), 1);
  EXPECT_EQ(console::check_password_file(console::scrambled("View")->c_str(), 1), 1);
  EXPECT_EQ(console::check_password_file("Fu11!", 0), 0);  // never stored in the clear

  ASSERT_EQ(raidpass("Only\n"), 0);  // no second line: an empty view-only password
  EXPECT_EQ(console::check_password_file("", 1), 1);
}

TEST_F(Raidpass, EndOfInputBeforeTheFirstLineKeepsTheOldFile) {
  ASSERT_EQ(raidpass("Fu11!\nView\n"), 0);
  std::string before, after, error;
  ASSERT_TRUE(win32::read_file(console::password_file_path(), &before, &error)) << error;
  EXPECT_EQ(raidpass(""), 1);  // the input closed before anything came
  ASSERT_TRUE(win32::read_file(console::password_file_path(), &after, &error)) << error;
  EXPECT_EQ(after, before);
  EXPECT_EQ(raidpass("\n"), 0);  // an empty line typed is an empty password
  EXPECT_EQ(console::check_password_file("", 0), 1);
}

TEST_F(Raidpass, RefusesPasswordsOnTheCommandLineAndTooLongOnes) {
  EXPECT_EQ(raidpass("", {"Fu11!"}), 2);
  EXPECT_FALSE(fs::exists(console::password_file_path()));
  EXPECT_EQ(raidpass(std::string(40, 'x') + "\n"), 1);
  EXPECT_FALSE(fs::exists(console::password_file_path()));
}

// A file-size limit makes the write fail like any other failed write (not a kill by SIGXFSZ), and keeps the old
// file.
TEST_F(Raidpass, AFileSizeLimitIsAFailedWrite) {
  ASSERT_EQ(raidpass("Fu11!\nView\n"), 0);
  const std::string program = std::string(getenv("KEST_BINARY_DIR")) + "/tools/raidpass/raidpass";
  int in[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(write(in[1], "Other\n", 6), 6);
  close(in[1]);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const rlimit nothing{0, 0};
    setrlimit(RLIMIT_FSIZE, &nothing);
    dup2(in[0], 0);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execl(program.c_str(), "raidpass", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(console::check_password_file(console::scrambled("Fu11!")->c_str(), 0), 1);
  std::vector<std::string> names;  // no temporary file either
  for (const auto& entry : fs::directory_iterator(console::password_file_path().parent_path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"raidpass.val"});
}

// A run killed between its temporary file and the rename leaves the scrambled passwords beside the file: the next
// run removes them, and only what a writer of the file makes: not an administrator's file of a similar name, another
// owner's file, or a symbolic link (nor what it names).
TEST_F(Raidpass, TheNextRunRemovesOnlyATemporaryFileItsWriterLeftBehind) {
  ASSERT_EQ(raidpass("Fu11!\nView\n"), 0);
  const fs::path etc = console::password_file_path().parent_path();
  const std::string leftover = ".raidpass.val.kest-tmp-Ab12Cd";
  std::ofstream(etc / leftover) << "x";
  for (const char* name : {".raidpass.val.backup", ".raidpass.val.Ab12Cd", ".regserv.dat.kest-tmp-Ab12Cd",
                           ".raidpass.val.kest-tmp-long-suffix"})
    std::ofstream(etc / name) << "keep";
  const fs::path target = root_ / "target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, etc / ".raidpass.val.kest-tmp-Link01");
  const bool root = geteuid() == 0;  // only root can make a file of another owner
  if (root) {
    std::ofstream(etc / ".raidpass.val.kest-tmp-Other1") << "keep";
    ASSERT_EQ(chown((etc / ".raidpass.val.kest-tmp-Other1").c_str(), 65534, 65534), 0);
  }

  ASSERT_EQ(raidpass("", {}), 1);  // even a run that writes nothing

  EXPECT_FALSE(fs::exists(fs::symlink_status(etc / leftover)));
  for (const char* name : {".raidpass.val.backup", ".raidpass.val.Ab12Cd", ".regserv.dat.kest-tmp-Ab12Cd",
                           ".raidpass.val.kest-tmp-long-suffix"})
    EXPECT_TRUE(fs::exists(etc / name)) << name;
  EXPECT_TRUE(fs::is_symlink(etc / ".raidpass.val.kest-tmp-Link01"));
  EXPECT_TRUE(fs::exists(target));
  if (root) {
    EXPECT_TRUE(fs::exists(etc / ".raidpass.val.kest-tmp-Other1"));
  }
}

// On a terminal, a signal that ends raidpass at a prompt (echo off) gives the terminal its echo back, and the
// program still ends by that signal.
TEST_F(Raidpass, ASignalAtAPromptGivesTheTerminalItsEchoBack) {
  const std::string program = std::string(getenv("KEST_BINARY_DIR")) + "/tools/raidpass/raidpass";
  const struct {
    const char* how;
    int signal;
    bool typed;  // Ctrl-C on the terminal rather than kill
  } cases[] = {{"Ctrl-C", SIGINT, true}, {"SIGTERM", SIGTERM, false}, {"SIGQUIT", SIGQUIT, false}};
  for (const auto& c : cases) {
    int terminal = -1;
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      execl(program.c_str(), "raidpass", static_cast<char*>(nullptr));
      _exit(127);
    }
    termios mode{};
    bool quiet = false;  // the prompt waits with echo off
    for (int i = 0; i < 500 && !quiet; ++i) {
      quiet = tcgetattr(terminal, &mode) == 0 && !(mode.c_lflag & ECHO);
      if (!quiet) usleep(10'000);
    }
    ASSERT_TRUE(quiet) << c.how;
    if (c.typed)
      ASSERT_EQ(write(terminal, "\x03", 1), 1);
    else
      kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.how << ": status " << status;
    ASSERT_EQ(tcgetattr(terminal, &mode), 0);
    EXPECT_TRUE(mode.c_lflag & ECHO) << c.how;
    close(terminal);
  }
  EXPECT_FALSE(fs::exists(console::password_file_path()));
}

}  // namespace
}  // namespace kest
