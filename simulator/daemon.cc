/*
 * Serves a simulated set of adapters over Unix sockets in one folder: a socket for each adapter
 * and one for control commands. start() claims the folder by a file lock, opens the sockets and
 * starts two threads, one that accepts clients and one that saves changed state; each accepted
 * client then gets a detached thread, which runs serve() and then finish(). mu_ guards the list of
 * client descriptors and the count of ended connections, while ended_ tells the accept loop and
 * stop() that a connection is over. stop() takes this down in a fixed order, so that the last save
 * comes after the last client's request.
 */
#include "simulator/daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "protocol/packet.h"
#include "simulator/transport.h"

namespace kest::sim {
namespace {

// Win32 error numbers carried in error replies (the driver stand-in hands them to GetLastError).
constexpr uint32_t kInvalidFunction = 1, kInvalidParameter = 87, kIoDevice = 1117, kNotConnected = 1167;
// serve() accepts this code but makes no simulator call for it: the request's payload goes back
// unchanged with result 0.
constexpr uint32_t kRescanBus = 0x0004101C;
// Out of descriptors, the accept loop tries again when a connection ends, or after this long (the shortage may end
// elsewhere).
constexpr auto kAcceptRetry = std::chrono::milliseconds(250);
// The file stays in the folder after a stop. What counts is the flock held on it, which the kernel
// drops when the process ends, so a leftover file does not block the next start.
constexpr const char* kLockName = "/kestsim.lock";
// mkstemp's suffix on the state file's name: the temporary file of a save.
constexpr size_t kTemporarySuffix = 6;

// Returns a listening descriptor that the caller must close, or -1 with error set and nothing left
// open.
int listen_on(const std::string& path, std::string& error) {
  ::unlink(path.c_str());  // a socket left by an earlier run
  // Non-blocking, so that a client that leaves between poll and accept cannot stall the accept loop.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating zero, which the memcpy below copies too: a path as
  // long as sun_path is already one byte too long.
  if (fd < 0 || path.size() >= sizeof addr.sun_path) {
    error = path + ": cannot make a socket";
    if (fd >= 0) ::close(fd);
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // The mode is narrowed between bind and listen. A socket that is bound but not yet listening
  // refuses connections, so nobody can connect while the wider mode from the umask still applies.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 64) != 0) {
    // The message is built before the close, which could change errno.
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// Replaces the file as a whole or not at all. The temporary file lies beside the target because
// rename replaces a file in one step only within one file system.
bool write_file_atomically(const std::string& path, const std::string& text) {
  std::string tmp = path + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop goes on from what is done. Empty text
    // skips the loop and gives an empty file.
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  // The data is forced to disk before the rename; otherwise a crash could leave the final name on
  // a file whose contents never arrived.
  const bool ok = done == text.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Descriptors this process may still open.
int free_descriptors() {
  rlimit limit{};
  // No limit, or one that cannot be read, counts as half the int range, which leaves the caller's
  // subtraction far from overflow.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT32_MAX / 2;
  // The directory iterator holds a descriptor that is listed as well, hence the start at -1. With
  // a soft limit of 1024 and 12 entries, open ends at 11 and the result is 1013. If the folder
  // cannot be read, open stays -1 and is taken as 0.
  int open = -1;  // the iterator's own
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++open;
  return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT32_MAX / 2)) - std::max(open, 0);
}

}  // namespace

void log_line(const std::string& text) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // The accept, flush and connection threads all log, so the reentrant localtime_r is used, and
  // each line goes out in a single fprintf call to keep lines from mixing.
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s kestsim: %s\n", stamp, text.c_str());
}

Daemon::Daemon(std::string dir, std::unique_ptr<Simulator> sim, int max_connections)
    : dir_(std::move(dir)), sim_(std::move(sim)), max_connections_(max_connections) {}

Daemon::~Daemon() {
  stop();
}

// The result of mkdir is ignored because the folder may already exist; the stat that follows
// decides whether it is usable.
bool Daemon::check_folder(const std::string& dir, std::string& error) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error = dir + ": not a folder kestsim can use";
    return false;
  }
  // Another user could put a socket of its own in an adapter's place, or plant a state file.
  if (st.st_uid != ::geteuid()) {
    error = dir + ": the folder belongs to another user (uid " + std::to_string(st.st_uid) +
            "); kestsim serves only from a folder of its own";
    return false;
  }
  // Only the write bits of group and others matter: 0755 passes, while 0775 leaves 0020 after the
  // mask and is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    error =
        dir + ": others can write to it (mode " + mode + "); kestsim serves only from a folder only its user can write";
    return false;
  }
  return true;
}

