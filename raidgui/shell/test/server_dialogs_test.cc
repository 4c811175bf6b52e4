// The dialog helpers (modal wait, prompt colours, busy cursor) and the server manager's dialogs on the headless kit:
// the password window from the built screen file, driven by the headless script, and the two boxes.
#include "raidgui/shell/server_dialogs.h"

#include <gtest/gtest.h>
#include <rpc/clnt_stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/headless.h"
#include "platform/kit/kit.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/test/text_check.h"

namespace kest::console {
namespace {

// What the password window showed while it waited: the manager's exit function looks when the script asks "exit".
struct Seen {
  std::string front, server;
  bool server_shown_whole = false;
  int pointer_image = 0;
  // Dereferenced after the password window has closed, so it must point to a palette that outlives
  // the window.
  const UI_PALETTE* heading_palette = nullptr;
};
// The manager calls a plain function as its exit function, so what it finds travels through this
// pointer. SetUp sets it before installing look, and TearDown clears it.
Seen* g_seen = nullptr;

// Runs in the middle of the modal wait, while the password window is still in front, and copies
// out what it finds because the window is gone once ask_password returns. A missing window or
// field leaves the defaults of Seen, so the test then fails on a check and not on a null pointer.
EVENT_TYPE look(UI_SCREEN_DISPLAY*, UI_EVENT_QUEUE*, UI_TASK_MANAGER* manager) {
  UIW_WINDOW* front = static_cast<UIW_WINDOW*>(manager->First());
  g_seen->front = front ? front->ObjectName() : "";
  if (auto* prompt = dynamic_cast<UIW_PROMPT*>(front ? front->Find(PASSWD_SERVER_PROMPT) : nullptr)) {
    g_seen->server = prompt->text_of();
    g_seen->server_shown_whole = prompt->shows_whole_text();
  }
  if (UI_WINDOW_OBJECT* heading = front ? front->Find("RAID_PRM_1") : nullptr)
    g_seen->heading_palette = heading->palette;
  g_seen->pointer_image = kit_headless()->pointer_image();
  return EV_NO_OPERATION;  // the console goes on
}

struct Box {
  std::string text, caption;
  UINT type = 0;
};

class ShellDialogs : public ::testing::Test {
 protected:
  // Display, queue and manager are built in the order of their declarations below, since the later
  // ones are handed the earlier ones. The mouse device is kept so that a test can read its image.
  ShellDialogs() : display("headless"), queue(&display), manager(&display, &queue) {
    queue.AddDevice(new UI_KEYBOARD_DEVICE(D_ON));
    queue.AddDevice(mouse = new UI_MOUSE_DEVICE(D_ON, DM_VIEW));
    queue.AddDevice(new UI_CURSOR_DEVICE(D_OFF, DM_VIEW));
  }
  void SetUp() override {
    // The kit hooks go in before the screen file is opened, and TearDown undoes both in the
    // reverse order. The file's path comes from KEST_SCREEN_FILE; without it the setup stops here.
    screenfile::install_kit_hooks(nullptr);
    const char* path = std::getenv("KEST_SCREEN_FILE");
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(screenfile::open_default_data_file(path), 0) << path;
    // Boxes are recorded and answered with IDOK at once, so no test waits for one.
    helpers = std::make_unique<ConsoleHelpers>(testing::built_language(),
                                               [this](const char* text, const char* caption, UINT type) {
                                                 boxes.push_back({text, caption, type});
                                                 return IDOK;
                                               });
    ASSERT_TRUE(helpers->language().loaded());
    dialogs = std::make_unique<SHELL_SERVER_DIALOGS>(*helpers, queue, manager, kitDefaultDataFile);
    g_seen = &seen;
    manager.exit_function = &look;
  }
  void TearDown() override {
    g_seen = nullptr;
    screenfile::close_default_data_file();
    screenfile::remove_kit_hooks();
  }
  void script(const std::string& lines) { kit_headless()->script(lines); }

