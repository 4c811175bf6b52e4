// An X server of a test's own: Xvfb on the first free display (it names the display on a pipe once it accepts
// connections), one 1024x768 screen of 24 bits, no TCP. stop() (or the destructor) ends it and waits for it.
#pragma once

#include <sys/types.h>

#include <string>

namespace kest::test_support {

class XVFB {
 public:
  XVFB() = default;
  XVFB(const XVFB&) = delete;
  XVFB& operator=(const XVFB&) = delete;
  ~XVFB() { stop(); }
  // False when Xvfb could not be started or named no display within 30 s.
  bool start();
  void stop();
  // ":N" once started, else empty.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace kest::test_support
