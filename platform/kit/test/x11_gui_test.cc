// The X11 backend against a real X server: the test starts Xvfb on a free display number, shows the demonstration
// windows and lets xdotool click a button (its value must arrive through the kit's event queue) and right-click a
// row of a list box control (its popup menu, walked with the keys, must post its choice); SIGTERM must wake the
// waiting program as WM_QUERYENDSESSION. Minimising must never lose a window: without a window manager the kit's
// icon stays on the screen and a click brings the window back; with one (the test plays it on a connection of its
// own) the window asks it to iconify (ICCCM WM_CHANGE_STATE) and comes back when it is mapped again. A window made
// larger from outside is painted all over, its layout kept. Shift+Tab from the X keyboard moves the focus back, and
// F10 with the arrows walks the menu bar.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/demo/controls_window.h"
#include "platform/kit/demo/demo_window.h"
#include "platform/kit/mdi.h"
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

// Hands events to the window manager until `done` holds or `limit_ms` pass; answers `done`.
bool pump_until(UI_EVENT_QUEUE& queue, UI_TASK_MANAGER& manager, const std::function<bool()>& done,
                UINT limit_ms = 20000) {
  const UINT_PTR guard = SetTimer(nullptr, 0, limit_ms, nullptr);
  const UINT_PTR tick = SetTimer(nullptr, 0, 50, nullptr);  // wakes the wait, so that `done` is asked again
  bool timed_out = false;
  while (!done() && !timed_out) {
    UI_EVENT event;
    queue.GetEvent(event);
    if (event.is_raw(WM_TIMER) && event.message.wParam == guard) {
      timed_out = true;
    } else {
      manager.HandleEvent(event);
    }
  }
  KillTimer(nullptr, guard);
  KillTimer(nullptr, tick);
  return done();
}

// The X window the kit made for a top-level window, found by its name on a connection of the test's own.
Window x_window_named(Display* x, const char* name) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    if (XFetchName(x, children[i], &title) && title) {
      if (std::string(title) == name) found = children[i];
      XFree(title);
    }
  }
  if (children) XFree(children);
  return found;
}

