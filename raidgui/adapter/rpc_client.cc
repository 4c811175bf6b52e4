/*
 * Carries adapter commands to a remote server through ONC RPC. vq_open_transport tries UDP, then
 * TCP, and wraps the handle it gets in an RPC_CLIENT. From then on, call picks the transport for
 * each command by message size, opening a TCP handle when one is first needed. A transport failure
 * is shown in a dialog or printed, and comes back as a host failure with length 0.
 */
#include "raidgui/adapter/rpc_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/clnt_soc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/files.h"
#include "protocol/remote.h"
#include "raidgui/adapter/server_console.h"

namespace kest::console {
namespace {

// Whether the host is written as an address rather than a name (the C library's reading, which also takes "10.1",
// octal and hexadecimal parts).
bool is_dotted(const std::string& host) {
  in_addr unused{};
  return ::inet_aton(host.c_str(), &unused) != 0;
}

}  // namespace

// Parts that are absent stay 0, and anything after the last expected part is ignored.
in_addr dotted_address(const std::string& text) {
  uint8_t bytes[DOTTED_PARTS] = {};
  size_t at = 0;
  for (int part = 0; part < DOTTED_PARTS && at <= text.size(); ++part) {
    const size_t dot = std::min(text.find('.', at), text.size());
    // As atoi reads it: leading blanks and a sign, then decimal digits up to the first other character.
    bytes[part] = static_cast<uint8_t>(std::atoi(text.substr(at, dot - at).c_str()));
    at = dot + 1;
  }
  in_addr address{};
  // The bytes are copied in the order they are written, which is already network order, so no byte
  // swap is needed.
  std::memcpy(&address.s_addr, bytes, sizeof bytes);
  return address;
}

// There is nothing to set up here, so this reports success.
int vq_rpc_init(void*) {
  return 1;
}
void vq_rpc_exit(void*) {}

CLIENT* open_transport_addr(const std::string& address, uint32_t program, uint32_t version, const char* protocol,
                            uint16_t port) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  // With port 0 the RPC library asks the server's port mapper for the program's port.
  server.sin_port = htons(port);
  if (!is_dotted(address)) return nullptr;
  server.sin_addr = dotted_address(address);
  // RPC_ANYSOCK makes the library open its own socket, which clnt_destroy later closes with the
  // handle.
  int socket = RPC_ANYSOCK;
  CLIENT* client = nullptr;
  if (std::string(protocol) == "udp") {
    client = clntudp_create(&server, program, version, timeval{RPC_UDP_RETRY_WAIT_S, 0}, &socket);
  } else {
    client = clnttcp_create(&server, program, version, &socket, 0, 0);
  }
  if (client == nullptr) return nullptr;
  // A timeout set through clnt_control takes precedence over the one given to clnt_call, so it has
  // to be changed on the handle as well.
  timeval timeout{RPC_DEFAULT_TIMEOUT_S, 0};
  clnt_control(client, CLSET_TIMEOUT, reinterpret_cast<char*>(&timeout));
  return client;
}

std::unique_ptr<RPC_CLIENT> vq_open_transport(const std::string& host, uint32_t program, uint32_t version,
                                              SERVER_DIALOGS* dialogs, uint16_t port) {
  if (host.empty()) return nullptr;
  // Program or version 0 selects the default. These values are kept because a TCP handle may have
  // to be opened later. The port is used for dotted hosts only, since clnt_create looks it up
  // itself.
  RPC_CLIENT::Server server{host, false, port, program != 0 ? program : REMOTE_RPC_PROGRAM,
                            version != 0 ? version : REMOTE_RPC_VERSION};
  server.dotted = is_dotted(host);
  auto open = [&](const char* protocol) {
    return server.dotted ? open_transport_addr(host, server.program, server.version, protocol, port)
                         : clnt_create(host.c_str(), server.program, server.version, protocol);
  };
  if (CLIENT* udp = open("udp")) return std::make_unique<RPC_CLIENT>(udp, true, server, dialogs);
  if (CLIENT* tcp = open("tcp")) return std::make_unique<RPC_CLIENT>(tcp, false, server, dialogs);
  return nullptr;
}

// Takes ownership of the handle and leaves the other one null.
RPC_CLIENT::RPC_CLIENT(CLIENT* client, bool over_udp, Server server, SERVER_DIALOGS* dialogs)
    : server_(std::move(server)), dialogs_(dialogs) {
  (over_udp ? udp_ : tcp_) = client;
}

