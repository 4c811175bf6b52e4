/*
 * Locates and creates folders below the configured root, replaces and reads whole files, and wraps
 * flock in a movable object. Both replace functions settle a target path and a mode, then hand
 * over to write_beside_and_rename, which does the actual swap. The cleanup of leftovers recognises
 * its files through the same name stem that the writer uses. Failures come back as return values
 * with a message. The first reported error text is the one piece of state shared between threads
 * here, and a mutex guards it.
 */
#include "platform/win32/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/win32/settings.h"
#include "platform/win32/thread_annotations.h"

namespace kest::win32 {
namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) {
  return std::strerror(e);
}

// Works by recursion, parents first: with only /a present, /a/b/c makes /a/b and then /a/b/c. The
// comparison of the path with its parent ends the recursion at the root, which is its own parent.
// EEXIST is accepted because another process may make the folder between the check and mkdir.
bool make_dirs(const fs::path& path, std::string* error) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return true;
  if (path.has_parent_path() && path.parent_path() != path && !make_dirs(path.parent_path(), error)) return false;
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    *error = "cannot create folder " + path.string() + ": " + errno_text(errno);
    return false;
  }
  // EEXIST also comes back when the name belongs to something other than a folder, so the result
  // is checked once more.
  if (!fs::is_directory(path, ec)) {
    *error = "cannot use folder " + path.string() + ": not a folder";
    return false;
  }
  return true;
}

}  // namespace

fs::path folder_path(Folder f) {
  fs::path root = setting(KEST_ROOT);
  switch (f) {
    case Folder::root:
      return root;
    case Folder::etc:
      return root / "System32" / "drivers" / "etc";
    case Folder::registry:
      return root / "registry";
    case Folder::eventlog:
      return root / "eventlog";
    case Folder::run:
      return root / "run";
  }
  return root;
}

fs::path ensure_folder(Folder f, std::string* error) {
  fs::path p = folder_path(f);
  if (!make_dirs(p, error)) return {};
  return p;
}

fs::path executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

fs::path home_folder() {
  std::string home = setting(KEST_HOME);
  if (!home.empty()) return home;
  // When the link cannot be read, executable_path is empty and so is the path returned here.
  return executable_path().parent_path();
}

namespace {

// The temporary file beside a replaced file: a hidden name made of the file's own, a marker that only this helper
// puts in a name, and mkstemp's six characters; so a leftover is told by its name from an administrator's
// ".raidpass.val.backup".
constexpr std::string_view kTemporaryMarker = ".kest-tmp-";
constexpr std::string_view kTemporarySuffix = "XXXXXX";
// For raidpass.val this gives ".raidpass.val.kest-tmp-". The writer and remove_replace_leftovers
// must both use it, or leftovers would no longer be found.
std::string temporary_stem(const fs::path& path) {
  return "." + path.filename().string() + std::string(kTemporaryMarker);
}

// Whether `name` is what mkstemp made of temporary_stem(path): the stem, then six letters or digits.
bool is_temporary_name(const std::string& name, const std::string& stem) {
  // With the length fixed first, rfind from position 0 is a plain prefix test and exactly six
  // characters remain to be checked.
  if (name.size() != stem.size() + kTemporarySuffix.size() || name.rfind(stem, 0) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stem.size()), name.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; });
}

// How many symbolic links a chosen path may pass through, as the kernel allows in one lookup.
constexpr int kLinkHopsMax = 40;

// Writes `bytes` to a temporary file beside `path`, gives it `mode` as it stands, syncs it and renames it over
// `path`. 0 when done; otherwise the errno, with *made false when not even the temporary file could be made.
int write_beside_and_rename(const fs::path& path, std::string_view bytes, mode_t mode, bool* made) {
  // The temporary file has to be in the target's own folder, since rename cannot move a file
  // across file systems.
  fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::string templ = (dir / (temporary_stem(path) + std::string(kTemporarySuffix))).string();
  // mkstemp writes the chosen characters into its argument, so it needs a writable buffer ending
  // in a null byte.
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  *made = fd >= 0;
  if (fd < 0) return errno;
  size_t done = 0;
  bool ok = true;
  // write may take only part of the bytes, so the loop goes on from what is done; an interrupted
  // call is simply repeated.
  while (ok && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // The sync comes before the rename, so that the final name is not given to data still waiting to
  // reach the disk. fchmod is needed because mkstemp makes the file with mode 0600, and it sets
  // the mode without applying the umask.
  ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  // Taken before close, which may overwrite errno.
  int saved = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(name.data(), path.c_str()) != 0) {
    saved = errno;
    ok = false;
  }
  if (ok) return 0;
  ::unlink(name.data());
  // Callers read 0 as success, so a failure that left no errno is returned as EIO.
  return saved != 0 ? saved : EIO;
}

