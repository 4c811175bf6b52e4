// kestsnmp end to end: the kestsim daemon, a private snmpd master configured from the sample configuration, snmptrapd,
// and kestsnmp-agentx, all on loopback and in a temporary folder, driven with the net-snmp command-line tools.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/snmp_e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using namespace kest::snmp_harness;

// The leading dot matches what the tools print with -On, so OIDs built from this compare directly
// with walk output.
const std::string kRoot = ".1.3.6.1.4.1.32473.1.1";
const std::string kRo = "e2e-read", kRw = "e2e-write", kTrapCommunity = "e2e-traps";
// Writes anywhere, so that one request can reach snmpd's own objects and the RAID view.
const std::string kRwAll = "e2e-write-all";
const std::string kSysLocation = ".1.3.6.1.2.1.1.6.0";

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

// The adapter's rebuild rate in a `kestsim ctl state` answer, or -1.
int rebuild_rate(const std::string& state) {
  // Searches the text instead of parsing it, so it needs the key and colon without a space
  // between: "rebuild_rate":30, gives 30 because atoi stops at the comma. The first match is
  // enough, as kSetup has one adapter.
  const std::string key = "\"rebuild_rate\":";
  const size_t at = state.find(key);
  return at == std::string::npos ? -1 : std::atoi(state.c_str() + at + key.size());
}

// The error an snmpset reports ("wrongType", "badValue"), or "" when it reports none.
std::string reason(const std::string& output) {
  // Handles both forms: "Reason: wrongType (The set ...)" ends at the space, and "Reason:
  // (badValue) ..." has its parenthesis skipped and ends at the closing one. If the output ends
  // right after the key, output[at] is the terminating null and the result is empty.
  const std::string key = "Reason: ";
  size_t at = output.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  if (output[at] == '(') ++at;
  const size_t end = output.find_first_of(" )\n", at);
  return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// An unset variable and an empty one look the same to the caller.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : v;
}

