// kestremote's RPC side: program 2000008 version 1 (protocol/remote.h) over UDP and TCP, procedure remote_exec
// answered through RemoteServer, and procedure 0 (the null call). Registered with the machine's rpcbind when asked
// (stale registrations of the program are removed first, and the registration is removed at stop); without it the
// service only listens on its ports, which is what tests without rpcbind use. A registration whose server answers the
// null call is another live server's: start fails and leaves it in place. stop removes the registration only while no
// entry of it names another port (an entry gone missing does not make the rest another's).
//
// The XDR filters bound every request to 30,952 data bytes; a request that does not decode is answered with the
// decode error, and a TCP stream that breaks the record marking is closed alone. A TCP connection is handed to the
// run time only when the bytes waiting on it are one whole record and its client has taken its last reply, so a slow
// or silent client holds up no one else; one that sends more than one call without waiting for the replies, or a
// record of more than the largest call, is closed. TCP connections are bounded as the TCP front's are (limits.h): one
// past a limit is closed at once with a line on stderr. When no descriptor is free for a waiting connection, accepting
// pauses for ACCEPT_RETRY_MS at a time (the rest goes on being served). The run time's service is process-wide: one
// RpcFront runs at a time, on a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/kestremote/limits.h"
#include "tools/kestremote/remote_server.h"

struct __rpc_svcxprt;

namespace kest::remote {

class RpcFront {
 public:
  explicit RpcFront(RemoteServer& server) : server_(server) {}
  ~RpcFront();  // stop()
  RpcFront(const RpcFront&) = delete;
  RpcFront& operator=(const RpcFront&) = delete;

  // Listens on UDP and TCP (port 0: a free port, the same number for both) and starts serving. false with *error
  // (also when a KEST_REMOTE_ setting is malformed).
  bool start(bool register_with_rpcbind, uint16_t port, std::string* error);
  uint16_t port() const { return port_; }
  void stop();

  // The service's peer for a caller address.
  Peer peer_of(const std::string& address);
  RemoteServer& server() { return server_; }

 private:
  void run();
  // After the run time took its turn: counts the connections it accepted (closing those past a limit) and forgets
  // those it closed. `accepted`: whether the listener was among the ready descriptors.
  void track_connections(bool accepted);
  void drop_connections();

  struct Connection {
    std::string peer;  // "host port N": the descriptor's number may be reused by the next connection
    std::string host;
    bool counted = false;
    std::chrono::steady_clock::time_point parked{};  // not handed to the run time before then
  };
  RemoteServer& server_;
  __rpc_svcxprt* udp_ = nullptr;  // SVCXPRT
  __rpc_svcxprt* tcp_ = nullptr;
  bool registered_ = false;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  RemoteLimits limits_;
  // The run time's TCP connections by descriptor, and their count; used by the RPC thread alone while it runs.
  std::map<int, Connection> connections_;
  ConnectionGate gate_{limits_};
  bool accept_failing_ = false;
  std::vector<uint8_t> peek_;  // what a connection has sent, looked at before the run time reads it
  std::thread thread_;
  std::mutex peers_mutex_;
  std::map<std::string, uint64_t> peers_;  // guarded by peers_mutex_
};

}  // namespace kest::remote
