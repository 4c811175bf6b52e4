// Writes the container of a screen data file: directories and named objects laid out in 256-byte blocks with their
// inodes, inode-block tables and indirect blocks. The whole file is built in memory and comes out the same for the
// same calls and time stamp: block 0 the header, then the inode blocks in ascending order, the inode-block tables
// when inodes past the header's 82 inode blocks are used, then each object's data blocks in inode order, each
// followed by its indirect blocks. Unused inodes of an inode block are chained as free inodes; there are no free
// blocks. Inode numbers are given out from 1 upwards unless the caller names one.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace screenc {

class DataFileWriter {
 public:
  explicit DataFileWriter(uint32_t time_stamp) : time_(time_stamp) {}

  // Each call returns the new inode number, or nullopt with error() telling why (a parent path that is no
  // directory, an empty, over-long, '~'-holding or duplicate name, an inode number taken or out of range).
  std::optional<uint32_t> make_directory(const std::string& parent_path, const std::string& name);
  std::optional<uint32_t> add_object(const std::string& directory_path, const std::string& name, uint16_t object_id,
                                     std::vector<uint8_t> content, std::optional<uint32_t> inode = std::nullopt);
  // Another entry naming an existing inode (a directory too), as hand-made test files need.
  bool add_link(const std::string& directory_path, const std::string& name, uint32_t inode, uint16_t object_id);

  // The whole file, or nullopt when it would need more blocks than the format can number.
  std::optional<std::vector<uint8_t>> build();

  const std::string& error() const { return error_; }

 private:
  struct Entry {
    uint32_t inode;
    uint16_t object_id;
    std::string name;
  };
  struct Node {
    bool directory = false;
    uint32_t parent = 0;
    std::vector<uint8_t> content;  // objects
    std::vector<Entry> entries;    // directories, after "." and ".."
  };

  std::optional<uint32_t> find_directory(const std::string& path);
  bool check_name(const Node& dir, const std::string& name);
  std::optional<uint32_t> take_inode(std::optional<uint32_t> wanted);
  std::vector<uint8_t> directory_bytes(uint32_t inode) const;
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  uint32_t time_;
  std::map<uint32_t, Node> nodes_{{0, Node{true, 0, {}, {}}}};
  uint32_t next_inode_ = 1;
  std::string error_;
};

}  // namespace screenc
