// Read access to a screen data file (format.h). UI_DATA_FILE is one open file: its header, the table of the inodes
// that objects hold open, a cache of 32 blocks read from the disk file as they are needed, and a current directory.
// UI_DATA_OBJECT is one named object opened as a byte stream with a position and typed reads.
//
// Failures are reported in the `error` fields with the C run time's numbers (ScreenFileError); nothing throws. A file
// whose constructor failed keeps its code and refuses everything later; an object in error refuses every read with
// -1. A damaged file never makes a read leave the file, loop or touch memory it does not own: a block past the end of
// the disk file, a zero block number inside an object, an inode past the tables or in an inode block that does not
// exist, an object larger than the format allows and a cut or over-long directory entry are all error 22. Such a
// failure belongs to the object that met it; the file and its other objects stay usable.
//
// Only the read side exists: the console never writes the file, so any write mode bit gives error 13. On Linux the
// disk path keeps its case and '/' separates its folders; '~' separates directories inside the file. Objects must be
// destroyed before the file they were opened on. One thread at a time.
//
// The disk file stays open while the UI_DATA_FILE does: one renamed over it meanwhile changes nothing for it, and one
// cut short or rewritten in place gives errors (22 for blocks that are gone), never a crash.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "raidgui/screenfile/format.h"

namespace screenfile {

enum ScreenFileError : int {
  kErrNotFound = 2,   // no disk file, no such object or path component, a free inode
  kErrBadHandle = 9,  // a transfer on a closed object
  kErrNoMemory = 12,
  kErrAccess = 13,   // a write-side operation on this read-only reader
  kErrInvalid = 22,  // unreadable or damaged header, inode, block or directory; no name; bad direction
  kErrRange = 34,    // every cache slot held
};

// Mode bits of a file and of an object. Only kModeRead is served.
inline constexpr int kModeRead = 1;
inline constexpr int kModeReadWrite = 2;
inline constexpr int kModeCreate = 4;
inline constexpr int kModeOpenCreate = 8;
inline constexpr int kWriteModes = kModeReadWrite | kModeCreate | kModeOpenCreate;

inline constexpr int kitCacheBlocks = 32;
inline constexpr int kOpenInodeStep = 5;
inline constexpr int kBlockMapSize = 5;

}  // namespace screenfile

// One entry of the file's open-inode table.
struct OPEN_INODE {
  int32_t use_count = 0;  // 0 or less: a free entry
  int32_t modified = 0;   // write side only; always 0 here
  uint32_t inode_number = 0;
  DATA_INODE inode;
  std::array<uint16_t, 2> entry_words{};  // the reserved words of the entry it was opened through
};

// One slot of the block cache.
struct CACHE_SLOT {
  uint16_t buffer = 0;  // slot i owns buffer i
  uint16_t block = 0;   // 0 while empty
  uint8_t dirty = 0;    // write side only
  uint8_t held = 0;     // callers holding the buffer now
};

// One decoded directory entry.
struct DATA_DIRECTORY_ENTRY {
  uint32_t inode_number = 0;
  uint16_t object_id = 0;
  std::array<uint16_t, 2> reserved{};
  std::string name;
};

class UI_DATA_OBJECT;

class UI_DATA_FILE {
 public:
  // Opens the disk file at `path` with the mode bits (only screenfile::kModeRead is served). The outcome is in
  // `error`: 0, the errno of a failed open, 22 for a header that is short or has a wrong magic number or a major
  // version below 3 (a 3.0 header is taken as 3.2 with its word at offset 80 read as 0), 22 for a root inode that is
  // no directory, 13 for any write mode.
  UI_DATA_FILE(const char* path, int mode);
  ~UI_DATA_FILE();
  UI_DATA_FILE(const UI_DATA_FILE&) = delete;
  UI_DATA_FILE& operator=(const UI_DATA_FILE&) = delete;

  // 1 when the disk file at `path` can be used (read, or written with for_writing), else 0. A missing file counts as
  // usable for writing when its folder is writable. Probes with plain opens and leaves nothing behind.
  static int CheckAccess(const char* path, int for_writing);

