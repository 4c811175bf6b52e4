// Long operations end to end on the simulated adapter under driven time: started as the dispatcher starts them,
// followed in their progress windows, aborted, ended with their log lines, alerts, icons and node texts.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/windows/operation_callbacks.h"
#include "raidgui/windows/operation_windows.h"
#include "tests/support/golden_pictures.h"

namespace kest::console::testing {
namespace {

// The default setup with fixed operation times at full rebuild rate; `spare` keeps its hot spare.
std::string setup(bool spare) {
  // The edits work on the file's text, not on parsed JSON, so they depend on the exact spelling in
  // default.json: the second pattern, `"rebuild_rate": 30` with its quotes, is 18 characters long,
  // and `hot-spare` is 9. Only the first match of each is changed. Should either pattern be
  // missing, find gives npos and replace throws std::out_of_range, which ends the test at its
  // setup.
  std::string json = sim_setup("default.json");
  json.insert(json.find('{') + 1,
              R"("timing": {"rebuild": 40, "check": 40, "bgi": 40, "reconstruct": 40, "init": 40, "format": 20},)");
  json.replace(json.find("\"rebuild_rate\": 30"), 18, "\"rebuild_rate\": 100");
  // With the spare turned into a ready disk, a failed drive stays failed until a test starts the
  // rebuild itself. With the spare kept, a rebuild begins without being asked.
  if (!spare) json.replace(json.find("hot-spare"), 9, "ready");
  return json;
}

constexpr std::chrono::seconds JOB_WAIT_LIMIT{120};

// Fixture for operations identified by a kind and a row. For a physical drive the row is channel *
// 16 + target, so 1:1 is 17, 1:2 is 18, 1:3 is 19 and 0:1 is 1; for a logical drive it is the
// zero-based number. The log texts count channels and logical drives from one but leave targets
// alone: drive 1:3 is written with 2 and 3, logical drive 2 with 3.
class LongOperations : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A failed ASSERT inside the base SetUp returns only from that function, so the flag has to be
    // asked here before its services are used.
    if (HasFatalFailure()) return;
    fill_operation_callbacks(services());
    // The dispatcher's case that opens a found rebuild's window.
    parts.on_event = [](MAIN_WINDOW_SERVICES& s, const UI_EVENT& e) -> std::optional<EVENT_TYPE> {
      // An empty result leaves the event to the rest of the dispatching; returning the type marks
      // it as handled. The event carries channel and target separately, not as a row.
      if (e.type != EVENT_REBUILD_WINDOW) return std::nullopt;
      follow_rebuild(s, e.rawCode, e.value);
      return e.type;
    };
  }
  // Null when no such window is open. Callers look the window up again after ticks instead of
  // keeping the pointer, because a tick may end the operation and take its window away.
  PROGRESS_WINDOW* window(int kind, int row) { return find_progress_window(services(), kind, row); }
  // Matches a whole line exactly, anywhere in the log so far. A line from an earlier step of the
  // same test therefore counts too; tests that need only the new lines compare sizes, as the
  // refused starts do.
  bool logged(const std::string& message) {
    const auto m = log_messages();
    return std::find(m.begin(), m.end(), message) != m.end();
  }
  // `place` is "channel:target" on adapter 0. This changes the simulated drive only; the console's
  // entry shows it after a rescan, which is why the tests call rescan_adapter next.
  void fail(const std::string& place) {
    ASSERT_NE(driver::control("fail-drive 0 " + place).find("ok"), std::string::npos);
  }
  // Follows a window to its end, noting the bar's values on the way.
  std::vector<int> follow(int kind, int row, int limit = 200) {
    // The window is looked up on both sides of the tick: before it to decide whether to go on,
    // after it because that tick may have closed it. The last tick then adds no value. A window
    // that was never open gives an empty list, and one that never closes stops the loop after
    // `limit` ticks, so a test wanting proof of the end also checks the window or the log.
    std::vector<int> values;
    for (int i = 0; i < limit && window(kind, row); ++i) {
      tick();
      if (PROGRESS_WINDOW* w = window(kind, row)) values.push_back(w->bar_value);
    }
    return values;
  }
  // The adapter starts a background initialisation of logical drive `ld`, and the console's monitor finds it.
  void follow_adapters_bgi(int ld) {
    // A failing ASSERT leaves only this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_NE(driver::control("start-bgi 0 " + std::to_string(ld)).find("ok"), std::string::npos);
    tick();
    // A background initialisation is marked in check_running, the same flag a consistency check
    // uses, and not in init_running. The tests of its end therefore look at check_running.
    model().ld_icon(ld)->check_running = 1;
    // The monitor is attached to the shell, so the shell's working configuration is set from the
    // model before attach and before the start for this logical drive.
    shell.working = model().working;
    rl().bginit.attach(shell);
    ASSERT_EQ(rl().bginit.start_bginit_progress(ld), 1);
  }
  static bool rising_through(const std::vector<int>& v) {
    // Equal neighbours are allowed, a step back is not, and at least one value must lie strictly
    // between 10 and 90. {0, 30, 30, 70} passes; {0, 100} fails because no progress was seen on
    // the way, {40, 35} fails because it falls, and an empty list fails as well.
    return std::is_sorted(v.begin(), v.end()) &&
           std::any_of(v.begin(), v.end(), [](int x) { return x > 10 && x < 90; });
  }
  // Ticks until `done`. Drive jobs run on worker threads at their own pace (a diagnostic's transfers take real
  // time, much more under the sanitizers), so the wait is bounded by wall-clock time, not by a number of ticks.
  bool wait_job(const std::function<bool()>& done) {
    // The steady clock is used so that a change of the system time can neither shorten nor stretch
    // the wait.
    const auto until = std::chrono::steady_clock::now() + JOB_WAIT_LIMIT;
    // The condition is tested before the first tick, so a job that has already ended costs no
    // tick. The short sleep gives the worker threads time to run between ticks; the tick then lets
    // the console take up their results.
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      tick();
    }
    pump();  // a job that failed at once posted its alert without a tick
    return true;
  }
};

