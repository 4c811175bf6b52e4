// The wire facts of a remote RAID server: the TCP frames (port: setting KEST_TCP_PORT, 1047) and the ONC RPC program
// that carry one KestRCall each, shared by the console's roads and the server program.
//
// TCP (all words little-endian u32): a request is the code word, p1, p2, p3, the transfer length (the caller's
// capacity), the data length n and then n data bytes; its reply is the status, the data length m and m data bytes.
// One request, then its reply, on one stream. The XDR form of the RPC procedure is in raidgui/adapter/rpc_xdr.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "protocol/byte_order.h"
#include "protocol/opcodes.h"

namespace kest {

inline constexpr size_t REMOTE_REQUEST_HEADER = 24;
inline constexpr size_t REMOTE_REPLY_HEADER = 8;
// The most data bytes one request carries (and, on either road, the most a server accepts or answers).
inline constexpr uint32_t REMOTE_MAX_DATA = 30952;

inline constexpr uint32_t REMOTE_RPC_PROGRAM = 2000008;
inline constexpr uint32_t REMOTE_RPC_VERSION = 1;
inline constexpr uint32_t REMOTE_RPC_EXEC = 1;  // procedure remote_exec

struct REMOTE_REQUEST_HEADER_FIELDS {
  KestRCall call;
  uint32_t data_length = 0;
};

inline void put_request_header(std::span<uint8_t, REMOTE_REQUEST_HEADER> out, const KestRCall& call, uint32_t n) {
  const uint32_t words[6] = {call.code, call.p1, call.p2, call.p3, call.transfer_length, n};
  for (size_t i = 0; i < 6; ++i) wire::put_le32(&out[4 * i], words[i]);
}
inline REMOTE_REQUEST_HEADER_FIELDS get_request_header(std::span<const uint8_t, REMOTE_REQUEST_HEADER> in) {
  REMOTE_REQUEST_HEADER_FIELDS h;
  h.call = {wire::get_le32(&in[0]), wire::get_le32(&in[4]), wire::get_le32(&in[8]), wire::get_le32(&in[12]),
            wire::get_le32(&in[16])};
  h.data_length = wire::get_le32(&in[20]);
  return h;
}
inline void put_reply_header(std::span<uint8_t, REMOTE_REPLY_HEADER> out, uint32_t status, uint32_t m) {
  wire::put_le32(&out[0], status);
  wire::put_le32(&out[4], m);
}

}  // namespace kest
