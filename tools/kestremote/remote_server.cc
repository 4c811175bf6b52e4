/*
 * Passes the peers' commands to one local server under one mutex and keeps its own table of which
 * peer opened which session slot. handle checks the data length, the right to change the
 * configuration and the owner of a named session, in that order, before the command runs; the
 * table and the login flag change only after the local server reports success. The private helpers
 * expect mutex_ to be held, while LoginWait goes through the public queries, which lock it
 * themselves.
 */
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

RemoteServer::RemoteServer()
    : hooks_(server_hooks()), layer_(hooks_), limits_(RemoteLimits::from_settings().value_or(RemoteLimits{})) {}

int RemoteServer::discover() {
  std::lock_guard<std::mutex> lock(mutex_);
  return layer_.KR_Init();
}

bool RemoteServer::may_change(const Peer& peer) const {
  // The local server forgets an idle session on its own: its slot must still be open.
  return owner_[0].id == peer.id && full_access_logged_in_ && layer_.server().session(0) != nullptr;
}

void RemoteServer::log_refusal(const Peer& peer, const KestRCall& call, const char* why) const {
  std::fprintf(stderr, "kestremote: %s: command 0x%02X refused: %s\n", peer.name.c_str(), call.opcode(), why);
}

// An owner entry can outlast its session, which the local server may expire, so a slot counts only
// while that server still has it.
size_t RemoteServer::sessions_of(const std::string& host) const {
  size_t n = 0;
  for (size_t slot = 0; slot < owner_.size(); ++slot)
    if (owner_[slot].id != 0 && owner_[slot].host == host && layer_.server().session(static_cast<int>(slot)) != nullptr)
      ++n;
  return n;
}

uint32_t RemoteServer::open_session(const Peer& peer, const KestRCall& call, uint32_t& length,
                                    std::span<uint8_t> buffer) {
  const bool full = opens_full_access(call.p1);
  const uint32_t full_status = full ? KR_FULL_ACCESS_TAKEN : KR_NO_FREE_SESSION;
  length = 0;
  // Checked before the local server is asked, so a refused open takes no slot: with a limit of 8,
  // a host holding 8 live sessions is refused here.
  if (const size_t held = sessions_of(peer.host); held >= limits_.host_sessions) {
    std::fprintf(stderr, "kestremote: %s: session refused: %zu sessions from %s already\n", peer.name.c_str(), held,
                 peer.host.c_str());
    return full_status;
  }
  const uint32_t status = layer_.exec_cmd(call, length, buffer);
  if (status == full_status)
    std::fprintf(stderr, "kestremote: %s: session refused: %s\n", peer.name.c_str(),
                 full ? "full access is taken" : "every view-only session is taken");
  if (status != KR_SUCCESS) return status;
  if (full) {
    owner_[0] = {peer.id, peer.host};
    // An expired session leaves this flag set, so each new full-access session clears it and must
    // log in itself.
    full_access_logged_in_ = false;
  } else if (length >= 4) {
    // A view-only open returns its slot number in the first four reply bytes; the bound check
    // keeps the write inside owner_.
    const uint32_t slot = wire::get_le32(buffer.data());
    if (slot < owner_.size()) owner_[slot] = {peer.id, peer.host};
  }
  return status;
}

uint32_t RemoteServer::handle(const Peer& peer, const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint8_t opcode = call.opcode();
  const auto refuse = [&](const char* why) {
    log_refusal(peer, call, why);
    length = 0;
    return KR_HOST_FAILURE;
  };
  // Must come first: buffer.first(length) below requires length to be within the buffer.
  if (length > buffer.size()) return refuse("more data than its capacity");
  if (changes_configuration(call, buffer.first(length)) && !may_change(peer))
    return refuse(owner_[0].id == peer.id ? "full access without a login" : "no full access");
  const int named = session_named(call);
  // A slot without an owner passes, and the local server decides. The number is used as an index,
  // so session_named must return -1 or a valid slot.
  if (named >= 0 && owner_[static_cast<size_t>(named)].id != 0 && owner_[static_cast<size_t>(named)].id != peer.id)
    return refuse("another peer's session");
  if (opcode == SRV_OPEN_SESSION) return open_session(peer, call, length, buffer);

  const uint32_t status = layer_.exec_cmd(call, length, buffer);
  if (status != KR_SUCCESS) return status;
  switch (opcode) {
    case SRV_LOGIN:
      logged_in_.insert(peer.id);
      // A login in any mode enters logged_in_, but only the owner of slot 0 gains the right to
      // change the configuration.
      if (opens_full_access(call.p1) && owner_[0].id == peer.id) full_access_logged_in_ = true;
      break;
    case SRV_CLOSE_SESSION:
      owner_[call.p1] = {};
      if (call.p1 == 0) full_access_logged_in_ = false;
      break;
    default:
      break;
  }
  return status;
}

// Takes mutex_, which is not recursive, so code that already holds it must not call this.
bool RemoteServer::logged_in(const Peer& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  return logged_in_.count(peer.id) != 0;
}

bool RemoteServer::holds_session(const Peer& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t slot = 0; slot < owner_.size(); ++slot)
    if (owner_[slot].id == peer.id && layer_.server().session(static_cast<int>(slot)) != nullptr) return true;
  return false;
}

void RemoteServer::peer_gone(const Peer& peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  logged_in_.erase(peer.id);
  for (uint32_t slot = 0; slot < owner_.size(); ++slot) {
    if (owner_[slot].id != peer.id) continue;
    owner_[slot] = {};
    if (slot == 0) full_access_logged_in_ = false;
    if (layer_.server().session(static_cast<int>(slot)) == nullptr) continue;
    uint8_t none[4] = {};
    uint32_t length = 0;
    // Sent straight to the local server, since handle would lock mutex_ again.
    layer_.exec_cmd({KestRCall::make_code(SRV_CLOSE_SESSION, 0), slot, 0, 0, 0}, length, none);
  }
}

bool LoginWait::check(RemoteServer& server, const Peer& peer, const std::string& name, Clock::time_point now) {
  if (until_ == Clock::time_point::max()) return true;
  if (server.logged_in(peer)) {
    until_ = Clock::time_point::max();
    return true;
  }
  if (now < until_) return true;
  if (server.holds_session(peer)) {
    // With a wait of 20 s, a session that expires 25 s after the accept passes the look at 20 s,
    // which moves the next to 40 s, where the connection is closed.
    until_ = now + wait_;
    return true;
  }
  std::fprintf(stderr, "kestremote: %s: no login and no session %lld s after it connected; connection closed\n",
               name.c_str(), static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(wait_).count()));
  return false;
}

}  // namespace kest::remote
