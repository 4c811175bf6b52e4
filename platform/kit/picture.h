// Pictures of the screen data file: width × height colour indices, row after row from the top. Indices 0-15 are the
// kit palette, 0xFF is transparent, any other value is black. The picture makes its cairo image (colour plus mask
// as alpha) on first use and again after its pixels change.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "platform/kit/native_types.h"

inline constexpr uint8_t kTransparentIndex = 0xFF;

// The 16-colour palette of the screen data file as Win32 colours.
COLORREF palette_colour(int index);

class UI_PICTURE {
 public:
  UI_PICTURE() = default;
  UI_PICTURE(int width, int height, std::vector<uint8_t> pixels);
  UI_PICTURE(const UI_PICTURE& other) : width_(other.width_), height_(other.height_), pixels_(other.pixels_) {}
  UI_PICTURE& operator=(const UI_PICTURE& other);
  ~UI_PICTURE();

  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return width_ <= 0 || height_ <= 0; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }

  // Replaces the colour indices keeping the present size (REQ_SET_IMAGE): width × height bytes are copied.
  void replace_pixels(const uint8_t* pixels);
  // Sets a new size and pixels; pixels must hold width × height bytes (fewer leaves the picture empty).
  void set(int width, int height, std::vector<uint8_t> pixels);

  // The image to paint (premultiplied ARGB); owned by the picture.
  cairo_surface_t* surface() const;

 private:
  void drop_surface() const;
  int width_ = 0;
  int height_ = 0;
  std::vector<uint8_t> pixels_;
  mutable cairo_surface_t* surface_ = nullptr;
};