  // Makes the directory named by a '~' path (absolute, or relative to the current directory) current. 0, or -1 when
  // the file is in error or the path does not lead to a directory; the current directory then stays as it was.
  int SetDirectory(const char* path);

  // Splits a name into the folder part (before the last '/'), the file part (after it, up to the first '~'), the
  // directory part (from the first '~' up to the last one) and the object name (after the last '~'). The folder and
  // file parts come back upper-cased (a screen name is looked up so); each out-parameter may be null.
  static void SplitName(const char* name, std::string* path_part, std::string* file_part, std::string* object_name,
                        std::string* directory_part);

  int error = 0;

  int mode() const { return mode_; }
  const DATA_FILE_HEADER& header() const { return header_; }
  const std::string& path_part() const { return path_part_; }  // absolute folder, case kept
  const std::string& file_part() const { return file_part_; }  // case kept
  UI_DATA_OBJECT* current_directory() const { return current_.get(); }
  int open_inode_count() const { return static_cast<int>(open_inodes_.size()); }
  const OPEN_INODE& open_inode(int index) const { return open_inodes_[static_cast<size_t>(index)]; }
  const std::vector<CACHE_SLOT>& cache_slots() const { return slots_; }
  long disk_reads() const { return disk_reads_; }  // blocks brought into the cache since opening

 private:
  friend class UI_DATA_OBJECT;

  // The cache: a buffer holding `block`, held until release_block; nullptr with `err` set on failure.
  const uint8_t* get_block(uint32_t block, int& err);
  void release_block(const uint8_t* buffer);
  // Reads one 16-bit entry of a table that starts at `first_block` (entries continue into the following blocks).
  int read_table_entry(uint32_t first_block, uint32_t index, uint16_t& value);
  int read_inode(uint32_t number, DATA_INODE& inode);
  // Finds or fills an open-inode entry for `number`; 0 and `index` set, or an error code.
  int attach_inode(uint32_t number, const std::array<uint16_t, 2>& entry_words, int& index);
  void detach_inode(int index);
  // Follows a '~' path from the current directory. 0 with `dir` set (the current directory itself or a new object
  // the caller owns), or an error code.
  int walk(const std::string& path, UI_DATA_OBJECT*& dir);
  UI_DATA_OBJECT* open_directory(uint32_t inode_number, const DATA_DIRECTORY_ENTRY* entry, int& err);

  // The names of a directory that was read whole without a fault, each with the position of its first entry, and the
  // position a full scan ends at; kept by inode number so that repeated lookups do not rescan the directory. The
  // reader never writes the file, so an index stays true while the file is open. A damaged or unreadable directory
  // gets no index and is scanned every time, so its faults are met and reported as before.
  struct DirectoryIndex {
    std::unordered_map<std::string, int> first_position;
    int end_position = 0;
  };
  std::unordered_map<uint32_t, DirectoryIndex> directory_indexes_;

  // The disk file: read a block at a time where it is, or else (a pipe) read whole into `copy` when opened. Only
  // the blocks a screen uses are read, into the cache's buffers, instead of the whole file into new memory.
  struct DISK {
    DISK() = default;
    DISK(const DISK&) = delete;
    DISK& operator=(const DISK&) = delete;
    ~DISK() { close(); }
    // Takes the file open on `fd` (closing it when done); false on a read error.
    bool take(int fd);
    void close();
    bool is_open() const { return fd >= 0 || !copy.empty(); }
    // Copies the `out.size()` bytes at `at`; false with `err` set when they are not all there (22 past the end, the
    // errno of a failed read).
    bool read(size_t at, std::span<uint8_t> out, int& err) const;
    int fd = -1;
    std::vector<uint8_t> copy;
  };
  DISK disk_;
  int mode_ = 0;
  std::string path_part_;
  std::string file_part_;
  DATA_FILE_HEADER header_;
  std::vector<OPEN_INODE> open_inodes_;
  std::unique_ptr<UI_DATA_OBJECT> current_;
  std::vector<CACHE_SLOT> slots_;  // most recently used first
  std::vector<std::array<uint8_t, screenfile::kBlockSize>> buffers_;
  long disk_reads_ = 0;
  uint64_t block_lookups_ = 0;  // get_block calls (see UI_DATA_OBJECT::window_)
};

