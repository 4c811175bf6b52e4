/*
 * Sends commands to the console's own server over a simulated adapter and checks the status,
 * length and data that come back. Nearly every command needs an open session, so each test loads
 * an adapter file, opens sessions and then reads, writes or polls. A session's first poll of an
 * adapter takes a baseline, and later polls report the differences one at a time. A settable clock
 * drives the idle limit, and a helper process holds sessions from outside this one. Changes made
 * through the driver namespace take the place of hardware events.
 */
#include "raidgui/adapter/local_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/win32/files.h"
#include "raidgui/adapter/test/sim_fixture.h"

// POSIX leaves it to the program to declare this. It is handed to the helper process so that it
// runs with this process's environment.
extern char** environ;

namespace kest::console {
namespace {

using testing::boxes;
using testing::notify_of;
using testing::Reply;
using testing::SimTest;

using Notify = std::vector<uint32_t>;
// A poll with nothing to tell answers with this single word, while an event has five. Code that
// looks past the first word must check the kind before.
const Notify kNothing{KR_NOTHING_TO_REPORT};

class LocalAnswers : public SimTest {
 protected:
  std::vector<uint8_t> whole(uint8_t opcode, size_t size) { return read(opcode, 0, 0, 0, 0, size).data; }
};

// ---- Sessions --------------------------------------------------------------------------------------------------

TEST_F(LocalAnswers, OneFullAccessSessionAndSixtyThreeViewOnly) {
  use_file("default.json");
  EXPECT_EQ(open_session(0), 0u);
  EXPECT_EQ(open_session(0), KR_FULL_ACCESS_TAKEN);
  // Mode 2 asks for full access as well, so it meets the same guard as mode 0.
  EXPECT_EQ(open_session(2), KR_FULL_ACCESS_TAKEN);
  EXPECT_NE(layer().server().full_access_handle(), nullptr);
  // Session 0 is the full-access one, so the view-only sessions fill the numbers 1 to 63 in order.
  for (uint32_t n = 1; n < MAX_SESSIONS; ++n) {
    uint32_t id = 0;
    ASSERT_EQ(open_session(1, &id), 0u);
    EXPECT_EQ(id, n);
  }
  EXPECT_EQ(open_session(1), KR_NO_FREE_SESSION);
  EXPECT_EQ(open_session(7), KR_HOST_FAILURE);
  // Closing frees the slot for the next one; closing twice is refused.
  EXPECT_EQ(read(SRV_CLOSE_SESSION, 0, 17, 0, 0, 0).status, 0u);
  EXPECT_EQ(read(SRV_CLOSE_SESSION, 0, 17, 0, 0, 0).status, KR_HOST_FAILURE);
  // Session numbers end at 63; 64 is refused as out of range.
  EXPECT_EQ(read(SRV_CLOSE_SESSION, 0, 64, 0, 0, 0).status, KR_HOST_FAILURE);
  uint32_t id = 0;
  EXPECT_EQ(open_session(1, &id), 0u);
  // The slot just freed is the only one left, so the new session must get number 17 again.
  EXPECT_EQ(id, 17u);
  EXPECT_EQ(read(SRV_CLOSE_SESSION, 0, 0, 0, 0, 0).status, 0u);
  // The guard is given up together with session 0, not when view-only sessions close; those are
  // all still open here.
  EXPECT_EQ(layer().server().full_access_handle(), nullptr);
  EXPECT_EQ(open_session(0), 0u);
}

TEST_F(LocalAnswers, NothingButOpenAndCloseWithoutASession) {
  use_file("default.json");
  EXPECT_EQ(read(SRV_VERSION, 0, 0, 0, 0, 4).status, KR_HOST_FAILURE);
  // Closing is let through without an open session, but it still fails when the session named is
  // not open.
  EXPECT_EQ(read(SRV_CLOSE_SESSION, 0, 0, 0, 0, 0).status, KR_HOST_FAILURE);
  ASSERT_EQ(open_session(1), 0u);
  Reply version = read(SRV_VERSION, 0, 0, 0, 0, 4);
  EXPECT_EQ(version.u32(0), 112u);
  // The viewer has number 1 although no full-access session is open: slot 0 is not given to
  // view-only sessions.
  ASSERT_EQ(read(SRV_CLOSE_SESSION, 0, 1, 0, 0, 0).status, 0u);
  EXPECT_EQ(read(SRV_VERSION, 0, 0, 0, 0, 4).status, KR_HOST_FAILURE);
}

TEST_F(LocalAnswers, IdleSessionExpiresAfterTwoMinutes) {
  use_file("default.json");
  uint32_t id = 0;
  ASSERT_EQ(open_session(1, &id), 0u);
  EXPECT_EQ(notify_of(poll(id)), kNothing);  // baseline
  clock().advance(SESSION_IDLE_LIMIT_MS);
  EXPECT_EQ(notify_of(poll(id)), kNothing);  // exactly at the limit: still open, and the poll renews it
  clock().advance(SESSION_IDLE_LIMIT_MS - 1);
  // A keep-alive renews the session just as a poll does. Without it, the next advance would come
  // on top of the one before.
  EXPECT_EQ(read(SRV_KEEP_ALIVE, 0, id, 0, 0, 0).status, 0u);
  clock().advance(SESSION_IDLE_LIMIT_MS + 1);
  // One millisecond over the limit is enough. The poll itself finds the session expired and
  // removes it, as the next check shows.
  EXPECT_EQ(notify_of(poll(id)), Notify{KR_HOST_FAILURE});
  EXPECT_EQ(session(static_cast<int>(id)), nullptr);
  EXPECT_EQ(read(SRV_KEEP_ALIVE, 0, id, 0, 0, 0).status, KR_HOST_FAILURE);
}

TEST_F(LocalAnswers, OpeningASessionSweepsExpiredOnes) {
  use_file("default.json");
  ASSERT_EQ(open_session(0), 0u);
  clock().advance(SESSION_IDLE_LIMIT_MS + 1);
  EXPECT_EQ(open_session(0), 0u);  // the idle holder is gone, and with it the guard
}

class LocalAnswersAcrossTheWrap : public LocalAnswers {
 protected:
  // The clock starts 1000 ms before the largest 32-bit tick value, so the first wait of two
  // minutes crosses the wrap.
  uint64_t start_ms() override { return 0xFFFFFFFFull - 1000; }
};

TEST_F(LocalAnswersAcrossTheWrap, ExpiryCountsAcrossTheTickCounterWrap) {
  use_file("default.json");
  uint32_t id = 0;
  ASSERT_EQ(open_session(1, &id), 0u);
  clock().advance(SESSION_IDLE_LIMIT_MS);
  // Proves that the counter did wrap: 1000 ms before the end plus 120,000 ms leaves about 119,000.
  // A plain comparison of tick values would misjudge the age of the session here.
  EXPECT_LT(GetTickCount(), 1'000'000u);
  EXPECT_EQ(notify_of(poll(id)), kNothing);
  clock().advance(SESSION_IDLE_LIMIT_MS + 1);
  EXPECT_EQ(notify_of(poll(id)), Notify{KR_HOST_FAILURE});
}

// A second console process holding a session: started with pipes, ended by closing its stdin or by a kill.
class Holder {
 public:
  // The mode is passed to the helper program as its one argument. If the pipes or the start fail,
  // pid_ stays or becomes -1 and there is no process to end.
  explicit Holder(const char* mode) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The helper reads its standard input from one pipe and writes its answer to the other.
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The helper must not keep the writing end of its own input, or it would never see the end of
    // that input when this side closes it.
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    // The helper program is expected in the same folder as this test program.
    std::string path = (win32::executable_path().parent_path() / "console_session_holder").string();
    std::string arg(mode);
    // posix_spawn takes arguments as writable char pointers, which is why path and arg are strings
    // of their own. They must live until the call returns.
    char* argv[] = {path.data(), arg.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    // With this end still open here, a read in status() would wait forever if the helper ended
    // without answering.
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Holder() {
    // The process is ended before the pipes are closed, so its end does not depend on how it
    // reacts to a closed input.
    kill();
    if (stdin_ >= 0) close(stdin_);
    if (stdout_ >= 0) close(stdout_);
  }
  // The status its session open answered.
  std::string status() {
    // Waits until the helper has written a whole line, so after this call its session open has
    // been decided. A helper that could not start, or that ended without a line, gives an empty
    // string.
    std::string line;
    char c;
    while (read(stdout_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void kill() {
    // A pid of -1 passed to ::kill would signal every process the user may signal. The check also
    // lets the destructor call this again after an explicit kill.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int st = 0;
    // Waiting makes sure that the process is really gone, and with it what it held, before the
    // test goes on.
    waitpid(pid_, &st, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
};

TEST_F(LocalAnswers, FullAccessIsTakenOnceAcrossProcesses) {
  use_file("default.json");
  {
    Holder other("0");
    // The answer must be read before this process tries its own open; otherwise the two would race
    // for the guard.
    ASSERT_EQ(other.status(), "0");
    EXPECT_EQ(open_session(0), KR_FULL_ACCESS_TAKEN);
    EXPECT_EQ(open_session(1), 0u);  // view-only access is not guarded
    other.kill();                    // a holder that dies lets go
    EXPECT_EQ(open_session(0), 0u);
  }
  Holder late("0");
  // This process now holds full access through session 0, so the helper is refused with 157,
  // printed as a decimal number.
  EXPECT_EQ(late.status(), "157");
  Holder viewer("1");
  EXPECT_EQ(viewer.status(), "0");
}

// ---- Login -------------------------------------------------------------------------------------------------------

std::vector<uint8_t> login_record(const char* user, const char* scrambled) {
  // The user is at offset 0 and the scrambled password at 64. The zero filling terminates both, so
  // each must be shorter than its 64 bytes.
  std::vector<uint8_t> r(128, 0);
  std::memcpy(r.data(), user, std::strlen(user));
  std::memcpy(r.data() + 64, scrambled, std::strlen(scrambled));
  return r;
}

// Takes the place of the machine's password file through the hooks. Slot 0 holds the full-access
// password and slot 1 the view-only one; the comparison is exact, including case.
int fake_password_file(const char* scrambled, int slot) {
  static const char* slots[] = {"Fu11!", "v1ew"};
  return std::strcmp(scrambled, slots[slot]) == 0 ? 1 : 0;
}

TEST_F(LocalAnswers, LoginIsCheckedAgainstTheSlotOfTheAccessMode) {
  use_file("default.json");
  ASSERT_EQ(open_session(1), 0u);
  hooks().set({nullptr, nullptr, &fake_password_file});
  // The mode comes with the login command and not from the session: the open session is view-only,
  // yet a login for mode 0 succeeds. Modes 0 and 2 are checked against slot 0, mode 1 against slot
  // 1.
  struct {
    uint32_t mode;
    const char* password;
    uint32_t status;
  } cases[] = {
      {0, "Fu11!", 0},
      {0, "fu11!", KR_LOGIN_REFUSED},
      {0, "v1ew", KR_LOGIN_REFUSED},
      {1, "v1ew", 0},
      {1, "Fu11!", KR_LOGIN_REFUSED},
      {2, "Fu11!", 0},  // mode 2 opens full access: the full-access password
      {2, "v1ew", KR_LOGIN_REFUSED},
      {0, "", KR_LOGIN_REFUSED},
  };
  for (const auto& c : cases) {
    Reply r = call(SRV_LOGIN, 0, c.mode, 0, 0, login_record("RAIDADMIN", c.password));
    EXPECT_EQ(r.status, c.status) << c.mode << " " << c.password;
    EXPECT_EQ(r.length, 0u);
  }
  // A password field without its terminator is no password.
  std::vector<uint8_t> unterminated = login_record("RAIDADMIN", "");
  // Fills the password field up to the last byte of the record, so a reader looking for a zero
  // there would run past its end.
  std::fill(unterminated.begin() + 64, unterminated.end(), 'x');
  EXPECT_EQ(call(SRV_LOGIN, 0, 0, 0, 0, unterminated).status, KR_LOGIN_REFUSED);
  // The default: the machine's password file, none in this test's KEST_ROOT, so every login is refused.
  hooks().set({nullptr, nullptr, nullptr});
  EXPECT_EQ(call(SRV_LOGIN, 0, 0, 0, 0, login_record("RAIDADMIN", "Fu11!")).status, KR_LOGIN_REFUSED);
}

// ---- The notify poll ---------------------------------------------------------------------------------------------

TEST_F(LocalAnswers, PollReportsOneChangePerPollInItsOrder) {
  use_file("default.json");
  ASSERT_EQ(open_session(0), 0u);
  EXPECT_EQ(notify_of(poll(0)), kNothing);  // baseline
  EXPECT_EQ(notify_of(poll(0)), kNothing);
  // Three changes at once: a battery status, a sense-log entry, a failed drive.
  driver::control("battery 0 9");
  driver::add_sense(0, 1, 2, 3, 0x11, 0);
  driver::fail_drive(0, 1, 2);
  // The five words are the kind, channel, target, old state and new state. The drive comes first
  // although it was changed last: the order is the poll's own, not that of the events.
  EXPECT_EQ(notify_of(poll(0)), (Notify{NOTIFY_DRIVE, 1, 2, 1, 4}));  // ready -> failed
  EXPECT_EQ(notify_of(poll(0)), (Notify{NOTIFY_SENSE_LOG, 0, 0, 0, 0}));
  // The second word carries the battery state set above. Each event waited its turn, so none is
  // lost when several fall between two polls.
  EXPECT_EQ(notify_of(poll(0)), (Notify{NOTIFY_BATTERY, 9, 0, 0, 0}));
  EXPECT_EQ(notify_of(poll(0)), kNothing);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(LocalAnswers, ViewOnlySessionsAlsoSeeConfigurationChanges) {
  use_file("default.json");
  uint32_t viewer = 0;
  ASSERT_EQ(open_session(0), 0u);
  ASSERT_EQ(open_session(1, &viewer), 0u);
  EXPECT_EQ(notify_of(poll(0)), kNothing);
  EXPECT_EQ(notify_of(poll(viewer)), kNothing);
  ASSERT_EQ(read(OP_SET_LD_POLICY, 0, 0, 2, 1, 0).status, 0u);  // cache policy of logical drive 0
  // All words after the kind are 0: the configuration changed, but no single drive is named.
  EXPECT_EQ(notify_of(poll(viewer)), (Notify{NOTIFY_DRIVE, 0, 0, 0, 0}));
  EXPECT_EQ(notify_of(poll(viewer)), kNothing);
  // The full-access session, through which the policy was set, gets no report of it.
  EXPECT_EQ(notify_of(poll(0)), kNothing);
}

// One event of a counting kind must be reported once, however often the session polls afterwards.
TEST_F(LocalAnswers, EachNotifyEventIsTakenOnce) {
  use_file("default.json");
  ASSERT_EQ(open_session(0), 0u);
  driver::remove_drive(0, 1, 2);  // a ready disk, so that its return is the only event
  // This first poll is the baseline, so the removal is part of the starting state and is not
  // reported.
  EXPECT_EQ(notify_of(poll(0)), kNothing);
  struct {
    const char* what;
    void (*event)();
    Notify once;
  } cases[] = {
      {"sense-log entry", [] { driver::add_sense(0, 0, 1, 3, 0x11, 0); }, Notify{NOTIFY_SENSE_LOG, 0, 0, 0, 0}},
      {"drive inserted", [] { driver::insert_drive(0, 1, 2); }, Notify{NOTIFY_DRIVE, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    c.event();
    int reports = 0;
    // Four polls leave room for everything one event causes and would show a repeated report. The
    // inserted drive causes two: the counted event with zeros, and the drive's change of state.
    for (int i = 0; i < 4; ++i) {
      const Notify n = notify_of(poll(0));
      if (n == c.once) ++reports;
      // The kind is checked first because a quiet answer has just one word. A channel or target
      // other than 0 marks the report of a state change, here drive 1:2 from state 0 to 1.
      if (n[0] == NOTIFY_DRIVE && n[1] + n[2] != 0) {
        EXPECT_EQ(n, (Notify{NOTIFY_DRIVE, 1, 2, 0, 1})) << c.what;
      }
    }
    EXPECT_EQ(reports, 1) << c.what;
    EXPECT_EQ(notify_of(poll(0)), kNothing) << c.what;
  }
}

TEST_F(LocalAnswers, EightLdPollReadsSlotsAndThePredictiveCounter) {
  use_file("old-firmware.json");
  ASSERT_EQ(open_session(0), 0u);
  EXPECT_EQ(notify_of(poll(0)), kNothing);
  driver::fail_drive(0, 1, 15);  // the hot spare in slot 7
  // The hot spare goes from state 6 to the failed state 4.
  EXPECT_EQ(notify_of(poll(0)), (Notify{NOTIFY_DRIVE, 1, 15, 6, 4}));
  driver::set_predictive(0, 0, 1, true);
  std::vector<uint32_t> kinds;
  // Collects the kinds until a quiet poll. One predicted failure gives two reports, because the
  // flag and a sense-log entry both appear.
  for (Notify n = notify_of(poll(0)); n != kNothing; n = notify_of(poll(0))) kinds.push_back(n[0]);
  EXPECT_EQ(kinds, (std::vector<uint32_t>{NOTIFY_PREDICTIVE, NOTIFY_SENSE_LOG}));
}

TEST_F(LocalAnswers, PollingAnotherAdapterStartsAgainFromABaseline) {
  use(R"({"adapters": [
    {"kind": 40, "channels": 1, "devices": [{"at": "0:0", "type": "disk", "capacity_mb": 100}]},
    {"kind": 8, "channels": 1, "devices": [{"at": "0:0", "type": "disk", "capacity_mb": 100}]}
  ]})");
  ASSERT_EQ(open_session(0), 0u);
  EXPECT_EQ(notify_of(poll(0, 0)), kNothing);
  driver::fail_drive(1, 0, 0);
  EXPECT_EQ(notify_of(poll(0, 1)), kNothing);  // baseline of adapter 1 already holds the failure
  driver::fail_drive(0, 0, 0);
  // The session remembers the state of one adapter at a time. Going back to adapter 0 takes a new
  // baseline, so the failure made in the meantime is not reported.
  EXPECT_EQ(notify_of(poll(0, 0)), kNothing);  // and adapter 0 again
}

TEST_F(LocalAnswers, EnquiryFailureShowsTheBoxAndAnswers255) {
  use_file("default.json");
  ASSERT_EQ(open_session(0), 0u);
  EXPECT_EQ(notify_of(poll(0)), kNothing);
  driver::control("fail-opcode 0 0xA1/0x0F 16");
  // The failure answers one word, like a quiet poll, so the caller must look at its value.
  EXPECT_EQ(notify_of(poll(0)), Notify{KR_HOST_FAILURE});
  EXPECT_EQ(boxes(), std::vector<std::string>{"Enquiry Error"});
}

// ---- Enclosures ----------------------------------------------------------------------------------------------

TEST_F(LocalAnswers, WatchedEnclosureReportsFansSuppliesAndTemperatureFlags) {
  use_file("default.json");
  ASSERT_EQ(open_session(0), 0u);
  // Only an inquiry puts an enclosure under watch. Without this call the polls below would have
  // nothing to compare.
  Reply inquiry = read(SRV_DEVICE_INQUIRY, 0, 0, 6, 0, 52);  // registers the SAF-TE processor for session 0
  ASSERT_EQ(inquiry.status, 0u);
  ASSERT_EQ(inquiry.data[38], 2);
  const ENCLOSURE_SLOT& slot = session(0)->enclosures[0];
  EXPECT_TRUE(slot.in_use);
  EXPECT_EQ(slot.target, 6);
  EXPECT_EQ(notify_of(poll(0)), kNothing);
  // Fans and supplies are reported as bit masks: fan 1 gives 2 and supply 0 gives 1. The
  // temperature word is the first flag byte times 256 plus the second: 5 and 3 give 1283. The
  // first byte is signed, so 255 counts as -1 and gives -256.
  struct {
    const char* change;
    Notify report;
  } cases[] = {
      {"enclosure 0 0:6 fan 1 1", {NOTIFY_ENCLOSURE, 2, 0, 0, 0}},
      {"enclosure 0 0:6 supply 0 1", {NOTIFY_ENCLOSURE, 0, 1, 0, 0}},
      {"enclosure 0 0:6 flags 5 3", {NOTIFY_ENCLOSURE, 0, 0, 5 * 256 + 3, 0}},
      {"enclosure 0 0:6 flags 255 0", {NOTIFY_ENCLOSURE, 0, 0, static_cast<uint32_t>(-256), 0}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(driver::control(c.change).substr(0, 2), "ok") << c.change;
    // Just what is new is reported: fan 1 stays failed through the later cases, but their fan word
    // is 0.
    EXPECT_EQ(notify_of(poll(0)), c.report) << c.change;
    EXPECT_EQ(notify_of(poll(0)), kNothing) << c.change;
  }
  // A flag going back to 0 is no change worth a report.
  driver::control("enclosure 0 0:6 flags 0 0");
  EXPECT_EQ(notify_of(poll(0)), kNothing);
  // A failing status read counts as no change and says so on standard output.
  driver::control("fail-opcode 0 0x03 16");
  driver::control("enclosure 0 0:6 fan 0 1");
  EXPECT_EQ(notify_of(poll(0)), kNothing);
  // One line for the one poll made while the status read failed. The fan that failed meanwhile was
  // not reported.
  EXPECT_EQ(testing::printed(), std::vector<std::string>{"ReadENCLStatus Failed \n"});
}

TEST_F(LocalAnswers, EnclosureOfAViewerIsWatchedForThatSessionOnly) {
  use_file("default.json");
  uint32_t viewer = 0;
  ASSERT_EQ(open_session(0), 0u);
  ASSERT_EQ(open_session(1, &viewer), 0u);
  // The fifth argument names the session that the enclosure is registered for.
  ASSERT_EQ(read(SRV_DEVICE_INQUIRY, 0, 0, 6, viewer, 52).status, 0u);
  EXPECT_TRUE(session(static_cast<int>(viewer))->enclosures[0].in_use);
  EXPECT_FALSE(session(0)->enclosures[0].in_use);
  EXPECT_EQ(read(SRV_DEVICE_INQUIRY, 0, 0, 6, 63, 52).data[38], 2);  // no such session: registers nothing
}

// ---- Configuration parts -------------------------------------------------------------------------------------

TEST_F(LocalAnswers, ConfigurationsTravelInPartsPlacedByOffset) {
  use_file("old-firmware.json");
  ASSERT_EQ(open_session(0), 0u);
  // The lengths add up to the whole configuration: 1000 + 1000 + 204 = 2204 and 1000 + 436 = 1436.
  struct {
    uint8_t part_read, part_write, direct;
    size_t size;
    std::vector<uint32_t> lengths;
  } formats[] = {
      {SRV_READ_CONFIG8_PARTS, SRV_WRITE_CONFIG8_PARTS, OP_READ_CONFIG8, 2204, {1000, 1000, 204}},
      {SRV_READ_CONFIG4_PARTS, SRV_WRITE_CONFIG4_PARTS, OP_READ_CONFIG4, 1436, {1000, 436}},
  };
  for (const auto& f : formats) {
    std::vector<uint8_t> joined;
    for (uint32_t part = 0; part < f.lengths.size(); ++part) {
      Reply r = read(f.part_read, 0, part, 0, 0, 1000);
      ASSERT_EQ(r.status, 0u);
      ASSERT_EQ(r.length, f.lengths[part]);
      // Only r.length bytes are taken, because the last part is shorter than the 1000 asked for.
      joined.insert(joined.end(), r.data.begin(), r.data.begin() + r.length);
    }
    const std::vector<uint8_t> direct = whole(f.direct, f.size);
    EXPECT_EQ(joined, direct);
    // Part numbers count from 0, so the number of parts is the first one past the end.
    EXPECT_EQ(read(f.part_read, 0, static_cast<uint32_t>(f.lengths.size()), 0, 0, 1000).status, KR_HOST_FAILURE);

    // Written back in parts with logical drive 1's write policy turned around.
    std::vector<uint8_t> changed = direct;
    // Skips 4 leading bytes and the record of logical drive 0, which has 200 bytes in the larger
    // format and 104 in the other, then takes byte 5 of the next record: offset 209 or 113.
    changed[4 + (f.size == 2204 ? 200 : 104) + 5] ^= 1;
    // Forgets the reads above, so that sent() counts just what the writing causes.
    driver::clear_packet_log();
    for (uint32_t part = 0; part < f.lengths.size(); ++part) {
      const auto from = changed.begin() + part * 1000;
      Reply r = call(f.part_write, 0, part, 0, 0, std::vector<uint8_t>(from, from + f.lengths[part]));
      ASSERT_EQ(r.status, 0u) << part;
    }
    EXPECT_EQ(sent().size(), 1u);  // one write, when the last part arrived
    EXPECT_EQ(whole(f.direct, f.size), changed);
  }
}

TEST_F(LocalAnswers, IncompleteOrMismatchedPartsAreRefused) {
  use_file("old-firmware.json");
  ASSERT_EQ(open_session(0), 0u);
  const std::vector<uint8_t> config = whole(OP_READ_CONFIG8, 2204);
  auto part = [&](uint32_t i, size_t n) {
    return std::vector<uint8_t>(config.begin() + i * 1000, config.begin() + i * 1000 + n);
  };
  driver::clear_packet_log();
  EXPECT_EQ(call(SRV_WRITE_CONFIG8_PARTS, 0, 0, 0, 0, part(0, 1000)).status, 0u);
  // Skipping a part also ends the write begun with part 0. That is why part 1, which would have
  // been next, is refused on the following line.
  EXPECT_EQ(call(SRV_WRITE_CONFIG8_PARTS, 0, 2, 0, 0, part(2, 204)).status, KR_HOST_FAILURE);   // part 1 missing
  EXPECT_EQ(call(SRV_WRITE_CONFIG8_PARTS, 0, 1, 0, 0, part(1, 1000)).status, KR_HOST_FAILURE);  // no write open
  // Every part but the last must have exactly 1000 bytes.
  EXPECT_EQ(call(SRV_WRITE_CONFIG8_PARTS, 0, 0, 0, 0, part(0, 999)).status, KR_HOST_FAILURE);   // short part
  EXPECT_EQ(call(SRV_WRITE_CONFIG8_PARTS, 0, 3, 0, 0, part(0, 4)).status, KR_HOST_FAILURE);     // no such part
  // No refused part reached the adapter, and neither did the accepted part 0, which waits for the
  // rest.
  EXPECT_TRUE(sent().empty());
  // A later part comes from the same command's part 0.
  EXPECT_EQ(read(SRV_READ_CONFIG8_PARTS, 0, 1, 0, 0, 1000).status, KR_HOST_FAILURE);
  ASSERT_EQ(read(SRV_READ_CONFIG4_PARTS, 0, 0, 0, 0, 1000).status, 0u);
  // The part 0 just read belongs to the other format, and its data must not be continued by this
  // command.
  EXPECT_EQ(read(SRV_READ_CONFIG8_PARTS, 0, 1, 0, 0, 1000).status, KR_HOST_FAILURE);
  // A failed read of part 0 answers the adapter's status.
  driver::control("fail-opcode 0 0x67 4");
  // The adapter's own status 4 comes through here, not the general failure that the server gives
  // for its own refusals.
  EXPECT_EQ(read(SRV_READ_CONFIG8_PARTS, 0, 0, 0, 0, 1000).status, 4u);
}

// ---- Other server commands -----------------------------------------------------------------------------------

TEST_F(LocalAnswers, ServerCommandsAnsweredByAdapterCommands) {
  use_file("default.json");
  ASSERT_EQ(open_session(0), 0u);
  EXPECT_EQ(read(SRV_ADAPTER_COUNT, 0, 0, 0, 0, 1).data[0], 1);
  // The length tells how much was filled in and can be less than the 16 bytes asked for.
  EXPECT_EQ(read(SRV_PREDICTIVE_FLAGS, 0, 0, 0, 0, 16).length, 12u);
  EXPECT_EQ(read(GET_STATISTICS, 0, 0, 0, 0, 960).length, 960u);
  EXPECT_EQ(read(OP_READ_LD_SECTOR, 0, 0, 0, 0, 512).length, 512u);
  // 0xA1 sub-command 15 always reads the whole enquiry.
  driver::clear_packet_log();
  Reply e3 = read(OP_EXTENDED, 0, EXT_ENQUIRY3, EXT_ENQUIRY3_NOTIFY, 0, 764);
  EXPECT_EQ(e3.length, 761u);
  // The caller asked for the notify form, but the packet sent to the adapter carries the full one.
  EXPECT_EQ(sent().at(0).p2, EXT_ENQUIRY3_FULL);
  // Hot spares, both forms: the capacity travels in the data word.
  ASSERT_EQ(read(SRV_HOT_SPARE, 0, 0x12, 8192 * 2048, 0, 0).status, 0u);
  EXPECT_EQ(driver::drive(0, 1, 2)->state, "hot-spare");
  driver::clear_packet_log();
  const uint32_t status = read(SRV_HOT_SPARE_OLD, 0, 1, 2, 8192 * 2048, 0).status;
  ASSERT_EQ(sent().size(), 1u);
  // The adapter's status is handed back as it is. The drive is a hot spare already, so the test
  // does not fix what that status must be.
  EXPECT_EQ(status, sent()[0].status);
  EXPECT_EQ(sent()[0].opcode, OP_SET_DEVICE_STATE);
  EXPECT_EQ(sent()[0].p3, 6);
  // Channel and target must fit into one byte; 0x100 is the first value that does not.
  EXPECT_EQ(read(SRV_HOT_SPARE, 0, 0x100, 0, 0, 0).status, KR_HOST_FAILURE);
  EXPECT_EQ(read(0xE5, 0, 0, 0, 0, 0).status, KR_HOST_FAILURE);

  use_file("old-firmware.json");
  // Loading another adapter file starts again without a session, so one must be opened before the
  // read.
  ASSERT_EQ(open_session(0), 0u);
  // The same request for 960 bytes gets 6 * 8 counters of 4 bytes, 192 in all, where the 40-LD
  // adapter gave 6 * 40 of them.
  EXPECT_EQ(read(GET_STATISTICS, 0, 0, 0, 0, 960).length, 192u);
}

TEST_F(LocalAnswers, WindowsDiskMapOfAMachineWithoutWindowsDisks) {
  use_file("default.json");
  ASSERT_EQ(open_session(0), 0u);
  Reply dynamic = read(LOCAL_IS_DYNAMIC_DISK, 0, 0, 0, 0, 1);
  EXPECT_EQ(dynamic.status, KR_HOST_FAILURE);
  EXPECT_EQ(read(LOCAL_DISK_MAP, 0, 255, 0, 0, 1972).status, KR_HOST_FAILURE);
  // Logical drives the caller knows of take the numbers the next disks will have.
  Reply map = read(LOCAL_DISK_MAP, 0, 0, 3, 0, 1972);
  // Must be fatal, because the checks below read words from the data.
  ASSERT_EQ(map.status, 0u);
  EXPECT_EQ(map.length, 1972u);
  EXPECT_EQ(map.u32(0), 1u);
  // The count of logical drives passed in. Their disk numbers follow from offset 8, four bytes
  // each: 0 at 8 for the first and 2 at 16 for the third.
  EXPECT_EQ(map.u32(4), 3u);
  EXPECT_EQ(map.u32(8), 0u);
  EXPECT_EQ(map.u32(16), 2u);
  EXPECT_EQ(read(LOCAL_DISK_MAP, 0, 0, 3, 0, 100).status, KR_HOST_FAILURE);  // buffer too small
}

}  // namespace
}  // namespace kest::console
