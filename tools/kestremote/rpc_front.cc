#include "tools/kestremote/rpc_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <rpc/rpcb_clnt.h>
#include <rpc/svc_soc.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "protocol/byte_order.h"
#include "protocol/remote.h"
#include "raidgui/adapter/rpc_xdr.h"

namespace kest::remote {
namespace {

constexpr int kPortAttempts = 20;  // a free UDP port whose number is also free for TCP
constexpr int kRpcbindPort = 111;
constexpr int kRpcbindProbeMs = 2000;
constexpr long kNullCallSeconds = 2;  // a server that is alive answers the null call at once
constexpr int kListenBacklog = 16;
// The largest TCP record a valid call makes: the XDR data array spends 4 bytes per data byte, plus the call's header
// and credentials.
constexpr size_t kCallOverheadBytes = 4096;
constexpr size_t kMaxRecordBytes = 4 * REMOTE_MAX_DATA + kCallOverheadBytes;
// A console waits for each reply before it calls again: more than this unread is a flood, not a client.
constexpr size_t kMaxUnreadBytes = 2 * kMaxRecordBytes;
constexpr uint32_t kLastFragment = 0x80000000u;
constexpr size_t kFragmentHeader = 4;
// Each connection's send buffer takes the largest reply at once, so that writing one never waits for its client...
constexpr int kSendBufferBytes = static_cast<int>(2 * kMaxRecordBytes);
// ...where the system allows a buffer that large; where it does not, a reply that makes no headway for this long ends
// its connection.
constexpr timeval kReplyWriteWait{2, 0};
// A client that has not taken its last reply is looked at again after this long.
constexpr int kReplyRoomRetryMs = 100;

// The run time calls the dispatcher without a context: the one service running.
RpcFront* g_front = nullptr;

std::string caller_address(SVCXPRT* xprt) {
  const netbuf* caller = svc_getrpccaller(xprt);
  sockaddr_storage a{};
  if (caller != nullptr && caller->buf != nullptr)
    std::memcpy(&a, caller->buf, std::min<size_t>(caller->len, sizeof a));
  return client_address(a).first;
}

void dispatch(svc_req* request, SVCXPRT* xprt) {
  if (request->rq_proc == NULLPROC) {
    svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)), nullptr);
    return;
  }
  if (request->rq_proc != REMOTE_RPC_EXEC || g_front == nullptr) {
    svcerr_noproc(xprt);
    return;
  }
  // The filters allocate what they decode (the run time may free a request that fails to decode).
  console::remote_exec_args args;
  args.decode_bound = REMOTE_MAX_DATA;
  if (!svc_getargs(xprt, reinterpret_cast<xdrproc_t>(console::xdr_remote_exec_args), reinterpret_cast<char*>(&args))) {
    // Whatever was decoded is freed (the filters null what they free, so a second free is harmless).
    svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(console::xdr_remote_exec_args), reinterpret_cast<char*>(&args));
    svcerr_decode(xprt);
    return;
  }
  const uint32_t n = args.count;
  const uint32_t max = static_cast<uint32_t>(args.max);
  const uint32_t capacity = std::min(std::max({max, n, uint32_t{4}}), REMOTE_MAX_DATA);
  std::vector<uint8_t> buffer(capacity);
  if (n > 0) std::memcpy(buffer.data(), args.data, n);
  const KestRCall call{static_cast<uint32_t>(args.code), static_cast<uint32_t>(args.p1), static_cast<uint32_t>(args.p2),
                       static_cast<uint32_t>(args.p3), max};
  svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(console::xdr_remote_exec_args), reinterpret_cast<char*>(&args));

  uint32_t length = n;
  const uint32_t status = g_front->server().handle(g_front->peer_of(caller_address(xprt)), call, length, buffer);
  u_long m = length;
  console::remote_exec_result result;
  result.status = static_cast<long>(status);
  result.max = static_cast<long>(std::max(max, length));
  result.length = &m;
  result.data = buffer.data();
  svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(console::xdr_remote_exec_result), reinterpret_cast<char*>(&result));
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool rpcbind_answers() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in a = loopback(kRpcbindPort);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof error;
    ok = ::poll(&p, 1, kRpcbindProbeMs) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
  }
  ::close(fd);
  return ok;
}