// The whole life of a rebuild started from the console: the running flag is set at once, the
// window, log line, state and picture follow with the first tick, and all of them are undone or
// completed at the end.
TEST_F(LongOperations, ARebuildRunsToItsEndInItsWindow) {
  load_setup_text(setup(false));
  fail("1:1");
  services().rescan_adapter(RESCAN_KEEP_SIZES);
  // The precondition for the start: the rescan has brought the failure into the console's tables.
  ASSERT_EQ(entry(1, 1).state, DEV_FAILED);
  ASSERT_EQ(services().operation_starts.rebuild(services(), 1, 1), 1);  // as the drive commands start it
  EXPECT_EQ(icon(1, 1)->rebuild_running, 1);
  tick();  // the start
  PROGRESS_WINDOW* w = window(OPERATION_REBUILD, 17);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(services().items.at("REBUILD_WIN"));
  EXPECT_TRUE(logged(textf(321, 2, 1)));
  EXPECT_EQ(entry(1, 1).state, DEV_REBUILD);
  EXPECT_EQ(parts.drive_pictures.at({1, 1}), DEV_REBUILD);
  // Far enough to have moved, not far enough to be done; the bounds below are wide so that the
  // exact rate of the polls does not matter.
  tick(5);
  ASSERT_NE(window(OPERATION_REBUILD, 17), nullptr);
  const int mid = window(OPERATION_REBUILD, 17)->bar_value;
  EXPECT_GT(mid, 5);
  EXPECT_LT(mid, 60);
  // The node reads "(target)Aarray-position-value% -" and the rebuild state's name (without its leading blank).
  const std::string rebuilding = tables().device_state_names[DEV_REBUILD].substr(1);
  // The node's percentage must be the very number the bar holds, so both are read without a tick
  // between them. With the bar at 15 the text ends in "-15% -" and the state's name.
  EXPECT_TRUE(parts.drive_nodes.at({1, 1}).ends_with("-" + std::to_string(mid) + "% -" + rebuilding))
      << parts.drive_nodes.at({1, 1});
  EXPECT_TRUE(rising_through(follow(OPERATION_REBUILD, 17)));
  EXPECT_EQ(window(OPERATION_REBUILD, 17), nullptr);
  // The container's slot goes back to null when its last window closes, and the menu item that
  // leads to it is switched off again.
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], nullptr);
  EXPECT_FALSE(services().items.at("REBUILD_WIN"));
  EXPECT_TRUE(logged(textf(322, 2, 1)));
  EXPECT_EQ(posted_of(ALERT_REBUILD_FAILED).size(), 0u);
  EXPECT_EQ(icon(1, 1)->rebuild_running, 0);
  EXPECT_EQ(entry(1, 1).state, DEV_ONLINE);
  EXPECT_EQ(services().rescans.back(), RESCAN_KEEP_SIZES);  // started here: no full rescan
}

// An abort asked through the window's own event. The drive leaves the rebuild state, the abort
// gets its own log line, and exactly one alert tells of it.
TEST_F(LongOperations, ARebuildAbortedInItsWindow) {
  load_setup_text(setup(false));
  fail("1:1");
  services().rescan_adapter(RESCAN_KEEP_SIZES);
  ASSERT_EQ(start_rebuild(services(), 1, 1), 1);
  tick(4);
  ASSERT_NE(window(OPERATION_REBUILD, 17), nullptr);
  // The reply to the abort's question is laid ready before the event is sent, because the question
  // is asked while the event is handled.
  answers = {IDOK};
  window(OPERATION_REBUILD, 17)->HandleEvent(UI_EVENT(EVENT_ABORT));
  tick(2);
  EXPECT_EQ(window(OPERATION_REBUILD, 17), nullptr);
  EXPECT_TRUE(logged(textf(324, 2, 1)));
  const auto aborted = posted_of(ALERT_REBUILD_ABORTED);
  ASSERT_EQ(aborted.size(), 1u);
  // The abort alert carries channel and target in two fields, while the alert of a failed rebuild
  // start carries the row, 17 for this drive, in rawCode alone.
  EXPECT_EQ(aborted[0].rawCode, 1);
  EXPECT_EQ(aborted[0].value, 1);
  EXPECT_EQ(icon(1, 1)->rebuild_running, 0);
  EXPECT_NE(entry(1, 1).state, DEV_REBUILD);
}

// Nobody starts this rebuild: the rescan finds it running on the spare and posts an event, and the
// handler set in SetUp opens the window. The operation therefore belongs to row 19, the spare, and
// not to row 17, the drive that failed.
TEST_F(LongOperations, AFailedDriveIsRebuiltOnTheHotSpare) {
  load_setup_text(setup(true));
  fail("1:1");
  tick();
  services().rescan_adapter(RESCAN_KEEP_SIZES);  // as the drive notification makes it
  // The window opens only when the posted event is dispatched; without this pump the check below
  // would come too early.
  pump();
  ASSERT_NE(window(OPERATION_REBUILD, 19), nullptr);  // the spare at 1:3
  // The follow-up flag stands while a found rebuild is followed and has to be back at zero once it
  // has ended, together with the request for a rescan afterwards.
  EXPECT_EQ(services().rebuild_follow_up, 1);
  EXPECT_TRUE(logged(textf(321, 2, 3)));
  EXPECT_TRUE(rising_through(follow(OPERATION_REBUILD, 19)));
  EXPECT_TRUE(logged(textf(322, 2, 3)));
  ASSERT_GE(services().rescans.size(), 3u);
  EXPECT_EQ(services().rescans.back(), RESCAN_FULL);  // found, not started: a full rescan at the end
  EXPECT_EQ(entry(1, 3).state, DEV_ONLINE);
  EXPECT_EQ(services().rebuild_follow_up, 0);
  EXPECT_EQ(state().rescan_after_rebuild, 0);
}

// Containers are kept one for each kind of operation, so rebuilds on different channels sit side
// by side in one, told apart by their rows: 0:1 is row 1 and 1:1 is row 17.
TEST_F(LongOperations, TwoRebuildsShareOneContainer) {
  load_setup_text(setup(false));
  fail("0:1");
  fail("1:1");
  services().rescan_adapter(RESCAN_KEEP_SIZES);
  ASSERT_EQ(start_rebuild(services(), 0, 1), 1);
  ASSERT_EQ(start_rebuild(services(), 1, 1), 1);
  tick();
  ASSERT_NE(window(OPERATION_REBUILD, 1), nullptr);
  ASSERT_NE(window(OPERATION_REBUILD, 17), nullptr);
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD]->Count(), 2);
  // This waits for the container and not for one window, since it must outlast whichever rebuild
  // ends first. The count of 200 keeps a stuck rebuild from hanging the test.
  for (int i = 0; i < 200 && services().operation_containers[OPERATION_REBUILD]; ++i) tick();
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], nullptr);
  EXPECT_TRUE(logged(textf(322, 1, 1)));
  EXPECT_TRUE(logged(textf(322, 2, 1)));
}

