// The configuration, adapter and view cases reached by their command codes on the headless kit against the
// simulated adapter: the wizard's road from opening to the write and the initialisation, a refused write, the small
// cases by code and effect, changed hot spares and clearing.
#include "raidgui/commands/config_commands.h"

#include <gtest/gtest.h>

#include "raidgui/shell/console_events.h"
#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/wizard/config_wizard.h"

namespace kest::console::testing {
namespace {

class ConfigCommands : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    parts.on_event = config_commands;
  }
  void TearDown() override {
    if (CONFIG_WIZARD* w = wizard()) {
      manager().RemoveWindow(w);
      delete w;
    }
    WindowTest::TearDown();
  }
  void command(EVENT_TYPE type, int raw_code = 0, int value = 0) {
    UI_EVENT e(type, raw_code);
    e.value = value;
    kit_queue().PutEvent(e, Q_END);
    pump();
  }
  CONFIG_WIZARD* wizard() { return dynamic_cast<CONFIG_WIZARD*>(manager().front()); }
  void press(const char* name) {
    auto* b = static_cast<UIW_BUTTON*>(wizard()->Find(name));
    ASSERT_NE(b, nullptr) << name;
    b->press();
    pump();
  }
  // Two arrays and a logical drive on each, through the wizard that is open, up to its Finish.
  void build_and_finish() {
    ASSERT_NE(wizard(), nullptr);
    press("BTN_NEXT");
    for (int t : {0, 1, 2}) ASSERT_TRUE(wizard()->channel_tree(0)->select(t));
    press("BTN_ADDTOARRAY");
    press("BTN_ENDARRAY");
    for (int t : {0, 1}) ASSERT_TRUE(wizard()->channel_tree(1)->select(t));
    press("BTN_ADDTOARRAY");
    press("BTN_ENDARRAY");
    press("BTN_NEXT");
    press("BTN_ADDLOGDRV");
    press("BTN_ADDLOGDRV");
    ASSERT_EQ(wizard()->engine().ld_count(), 2);
    press("BTN_NEXT");
    press("BTN_NEXT");
  }
  ADAPTER_CONFIG adapter_config() {
    ADAPTER_CONFIG c;
    REQUEST_CONTEXT context;
    context.set_data(c);
    context.status = REQUEST_PENDING;
    EXPECT_EQ(submit_and_wait(&context, RQ_READ_CONFIG40, queue(), 0, store_status), 0);
    return c;
  }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> t;
    for (const RecordedBox& b : shown) t.push_back(b.text);
    return t;
  }
};

TEST_F(ConfigCommands, TheWizardsRoadWritesTheConfigurationAndInitialisesTheNewDrives) {
  load_setup("empty.json");
  command(EV_WIZARD_CUSTOM);
  EXPECT_EQ(services().wizard_started, 1);
  build_and_finish();
  EXPECT_EQ(wizard(), nullptr);
  // 25002 led to 18010 and 25003: written, then message 79 asked (answered OK: the new drives are handed to the
  // main window's initialisation command).
  const std::vector<EVENT_TYPE> types = posted_types();
  EXPECT_NE(std::find(types.begin(), types.end(), EV_WRITE_CONFIG), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), EV_APPLY_CONFIG), types.end());
  EXPECT_EQ(adapter_config().ld_count, 2);
  EXPECT_EQ(services().wizard_started, 0);
  EXPECT_EQ(services().configuration_changed, 0);
  EXPECT_EQ(shown.back().text, text(80));
  EXPECT_NE(std::find(services().rescans.begin(), services().rescans.end(), RESCAN_KEEP_SIZES),
            services().rescans.end());
}

TEST_F(ConfigCommands, AWriteTheAdapterRefusesReloadsSaysSoAndIsTriedAgainLater) {
  load_setup("empty.json");
  ASSERT_NE(driver::control("fail-opcode 0 0xA1/0x0D 1 1").find("ok"), std::string::npos);
  command(EV_WIZARD_CUSTOM);
  build_and_finish();
  EXPECT_EQ(adapter_config().ld_count, 0);
  const std::vector<std::string> texts = box_texts();
  ASSERT_GE(texts.size(), 1u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), text(15) + "\n" + text(16)), texts.end());
  EXPECT_EQ(services().rescans.back(), RESCAN_FULL);
  EXPECT_EQ(services().wizard_started, 1);
  EXPECT_EQ(services().configuration_changed, 1);
}

TEST_F(ConfigCommands, SmallCasesByCode) {
  load_setup("empty.json");
  // 15012 posts 17010 and marks the wizard as started; 17010 opens it in custom mode.
  command(EV_WIZARD_MODE1_MENU);
  EXPECT_EQ(services().wizard_started, 1);
  ASSERT_NE(wizard(), nullptr);
  EXPECT_EQ(wizard()->start_mode(), START_CUSTOM);
  manager().RemoveWindow(wizard());
  // 25002 with Cancel clears the mark.
  command(EV_WIZARD_FINISHED, ANSWER_CANCEL);
  EXPECT_EQ(services().wizard_started, 0);
  // 15011 answered Cancel: nothing read, nothing opened.
  const size_t rescans = services().rescans.size();
  answers = {IDCANCEL};
  command(EV_WIZARD_AFTER_RESCAN);
  EXPECT_EQ(services().rescans.size(), rescans);
  EXPECT_EQ(wizard(), nullptr);
  // A log job awaited: the wizard is refused with message 45.
  shown.clear();
  services().pending_log_request = PENDING_LOG_READ;
  command(EV_WIZARD_CUSTOM);
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(46)});
  services().pending_log_request = PENDING_NONE;
  // 18010 without an array: message 12.
  shown.clear();
  command(EV_WRITE_CONFIG);
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(13)});
  // The alarm flag turns over; help opens the console's help file.
  const int alarm = services().alarm_state;
  command(EV_ALARM_STATE);
  EXPECT_NE(services().alarm_state, alarm);
  command(EV_HELP_CONTENTS_MENU);
  EXPECT_EQ(kit_native::last_help().file, CONSOLE_HELP_FILE);
  // The report of a configuration without a logical drive: message 12.
  shown.clear();
  command(EV_SHOW_REPORT);
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(13)});
  // Not this module's.
  EXPECT_EQ(config_commands(services(), UI_EVENT(16070)), std::nullopt);
}

TEST_F(ConfigCommands, ChangedHotSparesAreMadeOnTheAdapter) {
  load_setup("empty.json");
  entry(0, 3).state = DEV_HOT_SPARE;
  command(EV_SPARES_CHANGED);
  tick();
  EXPECT_EQ(adapter_config().devices[3].state, DEV_HOT_SPARE);
  EXPECT_FALSE(posted_of(EV_RESCAN).empty());
}

TEST_F(ConfigCommands, ClearAsksTwiceAndCancelKeepsTheConfiguration) {
  load_setup("default.json");
  // The confirmation screens' answers wait in the queue behind the command.
  for (EVENT_TYPE e : {EV_CLEAR_CONFIG, ANSWER_CANCEL}) kit_queue().PutEvent(UI_EVENT(e), Q_END);
  pump();
  EXPECT_EQ(adapter_config().ld_count, 3);
  for (EVENT_TYPE e : {EV_CLEAR_CONFIG, ANSWER_OK, ANSWER_OK}) kit_queue().PutEvent(UI_EVENT(e), Q_END);
  pump();
  EXPECT_EQ(adapter_config().ld_count, 0);
}

}  // namespace
}  // namespace kest::console::testing
