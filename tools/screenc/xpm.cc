/*
 * Turns the text of an XPM picture into a STORED_IMAGE with one palette number per pixel. The text
 * is first reduced to its quoted strings, which are then read by position: the first gives the
 * sizes, the next ones define colours and the rest are pixel rows. A table from colour key to
 * palette number joins the last two, so the colour lines must be read before the rows. A failure
 * returns nullopt with a message in error, and no partial image.
 */
#include "tools/screenc/xpm.h"

#include <cctype>
#include <map>
#include <sstream>
#include <vector>

namespace screenc {

namespace {

// The quoted strings of the text, in order, outside comments.
std::optional<std::vector<std::string>> quoted_strings(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) return std::nullopt;
      i = end + 1;
    } else if (text[i] == '"') {
      std::string s;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // The backslash is dropped and the next character kept as it stands, so \" does not end
        // the string and \n yields the letter n.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        s.push_back(text[i]);
      }
      if (i >= text.size()) return std::nullopt;
      out.push_back(std::move(s));
    }
  }
  return out;
}

std::optional<uint8_t> palette_index(const std::string& colour) {
  std::string lower;
  for (char c : colour) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "none") return screenfile::kTransparentPixel;
  if (lower.size() != 7 || lower[0] != '#') return std::nullopt;
  // std::stoi throws when it finds no digit and stops quietly at a bad second one, so all six are
  // checked first.
  for (size_t i = 1; i < 7; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(lower[i]))) return std::nullopt;
  const screenfile::Rgb rgb{static_cast<uint8_t>(std::stoi(lower.substr(1, 2), nullptr, 16)),
                            static_cast<uint8_t>(std::stoi(lower.substr(3, 2), nullptr, 16)),
                            static_cast<uint8_t>(std::stoi(lower.substr(5, 2), nullptr, 16))};
  for (size_t i = 0; i < screenfile::kPalette.size(); ++i)
    if (screenfile::kPalette[i] == rgb) return static_cast<uint8_t>(i);
  return std::nullopt;
}

}  // namespace

std::optional<STORED_IMAGE> parse_xpm(const std::string& text, std::string& error) {
  const auto strings = quoted_strings(text);
  if (!strings || strings->empty()) {
    error = "no XPM strings";
    return std::nullopt;
  }
  std::istringstream values((*strings)[0]);
  long width = 0, height = 0, colours = 0, chars = 0;
  if (!(values >> width >> height >> colours >> chars) || width <= 0 || height <= 0 || width > 32767 ||
      height > 32767 || colours <= 0 || chars <= 0 || chars > 4) {
    error = "bad XPM values line '" + (*strings)[0] + "'";
    return std::nullopt;
  }
  if (strings->size() != static_cast<size_t>(1 + colours + height)) {
    error = "expected " + std::to_string(colours) + " colour lines and " + std::to_string(height) + " rows";
    return std::nullopt;
  }
  std::map<std::string, uint8_t> table;
  for (long c = 0; c < colours; ++c) {
    const std::string& line = (*strings)[static_cast<size_t>(1 + c)];
    if (line.size() < static_cast<size_t>(chars)) {
      error = "short colour line '" + line + "'";
      return std::nullopt;
    }
    // The key is cut off by length, not by whitespace, because a space is a valid key character.
    std::istringstream keys(line.substr(static_cast<size_t>(chars)));
    std::string key, value;
    std::optional<uint8_t> index;
    // Reads key and value in pairs; if "c" occurs twice the later one decides, even when it is not
    // a valid colour.
    while (keys >> key >> value)
      if (key == "c") index = palette_index(value);
    if (!index) {
      error = "colour line '" + line + "' needs a \"c\" value of None or one of the sixteen palette colours";
      return std::nullopt;
    }
    table[line.substr(0, static_cast<size_t>(chars))] = *index;
  }
  STORED_IMAGE image{static_cast<int>(width), static_cast<int>(height), {}};
  image.pixels.reserve(static_cast<size_t>(width * height));
  for (long y = 0; y < height; ++y) {
    const std::string& row = (*strings)[static_cast<size_t>(1 + colours + y)];
    // With width 3 and two characters per pixel a row has 6 characters, and pixel 1 starts at
    // character 2.
    if (row.size() != static_cast<size_t>(width * chars)) {
      error = "row " + std::to_string(y) + " is not " + std::to_string(width) + " pixels wide";
      return std::nullopt;
    }
    for (long x = 0; x < width; ++x) {
      const auto it = table.find(row.substr(static_cast<size_t>(x * chars), static_cast<size_t>(chars)));
      if (it == table.end()) {
        error = "row " + std::to_string(y) + " uses a colour that is not defined";
        return std::nullopt;
      }
      image.pixels.push_back(it->second);
    }
  }
  return image;
}

}  // namespace screenc
