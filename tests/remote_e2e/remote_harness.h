// What the remote end-to-end test and the remote_config benchmark need: an rpcbind of their own on a private network
// (tests/support/private_network.h), so that no registration of the machine's meets theirs, and a rig of a kestsim
// daemon, a password file and kestremote on a free TCP port in a scratch folder. Processes are started without a
// shell (tests/support/processes.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/processes.h"

namespace kest::remote_harness {

// True when RPC program 2000008 version 1 is registered with the rpcbind on this process's loopback.
bool rpc_registered();
// The TCP port registered for it, 0 when none is.
uint16_t rpc_registered_port();
// The UDP port registered for it, 0 when none is.
uint16_t rpc_registered_udp_port();
// Registers it under one netid ("udp", "tcp") at this machine's `port`, or removes that netid's entry, as another
// program on the machine might; true when rpcbind did.
bool rpc_set(const char* netid, uint16_t port);
bool rpc_unset(const char* netid);

class Rpcbind {
 public:
  Rpcbind() = default;
  Rpcbind(const Rpcbind&) = delete;
  Rpcbind& operator=(const Rpcbind&) = delete;
  ~Rpcbind();
  // Moves this process to its private network (before it starts threads) and starts rpcbind there unless this process
  // already has one: an rpcbind answers on 127.0.0.1 port 111 afterwards; false with `why` when none could be had.
  bool ensure(std::string& why);
  bool started_here() const { return started_; }

 private:
  test_support::Process process_;
  bool started_ = false;
  std::string dir_;  // its log
};

class RemoteRig {
 public:
  RemoteRig() = default;
  RemoteRig(const RemoteRig&) = delete;
  RemoteRig& operator=(const RemoteRig&) = delete;
  ~RemoteRig() { stop(); }

  // Makes a scratch folder (KEST_ROOT below it, set for this process too), starts kestsim on `setup` (a file of
  // resources/sim), writes raidpass.val with the two passwords and starts kestremote (with RPC unless `tcp_only`).
  // With `in_process` kestremote has the simulated adapters in its own process instead (no kestsim, no ctl).
  bool start(const std::string& setup, const std::string& full_password, const std::string& view_password,
             bool tcp_only, std::string& why, bool in_process = false);
  void stop();

  uint16_t tcp_port() const { return tcp_port_; }
  const std::string& dir() const { return dir_; }
  // `kestsim ctl DIR words...`: the answer after "ok ", or empty.
  std::string ctl(const std::vector<std::string>& words);

 private:
  std::string dir_;
  uint16_t tcp_port_ = 0;
  test_support::KestsimDaemon sim_;
  test_support::Process server_;
};

using test_support::binary;
using test_support::source;

}  // namespace kest::remote_harness
