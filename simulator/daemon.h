// The kestsim daemon: serves one Simulator to many processes over unix sockets in one folder.
//   DIR/scsiN.sock   port N (one per adapter); each connection is one open port handle
//   DIR/control.sock the control commands of `kestsim ctl`
//   DIR/kestsim.state the model, saved shortly after every change and at the end (temporary file + rename)
// Each connection has its own thread; calls on one adapter are serialised by the Simulator. A malformed request
// gets an error reply and a log line, and the daemon goes on serving everyone else.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simulator/simulator.h"

namespace kest::sim {

class Daemon {
 public:
  Daemon(std::string dir, std::unique_ptr<Simulator> sim);
  ~Daemon();

  // Binds the sockets; false (and the reason) when that fails.
  bool start(std::string& error);
  // Stops accepting, ends every connection, saves the state. Idempotent; safe from any thread.
  void stop();

  static std::string state_path(const std::string& dir) { return dir + "/kestsim.state"; }
  // Writes the state file atomically; false when it could not be written.
  bool save_state();

 private:
  void accept_loop();
  void serve(int fd, int port);
  void flush_loop();

  std::string dir_;
  std::unique_ptr<Simulator> sim_;
  std::vector<int> listeners_;  // ports 0..n-1, then control
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_, flusher_;
  std::mutex mu_;
  std::vector<std::thread> clients_;
  std::vector<int> client_fds_;
  std::mutex save_mu_;
  uint64_t saved_changes_ = ~0ull;
};

// "kestsim: ..." on stderr with a time stamp.
void log_line(const std::string& text);

}  // namespace kest::sim
