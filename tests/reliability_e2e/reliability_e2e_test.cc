// The suite's programs on one set of adapters behind the kestsim daemon: rpcinfo lists and pings kestremote's RPC
// program; an snmpwalk of the agent agrees with the console's trees for every drive and logical drive of large.json;
// the console's requests and the agent's SETs on one adapter at once each complete or fail cleanly, and both end
// showing what the adapter really holds. The console is the whole program (make_console_parts) on the headless kit in
// this process, its local server reaching the daemon through KEST_DRIVER.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/driver/driver.h"
#include "platform/kit/headless.h"
#include "protocol/remote.h"
#include "protocol/states.h"
#include "raidgui/adapter/config_image.h"
#include "raidgui/adapter/request_queue.h"
#include "raidgui/console_program.h"
#include "raidgui/shell/adapter_combo.h"
#include "raidgui/shell/main_window.h"
#include "raidgui/shell/test/console_fixture.h"
#include "tests/remote_e2e/remote_harness.h"
#include "tests/snmp_e2e/harness.h"

namespace kest::console {
namespace {

namespace sh = kest::snmp_harness;
namespace ts = kest::test_support;

const std::string kRoot = ".1.3.6.1.4.1.32473.1.1";
const std::string kRo = "reliable", kRw = "reliable-rw";
// The agent's caches hold six adapters: of large.json's twelve it serves the first six.
constexpr int kAgentAdapters = 6;

// What the console shows of one adapter: its drive rows by (channel, target) and its logical drives' rows.
struct AdapterView {
  std::map<std::pair<int, int>, std::string> drives;
  std::vector<std::string> lds;
};

// The turns of the console's main loop (CONSOLE::main_loop) while events wait: on the main timer's tick one
// adapter notification is taken and acted on, alerts show their boxes, and the event goes to the window manager.
void turns(CONSOLE& c) {
  UI_EVENT event;
  while (c.event_queue()->GetEvent(event, Q_NO_BLOCK) == 0) {
    if (event.type == EV_EXIT) {  // the end of the script, for the main loop after the test's turns
      c.event_queue()->PutEvent(event, Q_END);
      return;
    }
    MAIN_WINDOW* main = c.main();
    if (event.type == EV_RAW_MESSAGE && event.message.hwnd == main->screen_id && event.message.message == WM_TIMER &&
        event.message.wParam == MAIN_TIMER_ID && main->pump()) {
      NOTIFY_RECORD record;
      if (main->pump()->notifications().notify_pop(record) != 0) {
        main->handle_notification(record);
        c.layer()->state.notify_state = NOTIFY_IDLE;
      }
    }
    c.helpers()->event_message_box(event, c.window_manager());
    c.window_manager()->HandleEvent(event);
  }
}

// Console time passes: the headless clock moves on in steps and the main loop runs the timers that come due.
void pass_time(CONSOLE& c, uint64_t ms) {
  constexpr uint64_t kStepMs = 100;
  for (uint64_t t = 0; t < ms; t += kStepMs) {
    kit_headless()->advance(kStepMs);
    turns(c);
  }
}

// The kestsim daemon, snmpd and the agent on one setup, and the whole console in this process on the same adapters.
class SuiteOnDaemon : public testing::ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    parts_ = make_console_parts();
    real_parts = parts_.get();
  }
  void TearDown() override {
    agent_.stop();
    master_.stop();
    sim_.stop();
    unsetenv("KEST_DRIVER");
    if (HasFailure())
      for (const char* log : {"kestsim.log", "agent.log", "snmpd.log"})
        std::fprintf(stderr, "--- %s\n%s\n", log, ts::slurp(dir_ / log).c_str());
    ConsoleTest::TearDown();
  }

  // The daemon on `setup` (a file), snmpd with a read and a write community, the agent; the console's driver on the
  // daemon.
  void start_suite(const std::string& setup) {
    ASSERT_TRUE(sim_.start(dir_ / "sim", setup, dir_ / "kestsim.log", {"--fresh"}));
    std::string why;
    ASSERT_TRUE(master_.start(dir_, std::getenv("KEST_SOURCE_DIR"), kRo, kRw, 0, "", why)) << why;
    ASSERT_TRUE(agent_.start(
        {ts::binary("snmp/kestsnmp-agentx")},
        master_.env({"KEST_DRIVER=" + sim_.driver(), "KEST_SNMP_AGENTX=" + master_.agentx(), "KEST_SNMP_PERIOD=500"}),
        dir_ / "agent.log"));
    setenv("KEST_DRIVER", sim_.driver().c_str(), 1);
    driver::reset();
  }

