// The README's SNMP quick start, run as one shell script exactly as written: its lines between the markers, the build
// line included, with only what must be the test's own changed (the folders below /tmp, the two ports, and the build
// folder, which is the one CTest runs from, already built). Around the script the test checks what the lines promise:
// the walk and the table show the agent's rows, the last line ends what they started, nothing is written outside
// their folders (net-snmp's system state folder, the user's ~/.snmp and the README's own /tmp folders are as they
// were), and building the agent's host builds the library it loads. A build folder that has everything built cannot
// show that last one by building, so the test reads the build system's own account of the targets' dependencies
// (CMake's file API, answered by the README's configure line).
#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/processes.h"

namespace {

using kest::test_support::binary;
using kest::test_support::eventually;
using kest::test_support::free_udp_port;
using kest::test_support::replace_all;
using kest::test_support::Result;
using kest::test_support::run;
using kest::test_support::ScratchDir;
using kest::test_support::slurp;
using kest::test_support::source;

constexpr const char* kBegin = "<!-- snmp-quick-start";
constexpr const char* kEnd = "<!-- end -->";
// The quick start's folders, ports and build folder as the README names them.
constexpr const char* kReadmeSnmpDir = "/tmp/kestsnmp";
constexpr const char* kReadmeSimDir = "/tmp/kestsim";
constexpr const char* kReadmeAgentPort = "127.0.0.1:1161";
constexpr const char* kReadmeTrapPort = "127.0.0.1:1162";
constexpr const char* kReadmeBuild = "build";
// The script waits up to 30 s for the agent; the rest takes a few seconds when the build has nothing to do.
constexpr int kScriptSeconds = 120;
// The file API client of this test: its query makes the next configure of the build folder describe the targets.
constexpr const char* kFileApiClient = "client-kest-readme-test";

// The indented lines between the markers, without their indentation; "" when the markers are missing.
std::string quick_start(const std::string& readme) {
  const size_t begin = readme.find(kBegin);
  if (begin == std::string::npos) return "";
  const size_t end = readme.find(kEnd, begin);
  if (end == std::string::npos) return "";
  std::stringstream lines(readme.substr(begin, end - begin));
  std::string line, out;
  std::getline(lines, line);  // the marker
  while (std::getline(lines, line)) {
    if (line.rfind("    ", 0) == 0) out += line.substr(4) + "\n";
  }
  return out;
}

// Whether a process with this pid file's number still runs.
bool alive(const std::string& pid_file) {
  const std::string pid = slurp(pid_file);
  return !pid.empty() && ::kill(std::stoi(pid), 0) == 0;
}

// Every entry below a folder, the folder included, with its kind, size and change time: two listings differ when
// anything in it was made, removed or written. A missing folder lists as one "absent" line.
std::string listing(const std::filesystem::path& folder) {
  std::map<std::string, std::string> entries;
  auto add = [&](const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    entries[p.string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
                          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " +
                          std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  };
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(folder, ec))) return folder.string() + " absent\n";
  add(folder);
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    add(it->path());
  std::string out;
  for (const auto& [path, what] : entries) out += path + " " + what + "\n";
  return out;
}

// The folders the quick start must leave as they are: net-snmp's state folders (the system's, the user's) and the
// README's own /tmp folders, which the test replaced by its own.
std::vector<std::string> untouchable_folders() {
  std::vector<std::string> folders = {NETSNMP_PERSISTENT_DIRECTORY, kReadmeSnmpDir, kReadmeSimDir};
  if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(std::string(home) + "/.snmp");
  return folders;
}

std::string listings(const std::vector<std::string>& folders) {
  std::string out;
  for (const std::string& folder : folders) out += listing(folder);
  return out;
}

nlohmann::json read_json(const std::filesystem::path& file) {
  return nlohmann::json::parse(slurp(file.string()), nullptr, false);
}

// The value at a JSON pointer ("/a/0/b"), null where there is none.
nlohmann::json at(const nlohmann::json& j, const std::string& pointer) {
  const nlohmann::json::json_pointer p(pointer);
  return j.is_structured() && j.contains(p) ? j.at(p) : nlohmann::json();
}

// The file API's index files in a build folder (one per configure that answered a query, named by its time).
std::vector<std::filesystem::path> reply_indexes(const std::filesystem::path& build) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(build / ".cmake/api/v1/reply", ec))
    if (entry.path().filename().string().rfind("index-", 0) == 0) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The targets `name` depends on directly, as the newest file API reply of this test's client in `build` says, if a
