// One road a KestRCall can take to an adapter: the local driver layer, the TCP link to a remote server or the ONC RPC
// client. The command router picks the road per call; each road answers the same way.
//
// call() sends one call. `buffer` is the caller's buffer with its real capacity; `length` comes in as the number of
// bytes to send from it and goes back as the number of reply bytes placed in it. A reply that would not fit, a broken
// link or any other host-side failure answers 255 with length 0, and nothing is written past the buffer.
#pragma once

#include <cstdint>
#include <span>

#include "protocol/opcodes.h"

namespace kest::console {

class COMMAND_LEG {
 public:
  virtual ~COMMAND_LEG() = default;
  virtual uint32_t call(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer) = 0;
};

// What the router needs to know of the current connection (the server manager answers it): whether the console
// manages its own machine, and the remote roads. tcp() is the TCP link while its socket is open, else null; rpc() is
// the RPC client, or null when there is none.
class SERVER_ROADS {
 public:
  virtual ~SERVER_ROADS() = default;
  virtual bool is_local_mode() const = 0;
  virtual COMMAND_LEG* tcp() = 0;
  virtual COMMAND_LEG* rpc() = 0;
};

}  // namespace kest::console
