// Setups: the shipped ones load, bad ones are refused naming the field, state files give back the same model.
#include "simulator/setup.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "simulator/test/sim_fixture.h"

namespace kest::sim::test {
namespace {

// When KEST_SOURCE_DIR is unset the paths are relative, so a run by hand must start in the source
// root for resources/sim to be found.
std::string source_dir() {
  const char* d = std::getenv("KEST_SOURCE_DIR");
  return d ? d : ".";
}

TEST(Setups, ShippedSetupsLoad) {
  const std::filesystem::path dir = source_dir() + "/resources/sim";
  struct Expect {
    const char* file;
    size_t adapters;
    ADAPTER_KIND kind;
    size_t lds;
  } expect[] = {{"default.json", 1, ADAPTER_KIND::LD40, 3},
                {"old-firmware.json", 1, ADAPTER_KIND::LD8, 2},
                {"empty.json", 1, ADAPTER_KIND::LD40, 0},
                {"large.json", 12, ADAPTER_KIND::LD40, 40}};
  for (const auto& e : expect) {
    // Each file loads into a fresh World, so a count left from the file before cannot pass for
    // this one.
    World w;
    std::string error;
    ASSERT_TRUE(load_world_file((dir / e.file).string(), w, error)) << error;
    // This has to stop the test on a mismatch, because the next two lines index adapters[0]. They
    // look at the first adapter only: for large.json the 40 logical drives are those of adapter 0,
    // not a total over its twelve.
    ASSERT_EQ(w.adapters.size(), e.adapters) << e.file;
    EXPECT_EQ(w.adapters[0].kind, e.kind) << e.file;
    EXPECT_EQ(w.adapters[0].lds.size(), e.lds) << e.file;
  }
  EXPECT_EQ(default_setup().find("\"adapters\"") != std::string_view::npos, true);
}

// Each entry pairs a setup with a piece of the message expected for it. Paths count from zero at
// every level, so "0:2", which no device provides, is reported as
// adapters[0].logical_drives[0].spans[0].drives[0].
TEST(Setups, BadSetupsNameTheField) {
  struct Bad {
    const char* json;
    const char* field;
  } bads[] = {
      {"[1]", "must be an object"},
      {R"({"adapters": []})", "adapters: at least one"},
      {R"({"adapters": [{"kind": 16}]})", "adapters[0].kind"},
      {R"({"adapters": [{"kind": 40, "colour": 1}]})", "adapters[0].colour"},
      {R"({"adapters": [{"channels": 9}]})", "adapters[0].channels"},
      {R"({"adapters": [{"devices": [{"at": "0:7", "type": "disk", "capacity_mb": 100}]}]})",
       "adapters[0].devices[0].at"},
      {R"({"adapters": [{"devices": [{"at": "3:1", "type": "disk", "capacity_mb": 100}]}]})",
       "adapters[0].devices[0].at"},
      {R"({"adapters": [{"devices": [{"at": "0:1", "type": "disk"}]}]})", "adapters[0].devices[0].capacity_mb"},
      {R"({"adapters": [{"devices": [{"at": "0:1", "type": "floppy", "capacity_mb": 100}]}]})",
       "adapters[0].devices[0].type"},
      {R"({"adapters": [{"devices": [{"at": "0:1", "type": "disk", "capacity_mb": 100, "state": "online"}]}]})",
       "state"},
      {R"({"adapters": [{"devices": [{"at": "0:1", "type": "disk", "capacity_mb": 100}],
          "logical_drives": [{"raid": 0, "spans": [{"drives": ["0:2"]}]}]}]})",
       "adapters[0].logical_drives[0].spans[0].drives[0]"},
      {R"({"adapters": [{"devices": [{"at": "0:1", "type": "disk", "capacity_mb": 100}],
          "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:1"]}]}]}]})",
       "adapters[0].logical_drives[0].spans"},
      {R"({"adapters": [{"kind": 8, "devices": [{"at": "0:1", "type": "disk", "capacity_mb": 100}],
          "logical_drives": [{"raid": 0, "stripe_kb": 3, "spans": [{"drives": ["0:1"]}]}]}]})",
       "adapters[0].logical_drives[0].stripe_kb"},
      {R"({"adapters": [{"kind": 40, "config4_only": true}]})", "adapters[0].config4_only"},
      {R"({"adapters": [{"faults": {"fail_opcodes": [{"opcode": "0x1FF"}]}}]})",
       "adapters[0].faults.fail_opcodes[0].opcode"},
      {R"({"timing": {"rebuild": -1}, "adapters": [{}]})", "timing.rebuild"},
      {"{", ""},
  };
  for (const auto& b : bads) {
    World w;
    std::string error;
    EXPECT_FALSE(parse_world(b.json, w, error)) << b.json;
    // The match is by substring, so the wording around the field can change freely, but a short
    // expectation such as "state" pins down less than a full path.
    EXPECT_NE(error.find(b.field), std::string::npos) << b.json << " -> " << error;
  }
}

