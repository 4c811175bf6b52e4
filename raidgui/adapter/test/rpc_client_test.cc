// The RPC road against a service of this test on loopback (no rpcbind: the client is given the port): small calls over
// UDP, large ones over TCP, replies that do not fit, and a server that does not answer.
#include "raidgui/adapter/rpc_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/rpc.h>
#include <rpc/svc_soc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "protocol/opcodes.h"
#include "raidgui/adapter/server_console.h"

namespace kest::console {
namespace {

constexpr uint32_t kProgram = 0x20000099;  // a program number of this test's own
// Fills the bytes past the span handed to a call, so a write beyond it shows. It differs from
// every byte the service sends in the tests that use it.
constexpr uint8_t kGuard = 0xEE;

enum class Answer { echo, oversized };

struct Seen {
  long code = 0, max = 0;
  std::vector<uint8_t> data;
  bool over_tcp = false;
};

// The service: one per process (the run time's dispatcher has no context).
struct Service {
  SVCXPRT* udp = nullptr;
  SVCXPRT* tcp = nullptr;
  // A test changes this before its first call, while the service thread is still waiting in poll.
  Answer answer = Answer::echo;
  std::vector<Seen> seen;
  uint16_t port = 0;
  int wake[2] = {-1, -1};
  std::thread thread;
};
Service* g_service = nullptr;

void dispatch(svc_req* request, SVCXPRT* xprt) {
  remote_exec_args args;
  // The bound must be set before decoding, since it limits how many data bytes the decoder
  // accepts.
  args.decode_bound = 65536;
  if (request->rq_proc != 1 ||
      !svc_getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_remote_exec_args), reinterpret_cast<char*>(&args))) {
    svcerr_decode(xprt);
    return;
  }
  // Both transports share this function, so the socket type is what tells a TCP request from a UDP
  // one.
  int type = 0;
  socklen_t type_size = sizeof type;
  getsockopt(xprt->xp_fd, SOL_SOCKET, SO_TYPE, &type, &type_size);
  // The data is copied here because svc_freeargs releases the decoded array on the next line.
  Seen s{args.code, args.max, std::vector<uint8_t>(args.data, args.data + args.count), type == SOCK_STREAM};
  svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(xdr_remote_exec_args), reinterpret_cast<char*>(&args));
  std::vector<uint8_t> reply;
  long status = 3;
  if (g_service->answer == Answer::echo) {
    // Reversing the bytes tells a real reply from request data simply left in the caller's buffer,
    // which serves both directions.
    reply.assign(s.data.rbegin(), s.data.rend());
    if (s.code == SRV_VERSION) reply.assign(static_cast<size_t>(s.max), 0x5A);  // a reply of the whole capacity
  } else {
    reply.assign(100, 0x77);
    status = 0;
  }
  // Recorded before the reply goes out, so a test that has its answer already finds the entry.
  g_service->seen.push_back(std::move(s));
  u_long m = reply.size();
  remote_exec_result result;
  result.status = status;
  // A result longer than its own max is refused by the decoder. Stating the true size here leaves
  // the client's buffer as the only limit that an oversized reply can break.
  result.max = static_cast<long>(reply.size());
  result.length = &m;
  result.data = reply.data();
  svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(xdr_remote_exec_result), reinterpret_cast<char*>(&result));
}

