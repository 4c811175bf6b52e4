// kestsnmp end to end: the kestsim daemon, a private snmpd master configured from the sample configuration, snmptrapd,
// and kestsnmp-agentx, all on loopback and in a temporary folder, driven with the net-snmp command-line tools.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kRoot = ".1.3.6.1.4.1.32473.1.1";
const std::string kRo = "e2e-read", kRw = "e2e-write", kTrapCommunity = "e2e-traps";

// One adapter: two arrays, three logical drives, a ready disk and a CD-ROM; no hot spare, so a failed drive stays
// failed.
const char* const kSetup = R"({"adapters": [{
  "kind": 40, "channels": 2, "rebuild_rate": 30, "auto_bgi": false,
  "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 4096, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 4096, "state": "online"},
    {"at": "0:2", "type": "disk", "capacity_mb": 4096, "state": "online"},
    {"at": "1:0", "type": "disk", "capacity_mb": 8192, "state": "online"},
    {"at": "1:1", "type": "disk", "capacity_mb": 8192, "state": "online"},
    {"at": "1:2", "type": "disk", "capacity_mb": 8192, "state": "ready"},
    {"at": "1:4", "type": "cdrom"}
  ],
  "logical_drives": [
    {"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"], "size_mb": 2048}]},
    {"raid": 1, "spans": [{"drives": ["1:0", "1:1"], "size_mb": 4096}]},
    {"raid": 0, "spans": [{"drives": ["0:0", "0:1", "0:2"], "size_mb": 1024}]}
  ]}]})";
// 23 adapter columns, 19 of 3 logical drives, 15 of 7 devices, 4 of 2 channels, 6 totals.
constexpr size_t kObjects = 23 + 19 * 3 + 15 * 7 + 4 * 2 + 6;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : v;
}

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs a program found through PATH with its own arguments (no shell) and extra environment, and waits for it.
Result run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
  envs.insert(envs.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid;
  Result r;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) {
    r.err = "cannot start " + args[0];
    return r;
  }
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  close(err[1]);
  // Both pipes are drained together so that neither can fill up and stall the child.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof(buf));
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A program started in the background, stopped by the destructor (SIGTERM, then SIGKILL after a deadline).
class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { stop(); }

  bool start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, const std::string& log) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
    envs.insert(envs.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    int rc = posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) pid_ = -1;
    return rc == 0;
  }
  bool running() {
    if (pid_ <= 0) return false;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      poll(nullptr, 0, 20);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Polls `done` every 50 ms until it holds or the deadline passes.
bool eventually(const std::function<bool()>& done, int seconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll(nullptr, 0, 50);
  }
  return true;
}

int free_udp_port() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::vector<unsigned> components(const std::string& oid) {
  std::vector<unsigned> out;
  std::stringstream s(oid);
  std::string part;
  while (std::getline(s, part, '.'))
    if (!part.empty()) out.push_back(static_cast<unsigned>(std::stoul(part)));
  return out;
}

// "OID = TYPE: value" lines of a -On walk or get.
std::vector<std::pair<std::string, std::string>> varbinds(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    auto eq = line.find(" = ");
    if (line.empty() || line[0] != '.' || eq == std::string::npos) continue;
    out.emplace_back(line.substr(0, eq), line.substr(eq + 3));
  }
  return out;
}

class SnmpEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/kestsnmp-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const std::string src = env("KEST_SOURCE_DIR"), bin = env("KEST_BINARY_DIR");
    ASSERT_FALSE(src.empty() || bin.empty()) << "KEST_SOURCE_DIR and KEST_BINARY_DIR must be set";
    mibs_ = src + "/resources/mib";
    port_ = free_udp_port();
    trap_port_ = free_udp_port();
    tools_env_ = {"MIBS="};

    // The simulated adapters.
    fs::create_directory(dir_ + "/sim");
    std::ofstream(dir_ + "/setup.json") << kSetup;
    sim_ = new Process;
    ASSERT_TRUE(sim_->start({bin + "/simulator/kestsim", "serve", dir_ + "/sim", dir_ + "/setup.json", "--fresh"}, {},
                            dir_ + "/kestsim.log"));
    ASSERT_TRUE(eventually([] { return ctl("ping") == "ok"; })) << slurp(dir_ + "/kestsim.log");

    // snmptrapd logging every notification with its varbinds.
    std::ofstream(dir_ + "/snmptrapd.conf") << "authCommunity log " << kTrapCommunity << "\n"
                                            << "[snmp] persistentDir " << dir_ << "/trapd-state\n";
    trapd_ = new Process;
    ASSERT_TRUE(trapd_->start({"snmptrapd", "-f", "-C", "-c", dir_ + "/snmptrapd.conf", "-Lf", dir_ + "/traps.log",
                               "-On", "-F", "TRAP %v\n", "udp:127.0.0.1:" + std::to_string(trap_port_)},
                              tools_env_, dir_ + "/snmptrapd.out"));
    ASSERT_TRUE(eventually([] { return slurp(dir_ + "/traps.log").find("NET-SNMP version") != std::string::npos; }))
        << "snmptrapd did not start: " << slurp(dir_ + "/snmptrapd.out") << slurp(dir_ + "/traps.log");

    // snmpd from the sample configuration, with writes and notifications switched on for the test.
    std::string conf = slurp(src + "/resources/snmp/snmpd.conf.sample");
    ASSERT_FALSE(conf.empty());
    replace_all(conf, "${KEST_SNMP_ADDRESS}", "udp:127.0.0.1:" + std::to_string(port_));
    replace_all(conf, "${KEST_SNMP_AGENTX}", "unix:" + dir_ + "/agentx.sock");
    replace_all(conf, "${KEST_SNMP_COMMUNITY}", kRo);
    replace_all(conf, "#rwcommunity ${KEST_SNMP_WRITE_COMMUNITY}", "rwcommunity " + kRw);
    replace_all(conf, "#trap2sink ${KEST_SNMP_TRAP_SINK} " + kRo,
                "trap2sink 127.0.0.1:" + std::to_string(trap_port_) + " " + kTrapCommunity);
    {
      std::stringstream lines(conf);
      std::string line;
      while (std::getline(lines, line))
        ASSERT_TRUE(line.empty() || line[0] == '#' || line.find("${") == std::string::npos) << line;
    }
    conf += "[snmp] persistentDir " + dir_ + "/snmpd-state\n";
    std::ofstream(dir_ + "/snmpd.conf") << conf;
    snmpd_ = new Process;
    ASSERT_TRUE(snmpd_->start(
        {"snmpd", "-f", "-C", "-c", dir_ + "/snmpd.conf", "-Lf", dir_ + "/snmpd.log", "-p", dir_ + "/snmpd.pid"},
        tools_env_, dir_ + "/snmpd.out"));
    ASSERT_TRUE(eventually([] {
      return snmp({"snmpget", "-v2c", "-c", kRo, "-On", "-r", "0", "-t", "1", target(), ".1.3.6.1.2.1.1.3.0"}).status ==
             0;
    })) << "snmpd did not start: "
        << slurp(dir_ + "/snmpd.out") << slurp(dir_ + "/snmpd.log");
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/agentx.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The agent.
    agent_ = new Process;
    ASSERT_TRUE(agent_->start({bin + "/snmp/kestsnmp-agentx"},
                              {"KEST_DRIVER=socket:" + dir_ + "/sim", "KEST_SNMP_AGENTX=unix:" + dir_ + "/agentx.sock",
                               "KEST_SNMP_PERIOD=500"},
                              dir_ + "/agent.log"));
    ASSERT_TRUE(eventually([] { return get(kRoot + ".1.1.1.1") == "INTEGER: 1"; }))
        << "kestsnmp-agentx did not register: " << slurp(dir_ + "/agent.log") << slurp(dir_ + "/snmpd.log");
  }

  static void TearDownTestSuite() {
    for (Process* p : {agent_, snmpd_, trapd_, sim_}) delete p;
    agent_ = snmpd_ = trapd_ = sim_ = nullptr;
    if (!dir_.empty() && !::testing::Test::HasFailure()) fs::remove_all(dir_);
  }

  static std::string target() { return "127.0.0.1:" + std::to_string(port_); }
  static Result snmp(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"-m", ""});
    return run(args, tools_env_);
  }
  // The value part of a v2c get ("INTEGER: 1"), or the whole output on failure.
  static std::string get(const std::string& oid, const std::string& version = "2c") {
    Result r = snmp({"snmpget", "-v" + version, "-c", kRo, "-On", "-r", "0", "-t", "2", target(), oid});
    auto vbs = varbinds(r.out);
    return r.status == 0 && vbs.size() == 1 ? vbs[0].second : r.out + r.err;
  }
  static Result set(const std::string& oid, const std::string& type, const std::string& value,
                    const std::string& version = "2c", const std::string& community = kRw) {
    return snmp({"snmpset", "-v" + version, "-c", community, "-On", "-r", "0", "-t", "3", target(), oid, type, value});
  }
  static std::string ctl(const std::string& command) {
    std::vector<std::string> args = {env("KEST_BINARY_DIR") + "/simulator/kestsim", "ctl", dir_ + "/sim"};
    std::stringstream s(command);
    std::string w;
    while (s >> w) args.push_back(w);
    Result r = run(args);
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }
  static std::vector<std::pair<std::string, std::string>> walk(const std::string& program, const std::string& version) {
    Result r = snmp({program, "-v" + version, "-c", kRo, "-On", "-t", "5", target(), kRoot});
    EXPECT_EQ(r.status, 0) << program << " -v" << version << ": " << r.err;
    return varbinds(r.out);
  }

  static std::string dir_, mibs_;
  static int port_, trap_port_;
  static std::vector<std::string> tools_env_;
  static Process *sim_, *trapd_, *snmpd_, *agent_;
};

