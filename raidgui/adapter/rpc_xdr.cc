#include "raidgui/adapter/rpc_xdr.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>

namespace kest::console {
namespace {

constexpr u_int kInlineChunk = 64;  // elements moved per inline window

// The u_char array of XDR: the count, then each byte as one 4-byte unit. Equal on the wire to xdr_array with
// xdr_u_char; whole windows of the stream are moved at once where the stream offers them.
bool_t xdr_byte_array(XDR* xdrs, u_char** data, u_int* count, u_int maxsize) {
  if (xdrs->x_op == XDR_FREE) {
    std::free(*data);
    *data = nullptr;
    return TRUE;
  }
  if (!xdr_u_int(xdrs, count) || *count > maxsize) return FALSE;
  const u_int n = *count;
  if (n == 0) return TRUE;
  if (*data == nullptr) {
    if (xdrs->x_op != XDR_DECODE) return FALSE;
    *data = static_cast<u_char*>(std::calloc(n, 1));
    if (*data == nullptr) return FALSE;
  }
  u_char* bytes = *data;
  u_int i = 0;
  while (i < n) {
    const u_int k = std::min(kInlineChunk, n - i);
    int32_t* window = XDR_INLINE(xdrs, static_cast<int>(k * BYTES_PER_XDR_UNIT));
    if (window == nullptr) {
      if (!xdr_u_char(xdrs, &bytes[i])) return FALSE;
      ++i;
      continue;
    }
    if (xdrs->x_op == XDR_ENCODE) {
      for (u_int j = 0; j < k; ++j) window[j] = static_cast<int32_t>(htonl(bytes[i + j]));
    } else {
      for (u_int j = 0; j < k; ++j) bytes[i + j] = static_cast<u_char>(ntohl(static_cast<uint32_t>(window[j])));
    }
    i += k;
  }
  return TRUE;
}

// The array bound of one side: the max on the wire, and while decoding also this side's own limit.
u_int bound(const XDR* xdrs, long max, u_int decode_bound) {
  const auto wire_max = static_cast<u_int>(static_cast<u_long>(max) & 0xFFFFFFFFu);
  return xdrs->x_op == XDR_DECODE ? std::min(wire_max, decode_bound) : wire_max;
}

// Length pointer and data array: the array's count is the pointed length when encoding; decoding writes it back.
template <class T>
bool_t xdr_length_and_data(XDR* xdrs, T* v) {
  if (!xdr_pointer(xdrs, reinterpret_cast<char**>(&v->length), sizeof(u_long), reinterpret_cast<xdrproc_t>(xdr_u_long)))
    return FALSE;
  if (xdrs->x_op == XDR_ENCODE) {
    const u_long n = v->length != nullptr ? *v->length : 0;
    if (n > 0xFFFFFFFFu) return FALSE;
    v->count = static_cast<u_int>(n);
  }
  if (!xdr_byte_array(xdrs, &v->data, &v->count, bound(xdrs, v->max, v->decode_bound))) return FALSE;
  if (xdrs->x_op == XDR_DECODE && v->length != nullptr) *v->length = v->count;
  return TRUE;
}

}  // namespace

bool_t xdr_remote_exec_args(XDR* xdrs, remote_exec_args* args) {
  return xdr_long(xdrs, &args->reserved) && xdr_long(xdrs, &args->code) && xdr_long(xdrs, &args->p1) &&
         xdr_long(xdrs, &args->p2) && xdr_long(xdrs, &args->p3) && xdr_long(xdrs, &args->max) &&
         xdr_length_and_data(xdrs, args);
}

bool_t xdr_remote_exec_result(XDR* xdrs, remote_exec_result* result) {
  return xdr_long(xdrs, &result->status) && xdr_long(xdrs, &result->max) && xdr_length_and_data(xdrs, result);
}

}  // namespace kest::console