// Closing the window does not stop the operation. The rebuild goes on being polled without one,
// clears its running flag, writes its end to the log, and does not open a container again on the
// way.
TEST_F(LongOperations, AWindowClosedMidwayLeavesTheEndSafe) {
  load_setup_text(setup(false));
  fail("1:1");
  services().rescan_adapter(RESCAN_KEEP_SIZES);
  ASSERT_EQ(start_rebuild(services(), 1, 1), 1);
  tick(3);
  close_all_operation_windows(services());  // as a server switch does
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], nullptr);
  // With no window left to follow, the drive's running flag is the only sign of the end.
  for (int i = 0; i < 100 && icon(1, 1)->rebuild_running; ++i) tick();
  EXPECT_EQ(icon(1, 1)->rebuild_running, 0);
  EXPECT_TRUE(logged(textf(322, 2, 1)));
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], nullptr);
}

// Two initialisations in one test: logical drive 2 runs to its end, then logical drive 1 is
// aborted. Using different drives keeps their log lines apart, written with 3 and with 2.
TEST_F(LongOperations, AnInitialisationRunsAndIsAborted) {
  load_setup_text(setup(true));
  // Started as the logical-drive commands start it, through the shell's table.
  ASSERT_TRUE(services().operation_starts.init);
  ASSERT_EQ(services().operation_starts.init(services(), 2), 1);
  ASSERT_NE(window(OPERATION_INIT, 2), nullptr);
  EXPECT_TRUE(logged(textf(326, 3)));
  EXPECT_EQ(std::string(services().operation_containers[OPERATION_INIT]->title()), text(329));
  tick(5);
  EXPECT_NE(parts.ld_nodes.at(2).find("%"), std::string::npos);
  EXPECT_TRUE(rising_through(follow(OPERATION_INIT, 2)));
  EXPECT_TRUE(logged(textf(331, 3)));
  EXPECT_EQ(model().ld_icon(2)->init_running, 0);
  // rfind with position 0 is a starts-with test. Only the first 18 characters of the formatted
  // text are compared, so the node's later part is left open.
  EXPECT_EQ(parts.ld_nodes.at(2).rfind(textf(330, 3, 1, 0).substr(0, 18), 0), 0u);
  EXPECT_FALSE(services().items.at("INITIALIZE_WIN"));

  ASSERT_EQ(start_init(services(), 1), 1);
  tick(3);
  // Aborting through this function needs no prepared answer, unlike the abort event sent to a
  // rebuild's window.
  abort_ld_operation(services(), 1);
  tick(3);
  EXPECT_EQ(window(OPERATION_INIT, 1), nullptr);
  EXPECT_TRUE(logged(textf(335, 2)));
  EXPECT_EQ(model().ld_icon(1)->init_running, 0);
}