bool Daemon::claim_folder(std::string& error) {
  if (!check_folder(dir_, error)) return false;
  const std::string lock = dir_ + kLockName;
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) {
    error = lock + ": " + std::strerror(errno);
    return false;
  }
  // Does not wait: a lock held elsewhere means another daemon serves here, and its pid is read
  // from the file for the message. The buffer is zeroed and one byte longer than the read, so it
  // stays terminated even when the file is empty.
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    char pid[32] = {};
    [[maybe_unused]] const ssize_t n = ::pread(lock_fd_, pid, sizeof pid - 1, 0);
    error = "another kestsim (pid " + std::string(pid, std::strcspn(pid, "\n")) + ") serves " + dir_;
    ::close(lock_fd_);
    // stop() takes -1 to mean that the folder was never claimed and then saves and removes nothing
    // in it.
    lock_fd_ = -1;
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(lock_fd_, 0) != 0 || ::pwrite(lock_fd_, pid.data(), pid.size(), 0) < 0)
    log_line(lock + ": cannot write the pid: " + std::strerror(errno));
  // A save killed between its temporary file and the rename leaves the temporary file behind.
  const std::string stem = std::filesystem::path(state_path(dir_)).filename().string() + ".";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    const std::string name = entry.path().filename().string();
    // Matches the state file's name, a dot and exactly six more characters: for a state file
    // called "s", the name "s.a1B2c3" has 2 + 6 = 8 characters and starts with "s.". This must
    // come after the lock is held, or it could delete the temporary file of a running daemon's
    // save.
    if (name.size() != stem.size() + kTemporarySuffix || name.rfind(stem, 0) != 0) continue;
    if (::unlink(entry.path().c_str()) == 0)
      log_line("removed " + entry.path().string() + ", left by a save that did not end");
  }
  return true;
}

// On failure, whatever was already opened stays in the members, where stop() finds and releases
// it.
bool Daemon::start(std::string& error) {
  if (!claim_folder(error)) return false;
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    error = "cannot make a pipe";
    return false;
  }
  // The extra last round makes the control socket. With two adapters listeners_ holds scsi0,
  // scsi1, control, and accept_loop() derives the port from that order.
  for (int n = 0; n <= sim_->adapter_count(); ++n) {
    const std::string path =
        n < sim_->adapter_count() ? dir_ + "/scsi" + std::to_string(n) + ".sock" : dir_ + "/control.sock";
    const int fd = listen_on(path, error);
    if (fd < 0) return false;
    listeners_.push_back(fd);
  }
  capacity_ = max_connections_;
  // Counted after the sockets and the pipe are open, so they are already taken off. A room of 40
  // against a maximum of 64 gives 40; zero or negative room still gives 1.
  if (const int room = free_descriptors() - kReservedDescriptors; room < capacity_) {
    capacity_ = std::max(room, 1);
    log_line("the descriptor limit leaves room for " + std::to_string(capacity_) + " connections at once");
  }
  // Ports of a larger earlier setup must not outlive it: the first missing socket ends a discovery.
  for (int n = sim_->adapter_count(); n < kMaxAdapters; ++n)
    ::unlink((dir_ + "/scsi" + std::to_string(n) + ".sock").c_str());
  save_state();
  acceptor_ = std::thread([this] { accept_loop(); });
  flusher_ = std::thread([this] { flush_loop(); });
  log_line("serving " + std::to_string(sim_->adapter_count()) + " adapter(s) in " + dir_);
  return true;
}

