// The configuration, adapter and view cases reached by their command codes on the headless kit against the
// simulated adapter: the wizard's road from opening to the write and the initialisation, a refused write, the small
// cases by code and effect, changed hot spares and clearing; the adapter, view and option cases as a table of code
// and effect on the main window's own screen, and the server switch.
#include "raidgui/commands/config_commands.h"

#include <gtest/gtest.h>

#include "platform/kit/headless.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/main_views.h"
#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/windows/enclosure_view.h"
#include "raidgui/windows/operation_windows.h"
#include "raidgui/windows/rate_and_about.h"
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
  // The open wizard, wherever it stands in the window manager's list.
  CONFIG_WIZARD* wizard() {
    for (auto* w = manager().front(); w; w = static_cast<UIW_WINDOW*>(w->Next()))
      if (auto* found = dynamic_cast<CONFIG_WIZARD*>(w)) return found;
    return nullptr;
  }
  template <class W>
  int windows_of() {
    int n = 0;
    for (auto* w = manager().front(); w; w = static_cast<UIW_WINDOW*>(w->Next())) n += dynamic_cast<W*>(w) != nullptr;
    return n;
  }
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
    const int32_t kind = state().old_firmware() ? RQ_READ_CONFIG8 : RQ_READ_CONFIG40;
    EXPECT_EQ(submit_and_wait(&context, kind, queue(), 0, store_status), 0);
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

TEST_F(ConfigCommands, AWizardFinishedAfterTheAdapterChangedWritesNothing) {
  // default.json: logical drives 0 and 1 (RAID 5) on 0:0-0:3 with 1:3 a global hot spare and 1:2 ready.
  load_setup("default.json");
  command(EV_WIZARD_CUSTOM);
  ASSERT_NE(wizard(), nullptr);
  press("BTN_NEXT");
  // Meanwhile 0:3 fails, the spare takes its place and rebuilds, and the console reads the configuration again.
  ASSERT_NE(driver::control("fail-drive 0 0:3").find("ok"), std::string::npos);
  tick(5);
  services().rescan_adapter(RESCAN_FULL);
  pump();
  const ADAPTER_CONFIG changed = adapter_config();
  ASSERT_EQ(changed.devices[16 + 3].state, DEV_REBUILD);
  ASSERT_TRUE(wizard()->channel_tree(1)->select(2));
  press("BTN_ADDTOARRAY");
  press("BTN_ENDARRAY");
  press("BTN_NEXT");
  press("BTN_ADDLOGDRV");
  press("BTN_NEXT");
  shown.clear();
  press("BTN_NEXT");
  EXPECT_EQ(wizard(), nullptr);
  EXPECT_FALSE(text(MSG_ADAPTER_CHANGED + 1).empty());
  EXPECT_EQ(box_texts(), (std::vector<std::string>{text(MSG_CONFIRM_FINISH + 1), text(MSG_ADAPTER_CHANGED + 1)}));
  // The adapter keeps the spare in the logical drives, rebuilding, and the failed drive out of them.
  EXPECT_TRUE(adapter_config() == changed);
  EXPECT_EQ(model().working.lds[0].rows[3].drives[0], drive_byte(1, 3));
  EXPECT_EQ(model().working.devices[3].state, DEV_FAILED);
  EXPECT_EQ(model().ld_count(), 3);
  EXPECT_EQ(services().wizard_started, 0);
}

TEST_F(ConfigCommands, AnOpeningCommandWhileAWizardIsOpenBringsThatOneToTheFront) {
  load_setup("empty.json");
  command(EV_WIZARD_CUSTOM);
  CONFIG_WIZARD* open = wizard();
  ASSERT_NE(open, nullptr);
  for (EVENT_TYPE code :
       {EV_WIZARD_CUSTOM, EV_WIZARD_AFTER_RESCAN, EV_WIZARD_MODE1_MENU, EV_WIZARD_MODE1, EV_NO_CONFIGURATION}) {
    manager().AddWindow(new UIW_WINDOW(2, 2, 30, 8));
    shown.clear();
    const size_t rescans = services().rescans.size();
    command(code);
    EXPECT_EQ(windows_of<CONFIG_WIZARD>(), 1) << code;
    EXPECT_EQ(manager().front(), open) << code;
    EXPECT_TRUE(shown.empty()) << code;  // not even the question before a fresh read
    EXPECT_EQ(services().rescans.size(), rescans) << code;
  }
}

