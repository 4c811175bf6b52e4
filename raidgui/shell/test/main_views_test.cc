// The main window's configuration commands and maintenance screens on the simulated default adapter: the model's
// questions, the configuration written and cleared, the defect list's text, and the log and diagnostic screens
// driven by the headless script.
#include "raidgui/shell/main_views.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/kit/headless.h"
#include "protocol/opcodes.h"
#include "protocol/record.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/test/window_fixture.h"

namespace kest::console::testing {
namespace {

class MainViews : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    load_setup("default.json");
  }
  void script(const std::string& lines) { kit_headless()->script(lines); }
};

TEST_F(MainViews, RequiredCapacityAndTheNextRebuildingRow) {
  // 0:0 is in logical drives 0 and 1: the end of its area in logical drive 1, the higher one, counts.
  uint32_t end0 = 0, end1 = 0;
  ASSERT_TRUE(model().drive_span_end(0, 0, 0, end0));
  ASSERT_TRUE(model().drive_span_end(0, 0, 1, end1));
  EXPECT_GT(end1, end0);
  EXPECT_EQ(drive_required_capacity(model(), 0, 0), end1);
  EXPECT_EQ(drive_required_capacity(model(), 1, 2), 0u);  // in no logical drive

  EXPECT_EQ(next_rebuilding_row(model(), 0), -1);
  entry(0, 3).state = entry(1, 1).state = DEV_REBUILD;
  EXPECT_EQ(next_rebuilding_row(model(), 0), 3);
  EXPECT_EQ(next_rebuilding_row(model(), 4), TARGETS_PER_CHANNEL + 1);
  EXPECT_EQ(next_rebuilding_row(model(), TARGETS_PER_CHANNEL + 2), -1);
}

TEST_F(MainViews, TheDefectListText) {
  const LanguageLibrary& language = helpers().language();
  std::vector<uint8_t> reply(DEFECT_ENTRIES * 4, 0);
  auto put = [&](size_t i, uint32_t block, uint32_t target, uint32_t channel) {
    wire::put_le32(&reply[4 * i], block << 8 | target << 4 | channel);
  };
  const std::string dashes(120, '-');
  const std::string heading = text(838) + "\r\n" + dashes + "\r\n";
  // Nothing listed: no closing line.
  EXPECT_EQ(defect_list_text(language, KR_SUCCESS, reply), heading);
  put(0, 0x1234, 2, 1);
  put(1, 0x10, 3, 15);  // channel 15: no entry
  put(2, 0, 3, 0);      // block 0: no entry
  put(127, 7, 0, 0);
  EXPECT_EQ(defect_list_text(language, KR_SUCCESS, reply),
            heading + "1\t\t\t2\t\t\t4660\r\n0\t\t\t0\t\t\t7\r\n" + dashes + "\r\n");
  EXPECT_EQ(defect_list_text(language, 255, reply), text(839));
}

TEST_F(MainViews, WritingTheConfigurationLogsItAndWritesTheReport) {
  model().as_read.lds[2].read_policy = 0;  // a change the adapter takes
  helpers().set_log_changed(0);            // the log was just looked at
  ASSERT_EQ(write_configuration(services(), false), 0);
  const std::vector<std::string> log = log_messages();
  EXPECT_NE(std::find(log.begin(), log.end(), text(666)), log.end());
  EXPECT_TRUE(std::filesystem::exists(home_ / "RAID.CON"));
  EXPECT_EQ(helpers().log_changed(), 1);  // new lines since: the log button shows them
  EXPECT_TRUE(shown.empty());
  ASSERT_TRUE(read_model());
  EXPECT_EQ(model().as_read.lds[2].read_policy, 0);
}

TEST_F(MainViews, ClearingTheConfigurationEmptiesTheModelAndTheAdapter) {
  const std::string spare_caption = icon(1, 3)->caption;
  clear_configuration(services());
  for (const ADAPTER_CONFIG* image : {&model().working, &model().as_read}) {
    EXPECT_EQ(image->ld_count, 0);
    for (int row = 0; row < model().channels() * TARGETS_PER_CHANNEL; ++row)
      EXPECT_EQ(image->devices[static_cast<size_t>(row)].state, DEV_READY) << row;
  }
  EXPECT_EQ(model().working_table.count, 0);
  EXPECT_EQ(model().ld_count(), 0);
  // The spare is an ordinary disk again.
  EXPECT_NE(icon(1, 3)->caption, spare_caption);
  EXPECT_TRUE(icon(1, 3)->caption.ends_with(tables().device_type_name(DEV_DISK))) << icon(1, 3)->caption;
  EXPECT_TRUE(services().rescans.empty());
  ASSERT_TRUE(read_model());
  EXPECT_EQ(model().ld_count(), 0);  // the adapter's too
}

TEST_F(MainViews, ARefusedClearStillEmptiesTheModelThenReadsTheAdapterAgain) {
  // A remote server whose restricted adapter refuses the zeroed configuration write (status 5).
  services().restricted = 1;
  roads.local = false;
  roads.tcp_leg = remote_.get();
  // The model is emptied before the adapter is asked: what it held when the write arrived.
  int lds_when_asked = -1;
  remote_->answers[OP_EXTENDED] = [&](const KestRCall& c, uint32_t& length, std::span<uint8_t> buffer) {
    if (c.p1 != EXT_WRITE_CONFIG40) return layer().exec_cmd(c, length, buffer);
    lds_when_asked = model().working.ld_count + model().as_read.ld_count;
    return 5u;
  };
  clear_configuration(services());
  EXPECT_EQ(lds_when_asked, 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text(764));
  EXPECT_EQ(services().rescans, std::vector<int>{RESCAN_NOTIFIED});
  EXPECT_EQ(model().ld_count(), 3);  // the stand-in rescan read the adapter's configuration back
}

