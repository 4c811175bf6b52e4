// The kestsim daemon as a process: clients in this process (the driver stand-in with KEST_DRIVER=socket:DIR) and in
// other processes see one state; the state survives a restart; malformed requests do not stop it; concurrent
// clients are served. What it holds stays bounded: finished connections, connections at once, announced frame
// lengths, descriptors; one daemon per folder, and only in a folder of its own.
#include "simulator/daemon.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/driver/driver.h"
#include "protocol/records.h"
#include "simulator/test/sim_fixture.h"
#include "simulator/transport.h"

extern char** environ;

namespace kest::sim::test {
namespace {

std::string binary(const std::string& rel) {
  const char* b = std::getenv("KEST_BINARY_DIR");
  return std::string(b ? b : ".") + "/" + rel;
}

// Runs a program with arguments (no shell), returns its exit status and what it printed.
int run(const std::vector<std::string>& args, std::string* out = nullptr) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addclose(&fa, pipefd[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  if (rc != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls until `done` holds or 20 s have passed.
bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// What a process holds, as the kernel tells it.
struct Use {
  long threads = 0, rss_kb = 0, cpu_ticks = 0;
  size_t fds = 0, mappings = 0;
};
Use use_of(pid_t pid) {
  Use u;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::istringstream status(slurp(proc + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) u.threads = std::stol(line.substr(8));
    if (line.rfind("VmRSS:", 0) == 0) u.rss_kb = std::stol(line.substr(6));
  }
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(proc + "/fd")) ++u.fds;
  const std::string maps = slurp(proc + "/maps");
  u.mappings = static_cast<size_t>(std::count(maps.begin(), maps.end(), '\n'));
  // utime and stime: fields 14 and 15, the 12th and 13th after the command name in parentheses.
  const std::string stat = slurp(proc + "/stat");
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i >= 14) u.cpu_ticks += std::stol(field);
  return u;
}

// The process's use once its thread count has stopped moving (threads of connections just closed are ending).
Use settled(pid_t pid) {
  Use last = use_of(pid);
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Use now = use_of(pid);
    if (now.threads == last.threads) return now;
    last = now;
  }
  return last;
}

// One control command on a connection of its own; the answer, or "" when there was none.
std::string ping(const std::string& dir, const std::string& line = "ping") {
  const int fd = connect_unix(dir + "/control.sock");
  if (fd < 0) return "";
  Frame f;
  std::string answer;
  if (exchange(fd, kFrameControl, 0, reinterpret_cast<const uint8_t*>(line.data()), line.size(), f))
    answer.assign(f.payload.begin(), f.payload.end());
  ::close(fd);
  return answer;
}

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestsim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setup_ = dir_ + "/setup.json";
    std::ofstream(setup_) << kTwoKinds;
    start();
    ::setenv("KEST_DRIVER", ("socket:" + dir_).c_str(), 1);
    kest::driver::reset();
  }
  void TearDown() override {
    // A clean end (a sanitizer's report would change the exit status).
    if (pid_ > 0) {
      EXPECT_EQ(stop(), 0);
    }
    ::unsetenv("KEST_DRIVER");
    kest::driver::reset();
    if (HasFailure()) {
      const std::string log = slurp(log_path());
      std::fprintf(stderr, "kestsim's log (its end):\n%s",
                   log.substr(log.size() > 3000 ? log.size() - 3000 : 0).c_str());
    }
    std::filesystem::remove_all(dir_);
    std::filesystem::remove(log_path());
  }
  // The daemon's stderr, kept outside its folder.
  std::string log_path() const { return dir_ + ".log"; }
  void start(bool fresh = false) {
    std::vector<std::string> args = {binary("simulator/kestsim"), "serve", dir_, setup_};
    if (fresh) args.push_back("--fresh");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, log_path().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // A descriptor limit for the daemon: the child takes this process's limits.
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    if (fd_limit_ > 0) {
      rlimit low = saved;
      low.rlim_cur = fd_limit_;
      ::setrlimit(RLIMIT_NOFILE, &low);
    }
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(rc, 0);
    // Wait until it listens (it binds every socket before it starts serving).
    for (int i = 0; i < 1000; ++i) {
      const int fd = connect_unix(dir_ + "/control.sock");
      if (fd >= 0) {
        ::close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "kestsim did not come up";
  }
  int stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  HANDLE port(int n) {
    const std::string name = "\\\\.\\scsi" + std::to_string(n) + ":";
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }
  IOCTL_PACKET call(HANDLE h, uint8_t op, std::array<uint8_t, 6> p, size_t length, std::vector<uint8_t> data = {}) {
    IOCTL_PACKET pkt(length);
    std::copy(data.begin(), data.end(), pkt.data().begin());
    pkt.prepare(op, p);
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(h, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), static_cast<DWORD>(pkt.size()),
                                pkt.bytes().data(), static_cast<DWORD>(pkt.size()), &returned, nullptr))
        << GetLastError();
    return pkt;
  }
  std::string ctl(const std::string& command) {
    std::vector<std::string> args = {binary("simulator/kestsim"), "ctl", dir_};
    std::istringstream in(command);
    for (std::string w; in >> w;) args.push_back(w);
    std::string out;
    run(args, &out);
    return out;
  }

