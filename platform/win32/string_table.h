// Numbered texts of a resource library (the console's "language" library), from a text file to a shared library.
//
// Source file: one text per line as <number><TAB><text>, number 0-65535 in decimal, each number once; the text uses
// C escapes (\n \t \r \a \b \f \v \\ \' \" \? \ooo with 1-3 octal digits, \xHH with 1-2 hex digits). Empty lines and
// lines starting with '#' are skipped; a CR before the line end is dropped.
//
// Library: the texts compiled into a C source that defines kest_strings (entries sorted by number) and
// kest_string_count; LoadStringA reads them (resource_library.h). The CMake function kest_add_string_library builds
// such a library from a source file at build time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

extern "C" {
// The layout a string library exports.
struct kest_string {
  uint32_t id;
  uint32_t length;
  const char* text;
};
}

namespace kest::win32 {

// false with *error ("line N: why") at the first line that breaks the rules.
bool parse_string_table(std::string_view source, std::map<uint32_t, std::string>* texts, std::string* error);

// The C source of a string library holding texts.
std::string string_library_source(const std::map<uint32_t, std::string>& texts);

}  // namespace kest::win32