// The main window's handler as initialise_new_lds reaches it.
class INIT_RECORDER : public UIW_WINDOW {
 public:
  INIT_RECORDER() : UIW_WINDOW(0, 0, 40, 10) {}
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.type == EV_LD_INITIALISE) handed.emplace_back(event.rawCode, event.value);
    return event.type;
  }
  std::vector<std::pair<int, int>> handed;
};

TEST_F(MainViews, NewLogicalDrivesAreInitialisedOneAfterAnother) {
  struct Services : TestServices {
    using TestServices::TestServices;
    UIW_WINDOW& window() override { return recorder; }
    INIT_RECORDER recorder;
  } recording(*this);
  initialise_new_lds(recording, 1, 1);
  EXPECT_EQ(recording.recorder.handed, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}}));
}

TEST_F(MainViews, TheLogWindowShowsTheLogAndClosesOnClose) {
  script("click BTN_CLOSE\n");
  show_log_window(services(), "first line\r\nxxxx placeholder\r\n");
  EXPECT_TRUE(kit_headless()->script_done());
  EXPECT_EQ(services().pending_log_request, PENDING_NONE);
}

TEST_F(MainViews, ClearingTheLogAsksFirstAndOnlyInFullAccess) {
  // Cancelled: the window stays open until Close.
  answers = {IDCANCEL};
  script("click CLEAR_BUTTON\nclick BTN_CLOSE\n");
  show_log_window(services(), "text\r\n");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text(44));
  EXPECT_EQ(services().pending_log_request, PENDING_NONE);

  // Confirmed: the clear request is queued and the window closes by itself.
  shown.clear();
  script("click CLEAR_BUTTON\n");
  show_log_window(services(), "text\r\n");
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(services().pending_log_request, PENDING_LOG_CLEAR);
  EXPECT_EQ(helpers().log_changed(), 0);

  // The request runs in the pass that queueing it starts: a completion that ends the job, as the console's does,
  // leaves nothing pending.
  int completions = 0;
  services().layer().callbacks.on_log_cleared = [&](int32_t, int32_t, REQUEST_CONTEXT* c) {
    ++completions;
    services().pending_log_request = PENDING_NONE;
    delete c;
  };
  script("click CLEAR_BUTTON\n");
  show_log_window(services(), "text\r\n");
  services().layer().callbacks.on_log_cleared = nullptr;
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(services().pending_log_request, PENDING_NONE);

  // A full queue refuses the clear: no request is left pending (it would refuse every switch for good) and the log
  // still counts as changed.
  helpers().set_log_changed(1);
  REQUEST_QUEUE& queue = services().request_queue();
  for (int i = 0; i < REQUEST_QUEUE::SLOTS; ++i) ASSERT_GE(queue.queue_request(RQ_NO_WORK_63, 0, nullptr, nullptr), 0);
  shown.clear();
  script("click CLEAR_BUTTON\n");
  show_log_window(services(), "text\r\n");
  for (REQUEST_ENTRY& e : queue.slots) e = REQUEST_ENTRY{};
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(services().pending_log_request, PENDING_NONE);
  EXPECT_EQ(helpers().log_changed(), 1);
}

TEST_F(MainViews, TheDiagnosticDialogAnswersTheFirstSelectedButtons) {
  int category = 7, type = 7;
  script("click RDO_QUICK_TEST\nclick RDO_PATTERN_B\nclick BTN_OK\n");
  EXPECT_EQ(ask_diagnostic_test(services(), 0, 1, category, type), ANSWER_OK);
  EXPECT_EQ(category, 1);
  EXPECT_EQ(type, 1);

  // The console test hides the test types; Cancel changes nothing.
  category = type = 7;
  script("click RDO_CONSOLE_TEST\nclick BTN_CANCEL\n");
  EXPECT_EQ(ask_diagnostic_test(services(), 0, 1, category, type), ANSWER_CANCEL);
  EXPECT_EQ(category, 7);
  EXPECT_EQ(type, 7);
}

TEST_F(MainViews, TheDefectListOfTheLocalAdapterCannotBeRead) {
  const std::string picture = (root() / "defects.png").string();
  script("screenshot " + picture + "\nclick BTN_OK\n");
  show_defective_blocks(services());
  EXPECT_TRUE(kit_headless()->script_done());
  EXPECT_TRUE(std::filesystem::exists(picture));
}

TEST_F(MainViews, TheDefectListResetNeedsItsConfirmation) {
  // A remote server that refuses the reset.
  roads.local = false;
  roads.tcp_leg = remote_.get();
  remote_->answers[OP_DEFECT_LIST_RESET] = [](const KestRCall&, uint32_t&, std::span<uint8_t>) { return 1u; };
  answers = {IDCANCEL};
  reset_defective_blocks(services());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text(834));
  EXPECT_EQ(remote_->count(OP_DEFECT_LIST_RESET), 0u);
  shown.clear();
  reset_defective_blocks(services());
  EXPECT_EQ(remote_->count(OP_DEFECT_LIST_RESET), 1u);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].text, text(835));
}

TEST_F(MainViews, TheRebuildRateIsRead) {
  ASSERT_EQ(read_rebuild_rate(services()), 0);
  EXPECT_EQ(services().rebuild_rate, 30);
}

}  // namespace
}  // namespace kest::console::testing
