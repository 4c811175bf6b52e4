// kestremote's core and its TCP and RPC sides against the in-process simulated adapters, reached with the console's
// own TCP link and RPC client: who may change the configuration, whose sessions are whose, several clients, and
// frames that break the rules.
#include "tools/kestremote/remote_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/driver/driver.h"
#include "platform/win32/files.h"
#include "protocol/byte_order.h"
#include "protocol/config_records.h"
#include "raidgui/adapter/login.h"
#include "raidgui/adapter/rpc_client.h"
#include "raidgui/adapter/tcp_link.h"
#include "tools/kestremote/access_policy.h"
#include "tools/kestremote/rpc_front.h"
#include "tools/kestremote/tcp_front.h"
#include "tools/kestremote/test/machine_root.h"

namespace kest::remote {
namespace {

namespace fs = std::filesystem;
using console::TCP_LINK;

// Serves both as the capacity offered and as the exact length expected when a whole configuration
// is read, and again as the capacity when it is written back.
constexpr uint32_t kConfig40 = KestRAID_Config40::kSize;

struct Answer {
  // 0 is only a starting value: exchange overwrites it with what the call returns.
  uint32_t status = 0;
  // Goes into the call as the number of bytes sent and comes out as the length of the reply: a
  // configuration read starts at 0 and ends at kConfig40.
  uint32_t length = 0;
  // One buffer for both directions, not cut down to `length` afterwards, so bytes past `length`
  // are no part of the reply.
  std::vector<uint8_t> data;
};

// Sends one command over either kind of leg, TCP or RPC. The buffer gets the larger of the two
// sizes because request and reply share it: a login has room for 128 bytes back, while a
// keep-alive sends nothing and still has 4.
Answer exchange(console::COMMAND_LEG& leg, uint8_t opcode, uint32_t p1, std::vector<uint8_t> send = {},
                uint32_t capacity = 4, uint32_t p2 = 0) {
  Answer a;
  a.data = send;
  a.data.resize(std::max<size_t>(capacity, send.size()));
  a.length = static_cast<uint32_t>(send.size());
  a.status = leg.call({KestRCall::make_code(opcode, 0), p1, p2, 0, capacity}, a.length, a.data);
  return a;
}

// The record carries only the password. Which slot it is checked against is the caller's p1: 0 for
// full access, 1 for view-only.
std::vector<uint8_t> login(const char* password) {
  console::LOGIN_RECORD r;
  console::make_login_record(password, r);
  return {r.begin(), r.end()};
}

// Five bytes with the closing NUL, which is why the callers that send it offer a capacity of 5.
std::vector<uint8_t> name_data() {
  return {'h', 'o', 's', 't', 0};
}

// Each test gets its own machine folder, one RemoteServer and a TCP front on it, and talks to that
// front over real loopback sockets.
class KestremoteTest : public ::testing::Test {
 protected:
  // The password file and the timeout are in place before the front starts and can take a client.
  // Port 0 lets the system choose a free port, so tests must ask tcp_->port().
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(root_.make());
    setenv("KEST_TCP_TIMEOUT", "1", 1);
    std::string error;
    server_ = std::make_unique<RemoteServer>();
    tcp_ = std::make_unique<TcpFront>(*server_);
    ASSERT_TRUE(tcp_->start(0, &error)) << error;
  }
  // The front goes first because it was built on a reference to the server. The driver is reset
  // once neither is left to use it. A failed SetUp also ends here, and resetting an empty pointer
  // does nothing.
  void TearDown() override {
    tcp_.reset();
    server_.reset();
    driver::reset();
    unsetenv("KEST_TCP_TIMEOUT");
  }
  void connect(TCP_LINK& link) {
    const int socket = console::tcp_connect("127.0.0.1", tcp_->port());
    ASSERT_GE(socket, 0);
    link.adopt(socket);
  }
  // Mode 1 asks for a view-only session; the tests use 0 and 2 for full access. The session id is
  // the reply's first four bytes, little-endian, and means something only when the status is
  // KR_SUCCESS.
  uint32_t open(TCP_LINK& link, uint32_t mode, uint32_t* id = nullptr) {
    Answer a = exchange(link, SRV_OPEN_SESSION, mode, name_data(), 5);
    if (id) *id = wire::get_le32(a.data.data());
    return a.status;
  }

