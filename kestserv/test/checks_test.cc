// Consistency checks through the monitor: scheduled starts, following running checks and background
// initialisations to their end, aborts, and the schedule-change events.
#include "kestserv/test/fixture.h"

namespace kest::serv::testing {
namespace {

// Logical drives: 1 RAID 1, 2 RAID 0, 3 RAID 1, 4 RAID 1 with a check the console started.
constexpr const char* kChecks = R"({"adapters": [{"kind": 40, "channels": 1, "devices": [
  {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
  {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"},
  {"at": "0:2", "type": "disk", "capacity_mb": 64, "state": "online"},
  {"at": "0:3", "type": "disk", "capacity_mb": 64, "state": "online"},
  {"at": "0:4", "type": "disk", "capacity_mb": 64, "state": "online"},
  {"at": "0:5", "type": "disk", "capacity_mb": 64, "state": "online"}],
  "logical_drives": [
    {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 16}]},
    {"raid": 0, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 16}]},
    {"raid": 1, "spans": [{"drives": ["0:2", "0:3"]}]},
    {"raid": 1, "spans": [{"drives": ["0:4", "0:5"]}], "running": "check", "progress": 50}]}]})";

// Comparing the whole list checks wording, number and order of the events in one step.
std::vector<std::string> texts(const std::vector<Event>& events, uint32_t id) {
  std::vector<std::string> out;
  for (const auto& e : with_id(events, id)) out.push_back(e.text1);
  return out;
}

// The tests look at two sides: the events the monitor logged, and what the simulated adapter is
// really running.
class ChecksTest : public ServTest {
 protected:
  // Taking the events empties the sink, so each call returns those of its own round. Tests that
  // call it without using the result do so to drop the start-up events.
  std::vector<Event> round(Monitor& m) {
    m.round();
    return sink_.take();
  }
  // Counts drives from 0, while the event texts count from 1: operation(2) belongs to
  // "LogicalDrive-3".
  std::string operation(int ld) { return kest::driver::logical_drive(0, ld)->operation; }
};

TEST_F(ChecksTest, ScheduleStartsChecksWhenDueAndNotOtherwise) {
  struct Case {
    const char* what;
    const char* date;
    // Wednesday is day 3. A week count of 0 means daily, and the day is then not looked at: the
    // first case starts on a Wednesday with day 0.
    int day, hour, weeks, enable;
    bool starts;
  } cases[] = {
      // The wall clock stands at Wednesday 2024-05-01 10:00.
      {"daily at the hour", "05/01/2024", 0, 10, 0, 1, true},
      {"daily at another hour", "05/01/2024", 0, 11, 0, 1, false},
      {"weekly, a week after the start", "04/24/2024", 3, 10, 1, 1, true},
      {"weekly, in the start week", "05/01/2024", 3, 10, 1, 1, false},
      {"weekly on another day", "04/24/2024", 4, 10, 1, 1, false},
      {"every second week, one week on", "04/24/2024", 3, 10, 2, 1, false},
      {"every second week, two weeks on", "04/17/2024", 3, 10, 2, 1, true},
      {"starting next month", "06/01/2024", 0, 10, 0, 1, false},
      {"disabled", "05/01/2024", 0, 10, 0, 0, false},
      {"a day of the week that never comes", "04/24/2024", 9, 10, 1, 1, false},
      {"a negative week count", "04/24/2024", 3, 10, -1, 1, false},
      {"weekly, the date's numbers found by position", "04-24-2024", 3, 10, 1, 1, true},
  };
  // Weekly cases turn on whole weeks since the start date. From 04/24 to 05/01 is one week, which
  // fits an interval of 1 but not of 2; from 04/17 it is two weeks, which fits 2. In the start
  // week itself nothing is due yet.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The schedule is written before the monitor is started, so that its very first round already
    // decides by it.
    set_schedule(c.date, c.day, c.hour, c.weeks, c.enable);
    use_setup(kChecks);
    Monitor& m = started_monitor();
    auto events = round(m);
    if (c.starts) {
      EXPECT_EQ(texts(events, MSG_CC_STARTED),
                (std::vector<std::string>{"Started CheckConsistency on LogicalDrive-1 on Adapter-1",
                                          "Started CheckConsistency on LogicalDrive-3 on Adapter-1"}));
      EXPECT_EQ(operation(0), "check");
      EXPECT_EQ(operation(1), "none");  // RAID 0 has nothing to check
      // The monitor keeps a state for each drive that sets its own checks apart from those it
      // merely found running. The abort tests below depend on this difference.
      EXPECT_EQ(m.cache(0).check_state[0], 2);
      EXPECT_EQ(m.cache(0).check_state[3], 0);  // the console's check
    } else {
      EXPECT_TRUE(with_id(events, MSG_CC_STARTED).empty());
      EXPECT_EQ(operation(0), "none");
    }
    // Holds for the odd schedules too: day 9 or a week count of -1 simply never comes due and is
    // not reported as a registry failure.
    EXPECT_TRUE(with_id(events, MSG_REGISTRY_FAILURE).empty());
  }
}

