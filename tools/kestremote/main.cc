// kestremote: a RAID server for the console's remote roads. It answers the server command set over TCP (port
// KEST_TCP_PORT, 1047) and ONC RPC program 2000008 version 1 (registered with rpcbind) with the console's own local
// server against the adapters of KEST_DRIVER. Logins are checked against raidpass.val in KEST_ROOT.
//
//   kestremote [--no-rpc] [--tcp-port N] [--rpc-port N]
//
// --no-rpc serves TCP only (a machine without rpcbind); --tcp-port overrides KEST_TCP_PORT (0: any free port);
// --rpc-port fixes the RPC ports (default: free ports, found through rpcbind). It runs in the foreground, logs to
// stderr, and ends on SIGTERM or SIGINT after removing its rpcbind registration. A KEST_DRIVER that reaches no
// adapter (malformed, a setup that does not load, no daemon) is refused at start with exit status 1.
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/driver/driver.h"
#include "platform/win32/settings.h"
#include "tools/kestremote/remote_server.h"
#include "tools/kestremote/rpc_front.h"
#include "tools/kestremote/tcp_front.h"

namespace {

constexpr int kUsage = 2;

std::optional<uint16_t> port_argument(const char* text) {
  unsigned value = 0;
  const char* end = text + std::strlen(text);
  auto [ptr, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || ptr != end || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

int usage() {
  std::fprintf(stderr, "usage: kestremote [--no-rpc] [--tcp-port N] [--rpc-port N]\n");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kest;
  bool rpc = true;
  std::optional<uint16_t> tcp_port, rpc_port = uint16_t{0};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-rpc") {
      rpc = false;
    } else if ((arg == "--tcp-port" || arg == "--rpc-port") && i + 1 < argc) {
      auto port = port_argument(argv[++i]);
      if (!port) return usage();
      (arg == "--tcp-port" ? tcp_port : rpc_port) = port;
    } else {
      return usage();
    }
  }
  if (!tcp_port) {
    const auto setting = win32::setting_number(win32::KEST_TCP_PORT);
    if (!setting) return 1;
    tcp_port = static_cast<uint16_t>(*setting);
  }

  // The signals that end the server are taken by this thread alone; every thread made below inherits the mask.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);

  remote::RemoteServer server;
  if (server.discover() == 0) {
    std::fprintf(stderr, "kestremote: %s; nothing to serve\n", driver::no_adapter_found().c_str());
    return 1;
  }
  remote::TcpFront tcp(server);
  remote::RpcFront rpc_front(server);
  std::string error;
  if (!tcp.start(*tcp_port, &error)) {
    std::fprintf(stderr, "kestremote: %s\n", error.c_str());
    return 1;
  }
  if (rpc && !rpc_front.start(true, *rpc_port, &error)) {
    std::fprintf(stderr, "kestremote: %s\n", error.c_str());
    return 1;
  }
  if (rpc)
    std::fprintf(stderr, "kestremote: serving TCP port %u and RPC program 2000008 version 1 (UDP and TCP port %u)\n",
                 tcp.port(), rpc_front.port());
  else
    std::fprintf(stderr, "kestremote: serving TCP port %u\n", tcp.port());

  int signal_number = 0;
  sigwait(&ending, &signal_number);
  std::fprintf(stderr, "kestremote: ending on signal %d\n", signal_number);
  rpc_front.stop();
  tcp.stop();
  return 0;
}
