// A benchmark's verdict on one goal, printed as one line that scripts/bench gathers into its closing table:
//
//   goal | <figure> | <measured> | <the goal> | met        (or MISSED)
//
// A benchmark prints one such line per goal (and may print anything else besides); it exits with status 1 when any
// goal is missed. Header only.
#pragma once

#include <cstdio>
#include <string>

namespace kest::bench {

enum class LIMIT { at_most, at_least };

// Prints the goal's line; true when the goal is met.
inline bool report_goal(const std::string& figure, double measured, LIMIT limit, double bound, const char* unit = "") {
  const bool met = limit == LIMIT::at_most ? measured <= bound : measured >= bound;
  std::printf("goal | %s | %.2f%s | %s %g%s | %s\n", figure.c_str(), measured, unit,
              limit == LIMIT::at_most ? "at most" : "at least", bound, unit, met ? "met" : "MISSED");
  std::fflush(stdout);
  return met;
}

}  // namespace kest::bench