// One check for each result the simulated adapter can be told to give. A clean end writes only its
// log line, while the corrected and uncorrected ends each post one alert of their own; an alert of
// 0 in the table stands for none.
TEST_F(LongOperations, ConsistencyChecksEndCleanCorrectedOrUncorrected) {
  load_setup_text(setup(true));
  struct Case {
    const char* result;
    unsigned log;
    EVENT_TYPE alert;
  } cases[] = {{"clean", 358, 0}, {"corrected", 359, ALERT_INCONSISTENT}, {"uncorrected", 360, ALERT_CHECK_FAILED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    ASSERT_NE(driver::control(std::string("check-result 0 2 ") + c.result).find("ok"), std::string::npos);
    // The alerts of earlier rounds stay in the list, so the count below starts at this position.
    // Otherwise the third round would be judged with those of the second.
    const size_t alerts = services().posted.size();
    ASSERT_EQ(start_check(services(), 2), 1);
    EXPECT_FALSE(services().items.at("WIZARD_ITEM"));  // configuration commands wait for the check
    // No tick comes between the start and follow, so the check's window must already be open when
    // start_check returns; otherwise the list would be empty and the test would fail.
    EXPECT_TRUE(rising_through(follow(OPERATION_CHECK, 2)));
    EXPECT_TRUE(services().items.at("WIZARD_ITEM"));
    EXPECT_TRUE(logged(textf(c.log, 3))) << log_text();
    const auto types = posted_types();
    EXPECT_EQ(std::count(types.begin() + long(alerts), types.end(), c.alert), c.alert ? 1 : 0);
    EXPECT_EQ(model().ld_icon(2)->check_running, 0);
    tick(20);  // past the ended operation's hold
  }
}

// The background initialisation shares the container kind of an ordinary one but gives it another
// title, its own menu item and a different node text. Its log lines are plain strings and not
// numbered texts.
TEST_F(LongOperations, ABackgroundInitialisationIsFollowedInTheInitialisationContainer) {
  load_setup_text(setup(true));
  ASSERT_NO_FATAL_FAILURE(follow_adapters_bgi(2));
  tick();
  ASSERT_NE(window(OPERATION_INIT, 2), nullptr);
  EXPECT_EQ(std::string(services().operation_containers[OPERATION_INIT]->title()), BGI_CONTAINER_TITLE);
  EXPECT_TRUE(services().items.at("BI_PROGRESS"));
  EXPECT_TRUE(logged("Background Initialization Started on Logical Drive 3"));
  EXPECT_NE(parts.ld_nodes.at(2).find("BK INIT"), std::string::npos);
  follow(OPERATION_INIT, 2);
  EXPECT_EQ(window(OPERATION_INIT, 2), nullptr);
  EXPECT_TRUE(logged("Background Initialization Finished on Logical Drive 3")) << log_text();
  EXPECT_FALSE(services().items.at("BI_PROGRESS"));
  EXPECT_EQ(model().ld_icon(2)->check_running, 0);
}

TEST_F(LongOperations, AReconstructionAddsADriveAndShowsItsDetails) {
  load_setup_text(setup(true));
  // The last byte names the added drive by its row: 18 is 1 * 16 + 2, drive 1:2. The
  // reconstruction list is then asked for the same drive, and the details window shows it as
  // channel 2, target 2.
  const std::vector<uint8_t> bytes = {static_cast<uint8_t>(model().working.lds[2].stripe_index()), 1, 18};
  ASSERT_EQ(start_reconstruction(services(), 2, bytes, 3, 5), 1);
  // The drive is reserved as soon as the start returns, before the adapter has answered, and freed
  // at the end of the reconstruction.
  EXPECT_EQ(services().reconstruct_list().drive_in_reconstruction(1, 2), 1);
  tick();
  PROGRESS_WINDOW* w = window(OPERATION_RECONSTRUCTION, 2);
  ASSERT_NE(w, nullptr) << log_text();
  EXPECT_TRUE(logged(textf(370, 3)));
  w->HandleEvent(UI_EVENT(EVENT_ABORT));  // the details, never an abort
  ASSERT_NE(w->details, nullptr);
  auto* desired = dynamic_cast<UIW_WINDOW*>(w->details->Find("DESIRED_LIST"));
  // The new drive is expected as the last row of the desired list, after the members the logical
  // drive already has.
  ASSERT_NE(desired, nullptr);
  EXPECT_EQ(std::string(static_cast<UI_WINDOW_OBJECT*>(desired->Last())->text_of()), textf(211, 2, 2));
  EXPECT_EQ(w->abort_requested, 0);
  EXPECT_TRUE(rising_through(follow(OPERATION_RECONSTRUCTION, 2)));
  EXPECT_TRUE(logged(textf(379, 3)));
  EXPECT_EQ(services().rescans.back(), RESCAN_FULL);
  EXPECT_EQ(services().reconstruct_list().drive_in_reconstruction(1, 2), 0);
  // The level passed to the start, 5, has reached the configuration, which the full rescan at the
  // end reads again.
  EXPECT_EQ(model().working.lds[2].raid_level, 5);
}

// A format and a tape rewind show a state name in the drive's node while they run and must put
// back what stood there before. Neither is followed through a progress window here.
TEST_F(LongOperations, DriveJobsEndWithTheirDrivesRestored) {
  load_setup_text(setup(true));
  // Format of the ready disk.
  const std::string caption = icon(1, 2)->caption;
  ASSERT_EQ(start_format(services(), 1, 2), 1);
  EXPECT_EQ(entry(1, 2).state, DEV_FORMAT);
  EXPECT_EQ(parts.drive_nodes.at({1, 2}), tables().device_state_name(DEV_FORMAT));
  ASSERT_TRUE(wait_job([&] { return icon(1, 2)->format_running == 0; }));
  EXPECT_EQ(entry(1, 2).state, DEV_READY);
  EXPECT_EQ(parts.drive_nodes.at({1, 2}), caption);
  EXPECT_EQ(posted_of(ALERT_FORMAT_FAILED).size(), 0u);
  // Tape rewind.
  ASSERT_EQ(start_tape_job(services(), 1, 5, RQ_TAPE_REWIND), 1);
  EXPECT_EQ(entry(1, 5).state, DEV_REWIND);
  ASSERT_TRUE(wait_job([&] { return icon(1, 5)->tape_running == 0; }));
  EXPECT_EQ(parts.drive_nodes.at({1, 5}), icon(1, 5)->caption);
  EXPECT_EQ(posted_of(ALERT_TAPE_REWIND_FAILED).size(), 0u);
}

// The same drive is tested twice, so the second start also shows that the first run left nothing
// behind that would block it.
TEST_F(LongOperations, ADiagnosticRunsToItsEndOrIsAborted) {
  load_setup_text(setup(true));
  ASSERT_EQ(start_diagnostic(services(), 1, 2, 0, 1), 1);
  EXPECT_EQ(entry(1, 2).state, DEV_DIAGNOSTIC);
  ASSERT_NE(window(OPERATION_DIAGNOSTIC, 18), nullptr);
  EXPECT_EQ(std::string(services().operation_containers[OPERATION_DIAGNOSTIC]->title()), text(366));
  ASSERT_TRUE(wait_job([&] { return icon(1, 2)->diagnostic_running == 0; })) << log_text();
  EXPECT_EQ(window(OPERATION_DIAGNOSTIC, 18), nullptr);
  EXPECT_EQ(entry(1, 2).state, DEV_READY);
  EXPECT_EQ(posted_of(ALERT_DIAG_FAILED).size(), 0u) << log_text();

  ASSERT_EQ(start_diagnostic(services(), 1, 2, 0, 1), 1);
  tick();
  ASSERT_NE(window(OPERATION_DIAGNOSTIC, 18), nullptr);
  // As with a rebuild, the answer is prepared before the abort event. The job then ends in its own
  // time, hence wait_job and not a fixed number of ticks.
  answers = {IDOK};
  window(OPERATION_DIAGNOSTIC, 18)->HandleEvent(UI_EVENT(EVENT_ABORT));
  ASSERT_TRUE(wait_job([&] { return icon(1, 2)->diagnostic_running == 0; }));
  const auto aborted = posted_of(ALERT_DIAG_ABORTED);
  ASSERT_EQ(aborted.size(), 1u);
  // Channel 1 and target 2 differ here, so this pins down which field holds which.
  EXPECT_EQ(aborted[0].rawCode, 1);
  EXPECT_EQ(aborted[0].value, 2);
}

// ---- Failures ----

TEST_F(LongOperations, StartsTheAdapterRefusesLeaveNothingBehind) {
  load_setup_text(setup(false));  // no spare: the failed drive waits for the rebuild asked here
  fail("1:1");
  services().rescan_adapter(RESCAN_KEEP_SIZES);
  // `log` is the one line the start may add, empty for none, and `raw` is what the alert carries:
  // the row 17 for a drive, the plain number for a logical drive. `status` 5 together with
  // `restricted` stands for a refusal by a restricted server, which gets its own alert and no log
  // line.
  struct Case {
    const char* what;
    const char* opcode;
    int status, restricted;
    std::function<int()> start;
    std::function<bool()> running;
    std::string log;
    EVENT_TYPE alert;
    int raw;
  } cases[] = {
      {"rebuild prepare", "0x75", 1, 0, [&] { return start_rebuild(services(), 1, 1); },
       [&] { return icon(1, 1)->rebuild_running != 0; }, "", ALERT_REBUILD_PREPARE_FAILED, 17},
      {"rebuild", "0x08", 1, 0, [&] { return start_rebuild(services(), 1, 1); },
       [&] { return icon(1, 1)->rebuild_running != 0; }, textf(320, 2, 1), ALERT_REBUILD_FAILED, 17},
      {"rebuild restricted", "0x08", 5, 1, [&] { return start_rebuild(services(), 1, 1); },
       [&] { return icon(1, 1)->rebuild_running != 0; }, "", ALERT_RESTRICTED_REBUILD, 17},
      {"init", "0x0B", 1, 0, [&] { return start_init(services(), 1); },
       [&] { return model().ld_icon(1)->init_running != 0; }, textf(325, 2), ALERT_INIT_FAILED, 1},
      {"init restricted", "0x0B", 5, 1, [&] { return start_init(services(), 1); },
       [&] { return model().ld_icon(1)->init_running != 0; }, "", ALERT_RESTRICTED_INIT, 1},
      {"check", "0x09", 1, 0, [&] { return start_check(services(), 2); },
       [&] { return model().ld_icon(2)->check_running != 0; }, textf(353, 3), ALERT_CHECK_FAILED, 2},
      {"check restricted", "0x09", 5, 1, [&] { return start_check(services(), 2); },
       [&] { return model().ld_icon(2)->check_running != 0; }, "", ALERT_RESTRICTED_CHECK, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    services().restricted = c.restricted;
    // The arguments are the adapter, the opcode, the status to return and how many times to return
    // it. With 1 the refusal is used up by this round and the next one starts fresh.
    ASSERT_EQ(driver::control(std::string("fail-opcode 0 ") + c.opcode + " " + std::to_string(c.status) + " 1"), "ok");
    // Both sizes are taken before the start, so that what this round adds can be told from the
    // rounds before it.
    const size_t lines = log_messages().size(), alerts = services().posted.size();
    // The start still returns 1: the request was queued, and the refusal only arrives with the
    // ticks that follow.
    ASSERT_EQ(c.start(), 1);
    tick(2);
    EXPECT_FALSE(c.running());
    for (const UIW_WINDOW* container : services().operation_containers) EXPECT_EQ(container, nullptr);
    const auto m = log_messages();
    const std::vector<std::string> added(m.begin() + long(lines), m.end());
    // The start's own line only: a failure is never written as a start or an end.
    EXPECT_EQ(added, c.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.log});
    ASSERT_EQ(services().posted.size(), alerts + 1);
    EXPECT_EQ(services().posted.back().type, c.alert);
    EXPECT_EQ(services().posted.back().rawCode, c.raw);
  }
  // A refused rebuild puts the drive back to failed. The three rebuild rounds rely on this, since
  // each begins from the same failed drive.
  EXPECT_EQ(entry(1, 1).state, DEV_FAILED);
  EXPECT_EQ(parts.drive_pictures.at({1, 1}), DEV_FAILED);
}

// Progress polls use opcode 0x18. One failed poll is forgiven, so that a passing disturbance does
// not end a rebuild that is still running; a second one is reported as a failure, never as a
// finished rebuild.
TEST_F(LongOperations, AFailingRebuildPollIsTakenForRunningOnceThenEndsTheRebuild) {
  load_setup_text(setup(false));
  fail("1:1");
  services().rescan_adapter(RESCAN_KEEP_SIZES);
  ASSERT_EQ(start_rebuild(services(), 1, 1), 1);
  tick(3);
  // Set only after the rebuild is running, so that the refusal meets a poll of its progress.
  ASSERT_EQ(driver::control("fail-opcode 0 0x18 1 1"), "ok");
  tick(2);
  ASSERT_NE(window(OPERATION_REBUILD, 17), nullptr);  // the first failure counts as running
  EXPECT_EQ(posted_of(ALERT_REBUILD_FAILED).size(), 0u);
  ASSERT_EQ(driver::control("fail-opcode 0 0x18 1 1"), "ok");  // the next one, later, counts
  tick(2);
  EXPECT_EQ(window(OPERATION_REBUILD, 17), nullptr);
  EXPECT_TRUE(logged(textf(320, 2, 1)));
  EXPECT_FALSE(logged(textf(322, 2, 1)));
  ASSERT_EQ(posted_of(ALERT_REBUILD_FAILED).size(), 1u);
  EXPECT_EQ(services().rescans.back(), RESCAN_KEEP_SIZES);  // the views show what the adapter does now
}

// A refused abort is told in the log and by an alert, but the rebuild is still running on the
// adapter. The window must stay and follow it to its ordinary end, with no alert of an abort.
TEST_F(LongOperations, ARefusedRebuildAbortGoesOnFollowingTheRebuild) {
  load_setup_text(setup(false));
  fail("1:1");
  services().rescan_adapter(RESCAN_KEEP_SIZES);
  ASSERT_EQ(start_rebuild(services(), 1, 1), 1);
  tick(3);
  ASSERT_EQ(driver::control("fail-opcode 0 0x28 1 1"), "ok");
  answers = {IDOK};
  window(OPERATION_REBUILD, 17)->HandleEvent(UI_EVENT(EVENT_ABORT));
  tick(2);
  EXPECT_TRUE(logged(textf(323, 2, 1)));
  const auto refused = posted_of(ALERT_REBUILD_ABORT_FAILED);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].rawCode, 1);
  EXPECT_EQ(refused[0].value, 1);
  ASSERT_NE(window(OPERATION_REBUILD, 17), nullptr);
  EXPECT_TRUE(rising_through(follow(OPERATION_REBUILD, 17)));
  EXPECT_TRUE(logged(textf(322, 2, 1)));
  EXPECT_EQ(posted_of(ALERT_REBUILD_ABORTED).size(), 0u);
}

