// Long operations in the whole console (make_console_parts) on the headless kit, started as a user starts them: the
// drive's or logical drive's right-click menu (a logical drive's sub-menu opened by its text), its choice through the
// dispatcher, the question or dialog answered (a tape job, whose items sit in a drive's sub-menu, by its command
// event; a background initialisation by the adapter); then followed in the progress window, or for a format or tape
// job by the drive's marks, to the end under driven time (the kit clock and the simulator move together, only when
// the test lets time pass), where the log line, the alert box and the tree's text are checked. A format's own state
// change makes the console rescan while it runs: the drive keeps showing its job through it. Two rebuilds run at once
// in one container, the second started from the main window brought back in front of the first's container. The
// wizard's new logical drive is initialised when its question is answered late, after the adapter began a background
// initialisation of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/kit/headless.h"
#include "platform/kit/native.h"
#include "platform/win32/clock.h"
#include "raidgui/console_program.h"
#include "raidgui/shell/popup_menus.h"
#include "raidgui/shell/rescan.h"
#include "raidgui/shell/test/console_fixture.h"
#include "raidgui/shell/tree_views.h"
#include "raidgui/windows/operation_callbacks.h"
#include "raidgui/windows/operation_windows.h"
#include "raidgui/wizard/config_wizard.h"

namespace kest::console {
namespace {

using testing::ConsoleTest;

// The process clock of the test: the GUI thread's waits (the headless display's, the test's own) move the kit clock
// and the simulator together; a worker thread's sleep lets nothing pass (it only yields), so a drive job's worker
// never runs ahead of the console's time.
class DrivenClock final : public win32::Clock {
 public:
  uint64_t now_ms() override { return now_.load(); }
  void sleep_ms(uint64_t ms) override {
    if (std::this_thread::get_id() != gui_) {
      std::this_thread::yield();
      return;
    }
    now_ += ms;
    driver::advance(static_cast<double>(ms) / 1000.0);
  }