int bound_socket(int type, uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  // The run time's TCP transport does not listen on a socket it did not make.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, kListenBacklog) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Registers a transport's address under a netid with rpcbind.
bool rpcbind_set(const char* netid, SVCXPRT* xprt) {
  netconfig* config = getnetconfigent(netid);
  if (config == nullptr) return false;
  const bool ok = rpcb_set(REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, config, &xprt->xp_ltaddr);
  freenetconfigent(config);
  return ok;
}

// The port rpcbind has for the program over `protocol`, 0 when none.
uint16_t registered_port(int protocol) {
  sockaddr_in rpcbind = loopback(kRpcbindPort);
  return pmap_getport(&rpcbind, REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, static_cast<u_int>(protocol));
}

// Whether a server of the program answers the null call on this machine's TCP `port`.
bool answers_null_call(uint16_t port) {
  sockaddr_in server = loopback(port);
  int socket = RPC_ANYSOCK;
  CLIENT* client = clnttcp_create(&server, REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, &socket, 0, 0);
  if (client == nullptr) return false;
  const auto none = reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void));
  const timeval wait{kNullCallSeconds, 0};
  const bool answered = clnt_call(client, NULLPROC, none, nullptr, none, nullptr, wait) == RPC_SUCCESS;
  clnt_destroy(client);
  return answered;
}

uint16_t port_of(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Whether a connection may be handed to the run time, which reads until its record is complete and writes its reply
// in full, holding up every other client meanwhile. It may when the bytes waiting are one whole record and its
// client has taken every earlier reply (nothing left unacknowledged; its send buffer holds the largest reply). While
// a record is not whole, SO_RCVLOWAT makes poll report the connection only once the record's bytes are all there.
enum class Readiness { ready, incomplete, no_room };

Readiness readiness(int fd, std::vector<uint8_t>& peek, const std::string& peer) {
  peek.resize(kMaxUnreadBytes);
  const ssize_t n = ::recv(fd, peek.data(), peek.size(), MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Readiness::incomplete;
  if (n <= 0) return Readiness::ready;  // the end, or an error: the run time reads it and drops the connection
  const size_t have = static_cast<size_t>(n);
  size_t at = 0, record = 0, need = 0;
  while (at < have) {
    if (have - at < kFragmentHeader) {
      need = at + kFragmentHeader;
      break;
    }
    const uint32_t header = wire::get_be32(peek.data() + at);
    const size_t length = header & ~kLastFragment;
    record += length;
    if (record > kMaxRecordBytes || have == peek.size()) {
      std::fprintf(stderr, "kestremote: rpc %s: more than %zu bytes sent at once; connection closed\n", peer.c_str(),
                   record > kMaxRecordBytes ? kMaxRecordBytes : kMaxUnreadBytes);
      ::shutdown(fd, SHUT_RDWR);
      return Readiness::ready;
    }
    if (have - at - kFragmentHeader < length) {
      need = at + kFragmentHeader + length;
      break;
    }
    at += kFragmentHeader + length;
    if (header & kLastFragment) {
      record = 0;
      if (at < have) {
        // The run time would answer every call it finds waiting at one go, whether or not the client takes the
        // replies; a console waits for each reply before it calls again.
        std::fprintf(stderr, "kestremote: rpc %s: calls sent without waiting for their replies; connection closed\n",
                     peer.c_str());
        ::shutdown(fd, SHUT_RDWR);
        return Readiness::ready;
      }
    }
  }
  if (need == 0 && record != 0) need = have + kFragmentHeader;  // a record of several fragments, not yet at its last
  const int low = need == 0 ? 1 : static_cast<int>(need);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &low, sizeof low);
  if (need != 0) return Readiness::incomplete;
  int unacknowledged = 0;
  if (::ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0) return Readiness::no_room;
  return Readiness::ready;
}

}  // namespace