RPC_CLIENT::~RPC_CLIENT() {
  if (udp_) clnt_destroy(udp_);
  if (tcp_) clnt_destroy(tcp_);
}

// The value is stored as well as applied, so that a TCP handle opened later gets it too.
int RPC_CLIENT::set_timeout(long seconds, long microseconds) {
  timeout_ = {seconds, microseconds};
  for (CLIENT* c : {udp_, tcp_})
    if (c) clnt_control(c, CLSET_TIMEOUT, reinterpret_cast<char*>(&timeout_));
  return 1;
}

// Retransmission exists for UDP only, so without a UDP handle this has no effect and still returns
// 1.
int RPC_CLIENT::set_retry(long seconds, long microseconds) {
  timeval retry{seconds, microseconds};
  if (udp_) clnt_control(udp_, CLSET_RETRY_TIMEOUT, reinterpret_cast<char*>(&retry));
  return 1;
}

// The handle is kept for later calls. If opening fails it stays null, and the next call tries
// again.
CLIENT* RPC_CLIENT::tcp_client() {
  if (tcp_ == nullptr) {
    tcp_ = server_.dotted ? open_transport_addr(server_.host, server_.program, server_.version, "tcp", server_.port)
                          : clnt_create(server_.host.c_str(), server_.program, server_.version, "tcp");
    if (tcp_) clnt_control(tcp_, CLSET_TIMEOUT, reinterpret_cast<char*>(&timeout_));
  }
  return tcp_;
}

clnt_stat RPC_CLIENT::remote_exec(remote_exec_args& args, remote_exec_result& result, bool over_tcp) {
  CLIENT* client = over_tcp ? tcp_client() : udp_;
  if (client == nullptr) return RPC_FAILED;
  return clnt_call(client, REMOTE_RPC_EXEC, reinterpret_cast<xdrproc_t>(xdr_remote_exec_args),
                   reinterpret_cast<char*>(&args), reinterpret_cast<xdrproc_t>(xdr_remote_exec_result),
                   reinterpret_cast<char*>(&result), timeout_);
}

uint32_t RPC_CLIENT::failed(clnt_stat status, uint32_t& length) {
  length = 0;
  if (dialogs_) {
    dialogs_->rpc_failed(static_cast<uint32_t>(status));
  } else {
    win32::print_error(std::string("RPC call to ") + server_.host + " failed: " + clnt_sperrno(status));
  }
  return KR_HOST_FAILURE;
}

// Sends one command and returns the server's status. On entry length is the number of bytes to
// send, and on return the number received. A length beyond the buffer or the protocol's limit is
// refused before anything is sent.
uint32_t RPC_CLIENT::call(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer) {
  const uint32_t n = length;
  if (n > buffer.size() || n > REMOTE_MAX_DATA) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  u_long sent_length = n;
  remote_exec_args args;
  args.code = call.code;
  args.p1 = call.p1;
  args.p2 = call.p2;
  args.p3 = call.p3;
  // The reply limit is never lower than the number of bytes sent, even if the command states a
  // smaller transfer.
  args.max = std::max(call.transfer_length, n);
  args.length = &sent_length;
  args.data = buffer.data();

  u_long reply_length = 0;
  remote_exec_result result;
  result.length = &reply_length;
  // The reply is decoded over the data that was sent, so the caller's bytes do not survive the
  // call. decode_bound carries the buffer's real size to the decoder.
  result.data = buffer.data();
  result.decode_bound = static_cast<u_int>(std::min<size_t>(buffer.size(), UINT32_MAX));

  const auto max = static_cast<size_t>(static_cast<uint32_t>(args.max));
  // Both directions must fit in a datagram: a command that sends nothing but may receive a large
  // reply goes over TCP.
  const bool fits_udp = RPC_CALL_HEADER + remote_exec_args_size(n) <= RPC_UDP_MESSAGE &&
                        RPC_REPLY_HEADER + remote_exec_result_size(max) <= RPC_UDP_MESSAGE;
  const clnt_stat status = remote_exec(args, result, !(fits_udp && udp_ != nullptr));
  if (status != RPC_SUCCESS) return failed(status, length);
  // A nonzero adapter status also passes through here; only transport errors take the path above.
  length = result.count;
  return static_cast<uint32_t>(result.status);
}

}  // namespace kest::console
