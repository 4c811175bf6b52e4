// Pictures as XPM text: the C-array form with one "width height colours chars-per-pixel" line, the colour lines and
// the pixel rows. Each colour's "c" value must be "None" (transparent) or "#RRGGBB" naming one of the sixteen palette
// colours exactly, so that what is drawn is what was authored.
#pragma once

#include <optional>
#include <string>

#include "raidgui/screenfile/stored_image.h"

namespace screenc {

std::optional<STORED_IMAGE> parse_xpm(const std::string& text, std::string& error);

}  // namespace screenc
