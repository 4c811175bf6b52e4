/*
 * Reads named objects out of a block-structured file that is opened for reading only. The
 * UI_DATA_FILE constructor checks the header and opens the root directory; walk and FindEntry then
 * turn '~'-separated names into inode numbers, and attach_inode loads each inode into a table with
 * use counts. For the data itself, map_block translates a position to a disk block and get_block
 * supplies it from the cache. Objects keep a pointer to their file and an index into its inode
 * table, so the file must outlive them. An object's error is sticky: once set, its reads return
 * -1.
 */
#include "raidgui/screenfile/data_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <span>

#include "platform/win32/files.h"
#include "protocol/byte_order.h"
#include "raidgui/screenfile/text_case.h"

using namespace screenfile;

namespace {

struct NameParts {
  std::string path, file, object, directory;
};

// The folder boundary is the last '/'; a name without one is all file part. The file part ends at the first '~'.
NameParts split_name(std::string_view name, bool keep_case) {
  NameParts parts;
  const size_t slash = name.rfind('/');
  std::string_view rest = name;
  if (slash != std::string_view::npos) {
    // For "/x" the part before the slash is empty, which absolute_folder would take as the current
    // folder, so the root is spelled out.
    parts.path = slash == 0 ? "/" : std::string(name.substr(0, slash));
    rest = name.substr(slash + 1);
  }
  const size_t first = rest.find('~');
  parts.file = std::string(rest.substr(0, first));
  if (first != std::string_view::npos) {
    const size_t last = rest.rfind('~');
    // The directory part keeps its leading '~'. "a/b.dat~X~Y" gives path "a", file "b.dat",
    // directory "~X" and object "Y"; with a single '~', as in "b.dat~Y", first equals last and the
    // directory is empty.
    parts.directory = std::string(rest.substr(first, last - first));
    parts.object = std::string(rest.substr(last + 1));
  }
  // Only the disk names are folded. Object and directory names keep their spelling, because
  // FindEntry compares them exactly.
  if (!keep_case) {
    parts.path = to_upper_latin1(parts.path);
    parts.file = to_upper_latin1(parts.file);
  }
  return parts;
}

std::string current_folder() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

std::string absolute_folder(const std::string& part) {
  if (part.empty()) return current_folder();
  if (part[0] == '/') return part;
  return current_folder() + "/" + part;
}

std::string join_folder(const std::string& folder, const std::string& file) {
  if (folder.empty()) return file;
  return folder.back() == '/' ? folder + file : folder + "/" + file;
}

// The disk file as far as blocks can address it, read in one go (for a file that cannot be read at an offset, such as
// a pipe). False on a read error.
bool read_image(int fd, std::vector<uint8_t>& image) {
  // Block numbers run from 0 to kMaxBlockNumber, hence the + 1. Bytes past this limit cannot be
  // named by a block and are not read.
  constexpr size_t kAddressable = (static_cast<size_t>(kMaxBlockNumber) + 1) * kBlockSize;
  // A pipe tells no size: start at a block and double.
  image.resize(kBlockSize);
  size_t have = 0;
  for (;;) {
    if (have == image.size()) {
      if (have == kAddressable) break;
      image.resize(std::min(have * 2, kAddressable));
    }
    const ssize_t got = ::read(fd, image.data() + have, image.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    have += static_cast<size_t>(got);
  }
  // Cut back to the bytes received, so that the range check in DISK::read sees the real end.
  image.resize(have);
  return true;
}

}  // namespace

// ---- UI_DATA_FILE::DISK -------------------------------------------------------------------------------------------

bool UI_DATA_FILE::DISK::take(int taken) {
  // The descriptor belongs to this object from here on, also when false is returned; the caller
  // must not close it.
  close();
  fd = taken;
  uint8_t probe = 0;
  // A zero-length pread moves no data but still fails with ESPIPE on a pipe, which tells the two
  // kinds of file apart.
  if (::pread(fd, &probe, 0, 0) == 0) return true;
  // Not readable at an offset (a pipe): read whole now.
  const bool whole = errno == ESPIPE && read_image(fd, copy);
  ::close(fd);
  // With fd at -1, read() serves its bytes from copy.
  fd = -1;
  return whole;
}

void UI_DATA_FILE::DISK::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  copy.clear();
}