  sh::Result snmp(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"-m", "", "-On", "-r", "1", "-t", "5"});
    return sh::run(args, master_.env());
  }
  // The agent's objects under `oid` (none when the walk fails).
  std::vector<std::pair<std::string, std::string>> walk(const std::string& oid) {
    return sh::varbinds(snmp({"snmpbulkwalk", "-v2c", "-c", kRo, master_.target(), oid}).out);
  }
  std::string get(const std::string& oid) {
    const auto vbs = sh::varbinds(snmp({"snmpget", "-v2c", "-c", kRo, master_.target(), oid}).out);
    return vbs.size() == 1 ? vbs[0].second : std::string();
  }
  sh::Result set(const std::string& oid, const std::string& value) {
    return snmp({"snmpset", "-v2c", "-c", kRw, master_.target(), oid, "i", value});
  }
  nlohmann::json ctl_json(const std::string& command) {
    const std::string answer = sim_.ctl_line(command);
    if (answer.rfind("ok ", 0) != 0) return nlohmann::json();
    return nlohmann::json::parse(answer.substr(3));
  }

  // Adapter `index` chosen in the console's adapter selector (its question answered OK), as a click on its item does.
  static void choose_adapter(CONSOLE& c, int index) {
    auto* combo = dynamic_cast<ADAPTER_COMBO*>(c.main()->adapter_model());
    ASSERT_NE(combo, nullptr);
    combo->set_current(index);
    combo->HandleEvent(UI_EVENT(EV_ADAPTER_CHOSEN));
    turns(c);
    ASSERT_EQ(c.layer()->state.current_adapter, index);
  }
  AdapterView view_of_current(CONSOLE& c) {
    AdapterView v;
    ADAPTER_MODEL* model = c.main()->adapter_model();
    if (model == nullptr) return v;
    for (int ch = 0; ch < c.layer()->state.channels(); ++ch)
      for (int t = 0; t < TARGETS_PER_CHANNEL; ++t)
        if (std::string text = parts_->drive_node_text(*c.main(), ch, t); !text.empty()) v.drives[{ch, t}] = text;
    for (int ld = 0; ld < model->ld_count(); ++ld) v.lds.push_back(parts_->ld_node_text(*c.main(), ld));
    return v;
  }

  std::unique_ptr<CONSOLE_PARTS> parts_;
  ts::KestsimDaemon sim_;
  sh::Master master_;
  sh::Process agent_;
};

// The numbers after `prefix` in an OID ("1.2.3" -> {1, 2, 3}).
std::vector<unsigned> index_of(const std::string& oid, const std::string& prefix) {
  return sh::components(oid.substr(prefix.size()));
}

// The agent's logical-drive state as the console's image holds it.
int image_ld_state(int agent_state) {
  switch (agent_state) {
    case WIRE_LD_OPTIMAL:
      return LD_OPTIMAL;
    case WIRE_LD_DEGRADED:
      return LD_DEGRADED;
    case WIRE_LD_OFFLINE:
      return LD_OFFLINE;
  }
  return -1;
}

// The agent's drive state (the adapters' numbering) as the console's image numbers it.
int image_drive_state(int agent_state) {
  switch (agent_state) {
    case WIRE_DEV_READY_PRESENT:
      return IMAGE_DEV_READY;
    case WIRE_DEV_ONLINE:
      return IMAGE_DEV_ONLINE;
    case WIRE_DEV_FAILED:
      return IMAGE_DEV_FAILED;
    case WIRE_DEV_REBUILD:
      return IMAGE_DEV_REBUILD;
    case WIRE_DEV_HOT_SPARE:
      return IMAGE_DEV_HOT_SPARE;
    case WIRE_DEV_FORMAT:
      return IMAGE_DEV_FORMAT;
  }
  return IMAGE_DEV_UNFILLED;
}

int integer(const std::string& value) {
  return value.rfind("INTEGER: ", 0) == 0 ? std::atoi(value.c_str() + 9) : -1;
}

