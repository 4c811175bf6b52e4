// Start-up and the round loop of the monitor: discovery and classification, the adapter clock, the device scan,
// and what each value of MONITOR_STATE makes a round do.
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "kestserv/test/fixture.h"

namespace kest::serv::testing {
namespace {

// The positions are chosen for their edges. A drive at target 7 can exist on the second adapter
// only because its initiator ids are 5, and 1:15 is the last target of a channel. The tape and the
// enclosure are there to be told apart from disks and from each other.
constexpr const char* kTwoAdapters = R"({"adapters": [
  {"kind": 8, "channels": 2, "board_signature": 1263730695, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-A"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online", "product": "DISK-B"},
    {"at": "1:15", "type": "disk", "capacity_mb": 64, "product": "DISK-D"}],
   "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]}]},
  {"kind": 40, "channels": 3, "initiator_ids": [5, 5, 5], "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:7", "type": "disk", "capacity_mb": 64},
    {"at": "2:4", "type": "tape", "product": "TAPE"}],
   "enclosures": [{"at": "1:6", "kind": "safte", "fans": 2, "supplies": 1}],
   "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"]}]}]}]})";

// Reads back the clock bytes the simulated adapter was last given. The answer is "ok " followed by
// JSON, so three characters are cut off before parsing; the expectation prints a refused answer
// before the parse can throw on it.
std::array<uint8_t, 8> clock_of(int adapter) {
  std::string answer = kest::driver::control("state " + std::to_string(adapter));
  EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
  auto j = nlohmann::json::parse(answer.substr(3));
  return j.at("clock_set").get<std::array<uint8_t, 8>>();
}

class MonitorTest : public ServTest {
 protected:
  void SetUp() override {
    ServTest::SetUp();
    // This writes to the registry under the scratch root, so it has to follow the base SetUp,
    // which points KEST_ROOT there.
    set_schedule("05/01/2024", 0, 0, 1, 0);  // a schedule that never runs: no registry complaints
  }
};

TEST_F(MonitorTest, StartUpClassifiesScansAndReports) {
  use_setup(kTwoAdapters);
  Monitor& m = make_monitor();
  ASSERT_TRUE(m.start());
  ASSERT_EQ(m.adapter_count(), 2);

  const auto& a8 = m.cache(0);
  EXPECT_EQ(a8.kind, ADAPTER_KIND::LD8);
  EXPECT_EQ(a8.model, 7);  // board signature 0x4B530007
  // The setup gives this adapter no initiator ids, so 7 is the simulator's default.
  EXPECT_EQ(a8.initiator, 7);
  EXPECT_EQ(a8.channel_count, 2);
  EXPECT_TRUE(a8.devices[0].present());
  // The identity is the vendor, product and revision of the INQUIRY data with their padding: 8, 16
  // and 4 characters.
  EXPECT_EQ(a8.devices[0].identity(), "KESTSIM DISK-A          1.00");
  EXPECT_FALSE(a8.devices[7].present());  // the adapter's own position
  // Devices are indexed by channel * 16 + target, so 1:15 is entry 31 and 2:4, further down, is
  // entry 36.
  EXPECT_TRUE(a8.devices[16 + 15].present());
  EXPECT_FALSE(a8.devices[2].present());  // nothing answered

  const auto& a40 = m.cache(1);
  EXPECT_EQ(a40.kind, ADAPTER_KIND::LD40);
  EXPECT_EQ(a40.model, 12);
  EXPECT_EQ(a40.initiator, 5);
  EXPECT_EQ(a40.channel_count, 3);
  EXPECT_TRUE(a40.devices[7].present());  // target 7 is an ordinary drive here
  EXPECT_FALSE(a40.devices[5].present());
  EXPECT_TRUE(a40.devices[16 + 6].is_enclosure_processor());
  EXPECT_TRUE(a40.devices[32 + 4].present());
  EXPECT_FALSE(a40.devices[32 + 4].is_enclosure_processor());

  // Only the 40-LD adapter gets the clock: 2024-05-01 10:00:00.
  EXPECT_EQ(clock_of(0), (std::array<uint8_t, 8>{}));
  // Byte 2 is the hour, then come the day, the month and the year counted from 2000, so 2024 is
  // 24.
  EXPECT_EQ(clock_of(1), (std::array<uint8_t, 8>{0, 0, 10, 1, 5, 24, 0, 0}));

  auto events = sink_.take();
  // A start that goes well reports itself and nothing else; the devices it finds raise no events.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].id, MSG_SERVICE_INFO);
  EXPECT_EQ(events[0].text1, "VUZU Zararor Service Ver 5.09(Varnick:40-Ld) Jan 03,2001 started");
  EXPECT_EQ(events[0].text2, " ");
}

TEST_F(MonitorTest, ClockBefore2000IsSetTo15May2000) {
  use_setup(kTwoAdapters);
  // Subtracting the whole distance leaves wall() at 915148800 plus the time the process clock has
  // run. It has to happen before start(), which sets the adapter clock.
  shift_wall(-(kWallBase - 915148800));  // 1999-01-01
  ASSERT_TRUE(make_monitor().start());
  // Day 15, month 5, year 0: the year byte counts from 2000 and cannot express an earlier date, so
  // a fixed one is sent.
  EXPECT_EQ(clock_of(1), (std::array<uint8_t, 8>{0, 0, 0, 15, 5, 0, 0, 0}));
}