bool UI_DATA_FILE::DISK::read(size_t at, std::span<uint8_t> out, int& err) const {
  if (fd < 0) {
    // The size is checked by subtraction so that a large offset cannot wrap. With 1000 bytes held,
    // a read of 200 at 900 fails because only 100 are left; a partial read is not delivered.
    if (at > copy.size() || copy.size() - at < out.size()) {
      err = kErrInvalid;
      return false;
    }
    std::memcpy(out.data(), copy.data() + at, out.size());
    return true;
  }
  int error_number = 0;
  if (kest::win32::read_at(fd, out.data(), out.size(), static_cast<off_t>(at), &error_number)) return true;
  err = error_number != 0 ? error_number : kErrInvalid;
  return false;
}

// ---- UI_DATA_FILE -------------------------------------------------------------------------------------------------

UI_DATA_FILE::UI_DATA_FILE(const char* path, int mode) : mode_(mode & 0xFFFF) {
  // Write modes are refused before the disk is touched.
  if (mode_ & kWriteModes) {
    error = kErrAccess;
    return;
  }
  if (path == nullptr) {
    error = kErrNotFound;
    return;
  }
  NameParts parts = split_name(path, true);
  // Made absolute once, so a later change of the working folder does not alter the stored path.
  path_part_ = absolute_folder(parts.path);
  file_part_ = parts.file;
  const std::string disk_name = join_folder(path_part_, file_part_);
  const int fd = ::open(disk_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return;
  }
  std::array<uint8_t, DATA_FILE_HEADER::kSize> header{};
  int read_error = 0;
  // take() owns fd from here, so the failure branch below needs only disk_.close().
  const bool whole_header = disk_.take(fd) && disk_.read(0, header, read_error);
  if (whole_header) {
    kest::wire::decode(std::span<const uint8_t>(header), header_);
    // A 3.0 header uses the word at offset 80 for something else; it is read as a 3.2 header with that word 0.
    if (header_.major_version == 3 && header_.minor_version == 0) {
      header_.free_inode_high = 0;
      header_.minor_version = kMinorVersion;
    }
  }
  if (!whole_header || header_.magic != kMagic || header_.major_version < kMajorVersion) {
    error = kErrInvalid;
    disk_.close();
    header_ = DATA_FILE_HEADER{};
    return;
  }
  // Counted in memory only; the descriptor is read-only.
  ++header_.open_count;

  slots_.resize(kitCacheBlocks);
  // Each slot gets its own buffer number. Later the slots change places while the buffers stay
  // put, so pointers handed out by get_block do not move.
  for (int i = 0; i < kitCacheBlocks; ++i) slots_[static_cast<size_t>(i)].buffer = static_cast<uint16_t>(i);
  buffers_.resize(kitCacheBlocks);
  open_inodes_.resize(kOpenInodeStep);

  int err = 0;
  // Inode 0 is the root. Reading it already goes through the block cache and the inode table, so
  // both must be sized before this call.
  current_.reset(open_directory(0, nullptr, err));
  // A root that cannot be read, or that is no directory, leaves nothing to look anything up in.
  error = current_ ? 0 : (err == kErrNotFound ? kErrInvalid : err);
}

UI_DATA_FILE::~UI_DATA_FILE() {
  // The directory's destructor gives its use back to open_inodes_, so it must run while the file's
  // members still exist.
  current_.reset();
}

int UI_DATA_FILE::CheckAccess(const char* path, int for_writing) {
  if (path == nullptr || *path == '\0') return 0;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file can count as creatable; for any other failure, such as a denied
    // permission, the answer is 0.
    if (errno != ENOENT || !for_writing) return 0;
    // Missing: usable for writing when it could be created.
    const std::string folder = split_name(path, true).path;
    return ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0 ? 1 : 0;
  }
  ::close(fd);
  if (!for_writing) return 1;
  // Without O_CREAT or O_TRUNC this only tests the permission and leaves the contents as they are.
  fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 0;
  ::close(fd);
  return 1;
}

void UI_DATA_FILE::SplitName(const char* name, std::string* path_part, std::string* file_part, std::string* object_name,
                             std::string* directory_part) {
  // Path and file come back in upper case here, unlike in the constructor. A null name is split as
  // an empty one, and null outputs are skipped.
  NameParts parts = split_name(name ? name : "", false);
  if (path_part) *path_part = parts.path;
  if (file_part) *file_part = parts.file;
  if (object_name) *object_name = parts.object;
  if (directory_part) *directory_part = parts.directory;
}

