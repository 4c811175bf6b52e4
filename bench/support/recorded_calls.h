// The console's calls of the local server (DriverLayer::exec_cmd), recorded on their way in without a hook in the
// console: the benchmark's link wraps the member function (kest_bench_record_calls in cmake/kest.cmake) and this
// header, included by exactly one source of the benchmark, defines the wrapper. A call is recorded while
// `recording` is set: its command, the length and the whole buffer as handed in. The time of the process's first call
// is kept either way. Header only.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

#include "platform/driver/driver.h"
#include "raidgui/adapter/ntrc.h"

namespace kest::bench {

struct RECORDED_CALL {
  KestRCall call;
  uint32_t length;
  std::vector<uint8_t> buffer;
};

inline bool recording = false;
// When this process made its first call (recorded or not); the clock's epoch until then.
inline std::chrono::steady_clock::time_point first_call{};
inline std::vector<RECORDED_CALL> recorded_calls;

// The recorded calls sent again through `layer`, each with the bytes it was handed in: copied into `buffer` first,
// since a call answers into its buffer and a recorded buffer must stay as it was for the next replay.
inline void replay(console::DriverLayer& layer, const std::vector<RECORDED_CALL>& calls, std::vector<uint8_t>& buffer) {
  for (const RECORDED_CALL& c : calls) {
    buffer.assign(c.buffer.begin(), c.buffer.end());
    uint32_t length = c.length;
    layer.exec_cmd(c.call, length, buffer);
  }
}

// The adapter packets the simulator logged since its log was last cleared (driver::control("log-clear")), each
// without its status: what was sent. Null when the simulator keeps no log.
inline nlohmann::json packets_sent() {
  const std::string answer = driver::control("log");
  if (answer.rfind("ok ", 0) != 0) return nullptr;
  nlohmann::json log = nlohmann::json::parse(answer.substr(3));
  for (nlohmann::json& packet : log) packet.erase("status");
  return log;
}

}  // namespace kest::bench

// __real_ is the member function itself, with the object as its first argument.
#define KEST_EXEC_CMD _ZN4kest7console11DriverLayer8exec_cmdERKNS_9KestRCallERjSt4spanIhLm18446744073709551615EE
#define KEST_WRAPPED(prefix, name) prefix##name
#define KEST_WRAP(prefix, name) KEST_WRAPPED(prefix, name)
extern "C" uint32_t KEST_WRAP(__real_, KEST_EXEC_CMD)(kest::console::DriverLayer* self, const kest::KestRCall& call,
                                                      uint32_t& length, std::span<uint8_t> buffer);
extern "C" uint32_t KEST_WRAP(__wrap_, KEST_EXEC_CMD)(kest::console::DriverLayer* self, const kest::KestRCall& call,
                                                      uint32_t& length, std::span<uint8_t> buffer) {
  if (kest::bench::first_call == std::chrono::steady_clock::time_point{})
    kest::bench::first_call = std::chrono::steady_clock::now();
  if (kest::bench::recording)
    kest::bench::recorded_calls.push_back({call, length, std::vector<uint8_t>(buffer.begin(), buffer.end())});
  return KEST_WRAP(__real_, KEST_EXEC_CMD)(self, call, length, buffer);
}
