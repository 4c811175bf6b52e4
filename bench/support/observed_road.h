// The console's request layer, for a benchmark, on a remote road that ends at the local driver in this process: the
// layer runs as it does against a server (keep-alive and notify poll included), and the benchmark sees every command
// on its way through `observe` before it is sent. Header only; benchmarks include it from the source tree.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "raidgui/adapter/command_leg.h"
#include "raidgui/adapter/ntrc.h"
#include "raidgui/adapter/request_layer.h"

namespace kest::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every command of the layer reaches `local` through this leg; `observe` (when set) sees it first.
class OBSERVED_LEG : public console::COMMAND_LEG {
 public:
  using OBSERVER = std::function<void(const KestRCall& call, uint32_t length, size_t buffer_size)>;
  OBSERVED_LEG(console::DriverLayer& local, OBSERVER observe) : local_(local), observe_(std::move(observe)) {}
  uint32_t call(const KestRCall& c, uint32_t& length, std::span<uint8_t> buffer) override {
    if (observe_) observe_(c, length, buffer.size());
    return local_.exec_cmd(c, length, buffer);
  }

 private:
  console::DriverLayer& local_;
  OBSERVER observe_;
};

// A connection that is not the local machine's, whose TCP road is `leg` and which has no RPC road.
class REMOTE_ROADS : public console::SERVER_ROADS {
 public:
  explicit REMOTE_ROADS(console::COMMAND_LEG& leg) : leg_(leg) {}
  bool is_local_mode() const override { return false; }
  console::COMMAND_LEG* tcp() override { return &leg_; }
  console::COMMAND_LEG* rpc() override { return nullptr; }

 private:
  console::COMMAND_LEG& leg_;
};

// A console shell that shows nothing.
struct QUIET_SHELL : console::CONSOLE_SHELL {};

}  // namespace kest::bench
