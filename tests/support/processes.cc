/*
 * Starts programs with posix_spawnp and follows them through pipes, log files and waitpid. run()
 * blocks until the program ends, while Process keeps a pid that is positive only as long as the
 * child has not been reaped. KestsimDaemon combines the two: a Process holds the server, and each
 * control command is a separate run() of the same program against the same folder. Waiting is done
 * by polling against a steady clock, so changes of the system time do not matter.
 */
#include "tests/support/processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kest::test_support {

namespace {

constexpr int kPollMs = 50;
constexpr int kStopSeconds = 10;
constexpr int kDaemonStartSeconds = 30;

std::string env_or_dot(const char* name) {
  const char* v = getenv(name);
  return v ? v : ".";
}

// argv and envp for posix_spawnp, kept alive with their strings.
struct Spawn {
  // argv points into the caller's strings, so `args` must outlive this object. envp is filled only
  // once env is complete, since a growing vector may move its strings and leave earlier pointers
  // dangling.
  Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) : env(extra_env) {
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> env;  // getenv takes the first entry of a name: the extra ones come first
  std::vector<char*> argv, envp;
};

// A child ended by SIGKILL (9) gives 137, as in a shell.
int exit_code(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

sockaddr_in loopback_address(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

namespace {

// Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed on return, so the port is not reserved for the caller; 0 means that none was
// found.
uint16_t bound_port(int type) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback_address(0);
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace

std::string binary(const std::string& relative) {
  return env_or_dot("KEST_BINARY_DIR") + "/" + relative;
}
std::string source(const std::string& relative) {
  return env_or_dot("KEST_SOURCE_DIR") + "/" + relative;
}

Result run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  Result r;
  int out[2], err[2];
  if (pipe(out) != 0) return r;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  Spawn s(args, extra_env);
  pid_t pid;
  const int rc = posix_spawnp(&pid, s.argv[0], &fa, nullptr, s.argv.data(), s.envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent must give up its write ends, or the reads below would never see the end of the
  // output.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    r.err = "cannot start " + args[0];
    return r;
  }
  // Both pipes are drained together so that neither can fill up and stall the child.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[8192];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof(buf));
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so the loop goes on with the other pipe alone.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool Process::start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                    const std::string& log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Appending keeps the output of earlier starts with the same log. stderr becomes a duplicate of
  // this descriptor, so both streams share one file position.
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  Spawn s(args, extra_env);
  const int rc = posix_spawnp(&pid_, s.argv[0], &fa, nullptr, s.argv.data(), s.envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // After a failed spawn the content of pid_ is unspecified; -1 keeps the other methods from
  // signalling or awaiting a stranger.
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

// A program found to have ended is reaped here and its exit status dropped, so a later wait_exit()
// returns -1.
bool Process::running() {
  if (pid_ <= 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void Process::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

// Also returns -1 at once when nothing was started or the program was already reaped. On every
// path pid_ ends as -1, so a reused pid is never signalled.
int Process::wait_exit(int seconds) {
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return exit_code(status);
    }
    if (r < 0 || std::chrono::steady_clock::now() > deadline) break;
    poll(nullptr, 0, 20);
  }
  // SIGKILL cannot be caught or ignored, which is why the wait after it has no deadline.
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

void Process::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  if (wait_exit(kStopSeconds) < 0) pid_ = -1;
}

// The condition is tested before the clock, so it gets at least one try even with 0 seconds. A
// slow `done` can overrun the limit, as the deadline is checked only between calls.
bool eventually(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll(nullptr, 0, kPollMs);
  }
  return true;
}

uint16_t free_udp_port() {
  return bound_port(SOCK_DGRAM);
}
uint16_t free_tcp_port() {
  return bound_port(SOCK_STREAM);
}

bool tcp_answers(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback_address(port);
  const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (fd >= 0) close(fd);
  return ok;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The search resumes behind the inserted text, so `to` may contain `from`: replacing "a" by "aa"
// turns "aba" into "aabaa". `from` must not be empty, because an empty string is found at every
// position.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

ScratchDir::ScratchDir(const std::string& prefix) {
  std::string templ = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp fills in the X's in place. On failure path_ stays empty, which ok() reports and the
  // destructor respects.
  if (mkdtemp(templ.data()) != nullptr) path_ = templ;
}

ScratchDir::~ScratchDir() {
  if (keep_ || path_.empty()) return;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string KestsimDaemon::program() const {
  return program_.empty() ? binary("simulator/kestsim") : program_;
}

bool KestsimDaemon::start(const std::string& folder, const std::string& setup, const std::string& log,
                          const std::vector<std::string>& extra_args) {
  folder_ = folder;
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  std::vector<std::string> args = {program(), "serve", folder_, setup};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  // The wait ends early when the daemon dies, so a bad setup does not cost the full 30 s. The last
  // running() tells that case from an answered ping. After a timeout the process is left running
  // until stop() or the destructor.
  return process_.start(args, {}, log) &&
         eventually([&] { return !running() || ctl({"ping"}) == "ok"; }, kDaemonStartSeconds) && running();
}

int KestsimDaemon::ctl_status(const std::vector<std::string>& words) const {
  std::vector<std::string> args = {program(), "ctl", folder_};
  args.insert(args.end(), words.begin(), words.end());
  return run(args).status;
}

std::string KestsimDaemon::ctl(const std::vector<std::string>& words) const {
  std::vector<std::string> args = {program(), "ctl", folder_};
  args.insert(args.end(), words.begin(), words.end());
  Result r = run(args);
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// Quotes have no meaning here: a word that contains a blank has to go through ctl().
std::string KestsimDaemon::ctl_line(const std::string& words) const {
  std::vector<std::string> split;
  std::stringstream s(words);
  for (std::string w; s >> w;) split.push_back(w);
  return ctl(split);
}

}  // namespace kest::test_support
