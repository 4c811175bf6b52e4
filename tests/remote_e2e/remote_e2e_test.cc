// The console's remote roads against kestremote as a process, with a kestsim daemon behind it and an rpcbind of the
// test's own: the server manager connects over TCP and, when no TCP server answers, over RPC; a 40-LD configuration
// (25,412 bytes) is read on both roads, written back, and the simulator's state shows the writes. A configuration
// write without a login is refused.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "protocol/byte_order.h"
#include "protocol/config_records.h"
#include "raidgui/adapter/server_manager.h"
#include "tests/remote_e2e/remote_harness.h"

namespace kest {
namespace {

using console::COMMAND_LEG;
using console::SERVER_MANAGER;

constexpr uint32_t kConfig40 = KestRAID_Config40::kSize;
constexpr int kFull = 0, kViewOnly = 1;    // the console's access modes
constexpr size_t kLd0WritePolicy = 4 + 5;  // Config40: count and reserved, then LD 0's header, write policy at +5

// What the request processor does for the manager's four requests, on the road the manager has open.
class Requests : public console::SERVER_REQUESTS {
 public:
  explicit Requests(SERVER_MANAGER& m, int mode = kFull) : m_(m), mode_(mode) {}
  uint32_t submit_and_wait(console::SERVER_REQUEST_KIND kind, uint32_t param, std::span<uint8_t> data) override {
    COMMAND_LEG* road = m_.tcp() ? m_.tcp() : m_.rpc();
    if (road == nullptr) return KR_HOST_FAILURE;
    auto call = [&](uint8_t opcode, uint32_t p1, uint32_t transfer, uint32_t length, std::span<uint8_t> buffer) {
      return road->call({KestRCall::make_code(opcode, 0), p1, 0, 0, transfer}, length, buffer);
    };
    switch (kind) {
      case console::REQ_OPEN_SESSION: {
        uint8_t id[4] = {};
        uint32_t status;
        if (m_.tcp()) {
          const auto n = static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(data.data())) + 1);
          status = call(SRV_OPEN_SESSION, static_cast<uint32_t>(mode_), std::max<uint32_t>(n, 4), n, data);
          std::memcpy(id, data.data(), 4);
        } else {
          status = call(SRV_OPEN_SESSION, static_cast<uint32_t>(mode_), 4, 0, id);
        }
        session_ = (status == 0 && mode_ == kViewOnly) ? wire::get_le32(id) : 0;
        return status;
      }
      case console::REQ_CLOSE_SESSION:
        return call(SRV_CLOSE_SESSION, session_, 0, 0, {});
      case console::REQ_SERVER_VERSION:
        return call(SRV_VERSION, 0, 4, 0, data);
      case console::REQ_LOGIN:
        return call(SRV_LOGIN, param, 128, 128, data);
    }
    return KR_HOST_FAILURE;
  }
  int access_mode() const override { return mode_; }

 private:
  SERVER_MANAGER& m_;
  int mode_;
  uint32_t session_ = 0;
};

class Dialogs : public console::SERVER_DIALOGS {
 public:
  bool ask_password(const std::string&, std::string&) override {
    ++asked;
    return false;
  }
  void version_refused() override {}
  void rpc_failed(uint32_t status) override { rpc_failures.push_back(status); }
  int asked = 0;
  std::vector<uint32_t> rpc_failures;
};

uint32_t read_config(COMMAND_LEG& road, std::vector<uint8_t>& config) {
  config.assign(kConfig40, 0);
  uint32_t length = 0;
  const uint32_t status =
      road.call({KestRCall::make_code(OP_EXTENDED, 0), EXT_READ_CONFIG40, 0, 0, kConfig40}, length, config);
  return status == 0 && length != kConfig40 ? KR_HOST_FAILURE : status;
}
uint32_t write_config(COMMAND_LEG& road, std::vector<uint8_t> config) {
  uint32_t length = kConfig40;
  return road.call({KestRCall::make_code(OP_EXTENDED, 0), EXT_WRITE_CONFIG40, 0, 0, kConfig40}, length, config);
}

class RemoteEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(rpcbind_.ensure(why)) << why;
    ASSERT_TRUE(rig_.start("default.json", "Fu11!", "View", false, why)) << why;
    setenv("KEST_TCP_PORT", std::to_string(rig_.tcp_port()).c_str(), 1);
  }
  void TearDown() override {
    rig_.stop();
    unsetenv("KEST_TCP_PORT");
    unsetenv("KEST_ROOT");
  }
  int write_policy() {
    const std::string state = rig_.ctl({"state", "0"});
    if (state.empty()) return -1;
    return nlohmann::json::parse(state)["lds"][0]["write_policy"].get<int>();
  }

  remote_harness::Rpcbind rpcbind_;
  remote_harness::RemoteRig rig_;
};

