// Which commands change an adapter's configuration or state, as kestremote decides who may send them. The rule is a
// list of the commands that only read (and the session commands); every other command, one unknown here included,
// counts as changing: only the full-access session, after its login, may send it.
#pragma once

#include <cstdint>
#include <span>

#include "protocol/opcodes.h"

namespace kest::remote {

// `data` is the request's data (0x51 carries its sub-command there).
bool changes_configuration(const KestRCall& call, std::span<const uint8_t> data);

// The session a session command names (0xD0 poll, 0xD3 close, 0xD4 keep-alive, 0xE4 power state: p1), or -1.
int session_named(const KestRCall& call);

}  // namespace kest::remote
