/*
 * Turns stored cell or mini-cell coordinates into display coordinates, working on 64-bit copies
 * and writing the region back, clamped, at the end. The flags and the converted mark in the state
 * choose the path: a first call scales, while a call on a converted region only adjusts negative
 * ends and one-line heights.
 */
#include "raidgui/screenfile/region.h"

#include <algorithm>
#include <climits>

namespace screenfile {

namespace {

// Stored values are 16-bit but the ratios are 32-bit; working in 64 bits keeps a strange ratio from overflowing.
int clamp_int(long long v) {
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

}  // namespace

bool resolve_region(Region& region, RegionState& state, bool no_spacing, const DisplayMetrics& d) {
  const long long xn = d.ratios.x_numerator, xd = d.ratios.x_denominator;
  const long long yn = d.ratios.y_numerator, yd = d.ratios.y_denominator;
  if (xd == 0 || yd == 0) return false;
  const long long cw = d.cell_width, ch = d.cell_height;
  long long left = region.left, top = region.top, right = region.right, bottom = region.bottom;

  if (state.converted || (d.text_mode && !(state.flags & kRegionInMiniCells))) {
    if (right < left && right < 0) right += d.width;
    if (bottom < top && bottom < 0) bottom += d.height;
    // With ch 16 and both spacings 2, one line becomes 12 rows: bottom is top + 11, or top is
    // bottom - 11 for a button.
    if (state.converted && top == bottom) {
      if (state.is_button)
        top = bottom - ch + d.pre_space + d.post_space + 1;
      else
        bottom = top + ch - d.pre_space - d.post_space - 1;
    }
  } else {
    if (state.flags & kRegionInMiniCells) {
      if (d.text_mode) {
        // Twenty mini-cells at 1/10 make 2 cells, so width is 1 because right is inclusive.
        const long long width = std::max(0LL, (right - left + 1) * xn / xd - 1);
        const long long height = std::max(0LL, (bottom - top + 1) * yn / yd - 1);
        left = left * xn / xd;
        top = top * yn / yd;
        right = left + width;
        bottom = top + height;
        // Clearing the flag keeps the next call from scaling again, and lets the spacing below
        // apply in this one.
        state.flags = static_cast<uint16_t>(state.flags & ~kRegionInMiniCells);
      } else {
        const long long width = ((right - left + 1) * cw * xn + xd - 1) / xd;
        const long long height = ((bottom - top + 1) * ch * yn + yd - 1) / yd;
        left = (left * cw * xn + xd - 1) / xd;
        top = (top * ch * yn + yd - 1) / yd;
        right = left + width - 1;
        bottom = top + height - 1;
      }
    } else {
      left = left * cw;
      top = top * ch;
      // The right edge is inclusive: cell 4 with cw 8 ends at pixel 39.
      right = right * cw + cw - 1;
      bottom = bottom * ch + ch - 1;
    }
    if (!no_spacing && !(state.flags & kRegionInMiniCells)) {
      top += d.pre_space;
      bottom -= d.post_space;
    }
    if (!d.text_mode) {
      if (left < 0) left += d.width;
      if (right < 0) right += d.width;
      if (top < 0) top += d.height;
      if (bottom < 0) bottom += d.height;
      state.converted = true;
    }
  }
  region = Region{clamp_int(left), clamp_int(top), clamp_int(right), clamp_int(bottom)};
  return true;
}

}  // namespace screenfile