std::string SnmpEndToEnd::dir_, SnmpEndToEnd::mibs_;
int SnmpEndToEnd::port_ = 0, SnmpEndToEnd::trap_port_ = 0;
std::vector<std::string> SnmpEndToEnd::tools_env_;
Process *SnmpEndToEnd::sim_, *SnmpEndToEnd::trapd_, *SnmpEndToEnd::snmpd_, *SnmpEndToEnd::agent_;

TEST_F(SnmpEndToEnd, AWalkReturnsEveryObjectInIncreasingOrder) {
  for (auto [program, version] : {std::pair{"snmpwalk", "2c"}, {"snmpwalk", "1"}, {"snmpbulkwalk", "2c"}}) {
    auto vbs = walk(program, version);
    EXPECT_EQ(vbs.size(), kObjects) << program << " -v" << version;
    for (size_t i = 1; i < vbs.size(); ++i)
      ASSERT_LT(components(vbs[i - 1].first), components(vbs[i].first)) << vbs[i].first;
    ASSERT_FALSE(vbs.empty());
    EXPECT_EQ(vbs.front().first, kRoot + ".1.1.1.1");
    EXPECT_EQ(vbs.back().first, kRoot + ".14.0");
    for (const auto& [oid, value] : vbs) EXPECT_EQ(value.find("No Such"), std::string::npos) << oid;
  }
}

TEST_F(SnmpEndToEnd, ValuesAreTheSimulatorsState) {
  EXPECT_EQ(get(kRoot + ".1.1.2.1"), "INTEGER: 3");
  EXPECT_EQ(get(kRoot + ".1.1.6.1"), "INTEGER: 30");
  EXPECT_EQ(get(kRoot + ".1.1.19.1"), "INTEGER: 2");
  EXPECT_EQ(get(kRoot + ".2.1.5.1.1"), "INTEGER: 5");
  EXPECT_EQ(get(kRoot + ".2.1.4.1.2"), "INTEGER: 4096");
  EXPECT_EQ(get(kRoot + ".2.1.3.1.3"), "INTEGER: 2");
  EXPECT_NE(ctl("drive 0 1:2").find("\"state\":\"ready\""), std::string::npos);
  EXPECT_EQ(get(kRoot + ".3.1.4.1.2.2"), "INTEGER: 1");
  EXPECT_EQ(get(kRoot + ".3.1.7.1.2.4"), "INTEGER: 5");
  EXPECT_EQ(get(kRoot + ".3.1.5.1.1.1"), "STRING: \"A1-2   \"");
  EXPECT_EQ(get(kRoot + ".4.1.4.1.2"), "INTEGER: 2");
  EXPECT_NE(get(kRoot + ".1.1.9.0", "1").find("noSuchName"), std::string::npos);
}

TEST_F(SnmpEndToEnd, ARebuildRateSetReachesTheAdapter) {
  Result r = set(kRoot + ".1.1.6.1", "i", "55");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(eventually([] { return ctl("state").find("\"rebuild_rate\":55") != std::string::npos; }));
  EXPECT_EQ(get(kRoot + ".1.1.6.1"), "INTEGER: 55");
}

