/*
 * Reads a picture into a STORED_IMAGE and maps its indices to colours. The overload taking a file
 * enters the directory, opens the object and hands over to the one that checks the size and reads
 * the pixels. The image is cleared first and filled last, so a failure leaves it empty.
 */
#include "raidgui/screenfile/stored_image.h"

namespace screenfile {

// The position in the table is the stored index, so the order must stay.
const std::array<Rgb, 16> kPalette = {{{0, 0, 0},
                                       {0, 0, 128},
                                       {0, 128, 0},
                                       {0, 128, 128},
                                       {128, 0, 0},
                                       {128, 0, 128},
                                       {128, 128, 0},
                                       {192, 192, 192},
                                       {128, 128, 128},
                                       {0, 0, 255},
                                       {0, 255, 0},
                                       {0, 255, 255},
                                       {255, 0, 0},
                                       {255, 0, 255},
                                       {255, 255, 0},
                                       {255, 255, 255}}};

PixelColour pixel_colour(uint8_t index) {
  if (index == kTransparentPixel) return {Rgb{}, true};
  if (index < kPalette.size()) return {kPalette[index], false};
  return {Rgb{}, false};
}

int read_stored_image(UI_DATA_OBJECT& object, STORED_IMAGE& image) {
  image = STORED_IMAGE{};
  // An object that failed to open arrives here with its error set, which is passed on.
  if (object.error != 0) return object.error;
  uint16_t width = 0, height = 0;
  if (object.ReadU16(width) != 2 || object.ReadU16(height) != 2) return object.error != 0 ? object.error : kErrInvalid;
  const int w = static_cast<int16_t>(width);
  const int h = static_cast<int16_t>(height);
  // Two negative sizes give a positive product, -2 × -3 = 6, so each size is also tested by
  // itself.
  const long long pixels = static_cast<long long>(w) * h;
  // The size must match the bytes: fewer would leave pixels undefined, more means the header is not what was meant.
  if (w <= 0 || h <= 0 || static_cast<long long>(object.size()) - object.position() != pixels) return kErrInvalid;
  std::vector<uint8_t> bytes(static_cast<size_t>(pixels));
  // Rows follow each other without padding, so h items of w bytes fill the vector exactly.
  const int got = object.ReadArray(bytes.data(), w, h);
  if (got != pixels) return object.error != 0 ? object.error : kErrInvalid;
  image.width = w;
  image.height = h;
  image.pixels = std::move(bytes);
  return 0;
}

int read_stored_image(UI_DATA_FILE& file, const char* directory, const std::string& name, int object_id,
                      STORED_IMAGE& image) {
  image = STORED_IMAGE{};
  if (file.error != 0) return file.error;
  // Looking the name up in whatever directory happened to be current would find some other object.
  if (file.SetDirectory(directory) != 0) return kErrNotFound;
  UI_DATA_OBJECT object(&file, name.c_str(), object_id, kModeRead);
  return read_stored_image(object, image);
}

}  // namespace screenfile