void Daemon::stop() {
  // Only the first call does the work; a later one, such as the destructor's after an explicit
  // stop, returns at once.
  if (stopping_.exchange(true)) return;
  if (wake_[1] >= 0) {
    const char c = 1;
    // Neither loop reads this byte, so the pipe stays readable and one write wakes both the accept
    // and the flush thread.
    [[maybe_unused]] const ssize_t w = ::write(wake_[1], &c, 1);
  }
  {
    // Taking mu_ before notifying closes a gap: the accept loop has either not yet tested
    // stopping_, and will see it set, or is already waiting and gets the notification.
    std::lock_guard<std::mutex> l(mu_);
    ended_.notify_all();  // an accept loop waiting for descriptors
  }
  // Joined before the clients are shut down, since a client accepted later would miss the shutdown
  // and could keep the wait below from ending.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> l(mu_);
    for (int fd : client_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  if (sim_) sim_->close();  // ends calls that wait for a drive job
  {
    std::unique_lock<std::mutex> l(mu_);
    ended_.wait(l, [this] { return client_fds_.empty(); });
  }
  if (flusher_.joinable()) flusher_.join();
  if (lock_fd_ < 0) return;  // the folder was never ours: leave everything in it as it is
  // The connection threads and the flusher are done by now, so this save includes every client's
  // last change. The folder lock is released only after it and the removals, so that a new daemon
  // cannot move in meanwhile.
  save_state();
  for (int fd : listeners_) ::close(fd);
  for (int n = 0; n + 1 < static_cast<int>(listeners_.size()); ++n)
    ::unlink((dir_ + "/scsi" + std::to_string(n) + ".sock").c_str());
  if (!listeners_.empty()) ::unlink((dir_ + "/control.sock").c_str());
  listeners_.clear();
  for (int& fd : wake_)
    if (fd >= 0) ::close(fd), fd = -1;
  ::close(lock_fd_);
  lock_fd_ = -1;
  log_line("stopped");
}

bool Daemon::save_state() {
  // Held through the write as well, so that a slower save cannot rename an older snapshot over a
  // newer one.
  std::lock_guard<std::mutex> l(save_mu_);
  if (!sim_) return false;
  // Read before the snapshot is taken: a change that slips in between leaves the saved count
  // behind and causes one more save, instead of being lost. A failed save leaves saved_changes_
  // alone, so the next round tries again.
  const uint64_t changes = sim_->change_count();
  if (changes == saved_changes_) return true;
  const bool ok = write_file_atomically(state_path(dir_), sim_->save());
  if (ok)
    saved_changes_ = changes;
  else
    log_line("cannot write " + state_path(dir_) + ": " + std::strerror(errno));
  return ok;
}

void Daemon::flush_loop() {
  while (!stopping_) {
    // Serves as a sleep of 200 ms that stop() can cut short through the pipe.
    pollfd p{wake_[0], POLLIN, 0};
    ::poll(&p, 1, 200);
    save_state();
  }
  save_state();
}

void Daemon::accept_loop() {
  std::vector<pollfd> fds;
  for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
  fds.push_back({wake_[0], POLLIN, 0});
  bool short_of_descriptors = false;
  while (!stopping_) {
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds.back().revents) break;
    for (size_t i = 0; i + 1 < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      // The last entry is the wake pipe and the one before it the control socket. With two
      // adapters there are four entries: indices 0 and 1 are ports, and 2 gives -1 because 2 + 2
      // == 4.
      const int port = i + 2 == fds.size() ? -1 : static_cast<int>(i);
      const int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        if (short_of_descriptors) log_line("descriptors free again: waiting clients are taken");
        // The flag limits logging to one line when a shortage begins and one when a client is
        // accepted again.
        short_of_descriptors = false;
        take(client, port);
        continue;
      }
      if (errno != EMFILE && errno != ENFILE && errno != ENOBUFS && errno != ENOMEM) continue;  // the client left
      // The listener stays readable while clients wait: polling it again at once would spin. They stay queued
      // until a connection ends (or a while has passed).
      if (!short_of_descriptors)
        log_line(std::string("out of file descriptors (") + std::strerror(errno) +
                 "): new clients wait until a connection ends");
      short_of_descriptors = true;
      std::unique_lock<std::mutex> l(mu_);
      // Comparing with the count seen here lets the wait tell a real end of a connection from a
      // spurious wakeup.
      const uint64_t seen = ended_count_;
      ended_.wait_for(l, kAcceptRetry, [&] { return stopping_ || ended_count_ != seen; });
      break;
    }
  }
}

// Takes over fd: it ends up with the connection's thread, with refuse(), or closed here when no
// thread can be started.
void Daemon::take(int fd, int port) {
  std::unique_lock<std::mutex> l(mu_);
  if (static_cast<int>(client_fds_.size()) >= capacity_) {
    // Unlocked first because the refusal writes to the client, and a slow write under mu_ would
    // hold up finish() in other threads.
    l.unlock();
    refuse(fd, port);
    return;
  }
  client_fds_.push_back(fd);
  try {
    // Detached: the thread ends with its connection and frees its stack then; stop() waits for client_fds_ to
    // empty, and finish() is the last thing a connection's thread does with this daemon.
    std::thread([this, fd, port] {
      serve(fd, port);
      finish(fd);
    }).detach();
  } catch (const std::system_error& e) {
    // mu_ has been held since the push, so the last entry is still this descriptor.
    client_fds_.pop_back();
    l.unlock();
    log_line((port < 0 ? std::string("control") : "port " + std::to_string(port)) +
             ": no thread for a new connection (" + e.what() + "); it is closed");
    ::close(fd);
  }
}

