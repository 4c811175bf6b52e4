#include "tools/kestremote/rpc_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <rpc/rpcb_clnt.h>
#include <rpc/svc_soc.h>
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
// and credentials. A reply is smaller (its header is shorter than the call's), so the same bound serves both.
constexpr size_t kCallOverheadBytes = 4096;
constexpr size_t kMaxRecordBytes = 4 * REMOTE_MAX_DATA + kCallOverheadBytes;
constexpr uint32_t kLastFragment = 0x80000000u;
constexpr size_t kFragmentHeader = 4;
constexpr u_long kRpcVersion = 2;
constexpr int kMillisecondsPerSecond = 1000;

const auto kXdrVoid = reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void));
const auto kXdrArgs = reinterpret_cast<xdrproc_t>(console::xdr_remote_exec_args);
const auto kXdrResult = reinterpret_cast<xdrproc_t>(console::xdr_remote_exec_result);

// The run time calls the dispatcher without a context: the one service running.
RpcFront* g_front = nullptr;

Client caller_of(SVCXPRT* xprt) {
  const netbuf* caller = svc_getrpccaller(xprt);
  sockaddr_storage a{};
  if (caller != nullptr && caller->buf != nullptr)
    std::memcpy(&a, caller->buf, std::min<size_t>(caller->len, sizeof a));
  return client_of(a);
}

// A remote_exec's answer: the result and the data it points at.
struct ExecAnswer {
  std::vector<uint8_t> buffer;
  u_long length = 0;
  console::remote_exec_result result;
};

// Runs a decoded remote_exec for `peer` (UDP and TCP alike) and frees what decoding it allocated.
void execute(RemoteServer& server, const Peer& peer, console::remote_exec_args& args, ExecAnswer& answer) {
  const uint32_t n = args.count;
  const uint32_t max = static_cast<uint32_t>(args.max);
  const uint32_t capacity = std::min(std::max({max, n, uint32_t{4}}), REMOTE_MAX_DATA);
  answer.buffer.assign(capacity, 0);
  if (n > 0) std::memcpy(answer.buffer.data(), args.data, n);
  const KestRCall call{static_cast<uint32_t>(args.code), static_cast<uint32_t>(args.p1), static_cast<uint32_t>(args.p2),
                       static_cast<uint32_t>(args.p3), max};
  xdr_free(kXdrArgs, reinterpret_cast<char*>(&args));

  uint32_t length = n;
  const uint32_t status = server.handle(peer, call, length, answer.buffer);
  answer.length = length;
  answer.result.status = static_cast<long>(status);
  answer.result.max = static_cast<long>(std::max(max, length));
  answer.result.length = &answer.length;
  answer.result.data = answer.buffer.data();
}

// The run time's dispatcher, for UDP.
void dispatch(svc_req* request, SVCXPRT* xprt) {
  if (request->rq_proc == NULLPROC) {
    svc_sendreply(xprt, kXdrVoid, nullptr);
    return;
  }
  if (request->rq_proc != REMOTE_RPC_EXEC || g_front == nullptr) {
    svcerr_noproc(xprt);
    return;
  }
  // The filters allocate what they decode (the run time may free a request that fails to decode).
  console::remote_exec_args args;
  args.decode_bound = REMOTE_MAX_DATA;
  if (!svc_getargs(xprt, kXdrArgs, reinterpret_cast<char*>(&args))) {
    // Whatever was decoded is freed (the filters null what they free, so a second free is harmless).
    svc_freeargs(xprt, kXdrArgs, reinterpret_cast<char*>(&args));
    svcerr_decode(xprt);
    return;
  }
  ExecAnswer answer;
  execute(g_front->server(), g_front->peer_of(caller_of(xprt)), args, answer);
  svc_sendreply(xprt, kXdrResult, reinterpret_cast<char*>(&answer.result));
}

