// Turning a stored region into pixels. A stored region is in character cells, or in mini-cells when the object's
// flag 0x40 is set (a mini-cell is a cell scaled by the design ratios, 1/10 by default, rounded up to whole pixels);
// negative coordinates count from the right or bottom screen edge. Cell regions get the display's spacing before and
// after a line unless the caller asks for none (an object without a parent, or with flag 0x200).
#pragma once

#include <cstdint>

#include "raidgui/screenfile/records.h"

namespace screenfile {

inline constexpr uint16_t kRegionInMiniCells = 0x0040;
inline constexpr uint16_t kRegionWithoutSpacing = 0x0200;

// What the display says about itself. While a screen is being built its stored ratios replace the default ones.
struct DisplayMetrics {
  bool text_mode = false;
  int width = 0;  // screen, pixels
  int height = 0;
  int cell_width = 0;  // pixels of one character cell
  int cell_height = 0;
  int pre_space = 2;  // spacing before and after a line
  int post_space = 2;
  DESIGN_RATIOS ratios;
};

// The parts of an object's state that the conversion reads and changes.
struct RegionState {
  uint16_t flags = 0;      // the object's flags; a text display clears 0x40 once it has converted
  bool converted = false;  // set on a graphics display; a converted region is only adjusted afterwards
  bool is_button = false;  // a converted one-line button keeps its bottom, any other object its top
};

// Converts `region` in place. False, and nothing changed, when a ratio denominator is 0.
bool resolve_region(Region& region, RegionState& state, bool no_spacing, const DisplayMetrics& display);

}  // namespace screenfile
