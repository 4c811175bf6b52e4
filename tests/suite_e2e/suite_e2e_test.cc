// The whole suite on one set of adapters: one kestsim daemon on default.json with its clock driven by the test,
// kestremote (TCP and RPC) in front of it, kestserv, snmpd with kestsnmp-agentx and snmptrapd, and raidgui under Xvfb
// connected to kestremote over TCP with the full-access password. The console is driven as a user drives it: xdotool
// clicks on the real windows (menu bar, logical tree, a drive row's popup menu, tool bar, wizard), and what it shows
// is read back from the X server's pixels (progress bar, the rebuild-rate window's scroll bar) and from its RAID.LOG.
// In order, in one test on one set of processes:
//   1. a drive failure injected once reaches the console, kestserv's event log once and snmptrapd as one trap;
//   2. the hot spare's rebuild is followed in the console's progress window to its end, which reaches all three;
//   3. a consistency check started from the Logical Drive menu shows in the agent's logical-drive table while it runs;
//   4. a rebuild rate set with snmpset is what the console's rebuild-rate window holds (its scroll bar, and OK
//      writes that rate back);
//   5. a configuration written by the console's wizard (a fourth logical drive, RAID 1 in the free space of the
//      second array) is what snmpwalk and kestserv's next round see;
//   6. so is a configuration change made from a drive's popup menu (the ready drive made a hot spare).
// A second console then connects over RPC (no TCP server on its port) and sees the next failure the same way.
// Window positions are those of the console's screens (the main window at 784 x 624, the rebuild-rate window at
// 322 x 192), the same the headless golden pictures hold.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/event_log.h"
#include "raidgui/adapter/console_state.h"
#include "tests/remote_e2e/remote_harness.h"
#include "tests/snmp_e2e/harness.h"
#include "tests/support/x_server.h"

// Last: Xlib defines macros (None, Bool, Status) that collide with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using kest::remote_harness::RemoteRig;
using kest::remote_harness::Rpcbind;
using kest::snmp_harness::Master;
using kest::snmp_harness::varbinds;
using kest::test_support::binary;
using kest::test_support::eventually;
using kest::test_support::free_tcp_port;
using kest::test_support::free_udp_port;
using kest::test_support::Process;
using kest::test_support::Result;
using kest::test_support::run;
using kest::test_support::slurp;

const std::string kFullPassword = "Suite-Full1", kViewPassword = "Suite-View2";
const std::string kMib = ".1.3.6.1.4.1.32473.1.1";
const std::string kRo = "suite-read", kRw = "suite-write", kTrapCommunity = "suite-traps";
const std::string kRebuildRate = kMib + ".1.1.6.1";        // adapterRebuildRate of adapter 1
const std::string kLd1State = kMib + ".2.1.3.1.1";         // logDrvState of adapter 1's logical drive 1
const std::string kLd1Progress = kMib + ".2.1.13.1.1";     // logDrvProgress of the same
const std::string kLdCount = kMib + ".1.1.2.1";            // adapterLogDrvCount of adapter 1
const std::string kLd4Level = kMib + ".2.1.5.1.4";         // logDrvRaidLevel of its logical drive 4
const std::string kDrive2_2State = kMib + ".3.1.4.1.2.2";  // physDrvState of adapter 1, channel 2, target 2
const std::string kDriveTrap = kMib + ".200.0.9002";       // a physical drive changed state
constexpr int kLdChkcon = 4, kDriveHotSpare = 6;           // logDrvState chkcon, physDrvState hotspare

// kestserv's events (message ids of its table).
constexpr uint32_t kEventDriveFailed = 0xC0FF08FD, kEventDriveOnline = 0x40FF0836, kEventHotSpare = 0x40FF0838,
                   kEventRegistryFailure = 0xC0FF18A0, kEventLdCountChanged = 0x40FF044D;