  std::string dir_, setup_;
  pid_t pid_ = 0;
  rlim_t fd_limit_ = 0;
};

TEST_F(DaemonTest, ProcessesShareOneState) {
  HANDLE a0 = port(0), a1 = port(1);
  ASSERT_NE(a0, INVALID_HANDLE_VALUE);
  ASSERT_NE(a1, INVALID_HANDLE_VALUE);
  EXPECT_EQ(port(2), INVALID_HANDLE_VALUE);  // one socket per adapter: the third ends the discovery
  EXPECT_EQ(call(a0, 0xA1, {0x0F, 2}, 761).status(), 0);
  EXPECT_NE(call(a1, 0xA1, {0x0F, 2}, 761).status(), 0);  // the 8-LD adapter

  // Another process sets the rebuild rate; this one reads it.
  std::string out;
  ASSERT_EQ(run({binary("simulator/test/driver_probe"), "0x24", "0", "0", "1", "55"}, &out), 0);
  EXPECT_EQ(out, "status=0 data=37\n");
  EXPECT_EQ(call(a0, 0x23, {}, 1).data()[0], 55);
  // kestsim ctl fails a drive; both this process and another see it.
  EXPECT_EQ(ctl("fail-drive 0 1:1"), "ok\n");
  KestRAID_Enquiry3 e;
  wire::decode(call(a0, 0xA1, {0x0F, 2}, 761).data(), e);
  EXPECT_EQ(e.device_state[17], 0x34);
  ASSERT_EQ(run({binary("simulator/test/driver_probe"), "0x77", "1", "1", "2"}, &out), 0);
  EXPECT_EQ(out.rfind("status=0", 0), 0u);
  // The test API works through the daemon too.
  const auto d = kest::driver::drive(0, 1, 1);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->state, "failed");
  EXPECT_EQ(ctl("fail-drive 0 9:9").rfind("error:", 0), 0u);
  CloseHandle(a0);
  CloseHandle(a1);
}

TEST_F(DaemonTest, RestartKeepsTheStateUnlessFresh) {
  HANDLE h = port(0);
  ASSERT_EQ(call(h, 0x24, {}, 1, {66}).status(), 0);
  EXPECT_EQ(ctl("fail-drive 0 0:2"), "ok\n");
  CloseHandle(h);
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/kestsim.state"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/scsi0.sock"));

  start();
  kest::driver::reset();
  h = port(0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(call(h, 0x23, {}, 1).data()[0], 66);
  KestRAID_Enquiry3 e;
  wire::decode(call(h, 0xA1, {0x0F, 2}, 761).data(), e);
  EXPECT_EQ(e.device_state[2] & 0x0F, DS_FAILED);
  CloseHandle(h);

  EXPECT_EQ(stop(), 0);
  start(true);
  kest::driver::reset();
  h = port(0);
  EXPECT_EQ(call(h, 0x23, {}, 1).data()[0], 100);
  CloseHandle(h);
}