TEST_F(ConfigCommands, OnAFourSpanAdapterTheWizardOffersAndWritesFourSpans) {
  load_setup_text(R"({"adapters":[{"kind":8,"config4_only":true,"channels":2,"devices":[
      {"at":"0:0","type":"disk","capacity_mb":1024},{"at":"0:1","type":"disk","capacity_mb":1024},
      {"at":"0:2","type":"disk","capacity_mb":1024},{"at":"0:3","type":"disk","capacity_mb":1024},
      {"at":"0:4","type":"disk","capacity_mb":1024}]}]})",
                  true);
  ASSERT_EQ(state().span_mode, SPAN_MODE_4);
  command(EV_WIZARD_CUSTOM);
  ASSERT_NE(wizard(), nullptr);
  press("BTN_NEXT");
  for (int t = 0; t < 5; ++t) {
    ASSERT_TRUE(wizard()->channel_tree(0)->select(t));
    press("BTN_ADDTOARRAY");
    press("BTN_ENDARRAY");
  }
  press("BTN_NEXT");
  press("CHK_SPAN");  // message 134 answered OK
  ASSERT_TRUE(wizard()->engine().span());
  EXPECT_EQ(static_cast<UIW_INTEGER*>(wizard()->Find("INT_LOGDRVSIZE"))->value(), 4096);
  press("BTN_ADDLOGDRV");
  press("BTN_NEXT");
  press("BTN_NEXT");
  EXPECT_EQ(wizard(), nullptr);
  const ADAPTER_CONFIG written = adapter_config();
  ASSERT_EQ(written.ld_count, 1);
  EXPECT_EQ(written.lds[0].rows[0].span_count, 4);
  EXPECT_EQ(written.devices[4].state, DEV_READY);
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
  // The report and its print of a configuration without a logical drive: the prompt help hidden, message 12.
  for (EVENT_TYPE code : {EV_SHOW_REPORT, EV_PRINT_REPORT}) {
    shown.clear();
    const int hidden = services().prompt_help_hidden;
    command(code);
    EXPECT_EQ(box_texts(), std::vector<std::string>{text(13)}) << code;
    EXPECT_EQ(services().prompt_help_hidden, hidden + 1) << code;
  }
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

TEST_F(ConfigCommands, AWizardThatReleasesASpareAndAddsALogicalDriveWritesBoth) {
  // default.json: 1:2 ready, 1:3 a global hot spare. The wizard gives the spare back and builds a RAID 0 on 1:2; the
  // write that takes the new logical drive must also take the released spare, or the adapter keeps it a spare.
  load_setup("default.json");
  command(EV_WIZARD_CUSTOM);
  ASSERT_NE(wizard(), nullptr);
  press("BTN_NEXT");
  ASSERT_TRUE(wizard()->engine().release_drive(1, 3));
  ASSERT_TRUE(wizard()->channel_tree(1)->select(2));
  press("BTN_ADDTOARRAY");
  press("BTN_ENDARRAY");
  press("BTN_NEXT");
  press("BTN_ADDLOGDRV");  // the rest of the adapter's array 1:0, 1:1
  press("BTN_ADDLOGDRV");  // the new array
  ASSERT_EQ(wizard()->engine().ld_count(), 5);
  press("BTN_NEXT");
  press("BTN_NEXT");
  ASSERT_EQ(wizard(), nullptr);
  const ADAPTER_CONFIG written = adapter_config();
  EXPECT_EQ(written.ld_count, 5);
  EXPECT_EQ(written.devices[16 + 2].state, DEV_ONLINE);
  EXPECT_EQ(written.devices[16 + 3].state, DEV_READY);
}

