// A 40-LD configuration (25,412 bytes, 0xA1 sub-command 4; resources/sim/large.json) read by the console's remote
// roads through kestremote as a process (the simulated adapters in its own process), against bare exchanges of the
// same frames on loopback:
// - TCP: the console's TCP link to kestremote, against a bare client and server (a process of its own with the
//   simulated adapters, as kestremote is) trading the 24-byte request and the
//   8 + 25,412-byte reply, the server doing nothing but the same adapter read with one bare packet (goal: at most 1.3
//   times its time);
// - RPC: the console's RPC client to kestremote (found through rpcbind; the reply is too large for UDP, so it goes
//   over TCP), against a bare RPC exchange of the same XDR, its server doing the same bare adapter read (goal: at most
//   1.5 times).
// Beside them it shows both roads against a bare TCP exchange that does no work at all: that exchange costs less than
// the simulator's own reading of the configuration, so no server can come near it; and the console's TCP link to the
// bare server, which shows the link's own share of the road. The six exchanges take turns in
// batches, each timed for at least 2 s, and each gives its median batch. The clients and every server, kestremote and
// the bare ones alike, share one processor (bench/support/placement.h). Exits 1 when a goal is missed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <rpc/svc_soc.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/placement.h"
#include "bench/support/timing.h"
#include "platform/driver/driver.h"
#include "protocol/byte_order.h"
#include "protocol/config_records.h"
#include "protocol/packet.h"
#include "protocol/remote.h"
#include "raidgui/adapter/login.h"
#include "raidgui/adapter/rpc_client.h"
#include "raidgui/adapter/tcp_link.h"
#include "tests/remote_e2e/remote_harness.h"

namespace {

using namespace kest;
constexpr uint32_t kConfigSize = KestRAID_Config40::kSize;
constexpr uint32_t kBareProgram = 0x20000098;  // the bare RPC server of this program
constexpr double kTcpGoal = 1.3;
constexpr double kRpcGoal = 1.5;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "remote_config: %s\n", what.c_str());
  std::exit(1);
}

bool read_all(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t got = recv(fd, p, n, 0);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// The bare TCP server: a process of its own, as kestremote is, that reads request frames and answers each with the
// reply frame `produce` fills, until its one client goes.
class BareTcpServer {
 public:
  explicit BareTcpServer(const std::function<void(std::vector<uint8_t>&)>& produce) {
    const int listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd, 1) != 0)
      fail("bare listen");
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
      const int fd = accept(listen_fd, nullptr, nullptr);
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      uint8_t header[REMOTE_REQUEST_HEADER];
      std::vector<uint8_t> data(REMOTE_MAX_DATA), reply(REMOTE_REPLY_HEADER + kConfigSize);
      while (read_all(fd, header, sizeof header)) {
        const uint32_t n = wire::get_le32(header + 20);
        if (n > REMOTE_MAX_DATA || !read_all(fd, data.data(), n)) break;
        produce(reply);
        if (send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(reply.size())) break;
      }
      _exit(0);
    }
    close(listen_fd);
  }
  ~BareTcpServer() { waitpid(pid_, nullptr, 0); }
  uint16_t port() const { return port_; }

 private:
  uint16_t port_ = 0;
  pid_t pid_ = -1;
};

// A client of a bare TCP server: one request frame, the whole reply.
class BareTcpClient {
 public:
  explicit BareTcpClient(uint16_t port) : reply_(REMOTE_REPLY_HEADER + kConfigSize) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("bare connect");
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~BareTcpClient() { close(fd_); }
  void read(const uint8_t (&request)[REMOTE_REQUEST_HEADER]) {
    if (send(fd_, request, sizeof request, MSG_NOSIGNAL) != sizeof request ||
        !read_all(fd_, reply_.data(), reply_.size()))
      fail("bare exchange");
  }

 private:
  int fd_ = -1;
  std::vector<uint8_t> reply_;
};

