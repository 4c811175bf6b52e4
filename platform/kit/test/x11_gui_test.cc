// The X11 backend against a real X server: the test starts Xvfb on a free display number, shows the demonstration
// windows and lets xdotool click a button (its value must arrive through the kit's event queue) and right-click a
// row of a list box control (its popup menu, walked with the keys, must post its choice); SIGTERM must wake the
// waiting program as WM_QUERYENDSESSION.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/kit/demo/controls_window.h"
#include "platform/kit/demo/demo_window.h"
#include "tests/support/x_server.h"

extern char** environ;

namespace {

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

pid_t spawn(const std::vector<std::string>& args, posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

class KitX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!on_path("Xvfb") || !on_path("xdotool")) return;
    xvfb_ = new kest::test_support::XVFB;
    if (xvfb_->start()) setenv("DISPLAY", xvfb_->display().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(xvfb_ && !xvfb_->display().empty()) << "Xvfb did not start (scripts/setup installs Xvfb and xdotool)";
  }
  static kest::test_support::XVFB* xvfb_;
};
kest::test_support::XVFB* KitX11Test::xvfb_ = nullptr;

TEST_F(KitX11Test, AClickOnTheDemoButtonDeliversItsValue) {
  UI_SCREEN_DISPLAY display("x11");
  ASSERT_TRUE(display.installed()) << display.problem();
  UI_EVENT_QUEUE queue(&display);
  UI_TASK_MANAGER manager(&display, &queue);
  queue.AddDevice(new UI_KEYBOARD_DEVICE(D_ON));
  queue.AddDevice(new UI_MOUSE_DEVICE(D_ON, DM_VIEW));
  UIW_WINDOW* window = make_demo_window();
  manager.CenterWindow(window);
  manager.AddWindow(window);
  display.update();
  UI_WINDOW_OBJECT* button = window->Find("DEMO_BUTTON");
  ASSERT_NE(button, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(button->screen_id, &r));
  const pid_t click = spawn({"xdotool", "mousemove", "--sync", std::to_string((r.left + r.right) / 2),
                             std::to_string((r.top + r.bottom) / 2), "click", "1"});
  ASSERT_GT(click, 0);
  // A guard, so that a lost click ends the test instead of hanging it.
  const UINT_PTR guard = SetTimer(nullptr, 0, 20000, nullptr);
  UI_EVENT event;
  bool arrived = false;
  for (;;) {
    queue.GetEvent(event);
    if (event.type == DEMO_BUTTON_VALUE) {
      arrived = true;
      break;
    }
    if (event.is_raw(WM_TIMER) && event.message.wParam == guard) break;
    manager.HandleEvent(event);
  }
  KillTimer(nullptr, guard);
  int status = 0;
  waitpid(click, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(arrived) << "the click did not reach the button";
  EXPECT_EQ(event.windowObject, button);
  POINT pointer;
  GetCursorPos(&pointer);
  EXPECT_EQ(pointer.x, (r.left + r.right) / 2);
}

TEST_F(KitX11Test, ARightClickedRowOpensAPopupWhoseChoiceArrivesAndSigtermWakesTheProgram) {
  UI_SCREEN_DISPLAY display("x11");
  ASSERT_TRUE(display.installed()) << display.problem();
  UI_EVENT_QUEUE queue(&display);
  UI_TASK_MANAGER manager(&display, &queue);
  queue.AddDevice(new UI_KEYBOARD_DEVICE(D_ON));
  queue.AddDevice(new UI_MOUSE_DEVICE(D_ON, DM_VIEW));
  std::vector<std::pair<std::string, int>> reports;
  UIW_WINDOW* window =
      make_controls_window([&](const char* what, int value, const char*) { reports.emplace_back(what, value); });
  manager.AddWindow(window);
  manager.screen_id = window->screen_id;
  display.update();
  HWND list = nullptr;
  for (auto* o = window->First(); o; o = o->Next()) {
    if (auto* l = dynamic_cast<LIST_BOX_CONTROL*>(static_cast<UI_WINDOW_OBJECT*>(o))) list = l->screen_id;
  }
  ASSERT_NE(list, nullptr);
  RECT row;
  ASSERT_EQ(SendMessageA(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&row)), 0);
  POINT at{40, (row.top + row.bottom) / 2};
  ClientToScreen(list, &at);
  // Down skips the popup's disabled title: the second Down is "Properties".
  const pid_t input = spawn({"xdotool", "mousemove", "--sync", std::to_string(at.x), std::to_string(at.y), "click", "3",
                             "sleep", "0.5", "key", "Down", "key", "Down", "key", "Return"});
  ASSERT_GT(input, 0);
  const UINT_PTR guard = SetTimer(nullptr, 0, 20000, nullptr);
  bool timed_out = false;
  auto chosen = [&] {
    for (const auto& [what, value] : reports) {
      if (what == "command") return true;
    }
    return false;
  };
  while (!chosen() && !timed_out) {
    UI_EVENT event;
    queue.GetEvent(event);
    if (event.is_raw(WM_TIMER) && event.message.wParam == guard) timed_out = true;
    manager.HandleEvent(event);
  }
  int status = 0;
  waitpid(input, &status, 0);
  ASSERT_FALSE(timed_out) << "no choice arrived from the popup menu";
  EXPECT_EQ(reports.back(), (std::pair<std::string, int>{"command", static_cast<int>(DEMO_MENU_PROPERTIES)}));
  EXPECT_EQ(kit_native::tracked_menu(), nullptr);
  // A signal while the program waits for input wakes it with the question.
  ::raise(SIGTERM);
  bool asked = false;
  while (!asked && !timed_out) {
    UI_EVENT event;
    queue.GetEvent(event);
    asked = event.is_raw(WM_QUERYENDSESSION) && event.message.hwnd == window->screen_id;
    if (event.is_raw(WM_TIMER) && event.message.wParam == guard) timed_out = true;
  }
  KillTimer(nullptr, guard);
  EXPECT_TRUE(asked);
}

}  // namespace