TEST_F(ConfigCommands, ClearAsksTwiceAndCancelKeepsTheConfiguration) {
  load_setup("default.json");
  // The confirmation screens' answers wait in the queue behind the command.
  for (EVENT_TYPE e : {EV_CLEAR_CONFIG, ANSWER_CANCEL}) kit_queue().PutEvent(UI_EVENT(e), Q_END);
  pump();
  EXPECT_EQ(adapter_config().ld_count, 3);
  // Closing the second screen, or F1 on it (which keeps it waiting for a Cancel), keeps the configuration too.
  for (const char* how : {"close", "F1"}) {
    for (EVENT_TYPE e : {EV_CLEAR_CONFIG, ANSWER_OK}) kit_queue().PutEvent(UI_EVENT(e), Q_END);
    if (std::string(how) == "close") {
      headless().script("close\n");
    } else {
      kit_queue().PutEvent(UI_EVENT(main_window().screen_id, WM_KEYDOWN, VK_F1, 0), Q_END);
      kit_queue().PutEvent(UI_EVENT(ANSWER_CANCEL), Q_END);
    }
    pump();
    EXPECT_EQ(adapter_config().ld_count, 3) << how;
    EXPECT_EQ(manager().front(), &main_window()) << how;
  }
  for (EVENT_TYPE e : {EV_CLEAR_CONFIG, ANSWER_OK, ANSWER_OK}) kit_queue().PutEvent(UI_EVENT(e), Q_END);
  pump();
  EXPECT_EQ(adapter_config().ld_count, 0);
}

TEST_F(ConfigCommands, LoadingAnImageEndsWhenItsConfirmationScreenIsClosed) {
  load_setup("default.json");
  // Message 37 is answered OK; the second screen is closed: no file dialog, nothing written.
  headless().script("close\n");
  command(EV_LOAD_IMAGE);
  EXPECT_EQ(manager().front(), &main_window());
  EXPECT_EQ(adapter_config().ld_count, 3);
  EXPECT_EQ(shown.back().text, text(38));
}

// The same cases with the main window's screen loaded, so its menu items and buttons are there.
class ConfigCommandsOnMainScreen : public ConfigCommands {
 protected:
  const char* main_screen() override { return "MAIN_RAID_WINDOW_ZQ"; }
  std::string item_text(const char* name) {
    UI_WINDOW_OBJECT* item = main_window().Find(name);
    if (!item) return "(missing)";
    const char* t = static_cast<const char*>(item->Request(REQ_GET_TEXT));
    return t ? t : "";
  }
  bool selected(const char* name) {
    UI_WINDOW_OBJECT* button = main_window().Find(name);
    return button && (button->status & WOS_SELECTED);
  }
};

