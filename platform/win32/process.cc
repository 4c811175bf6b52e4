/*
 * Runs outside programs with posix_spawnp and turns their end into one integer. Both public
 * functions go through start and then wait_for, so each child that was started is also reaped. The
 * variant that keeps the output puts a pipe between the two steps and drains it before waiting.
 */
#include "platform/win32/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace kest::win32 {
namespace {

// Starts the program with the given file actions (may be null); the child's pid, or -1 with *error set.
pid_t start(const std::string& program, const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions,
            std::string* error) {
  // Owns the argument texts while argv points into them. It is filled completely before the first
  // pointer is taken, since growing the vector could move the strings.
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec and the signal mask is inherited, so both are reset
  // explicitly for the child.
  for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGRTMIN + 1, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns the error number itself, so strerror gets rc and not errno.
  if (rc != 0) {
    if (error) *error = "cannot start " + program + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

int wait_for(pid_t pid, const std::string& program, std::string* error) {
  int status = 0;
  // A signal handled by this process can interrupt waitpid while the child still runs; the wait is
  // then repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (error) *error = "cannot wait for " + program + ": " + std::strerror(errno);
      return -1;
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Without WUNTRACED, a child that did not exit was ended by a signal: SIGKILL, number 9, gives
  // 137.
  return 128 + WTERMSIG(status);
}

}  // namespace

int run_program(const std::string& program, const std::vector<std::string>& args, std::string* error) {
  const pid_t pid = start(program, args, nullptr, error);
  return pid < 0 ? -1 : wait_for(pid, program, error);
}

int run_program_output(const std::string& program, const std::vector<std::string>& args, std::string* output,
                       std::string* error) {
  if (output) output->clear();
  int fds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2 on
  // standard output and error do not carry the flag and survive.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    if (error) *error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  const pid_t pid = start(program, args, &actions, error);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before reading: while it is open, the read below would
  // never see the end of the output.
  close(fds[1]);
  if (pid >= 0) {
    // Read to the end, so that a talkative program never blocks on a full pipe.
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // Past the limit the loop goes on reading but keeps nothing. With 65000 bytes kept, a block
      // of 4096 adds just the 536 that still fit.
      if (output && output->size() < kMaxProgramOutput)
        output->append(buffer, std::min(static_cast<size_t>(n), kMaxProgramOutput - output->size()));
    }
  }
  close(fds[0]);
  return pid < 0 ? -1 : wait_for(pid, program, error);
}

}  // namespace kest::win32
