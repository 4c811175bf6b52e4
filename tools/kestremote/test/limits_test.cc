// kestremote's limits against clients that try to take it from everyone else, driven with raw sockets on a network
// of the test's own, from its loopback addresses (the greedy local client) and from 192.0.2.2 (another machine):
// connections that never log in, connections and sessions piled up by one client, RPC records that never complete,
// and a server that runs out of descriptors.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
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
#include "tests/support/private_network.h"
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
// Another machine: an address of the test's own network that is not a loopback address (192.0.2.0/24 is kept for
// documentation and reaches no one).
constexpr const char* kOther = "192.0.2.2";
constexpr int kDeadlineSeconds = 10;
constexpr int kPollMs = 100;

using kest::test_support::loopback_address;

// The whole test program runs on a network of its own (entered before any thread starts), whose loopback interface
// also holds kOther.
class OwnNetwork : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(test_support::enter_private_network(why)) << why;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq r{};
    std::strncpy(r.ifr_name, "lo:1", IFNAMSIZ - 1);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, kOther, &a.sin_addr);
    std::memcpy(&r.ifr_addr, &a, sizeof a);
    EXPECT_EQ(::ioctl(fd, SIOCSIFADDR, &r), 0)
        << "giving the loopback interface " << kOther << ": " << std::strerror(errno);
    ::close(fd);
  }
};
[[maybe_unused]] ::testing::Environment* const kOwnNetwork = ::testing::AddGlobalTestEnvironment(new OwnNetwork);