  // Declared first so that it is destroyed last: the folder outlives the server and the front.
  MachineRoot root_;
  std::unique_ptr<RemoteServer> server_;
  std::unique_ptr<TcpFront> tcp_;
};

TEST_F(KestremoteTest, OnlyTheLoggedInFullAccessSessionChangesTheConfiguration) {
  TCP_LINK full, view;
  connect(full);
  connect(view);
  ASSERT_EQ(open(full, 0), KR_SUCCESS);
  uint32_t view_id = 0;
  ASSERT_EQ(open(view, 1, &view_id), KR_SUCCESS);
  EXPECT_GE(view_id, 1u);

  Answer config = exchange(full, OP_EXTENDED, EXT_READ_CONFIG40, {}, kConfig40);
  ASSERT_EQ(config.status, KR_SUCCESS);
  ASSERT_EQ(config.length, kConfig40);
  const std::vector<uint8_t> image = config.data;
  // Writes back the very image that was read, so a write that is let through leaves the
  // configuration as it was.
  auto write = [&](TCP_LINK& link) { return exchange(link, OP_EXTENDED, EXT_WRITE_CONFIG40, image, kConfig40).status; };

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(write(full), KR_HOST_FAILURE);  // no login yet
  // Differs from the right password only in the case of its first letter, so case must count.
  EXPECT_EQ(exchange(full, SRV_LOGIN, 0, login("fu11!"), 128).status, KR_LOGIN_REFUSED);
  EXPECT_EQ(write(full), KR_HOST_FAILURE);
  EXPECT_EQ(exchange(full, SRV_LOGIN, 1, login("View"), 128).status, KR_SUCCESS);  // the view-only slot
  EXPECT_EQ(write(full), KR_HOST_FAILURE);
  // A view-only session never changes anything, not even with the full-access password.
  EXPECT_EQ(exchange(view, SRV_LOGIN, 0, login("Fu11!"), 128).status, KR_SUCCESS);
  EXPECT_EQ(write(view), KR_HOST_FAILURE);
  EXPECT_EQ(exchange(view, OP_SET_REBUILD_RATE, 0, {50}, 1).status, KR_HOST_FAILURE);
  // Both sessions get the same KR_HOST_FAILURE, so only the log can tell the two reasons for
  // refusal apart.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("full access without a login"), std::string::npos);
  EXPECT_NE(log.find("no full access"), std::string::npos);

  // The same write now succeeds on the same session, which shows that the missing login was what
  // held it back.
  EXPECT_EQ(exchange(full, SRV_LOGIN, 0, login("Fu11!"), 128).status, KR_SUCCESS);
  EXPECT_EQ(write(full), KR_SUCCESS);
  EXPECT_EQ(exchange(view, OP_EXTENDED, EXT_ENQUIRY3, {}, 764, 2).status, KR_SUCCESS);  // reading is for everyone

  // After a close the next full-access session must log in again.
  EXPECT_EQ(exchange(full, SRV_CLOSE_SESSION, 0).status, KR_SUCCESS);
  ASSERT_EQ(open(full, 2), KR_SUCCESS);
  ::testing::internal::CaptureStderr();
  // The new session runs on the same connection as the closed one, so a login remembered per
  // connection would wrongly let this through.
  EXPECT_EQ(write(full), KR_HOST_FAILURE);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(KestremoteTest, SessionsBelongToTheirConnection) {
  TCP_LINK a, b;
  connect(a);
  connect(b);
  ASSERT_EQ(open(a, 0), KR_SUCCESS);
  uint32_t b_id = 0;
  ASSERT_EQ(open(b, 1, &b_id), KR_SUCCESS);
  ::testing::internal::CaptureStderr();
  // Session 0 is the full-access one that a holds; b names it from its own connection, first to
  // poll it and then to close it.
  EXPECT_EQ(exchange(b, SRV_NOTIFY_POLL, 0, {}, 20).status, KR_HOST_FAILURE);
  EXPECT_EQ(exchange(b, SRV_CLOSE_SESSION, 0).status, KR_HOST_FAILURE);
  EXPECT_EQ(exchange(a, SRV_KEEP_ALIVE, b_id).status, KR_HOST_FAILURE);
  ::testing::internal::GetCapturedStderr();
  // The same command with the same id succeeds from its owner, so the refusal above was about the
  // connection and not the session.
  EXPECT_EQ(exchange(b, SRV_KEEP_ALIVE, b_id).status, KR_SUCCESS);
  EXPECT_EQ(open(b, 0), KR_FULL_ACCESS_TAKEN);

  // The connection holding full access goes away: its session with it.
  a.close();
  Answer reopened;
  // The server notices the closed connection in its own time, so b retries up to 200 times, 10 ms
  // apart: about 2 s of waiting. The count is tested first, so the last answer is kept for the
  // check below.
  for (int i = 0; i < 200 && (reopened = exchange(b, SRV_OPEN_SESSION, 0, name_data(), 5)).status != KR_SUCCESS; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(reopened.status, KR_SUCCESS);
}

TEST_F(KestremoteTest, ABrokenFrameClosesOnlyItsOwnConnection) {
  TCP_LINK good;
  connect(good);
  ASSERT_EQ(open(good, 1), KR_SUCCESS);

  // A plain socket, because these frames must be built by hand, byte by byte. The caller owns the
  // descriptor.
  auto raw = [&] {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(tcp_->port());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
  };
  // Blocks until the server acts: 0 is an orderly close, -1 a reset, and 1 means it answered
  // instead. Closes the descriptor in every case.
  auto closed_by_server = [](int fd) {
    uint8_t byte;
    const ssize_t n = recv(fd, &byte, 1, 0);  // the server's close, or its reset
    close(fd);
    return n <= 0;
  };
  ::testing::internal::CaptureStderr();
  // Too much data announced.
  int fd = raw();
  uint8_t header[24] = {};
  wire::put_le32(header, SRV_VERSION);
  // The header holds the command at offset 0 and the data length at offset 20. None of the 30953
  // bytes announced is ever sent.
  wire::put_le32(header + 20, 30953);
  ASSERT_EQ(send(fd, header, sizeof header, 0), 24);
  EXPECT_TRUE(closed_by_server(fd));
  // A frame that stops half-way (the server waits KEST_TCP_TIMEOUT, 1 s).
  fd = raw();
  // Only 10 of the 24 header bytes go out and this end stays open, so the close has to come from
  // the server.
  ASSERT_EQ(send(fd, header, 10, 0), 10);
  EXPECT_TRUE(closed_by_server(fd));
  // Garbage that is a whole frame gets an answer: an unknown command.
  fd = raw();
  std::vector<uint8_t> garbage(24, 0x5B);
  // A data length of 0 makes the 24 bytes a complete frame; left at 0x5B5B5B5B it would announce
  // data that never comes.
  wire::put_le32(garbage.data() + 20, 0);
  ASSERT_EQ(send(fd, garbage.data(), garbage.size(), 0), 24);
  uint8_t reply[8];
  // TCP may deliver the 8 bytes in pieces; MSG_WAITALL waits for all of them. The status is in the
  // first four.
  ASSERT_EQ(recv(fd, reply, sizeof reply, MSG_WAITALL), 8);
  EXPECT_EQ(wire::get_le32(reply), KR_HOST_FAILURE);
  close(fd);
  ::testing::internal::GetCapturedStderr();

  // This session was opened before the broken frames and must still be served after them.
  Answer version = exchange(good, SRV_VERSION, 0);
  EXPECT_EQ(version.status, KR_SUCCESS);
  EXPECT_EQ(wire::get_le32(version.data.data()), 112u);
}

TEST_F(KestremoteTest, SeveralClientsAreServedAtOnce) {
  constexpr int kClients = 6;
  // The threads only count their failures here; the one check comes after they are joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&] {
      TCP_LINK link;
      const int socket = console::tcp_connect("127.0.0.1", tcp_->port());
      if (socket < 0) {
        ++failures;
        return;
      }
      link.adopt(socket);
      // All six ask for view-only sessions, since full access is held by one session at a time.
      if (exchange(link, SRV_OPEN_SESSION, 1, name_data(), 5).status != KR_SUCCESS) ++failures;
      for (int i = 0; i < 30; ++i) {
        Answer a = exchange(link, OP_EXTENDED, EXT_ENQUIRY3, {}, 764, 2);
        // The reply is 761 bytes in a buffer of 764, so a wrong length shows up as well as a wrong
        // status.
        if (a.status != KR_SUCCESS || a.length != 761) ++failures;
      }
    });
  }
  // The threads use the fixture's front, so they must end before TearDown destroys it.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(KestremoteTest, TheRpcSideAnswersTheSameCommands) {
  // Local to the test, so it is gone before TearDown destroys the server it refers to.
  RpcFront rpc(*server_);
  std::string error;
  ASSERT_TRUE(rpc.start(false, 0, &error)) << error;
  auto client = console::vq_open_transport("127.0.0.1", 0, 0, nullptr, rpc.port());
  ASSERT_NE(client, nullptr);
  client->set_timeout(10, 0);
  ASSERT_EQ(exchange(*client, SRV_OPEN_SESSION, 0, {}, 4).status, KR_SUCCESS);
  EXPECT_EQ(exchange(*client, SRV_LOGIN, 0, login("Fu11!"), 128).status, KR_SUCCESS);
  Answer config = exchange(*client, OP_EXTENDED, EXT_READ_CONFIG40, {}, kConfig40);
  EXPECT_EQ(config.status, KR_SUCCESS);
  EXPECT_EQ(config.length, kConfig40);
  EXPECT_TRUE(client->has_tcp_client());  // too large for a datagram
  EXPECT_EQ(exchange(*client, OP_EXTENDED, EXT_WRITE_CONFIG40, config.data, kConfig40).status, KR_SUCCESS);

