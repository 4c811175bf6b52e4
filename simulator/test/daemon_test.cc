// The kestsim daemon as a process: clients in this process (the driver stand-in with KEST_DRIVER=socket:DIR) and in
// other processes see one state; the state survives a restart; malformed requests do not stop it; concurrent
// clients are served.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
    std::filesystem::remove_all(dir_);
  }
  void start(bool fresh = false) {
    std::vector<std::string> args = {binary("simulator/kestsim"), "serve", dir_, setup_};
    if (fresh) args.push_back("--fresh");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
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

}  // namespace
}  // namespace kest::sim::test
