// The server manager with a recording request queue and dialogs, a stand-in reg_main on PATH and loopback peers in
// the place of remote servers.
#include "raidgui/adapter/server_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/files.h"
#include "protocol/byte_order.h"
#include "raidgui/adapter/login.h"
#include "raidgui/adapter/test/scripted_peer.h"
#include "tests/support/private_network.h"

namespace kest::console {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedPeer;

// The console's access modes.
constexpr int kFull = 0, kViewOnly = 1, kFullChosen = 2;

// Drives the server manager through connecting, refreshing and closing, and checks the requests it
// leaves in the recording queue and their order. A test first sets up the registration files it
// needs and then builds a manager, whose constructor already settles the server list. Links go to
// the port named in the environment, so that must be set before a connection is tried. The fake
// queue answers the open, version and login requests itself, so the peers only have to accept a
// link and hold it.
struct Request {
  SERVER_REQUEST_KIND kind;
  uint32_t param;
  std::vector<uint8_t> data;
};

// Answers at once from its fields instead of queueing, so the recorded order is exactly the order
// in which the manager made its calls.
class FakeMainWindow : public SERVER_REQUESTS {
 public:
  uint32_t submit_and_wait(SERVER_REQUEST_KIND kind, uint32_t param, std::span<uint8_t> data) override {
    // The data is copied before an answer is written into it, so the record shows what the manager
    // sent and not what it got back.
    requests.push_back({kind, param, {data.begin(), data.end()}});
    // Runs after the recording and before the answer, which lets a test look at the manager's
    // state in the middle of an operation.
    if (on_request) on_request(kind);
    switch (kind) {
      case REQ_OPEN_SESSION:
        return open_status;
      case REQ_SERVER_VERSION:
        // The version is filled in even when the status is a failure, so a test can pair a high
        // version number with a failed query.
        if (data.size() >= 4) wire::put_le32(data.data(), version);
        return version_status;
      case REQ_LOGIN: {
        if (login_answers.empty()) return KR_SUCCESS;
        const uint32_t s = login_answers.front();
        login_answers.pop_front();
        return s;
      }
      default:
        return KR_SUCCESS;
    }
  }
  int access_mode() const override { return mode; }

