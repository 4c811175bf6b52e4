#include "platform/win32/string_table.h"

#include <charconv>
#include <cstdio>

namespace kest::win32 {
namespace {

int digit_value(char c, int base) {
  int v = c >= '0' && c <= '9'   ? c - '0'
          : c >= 'a' && c <= 'f' ? c - 'a' + 10
          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                 : 99;
  return v < base ? v : -1;
}

// Decodes the C escapes of text; false at a malformed escape.
bool unescape(std::string_view text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    char c = text[i];
    switch (c) {
      case 'n':
        *out += '\n';
        continue;
      case 't':
        *out += '\t';
        continue;
      case 'r':
        *out += '\r';
        continue;
      case 'a':
        *out += '\a';
        continue;
      case 'b':
        *out += '\b';
        continue;
      case 'f':
        *out += '\f';
        continue;
      case 'v':
        *out += '\v';
        continue;
      case '\\':
      case '\'':
      case '"':
      case '?':
        *out += c;
        continue;
      default:
        break;
    }
    int base = c == 'x' ? 16 : 8;
    size_t first = c == 'x' ? i + 1 : i, max_digits = c == 'x' ? 2 : 3;
    int value = 0;
    size_t n = 0;
    while (n < max_digits && first + n < text.size() && digit_value(text[first + n], base) >= 0) {
      value = value * base + digit_value(text[first + n], base);
      ++n;
    }
    if (n == 0 || value > 255) return false;
    *out += static_cast<char>(value);
    i = first + n - 1;
  }
  return true;
}

}  // namespace

bool parse_string_table(std::string_view source, std::map<uint32_t, std::string>* texts, std::string* error) {
  texts->clear();
  size_t line_no = 0;
  while (!source.empty()) {
    size_t end = source.find('\n');
    std::string_view line = source.substr(0, end);
    source.remove_prefix(end == std::string_view::npos ? source.size() : end + 1);
    ++line_no;
    auto fail = [&](const char* why) {
      *error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    };
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return fail("expected <number><TAB><text>");
    uint32_t id = 0;
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + tab, id);
    if (ec != std::errc() || ptr != line.data() + tab || id > 65535) return fail("the number must be 0-65535");
    std::string text;
    if (!unescape(line.substr(tab + 1), &text)) return fail("malformed escape in the text");
    if (!texts->emplace(id, std::move(text)).second) return fail("number listed twice");
  }
  return true;
}

std::string string_library_source(const std::map<uint32_t, std::string>& texts) {
  std::string out =
      "/* Generated from a string table; do not edit. */\n"
      "struct kest_string { unsigned int id; unsigned int length; const char* text; };\n"
      "const struct kest_string kest_strings[] = {\n";
  for (const auto& [id, text] : texts) {
    out += "  {" + std::to_string(id) + "u, " + std::to_string(text.size()) + "u, \"";
    for (unsigned char c : text) {
      if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
        out += static_cast<char>(c);
      } else {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\%03o", c);
        out += esc;
      }
    }
    out += "\"},\n";
  }
  if (texts.empty()) out += "  {0u, 0u, \"\"},\n";  // C has no empty arrays; the count says there is none
  out += "};\nconst unsigned int kest_string_count = " + std::to_string(texts.size()) + "u;\n";
  return out;
}

}  // namespace kest::win32
