// The command router: the single door through which the console sends a KestRCall. route_call picks the road per call
// from the connection's state at that moment (SERVER_ROADS, command_leg.h): the local driver layer when the console
// manages its own machine, else the TCP link while its socket is open, else the RPC client. For a remote server the
// configuration transfers of 8-LD adapters (0x07, 0x20, 0x67, 0x68) travel in parts of at most 1,000 bytes
// (0xDB, 0xDC, 0xE2, 0xE3 with the part number in p1; transfer length / 1000 + 1 parts, so a multiple of 1,000 ends
// with an empty part); the first part that fails ends the transfer with its status, and the in/out length is what the
// last part answered. Every road gets the caller's buffer with its real capacity (a part: its own slice of it).
//
// While the console is suspended nothing is sent: the call answers 255 with length 0 and the buffer as it was, except
// the power-state notice (0xE4), which always goes out. A successful configuration write (0x20, 0x68, 0xA1 sub 13)
// sets EXIT_CONFIG_WRITTEN of exit_flags, a started initialisation (0x0B) EXIT_INIT_STARTED.
//
// exit_console is the console's immediate stop: the kit torn down, the full-access and single-instance guards
// closed, the process ended with exit_flags; the server session is not closed. GUI thread only.
#pragma once

#include <cstdint>
#include <span>

#include "protocol/opcodes.h"
#include "raidgui/adapter/command_leg.h"
#include "raidgui/adapter/console_state.h"

namespace kest::console {

class CONSOLE_SHELL;
class DriverLayer;

inline constexpr uint32_t ROUTE_PART_SIZE = 1000;

// The roads of a console that only ever manages its own machine (before there is a server manager).
class LOCAL_ROADS : public SERVER_ROADS {
 public:
  bool is_local_mode() const override { return true; }
  COMMAND_LEG* tcp() override { return nullptr; }
  COMMAND_LEG* rpc() override { return nullptr; }
};

class CommandRouter {
 public:
  CommandRouter(CONSOLE_STATE& state, DriverLayer& local, SERVER_ROADS& roads, CONSOLE_SHELL& shell);
  CommandRouter(const CommandRouter&) = delete;
  CommandRouter& operator=(const CommandRouter&) = delete;

  // One call; `length` in: the bytes to send from `buffer`, out: the reply bytes placed in it. Returns the status.
  uint32_t route_call(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer);
  // The same with the call's parts spelt out.
  uint32_t route_call(uint32_t code, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t transfer_length, uint32_t& length,
                      std::span<uint8_t> buffer) {
    return route_call(KestRCall{code, p1, p2, p3, transfer_length}, length, buffer);
  }

  // The open-session request speaks differently over the TCP link (it carries the server's name).
  bool over_tcp();

  // The console's immediate stop. Returns only when the shell's exit_process does (a test's).
  void exit_console();

  DriverLayer& local() { return local_; }
  SERVER_ROADS& roads() { return roads_; }

 private:
  uint32_t send(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer);
  uint32_t send_in_parts(const KestRCall& call, uint8_t part_opcode, bool write, uint32_t& length,
                         std::span<uint8_t> buffer);

  CONSOLE_STATE& state_;
  DriverLayer& local_;
  SERVER_ROADS& roads_;
  CONSOLE_SHELL& shell_;
};

// Copies exactly n characters and a terminator (n + 1 bytes): the source is read n bytes far whatever its terminator.
// Both must hold them (dest n + 1, source n); false and nothing copied when they do not.
bool copy_chars(size_t n, std::span<char> dest, std::span<const uint8_t> source);

}  // namespace kest::console