// A TCP connection from `source` (IPv4 or IPv6) to the same family's loopback address at `port` (with a receive
// buffer of that size when given), -1 when it cannot be made.
int connect_from(const char* source, uint16_t port, int receive_buffer = 0) {
  const bool v6 = std::strchr(source, ':') != nullptr;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_storage from{}, to{};
  socklen_t len = 0;
  if (v6) {
    auto& f = reinterpret_cast<sockaddr_in6&>(from);
    auto& t = reinterpret_cast<sockaddr_in6&>(to);
    f.sin6_family = t.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, source, &f.sin6_addr);
    t.sin6_addr = in6addr_loopback;
    t.sin6_port = htons(port);
    len = sizeof t;
  } else {
    auto& f = reinterpret_cast<sockaddr_in&>(from);
    f.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &f.sin_addr);
    reinterpret_cast<sockaddr_in&>(to) = loopback_address(port);
    len = sizeof(sockaddr_in);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), len) != 0 ||
      ::connect(fd, reinterpret_cast<const sockaddr*>(&to), len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// How many of the connections the server ends (its close or reset) within the deadline. `chat`, when given, is
// called for each connection still open every kPollMs: its client keeps sending.
size_t closed_by_server(std::vector<int> fds, int seconds = kDeadlineSeconds,
                        const std::function<void(int)>& chat = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  size_t closed = 0;
  while (!fds.empty() && std::chrono::steady_clock::now() < deadline) {
    if (chat)
      for (int fd : fds) chat(fd);
    std::vector<pollfd> p;
    for (int fd : fds) p.push_back({fd, POLLIN, 0});
    if (::poll(p.data(), p.size(), kPollMs) <= 0) continue;
    fds.clear();
    for (const auto& q : p) {
      uint8_t bytes[256];
      if (q.revents == 0 || ::recv(q.fd, bytes, sizeof bytes, MSG_DONTWAIT) > 0)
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

// A request frame of the TCP front: the version query, without data.
std::vector<uint8_t> version_frame() {
  std::vector<uint8_t> frame(REMOTE_REQUEST_HEADER);
  wire::put_le32(frame.data(), SRV_VERSION);
  return frame;
}

console::remote_exec_args open_session_args(u_long& no_data) {
  console::remote_exec_args open;
  open.code = KestRCall::make_code(SRV_OPEN_SESSION, 0);
  open.p1 = 1;
  open.max = 4;
  open.length = &no_data;
  return open;
}

void send_all(int fd, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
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

TEST_F(RemoteLimitsTest, AConnectionMustLogInOrHoldASessionWithinTheWaitHoweverMuchItSends) {
  start_tcp();
  start_rpc();
  ::testing::internal::CaptureStderr();
  // Neither a login nor a session, each sending more often than the wait of 1 s: calls on and on, and a frame a byte
  // at a time, over TCP; null calls over RPC.
  const int calling = connect_from(kGreedy, tcp_->port());
  const int dribbling = connect_from(kGreedy, tcp_->port());
  const int rpc_calling = connect_from(kGreedy, rpc_->port());
  // Another machine's connections hold a session: over TCP one without a login and one logged in, and over RPC one.
  TCP_LINK session_only, logged_in;
  const int session_only_fd = connect_from(kOther, tcp_->port());
  session_only.adopt(session_only_fd);
  link_from(kOther, logged_in);
  uint32_t slot = 0;
  ASSERT_EQ(exchange(session_only, SRV_OPEN_SESSION, 1, {'h', 0}, 5, &slot), KR_SUCCESS);
  ASSERT_EQ(open_session(logged_in, 1), KR_SUCCESS);
  ASSERT_EQ(login(logged_in, 1, "View"), KR_SUCCESS);
  const int rpc_session = connect_from(kOther, rpc_->port());
  u_long no_data = 0;
  auto open = open_session_args(no_data);
  send_all(rpc_session, rpc_call(1, true, &open));
  ASSERT_TRUE(answered(rpc_session, 1, true));
  const auto sessions_held = std::chrono::steady_clock::now();

  const auto frame = version_frame();
  const auto null_call = rpc_call(2, true);
  size_t dribbled = 0;
  const auto chat = [&](int fd) {
    if (fd == dribbling)
      ::send(fd, &frame[dribbled++ % frame.size()], 1, MSG_NOSIGNAL);
    else if (fd == calling)
      ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    else
      ::send(fd, null_call.data(), null_call.size(), MSG_NOSIGNAL);
  };
  EXPECT_EQ(closed_by_server({calling, dribbling, rpc_calling}, kDeadlineSeconds, chat), 3u);

  // Those with a session stay past the wait.
  std::this_thread::sleep_until(sessions_held + std::chrono::milliseconds(1500));
  EXPECT_EQ(exchange(session_only, SRV_VERSION, 0), KR_SUCCESS);
  EXPECT_EQ(exchange(logged_in, SRV_VERSION, 0), KR_SUCCESS);
  send_all(rpc_session, null_call);
  EXPECT_TRUE(answered(rpc_session, 2, true));
  // A session's end is its connection's, unless it logged in.
  EXPECT_EQ(exchange(session_only, SRV_CLOSE_SESSION, slot), KR_SUCCESS);
  EXPECT_EQ(closed_by_server({session_only_fd}), 1u);
  EXPECT_EQ(exchange(logged_in, SRV_VERSION, 0), KR_SUCCESS);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("no login and no session 1 s after it connected; connection closed"), std::string::npos) << log;
  for (int fd : {calling, dribbling, rpc_calling, rpc_session}) ::close(fd);
}

// Every loopback address is the one local client's: it cannot take the limits again from each.
constexpr const char* kLoopbacks[] = {kGreedy, "127.0.0.2", "127.255.0.3", "::1"};

TEST_F(RemoteLimitsTest, OneClientCannotTakeEverySession) {
  start_tcp();
  std::vector<TCP_LINK> greedy(std::size(kLoopbacks));
  for (size_t i = 0; i < greedy.size(); ++i) link_from(kLoopbacks[i], greedy[i]);
  TCP_LINK other;
  link_from(kOther, other);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(open_session(greedy[0], 0), KR_SUCCESS);
  std::vector<std::pair<TCP_LINK*, uint32_t>> views;
  uint32_t status = KR_SUCCESS, slot = 0;
  for (size_t i = 1; i < 64; ++i) {
    TCP_LINK& link = greedy[i % greedy.size()];
    if ((status = exchange(link, SRV_OPEN_SESSION, 1, {'h', 0}, 5, &slot)) != KR_SUCCESS) break;
    views.emplace_back(&link, slot);
  }
  EXPECT_EQ(status, KR_NO_FREE_SESSION);
  EXPECT_EQ(views.size() + 1, 8u);  // the default per client
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("session refused: 8 sessions from loopback"), std::string::npos) << log;
  // Another machine still gets a session, and the greedy one keeps those it has.
  EXPECT_EQ(open_session(other, 1), KR_SUCCESS);
  for (const auto& [link, view] : views) EXPECT_EQ(exchange(*link, SRV_KEEP_ALIVE, view), KR_SUCCESS) << view;
}

TEST_F(RemoteLimitsTest, OneClientCannotTakeEveryConnection) {
  setenv("KEST_REMOTE_LOGIN_WAIT", "20", 1);  // the greedy connections stay for as long as the test looks
  start_tcp();
  start_rpc();
  for (const uint16_t port : {tcp_->port(), rpc_->port()}) {
    ::testing::internal::CaptureStderr();
    // Over the loopback addresses in turn (the RPC port listens on IPv4 alone).
    const size_t sources = port == rpc_->port() ? std::size(kLoopbacks) - 1 : std::size(kLoopbacks);
    std::vector<int> greedy;
    for (size_t i = 0; i < 24; ++i) greedy.push_back(connect_from(kLoopbacks[i % sources], port));
    ASSERT_EQ(std::count(greedy.begin(), greedy.end(), -1), 0);
    // The ninth and later are closed at once; the first eight are served.
    EXPECT_EQ(closed_by_server({greedy.begin() + 8, greedy.end()}, 2), 16u) << port;
    const int other = connect_from(kOther, port);
    if (port == rpc_->port()) {
      const auto call = rpc_call(7, true);
      send_all(greedy[0], call);
      EXPECT_TRUE(answered(greedy[0], 7, true));
      send_all(other, call);
      EXPECT_TRUE(answered(other, 7, true));
    } else {
      TCP_LINK link;
      link.adopt(other);
      EXPECT_EQ(open_session(link, 1), KR_SUCCESS);
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("refused, 8 connections from loopback already"), std::string::npos) << log;
    for (int fd : greedy) ::close(fd);
    if (port == rpc_->port()) ::close(other);
  }
}

TEST(ClientOf, EveryLoopbackAddressIsOneClient) {
  struct Case {
    const char* address;
    const char* counted_as;
  } cases[] = {
      {"127.0.0.1", "loopback"},        {"127.255.0.3", "loopback"},    {"::1", "loopback"},
      {"::ffff:127.0.0.9", "loopback"}, {"10.0.0.2", "10.0.0.2"},       {"::ffff:10.0.0.2", "10.0.0.2"},
      {"128.0.0.1", "128.0.0.1"},       {"2001:db8::1", "2001:db8::1"}, {"::2", "::2"},
  };
  for (const auto& c : cases) {
    sockaddr_storage a{};
    if (std::strchr(c.address, ':')) {
      a.ss_family = AF_INET6;
      ASSERT_EQ(::inet_pton(AF_INET6, c.address, &reinterpret_cast<sockaddr_in6&>(a).sin6_addr), 1) << c.address;
    } else {
      a.ss_family = AF_INET;
      ASSERT_EQ(::inet_pton(AF_INET, c.address, &reinterpret_cast<sockaddr_in&>(a).sin_addr), 1) << c.address;
    }
    EXPECT_EQ(client_of(a).counted_as, c.counted_as) << c.address;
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

// Over TCP a call is refused for a credential flavour the UDP side's run time does not take either, and answered for
// none and sys.
TEST_F(RemoteLimitsTest, AnRpcCallOverTcpWithAnUnknownCredentialFlavourIsRefused) {
  start_rpc();
  constexpr size_t kFlavourAt = 4 + 6 * 4;  // record mark, then xid, call, versions, program, procedure
  constexpr uint32_t kAuthDes = 3;
  const int fd = connect_from(kGreedy, rpc_->port());
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> call = rpc_call(7, true);
  wire::put_be32(call.data() + kFlavourAt, kAuthDes);
  send_all(fd, call);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, kDeadlineSeconds * 1000), 1);
  uint8_t reply[64];
  ASSERT_GE(::recv(fd, reply, sizeof reply, 0), 4 + 20);
  // xid, reply (1), denied (1), an authentication error (1), rejected credentials (2)
  EXPECT_EQ(wire::get_be32(reply + 4), 7u);
  EXPECT_EQ(wire::get_be32(reply + 8), 1u);
  EXPECT_EQ(wire::get_be32(reply + 12), 1u);
  EXPECT_EQ(wire::get_be32(reply + 16), 1u);
  EXPECT_EQ(wire::get_be32(reply + 20), 2u);
  send_all(fd, rpc_call(8, true));  // the connection goes on: a call without credentials is answered
  EXPECT_TRUE(answered(fd, 8, true));
  ::close(fd);
}

TEST_F(RemoteLimitsTest, RpcRecordsThatNeverCompleteCostNoCpuAndEndWithTheWait) {
  setenv("KEST_REMOTE_LOGIN_WAIT", "3", 1);  // long enough to look at the server's CPU meanwhile
  start_rpc();
  ::testing::internal::CaptureStderr();
  // The client holds a session (opened over UDP), so that only the records' wait can end its connections.
  const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = loopback_address(rpc_->port());
  u_long no_data = 0;
  auto open = open_session_args(no_data);
  const auto opening = rpc_call(1, false, &open);
  ASSERT_EQ(::sendto(udp, opening.data(), opening.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(opening.size()));
  ASSERT_TRUE(answered(udp, 1, false));
  ::close(udp);
  // A record that announces 127,000 bytes and brings 126,000 (more than a socket's receive buffer holds at once).
  const int stalled = connect_from(kGreedy, rpc_->port());
  std::vector<uint8_t> most(4 + 126000);
  wire::put_be32(most.data(), 0x80000000u | 127000);
  send_all(stalled, most);
  // A record of 4,000-byte fragments, none marked the last, written one at a time.
  const int fragmented = connect_from(kGreedy, rpc_->port());
  std::vector<uint8_t> fragment(4 + 4000);
  wire::put_be32(fragment.data(), 4000);
  for (int i = 0; i < 20; ++i) {
    send_all(fragmented, fragment);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  // The server's threads spend next to no CPU while they sit there (a spinning one takes a whole core), and others
  // are served meanwhile.
  const auto cpu_share = [](std::chrono::milliseconds window) {
    const double before = cpu_seconds(::getpid());
    std::this_thread::sleep_for(window);
    return (cpu_seconds(::getpid()) - before) * 1000 / static_cast<double>(window.count());
  };
  EXPECT_LT(cpu_share(std::chrono::milliseconds(1000)), 0.2);
  const int other = connect_from(kOther, rpc_->port());
  send_all(other, rpc_call(5, true));
  EXPECT_TRUE(answered(other, 5, true));
  // Nor once a client has closed its connection half-way through a record.
  ::close(fragmented);
  EXPECT_LT(cpu_share(std::chrono::milliseconds(500)), 0.2);
  // The record that never completes ends its connection with the wait.
  EXPECT_EQ(closed_by_server({stalled}), 1u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("a record not whole 3 s after it began; connection closed"), std::string::npos) << log;
  ::close(stalled);
  ::close(other);
}

TEST_F(RemoteLimitsTest, AnRpcRecordLargerThanTheLargestCallEndsAtItsHeader) {
  start_rpc();
  ::testing::internal::CaptureStderr();
  // One fragment that announces too much, and fragments that add up to too much.
  const int large = connect_from(kGreedy, rpc_->port());
  std::vector<uint8_t> header(4);
  wire::put_be32(header.data(), 0x80000000u | 200000);
  send_all(large, header);
  const int adding_up = connect_from(kGreedy, rpc_->port());
  std::vector<uint8_t> fragment(4 + 60000);
  wire::put_be32(fragment.data(), 60000);
  send_all(adding_up, fragment);
  send_all(adding_up, fragment);
  send_all(adding_up, header);
  EXPECT_EQ(closed_by_server({large, adding_up}, 1), 2u);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("a record of more than 127904 bytes; connection closed"),
            std::string::npos);
  ::close(large);
  ::close(adding_up);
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
  auto open = open_session_args(none);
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

// The descriptor tests' child serves from threads it starts after a fork, which the thread sanitizer does not
// support: that build leaves them out (the main and address-sanitizer builds run them).
#if !defined(__SANITIZE_THREAD__)
// A server in a child process that runs out of descriptors: one front, started by `serve` (which gives its port),
// then every descriptor taken but `free`, and `kSpare` more given back when the test says so. Its stderr goes to a log.
class StarvedServer {
 public:
  static constexpr int kSpare = 2;
  static constexpr int kRoom = 8;  // numbers between those in use and the limit, which the child takes itself
  static constexpr int kMostConnections = 5;  // to take what descriptors it has left

  // Call with ASSERT_NO_FATAL_FAILURE.
  void start(RemoteServer& server, const std::function<uint16_t(RemoteServer&)>& serve, int free) {
    const int log = ::mkstemp(log_path_);
    ASSERT_GE(log, 0);
    int to_child[2], from_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(from_child), 0);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::close(to_child[1]);
      ::close(from_child[0]);
      if (::dup2(log, STDERR_FILENO) < 0 || server.discover() == 0) ::_exit(1);
      const uint16_t port = serve(server);
      if (port == 0) ::_exit(1);
      // The limit leaves room above every descriptor in use; then every number below it is taken, so that what
      // is free is exactly what this gives back. (A thread waiting in accept holds a number that /proc/self/fd
      // does not show: counting free numbers from the highest shown could put a spare past the limit.)
      int highest = 0;
      for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
      const auto most = static_cast<rlim_t>(highest + 1 + kRoom + kSpare + free);
      const rlimit limit{most, most};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(1);
      std::vector<int> taken;
      for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) taken.push_back(fd);
      if (errno != EMFILE || taken.size() < static_cast<size_t>(kSpare + free)) ::_exit(1);
      for (int i = 0; i < free; ++i) {
        ::close(taken.back());
        taken.pop_back();
      }
      int spare[kSpare];
      for (int& fd : spare) {
        fd = taken.back();
        taken.pop_back();
      }
      if (::write(from_child[1], &port, sizeof port) != sizeof port) ::_exit(1);
      for (;;) {  // a byte gives the spare descriptors back; the end of the pipe ends the child
        char said;
        const ssize_t n = ::read(to_child[0], &said, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) break;
        for (int& fd : spare) {
          if (fd >= 0) ::close(fd);
          fd = -1;
        }
      }
      // Ends without taking its threads down: a child of a threaded process may find the runtime's own state (the
      // sanitizers' included) as another thread of the parent left it at the fork, so it does as little as it can.
      ::_exit(0);
    }
    ::close(log);
    ::close(to_child[0]);
    ::close(from_child[1]);
    to_child_ = to_child[1];
    ASSERT_EQ(::read(from_child[0], &port_, sizeof port_), static_cast<ssize_t>(sizeof port_));
    ::close(from_child[0]);
  }
  ~StarvedServer() {
    if (to_child_ >= 0) finish();
    ::unlink(log_path_);
  }
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string log() const { return test_support::slurp(log_path_); }
  void give_back() { EXPECT_EQ(::write(to_child_, "f", 1), 1) << log(); }
  // Ends the child: whether it ended as it should.
  bool finish() {
    ::close(to_child_);
    to_child_ = -1;
    int status = 0;
    return pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // Whether it takes a connection that has sent a request: its reply comes, unless the server says meanwhile that it
  // cannot accept and no reply follows within a moment (one may come that it took just before it said so).
  bool takes(int fd) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(kDeadlineSeconds);
    std::optional<Clock::time_point> said;
    while (Clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, kPollMs) == 1) return true;
      if (!said && accept_failures_said() > 0) said = Clock::now();
      if (said && Clock::now() - *said > std::chrono::milliseconds(5 * kPollMs)) return false;
    }
    return false;
  }
  // Connections from `source`, each sending request(i), until one is not taken: that one waits in the listener's
  // queue, and is returned with its i ({-1, -1} when a few were all taken). Those taken are added to `held`.
  std::pair<int, int> fill_up(const char* source, const std::function<std::vector<uint8_t>(int)>& request,
                              std::vector<int>& held) const {
    for (int i = 0; i < kMostConnections; ++i) {
      const int fd = connect_from(source, port_);
      send_all(fd, request(i));
      if (!takes(fd)) return {fd, i};
      held.push_back(fd);
    }
    return {-1, -1};
  }
  // The CPU seconds it spends over a second (ten tries to accept) while a connection waits.
  double cpu_while_waiting() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kPollMs));
    const double before = cpu_seconds(pid_);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return cpu_seconds(pid_) - before;
  }
  // How many times it said that it could not accept (for want of a descriptor).
  size_t accept_failures_said() const {
    const std::string said = log(), failure = std::strerror(EMFILE);
    size_t times = 0;
    for (size_t at = said.find(failure); at != std::string::npos; at = said.find(failure, at + 1)) ++times;
    return times;
  }

 private:
  char log_path_[32] = "/tmp/kest-remote-log-XXXXXX";
  pid_t pid_ = -1;
  int to_child_ = -1;
  uint16_t port_ = 0;
};