TEST_F(ChecksTest, ChecksStartOncePerHourAndTheirEndIsReportedOnce) {
  set_schedule("05/01/2024", 0, 10, 0, 1);
  use_setup(kChecks);
  Monitor& m = started_monitor();
  // Two and not three: drive 2 is RAID 0, and drive 4 is still busy with the console's check.
  EXPECT_EQ(with_id(round(m), MSG_CC_STARTED).size(), 2u);
  kest::driver::advance(60);
  EXPECT_TRUE(with_id(round(m), MSG_CC_STARTED).empty());  // still 10 o'clock

  kest::driver::advance(150);  // the checks end and stay visible for a while
  // Drive 4 is not in the list below. Its check was half done at the start and is over within 110
  // seconds; by now, 210 seconds on, the adapter has stopped showing that end.
  auto events = round(m);
  EXPECT_EQ(texts(events, MSG_CC_OVER_CLEAN),
            (std::vector<std::string>{
                "Adapter 1 LogDrv 1: Check Consistency is OVER and it has not found any problem.",
                "Adapter 1 LogDrv 3: Check Consistency is OVER and it has not found any problem.",
            }));
  // No time has passed, so the adapter still shows both ends; the monitor has to remember that it
  // reported them.
  EXPECT_TRUE(with_id(round(m), MSG_CC_OVER_CLEAN).empty());

  // A turn outside the hour clears the flag; the next day at ten the checks start again, on every drive that
  // is idle and redundant.
  shift_wall(3600);
  kest::driver::advance(100);
  EXPECT_TRUE(with_id(round(m), MSG_CC_STARTED).empty());
  // One hour and 23 more make a full day, so it is ten o'clock again.
  shift_wall(23 * 3600);
  // One more than the day before, because the console's check on drive 4 has ended and that drive
  // is idle now.
  EXPECT_EQ(with_id(round(m), MSG_CC_STARTED).size(), 3u);
}

TEST_F(ChecksTest, EndsOfChecksAndBackgroundInitialisations) {
  // The last argument switches the schedule off. The checks in this test are therefore all ones
  // the service did not start, and their ends are reported nevertheless.
  set_schedule("05/01/2024", 0, 0, 1, 0);
  // Three checks, then three background initialisations, each group with the results clean,
  // corrected and uncorrected in that order. Drives 1 to 6 thus stand for the six different end
  // events.
  use_setup(R"({"adapters": [{"kind": 40, "channels": 1, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 64, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 64, "state": "online"}],
    "logical_drives": [
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 8}], "running": "check", "progress": 90},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 8}], "running": "check", "progress": 90,
       "check_result": "corrected"},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 8}], "running": "check", "progress": 90,
       "check_result": "uncorrected"},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 8}], "running": "bgi", "progress": 90},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 8}], "running": "bgi", "progress": 90,
       "check_result": "corrected"},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 8}], "running": "bgi", "progress": 90,
       "check_result": "uncorrected"}]}]})");
  Monitor& m = started_monitor();
  // Ten-second steps over the ends (an uncorrectable check ends at once): each end stays visible for three rounds
  // and is reported in one.
  std::vector<Event> events;
  for (int step = 0; step < 8; ++step) {
    // Progress and registry events are left out here, since the count after the loop is meant to
    // cover ends alone.
    for (auto& e : round(m))
      if (e.id != MSG_REGISTRY_FAILURE && e.id != MSG_LD_CC_PROGRESS && e.id != MSG_LD_BGI_PROGRESS)
        events.push_back(e);
    kest::driver::advance(10);
  }
  EXPECT_EQ(
      texts(events, MSG_CC_OVER_CLEAN),
      std::vector<std::string>{"Adapter 1 LogDrv 1: Check Consistency is OVER and it has not found any problem."});
  EXPECT_EQ(
      texts(events, MSG_CC_OVER_CORRECTED),
      std::vector<std::string>{"Adapter 1 LogDrv 2: Check Consistency is OVER and it has corrected some problem."});
  EXPECT_EQ(texts(events, MSG_CC_FAILED), std::vector<std::string>{"Adapter 1 LogDrv 3: Check Consistency FAILED."});
  EXPECT_EQ(texts(events, MSG_BGI_OVER_CLEAN),
            std::vector<std::string>{"Adapter 1 LogDrv 4: Background Init is OVER and it has not found any problem."});
  EXPECT_EQ(texts(events, MSG_BGI_OVER_CORRECTED),
            std::vector<std::string>{"Adapter 1 LogDrv 5: Background Init is OVER and it has corrected some problem."});
  EXPECT_EQ(texts(events, MSG_BGI_FAILED), std::vector<std::string>{"Adapter 1 LogDrv 6: Background Init FAILED."});
  // The lists above look at one event id each; the total shows that no other event slipped in
  // beside them.
  EXPECT_EQ(events.size(), 6u) << describe(events);
  for (const auto& e : events) EXPECT_EQ(e.text2, " ");
}

