/*
 * Detaches the process from the machine's network and mounts, then fits out its new namespaces.
 * enter() runs the steps in a fixed order and returns the first failure as text, or an empty
 * string for success. enter_private_network() keeps that text for the life of the process.
 */
#include "tests/support/private_network.h"

#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kest::test_support {
namespace {

constexpr char kRun[] = "/run";

std::string failed(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Counts the entries of /proc/self/task, one per thread. An unreadable folder gives 0, which
// enter() refuses like any count other than 1.
int thread_count() {
  int n = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(tasks))
      if (e->d_name[0] != '.') ++n;
    closedir(tasks);
  }
  return n;
}

// A new network namespace has its loopback interface down.
bool loopback_up(std::string& why) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = failed("socket");
    return false;
  }
  ifreq r{};
  std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
  // Reading the flags first keeps those already set when IFF_UP is added.
  bool ok = ioctl(fd, SIOCGIFFLAGS, &r) == 0;
  r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &r) == 0;
  if (!ok) why = failed("bringing up the loopback interface");
  close(fd);
  return ok;
}

bool write_file(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Without root, a user namespace of its own (where this user is root) lends the right to make the other two.
bool user_namespace() {
  // Both ids are read before unshare, because the new namespace leaves them unmapped until the
  // maps are written. For uid 1000 the map is "0 1000 1": root inside is user 1000 outside, for
  // one id.
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  // Without root outside, the kernel accepts gid_map only after setgroups is denied.
  return unshare(CLONE_NEWUSER) == 0 && write_file("/proc/self/setgroups", "deny") &&
         write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

std::string enter() {
  std::string why;
  if (thread_count() != 1) return "the process already runs threads";
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 && (!user_namespace() || unshare(CLONE_NEWNET | CLONE_NEWNS) != 0))
    return failed("a network and mount namespace of the test's own");
  // Mounts made here must not reach the machine's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("making mounts private");
  if (mount("tmpfs", kRun, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) return failed("a /run of the test's own");
  if (!loopback_up(why)) return why;
  return "";
}

}  // namespace

bool enter_private_network(std::string& why) {
  // Initialised by the first call only, so a failure is remembered and not retried.
  static const std::string result = enter();
  why = result;
  return result.empty();
}

}  // namespace kest::test_support