// default.json: a RAID-1 of 1:0 and 1:1, a global hot spare at 1:3, a ready disk at 1:2; rebuild rate 30, so a
// rebuild or a check takes 200 s of the simulator's clock.
constexpr int kRebuildSeconds = 200;
constexpr int kInitSeconds = 30;  // an initialisation, whatever the rate

// Where the console's windows have their controls (window coordinates).
struct Point {
  int x, y;
};
constexpr Point kLogicalDriveMenu{335, 29}, kCheckConsistencyItem{369, 88};  // menu bar, its item
constexpr Point kLogicalDrive1Row{150, 436};                                 // the logical tree
constexpr Point kChannel2Target2Row{210, 226};                               // channel 2's third drive row
// The drive popup opens at the pointer: its "Drive State" item, then the sub-menu's "Make Hot Spare".
constexpr Point kDriveStateItem{kChannel2Target2Row.x + 51, kChannel2Target2Row.y + 95};
constexpr Point kMakeHotSpareItem{kChannel2Target2Row.x + 215, kChannel2Target2Row.y + 116};
constexpr Point kRebuildRateButton{430, 81};  // the tool bar's "Rebuild rate"
constexpr Point kRateOk{80, 176};             // the rebuild-rate window's OK
constexpr Point kConfigurationMenu{88, 29}, kWizardItem{127, 50};
// The wizard's pages (as the headless golden pictures show them): "Next >" (and "Finish" on the last page), "Add
// Logical Drive".
constexpr Point kWizardNext{583, 584}, kWizardAddLd{440, 211};
constexpr Point kOverBox{10, 10};  // a place inside a message box
// The text of channel 1's first drive row, "(0)A1-1 Online", and of the status bar's second panel, which counts the
// logical drives once the adapter is loaded.
constexpr int kFirstRowLeft = 55, kFirstRowTop = 188, kFirstRowRight = 128, kFirstRowBottom = 201;
constexpr int kLdCountLeft = 500, kLdCountTop = 600, kLdCountRight = 620, kLdCountBottom = 616;
// The rebuild-rate window's scroll bar: the row through it, where its track starts and how far the thumb travels.
constexpr int kRateBarRow = 72, kRateTrackLeft = 37, kRateTrackWidth = 242, kRateThumbTravel = 221;

// ---- An X server of our own ----

class XServer {
 public:
  ~XServer() { stop(); }
  bool start() {
    if (!xvfb_.start()) return false;
    display_ = xvfb_.display();
    x_ = XOpenDisplay(display_.c_str());
    return x_ != nullptr;
  }
  void stop() {
    if (x_) XCloseDisplay(x_);
    x_ = nullptr;
    xvfb_.stop();
  }
  std::string env() const { return "DISPLAY=" + display_; }

  // xdotool with its words; true when it succeeded.
  bool xdotool(const std::vector<std::string>& words) const {
    std::vector<std::string> args = {"xdotool"};
    args.insert(args.end(), words.begin(), words.end());
    return run(args, {env()}).status == 0;
  }
  // The visible window whose name matches `pattern` (a regular expression), or 0.
  unsigned long window(const std::string& pattern) const {
    const Result r = run({"xdotool", "search", "--onlyvisible", "--name", pattern}, {env()});
    return r.status == 0 && !r.out.empty() ? std::stoul(r.out) : 0;
  }
  bool click(unsigned long window, Point at, int button = 1) const {
    return xdotool({"mousemove", "--window", std::to_string(window), std::to_string(at.x), std::to_string(at.y),
                    "click", std::to_string(button)});
  }
  bool move(unsigned long window, Point at) const {
    return xdotool({"mousemove", "--window", std::to_string(window), std::to_string(at.x), std::to_string(at.y)});
  }