  std::vector<SERVER_REQUEST_KIND> kinds() const {
    std::vector<SERVER_REQUEST_KIND> k;
    for (const auto& r : requests) k.push_back(r.kind);
    return k;
  }
  std::vector<Request> requests;
  uint32_t open_status = KR_SUCCESS, version_status = KR_SUCCESS, version = 112;
  std::deque<uint32_t> login_answers;  // then every login succeeds
  int mode = kFull;
  std::function<void(SERVER_REQUEST_KIND)> on_request;  // sees the manager as each request goes out
};

class FakeDialogs : public SERVER_DIALOGS {
 public:
  // An empty queue of typed passwords acts as Cancel: the result is false and the password is left
  // alone, but the server name is still recorded as asked.
  bool ask_password(const std::string& server, std::string& password) override {
    asked.push_back(server);
    if (typed.empty()) return false;
    password = typed.front();
    typed.pop_front();
    return true;
  }
  void version_refused() override { ++refused; }
  void rpc_failed(uint32_t) override {}
  std::vector<std::string> asked;
  std::deque<std::string> typed;
  int refused = 0;
};

class ServerManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A server that TCP does not reach is looked for through rpcbind: none answers on this network.
    std::string why;
    ASSERT_TRUE(test_support::enter_private_network(why)) << why;
    char templ[] = "/tmp/kest-srvmgr-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    setenv("KEST_ROOT", root_.c_str(), 1);
    setenv("KEST_TCP_TIMEOUT", "2", 1);
    fs::create_directories(root_ / "bin");
    // The script logs its arguments and, for command 3, copies the prepared list into place. The
    // copy does not depend on the exit code, so a test can deliver a good list together with a
    // failure and see that the list is ignored.
    std::ofstream(root_ / "bin" / "reg_main") << R"(#!/bin/sh
echo "$@" >> "$KEST_ROOT/reg_main.calls"
etc="$KEST_ROOT/System32/drivers/etc"
mkdir -p "$etc"
[ "$1" = 3 ] && [ -f "$KEST_ROOT/next_servlist" ] && cp "$KEST_ROOT/next_servlist" "$etc/servlist.dat"
exit $(cat "$KEST_ROOT/next_exit" 2>/dev/null || echo 0)
)";
    fs::permissions(root_ / "bin" / "reg_main", fs::perms(0755));
    // The old PATH is kept for TearDown and also stays behind the new folder, because the script
    // itself needs mkdir, cp and cat from it.
    path_ = getenv("PATH");
    setenv("PATH", ((root_ / "bin").string() + ":" + path_).c_str(), 1);
    std::string error;
    // The folder has to exist before registration() runs: an ofstream creates a file but not its
    // folder, and write() would fail without a word.
    ASSERT_FALSE(win32::ensure_folder(win32::Folder::etc, &error).empty()) << error;
  }
  void TearDown() override {
    setenv("PATH", path_.c_str(), 1);
    unsetenv("KEST_TCP_PORT");
    unsetenv("KEST_TCP_TIMEOUT");
    unsetenv("KEST_ROOT");
    fs::remove_all(root_);
  }
  void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  // Only prepares files. They take effect when a manager is next built or refreshed, so a test can
  // change the list under a manager that is already connected.
  void registration(const std::string& server, const std::string& list, int exit_code = 0) {
    write(root_ / "System32/drivers/etc/regserv.dat", "# the registration server\n" + server + "\n");
    write(root_ / "next_servlist", list);
    write(root_ / "next_exit", std::to_string(exit_code));
  }
  // One string per run of the script, its arguments joined by blanks. If it never ran there is no
  // file and the result is empty.
  std::vector<std::string> reg_main_calls() {
    std::vector<std::string> calls;
    std::ifstream in(root_ / "reg_main.calls");
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
  }
  void serve_on(const ScriptedPeer& peer) { setenv("KEST_TCP_PORT", std::to_string(peer.port()).c_str(), 1); }
  // The login record starts with the user name in a field of LOGIN_FIELD_SIZE bytes, and the
  // password follows it. The text is read up to its zero, so the field must be terminated.
  static std::string password_of(const Request& login) {
    return reinterpret_cast<const char*>(login.data.data() + LOGIN_FIELD_SIZE);
  }

  fs::path root_;
  std::string path_;
  FakeMainWindow main_;
  FakeDialogs dialogs_;
};

TEST_F(ServerManagerTest, AServerNamedAtStartIsTheWholeListAndNeverStartsRegMain) {
  registration("REGHOST", "A NT\n");  // present, but not used
  ScriptedPeer closed;
  serve_on(closed);
  SERVER_MANAGER m("Alpha", dialogs_);
  EXPECT_FALSE(m.is_registration_mode());
  EXPECT_FALSE(m.is_local_mode());
  ASSERT_EQ(m.get_server_count(), 1u);
  EXPECT_STREQ(m.get_server_table()[0].name, "Alpha");
  EXPECT_STREQ(m.get_server_table()[0].logo, "DEF_SERVER_LOGO");
  // The entry just past the count can be read and has an empty name, which marks the end of the
  // table.
  EXPECT_STREQ(m.get_server_table()[1].name, "");
  // With a fixed server the refresh succeeds without fetching anything; the check for reg_main
  // calls below covers this one too.
  EXPECT_EQ(m.refresh_server_list(), 1);
  // No road to "127.0.0.2" on the peer's port: the connection fails and starts nothing.
  SERVER_MANAGER named("127.0.0.2", dialogs_);
  EXPECT_EQ(named.connect_by_name("127.0.0.2", nullptr, main_), 0);
  EXPECT_TRUE(reg_main_calls().empty());
  EXPECT_TRUE(main_.requests.empty());
}

