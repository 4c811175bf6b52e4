// The main window's dispatcher: the view-only guard as a table of codes, the order in which the case modules are
// asked, the frame's own cases, and the modal request wait.
#include "raidgui/shell/dispatcher.h"

#include <gtest/gtest.h>

#include "raidgui/shell/console_events.h"
#include "raidgui/shell/console_parts.h"
#include "raidgui/shell/test/shared_command_codes.h"
#include "raidgui/shell/test/window_fixture.h"

namespace kest::console::testing {
namespace {

// Lets the tests hand dispatch_console_event their own tables of modules. These are plain static
// functions that fit a constexpr CASE_MODULE table and have no fixture object at hand, which is
// why their record is static too.
class Dispatcher : public WindowTest {
 protected:
  // The modules the tests hand the dispatcher: each records the codes it was asked about and answers for its own.
  static inline std::vector<std::pair<char, EVENT_TYPE>> asked;
  // Name tells the instances apart in the record, and Mine is the one code an instance answers.
  // module<'b', 200> asked about 100 records {'b', 100} and returns nullopt, which passes the
  // event on.
  template <char Name, EVENT_TYPE Mine>
  static std::optional<EVENT_TYPE> module(MAIN_WINDOW_SERVICES&, const UI_EVENT& event) {
    asked.emplace_back(Name, event.type);
    if (event.type == Mine) return event.type;
    return std::nullopt;
  }
  // The static record outlives each fixture object, so without the clearing a test would start
  // with the entries of the one before it.
  void SetUp() override {
    WindowTest::SetUp();
    asked.clear();
  }
};

TEST_F(Dispatcher, ViewOnlyAccessRefusesTheGuardedCodesWithMessage46) {
  struct Case {
    EVENT_TYPE code;
    int access;
    bool refused;
  };
  const Case cases[] = {
      {EV_DRIVE_REBUILD, ACCESS_VIEW_ONLY, true},     {EV_DRIVE_REBUILD, ACCESS_FULL, false},
      {EV_DRIVE_REBUILD, ACCESS_FULL_CHOSEN, false},  {EV_LD_INITIALISE, ACCESS_VIEW_ONLY, true},
      {EV_CLEAR_CONFIG, ACCESS_VIEW_ONLY, true},      {EV_POLICY_CACHE_CACHED, ACCESS_VIEW_ONLY, true},
      {EV_CHANNEL_MODE_0, ACCESS_VIEW_ONLY, true},    {EV_SPARE_DROP_CHANNEL, ACCESS_VIEW_ONLY, true},
      {EV_DEFECT_RESET, ACCESS_VIEW_ONLY, true},      {EV_GUARDED_15017, ACCESS_VIEW_ONLY, true},
      {EV_DRIVE_PROPERTIES, ACCESS_VIEW_ONLY, false}, {EV_LD_PROPERTIES, ACCESS_VIEW_ONLY, false},
      {EV_DEFECT_LIST, ACCESS_VIEW_ONLY, false},      {EV_READ_LOG, ACCESS_VIEW_ONLY, false},
      {EV_RESCAN, ACCESS_VIEW_ONLY, false},           {EV_SAVE_IMAGE, ACCESS_VIEW_ONLY, false},
      {EV_FRONT_REBUILD, ACCESS_VIEW_ONLY, false},    {EV_RMW_ON, ACCESS_VIEW_ONLY, true},
      {EV_RMW_OFF, ACCESS_VIEW_ONLY, true},           {EV_RMW_ON, ACCESS_FULL, false},
  };
  // Answers code 0, which is none of the table's, so it serves as a probe: one entry in the record
  // means that the guard let the event through to the modules.
  static constexpr CASE_MODULE kModules[] = {module<'a', 0>};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "code " << c.code << " access " << c.access);
    asked.clear();
    shown.clear();
    state().access_mode = c.access;
    // is_guarded gets the code but not the access mode. EV_DRIVE_REBUILD is guarded and still goes
    // through with full access, so the two results are compared on the view-only rows alone.
    if (c.access == ACCESS_VIEW_ONLY) {
      EXPECT_EQ(is_guarded(c.code), c.refused);
    }
    const std::optional<EVENT_TYPE> answer = dispatch_console_event(services(), UI_EVENT(c.code), kModules);
    if (c.refused) {
      EXPECT_EQ(answer, c.code);  // answered: the kit does not get it either
      EXPECT_TRUE(asked.empty());
      // Stops the test on a wrong count, since the next check reads the first entry. The box's
      // text is looked up one past the message's number.
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, text(MESSAGE_VIEW_ONLY + 1));
    } else {
      EXPECT_EQ(answer, std::nullopt);  // no module takes it: to the kit
      EXPECT_EQ(asked.size(), 1u);
      EXPECT_TRUE(shown.empty());
    }
  }
}