class UI_DATA_OBJECT {
 public:
  // Opens the object named by `name`, a '~' path whose last component is the object's own name; a path whose
  // directory part leads nowhere means the current directory. `object_id` is never compared with the stored id.
  // The outcome is in `error` (2 when the object is missing or its inode is free).
  UI_DATA_OBJECT(UI_DATA_FILE* file, const char* name, int object_id, int mode);
  ~UI_DATA_OBJECT();
  UI_DATA_OBJECT(const UI_DATA_OBJECT&) = delete;
  UI_DATA_OBJECT& operator=(const UI_DATA_OBJECT&) = delete;

  // Typed reads at the position: the bytes read (0 at or past the end, fewer than asked when the object ends inside
  // the value) or -1 when the object is in error or a block cannot be read. The destination receives only the bytes
  // actually read; past the end it keeps its value.
  int ReadU8(uint8_t& value);
  int ReadU16(uint16_t& value);
  int ReadU32(uint32_t& value);
  int ReadArray(void* buffer, int size, int count);
  // A STORED_STRING. A length word of 0 gives no text (nullopt), 0x8000 an empty one; 16-bit characters keep their
  // low byte. Returns the bytes read; `complete` tells whether the whole text was there.
  int ReadString(std::optional<std::string>& text, bool* complete = nullptr);
  // A STORED_STRING of at most `n` characters into `text` (made empty first; absent and empty both give "").
  // A longer text is refused: the position goes back to its length word and the call returns -1.
  int ReadStringInto(std::string& text, int n, bool* complete = nullptr);
  // The routine under every read: direction 0 reads; 1 (write) is refused with -1 on this read-only reader.
  int TransferBytes(void* buffer, int n, int direction);

  // On a directory object: 1 with the position at the entry whose name is exactly `name`, 0 when there is none,
  // -1 when the directory is damaged (a cut entry, a name longer than 64 characters) or unreadable. A sound directory
  // is read once per open file and then looked up in its index.
  int FindEntry(const char* name);
  // Reads one directory entry at the position: the bytes read, 0 at the end of the directory, -1 for a damaged entry.
  int ReadEntry(DATA_DIRECTORY_ENTRY& entry);

  int error = 0;

  int object_id() const { return object_id_; }
  const std::string& name() const { return name_; }
  int position() const { return position_; }
  int mode() const { return mode_; }
  // The inode as opened, or null for a closed object.
  const DATA_INODE* inode() const;
  uint32_t inode_number() const;
  uint32_t size() const;
  bool is_directory() const;

 private:
  friend class UI_DATA_FILE;
  // A directory object on an inode (the root, or a step of a path walk).
  UI_DATA_OBJECT(UI_DATA_FILE* file, int mode);

  // The disk block that holds object block k, through the map of the last five translations.
  int map_block(uint32_t k, uint32_t& disk_block);
  int read_text(std::optional<std::string>& text, int limit, bool& complete);

  UI_DATA_FILE* file_ = nullptr;
  int16_t object_id_ = 0;
  std::string name_;
  int open_index_ = -1;
  int position_ = -1;
  int mode_ = 0;
  std::array<uint32_t, screenfile::kBlockMapSize> map_object_{};  // object block numbers, most recent first
  std::array<uint16_t, screenfile::kBlockMapSize> map_disk_{};    // 0: an empty pair
  // The bytes of the object (window_begin_ up to window_end_) in the cache block the last transfer read, while no
  // block has been looked up since (block_lookups_ still window_lookups_): the block is then first in the cache and
  // first in the map, where a lookup would leave it, so a read inside it is copied straight out. Most reads are a
  // field of a few bytes, each of which went through both lookups.
  const uint8_t* window_ = nullptr;
  uint32_t window_begin_ = 0;
  uint32_t window_end_ = 0;
  uint64_t window_lookups_ = 0;
};

namespace screenfile {

// The entries of the directory at `path` ("~" is the root), "." and ".." included, in stored order. 0, or the error
// of opening it (2 also for a path that names no directory), or 22 for a damaged entry (the entries before it stay).
int list_directory(UI_DATA_FILE& file, const std::string& path, std::vector<DATA_DIRECTORY_ENTRY>& entries);

}  // namespace screenfile