TEST_F(ServerManagerTest, TheRegistrationListComesFromRegMainOnlyWhenItSucceeds) {
  registration("REGHOST", "A Windows NT\nB Novell\n");
  {
    SERVER_MANAGER m(nullptr, dialogs_);
    EXPECT_TRUE(m.is_registration_mode());
    EXPECT_FALSE(m.is_local_mode());
    ASSERT_EQ(m.get_server_count(), 2u);
    EXPECT_STREQ(m.get_server_table()[1].name, "B");
    EXPECT_STREQ(m.get_server_table()[1].logo, "NOVELL");
    EXPECT_EQ(m.get_server_table()[1].index, 1u);
  }
  // Building the manager ran the script once and the getters did not run it again. The second
  // argument is the plain word "hostname", not the REGHOST from the file.
  EXPECT_EQ(reg_main_calls(), std::vector<std::string>{"3 hostname"});

  // Two separate ways to lose the list: a good list with exit code 1, and exit code 0 with an
  // empty list. Both must leave the single local entry.
  for (auto [list, exit_code] : {std::pair<std::string, int>{"A NT\n", 1}, {"", 0}}) {
    registration("REGHOST", list, exit_code);
    SERVER_MANAGER m(nullptr, dialogs_);
    EXPECT_TRUE(m.is_local_mode()) << exit_code;
    ASSERT_EQ(m.get_server_count(), 1u);
    EXPECT_NE(std::string(m.get_server_table()[0].name).find("(LOCAL)"), std::string::npos);
  }
  fs::remove(root_ / "System32/drivers/etc/regserv.dat");
  // Clears the calls of the managers above, so the last check speaks only for the one built
  // without a registration file.
  fs::remove(root_ / "reg_main.calls");
  SERVER_MANAGER m(nullptr, dialogs_);
  EXPECT_TRUE(m.is_local_mode());
  EXPECT_TRUE(reg_main_calls().empty());
}

TEST_F(ServerManagerTest, LocalModeOpensASessionAndNothingElse) {
  SERVER_MANAGER m(nullptr, dialogs_);
  ASSERT_TRUE(m.is_local_mode());
  EXPECT_EQ(m.connect_server(0, "pw", main_), 1);
  // The password handed in leads to no login here, and no version is asked for either.
  EXPECT_EQ(main_.kinds(), std::vector<SERVER_REQUEST_KIND>{REQ_OPEN_SESSION});
  EXPECT_EQ(m.tcp(), nullptr);
  EXPECT_EQ(m.rpc(), nullptr);
  ASSERT_NE(m.get_selected_server(), nullptr);
  EXPECT_EQ(m.close_session(), 1);
  EXPECT_EQ(m.get_selected_server(), nullptr);
}

TEST_F(ServerManagerTest, ARemoteSessionOpensWithTheNameChecksTheVersionAndLogsIn) {
  ScriptedPeer peer({}, ScriptedPeer::After::stay);
  serve_on(peer);
  SERVER_MANAGER m("127.0.0.1", dialogs_);
  EXPECT_EQ(m.connect_by_name("127.0.0.1", nullptr, main_), 1);
  EXPECT_NE(m.tcp(), nullptr);
  EXPECT_EQ(m.rpc(), nullptr);
  ASSERT_EQ(main_.kinds(), (std::vector<SERVER_REQUEST_KIND>{REQ_OPEN_SESSION, REQ_SERVER_VERSION, REQ_LOGIN}));
  const auto& open = main_.requests[0];
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(open.data.data())), "127.0.0.1");
  EXPECT_EQ(open.data.size(), 10u);
  // Full access without a password still logs in, with an empty one.
  const auto& login = main_.requests[2];
  EXPECT_EQ(login.param, static_cast<uint32_t>(kFull));
  ASSERT_EQ(login.data.size(), LOGIN_RECORD_SIZE);
  EXPECT_STREQ(reinterpret_cast<const char*>(login.data.data()), "RAIDADMIN");
  EXPECT_EQ(password_of(login), "");
  EXPECT_STREQ(m.get_selected_server()->name, "127.0.0.1");

  SERVER_MANAGER m2("127.0.0.1", dialogs_);
  main_.mode = kFullChosen;
  main_.login_answers = {KR_SUCCESS};
  main_.requests.clear();
  EXPECT_EQ(m2.connect_server(0, "Fu11!", main_), 1);
  ASSERT_EQ(main_.requests.size(), 3u);
  EXPECT_EQ(main_.requests[2].param, static_cast<uint32_t>(kFullChosen));
  // A password that is given travels in scrambled form, so the expected value goes through the
  // same function.
  EXPECT_EQ(password_of(main_.requests[2]), *scrambled("Fu11!"));
}