// One simulator, trap receiver, master and agent serve the whole suite, so state carries over from
// test to test. ValuesAreTheSimulatorsState, for example, expects rebuild rate 30 and an optimal
// third logical drive, which the tests after it change. A new test that alters the adapter has to
// be placed with this in mind.
class SnmpEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/kestsnmp-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    const std::string src = env("KEST_SOURCE_DIR"), bin = env("KEST_BINARY_DIR");
    ASSERT_FALSE(src.empty() || bin.empty()) << "KEST_SOURCE_DIR and KEST_BINARY_DIR must be set";
    mibs_ = src + "/resources/mib";
    // Chosen once, because snmptrapd listens on this port and the master's configuration sends to
    // it.
    trap_port_ = free_udp_port();

    // The simulated adapters.
    std::ofstream(dir_ + "/setup.json") << kSetup;
    sim_ = new kest::test_support::KestsimDaemon;
    ASSERT_TRUE(sim_->start(dir_ + "/sim", dir_ + "/setup.json", dir_ + "/kestsim.log", {"--fresh"}))
        << slurp(dir_ + "/kestsim.log");

    // snmptrapd logging every notification with its varbinds.
    trapd_ = new Process;
    std::string why;
    // Runs before the master, because traps over UDP are not acknowledged and one sent without a
    // listener is lost.
    ASSERT_TRUE(start_trap_receiver(*trapd_, dir_, trap_port_, kTrapCommunity, why)) << why;

    // snmpd from the sample configuration, with writes and notifications switched on for the test.
    master_ = new Master;
    ASSERT_TRUE(
        master_->start(dir_, src, kRo, kRw, trap_port_, kTrapCommunity, why, "rwcommunity " + kRwAll + " 127.0.0.1\n"))
        << why;
    struct stat st {};
    // A missing socket ends the set-up, since the agent needs it; a wrong mode is recorded and the
    // set-up goes on. The mask drops the file type bits, leaving only permissions to compare with
    // 0600.
    ASSERT_EQ(stat((dir_ + "/agentx.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The agent.
    agent_ = new Process;
    ASSERT_TRUE(agent_->start({bin + "/snmp/kestsnmp-agentx"},
                              master_->env({"KEST_DRIVER=socket:" + dir_ + "/sim",
                                            "KEST_SNMP_AGENTX=" + master_->agentx(), "KEST_SNMP_PERIOD=500"}),
                              dir_ + "/agent.log"));
    // The master answers before the agent has registered, but without this object, so the first
    // value of the RAID view is polled until it appears.
    ASSERT_TRUE(eventually([] { return get(kRoot + ".1.1.1.1") == "INTEGER: 1"; }))
        << "kestsnmp-agentx did not register: " << slurp(dir_ + "/agent.log") << slurp(dir_ + "/snmpd.log");
  }

  static void TearDownTestSuite() {
    // Reverse of the set-up order, so each process goes before the ones it connects to. After a
    // set-up that stopped early some pointers are still null, which delete accepts.
    delete agent_;
    delete master_;
    delete trapd_;
    delete sim_;
    agent_ = trapd_ = nullptr;
    sim_ = nullptr;
    master_ = nullptr;
    if (!dir_.empty() && !::testing::Test::HasFailure()) fs::remove_all(dir_);
  }

  static std::string target() { return master_->target(); }
  static Result snmp(std::vector<std::string> args) {
    // Puts an empty module list right after the program name: {"snmpget", "-v2c"} runs as snmpget
    // -m "" -v2c. `args` must therefore hold at least the program.
    args.insert(args.begin() + 1, {"-m", ""});
    return run(args, master_->env());
  }
  // The value part of a v2c get ("INTEGER: 1"), or the whole output on failure.
  static std::string get(const std::string& oid, const std::string& version = "2c") {
    // One try of two seconds without retries; callers that need to wait wrap this in eventually().
    // A v2c "No Such Object" answer exits with 0 and comes back as the value, so it also fails a
    // comparison with an expected value.
    Result r = snmp({"snmpget", "-v" + version, "-c", kRo, "-On", "-r", "0", "-t", "2", target(), oid});
    auto vbs = varbinds(r.out);
    return r.status == 0 && vbs.size() == 1 ? vbs[0].second : r.out + r.err;
  }
  static Result set(const std::string& oid, const std::string& type, const std::string& value,
                    const std::string& version = "2c", const std::string& community = kRw) {
    // Without retries a slow answer cannot lead to the same set being sent twice.
    return snmp({"snmpset", "-v" + version, "-c", community, "-On", "-r", "0", "-t", "3", target(), oid, type, value});
  }
  static std::string ctl(const std::string& command) { return sim_->ctl_line(command); }
  static std::vector<std::pair<std::string, std::string>> walk(const std::string& program, const std::string& version) {
    Result r = snmp({program, "-v" + version, "-c", kRo, "-On", "-t", "5", target(), kRoot});
    // Records a failure but does not stop, so the caller still gets the varbinds printed before
    // the error.
    EXPECT_EQ(r.status, 0) << program << " -v" << version << ": " << r.err;
    return varbinds(r.out);
  }

  static std::string dir_, mibs_;
  static int trap_port_;
  static kest::test_support::KestsimDaemon* sim_;
  static Process *trapd_, *agent_;
  static Master* master_;
};

std::string SnmpEndToEnd::dir_, SnmpEndToEnd::mibs_;
int SnmpEndToEnd::trap_port_ = 0;
kest::test_support::KestsimDaemon* SnmpEndToEnd::sim_;
Process *SnmpEndToEnd::trapd_, *SnmpEndToEnd::agent_;
Master* SnmpEndToEnd::master_;

TEST_F(SnmpEndToEnd, AWalkReturnsEveryObjectInIncreasingOrder) {
  // The three runs cover plain GetNext in both protocol versions and GetBulk, which version 1 does
  // not have.
  for (auto [program, version] : {std::pair{"snmpwalk", "2c"}, {"snmpwalk", "1"}, {"snmpbulkwalk", "2c"}}) {
    auto vbs = walk(program, version);
    // kObjects comes to 23 + 57 + 105 + 8 + 6 = 199.
    EXPECT_EQ(vbs.size(), kObjects) << program << " -v" << version;
    // The comparison is strict, so a repeated OID fails as well as one out of order. Starting at 1
    // keeps i - 1 valid and makes an empty list skip the loop.
    for (size_t i = 1; i < vbs.size(); ++i)
      ASSERT_LT(components(vbs[i - 1].first), components(vbs[i].first)) << vbs[i].first;
    // front() and back() below need at least one element.
    ASSERT_FALSE(vbs.empty());
    EXPECT_EQ(vbs.front().first, kRoot + ".1.1.1.1");
    EXPECT_EQ(vbs.back().first, kRoot + ".14.0");
    for (const auto& [oid, value] : vbs) EXPECT_EQ(value.find("No Such"), std::string::npos) << oid;
  }
}

TEST_F(SnmpEndToEnd, ValuesAreTheSimulatorsState) {
  // The expected numbers come from kSetup: three logical drives, rebuild rate 30, two channels,
  // RAID 5 on the first drive and 4096 MB on the second. The third drive's state 2 is optimal.
  EXPECT_EQ(get(kRoot + ".1.1.2.1"), "INTEGER: 3");
  EXPECT_EQ(get(kRoot + ".1.1.6.1"), "INTEGER: 30");
  EXPECT_EQ(get(kRoot + ".1.1.19.1"), "INTEGER: 2");
  EXPECT_EQ(get(kRoot + ".2.1.5.1.1"), "INTEGER: 5");
  EXPECT_EQ(get(kRoot + ".2.1.4.1.2"), "INTEGER: 4096");
  EXPECT_EQ(get(kRoot + ".2.1.3.1.3"), "INTEGER: 2");
  EXPECT_NE(ctl("drive 0 1:2").find("\"state\":\"ready\""), std::string::npos);
  // A device index is adapter, channel, target, with adapter and channel counted from 1 and target
  // from 0. Drive 1:2 of the simulator is thus 1.2.2, and its "ready" reads as 1 here.
  EXPECT_EQ(get(kRoot + ".3.1.4.1.2.2"), "INTEGER: 1");
  // Device 1:4, the CD-ROM.
  EXPECT_EQ(get(kRoot + ".3.1.7.1.2.4"), "INTEGER: 5");
  // Device 0:1, the second drive of the first array; the trailing spaces are part of the value.
  EXPECT_EQ(get(kRoot + ".3.1.5.1.1.1"), "STRING: \"A1-2   \"");
  EXPECT_EQ(get(kRoot + ".4.1.4.1.2"), "INTEGER: 2");
  // Version 1 has no "No Such Instance" value and reports an error instead, so get() returns the
  // tool's whole output, which is searched for the error name.
  EXPECT_NE(get(kRoot + ".1.1.9.0", "1").find("noSuchName"), std::string::npos);
}

TEST_F(SnmpEndToEnd, ARebuildRateSetReachesTheAdapter) {
  Result r = set(kRoot + ".1.1.6.1", "i", "55");
  ASSERT_EQ(r.status, 0) << r.err;
  // Accepted sets are queued, so the simulator may change a little after the answer; hence the
  // polling.
  EXPECT_TRUE(eventually([] { return ctl("state").find("\"rebuild_rate\":55") != std::string::npos; }));
  EXPECT_EQ(get(kRoot + ".1.1.6.1"), "INTEGER: 55");
}

TEST_F(SnmpEndToEnd, ALogicalDriveStateSetStartsItsOperation) {
  Result r = set(kRoot + ".2.1.3.1.3", "i", "3");
  ASSERT_EQ(r.status, 0) << r.err;
  // Logical drive 3 in the OID is drive 2 for ctl, which counts adapters and drives from 0.
  EXPECT_TRUE(eventually([] { return ctl("ld 0 2").find("\"operation\":\"init\"") != std::string::npos; }));
}

TEST_F(SnmpEndToEnd, RefusedSetsGetTheirOwnErrorsAndChangeNothing) {
  const std::string before = ctl("state");
  // OIDs are relative to kRoot. Rows with index 9 and the device 1.1.3 do not exist in kSetup,
  // which gives noCreation. Version 1 lacks the finer error codes: the value 101 is wrongValue in
  // 2c but badValue in 1, and a missing row is noCreation in 2c but noSuchName in 1. The last case
  // sends an acceptable value with the read-only community, so only the access check can refuse
  // it.
  struct Case {
    std::string oid, type, value, version, community, error;
  } cases[] = {
      {".1.1.6.1", "i", "101", "2c", kRw, "wrongValue"},
      {".1.1.6.1", "i", "-1", "2c", kRw, "wrongValue"},
      {".1.1.6.1", "s", "abc", "2c", kRw, "wrongType"},
      {".1.1.7.1", "i", "5", "2c", kRw, "wrongValue"},
      {".1.1.5.1", "i", "10", "2c", kRw, "notWritable"},
      {".1.1.6.9", "i", "10", "2c", kRw, "noCreation"},
      {".2.1.3.1.1", "s", "3", "2c", kRw, "wrongType"},
      {".2.1.3.1.1", "i", "1", "2c", kRw, "wrongValue"},
      {".2.1.3.1.1", "i", "2", "2c", kRw, "inconsistentValue"},  // already optimal
      {".2.1.3.1.9", "i", "3", "2c", kRw, "noCreation"},
      {".2.1.5.1.1", "i", "3", "2c", kRw, "notWritable"},
      {".3.1.4.1.1.0", "i", "5", "2c", kRw, "inconsistentValue"},  // an online drive cannot rebuild
      {".3.1.4.1.1.0", "i", "9", "2c", kRw, "wrongValue"},
      {".3.1.4.1.1.0", "s", "4", "2c", kRw, "wrongType"},
      {".3.1.4.1.1.3", "i", "4", "2c", kRw, "noCreation"},
      {".4.1.4.1.1", "i", "3", "2c", kRw, "wrongValue"},
      {".4.1.4.1.1", "s", "1", "2c", kRw, "wrongType"},
      {".9.0", "i", "1", "2c", kRw, "notWritable"},
      {".1.1.6.1", "i", "101", "1", kRw, "badValue"},
      {".1.1.6.9", "i", "10", "1", kRw, "noSuchName"},
      {".1.1.6.1", "i", "10", "2c", kRo, "noAccess"},
  };
  for (const auto& c : cases) {
    Result r = set(kRoot + c.oid, c.type, c.value, c.version, c.community);
    EXPECT_NE(r.status, 0) << c.oid;
    EXPECT_EQ(reason(r.err), c.error) << c.oid << " " << c.type << " " << c.value << ": " << r.out << r.err;
  }
  // One bad varbind refuses the whole request, and the error names it.
  Result r = snmp({"snmpset", "-v2c", "-c", kRw, "-On", "-r", "0", "-t", "3", target(), kRoot + ".1.1.6.1", "i", "44",
                   kRoot + ".1.1.7.1", "i", "5"});
  // 44 is acceptable for the first object, while 5 is refused for the second, as in the table
  // above.
  EXPECT_EQ(reason(r.err), "wrongValue") << r.out << r.err;
  EXPECT_NE(r.err.find("Failed object: " + kRoot + ".1.1.7.1"), std::string::npos) << r.out << r.err;
  // A good set queued behind them has run, so anything they had queued would have run first.
  ASSERT_EQ(set(kRoot + ".1.1.7.1", "i", "8").status, 0);
  EXPECT_TRUE(eventually([] { return ctl("state").find("\"flush_interval\":8") != std::string::npos; }));
  // Had the first half of the refused pair been carried out, the rate would now be 44.
  EXPECT_EQ(rebuild_rate(ctl("state")), rebuild_rate(before));
}

TEST_F(SnmpEndToEnd, ARequestRefusedInAnotherSubtreeChangesNothing) {
  const int rate = rebuild_rate(ctl("state"));
  // The requests below try to set 21, so a rate that is already 21 could not show whether one took
  // effect.
  ASSERT_NE(rate, 21);
  // snmpd's own sysLocation.0 refuses an INTEGER while the RAID view's varbind passes its checks, in either order.
  for (bool ours_first : {true, false}) {
    std::vector<std::string> args = {"snmpset", "-v2c", "-c", kRwAll, "-On", "-r", "0", "-t", "3", target()};
    const std::vector<std::string> ours = {kRoot + ".1.1.6.1", "i", "21"}, theirs = {kSysLocation, "i", "5"};
    // Both varbinds go into one request. The order is switched so that the refusal is met once
    // after the agent's varbind and once before it.
    for (const auto* part : ours_first ? std::array{&ours, &theirs} : std::array{&theirs, &ours})
      args.insert(args.end(), part->begin(), part->end());
    Result r = snmp(args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(reason(r.err), "wrongType") << r.out << r.err;
  }
  // And the RAID view's refusal keeps snmpd's own object as it was.
  Result r = snmp({"snmpset", "-v2c", "-c", kRwAll, "-On", "-r", "0", "-t", "3", target(), kSysLocation, "s", "moved",
                   kRoot + ".1.1.6.1", "i", "101"});
  EXPECT_EQ(reason(r.err), "wrongValue") << r.out << r.err;
  // The last check of this test reads "rack 7" through the same call, so kRo can read this object
  // and a missing "moved" is not merely a failed get.
  EXPECT_EQ(get(kSysLocation).find("moved"), std::string::npos);

  // Serves as a marker again: once this later set shows in the simulator, anything queued earlier
  // has run. The value 4 differs from the 8 set by the test before, so an old value cannot end the
  // wait when the tests run in order.
  ASSERT_EQ(set(kRoot + ".1.1.7.1", "i", "4").status, 0);
  EXPECT_TRUE(eventually([] { return ctl("state").find("\"flush_interval\":4") != std::string::npos; }));
  EXPECT_EQ(rebuild_rate(ctl("state")), rate);
  EXPECT_EQ(get(kRoot + ".1.1.6.1"), "INTEGER: " + std::to_string(rate));
  // The same request without the wrong type is carried out in both subtrees.
  r = snmp({"snmpset", "-v2c", "-c", kRwAll, "-On", "-r", "0", "-t", "3", target(), kSysLocation, "s", "rack 7",
            kRoot + ".1.1.6.1", "i", "21"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // Shows that the mixed request itself is valid, so the refusals above came from the bad values
  // and not from combining two subtrees.
  EXPECT_TRUE(eventually([] { return rebuild_rate(ctl("state")) == 21; }));
  EXPECT_NE(get(kSysLocation).find("rack 7"), std::string::npos);
}

TEST_F(SnmpEndToEnd, ADriveFailureArrivesAsATrap) {
  // The drive belongs to the RAID 1 logical drive and stays failed, so the tests after this one
  // run with that drive degraded.
  ASSERT_EQ(ctl("fail-drive 0 1:0"), "ok");
  std::string line;
  // The log is read afresh on each poll. `line` is captured by reference and keeps the matching
  // line when the lambda returns true, for the checks below; the receiver's format puts a
  // notification's varbinds on one line.
  ASSERT_TRUE(eventually([&] {
    std::stringstream s(slurp(dir_ + "/traps.log"));
    while (std::getline(s, line))
      if (line.find(kRoot + ".200.0.9002") != std::string::npos) return true;
    return false;
  })) << slurp(dir_ + "/traps.log");
  // Drive 1:0 of adapter 0 is reported as adapter 1, channel 2, target 0, the same counting as in
  // the device index.
  EXPECT_NE(line.find(kRoot + ".200.1001.0 = INTEGER: 1"), std::string::npos) << line;
  EXPECT_NE(line.find(kRoot + ".200.1003.0 = INTEGER: 2"), std::string::npos) << line;
  EXPECT_NE(line.find(kRoot + ".200.1004.0 = INTEGER: 0"), std::string::npos) << line;
  EXPECT_NE(line.find(kRoot + ".200.1005.0 = STRING: \"ONLINE\""), std::string::npos) << line;
  EXPECT_NE(line.find(kRoot + ".200.1006.0 = STRING: \"FAILED\""), std::string::npos) << line;
  // The degraded logical drive is a notification of its own and may arrive later, so it gets its
  // own wait over the whole log.
  EXPECT_TRUE(eventually([] {
    return slurp(dir_ + "/traps.log").find(kRoot + ".200.0.9003") != std::string::npos;
  }));  // its logical drive went degraded
}

TEST_F(SnmpEndToEnd, NamesResolveWithTheMibLoaded) {
  // Calls run() directly, because snmp() would add an empty module list. -M names the folders to
  // search in place of MIBDIRS, and without -On the output keeps the symbolic names checked below.
  Result r = run({"snmpget", "-v2c", "-c", kRo, "-M", mibs_ + "/base:" + mibs_, "-m", "KESTRAID-MIB", target(),
                  "KESTRAID-MIB::adapterLogDrvCount.1", "KESTRAID-MIB::logDrvRaidLevel.1.2"},
                 master_->env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("KESTRAID-MIB::adapterLogDrvCount.1 = INTEGER: 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("KESTRAID-MIB::logDrvRaidLevel.1.2 = INTEGER: 1"), std::string::npos) << r.out;
  EXPECT_TRUE(agent_->running());
}

// A second agent on the same master is refused the view the first serves: it ends with exit status 1 and says why,
// rather than running on with nothing to serve; the first goes on answering.
TEST_F(SnmpEndToEnd, ASecondAgentOnTheSameMasterEndsAndTheFirstServesOn) {
  const std::string log = dir_ + "/second-agent.log";
  Process second;
  // Uses the same simulator and the same master socket as the first agent, so the two differ in
  // nothing but which registered first.
  ASSERT_TRUE(second.start(
      {env("KEST_BINARY_DIR") + "/snmp/kestsnmp-agentx"},
      master_->env({"KEST_DRIVER=socket:" + dir_ + "/sim", "KEST_SNMP_AGENTX=" + master_->agentx()}), log));
  EXPECT_EQ(second.wait_exit(10), 1) << slurp(log);
  // The message prints the OID without its leading dot, hence substr(1).
  EXPECT_NE(slurp(log).find("kestsnmp-agentx: the master refused the registration of " + kRoot.substr(1) +
                            ": another subagent serves it"),
            std::string::npos)
      << slurp(log);
  // Both are checked, because a process that still runs could have lost its registration to the
  // second agent.
  EXPECT_EQ(get(kRoot + ".1.1.1.1"), "INTEGER: 1");
  EXPECT_TRUE(agent_->running());
}

// Run by hand, without MIBS and without a master: its one warning, and no MIB file read (it answers with numbers).
TEST_F(SnmpEndToEnd, WithoutMibsSetTheAgentReadsNoMibFiles) {
  const std::string log = dir_ + "/lone-agent.log";
  ::unsetenv("MIBS");
  Process lone;
  // snmp_folders() is used here because tools_env() would add MIBS= and so set the very variable
  // this test leaves out. Nothing listens on no-master.sock.
  ASSERT_TRUE(lone.start(
      {env("KEST_BINARY_DIR") + "/snmp/kestsnmp-agentx"},
      snmp_folders(dir_, {"KEST_DRIVER=socket:" + dir_ + "/sim", "KEST_SNMP_AGENTX=unix:" + dir_ + "/no-master.sock"}),
      log));
  // Waiting for the connection warning proves that the agent got through its start; without it, an
  // empty log would pass the two checks below.
  EXPECT_TRUE(eventually([&] {
    return slurp(log).find("Failed to connect to the agentx master") != std::string::npos;
  })) << slurp(log);
  // Stopped before the log is read, so that nothing is added to it afterwards.
  lone.stop();
  const std::string said = slurp(log);
  // MIBDIRS points to a folder in which this suite puts no MIB files, so an attempt to load
  // modules would leave these messages.
  EXPECT_EQ(said.find("Cannot find module"), std::string::npos) << said;
  EXPECT_EQ(said.find("MIB search path"), std::string::npos) << said;
}

}  // namespace