constexpr double kStarvedCpuSeconds = 0.3;  // of the one second looked at

TEST_F(RemoteLimitsTest, AnRpcServerOutOfDescriptorsWaitsWithoutSpinningAndSaysSoOnce) {
  setenv("KEST_REMOTE_LOGIN_WAIT", "20", 1);  // the connections that hold the descriptors stay
  std::unique_ptr<RpcFront> rpc;
  StarvedServer child;
  ASSERT_NO_FATAL_FAILURE(child.start(
      *server_,
      [&rpc](RemoteServer& server) -> uint16_t {
        rpc = std::make_unique<RpcFront>(server);
        return rpc->start(false, 0, nullptr) ? rpc->port() : 0;
      },
      2));
  // Connections take the free descriptors until one is not taken: it waits in the listener's queue.
  std::vector<int> held;
  const auto [waiting, waiting_xid] = child.fill_up(
      kGreedy, [](int xid) { return rpc_call(static_cast<uint32_t>(xid), true); }, held);
  ASSERT_GE(waiting, 0) << child.log();
  EXPECT_LT(child.cpu_while_waiting(), kStarvedCpuSeconds);
  // UDP is served meanwhile.
  const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in to = loopback_address(child.port());
  const auto datagram = rpc_call(55, false);
  ASSERT_EQ(::sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
            static_cast<ssize_t>(datagram.size()));
  EXPECT_TRUE(answered(udp, 55, false));
  ::close(udp);

  // Descriptors come free: the waiting connection is taken and answered.
  for (int fd : held) ::close(fd);
  child.give_back();
  EXPECT_TRUE(answered(waiting, static_cast<uint32_t>(waiting_xid), true));
  ::close(waiting);
  EXPECT_EQ(child.accept_failures_said(), 1u) << child.log();
  EXPECT_TRUE(child.finish()) << child.log();
}

