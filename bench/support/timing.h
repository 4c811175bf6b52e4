// Timing for the benchmarks: the median of a set of times; for the drawing benchmarks the median over kRounds rounds
// of the time of one call, each round kIterations calls; and `alternate`, which times two or more sides of a
// comparison in turns, batch by batch, at least kSideSeconds each, and answers each side's median batch. The median,
// and sides that take turns, since a shared machine's speed swings: a slow stretch then slows batches of every side
// alike and moves no median. Header only.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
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

constexpr double kSideSeconds = 2.0;    // timed per side of a comparison, at least
constexpr double kBatchSeconds = 0.05;  // one batch of one side, about

inline double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One side of a comparison: one call of what it times, answering the seconds it took (a side that times only part
// of its call answers that part).
using SIDE = std::function<double()>;

// A side that times all of each call of `f` on `clock` (wall_seconds or cpu_seconds).
template <typename F>
SIDE timed(F f, double (*clock)() = wall_seconds) {
  return [f = std::move(f), clock]() mutable {
    const double start = clock();
    f();
    return clock() - start;
  };
}

// Seconds per call of each side: the sides take turns in batches of about kBatchSeconds until each has been timed
// for at least `side_seconds`; each answers the median of its batches' seconds per call.
inline std::vector<double> alternate(const std::vector<SIDE>& sides, double side_seconds = kSideSeconds) {
  std::vector<std::vector<double>> batches(sides.size());
  std::vector<double> spent(sides.size(), 0.0);
  std::vector<long> calls(sides.size(), 1);  // per batch, grown until a batch lasts kBatchSeconds
  for (bool done = false; !done;) {
    done = true;
    for (size_t s = 0; s < sides.size(); ++s) {
      double seconds = 0;
      for (long i = 0; i < calls[s]; ++i) seconds += sides[s]();
      if (seconds < kBatchSeconds / 2 && spent[s] == 0) {
        calls[s] *= 2;  // still finding the batch's size: not counted
        done = false;
        continue;
      }
      batches[s].push_back(seconds / static_cast<double>(calls[s]));
      spent[s] += seconds;
      if (spent[s] < side_seconds) done = false;
    }
  }
  std::vector<double> medians;
  for (auto& b : batches) medians.push_back(median(std::move(b)));
  return medians;
}

}  // namespace kest::bench
