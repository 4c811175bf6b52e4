// kestremote's limits against clients that try to take it from everyone else, driven with raw sockets from two
// loopback addresses (127.0.0.1 the greedy client, 127.0.0.2 another machine): silent connections, connections and
// sessions piled up by one address, a stalled RPC record, and a server that runs out of descriptors.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/driver/driver.h"
#include "platform/win32/files.h"
#include "protocol/byte_order.h"
#include "protocol/config_records.h"
#include "protocol/remote.h"
#include "raidgui/adapter/login.h"
#include "raidgui/adapter/rpc_client.h"
#include "raidgui/adapter/rpc_xdr.h"
#include "raidgui/adapter/tcp_link.h"
#include "tests/support/processes.h"
#include "tools/kestremote/remote_server.h"
#include "tools/kestremote/rpc_front.h"
#include "tools/kestremote/tcp_front.h"
#include "tools/kestremote/test/machine_root.h"

namespace kest::remote {
namespace {

namespace fs = std::filesystem;
using console::TCP_LINK;

constexpr const char* kGreedy = "127.0.0.1";
constexpr const char* kOther = "127.0.0.2";
constexpr int kDeadlineSeconds = 10;

using kest::test_support::loopback_address;

// A TCP connection from `source` to 127.0.0.1:port (with a receive buffer of that size when given), -1 when it cannot
// be made.
int connect_from(const char* source, uint16_t port, int receive_buffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &a.sin_addr);
  const sockaddr_in to = loopback_address(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// How many of the connections the server ends (its close or reset) within the deadline.
size_t closed_by_server(std::vector<int> fds, int seconds = kDeadlineSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  size_t closed = 0;
  while (!fds.empty() && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> p;
    for (int fd : fds) p.push_back({fd, POLLIN, 0});
    if (::poll(p.data(), p.size(), 100) <= 0) continue;
    fds.clear();
    for (const auto& q : p) {
      uint8_t byte;
      if (q.revents == 0 || ::recv(q.fd, &byte, 1, MSG_DONTWAIT) > 0)
        fds.push_back(q.fd);
      else
        ++closed;
    }
  }
  return closed;
}

uint32_t exchange(console::COMMAND_LEG& leg, uint8_t opcode, uint32_t p1, std::vector<uint8_t> data = {},
                  uint32_t capacity = 4, uint32_t* first_word = nullptr) {
  uint32_t length = static_cast<uint32_t>(data.size());
  data.resize(std::max<size_t>(capacity, data.size()));
  const uint32_t status = leg.call({KestRCall::make_code(opcode, 0), p1, 0, 0, capacity}, length, data);
  if (first_word) *first_word = wire::get_le32(data.data());
  return status;
}

uint32_t open_session(TCP_LINK& link, uint32_t mode) {
  return exchange(link, SRV_OPEN_SESSION, mode, {'h', 'o', 's', 't', 0}, 5);
}

uint32_t login(console::COMMAND_LEG& leg, uint32_t mode, const char* password) {
  console::LOGIN_RECORD r;
  console::make_login_record(password, r);
  return exchange(leg, SRV_LOGIN, mode, {r.begin(), r.end()}, 128);
}

// One RPC call of the server's program: the null call, or remote_exec with `args`; the message alone (UDP), or
// record-marked (TCP).
std::vector<uint8_t> rpc_call(uint32_t xid, bool record_marked, console::remote_exec_args* args = nullptr) {
  const uint32_t words[] = {xid,
                            0 /* call */,
                            2 /* RPC version */,
                            REMOTE_RPC_PROGRAM,
                            REMOTE_RPC_VERSION,
                            args ? REMOTE_RPC_EXEC : 0,
                            0,
                            0,
                            0,
                            0 /* no credentials, no verifier */};
  const size_t header = record_marked ? 4 : 0;
  std::vector<uint8_t> m(header + sizeof words + (args ? console::remote_exec_args_size(args->count) : 0));
  for (size_t i = 0; i < std::size(words); ++i) wire::put_be32(m.data() + header + 4 * i, words[i]);
  if (args) {
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(m.data() + header + sizeof words),
                  static_cast<u_int>(m.size() - header - sizeof words), XDR_ENCODE);
    EXPECT_TRUE(console::xdr_remote_exec_args(&xdrs, args));
  }
  if (record_marked) wire::put_be32(m.data(), 0x80000000u | static_cast<uint32_t>(m.size() - 4));
  return m;
}

// Whether an accepted reply to call `xid` arrives within the deadline (record-marked on TCP).
bool answered(int fd, uint32_t xid, bool record_marked, int seconds = kDeadlineSeconds) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, seconds * 1000) != 1) return false;
  uint8_t reply[64];
  const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
  const size_t at = record_marked ? 4 : 0;
  // xid, reply (1), accepted (0), verifier (flavour, length 0), success (0)
  return n >= static_cast<ssize_t>(at + 24) && wire::get_be32(reply + at) == xid &&
         wire::get_be32(reply + at + 4) == 1 && wire::get_be32(reply + at + 8) == 0 &&
         wire::get_be32(reply + at + 20) == 0;
}

class RemoteLimitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    signal(SIGPIPE, SIG_IGN);  // as kestremote does: a client gone while its reply is written ends only that call
    ASSERT_NO_FATAL_FAILURE(root_.make());
    setenv("KEST_REMOTE_LOGIN_WAIT", "1", 1);
    server_ = std::make_unique<RemoteServer>();
  }
  void TearDown() override {
    rpc_.reset();
    tcp_.reset();
    server_.reset();
    driver::reset();
    unsetenv("KEST_REMOTE_LOGIN_WAIT");
  }
  void start_tcp() {
    tcp_ = std::make_unique<TcpFront>(*server_);
    std::string error;
    ASSERT_TRUE(tcp_->start(0, &error)) << error;
  }
  void start_rpc() {
    rpc_ = std::make_unique<RpcFront>(*server_);
    std::string error;
    ASSERT_TRUE(rpc_->start(false, 0, &error)) << error;
  }
  void link_from(const char* source, TCP_LINK& link) {
    const int fd = connect_from(source, tcp_->port());
    ASSERT_GE(fd, 0);
    link.adopt(fd);
  }

  MachineRoot root_;
  std::unique_ptr<RemoteServer> server_;
  std::unique_ptr<TcpFront> tcp_;
  std::unique_ptr<RpcFront> rpc_;
};

TEST_F(RemoteLimitsTest, ASilentConnectionEndsUnlessItsClientLoggedIn) {
  start_tcp();
  ::testing::internal::CaptureStderr();
  const int silent = connect_from(kGreedy, tcp_->port());
  ASSERT_GE(silent, 0);
  TCP_LINK logged_in;
  link_from(kOther, logged_in);
  ASSERT_EQ(open_session(logged_in, 1), KR_SUCCESS);
  ASSERT_EQ(login(logged_in, 1, "View"), KR_SUCCESS);
  EXPECT_EQ(closed_by_server({silent}), 1u);
  ::close(silent);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // longer than the 1 s allowed before a login
  EXPECT_EQ(exchange(logged_in, SRV_VERSION, 0), KR_SUCCESS);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("without a login; connection closed"), std::string::npos);
}

TEST_F(RemoteLimitsTest, OneAddressCannotTakeEverySession) {
  start_tcp();
  TCP_LINK greedy, other;
  link_from(kGreedy, greedy);
  link_from(kOther, other);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(open_session(greedy, 0), KR_SUCCESS);
  int views = 0;
  uint32_t status = KR_SUCCESS;
  for (int i = 1; i < 64 && (status = open_session(greedy, 1)) == KR_SUCCESS; ++i) ++views;
  EXPECT_EQ(status, KR_NO_FREE_SESSION);
  EXPECT_EQ(views + 1, 8);  // the default per address
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("session refused: 8 sessions from 127.0.0.1"),
            std::string::npos);
  // Another machine still gets a session, and the greedy one keeps those it has.
  EXPECT_EQ(open_session(other, 1), KR_SUCCESS);
  for (uint32_t slot = 1; slot <= static_cast<uint32_t>(views); ++slot)
    EXPECT_EQ(exchange(greedy, SRV_KEEP_ALIVE, slot), KR_SUCCESS) << slot;
}