TEST_F(RemoteEndToEnd, AConfigurationTravelsBothRoadsAndOnlyALoginWritesIt) {
  const int before = write_policy();
  ASSERT_GE(before, 0);
  std::vector<uint8_t> over_tcp, over_rpc;

  {  // TCP: the first road the manager tries.
    Dialogs dialogs;
    SERVER_MANAGER m("localhost", dialogs);
    Requests requests(m);
    ASSERT_EQ(m.connect_server(0, "Fu11!", requests), 1);
    ASSERT_NE(m.tcp(), nullptr);
    EXPECT_EQ(m.rpc(), nullptr);
    ASSERT_EQ(read_config(*m.tcp(), over_tcp), KR_SUCCESS);
    EXPECT_EQ(over_tcp[kLd0WritePolicy], before);
    std::vector<uint8_t> changed = over_tcp;
    changed[kLd0WritePolicy] = static_cast<uint8_t>(1 - before);
    ASSERT_EQ(write_config(*m.tcp(), changed), KR_SUCCESS);
    EXPECT_EQ(write_policy(), 1 - before);
    EXPECT_EQ(m.close_session(), 1);
  }

  {  // A full-access session without its login changes nothing.
    console::TCP_LINK link;
    link.adopt(console::tcp_connect("localhost", rig_.tcp_port()));
    uint8_t name[5] = {'h', 'o', 's', 't', 0};
    uint32_t length = sizeof name;
    ASSERT_EQ(link.call({KestRCall::make_code(SRV_OPEN_SESSION, 0), 0, 0, 0, 5}, length, name), KR_SUCCESS);
    std::vector<uint8_t> config;
    ASSERT_EQ(read_config(link, config), KR_SUCCESS);
    EXPECT_EQ(write_config(link, config), KR_HOST_FAILURE);
    length = 0;
    EXPECT_EQ(link.call({KestRCall::make_code(SRV_CLOSE_SESSION, 0), 0}, length, {}), KR_SUCCESS);
  }

  {  // A wrong password is refused and the connection fails after the password window is cancelled.
    Dialogs dialogs;
    SERVER_MANAGER m("localhost", dialogs);
    Requests requests(m);
    EXPECT_EQ(m.connect_server(0, "wrong", requests), 0);
    EXPECT_EQ(dialogs.asked, 1);
  }

  {  // RPC: no TCP server answers on the port, so the manager asks rpcbind; the configuration is too large for UDP.
    setenv("KEST_TCP_PORT", "1", 1);
    Dialogs dialogs;
    SERVER_MANAGER m("localhost", dialogs);
    Requests requests(m);
    ASSERT_EQ(m.connect_server(0, "Fu11!", requests), 1);
    EXPECT_EQ(m.tcp(), nullptr);
    auto* rpc = dynamic_cast<console::RPC_CLIENT*>(m.rpc());
    ASSERT_NE(rpc, nullptr);
    EXPECT_TRUE(rpc->over_udp());
    ASSERT_EQ(read_config(*rpc, over_rpc), KR_SUCCESS);
    EXPECT_TRUE(rpc->has_tcp_client());
    EXPECT_EQ(over_rpc[kLd0WritePolicy], 1 - before);
    over_rpc[kLd0WritePolicy] = static_cast<uint8_t>(before);
    EXPECT_EQ(std::vector<uint8_t>(over_rpc.begin() + kLd0WritePolicy + 1, over_rpc.end()),
              std::vector<uint8_t>(over_tcp.begin() + kLd0WritePolicy + 1, over_tcp.end()));
    ASSERT_EQ(write_config(*rpc, over_rpc), KR_SUCCESS);
    EXPECT_EQ(write_policy(), before);
    EXPECT_EQ(m.close_session(), 1);
    EXPECT_TRUE(dialogs.rpc_failures.empty());
  }
}

