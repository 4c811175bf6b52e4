// kestserv: the monitor service. No command line; run it in the foreground (systemd Type=simple) and control it
// with signals (see service.h).
#include "kestserv/service.h"

int main() {
  kest::serv::Service service;
  return kest::serv::service_entry(service);
}
