// Stored pictures. A STORED_IMAGE object in "~UI_BITMAP" (button pictures) or "~UI_ICON" (icons) is an i16 width,
// an i16 height and width × height colour-index bytes, row after row from the top. Indices 0-15 pick the sixteen
// colours of the palette, 0xFF is transparent (mask set, colour black), any other value draws black.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "raidgui/screenfile/data_file.h"

struct STORED_IMAGE {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width × height colour indices
  bool operator==(const STORED_IMAGE&) const = default;
};

namespace screenfile {

inline constexpr uint8_t kTransparentPixel = 0xFF;

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

extern const std::array<Rgb, 16> kPalette;

struct PixelColour {
  Rgb colour;
  bool transparent = false;
};
PixelColour pixel_colour(uint8_t index);

// Reads a STORED_IMAGE from an open object at its position. 0, or the object's error, or 22 when the width or height
// is not positive or the object does not hold exactly width × height pixel bytes after them.
int read_stored_image(UI_DATA_OBJECT& object, STORED_IMAGE& image);

// Makes `directory` current (it stays current afterwards) and reads the picture `name` from it. 0, 2 when the
// directory or the picture is missing, else as above. `image` is left empty on failure.
int read_stored_image(UI_DATA_FILE& file, const char* directory, const std::string& name, int object_id,
                      STORED_IMAGE& image);

}  // namespace screenfile