// Like kestserv, kestremote does not serve when KEST_DRIVER reaches no adapter: a malformed value, a folder where no
// daemon listens.
TEST(RemoteStart, ADriverSettingThatReachesNoAdapterIsRefused) {
  test_support::ScratchDir dir("kest-remote-driver");
  ASSERT_TRUE(dir.ok());
  for (const std::string& driver : std::vector<std::string>{"bogus", "socket:" + dir.path()}) {
    const std::string log = dir / ("kestremote-" + std::to_string(driver.size()) + ".log");
    test_support::Process remote;
    ASSERT_TRUE(remote.start({remote_harness::binary("tools/kestremote/kestremote"), "--no-rpc", "--tcp-port", "0"},
                             {"KEST_DRIVER=" + driver, "KEST_ROOT=" + dir.path()}, log));
    EXPECT_EQ(remote.wait_exit(10), 1) << driver;
    const std::string said = test_support::slurp(log);
    EXPECT_NE(said.find("kestremote: no RAID adapter found with KEST_DRIVER=" + driver), std::string::npos) << said;
    EXPECT_EQ(said.find("serving"), std::string::npos) << said;
  }
}

// Servers registering with the test's own rpcbind, each on the simulated adapters with its log in one scratch folder.
class RemoteRpcbind : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(rpcbind_.ensure(why)) << why;
    ASSERT_TRUE(dir.ok());
  }

  bool start_registering_server(test_support::Process& server, const std::string& log) {
    return server.start({remote_harness::binary("tools/kestremote/kestremote"), "--tcp-port",
                         std::to_string(test_support::free_tcp_port())},
                        {"KEST_DRIVER=sim", "KEST_ROOT=" + dir.path()}, dir / log);
  }

  test_support::ScratchDir dir{"kest-remote-rpcbind"};

 private:
  remote_harness::Rpcbind rpcbind_;
};

// A second server on the machine leaves the registration of one that serves alone; one whose server was killed
// without removing it is taken over, and removed again when its new server ends.
TEST_F(RemoteRpcbind, AServerKeepsItsRpcRegistrationFromOthers) {
  test_support::Process first;
  ASSERT_TRUE(start_registering_server(first, "first.log"));
  ASSERT_TRUE(test_support::eventually([] { return remote_harness::rpc_registered_port() != 0; }))
      << test_support::slurp(dir / "first.log");
  const uint16_t port = remote_harness::rpc_registered_port();

  test_support::Process second;
  ASSERT_TRUE(start_registering_server(second, "second.log"));
  EXPECT_EQ(second.wait_exit(10), 1);
  const std::string said = test_support::slurp(dir / "second.log");
  EXPECT_NE(said.find("served by another process (port " + std::to_string(port) + "); use --no-rpc"), std::string::npos)
      << said;
  EXPECT_EQ(remote_harness::rpc_registered_port(), port);

  first.signal(SIGKILL);
  first.wait_exit(10);
  ASSERT_EQ(remote_harness::rpc_registered_port(), port);  // left behind
  test_support::Process third;
  ASSERT_TRUE(start_registering_server(third, "third.log"));
  EXPECT_TRUE(test_support::eventually([&] {
    const uint16_t now = remote_harness::rpc_registered_port();
    return now != 0 && now != port;
  })) << test_support::slurp(dir / "third.log");
  third.stop();
  EXPECT_EQ(remote_harness::rpc_registered_port(), 0);
}

// A server removes its registration at its end even when part of it is gone (its TCP entry removed by another
// program, or never made); a UDP entry another server has made since stays.
TEST_F(RemoteRpcbind, AServerRemovesWhatIsLeftOfItsRpcRegistration) {
  for (const bool udp_taken_over : {false, true}) {
    SCOPED_TRACE(udp_taken_over ? "UDP entry another server's" : "UDP entry its own");
    test_support::Process server;
    ASSERT_TRUE(start_registering_server(server, "kestremote.log"));
    ASSERT_TRUE(test_support::eventually(remote_harness::rpc_registered))
        << test_support::slurp(dir / "kestremote.log");
    const uint16_t port = remote_harness::rpc_registered_udp_port();
    ASSERT_TRUE(remote_harness::rpc_unset("tcp"));
    ASSERT_EQ(remote_harness::rpc_registered_port(), 0);
    const uint16_t other = static_cast<uint16_t>(port + 1);
    if (udp_taken_over) {
      ASSERT_TRUE(remote_harness::rpc_unset("udp"));
      ASSERT_TRUE(remote_harness::rpc_set("udp", other));
    }
    server.stop();
    EXPECT_EQ(remote_harness::rpc_registered_udp_port(), udp_taken_over ? other : 0);
    remote_harness::rpc_unset("udp");
  }
}

}  // namespace
}  // namespace kest
