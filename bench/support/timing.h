// Timing for the benchmarks: the median of a set of times, and for the drawing benchmarks the median over kRounds
// rounds of the time of one call, each round kIterations calls; the median, since a round can be slowed by other work
// on the machine. Header only.
#pragma once

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace kest::bench {

constexpr int kRounds = 7;
constexpr int kIterations = 40;

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Microseconds of one call of `f`.
template <typename F>
double time_per_iteration(F&& f) {
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kIterations; ++i) f();
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    rounds.push_back(spent.count() / kIterations);
  }
  return median(std::move(rounds));
}

}  // namespace kest::bench