int UI_DATA_FILE::SetDirectory(const char* path) {
  if (error != 0 || path == nullptr || *path == '\0') return -1;
  UI_DATA_OBJECT* dir = nullptr;
  if (walk(path, dir) != 0) return -1;
  // walk hands back the current directory itself when the path does not leave it, as "~" does at
  // the root. Resetting to the same pointer would delete the object still in use.
  if (dir != current_.get()) current_.reset(dir);
  return 0;
}

// Returns the block's buffer with its hold count raised; each success needs a release_block, or
// the slot can no longer be reused. The lookup counter rises on hits too, since TransferBytes
// relies on it to know whether its window is still current.
const uint8_t* UI_DATA_FILE::get_block(uint32_t block, int& err) {
  ++block_lookups_;
  // Block 0 is the header and never part of an object; larger numbers do not exist in the format.
  if (block == 0 || block > kMaxBlockNumber || !disk_.is_open()) {
    err = kErrInvalid;
    return nullptr;
  }
  auto to_front = [this](size_t i) {
    // Moves slot i to the front and shifts those before it back by one, which keeps the slots
    // ordered from most to least recently used.
    std::rotate(slots_.begin(), slots_.begin() + static_cast<long>(i), slots_.begin() + static_cast<long>(i) + 1);
  };
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].block == block) {
      to_front(i);
      ++slots_[0].held;
      return buffers_[slots_[0].buffer].data();
    }
  }
  // The least recently used free slot gives way. (Taking the most recently used one would evict an indirect block
  // right after each use, and an object read past its direct blocks would then cost two disk reads per block.)
  size_t free_slot = slots_.size();
  for (size_t i = slots_.size(); i-- > 0;) {
    if (slots_[i].held == 0) {
      free_slot = i;
      break;
    }
  }
  // Every slot is held, so no buffer may be overwritten.
  if (free_slot == slots_.size()) {
    err = kErrRange;
    return nullptr;
  }
  CACHE_SLOT& slot = slots_[free_slot];
  auto& buffer = buffers_[slot.buffer];
  ++disk_reads_;
  // The read goes straight into the slot's buffer, so after a failure its old contents cannot be
  // relied on. Block number 0 then marks the slot as empty; lookups for 0 are refused above, so it
  // cannot match.
  if (!disk_.read(static_cast<size_t>(block) * kBlockSize, buffer, err)) {
    // A block past the end of the disk file is a damaged table, not a run-time failure.
    slot.block = 0;
    return nullptr;
  }
  // The fields are set before to_front, because the rotation puts a different slot under this
  // reference.
  slot.block = static_cast<uint16_t>(block);
  slot.held = 1;
  to_front(free_slot);
  return buffer.data();
}

// Finds the slot by buffer address and lowers its hold count. The block stays cached and can still
// be hit until its slot is needed; an unknown pointer is ignored.
void UI_DATA_FILE::release_block(const uint8_t* buffer) {
  for (CACHE_SLOT& slot : slots_) {
    if (buffers_[slot.buffer].data() == buffer) {
      if (slot.held > 0) --slot.held;
      return;
    }
  }
}

// Reads one 16-bit number of a table that may continue in the following blocks: index
// kIndirectEntries + 3 is entry 3 of first_block + 1. An entry of 0 is returned as a success, so
// callers must test for it.
int UI_DATA_FILE::read_table_entry(uint32_t first_block, uint32_t index, uint16_t& value) {
  const uint32_t block = first_block + index / kIndirectEntries;
  int err = 0;
  const uint8_t* buf = get_block(block, err);
  if (buf == nullptr) return err;
  value = kest::wire::get_le16(buf + (index % kIndirectEntries) * 2);
  release_block(buf);
  return 0;
}

// Finds the inode's block by its number b: the first ones are listed in the header, the next in
// the table at inode_table1, and the rest through entry 0 of inode_table2, which names a further
// table. A table number of 0 means there is no such table.
int UI_DATA_FILE::read_inode(uint32_t number, DATA_INODE& inode) {
  if (number >= kInodeLimit) return kErrInvalid;
  const uint32_t b = number / kInodesPerBlock;
  uint16_t first = 0;
  int err = 0;
  if (b < kHeaderInodeBlocks) {
    first = header_.inode_blocks[b];
  } else if (b < kFirstLevel2Block) {
    if (header_.inode_table1 == 0) return kErrInvalid;
    err = read_table_entry(header_.inode_table1, b - kHeaderInodeBlocks, first);
  } else {
    uint16_t table = 0;
    if (header_.inode_table2 == 0) return kErrInvalid;
    err = read_table_entry(header_.inode_table2, 0, table);
    if (err == 0 && table == 0) return kErrInvalid;
    if (err == 0) err = read_table_entry(table, b - kFirstLevel2Block, first);
  }
  if (err != 0) return err;
  // An inode block that was never made: the entry naming this inode is damaged.
  if (first == 0) return kErrInvalid;
  const uint32_t in_block = number % kInodesPerBlock;
  // Each disk block holds four inodes, so an in_block of 6 is found in the second disk block (6 /
  // 4 = 1) at place 2 (6 % 4).
  const uint8_t* buf = get_block(first + in_block / 4, err);
  if (buf == nullptr) return err;
  kest::wire::decode(std::span<const uint8_t>(buf + (in_block % 4) * kInodeSize, kInodeSize), inode);
  release_block(buf);
  if (inode.size > kMaxObjectSize) return kErrInvalid;
  return 0;
}