class RpcClientTest : public ::testing::Test, public SERVER_DIALOGS {
 protected:
  void SetUp() override {
    g_service = &service_;
    // The client is given one port number for both transports. Port 0 lets the system pick a UDP
    // port, getsockname writes it into the address, and TCP then binds the same number. If TCP
    // finds it taken, a new pair is tried, up to 20 times.
    for (int attempt = 0; attempt < 20 && service_.tcp == nullptr; ++attempt) {
      const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t len = sizeof a;
      if (bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) continue;
      getsockname(udp, reinterpret_cast<sockaddr*>(&a), &len);
      if (bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(tcp, 8) != 0) {
        close(udp);
        close(tcp);
        continue;
      }
      service_.port = ntohs(a.sin_port);
      service_.udp = svcudp_create(udp);
      service_.tcp = svctcp_create(tcp, 0, 0);
    }
    ASSERT_NE(service_.tcp, nullptr);
    // Protocol 0 registers the dispatcher in this process only, without contacting rpcbind.
    ASSERT_TRUE(svc_register(service_.udp, kProgram, 1, dispatch, 0));
    ASSERT_TRUE(svc_register(service_.tcp, kProgram, 1, dispatch, 0));
    ASSERT_EQ(pipe(service_.wake), 0);
    service_.thread = std::thread([] {
      std::vector<pollfd> fds;
      for (;;) {
        // Rebuilt on each turn because the library's descriptor set changes as TCP connections
        // come and go. The wake pipe goes last, where fds.back() finds it.
        fds.assign(svc_pollfd, svc_pollfd + svc_max_pollfd);
        fds.push_back({g_service->wake[0], POLLIN, 0});
        const int ready = poll(fds.data(), fds.size(), -1);
        if (ready < 0 || fds.back().revents) return;
        // The wake entry has no events at this point, so ready counts RPC descriptors only.
        svc_getreq_poll(fds.data(), ready);
      }
    });
  }
  void TearDown() override { stop_service(); }
  // Runs from a test or from TearDown. The joinable check makes a second call harmless and covers
  // a SetUp that failed before starting the thread. The thread is joined before the transports are
  // destroyed, because its loop still uses them.
  void stop_service() {
    if (!service_.thread.joinable()) return;
    [[maybe_unused]] const ssize_t woken = write(service_.wake[1], "x", 1);
    service_.thread.join();
    svc_destroy(service_.udp);
    svc_destroy(service_.tcp);
  }
  std::unique_ptr<RPC_CLIENT> client() {
    // The fixture is passed as the dialogs object, so failures the client reports land in
    // failures_.
    auto c = vq_open_transport("127.0.0.1", kProgram, 1, this, service_.port);
    EXPECT_NE(c, nullptr);
    if (c) c->set_timeout(5, 0);
    return c;
  }

  bool ask_password(const std::string&, std::string&) override { return false; }
  void version_refused() override {}
  void rpc_failed(uint32_t status) override { failures_.push_back(status); }

  Service service_;
  std::vector<uint32_t> failures_;
};

TEST(DottedAddress, EachPartIsADecimalByteAndMissingPartsAreZero) {
  struct Case {
    const char* text;
    const char* address;
  };
  for (const Case& c : {
           Case{"192.168.1.20", "192.168.1.20"}, Case{"10.1", "10.1.0.0"},  // not 10.0.0.1
           Case{"010.001.0.9", "10.1.0.9"},                                 // no octal
           Case{"1.2.3.4.5", "1.2.3.4"},                                    // four parts at most
           Case{"127.0.0.300", "127.0.0.44"},                               // one byte of each number
       }) {
    // Converted back to text for comparison. For the last case, 300 keeps its low byte, 300 - 256
    // = 44.
    const in_addr got = dotted_address(c.text);
    char shown[INET_ADDRSTRLEN] = {};
    ASSERT_NE(inet_ntop(AF_INET, &got, shown, sizeof shown), nullptr);
    EXPECT_STREQ(shown, c.address) << c.text;
  }
}