TEST_F(DaemonTest, MalformedRequestsAreAnsweredAndOthersGoOnBeingServed) {
  HANDLE good = port(0);
  // Not a frame at all: an error reply, then the connection is closed.
  int fd = connect_unix(dir_ + "/scsi0.sock");
  ASSERT_GE(fd, 0);
  const char junk[] = "this is not a frame at all";
  ASSERT_EQ(::send(fd, junk, sizeof junk, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof junk));
  Frame f;
  ASSERT_EQ(read_frame(fd, f), ReadResult::ok);
  EXPECT_EQ(f.kind_or_result, 87u);
  EXPECT_EQ(read_frame(fd, f), ReadResult::closed);
  ::close(fd);
  // A frame holding a packet that is too short, or a packet whose header disagrees with its size, or an unknown
  // control code: error replies on a connection that stays usable.
  fd = connect_unix(dir_ + "/scsi0.sock");
  const std::vector<uint8_t> short_packet(12, 0);
  ASSERT_TRUE(write_frame(fd, kFrameIoctl, IOCTL_SCSI_MINIPORT, short_packet.data(), short_packet.size()));
  ASSERT_EQ(read_frame(fd, f), ReadResult::ok);
  EXPECT_EQ(f.kind_or_result, 87u);
  IOCTL_PACKET pkt(152);
  pkt.prepare(0x05, {});
  wire::put_le32(pkt.bytes(), 24, 5);
  ASSERT_TRUE(write_frame(fd, kFrameIoctl, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), pkt.size()));
  ASSERT_EQ(read_frame(fd, f), ReadResult::ok);
  EXPECT_EQ(f.kind_or_result, 87u);
  ASSERT_TRUE(write_frame(fd, kFrameIoctl, 0x999, pkt.bytes().data(), pkt.size()));
  ASSERT_EQ(read_frame(fd, f), ReadResult::ok);
  EXPECT_EQ(f.kind_or_result, 1u);
  pkt.prepare(0x05, {});
  ASSERT_TRUE(write_frame(fd, kFrameIoctl, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), pkt.size()));
  ASSERT_EQ(read_frame(fd, f), ReadResult::ok);
  EXPECT_EQ(f.kind_or_result, 0u);
  EXPECT_EQ(f.payload[29], 0);
  ::close(fd);
  // A client that leaves in the middle of a frame.
  fd = connect_unix(dir_ + "/scsi0.sock");
  const uint8_t head[8] = {0x4B, 0x53, 0x49, 0x4D, 1, 0, 0, 0};
  ::send(fd, head, sizeof head, MSG_NOSIGNAL);
  ::close(fd);
  // Malformed control commands.
  EXPECT_EQ(ctl("advance forever").rfind("error:", 0), 0u);
  EXPECT_EQ(ctl("").find("usage"), std::string::npos);
  // The first client never noticed.
  EXPECT_EQ(call(good, 0x05, {}, 152).status(), 0);
  CloseHandle(good);
}

TEST_F(DaemonTest, ConcurrentClientsAreServed) {
  constexpr int kThreads = 6, kCalls = 150;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      HANDLE h = port(t % 2);
      for (int i = 0; i < kCalls; ++i) {
        IOCTL_PACKET pkt(i % 3 == 0 ? 1 : 168);
        pkt.prepare(i % 3 == 0 ? 0x24 : 0x04, {});
        if (i % 3 == 0) pkt.data()[0] = static_cast<uint8_t>(t * 10 + 1);
        DWORD returned = 0;
        if (!DeviceIoControl(h, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), static_cast<DWORD>(pkt.size()),
                             pkt.bytes().data(), static_cast<DWORD>(pkt.size()), &returned, nullptr) ||
            pkt.status() != 0)
          ++failures;
      }
      CloseHandle(h);
    });
  }
  // Control commands and time moving at the same time.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(kest::driver::control("advance 1"), "ok");
    EXPECT_EQ(kest::driver::control("sense 0 0:1 3 17 0"), "ok");
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  size_t answered = 0;
  for (const auto& r : kest::driver::packet_log())
    if ((r.opcode == 0x24 || r.opcode == 0x04) && r.status == 0) ++answered;
  EXPECT_EQ(answered, static_cast<size_t>(kThreads * kCalls));
  // Each adapter ends with a rate one of its own clients set.
  HANDLE h = port(0);
  EXPECT_EQ(call(h, 0x23, {}, 1).data()[0] % 10, 1);
  CloseHandle(h);
}