// Objects on the same inode share one table entry. Each success must be matched by one
// detach_inode; on failure index is left alone and no use is counted.
int UI_DATA_FILE::attach_inode(uint32_t number, const std::array<uint16_t, 2>& entry_words, int& index) {
  for (size_t i = 0; i < open_inodes_.size(); ++i) {
    if (open_inodes_[i].use_count > 0 && open_inodes_[i].inode_number == number) {
      ++open_inodes_[i].use_count;
      index = static_cast<int>(i);
      return 0;
    }
  }
  DATA_INODE inode;
  // The inode is read before a slot is chosen, so a damaged one leaves the table unchanged.
  if (int err = read_inode(number, inode); err != 0) return err;
  size_t slot = open_inodes_.size();
  for (size_t i = 0; i < open_inodes_.size(); ++i) {
    if (open_inodes_[i].use_count <= 0) {
      slot = i;
      break;
    }
  }
  // Growing may move the entries, which is why objects store an index. A pointer got from inode()
  // must not be kept across this call.
  if (slot == open_inodes_.size()) open_inodes_.resize(open_inodes_.size() + kOpenInodeStep);
  OPEN_INODE& entry = open_inodes_[slot];
  entry.use_count = 1;
  entry.modified = 0;
  entry.inode_number = number;
  entry.inode = inode;
  entry.entry_words = entry_words;
  index = static_cast<int>(slot);
  return 0;
}

// Only lowers the count. An entry that reaches 0 is not matched again, and attach_inode may
// overwrite it.
void UI_DATA_FILE::detach_inode(int index) {
  if (index >= 0 && static_cast<size_t>(index) < open_inodes_.size())
    --open_inodes_[static_cast<size_t>(index)].use_count;
}

// A null entry stands for the root, which then gets the name "~". The caller owns the result; on
// null, err holds the reason.
UI_DATA_OBJECT* UI_DATA_FILE::open_directory(uint32_t inode_number, const DATA_DIRECTORY_ENTRY* entry, int& err) {
  auto dir = std::unique_ptr<UI_DATA_OBJECT>(new UI_DATA_OBJECT(this, mode_));
  int index = -1;
  err = attach_inode(inode_number, entry ? entry->reserved : std::array<uint16_t, 2>{}, index);
  if (err != 0) return nullptr;
  // Stored before the directory test, so that on the early return the object's destructor detaches
  // the inode.
  dir->open_index_ = index;
  if (!dir->is_directory()) {
    err = kErrNotFound;
    return nullptr;
  }
  dir->object_id_ = static_cast<int16_t>(entry ? entry->object_id : kDirectoryObjectId);
  dir->name_ = entry ? entry->name : "~";
  dir->position_ = 0;
  return dir.release();
}

// Follows the path from the current directory, where an empty component means the root: "~A~B"
// splits into "", "A" and "B" and goes root, A, B. On success dir is either the current directory,
// which the file owns, or an object the caller must delete. On failure dir is not set.
int UI_DATA_FILE::walk(const std::string& path, UI_DATA_OBJECT*& dir) {
  UI_DATA_OBJECT* at = current_.get();
  auto move_to = [this, &at](UI_DATA_OBJECT* next) {
    // Directories opened on the way are dropped, but the current one must survive the walk.
    if (at != current_.get()) delete at;
    at = next;
  };
  size_t begin = 0;
  while (begin <= path.size()) {
    size_t end = path.find('~', begin);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(begin, end - begin);
    int err = 0;
    if (component.empty()) {
      if (at->inode_number() != 0) {
        UI_DATA_OBJECT* root = open_directory(0, nullptr, err);
        if (root == nullptr) {
          move_to(nullptr);
          return err;
        }
        move_to(root);
      }
    } else {
      const int found = at->FindEntry(component.c_str());
      DATA_DIRECTORY_ENTRY entry;
      // FindEntry leaves the position at the entry it found, so this reads exactly that entry.
      if (found == 1 && at->ReadEntry(entry) <= 0) err = kErrInvalid;
      if (found != 1) err = found == 0 ? kErrNotFound : kErrInvalid;
      UI_DATA_OBJECT* next = err == 0 ? open_directory(entry.inode_number, &entry, err) : nullptr;
      if (next == nullptr) {
        move_to(nullptr);
        return err;
      }
      move_to(next);
    }
    if (end == path.size()) break;
    // After a trailing '~' begin equals path.size(). The loop condition admits that value, so the
    // last empty component is handled too and leads to the root.
    begin = end + 1;
  }
  dir = at;
  return 0;
}

