// kestserv: the monitor service. No command line; run it in the foreground (systemd Type=simple) and control it
// with signals (see service.h).
#include "kestserv/service.h"
#include "platform/win32/service_host.h"

int main() {
  // Before anything else: a stop sent while the service starts waits for its handler instead of killing it.
  kest::win32::block_service_signals();
  kest::serv::Service service;
  return kest::serv::service_entry(service);
}