// First an abort that succeeds, then one the adapter refuses, both on logical drive 2 and without
// going through the window.
TEST_F(LongOperations, ChecksAbortedAndAnAbortTheAdapterRefuses) {
  load_setup_text(setup(true));
  ASSERT_EQ(start_check(services(), 2), 1);
  tick(3);
  ASSERT_EQ(abort_ld_operation(services(), 2), 1);
  tick(2);
  EXPECT_EQ(window(OPERATION_CHECK, 2), nullptr);
  EXPECT_TRUE(logged(textf(362, 3)));
  EXPECT_EQ(model().ld_icon(2)->check_running, 0);
  EXPECT_TRUE(services().items.at("WIZARD_ITEM"));
  tick(20);  // past the aborted check's hold

  // This may be set before the check starts, because it concerns the abort's opcode 0x29 only; the
  // start uses 0x09 and goes through.
  ASSERT_EQ(driver::control("fail-opcode 0 0x29 1 1"), "ok");
  ASSERT_EQ(start_check(services(), 2), 1);
  tick(3);
  abort_ld_operation(services(), 2);
  tick(2);
  EXPECT_TRUE(logged(textf(363, 3)));
  ASSERT_NE(window(OPERATION_CHECK, 2), nullptr);
  // The mark of a wanted abort is taken back after the refusal, and the check then ends with the
  // line of a clean result.
  EXPECT_EQ(model().ld_icon(2)->abort_asked, 0);
  EXPECT_TRUE(rising_through(follow(OPERATION_CHECK, 2)));
  EXPECT_TRUE(logged(textf(358, 3)));
}