TEST_F(RemoteLimitsTest, OneAddressCannotTakeEveryConnection) {
  start_tcp();
  start_rpc();
  for (const uint16_t port : {tcp_->port(), rpc_->port()}) {
    ::testing::internal::CaptureStderr();
    std::vector<int> greedy;
    for (int i = 0; i < 24; ++i) greedy.push_back(connect_from(kGreedy, port));
    // The ninth and later are closed at once; the first eight are served.
    EXPECT_EQ(closed_by_server({greedy.begin() + 8, greedy.end()}, 2), 16u) << port;
    const int other = connect_from(kOther, port);
    if (port == rpc_->port()) {
      const auto call = rpc_call(7, true);
      ASSERT_EQ(::send(greedy[0], call.data(), call.size(), 0), static_cast<ssize_t>(call.size()));
      EXPECT_TRUE(answered(greedy[0], 7, true));
      ASSERT_EQ(::send(other, call.data(), call.size(), 0), static_cast<ssize_t>(call.size()));
      EXPECT_TRUE(answered(other, 7, true));
    } else {
      TCP_LINK link;
      link.adopt(other);
      EXPECT_EQ(open_session(link, 1), KR_SUCCESS);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("refused, 8 connections from 127.0.0.1 already"), std::string::npos) << log;
    for (int fd : greedy) ::close(fd);
    if (port == rpc_->port()) ::close(other);
  }
}

TEST_F(RemoteLimitsTest, AStalledRpcRecordHoldsUpNoOtherClient) {
  start_rpc();
  // A record that announces 1,000 bytes and brings ten.
  const int stalled = connect_from(kGreedy, rpc_->port());
  uint8_t begun[14] = {};
  wire::put_be32(begun, 0x80000000u | 1000);
  ASSERT_EQ(::send(stalled, begun, sizeof begun, 0), 14);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  auto client = console::vq_open_transport("127.0.0.1", 0, 0, nullptr, rpc_->port());
  ASSERT_NE(client, nullptr);
  client->set_timeout(kDeadlineSeconds, 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange(*client, SRV_OPEN_SESSION, 1), KR_SUCCESS);  // over UDP
  std::vector<uint8_t> config(KestRAID_Config40::kSize);
  uint32_t length = 0;
  EXPECT_EQ(client->call({KestRCall::make_code(OP_EXTENDED, 0), EXT_READ_CONFIG40, 0, 0, KestRAID_Config40::kSize},
                         length, config),
            KR_SUCCESS);
  EXPECT_TRUE(client->has_tcp_client());  // and over TCP
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(kDeadlineSeconds));
  ::close(stalled);
}

