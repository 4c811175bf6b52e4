/*
 * Runs real child programs and checks their exit codes, arguments, captured output and signal
 * state. The fixture puts a small reg_main script into the scratch folder and places that folder
 * first in PATH; the script records its arguments in a file that args_written reads back after the
 * run. Other cases use sh directly, since it can be told to exit, write or kill itself.
 */
#include "platform/win32/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/win32/test/scratch_root.h"

namespace kest::win32 {
namespace {

namespace fs = std::filesystem;

class Process : public testing::ScratchRoot {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below build on scratch().
    ScratchRoot::SetUp();
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    // A reg_main found only through PATH: writes each argument on its own line to args.txt and exits 7.
    fs::create_directories(scratch() / "bin");
    fs::path script = scratch() / "bin" / "reg_main";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (scratch() / "args.txt").string()
                          << "\"\nexit 7\n";
    chmod(script.c_str(), 0755);
    // The old PATH stays behind the new folder so that sh and head are still found.
    setenv("PATH", ((scratch() / "bin").string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    ScratchRoot::TearDown();
  }
  std::string args_written() {
    std::ifstream in(scratch() / "args.txt");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string saved_path_;
};

TEST_F(Process, TheProgramIsFoundThroughThePathAndItsExitCodeReturned) {
  std::string error;
  EXPECT_EQ(run_program("reg_main", {"3", "hostname"}, &error), 7) << error;
  EXPECT_EQ(args_written(), "3\nhostname\n");
}

TEST_F(Process, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
  // A shell would split this at the semicolon, run touch and expand the rest. The file "pwned" is
  // the witness that none of that happened.
  std::string evil = "srv; touch " + (scratch() / "pwned").string() + " $(id) `id` *";
  EXPECT_EQ(run_program("reg_main", {"0", evil, ""}), 7);
  // One line per argument: the empty third argument still yields its own newline, so the text ends
  // in two.
  EXPECT_EQ(args_written(), "0\n" + evil + "\n\n");
  EXPECT_FALSE(fs::exists(scratch() / "pwned"));
}

TEST_F(Process, AMissingProgramIsAnErrorAndASignalDeathIsTold) {
  std::string error;
  EXPECT_EQ(run_program("no_such_reg_main", {}, &error), -1);
  EXPECT_NE(error.find("no_such_reg_main"), std::string::npos) << error;
  // The shell kills itself with signal 9, giving 137. The value -1 is left for programs that could
  // not be started.
  EXPECT_EQ(run_program("sh", {"-c", "kill -9 $$"}), 128 + SIGKILL);
  EXPECT_EQ(run_program("sh", {"-c", "exit 0"}), 0);
}

TEST_F(Process, TheOutputOfBothStreamsIsKeptUpToItsBound) {
  std::string output, error;
  EXPECT_EQ(run_program_output("sh", {"-c", "echo out; echo err >&2; exit 3"}, &output, &error), 3) << error;
  EXPECT_EQ(output, "out\nerr\n");
  // A program that writes more than is kept still runs to its end.
  EXPECT_EQ(run_program_output("sh", {"-c", "head -c 200000 /dev/zero; exit 4"}, &output), 4);
  EXPECT_EQ(output.size(), kMaxProgramOutput);
  // output still holds the previous run's bytes here, so this also proves that a failed start
  // clears it.
  EXPECT_EQ(run_program_output("no_such_reg_main", {}, &output, &error), -1);
  EXPECT_TRUE(output.empty());
  EXPECT_NE(error.find("no_such_reg_main"), std::string::npos) << error;
}

TEST_F(Process, TheProgramDoesNotInheritBlockedSignals) {
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // A blocked mask normally passes through fork and exec. If it did here, the child's SIGTERM
  // would stay pending and the shell would reach "exit 0"; the expected result is 143.
  pthread_sigmask(SIG_BLOCK, &term, &old);
  int rc = run_program("sh", {"-c", "kill -TERM $$; exit 0"});
  // The mask is restored before the check so that this test process does not go on with SIGTERM
  // blocked.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(rc, 128 + SIGTERM);
}

}  // namespace
}  // namespace kest::win32