TEST_F(RpcClientTest, SmallCallsGoOverUdpWithMaxAtLeastTheDataLength) {
  auto c = client();
  ASSERT_TRUE(c->over_udp());
  std::vector<uint8_t> storage(12, kGuard);
  for (uint8_t i = 0; i < 8; ++i) storage[i] = i;
  // Goes in as the number of bytes to send and comes back as the number received.
  uint32_t length = 8;
  // A transfer length below the data length (the logical-drive bit mask of a 40-LD adapter sends 8 with 1).
  EXPECT_EQ(c->call({KestRCall::make_code(0x56, 0), 2, 0, 0, 1}, length, std::span(storage).first(8)), 3u);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(std::vector<uint8_t>(storage.begin(), storage.begin() + 8), (std::vector<uint8_t>{7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(storage[8], kGuard);
  ASSERT_EQ(service_.seen.size(), 1u);
  EXPECT_FALSE(service_.seen[0].over_tcp);
  // The call asked for a max of 1 with 8 data bytes. The client must raise it to 8, as arguments
  // with more data than max do not encode.
  EXPECT_EQ(service_.seen[0].max, 8);
  EXPECT_FALSE(c->has_tcp_client());
  EXPECT_TRUE(failures_.empty());
}

TEST_F(RpcClientTest, ACallWhoseReplyMayNotFitADatagramGoesOverTcp) {
  auto c = client();
  // Each data byte travels as a four-byte XDR word, so this reply needs 4 * 25412 = 101648 bytes
  // for its data alone, more than any UDP datagram holds.
  std::vector<uint8_t> buffer(25412);
  uint32_t length = 0;
  EXPECT_EQ(c->call({KestRCall::make_code(SRV_VERSION, 0), 0, 0, 0, 25412}, length, buffer), 3u);
  EXPECT_EQ(length, 25412u);
  EXPECT_EQ(buffer[25411], 0x5A);
  // The largest reply that fits a datagram still goes over UDP.
  const uint32_t udp_max = (RPC_UDP_MESSAGE - RPC_REPLY_HEADER - remote_exec_result_size(0)) / 4;
  // Reset before each call, because the previous reply's length would otherwise be taken as data
  // to send.
  length = 0;
  EXPECT_EQ(c->call({KestRCall::make_code(SRV_VERSION, 0), 0, 0, 0, udp_max}, length, buffer), 3u);
  length = 0;
  // One byte more adds four to the encoded reply and crosses the datagram limit.
  EXPECT_EQ(c->call({KestRCall::make_code(SRV_VERSION, 0), 0, 0, 0, udp_max + 1}, length, buffer), 3u);
  ASSERT_EQ(service_.seen.size(), 3u);
  EXPECT_TRUE(service_.seen[0].over_tcp);
  // The earlier TCP call does not bind later ones to TCP: the road is chosen for each call.
  EXPECT_FALSE(service_.seen[1].over_tcp);
  EXPECT_TRUE(service_.seen[2].over_tcp);
  EXPECT_TRUE(c->has_tcp_client());
}

TEST_F(RpcClientTest, AReplyLongerThanTheBufferFailsWithoutWritingPastIt) {
  service_.answer = Answer::oversized;
  auto c = client();
  // The call gets only the first 10 bytes while the service sends 100. The other 10 are guard
  // bytes behind the span.
  std::vector<uint8_t> storage(20, kGuard);
  uint32_t length = 0;
  EXPECT_EQ(c->call({KestRCall::make_code(SRV_VERSION, 0), 0, 0, 0, 100}, length, std::span(storage).first(10)),
            KR_HOST_FAILURE);
  EXPECT_EQ(length, 0u);
  for (size_t i = 10; i < storage.size(); ++i) EXPECT_EQ(storage[i], kGuard);
  // The failure arises while decoding the reply and is reported exactly once.
  EXPECT_EQ(failures_, std::vector<uint32_t>{RPC_CANTDECODERES});
}

TEST_F(RpcClientTest, AServerThatDoesNotAnswerTimesOutAsAFailure) {
  auto c = client();
  stop_service();  // its sockets are gone: nothing answers
  // Shortens the timeout set by client(), so that the unanswered call ends soon.
  c->set_timeout(1, 0);
  c->set_retry(0, 200000);
  std::vector<uint8_t> buffer(4);
  uint32_t length = 0;
  EXPECT_EQ(c->call({KestRCall::make_code(SRV_VERSION, 0), 0, 0, 0, 4}, length, buffer), KR_HOST_FAILURE);
  EXPECT_EQ(length, 0u);
  ASSERT_EQ(failures_.size(), 1u);
  // The exact status is left open, since a closed loopback port may be reported as a receive error
  // before the timeout expires.
  EXPECT_NE(failures_[0], static_cast<uint32_t>(RPC_SUCCESS));
  // An empty host name yields no client at all.
  EXPECT_EQ(vq_open_transport("", kProgram, 1, this), nullptr);
}

}  // namespace
}  // namespace kest::console
