// The RAID-level migration dialogs against the in-process simulated adapter: what they offer, the reconstruction
// record the adapter receives, the migration followed to its end in the simulator, and the refusals.
#include "raidgui/windows/raid_level_dialogs.h"

#include <gtest/gtest.h>

#include "raidgui/adapter/request_sequences.h"
#include "raidgui/windows/config_report.h"
#include "raidgui/windows/reconstruction_rules.h"
#include "raidgui/windows/test/dialog_test_support.h"

namespace kest::console::testing {
namespace {

// The adapter's reconstruction record as the request layer lays it out: operation, logical drive, drive count, the
// drives from byte 3, stripe code and new level.
constexpr size_t kOperation = 0, kLd = 1, kCount = 2, kFirstDrive = 3, kStripe = 35, kLevel = 36;
// Operation codes expected at byte 0 of the record. The plain level change sends the first, the
// form that adds a drive the second, and the RAID-0-only form the third, although that one also
// ends with a drive more.
constexpr uint8_t kChangeLevel = 0, kAddDrives = 1, kReplaceDrive = 2;
// The record carries the stripe as a count of 512-byte sectors: 64 sectors are 32 KB, 128 are 64
// KB. The logical drive record and the degraded request hold a stripe index instead, so the two
// forms must not be compared with each other.
constexpr uint8_t kStripe32Kb = 64, kStripe64Kb = 128;  // sectors
constexpr uint8_t kStripeIndex32Kb = 7;
constexpr int kMirror = 2;  // logical drive 3 of default.json: RAID 1 on 1:0 and 1:1, 32 KB stripe, alone on its array

// One completed start request, copied out so that a test can examine it after the request context
// is gone. The -1 defaults differ from status 0 and from valid logical drive numbers.
struct STARTED {
  int32_t status = -1, ld = -1;
  std::vector<uint8_t> data;                        // what the dialog handed to the request
  std::array<uint8_t, RECON_RECORD_SIZE> record{};  // what the adapter was sent (left as it was when it refused)
};

// Gives a logical drive of the working copy `n` drives per span, the added ones on drives no other logical drive has.
void grow(LD_RECORD& ld, size_t n) {
  // Starts at the first unused row, so the existing members stay as they are. Growing the
  // two-drive mirror to 7 fills rows 2 to 6 with targets 2 to 6 of channel 2; larger counts run on
  // into the next channel.
  for (size_t p = ld.drives_per_span; p < n; ++p) {
    // One span per row, which matches the single drives[0] entry filled below.
    ld.rows[p].span_count = 1;
    ld.rows[p].drives[0] =
        drive_byte(2 + static_cast<int>(p / TARGETS_PER_CHANNEL), static_cast<int>(p % TARGETS_PER_CHANNEL));
  }
  // Set after the loop, because the loop takes its starting row from the old count.
  ld.drives_per_span = static_cast<uint8_t>(n);
}

// Fixture that puts its own handler in place of the reconstruction-started callback, so a test can
// compare three views of one migration: what was sent, what the simulator reports and what the
// re-read model holds.
class RaidLevelDialogs : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the callback would be installed on a fixture that is not fully set up.
    if (HasFatalFailure()) return;
    // The completion the progress window would take: what the adapter was sent and how it answered.
    rl().callbacks.on_reconstruction_started = [this](int32_t status, int32_t ld, REQUEST_CONTEXT* context) {
      STARTED s{status, ld, {}, {}};
      // The handler owns the context and deletes it at the end, so the bytes are copied here and
      // no pointer into it is kept. A null context leaves data empty and the record all zero.
      if (context) s.data.assign(context->data.begin(), context->data.end());
      if (context && context->word6)
        std::copy_n(static_cast<const uint8_t*>(context->word6), RECON_RECORD_SIZE, s.record.begin());
      started.push_back(s);
      delete context;
    };
  }
  // Asks the simulator itself, so the answer does not depend on the model the dialogs work on. The
  // tests search the returned text for exact fragments, spacing included.
  std::string simulated_ld(int ld) { return driver::control("ld 0 " + std::to_string(ld)); }
  // Ticks until the simulated logical drive runs no operation; its view then.
  std::string follow_to_end(int ld) {
    // A non-fatal expectation: if the operation does not end in time the view is still returned,
    // and the caller's check can print it.
    EXPECT_TRUE(tick_until([&] { return simulated_ld(ld).find("\"operation\":\"none\"") != std::string::npos; }));
    return simulated_ld(ld);
  }
  // Checks both the identity and the count, so a dialog or message box left open behind or above
  // the main window is noticed.
  bool only_main_window_left() { return manager().First() == &main_window() && manager().Count() == 1; }