// Every drive and logical drive the agent serves of large.json is shown by the console with the same state, and
// the console's size is the agent's rounded to the drive geometry. A failed drive (and its degraded logical drives)
// on the second adapter makes the states differ from one another.
TEST_F(SuiteOnDaemon, AnSnmpwalkAgreesWithTheConsoleOnEveryDriveAndLogicalDrive) {
  start_suite(ts::source("resources/sim/large.json"));
  ASSERT_EQ(sim_.ctl_line("fail-drive 1 2:3"), "ok");
  const std::string drive_state = kRoot + ".3.1.4.", ld_state = kRoot + ".2.1.3.", ld_size = kRoot + ".2.1.4.",
                    ld_raid = kRoot + ".2.1.5.";
  const std::string failed_drive = drive_state + "2.3.3";  // adapter 2, channel 3 (2 on the adapter), target 3
  std::vector<std::pair<std::string, std::string>> drives;
  ASSERT_TRUE(sh::eventually(
      [&] {
        drives = walk(kRoot + ".3.1.4");
        return drives.size() == kAgentAdapters * 60u &&
               std::find(drives.begin(), drives.end(), std::pair{failed_drive, std::string("INTEGER: 4")}) !=
                   drives.end();
      },
      120))
      << "the agent serves " << drives.size() << " drive states, not the failed drive";
  // Rows by their index: (adapter, channel, target) and (adapter, logical drive), numbered from 1 but the target.
  std::map<std::vector<unsigned>, int> drive_rows;
  for (const auto& [oid, value] : drives)
    if (oid.rfind(drive_state, 0) == 0) drive_rows[index_of(oid, drive_state)] = integer(value);
  std::map<std::vector<unsigned>, std::map<const std::string*, int>> ld_rows;
  for (const auto& [oid, value] : walk(kRoot + ".2.1"))
    for (const std::string* column : {&ld_state, &ld_size, &ld_raid})
      if (oid.rfind(*column, 0) == 0) ld_rows[index_of(oid, *column)][column] = integer(value);
  ASSERT_EQ(ld_rows.size(), kAgentAdapters * 40u);

  script("click BTN_OK\n");
  std::vector<AdapterView> console(kAgentAdapters);
  std::vector<std::vector<int>> console_ld_states(kAgentAdapters);
  int console_adapters = 0;
  std::string drive_state_names[DEVICE_STATES];
  on_main_loop = [&](CONSOLE& c) {
    console_adapters = dynamic_cast<ADAPTER_COMBO&>(*c.main()->adapter_model()).list->Count();
    for (size_t s = 0; s < DEVICE_STATES; ++s) drive_state_names[s] = c.tables().device_state_name(static_cast<int>(s));
    for (int a = 0; a < kAgentAdapters; ++a) {
      if (a > 0) choose_adapter(c, a);
      console[static_cast<size_t>(a)] = view_of_current(c);
      for (const LD_ICON& icon : c.main()->adapter_model()->ld_icons)
        if (icon.record && icon.number < c.main()->adapter_model()->ld_count())
          console_ld_states[static_cast<size_t>(a)].push_back(icon.record->state);
    }
  };
  answers.assign(kAgentAdapters, IDOK);  // "Switch to the adapter you chose?"
  ASSERT_EQ(run(""), 0);
  EXPECT_EQ(console_adapters, 12) << "the console lists every adapter of large.json";

  size_t drives_compared = 0, lds_compared = 0;
  for (const auto& [index, state] : drive_rows) {
    ASSERT_EQ(index.size(), 3u);
    const unsigned a = index[0] - 1, ch = index[1] - 1, t = index[2];
    ASSERT_LT(a, static_cast<unsigned>(kAgentAdapters));
    const auto& shown = console[a].drives;
    const auto it = shown.find({static_cast<int>(ch), static_cast<int>(t)});
    ASSERT_NE(it, shown.end()) << "the console shows no drive at adapter " << a << " " << ch << ":" << t;
    const std::string& text = it->second;
    const std::string want_end = drive_state_names[static_cast<size_t>(image_drive_state(state))];
    EXPECT_EQ(text.rfind("(" + std::to_string(t) + ")", 0), 0u) << text;
    EXPECT_TRUE(text.size() > want_end.size() &&
                text.compare(text.size() - want_end.size(), want_end.size(), want_end) == 0)
        << "adapter " << a << " " << ch << ":" << t << ": the agent says " << state << ", the console " << text;
    ++drives_compared;
  }
  for (size_t a = 0; a < kAgentAdapters; ++a) {
    EXPECT_EQ(console[a].drives.size(), 60u) << "the console's drives of adapter " << a;
    ASSERT_EQ(console[a].lds.size(), 40u);
    ASSERT_EQ(console_ld_states[a].size(), 40u);
    for (size_t d = 0; d < 40; ++d) {
      auto& row = ld_rows[{static_cast<unsigned>(a + 1), static_cast<unsigned>(d + 1)}];
      const std::string want = "Logical Drive " + std::to_string(d + 1) + "  RAID " + std::to_string(row[&ld_raid]) +
                               "  " + std::to_string(round_to_geometry(static_cast<uint32_t>(row[&ld_size]))) + " MB";
      EXPECT_EQ(console[a].lds[d], want) << "adapter " << a;
      EXPECT_EQ(console_ld_states[a][d], image_ld_state(row[&ld_state])) << "adapter " << a << " logical drive " << d;
      ++lds_compared;
    }
  }
  EXPECT_EQ(drives_compared, kAgentAdapters * 60u);
  EXPECT_EQ(lds_compared, kAgentAdapters * 40u);
  // The failure is seen by both: a failed drive and degraded logical drives on the second adapter.
  const std::vector<unsigned> failed{2, 3, 3}, degraded{2, 21};
  EXPECT_EQ(drive_rows[failed], WIRE_DEV_FAILED);
  EXPECT_EQ(ld_rows[degraded][&ld_state], WIRE_LD_DEGRADED);
}

