#include "tools/kestremote/remote_server.h"

#include <cstdio>

#include "protocol/byte_order.h"
#include "tools/kestremote/access_policy.h"

namespace kest::remote {
namespace {

console::ConsoleHooks::Functions server_hooks() {
  console::ConsoleHooks::Functions f;
  f.message_box = [](const char* caption, const char* text) {
    std::fprintf(stderr, "kestremote: %s%s%s\n", caption, *text ? ": " : "", text);
  };
  f.print = [](const char* line) { std::fprintf(stderr, "kestremote: %s", line); };
  return f;
}

bool opens_full_access(uint32_t mode) {
  return mode == 0 || mode == 2;
}

}  // namespace

RemoteServer::RemoteServer() : hooks_(server_hooks()), layer_(hooks_) {}

int RemoteServer::discover() {
  std::lock_guard<std::mutex> lock(mutex_);
  return layer_.KR_Init();
}

bool RemoteServer::may_change(const Peer& peer) const {
  // The local server forgets an idle session on its own: its slot must still be open.
  return owner_[0] == peer.id && full_access_logged_in_ && layer_.server().session(0) != nullptr;
}

void RemoteServer::log_refusal(const Peer& peer, const KestRCall& call, const char* why) const {
  std::fprintf(stderr, "kestremote: %s: command 0x%02X refused: %s\n", peer.name.c_str(), call.opcode(), why);
}

uint32_t RemoteServer::handle(const Peer& peer, const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint8_t opcode = call.opcode();
  const auto refuse = [&](const char* why) {
    log_refusal(peer, call, why);
    length = 0;
    return KR_HOST_FAILURE;
  };
  if (length > buffer.size()) return refuse("more data than its capacity");
  if (changes_configuration(call, buffer.first(length)) && !may_change(peer))
    return refuse(owner_[0] == peer.id ? "full access without a login" : "no full access");
  const int named = session_named(call);
  if (named >= 0 && owner_[static_cast<size_t>(named)] != 0 && owner_[static_cast<size_t>(named)] != peer.id)
    return refuse("another peer's session");
  if (opcode == SRV_OPEN_SESSION) length = 0;

  const uint32_t status = layer_.exec_cmd(call, length, buffer);
  if (status != KR_SUCCESS) return status;
  switch (opcode) {
    case SRV_OPEN_SESSION:
      if (opens_full_access(call.p1)) {
        owner_[0] = peer.id;
        full_access_logged_in_ = false;
      } else if (length >= 4) {
        const uint32_t slot = wire::get_le32(buffer.data());
        if (slot < owner_.size()) owner_[slot] = peer.id;
      }
      break;
    case SRV_LOGIN:
      if (opens_full_access(call.p1) && owner_[0] == peer.id) full_access_logged_in_ = true;
      break;
    case SRV_CLOSE_SESSION:
      owner_[call.p1] = 0;
      if (call.p1 == 0) full_access_logged_in_ = false;
      break;
    default:
      break;
  }
  return status;
}

void RemoteServer::peer_gone(const Peer& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (uint32_t slot = 0; slot < owner_.size(); ++slot) {
    if (owner_[slot] != peer.id) continue;
    owner_[slot] = 0;
    if (slot == 0) full_access_logged_in_ = false;
    if (layer_.server().session(static_cast<int>(slot)) == nullptr) continue;
    uint8_t none[4] = {};
    uint32_t length = 0;
    layer_.exec_cmd({KestRCall::make_code(SRV_CLOSE_SESSION, 0), slot, 0, 0, 0}, length, none);
  }
}

}  // namespace kest::remote