// The general abort for logical drives also reaches an initialisation the adapter began by itself.
// Besides the flag and the window, the monitor's active mark must fall and the configuration
// commands must be usable again.
TEST_F(LongOperations, ABackgroundInitialisationAborted) {
  load_setup_text(setup(true));
  ASSERT_NO_FATAL_FAILURE(follow_adapters_bgi(2));
  tick(3);
  ASSERT_NE(window(OPERATION_INIT, 2), nullptr);
  abort_ld_operation(services(), 2);
  tick(2);
  EXPECT_EQ(window(OPERATION_INIT, 2), nullptr);
  EXPECT_TRUE(logged("Aborted Background Initialization successfully on Logical Drive 3")) << log_text();
  EXPECT_EQ(model().ld_icon(2)->check_running, 0);
  EXPECT_FALSE(services().items.at("BI_PROGRESS"));
  EXPECT_TRUE(services().items.at("WIZARD_ITEM"));
  EXPECT_EQ(state().bginit_active, 0);
}

// The wizard's new logical drives are initialised when the user answers its question, however long the adapter has
// meanwhile run a background initialisation of its own: the initialisation takes its place and is followed to its end
// in the window, and the background one ends without a failure.
TEST_F(LongOperations, AnInitialisationAskedDuringABackgroundInitialisationTakesItsPlace) {
  load_setup_text(setup(true));
  ASSERT_NO_FATAL_FAILURE(follow_adapters_bgi(2));
  tick(3);
  ASSERT_NE(window(OPERATION_INIT, 2), nullptr);
  ASSERT_TRUE(logged("Background Initialization Started on Logical Drive 3"));
  ASSERT_EQ(services().operation_starts.init(services(), 2), 1);  // as the wizard's answer starts it
  tick();
  EXPECT_TRUE(logged(textf(326, 3))) << log_text();
  // The two log checks belong together: the start is written as a success and not as a failure,
  // although the adapter was busy with the same drive when it was asked.
  EXPECT_FALSE(logged(textf(325, 3)));
  EXPECT_EQ(model().ld_icon(2)->check_running, 0);
  // Both operations use the same kind and row, so finding a window does not show which of them it
  // follows. The node text, with a percentage and without "BK INIT", tells them apart.
  ASSERT_NE(window(OPERATION_INIT, 2), nullptr);
  tick(3);
  EXPECT_NE(parts.ld_nodes.at(2).find("%"), std::string::npos);
  EXPECT_EQ(parts.ld_nodes.at(2).find("BK INIT"), std::string::npos) << parts.ld_nodes.at(2);
  EXPECT_TRUE(rising_through(follow(OPERATION_INIT, 2)));
  EXPECT_TRUE(logged(textf(331, 3))) << log_text();
  // The background run is logged as aborted, not as failed, and raises no alert, because it was
  // ended on purpose to make room.
  EXPECT_TRUE(logged("Aborted Background Initialization successfully on Logical Drive 3"));
  EXPECT_FALSE(logged("Background Initialization Failed on Logical Drive 3"));
  EXPECT_EQ(posted_of(ALERT_CHECK_FAILED).size(), 0u);
  EXPECT_EQ(posted_of(ALERT_INIT_FAILED).size(), 0u);
  EXPECT_EQ(model().ld_icon(2)->init_running, 0);
  EXPECT_EQ(services().operation_containers[OPERATION_INIT], nullptr);
  EXPECT_FALSE(services().items.at("BI_PROGRESS"));
  EXPECT_TRUE(services().items.at("WIZARD_ITEM"));
}

TEST_F(LongOperations, ACheckRefusedDuringABackgroundInitialisationIsWordedAsOne) {
  load_setup_text(setup(true));
  // The background run is started on the adapter alone, without follow_adapters_bgi, so
  // check_running is not set by the fixture. The check is therefore sent, and it is the adapter
  // that turns it down.
  ASSERT_NE(driver::control("start-bgi 0 2").find("ok"), std::string::npos);
  tick();
  ASSERT_EQ(start_check(services(), 2), 1);  // the adapter is busy with the logical drive
  tick();
  // The refusal is worded by its cause: text 827 in place of the general 353. The alert stays the
  // ordinary one for a failed check.
  EXPECT_TRUE(logged(textf(827, 3))) << log_text();
  EXPECT_FALSE(logged(textf(353, 3)));
  EXPECT_EQ(posted_of(ALERT_CHECK_FAILED).size(), 1u);
  EXPECT_EQ(model().ld_icon(2)->check_running, 0);
  EXPECT_EQ(services().operation_containers[OPERATION_CHECK], nullptr);
}

// After a refused start everything must be free again, the drive in the list as well as the
// running flag, because the same reconstruction is then started once more in this test.
TEST_F(LongOperations, AReconstructionRefusedOrFoundAgain) {
  load_setup_text(setup(true));
  const std::vector<uint8_t> bytes = {static_cast<uint8_t>(model().working.lds[2].stripe_index()), 1, 18};
  ASSERT_EQ(driver::control("fail-opcode 0 0x60 1 1"), "ok");
  ASSERT_EQ(start_reconstruction(services(), 2, bytes, 3, 5), 1);
  tick();
  EXPECT_EQ(services().operation_containers[OPERATION_RECONSTRUCTION], nullptr);
  ASSERT_FALSE(shown.empty());
  // This refusal is shown to the user directly, and the log gets the same text.
  EXPECT_EQ(shown.back().text, textf(110, 3));
  EXPECT_TRUE(logged(textf(110, 3)));
  EXPECT_EQ(services().reconstruct_list().drive_in_reconstruction(1, 2), 0);
  EXPECT_EQ(model().ld_icon(2)->reconstruction_running, 0);

  ASSERT_EQ(start_reconstruction(services(), 2, bytes, 3, 5), 1);
  tick();
  ASSERT_NE(window(OPERATION_RECONSTRUCTION, 2), nullptr);
  // The adapter's running reconstruction found again (as a load of the adapter asks): no second window.
  auto* query = new REQUEST_CONTEXT;
  // The context carries the number of the logical drive, 2, and is handed over with the request;
  // the test does not use it afterwards.
  query->own_bytes(2);
  // Zero or more means the request was queued. Its answer reaches the status callback with the
  // next tick and must join the window that is already open.
  ASSERT_GE(services().request_queue().queue_request(
                RQ_RECONSTRUCT, 0, services().layer().callbacks.on_reconstruction_status, query, 4, 0),
            0);
  tick();
  EXPECT_EQ(services().operation_containers[OPERATION_RECONSTRUCTION]->Count(), 1);
  EXPECT_TRUE(rising_through(follow(OPERATION_RECONSTRUCTION, 2)));
  EXPECT_TRUE(logged(textf(379, 3)));
}