  // A window's pixels as the X server has them (0xRRGGBB, row by row); empty when it cannot be read.
  struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y * width + x)]; }
  };
  Pixels grab(unsigned long window) const {
    Pixels p;
    XWindowAttributes a;
    if (!x_ || !XGetWindowAttributes(x_, window, &a)) return p;
    XImage* image = XGetImage(x_, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image) return p;
    p.width = a.width;
    p.height = a.height;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) p.rgb.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return p;
  }

 private:
  kest::test_support::XVFB xvfb_;
  std::string display_;
  Display* x_ = nullptr;
};

// The longest run of the progress bar's blue in any row of a window (0 when none is drawn).
int blue_run(const XServer::Pixels& p) {
  int longest = 0;
  for (int y = 0; y < p.height; ++y) {
    int run_length = 0;
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.at(x, y);
      const bool blue = (c & 0xFF) > 0xA0 && ((c >> 8) & 0xFF) < 0x50 && ((c >> 16) & 0xFF) < 0x50;
      run_length = blue ? run_length + 1 : 0;
      longest = std::max(longest, run_length);
    }
  }
  return longest;
}

// Where the rebuild-rate window's scroll-bar thumb stands, as a rate (0-100), or -1 when it is not found: the thumb
// is what differs from the track's colour in the row through the bar.
int thumb_rate(const XServer::Pixels& p) {
  if (p.width < kRateTrackLeft + kRateTrackWidth || p.height <= kRateBarRow) return -1;
  std::vector<uint32_t> row;
  for (int x = kRateTrackLeft; x < kRateTrackLeft + kRateTrackWidth; ++x) row.push_back(p.at(x, kRateBarRow));
  std::vector<uint32_t> sorted = row;
  std::sort(sorted.begin(), sorted.end());
  uint32_t track = sorted.front();
  size_t best = 0;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    if (j - i > best) best = j - i, track = sorted[i];
    i = j;
  }
  int left = -1;
  for (size_t i = 0; i < row.size() && left < 0; ++i)
    if (row[i] != track) left = static_cast<int>(i);
  if (left < 0) return -1;
  return (left * 100 + kRateThumbTravel / 2) / kRateThumbTravel;
}

class SuiteEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/kest-suite-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::string why;
    rpcbind_ = new Rpcbind;
    ASSERT_TRUE(rpcbind_->ensure(why)) << why;

    // The adapters and kestremote in front of them (TCP and RPC), the simulator's clock stopped: the test moves it.
    rig_ = new RemoteRig;
    ASSERT_TRUE(rig_->start("default.json", kFullPassword, kViewPassword, false, why)) << why;
    ASSERT_EQ(ctl({"time", "driven"}), "ok");
    const std::string driver = "KEST_DRIVER=socket:" + rig_->dir() + "/sim";

    // kestserv with a machine folder of its own.
    serv_ = new Process;
    ASSERT_TRUE(serv_->start({binary("kestserv/kestserv")}, {driver, "KEST_ROOT=" + dir_ + "/serv-root"},
                             dir_ + "/kestserv.log"));

    // snmptrapd, snmpd from the sample configuration with writes and notifications on, and the agent.
    const int trap_port = free_udp_port();
    trapd_ = new Process;
    ASSERT_TRUE(kest::snmp_harness::start_trap_receiver(*trapd_, dir_, trap_port, kTrapCommunity, why)) << why;
    master_ = new Master;
    ASSERT_TRUE(master_->start(dir_, std::getenv("KEST_SOURCE_DIR"), kRo, kRw, trap_port, kTrapCommunity, why)) << why;
    agent_ = new Process;
    ASSERT_TRUE(agent_->start({binary("snmp/kestsnmp-agentx")},
                              master_->env({driver, "KEST_SNMP_AGENTX=" + master_->agentx(), "KEST_SNMP_PERIOD=500"}),
                              dir_ + "/agent.log"));
    ASSERT_TRUE(eventually([] { return get(kMib + ".1.1.1.1") == "INTEGER: 1"; }))
        << "kestsnmp-agentx did not register: " << slurp(dir_ + "/agent.log");

    // The console's program folder: its screens and texts from the build, its own RAID.LOG.
    fs::create_directories(dir_ + "/console-home");
    fs::create_directories(dir_ + "/console-root");
    for (const char* file : {"raidscrn.dat", "language.so"})
      fs::create_symlink(binary(std::string("raidgui/") + file), dir_ + "/console-home/" + file);
    x_ = new XServer;
    ASSERT_TRUE(x_->start()) << "Xvfb did not start (scripts/setup installs Xvfb and xdotool)";
  }

  static void TearDownTestSuite() {
    delete console_;
    delete x_;
    delete agent_;
    delete master_;
    delete trapd_;
    delete serv_;
    delete rig_;
    delete rpcbind_;
    console_ = agent_ = trapd_ = serv_ = nullptr;
    x_ = nullptr;
    master_ = nullptr;
    rig_ = nullptr;
    rpcbind_ = nullptr;
    if (!dir_.empty() && !::testing::Test::HasFailure()) fs::remove_all(dir_);
  }

  void TearDown() override {
    if (!HasFailure()) return;
    for (const char* log : {"raidgui.log", "console-home/RAID.LOG", "kestserv.log", "agent.log", "traps.log"})
      std::fprintf(stderr, "--- %s\n%s\n", log, slurp(dir_ + "/" + log).c_str());
    std::fprintf(stderr, "--- kestremote.log\n%s\n", slurp(rig_->dir() + "/kestremote.log").c_str());
  }

  // `kestsim ctl` on the daemon behind kestremote: its answer without the line end.
  static std::string ctl(const std::vector<std::string>& words) {
    std::vector<std::string> args = {binary("simulator/kestsim"), "ctl", rig_->dir() + "/sim"};
    args.insert(args.end(), words.begin(), words.end());
    std::string out = run(args).out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // The JSON of an "ok {...}" answer (null when the command failed).
  static nlohmann::json sim_json(const std::vector<std::string>& words) {
    const std::string answer = ctl(words);
    if (answer.rfind("ok ", 0) != 0) return nlohmann::json();
    return nlohmann::json::parse(answer.substr(3), nullptr, false);
  }
  static std::string get(const std::string& oid) {
    const Result r = run({"snmpget", "-m", "", "-v2c", "-c", kRo, "-On", "-r", "0", "-t", "2", master_->target(), oid},
                         master_->env());
    const auto vbs = varbinds(r.out);
    return r.status == 0 && vbs.size() == 1 ? vbs[0].second : r.out + r.err;
  }
  static std::vector<std::pair<std::string, std::string>> walk() {
    const Result r =
        run({"snmpwalk", "-m", "", "-v2c", "-c", kRo, "-On", "-t", "5", master_->target(), kMib}, master_->env());
    return varbinds(r.out);
  }

  // kestserv's events with this id whose text holds `text`.
  static size_t events(uint32_t id, const std::string& text) {
    std::vector<kest::win32::EventRecord> records;
    std::string error;
    kest::win32::read_event_log(dir_ + "/serv-root/eventlog/Application.jsonl", &records, &error);
    size_t n = 0;
    for (const auto& e : records)
      n += e.event_id == id && e.source == "KestServ.Log" && e.text.find(text) != std::string::npos;
    return n;
  }
  // Traps of a drive's state change (channel and target as the console numbers them) to `state`.
  static size_t drive_traps(int channel, int target, const std::string& state) {
    std::stringstream s(slurp(dir_ + "/traps.log"));
    size_t n = 0;
    for (std::string line; std::getline(s, line);)
      n += line.find(kDriveTrap) != std::string::npos &&
           line.find(kMib + ".200.1003.0 = INTEGER: " + std::to_string(channel)) != std::string::npos &&
           line.find(kMib + ".200.1004.0 = INTEGER: " + std::to_string(target)) != std::string::npos &&
           line.find(kMib + ".200.1006.0 = STRING: \"" + state + "\"") != std::string::npos;
    return n;
  }
  static size_t log_lines(const std::string& text) {
    std::stringstream s(slurp(dir_ + "/console-home/RAID.LOG"));
    size_t n = 0;
    for (std::string line; std::getline(s, line);) n += line.find(text) != std::string::npos;
    return n;
  }

  // raidgui on our X server, connected to kestremote at once (server and password given), on `tcp_port`.
  static bool start_console(uint16_t tcp_port) {
    delete console_;
    console_ = new Process;
    return console_->start({binary("raidgui/raidgui"), "-server", "localhost", "-password", kFullPassword},
                           {x_->env(), "KEST_DISPLAY=x11", "KEST_HOME=" + dir_ + "/console-home",
                            "KEST_ROOT=" + dir_ + "/console-root", "KEST_TCP_PORT=" + std::to_string(tcp_port)},
                           dir_ + "/raidgui.log");
  }
  // The main window once the adapter is loaded and drawn in it: channel 1's first drive row and the count of logical
  // drives have their text, and two looks half a second apart are alike.
  static unsigned long main_window() {
    unsigned long w = 0;
    if (!eventually([&] { return (w = x_->window("^RAID Console T")) != 0; }, 30)) return 0;
    XServer::Pixels before;
    const bool ready = eventually(
        [&] {
          XServer::Pixels now = x_->grab(w);
          if (now.width < kLdCountRight || now.height < kLdCountBottom) return false;
          auto dark = [&](int left, int top, int right, int bottom) {
            int n = 0;
            for (int y = top; y < bottom; ++y)
              for (int x = left; x < right; ++x) n += now.at(x, y) < 0x404040;
            return n;
          };
          const bool at_rest = dark(kFirstRowLeft, kFirstRowTop, kFirstRowRight, kFirstRowBottom) > 30 &&
                               dark(kLdCountLeft, kLdCountTop, kLdCountRight, kLdCountBottom) > 30 &&
                               now.rgb == before.rgb;
          before = std::move(now);
          if (!at_rest) std::this_thread::sleep_for(std::chrono::milliseconds(450));
          return at_rest;
        },
        30);
    return ready ? w : 0;
  }
  // Clicks and waits until the window's picture changed (a menu opened, a row marked).
  static bool click_and_see(unsigned long window, Point at, int button = 1) {
    const XServer::Pixels before = x_->grab(window);
    return x_->click(window, at, button) && eventually([&] { return x_->grab(window).rgb != before.rgb; }, 10);
  }

  static std::string dir_;
  static Rpcbind* rpcbind_;
  static RemoteRig* rig_;
  static Process *serv_, *trapd_, *agent_, *console_;
  static Master* master_;
  static XServer* x_;
};