TEST_F(SimTest, SetupFaultsAndStatesTakeEffectAtLoad) {
  std::string setup = kTwoKinds;
  // Edits the setup text by exact match, so a change of spacing or key order in kTwoKinds fails
  // here rather than leaving the setup silently unedited. With `last` the final occurrence is
  // replaced: both adapters have the same rebuild_rate text, and the 8-LD adapter comes second.
  auto swap = [&](const std::string& from, const std::string& to, bool last = false) {
    const auto at = last ? setup.rfind(from) : setup.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    setup.replace(at, from.size(), to);
  };
  // Logical drive 2's 1:1 failed and 0:3 pulled (both members), a sense entry logged, the 8-LD adapter silent.
  swap(R"({"at": "1:1", "type": "disk", "capacity_mb": 2048, "state": "online"})",
       R"({"at": "1:1", "type": "disk", "capacity_mb": 2048, "state": "failed"})");
  swap(R"({"at": "0:3", "type": "disk", "capacity_mb": 1024, "state": "online"})",
       R"({"at": "0:3", "type": "disk", "capacity_mb": 1024, "state": "online", "present": false})");
  swap(R"("rebuild_rate": 100,)", R"("rebuild_rate": 100, "faults": {"sense": [{"at": "0:2", "key": 4, "asc": 68}]},)");
  swap(R"("rebuild_rate": 100,)", R"("rebuild_rate": 100, "faults": {"silent": true},)", true);
  // Replaces the simulator that SetUp built from the unedited text.
  load(setup);
  // Time is driven and nothing advances it here, so the 100-second rebuild cannot have finished in
  // this snapshot.
  const KestRAID_Enquiry3 e = enquiry3();
  // The index is channel * 16 + target: 1:1 is 17, 0:3 is 3 and the spare 1:3 is 19. Only the low
  // four bits are compared as the state.
  EXPECT_EQ(e.device_state[17] & 0x0F, DS_FAILED);
  EXPECT_EQ(e.device_state[3] & 0x0F, DS_FAILED);
  // The one spare went to the first degraded logical drive and rebuilds; the RAID-1 pair stays degraded.
  EXPECT_EQ(e.device_state[19] & 0x0F, DS_REBUILD);
  EXPECT_EQ(e.ld_state[0] & 0x0F, LD_DEGRADED);
  EXPECT_EQ(e.ld_state[2] & 0x0F, LD_DEGRADED);
  KestRAID_SenseLog log;
  wire::decode(cmd(k40, 0xB2, {}, 201).data(), log);
  // Byte 12 of fixed-format SCSI sense data is the additional sense code, here the 68 given in the
  // setup. The year counts from 2000: start_time 1700000000 falls in 2023.
  EXPECT_EQ(log.entries[0].sense[12], 68);
  EXPECT_EQ(log.entries[0].year, 23);
  // A silent adapter does not fail the call: cmd still expects Call::ok, and the silence shows
  // only in the status byte, which reads as the preset value.
  EXPECT_EQ(status(k8, 0x05, {}, 152), MAILBOX_STATUS_PRESET);
}

TEST_F(SimTest, StateFileGivesBackTheSameModel) {
  ctl("fail-drive 0 0:2");
  ctl("sense 1 0:1 3 17 0");
  // Logical drive 2 is the pair 1:0 and 1:1, so the failure of 0:2 above does not touch it.
  ASSERT_EQ(status(k40, 0x09, {2}), 0);
  sim->advance(20);
  const std::string saved = sim->save();
  std::string error;
  auto again = Simulator::from_text(saved, error);
  ASSERT_TRUE(again) << error;
  // Comparing the two texts covers whatever save writes, including the failed drive, the sense
  // entry and the running operation, without naming the fields.
  EXPECT_EQ(again->save(), saved);
  // The operation goes on from where it was.
  sim = std::move(again);
  // The operation takes 50 seconds, so the 20 that passed before the save are 40 percent. The 30
  // that follow reach 100 only if the elapsed time survived the reload.
  EXPECT_EQ(progress(k40, 0x19, {2}), 40u);
  sim->advance(30);
  EXPECT_EQ(progress(k40, 0x19, {2}), 100u);
}

}  // namespace
}  // namespace kest::sim::test
