// Builds test data files by hand: inode blocks and object blocks go wherever a test puts them, so that tests can reach
// every level of the inode tables and of the block map, and break any of them on purpose.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raidgui/screenfile/test/golden_file.h"

namespace hand {

class File {
 public:
  File() : f(256, 0) {
    set16(64, 0x0203);  // version 3.2
    set16(66, 0x05AF);
  }

  std::vector<uint8_t> f;

  uint16_t get16(size_t at) const { return static_cast<uint16_t>(f[at] | (f[at + 1] << 8)); }
  void set16(size_t at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  void set32(size_t at, uint32_t v) {
    set16(at, static_cast<uint16_t>(v));
    set16(at + 2, static_cast<uint16_t>(v >> 16));
  }

  uint16_t alloc(uint32_t blocks) {
    const size_t first = f.size() / 256;
    f.resize(f.size() + blocks * 256, 0);
    return static_cast<uint16_t>(first);
  }

  // The first block of inode block b, made (with the tables that lead to it) when missing.
  uint16_t inode_block(uint32_t b) {
    size_t at;
    if (b < 82) {
      at = 88 + 2 * b;
    } else if (b < 594) {
      if (get16(252) == 0) set16(252, alloc(4));
      at = get16(252) * 256u + (b - 82) * 2;
    } else {
      if (get16(254) == 0) set16(254, alloc(4));
      const size_t root = get16(254) * 256u;
      if (get16(root) == 0) set16(root, alloc(4));
      at = get16(root) * 256u + (b - 594) * 2;
    }
    if (get16(at) == 0) {
      const uint16_t block = alloc(4);
      set16(at, block);
    }
    return get16(at);
  }

  size_t inode_offset(uint32_t n) { return inode_block(n / 16) * 256u + (n % 16) * 64; }

  // Writes the object's bytes into fresh blocks and its inode; returns the data blocks in object order.
  std::vector<uint16_t> object(uint32_t n, const std::vector<uint8_t>& content, uint16_t link_count = 1) {
    const size_t inode_at = inode_offset(n);
    std::vector<uint16_t> blocks;
    for (size_t pos = 0; pos < content.size(); pos += 256) {
      const uint16_t b = alloc(1);
      for (size_t i = pos; i < content.size() && i < pos + 256; ++i) f[b * 256u + (i - pos)] = content[i];
      blocks.push_back(b);
    }
    set32(inode_at, static_cast<uint32_t>(content.size()));
    for (size_t k = 0; k < blocks.size() && k < 21; ++k) set16(inode_at + 12 + 2 * k, blocks[k]);
    if (blocks.size() > 21) {
      const uint16_t single = alloc(1);
      set16(inode_at + 54, single);
      for (size_t k = 21; k < blocks.size() && k < 149; ++k) set16(single * 256u + (k - 21) * 2, blocks[k]);
    }
    if (blocks.size() > 149) {
      const uint16_t dbl = alloc(1);
      set16(inode_at + 56, dbl);
      for (size_t k = 149; k < blocks.size(); ++k) {
        const size_t group = (k - 149) / 128;
        if (get16(dbl * 256u + group * 2) == 0) set16(dbl * 256u + group * 2, alloc(1));
        set16(get16(dbl * 256u + group * 2) * 256u + ((k - 149) % 128) * 2, blocks[k]);
      }
    }
    set16(inode_at + 60, link_count);
    return blocks;
  }

  void directory(uint32_t n, const golden::Bytes& entries, uint16_t links = 0x8002) { object(n, entries.b, links); }
};

// A scratch folder removed with everything in it at the end of the test.
class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/screenfile-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  std::string dir_;
};

}  // namespace hand
