// kestremote's RPC side: program 2000008 version 1 (protocol/remote.h) over UDP and TCP, procedure remote_exec
// answered through RemoteServer, and procedure 0 (the null call). Registered with the machine's rpcbind when asked
// (stale registrations of the program are removed first, and the registration is removed at stop); without it the
// service only listens on its ports, which is what tests without rpcbind use. A registration whose server answers the
// null call is another live server's: start fails and leaves it in place. stop removes the registration only while no
// entry of it names another port (an entry gone missing does not make the rest another's).
//
// The XDR filters bound every request to 30,952 data bytes; a request that does not decode is answered with the
// decode error, and a TCP stream that breaks the record marking is closed alone. The run time's service is
// process-wide: one RpcFront runs at a time, on a thread of its own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tools/kestremote/remote_server.h"

struct __rpc_svcxprt;

namespace kest::remote {

class RpcFront {
 public:
  explicit RpcFront(RemoteServer& server) : server_(server) {}
  ~RpcFront();  // stop()
  RpcFront(const RpcFront&) = delete;
  RpcFront& operator=(const RpcFront&) = delete;

  // Listens on UDP and TCP (port 0: a free port, the same number for both) and starts serving. false with *error.
  bool start(bool register_with_rpcbind, uint16_t port, std::string* error);
  uint16_t port() const { return port_; }
  void stop();

  // The service's peer for a caller address.
  Peer peer_of(const std::string& address);
  RemoteServer& server() { return server_; }

 private:
  void run();

  RemoteServer& server_;
  __rpc_svcxprt* udp_ = nullptr;  // SVCXPRT
  __rpc_svcxprt* tcp_ = nullptr;
  bool registered_ = false;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex peers_mutex_;
  std::map<std::string, uint64_t> peers_;  // guarded by peers_mutex_
};

}  // namespace kest::remote
