// Compares a window's picture with a golden PNG under raidgui/windows/test/golden (within a tolerance for font
// rendering); with the environment variable `regenerate` set, writes the golden picture first.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kit/kit.h"
#include "tests/support/golden_pictures.h"

namespace kest::console::testing {

inline std::string golden_path(const char* name) {
  const char* source = std::getenv("KEST_SOURCE_DIR");
  const std::string here = __FILE__;
  const std::string folder = source ? std::string(source) + "/raidgui/windows/test" : here.substr(0, here.rfind('/'));
  return folder + "/golden/" + name;
}

// The window against golden/NAME; KEST_REGENERATE_WINDOW_GOLDEN=1 writes it first.
inline void expect_golden(UIW_WINDOW* window, const char* name) {
  const std::string golden = golden_path(name);
  if (std::getenv("KEST_REGENERATE_WINDOW_GOLDEN")) {
    ASSERT_TRUE(UI_SCREEN_DISPLAY::write_png(window, golden)) << golden;
  }
  const int differing = kest::test_support::differing_pixels(window->surface(), golden);
  const int area = window->screen_region().Width() * window->screen_region().Height();
  EXPECT_GE(differing, 0) << "no golden picture of this size: " << golden;
  EXPECT_LE(differing, area / 200) << differing << " pixels differ from " << golden;
}

}  // namespace kest::console::testing