 private:
  std::atomic<uint64_t> now_{1'000'000};
  const std::thread::id gui_ = std::this_thread::get_id();
};

// How long an operation may take in driven time, and a drive job's worker in wall-clock time (much longer under the
// sanitizers).
constexpr uint64_t OPERATION_LIMIT_MS = 600'000;
constexpr auto WORKER_LIMIT = std::chrono::seconds(120);
constexpr uint64_t STEP_MS = 2000;

// How the operation is started: from a drive's right-click menu (by row), from a logical drive's, by the command
// event a main-window menu item sends for a drive (row), or by the adapter itself.
enum class Start { adapter, drive_menu, ld_menu, command };

// The "container" of a drive job that has no progress window (a format, a tape job): it runs while the drive's icon
// carries its mark.
constexpr int NO_WINDOW = -1;

struct Operation {
  const char* name;
  bool spare;           // the setup keeps its hot spare
  const char* prepare;  // a simulator control line once the console runs, or empty
  Start start;
  int index;                // the drive's row or the logical drive
  EVENT_TYPE command;       // the menu's item or the command event
  const char* dialog;       // script lines for the command's dialog, or empty
  int kind;                 // the progress window's container, or NO_WINDOW
  int window_row;           // its drive row or logical drive
  UINT start_log, end_log;  // RAID.LOG's lines (formats of the window's drive or logical drive), 0: none checked
  int alert_message;        // the alert box's message at the end, or -1 (a failure: its log line is the box's text)
  const char* end_node;     // what the tree's node holds at the end
  bool node_percent;        // the tree's node shows the bar's value while it runs
  bool abort;               // aborted from its progress window instead of followed to the end
  bool worker;              // a drive job's worker carries it, in wall-clock time: the bar's values are not driven
  bool fails;               // it fails at once: its window closes without a value to check
  bool unrestricted;        // the adapter is not in restricted mode (which greys Format)
};
void PrintTo(const Operation& op, std::ostream* os) {
  *os << op.name;
}

// A setup of resources/sim as text.
std::string sim_setup_text(const char* file) {
  std::ifstream in(std::filesystem::path(std::getenv("KEST_SOURCE_DIR")) / "resources/sim" / file);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string setup_text(bool spare, bool answers_own_id = true) {
  std::string json = sim_setup_text("default.json");
  json.insert(
      json.find('{') + 1,
      R"("time": "driven", "timing": {"rebuild": 40, "check": 40, "init": 40, "format": 20, "rewind": 20, "erase": 20,)"
      R"( "reconstruct": 40},)");
  json.replace(json.find("\"rebuild_rate\": 30"), 18, "\"rebuild_rate\": 100");
  if (!spare) json.replace(json.find("hot-spare"), 9, "ready");
  // An adapter that does not answer the query of its own SCSI id is not in restricted mode.
  if (!answers_own_id) json.insert(json.find("\"kind\": 40"), R"("unsupported_opcodes": ["0x7D"], )");
  return json;
}

class ConsoleOperationsTest : public ConsoleTest, public ::testing::WithParamInterface<Operation> {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    program_parts_ = make_console_parts();
    real_parts = program_parts_.get();
    previous_clock_ = win32::set_clock(&clock_);
  }
  void TearDown() override {
    win32::set_clock(previous_clock_);
    ConsoleTest::TearDown();
  }

  // Lets `ms` of driven time pass in the console's main loop: each queued event is taken as the main loop takes it,
  // and time moves on to the next timer, at most to the end.
  void run_for(CONSOLE& c, uint64_t ms) {
    const uint64_t end = clock_.now_ms() + ms;
    for (;;) {
      UI_EVENT event;
      while (c.event_queue()->GetEvent(event, Q_NO_BLOCK) == 0)
        EXPECT_NE(c.handle_event(event), EV_EXIT) << "the console was asked to end";
      const uint64_t now = clock_.now_ms();
      if (now >= end) return;
      const std::optional<uint64_t> due = kit_native::next_timer_due();
      clock_.sleep_ms(std::min(end, due && *due > now ? *due : end) - now);
    }
  }
  // Steps until `done` holds; false when it did not within the operation's driven time and then the worker's
  // wall-clock time. A drive job's worker runs in wall-clock time: past the driven time each step waits a little.
  bool run_until(CONSOLE& c, const std::function<bool()>& done) {
    const auto wall_end = std::chrono::steady_clock::now() + WORKER_LIMIT;
    for (uint64_t passed = 0; !done(); passed += STEP_MS) {
      if (std::chrono::steady_clock::now() > wall_end) return false;
      if (passed > OPERATION_LIMIT_MS) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      run_for(c, STEP_MS);
    }
    return true;
  }
  // A logical drive's item that sits in a sub-menu: the line that opens the sub-menu (by its text), or empty.
  std::string sub_menu_line(CONSOLE& c, const Operation& op) {
    ADAPTER_MODEL* model = c.main()->adapter_model();
    const LD_ICON* icon = model ? model->ld_icon(op.index) : nullptr;
    if (op.start != Start::ld_menu || !icon) return {};
    for (const POPUP_ITEM& item : build_ld_popup(gather_ld_facts(*c.main(), *model, LD_POPUP_NORMAL, *icon)).items)
      for (const POPUP_ITEM& sub : item.sub_menu)
        if (sub.command == op.command) return "menu " + popup_item_text(c.helpers()->language(), item) + "\n";
    return {};
  }
  // The user's right click on the object and the menu's item chosen, with `dialog` answering what it opens.
  void choose(CONSOLE& c, const Operation& op) {
    UI_HEADLESS* headless = kit_headless();
    ASSERT_NE(headless, nullptr);
    // The user's click on the main window (its tree or its menu bar) brings it in front of an operation's container
    // first: the command it posts goes to the window in front.
    c.window_manager()->AddWindow(c.main());
    if (op.start == Start::command) {
      headless->script(op.dialog);
      UI_EVENT command(op.command, op.index / 16);
      command.value = op.index % 16;
      c.event_queue()->PutEvent(command, Q_END);
      run_for(c, 0);
      return;
    }
    headless->script(sub_menu_line(c, op) + "menu " + std::to_string(op.command) + "\n" + op.dialog);
    if (op.start == Start::drive_menu) {
      open_drive_popup(c, op.index);
    } else {
      c.main()->show_ld_popup(LD_POPUP_NORMAL, op.index);
    }
    run_for(c, 0);  // the choice posted as a console event, and its command with the dialog it opens
    ASSERT_TRUE(headless->script_done()) << op.name << ": the menu's choice or its dialog was not taken";
  }
  static bool on_ld(const Operation& op) {
    return op.kind == OPERATION_INIT || op.kind == OPERATION_CHECK || op.kind == OPERATION_RECONSTRUCTION;
  }
  // The right click on the drive at `row`: its menu, as the drive's type asks.
  static void open_drive_popup(CONSOLE& c, int row) {
    int type = DEV_DISK;
    uint32_t size = 0;
    c.main()->query_device_standalone(type, size, row / 16, row % 16, 0);
    c.main()->show_drive_popup(row, type);
  }
  PROGRESS_WINDOW* window(CONSOLE& c, const Operation& op) {
    return op.kind == NO_WINDOW ? nullptr : find_progress_window(*c.main(), op.kind, op.window_row);
  }
  // The operation runs: its window is open, or the drive's icon carries the job's mark.
  bool running(CONSOLE& c, const Operation& op) {
    if (op.kind != NO_WINDOW) return window(c, op) != nullptr;
    ADAPTER_MODEL* model = c.main()->adapter_model();
    const DRIVE_ICON* icon = model ? model->drive_icon(op.window_row / 16, op.window_row % 16) : nullptr;
    return icon && drive_job_running(*icon);
  }
  // The picture of a drive job's node in its channel pane, 0 without one (or without the node).
  int drive_picture(CONSOLE& c, const Operation& op) {
    ADAPTER_MODEL* model = c.main()->adapter_model();
    const CHANNEL_TREE* tree = model ? DRIVE_VIEWS::channel_tree(*model, op.window_row / 16) : nullptr;
    const TREE_NODE* n = tree ? tree->find_node(op.window_row % 16) : nullptr;
    return n ? n->bitmap_id : 0;
  }
  std::string node(CONSOLE& c, const Operation& op) {
    if (on_ld(op)) return program_parts_->ld_node_text(*c.main(), op.window_row);
    return program_parts_->drive_node_text(*c.main(), op.window_row / 16, op.window_row % 16);
  }
  // A log line of the window's object: text `id` with the drive (channel + 1, target) or the logical drive (+ 1).
  std::string log_line(CONSOLE& c, const Operation& op, UINT id) {
    const LanguageLibrary& language = c.helpers()->language();
    if (on_ld(op)) return language.format(id, op.window_row + 1);
    return language.format(id, op.window_row / 16 + 1, op.window_row % 16);
  }

  std::unique_ptr<CONSOLE_PARTS> program_parts_;
  DrivenClock clock_;
  win32::Clock* previous_clock_ = nullptr;
};

TEST_P(ConsoleOperationsTest, StartedFromTheMenuAndFollowedInItsWindowToItsEnd) {
  const Operation& op = GetParam();
  use_setup_text(setup_text(op.spare, !op.unrestricted));
  script("click BTN_OK\n");
  std::vector<int> values;
  std::string started_node, running_node, end_node, start_line, end_line, alert_text, state_line;
  std::vector<std::string> nodes_after_rescans;                  // while it runs
  int picture_before = 0, running_picture = 0, end_picture = 0;  // a drive job's node picture
  bool started = false, ended = false;
  on_main_loop = [&](CONSOLE& c) {
    if (op.start_log) start_line = log_line(c, op, op.start_log);
    if (op.end_log) end_line = log_line(c, op, op.end_log);
    if (op.alert_message >= 0) alert_text = c.helpers()->language().text(static_cast<UINT>(op.alert_message + 1));
    if (op.fails) alert_text = end_line;
    // A rescan's line for a drive whose state it saw change: "... changed to <state>".
    state_line = c.helpers()->language().format(TEXT_STATE_CHANGED, op.window_row / 16 + 1, op.window_row % 16, "\x1f");
    state_line.resize(state_line.find('\x1f'));
    if (*op.prepare) {
      ASSERT_NE(driver::control(op.prepare).find("ok"), std::string::npos) << op.prepare;
    }
    if (op.start != Start::adapter) {
      // A failed drive is seen first, through the adapter's notification.
      if (op.command == EV_DRIVE_REBUILD) {
        ASSERT_TRUE(run_until(c, [&] { return node(c, op).find("Failed") != std::string::npos; })) << node(c, op);
      }
      picture_before = drive_picture(c, op);
      answers = {IDOK};
      choose(c, op);
      if (HasFatalFailure()) return;
    }
    // A failing operation may have come and gone already.
    started = op.fails || run_until(c, [&] { return running(c, op); });
    if (!started) return;
    started_node = node(c, op);
    int rescans = program_parts_->views().rescans_done();
    const auto watch = [&] {
      if (PROGRESS_WINDOW* w = window(c, op)) values.push_back(w->bar_value);
      if (program_parts_->views().rescans_done() == rescans || !running(c, op)) return;
      rescans = program_parts_->views().rescans_done();
      nodes_after_rescans.push_back(node(c, op));
    };
    run_for(c, 3 * STEP_MS);
    watch();
    running_node = node(c, op);
    running_picture = drive_picture(c, op);
    if (op.abort) {
      answers = {IDOK};
      kit_headless()->run("click ABORT_BUTTON", *c.event_queue());
      run_for(c, 0);
    }
    ended = run_until(c, [&] {
      watch();
      return !running(c, op);
    });
    run_for(c, 2 * STEP_MS);  // the end's alerts and rescan
    end_node = node(c, op);
    end_picture = drive_picture(c, op);
  };
  // The console's exit code tells an initialisation the user started.
  EXPECT_EQ(run(""), op.kind == OPERATION_INIT && op.start != Start::adapter ? static_cast<int>(EXIT_INIT_STARTED) : 0);
  ASSERT_TRUE(started) << "the operation never ran\n" << log_text();
  ASSERT_TRUE(ended) << "the operation never ended\n" << log_text();
  const std::string log = log_text();
  if (op.start_log) {
    EXPECT_NE(log.find(start_line), std::string::npos) << start_line << "\n" << log;
  }
  if (op.end_log) {
    EXPECT_NE(log.find(end_line), std::string::npos) << end_line << "\n" << log;
  }
  if (!alert_text.empty()) {
    EXPECT_TRUE(box_shown(alert_text)) << alert_text;
  }
  EXPECT_NE(end_node.find(op.end_node), std::string::npos) << end_node;
  if (op.fails) return;
  if (op.kind == NO_WINDOW) {
    // No bar: the drive shows its job until the job's end, also through the rescan a format's state change sets off
    // (the adapter notifies it), and no rescan took the drive for one whose state had changed.
    if (op.command == EV_DRIVE_FORMAT) {
      EXPECT_FALSE(nodes_after_rescans.empty()) << "no rescan seen while the format ran";
    }
    for (const std::string& shown : nodes_after_rescans) EXPECT_EQ(shown, started_node);
    EXPECT_EQ(running_node, started_node);
    EXPECT_EQ(log.find(state_line), std::string::npos) << log;
    // The drive keeps a picture while the job runs, and its own one (a tape's stays a tape's) after it.
    EXPECT_NE(running_picture, 0);
    EXPECT_EQ(end_picture, picture_before);
    return;
  }
  // The bar rose through the middle (an abort stopped it early) and the tree showed the same value.
  ASSERT_FALSE(values.empty());
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << ::testing::PrintToString(values);
  if (!op.worker) {
    EXPECT_GT(values.front(), 0);
  }
  if (!op.abort && !op.worker) {
    EXPECT_TRUE(std::any_of(values.begin(), values.end(), [](int v) { return v > 10 && v < 90; }))
        << ::testing::PrintToString(values);
  }
  if (op.node_percent) {
    EXPECT_NE(running_node.find(std::to_string(values.front()) + "%"), std::string::npos) << running_node;
  }
}

// The query of the last channel's own SCSI id decides restricted mode, which greys Format and the RAID-level change.
TEST_F(ConsoleOperationsTest, RestrictedModeFollowsTheAnswerToTheOwnIdQuery) {
  for (const bool own_id : {true, false}) {
    use_setup_text(setup_text(true, own_id));
    script("click BTN_OK\n");
    int restricted = -1;
    on_main_loop = [&](CONSOLE& c) {
      run_for(c, STEP_MS);
      restricted = c.main()->restricted_mode();
    };
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(restricted, own_id ? 1 : 0) << "answers its own id: " << own_id;
  }
}

// Rows: channel * 16 + target.
constexpr int DRIVE_0_1 = 1, DRIVE_1_1 = 17, DRIVE_1_2 = 18, DRIVE_1_3 = 19, TAPE_1_5 = 21, LD_3 = 2;

// A failed drive's rebuild from its menu, followed to "Online" (prepare: the simulator line that fails it).
Operation drive_rebuild(const char* name, const char* prepare, int row) {
  return {name,     false,
          prepare,  Start::drive_menu,
          row,      EV_DRIVE_REBUILD,
          "",       OPERATION_REBUILD,
          row,      321,
          322,      -1,
          "Online", true,
          false,    false,
          false,    false};
}

// Two failed members of different arrays rebuilt at once, both started from their drive menus: two progress windows
// in one container, each followed to its end.
TEST_F(ConsoleOperationsTest, TwoRebuildsAtOnceEachFollowedToItsEnd) {
  const Operation ops[] = {
      drive_rebuild("RebuildA", "fail-drive 0 0:1", DRIVE_0_1),
      drive_rebuild("RebuildB", "fail-drive 0 1:1", DRIVE_1_1),
  };
  use_setup_text(setup_text(false));
  script("click BTN_OK\n");
  std::vector<int> values[2];
  std::string end_nodes[2], end_lines[2];
  bool started = false, both_open = false, ended = false;
  on_main_loop = [&](CONSOLE& c) {
    for (const Operation& op : ops) {
      ASSERT_NE(driver::control(op.prepare).find("ok"), std::string::npos) << op.prepare;
    }
    const auto failed = [&](const Operation& op) { return node(c, op).find("Failed") != std::string::npos; };
    ASSERT_TRUE(run_until(c, [&] { return failed(ops[0]) && failed(ops[1]); }))
        << node(c, ops[0]) << " / " << node(c, ops[1]);
    for (const Operation& op : ops) {
      answers = {IDOK};
      choose(c, op);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(run_until(c, [&] { return running(c, op); })) << op.name << " never ran\n" << log_text();
    }
    started = true;
    both_open = window(c, ops[0]) && window(c, ops[1]);
    ended = run_until(c, [&] {
      for (int i = 0; i < 2; ++i)
        if (PROGRESS_WINDOW* w = window(c, ops[i])) values[i].push_back(w->bar_value);
      return !running(c, ops[0]) && !running(c, ops[1]);
    });
    run_for(c, 2 * STEP_MS);  // the end's alerts and rescan
    for (int i = 0; i < 2; ++i) {
      end_nodes[i] = node(c, ops[i]);
      end_lines[i] = log_line(c, ops[i], ops[i].end_log);
    }
  };
  EXPECT_EQ(run(""), 0);
  ASSERT_TRUE(started) << log_text();
  EXPECT_TRUE(both_open) << "the two progress windows were not open together";
  ASSERT_TRUE(ended) << "the rebuilds never ended\n" << log_text();
  const std::string log = log_text();
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(ops[i].name);
    EXPECT_NE(log.find(end_lines[i]), std::string::npos) << end_lines[i] << "\n" << log;
    EXPECT_NE(end_nodes[i].find("Online"), std::string::npos) << end_nodes[i];
    ASSERT_FALSE(values[i].empty());
    EXPECT_TRUE(std::is_sorted(values[i].begin(), values[i].end())) << ::testing::PrintToString(values[i]);
    EXPECT_TRUE(std::any_of(values[i].begin(), values[i].end(), [](int v) { return v > 10 && v < 90; }))
        << ::testing::PrintToString(values[i]);
  }
}

// The console ends while a rebuild and an initialisation run: closing the session drops their progress polls, and
// the contexts those polls carried go with them (the leak checker of the sanitizer build sees any left behind).
TEST_F(ConsoleOperationsTest, EndsWhileARebuildAndAnInitialisationRun) {
  const Operation ops[] = {
      drive_rebuild("Rebuild", "fail-drive 0 0:1", DRIVE_0_1),
      {"Initialisation", false, "", Start::ld_menu, LD_3, EV_LD_INITIALISE, "", OPERATION_INIT, LD_3, 326, 331, -1,
       "Logical Drive 3", true, false, false, false, false},
  };
  use_setup_text(setup_text(false));
  script("click BTN_OK\n");
  bool both_running = false;
  on_main_loop = [&](CONSOLE& c) {
    ASSERT_NE(driver::control(ops[0].prepare).find("ok"), std::string::npos);
    ASSERT_TRUE(run_until(c, [&] { return node(c, ops[0]).find("Failed") != std::string::npos; })) << node(c, ops[0]);
    for (const Operation& op : ops) {
      answers = {IDOK};
      choose(c, op);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(run_until(c, [&] { return running(c, op); })) << op.name << " never ran\n" << log_text();
    }
    run_for(c, STEP_MS);  // a poll of each is queued again
    both_running = running(c, ops[0]) && running(c, ops[1]);
    c.window_manager()->AddWindow(c.main());  // the user ends the console from its main window
  };
  EXPECT_EQ(run(""), static_cast<int>(EXIT_INIT_STARTED));
  EXPECT_TRUE(both_running) << "an operation ended before the console did\n" << log_text();
}

// A rebuild already running when the console starts has its progress window open once the start-up is through, and
// is followed in it to its end.
TEST_F(ConsoleOperationsTest, ARebuildRunningAtStartIsFollowedInItsWindowToItsEnd) {
  const Operation rebuild = drive_rebuild("Rebuild", "", DRIVE_0_1);
  std::string json = setup_text(false);
  const std::string member = R"({"at": "0:1", "type": "disk", "capacity_mb": 4096, "state": "online"})";
  const size_t at = json.find(member);
  ASSERT_NE(at, std::string::npos);
  json.replace(json.find("online", at), 6, "rebuild");
  use_setup_text(json);
  script("click BTN_OK\n");
  bool open_at_start = false, ended = false;
  std::string end_node;
  on_main_loop = [&](CONSOLE& c) {
    open_at_start = running(c, rebuild);
    ended = run_until(c, [&] { return !running(c, rebuild); });
    run_for(c, 2 * STEP_MS);  // the end's alerts and rescan
    end_node = node(c, rebuild);
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_TRUE(open_at_start) << "no progress window for the rebuild found at start";
  EXPECT_TRUE(ended) << log_text();
  EXPECT_NE(end_node.find("Online"), std::string::npos) << end_node;
}

// A background initialisation already running when the console loads the adapter is followed in its window to its
// end, and gives the configuration commands back then.
TEST_F(ConsoleOperationsTest, ABackgroundInitialisationRunningAtStartIsFollowedToItsEnd) {
  const Operation bgi = {"BackgroundInit",  false, "",    Start::adapter, 0,     0,    "", OPERATION_INIT, 0, 0, 0, -1,
                         "Logical Drive 1", true,  false, false,          false, false};
  std::string json = setup_text(false);
  const size_t first_ld = json.find(R"({"raid": 5, "stripe_kb": 64, "write_policy")");
  ASSERT_NE(first_ld, std::string::npos);
  json.insert(first_ld + 1, R"("running": "bgi", "progress": 10, )");
  use_setup_text(json);
  script("click BTN_OK\n");
  bool seen_running = false, ended = false;
  int followed = -1;
  bool wizard_selectable = false;
  on_main_loop = [&](CONSOLE& c) {
    seen_running = run_until(c, [&] { return running(c, bgi); });
    ended = run_until(c, [&] { return !running(c, bgi); });
    run_for(c, 2 * STEP_MS);  // the end's rescan
    ADAPTER_MODEL* model = c.main()->adapter_model();
    followed = model && model->ld_icon(0) ? model->ld_icon(0)->check_running : -1;
    auto* item = c.main()->Find("WIZARD_ITEM");
    wizard_selectable = item && item->selectable();
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_TRUE(seen_running) << log_text();
  EXPECT_TRUE(ended) << log_text();
  EXPECT_EQ(followed, 0);
  EXPECT_TRUE(wizard_selectable);
}

// The adapter starts a background initialisation while the user's drive menu is open: the console opens its
// container in front of the main window, and the rebuild chosen afterwards from the menu still starts.
TEST_F(ConsoleOperationsTest, AMenuChoiceMadeAfterAContainerOpenedStillStarts) {
  const Operation rebuild = drive_rebuild("Rebuild", "fail-drive 0 1:1", DRIVE_1_1);
  const Operation bgi = {
      "BackgroundInit",  false, "start-bgi 0 0", Start::adapter, 0,     0,    "", OPERATION_INIT, 0, 0, 0, -1,
      "Logical Drive 1", true,  false,           false,          false, false};
  use_setup_text(setup_text(false));
  script("click BTN_OK\n");
  bool container_in_front = false, started = false, ended = false;
  std::string end_node;
  on_main_loop = [&](CONSOLE& c) {
    ASSERT_NE(driver::control(rebuild.prepare).find("ok"), std::string::npos);
    ASSERT_TRUE(run_until(c, [&] { return node(c, rebuild).find("Failed") != std::string::npos; }));
    ASSERT_NE(driver::control(bgi.prepare).find("ok"), std::string::npos);
    UI_HEADLESS* headless = kit_headless();
    ASSERT_NE(headless, nullptr);
    // The menu stays open while driven time passes and the console opens the initialisation's window.
    headless->script("wait 20000\nmenu " + std::to_string(EV_DRIVE_REBUILD) + "\n");
    open_drive_popup(c, rebuild.index);
    ASSERT_TRUE(headless->script_done());
    container_in_front = window(c, bgi) && c.window_manager()->front() != c.main();
    run_for(c, 0);
    started = run_until(c, [&] { return running(c, rebuild); });
    ended = run_until(c, [&] { return !running(c, rebuild) && !running(c, bgi); });
    run_for(c, 2 * STEP_MS);  // the end's rescan
    end_node = node(c, rebuild);
    c.window_manager()->AddWindow(c.main());  // the program ends from its main window
  };
  EXPECT_EQ(run(""), 0);
  EXPECT_TRUE(container_in_front) << "the initialisation's window did not open while the menu was open";
  ASSERT_TRUE(started) << "the rebuild chosen in the menu never started\n" << log_text();
  EXPECT_TRUE(ended) << log_text();
  EXPECT_NE(end_node.find("Online"), std::string::npos) << end_node;
}

// The wizard's question whether to initialise the new logical drive answered only after the adapter began a
// background initialisation of it by itself: the initialisation still starts, in its place, and runs to its end.
TEST_F(ConsoleOperationsTest, TheWizardsInitialisationAnsweredLateStillStarts) {
  std::string json = sim_setup_text("empty.json");
  json.insert(json.find('{') + 1, R"("time": "driven", "timing": {"init": 40, "bgi": 400, "bgi_delay": 10},)");
  use_setup_text(json);
  script("click BTN_OK\nclick BTN_OK\n");  // full access, then the offer of the wizard (no configuration yet)
  constexpr uint64_t ANSWER_AFTER_MS = 20'000;
  constexpr const char* BGI_STARTED = "Background Initialization Started on Logical Drive 1";
  std::string started, refused, finished;
  bool asked = false, bgi_before_answer = false, ended = false;
  on_main_loop = [&](CONSOLE& c) {
    const LanguageLibrary& language = c.helpers()->language();
    const std::string question = language.text(80);  // message 79
    started = language.format(326, 1);
    refused = language.format(325, 1);
    finished = language.format(331, 1);
    while_box_shown = [&](const std::string& text) {
      if (text != question) return;
      asked = true;
      run_for(c, ANSWER_AFTER_MS);
      bgi_before_answer = log_text().find(BGI_STARTED) != std::string::npos;
    };
    run_for(c, 0);
    CONFIG_WIZARD* wizard = nullptr;
    for (auto* w = c.window_manager()->front(); w && !wizard; w = static_cast<UIW_WINDOW*>(w->Next()))
      wizard = dynamic_cast<CONFIG_WIZARD*>(w);
    ASSERT_NE(wizard, nullptr) << "the wizard was not offered";
    const auto press = [&](const char* name) {
      auto* button = static_cast<UIW_BUTTON*>(wizard->Find(name));
      ASSERT_NE(button, nullptr) << name;
      button->press();
      run_for(c, 0);
    };
    // One RAID 5 array of three disks and its logical drive, then Finish (its question answered OK, and then the
    // initialisation's question, late).
    press("BTN_NEXT");
    for (int t : {0, 1, 2}) ASSERT_TRUE(wizard->channel_tree(0)->select(t));
    for (const char* name : {"BTN_ADDTOARRAY", "BTN_ENDARRAY", "BTN_NEXT", "BTN_ADDLOGDRV", "BTN_NEXT", "BTN_NEXT"})
      press(name);
    ASSERT_TRUE(asked) << "the initialisation was not offered";
    ended = run_until(c, [&] {
      const std::string log = log_text();
      return log.find(refused) != std::string::npos ||
             (log.find(finished) != std::string::npos && !find_progress_window(*c.main(), OPERATION_INIT, 0));
    });
  };
  const int code = run("");
  if (HasFatalFailure()) return;
  const std::string log = log_text();
  EXPECT_TRUE(bgi_before_answer) << log;
  EXPECT_NE(log.find(started), std::string::npos) << log;
  EXPECT_EQ(log.find(refused), std::string::npos) << log;
  EXPECT_TRUE(ended) << log;
  EXPECT_NE(log.find(finished), std::string::npos) << log;
  EXPECT_EQ(log.find("Background Initialization Failed"), std::string::npos) << log;
  EXPECT_NE(code & static_cast<int>(EXIT_INIT_STARTED), 0);
}

const Operation kOperations[] = {
    {"Rebuild", false, "fail-drive 0 1:1", Start::drive_menu, DRIVE_1_1, EV_DRIVE_REBUILD, "", OPERATION_REBUILD,
     DRIVE_1_1, 321, 322, -1, "Online", true, false, false, false, false},
    {"RebuildAborted", false, "fail-drive 0 1:1", Start::drive_menu, DRIVE_1_1, EV_DRIVE_REBUILD, "", OPERATION_REBUILD,
     DRIVE_1_1, 321, 324, 33, "Failed", true, true, false, false, false},
    {"HotSpareRebuild", true, "fail-drive 0 1:1", Start::adapter, 0, 0, "", OPERATION_REBUILD, DRIVE_1_3, 321, 322, -1,
     "Online", true, false, false, false, false},
    {"Initialisation", true, "", Start::ld_menu, LD_3, EV_LD_INITIALISE, "", OPERATION_INIT, LD_3, 326, 331, -1,
     "Logical Drive 3", true, false, false, false, false},
    {"CheckClean", true, "check-result 0 2 clean", Start::ld_menu, LD_3, EV_LD_CHECK, "", OPERATION_CHECK, LD_3, 0, 358,
     -1, "Logical Drive 3", true, false, false, false, false},
    {"CheckCorrected", true, "check-result 0 2 corrected", Start::ld_menu, LD_3, EV_LD_CHECK, "", OPERATION_CHECK, LD_3,
     0, 359, 73, "Logical Drive 3", true, false, false, false, false},
    {"CheckUncorrected", true, "check-result 0 2 uncorrected", Start::ld_menu, LD_3, EV_LD_CHECK, "", OPERATION_CHECK,
     LD_3, 0, 360, 36, "Logical Drive 3", true, false, false, false, false},
    {"Diagnostic", true, "", Start::command, DRIVE_1_2, EV_DRIVE_DIAGNOSTIC, "wait 30000\nclick BTN_OK\n",
     OPERATION_DIAGNOSTIC, DRIVE_1_2, 0, 0, -1, "(2)Disk", true, false, true, false, false},
    // Every command to a drive comes back with a check condition: the diagnostic's transfers fail.
    {"DiagnosticFailed", true, "fail-opcode 0 0x03 2", Start::command, DRIVE_1_2, EV_DRIVE_DIAGNOSTIC,
     "wait 30000\nclick BTN_OK\n", OPERATION_DIAGNOSTIC, DRIVE_1_2, 0, 398, -1, "(2)Disk", false, false, true, true,
     false},
    {"Format", true, "", Start::drive_menu, DRIVE_1_2, EV_DRIVE_FORMAT, "", NO_WINDOW, DRIVE_1_2, 0, 0, -1, "(2)Disk",
     false, false, true, false, true},
    {"TapeRewind", true, "", Start::command, TAPE_1_5, EV_TAPE_REWIND, "", NO_WINDOW, TAPE_1_5, 0, 0, -1, "(5)Tape",
     false, false, true, false, true},
    {"TapeErase", true, "", Start::command, TAPE_1_5, EV_TAPE_ERASE, "", NO_WINDOW, TAPE_1_5, 0, 0, -1, "(5)Tape",
     false, false, true, false, true},
    {"BackgroundInit", true, "start-bgi 0 2", Start::adapter, 0, 0, "", OPERATION_INIT, LD_3, 0, 0, -1,
     "Logical Drive 3", true, false, false, false, false},
    // A mirror changed to RAID 0 (the one level the dialog offers it), on an adapter that allows the change.
    {"Reconstruction", true, "", Start::ld_menu, LD_3, EV_LD_RAID_CHANGE, "click BTN_OK\n", OPERATION_RECONSTRUCTION,
     LD_3, 370, 379, -1, "RAID 0", true, false, false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Operations, ConsoleOperationsTest, ::testing::ValuesIn(kOperations),
                         [](const ::testing::TestParamInfo<Operation>& row) { return row.param.name; });

}  // namespace
}  // namespace kest::console