  UI_SCREEN_DISPLAY display;
  UI_EVENT_QUEUE queue;
  BUSY_WINDOW_MANAGER manager;
  UI_MOUSE_DEVICE* mouse = nullptr;
  std::unique_ptr<ConsoleHelpers> helpers;
  std::unique_ptr<SHELL_SERVER_DIALOGS> dialogs;
  std::vector<Box> boxes;
  Seen seen;
};

TEST_F(ShellDialogs, TheModalWaitReturnsItsCodesAndF1AndKnowsAWindowThatWentAway) {
  auto* window = new UIW_WINDOW(2, 2, 30, 8);
  // Keeps the window object alive when Close takes it off the manager, so the test can still ask
  // about it and has to delete it itself.
  window->advanced_flags |= WOAF_NO_DESTROY;
  manager.AddWindow(window);
  const int codes[] = {ANSWER_OK, ANSWER_CANCEL};
  // EV_REDISPLAY is not among the codes, so the wait handles it and goes on to the cancel.
  queue.PutEvent(UI_EVENT(EV_REDISPLAY), Q_END);
  queue.PutEvent(UI_EVENT(ANSWER_CANCEL), Q_END);
  EXPECT_EQ(wait_for_event(queue, manager, window, codes), ANSWER_CANCEL);
  // F1 ends the wait with EV_HELP although it is not in the list of codes.
  queue.PutEvent(UI_EVENT(window->screen_id, WM_KEYDOWN, VK_F1, 0), Q_END);
  EXPECT_EQ(wait_for_event(queue, manager, window, codes), EV_HELP);
  script("close\n");  // the system menu's Close takes the window off the manager
  EXPECT_EQ(wait_for_event(queue, manager, window, codes), -1);
  EXPECT_FALSE(manager.holds_window(window));
  delete window;
}

// The choice rests on the name and the kind of object together: PRM_SERVER is a prompt whose name
// does not qualify, and RAID_PRM_FIELD is a fitting name on a string field.
TEST_F(ShellDialogs, RaidPromptsGetTheirColourAndOtherObjectsKeepTheirs) {
  UIW_WINDOW window(0, 0, 40, 10);
  struct Child {
    UI_WINDOW_OBJECT* object;
    const char* name;
    bool coloured;
  } children[] = {
      {new UIW_PROMPT(1, 1, "a"), "RAID_PRM_1", true},          {new UIW_PROMPT(1, 2, "b"), "PRM_SERVER", false},
      {new UIW_TEXT(1, 3, 10, 2, "c"), "MY_SERVER_ID", true},   {new UIW_PROMPT(1, 5, "d"), "ADAPTER_ID_2", true},
      {new UIW_STRING(1, 6, 10, "e"), "RAID_PRM_FIELD", false},  // not a prompt or a text
  };
  for (auto& c : children) {
    c.object->ObjectName(c.name);
    window.AddChild(c.object);
  }
  EXPECT_EQ(colour_raid_prompts(&window), 5);
  for (auto& c : children) {
    EXPECT_EQ(c.object->palette != nullptr, c.coloured) << c.name;
    if (c.coloured) {
      EXPECT_EQ(c.object->palette->foreground, 5) << c.name;
    }
  }
  UIW_PROMPT prompt(0, 0, "x");
  for (int kind : {2, 3, 6, 7}) {
    set_prompt_colour(&prompt, kind);
    EXPECT_EQ(prompt.palette->foreground, 1) << kind;
  }
  // Comparing the pointer shows that kinds 0, 5 and 8 leave the palette itself in place, not
  // merely its colour.
  const UI_PALETTE* before = prompt.palette;
  for (int kind : {0, 5, 8}) {
    set_prompt_colour(&prompt, kind);
    EXPECT_EQ(prompt.palette, before) << kind;
  }
}

TEST_F(ShellDialogs, TheBusyCursorSwitchesTheManagerAndTheMouse) {
  busy_on(&queue, &manager);
  EXPECT_EQ(manager.cursor_mode, DM_WAIT);
  EXPECT_EQ(mouse->image, DM_WAIT);
  EXPECT_TRUE(manager.busy());
  busy_off(&queue, &manager);
  EXPECT_EQ(manager.cursor_mode, DM_VIEW);
  EXPECT_EQ(mouse->image, DM_VIEW);
  busy_on(nullptr, &manager);  // nothing without a queue
  EXPECT_EQ(manager.cursor_mode, DM_VIEW);
}

TEST_F(ShellDialogs, ThePasswordWindowNamesTheServerAndGivesWhatWasTyped) {
  // Busy before the call, so the test sees the dialog lift the busy state for the typing and put
  // it back. The script looks first, with exit, before anything is typed.
  busy_on(&queue, &manager);
  script("exit\nclick STR_PASSWD\ntype Right!\nkey F1\nclick BTN_OK\n");  // F1 leaves it waiting
  std::string password;
  EXPECT_TRUE(dialogs->ask_password("ALPHA", password));
  EXPECT_EQ(password, "Right!");
  EXPECT_EQ(seen.front, PASSWD_WINDOW);
  EXPECT_EQ(seen.server, "ALPHA");
  EXPECT_TRUE(seen.server_shown_whole);
  ASSERT_NE(seen.heading_palette, nullptr);
  EXPECT_EQ(seen.heading_palette->foreground, 5);
  EXPECT_EQ(seen.pointer_image, DM_VIEW);   // not busy while the user types
  EXPECT_EQ(manager.cursor_mode, DM_WAIT);  // busy again afterwards
  EXPECT_EQ(manager.First(), nullptr);
}

TEST_F(ShellDialogs, ThePasswordWindowShowsAnOrdinaryFullyQualifiedNameWhole) {
  const std::string name = "storage-array-controller-07.datacenter-east.corp.example.com";  // 60 characters
  script("exit\nclick BTN_CANCEL\n");
  std::string password;
  EXPECT_FALSE(dialogs->ask_password(name, password));
  EXPECT_EQ(seen.server, name);
  EXPECT_TRUE(seen.server_shown_whole);
}

TEST_F(ShellDialogs, CancelOrClosingThePasswordWindowGivesUp) {
  for (const char* how : {"click BTN_CANCEL\n", "close\n"}) {
    script(std::string("click STR_PASSWD\ntype typed\n") + how);
    // A value from before shows that giving up leaves the caller's string alone, even though
    // something was typed.
    std::string password = "before";
    EXPECT_FALSE(dialogs->ask_password("BETA", password)) << how;
    EXPECT_EQ(password, "before") << how;
    EXPECT_EQ(manager.First(), nullptr) << how;
    EXPECT_FALSE(manager.busy());
  }
}

TEST_F(ShellDialogs, AnOldServerGetsTheStopBoxAndAFailedRpcCallTheMessage) {
  dialogs->version_refused();
  dialogs->rpc_failed(RPC_TIMEDOUT);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, helpers->text(TEXT_OLD_SERVER) + "\nThe console needs RAID server version 1.11 or later.");
  EXPECT_EQ(boxes[0].caption, helpers->text(TEXT_BOX_CAPTION));
  EXPECT_EQ(boxes[0].type, MB_TASKMODAL | MB_OK | MB_ICONSTOP);
  EXPECT_EQ(boxes[1].text, helpers->text(MESSAGE_SERVER_NOT_ANSWERING + 1));
  EXPECT_EQ(boxes[1].type, MB_TASKMODAL | MB_OK | MB_ICONINFORMATION);
  // The version text must take exactly two integers, here 1 and 11; another conversion in the
  // language library would misread the arguments.
  EXPECT_EQ(format_conversions(helpers->text(TEXT_SERVER_VERSION_NEEDED, FORMAT_TEXT_MAX)), "d,d");
  // Without this, an empty library text would satisfy the comparison with the box above on both
  // sides.
  EXPECT_FALSE(helpers->text(TEXT_OLD_SERVER).empty());
}

}  // namespace
}  // namespace kest::console
