// kestremote's RPC side: program 2000008 version 1 (protocol/remote.h) over UDP and TCP, procedure remote_exec
// answered through RemoteServer, and procedure 0 (the null call). Registered with the machine's rpcbind when asked
// (stale registrations of the program are removed first, and the registration is removed at stop); without it the
// service only listens on its ports, which is what tests without rpcbind use. A registration whose server answers the
// null call is another live server's: start fails and leaves it in place. stop removes the registration only while no
// entry of it names another port (an entry gone missing does not make the rest another's).
//
// The XDR filters bound every request to 30,952 data bytes; a request that does not decode is answered with the
// decode error. UDP is served by the run time; TCP connections are served here, on the same thread, which never waits
// for one of them: a connection's record is gathered in the connection's own buffer as its bytes come and answered once
// whole, and its reply waits in the connection's buffer until its client has taken it (nothing more is read from it
// meanwhile), so a slow, silent or greedy client holds up no one else. A TCP connection is closed at once when its
// client closes it, when a fragment's header would make its record larger than the largest call, or when the stream
// is not a call's; after RemoteLimits::login_wait_ms when a record begun is not whole or a reply makes no headway by
// then; and, as on the TCP front, when its client (an RPC peer is the caller's address) has neither logged in nor
// holds a session login_wait_ms after its accept (LoginWait). TCP connections are bounded as the TCP front's are
// (limits.h): one past a limit is closed at once with a line on stderr. When no descriptor is free for a waiting
// connection, accepting pauses for ACCEPT_RETRY_MS at a time, said once (the rest goes on being served). The run
// time's service is process-wide: one RpcFront runs at a time, on a thread of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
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

  // The service's peer for a caller: one for each address.
  Peer peer_of(const Client& caller);
  RemoteServer& server() { return server_; }

 private:
  using Clock = LoginWait::Clock;
  struct Connection {
    Connection(int socket, Client caller, std::string called, int login_wait_ms)
        : fd(socket), client(std::move(caller)), name(std::move(called)), login(login_wait_ms) {}
    int fd;
    Client client;
    std::string name;  // for the log: "rpc 10.0.0.2 port 40312"
    LoginWait login;
    // The record being gathered: the data of its fragments so far (`filled` bytes of it have come), and the header of
    // the fragment to come.
    std::vector<uint8_t> record;
    size_t filled = 0;
    uint8_t header[4] = {};
    size_t header_have = 0;
    bool last = false;  // the fragment being read is the record's last
    Clock::time_point record_began{};
    // The reply its client has not yet taken all of, and the last time it took some.
    std::vector<uint8_t> reply;
    size_t sent = 0;
    Clock::time_point reply_moved{};
    bool begun() const { return header_have > 0 || !record.empty(); }
  };
  enum class Gathered { more, whole, ended };

  void run();
  void accept_connection();
  // Reads what has come of the connection's record; the rest stays in the socket.
  Gathered gather(Connection& c);
  // Gathers, answers a whole record and sends what the client takes of the reply: false when the connection ends.
  bool serve(Connection& c);
  // When the connection is next due to be looked at by look_at (the login wait, a record's or a reply's wait).
  Clock::time_point due(const Connection& c) const;
  // false when the connection is to be closed (said on stderr).
  bool look_at(Connection& c, Clock::time_point now);
  std::map<int, Connection>::iterator close_connection(std::map<int, Connection>::iterator it);
  void drop_connections();

  RemoteServer& server_;
  __rpc_svcxprt* udp_ = nullptr;  // SVCXPRT
  int listener_ = -1;
  bool registered_ = false;
  uint16_t port_ = 0;
  int wake_[2] = {-1, -1};
  RemoteLimits limits_;
  // The TCP connections by descriptor; used by the RPC thread alone while it runs.
  std::map<int, Connection> connections_;
  ConnectionGate gate_{limits_};
  AcceptFailures accept_failures_{"rpc"};
  Clock::time_point accept_again_{};  // the listener is not polled before then
  std::thread thread_;
  std::mutex peers_mutex_;
  std::map<std::string, uint64_t> peers_;  // guarded by peers_mutex_
};

}  // namespace kest::remote
