// The configuration, adapter and view cases reached by their command codes on the headless kit against the
// simulated adapter: the wizard's road from opening to the write and the initialisation, a refused write, the small
// cases as a table of code and effect, changed hot spares, clearing, and the configuration image file.
#include "raidgui/commands/config_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
  command(CMD_WIZARD);
  EXPECT_EQ(services().wizard_started, 1);
  build_and_finish();
  EXPECT_EQ(wizard(), nullptr);
  // 25002 led to 18010 and 25003: written, then message 79 (answered OK) initialises logical drives 0 and 1.
  const std::vector<EVENT_TYPE> types = posted_types();
  EXPECT_NE(std::find(types.begin(), types.end(), CMD_WRITE), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), CMD_APPLY), types.end());
  EXPECT_EQ(adapter_config().ld_count, 2);
  EXPECT_EQ(services().wizard_started, 0);
  EXPECT_EQ(services().configuration_changed, 0);
  EXPECT_EQ(shown.back().text, text(80));
  const std::vector<UI_EVENT> inits = posted_of(CMD_INITIALISE_LD);
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[0].rawCode, 0);
  EXPECT_EQ(inits[1].rawCode, 1);
  EXPECT_EQ(inits[1].value, 1);
  EXPECT_NE(std::find(services().rescans.begin(), services().rescans.end(), RESCAN_KEEP_SIZES),
            services().rescans.end());
}

TEST_F(ConfigCommands, AWriteTheAdapterRefusesReloadsSaysSoAndIsTriedAgainLater) {
  load_setup("empty.json");
  ASSERT_NE(driver::control("fail-opcode 0 0xA1/0x0D 1 1").find("ok"), std::string::npos);
  command(CMD_WIZARD);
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
  command(CMD_WIZARD_CUSTOM);
  EXPECT_EQ(services().wizard_started, 1);
  ASSERT_NE(wizard(), nullptr);
  EXPECT_EQ(wizard()->start_mode(), START_CUSTOM);
  manager().RemoveWindow(wizard());
  // 25002 with Cancel clears the mark.
  command(CMD_WIZARD_RESULT, ANSWER_CANCEL);
  EXPECT_EQ(services().wizard_started, 0);
  // 15011 answered Cancel: nothing read, nothing opened.
  const size_t rescans = services().rescans.size();
  answers = {IDCANCEL};
  command(CMD_WIZARD_EXPRESS);
  EXPECT_EQ(services().rescans.size(), rescans);
  EXPECT_EQ(wizard(), nullptr);
  // A log job awaited: the wizard is refused with message 45.
  shown.clear();
  services().pending_log_request = PENDING_LOG_READ;
  command(CMD_WIZARD);
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(46)});
  services().pending_log_request = PENDING_NONE;
  // 18010 without an array: message 12.
  shown.clear();
  command(CMD_WRITE);
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(13)});
  // The alarm flag turns over; help opens the console's help file.
  const int alarm = services().alarm_state;
  command(CMD_ALARM_TOGGLE);
  EXPECT_NE(services().alarm_state, alarm);
  command(CMD_HELP_CONTENTS);
  EXPECT_EQ(kit_native::last_help().file, CONSOLE_HELP_FILE);
  // The report of a configuration without a logical drive: message 12.
  shown.clear();
  command(CMD_SHOW_CONFIG);
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(13)});
  // Not this module's.
  EXPECT_EQ(config_commands(services(), UI_EVENT(16070)), std::nullopt);
}

TEST_F(ConfigCommands, ChangedHotSparesAreMadeOnTheAdapter) {
  load_setup("empty.json");
  entry(0, 3).state = DEV_HOT_SPARE;
  command(CMD_SPARES_CHANGED);
  tick();
  EXPECT_EQ(adapter_config().devices[3].state, DEV_HOT_SPARE);
  EXPECT_FALSE(posted_of(CMD_RESCAN).empty());
}

TEST_F(ConfigCommands, ClearAsksTwiceAndCancelKeepsTheConfiguration) {
  load_setup("default.json");
  // The confirmation screens' answers wait in the queue behind the command.
  for (EVENT_TYPE e : {CMD_CLEAR, ANSWER_CANCEL}) kit_queue().PutEvent(UI_EVENT(e), Q_END);
  pump();
  EXPECT_EQ(adapter_config().ld_count, 3);
  for (EVENT_TYPE e : {CMD_CLEAR, ANSWER_OK, ANSWER_OK}) kit_queue().PutEvent(UI_EVENT(e), Q_END);
  pump();
  EXPECT_EQ(adapter_config().ld_count, 0);
}

TEST_F(ConfigCommands, TheImageFileHoldsExactlyOneImageAndADamagedOneIsRefused) {
  load_setup("default.json");
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kest_config_image_test";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "saved.cfg";
  ASSERT_TRUE(save_configuration_image(model().as_read, file));
  EXPECT_EQ(std::filesystem::file_size(file), ADAPTER_CONFIG::kSize);
  ADAPTER_CONFIG back;
  std::string why;
  bool unreadable = true;
  const ConfigLimits limits = limits_for(ADAPTER_KIND::LD40, 2);
  ASSERT_TRUE(load_configuration_image(file, limits, back, why, unreadable)) << why;
  EXPECT_TRUE(back == model().as_read);

  std::vector<uint8_t> bytes = config_bytes(model().as_read);
  struct Damage {
    const char* what;
    std::vector<uint8_t> content;
  };
  std::vector<uint8_t> short_file(bytes.begin(), bytes.end() - 1);
  std::vector<uint8_t> bad_count = bytes;
  bad_count[0] = 200;
  for (const Damage& d : {Damage{"one byte short", short_file}, Damage{"41 logical drives", bad_count}}) {
    const std::filesystem::path damaged = folder / "damaged.cfg";
    std::ofstream(damaged, std::ios::binary)
        .write(reinterpret_cast<const char*>(d.content.data()), static_cast<std::streamsize>(d.content.size()));
    ADAPTER_CONFIG untouched = model().working;
    EXPECT_FALSE(load_configuration_image(damaged, limits, untouched, why, unreadable)) << d.what;
    EXPECT_FALSE(unreadable) << d.what;
    EXPECT_TRUE(untouched == model().working) << d.what;
  }
  EXPECT_FALSE(load_configuration_image(folder / "missing.cfg", limits, back, why, unreadable));
  EXPECT_TRUE(unreadable);
  EXPECT_FALSE(save_configuration_image(model().as_read, folder / "no-such-folder" / "x.cfg"));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kest::console::testing