// The TCP front starts a thread for each connection it takes, and may take one (in a descriptor its waiting accept
// held) with none left over: the undefined-behaviour sanitizer's check of that thread's start then cannot probe memory
// (its probe needs a pipe) and reports a false error. The sanitizer builds leave this test out.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(RemoteLimitsTest, ATcpServerOutOfDescriptorsWaitsWithoutSpinningAndSaysSoOnce) {
  setenv("KEST_REMOTE_LOGIN_WAIT", "20", 1);  // the connections that hold the descriptors stay
  std::unique_ptr<TcpFront> tcp;
  StarvedServer child;
  ASSERT_NO_FATAL_FAILURE(child.start(
      *server_,
      [&tcp](RemoteServer& server) -> uint16_t {
        tcp = std::make_unique<TcpFront>(server);
        return tcp->start(0, nullptr) ? tcp->port() : 0;
      },
      0));
  // Connections (each with a request) until one is not taken: it waits in the listener's queue. (A thread that
  // waits in accept may hold a descriptor for the next connection.)
  std::vector<int> held;
  const int waiting = child
                          .fill_up(
                              kOther, [](int) { return version_frame(); }, held)
                          .first;
  ASSERT_GE(waiting, 0) << child.log();
  EXPECT_LT(child.cpu_while_waiting(), kStarvedCpuSeconds);
  // Descriptors come free: the waiting connection is taken and answered.
  child.give_back();
  pollfd p{waiting, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, kDeadlineSeconds * 1000), 1) << child.log();
  for (int fd : held) ::close(fd);
  ::close(waiting);
  EXPECT_EQ(child.accept_failures_said(), 1u) << child.log();
  EXPECT_TRUE(child.finish()) << child.log();
}
#endif
#endif

}  // namespace
}  // namespace kest::remote