  // Grows by one entry per completion, refused requests included. A test that opens a second
  // dialog clears it first.
  std::vector<STARTED> started;
};

TEST_F(RaidLevelDialogs, TheLevelsOfferedFollowTheLogicalDrivesLevelStateAndDriveCount) {
  struct Levels {
    int level, state;
    std::vector<OFFERED_LEVEL> offered;
  };
  // Expected offers by level and state, called as plain functions with no setup loaded. Degraded
  // drives with redundancy get only RAID 0, by way of a drive replacement; RAID 0 and offline
  // drives get nothing.
  const std::vector<Levels> levels = {
      {1, LD_OPTIMAL, {{0, RECONSTRUCT_CHANGE_LEVEL}}},
      {3, LD_OPTIMAL, {{0, RECONSTRUCT_CHANGE_LEVEL}, {5, RECONSTRUCT_CHANGE_LEVEL}}},
      {5, LD_OPTIMAL, {{0, RECONSTRUCT_CHANGE_LEVEL}, {3, RECONSTRUCT_CHANGE_LEVEL}}},
      {0, LD_OPTIMAL, {}},
      {5, LD_DEGRADED, {{0, RECONSTRUCT_REPLACE_DRIVE}}},
      {1, LD_DEGRADED, {{0, RECONSTRUCT_REPLACE_DRIVE}}},
      {0, LD_DEGRADED, {}},
      {5, LD_OFFLINE, {}},
  };
  for (const Levels& l : levels) EXPECT_EQ(offered_levels(l.level, l.state), l.offered) << l.level << "/" << l.state;

  struct Radios {
    bool raid0_only;
    int n;
    OFFERED_RADIOS offered;
  };
  // The flags stand for RAID 0, 1, 3 and 5 in that order. Two drives allow 0 and 1; three or more
  // allow 0, 3 and 5; a single drive, or the RAID-0-only form, leaves just 0.
  const std::vector<Radios> radios = {
      {false, 2, {true, true, false, false}},  {false, 3, {true, false, true, true}},
      {false, 1, {true, false, false, false}}, {false, 8, {true, false, true, true}},
      {true, 2, {true, false, false, false}},  {true, 5, {true, false, false, false}},
  };
  for (const Radios& r : radios) EXPECT_EQ(offered_radios(r.raid0_only, r.n), r.offered) << r.raid0_only << r.n;
}