// The bare RPC server: remote_exec answered with the configuration `g_produce` fills, over TCP.
std::function<void(std::vector<uint8_t>&)>* g_produce = nullptr;
void bare_dispatch(svc_req* request, SVCXPRT* xprt) {
  console::remote_exec_args args;
  args.decode_bound = REMOTE_MAX_DATA;
  if (request->rq_proc != REMOTE_RPC_EXEC ||
      !svc_getargs(xprt, reinterpret_cast<xdrproc_t>(console::xdr_remote_exec_args), reinterpret_cast<char*>(&args))) {
    svcerr_decode(xprt);
    return;
  }
  svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(console::xdr_remote_exec_args), reinterpret_cast<char*>(&args));
  static std::vector<uint8_t> reply(REMOTE_REPLY_HEADER + kConfigSize);
  (*g_produce)(reply);
  u_long m = kConfigSize;
  console::remote_exec_result result;
  result.max = static_cast<long>(m);
  result.length = &m;
  result.data = reply.data() + REMOTE_REPLY_HEADER;
  svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(console::xdr_remote_exec_result), reinterpret_cast<char*>(&result));
}

}  // namespace

int main() {
  const int processor = bench::share_one_processor();
  std::string why;
  remote_harness::Rpcbind rpcbind;
  if (!rpcbind.ensure(why)) fail(why);
  remote_harness::RemoteRig rig;
  if (!rig.start("large.json", "Fu11!", "View", false, why, true)) fail(why);

  // The console's TCP road: a session, then the reads.
  console::TCP_LINK link;
  const int socket_fd = console::tcp_connect("127.0.0.1", rig.tcp_port());
  if (socket_fd < 0) fail("no TCP link to kestremote");
  link.adopt(socket_fd);
  std::vector<uint8_t> buffer(kConfigSize);
  uint32_t length = 0;
  if (link.call({KestRCall::make_code(SRV_OPEN_SESSION, 0), 1, 0, 0, 4}, length, buffer) != 0) fail("no session");
  const KestRCall read40{KestRCall::make_code(OP_EXTENDED, 0), EXT_READ_CONFIG40, 0, 0, kConfigSize};
  auto road_read = [&](console::COMMAND_LEG& road) {
    length = 0;
    if (road.call(read40, length, buffer) != 0 || length != kConfigSize) fail("a configuration read failed");
  };
  road_read(link);
  if (buffer[0] != 40) fail("the setup has not 40 logical drives");
  const std::vector<uint8_t> config = buffer;

  // The console's RPC road, found through rpcbind.
  auto rpc = console::vq_open_transport("localhost");
  if (!rpc) fail("no RPC client of kestremote");
  length = 0;
  if (rpc->call({KestRCall::make_code(SRV_OPEN_SESSION, 0), 1, 0, 0, 4}, length, buffer) != 0) fail("no RPC session");
  road_read(*rpc);
  if (!rpc->has_tcp_client()) fail("the configuration did not go over TCP");

  // The bare servers' work: nothing, or the same read as one bare packet on the adapter of this process.
  std::string error;
  if (!driver::use_setup_file(remote_harness::source("resources/sim/large.json"), &error)) fail(error);
  HANDLE port = CreateFileA("\\\\.\\scsi0:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) fail("no port 0");
  IOCTL_PACKET packet(kConfigSize);
  std::function<void(std::vector<uint8_t>&)> no_work = [&](std::vector<uint8_t>& reply) {
    wire::put_le32(reply.data() + 4, kConfigSize);
    std::copy(config.begin(), config.end(), reply.begin() + REMOTE_REPLY_HEADER);
  };
  std::function<void(std::vector<uint8_t>&)> adapter_read = [&](std::vector<uint8_t>& reply) {
    packet.prepare(OP_EXTENDED, {EXT_READ_CONFIG40, 0, 0, 0, 0, 0});
    DWORD returned = 0;
    if (!DeviceIoControl(port, IOCTL_SCSI_MINIPORT, packet.bytes().data(), static_cast<DWORD>(packet.size()),
                         packet.bytes().data(), static_cast<DWORD>(packet.size()), &returned, nullptr) ||
        packet.status() != 0)
      fail("the bare adapter read failed");
    wire::put_le32(reply.data(), 0);
    wire::put_le32(reply.data() + 4, kConfigSize);
    // Copied as kestremote copies a reply out of its packet (copy_bytes), so that neither side's figure hangs on
    // where the allocator put the two buffers.
    copy_bytes(std::span<uint8_t>(reply).subspan(REMOTE_REPLY_HEADER), std::span<const uint8_t>(packet.data()));
  };
  uint8_t request[REMOTE_REQUEST_HEADER];
  put_request_header(std::span<uint8_t, REMOTE_REQUEST_HEADER>(request), read40, 0);
  BareTcpServer idle_server(no_work), working_server(adapter_read), link_server(adapter_read);
  auto idle = std::make_unique<BareTcpClient>(idle_server.port());
  auto working = std::make_unique<BareTcpClient>(working_server.port());
  // The console's TCP link to a bare server: the link's own share of the road.
  console::TCP_LINK bare_link;
  const int bare_link_fd = console::tcp_connect("127.0.0.1", link_server.port());
  if (bare_link_fd < 0) fail("no TCP link to the bare server");
  bare_link.adopt(bare_link_fd);

  // The bare RPC exchange: this program's own server on a free port, reached as the console's client reaches one.
  g_produce = &adapter_read;
  const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(tcp, 4) != 0) fail("bare RPC listen");
  getsockname(tcp, reinterpret_cast<sockaddr*>(&a), &len);
  SVCXPRT* xprt = svctcp_create(tcp, 0, 0);
  if (!xprt || !svc_register(xprt, kBareProgram, 1, bare_dispatch, 0)) fail("bare RPC service");
  int wake[2];
  if (pipe(wake) != 0) fail("pipe");
  std::thread service([&] {
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(svc_pollfd, svc_pollfd + svc_max_pollfd);
      fds.push_back({wake[0], POLLIN, 0});
      const int ready = poll(fds.data(), fds.size(), -1);
      if (ready < 0 || fds.back().revents) return;
      svc_getreq_poll(fds.data(), ready);
    }
  });
  CLIENT* bare_client = console::open_transport_addr("127.0.0.1", kBareProgram, 1, "tcp", ntohs(a.sin_port));
  if (!bare_client) fail("bare RPC client");
  console::RPC_CLIENT bare_rpc(bare_client, false, {"127.0.0.1", true, ntohs(a.sin_port), kBareProgram, 1}, nullptr);
  road_read(bare_rpc);

  using bench::timed;
  const std::vector<double> t = bench::alternate(
      {timed([&] { idle->read(request); }), timed([&] { working->read(request); }), timed([&] { road_read(link); }),
       timed([&] { road_read(bare_rpc); }), timed([&] { road_read(*rpc); }), timed([&] { road_read(bare_link); })});
  const double idle_time = t[0], bare_tcp_time = t[1], tcp_time = t[2], bare_rpc_time = t[3], rpc_time = t[4];
  const double bare_link_time = t[5];
  idle.reset();  // the bare servers end with their clients
  working.reset();
  bare_link.close();
  [[maybe_unused]] const ssize_t woken = write(wake[1], "x", 1);
  service.join();
  CloseHandle(port);

  auto us = [](double seconds) { return seconds * 1e6; };
  if (processor >= 0) std::printf("clients and servers on processor %d\n", processor);
  std::printf("bare TCP exchange, no work:            %7.1f us\n", us(idle_time));
  std::printf("bare TCP exchange, bare adapter read:  %7.1f us\n", us(bare_tcp_time));
  std::printf("TCP link through kestremote:           %7.1f us  (%.2f against no work)\n", us(tcp_time),
              tcp_time / idle_time);
  std::printf("TCP link to the bare server:           %7.1f us  (the link's own share: %.2f against the bare client)\n",
              us(bare_link_time), bare_link_time / bare_tcp_time);
  std::printf("bare RPC exchange, bare adapter read:  %7.1f us\n", us(bare_rpc_time));
  std::printf("RPC client through kestremote:         %7.1f us  (%.2f against TCP with no work)\n", us(rpc_time),
              rpc_time / idle_time);
  using bench::LIMIT;
  const bool tcp_met =
      bench::report_goal("TCP link / bare TCP exchange", tcp_time / bare_tcp_time, LIMIT::at_most, kTcpGoal);
  const bool rpc_met =
      bench::report_goal("RPC client / bare RPC exchange", rpc_time / bare_rpc_time, LIMIT::at_most, kRpcGoal);
  return tcp_met && rpc_met ? 0 : 1;
}
