// kestserv: the monitor service. No command line; run it in the foreground (systemd Type=simple) and control it
// with signals (see service.h).
#include "kestserv/service.h"
#include "platform/win32/service_host.h"

namespace {

// A stop sent while the service starts must wait for its handler instead of killing it, also one that arrives
// while the libraries are still being set up. The program's preinit array runs right after the loader has mapped
// and relocated them, before any library's initialiser and before main: that is where the signals are blocked.
void block_control_signals_first(int, char**, char**) {
  kest::win32::block_service_signals();
}
__attribute__((section(".preinit_array"),
               used)) void (*const kBlockControlSignalsFirst)(int, char**, char**) = block_control_signals_first;

}  // namespace

int main() {
  kest::serv::Service service;
  return kest::serv::service_entry(service);
}
