#include "tests/snmp_e2e/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

extern char** environ;

namespace kest::snmp_harness {

const std::vector<std::string> kToolsEnv = {"MIBS="};

namespace {

// argv and envp for posix_spawnp, kept alive with their strings.
struct Spawn {
  Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) : env(extra_env) {
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> env;  // getenv takes the first entry of a name: the extra ones come first
  std::vector<char*> argv, envp;
};

}  // namespace

Result run(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  Result r;
  int out[2], err[2];
  if (pipe(out) != 0) return r;
  if (pipe(err) != 0) {
    close(out[0]);
    close(out[1]);
    return r;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  posix_spawn_file_actions_addclose(&fa, err[0]);
  Spawn s(args, extra_env);
  pid_t pid;
  const int rc = posix_spawnp(&pid, s.argv[0], &fa, nullptr, s.argv.data(), s.envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    r.err = "cannot start " + args[0];
    return r;
  }
  // Both pipes are drained together so that neither can fill up and stall the child.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[8192];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = read(fds[i].fd, buf, sizeof(buf));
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

bool Process::start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                    const std::string& log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  Spawn s(args, extra_env);
  const int rc = posix_spawnp(&pid_, s.argv[0], &fa, nullptr, s.argv.data(), s.envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) pid_ = -1;
  return rc == 0;
}

bool Process::running() {
  if (pid_ <= 0) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void Process::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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

bool eventually(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll(nullptr, 0, 50);
  }
  return true;
}

int free_udp_port() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    a.sin_port = 0;
  if (fd >= 0) close(fd);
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

std::vector<std::pair<std::string, std::string>> varbinds(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    const auto eq = line.find(" = ");
    if (line.empty() || line[0] != '.' || eq == std::string::npos) continue;
    out.emplace_back(line.substr(0, eq), line.substr(eq + 3));
  }
  return out;
}

bool Master::start(const std::string& dir, const std::string& source_dir, const std::string& ro, const std::string& rw,
                   int trap_port, const std::string& trap_community, std::string& why, const std::string& extra) {
  dir_ = dir;
  port_ = free_udp_port();
  std::string conf = slurp(source_dir + "/resources/snmp/snmpd.conf.sample");
  if (conf.empty()) {
    why = "no resources/snmp/snmpd.conf.sample";
    return false;
  }
  replace_all(conf, "${KEST_SNMP_ADDRESS}", "udp:" + target());
  replace_all(conf, "${KEST_SNMP_AGENTX}", agentx());
  replace_all(conf, "${KEST_SNMP_COMMUNITY}", ro);
  if (!rw.empty()) replace_all(conf, "#rwcommunity ${KEST_SNMP_WRITE_COMMUNITY}", "rwcommunity " + rw);
  if (trap_port != 0)
    replace_all(conf, "#trap2sink ${KEST_SNMP_TRAP_SINK} " + ro,
                "trap2sink 127.0.0.1:" + std::to_string(trap_port) + " " + trap_community);
  std::stringstream lines(conf);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != '#' && line.find("${") != std::string::npos) {
      why = "setting left in the configuration: " + line;
      return false;
    }
  }
  conf += extra;
  conf += "[snmp] persistentDir " + dir + "/snmpd-state\n";
  std::ofstream(dir + "/snmpd.conf") << conf;
  if (!process_.start(
          {"snmpd", "-f", "-C", "-c", dir + "/snmpd.conf", "-Lf", dir + "/snmpd.log", "-p", dir + "/snmpd.pid"},
          kToolsEnv, dir + "/snmpd.out")) {
    why = "cannot start snmpd";
    return false;
  }
  const bool up = eventually([this, &ro] {
    return run({"snmpget", "-m", "", "-v2c", "-c", ro, "-On", "-r", "0", "-t", "1", target(), ".1.3.6.1.2.1.1.3.0"},
               kToolsEnv)
               .status == 0;
  });
  if (!up) why = "snmpd did not answer: " + slurp(dir + "/snmpd.out") + slurp(dir + "/snmpd.log");
  return up;
}

}  // namespace kest::snmp_harness