// ---- UI_DATA_OBJECT -----------------------------------------------------------------------------------------------

UI_DATA_OBJECT::UI_DATA_OBJECT(UI_DATA_FILE* file, int mode) : file_(file), position_(0), mode_(mode | kModeRead) {}

// Looks up the part after the last '~' in the directory named by the part before it: "~A~B" finds
// B in "~A", and "~B" finds B in the root. On success the entry's object id replaces the one
// passed in.
UI_DATA_OBJECT::UI_DATA_OBJECT(UI_DATA_FILE* file, const char* name, int object_id, int mode)
    : file_(file), object_id_(static_cast<int16_t>(object_id)), mode_(mode) {
  if (name == nullptr) {
    error = kErrInvalid;
    return;
  }
  if (file_ == nullptr) {
    error = kErrNotFound;
    return;
  }
  if (file_->error != 0) {
    error = file_->error;
    return;
  }
  // In a file not opened read-write the request is reduced to reading, and the test below then
  // judges the reduced mode.
  if (!(file_->mode() & kModeReadWrite)) mode_ = (mode_ | kModeRead) & ~kModeReadWrite;
  if (mode_ & kWriteModes) {  // creating an object is the write side
    error = kErrAccess;
    return;
  }

  // The directory part is everything before the last '~' ("~" alone when that is the first character).
  const std::string path(name);
  const size_t last = path.rfind('~');
  const std::string own = last == std::string::npos ? path : path.substr(last + 1);
  UI_DATA_OBJECT* dir = nullptr;
  if (last != std::string::npos) {
    const std::string dir_path = last == 0 ? std::string("~") : path.substr(0, last);
    if (file_->walk(dir_path, dir) != 0) dir = nullptr;
  }
  // dir is null both for a name without '~' and for a directory that could not be walked; in
  // either case the lookup goes on in the current directory.
  if (dir == nullptr) dir = file_->current_.get();

  const int found = dir->FindEntry(own.c_str());
  DATA_DIRECTORY_ENTRY entry;
  if (found == 1 && dir->ReadEntry(entry) > 0) {
    object_id_ = static_cast<int16_t>(entry.object_id);
    name_ = entry.name;
    int index = -1;
    error = file_->attach_inode(entry.inode_number, entry.reserved, index);
    if (error == 0) {
      if (file_->open_inodes_[static_cast<size_t>(index)].inode.link_count == 0) {
        // open_index_ is not set yet, so the destructor would not give this use back.
        file_->detach_inode(index);
        error = kErrNotFound;  // a free inode
      } else {
        open_index_ = index;
        position_ = 0;
      }
    }
  } else {
    error = found == 0 ? kErrNotFound : kErrInvalid;
  }
  // An object from walk belongs to this constructor; the current directory belongs to the file.
  if (dir != file_->current_.get()) delete dir;
}

UI_DATA_OBJECT::~UI_DATA_OBJECT() {
  if (file_ != nullptr && open_index_ >= 0) file_->detach_inode(open_index_);
  open_index_ = -1;
}

const DATA_INODE* UI_DATA_OBJECT::inode() const {
  if (file_ == nullptr || open_index_ < 0 || open_index_ >= file_->open_inode_count()) return nullptr;
  return &file_->open_inodes_[static_cast<size_t>(open_index_)].inode;
}

// Returns 0 when nothing is open, which is also the root's number, so the result alone does not
// prove an open inode.
uint32_t UI_DATA_OBJECT::inode_number() const {
  if (file_ == nullptr || open_index_ < 0 || open_index_ >= file_->open_inode_count()) return 0;
  return file_->open_inodes_[static_cast<size_t>(open_index_)].inode_number;
}