TEST_F(Dispatcher, EverySelectionPolicyDriveAndTapeCommandIsGuarded) {
  for (EVENT_TYPE code : SHARED_COMMAND_CODES) EXPECT_TRUE(is_guarded(code)) << code;
  EXPECT_TRUE(is_guarded(EV_LD_INITIALISE));
  EXPECT_FALSE(is_guarded(EV_DRIVE_SELECTION_PROPERTIES));
}

TEST_F(Dispatcher, TheFirstModuleThatAnswersEndsTheEvent) {
  // Two modules claim 200, so the order in the table decides: 'b' answers and 'c' must not be
  // asked. Code 300 belongs to none of them, so all three are asked before the event is left to
  // the kit.
  static constexpr CASE_MODULE kModules[] = {module<'a', 100>, module<'b', 200>, module<'c', 200>};
  EXPECT_EQ(dispatch_console_event(services(), UI_EVENT(200), kModules), 200);
  EXPECT_EQ(asked, (std::vector<std::pair<char, EVENT_TYPE>>{{'a', 200}, {'b', 200}}));
  asked.clear();
  EXPECT_EQ(dispatch_console_event(services(), UI_EVENT(100), kModules), 100);
  EXPECT_EQ(asked.size(), 1u);
  asked.clear();
  EXPECT_EQ(dispatch_console_event(services(), UI_EVENT(300), kModules), std::nullopt);
  EXPECT_EQ(asked.size(), 3u);
}

// Uses the console's real module list, not the recording ones. A code without effect must still
// come back as answered, because nullopt would hand it on to the kit.
TEST_F(Dispatcher, TheConsoleListAnswersTheFramesCodesAndLeavesOthersToTheKit) {
  CONSOLE_PARTS parts_of_console;
  for (EVENT_TYPE code : {EV_PREVIOUS, EV_NEXT, EV_NO_EFFECT_15070, EV_ENCLOSURE_VIEW_CLOSED, EV_MULTI_NO_EFFECT,
                          EV_ABOUT_NO_EFFECT, EV_DRIVE_NO_EFFECT, EV_NO_EFFECT_21082, EV_NO_EFFECT_21083,
                          EV_ENCLOSURE_NO_EFFECT, EV_FRONT_REBUILD, EV_FRONT_PERFORMANCE, EV_FRONT_BGINIT})
    EXPECT_EQ(parts_of_console.dispatch(services(), UI_EVENT(code)), code) << code;
  // A code no case handles yet goes to the kit's window handling.
  for (EVENT_TYPE code : {EV_DRIVE_PROPERTIES, EV_POPUP_31006, EV_DRIVE_21040})
    EXPECT_EQ(parts_of_console.dispatch(services(), UI_EVENT(code)), std::nullopt) << code;
}

TEST_F(Dispatcher, TheWindowMenuBringsEachContainerToTheFront) {
  auto* rebuild = new UIW_WINDOW(1, 1, 20, 5);
  auto* check = new UIW_WINDOW(2, 2, 20, 5);
  manager().AddWindow(rebuild);
  manager().AddWindow(check);
  services().operation_containers[OPERATION_REBUILD] = rebuild;
  services().operation_containers[OPERATION_CHECK] = check;
  EXPECT_EQ(frame_commands(services(), UI_EVENT(EV_FRONT_REBUILD)), EV_FRONT_REBUILD);
  EXPECT_EQ(GetFocus(), rebuild->screen_id);
  EXPECT_EQ(frame_commands(services(), UI_EVENT(EV_FRONT_CHECK)), EV_FRONT_CHECK);
  EXPECT_EQ(GetFocus(), check->screen_id);
  // No container open: nothing happens, the code is still the frame's.
  EXPECT_EQ(frame_commands(services(), UI_EVENT(EV_FRONT_DIAG)), EV_FRONT_DIAG);
  EXPECT_EQ(GetFocus(), check->screen_id);
  // The pointers leave the services first, then the windows leave the manager, and only then are
  // they deleted, so neither is left holding a window that is gone.
  services().operation_containers = {};
  manager().RemoveWindow(rebuild);
  manager().RemoveWindow(check);
  delete rebuild;
  delete check;
}

TEST_F(Dispatcher, TheModalWaitRunsOtherEventsUntilTheRequestEnds) {
  load_setup("default.json");
  REQUEST_CONTEXT context;
  // The rate comes back through the context's own four bytes, which are set up before the request
  // goes out; the return value carries the status alone.
  context.own_bytes(4);
  context.owner = &services().window();
  context.third = &services().request_queue();
  const int32_t status = modal_request_wait(services(), context, RQ_GET_REBUILD_RATE, state().current_adapter,
                                            store_status, WAIT_POKE::BOTH);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(context.word(), 30);  // the setup's rate
  // A kind the queue refuses ends the wait at once.
  REQUEST_CONTEXT refused;
  EXPECT_EQ(modal_request_wait(services(), refused, 9999, 0, store_status), STATUS_REFUSED);
}

}  // namespace
}  // namespace kest::console::testing
