// Test fixture: a helper process (win32_test_helper beside the test binary) with its stdin and stdout on pipes, so a
// test can wait for "ready" lines instead of sleeping. The destructor kills and reaps a child still running.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/files.h"

extern char** environ;

namespace kest::win32::testing {

inline std::string helper_path() {
  return (executable_path().parent_path() / "win32_test_helper").string();
}

class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string path = helper_path();
    std::vector<char*> argv{path.data()};
    std::vector<std::string> copy(args);
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = fdopen(out[0], "r");
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    close_stdin();
    if (stdout_) fclose(stdout_);
  }

  pid_t pid() const { return pid_; }

  // One line of the child's output without its line end; empty at end of output.
  std::string read_line() {
    std::string line;
    int c;
    while (stdout_ && (c = fgetc(stdout_)) != EOF && c != '\n') line += static_cast<char>(c);
    return line;
  }

  void close_stdin() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }

  void kill(int sig) { ::kill(pid_, sig); }

  // Exit code, or 128 + signal number when a signal ended the child.
  int wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* stdout_ = nullptr;
};

}  // namespace kest::win32::testing
