#include "platform/snmp/trap_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace kest::snmp {

TrapEvent* TrapEvent::create() {
  int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return nullptr;
  return new TrapEvent(fd);
}

TrapEvent::~TrapEvent() {
  close(fd_);
}

void TrapEvent::set() {
  uint64_t one = 1;
  // A full counter (never reached in practice) still leaves the event signalled.
  while (write(fd_, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

bool TrapEvent::consume() {
  uint64_t count = 0;
  for (;;) {
    if (read(fd_, &count, sizeof(count)) == sizeof(count)) return count != 0;
    if (errno != EINTR) return false;
  }
}

DWORD TrapEvent::wait(DWORD milliseconds) {
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int timeout =
        milliseconds == INFINITE ? -1 : static_cast<int>(milliseconds > 0x7FFFFFFF ? 0x7FFFFFFF : milliseconds);
    int r = poll(&p, 1, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (r == 0) return WAIT_TIMEOUT;
    // Another waiter may have taken the signal between poll and read; then wait on.
    if (consume()) return WAIT_OBJECT_0;
    if (milliseconds != INFINITE) return WAIT_TIMEOUT;
  }
}

}  // namespace kest::snmp