uint32_t UI_DATA_OBJECT::size() const {
  const DATA_INODE* i = inode();
  return i ? i->size : 0;
}

bool UI_DATA_OBJECT::is_directory() const {
  const DATA_INODE* i = inode();
  return i && (i->link_count & kDirectoryBit);
}

// Translates the object's block k into a disk block, trying the recent translations first. The
// inode must be open, since inode() is dereferenced without a test; TransferBytes checks that
// beforehand.
int UI_DATA_OBJECT::map_block(uint32_t k, uint32_t& disk_block) {
  if (k >= kMaxObjectBlocks) return kErrInvalid;
  for (int i = 0; i < kBlockMapSize; ++i) {
    // Object block 0 is a valid key, so an unused place is recognized by its disk block of 0.
    if (map_object_[i] == k && map_disk_[i] != 0) {
      std::rotate(map_object_.begin(), map_object_.begin() + i, map_object_.begin() + i + 1);
      std::rotate(map_disk_.begin(), map_disk_.begin() + i, map_disk_.begin() + i + 1);
      disk_block = map_disk_[0];
      return 0;
    }
  }
  const DATA_INODE& node = *inode();
  uint16_t block = 0;
  int err = 0;
  if (k < kDirectBlocks) {
    block = node.direct[k];
  } else if (k < kFirstDoubleBlock) {
    if (node.single_indirect == 0) return kErrInvalid;
    err = file_->read_table_entry(node.single_indirect, k - kDirectBlocks, block);
  } else {
    const uint32_t j = k - kFirstDoubleBlock;
    uint16_t middle = 0;
    if (node.double_indirect == 0) return kErrInvalid;
    // The quotient picks the middle table and the remainder the entry in it: j = 2 *
    // kIndirectEntries + 5 uses middle table 2, entry 5.
    err = file_->read_table_entry(node.double_indirect, j / kIndirectEntries, middle);
    if (err == 0 && middle == 0) return kErrInvalid;
    if (err == 0) err = file_->read_table_entry(middle, j % kIndirectEntries, block);
  }
  if (err != 0) return err;
  if (block == 0) return kErrInvalid;  // a hole inside the object's size
  // Shifts the translations back by one and drops the oldest. The ranges overlap towards the end,
  // so the copy must run backward. Failed lookups return earlier and are not remembered.
  std::copy_backward(map_object_.begin(), map_object_.end() - 1, map_object_.end());
  std::copy_backward(map_disk_.begin(), map_disk_.end() - 1, map_disk_.end());
  map_object_[0] = k;
  map_disk_[0] = block;
  disk_block = block;
  return 0;
}

// Copies up to n bytes from position_ and advances it by the number returned. The count is short
// near the object's end and 0 at the end or for n <= 0; a failure gives -1.
int UI_DATA_OBJECT::TransferBytes(void* buffer, int n, int direction) {
  // Small reads in a row are served from the last block without a cache lookup. The window holds
  // only while no get_block has run on the file since, because any lookup may have refilled that
  // buffer.
  if (direction == 0 && error == 0 && n > 0 && position_ >= 0 && window_ != nullptr &&
      file_->block_lookups_ == window_lookups_) {
    const uint32_t pos = static_cast<uint32_t>(position_);
    // The request must fit the window entirely: with 3 bytes left, a read of 4 goes through the
    // loop below.
    if (pos >= window_begin_ && pos < window_end_ && static_cast<uint32_t>(n) <= window_end_ - pos) {
      std::memcpy(buffer, window_ + (pos - window_begin_), static_cast<size_t>(n));
      position_ += n;
      return n;
    }
  }
  if (error != 0) return -1;
  if (direction == 1 && !(mode_ & kModeReadWrite)) return -1;
  if (direction != 0) {
    error = kErrInvalid;
    return -1;
  }
  if (file_ == nullptr) {
    error = kErrNotFound;
    return -1;
  }
  if (open_index_ < 0 || open_index_ >= file_->open_inode_count()) {
    error = kErrBadHandle;
    return -1;
  }
  if (n <= 0 || position_ < 0) return 0;
  const uint32_t object_size = size();
  const uint32_t pos = static_cast<uint32_t>(position_);
  if (pos >= object_size) return 0;
  // Cuts the request at the object's end: size 100, position 90 and n = 20 give 10 bytes.
  const uint32_t wanted = std::min<uint32_t>(static_cast<uint32_t>(n), object_size - pos);
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < wanted) {
    const uint32_t at = pos + done;
    const uint32_t offset = at % kBlockSize;
    uint32_t block = 0;
    int err = map_block(at / kBlockSize, block);
    const uint8_t* data = err == 0 ? file_->get_block(block, err) : nullptr;
    if (data == nullptr) {
      // Blocks copied in earlier rounds are already in the caller's buffer, but position_ has not
      // moved.
      error = err;
      return -1;
    }
    // A chunk stops at the block boundary. Starting 10 bytes before it with 30 wanted, the first
    // round copies 10 and the next begins at offset 0 with 20 to go.
    const uint32_t chunk = std::min(wanted - done, kBlockSize - offset);
    std::memcpy(out + done, data + offset, chunk);
    file_->release_block(data);
    window_ = data;
    window_begin_ = at - offset;
    window_end_ = std::min(window_begin_ + kBlockSize, object_size);
    // Taken after the lookups made by map_block and get_block, so the window starts out current
    // although its block has been released.
    window_lookups_ = file_->block_lookups_;
    done += chunk;
  }
  position_ += static_cast<int>(done);
  return static_cast<int>(done);
}

