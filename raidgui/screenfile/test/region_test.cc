/*
 * Checks how resolve_region turns a stored region into pixels on a fixed 1024 by 768 display with
 * 8 by 20 cells. Each call rewrites the region in place, guided by the flags and conversion state
 * passed beside it, so the tests compare both region and state afterwards.
 */
#include "raidgui/screenfile/region.h"

#include <gtest/gtest.h>

using namespace screenfile;

namespace {

DisplayMetrics graphics() {
  DisplayMetrics d;
  d.width = 1024;
  d.height = 768;
  d.cell_width = 8;
  d.cell_height = 20;
  return d;
}

TEST(Region, ConversionTable) {
  struct Case {
    const char* what;
    Region stored;
    uint16_t flags;
    bool no_spacing;
    bool text_mode;
    DESIGN_RATIOS ratios;
    Region pixels;
    uint16_t flags_after;
  };
  const DESIGN_RATIOS tenth{1, 10, 1, 10};
  // Right and bottom are inclusive: cells 2 to 11 give 2*8 = 16 and (11+1)*8-1 = 95. Spacing takes
  // 2 pixels off top and bottom, so row 1 is 22 to 37 instead of 20 to 39. Negative cells count
  // from the far edge: 1024-10*8 = 944.
  const Case cases[] = {
      {"cells with spacing", {2, 1, 11, 1}, 0, false, false, tenth, {16, 22, 95, 37}, 0},
      {"cells without spacing",
       {2, 1, 11, 1},
       kRegionWithoutSpacing,
       true,
       false,
       tenth,
       {16, 20, 95, 39},
       kRegionWithoutSpacing},
      {"mini-cells round up, no spacing",
       {2, 1, 11, 1},
       kRegionInMiniCells,
       false,
       false,
       tenth,
       {2, 2, 9, 3},
       kRegionInMiniCells},
      {"mini-cells with the screen's ratios",
       {10, 0, 19, 9},
       kRegionInMiniCells,
       false,
       false,
       {1, 5, 1, 4},
       {16, 0, 31, 49},
       kRegionInMiniCells},
      {"from the right edge", {-10, 0, -1, 0}, 0, true, false, tenth, {944, 0, 1023, 19}, 0},
      {"from the bottom edge", {0, -2, 3, -1}, 0, true, false, tenth, {0, 728, 31, 767}, 0},
      {"text display, mini-cells", {20, 10, 39, 19}, kRegionInMiniCells, true, true, tenth, {2, 1, 3, 1}, 0},
      {"text display, cells untouched", {2, 1, 11, 1}, 0, false, true, tenth, {2, 1, 11, 1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayMetrics d = graphics();
    d.text_mode = c.text_mode;
    d.ratios = c.ratios;
    Region r = c.stored;
    RegionState state{c.flags, false, false};
    ASSERT_TRUE(resolve_region(r, state, c.no_spacing, d));
    EXPECT_EQ(r, c.pixels);
    EXPECT_EQ(state.flags, c.flags_after);
    EXPECT_EQ(state.converted, !c.text_mode);
  }
}

TEST(Region, ConvertedOneLineRegionsKeepTheirLineHeight) {
  const DisplayMetrics d = graphics();
  Region button{10, 100, 50, 100};
  RegionState pressed{0, true, true};
  // Top equals bottom here, so 20-5 = 15 pixels are added: upwards to 85 for this state, downwards
  // to 115 for the other.
  ASSERT_TRUE(resolve_region(button, pressed, true, d));
  EXPECT_EQ(button, (Region{10, 100 - 20 + 5, 50, 100}));
  Region other{10, 100, 50, 100};
  RegionState plain{0, true, false};
  ASSERT_TRUE(resolve_region(other, plain, true, d));
  EXPECT_EQ(other, (Region{10, 100, 50, 100 + 20 - 5}));
}

TEST(Region, ZeroDenominatorOrHugeRatiosDoNotBreakTheArithmetic) {
  DisplayMetrics d = graphics();
  d.ratios = {1, 0, 1, 10};
  Region r{1, 1, 2, 2};
  RegionState state{kRegionInMiniCells, false, false};
  EXPECT_FALSE(resolve_region(r, state, false, d));
  EXPECT_EQ(r, (Region{1, 1, 2, 2}));
  // INT32_MIN / -1 does not fit in 32 bits, and the horizontal product must saturate, not wrap.
  d.ratios = {INT32_MAX, 1, INT32_MIN, -1};
  Region big{32767, 32767, 32767, 32767};
  EXPECT_TRUE(resolve_region(big, state, false, d));
  EXPECT_EQ(big.left, INT32_MAX);
}

}  // namespace