bool clicked(int x, int y) {
  const pid_t click = spawn({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  int status = 0;
  return click > 0 && waitpid(click, &status, 0) == click && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// A kit with the demonstration window on the X server, and a connection of the test's own to look at it.
class KitX11WindowTest : public KitX11Test {
 protected:
  void SetUp() override {
    KitX11Test::SetUp();
    display_ = std::make_unique<UI_SCREEN_DISPLAY>("x11");
    ASSERT_TRUE(display_->installed()) << display_->problem();
    queue_ = std::make_unique<UI_EVENT_QUEUE>(display_.get());
    manager_ = std::make_unique<UI_TASK_MANAGER>(display_.get(), queue_.get());
    queue_->AddDevice(new UI_KEYBOARD_DEVICE(D_ON));
    queue_->AddDevice(new UI_MOUSE_DEVICE(D_ON, DM_VIEW));
    window_ = make_demo_window();
    manager_->AddWindow(window_);
    display_->update();
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
    id_ = x_window_named(x_, window_->title());
    ASSERT_NE(id_, 0u);
  }
  void TearDown() override {
    manager_.reset();
    queue_.reset();
    display_.reset();
    if (x_) XCloseDisplay(x_);
  }
  bool pump(const std::function<bool()>& done, UINT limit_ms = 20000) {
    return pump_until(*queue_, *manager_, done, limit_ms);
  }
  XWindowAttributes attributes() {
    XWindowAttributes a{};
    XGetWindowAttributes(x_, id_, &a);
    return a;
  }

  std::unique_ptr<UI_SCREEN_DISPLAY> display_;
  std::unique_ptr<UI_EVENT_QUEUE> queue_;
  std::unique_ptr<UI_TASK_MANAGER> manager_;
  UIW_WINDOW* window_ = nullptr;
  Display* x_ = nullptr;
  Window id_ = 0;
};

TEST_F(KitX11WindowTest, WithoutAWindowManagerTheMinimiseButtonLeavesTheKitsIconWhichAClickTurnsBackIntoTheWindow) {
  UI_WINDOW_OBJECT* minimise = nullptr;
  for (auto* o = window_->support.First(); o; o = o->Next()) {
    if (static_cast<UI_WINDOW_OBJECT*>(o)->IsA(ID_MINIMIZE_BUTTON)) minimise = static_cast<UI_WINDOW_OBJECT*>(o);
  }
  ASSERT_NE(minimise, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(minimise->screen_id, &r));
  ASSERT_TRUE(clicked((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  ASSERT_TRUE(pump([&] { return window_->as_icon(); })) << "the minimise button did not minimise the window";
  XSync(x_, False);
  XWindowAttributes a = attributes();
  EXPECT_EQ(a.map_state, IsViewable) << "the icon is on the screen";
  EXPECT_EQ(a.width, kit_mdi::kIconWidth);
  const UI_REGION icon = window_->shown_region();
  EXPECT_EQ(a.y, icon.top);
  ASSERT_TRUE(clicked(icon.left + icon.Width() / 2, icon.top + icon.Height() / 2));
  ASSERT_TRUE(pump([&] { return !(window_->status & WOS_MINIMIZED); })) << "a click on the icon did not restore";
  XSync(x_, False);
  a = attributes();
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_EQ(a.width, window_->screen_region().Width());
  EXPECT_EQ(a.height, window_->screen_region().Height());
}

TEST_F(KitX11WindowTest, WithAWindowManagerMinimisingAsksItToIconifyAndTheWindowComesBackWhenItIsMappedAgain) {
  // The test's connection plays the window manager: it holds the ICCCM selection and hears the root's requests.
  const Window root = DefaultRootWindow(x_);
  const Atom selection = XInternAtom(x_, "WM_S0", False);
  const Window wm = XCreateSimpleWindow(x_, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(x_, selection, wm, CurrentTime);
  XSelectInput(x_, root, SubstructureNotifyMask);
  XSync(x_, False);
  ShowWindow(window_->screen_id, SW_MINIMIZE);
  EXPECT_TRUE(window_->status & WOS_MINIMIZED);
  EXPECT_FALSE(window_->as_icon()) << "the window manager keeps the icon";
  const Atom change_state = XInternAtom(x_, "WM_CHANGE_STATE", False);
  bool asked = false;
  for (int waits = 0; !asked && waits < 100; ++waits) {
    while (!asked && XPending(x_)) {
      XEvent e;
      XNextEvent(x_, &e);
      asked = e.type == ClientMessage && e.xclient.message_type == change_state && e.xclient.window == id_ &&
              e.xclient.data.l[0] == IconicState;
    }
    if (!asked) {
      pollfd fd{ConnectionNumber(x_), POLLIN, 0};
      ::poll(&fd, 1, 100);
    }
  }
  ASSERT_TRUE(asked) << "no WM_CHANGE_STATE reached the window manager";
  // It iconifies the window, and later gives it back.
  const Atom wm_state = XInternAtom(x_, "WM_STATE", False);
  const auto set_state = [&](long state) {
    const long value[2] = {state, 0};
    XChangeProperty(x_, id_, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(value), 2);
  };
  set_state(IconicState);
  XUnmapWindow(x_, id_);
  XSync(x_, False);
  XMapWindow(x_, id_);
  set_state(NormalState);
  XSync(x_, False);
  EXPECT_TRUE(pump([&] { return !(window_->status & WOS_MINIMIZED); })) << "mapped again, the window stayed minimised";
  EXPECT_TRUE(IsWindowVisible(window_->screen_id));
  XSetSelectionOwner(x_, selection, None, CurrentTime);
  XDestroyWindow(x_, wm);
  XSync(x_, False);
}

TEST_F(KitX11WindowTest, ShiftTabMovesTheFocusBackAndF10WithTheArrowsWalksTheMenuBar) {
  UI_WINDOW_OBJECT* field = window_->Find("DEMO_STRING");
  RECT r;
  ASSERT_TRUE(GetWindowRect(field->screen_id, &r));
  ASSERT_TRUE(clicked((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  ASSERT_TRUE(pump([&] { return window_->focus() == field; }));
  // The keys go to the window under the pointer (no window manager gives the focus).
  auto keys = [](std::vector<std::string> names) {
    names.insert(names.begin(), {"xdotool", "key"});
    const pid_t pid = spawn(names);
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  ASSERT_TRUE(keys({"Tab"}));
  ASSERT_TRUE(pump([&] { return window_->focus() != field; }));
  ASSERT_TRUE(keys({"Tab", "shift+Tab", "shift+Tab"}));
  EXPECT_TRUE(pump([&] { return window_->focus() == field; }, 5000)) << "Shift+Tab did not move the focus back";
  auto* view = static_cast<UIW_PULL_DOWN_ITEM*>(window_->Find("VIEW_MENU"));
  ASSERT_TRUE(keys({"F10", "Right"}));
  EXPECT_TRUE(pump([&] { return view->menu->is_open(); }, 5000)) << "F10 and Right did not open the second menu";
  ASSERT_TRUE(keys({"Escape"}));
  EXPECT_TRUE(pump([&] { return !view->menu->is_open(); }, 5000));
}

TEST_F(KitX11WindowTest, AWindowMadeLargerFromOutsideIsPaintedAllOver) {
  const int width = window_->screen_region().Width(), height = window_->screen_region().Height();
  constexpr int kMore = 80;
  // The client area the window grows by (right of and below the old size, inside the frame it keeps).
  const UI_POSITION origin = window_->client_origin();
  UI_REGION client = window_->client_area().Offset(origin.column, origin.line);
  client.right += kMore;
  client.bottom += kMore;
  const UI_REGION grown[] = {{width, client.top, client.right, client.bottom},
                             {client.left, height, client.right, client.bottom}};
  XResizeWindow(x_, id_, static_cast<unsigned>(width + kMore), static_cast<unsigned>(height + kMore));
  XSync(x_, False);
  // It shows the window's background there, none of the X server's white; the window's layout stays as it was.
  int white = -1;
  for (int tries = 0; tries < 20 && white != 0; ++tries) {
    int events = 0;
    pump([&] { return ++events > 10; });
    XSync(x_, False);
    white = 0;
    for (const UI_REGION& r : grown) {
      ASSERT_FALSE(r.Empty());
      XImage* image = XGetImage(x_, id_, r.left, r.top, static_cast<unsigned>(r.Width()),
                                static_cast<unsigned>(r.Height()), AllPlanes, ZPixmap);
      ASSERT_NE(image, nullptr);
      for (int y = 0; y < r.Height(); ++y) {
        for (int x = 0; x < r.Width(); ++x) white += (XGetPixel(image, x, y) & 0xFFFFFF) == 0xFFFFFF;
      }
      XDestroyImage(image);
    }
    if (white) usleep(100000);
  }
  EXPECT_EQ(white, 0) << "pixels of the new area left unpainted";
  EXPECT_EQ(window_->screen_region().Width(), width) << "the window is laid out as its screen gives it";
}

}  // namespace
