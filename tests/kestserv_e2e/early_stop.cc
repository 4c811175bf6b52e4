// Preloaded into kestserv by its end-to-end test: a library initialiser, which runs before the program's main,
// sends the process a stop, as a service manager may do in the first moments of a start.
#include <signal.h>

namespace {

__attribute__((constructor)) void stop_before_main() {
  ::raise(SIGTERM);
}

}  // namespace