// Answers one call message (a TCP record without its marks) as the run time would, into `reply` (marked as one
// record): false when the message is not a call at all, which ends its connection. Of the credentials only the
// flavour is looked at (none or sys, as over UDP): a login decides what a client may do.
bool answer_call(RemoteServer& server, const Peer& peer, std::vector<uint8_t>& message, std::vector<uint8_t>& reply) {
  XDR in;
  xdrmem_create(&in, reinterpret_cast<char*>(message.data()), static_cast<u_int>(message.size()), XDR_DECODE);
  rpc_msg call{};
  char credentials[MAX_AUTH_BYTES], verifier[MAX_AUTH_BYTES];
  call.rm_call.cb_cred.oa_base = credentials;
  call.rm_call.cb_verf.oa_base = verifier;
  if (!xdr_callmsg(&in, &call) || call.rm_direction != CALL) return false;

  rpc_msg answer{};
  answer.rm_xid = call.rm_xid;
  answer.rm_direction = REPLY;
  answer.rm_reply.rp_stat = MSG_ACCEPTED;
  answer.acpted_rply.ar_verf = _null_auth;
  answer.acpted_rply.ar_results = {nullptr, kXdrVoid};
  console::remote_exec_args args;
  args.decode_bound = REMOTE_MAX_DATA;
  ExecAnswer exec;
  const auto& c = call.rm_call;
  if (c.cb_rpcvers != kRpcVersion) {
    answer.rm_reply.rp_stat = MSG_DENIED;
    answer.rjcted_rply.rj_stat = RPC_MISMATCH;
    answer.rjcted_rply.rj_vers = {kRpcVersion, kRpcVersion};
  } else if (c.cb_cred.oa_flavor != AUTH_NONE && c.cb_cred.oa_flavor != AUTH_SYS) {
    // The flavours the UDP side's run time takes; any other is refused as the run time refuses it.
    answer.rm_reply.rp_stat = MSG_DENIED;
    answer.rjcted_rply.rj_stat = AUTH_ERROR;
    answer.rjcted_rply.rj_why = AUTH_REJECTEDCRED;
  } else if (c.cb_prog != REMOTE_RPC_PROGRAM) {
    answer.acpted_rply.ar_stat = PROG_UNAVAIL;
  } else if (c.cb_vers != REMOTE_RPC_VERSION) {
    answer.acpted_rply.ar_stat = PROG_MISMATCH;
    answer.acpted_rply.ar_vers = {REMOTE_RPC_VERSION, REMOTE_RPC_VERSION};
  } else if (c.cb_proc == NULLPROC) {
    answer.acpted_rply.ar_stat = SUCCESS;
  } else if (c.cb_proc != REMOTE_RPC_EXEC) {
    answer.acpted_rply.ar_stat = PROC_UNAVAIL;
  } else if (!console::xdr_remote_exec_args(&in, &args)) {
    xdr_free(kXdrArgs, reinterpret_cast<char*>(&args));
    answer.acpted_rply.ar_stat = GARBAGE_ARGS;
  } else {
    execute(server, peer, args, exec);
    answer.acpted_rply.ar_stat = SUCCESS;
    answer.acpted_rply.ar_results = {reinterpret_cast<caddr_t>(&exec.result), kXdrResult};
  }
  XDR_DESTROY(&in);

  reply.resize(kFragmentHeader + kMaxRecordBytes);
  XDR out;
  xdrmem_create(&out, reinterpret_cast<char*>(reply.data() + kFragmentHeader), kMaxRecordBytes, XDR_ENCODE);
  const bool encoded = xdr_replymsg(&out, &answer);
  const u_int length = encoded ? xdr_getpos(&out) : 0;
  XDR_DESTROY(&out);
  wire::put_be32(reply.data(), kLastFragment | length);
  reply.resize(kFragmentHeader + length);
  return encoded;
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

// A socket bound to `port` on every address; a TCP one listens, and does not block (it is polled).
int bound_socket(int type, uint16_t port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | (type == SOCK_STREAM ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  const int one = 1;
  if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (type == SOCK_STREAM && ::listen(fd, kListenBacklog) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Registers a socket's address under a netid with rpcbind.
bool rpcbind_set(const char* netid, int fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
  netbuf address{len, len, &a};
  netconfig* config = getnetconfigent(netid);
  if (config == nullptr) return false;
  const bool ok = rpcb_set(REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, config, &address);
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

}  // namespace

RpcFront::~RpcFront() {
  stop();
}

Peer RpcFront::peer_of(const Client& caller) {
  std::lock_guard<std::mutex> lock(peers_mutex_);
  auto [it, added] = peers_.try_emplace(caller.address, 0);
  if (added) it->second = server_.new_peer_id();
  return {it->second, "rpc " + caller.address, caller.counted_as};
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
  listener_ = tcp;
  udp_ = svcudp_create(udp);
  if (udp_ == nullptr) {
    ::close(udp);
    return fail("cannot make the RPC transport");
  }
  if (!svc_register(udp_, REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, dispatch, 0))
    return fail("cannot serve RPC program 2000008 version 1");
  if (register_with_rpcbind) {
    // A registration left by a server that ended without removing it goes first; one whose server answers stays.
    if (const uint16_t other = registered_port(IPPROTO_TCP); other != 0 && answers_null_call(other))
      return fail("RPC program 2000008 version 1 is served by another process (port " + std::to_string(other) +
                  "); use --no-rpc");
    rpcb_unset(REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, nullptr);
    registered_ = true;
    if (!rpcbind_set("udp", udp_->xp_fd) || !rpcbind_set("tcp", listener_))
      return fail("cannot register RPC program 2000008 version 1 with rpcbind");
  }
  if (::pipe2(wake_, O_CLOEXEC) != 0) return fail("no pipe");
  g_front = this;
  thread_ = std::thread([this] { run(); });
  return true;
}

void RpcFront::run() {
  std::vector<pollfd> fds;
  std::vector<int> polled;  // the connection of each of fds past the run time's and the listener's
  for (;;) {
    // Each connection is looked at when its moment comes; the earliest left bounds the poll's wait, as does the
    // listener's when no descriptor was free.
    auto now = Clock::now();
    Clock::time_point wake = Clock::time_point::max();
    for (auto it = connections_.begin(); it != connections_.end();) {
      Connection& c = it->second;
      if (now >= due(c) && !look_at(c, now)) {
        it = close_connection(it);
        continue;
      }
      wake = std::min(wake, due(c));
      ++it;
    }
    fds.clear();
    polled.clear();
    fds.push_back({wake_[0], POLLIN, 0});
    for (int i = 0; i < svc_max_pollfd; ++i)
      if (svc_pollfd[i].fd >= 0) fds.push_back(svc_pollfd[i]);
    const size_t run_time_end = fds.size();
    const bool accepting = now >= accept_again_;
    if (accepting)
      fds.push_back({listener_, POLLIN, 0});
    else
      wake = std::min(wake, accept_again_);
    const size_t listener_end = fds.size();
    for (const auto& [fd, c] : connections_) {
      // A reply its client has not taken: nothing more is read until it has (its close shows as an error then).
      fds.push_back({fd, static_cast<short>(c.reply.empty() ? POLLIN | POLLRDHUP : POLLOUT), 0});
      polled.push_back(fd);
    }
    const int wait = wake == Clock::time_point::max()
                         ? -1
                         : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());
    if (::poll(fds.data(), fds.size(), wait) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    int run_time_ready = 0;
    for (size_t i = 1; i < run_time_end; ++i)
      if (fds[i].revents != 0) ++run_time_ready;
    if (run_time_ready > 0) svc_getreq_poll(fds.data() + 1, run_time_ready);
    for (size_t i = listener_end; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const auto it = connections_.find(polled[i - listener_end]);
      if (!serve(it->second)) close_connection(it);
    }
    if (accepting && fds[run_time_end].revents != 0) accept_connection();
  }
}

void RpcFront::accept_connection() {
  sockaddr_storage from{};
  socklen_t len = sizeof from;
  const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&from), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    // The listener stays readable while a connection waits that cannot be taken: polling it again at once would spin.
    if (accept_failures_.wait_out(errno)) accept_again_ = Clock::now() + std::chrono::milliseconds(ACCEPT_RETRY_MS);
    return;
  }
  accept_failures_.accepted();
  Client client = client_of(from);
  std::string name = "rpc " + client.address + " port " + std::to_string(client.port);
  std::string why;
  if (!gate_.admit(client.counted_as, &why)) {
    std::fprintf(stderr, "kestremote: %s: refused, %s\n", name.c_str(), why.c_str());
    ::close(fd);
    return;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  connections_.emplace(fd, Connection(fd, std::move(client), std::move(name), limits_.login_wait_ms));
}

std::map<int, RpcFront::Connection>::iterator RpcFront::close_connection(std::map<int, Connection>::iterator it) {
  ::close(it->first);
  gate_.release(it->second.client.counted_as);
  return connections_.erase(it);
}

RpcFront::Gathered RpcFront::gather(Connection& c) {
  for (;;) {
    if (c.header_have == kFragmentHeader && c.filled == c.record.size()) {
      c.header_have = 0;  // the next fragment's
      if (c.last) return Gathered::whole;
    }
    const bool in_header = c.header_have < kFragmentHeader;
    const bool beginning = !c.begun();
    uint8_t* to = in_header ? c.header + c.header_have : c.record.data() + c.filled;
    const size_t want = in_header ? kFragmentHeader - c.header_have : c.record.size() - c.filled;
    const ssize_t got = ::recv(c.fd, to, want, MSG_DONTWAIT);
    if (got == 0) return Gathered::ended;  // its client closed it
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? Gathered::more : Gathered::ended;
    }
    if (beginning) c.record_began = Clock::now();
    if (!in_header) {
      c.filled += static_cast<size_t>(got);
      continue;
    }
    c.header_have += static_cast<size_t>(got);
    if (c.header_have < kFragmentHeader) continue;
    const uint32_t header = wire::get_be32(c.header);
    const size_t length = header & ~kLastFragment;
    c.last = (header & kLastFragment) != 0;
    if (c.record.size() + length > kMaxRecordBytes) {
      std::fprintf(stderr, "kestremote: %s: a record of more than %zu bytes; connection closed\n", c.name.c_str(),
                   kMaxRecordBytes);
      return Gathered::ended;
    }
    c.record.resize(c.record.size() + length);
  }
}

bool RpcFront::serve(Connection& c) {
  if (c.reply.empty()) {
    const Gathered gathered = gather(c);
    if (gathered != Gathered::whole) return gathered == Gathered::more;
    const bool answered = answer_call(server_, peer_of(c.client), c.record, c.reply);
    c.record.clear();
    c.filled = 0;
    if (!answered) {
      std::fprintf(stderr, "kestremote: %s: a record that is not a call; connection closed\n", c.name.c_str());
      return false;
    }
    c.sent = 0;
    c.reply_moved = Clock::now();
  }
  while (c.sent < c.reply.size()) {
    const ssize_t n = ::send(c.fd, c.reply.data() + c.sent, c.reply.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      c.sent += static_cast<size_t>(n);
      c.reply_moved = Clock::now();
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return true;  // the rest when its client has taken some
    } else if (n < 0 && errno != EINTR) {
      return false;
    }
  }
  c.reply.clear();
  return true;
}

RpcFront::Clock::time_point RpcFront::due(const Connection& c) const {
  const auto wait = std::chrono::milliseconds(limits_.login_wait_ms);
  Clock::time_point due = c.login.until();
  if (c.begun()) due = std::min(due, c.record_began + wait);
  if (!c.reply.empty()) due = std::min(due, c.reply_moved + wait);
  return due;
}

bool RpcFront::look_at(Connection& c, Clock::time_point now) {
  const auto wait = std::chrono::milliseconds(limits_.login_wait_ms);
  const int seconds = limits_.login_wait_ms / kMillisecondsPerSecond;
  if (c.begun() && now >= c.record_began + wait) {
    std::fprintf(stderr, "kestremote: %s: a record not whole %d s after it began; connection closed\n", c.name.c_str(),
                 seconds);
    return false;
  }
  if (!c.reply.empty() && now >= c.reply_moved + wait) {
    std::fprintf(stderr, "kestremote: %s: its reply not taken for %d s; connection closed\n", c.name.c_str(), seconds);
    return false;
  }
  return c.login.check(server_, peer_of(c.client), c.name, now);
}

// Ends the TCP connections.
void RpcFront::drop_connections() {
  for (auto it = connections_.begin(); it != connections_.end();) it = close_connection(it);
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
  udp_ = nullptr;
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  if (g_front == this) g_front = nullptr;
}

}  // namespace kest::remote