// configure wrote it since the index files `earlier` were listed; nothing when there is no such reply.
std::vector<std::string> target_dependencies(const std::filesystem::path& build, const std::string& name,
                                             const std::vector<std::filesystem::path>& earlier) {
  const std::vector<std::filesystem::path> indexes = reply_indexes(build);
  if (indexes.empty() || std::find(earlier.begin(), earlier.end(), indexes.back()) != earlier.end()) return {};
  const std::filesystem::path reply = indexes.back().parent_path();
  const nlohmann::json index = read_json(indexes.back());
  const nlohmann::json model_file = at(index, "/reply/" + std::string(kFileApiClient) + "/codemodel-v2/jsonFile");
  if (!model_file.is_string()) return {};
  std::vector<std::string> out;
  for (const nlohmann::json& target :
       at(read_json(reply / model_file.get<std::string>()), "/configurations/0/targets")) {
    if (at(target, "/name") != name || !at(target, "/jsonFile").is_string()) continue;
    for (const nlohmann::json& dependency :
         at(read_json(reply / at(target, "/jsonFile").get<std::string>()), "/dependencies")) {
      const nlohmann::json id = at(dependency, "/id");
      if (id.is_string()) out.push_back(id.get<std::string>().substr(0, id.get<std::string>().find("::")));
    }
  }
  return out;
}

// Whether a folder of this name lies anywhere below `folder`.
bool holds_folder(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == name && it->is_directory()) return true;
  return false;
}

TEST(Readme, SnmpQuickStartShowsTheTablesWritesOnlyItsFoldersAndEndsWhatItStarted) {
  const std::string commands = quick_start(slurp(source("README.md")));
  ASSERT_FALSE(commands.empty()) << "no quick start between the markers in README.md";

  ScratchDir scratch("kest-readme");
  ASSERT_TRUE(scratch.ok());
  const std::string snmp_dir = scratch / "kestsnmp", sim_dir = scratch / "kestsim";
  std::string build = binary("");
  while (build.size() > 1 && build.back() == '/') build.pop_back();
  std::string script = commands;
  replace_all(script, kReadmeSnmpDir, "$SNMP_DIR");
  replace_all(script, kReadmeSimDir, "$SIM_DIR");
  ASSERT_EQ(script.find("/tmp/"), std::string::npos) << "a folder the test does not make its own:\n" << script;
  ASSERT_EQ(script.find("/etc/"), std::string::npos) << "the quick start leaves the system's files alone:\n" << script;
  replace_all(script, "$SNMP_DIR", snmp_dir);
  replace_all(script, "$SIM_DIR", sim_dir);
  replace_all(script, kReadmeAgentPort, "127.0.0.1:" + std::to_string(free_udp_port()));
  replace_all(script, kReadmeTrapPort, "127.0.0.1:" + std::to_string(free_udp_port()));
  // The build folder as a word ("-B build", "--build build") and at the start of a path ("build/snmp/...").
  script = "\n" + script;
  for (const std::string lead : {" ", "\n"}) {
    replace_all(script, lead + kReadmeBuild + "/", lead + build + "/");
    replace_all(script, lead + kReadmeBuild + " ", lead + build + " ");
  }
  // Whatever happens, nothing the script started outlives it.
  script = "set -e\ntrap 'kill $(jobs -p) 2>/dev/null || true' EXIT" + script;

  const std::filesystem::path query = std::filesystem::path(build) / ".cmake/api/v1/query" / kFileApiClient;
  std::filesystem::create_directories(query);
  std::ofstream(query / "codemodel-v2").close();
  const std::vector<std::filesystem::path> earlier_replies = reply_indexes(build);

  const std::vector<std::string> watched = untouchable_folders();
  const std::string before = listings(watched);
  const std::string here = std::filesystem::current_path();
  ASSERT_EQ(::chdir(source("").c_str()), 0);  // the README's relative paths are the sources'
  const Result r = run({"timeout", std::to_string(kScriptSeconds), "bash", "-c", script});
  ASSERT_EQ(::chdir(here.c_str()), 0);
  const std::string snmpd_pid = snmp_dir + "/snmpd.pid";
  if (alive(snmpd_pid)) ::kill(std::stoi(slurp(snmpd_pid)), SIGTERM);
  std::filesystem::remove_all(query);

  EXPECT_EQ(r.status, 0) << script << r.out << r.err << slurp(snmp_dir + "/snmpd.log");
  // The walk names the MIB's objects; the table prints the adapter's row.
  EXPECT_NE(r.out.find("KESTRAID-MIB::adapterProductName.1 = STRING: KestRAID 40LD Simulated Adapter"),
            std::string::npos)
      << r.out << r.err;
  EXPECT_NE(r.out.find("SNMP table: KESTRAID-MIB::adapterTable"), std::string::npos) << r.out;
  // The README's last line ended the master too.
  EXPECT_TRUE(eventually([&] { return !alive(snmpd_pid); }, 10));
  // net-snmp kept its state in the quick start's folder, and wrote nothing anywhere else.
  EXPECT_TRUE(holds_folder(snmp_dir, "cert_indexes")) << "net-snmp's state is not in the quick start's folder";
  EXPECT_EQ(listings(watched), before);
  // The build line names the simulator and the host: the host's build brings the library it loads by default.
  const std::vector<std::string> dependencies = target_dependencies(build, "kestsnmp-agentx", earlier_replies);
  const bool builds_library = std::find(dependencies.begin(), dependencies.end(), "kestsnmp") != dependencies.end();
  EXPECT_TRUE(builds_library) << "building kestsnmp-agentx does not build libkestsnmp.so (the quick start's configure "
                                 "line, if it has one, reported these dependencies of the host: "
                              << testing::PrintToString(dependencies) << ")";
}

}  // namespace