RpcFront::~RpcFront() {
  stop();
}

Peer RpcFront::peer_of(const std::string& address) {
  std::lock_guard<std::mutex> lock(peers_mutex_);
  auto [it, added] = peers_.try_emplace(address, 0);
  if (added) it->second = server_.new_peer_id();
  return {it->second, "rpc " + address, address};
}

bool RpcFront::start(bool register_with_rpcbind, uint16_t port, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    stop();
    return false;
  };
  if (g_front != nullptr) return fail("an RPC service is already running in this process");
  const auto limits = RemoteLimits::from_settings();
  if (!limits) return fail("a KEST_REMOTE_ setting is malformed");
  limits_ = *limits;
  gate_ = ConnectionGate(limits_);
  if (register_with_rpcbind && !rpcbind_answers())
    return fail("rpcbind does not answer on this machine (start it, or serve TCP only with --no-rpc)");
  int udp = -1, tcp = -1;
  for (int attempt = 0; attempt < kPortAttempts && tcp < 0; ++attempt) {
    udp = bound_socket(SOCK_DGRAM, port);
    if (udp < 0) break;
    tcp = bound_socket(SOCK_STREAM, port_of(udp));
    if (tcp < 0) {
      ::close(udp);
      udp = -1;
      if (port != 0) break;
    }
  }
  if (udp < 0 || tcp < 0) return fail("cannot bind the RPC ports: " + std::string(std::strerror(errno)));
  port_ = port_of(udp);
  udp_ = svcudp_create(udp);
  tcp_ = svctcp_create(tcp, 0, 0);
  if (udp_ == nullptr || tcp_ == nullptr) {
    if (!udp_) ::close(udp);
    if (!tcp_) ::close(tcp);
    return fail("cannot make the RPC transports");
  }
  if (!svc_register(udp_, REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, dispatch, 0) ||
      !svc_register(tcp_, REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, dispatch, 0))
    return fail("cannot serve RPC program 2000008 version 1");
  if (register_with_rpcbind) {
    // A registration left by a server that ended without removing it goes first; one whose server answers stays.
    if (const uint16_t other = registered_port(IPPROTO_TCP); other != 0 && answers_null_call(other))
      return fail("RPC program 2000008 version 1 is served by another process (port " + std::to_string(other) +
                  "); use --no-rpc");
    rpcb_unset(REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, nullptr);
    registered_ = true;
    if (!rpcbind_set("udp", udp_) || !rpcbind_set("tcp", tcp_))
      return fail("cannot register RPC program 2000008 version 1 with rpcbind");
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) return fail("no pipe");
  g_front = this;
  thread_ = std::thread([this] { run(); });
  return true;
}

void RpcFront::run() {
  using Clock = std::chrono::steady_clock;
  const int listener = tcp_->xp_fd;
  Clock::time_point accept_again{};
  std::vector<pollfd> fds;
  for (;;) {
    // Descriptors that wait for a moment (the listener without a free descriptor, a connection whose client has not
    // taken its last reply) are left out of this poll; the earliest of their moments bounds its wait.
    const auto now = Clock::now();
    Clock::time_point wake = Clock::time_point::max();
    const auto waits = [&](int fd) {
      const auto c = connections_.find(fd);
      const Clock::time_point until = fd == listener ? accept_again : c != connections_.end() ? c->second.parked : now;
      if (until <= now) return false;
      wake = std::min(wake, until);
      return true;
    };
    fds.clear();
    for (int i = 0; i < svc_max_pollfd; ++i) {
      pollfd p = svc_pollfd[i];
      if (p.fd < 0 || waits(p.fd)) continue;
      if (connections_.count(p.fd) != 0) p.events |= POLLRDHUP;
      fds.push_back(p);
    }
    fds.push_back({wake_[0], POLLIN, 0});
    const int wait = wake == Clock::time_point::max()
                         ? -1
                         : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());
    if (::poll(fds.data(), fds.size(), wait) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds.back().revents != 0) return;
    fds.pop_back();
    bool accepted = false;
    int ready = 0;
    for (auto& p : fds) {
      if (p.revents == 0) continue;
      if (p.fd == listener) accepted = true;
      if (const auto c = connections_.find(p.fd); c != connections_.end()) {
        const bool closing = (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
        const Readiness r = closing ? Readiness::ready : readiness(p.fd, peek_, c->second.peer);
        if (r == Readiness::no_room) c->second.parked = Clock::now() + std::chrono::milliseconds(kReplyRoomRetryMs);
        if (r != Readiness::ready) p.revents = 0;
      }
      if (p.revents != 0) ++ready;
    }
    if (ready == 0) continue;
    const size_t known = connections_.size();
    svc_getreq_poll(fds.data(), ready);
    track_connections(accepted);
    if (accepted && connections_.size() <= known) {
      // The run time could not take the waiting connection (its accept failed, most likely for want of a
      // descriptor). The listener stays readable: polling it again at once would spin.
      accept_again = Clock::now() + std::chrono::milliseconds(ACCEPT_RETRY_MS);
      const int probe = ::fcntl(listener, F_DUPFD_CLOEXEC, 0);
      if (probe >= 0) {
        ::close(probe);
      } else if (!accept_failing_) {
        accept_failing_ = true;
        std::fprintf(stderr, "kestremote: rpc: cannot accept connections: %s; trying again every %d ms\n",
                     std::strerror(errno), ACCEPT_RETRY_MS);
      }
    }
  }
}

