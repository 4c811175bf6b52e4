// A restart of the kestsim daemon under running programs: the driver stand-in finds the adapters again, so kestserv
// reports a drive failure injected after the restart and the SNMP agent walks its rows again; the failure reported
// before the outage and the one after it are each in the event log exactly once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32/event_log.h"
#include "tests/snmp_e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using namespace kest::snmp_harness;

const std::string kRoot = ".1.3.6.1.4.1.32473.1.1";
const std::string kCommunity = "recovery";

// One adapter: a RAID-5 of three disks, a ready disk; no hot spare, so a failed member stays failed.
constexpr const char* kSetup = R"({"adapters": [{"kind": 40, "channels": 2, "auto_bgi": false, "devices": [
  {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-00"},
  {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-01"},
  {"at": "0:2", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-02"},
  {"at": "1:0", "type": "disk", "capacity_mb": 64, "product": "DISK-10"}],
  "logical_drives": [{"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"]}]}]}]})";

// The physical-drive table's objects for the four disks: fifteen columns each.
constexpr size_t kDriveRows = 4 * 15;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : v;
}

class DaemonRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kest-recovery-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    src_ = env("KEST_SOURCE_DIR");
    bin_ = env("KEST_BINARY_DIR");
    ASSERT_FALSE(src_.empty() || bin_.empty()) << "KEST_SOURCE_DIR and KEST_BINARY_DIR must be set";
    std::ofstream(dir_ + "/setup.json") << kSetup;
    // The service's event log, read here; no schedule in the registry, so that each of its adapter turns reports the
    // missing key and marks the turn.
    ::setenv("KEST_ROOT", (dir_ + "/root").c_str(), 1);
  }
  void TearDown() override {
    serv_.stop();
    agent_.stop();
    master_.stop();
    sim_.stop();
    ::unsetenv("KEST_ROOT");
    if (HasFailure()) {
      for (const char* log : {"kestsim.log", "kestserv.log", "agent.log", "snmpd.log"})
        std::fprintf(stderr, "--- %s\n%s\n", log, slurp(dir_ + "/" + log).c_str());
    } else {
      fs::remove_all(dir_);
    }
  }

  bool start_sim() { return sim_.start(dir_ + "/sim", dir_ + "/setup.json", dir_ + "/kestsim.log"); }
  std::string ctl(const std::string& command) { return sim_.ctl_line(command); }
  // The agent's objects, as a walk of its subtree sees them (none when snmpd answers nothing of it).
  std::vector<std::pair<std::string, std::string>> walk() {
    Result r =
        run({"snmpwalk", "-m", "", "-v2c", "-c", kCommunity, "-On", "-r", "0", "-t", "3", master_.target(), kRoot},
            master_.env());
    return varbinds(r.out);
  }
  // Objects of the physical-drive table in a walk.
  static size_t drive_rows(const std::vector<std::pair<std::string, std::string>>& vbs) {
    size_t n = 0;
    for (const auto& [oid, value] : vbs) n += oid.rfind(kRoot + ".3.1.", 0) == 0;
    return n;
  }
  static size_t count(uint32_t id, const std::string& text) {
    std::vector<kest::win32::EventRecord> records;
    std::string error;
    kest::win32::read_event_log(kest::win32::event_log_file(), &records, &error);
    size_t n = 0;
    for (const auto& e : records)
      n += e.event_id == id && e.source == "KestServ.Log" && e.text.find(text) != std::string::npos;
    return n;
  }

  std::string dir_, src_, bin_;
  kest::test_support::KestsimDaemon sim_;
  Process agent_, serv_;
  Master master_;
};

TEST_F(DaemonRestart, TheServiceAndTheAgentFindTheAdaptersAgain) {
  ASSERT_TRUE(start_sim()) << "kestsim did not start";
  std::string why;
  ASSERT_TRUE(master_.start(dir_, src_, kCommunity, "", 0, "", why)) << why;
  const std::string driver = "KEST_DRIVER=socket:" + dir_ + "/sim";
  ASSERT_TRUE(agent_.start({bin_ + "/snmp/kestsnmp-agentx"},
                           master_.env({driver, "KEST_SNMP_AGENTX=" + master_.agentx(), "KEST_SNMP_PERIOD=500"}),
                           dir_ + "/agent.log"));
  ASSERT_TRUE(
      serv_.start({bin_ + "/kestserv/kestserv"}, {driver, "KEST_ROOT=" + dir_ + "/root"}, dir_ + "/kestserv.log"));

  // Both have read the adapter: the agent walks its rows, the service has had its first turns (its baseline).
  ASSERT_TRUE(eventually([&] { return drive_rows(walk()) == kDriveRows; }, 60)) << "the agent never served its rows";
  const uint32_t kRegistryFailure = 0xC0FF18A0, kDriveFailed = 0xC0FF08FD;
  const std::string turn = "ChkConSchedule";
  ASSERT_TRUE(eventually([&] { return count(kRegistryFailure, turn) >= 3; }, 90)) << "kestserv made no turns";

  // A drive fails before the outage and is reported.
  const std::string failed_before = "Adapter 1 Channel 1 Target 1: \r\n\r\nPhysical Drive KESTSIM DISK-01";
  ASSERT_EQ(ctl("fail-drive 0 0:1"), "ok");
  ASSERT_TRUE(eventually([&] { return count(kDriveFailed, failed_before) == 1; }, 90))
      << "kestserv did not report the failure";

  // The daemon goes away for a while (both programs keep calling meanwhile) and comes back with its state.
  sim_.stop();
  const size_t turns = count(kRegistryFailure, turn);
  EXPECT_TRUE(eventually([&] { return drive_rows(walk()) == 0; }, 60)) << "the agent did not notice the outage";
  EXPECT_TRUE(eventually([&] { return count(kRegistryFailure, turn) >= turns + 2; }, 90));
  ASSERT_TRUE(start_sim()) << "kestsim did not start again";

  // Another drive fails after the restart: the service reports it and the agent walks every row again, the new state
  // too.
  ASSERT_EQ(ctl("fail-drive 0 0:2"), "ok");
  ASSERT_TRUE(serv_.running());
  const std::string failed_after = "Adapter 1 Channel 1 Target 2: \r\n\r\nPhysical Drive KESTSIM DISK-02";
  EXPECT_TRUE(eventually([&] { return count(kDriveFailed, failed_after) == 1; }, 90))
      << "kestserv did not report the failure";
  EXPECT_TRUE(eventually([&] { return drive_rows(walk()) == kDriveRows; }, 60)) << "the agent serves its totals only";
  for (const std::string& drive_state : {kRoot + ".3.1.4.1.1.1", kRoot + ".3.1.4.1.1.2"})  // adapter 1, channel 1
    EXPECT_TRUE(eventually([&] {
      for (const auto& [oid, value] : walk())
        if (oid == drive_state) return value == "INTEGER: 4";
      return false;
    })) << "the agent does not show the failed drive "
        << drive_state;

  // Two more turns of the service: each failure stays written once, neither lost over the outage nor written again
  // when the adapter came back.
  const size_t later = count(kRegistryFailure, turn);
  ASSERT_TRUE(eventually([&] { return count(kRegistryFailure, turn) >= later + 2; }, 90));
  EXPECT_EQ(count(kDriveFailed, failed_before), 1u);
  EXPECT_EQ(count(kDriveFailed, failed_after), 1u);
}

}  // namespace