TEST_F(RaidLevelDialogs, AMirrorChangedToRaid0IsStartedAndFollowedToItsEndInTheAdapter) {
  load_setup("default.json");
  DialogLook look(manager());
  // The script is queued before the dialog is shown, because the show call returns only after the
  // scripted input has closed the dialog.
  kit_headless()->script("exit\nscreenshot " + shot("advance").string() + "\nkey F1\nclick BTN_OK\n");
  show_advance_logical(services(), kMirror);

  ASSERT_EQ(look.seen.size(), 1u);
  const SHOWN& s = look.seen[0];
  EXPECT_EQ(s.name, ADVANCE_LOGICAL_SCREEN);
  // The screen counts logical drives from one, so index 2 reads as 3.
  EXPECT_EQ(s.text(ADVANCE_LD_PROMPT), "3");
  EXPECT_EQ(s.text(ADVANCE_LEVEL_PROMPT), "1");
  EXPECT_EQ(s.text(ADVANCE_STATE_PROMPT), text(TEXT_LD_STATE_OPTIMAL));
  EXPECT_EQ(s.at(ADVANCE_STATE_PROMPT).palette_foreground, 1);
  EXPECT_EQ(s.at(ADVANCE_LEVEL_COMBO).items, std::vector<std::string>{text(TEXT_TO_RAID_0)});
  EXPECT_TRUE(s.at(ADVANCE_LEVEL_COMBO).selectable());
  EXPECT_TRUE(s.at(ADVANCE_CHANGE_BOX).selected());
  EXPECT_TRUE(s.at(ADVANCE_CHANGE_BOX).selectable());
  EXPECT_EQ(kit_native::last_help().data, static_cast<uintptr_t>(MIGRATION_HELP_CONTEXT));
  EXPECT_TRUE(only_main_window_left());
  expect_golden(shot("advance"), "advance_logical");

  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].status, 0);
  EXPECT_EQ(started[0].ld, kMirror);
  EXPECT_EQ(started[0].record[kOperation], kChangeLevel);
  // Operation and level are both 0 here, which an unfilled record would also show. This check and
  // the stripe check are the ones that prove the record really was captured.
  EXPECT_EQ(started[0].record[kLd], kMirror);
  EXPECT_EQ(started[0].record[kLevel], 0);
  EXPECT_EQ(started[0].record[kStripe], kStripe32Kb);  // the stripe it has
  EXPECT_EQ(model().ld_icon(kMirror)->reconstruction_running, 1);
  EXPECT_TRUE(services().reconstructions.entries().empty());  // no drive takes part

  // Has to come before follow_to_end, which ticks the simulator until no operation is left.
  EXPECT_NE(simulated_ld(kMirror).find("\"operation\":\"reconstruct\""), std::string::npos);
  const std::string ended = follow_to_end(kMirror);
  EXPECT_NE(ended.find("\"raid\":0"), std::string::npos) << ended;
  // The working copy shows the new level only after it is read again from the adapter.
  ASSERT_TRUE(read_model());
  EXPECT_EQ(model().working.lds[kMirror].raid_level, 0);
}

TEST_F(RaidLevelDialogs, AddingADriveRefusesRaid3WithoutThe64KbStripeThenGrowsTheMirrorToRaid5) {
  load_setup("default.json");
  DialogLook look(manager());
  // RAID 3 is refused with a message box while the dialog stays open, so the same script can go on
  // to choose RAID 5, and only one dialog is seen.
  kit_headless()->script("exit\nscreenshot " + shot("raidtype").string() +
                         "\nclick RAID_THREE\nclick BTN_OK\nclick RAID_FIVE\nclick BTN_OK\n");
  // Arguments are channel, target, logical drive, the RAID-0-only flag and the number of drives to
  // add. The result is the level chosen.
  EXPECT_EQ(show_raidtype_input(services(), 1, 2, kMirror, 0, 1), 5);

  ASSERT_EQ(look.seen.size(), 1u);
  const SHOWN& s = look.seen[0];
  EXPECT_EQ(s.name, RAIDTYPE_SCREEN);
  EXPECT_EQ(s.text(RAIDTYPE_LD_PROMPT), textf(TEXT_LD_NUMBER, 3));
  // Two drives and the one added: no mirror.
  EXPECT_TRUE(s.at(RAIDTYPE_RADIO_0).selectable());
  EXPECT_FALSE(s.at(RAIDTYPE_RADIO_1).selectable());
  EXPECT_TRUE(s.at(RAIDTYPE_RADIO_3).selectable());
  EXPECT_TRUE(s.at(RAIDTYPE_RADIO_5).selectable());
  // The box's text has the id that follows the message constant, hence the + 1.
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(MESSAGE_RAID3_STRIPE + 1)});
  EXPECT_TRUE(only_main_window_left());
  expect_golden(shot("raidtype"), "raidtype_input");

  // A drive is one byte in the record: channel times TARGETS_PER_CHANNEL plus target, here drive
  // 1:2.
  const uint8_t row = 1 * TARGETS_PER_CHANNEL + 2;
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].status, 0);
  EXPECT_EQ(started[0].record[kOperation], kAddDrives);
  // Counts only the drives being added, not the resulting total; the model shows 2 + 1 = 3 at the
  // end.
  EXPECT_EQ(started[0].record[kCount], 1);
  EXPECT_EQ(started[0].record[kFirstDrive], row);
  EXPECT_EQ(started[0].record[kLevel], 5);
  EXPECT_EQ(started[0].record[kStripe], kStripe32Kb);
  // Unlike a plain level change, this migration takes in a drive, so it is entered in the
  // reconstruction list and can be looked up by channel and target.
  ASSERT_EQ(services().reconstructions.entries().size(), 1u);
  EXPECT_EQ(services().reconstructions.drive_in_reconstruction(1, 2), 1);

  const std::string ended = follow_to_end(kMirror);
  EXPECT_NE(ended.find("\"raid\":5"), std::string::npos) << ended;
  ASSERT_TRUE(read_model());
  EXPECT_EQ(model().working.lds[kMirror].raid_level, 5);
  EXPECT_EQ(model().working.lds[kMirror].drives_per_span, 3);
}