TEST_F(DaemonTest, FinishedConnectionsReleaseTheirThreadsAndDescriptors) {
  ASSERT_EQ(ping(dir_), "ok");
  const Use base = settled(pid_);
  constexpr int kControl = 1500, kPorts = 300;
  for (int i = 0; i < kControl; ++i) ASSERT_EQ(ping(dir_), "ok") << i;  // each `kestsim ctl` is one of these
  for (int i = 0; i < kPorts; ++i) {
    HANDLE h = port(i % 2);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    call(h, 0x05, {}, 152);
    CloseHandle(h);
  }
  // A thread kept after its connection keeps its stack and guard page: two mappings each. The allocator (a
  // sanitizer's more so) may map a little more as it goes, but not per connection.
  Use now;
  EXPECT_TRUE(eventually([&] {
    now = use_of(pid_);
    return now.threads <= base.threads && now.fds <= base.fds &&
           now.mappings <= base.mappings + (kControl + kPorts) / 8;
  })) << "threads "
      << base.threads << " -> " << now.threads << ", descriptors " << base.fds << " -> " << now.fds << ", mappings "
      << base.mappings << " -> " << now.mappings;
}

TEST_F(DaemonTest, ALowDescriptorLimitRefusesClientsWithoutSpinningAndKeepsSaving) {
  EXPECT_EQ(stop(), 0);
  fd_limit_ = 32;
  start();
  // A control client first, then more port clients than the descriptors allow.
  const int control = connect_unix(dir_ + "/control.sock");
  ASSERT_GE(control, 0);
  auto command = [&](const std::string& line) {
    Frame f;
    EXPECT_TRUE(exchange(control, kFrameControl, 0, reinterpret_cast<const uint8_t*>(line.data()), line.size(), f));
    return std::string(f.payload.begin(), f.payload.end());
  };
  ASSERT_EQ(command("ping"), "ok");
  IOCTL_PACKET pkt(152);
  pkt.prepare(0x05, {});
  std::vector<int> clients;
  for (int i = 0; i < 40; ++i) {
    const int fd = connect_unix(dir_ + "/scsi0.sock");
    ASSERT_GE(fd, 0);
    write_frame(fd, kFrameIoctl, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), pkt.size());
    clients.push_back(fd);
  }
  // Once it has turned clients away (or used every descriptor it has), it waits quietly.
  ASSERT_TRUE(eventually([&] {
    return slurp(log_path()).find("connection refused") != std::string::npos || use_of(pid_).fds >= fd_limit_;
  }));
  const Use before = use_of(pid_);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Use after = use_of(pid_);
  EXPECT_LT(after.cpu_ticks - before.cpu_ticks, 30);  // an accept loop that spins takes about 100 a second
  const std::string log = slurp(log_path());
  EXPECT_NE(log.find("the descriptor limit leaves room for"), std::string::npos);
  EXPECT_NE(log.find("connection refused"), std::string::npos);
  // With every connection it allows taken, a change is still saved.
  ASSERT_EQ(command("battery 0 77"), "ok");
  EXPECT_TRUE(eventually([&] {
    return slurp(dir_ + "/kestsim.state").find("\"battery_status\":77") != std::string::npos;
  })) << slurp(log_path());
  // Every client was answered: served, or refused as a lost device.
  int served = 0, refused = 0;
  for (int fd : clients) {
    Frame f;
    EXPECT_EQ(read_frame(fd, f), ReadResult::ok);
    served += f.kind_or_result == 0 && f.payload.size() == pkt.size();
    refused += f.kind_or_result == 1167;
    ::close(fd);
  }
  EXPECT_GT(served, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(served + refused, static_cast<int>(clients.size()));
  ::close(control);
  EXPECT_TRUE(eventually([&] { return ping(dir_) == "ok"; }));
}

