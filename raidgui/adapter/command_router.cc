/*
 * Checks, routes and records each adapter call. route_call hands a local call straight to the
 * driver layer and a remote one either whole to send or, for the four configuration opcodes, to
 * send_in_parts, which calls send once per slice. The road is looked up anew for each send, so two
 * parts of one transfer can travel differently if the link changes between them. Successful calls
 * may add bits to exit_flags, which exit_console passes on as the exit code.
 */
#include "raidgui/adapter/command_router.h"

#include <algorithm>
#include <cstdlib>

#include "raidgui/adapter/ntrc.h"
#include "raidgui/adapter/window_services.h"

namespace kest::console {
namespace {

// The part command of a configuration transfer of an 8-LD adapter, and whether it writes; 0 for other opcodes.
uint8_t part_opcode(uint8_t opcode, bool& write) {
  write = opcode == OP_WRITE_CONFIG4 || opcode == OP_WRITE_CONFIG8;
  switch (opcode) {
    case OP_READ_CONFIG4:
      return SRV_READ_CONFIG4_PARTS;
    case OP_WRITE_CONFIG4:
      return SRV_WRITE_CONFIG4_PARTS;
    case OP_READ_CONFIG8:
      return SRV_READ_CONFIG8_PARTS;
    case OP_WRITE_CONFIG8:
      return SRV_WRITE_CONFIG8_PARTS;
    default:
      return 0;
  }
}

}  // namespace

void CONSOLE_SHELL::exit_process(int code) {
  // std::exit runs static destructors and exit handlers but does not unwind the stack, so local
  // objects of the callers are not destroyed.
  std::exit(code);
}

CommandRouter::CommandRouter(CONSOLE_STATE& state, DriverLayer& local, SERVER_ROADS& roads, CONSOLE_SHELL& shell)
    : state_(state), local_(local), roads_(roads), shell_(shell) {}

bool CommandRouter::over_tcp() {
  return !roads_.is_local_mode() && roads_.tcp() != nullptr;
}

uint32_t CommandRouter::send(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer) {
  if (roads_.is_local_mode()) return local_.exec_cmd(call, length, buffer);
  COMMAND_LEG* leg = roads_.tcp();
  if (!leg) leg = roads_.rpc();
  if (!leg) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  return leg->call(call, length, buffer);
}

uint32_t CommandRouter::send_in_parts(const KestRCall& call, uint8_t part, bool write, uint32_t& length,
                                      std::span<uint8_t> buffer) {
  const uint32_t total = call.transfer_length;
  // A total of 2,500 gives three parts of 1,000, 1,000 and 500 bytes at offsets 0, 1,000 and
  // 2,000; a total of 0 still sends one empty part.
  const uint32_t parts = total / ROUTE_PART_SIZE + 1;
  uint32_t status = KR_SUCCESS;
  for (uint32_t i = 0; i < parts && status == KR_SUCCESS; ++i) {
    const uint32_t offset = ROUTE_PART_SIZE * i;
    const uint32_t chunk = std::min(ROUTE_PART_SIZE, total - offset);
    if (offset + chunk > buffer.size()) {  // the caller stated more than its buffer holds
      length = 0;
      return KR_HOST_FAILURE;
    }
    // Only the low byte of the code, the opcode, is replaced; the bits above it, with the adapter,
    // stay as the caller set them.
    const KestRCall piece{(call.code & ~0xFFu) | part, i, call.p2, call.p3, chunk};
    // Set again for every part, because the previous send left its reply length here; a read sends
    // no bytes.
    length = write ? chunk : 0;
    status = send(piece, length, buffer.subspan(offset, chunk));
  }
  return status;
}

// Hot: every request of a pass comes through here (request_processor.cc).
[[gnu::hot]] uint32_t CommandRouter::route_call(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer) {
  const uint8_t opcode = call.opcode();
  if (state_.suspended && opcode != SRV_POWER_STATE) {
    length = 0;
    return KR_HOST_FAILURE;
  }
  uint32_t status = KR_SUCCESS;
  if (roads_.is_local_mode()) {
    status = local_.exec_cmd(call, length, buffer);
  } else {
    bool write = false;
    const uint8_t part = part_opcode(opcode, write);
    status = part != 0 ? send_in_parts(call, part, write, length, buffer) : send(call, length, buffer);
  }
  if (status == KR_SUCCESS) {
    // Tests the caller's opcode, not the part command, so a split write sets the flag once, after
    // its last part succeeded.
    if (opcode == OP_WRITE_CONFIG4 || opcode == OP_WRITE_CONFIG8 ||
        (opcode == OP_EXTENDED && call.p1 == EXT_WRITE_CONFIG40))
      state_.exit_flags |= EXIT_CONFIG_WRITTEN;
    if (opcode == OP_START_INIT) state_.exit_flags |= EXIT_INIT_STARTED;
  }
  return status;
}

void CommandRouter::exit_console() {
  shell_.tear_down_kit();
  local_.server().close_full_access_handle();
  shell_.close_single_instance();
  shell_.exit_process(static_cast<int>(state_.exit_flags));
}

bool copy_chars(size_t n, std::span<char> dest, std::span<const uint8_t> source) {
  if (dest.size() < n + 1 || source.size() < n) return false;
  // Zero bytes are copied like any others: with n 3, the bytes 'A', 0, 'B' fill four characters
  // but read as "A".
  std::copy_n(source.begin(), n, dest.begin());
  dest[n] = '\0';
  return true;
}

}  // namespace kest::console