// One request of the console's request layer on the current adapter, as its windows submit them; the status and
// the context's first word.
std::pair<int32_t, int32_t> console_request(CONSOLE& c, int32_t kind, int32_t param, uint8_t byte = 0) {
  REQUEST_CONTEXT context;
  context.own_bytes(4)[0] = byte;
  context.owner = c.window_manager();
  context.third = &c.main()->request_queue();
  context.status = REQUEST_PENDING;
  submit_and_wait(&context, kind, c.main()->request_queue(), param, store_status);
  return {context.status, context.word()};
}

// The console's requests and the agent's SETs on adapter 1 at once: rebuild rates set by both, consistency checks
// started by one and aborted by the other, and both started and both aborted together. Every request and SET
// completes or fails with a status (none hangs, none is lost: the adapter receives each), and afterwards the console,
// the agent and the adapter itself agree on the rate and on whether a check runs.
TEST_F(SuiteOnDaemon, TheConsolesRequestsAndTheAgentsSetsShareAnAdapter) {
  // One adapter, a RAID-5 of three disks; a check would take a day, so it runs until it is aborted however slow the
  // machine, and an ended one is no longer shown at once (adapters show it for a while).
  std::ofstream(dir_ / "setup.json") << R"({"timing": {"check": 86400, "end_hold": 0}, "adapters": [{"kind": 40,
    "channels": 2, "auto_bgi": false, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:2", "type": "disk", "capacity_mb": 64, "state": "online"}],
    "logical_drives": [{"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"]}]}]}]})";
  start_suite(dir_ / "setup.json");
  const std::string rate = kRoot + ".1.1.6.1", check = kRoot + ".2.1.3.1.1";  // adapter 1; its logical drive 1
  ASSERT_TRUE(sh::eventually([&] { return !get(rate).empty(); }, 60)) << "the agent does not serve adapter 1";
  auto adapter_rate = [&] { return ctl_json("summary 0").value("rebuild_rate", -1); };
  auto adapter_check = [&] { return ctl_json("ld 0 0").value("operation", std::string("?")); };
  auto packets = [&](int opcode) {
    int n = 0;
    for (const nlohmann::json& p : ctl_json("log")) n += p.value("opcode", -1) == opcode;
    return n;
  };
  constexpr int kRounds = 8;
  constexpr int kOpSetRate = 0x24, kOpStartCheck = 0x09, kOpAbortCheck = 0x29;

  script("click BTN_OK\n");
  std::vector<std::string> failures;  // what went wrong inside the console's loop
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  };
  on_main_loop = [&](CONSOLE& c) {
    // Rebuild rates: the agent sets 20, 21, ... while the console sets 60, 61, ...
    ASSERT_EQ(sim_.ctl_line("log-clear"), "ok");
    std::vector<sh::Result> sets(kRounds);
    std::thread agent_side([&] {
      for (int i = 0; i < kRounds; ++i) sets[static_cast<size_t>(i)] = set(rate, std::to_string(20 + i));
    });
    for (int i = 0; i < kRounds; ++i) {
      const int32_t status = console_request(c, RQ_SET_REBUILD_RATE, 0, static_cast<uint8_t>(60 + i)).first;
      expect(status == 0, "the console's rate " + std::to_string(60 + i) + ": status " + std::to_string(status));
    }
    agent_side.join();
    for (const sh::Result& r : sets) expect(r.status == 0, "an agent's SET of the rate: " + r.out + r.err);
    // Each SET reaches the adapter once; then the adapter, the agent and the console show the same rate.
    expect(sh::eventually([&] { return packets(kOpSetRate) == 2 * kRounds; }, 30),
           "the adapter received " + std::to_string(packets(kOpSetRate)) + " rate settings");
    const int real = adapter_rate();
    expect((real >= 20 && real < 20 + kRounds) || (real >= 60 && real < 60 + kRounds),
           "the adapter's rate is " + std::to_string(real));
    expect(sh::eventually([&] { return get(rate) == "INTEGER: " + std::to_string(real); }, 30),
           "the agent shows the rate " + get(rate) + ", the adapter has " + std::to_string(real));
    const auto [read_status, shown] = console_request(c, RQ_GET_REBUILD_RATE, 0);
    expect(read_status == 0 && shown == real, "the console reads the rate " + std::to_string(shown));

    // What each program shows of logical drive 1's check against the adapter.
    auto all_show = [&](bool running) {
      const std::string want_agent = running ? "INTEGER: 4" : "INTEGER: 2";  // chkCon, optimal
      expect(adapter_check() == (running ? "check" : "none"), "the adapter's operation is " + adapter_check());
      expect(sh::eventually([&] { return get(check) == want_agent; }, 30),
             "the agent shows " + get(check) + " for a check " + (running ? "running" : "ended"));
      const int32_t progress = console_request(c, RQ_CHECK_PROGRESS, 0).first;
      expect((progress == 0) == running, "the console's check progress answers " + std::to_string(progress));
    };

    // Started by the console, aborted by the agent.
    expect(console_request(c, RQ_START_CHECK, 0).first == 0, "the console could not start the check");
    all_show(true);
    expect(set(check, "2").status == 0, "the agent's abort was refused");
    expect(sh::eventually([&] { return adapter_check() == "none"; }, 30), "the agent's abort never reached it");
    all_show(false);

    // Started by the agent, aborted by the console.
    expect(set(check, "4").status == 0, "the agent's start was refused");
    expect(sh::eventually([&] { return adapter_check() == "check"; }, 30), "the agent's start never reached it");
    all_show(true);
    expect(console_request(c, RQ_ABORT_CHECK, 0).first == 0, "the console could not abort the check");
    all_show(false);

    // Both start at once, then both abort at once: one check runs, then none; the loser of each race fails with a
    // status of its own and nothing is left half done.
    ASSERT_EQ(sim_.ctl_line("log-clear"), "ok");
    sh::Result agent_start, agent_abort;
    std::thread starter([&] { agent_start = set(check, "4"); });
    const int32_t console_start = console_request(c, RQ_START_CHECK, 0).first;
    starter.join();
    expect(sh::eventually([&] { return packets(kOpStartCheck) == 2 || agent_start.status != 0; }, 30),
           "a start never reached the adapter");
    expect(console_start == 0 || agent_start.status == 0, "neither start succeeded");
    all_show(true);
    std::thread aborter([&] { agent_abort = set(check, "2"); });
    const int32_t console_abort = console_request(c, RQ_ABORT_CHECK, 0).first;
    aborter.join();
    expect(console_abort == 0 || agent_abort.status == 0, "neither abort succeeded");
    const int aborts = 1 + (agent_abort.status == 0 ? 1 : 0);
    expect(sh::eventually([&] { return packets(kOpAbortCheck) == aborts; }, 30),
           std::to_string(packets(kOpAbortCheck)) + " aborts reached the adapter, not " + std::to_string(aborts));
    expect(sh::eventually([&] { return adapter_check() == "none"; }, 30), "the check still runs");
    all_show(false);
  };
  ASSERT_EQ(run(""), 0);
  for (const std::string& f : failures) ADD_FAILURE() << f;
  for (const testing::Box& b : boxes) ADD_FAILURE() << "box: " << b.text;
}