TEST_F(DaemonTest, AnnouncedLengthsCostNothingUntilTheirBytesArrive) {
  ASSERT_EQ(ping(dir_), "ok");
  const Use base = settled(pid_);
  constexpr int kStalled = 24;
  std::vector<int> stalled;
  for (int i = 0; i < kStalled; ++i) {
    const int fd = connect_unix(dir_ + "/scsi0.sock");
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> head(16 + 100, 0xEE);
    wire::put_le32(&head[0], kFrameMagic);
    wire::put_le32(&head[4], kFrameIoctl);
    wire::put_le32(&head[8], IOCTL_SCSI_MINIPORT);
    wire::put_le32(&head[12], kMaxFramePayload);
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    stalled.push_back(fd);
  }
  ASSERT_TRUE(eventually([&] { return use_of(pid_).threads >= base.threads + kStalled; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long grown_kb = use_of(pid_).rss_kb - base.rss_kb;
  EXPECT_LT(grown_kb, 64 * 1024) << kStalled << " announcements of " << kMaxFramePayload << " bytes";
  EXPECT_EQ(ping(dir_), "ok");
  for (int fd : stalled) ::close(fd);
}

TEST_F(DaemonTest, ASecondDaemonOnTheSameFolderRefusesToStart) {
  // A second one that does start would serve until stopped: give it a few seconds.
  const std::string out_path = dir_ + ".second";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string kestsim = binary("simulator/kestsim"), serve = "serve", fresh = "--fresh";
  char* argv[] = {kestsim.data(), serve.data(), dir_.data(), setup_.data(), fresh.data(), nullptr};
  pid_t second = 0;
  ASSERT_EQ(posix_spawn(&second, argv[0], &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  const bool ended = eventually([&] { return ::waitpid(second, &status, WNOHANG) == second; });
  if (!ended) {
    ::kill(second, SIGTERM);
    ::waitpid(second, &status, 0);
  }
  const std::string out = slurp(out_path);
  std::filesystem::remove(out_path);
  ASSERT_TRUE(ended) << "the second kestsim kept running: " << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_NE(out.find("another kestsim (pid " + std::to_string(pid_) + ") serves " + dir_), std::string::npos) << out;
  // The first one goes on with its sockets and state untouched.
  EXPECT_EQ(ping(dir_), "ok");
  HANDLE h = port(1);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(call(h, 0x05, {}, 152).status(), 0);
  CloseHandle(h);
}

TEST_F(DaemonTest, ATemporaryFileLeftByAKilledSaveIsRemovedAtStart) {
  ASSERT_EQ(ctl("fail-drive 0 0:2"), "ok\n");
  EXPECT_EQ(stop(), 0);
  const std::string left = dir_ + "/kestsim.state.Ab12Cd", other = dir_ + "/notes.txt";
  std::ofstream(left) << R"({"format": "kestsim-st)";
  std::ofstream(other) << "mine";
  start();
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_NE(slurp(log_path()).find("kestsim.state.Ab12Cd"), std::string::npos);
  EXPECT_NE(ctl("drive 0 0:2").find("\"state\":\"failed\""), std::string::npos);
}

// Daemons in this process, for limits a test can set.
class DaemonInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestsim-inproc-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    base_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(base_); }
  static std::unique_ptr<Simulator> sim() {
    std::string error;
    auto s = Simulator::from_text(kTwoKinds, error);
    EXPECT_TRUE(s) << error;
    return s;
  }
  std::string base_;
};

TEST_F(DaemonInProcess, ConnectionsPastTheCapAreRefusedWithALoggedLine) {
  const std::string dir = base_ + "/sim";
  Daemon d(dir, sim(), 3);
  std::string error;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(d.start(error)) << error;
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    const int fd = connect_unix(i == 0 ? dir + "/scsi0.sock" : dir + "/control.sock");
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  // The held connections are being served (a control command on one of them is answered).
  const std::string line = "ping";
  Frame f;
  ASSERT_TRUE(write_frame(held[1], kFrameControl, 0, reinterpret_cast<const uint8_t*>(line.data()), line.size()));
  ASSERT_EQ(read_frame(held[1], f), ReadResult::ok);
  // A fourth control client is told why; a fourth port client gets the driver's "not connected".
  const std::string refused = ping(dir);
  EXPECT_EQ(refused.rfind("error: ", 0), 0u) << refused;
  EXPECT_NE(refused.find("3 connections"), std::string::npos) << refused;
  const int port_fd = connect_unix(dir + "/scsi1.sock");
  IOCTL_PACKET pkt(152);
  pkt.prepare(0x05, {});
  ASSERT_TRUE(exchange(port_fd, kFrameIoctl, IOCTL_SCSI_MINIPORT, pkt.bytes().data(), pkt.size(), f));
  EXPECT_EQ(f.kind_or_result, 1167u);
  ::close(port_fd);
  // One ends: a new client is served again.
  ::close(held[0]);
  held.erase(held.begin());
  EXPECT_TRUE(eventually([&] { return ping(dir) == "ok"; }));
  d.stop();
  for (int fd : held) ::close(fd);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("connection refused: 3 connections at once is the limit"), std::string::npos) << log;
}

TEST_F(DaemonInProcess, FoldersOthersCanWriteOrThatAreNotOursAreRefused) {
  struct Case {
    const char* name;
    mode_t mode;
    bool foreign;
    const char* refusal;  // empty: served
  } cases[] = {
      {"private", 0700, false, ""},
      {"readable", 0755, false, ""},
      {"world-writable", 0777, false, "others can write to it"},
      {"group-writable", 0770, false, "others can write to it"},
      {"sticky", 01777, false, "others can write to it"},
      {"foreign", 0700, true, "belongs to another user"},
  };
  for (const auto& c : cases) {
    std::string dir = base_ + "/" + c.name;
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    if (c.foreign) {
      if (::geteuid() == 0)
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
      else
        dir = "/";  // not this user's
    }
    Daemon d(dir, sim());
    std::string error;
    const bool started = d.start(error);
    EXPECT_EQ(started, *c.refusal == 0) << c.name << ": " << error;
    if (started) {
      d.stop();
      continue;
    }
    EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(dir), std::string::npos) << c.name << ": " << error;
    EXPECT_FALSE(std::filesystem::exists(dir + "/control.sock")) << c.name;
  }
}