void RpcFront::track_connections(bool accepted) {
  std::map<int, Connection> now;
  for (int i = 0; i < svc_max_pollfd; ++i) {
    const int fd = svc_pollfd[i].fd;
    if (fd < 0 || fd == udp_->xp_fd || fd == tcp_->xp_fd) continue;
    auto it = connections_.find(fd);
    // Only an accept can have given a closed connection's number to a new one.
    Connection c;
    if (accepted || it == connections_.end()) {
      sockaddr_storage a{};
      socklen_t len = sizeof a;
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
      uint16_t port = 0;
      std::tie(c.host, port) = client_address(a);
      c.peer = c.host + " port " + std::to_string(port);
    }
    if (it != connections_.end() && (!accepted || c.peer == it->second.peer)) {
      now.insert(connections_.extract(it));
      continue;
    }
    std::string why;
    c.counted = gate_.admit(c.host, &why);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kReplyWriteWait, sizeof kReplyWriteWait);
    if (!c.counted) {
      // The run time closes it when it reads the end of the stream.
      std::fprintf(stderr, "kestremote: rpc %s: refused, %s\n", c.peer.c_str(), why.c_str());
      ::shutdown(fd, SHUT_RDWR);
    }
    accept_failing_ = false;
    now.emplace(fd, std::move(c));
  }
  for (const auto& [fd, gone] : connections_)
    if (gone.counted) gate_.release(gone.host);
  connections_.swap(now);
}

// Ends the run time's connections: each reads the end of its stream and is destroyed.
void RpcFront::drop_connections() {
  for (const auto& [fd, c] : connections_) {
    ::shutdown(fd, SHUT_RDWR);
    svc_getreq_common(fd);
  }
  connections_.clear();
  gate_ = ConnectionGate(limits_);
}

void RpcFront::stop() {
  if (thread_.joinable()) {
    const char wake = 1;
    while (::write(wake_[1], &wake, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    drop_connections();
  }
  // Only our own registration goes: another server may have taken the program over since (when this one did not
  // answer its null call), and then an entry names its port. A missing entry (removed by someone, or its
  // registration failed at start) names no other owner, and what is left of ours still goes.
  const auto ours = [this](uint16_t port) { return port == 0 || port == port_; };
  if (registered_ && ours(registered_port(IPPROTO_TCP)) && ours(registered_port(IPPROTO_UDP)))
    rpcb_unset(REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, nullptr);
  registered_ = false;
  if (udp_) svc_destroy(udp_);
  if (tcp_) svc_destroy(tcp_);
  udp_ = tcp_ = nullptr;
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (g_front == this) g_front = nullptr;
}

}  // namespace kest::remote