TEST_F(ServerManagerTest, Version110IsRefusedAnd111Accepted) {
  struct Case {
    uint32_t version, status;
    // 111 is the lowest version accepted. The last case would pass by its number, 200, and is
    // refused because the query itself failed.
    int result;
  } cases[] = {{110, KR_SUCCESS, 0}, {111, KR_SUCCESS, 1}, {112, KR_SUCCESS, 1}, {200, KR_HOST_FAILURE, 0}};
  for (const auto& c : cases) {
    ScriptedPeer peer({}, ScriptedPeer::After::stay);
    serve_on(peer);
    FakeMainWindow main;
    main.version = c.version;
    main.version_status = c.status;
    FakeDialogs dialogs;
    SERVER_MANAGER m("127.0.0.1", dialogs);
    EXPECT_EQ(m.connect_server(0, nullptr, main), c.result) << c.version;
    // Result 0 expects one refusal dialog (1 - 0) and result 1 expects none (1 - 1), so a failed
    // query is shown to the user just like an old version.
    EXPECT_EQ(dialogs.refused, 1 - c.result) << c.version;
    if (c.result == 0) {
      // The session is already open when the version is checked, so a refusal has to close it
      // again.
      EXPECT_EQ(main.kinds(),
                (std::vector<SERVER_REQUEST_KIND>{REQ_OPEN_SESSION, REQ_SERVER_VERSION, REQ_CLOSE_SESSION}));
      EXPECT_EQ(m.get_selected_server(), nullptr);
      EXPECT_NE(m.tcp(), nullptr);  // the link stays
    }
  }
}

