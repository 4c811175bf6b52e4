/*
 * Holds a picture as palette indices and turns them into a cairo image when one is asked for. The
 * indices are the master copy; the image is a cache that surface() fills. Whatever changes the
 * indices drops the cache first, so a pointer from surface() must not be kept across a change
 * without a reference of its own.
 */
#include "platform/kit/picture.h"

#include <cstring>
#include <utility>

namespace {
const COLORREF kPalette[16] = {RGB(0, 0, 0),       RGB(0, 0, 128),   RGB(0, 128, 0),   RGB(0, 128, 128),
                               RGB(128, 0, 0),     RGB(128, 0, 128), RGB(128, 128, 0), RGB(192, 192, 192),
                               RGB(128, 128, 128), RGB(0, 0, 255),   RGB(0, 255, 0),   RGB(0, 255, 255),
                               RGB(255, 0, 0),     RGB(255, 0, 255), RGB(255, 255, 0), RGB(255, 255, 255)};
}  // namespace

COLORREF palette_colour(int index) {
  return (index >= 0 && index < 16) ? kPalette[index] : kPalette[0];
}

UI_PICTURE::UI_PICTURE(int width, int height, std::vector<uint8_t> pixels) {
  set(width, height, std::move(pixels));
}

// The cached image is not taken over; this picture builds its own when next painted.
UI_PICTURE& UI_PICTURE::operator=(const UI_PICTURE& other) {
  if (this != &other) {
    drop_surface();
    width_ = other.width_;
    height_ = other.height_;
    pixels_ = other.pixels_;
  }
  return *this;
}

UI_PICTURE::~UI_PICTURE() {
  drop_surface();
}

void UI_PICTURE::drop_surface() const {
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = nullptr;
}

void UI_PICTURE::set(int width, int height, std::vector<uint8_t> pixels) {
  drop_surface();
  // A 4 × 3 picture needs 12 bytes: 11 leave it empty, and surplus bytes are cut off below.
  if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
    width_ = height_ = 0;
    pixels_.clear();
    return;
  }
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
  pixels_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
}

void UI_PICTURE::replace_pixels(const uint8_t* pixels) {
  if (!pixels || empty()) return;
  drop_surface();
  std::memcpy(pixels_.data(), pixels, pixels_.size());
}

cairo_surface_t* UI_PICTURE::surface() const {
  if (surface_ || empty()) return surface_;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  cairo_surface_flush(surface_);
  unsigned char* data = cairo_image_surface_get_data(surface_);
  const int stride = cairo_image_surface_get_stride(surface_);
  for (int y = 0; y < height_; ++y) {
    // Rows are found by cairo's stride, in bytes, which may exceed the width.
    auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = 0; x < width_; ++x) {
      const uint8_t index = pixels_[static_cast<size_t>(y) * width_ + x];
      if (index == kTransparentIndex) {
        row[x] = 0;
        continue;
      }
      const COLORREF c = palette_colour(index < 16 ? index : 0);
      // COLORREF has red in its lowest byte, cairo's pixel has blue there: RGB(0, 0, 128) becomes
      // 0xFF000080.
      row[x] = 0xFF000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }
  }
  cairo_surface_mark_dirty(surface_);
  return surface_;
}
