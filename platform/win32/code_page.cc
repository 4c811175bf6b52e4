#include "platform/win32/code_page.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace kest::win32 {
namespace {

constexpr char32_t kUndefined = 0;

// Code points of 0x80-0x9F; the rest of the upper half is Latin-1, byte value and code point alike.
constexpr char32_t kHigh[32] = {
    0x20AC,     kUndefined, 0x201A, 0x0192, 0x201E, 0x2026,     0x2020, 0x2021,      // 0x80-0x87
    0x02C6,     0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,  // 0x88-0x8F
    kUndefined, 0x2018,     0x2019, 0x201C, 0x201D, 0x2022,     0x2013, 0x2014,      // 0x90-0x97
    0x02DC,     0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178};     // 0x98-0x9F

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The character of the UTF-8 sequence at text[at], moving `at` past it; nothing when the bytes there are no
// well-formed sequence (the shortest form of a scalar value).
std::optional<char32_t> next_utf8(std::string_view text, size_t& at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  int more;
  char32_t code, least;
  if ((lead & 0xE0) == 0xC0) {
    more = 1, code = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, code = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3, code = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte, or no lead byte at all
  }
  if (text.size() - at <= static_cast<size_t>(more)) return std::nullopt;
  for (int i = 1; i <= more; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  at += more + 1;
  return code;
}

}  // namespace

char32_t ansi_to_unicode(char c) {
  const auto byte = static_cast<unsigned char>(c);
  const char32_t code = byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : byte;
  return code == kUndefined && byte != 0 ? U'?' : code;
}

std::string ansi_to_utf8(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const char32_t code = ansi_to_unicode(c);
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::string utf8_to_ansi(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const std::optional<char32_t> code = next_utf8(text, at);
    if (!code) return std::string(text);  // not UTF-8: already the code page
    if (*code < 0x80 || (*code >= 0xA0 && *code <= 0xFF)) {
      out += static_cast<char>(*code);
      continue;
    }
    const auto* found = std::find(std::begin(kHigh), std::end(kHigh), *code);
    out += found != std::end(kHigh) ? static_cast<char>(0x80 + (found - std::begin(kHigh))) : '?';
  }
  return out;
}

}  // namespace kest::win32
