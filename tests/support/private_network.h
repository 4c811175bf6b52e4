// A network and a /run of the test's own: this process, and every program it starts afterwards, see a loopback
// interface no other process of the machine listens on and an empty /run (where rpcbind keeps its socket and lock).
// The machine's servers (its rpcbind and whatever registered with it) are then out of reach, and the servers a test
// starts, even on well-known ports such as rpcbind's 111, are out of the machine's reach.
#pragma once

#include <string>

namespace kest::test_support {

// Enters the private network once per process; later calls only report how the first went. Needs root, or a system
// that lets users make user namespaces (the test is then root of one of its own, enough for a network without
// rpcbind but not to start rpcbind, which changes to a user of its own), and must come before the process starts a
// thread, since threads that already run stay where they were: false with `why` otherwise.
bool enter_private_network(std::string& why);

}  // namespace kest::test_support