TEST_F(ChecksTest, AnUnansweredProgressPollIsNotAFailedCheck) {
  set_schedule("05/01/2024", 0, 0, 1, 0);
  use_setup(kChecks);
  Monitor& m = started_monitor();
  // Lets the monitor see the console's check running before polls begin to fail; the first-pass
  // events are dropped.
  round(m);
  for (const char* status : {"170", "255", "16"}) {
    SCOPED_TRACE(status);
    // The final 1 limits the fault to one request, so each status hits the poll of a single round
    // and the next round starts clean.
    ASSERT_EQ(kest::driver::control(std::string("fail-opcode 0 0x19 ") + status + " 1"), "ok");
    EXPECT_TRUE(without_registry(round(m)).empty());
  }
  kest::driver::advance(110);  // the check (half done at start) ends
  // The end is still noticed and reported once, which shows that the three failed polls did not
  // make the monitor lose track of the check.
  EXPECT_EQ(with_id(round(m), MSG_CC_OVER_CLEAN).size(), 1u);
}

TEST_F(ChecksTest, StopAndUserControlAbortOnlyTheServicesChecks) {
  for (int32_t control : {MS_STOP_REQUESTED, MS_ABORT_CHECKS}) {
    SCOPED_TRACE(control);
    set_schedule("05/01/2024", 0, 10, 0, 1);
    use_setup(kChecks);
    Monitor& m = started_monitor();
    round(m);
    // Without both checks running, the empty or "none" results further down would prove nothing.
    ASSERT_EQ(operation(0), "check");
    ASSERT_EQ(operation(2), "check");
    // Turns that see the checks' progress rise, then stand still, leave them the service's.
    kest::driver::advance(60);
    round(m);
    round(m);

    // Setting the state does nothing by itself; the next round finds the request and carries it
    // out.
    control_.set_state(control);
    auto events = round(m);
    EXPECT_EQ(texts(events, MSG_CC_ABORTED),
              (std::vector<std::string>{"Adapter 1 Logical Drive 1: Check Consistency is Aborted.",
                                        "Adapter 1 Logical Drive 3: Check Consistency is Aborted."}));
    EXPECT_EQ(operation(0), "none");
    EXPECT_EQ(operation(3), "check");  // the console's check runs on
    // The round also answers the request: after an abort the service goes back to running, after a
    // stop it stays stopped.
    EXPECT_EQ(control_.state(), control == MS_ABORT_CHECKS ? MS_RUN : MS_STOPPED);
    // The aborted checks' ends are not reported as failures afterwards.
    if (control == MS_ABORT_CHECKS) {
      EXPECT_TRUE(with_id(round(m), MSG_CC_FAILED).empty());
      EXPECT_TRUE(with_id(round(m), MSG_CC_ABORTED).empty());
    }
    // The control object outlives the pass, and the next one must not begin in the stopped state.
    control_.set_state(MS_RUN);
  }
}