// The console's local server while the kestsim daemon is stopped and started again (kestserv and the agent are
// tests/recovery_e2e's): each pass's enquiry fails and says so in the local server's "Enquiry Error" box, the console
// goes on with its last view of the adapter, and once the daemon is back a drive failure shows in the tree with no
// further box, and RAID.LOG has its line once.
TEST_F(SuiteOnDaemon, TheConsoleOutlivesARestartOfTheDaemon) {
  // No hot spare: a failed member stays failed and nothing starts on it.
  std::ofstream(dir_ / "setup.json") << R"({"adapters": [{"kind": 40, "channels": 2, "auto_bgi": false, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:2", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "1:0", "type": "disk", "capacity_mb": 64}],
    "logical_drives": [{"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"]}]}]}]})";
  start_suite(dir_ / "setup.json");
  script("click BTN_OK\n");
  constexpr uint64_t kAwayMs = 5000;  // two and a half passes of the console's timer
  std::string before, away, after;
  size_t boxes_away = 0, boxes_back = 0;
  std::string log_away;
  on_main_loop = [&](CONSOLE& c) {
    before = parts_->drive_node_text(*c.main(), 0, 1);
    sim_.stop();
    pass_time(c, kAwayMs);
    away = parts_->drive_node_text(*c.main(), 0, 1);
    boxes_away = boxes.size();
    log_away = log_text();
    ASSERT_TRUE(sim_.start(dir_ / "sim", dir_ / "setup.json", dir_ / "kestsim.log"));
    pass_time(c, kAwayMs);
    ASSERT_EQ(sim_.ctl_line("fail-drive 0 0:1"), "ok");
    pass_time(c, kAwayMs);
    after = parts_->drive_node_text(*c.main(), 0, 1);
    boxes_back = boxes.size();
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_FALSE(exited.has_value()) << "the console ended itself";
  EXPECT_EQ(before, "(1)A1-2 Online");
  EXPECT_EQ(away, before) << "the console's view changed while the adapters were gone";
  EXPECT_GE(boxes_away, 1u) << "the failed enquiries were not shown";
  for (size_t i = 0; i < boxes_away; ++i) EXPECT_EQ(boxes[i].caption, "Enquiry Error") << boxes[i].text;
  EXPECT_EQ(boxes_back, boxes_away) << "a box after the daemon came back: " << boxes.back().caption;
  EXPECT_EQ(after, "(1)A1-2 Failed") << "the failure after the restart does not show";
  // RAID.LOG: no state changed while the adapters were gone; the failure once when they were back.
  const std::string changed = "changed to";
  EXPECT_EQ(log_away.find(changed), std::string::npos) << log_away;
  const std::string log = log_text(), line = "Channel 1 Target 1 changed to Failed.";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "written twice: " << log;
}

