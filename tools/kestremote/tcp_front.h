// kestremote's TCP side: a listener (IPv6 and IPv4) and one thread per connection, each reading request frames and
// answering them through RemoteServer. Frames are bounded: a request announcing more than 30,952 data bytes, or one
// that stops arriving for KEST_TCP_TIMEOUT seconds once begun, closes its own connection and nothing else. The
// connections served at once, in all and from one client (every loopback address is one), are bounded (limits.h); one
// more is closed when it arrives, with a line on stderr. A connection must have logged in or hold a session
// RemoteLimits::login_wait_ms after its accept, however much it sends meanwhile, or it is closed; one that holds a
// session without a login is looked at again every login wait and closed once its session has ended (closed, or expired
// idle); one that has logged in may wait for ever. Until then no frame may take past that deadline either. When no
// descriptor is free for a waiting connection, accepting pauses for ACCEPT_RETRY_MS at a time, said once on stderr.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/kestremote/limits.h"
#include "tools/kestremote/remote_server.h"

namespace kest::remote {

class TcpFront {
 public:
  explicit TcpFront(RemoteServer& server) : server_(server) {}
  ~TcpFront();  // stop()
  TcpFront(const TcpFront&) = delete;
  TcpFront& operator=(const TcpFront&) = delete;

  // Listens on `port` (0: any free one) and starts accepting. false with *error when the port cannot be had or a
  // setting is malformed.
  bool start(uint16_t port, std::string* error);
  uint16_t port() const { return port_; }
  // Stops accepting, ends every connection (their sessions are closed) and waits for their threads.
  void stop();

 private:
  struct Connection {
    int fd = -1;
    Peer peer;
    std::thread thread;
    bool done = false;  // guarded by mutex_
  };
  void accept_loop();
  void serve(Connection* connection);
  void reap_finished();

  RemoteServer& server_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  int timeout_ms_ = 0;
  RemoteLimits limits_;
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;  // guarded by mutex_
  bool stopping_ = false;                               // guarded by mutex_
  ConnectionGate gate_{limits_};                        // guarded by mutex_
};

}  // namespace kest::remote
