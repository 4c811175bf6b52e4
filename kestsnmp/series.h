// The series table of 8-LD adapters: the board signature of BoardInfo names the adapter family shown as the product
// name, and marks the one board model that reports no battery status.
#pragma once

#include <cstdint>

namespace kest::agent {

struct SeriesRow {
  uint32_t signature;
  const char* text;  // at most 31 characters
  bool no_battery_report;
};

// The row of `signature`, or nullptr. The column refresh (for_refresh) also gives signature 0 the third family's
// text; the full reload does not.
const SeriesRow* find_series(uint32_t signature, bool for_refresh);

}  // namespace kest::agent