TEST_F(SnmpEndToEnd, ALogicalDriveStateSetStartsItsOperation) {
  Result r = set(kRoot + ".2.1.3.1.3", "i", "3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(eventually([] { return ctl("ld 0 2").find("\"operation\":\"init\"") != std::string::npos; }));
}

TEST_F(SnmpEndToEnd, BadSetsGetTheirErrorsAndChangeNothing) {
  struct Case {
    std::string oid, type, value, version, community, error;
  } cases[] = {
      {".1.1.6.1", "i", "101", "2c", kRw, "wrongValue"}, {".1.1.6.1", "i", "-1", "2c", kRw, "wrongValue"},
      {".1.1.6.1", "s", "abc", "2c", kRw, "wrongValue"}, {".2.1.3.1.1", "s", "3", "2c", kRw, "notWritable"},
      {".1.1.6.9", "i", "10", "2c", kRw, "notWritable"}, {".1.1.5.1", "i", "10", "2c", kRw, "notWritable"},
      {".1.1.6.1", "i", "101", "1", kRw, "badValue"},    {".1.1.6.9", "i", "10", "1", kRw, "noSuchName"},
      {".1.1.6.1", "i", "10", "2c", kRo, "noAccess"},
  };
  for (const auto& c : cases) {
    Result r = set(kRoot + c.oid, c.type, c.value, c.version, c.community);
    EXPECT_NE(r.status, 0) << c.oid;
    EXPECT_NE((r.out + r.err).find(c.error), std::string::npos) << c.oid << " " << c.value << ": " << r.out << r.err;
  }
  // One bad varbind refuses the whole request.
  Result r = snmp({"snmpset", "-v2c", "-c", kRw, "-On", "-r", "0", "-t", "3", target(), kRoot + ".1.1.6.1", "i", "44",
                   kRoot + ".1.1.7.1", "i", "5"});
  EXPECT_NE((r.out + r.err).find("wrongValue"), std::string::npos) << r.out << r.err;
  // A good set queued behind them has run, so anything they had queued would have run first.
  ASSERT_EQ(set(kRoot + ".1.1.7.1", "i", "8").status, 0);
  EXPECT_TRUE(eventually([] { return ctl("state").find("\"flush_interval\":8") != std::string::npos; }));
  const std::string state = ctl("state");
  EXPECT_NE(state.find("\"rebuild_rate\":55"), std::string::npos);
  EXPECT_EQ(get(kRoot + ".1.1.6.1"), "INTEGER: 55");
}

TEST_F(SnmpEndToEnd, ADriveFailureArrivesAsATrap) {
  ASSERT_EQ(ctl("fail-drive 0 1:0"), "ok");
  std::string line;
  ASSERT_TRUE(eventually([&] {
    std::stringstream s(slurp(dir_ + "/traps.log"));
    while (std::getline(s, line))
      if (line.find(kRoot + ".200.0.9002") != std::string::npos) return true;
    return false;
  })) << slurp(dir_ + "/traps.log");
  EXPECT_NE(line.find(kRoot + ".200.1001.0 = INTEGER: 1"), std::string::npos) << line;
  EXPECT_NE(line.find(kRoot + ".200.1003.0 = INTEGER: 2"), std::string::npos) << line;
  EXPECT_NE(line.find(kRoot + ".200.1004.0 = INTEGER: 0"), std::string::npos) << line;
  EXPECT_NE(line.find(kRoot + ".200.1005.0 = STRING: \"ONLINE\""), std::string::npos) << line;
  EXPECT_NE(line.find(kRoot + ".200.1006.0 = STRING: \"FAILED\""), std::string::npos) << line;
  EXPECT_TRUE(eventually([] {
    return slurp(dir_ + "/traps.log").find(kRoot + ".200.0.9003") != std::string::npos;
  }));  // its logical drive went degraded
}

TEST_F(SnmpEndToEnd, NamesResolveWithTheMibLoaded) {
  Result r = run({"snmpget", "-v2c", "-c", kRo, "-M", mibs_ + "/base:" + mibs_, "-m", "KESTRAID-MIB", target(),
                  "KESTRAID-MIB::adapterLogDrvCount.1", "KESTRAID-MIB::logDrvRaidLevel.1.2"},
                 tools_env_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("KESTRAID-MIB::adapterLogDrvCount.1 = INTEGER: 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("KESTRAID-MIB::logDrvRaidLevel.1.2 = INTEGER: 1"), std::string::npos) << r.out;
  EXPECT_TRUE(agent_->running());
}

}  // namespace
