/*
 * Collects a tree of directories and objects in memory, then lays it out as one block image.
 * make_directory, add_object and add_link only change nodes_, a map from inode number to node that
 * starts with the root as inode 0; a parent must exist before anything is put in it. build makes
 * two passes: it first numbers the blocks everything will take, then allocates the image and fills
 * in header, tables, inodes and contents from those numbers. Failures go through fail, which
 * leaves the reason in error_.
 */
#include "tools/screenc/data_file_writer.h"

#include <set>
#include <span>

#include "protocol/byte_order.h"
#include "protocol/record.h"
#include "raidgui/screenfile/format.h"

namespace screenc {

using namespace screenfile;

namespace {

// Readers do not compare the signature; this one names the suite that wrote the file.
constexpr char kSignature[] = "Kest Data File Version 3.2";

// Low byte first: 0x1234 goes out as 34 12.
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Rounds up: with 256-byte blocks, 256 bytes take 1 block and 257 take 2. Empty content takes
// none.
uint32_t blocks_for(size_t bytes) {
  return static_cast<uint32_t>((bytes + kBlockSize - 1) / kBlockSize);
}

}  // namespace

// Walks the path from the root, one component at a time; "~" alone skips the loop and gives inode
// 0. Entries that name objects are passed over, and "." or ".." is not found, since those two
// exist only in the encoded bytes.
std::optional<uint32_t> DataFileWriter::find_directory(const std::string& path) {
  if (path.empty() || path[0] != '~') {
    fail("directory path '" + path + "' does not start at the root");
    return std::nullopt;
  }
  uint32_t at = 0;
  size_t begin = 1;
  while (begin < path.size()) {
    size_t end = path.find('~', begin);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(begin, end - begin);
    const Node& dir = nodes_.at(at);
    bool found = false;
    for (const Entry& e : dir.entries) {
      if (e.name == component && nodes_.at(e.inode).directory) {
        at = e.inode;
        found = true;
        break;
      }
    }
    if (!found) {
      fail("no directory '" + component + "' in '" + path + "'");
      return std::nullopt;
    }
    begin = end + 1;
  }
  return at;
}

// Directories and objects share one set of names within a directory. "." and ".." are refused
// because directory_bytes adds them itself.
bool DataFileWriter::check_name(const Node& dir, const std::string& name) {
  if (name.empty() || name.size() > static_cast<size_t>(kMaxEntryName))
    return fail("name '" + name + "' is not 1 to 64 characters long");
  if (name.find('~') != std::string::npos) return fail("name '" + name + "' holds the path separator '~'");
  if (name == "." || name == "..") return fail("name '" + name + "' is reserved");
  for (const Entry& e : dir.entries)
    if (e.name == name) return fail("name '" + name + "' is already in its directory");
  return true;
}

// A wanted number is only checked, not reserved: it counts as taken once the caller stores a node
// under it. Automatic numbers skip those already used, so if 1 was asked for by a caller, the next
// automatic one is 2.
std::optional<uint32_t> DataFileWriter::take_inode(std::optional<uint32_t> wanted) {
  if (wanted) {
    if (*wanted == 0 || *wanted >= kInodeLimit || nodes_.count(*wanted)) {
      fail("inode " + std::to_string(*wanted) + " is taken or out of range");
      return std::nullopt;
    }
    return *wanted;
  }
  while (nodes_.count(next_inode_)) ++next_inode_;
  if (next_inode_ >= kInodeLimit) {
    fail("no inode numbers left");
    return std::nullopt;
  }
  return next_inode_++;
}

std::optional<uint32_t> DataFileWriter::make_directory(const std::string& parent_path, const std::string& name) {
  const auto parent = find_directory(parent_path);
  // Path and name are checked before an inode is taken, so a refused call uses up no number and
  // leaves the tree unchanged.
  if (!parent || !check_name(nodes_.at(*parent), name)) return std::nullopt;
  const auto inode = take_inode(std::nullopt);
  if (!inode) return std::nullopt;
  nodes_[*inode] = Node{true, *parent, {}, {}};
  nodes_.at(*parent).entries.push_back({*inode, kDirectoryObjectId, name});
  return inode;
}

std::optional<uint32_t> DataFileWriter::add_object(const std::string& directory_path, const std::string& name,
                                                   uint16_t object_id, std::vector<uint8_t> content,
                                                   std::optional<uint32_t> wanted) {
  const auto dir = find_directory(directory_path);
  if (!dir || !check_name(nodes_.at(*dir), name)) return std::nullopt;
  if (content.size() > kMaxObjectSize) {
    fail("object '" + name + "' is larger than " + std::to_string(kMaxObjectSize) + " bytes");
    return std::nullopt;
  }
  const auto inode = take_inode(wanted);
  if (!inode) return std::nullopt;
  nodes_[*inode] = Node{false, *dir, std::move(content), {}};
  nodes_.at(*dir).entries.push_back({*inode, object_id, name});
  return inode;
}

// Adds a name only. The node keeps its first parent, so the ".." of a linked directory still leads
// there; build counts the extra entry as a link.
bool DataFileWriter::add_link(const std::string& directory_path, const std::string& name, uint32_t inode,
                              uint16_t object_id) {
  const auto dir = find_directory(directory_path);
  if (!dir || !check_name(nodes_.at(*dir), name)) return false;
  if (!nodes_.count(inode)) return fail("inode " + std::to_string(inode) + " does not exist");
  nodes_.at(*dir).entries.push_back({inode, object_id, name});
  return true;
}

// An entry is the inode, the object id, two zero words, the name length and the name without a
// terminator. With short inode numbers "." takes 11 bytes and ".." 12, so an empty directory is 23
// bytes long. In the root both name inode 0.
std::vector<uint8_t> DataFileWriter::directory_bytes(uint32_t inode) const {
  const Node& dir = nodes_.at(inode);
  std::vector<Entry> all = {{inode, kDirectoryObjectId, "."}, {dir.parent, kDirectoryObjectId, ".."}};
  all.insert(all.end(), dir.entries.begin(), dir.entries.end());
  std::vector<uint8_t> out;
  for (const Entry& e : all) {
    // Numbers too large for the short form follow an escape word, low half first: 70000 would go
    // out as the escape, 0x1170 and 0x0001.
    if (e.inode >= kInodeEscape) {
      put_u16(out, kInodeEscape);
      put_u16(out, static_cast<uint16_t>(e.inode));
      put_u16(out, static_cast<uint16_t>(e.inode >> 16));
    } else {
      put_u16(out, static_cast<uint16_t>(e.inode));
    }
    put_u16(out, e.object_id);
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, static_cast<uint16_t>(e.name.size()));
    out.insert(out.end(), e.name.begin(), e.name.end());
  }
  return out;
}