TEST_F(RaidLevelDialogs, TheRaid0OnlyFormChangesTheMirrorToRaid0WithTheDrive) {
  load_setup("default.json");
  DialogLook look(manager());
  // OK alone is enough, since this form opens with RAID 0 already selected.
  kit_headless()->script("exit\nclick BTN_OK\n");
  EXPECT_EQ(show_raidtype_input(services(), 1, 2, kMirror, 1, 1), 0);
  ASSERT_EQ(look.seen.size(), 1u);
  const SHOWN& s = look.seen[0];
  EXPECT_TRUE(s.at(RAIDTYPE_RADIO_0).selected());
  for (const char* radio : {RAIDTYPE_RADIO_1, RAIDTYPE_RADIO_3, RAIDTYPE_RADIO_5})
    EXPECT_FALSE(s.at(radio).selectable()) << radio;
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].status, 0);
  EXPECT_EQ(started[0].ld, kMirror);
  EXPECT_EQ(started[0].record[kOperation], kReplaceDrive);
  EXPECT_EQ(started[0].record[kCount], 1);
  EXPECT_EQ(started[0].record[kFirstDrive], 1 * TARGETS_PER_CHANNEL + 2);
  EXPECT_EQ(started[0].record[kLevel], 0);
  EXPECT_EQ(started[0].record[kStripe], kStripe32Kb);
  const std::string ended = follow_to_end(kMirror);
  EXPECT_NE(ended.find("\"raid\":0"), std::string::npos) << ended;
  ASSERT_TRUE(read_model());
  // The drive handed in joins the two members, so the RAID 0 ends with three.
  EXPECT_EQ(model().working.lds[kMirror].drives_per_span, 3);
}

TEST_F(RaidLevelDialogs, WithoutALogicalDriveTheDialogNamesTheOneThatHoldsTheDrive) {
  load_setup("default.json");
  DialogLook look(manager());
  kit_headless()->script("exit\nclick BTN_CANCEL\n");
  // With -1 as the logical drive, the dialog finds it from drive 1:1, a member of the mirror.
  // Cancel returns -1.
  EXPECT_EQ(show_raidtype_input(services(), 1, 1, -1, 1, 1), -1);
  ASSERT_EQ(look.seen.size(), 1u);
  EXPECT_EQ(look.seen[0].text(RAIDTYPE_LD_PROMPT), textf(TEXT_LD_NUMBER, kMirror + 1));
  EXPECT_TRUE(started.empty());
}

TEST_F(RaidLevelDialogs, TheChooseOnlyFormAnswersTheLevelAndStartsNothing) {
  load_setup("default.json");
  kit_headless()->script("click RAID_ONE\nclick BTN_OK\n");
  // Zero drives to add makes this the choose-only form. The mirror's own two drives are what
  // counts, so RAID 1 can be chosen here, though not when a third drive is added.
  EXPECT_EQ(show_raidtype_input(services(), -1, -1, kMirror, 0, 0), 1);
  kit_headless()->script("click RAID_ZERO\nclick BTN_CANCEL\n");
  // Cancel drops the level already picked. Callers must compare with -1 and not test for zero,
  // because 0 is a valid answer meaning RAID 0.
  EXPECT_EQ(show_raidtype_input(services(), -1, -1, kMirror, 0, 0), -1);
  kit_headless()->script("close\n");
  EXPECT_EQ(show_raidtype_input(services(), -1, -1, kMirror, 0, 0), -1);
  // OK with no level chosen keeps the dialog open.
  kit_headless()->script("click BTN_OK\nclick RAID_ZERO\nclick BTN_OK\n");
  EXPECT_EQ(show_raidtype_input(services(), -1, -1, kMirror, 0, 0), 0);
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(services().reconstructions.entries().empty());
  EXPECT_EQ(model().ld_icon(kMirror)->reconstruction_running, 0);
  EXPECT_TRUE(only_main_window_left());
}

