// Stand-alone driver for fuzz targets when libFuzzer is not available: replays every file of the corpus folders given
// on the command line, then runs a fixed number of deterministic mutations of them (bit flips, truncation, byte
// insertion, splices), so that a plain g++ build still exercises the target the same way on every run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Feeds the target each corpus input unchanged, then mutated copies, all in this process, so a
// crash in the target ends the program before the closing line is printed. The whole corpus is
// loaded before the first call, so --runs= may stand anywhere among the paths. Every mutation
// choice is drawn from one generator, so the inputs depend on the corpus order as well as on the
// seed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  long runs = 10000;
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) {
      // Text that is not a number gives 0, which leaves only the corpus replay.
      runs = std::strtol(arg.c_str() + 7, nullptr, 10);
      continue;
    }
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(arg, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
    } else if (std::filesystem::is_regular_file(arg, ec)) {
      files.push_back(arg);
    }
    // Directory iteration has no specified order; unsorted, the same draw could pick a different
    // file on another machine.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  // One empty input keeps the modulo by corpus.size() below from dividing by zero.
  if (corpus.empty()) corpus.emplace_back();
  for (const auto& input : corpus) LLVMFuzzerTestOneInput(input.data(), input.size());

  std::mt19937_64 rng(1);
  for (long r = 0; r < runs; ++r) {
    std::vector<uint8_t> data = corpus[rng() % corpus.size()];
    int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      switch (rng() % 6) {
        case 0:
          if (!data.empty()) data[rng() % data.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
          break;
        case 1:
          if (!data.empty()) data[rng() % data.size()] = static_cast<uint8_t>(rng());
          break;
        case 2:
          // The new size is always smaller than the old, so a single byte becomes empty and later
          // edits that need data do nothing.
          if (!data.empty()) data.resize(rng() % data.size());
          break;
        case 3:
          data.insert(data.begin() + static_cast<long>(data.empty() ? 0 : rng() % data.size()),
                      static_cast<uint8_t>(rng()));
          break;
        case 4: {
          const auto& other = corpus[rng() % corpus.size()];
          if (!other.empty() && !data.empty()) {
            size_t at = rng() % data.size();
            size_t from = rng() % other.size();
            // Overwrites in place and never lengthens data: with 10 bytes, at 7, and 20 in other,
            // from 4, n is min(16, 3) = 3.
            size_t n = std::min(other.size() - from, data.size() - at);
            std::memcpy(data.data() + at, other.data() + from, n);
          }
          break;
        }
        default: {
          static const uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
          if (!data.empty()) data[rng() % data.size()] = interesting[rng() % sizeof interesting];
          break;
        }
      }
    }
    LLVMFuzzerTestOneInput(data.data(), data.size());
  }
  std::printf("fuzz driver: %zu corpus inputs, %ld mutated runs, no crash\n", corpus.size(), runs);
  return 0;
}
