// The ONC RPC road to a remote RAID server (program 2000008 version 1, procedure remote_exec; rpc_xdr.h), on
// libtirpc. The run time needs no start or end here: vq_rpc_init and vq_rpc_exit only keep the calling order.
//
// vq_open_transport makes a client of a host, UDP first and TCP when UDP cannot be had: a dotted address through
// open_transport_addr (port 0 asks the host's port mapper), a name through clnt_create and the host's rpcbind. The
// client starts with a call time-out of 25 s; set_timeout and set_retry change it (the manager sets 180 s and 60 s).
//
// RPC_CLIENT is the command router's RPC road (rpc_call), one attempt per call:
// - the argument's array bound (max) is the larger of the transfer length and the data length, so every call that
//   fits its own data can be encoded;
// - a call whose argument, or whose largest reply (max bytes), would not fit one UDP message (8,800 bytes with the RPC
//   headers) goes over a TCP client of the same server, made on the first such call;
// - the reply is decoded straight into the caller's buffer with its capacity as the bound;
// - a failure of the run time (no client, time-out, unreachable server, encode or decode failure) shows the failure
//   box (SERVER_DIALOGS::rpc_failed, else a line on stderr) and answers 255 with length 0. The run time's own status
//   numbers (1-17) are not answered: the low ones would read as adapter statuses.
// GUI thread only.
#pragma once

#include <netinet/in.h>
#include <rpc/rpc.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "raidgui/adapter/command_leg.h"
#include "raidgui/adapter/rpc_xdr.h"

namespace kest::console {

class SERVER_DIALOGS;

// The most bytes of one call or reply over UDP, RPC headers included (the run time's UDP buffer).
inline constexpr size_t RPC_UDP_MESSAGE = UDPMSGSIZE;
inline constexpr size_t RPC_CALL_HEADER = 40;   // xid, direction, RPC version, program, version, procedure, 2 x auth
inline constexpr size_t RPC_REPLY_HEADER = 24;  // xid, direction, reply state, verifier, accept state
inline constexpr long RPC_DEFAULT_TIMEOUT_S = 25;
inline constexpr long RPC_UDP_RETRY_WAIT_S = 5;

int vq_rpc_init(void* window);
void vq_rpc_exit(void* window);

// The IPv4 address of a dotted text: up to four parts between dots, each read as a decimal number into one byte,
// missing parts 0 ("10.1" is 10.1.0.0, "010" is 10).
inline constexpr int DOTTED_PARTS = 4;
in_addr dotted_address(const std::string& text);

// A client of `address` (dotted IPv4) over "udp" or "tcp", with a 25 s time-out; null when none could be made. `port`
// 0 asks the host's port mapper.
CLIENT* open_transport_addr(const std::string& address, uint32_t program, uint32_t version, const char* protocol,
                            uint16_t port = 0);

class RPC_CLIENT : public COMMAND_LEG {
 public:
  // Where the client was made, so that a TCP client of the same server can be made when a call needs one.
  struct Server {
    std::string host;
    bool dotted = false;
    uint16_t port = 0;  // dotted addresses only; 0: the port mapper
    uint32_t program = 0, version = 0;
  };
  RPC_CLIENT(CLIENT* client, bool over_udp, Server server, SERVER_DIALOGS* dialogs);
  ~RPC_CLIENT() override;  // vq_destroy
  RPC_CLIENT(const RPC_CLIENT&) = delete;
  RPC_CLIENT& operator=(const RPC_CLIENT&) = delete;

  // vq_set_timeout: the call time-out of every later call; vq_set_retry: the UDP retry interval. Both answer 1.
  int set_timeout(long seconds, long microseconds);
  int set_retry(long seconds, long microseconds);

  // remote_exec over the UDP or the TCP client; RPC_FAILED without that client.
  clnt_stat remote_exec(remote_exec_args& args, remote_exec_result& result, bool over_tcp);

  // rpc_call.
  uint32_t call(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer) override;

  bool over_udp() const { return udp_ != nullptr; }
  bool has_tcp_client() const { return tcp_ != nullptr; }

 private:
  CLIENT* tcp_client();
  uint32_t failed(clnt_stat status, uint32_t& length);

  CLIENT* udp_ = nullptr;
  CLIENT* tcp_ = nullptr;
  Server server_;
  SERVER_DIALOGS* dialogs_;
  timeval timeout_{RPC_DEFAULT_TIMEOUT_S, 0};
};

// The client of a host (program 0: 2000008, version 0: 1); null for an empty host or when no client could be made.
std::unique_ptr<RPC_CLIENT> vq_open_transport(const std::string& host, uint32_t program = 0, uint32_t version = 0,
                                              SERVER_DIALOGS* dialogs = nullptr, uint16_t port = 0);

}  // namespace kest::console