// Each case in turn on one adapter without logical drives: the code handed to the main window and what it did.
TEST_F(ConfigCommandsOnMainScreen, AdapterViewAndOptionCasesByCode) {
  load_setup("empty.json");
  // The view changer's buttons, which the main window makes itself.
  for (const char* name : {"BTN_VIEW_CHANGER_LOG", "BTN_VIEW_CHANGER_PHYS"}) {
    auto* button = new UIW_BUTTON(0, 0, 4, name);
    button->ObjectName(name);
    main_window().AddChild(button);
  }
  // The toggles' items name what choosing them does: both switches are off at the start.
  EXPECT_EQ(item_text("SPEAKER_SOUND"), text(180));
  EXPECT_EQ(item_text("BALLOON_HELP"), text(184));
  struct Case {
    const char* what;
    EVENT_TYPE code;
    int raw_code, value;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"speaker on", EV_SPEAKER, 0, 0,
       [&] {
         EXPECT_EQ(services().sound_state, 1);
         EXPECT_EQ(item_text("SPEAKER_SOUND"), text(179));
       }},
      {"speaker off", EV_SPEAKER, 0, 0, [&] { EXPECT_EQ(item_text("SPEAKER_SOUND"), text(180)); }},
      {"balloon help on", EV_BALLOON_HELP, 0, 0,
       [&] {
         EXPECT_EQ(services().balloon_help, 1);
         EXPECT_EQ(item_text("BALLOON_HELP"), text(183));
       }},
      {"physical view", EV_VIEW_PHYSICAL, 0, 0,
       [&] {
         EXPECT_TRUE(selected("BTN_VIEW_CHANGER_PHYS"));
         EXPECT_FALSE(selected("BTN_VIEW_CHANGER_LOG"));
       }},
      {"logical view", EV_VIEW_LOGICAL, 0, 0,
       [&] {
         EXPECT_TRUE(selected("BTN_VIEW_CHANGER_LOG"));
         EXPECT_FALSE(selected("BTN_VIEW_CHANGER_PHYS"));
       }},
      {"performance monitor without any logical drive: message 62", EV_PERFORMANCE, 0, 0,
       [&] {
         EXPECT_EQ(box_texts(), std::vector<std::string>{text(63)});
         EXPECT_EQ(services().performance_monitoring, 0);
       }},
      {"read-modify-write off when it is off: nothing", EV_RMW_OFF, 0, 0,
       [&] {
         EXPECT_TRUE(shown.empty());
         EXPECT_TRUE(log_messages().empty());
       }},
      {"read-modify-write on", EV_RMW_ON, 0, 0,
       [&] {
         EXPECT_EQ(model().rmw_state, 1);
         EXPECT_EQ(log_messages(), std::vector<std::string>{"Read Modify Write is enable in Adapter 0"});
       }},
      {"rebuild rate window", EV_REBUILD_RATE, 0, 0,
       [&] {
         EXPECT_EQ(windows_of<REBUILD_RATE_WINDOW>(), 1);
         EXPECT_EQ(services().rate_window_open, 1);
       }},
      {"rebuild rate again while it is open: still one window", EV_REBUILD_RATE, 0, 0,
       [&] { EXPECT_EQ(windows_of<REBUILD_RATE_WINDOW>(), 1); }},
      {"rate window cancelled", EV_RATE_CANCEL, 0, 0, [&] { EXPECT_EQ(services().rate_window_open, 0); }},
      {"about box", EV_ABOUT, 0, 0, [&] { EXPECT_EQ(windows_of<ABOUT_BOX>(), 1); }},
      {"enclosure view", EV_ENCLOSURE_VIEW, 0, 0, [&] { EXPECT_EQ(windows_of<ENCLOSURE_VIEW>(), 1); }},
      {"enclosure status the adapter cannot give: message 94", EV_ENCLOSURE_STATUS, 0, 6,
       [&] {
         ASSERT_EQ(box_texts(), std::vector<std::string>{text(95)});
         EXPECT_EQ(shown[0].type & MB_ICONSTOP, static_cast<UINT>(MB_ICONSTOP));
       }},
      {"configuration stored on a missing drive: message 107", EV_DRIVE_STORED_CONFIG, 1, 15,
       [&] { EXPECT_EQ(box_texts(), std::vector<std::string>{text(108)}); }},
      {"reconstruction box", EV_RECONST_DETAILS_BOX, 0, 0,
       [&] {
         ASSERT_EQ(shown.size(), 1u);
         EXPECT_EQ(shown[0].text, "reconst details");
         EXPECT_EQ(shown[0].caption, "msg box");
       }},
      {"RAID.LOG read", EV_READ_LOG, 0, 0,
       [&] {
         EXPECT_EQ(services().pending_log_request, PENDING_LOG_READ);
         EXPECT_EQ(helpers().log_changed(), 0);
       }},
      {"channel deactivated: asked as an alarm, Cancel the default", EV_CHANNEL_OFF, 1, 0,
       [&] {
         ASSERT_EQ(shown.size(), 1u);
         EXPECT_EQ(shown[0].text, helpers().language().format(402, "Deactivate") + "\n" + text(403));
         EXPECT_EQ(shown[0].caption, "Channel 2 ");  // the second channel, as its popup names it
         EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING));
       }},
      {"channel popup of the second pane (closed without a choice)", EV_CHANNEL_POPUP_FIRST + 1, 0, 0,
       [&] {
         EXPECT_EQ(services().right_clicked, 1);
         ASSERT_NE(services().popup_menu, nullptr);
         // It opened under the middle of the button that was pressed, at the button's bottom edge.
         RECT button{};
         ASSERT_TRUE(GetWindowRect(main_window().Find("CHANNEL_1")->screen_id, &button));
         POINT menu{UIW_POP_UP_MENU::from(services().popup_menu)->true_region.left,
                    UIW_POP_UP_MENU::from(services().popup_menu)->true_region.top};
         ASSERT_TRUE(ClientToScreen(main_window().screen_id, &menu));
         EXPECT_EQ(menu.x, (button.left + button.right) / 2);
         EXPECT_EQ(menu.y, button.bottom);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    helpers().set_log_changed(1);
    std::filesystem::remove(ConsoleHelpers::log_path());
    if (c.code == EV_CHANNEL_POPUP_FIRST + 1) kit_headless()->script("menu -\n");
    UI_EVENT e(c.code, c.raw_code);
    e.value = c.value;
    // A channel button sends its value with itself as the window object, as every kit button does.
    if (c.code == EV_CHANNEL_POPUP_FIRST + 1) e.windowObject = main_window().Find("CHANNEL_1");
    EXPECT_EQ(config_commands(services(), e), c.code);
    pump();
    c.check();
  }
  // A read that fails in the pass queueing it starts (no RAID.LOG), its completion ending the job as the console's
  // does: nothing is left pending.
  services().pending_log_request = PENDING_NONE;
  std::filesystem::remove(ConsoleHelpers::log_path());
  int failures = 0;
  services().layer().callbacks.on_log_read = [&](int32_t status, int32_t, REQUEST_CONTEXT* c) {
    failures += status != 0;
    services().pending_log_request = PENDING_NONE;
    delete c;
  };
  EXPECT_EQ(config_commands(services(), UI_EVENT(EV_READ_LOG)), EV_READ_LOG);
  services().layer().callbacks.on_log_read = nullptr;
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(services().pending_log_request, PENDING_NONE);
}