// Follows symbolic links until `path` names no link (the last one may name no file yet). false with *err set when a
// link cannot be read or they loop.
bool follow_links(fs::path& path, int* err) {
  for (int hops = 0; hops < kLinkHopsMax; ++hops) {
    struct stat st {};
    // lstat looks at the link itself, where stat would already have followed it. ENOENT is a
    // success: the name is free and a new file can be made there.
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) return true;
      *err = errno;
      return false;
    }
    if (!S_ISLNK(st.st_mode)) return true;
    std::error_code ec;
    // A relative target counts from the link's own folder: /x/a pointing to ../y/b becomes
    // /x/../y/b.
    const fs::path target = fs::read_symlink(path, ec);
    if (ec) {
      *err = ec.value();
      return false;
    }
    path = path.parent_path() / target;  // an absolute target replaces the whole path
  }
  *err = ELOOP;
  return false;
}

}  // namespace

bool replace_file(const fs::path& path, std::string_view bytes, mode_t mode, std::string* error, int* error_number) {
  bool made = false;
  // The umask is taken off here because the writer sets the mode exactly as given: 0644 under a
  // umask of 0077 becomes 0600.
  const int e = write_beside_and_rename(path, bytes, mode & ~process_umask(), &made);
  if (e != 0 && error) *error = "cannot write " + path.string() + ": " + errno_text(e);
  if (error_number) *error_number = e;
  return e == 0;
}

ReplaceResult replace_chosen_file(const fs::path& path, std::string_view bytes, mode_t mode, std::string* error) {
  fs::path file = path;
  int e = 0;
  // Links are resolved first because rename would replace the link itself, not the file it names.
  if (!follow_links(file, &e)) {
    *error = "cannot open " + path.string() + ": " + errno_text(e);
    return ReplaceResult::refused;
  }
  mode_t final_mode = mode & ~process_umask();
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *error = "cannot open " + file.string() + ": not a regular file";
      return ReplaceResult::refused;
    }
    // Rename asks for write permission on the folder, not on the file, so without this test a
    // read-only file would be replaced. AT_EACCESS tests the effective user, as opening the file
    // would.
    if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
      *error = "cannot open " + file.string() + ": " + errno_text(errno);
      return ReplaceResult::refused;
    }
    // The permission bits only: a set-user or set-group bit must not pass to a file that may now have another owner.
    final_mode = st.st_mode & 0777;
  } else if (errno != ENOENT) {
    *error = "cannot open " + file.string() + ": " + errno_text(errno);
    return ReplaceResult::refused;
  }
  bool made = false;
  e = write_beside_and_rename(file, bytes, final_mode, &made);
  if (e == 0) return ReplaceResult::replaced;
  *error = (made ? "cannot write " : "cannot open ") + file.string() + ": " + errno_text(e);
  return made ? ReplaceResult::failed : ReplaceResult::refused;
}

mode_t process_umask() {
  std::string status, error;
  if (!read_file("/proc/self/status", &status, &error)) return 0077;
  // The leading line break ties the match to the start of a line.
  const std::string_view key = "\nUmask:";
  size_t at = status.find(key);
  if (at == std::string::npos) return 0077;
  mode_t mask = 0;
  int digits = 0;
  for (size_t i = at + key.size(); i < status.size() && status[i] != '\n'; ++i) {
    char c = status[i];
    if (c == ' ' || c == '\t') continue;
    if (c < '0' || c > '7') return 0077;
    // Octal digits build up from the left: "0022" goes 0, 0, 2, 18, which is 022.
    mask = static_cast<mode_t>(mask * 8 + static_cast<mode_t>(c - '0'));
    ++digits;
  }
  return digits > 0 ? (mask & 0777) : 0077;
}