std::optional<std::vector<uint8_t>> DataFileWriter::build() {
  // Contents and the number of entries naming each inode.
  std::map<uint32_t, std::vector<uint8_t>> contents;
  std::map<uint32_t, uint32_t> links;
  for (const auto& [inode, node] : nodes_) {
    contents[inode] = node.directory ? directory_bytes(inode) : node.content;
    // Only directories can fail here, as add_object has already held objects to this limit.
    if (contents[inode].size() > kMaxObjectSize) {
      fail("directory of inode " + std::to_string(inode) + " is too large");
      return std::nullopt;
    }
    if (!node.directory) continue;
    // "." counts for the directory itself and ".." for its parent. A root with three empty
    // subdirectories gets 2 from its own pair and 3 from theirs, 5 in all; each subdirectory gets
    // 2.
    ++links[inode];
    ++links[node.parent];
    for (const Entry& e : node.entries) ++links[e.inode];
  }

  // Block numbers: the header, the inode blocks, the tables, then every object with its indirect blocks.
  uint32_t next = 1;
  std::map<uint32_t, uint32_t> inode_block_at;
  for (const auto& [inode, node] : nodes_) inode_block_at[inode / kInodesPerBlock] = 0;
  for (auto& [b, first] : inode_block_at) {
    first = next;
    next += kBlocksPerInodeBlock;
  }
  // The root is always in nodes_, so the map is not empty and rbegin is valid.
  const uint32_t last_inode_block = inode_block_at.rbegin()->first;
  uint32_t table1 = 0, table2 = 0, table2_entries = 0;
  // The highest inode block decides which tables are needed, even when lower ones are unused.
  // Table number 0 means no table, as block 0 is the header.
  if (last_inode_block >= kHeaderInodeBlocks) {
    table1 = next;
    next += kBlocksPerInodeBlock;
  }
  if (last_inode_block >= kFirstLevel2Block) {
    table2 = next;
    table2_entries = next + kBlocksPerInodeBlock;
    next += 2 * kBlocksPerInodeBlock;
  }
  struct Placement {
    uint32_t first_data = 0;
    uint32_t blocks = 0;
    uint32_t single = 0;
    uint32_t dbl = 0;
    uint32_t first_middle = 0;
  };
  std::map<uint32_t, Placement> placed;
  for (const auto& [inode, content] : contents) {
    Placement p;
    p.first_data = next;
    p.blocks = blocks_for(content.size());
    next += p.blocks;
    // The data blocks form one run, followed by the single, double and middle blocks as needed.
    // The middle count rounds up: kIndirectEntries blocks past kFirstDoubleBlock need one, and one
    // block more needs two.
    if (p.blocks > kDirectBlocks) p.single = next++;
    if (p.blocks > kFirstDoubleBlock) {
      p.dbl = next++;
      p.first_middle = next;
      next += (p.blocks - kFirstDoubleBlock + kIndirectEntries - 1) / kIndirectEntries;
    }
    placed[inode] = p;
  }
  // Checked before the image is allocated. The 16-bit casts of block numbers below rely on it.
  if (next - 1 > kMaxBlockNumber) {
    fail("the file would need " + std::to_string(next) + " blocks; the format numbers at most 65,536");
    return std::nullopt;
  }

  // Starting from zeros leaves unused table entries and the tail of each object's last block zero.
  std::vector<uint8_t> image(static_cast<size_t>(next) * kBlockSize, 0);
  // The span runs on to the end of the image, because an inode block can cover more than one file
  // block.
  auto at_block = [&image](uint32_t block) { return std::span<uint8_t>(image).subspan(block * kBlockSize); };
  auto set_entry = [&image](uint32_t first_block, uint32_t index, uint32_t value) {
    kest::wire::put_le16(&image[first_block * kBlockSize + index * 2], static_cast<uint16_t>(value));
  };

  // Free inodes: every unused inode of an inode block, chained upwards; the last names the first inode past the
  // last inode block, where a writer would make the next one.
  const uint32_t past_end = (last_inode_block + 1) * kInodesPerBlock;
  std::vector<uint32_t> free_inodes;
  for (const auto& [b, first] : inode_block_at)
    for (uint32_t n = b * kInodesPerBlock; n < (b + 1) * kInodesPerBlock; ++n)
      if (!nodes_.count(n)) free_inodes.push_back(n);

  DATA_FILE_HEADER header;
  for (size_t i = 0; i < sizeof kSignature - 1; ++i) header.signature[i] = kSignature[i];
  header.signature[sizeof kSignature - 1] = 0x1A;
  header.major_version = kMajorVersion;
  header.minor_version = kMinorVersion;
  header.magic = kMagic;
  header.create_time = header.modify_time = time_;
  const uint32_t free_head = free_inodes.empty() ? past_end : free_inodes.front();
  header.free_inode_high = static_cast<uint16_t>(free_head >> 16);
  header.free_inode_low = static_cast<uint16_t>(free_head);
  header.inode_table1 = static_cast<uint16_t>(table1);
  header.inode_table2 = static_cast<uint16_t>(table2);
  if (table2 != 0) set_entry(table2, 0, table2_entries);
  for (const auto& [b, first] : inode_block_at) {
    if (b < kHeaderInodeBlocks)
      header.inode_blocks[b] = static_cast<uint16_t>(first);
    else if (b < kFirstLevel2Block)
      set_entry(table1, b - kHeaderInodeBlocks, first);
    else
      set_entry(table2_entries, b - kFirstLevel2Block, first);
  }
  // Encoded only now, since the loop above fills in the header's own inode-block numbers.
  kest::wire::encode(header, at_block(0));

  auto inode_at = [&](uint32_t n) {
    return at_block(inode_block_at.at(n / kInodesPerBlock)).subspan((n % kInodesPerBlock) * kInodeSize, kInodeSize);
  };
  for (size_t i = 0; i < free_inodes.size(); ++i) {
    DATA_INODE free_inode;
    // With 5, 6 and 9 free, 5 links to 6, 6 to 9, and 9 to past_end.
    const uint32_t link = i + 1 < free_inodes.size() ? free_inodes[i + 1] : past_end;
    free_inode.free_link_high = static_cast<uint16_t>(link >> 16);
    free_inode.free_link_low = static_cast<uint16_t>(link);
    kest::wire::encode(free_inode, inode_at(free_inodes[i]));
  }

  for (const auto& [inode, content] : contents) {
    const Placement& p = placed.at(inode);
    DATA_INODE node;
    node.size = static_cast<uint32_t>(content.size());
    node.create_time = node.modify_time = time_;
    node.single_indirect = static_cast<uint16_t>(p.single);
    node.double_indirect = static_cast<uint16_t>(p.dbl);
    node.link_count =
        static_cast<uint16_t>((links[inode] & kLinkCountMask) | (nodes_.at(inode).directory ? kDirectoryBit : 0));
    for (uint32_t k = 0; k < p.blocks; ++k) {
      const uint32_t block = p.first_data + k;
      if (k < kDirectBlocks) {
        node.direct[k] = static_cast<uint16_t>(block);
      } else if (k < kFirstDoubleBlock) {
        set_entry(p.single, k - kDirectBlocks, block);
      } else {
        // j counts from the first block reached through the double block. For j = kIndirectEntries
        // + 3, entry 1 of the double block names the second middle block, and entry 3 of that one
        // names the data block. The double entry is rewritten with the same value for each block
        // it covers.
        const uint32_t j = k - kFirstDoubleBlock;
        set_entry(p.dbl, j / kIndirectEntries, p.first_middle + j / kIndirectEntries);
        set_entry(p.first_middle + j / kIndirectEntries, j % kIndirectEntries, block);
      }
    }
    kest::wire::encode(node, inode_at(inode));
    // One copy is enough because the data blocks are consecutive. Empty content copies nothing,
    // and its inode got no block numbers above.
    std::copy(content.begin(), content.end(), image.begin() + static_cast<long>(p.first_data) * kBlockSize);
  }
  return image;
}

}  // namespace screenc