// One drive operation and one logical-drive operation run when the model disappears. Both must
// drop their windows without a log line or an alert, since there is nothing left to report on.
TEST_F(LongOperations, AnOperationWhoseAdapterModelWentEndsQuietly) {
  load_setup_text(setup(false));
  fail("1:1");
  services().rescan_adapter(RESCAN_KEEP_SIZES);
  ASSERT_EQ(start_rebuild(services(), 1, 1), 1);
  ASSERT_EQ(start_init(services(), 1), 1);
  tick(3);
  ASSERT_NE(window(OPERATION_REBUILD, 17), nullptr);
  ASSERT_NE(window(OPERATION_INIT, 1), nullptr);
  // Taken while both still run, so their start lines are already counted and any later line would
  // show.
  const size_t lines = log_messages().size(), alerts = services().posted.size();
  services().model_present = false;
  tick(2);
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], nullptr);
  EXPECT_EQ(services().operation_containers[OPERATION_INIT], nullptr);
  EXPECT_EQ(log_messages().size(), lines);
  EXPECT_EQ(services().posted.size(), alerts);
  tick(30);  // nothing is polled any more
  EXPECT_EQ(log_messages().size(), lines);
}

// The direct road to an abort, used when no window can ask. The restriction must not stand in its
// way, and the log line and alert are the same as for an abort from the window.
TEST_F(LongOperations, ARestrictedAdaptersRebuildWithoutAWindowIsAbortedDirectly) {
  load_setup_text(setup(false));
  services().restricted = 1;
  fail("1:1");
  services().rescan_adapter(RESCAN_KEEP_SIZES);
  ASSERT_EQ(start_rebuild(services(), 1, 1), 1);
  tick(2);
  close_all_operation_windows(services());  // no window to ask the abort in
  ASSERT_EQ(abort_rebuild(services(), 1, 1), 1);
  tick(2);
  EXPECT_TRUE(logged(textf(324, 2, 1)));
  const auto aborted = posted_of(ALERT_REBUILD_ABORTED);
  ASSERT_EQ(aborted.size(), 1u);
  EXPECT_EQ(aborted[0].rawCode, 1);
  EXPECT_EQ(aborted[0].value, 1);
  // This reads the simulated drive itself and not the console's tables, so it shows that the abort
  // reached the adapter.
  EXPECT_EQ(driver::drive(0, 1, 1)->state, "failed");
  EXPECT_EQ(icon(1, 1)->rebuild_running, 0);
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], nullptr);
}

// The abort is asked while the start is still unanswered. It has to be remembered until the answer
// comes; then both lines are written, the start and the abort, and the mark is cleared so that a
// later initialisation is not aborted by it.
TEST_F(LongOperations, AnInitialisationAbortedBeforeItsWindowOpensNeverGetsOne) {
  load_setup_text(setup(true));
  ASSERT_EQ(start_init(services(), 1), 1);
  ASSERT_EQ(abort_ld_operation(services(), 1), 1);  // before the start's answer
  tick(2);
  EXPECT_EQ(services().operation_containers[OPERATION_INIT], nullptr);
  EXPECT_TRUE(logged(textf(326, 2)));
  EXPECT_TRUE(logged(textf(335, 2)));
  EXPECT_EQ(model().ld_icon(1)->init_running, 0);
  EXPECT_EQ(model().ld_icon(1)->abort_asked, 0);
}

TEST_F(LongOperations, FailedDriveJobsAreToldAsFailures) {
  load_setup_text(setup(true));
  // Every command to a drive comes back with a check condition.
  ASSERT_EQ(driver::control("fail-opcode 0 0x03 2"), "ok");
  const std::string caption = icon(1, 2)->caption;
  ASSERT_EQ(start_format(services(), 1, 2), 1);
  ASSERT_TRUE(wait_job([&] { return icon(1, 2)->format_running == 0; }));
  EXPECT_EQ(entry(1, 2).state, DEV_READY);
  EXPECT_EQ(parts.drive_nodes.at({1, 2}), caption);
  EXPECT_TRUE(logged(textf(388, 2, 2))) << log_text();
  ASSERT_EQ(posted_of(ALERT_FORMAT_FAILED).size(), 1u);
  // Failed formats carry the row, 18 for 1:2, while the failed tape job below carries channel 1
  // and target 5 in separate fields.
  EXPECT_EQ(posted_of(ALERT_FORMAT_FAILED)[0].rawCode, 18);

  ASSERT_EQ(start_tape_job(services(), 1, 5, RQ_TAPE_ERASE), 1);
  ASSERT_TRUE(wait_job([&] { return icon(1, 5)->tape_running == 0; }));
  EXPECT_EQ(parts.drive_nodes.at({1, 5}), icon(1, 5)->caption);
  const auto tape = posted_of(ALERT_TAPE_ERASE_FAILED);
  ASSERT_EQ(tape.size(), 1u);
  EXPECT_EQ(tape[0].rawCode, 1);
  EXPECT_EQ(tape[0].value, 5);

  ASSERT_EQ(start_diagnostic(services(), 1, 2, 0, 1), 1);
  ASSERT_TRUE(wait_job([&] { return icon(1, 2)->diagnostic_running == 0; })) << log_text();
  EXPECT_EQ(window(OPERATION_DIAGNOSTIC, 18), nullptr);
  EXPECT_EQ(entry(1, 2).state, DEV_READY);
  EXPECT_TRUE(logged(textf(398, 2, 2))) << log_text();
  EXPECT_EQ(posted_of(ALERT_DIAG_FAILED).size(), 1u);
}

