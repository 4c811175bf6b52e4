// Compares a window's picture with a golden PNG under raidgui/windows/test/golden (within a tolerance for font
// rendering); with the environment variable `regenerate` set, writes the golden picture first.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/kit/kit.h"

namespace kest::console::testing {

inline std::string golden_path(const char* name) {
  const char* source = std::getenv("KEST_SOURCE_DIR");
  const std::string here = __FILE__;
  const std::string folder = source ? std::string(source) + "/raidgui/windows/test" : here.substr(0, here.rfind('/'));
  return folder + "/golden/" + name;
}

// Pixels that differ by more than a little in some channel; -1 when the sizes differ or the file cannot be read.
inline int differing_pixels(cairo_surface_t* surface, const std::string& golden) {
  cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
  int differing = -1;
  if (cairo_surface_status(expected) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(expected) == cairo_image_surface_get_width(surface) &&
      cairo_image_surface_get_height(expected) == cairo_image_surface_get_height(surface)) {
    cairo_surface_flush(surface);
    differing = 0;
    for (int y = 0; y < cairo_image_surface_get_height(expected); ++y) {
      const auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected) +
                                                        y * cairo_image_surface_get_stride(expected));
      const auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                        y * cairo_image_surface_get_stride(surface));
      for (int x = 0; x < cairo_image_surface_get_width(expected); ++x) {
        for (int shift : {0, 8, 16}) {
          if (std::abs(static_cast<int>((a[x] >> shift) & 0xFF) - static_cast<int>((b[x] >> shift) & 0xFF)) > 48) {
            ++differing;
            break;
          }
        }
      }
    }
  }
  cairo_surface_destroy(expected);
  return differing;
}

// The window against golden/NAME; KEST_REGENERATE_WINDOW_GOLDEN=1 writes it first.
inline void expect_golden(UIW_WINDOW* window, const char* name) {
  const std::string golden = golden_path(name);
  if (std::getenv("KEST_REGENERATE_WINDOW_GOLDEN")) {
    ASSERT_TRUE(UI_SCREEN_DISPLAY::write_png(window, golden)) << golden;
  }
  const int differing = differing_pixels(window->surface(), golden);
  const int area = window->screen_region().Width() * window->screen_region().Height();
  EXPECT_GE(differing, 0) << "no golden picture of this size: " << golden;
  EXPECT_LE(differing, area / 200) << differing << " pixels differ from " << golden;
}

}  // namespace kest::console::testing