// Paused while its check ends and the adapter stops showing that end, the service never sees it. The adapter's own
// work started on the drive afterwards is not the service's to abort, whether or not a turn saw the drive idle in
// between (when none did, the work's lower progress shows that another operation runs there).
TEST_F(ChecksTest, AServiceCheckWhoseEndWasMissedLeavesLaterChecksAlone) {
  // Four passes: each way of missing the end is tried with each request that aborts checks.
  for (const bool idle_seen : {true, false}) {
    for (int32_t control : {MS_ABORT_CHECKS, MS_STOP_REQUESTED}) {
      SCOPED_TRACE(::testing::Message() << (idle_seen ? "a turn saw the drive idle, " : "no turn saw it idle, ")
                                        << control);
      set_schedule("05/01/2024", 0, 10, 0, 1);
      use_setup(kChecks);
      Monitor& m = started_monitor();
      round(m);
      ASSERT_EQ(operation(0), "check");
      kest::driver::advance(60);
      round(m);
      // The later initialisation starts from the bottom, so the progress last seen here must be
      // above 0 for it to count as lower.
      ASSERT_GT(kest::driver::logical_drive(0, 0)->progress, 0);
      control_.set_state(MS_PAUSED);
      // Long enough for the check to finish and for its end to vanish from the adapter, so the
      // paused round that follows leaves nothing to be learned later.
      kest::driver::advance(5000);
      round(m);
      ASSERT_EQ(operation(0), "none");
      if (idle_seen) {
        control_.set_state(MS_RUN);
        // A running turn with the drive idle lets the monitor give up its claim here. Without it,
        // the claim can only fall in the round after start-bgi.
        round(m);
      }
      ASSERT_EQ(kest::driver::control("start-bgi 0 0"), "ok");  // the adapter's own work on that drive
      control_.set_state(MS_RUN);
      // This turn comes before the request, so that the monitor has met the new operation by the
      // time it is told to abort.
      round(m);

      control_.set_state(control);
      EXPECT_TRUE(with_id(round(m), MSG_CC_ABORTED).empty());
      // The missing event alone would not be enough: the initialisation itself must still be
      // running on the adapter.
      EXPECT_EQ(operation(0), "bgi");
      control_.set_state(MS_RUN);
    }
  }
}

TEST_F(ChecksTest, ScheduleChangesAreReported) {
  // The check schedule stays disabled throughout. A change to it is reported all the same, as the
  // "EnableFlag: 0" text below shows.
  set_schedule("05/01/2024", 0, 5, 1, 0, 0, 20);
  use_setup(kChecks);
  Monitor& m = started_monitor();
  auto schedule_events = [](const std::vector<Event>& all) {
    return with_id(all, MSG_CC_RESCHEDULED).size() + with_id(all, MSG_SMART_SCHEDULE).size();
  };
  // The first round takes the settings as they are; having a schedule is not a change of schedule.
  EXPECT_EQ(schedule_events(round(m)), 0u);

  set_dword("SMARTCheck", 1);
  set_dword("SMARTChkInterval", 60);
  // Two values changed, yet one event is due: it describes the SMART settings as a whole.
  auto events = round(m);
  ASSERT_EQ(with_id(events, MSG_SMART_SCHEDULE).size(), 1u);
  EXPECT_TRUE(with_id(events, MSG_CC_RESCHEDULED).empty());
  EXPECT_EQ(with_id(events, MSG_SMART_SCHEDULE)[0].text1, "New SMART Polling Schedule: ");
  EXPECT_EQ(with_id(events, MSG_SMART_SCHEDULE)[0].text2, "\tSMARTPollingOn: Yes\tSMARTPollingInterval: 60 Seconds");

  // The two groups of settings are compared separately, so a new hour must not bring up the SMART
  // event again.
  set_dword("HourOfDay", 6);
  events = round(m);
  ASSERT_EQ(with_id(events, MSG_CC_RESCHEDULED).size(), 1u);
  EXPECT_TRUE(with_id(events, MSG_SMART_SCHEDULE).empty());
  EXPECT_EQ(with_id(events, MSG_CC_RESCHEDULED)[0].text1, "CheckConsistency is re-scheduled as:");
  EXPECT_EQ(with_id(events, MSG_CC_RESCHEDULED)[0].text2,
            "EnableFlag: 0\tDate: 05/01/2024\tDayOfWeek: 0\tHourOfDay: 6\tWeek(s): 1");
  EXPECT_EQ(schedule_events(round(m)), 0u);
}

}  // namespace
}  // namespace kest::serv::testing