TEST_F(RemoteLimitsTest, AnRpcClientThatTakesNoRepliesHoldsUpNoOtherClient) {
  start_rpc();
  // Configuration reads (17,476 bytes a reply, 70 KB on the wire) one after another, no reply ever read: the
  // server's replies fill the client's small buffer and then its own.
  constexpr int kSmallBuffer = 4096;
  const int deaf = connect_from(kGreedy, rpc_->port(), kSmallBuffer);
  u_long none = 0;
  console::remote_exec_args read_config;
  read_config.code = KestRCall::make_code(OP_EXTENDED, 0);
  read_config.p1 = EXT_READ_CONFIG40;
  read_config.max = KestRAID_Config40::kSize;
  read_config.length = &none;
  // A session first: without one every command is refused with an empty reply.
  console::remote_exec_args open;
  open.code = KestRCall::make_code(SRV_OPEN_SESSION, 0);
  open.p1 = 1;
  open.max = 4;
  open.length = &none;
  const auto opening = rpc_call(1, true, &open);
  ASSERT_EQ(::send(deaf, opening.data(), opening.size(), 0), static_cast<ssize_t>(opening.size()));
  ASSERT_TRUE(answered(deaf, 1, true));
  std::atomic<bool> stop{false};
  std::thread calls([&] {
    for (uint32_t xid = 2; !stop; ++xid) {
      const auto call = rpc_call(xid, true, &read_config);
      pollfd p{deaf, POLLOUT, 0};
      if (::poll(&p, 1, 100) == 1) ::send(deaf, call.data(), call.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // Meanwhile every other client is answered at once, over UDP and over TCP.
  const int other = connect_from(kOther, rpc_->port());
  const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = loopback_address(rpc_->port());
  for (uint32_t xid = 100; xid < 110; ++xid) {
    const auto datagram = rpc_call(xid, false);
    ASSERT_EQ(::sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(datagram.size()));
    EXPECT_TRUE(answered(udp, xid, false, 1)) << xid;
    const auto call = rpc_call(xid, true);
    ASSERT_EQ(::send(other, call.data(), call.size(), 0), static_cast<ssize_t>(call.size()));
    EXPECT_TRUE(answered(other, xid, true, 1)) << xid;
  }
  stop = true;
  calls.join();
  ::close(udp);
  ::close(other);
  ::close(deaf);
}

// The descriptor test's child serves from threads it starts after a fork, which the thread sanitizer does not
// support: that build leaves the test out (the main and address-sanitizer builds run it).
#if !defined(__SANITIZE_THREAD__)
// The CPU time a process has spent, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3-13
  unsigned long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

TEST_F(RemoteLimitsTest, RunningOutOfDescriptorsWaitsWithoutSpinning) {
  constexpr int kFree = 2;  // descriptors left to the child once it serves
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe(to_child), 0);
  ASSERT_EQ(::pipe(from_child), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The server, with every descriptor but kFree in use.
    ::close(to_child[1]);
    ::close(from_child[0]);
    RpcFront rpc(*server_);
    std::string error;
    if (server_->discover() == 0 || !rpc.start(false, 0, &error)) ::_exit(1);
    int highest = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    for (;;) {  // every descriptor up to the highest in use
      const int next = ::dup(0);
      if (next > highest) ::close(next);
      if (next >= highest) break;
    }
    const rlimit limit{static_cast<rlim_t>(highest + 1 + kFree), static_cast<rlim_t>(highest + 1 + kFree)};
    const uint16_t port = rpc.port();
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 || ::write(from_child[1], &port, sizeof port) != sizeof port)
      ::_exit(1);
    char none;
    while (::read(to_child[0], &none, 1) < 0 && errno == EINTR) {
    }
    // Ends without taking its threads down: a child of a threaded process may find the runtime's own state (the
    // sanitizers' included) as another thread of the parent left it at the fork, so it does as little as it can.
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  uint16_t port = 0;
  ASSERT_EQ(::read(from_child[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));

  std::vector<int> held;
  for (int i = 0; i < kFree; ++i) {
    held.push_back(connect_from(kGreedy, port));
    const auto call = rpc_call(i, true);
    ASSERT_EQ(::send(held.back(), call.data(), call.size(), 0), static_cast<ssize_t>(call.size()));
    EXPECT_TRUE(answered(held.back(), i, true));
  }
  // One more waits in the listener's queue: the server has no descriptor to take it with.
  const int waiting = connect_from(kOther, port);
  const auto call = rpc_call(99, true);
  ASSERT_EQ(::send(waiting, call.data(), call.size(), 0), static_cast<ssize_t>(call.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double before = cpu_seconds(child);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(cpu_seconds(child) - before, 0.3);
  // UDP is served meanwhile.
  const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = loopback_address(port);
  const auto datagram = rpc_call(55, false);
  ASSERT_EQ(::sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(datagram.size()));
  EXPECT_TRUE(answered(udp, 55, false));
  ::close(udp);

  // Descriptors come free: the waiting connection is taken and answered.
  for (int fd : held) ::close(fd);
  EXPECT_TRUE(answered(waiting, 99, true));
  ::close(waiting);
  ::close(to_child[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(from_child[0]);
}
#endif

}  // namespace
}  // namespace kest::remote
