/*
 * Searches a fixed table of three board signatures in order and returns a pointer to a static row,
 * which the caller must not free.
 */
#include "kestsnmp/series.h"

namespace kest::agent {

namespace {

constexpr SeriesRow kSeries[] = {
    {0x4B455354, "KestRAID Series 400", false},
    {0x4B455332, "KestRAID Series 200", true},  // no battery on this board
    {0x4B455331, "KestRAID Series 100", false},
};

}  // namespace

const SeriesRow* find_series(uint32_t signature, bool for_refresh) {
  for (const SeriesRow& r : kSeries)
    if (r.signature == signature) return &r;
  // Index 2 depends on the table's order, so a row inserted before it would change the text for
  // signature 0.
  if (for_refresh && signature == 0) return &kSeries[2];
  return nullptr;
}

}  // namespace kest::agent
