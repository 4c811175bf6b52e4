// Build tool: make_string_library SOURCE.txt OUTPUT.c writes the C source of a string library (string_table.h).
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/win32/files.h"
#include "platform/win32/string_table.h"

// Turns a string table's text into the C source of its library in three steps: read, parse, write.
// Each step runs only if the one before succeeded, so a bad table leaves OUTPUT.c untouched.
// Returns 2 for a wrong argument count and 1 for a failed step.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_string_library SOURCE.txt OUTPUT.c\n");
    return 2;
  }
  std::string text, error;
  if (!kest::win32::read_file(argv[1], &text, &error)) {
    std::fprintf(stderr, "make_string_library: %s\n", error.c_str());
    return 1;
  }
  std::map<uint32_t, std::string> texts;
  if (!kest::win32::parse_string_table(text, &texts, &error)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  if (!kest::win32::replace_file(argv[2], kest::win32::string_library_source(texts), kest::win32::kSharedFileMode,
                                 &error)) {
    std::fprintf(stderr, "make_string_library: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