// The cases that open a modal window: each window is shown and takes the OK waiting behind its command (an OK no
// window took would reach the main loop).
TEST_F(ConfigCommandsOnMainScreen, ModalWindowsOpenAndCloseOnOk) {
  load_setup("default.json");
  struct Case {
    const char* what;
    EVENT_TYPE code;
    int raw_code, value;
  };
  const Case cases[] = {
      {"adapter properties", EV_ADAPTER_PROPERTIES, 0, 0},
      {"defect list", EV_DEFECT_LIST, 0, 0},
      {"channel information", EV_CHANNEL_INFO, 1, 0},
      {"the log text", EV_SHOW_LOG, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shown.clear();
    services().posted.clear();
    services().pending_log_request = PENDING_LOG_READ;
    UI_EVENT e(c.code, c.raw_code);
    e.value = c.value;
    if (c.code == EV_SHOW_LOG) e.set_pointer(new std::string("a line of the log\r\n"));
    kit_queue().PutEvent(e, Q_END);
    kit_queue().PutEvent(UI_EVENT(ANSWER_OK), Q_END);
    pump();
    EXPECT_TRUE(box_texts().empty()) << (shown.empty() ? "" : shown[0].text);
    EXPECT_TRUE(posted_of(ANSWER_OK).empty());
    EXPECT_EQ(manager().Count(), 1);
  }
  // Only the log text ends the log job.
  EXPECT_EQ(services().pending_log_request, PENDING_NONE);
  // The defect list's reset asks first; Cancel sends nothing and says nothing more.
  shown.clear();
  answers = {IDCANCEL};
  command(EV_DEFECT_RESET);
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(834)});
}

TEST_F(ConfigCommandsOnMainScreen, PerformanceMonitorAndReadModifyWriteOnAConfiguredAdapter) {
  load_setup("default.json");
  // Read-modify-write is refused while logical drives exist.
  command(EV_RMW_ON);
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(820)});
  EXPECT_EQ(model().rmw_state, 0);
  // Logical drives only in the working image: message 68.
  shown.clear();
  const uint8_t as_read = model().as_read.ld_count;
  model().as_read.ld_count = 0;
  command(EV_PERFORMANCE);
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(69)});
  model().as_read.ld_count = as_read;
  // On: its container is a window of its own and the Window menu's item is enabled; off: both gone.
  command(EV_PERFORMANCE);
  ASSERT_NE(services().performance_container, nullptr);
  EXPECT_TRUE(manager().holds_window(services().performance_container));
  auto* container = dynamic_cast<MDI_CONTAINER*>(services().performance_container);
  ASSERT_NE(container, nullptr);
  EXPECT_NE(container->graph1, nullptr) << "the graphs are made";
  EXPECT_NE(container->graph2, nullptr);
  EXPECT_TRUE(services().items["PERFORM_WIN"]);
  EXPECT_EQ(item_text("PERFORMANCE_MONI"), text(186));
  command(EV_PERFORMANCE);
  EXPECT_EQ(services().performance_container, nullptr);
  EXPECT_EQ(manager().Count(), 1);
  EXPECT_FALSE(services().items["PERFORM_WIN"]);
  EXPECT_EQ(item_text("PERFORMANCE_MONI"), text(185));
}

