// The kestsim daemon: serves one Simulator to many processes over unix sockets in one folder.
//   DIR/scsiN.sock   port N (one per adapter); each connection is one open port handle
//   DIR/control.sock the control commands of `kestsim ctl`
//   DIR/kestsim.state the model, saved shortly after every change and at the end (temporary file + rename)
//   DIR/kestsim.lock  held while a daemon serves the folder (it holds that daemon's pid)
// The folder must be the daemon's user's and writable by that user only, and one daemon serves it at a time.
// Each connection has its own thread, which ends (and frees what it held) with the connection; calls on one adapter
// are serialised by the Simulator. At most max_connections clients are served at once, fewer when the descriptor
// limit leaves room for fewer (kReservedDescriptors stay free for the daemon's own files, such as the state file's
// save): past that a new client is answered with an error and a log line and closed. Should descriptors run out all
// the same, new clients wait in the listen queue until a connection ends. A malformed request gets an error reply and
// a log line, and the daemon goes on serving everyone else.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simulator/simulator.h"

namespace kest::sim {

// Clients served at once: the console, the service and the agent hold a port per adapter each, with room for
// several consoles, drive jobs and `kestsim ctl` calls.
inline constexpr int kMaxConnections = 256;
// Descriptors the connections leave free: the state file's save, the lock, and room for the runtime's own.
inline constexpr int kReservedDescriptors = 8;

class Daemon {
 public:
  Daemon(std::string dir, std::unique_ptr<Simulator> sim, int max_connections = kMaxConnections);
  ~Daemon();

  // Whether a folder may be served: created (mode 0700) when missing; refused (false and the reason) when it is not
  // a folder, belongs to another user or others can write to it. Check it before reading a state file from it.
  static bool check_folder(const std::string& dir, std::string& error);
  // Claims the folder (check_folder, then the lock: false when another daemon serves it), removes a temporary file
  // left by a save that was killed, and binds the sockets; false (and the reason) when any of that fails.
  bool start(std::string& error);
  // Stops accepting, ends every connection, saves the state, gives the folder up. Idempotent; safe from any thread.
  void stop();

  static std::string state_path(const std::string& dir) { return dir + "/kestsim.state"; }
  // Writes the state file atomically; false when it could not be written.
  bool save_state();

 private:
  bool claim_folder(std::string& error);
  void accept_loop();
  void take(int fd, int port);
  void refuse(int fd, int port);
  void serve(int fd, int port);
  void finish(int fd);
  void flush_loop();

  std::string dir_;
  std::unique_ptr<Simulator> sim_;
  const int max_connections_;
  int capacity_ = 0;            // connections at once: max_connections_, or what the descriptor limit leaves room for
  int lock_fd_ = -1;            // the folder's lock, held while serving
  std::vector<int> listeners_;  // ports 0..n-1, then control
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_, flusher_;
  std::mutex mu_;
  std::condition_variable ended_;  // a connection ended (or stop() began)
  std::vector<int> client_fds_;    // connections being served, each by a thread of its own
  uint64_t ended_count_ = 0;
  std::mutex save_mu_;
  uint64_t saved_changes_ = ~0ull;
};

// "kestsim: ..." on stderr with a time stamp.
void log_line(const std::string& text);

}  // namespace kest::sim