// rpcinfo, a client nobody here wrote, finds kestremote's program registered with rpcbind on both transports and
// pings it on each (procedure 0); a version the server does not have is refused.
TEST(RealClients, RpcinfoListsAndPingsKestremotesProgram) {
  remote_harness::Rpcbind rpcbind;
  std::string why;
  ASSERT_TRUE(rpcbind.ensure(why)) << why;
  remote_harness::RemoteRig rig;
  ASSERT_TRUE(rig.start("default.json", "Fu11!", "View", false, why)) << why;
  ASSERT_TRUE(ts::eventually(remote_harness::rpc_registered)) << "kestremote did not register";

  const std::string program = std::to_string(REMOTE_RPC_PROGRAM), version = std::to_string(REMOTE_RPC_VERSION);
  const ts::Result listed = ts::run({"rpcinfo", "-p", "127.0.0.1"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::set<std::string> transports;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string p, v, proto, port;
    if (words >> p >> v >> proto >> port && p == program && v == version && std::atoi(port.c_str()) > 0)
      transports.insert(proto);
  }
  EXPECT_EQ(transports, (std::set<std::string>{"tcp", "udp"})) << listed.out;

  const std::string ready = "program " + program + " version " + version + " ready and waiting";
  for (const std::vector<std::string>& how : {std::vector<std::string>{"-T", "tcp"}, {"-T", "udp"}, {"-t"}, {"-u"}}) {
    std::vector<std::string> args{"rpcinfo"};
    args.insert(args.end(), how.begin(), how.end());
    args.insert(args.end(), {"127.0.0.1", program, version});
    const ts::Result ping = ts::run(args);
    EXPECT_EQ(ping.status, 0) << how[0] << ": " << ping.out << ping.err;
    EXPECT_NE(ping.out.find(ready), std::string::npos) << how[0] << ": " << ping.out << ping.err;
  }
  const ts::Result other = ts::run({"rpcinfo", "-t", "127.0.0.1", program, std::to_string(REMOTE_RPC_VERSION + 1)});
  EXPECT_NE(other.status, 0) << other.out;
}

}  // namespace
}  // namespace kest::console