namespace {

// Stores the bytes actually read into the low end of a little-endian value, keeping its other bytes.
template <class T>
int read_le(UI_DATA_OBJECT& object, T& value) {
  uint8_t raw[sizeof(T)];
  const int got = object.TransferBytes(raw, sizeof(T), 0);
  // If only the byte 0x56 could be read into a 16-bit 0x1234, the result is 0x1256. With got at -1
  // the loop does not run and the value stays as it was.
  for (int i = 0; i < got; ++i) {
    value = static_cast<T>(value & ~(static_cast<T>(0xFF) << (8 * i)));
    value = static_cast<T>(value | (static_cast<T>(raw[i]) << (8 * i)));
  }
  return got;
}

}  // namespace

int UI_DATA_OBJECT::ReadU8(uint8_t& value) {
  return read_le(*this, value);
}
int UI_DATA_OBJECT::ReadU16(uint16_t& value) {
  return read_le(*this, value);
}
int UI_DATA_OBJECT::ReadU32(uint32_t& value) {
  return read_le(*this, value);
}

int UI_DATA_OBJECT::ReadArray(void* buffer, int size, int count) {
  if (size <= 0 || count <= 0) return 0;
  // The product of two ints may exceed int, so it is formed in a wider type and capped. The result
  // of the call counts bytes, not elements.
  const long long n = static_cast<long long>(size) * count;
  return TransferBytes(buffer, n > INT_MAX ? INT_MAX : static_cast<int>(n), 0);
}

int UI_DATA_OBJECT::read_text(std::optional<std::string>& text, int limit, bool& complete) {
  complete = false;
  const int start = position_;
  uint16_t word = 0;
  const int got = ReadU16(word);
  if (got < 2) return got;
  // A length word of 0 stands for an absent text. An empty but present one has the kWideText bit
  // set and a count of 0.
  if (word == 0) {
    text.reset();
    complete = true;
    return got;
  }
  const bool wide = word & kWideText;
  const int count = word & kTextLengthMask;
  if (limit >= 0 && count > limit) {
    // Goes back to the length word, so the caller can read the same text again with a larger
    // limit; the object's error is not set.
    position_ = start;
    return -1;
  }
  const int width = wide ? 2 : 1;
  std::vector<uint8_t> raw(static_cast<size_t>(count * width));
  const int chars = raw.empty() ? 0 : TransferBytes(raw.data(), static_cast<int>(raw.size()), 0);
  if (chars < 0) return -1;
  std::string s;
  s.reserve(static_cast<size_t>(chars / width));
  // Only the low byte of a wide character is kept, so the bytes 0x41 0x00 become 'A'. An odd byte
  // left by a cut-off text is ignored.
  for (int i = 0; i + width <= chars; i += width) s.push_back(static_cast<char>(raw[static_cast<size_t>(i)]));
  text = std::move(s);
  complete = chars == static_cast<int>(raw.size());
  // Counts stored bytes, not characters: three wide characters give 2 + 6 = 8.
  return got + chars;
}

int UI_DATA_OBJECT::ReadString(std::optional<std::string>& text, bool* complete) {
  bool whole = false;
  const int got = read_text(text, -1, whole);
  if (complete) *complete = whole;
  return got;
}

