// screenc: compiles screens and pictures into a screen data file.
//
//   screenc --output FILE [--time SECONDS] [--screen X.json]... [--bitmap X.xpm]... [--icon X.xpm]...
//
// The time stamp written into the file is --time, else SOURCE_DATE_EPOCH, else 0, so that a build is reproducible.
// The file is written under a temporary name and renamed into place once it has been read back successfully.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/screenc/compile.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: screenc --output FILE [--time SECONDS] [--screen X.json]... [--bitmap X.xpm]... "
               "[--icon X.xpm]...\n");
  return 2;
}

bool parse_time(const char* text, uint32_t& out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0' || v > 0xFFFFFFFFull) return false;
  out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  screenc::CompileInput input;
  std::string output;
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && !parse_time(epoch, input.time_stamp)) {
    std::fprintf(stderr, "screenc: SOURCE_DATE_EPOCH is no time stamp\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const char* value = argv[++i];
    if (arg == "--output") {
      output = value;
    } else if (arg == "--time") {
      if (!parse_time(value, input.time_stamp)) return usage();
    } else if (arg == "--screen") {
      input.screens.push_back(value);
    } else if (arg == "--bitmap") {
      input.bitmaps.push_back(value);
    } else if (arg == "--icon") {
      input.icons.push_back(value);
    } else {
      return usage();
    }
  }
  if (output.empty()) return usage();

  std::string error;
  const auto image = screenc::compile_screen_file(input, error);
  if (!image) {
    std::fprintf(stderr, "screenc: %s\n", error.c_str());
    return 1;
  }
  std::string temp = output + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "screenc: cannot create a file beside %s: %s\n", output.c_str(), std::strerror(errno));
    return 1;
  }
  size_t written = 0;
  while (written < image->size()) {
    const ssize_t n = ::write(fd, image->data() + written, image->size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool closed = ::fchmod(fd, 0644) == 0 && ::close(fd) == 0;
  if (written != image->size() || !closed || !screenc::verify_screen_file(temp, error) ||
      std::rename(temp.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "screenc: %s\n", error.empty() ? std::strerror(errno) : error.c_str());
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
