// Encodes decoded screen records (raidgui/screenfile/records.h) back into the bytes of a screen object, and pictures
// into STORED_IMAGE bytes. Everything the reader would refuse is refused here first, with a message naming the
// record: a text over its limit or over 32,767 characters, a number outside 16 bits, a zero design-ratio
// denominator, a record that does not belong to its class id, a system button whose menu disagrees with its flags,
// nesting deeper than the reader follows. Absent texts are written as absent (0x0000), empty ones as 0x8000; a
// string id or a limited text that is empty is written as absent. Load-failure marks and pictures are not written.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "raidgui/screenfile/records.h"

namespace screenc {

std::optional<std::vector<uint8_t>> encode_screen(const DESIGN_RATIOS& ratios, const WINDOW_RECORD& window,
                                                  std::string& error);

std::optional<std::vector<uint8_t>> encode_image(const STORED_IMAGE& image, std::string& error);

}  // namespace screenc