// An absent text comes back as an empty string, and a negative n counts as 0.
int UI_DATA_OBJECT::ReadStringInto(std::string& text, int n, bool* complete) {
  text.clear();
  std::optional<std::string> read;
  bool whole = false;
  const int got = read_text(read, std::max(n, 0), whole);
  if (got >= 0 && read) text = std::move(*read);
  if (complete) *complete = got >= 0 && whole;
  return got;
}

// Returns the bytes consumed, 0 at the directory's end, or -1 for an entry that is cut off or
// damaged. The caller's entry is written only when all fields were read.
int UI_DATA_OBJECT::ReadEntry(DATA_DIRECTORY_ENTRY& entry) {
  if (error != 0) return -1;
  const int start = position_;
  if (start < 0 || static_cast<uint32_t>(start) >= size()) return 0;
  DATA_DIRECTORY_ENTRY e;
  uint16_t short_inode = 0;
  bool ok = ReadU16(short_inode) == 2;
  e.inode_number = short_inode;
  // The escape value in the 16-bit field says that the real inode number follows in 32 bits.
  if (ok && short_inode == kInodeEscape) ok = ReadU32(e.inode_number) == 4;
  ok = ok && ReadU16(e.object_id) == 2 && ReadU16(e.reserved[0]) == 2 && ReadU16(e.reserved[1]) == 2;
  bool whole = false;
  ok = ok && ReadStringInto(e.name, kMaxEntryName, &whole) >= 0 && whole;
  if (!ok) {
    if (error == 0) position_ = start;
    return -1;
  }
  entry = std::move(e);
  // An entry with a short inode number and the one-byte-per-character name "ABC" takes 2 + 2 + 4 +
  // 2 + 3 = 13 bytes.
  return position_ - start;
}

// Returns 1 with the position at the entry, 0 with it at the directory's end, or -1 on failure.
// The name index is kept in the file by inode number, so all objects on one directory share it.
int UI_DATA_OBJECT::FindEntry(const char* name) {
  if (error != 0 || name == nullptr) return -1;
  if (file_ != nullptr && is_directory()) {
    const uint32_t number = inode_number();
    auto indexed = file_->directory_indexes_.find(number);
    if (indexed == file_->directory_indexes_.end()) {
      // One scan of the whole directory; only a clean one is kept.
      UI_DATA_FILE::DirectoryIndex index;
      position_ = 0;
      for (;;) {
        const int at = position_;
        DATA_DIRECTORY_ENTRY entry;
        const int got = ReadEntry(entry);
        // A directory with a damaged entry gets no index. The plain scan below can then still find
        // names stored before the damage.
        if (got < 0) break;
        if (got == 0) {
          index.end_position = position_;
          indexed = file_->directory_indexes_.emplace(number, std::move(index)).first;
          break;
        }
        index.first_position.emplace(std::move(entry.name), at);  // the first of equal names wins
      }
    }
    if (indexed != file_->directory_indexes_.end()) {
      const auto hit = indexed->second.first_position.find(name);
      if (hit == indexed->second.first_position.end()) {
        // Leaves the position where a full scan without a match would have left it.
        position_ = indexed->second.end_position;
        return 0;
      }
      position_ = hit->second;
      return 1;
    }
  }
  // Also taken for objects that are not directories, whose bytes are then read as entries.
  position_ = 0;
  for (;;) {
    const int at = position_;
    DATA_DIRECTORY_ENTRY entry;
    const int got = ReadEntry(entry);
    if (got < 0) return -1;
    if (got == 0) return 0;
    if (entry.name == name) {
      position_ = at;
      return 1;
    }
  }
}

namespace screenfile {

int list_directory(UI_DATA_FILE& file, const std::string& path, std::vector<DATA_DIRECTORY_ENTRY>& entries) {
  entries.clear();
  // The root has no entry naming it but its own ".".
  const std::string name = path == "~" ? std::string("~.") : path;
  UI_DATA_OBJECT dir(&file, name.c_str(), kDirectoryObjectId, kModeRead);
  if (dir.error != 0) return dir.error;
  if (!dir.is_directory()) return kErrNotFound;
  for (;;) {
    DATA_DIRECTORY_ENTRY entry;
    const int got = dir.ReadEntry(entry);
    if (got == 0) return 0;
    // ReadEntry can fail on a damaged entry without setting the object's error, so kErrInvalid
    // stands in for it. Entries read before the failure stay in the list.
    if (got < 0) return dir.error != 0 ? dir.error : kErrInvalid;
    entries.push_back(std::move(entry));
  }
}

}  // namespace screenfile
