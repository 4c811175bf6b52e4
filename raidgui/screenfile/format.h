// Layout of the screen data file: a small file system inside one disk file of 256-byte blocks. Block 0 is the header;
// 64-byte inodes, sixteen to a 1,024-byte inode block, describe objects; a directory is an object of packed entries;
// every object is a byte stream reached through 21 direct, one single- and one double-indirect block number. All
// integers are little-endian; block number 0 inside any table or inode means "no block".
//
// This header holds only the fixed layouts and numbers; the reader (data_file.h) and the writer tool each do their
// own walking, so that a mistake in one is caught by the other's tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/record.h"

namespace screenfile {

inline constexpr uint32_t kBlockSize = 256;
inline constexpr uint32_t kInodeSize = 64;
inline constexpr uint32_t kInodesPerBlock = 16;
inline constexpr uint32_t kBlocksPerInodeBlock = 4;  // an inode block is 1,024 bytes
inline constexpr uint32_t kHeaderInodeBlocks = 82;   // inode blocks 0-81 are named by the header itself
inline constexpr uint32_t kTableEntries = 512;       // a 1,024-byte inode-block table
inline constexpr uint32_t kFirstLevel2Block = kHeaderInodeBlocks + kTableEntries;  // 594
inline constexpr uint32_t kInodeBlockLimit = kFirstLevel2Block + kTableEntries;    // 1,106
inline constexpr uint32_t kInodeLimit = kInodeBlockLimit * kInodesPerBlock;        // inode numbers below 17,696

inline constexpr uint32_t kDirectBlocks = 21;
inline constexpr uint32_t kIndirectEntries = kBlockSize / 2;  // 128 block numbers in an indirect block
inline constexpr uint32_t kFirstDoubleBlock = kDirectBlocks + kIndirectEntries;  // object block 149
inline constexpr uint32_t kMaxObjectBlocks = kFirstDoubleBlock + kIndirectEntries * kIndirectEntries;  // 16,533
inline constexpr uint32_t kMaxObjectSize = kMaxObjectBlocks * kBlockSize;                              // 4,232,448
inline constexpr uint32_t kMaxBlockNumber = 0xFFFF;

inline constexpr uint16_t kMagic = 0x05AF;
inline constexpr uint8_t kMajorVersion = 3;
inline constexpr uint8_t kMinorVersion = 2;

inline constexpr uint16_t kDirectoryBit = 0x8000;  // in an inode's link count
inline constexpr uint16_t kLinkCountMask = 0x7FFF;
inline constexpr uint16_t kInodeEscape = 0xFFFF;  // a directory entry's u16 inode: a u32 inode number follows
inline constexpr uint16_t kWideText = 0x8000;     // a STORED_STRING length word: 16-bit characters
inline constexpr uint16_t kTextLengthMask = 0x7FFF;
inline constexpr int kMaxEntryName = 64;
inline constexpr int kMaxStringId = 32;

// Object ids written in directory entries (never compared by the reader).
inline constexpr uint16_t kDirectoryObjectId = 0;
inline constexpr uint16_t kScreenObjectId = 1007;
inline constexpr uint16_t kBitmapObjectId = 21;
inline constexpr uint16_t kIconObjectId = 22;

// The directories the console reads.
inline constexpr const char* kScreenDirectory = "~UIW_WINDOW";
inline constexpr const char* kBitmapDirectory = "~UI_BITMAP";
inline constexpr const char* kIconDirectory = "~UI_ICON";

}  // namespace screenfile

// Block 0 of the file.
struct DATA_FILE_HEADER {
  static constexpr size_t kSize = 256;
  std::array<char, 64> signature{};  // text, 0x1A, zeros; not compared by the reader
  uint8_t major_version = 0;
  uint8_t minor_version = 0;
  uint16_t magic = 0;
  uint32_t create_time = 0;
  uint32_t modify_time = 0;
  uint32_t reserved = 0;
  uint16_t free_inode_high = 0;  // a 3.0 file uses this word otherwise; the reader takes it as 0 there
  uint16_t open_count = 0;
  uint16_t free_inode_low = 0;
  uint16_t free_block = 0;
  std::array<uint16_t, screenfile::kHeaderInodeBlocks> inode_blocks{};  // first block of inode blocks 0-81
  uint16_t inode_table1 = 0;  // a 512-entry table of the first blocks of inode blocks 82-593
  uint16_t inode_table2 = 0;  // a table whose entry 0 names the 512-entry table of inode blocks 594-1,105
  template <class V>
  void visit(V& v) {
    v(0, signature), v(64, major_version), v(65, minor_version), v(66, magic), v(68, create_time);
    v(72, modify_time), v(76, reserved), v(80, free_inode_high), v(82, open_count), v(84, free_inode_low);
    v(86, free_block), v(88, inode_blocks), v(252, inode_table1), v(254, inode_table2);
  }
};

// One inode.
struct DATA_INODE {
  static constexpr size_t kSize = 64;
  uint32_t size = 0;  // bytes of the object
  uint32_t create_time = 0;
  uint32_t modify_time = 0;
  std::array<uint16_t, screenfile::kDirectBlocks> direct{};  // object blocks 0-20
  uint16_t single_indirect = 0;                              // 128 block numbers: object blocks 21-148
  uint16_t double_indirect = 0;  // 128 blocks of 128 block numbers: object blocks 149-16,532
  uint16_t free_link_high = 0;
  uint16_t link_count = 0;  // bit 15: a directory; bits 0-14: entries naming the inode; 0: free
  uint16_t free_link_low = 0;
  template <class V>
  void visit(V& v) {
    v(0, size), v(4, create_time), v(8, modify_time), v(12, direct), v(54, single_indirect);
    v(56, double_indirect), v(58, free_link_high), v(60, link_count), v(62, free_link_low);
  }
};
