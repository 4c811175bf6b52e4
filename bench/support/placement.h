// Where a benchmark's clients and servers run: all on one processor, the first this program may use, so that every
// exchange is a hand-over on that processor and a figure is the two sides' own work. Left to the scheduler, a figure
// also holds how long an idle processor takes to wake, which on a virtual machine swung the ratios of unchanged code
// by up to half between runs (and hangs on where each server happened to land). Call before starting any server:
// processes and threads started afterwards inherit the processor. Header only.
#pragma once

#include <sched.h>

namespace kest::bench {

// The processor this thread, and everything it starts from now on, runs on; -1 when it could not be pinned (and then
// runs where the scheduler puts it).
inline int share_one_processor() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0 ? cpu : -1;
  }
  return -1;
}

// share_one_processor() for as long as it lives: then this thread runs where it ran before (processes started
// meanwhile stay on the one processor). For measures whose processes take turns and never run at once: on a virtual
// machine a process's speed hangs on the processor it lands on, by up to the same half, so the sides' figures are
// compared on one.
class ONE_PROCESSOR {
 public:
  ONE_PROCESSOR() {
    CPU_ZERO(&before_);
    kept_ = sched_getaffinity(0, sizeof before_, &before_) == 0;
    cpu_ = share_one_processor();
  }
  ~ONE_PROCESSOR() {
    if (kept_) sched_setaffinity(0, sizeof before_, &before_);
  }
  ONE_PROCESSOR(const ONE_PROCESSOR&) = delete;
  ONE_PROCESSOR& operator=(const ONE_PROCESSOR&) = delete;
  int cpu() const { return cpu_; }

 private:
  cpu_set_t before_;
  bool kept_ = false;
  int cpu_ = -1;
};

}  // namespace kest::bench