// Reads until read returns 0 and does not ask for a size first, which also suits /proc files such
// as the one process_umask reads. *bytes is untouched when the open fails, but may hold a part of
// the file when a later read fails.
bool read_file(const fs::path& path, std::string* bytes, std::string* error, bool* missing) {
  if (missing) *missing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (missing && errno == ENOENT) *missing = true;
    *error = "cannot read " + path.string() + ": " + errno_text(errno);
    return false;
  }
  bytes->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "cannot read " + path.string() + ": " + errno_text(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool read_at(int fd, void* out, size_t size, off_t offset, int* error_number) {
  auto* const to = static_cast<char*>(out);
  size_t have = 0;
  while (have < size) {
    // pread leaves the descriptor's own file position alone. On failure, out may already be partly
    // filled.
    const ssize_t n = ::pread(fd, to + have, size - have, offset + static_cast<off_t>(have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error_number = n < 0 ? errno : 0;
      return false;
    }
    have += static_cast<size_t>(n);
  }
  return true;
}

namespace {

Mutex g_first_error_mutex;
std::string g_first_error GUARDED_BY(g_first_error_mutex);

}  // namespace

void print_error(std::string_view text) {
  std::fprintf(stderr, "kestraid: %.*s\n", static_cast<int>(text.size()), text.data());
  MutexLock hold(g_first_error_mutex);
  // Later texts are dropped until take_first_error empties the slot, so the earliest cause is
  // kept.
  if (g_first_error.empty()) g_first_error = text;
}

std::string take_first_error() {
  MutexLock hold(g_first_error_mutex);
  return std::exchange(g_first_error, std::string());
}

std::vector<fs::path> remove_replace_leftovers(const fs::path& path) {
  const std::string stem = temporary_stem(path);
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::vector<fs::path> removed;
  // The check and the removal below both go through this descriptor, so they act on the same
  // folder even if its path is renamed meanwhile.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return removed;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!is_temporary_name(name, stem)) continue;
    // Only what this user's writer left: a regular file of the effective user, never a link nor what it names.
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    if (::unlinkat(dir_fd, name.c_str(), 0) == 0) removed.push_back(entry.path());
  }
  ::close(dir_fd);
  return removed;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) {
  // -1 means no descriptor. Without this reset both objects would close the same one, and the
  // moved-from destructor would drop the lock.
  other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    unlock();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  unlock();
}

bool FileLock::open(const fs::path& path, std::string* error) {
  // An object holds one descriptor at most, so opening again first gives up any lock it has.
  unlock();
  // O_CLOEXEC keeps a program started by exec from inheriting the descriptor, which would keep the
  // lock held after this process closes it.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kSharedFileMode);
  if (fd_ < 0) {
    *error = "cannot open lock file " + path.string() + ": " + errno_text(errno);
    return false;
  }
  return true;
}

bool FileLock::lock(const fs::path& path, Mode mode, std::string* error) {
  if (!open(path, error)) return false;
  int op = mode == Mode::exclusive ? LOCK_EX : LOCK_SH;
  while (::flock(fd_, op) != 0) {
    if (errno == EINTR) continue;
    *error = "cannot lock " + path.string() + ": " + errno_text(errno);
    // held() looks only at the descriptor, so it must not stay open without a lock.
    unlock();
    return false;
  }
  return true;
}

bool FileLock::try_lock(const fs::path& path, Mode mode, bool* busy, std::string* error) {
  *busy = false;
  if (!open(path, error)) return false;
  if (relock(mode, false, busy)) return true;
  if (!*busy) *error = "cannot lock " + path.string() + ": " + errno_text(errno);
  unlock();
  return false;
}

// Needs an open descriptor. Without wait, a conflicting holder makes flock fail with EWOULDBLOCK,
// reported as *busy. A failure leaves the descriptor open; try_lock closes it itself.
bool FileLock::relock(Mode mode, bool wait, bool* busy) {
  *busy = false;
  int op = (mode == Mode::exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
  while (::flock(fd_, op) != 0) {
    if (errno == EINTR) continue;
    *busy = errno == EWOULDBLOCK;
    return false;
  }
  return true;
}

void FileLock::unlock() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the last descriptor drops the lock
    // Makes a second call, such as the destructor's after an explicit unlock, do nothing.
    fd_ = -1;
  }
}

}  // namespace kest::win32