std::string SuiteEndToEnd::dir_;
Rpcbind* SuiteEndToEnd::rpcbind_;
RemoteRig* SuiteEndToEnd::rig_;
Process *SuiteEndToEnd::serv_, *SuiteEndToEnd::trapd_, *SuiteEndToEnd::agent_, *SuiteEndToEnd::console_;
Master* SuiteEndToEnd::master_;
XServer* SuiteEndToEnd::x_;

TEST_F(SuiteEndToEnd, TheConsoleTheServiceAndTheAgentAgreeOnOneSetOfAdapters) {
  ASSERT_TRUE(start_console(rig_->tcp_port()));
  const unsigned long main = main_window();
  ASSERT_NE(main, 0u) << "no main window";
  ASSERT_TRUE(eventually([] { return log_lines("Log Started.") == 1; }));
  // kestserv has had its first round (its baseline) before anything changes: with no schedule in its registry, each
  // of its adapter turns reports the missing key.
  ASSERT_TRUE(eventually([] { return events(kEventRegistryFailure, "ChkConSchedule") >= 1; }, 40))
      << "kestserv made no round";

  // 1. The drive at channel 2, target 0 fails once; the hot spare at target 3 takes its place.
  ASSERT_EQ(ctl({"fail-drive", "0", "1:0"}), "ok");
  EXPECT_TRUE(eventually([] { return log_lines("Channel 2 Target 0 changed to Failed.") == 1; }))
      << "the console did not show the failure";
  EXPECT_TRUE(eventually([] { return events(kEventDriveFailed, "Channel 2 Target 0") >= 1; }, 40))
      << "kestserv did not report the failure";
  EXPECT_TRUE(eventually([] { return drive_traps(2, 0, "FAILED") >= 1; })) << slurp(dir_ + "/traps.log");

  // 2. The spare's rebuild: the console follows it in its progress window, half way, then to its end.
  EXPECT_TRUE(eventually([] { return log_lines("Channel 2 Target 3: a rebuild is running.") == 1; }));
  unsigned long progress = 0;
  ASSERT_TRUE(eventually([&] { return (progress = x_->window("^Rebuild$")) != 0; })) << "no rebuild window";
  const int empty_bar = blue_run(x_->grab(progress));
  ASSERT_EQ(ctl({"advance", std::to_string(kRebuildSeconds / 2)}), "ok");
  int half_bar = 0;
  EXPECT_TRUE(eventually([&] { return (half_bar = blue_run(x_->grab(progress))) > empty_bar + 50; }))
      << "the progress bar did not move: " << empty_bar << " -> " << half_bar;
  ASSERT_EQ(ctl({"advance", std::to_string(kRebuildSeconds)}), "ok");
  EXPECT_TRUE(eventually([] { return log_lines("Rebuild of the drive on channel 2, target 3 finished.") == 1; }));
  EXPECT_TRUE(eventually([] { return log_lines("Channel 2 Target 3 changed to Online.") == 1; }));
  EXPECT_TRUE(eventually([&] { return x_->window("^Rebuild$") == 0; })) << "the rebuild window stayed open";
  EXPECT_TRUE(eventually([] { return events(kEventDriveOnline, "Channel 2 Target 3") >= 1; }, 40))
      << "kestserv did not report the rebuild's end";
  EXPECT_TRUE(eventually([] { return drive_traps(2, 3, "ONLINE") >= 1; })) << slurp(dir_ + "/traps.log");

  // 3. A consistency check of logical drive 1, chosen in the logical tree and started from the Logical Drive menu
  // (confirmed with Return), is running in the agent's table, with its progress, while the clock stands in it.
  ASSERT_TRUE(click_and_see(main, kLogicalDrive1Row));
  ASSERT_TRUE(click_and_see(main, kLogicalDriveMenu));
  ASSERT_TRUE(x_->click(main, kCheckConsistencyItem));
  unsigned long box = 0;
  ASSERT_TRUE(eventually([&] { return (box = x_->window("^RAID Console$")) != 0; })) << "no confirmation box";
  // Its OK has the focus; the key goes to the window under the pointer.
  ASSERT_TRUE(x_->move(box, kOverBox));
  ASSERT_TRUE(x_->xdotool({"key", "Return"}));
  EXPECT_TRUE(eventually([] {
    return sim_json({"ld", "0", "0"})["operation"] == "check";
  })) << "the check did not start";
  EXPECT_TRUE(eventually([] { return get(kLd1State) == "INTEGER: " + std::to_string(kLdChkcon); }));
  ASSERT_EQ(ctl({"advance", std::to_string(kRebuildSeconds / 2)}), "ok");
  EXPECT_TRUE(eventually([] { return get(kLd1Progress) == "STRING: \"50%\""; })) << get(kLd1Progress);
  EXPECT_EQ(log_lines("Consistency check of logical drive 1 started."), 1u);
  ASSERT_EQ(ctl({"advance", std::to_string(kRebuildSeconds)}), "ok");
  EXPECT_TRUE(eventually([] { return log_lines("Consistency check of logical drive 1 finished") == 1; }));
  EXPECT_TRUE(eventually([] { return get(kLd1State) == "INTEGER: 2"; }));  // optimal again

  // 4. The rebuild rate set through SNMP is what the console's rebuild-rate window opens on: its scroll bar stands
  // there, and its OK writes that rate (not the one the console read at its start) back to the adapter.
  constexpr int kSnmpRate = 55;
  Result set = run({"snmpset", "-m", "", "-v2c", "-c", kRw, "-On", "-r", "0", "-t", "3", master_->target(),
                    kRebuildRate, "i", std::to_string(kSnmpRate)},
                   master_->env());
  ASSERT_EQ(set.status, 0) << set.out << set.err;
  ASSERT_TRUE(eventually([] { return sim_json({"state", "0"})["rebuild_rate"] == kSnmpRate; }));
  ASSERT_TRUE(x_->click(main, kRebuildRateButton));
  unsigned long rate_window = 0;
  ASSERT_TRUE(eventually([&] { return (rate_window = x_->window("^Rebuild Rate$")) != 0; }));
  int shown_rate = -1;
  EXPECT_TRUE(eventually([&] { return (shown_rate = thumb_rate(x_->grab(rate_window))) == kSnmpRate; }, 5))
      << "the scroll bar stands at " << shown_rate;
  ASSERT_TRUE(x_->click(rate_window, kRateOk));
  EXPECT_TRUE(eventually([] { return x_->window("^Rebuild Rate$") == 0; }));
  EXPECT_EQ(sim_json({"state", "0"})["rebuild_rate"], kSnmpRate);
  EXPECT_EQ(get(kRebuildRate), "INTEGER: " + std::to_string(kSnmpRate));

  // 5. The wizard, from the Configuration menu: custom mode, no new array, a fourth logical drive as it offers it
  // (RAID 1 in the second array's free space), Finish, the question to save answered OK, and the new drive
  // initialised as the console then offers. The agent's walk and kestserv's next round see four logical drives.
  ASSERT_TRUE(click_and_see(main, kConfigurationMenu));
  ASSERT_TRUE(x_->click(main, kWizardItem));
  unsigned long wizard = 0;
  ASSERT_TRUE(eventually([&] { return (wizard = x_->window("^Configuration Wizard$")) != 0; })) << "no wizard";
  for (Point at : {kWizardNext, kWizardNext, kWizardAddLd, kWizardNext})
    ASSERT_TRUE(click_and_see(wizard, at)) << at.x << "," << at.y;
  ASSERT_TRUE(x_->click(wizard, kWizardNext));  // Finish
  ASSERT_TRUE(eventually([&] { return (box = x_->window("^RAID Console$")) != 0; })) << "no question to save";
  ASSERT_TRUE(x_->move(box, kOverBox));
  ASSERT_TRUE(x_->xdotool({"key", "Return"}));
  EXPECT_TRUE(eventually([] { return log_lines("The configuration was written to the adapter.") == 1; }));
  ASSERT_TRUE(eventually([&] {
    const unsigned long next = x_->window("^RAID Console$");
    return next != 0 && next != box && (box = next) != 0;
  })) << "no offer to initialise";
  ASSERT_TRUE(x_->move(box, kOverBox));
  ASSERT_TRUE(x_->xdotool({"key", "Return"}));
  const nlohmann::json ld4 = sim_json({"ld", "0", "3"});
  EXPECT_EQ(ld4["raid"], 1) << ld4;
  EXPECT_TRUE(eventually([] { return sim_json({"ld", "0", "3"})["operation"] == "init"; }));
  ASSERT_EQ(ctl({"advance", std::to_string(kInitSeconds * 2)}), "ok");
  EXPECT_TRUE(eventually([] { return sim_json({"ld", "0", "3"})["operation"] == "none"; }));
  EXPECT_TRUE(eventually([] {
    size_t seen = 0;
    for (const auto& [oid, value] : walk())
      seen += (oid == kLdCount && value == "INTEGER: 4") + (oid == kLd4Level && value == "INTEGER: 1");
    return seen == 2;
  })) << "snmpwalk does not show the fourth logical drive";
  EXPECT_TRUE(eventually([] { return events(kEventLdCountChanged, "") >= 1; }, 40))
      << "kestserv did not report the new logical drive";

  // 6. A configuration change from a drive's popup menu: the ready drive at channel 2, target 2 made a hot spare.
  // The agent's walk and kestserv's next round see it.
  ASSERT_TRUE(click_and_see(main, kChannel2Target2Row, 3));
  ASSERT_TRUE(click_and_see(main, kDriveStateItem));
  ASSERT_TRUE(x_->click(main, kMakeHotSpareItem));
  EXPECT_TRUE(eventually([] { return log_lines("The drive on channel 2, target 2 is now a hot spare.") == 1; }));
  EXPECT_TRUE(eventually([] { return sim_json({"drive", "0", "1:2"})["state"] == "hot-spare"; }));
  EXPECT_TRUE(eventually([] {
    for (const auto& [oid, value] : walk())
      if (oid == kDrive2_2State) return value == "INTEGER: " + std::to_string(kDriveHotSpare);
    return false;
  })) << "snmpwalk does not show the hot spare";
  EXPECT_TRUE(eventually([] { return events(kEventHotSpare, "Channel 2 Target 2") >= 1; }, 40))
      << "kestserv did not report the hot spare";

  // Each change was reported once: the failure and the rebuild's end by kestserv and as a trap, each line once in
  // the console's log (the later rounds and polls have passed meanwhile).
  EXPECT_EQ(events(kEventDriveFailed, "Channel 2 Target 0"), 1u);
  EXPECT_EQ(events(kEventDriveOnline, "Channel 2 Target 3"), 1u);
  EXPECT_EQ(events(kEventHotSpare, "Channel 2 Target 2"), 1u);
  EXPECT_EQ(events(kEventLdCountChanged, ""), 1u);
  EXPECT_EQ(drive_traps(2, 0, "FAILED"), 1u);
  EXPECT_EQ(drive_traps(2, 3, "ONLINE"), 1u);
  EXPECT_EQ(log_lines("Channel 2 Target 0 changed to Failed."), 1u);

  // The console ends as at the end of a session; its exit code says that it wrote a configuration and started an
  // initialisation.
  console_->signal(SIGTERM);
  EXPECT_EQ(console_->wait_exit(10), kest::console::EXIT_CONFIG_WRITTEN | kest::console::EXIT_INIT_STARTED);
}

// The same failure seen by a console that reaches kestremote over RPC: nothing answers on its TCP port, so it asks
// rpcbind for the RAID server's program.
TEST_F(SuiteEndToEnd, AConsoleOverRpcSeesAFailureAsWell) {
  ASSERT_TRUE(start_console(free_tcp_port()));
  ASSERT_NE(main_window(), 0u) << "no main window";
  ASSERT_EQ(sim_json({"drive", "0", "0:0"})["state"], "online");

  ASSERT_EQ(ctl({"fail-drive", "0", "0:0"}), "ok");
  EXPECT_TRUE(eventually([] { return log_lines("Channel 1 Target 0 changed to Failed.") == 1; }))
      << "the console over RPC did not show the failure";
  EXPECT_TRUE(eventually([] { return events(kEventDriveFailed, "Channel 1 Target 0") == 1; }, 40));
  EXPECT_TRUE(eventually([] { return drive_traps(1, 0, "FAILED") == 1; }));
  console_->signal(SIGTERM);
  EXPECT_EQ(console_->wait_exit(10), 0);
}

}  // namespace
