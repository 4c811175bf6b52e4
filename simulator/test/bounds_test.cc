// What clients and files may make the model hold: finite numbers only, state files checked as strictly as setups,
// bounded sector data, and control commands that either apply whole or change nothing.
#include <nlohmann/json.hpp>
#include <random>

#include "simulator/control.h"
#include "simulator/setup.h"
#include "simulator/test/sim_fixture.h"

namespace kest::sim::test {
namespace {

using nlohmann::json;

constexpr size_t kSector = 512;

// WRITE(10) / READ(10) CDBs of `blocks` sectors at `lba`.
std::vector<uint8_t> rw10(uint8_t op, uint32_t lba, uint16_t blocks) {
  return {op,
          0,
          static_cast<uint8_t>(lba >> 24),
          static_cast<uint8_t>(lba >> 16),
          static_cast<uint8_t>(lba >> 8),
          static_cast<uint8_t>(lba),
          0,
          static_cast<uint8_t>(blocks >> 8),
          static_cast<uint8_t>(blocks),
          0};
}

// Sectors of bytes that follow no word pattern.
std::vector<uint8_t> noise(size_t sectors, uint32_t seed) {
  std::minstd_rand r(seed);
  std::vector<uint8_t> v(sectors * kSector);
  for (auto& b : v) b = static_cast<uint8_t>(r());
  return v;
}

// Sectors of the drive diagnostic's pattern: each sector's words go on from first_word[i].
std::vector<uint8_t> pattern(const std::vector<uint32_t>& first_words) {
  std::vector<uint8_t> v(first_words.size() * kSector);
  for (size_t s = 0; s < first_words.size(); ++s)
    for (uint32_t k = 0; k < kSector / 4; ++k) wire::put_le32(&v[s * kSector + 4 * k], first_words[s] + k);
  return v;
}

class Bounds : public SimTest {
 protected:
  // The 40-LD adapter's ready disk 1:2 (2048 MB) and hot spare 1:3.
  IOCTL_PACKET write(int target, uint32_t lba, const std::vector<uint8_t>& data) {
    return scsi(k40, 1, static_cast<uint8_t>(target), rw10(0x2A, lba, static_cast<uint16_t>(data.size() / kSector)),
                data.size(), data);
  }
  std::vector<uint8_t> read(int target, uint32_t lba, uint16_t blocks) {
    const auto pkt = scsi(k40, 1, static_cast<uint8_t>(target), rw10(0x28, lba, blocks), blocks * kSector);
    EXPECT_EQ(pkt.status(), SCSI_GOOD);
    return {pkt.scsi_data().begin(), pkt.scsi_data().begin() + static_cast<ptrdiff_t>(blocks * kSector)};
  }
  static void expect_refused_for_resources(const IOCTL_PACKET& pkt) {
    EXPECT_EQ(pkt.status(), SCSI_CHECK_CONDITION);
    EXPECT_EQ(pkt.passthru().sense[2], 0x05);   // ILLEGAL REQUEST
    EXPECT_EQ(pkt.passthru().sense[12], 0x55);  // INSUFFICIENT RESOURCES
    EXPECT_EQ(pkt.passthru().sense[13], 0x03);
  }
};

TEST_F(Bounds, WrittenBytesAreBoundedPerAdapterAndARefusedWriteStoresNothing) {
  const size_t base = sim->save().size();
  constexpr size_t kChunk = 512;  // sectors per write
  static_assert(kMaxRawSectors % kChunk == 0);
  for (size_t i = 0; i < kMaxRawSectors / kChunk; ++i) {
    const int target = i % 2 == 0 ? 2 : 3;  // the limit holds for the adapter, not per drive
    ASSERT_EQ(write(target, static_cast<uint32_t>(i * kChunk), noise(kChunk, static_cast<uint32_t>(i + 1))).status(),
              SCSI_GOOD)
        << i;
  }
  // Full: one more sector of noise is refused, on any drive of the adapter.
  expect_refused_for_resources(write(2, 100000, noise(1, 99)));
  expect_refused_for_resources(write(0, 100000, noise(1, 99)));
  // A write that overwrites stored sectors and adds new ones is refused whole.
  const auto before = read(2, 0, 8);
  expect_refused_for_resources(write(2, kChunk - 4, noise(8, 7)));
  EXPECT_EQ(read(2, 0, 8), before);
  EXPECT_EQ(read(2, kChunk + 2, 1), std::vector<uint8_t>(kSector, 0));
  // Overwriting what is stored takes no more room; neither does a pattern, which frees the sector it replaces.
  EXPECT_EQ(write(2, 0, noise(8, 8)).status(), SCSI_GOOD);
  EXPECT_EQ(read(2, 0, 8), noise(8, 8));
  EXPECT_EQ(write(2, 0, pattern({5})).status(), SCSI_GOOD);
  EXPECT_EQ(write(2, 100000, noise(1, 9)).status(), SCSI_GOOD);
  EXPECT_EQ(read(2, 100000, 1), noise(1, 9));
  // The state file holds the bytes compactly and loads again with them.
  const std::string saved = sim->save();
  EXPECT_LT(saved.size() - base, 2 * kMaxRawSectors * kSector + 64 * 1024);
  std::string error;
  auto again = Simulator::from_text(saved, error);
  ASSERT_TRUE(again) << error;
  EXPECT_TRUE(again->save() == saved);
  // The adapter's other commands go on.
  EXPECT_EQ(status(k40, 0x05, {}, 152), 0);
}

TEST_F(Bounds, DiagnosticPatternsStayCompactAndTheirRunsAreBounded) {
  // What the drive diagnostic writes: 4,096 groups of eight sectors, group v at LBA 8v holding the words v, v + 1, ...
  const size_t base = sim->save().size();
  for (uint32_t v = 0; v < 4096; ++v)
    ASSERT_EQ(write(2, 8 * v, pattern({v, v + 128, v + 256, v + 384, v + 512, v + 640, v + 768, v + 896})).status(),
              SCSI_GOOD);
  EXPECT_EQ(read(2, 8 * 1234, 8), pattern({1234, 1362, 1490, 1618, 1746, 1874, 2002, 2130}));
  EXPECT_EQ(read(2, 8 * 4096, 1), std::vector<uint8_t>(kSector, 0));
  EXPECT_LT(sim->save().size() - base, 200u * 1024);  // about 20 bytes per group in the state file
  // Sectors whose patterns do not go on from one to the next are a run each; the adapter keeps kMaxPatternRuns.
  std::vector<uint32_t> firsts(1024);
  for (size_t i = 0; i < firsts.size(); ++i) firsts[i] = static_cast<uint32_t>(i * 1000);
  const auto scattered = pattern(firsts);
  uint32_t lba = 0;
  bool refused = false;
  size_t stored = 4096;
  for (int i = 0; i < 80 && !refused; ++i, lba += 1024) {
    const auto pkt = write(3, lba, scattered);
    if (pkt.status() == SCSI_GOOD) {
      stored += firsts.size();
      continue;
    }
    expect_refused_for_resources(pkt);
    refused = true;
    EXPECT_EQ(read(3, lba, 1), std::vector<uint8_t>(kSector, 0));  // nothing of it was kept
  }
  EXPECT_TRUE(refused);
  EXPECT_LE(stored, kMaxPatternRuns);
  EXPECT_GT(stored + 2 * firsts.size(), kMaxPatternRuns);
  // Overwriting what is there still works.
  EXPECT_EQ(write(3, 0, scattered).status(), SCSI_GOOD);
}

TEST_F(SimTest, OnlyFiniteNumbersInBoundsAreTaken) {
  const std::string before = sim->save();
  for (const char* bad : {"advance 1e308", "advance 1e400", "advance inf", "advance nan", "load 0 0 1e308 1",
                          "load 0 0 1 1 1e300", "load 0 0 inf 1"}) {
    EXPECT_EQ(sim->control(bad).rfind("error: ", 0), 0u) << bad;
    EXPECT_TRUE(sim->save() == before) << bad << " changed the model";
  }
  // What a command may set still leaves a state file that loads.
  ctl("load 0 0 1000000 1000000 16384");
  ctl("advance 10000000");
  std::string error;
  ASSERT_TRUE(Simulator::from_text(sim->save(), error)) << error;

  struct Bad {
    const char *from, *to, *field;
  } bads[] = {
      {R"("rebuild": 100,)", R"("rebuild": 1e400,)", ""},
      {R"("rebuild": 100,)", R"("rebuild": 1e300,)", "timing.rebuild"},
      {R"("capacity_mb": 1024,)", R"("capacity_mb": 1e300,)", "adapters[0].devices[0].capacity_mb"},
      {R"("reads_per_s": 100,)", R"("reads_per_s": 1e308,)", "adapters[0].logical_drives[0].load.reads_per_s"},
      {R"("kb_per_io": 4)", R"("kb_per_io": 1e300)", "adapters[0].logical_drives[0].load.kb_per_io"},
  };
  for (const auto& b : bads) {
    std::string setup = kTwoKinds;
    const auto at = setup.find(b.from);
    ASSERT_NE(at, std::string::npos) << b.from;
    setup.replace(at, std::string(b.from).size(), b.to);
    World w;
    EXPECT_FALSE(parse_world(setup, w, error)) << b.to;
    EXPECT_NE(error.find(b.field), std::string::npos) << b.to << " -> " << error;
  }
}

TEST_F(SimTest, StateFilesAreCheckedAsStrictlyAsSetups) {
  ctl("sense 0 0:1 3 17 0");
  const json good = json::parse(sim->save());
  {
    World w;
    std::string error;
    ASSERT_TRUE(parse_world(good.dump(), w, error)) << error;
  }
  struct Bad {
    const char* what;
    std::function<void(json&)> change;
    const char* field;
  } bads[] = {
      {"sense index 200", [](json& j) { j["adapters"][0]["sense_index"] = 200; }, "sense_index"},
      {"failure index 10", [](json& j) { j["adapters"][0]["failure_index"] = 10; }, "failure_index"},
      {"no adapter", [](json& j) { j["adapters"] = json::array(); }, "adapters"},
      {"13 adapters",
       [](json& j) {
         while (j["adapters"].size() < 13) j["adapters"].push_back(j["adapters"][0]);
       },
       "adapters"},
      {"200 channels", [](json& j) { j["adapters"][0]["channels"] = 200; }, "channels"},
      {"kind 3", [](json& j) { j["adapters"][0]["kind"] = 3; }, "kind"},
      {"kind 296 (40 once cut to a byte)", [](json& j) { j["adapters"][0]["kind"] = 296; }, "kind"},
      {"enclosure row 9999", [](json& j) { j["adapters"][0]["enclosures"][0][0] = 9999; }, "enclosures"},
      {"enclosure on a disk", [](json& j) { j["adapters"][0]["enclosures"][0][0] = 1; }, "enclosures"},
      {"device type 9", [](json& j) { j["adapters"][0]["devices"][1]["type"] = 9; }, "devices[1]"},
      {"device state 2", [](json& j) { j["adapters"][0]["devices"][1]["state"] = 2; }, "devices[1]"},
      {"a device behind the adapter's own id", [](json& j) { j["adapters"][0]["devices"][7]["type"] = 1; },
       "devices[7]"},
      {"a member row with no disk", [](json& j) { j["adapters"][0]["lds"][0]["spans"][0]["rows"][0] = 200; }, "lds"},
      {"41 logical drives",
       [](json& j) {
         auto& lds = j["adapters"][0]["lds"];
         while (lds.size() < 41) lds.push_back(lds[0]);
       },
       "lds"},
      {"progress 250", [](json& j) { j["adapters"][0]["lds"][0]["op_done"] = 250.0; }, "op_done"},
      {"rebuild rate 200", [](json& j) { j["adapters"][0]["rebuild_rate"] = 200; }, "rebuild_rate"},
      {"slot target 16", [](json& j) { j["adapters"][0]["enclosures"][0][1]["slot_targets"][0] = 16; }, "slot_targets"},
      {"257 devices", [](json& j) { j["adapters"][0]["devices"].push_back(j["adapters"][0]["devices"][0]); },
       "devices"},
      {"a field this version does not know", [](json& j) { j["adapters"][0]["colour"] = 1; }, "colour"},
      {"a missing field", [](json& j) { j["adapters"][0].erase("sense_ring"); }, "sense_ring"},
      {"negative time", [](json& j) { j["now"] = -5.0; }, "now"},
      {"timing", [](json& j) { j["timing"]["rebuild"] = 0.0; }, "timing.rebuild"},
  };
  for (const auto& b : bads) {
    json j = good;
    b.change(j);
    World w;
    std::string error;
    EXPECT_FALSE(parse_world(j.dump(), w, error)) << b.what;
    EXPECT_NE(error.find(b.field), std::string::npos) << b.what << " -> " << error;
  }
  // Numbers out of every range are refused, not taken as infinity or cut.
  std::string text = good.dump();
  const auto at = text.find("\"now\":");
  ASSERT_NE(at, std::string::npos);
  text.insert(at + 6, "1e400,\"x\":");
  World w;
  std::string error;
  EXPECT_FALSE(parse_world(text, w, error));
}

TEST_F(SimTest, AFailingControlCommandChangesNothingAndUnknownOnesAreNamed) {
  for (const char* bad :
       {"error-history 0 1:1 2 3 x", "error-history 0 1:1 5 x 4", "load 0 0 5 x", "load 0 0 5 6 x", "errors 0 1:1 1 x",
        "enclosure 0 0:6 flags 1 x", "enclosure 0 0:6 fan 0 x", "fail-drive 0 1:1 99", "sense 0 1:1 3 17 x",
        "fail-opcode 0 0x67 1 x", "battery 0 x", "predict 0 1:1 maybe", "check-result 0 0 odd", "remove-slot 0 0:6 9",
        "silent 0 maybe", "start-bgi 0 9", "time sideways", "advance -1", "ld 0 7"}) {
    const std::string before = sim->save();
    EXPECT_EQ(sim->control(bad).rfind("error: ", 0), 0u) << bad;
    EXPECT_TRUE(sim->save() == before) << bad << " changed the model";
  }
  for (const char* unknown : {"frobnicate", "frobnicate 0", "frobnicate x 1:1"})
    EXPECT_EQ(sim->control(unknown),
              "error: unknown command 'frobnicate' (the commands are in simulator/README.md, installed as "
              "share/doc/kestraid/simulator/README.md)")
        << unknown;
}

// What the dispatcher relies on in each row: the usage text's first word names the command (shared texts name every
// command that shares them), a row has a handler, a command on one adapter needs the adapter's word, and no name is
// there twice (the lookup would never reach the second row).
TEST(ControlTable, EveryRowCanBeDispatched) {
  for (const ControlCommand& c : control_commands()) {
    const std::string_view head = c.usage.substr(0, c.usage.find(' '));
    bool named = false;
    for (size_t from = 0; from <= head.size();) {
      const size_t bar = std::min(head.find('|', from), head.size());
      named = named || head.substr(from, bar - from) == c.name;
      from = bar + 1;
    }
    EXPECT_TRUE(named) << c.name << ": " << c.usage;
    EXPECT_TRUE(c.whole || c.each) << c.name;
    EXPECT_GE(c.min_words, c.whole ? 1u : 2u) << c.name;
    EXPECT_EQ(find_control_command(c.name), &c) << c.name;
  }
}

// A line with too few words answers its command's usage (the adapter's number is checked first, under the
// command's own usage once it is given) and changes nothing; words past what a command reads are ignored.
TEST_F(SimTest, ShortControlCommandsAnswerTheirUsage) {
  const struct {
    const char* line;
    const char* answer;
  } cases[] = {
      {"advance", "error: usage: advance SECONDS"},
      {"time", "error: usage: time real|driven"},
      {"summary", "error: usage: summary ADAPTER ..."},
      {"fail-drive", "error: usage: fail-drive ADAPTER ..."},
      {"fail-drive 5", "error: adapter must be 0-1, not '5'"},
      {"fail-drive 0", "error: usage: fail-drive ADAPTER C:T [REASON]"},
      {"insert-drive 0", "error: usage: remove-drive|insert-drive ADAPTER C:T"},
      {"insert-slot 0 0:6", "error: usage: remove-slot|insert-slot ADAPTER C:T(processor) SLOT"},
      {"error-history 0 1:1 2 3", "error: usage: error-history ADAPTER C:T PARITY TIMEOUTS THROTTLE"},
      {"enclosure 0 0:6 fan", "error: usage: enclosure ADAPTER C:T fan|supply|temperature INDEX VALUE | flags B1 B2"},
      {"enclosure 0 0:6 fan 0", "error: usage: enclosure ADAPTER C:T fan|supply|temperature INDEX VALUE"},
      {"ping now", "ok"},
      {"adapters 0", "ok 2"},
  };
  for (const auto& c : cases) {
    const std::string before = sim->save();
    const uint64_t changes = sim->change_count();
    EXPECT_EQ(sim->control(c.line), c.answer) << c.line;
    EXPECT_TRUE(sim->save() == before) << c.line << " changed the model";
    EXPECT_EQ(sim->change_count(), changes) << c.line;
  }
  // "state" alone is the whole model; with an adapter's number, that adapter.
  EXPECT_EQ(json::parse(sim->control("state").substr(3))["adapters"].size(), 2u);
  EXPECT_EQ(json::parse(sim->control("state 1").substr(3))["kind"], 8);
}

}  // namespace
}  // namespace kest::sim::test
