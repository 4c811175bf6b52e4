// kestremote's TCP side: a listener (IPv6 and IPv4) and one thread per connection, each reading request frames and
// answering them through RemoteServer. Frames are bounded: a request announcing more than 30,952 data bytes, or one
// that stops arriving for KEST_TCP_TIMEOUT seconds once begun, closes its own connection and nothing else. At most
// 64 connections are served at once; more are closed when they arrive. An idle connection may wait for ever.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/kestremote/remote_server.h"

namespace kest::remote {

inline constexpr size_t MAX_TCP_CONNECTIONS = 64;

class TcpFront {
 public:
  explicit TcpFront(RemoteServer& server) : server_(server) {}
  ~TcpFront();  // stop()
  TcpFront(const TcpFront&) = delete;
  TcpFront& operator=(const TcpFront&) = delete;

  // Listens on `port` (0: any free one) and starts accepting. false with *error when the port cannot be had.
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
  std::thread acceptor_;
  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> connections_;  // guarded by mutex_
  bool stopping_ = false;                               // guarded by mutex_
};

}  // namespace kest::remote
