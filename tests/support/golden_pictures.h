// Comparing a rendered picture with a golden PNG, for the tests of everything the kit paints: the number of pixels
// whose colour differs by more than a little in some channel (font rendering moves edges by a shade), or -1 when the
// golden picture cannot be read or its size differs. Header only: its users already link cairo through the kit.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace kest::test_support {

// How far a colour channel may move before the pixel counts as different.
inline constexpr int GOLDEN_CHANNEL_TOLERANCE = 48;

inline int differing_pixels(cairo_surface_t* surface, const std::string& golden) {
  cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
  int differing = -1;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && cairo_surface_status(expected) == CAIRO_STATUS_SUCCESS &&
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
          if (std::abs(static_cast<int>((a[x] >> shift) & 0xFF) - static_cast<int>((b[x] >> shift) & 0xFF)) >
              GOLDEN_CHANNEL_TOLERANCE) {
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

// The same for a picture written to a PNG file.
inline int differing_pixels(const std::string& picture, const std::string& golden) {
  cairo_surface_t* made = cairo_image_surface_create_from_png(picture.c_str());
  const int differing = differing_pixels(made, golden);
  cairo_surface_destroy(made);
  return differing;
}

}  // namespace kest::test_support