  TCP_LINK tcp;  // the same configuration over the TCP side
  connect(tcp);
  ASSERT_EQ(open(tcp, 1), KR_SUCCESS);
  // Both fronts stand on one server, so the bytes read here must equal those written through RPC.
  Answer again = exchange(tcp, OP_EXTENDED, EXT_READ_CONFIG40, {}, kConfig40);
  EXPECT_EQ(again.data, config.data);
  ::testing::internal::CaptureStderr();
  // The login made on the RPC session gives this view-only TCP session no right to write.
  EXPECT_EQ(exchange(tcp, OP_EXTENDED, EXT_WRITE_CONFIG40, config.data, kConfig40).status, KR_HOST_FAILURE);
  ::testing::internal::GetCapturedStderr();
}

TEST(AccessPolicy, ReadsAreForEveryoneAndEverythingElseChanges) {
  struct Case {
    uint8_t opcode;
    uint32_t p1;
    // Decides for some opcodes: OP_ALARM with 3 is a read, with 2 a change, and with no data at
    // all counts as a change.
    std::vector<uint8_t> data;
    bool changes;
  } cases[] = {
      {OP_ENQUIRY, 0, {}, false},
      {OP_READ_CONFIG8, 0, {}, false},
      {SRV_READ_CONFIG8_PARTS, 1, {}, false},
      {SRV_WRITE_CONFIG8_PARTS, 1, {}, true},
      {OP_EXTENDED, EXT_READ_CONFIG40, {}, false},
      {OP_EXTENDED, EXT_WRITE_CONFIG40, {}, true},
      {OP_EXTENDED, EXT_SET_CLOCK, {}, true},
      {OP_ALARM, 0, {3}, false},
      {OP_ALARM, 0, {2}, true},
      {OP_ALARM, 0, {}, true},
      {OP_LD_BIT_MASK, 1, {}, false},
      {OP_LD_BIT_MASK, 2, {}, true},
      {OP_READ_MODIFY_WRITE, 0x10, {}, false},
      {OP_READ_MODIFY_WRITE, 0x11, {}, true},
      {OP_BATTERY, 5, {}, false},
      {OP_BATTERY, 2, {}, true},
      {OP_DEFECT_LIST, 5, {}, false},  // the defect list's read
      {OP_DEFECT_LIST, 4, {}, true},
      {SRV_FORMAT, 0, {}, true},
      {SRV_HOT_SPARE, 0, {}, true},
      {OP_START_REBUILD, 0, {}, true},
      {SRV_NOTIFY_POLL, 0, {}, false},
      {SRV_LOGIN, 0, {}, false},
      {0x99, 0, {}, true},  // unknown here: treated as a change
  };
  // std::hex stays in force along the stream, so p1 is printed in hexadecimal too.
  for (const auto& c : cases)
    EXPECT_EQ(changes_configuration({KestRCall::make_code(c.opcode, 0), c.p1}, c.data), c.changes)
        << std::hex << int(c.opcode) << " " << c.p1;
  // What a view-only console's device query of a disk sends: the drive's flag and the drive command in mode 1.
  EXPECT_FALSE(changes_configuration({KestRCall::make_code(OP_DRIVE_FLAG, 0), 1, 0, 0}, {}));
  EXPECT_TRUE(changes_configuration({KestRCall::make_code(OP_DRIVE_FLAG, 0), 0, 0, 0}, {}));
  EXPECT_FALSE(changes_configuration({KestRCall::make_code(OP_DRIVE_COMMAND_75, 0), 0, 3, 1}, {}));
  // Only the last value differs from the call above: 1 there is a read, 2 here is a change.
  EXPECT_TRUE(changes_configuration({KestRCall::make_code(OP_DRIVE_COMMAND_75, 0), 0, 3, 2}, {}));
}

}  // namespace
}  // namespace kest::remote