TEST_F(RaidLevelDialogs, ALogicalDriveThatIsNotAloneOrWouldHoldTooManyDrivesIsRefusedWithoutADialog) {
  struct Case {
    const char* name;
    bool old_firmware;
    int channel, target, ld, raid0_only, add, drives_per_span;  // drives_per_span: 0 keeps the setup's
    int message;
  };
  // The last two rows exceed the drive limit by their sum: 31 + 2 = 33 on the newer firmware and 7
  // + 2 = 9 on the older.
  const std::vector<Case> cases = {
      {"shares its array", false, -1, -1, 0, 0, 1, 0, MESSAGE_LD_NOT_ALONE},
      {"the drive is in no logical drive", false, 1, 2, -1, 1, 1, 0, MESSAGE_LD_NOT_ALONE},
      {"no such logical drive", false, -1, -1, 7, 0, 1, 0, MESSAGE_LD_NOT_ALONE},
      {"31 and 2 on 40-LD firmware", false, -1, -1, kMirror, 0, 2, 31, MESSAGE_TOO_MANY_DRIVES},
      {"7 and 2 on 8-LD firmware", true, -1, -1, 1, 0, 2, 7, MESSAGE_TOO_MANY_DRIVES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reloads the setup for each case, so a logical drive grown by one case does not carry into
    // the next.
    c.old_firmware ? load_setup("old-firmware.json", true) : load_setup("default.json");
    if (c.drives_per_span) grow(model().working.lds[static_cast<size_t>(c.ld)], static_cast<size_t>(c.drives_per_span));
    // Message boxes collect in this list, so it is emptied to let the check below see just this
    // case's message.
    shown.clear();
    kit_headless()->script("");
    EXPECT_EQ(show_raidtype_input(services(), c.channel, c.target, c.ld, c.raid0_only, c.add), -1);
    EXPECT_EQ(box_texts(), std::vector<std::string>{text(static_cast<unsigned>(c.message + 1))});
    EXPECT_TRUE(only_main_window_left());
  }
  // The same 7 and 2 fit the 40-LD limit: the dialog comes.
  load_setup("default.json");
  grow(model().working.lds[kMirror], 7);
  shown.clear();
  kit_headless()->script("click BTN_CANCEL\n");
  // Cancel returns the same -1 as a refusal, so it is the empty message list that shows the dialog
  // was reached.
  EXPECT_EQ(show_raidtype_input(services(), -1, -1, kMirror, 0, 2), -1);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(started.empty());
}

TEST_F(RaidLevelDialogs, ARaid0LogicalDriveIsOfferedNothingAndOkStartsNothing) {
  load_setup("default.json");
  // Changes only the working copy, which is where the dialog takes the level from; the simulator
  // still holds a mirror.
  model().working.lds[kMirror].raid_level = 0;
  DialogLook look(manager());
  kit_headless()->script("exit\nclick BTN_OK\n");
  show_advance_logical(services(), kMirror);
  ASSERT_EQ(look.seen.size(), 1u);
  const SHOWN& s = look.seen[0];
  EXPECT_EQ(s.at(ADVANCE_LEVEL_COMBO).items, std::vector<std::string>{text(TEXT_NO_LEVEL_CHANGE)});
  EXPECT_FALSE(s.at(ADVANCE_LEVEL_COMBO).selectable());
  EXPECT_FALSE(s.at(ADVANCE_CHANGE_BOX).selectable());
  EXPECT_FALSE(s.at(ADVANCE_CHANGE_BOX).selected());
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(only_main_window_left());
}

TEST_F(RaidLevelDialogs, Raid5WithA32KbStripeRefusesRaid3AndChangesToRaid0KeepingItsStripe) {
  load_setup("default.json");
  LD_RECORD& ld = model().working.lds[0];
  // Replaces the low seven bits with the stripe index and keeps the top bit: 0x86 would become
  // 0x87, and 0x06 would become 0x07.
  ld.stripe_write = static_cast<uint8_t>((ld.stripe_write & 0x80) | kStripeIndex32Kb);
  DialogLook look(manager());
  // The list holds RAID 0, then RAID 3. Down picks RAID 3, which is refused, and Up returns to
  // RAID 0 in the dialog that is still open.
  kit_headless()->script(
      "exit\nclick RAID_LIST_COMBO\nkey Down\nkey Return\nclick BTN_OK\n"
      "click RAID_LIST_COMBO\nkey Up\nkey Return\nclick BTN_OK\n");
  show_advance_logical(services(), 0);
  ASSERT_EQ(look.seen.size(), 1u);
  EXPECT_EQ(look.seen[0].at(ADVANCE_LEVEL_COMBO).items,
            (std::vector<std::string>{text(TEXT_TO_RAID_0), textf(TEXT_TO_RAID_N, 3)}));
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(MESSAGE_RAID3_STRIPE + 1)});
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].record[kOperation], kChangeLevel);
  EXPECT_EQ(started[0].record[kLevel], 0);
  EXPECT_EQ(started[0].record[kStripe], kStripe32Kb);
}

