// The XDR form of remote_exec, procedure 1 of RPC program 2000008 version 1 (protocol/remote.h): one KestRCall and
// its reply. Shared by the console's RPC client and the server program.
//
// Argument on the wire (4-byte big-endian units): reserved 0, code, p1, p2, p3, max (xdr_long each); the data length
// n as a pointer to u_long (presence word 1, then n); the data as an array of u_char with n elements and at most max
// (count word n, then one 4-byte unit per byte). Result: status, max, the length m as a pointer, the array of m bytes.
//
// Decoding is bounded twice: by the max on the wire and by decode_bound, the most bytes the decoding side takes (the
// caller's capacity, the server's frame limit); a longer array fails to decode. Decoded arrays write their element
// count to `count` (and to *length when a length came): a reply without a length is read by its array alone.
//
// The filters decode into the buffers the caller put in `length` and `data`, and allocate (calloc) only where they
// are null; XDR_FREE frees both pointers, so it is for structs whose pointers the filters allocated.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>

namespace kest::console {

struct remote_exec_args {
  long reserved = 0;
  long code = 0, p1 = 0, p2 = 0, p3 = 0;
  long max = 0;              // the most data bytes the array may hold (the caller's capacity)
  u_long* length = nullptr;  // the data length n
  u_char* data = nullptr;    // n bytes
  // Not on the wire.
  u_int decode_bound = 0;
  u_int count = 0;  // elements of the array decoded
};

struct remote_exec_result {
  long status = 0;
  long max = 0;
  u_long* length = nullptr;  // the reply's data length m
  u_char* data = nullptr;    // m bytes
  // Not on the wire.
  u_int decode_bound = 0;
  u_int count = 0;
};

bool_t xdr_remote_exec_args(XDR* xdrs, remote_exec_args* args);
bool_t xdr_remote_exec_result(XDR* xdrs, remote_exec_result* result);

// Bytes of the XDR form of an argument with n data bytes and of a result with m, RPC headers not included.
inline constexpr size_t remote_exec_args_size(size_t n) {
  return 9 * 4 + 4 * n;
}
inline constexpr size_t remote_exec_result_size(size_t m) {
  return 5 * 4 + 4 * m;
}

}  // namespace kest::console
