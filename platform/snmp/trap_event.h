// The trap event an extension agent hands its host: an auto-reset event over a non-blocking eventfd, so that the
// host can watch it in its own poll loop. set() signals it from any thread; consume() (or a successful wait) reads
// and resets it. The agent owns the event; the host only reads fd() and consumes, and never closes it.
#pragma once

#include "platform/win32/handle.h"

namespace kest::snmp {

class TrapEvent final : public Waitable {
 public:
  // A new unsignalled event, or nullptr when no eventfd can be made.
  static TrapEvent* create();
  ~TrapEvent() override;
  TrapEvent(const TrapEvent&) = delete;
  TrapEvent& operator=(const TrapEvent&) = delete;

  void set();
  // True when the event was signalled since the last consume; resets it.
  bool consume();
  // WAIT_OBJECT_0 (and reset) once signalled, WAIT_TIMEOUT after milliseconds (INFINITE waits for ever).
  DWORD wait(DWORD milliseconds) override;
  int fd() const { return fd_; }

 private:
  explicit TrapEvent(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace kest::snmp