// A drive job the queue has no slot for is not started, and the drive's node keeps its text and picture (nothing
// else would put them back before the next rescan).
TEST_F(LongOperations, DriveJobsTheQueueRefusesLeaveTheirNodesAsTheyWere) {
  load_setup_text(setup(true));
  REQUEST_QUEUE& queue = services().request_queue();
  // Marking each slot busy leaves the queue no room, so the starts below are turned down by the
  // console itself and nothing reaches the adapter.
  for (REQUEST_ENTRY& slot : queue.slots) slot.kind = RQ_FORMAT | REQUEST_BUSY;  // running jobs hold every slot
  struct Case {
    const char* what;
    int target;
    std::function<int()> start;
    std::function<int()> running;
  } cases[] = {
      {"format", 2, [&] { return start_format(services(), 1, 2); }, [&] { return icon(1, 2)->format_running; }},
      {"diagnostic", 2, [&] { return start_diagnostic(services(), 1, 2, 0, 1); },
       [&] { return icon(1, 2)->diagnostic_running; }},
      {"local test", 2, [&] { return start_diagnostic(services(), 1, 2, 2, 0); },
       [&] { return icon(1, 2)->diagnostic_running; }},
      {"tape rewind", 5, [&] { return start_tape_job(services(), 1, 5, RQ_TAPE_REWIND); },
       [&] { return icon(1, 5)->tape_running; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Text and state are noted anew in each round, and no tick runs between the start and the
    // checks: the node must be right the moment the start returns 0.
    const std::string text = parts.drive_nodes.at({1, c.target});
    const uint8_t state = entry(1, c.target).state;
    // EXPECT and not ASSERT inside this loop: an early return would skip the clearing of the slots
    // below and leave the queue full of jobs that do not exist.
    EXPECT_EQ(c.start(), 0);
    EXPECT_EQ(c.running(), 0);
    EXPECT_EQ(entry(1, c.target).state, state);
    EXPECT_EQ(parts.drive_nodes.at({1, c.target}), text);
    EXPECT_EQ(parts.drive_pictures.at({1, c.target}), state);
  }
  // The made-up jobs are removed before the fixture is taken down, so that nothing finds them
  // still marked as running.
  for (REQUEST_ENTRY& slot : queue.slots) slot = REQUEST_ENTRY{};
}

// A restricted server refuses the format itself (status 5); the simulated adapter has no such road, so the completion
// function is handed that answer as the request layer would hand it.
TEST_F(LongOperations, ARestrictedAdapterRefusingAFormatShowsItsOwnAlertOnly) {
  load_setup_text(setup(true));
  services().restricted = 1;
  // These three lines set up by hand what start_format would have left: the running flag, the
  // state to return to and the format state in the table. The state is saved so that the
  // completion has DEV_READY to put back.
  icon(1, 2)->format_running = 1;
  icon(1, 2)->save_drive_state(DEV_READY);
  entry(1, 2).state = DEV_FORMAT;
  // Status 5 on row 18, drive 1:2. The context is a new one passed to the callback, which receives
  // it as it would at the end of a real request.
  services().layer().callbacks.on_format_done(5, 18, new REQUEST_CONTEXT);
  pump();
  EXPECT_EQ(icon(1, 2)->format_running, 0);
  EXPECT_EQ(entry(1, 2).state, DEV_READY);
  EXPECT_EQ(parts.drive_nodes.at({1, 2}), icon(1, 2)->caption);
  ASSERT_EQ(posted_of(ALERT_RESTRICTED_FORMAT).size(), 1u);
  EXPECT_EQ(posted_of(ALERT_RESTRICTED_FORMAT)[0].rawCode, 18);
  EXPECT_EQ(posted_of(ALERT_FORMAT_FAILED).size(), 0u);
  EXPECT_FALSE(logged(textf(388, 2, 2)));
}

// With 2 as the fourth argument the diagnostic is the drive's own test: it has no progress window,
// and the drive's node is the only place that shows it.
TEST_F(LongOperations, TheLocalDriveTestEndsWithoutAWindow) {
  load_setup_text(setup(true));
  ASSERT_EQ(start_diagnostic(services(), 1, 2, 2, 0), 1);
  EXPECT_EQ(entry(1, 2).state, DEV_DIAGNOSTIC);
  EXPECT_NE(parts.drive_nodes.at({1, 2}).find(tables().device_state_name(DEV_DIAGNOSTIC)), std::string::npos);
  // Driven by ticks alone, with a limit of 40, unlike the diagnostic with transfers, which waits
  // by the wall clock.
  ASSERT_TRUE(tick_until([&] { return icon(1, 2)->diagnostic_running == 0; }, 40));
  EXPECT_EQ(services().operation_containers[OPERATION_DIAGNOSTIC], nullptr);
  EXPECT_EQ(entry(1, 2).state, DEV_READY);
  // A ready drive's node shows no state name after the test.
  EXPECT_EQ(parts.drive_nodes.at({1, 2}).find(tables().device_state_name(DEV_DIAGNOSTIC)), std::string::npos);
  EXPECT_EQ(posted_of(ALERT_LOCAL_TEST_FAILED).size(), 0u);
}

// Made again with KEST_REGENERATE_PROGRESS_GOLDEN=1; look at it before committing it.
TEST_F(LongOperations, ProgressWindowAtFortyPerCent) {
  load_setup_text(setup(true));
  auto* w = new PROGRESS_WINDOW(PROGRESS_SCREEN, 17, services(), false, 0);
  open_progress_window(services(), OPERATION_REBUILD, w);
  w->set_progress(40);
  pump();
  // The pump handles what set_progress has left to do and the update brings it onto the surface;
  // the picture is taken only after both.
  display().update();
  const std::string golden =
      (std::filesystem::path(getenv("KEST_SOURCE_DIR")) / "raidgui/windows/test/golden/progress_40.png").string();
  UIW_WINDOW* container = services().operation_containers[OPERATION_REBUILD];
  ASSERT_NE(container, nullptr);
  if (getenv("KEST_REGENERATE_PROGRESS_GOLDEN")) {
    ASSERT_TRUE(UI_SCREEN_DISPLAY::write_png(container, golden));
  }
  const int differing = kest::test_support::differing_pixels(container->surface(), golden);
  const int area = container->screen_region().Width() * container->screen_region().Height();
  // A negative result means the pictures could not be compared. It needs its own check, since it
  // would also satisfy the upper limit below.
  EXPECT_GE(differing, 0) << "no golden picture of this size: " << golden;
  // One pixel in 200 may differ, which leaves room for font rendering: a container of 400 by 100
  // has 40000 pixels, so up to 200 are accepted.
  EXPECT_LE(differing, area / 200) << differing << " pixels differ from " << golden;
}

}  // namespace
}  // namespace kest::console::testing
