// Folders of the machine and of the program, and the two file primitives the stores below build on.
//
// KEST_ROOT stands for the Windows folder: System32/drivers/etc, registry, eventlog and run live below it and are
// made (mode 0755) when first asked for. The program folder is KEST_HOME or the folder of the running executable.
// Settings are read on every call, so a test may point KEST_ROOT at a scratch folder.
//
// replace_file swaps a file's contents atomically (temporary file from mkstemp in the same folder, written, synced,
// given its mode, renamed over the old one): a reader sees the old or the new contents, never a mix. The mode is
// narrowed by the process umask, as open(2) narrows a new file's: shared files (kSharedFileMode) follow the umask
// like every other file the suite makes, and secrets (kSecretFileMode) never get more than 0600. replace_chosen_file
// does the same for a file the user named, treating what is there as writing into it would: a symbolic link is
// followed (the file it names is replaced, the link stays), an existing file keeps its permission bits, and one the
// user may not write, or that is no regular file, is refused and kept (hard links to it keep the old contents).
// FileLock holds a flock lock, which the kernel drops when its holder dies.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kest::win32 {

enum class Folder { root, etc, registry, eventlog, run };

// Modes of the files the stand-ins make, before the umask narrows them: what others may read (the event log, the
// registry, status and lock files), and what only the owner may (passwords).
inline constexpr mode_t kSharedFileMode = 0644;
inline constexpr mode_t kSecretFileMode = 0600;

std::filesystem::path folder_path(Folder f);

// Makes the folder (and the ones above it) when missing. Returns its path, or an empty path with *error set.
std::filesystem::path ensure_folder(Folder f, std::string* error);

std::filesystem::path executable_path();
std::filesystem::path home_folder();

// *error (when given) says what failed, with the file's name; *error_number (when given) is the errno alone.
bool replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode, std::string* error,
                  int* error_number = nullptr);

// refused: nothing was written (the file may not be written, is no regular file, or no file can be made beside it);
// failed: writing or renaming failed. Either way the file is as it was and *error says why. `mode` is for a new file.
enum class ReplaceResult { replaced, refused, failed };
ReplaceResult replace_chosen_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                  std::string* error);

// The process umask, read without changing it (umask(2) cannot be read without a write that other threads would
// see); 0077, the narrowest, when it cannot be read.
mode_t process_umask();

// Reads a whole file. false with *error set when it cannot be read; a missing file sets *missing (when given).
bool read_file(const std::filesystem::path& path, std::string* bytes, std::string* error, bool* missing = nullptr);

// Reads exactly `size` bytes at `offset` of the open file `fd` into `out`, going on after a signal or a short read.
// false when they are not all there: *error_number is then the errno of the failed read, or 0 when the file ended.
bool read_at(int fd, void* out, size_t size, off_t offset, int* error_number);

// One line "kestraid: <text>" on stderr: how the stand-ins report a fault of the machine (a corrupt store, a folder
// that cannot be made) beside the Win32 error code the caller sees.
void print_error(std::string_view text);

// The first text print_error reported since the last call (empty when none), and forgets it: a program that gives
// up on a Win32 error code can show its user the cause where the user looks, not on stderr alone. Any thread.
std::string take_first_error();

// Removes what replace_file left beside `path` when its process died between the temporary file and the rename
// (the temporary files of a writer running now too: call it where no other writer of `path` can run). Only names
// that replace_file alone makes, and of those only regular files of the effective user: a symbolic link is neither
// followed nor removed. The paths removed.
std::vector<std::filesystem::path> remove_replace_leftovers(const std::filesystem::path& path);

// A flock lock on a lock file (created with kSharedFileMode when missing). Move-only; the destructor unlocks and
// closes.
class FileLock {
 public:
  enum class Mode { shared, exclusive };
  FileLock() = default;
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // Blocks until the lock is held. false with *error set when the file cannot be opened or locked.
  bool lock(const std::filesystem::path& path, Mode mode, std::string* error);
  // Tries once without waiting; false with *busy = true when another holder has it (*error untouched then).
  bool try_lock(const std::filesystem::path& path, Mode mode, bool* busy, std::string* error);
  // Changes the mode of a held lock (not atomic: callers that care serialise through another lock).
  bool relock(Mode mode, bool wait, bool* busy);
  void unlock();
  bool held() const { return fd_ >= 0; }

 private:
  bool open(const std::filesystem::path& path, std::string* error);
  int fd_ = -1;
};

}  // namespace kest::win32