// Runs kestsim with `args` in `folder`, its stderr into `log`, for at most `seconds`: its exit status, or -1 when it
// still ran then (it is killed).
int kestsim_in(const std::string& folder, std::vector<std::string> args, const std::string& log, int seconds) {
  args.insert(args.begin(), binary("simulator/kestsim"));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class KestsimCommandLine : public DaemonInProcess {
 protected:
  void SetUp() override {
    DaemonInProcess::SetUp();
    work_ = base_ + "/work";
    log_ = base_ + "/kestsim.err";  // in the test's own folder, which SetUp has just made
    ASSERT_EQ(::mkdir(work_.c_str(), 0700), 0);
  }
  std::string work_, log_;
};

// An option serve does not know is no folder: the usage, and nothing made where it was run.
TEST_F(KestsimCommandLine, ServeTakesNoOtherOptionForItsFolderOrSetup) {
  const std::vector<std::vector<std::string>> cases = {{"serve", "--help"}, {"serve", "-h"}, {"serve", "sim", "-x"}};
  for (const auto& args : cases) {
    EXPECT_EQ(kestsim_in(work_, args, log_, 10), 2) << args.back();
    EXPECT_NE(slurp(log_).find("usage: kestsim serve DIR"), std::string::npos) << args.back();
    EXPECT_TRUE(std::filesystem::is_empty(work_)) << args.back();
  }
}

// A daemon that takes the connection and never answers (stopped, stuck) does not hold ctl for ever.
TEST_F(KestsimCommandLine, CtlGivesUpOnADaemonThatNeverAnswers) {
  const std::string path = work_ + "/control.sock";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 4), 0);  // connections wait in the backlog, never accepted
  EXPECT_EQ(kestsim_in(work_, {"ctl", work_, "state"}, log_, 60), 1);
  EXPECT_NE(slurp(log_).find("kestsim: the daemon did not answer"), std::string::npos) << slurp(log_);
  ::close(listener);
}

}  // namespace
}  // namespace kest::sim::test