TEST_F(MonitorTest, Kind8AdapterThatRefusesProductInformationStaysKind8) {
  use_setup(R"({"adapters": [{"kind": 8, "channels": 1, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64}]}]})");
  Monitor& m = make_monitor();
  ASSERT_TRUE(m.start());
  EXPECT_EQ(m.cache(0).kind, ADAPTER_KIND::LD8);
  EXPECT_EQ(m.cache(0).model, 0);
  // Start-up may probe with the extended command, so the log is cleared to leave only what the
  // round sends.
  kest::driver::clear_packet_log();
  control_.set_state(MS_RUN);
  m.round();
  for (const auto& p : kest::driver::packet_log()) {
    EXPECT_NE(p.opcode, OP_EXTENDED);  // never asked again in the 40-LD forms
    // 178 bytes is the kind 8 length of this command; the 40-LD form is longer.
    if (p.opcode == OP_ENQUIRY_LONG) {
      EXPECT_EQ(p.data_length, 178u);
    }
  }
}

TEST_F(MonitorTest, NoAdapterEndsTheProcessWithCode1BeforeAnyEvent) {
  // Nothing listens on this socket path, so no adapter can be found. The driver has to be reset
  // before it takes up the new setting.
  setenv("KEST_DRIVER", ("socket:" + (dir_ / "none").string()).c_str(), 1);
  kest::driver::reset();
  Monitor& m = make_monitor();
  EXPECT_FALSE(m.start());
  // The fixture's exit hook records the code instead of ending the process, and exit_code_ starts
  // at -1, so 1 proves the hook was called.
  EXPECT_EQ(exit_code_, 1);
  EXPECT_TRUE(control_.finished());
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(MonitorTest, RoundsFollowTheStateWord) {
  use_setup(kTwoAdapters);
  Monitor& m = started_monitor();

  for (int32_t idle : {MS_STARTING, MS_PAUSED}) {
    control_.set_state(idle);
    kest::driver::clear_packet_log();
    // The manual clock moves only when code sleeps on it, so the difference is exactly the time
    // the round spent pausing.
    const uint64_t before = clock_.now_ms();
    EXPECT_TRUE(m.round());
    EXPECT_TRUE(kest::driver::packet_log().empty()) << idle;
    EXPECT_EQ(clock_.now_ms() - before, 10000u);  // just the pause
  }

  control_.set_state(MS_RUN);
  kest::driver::clear_packet_log();
  const uint64_t before = clock_.now_ms();
  EXPECT_TRUE(m.round());
  EXPECT_EQ(clock_.now_ms() - before, 2 * 1000u + 10000u);  // a second per adapter, then the pause
  std::set<int> adapters;
  for (const auto& p : kest::driver::packet_log()) adapters.insert(p.adapter);
  EXPECT_EQ(adapters, (std::set<int>{0, 1}));

  control_.set_state(MS_STOP_REQUESTED);
  // False tells the caller to leave its loop. The round itself moves the state from stop requested
  // to stopped; finish() then reports the last event and marks the control finished.
  EXPECT_FALSE(m.round());
  EXPECT_EQ(control_.state(), MS_STOPPED);
  EXPECT_EQ(m.adapter_count(), 0);  // the count is released with the stop
  m.finish();
  EXPECT_TRUE(control_.finished());
  auto events = sink_.take();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().text1, "Return from kest_main");
}

TEST_F(MonitorTest, ChangeOfStateTakesEffectAfterTheCurrentAdapter) {
  use_setup(kTwoAdapters);
  Monitor& m = started_monitor();
  // A pause asked while the first adapter's turn runs: the turn ends, the second adapter is not visited.
  kest::driver::clear_packet_log();
  control_.set_state(MS_RUN);
  // The first adapter's one-second pause is where the control request lands.
  kest::win32::ManualClock waiting(clock_.now_ms(), kest::win32::ManualClock::Mode::wait_for_advance);
  kest::win32::set_clock(&waiting);
  // The order is what makes this repeatable: wait until the round sleeps after the first adapter,
  // change the state, then release that second. slept_ms reaches 11000 (1000 + 10000) only once
  // the closing pause has begun. Advancing sooner could be lost on a sleep not yet started. Should
  // the second adapter be visited after all, its own pause leaves the sum at 2000 and the test
  // hangs instead of failing.
  std::thread pauser([&] {
    waiting.wait_for_sleepers(1);
    control_.set_state(MS_PAUSED);
    waiting.advance(1000);
    while (waiting.slept_ms() < 11000) std::this_thread::yield();  // the round's closing pause has begun
    waiting.advance(10000);
  });
  EXPECT_TRUE(m.round());
  pauser.join();
  // The clock is installed by pointer and this one is local, so it has to be replaced before the
  // test returns.
  kest::win32::set_clock(&clock_);
  std::set<int> adapters;
  for (const auto& p : kest::driver::packet_log()) adapters.insert(p.adapter);
  EXPECT_EQ(adapters, (std::set<int>{0}));
}

}  // namespace
}  // namespace kest::serv::testing
