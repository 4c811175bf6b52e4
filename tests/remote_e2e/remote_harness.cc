/*
 * Gives a test process an rpcbind of its own and a full server stack to talk to, and looks up or
 * edits the rpcbind entries of one RPC program. Rpcbind::ensure has to succeed before a rig starts
 * with RPC, because RemoteRig::start then waits until the TCP and UDP lookups both return a port.
 * Both classes record their scratch folder before they put anything in it, so a start that fails
 * halfway is still cleaned up by the destructor. Failures come back as false with the reason in
 * `why`.
 */
#include "tests/remote_e2e/remote_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "platform/win32/files.h"
#include "protocol/remote.h"
#include "raidgui/adapter/login.h"
#include "tests/support/private_network.h"

namespace kest::remote_harness {
namespace {

namespace fs = std::filesystem;
using test_support::free_tcp_port;
using test_support::loopback_address;
using test_support::tcp_answers;

constexpr uint16_t kRpcbindPort = 111;
constexpr int kStartSeconds = 30;

// The port rpcbind has for the program over `protocol`, 0 when none.
uint16_t registered(int protocol) {
  // pmap_getport also returns 0 when the portmapper cannot be reached, so 0 does not tell "not
  // registered" from "no rpcbind".
  sockaddr_in a = loopback_address(0);
  return pmap_getport(&a, REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, static_cast<u_int>(protocol));
}

}  // namespace

bool rpc_registered() {
  // Both entries are required, so a caller that waits on this can read either port straight
  // afterwards.
  return rpc_registered_udp_port() != 0 && rpc_registered_port() != 0;
}

uint16_t rpc_registered_port() {
  return registered(IPPROTO_TCP);
}

uint16_t rpc_registered_udp_port() {
  return registered(IPPROTO_UDP);
}

bool rpc_set(const char* netid, uint16_t port) {
  netconfig* config = getnetconfigent(netid);
  if (config == nullptr) return false;
  sockaddr_in a = loopback_address(port);
  // Maximum length, length and buffer; the netbuf only points at the local `a`, which outlives the
  // call.
  netbuf address{sizeof a, sizeof a, &a};
  const bool ok = rpcb_set(REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, config, &address);
  freenetconfigent(config);
  return ok;
}

bool rpc_unset(const char* netid) {
  netconfig* config = getnetconfigent(netid);
  if (config == nullptr) return false;
  const bool ok = rpcb_unset(REMOTE_RPC_PROGRAM, REMOTE_RPC_VERSION, config);
  freenetconfigent(config);
  return ok;
}

bool Rpcbind::ensure(std::string& why) {
  // Comes first because the port check below must see the private network's port 111, not the
  // machine's.
  if (!test_support::enter_private_network(why)) {
    why = "no network of the test's own for its rpcbind: " + why;
    return false;
  }
  // `started_` stays false and `dir_` empty here, so this object's destructor has no folder to
  // remove.
  if (tcp_answers(kRpcbindPort)) return true;  // one this process started before
  // In the foreground, so that it can be stopped again; its lock and socket go to the private /run.
  std::error_code ec;
  fs::create_directories("/run/rpcbind", ec);
  std::string program = "rpcbind";
  // The last executable candidate wins; with neither present the bare name is passed on.
  for (const char* candidate : {"/usr/sbin/rpcbind", "/sbin/rpcbind"})
    if (access(candidate, X_OK) == 0) program = candidate;
  char templ[] = "/tmp/kest-rpcbind-XXXXXX";
  if (mkdtemp(templ) == nullptr) {
    why = "no scratch folder";
    return false;
  }
  dir_ = templ;
  const std::string log = dir_ + "/rpcbind.log";
  if (!process_.start({program, "-f"}, {}, log)) {
    why = "cannot start rpcbind (scripts/setup installs it)";
    return false;
  }
  started_ = true;
  if (!test_support::eventually([] { return tcp_answers(kRpcbindPort); }, kStartSeconds)) {
    why = "rpcbind did not come up (it needs root: in a user namespace it cannot change to its own user):\n" +
          test_support::slurp(log);
    return false;
  }
  return true;
}

Rpcbind::~Rpcbind() {
  // The daemon is stopped before its folder goes, since its log lies there.
  process_.stop();
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
}

bool RemoteRig::start(const std::string& setup, const std::string& full_password, const std::string& view_password,
                      bool tcp_only, std::string& why, bool in_process) {
  char templ[] = "/tmp/kest-remote-e2e-XXXXXX";
  if (mkdtemp(templ) == nullptr) {
    why = "no scratch folder";
    return false;
  }
  dir_ = templ;
  const std::string sim_dir = dir_ + "/sim", root = dir_ + "/root";
  fs::create_directories(sim_dir);
  // Set before the password file is written; the server gets the same root in its own environment
  // below.
  setenv("KEST_ROOT", root.c_str(), 1);

  const std::string driver = in_process ? "sim:" + source("resources/sim/" + setup) : "socket:" + sim_dir;
  if (!in_process && !sim_.start(sim_dir, source("resources/sim/" + setup), dir_ + "/kestsim.log")) {
    why = "kestsim did not start:\n" + test_support::slurp(dir_ + "/kestsim.log");
    return false;
  }

  console::PASSWORD_FILE image;
  std::string error;
  // The chain stops at the first step that fails, and `error` then holds that step's text. The
  // file is written with mode 0600.
  if (!console::make_password_file(full_password, view_password, image, &error) ||
      win32::ensure_folder(win32::Folder::etc, &error).empty() ||
      !win32::replace_file(console::password_file_path(), std::string(image.begin(), image.end()), 0600, &error)) {
    why = "password file: " + error;
    return false;
  }

  tcp_port_ = free_tcp_port();
  std::vector<std::string> args = {binary("tools/kestremote/kestremote"), "--tcp-port", std::to_string(tcp_port_)};
  if (tcp_only) args.push_back("--no-rpc");
  // A started process is not yet a serving one: the port must answer and, unless `tcp_only`, both
  // RPC entries must exist.
  if (!server_.start(args, {"KEST_DRIVER=" + driver, "KEST_ROOT=" + root}, dir_ + "/kestremote.log") ||
      !test_support::eventually([&] { return tcp_answers(tcp_port_) && (tcp_only || rpc_registered()); },
                                kStartSeconds)) {
    why = "kestremote did not start:\n" + test_support::slurp(dir_ + "/kestremote.log");
    return false;
  }
  return true;
}

// May run twice, as it does when a fixture's TearDown is followed by the destructor: `dir_` is
// cleared after removal. The server ends before the simulator it uses. KEST_ROOT stays set in this
// process, so the caller has to unset it.
void RemoteRig::stop() {
  server_.stop();
  sim_.stop();
  if (!dir_.empty()) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    dir_.clear();
  }
}

std::string RemoteRig::ctl(const std::vector<std::string>& words) {
  const std::string answer = sim_.ctl(words);
  // "ok 5" gives "5"; an error gives "", and so does a bare "ok", which lacks the space.
  return answer.rfind("ok ", 0) == 0 ? answer.substr(3) : "";
}

}  // namespace kest::remote_harness
