// What tests and benchmarks that run the suite's programs share: where the build put the programs and where the
// sources are, programs started without a shell (to their end, or in the background and stopped again), polling with
// a deadline, free loopback ports, a scratch folder that goes away with its owner, and a kestsim daemon with its
// `ctl` commands.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kest::test_support {

// A program or file of the build tree (KEST_BINARY_DIR, set by CTest) and a file of the sources (KEST_SOURCE_DIR).
std::string binary(const std::string& relative);
std::string source(const std::string& relative);

struct Result {
  int status = -1;  // exit code, -1 when the program could not start or a signal ended it
  std::string out, err;
};

// Runs a program found through PATH (or by its path) with extra environment entries ("NAME=value", overriding the
// test's own) and waits for it, with both outputs captured.
Result run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});

// A program in the background, its output appended to `log` (stdout and stderr); stopped (SIGTERM, SIGKILL after
// 10 s) by stop() or the destructor.
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { stop(); }
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, const std::string& log);
  bool running();
  void stop();
  // Waits up to `seconds` for the program to end by itself: its exit code, 128 + signal when a signal ended it, or -1
  // when it still runs then (it is killed).
  int wait_exit(int seconds = 30);
  void signal(int sig);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Polls `done` every 50 ms until it holds or `seconds` have passed.
bool eventually(const std::function<bool()>& done, int seconds = 20);
uint16_t free_udp_port();
uint16_t free_tcp_port();
// 127.0.0.1:port.
sockaddr_in loopback_address(uint16_t port);
// Whether something accepts TCP connections on 127.0.0.1:port.
bool tcp_answers(uint16_t port);
std::string slurp(const std::string& path);
void replace_all(std::string& s, const std::string& from, const std::string& to);

// A fresh folder below /tmp named after `prefix`, removed with everything in it by the destructor unless keep() was
// called (a failed test keeps its logs).
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix);
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  bool ok() const { return !path_.empty(); }
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// The kestsim daemon serving a setup file from a folder of its own (its sockets, its saved state), its output in
// `log`. start() returns once the daemon answers `ping`. The program is the build tree's kestsim unless another is
// named.
class KestsimDaemon {
 public:
  KestsimDaemon() = default;
  explicit KestsimDaemon(std::string program) : program_(std::move(program)) {}
  bool start(const std::string& folder, const std::string& setup, const std::string& log,
             const std::vector<std::string>& extra_args = {});
  void stop() { process_.stop(); }
  bool running() { return process_.running(); }
  // `kestsim ctl FOLDER words...`: the answer's text without its final line end (empty when it failed).
  std::string ctl(const std::vector<std::string>& words) const;
  // The same with the words of one line separated by blanks ("fail-drive 0 1:2").
  std::string ctl_line(const std::string& words) const;
  // The exit status of `kestsim ctl FOLDER words...`.
  int ctl_status(const std::vector<std::string>& words) const;
  const std::string& folder() const { return folder_; }
  // The KEST_DRIVER value that reaches this daemon's adapters.
  std::string driver() const { return "socket:" + folder_; }

 private:
  std::string program() const;

  std::string program_;
  std::string folder_;
  Process process_;
};

}  // namespace kest::test_support