TEST_F(RaidLevelDialogs, Raid5With64KbStripeBecomesRaid3) {
  load_setup("default.json");
  kit_headless()->script("click RAID_LIST_COMBO\nkey Down\nkey Return\nclick BTN_OK\n");
  show_advance_logical(services(), 0);
  // No stripe message here: the setup's 64 KB stripe meets the RAID 3 condition that the 32 KB
  // case fails.
  EXPECT_TRUE(shown.empty());
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].status, 0);
  EXPECT_EQ(started[0].record[kLevel], RAID_LEVEL_3);
  EXPECT_EQ(started[0].record[kStripe], kStripe64Kb);
  const std::string ended = follow_to_end(0);
  EXPECT_NE(ended.find("\"raid\":3"), std::string::npos) << ended;
}

TEST_F(RaidLevelDialogs, ADegradedMirrorIsChangedToRaid0OnItsFirstOnlineMember) {
  load_setup("default.json");
  ASSERT_EQ(driver::control("fail-drive 0 1:0"), "ok");
  // The drive is failed in the simulator, so the model must be read again before the dialog can
  // see a degraded mirror.
  ASSERT_TRUE(read_model());
  ASSERT_EQ(model().working.lds[kMirror].state, LD_DEGRADED);
  DialogLook look(manager());
  kit_headless()->script("exit\nclick BTN_OK\n");
  show_advance_logical(services(), kMirror);
  ASSERT_EQ(look.seen.size(), 1u);
  EXPECT_EQ(look.seen[0].text(ADVANCE_STATE_PROMPT), text(TEXT_LD_STATE_DEGRADED));
  // The stripe index and the first online member (1:0 failed, 1:1 online); the adapter changes only an optimal
  // logical drive, and the completion hears of its refusal.
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].data, (std::vector<uint8_t>{kStripeIndex32Kb, 1 * TARGETS_PER_CHANNEL + 1}));
  EXPECT_NE(started[0].status, 0);
  EXPECT_EQ(services().reconstructions.drive_in_reconstruction(1, 1), 1);

  // Without an online member there is nothing to change to: OK keeps the dialog, Cancel starts nothing.
  started.clear();
  // Marks 1:1 as failed in the model only. With 1:0 already failed, the mirror has no online
  // member left.
  entry(1, 1).state = DEV_FAILED;
  kit_headless()->script("click BTN_OK\nclick BTN_CANCEL\n");
  show_advance_logical(services(), kMirror);
  EXPECT_TRUE(started.empty());
  EXPECT_TRUE(only_main_window_left());
}

}  // namespace
}  // namespace kest::console::testing