TEST_F(ServerManagerTest, ViewOnlyNeverLogsInAndARefusedLoginAsksForThePassword) {
  ScriptedPeer peer({}, ScriptedPeer::After::stay);
  serve_on(peer);
  {
    SERVER_MANAGER m("127.0.0.1", dialogs_);
    main_.mode = kViewOnly;
    EXPECT_EQ(m.connect_server(0, "Fu11!", main_), 1);
    // A password was passed in, yet no login request follows: the access mode decides, not the
    // password.
    EXPECT_EQ(main_.kinds(), (std::vector<SERVER_REQUEST_KIND>{REQ_OPEN_SESSION, REQ_SERVER_VERSION}));
  }
  ScriptedPeer again({}, ScriptedPeer::After::stay);
  serve_on(again);
  SERVER_MANAGER m("127.0.0.1", dialogs_);
  main_.mode = kFull;
  main_.requests.clear();
  // "first" and "wrong" use up the two refusals and "Right" gets the success, so three logins go
  // out but the dialog is asked only twice.
  main_.login_answers = {KR_LOGIN_REFUSED, KR_LOGIN_REFUSED, KR_SUCCESS};
  dialogs_.typed = {"wrong", "Right"};
  EXPECT_EQ(m.connect_server(0, "first", main_), 1);
  EXPECT_EQ(dialogs_.asked, (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
  std::vector<std::string> tried;
  for (const auto& r : main_.requests)
    if (r.kind == REQ_LOGIN) tried.push_back(password_of(r));
  EXPECT_EQ(tried, (std::vector<std::string>{*scrambled("first"), *scrambled("wrong"), *scrambled("Right")}));

  // Cancel ends the connection with a close.
  main_.requests.clear();
  // Both typed passwords are used up by now, so the dialog that follows this refusal answers as
  // Cancel.
  main_.login_answers = {KR_LOGIN_REFUSED};
  EXPECT_EQ(m.connect_server(0, "bad", main_), 0);
  // The first close ends the session still held from the "Right" login before a new one is opened;
  // the last one ends the session whose login was cancelled.
  EXPECT_EQ(main_.kinds(), (std::vector<SERVER_REQUEST_KIND>{REQ_CLOSE_SESSION, REQ_OPEN_SESSION, REQ_SERVER_VERSION,
                                                             REQ_LOGIN, REQ_CLOSE_SESSION}));
  EXPECT_EQ(m.get_selected_server(), nullptr);
}

TEST_F(ServerManagerTest, ARefreshThatLosesTheConnectedServerClosesItsSession) {
  ScriptedPeer peer({}, ScriptedPeer::After::stay);
  serve_on(peer);
  registration("REGHOST", "A NT\n127.0.0.1 Windows\n");
  SERVER_MANAGER m(nullptr, dialogs_);
  ASSERT_EQ(m.connect_by_name("127.0.0.1", nullptr, main_), 1);
  EXPECT_EQ(m.get_selected_server()->index, 1u);

  // The selected server is found again by its name, so its index moves from 1 to 0 along with its
  // new line.
  registration("REGHOST", "127.0.0.1 Windows\nB NT\n");  // still listed, at another place
  EXPECT_EQ(m.refresh_server_list(), 1);
  EXPECT_EQ(m.get_selected_server()->index, 0u);

  main_.requests.clear();
  registration("REGHOST", "A NT\nB NT\n");
  // The list was fetched, but the connected server is not on it: the refresh reports 0, sends one
  // close and leaves no table to read.
  EXPECT_EQ(m.refresh_server_list(), 0);
  EXPECT_EQ(main_.kinds(), std::vector<SERVER_REQUEST_KIND>{REQ_CLOSE_SESSION});
  EXPECT_FALSE(m.is_list_valid());
  EXPECT_EQ(m.get_server_table(), nullptr);
}

// A refresh that finds no server any more closes the session with the server it had, not with this machine.
TEST_F(ServerManagerTest, ARefreshThatEmptiesTheListClosesTheSessionOnTheServer) {
  ScriptedPeer peer({}, ScriptedPeer::After::stay);
  serve_on(peer);
  registration("REGHOST", "127.0.0.1 Windows\n");
  SERVER_MANAGER m(nullptr, dialogs_);
  ASSERT_EQ(m.connect_by_name("127.0.0.1", nullptr, main_), 1);

  registration("REGHOST", "", 1);
  // Stays empty if no close request is seen, which keeps a missing close apart from one sent in
  // the wrong mode.
  std::optional<bool> local_at_close;
  main_.on_request = [&](SERVER_REQUEST_KIND kind) {
    // The mode has to be read while the request is going out, because after the refresh the
    // manager is in local mode in any case.
    if (kind == REQ_CLOSE_SESSION) local_at_close = m.is_local_mode();
  };
  EXPECT_EQ(m.refresh_server_list(), 0);
  ASSERT_TRUE(local_at_close.has_value()) << "no close request";
  EXPECT_FALSE(*local_at_close) << "the close went to this machine";
  EXPECT_TRUE(m.is_local_mode());
}

TEST_F(ServerManagerTest, OnlyTheRegistrationServersLinkIsReusedForAnotherServer) {
  ScriptedPeer registration_peer({}, ScriptedPeer::After::stay);
  serve_on(registration_peer);
  // A registration line holding ':' is reached over its own link; 127.0.0.2 has no server on the port.
  registration("::ffff:127.0.0.1", "127.0.0.2 NT\n127.0.0.1 NT\n");
  {
    SERVER_MANAGER m(nullptr, dialogs_);
    // No server has been chosen yet, so this link is the one the constructor opened to the
    // registration server.
    ASSERT_TRUE(m.is_socket_open());
    EXPECT_EQ(m.connect_by_name("127.0.0.2", nullptr, main_), 1);
    EXPECT_NE(m.tcp(), nullptr);
  }
  // A link left from another server is not: the connection fails, the link is closed, reg_main hears of it.
  ScriptedPeer server_peer({}, ScriptedPeer::After::stay);
  serve_on(server_peer);
  registration("REGHOST", "127.0.0.2 NT\n127.0.0.1 NT\n");
  // Drops whatever the first manager logged, so the calls compared at the end belong to the second
  // one.
  fs::remove(root_ / "reg_main.calls");
  SERVER_MANAGER m(nullptr, dialogs_);
  ASSERT_EQ(m.connect_by_name("127.0.0.1", nullptr, main_), 1);
  ASSERT_TRUE(m.is_socket_open());
  EXPECT_EQ(m.connect_by_name("127.0.0.2", nullptr, main_), 0);
  EXPECT_FALSE(m.is_socket_open());
  EXPECT_EQ(m.tcp(), nullptr);
  // The first line comes from building the manager and the second reports the server that failed;
  // the successful connection leaves no call.
  EXPECT_EQ(reg_main_calls(), (std::vector<std::string>{"3 hostname", "0 127.0.0.2"}));
}

}  // namespace
}  // namespace kest::console