// Answers without reading a request, then closes. A control client gets the reason as text in a
// frame with result 0; an adapter client gets only an error number.
void Daemon::refuse(int fd, int port) {
  const std::string limit = std::to_string(capacity_) + " connections at once is the limit";
  log_line((port < 0 ? std::string("control") : "port " + std::to_string(port)) + ": connection refused: " + limit);
  if (port < 0) {
    const std::string answer = "error: kestsim is busy (" + limit + "); try again when one has ended";
    write_frame(fd, 0, 0, reinterpret_cast<const uint8_t*>(answer.data()), answer.size());
  } else {
    write_frame(fd, kNotConnected, 0, nullptr, 0);
  }
  ::close(fd);
}

void Daemon::finish(int fd) {
  std::lock_guard<std::mutex> l(mu_);
  // The descriptor is closed here, by the one that removes it from the list, so that stop() never shuts down a
  // reused one.
  const auto it = std::find(client_fds_.begin(), client_fds_.end(), fd);
  if (it != client_fds_.end()) {
    client_fds_.erase(it);
    ::close(fd);
  }
  // Counted and notified with mu_ held, so stop() cannot see the empty list and move on while this
  // thread still uses ended_.
  ++ended_count_;
  ended_.notify_all();
}

// Handles one connection, a request and its reply at a time, until a read or write fails or the
// daemon stops. It never closes fd; that is left to finish().
void Daemon::serve(int fd, int port) {
  Frame f;
  const std::string who = port < 0 ? "control" : "port " + std::to_string(port);
  while (!stopping_) {
    const ReadResult got = read_frame(fd, f);
    if (got == ReadResult::malformed) {
      log_line(who + ": a request that is not a frame; the connection is closed");
      write_frame(fd, kInvalidParameter, 0, nullptr, 0);
      break;
    }
    if (got != ReadResult::ok) break;
    // Control replies carry result 0 even for errors, which show only in the text. A frame of the
    // wrong kind is answered and the connection goes on.
    if (port < 0) {
      std::string answer = "error: the control socket takes control commands only";
      if (f.kind_or_result == kFrameControl) {
        const std::string line(f.payload.begin(), f.payload.end());
        answer = sim_->control(line);
        log_line("ctl " + line + " -> " + answer.substr(0, 80));
      } else {
        log_line(who + ": request of kind " + std::to_string(f.kind_or_result) + " refused");
      }
      if (!write_frame(fd, 0, 0, reinterpret_cast<const uint8_t*>(answer.data()), answer.size())) break;
      continue;
    }
    uint32_t result = 0;
    if (f.kind_or_result != kFrameIoctl || (f.code != kRescanBus && f.code != IOCTL_SCSI_MINIPORT)) {
      result = kInvalidFunction;
    } else if (f.code == IOCTL_SCSI_MINIPORT) {
      // A successful reply sends f.payload back, so the buffer handed over here is also the one
      // the answer is taken from.
      switch (sim_->transact(port, f.payload)) {
        case Simulator::Call::ok:
          break;
        case Simulator::Call::driver_failure:
          result = kIoDevice;
          break;
        case Simulator::Call::bad_packet:
          result = kInvalidParameter;
          break;
        case Simulator::Call::no_port:
          result = kNotConnected;
          break;
      }
    }
    // kIoDevice is left out because it reports a failure of the simulated driver, not a request
    // that was wrong.
    if (result != 0 && result != kIoDevice)
      log_line(who + ": malformed request (kind " + std::to_string(f.kind_or_result) + ", code " +
               std::to_string(f.code) + ", " + std::to_string(f.payload.size()) + " bytes) refused");
    // Only success carries a payload; an error reply is the number alone, and the connection stays
    // open for the next request.
    const bool sent = result == 0 ? write_frame(fd, 0, 0, f.payload.data(), f.payload.size())
                                  : write_frame(fd, result, 0, nullptr, 0);
    if (!sent) break;
  }
}

}  // namespace kest::sim