TEST_F(ConfigCommandsOnMainScreen, TheRebuildRateChosenReachesTheAdapter) {
  load_setup("default.json");
  command(EV_REBUILD_RATE);
  services().rebuild_rate = 37;  // what the window's OK stores
  command(EV_RATE_OK);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(services().rate_window_open, 0);
  services().rebuild_rate = 0;
  ASSERT_EQ(read_rebuild_rate(services()), 0);
  EXPECT_EQ(services().rebuild_rate, 37);
}

// The window opens on the adapter's rate read as it opens, not on the one read when the adapter was loaded; a failed
// read opens no window and says so.
TEST_F(ConfigCommandsOnMainScreen, TheRebuildRateWindowOpensOnTheAdaptersRateNow) {
  load_setup("default.json");
  services().rebuild_rate = 5;  // an earlier read; the adapter's rate is 30
  command(EV_REBUILD_RATE);
  EXPECT_EQ(services().rebuild_rate, 30);
  EXPECT_EQ(windows_of<REBUILD_RATE_WINDOW>(), 1);
  EXPECT_EQ(services().rate_window_open, 1);
  EXPECT_TRUE(shown.empty());
  command(EV_RATE_CANCEL);

  ASSERT_EQ(driver::control("fail-opcode 0 0x23 4").rfind("ok", 0), 0u);
  command(EV_REBUILD_RATE);
  EXPECT_EQ(services().rate_window_open, 0);
  EXPECT_EQ(windows_of<REBUILD_RATE_WINDOW>(), 1);  // only the first one
  EXPECT_FALSE(shown.empty());
}

TEST_F(ConfigCommandsOnMainScreen, AServerSwitchClosesEveryOtherWindowAndStartsAfresh) {
  load_setup("default.json");
  command(EV_ABOUT);
  command(EV_PERFORMANCE);
  // The user closed the performance window: it is off the screen, its switch-off not yet run.
  UIW_WINDOW* performance = services().performance_container;
  ASSERT_NE(performance, nullptr);
  performance->HandleEvent(UI_EVENT(performance->screen_id, WM_CLOSE, 0, 0));
  pump();
  ASSERT_FALSE(manager().holds_window(performance));
  command(EV_REBUILD_RATE);
  services().operation_containers[OPERATION_REBUILD] = new UIW_WINDOW(0, 0, 20, 5);
  manager().AddWindow(services().operation_containers[OPERATION_REBUILD]);
  services().reconstructions.add(0, 0, 1);
  services().configuration_changed = 1;
  ASSERT_GT(manager().Count(), 3);
  UI_EVENT e(EV_SERVER_SWITCHED);
  e.set_pointer(new std::string("other-host"));
  EXPECT_EQ(config_commands(services(), e), EV_SERVER_SWITCHED);
  EXPECT_EQ(manager().Count(), 1);
  EXPECT_EQ(manager().front(), &main_window());
  EXPECT_EQ(services().operation_containers[OPERATION_REBUILD], nullptr);
  EXPECT_EQ(services().performance_container, nullptr);
  EXPECT_EQ(services().performance_monitoring, 0);
  EXPECT_EQ(services().rate_window_open, 0);
  EXPECT_TRUE(services().reconstructions.entries().empty());
  EXPECT_EQ(services().pending_log_request, PENDING_NONE);
  EXPECT_EQ(services().configuration_changed, 0);
  // The status bar counts the adapter's logical drives again.
  ASSERT_FALSE(services().status_texts.empty());
  EXPECT_EQ(services().status_texts.back(), std::make_pair(STATUS_PANEL_2, textf(171, model().ld_count())));
  // The rebuild-rate window can open again.
  command(EV_REBUILD_RATE);
  EXPECT_EQ(windows_of<REBUILD_RATE_WINDOW>(), 1);
}

}  // namespace
}  // namespace kest::console::testing
