// The console itself on a real X server: the test starts Xvfb on a free display, starts the built raidgui on the
// in-process simulated adapters, lets xdotool press OK in the access window, and reads the main window's pixels back
// from the X server: the adapter selector shows the first adapter as the headless display draws it. SIGTERM then
// ends the console as the end of a session does, with exit code 0. The password given on the command line is gone
// from the process's arguments while the console runs. A right click on a drive row of a channel tree opens the
// drive's popup menu at the pointer, and Escape closes it again (both seen in the pixels the X server holds); the
// popup of the hot spare in the logical pane's last row, near the window's bottom, opens its Drive State sub-menu
// whole, its tape items included, where the window has room for it. On an adapter without configuration (a kestsim
// daemon serving empty.json), the pointer walks the configuration wizard from the console's offer to a new RAID 1
// logical drive, and the simulated adapter holds it afterwards.
#include <cairo.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/processes.h"
#include "tests/support/x_server.h"

// Last: Xlib defines macros (None, Bool, Status) that collide with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& args, char** env = environ, posix_spawn_file_actions_t* actions = nullptr) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), env) != 0) return -1;
  return pid;
}

// What a command prints (its first line), or empty.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char line[256];
    if (fgets(line, sizeof line, p)) out = line;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The first window whose name holds `name`, waiting up to `seconds`.
std::string find_window(const std::string& name, int seconds) {
  return output_of("timeout " + std::to_string(seconds) + " xdotool search --sync --onlyvisible --name '" + name +
                   "' 2>/dev/null");
}

// A visible window whose name holds `name` and that is not `except`, waiting up to `seconds` (a box of the console
// carries the main window's name).
std::string find_other_window(const std::string& name, const std::string& except, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    if (FILE* p = popen(("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null").c_str(), "r")) {
      char line[64];
      std::string found;
      while (fgets(line, sizeof line, p)) {
        std::string id = line;
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        if (!id.empty() && id != except) found = id;
      }
      pclose(p);
      if (!found.empty()) return found;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } while (std::chrono::steady_clock::now() < deadline);
  return {};
}

// A window's pixels as the X server has them (0xRRGGBB, row by row), or empty.
struct PIXELS {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y * width + x)]; }
};
PIXELS grab(Display* x, Window w) {
  PIXELS p;
  XWindowAttributes a;
  if (!XGetWindowAttributes(x, w, &a)) return p;
  XImage* image =
      XGetImage(x, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!image) return p;
  p.width = a.width;
  p.height = a.height;
  p.rgb.reserve(static_cast<size_t>(a.width * a.height));
  for (int y = 0; y < a.height; ++y)
    for (int xp = 0; xp < a.width; ++xp) p.rgb.push_back(static_cast<uint32_t>(XGetPixel(image, xp, y) & 0xFFFFFF));
  XDestroyImage(image);
  return p;
}

// Where two pictures of the same window differ inside a box: how many pixels and their bounds.
struct CHANGE {
  int count = 0;
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};
CHANGE change(const PIXELS& a, const PIXELS& b, int left, int top, int right, int bottom) {
  CHANGE c;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (a.at(x, y) != b.at(x, y)) {
        ++c.count;
        c.left = std::min(c.left, x);
        c.top = std::min(c.top, y);
        c.right = std::max(c.right, x + 1);
        c.bottom = std::max(c.bottom, y + 1);
      }
  return c;
}

// The window's pixels once they changed from `before` and then stayed as they are for one look (or after 15 s).
PIXELS settled(Display* x, Window w, const PIXELS& before) {
  PIXELS last = grab(x, w);
  bool changed = last.rgb != before.rgb;
  for (int attempt = 0; attempt < 75; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    PIXELS now = grab(x, w);
    const bool same = now.rgb == last.rgb;
    changed = changed || now.rgb != before.rgb;
    last = std::move(now);
    if (changed && same) break;
  }
  return last;
}

// The window's pixels once a row's text is drawn in the box from (left, top) to (right, bottom), exclusive, and the
// window is at rest (two looks alike); empty when that does not happen within 30 s.
PIXELS at_rest_with_text(Display* x, Window w, int left, int top, int right, int bottom) {
  PIXELS before;
  for (int attempt = 0; attempt < 60; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    PIXELS now = grab(x, w);
    if (now.rgb.empty()) return now;
    int dark = 0;
    for (int y = top; y < bottom; ++y)
      for (int xp = left; xp < right; ++xp) dark += now.at(xp, y) < 0x404040;
    if (dark > 30 && now.rgb == before.rgb) return now;
    before = std::move(now);
  }
  return {};
}

class ConsoleGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.start()) << "Xvfb did not start (scripts/setup installs Xvfb and xdotool)";
    display_ = xvfb_.display();
    setenv("DISPLAY", display_.c_str(), 1);
    char templ[] = "/tmp/kest-gui-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
  }
  void TearDown() override {
    if (console_ > 0) {
      kill(console_, SIGKILL);
      waitpid(console_, nullptr, 0);
    }
    xvfb_.stop();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // Starts the built raidgui on this X server, on the in-process simulated adapters or those `driver` names.
  void start_console(const std::vector<std::string>& args, const std::string& driver = "sim") {
    std::vector<std::string> argv = {std::string(std::getenv("KEST_BINARY_DIR")) + "/raidgui/raidgui"};
    argv.insert(argv.end(), args.begin(), args.end());
    env_text_ = {"DISPLAY=" + display_, "KEST_ROOT=" + root_.string(), "KEST_DISPLAY=x11", "KEST_DRIVER=" + driver,
                 "PATH=" + std::string(std::getenv("PATH"))};
    env_.clear();
    for (std::string& e : env_text_) env_.push_back(e.data());
    env_.push_back(nullptr);
    console_ = spawn(argv, env_.data());
    ASSERT_GT(console_, 0);
  }

  // Presses OK in the access window (where the golden picture of the access window has it).
  void press_access_ok(const std::string& access) {
    ASSERT_EQ(std::system(("xdotool mousemove --window " + access + " 136 320 click 1").c_str()), 0);
  }

  // Starts the console on the simulated adapters and presses OK in its access window; the main window's id.
  void open_main_window(std::string& main_window) {
    ASSERT_NO_FATAL_FAILURE(start_console({"-password", "Gui-Secret9"}));
    const std::string access = find_window("Server Access", 30);
    ASSERT_FALSE(access.empty()) << "no access window";
    ASSERT_NO_FATAL_FAILURE(press_access_ok(access));
    main_window = find_window("RAID Console", 30);
    ASSERT_FALSE(main_window.empty()) << "no main window";
  }

  // A left click at a point of a window.
  void click(const std::string& window, int x, int y) {
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                           " click 1")
                              .c_str()),
              0);
  }

  kest::test_support::XVFB xvfb_;
  pid_t console_ = -1;
  std::vector<std::string> env_text_;
  std::vector<char*> env_;
  std::string display_;
  std::filesystem::path root_;
};

TEST_F(ConsoleGui, TheConsoleStartsOnAnXServerAndShowsTheAdapter) {
  // A password alone still asks for the server; whoever lists the processes meanwhile must not read it.
  const std::string password = "Gui-Secret9";
  ASSERT_NO_FATAL_FAILURE(start_console({"-password", password}));

  const std::string access = find_window("Server Access", 30);
  ASSERT_FALSE(access.empty()) << "no access window";
  std::ifstream arguments("/proc/" + std::to_string(console_) + "/cmdline", std::ios::binary);
  const std::string listed((std::istreambuf_iterator<char>(arguments)), std::istreambuf_iterator<char>());
  EXPECT_NE(listed.find("-password"), std::string::npos);
  EXPECT_EQ(listed.find(password), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(press_access_ok(access));

  const std::string main_window = find_window("RAID Console", 30);
  ASSERT_FALSE(main_window.empty()) << "no main window";
  Display* x = XOpenDisplay(display_.c_str());
  ASSERT_NE(x, nullptr);
  XWindowAttributes a;
  const Window w = std::stoul(main_window);
  ASSERT_TRUE(XGetWindowAttributes(x, w, &a));

  // The adapter selector's field against the same place of the headless golden picture, looked at again until it
  // matches or 30 s have passed (the adapter is loaded and drawn after the window appears).
  const std::string here = __FILE__;
  const std::string golden = here.substr(0, here.rfind("/test/")) + "/test/golden/main_default.png";
  cairo_surface_t* g = cairo_image_surface_create_from_png(golden.c_str());
  ASSERT_EQ(cairo_surface_status(g), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(g), a.width);
  ASSERT_EQ(cairo_image_surface_get_height(g), a.height);
  int differing = 0, dark = 0;
  for (int attempt = 0; attempt < 60; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    XImage* image =
        XGetImage(x, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    differing = dark = 0;
    for (int y = 72; y < 90; ++y) {
      const auto* row =
          reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(g) + y * cairo_image_surface_get_stride(g));
      for (int xp = 195; xp < 265; ++xp) {
        const unsigned long on_screen = XGetPixel(image, xp, y) & 0xFFFFFF;
        const uint32_t expected = row[xp] & 0xFFFFFF;
        dark += on_screen < 0x404040;
        for (int shift : {0, 8, 16})
          if (std::abs(static_cast<int>((on_screen >> shift) & 0xFF) - static_cast<int>((expected >> shift) & 0xFF)) >
              48) {
            ++differing;
            break;
          }
      }
    }
    XDestroyImage(image);
    if (dark > 20 && differing < 40) break;
  }
  cairo_surface_destroy(g);
  XCloseDisplay(x);
  EXPECT_GT(dark, 20);  // the text "Adapter 1"
  EXPECT_LT(differing, 40);

  // SIGTERM: the end of the session; nothing waits to be written, so the console ends with exit_flags.
  kill(console_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(console_, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  console_ = -1;
}

TEST_F(ConsoleGui, ARightClickedDriveShowsItsPopupMenuAndEscapeClosesIt) {
  std::string main_window;
  ASSERT_NO_FATAL_FAILURE(open_main_window(main_window));
  Display* x = XOpenDisplay(display_.c_str());
  ASSERT_NE(x, nullptr);
  const Window w = std::stoul(main_window);

  // Channel 1's first drive row, "(0)A1-1 Online".
  const PIXELS before = at_rest_with_text(x, w, 55, 188, 128, 201);
  ASSERT_FALSE(before.rgb.empty()) << "the drive row did not appear";
  // The menu opens at the pointer, below and right of it; the box leaves out the clicked row, which a click may mark.
  constexpr int kAtX = 90, kAtY = 194, kBelowRow = 203;
  ASSERT_EQ(std::system(("xdotool mousemove --window " + main_window + " " + std::to_string(kAtX) + " " +
                         std::to_string(kAtY) + " click 3")
                            .c_str()),
            0);
  auto under_menu = [&](const PIXELS& now) { return change(before, now, kAtX, kBelowRow, now.width, now.height); };
  CHANGE shown;
  for (int attempt = 0; attempt < 100 && shown.count < 2000; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    shown = under_menu(grab(x, w));
  }
  EXPECT_GE(shown.count, 2000) << "no popup menu under the pointer";
  EXPECT_LE(shown.left, kAtX + 4);  // it starts at the pointer's column
  EXPECT_GE(shown.right - shown.left, 60);
  EXPECT_GE(shown.bottom - kAtY, 60);

  // Escape closes it: the place looks as it did before the click.
  ASSERT_EQ(std::system("xdotool key Escape"), 0);
  CHANGE gone = shown;
  for (int attempt = 0; attempt < 100 && gone.count > 0; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gone = under_menu(grab(x, w));
  }
  EXPECT_EQ(gone.count, 0) << "the popup menu is still drawn";
  XCloseDisplay(x);
}

TEST_F(ConsoleGui, TheDriveStateSubMenuOfTheHotSpareRowNearTheBottomIsShownWhole) {
  std::string main_window;
  ASSERT_NO_FATAL_FAILURE(open_main_window(main_window));
  Display* x = XOpenDisplay(display_.c_str());
  ASSERT_NE(x, nullptr);
  const Window w = std::stoul(main_window);

  // The logical pane's last row, the hot spare "Channel 2, Target 3".
  constexpr int kRowX = 112, kRowY = 517;
  const PIXELS before = at_rest_with_text(x, w, 65, kRowY - 6, 160, kRowY + 7);
  ASSERT_FALSE(before.rgb.empty()) << "the hot spare row did not appear";
  // Its popup, then Down to Drive State (the items above it are greyed) and Right into its sub-menu.
  ASSERT_EQ(std::system(("xdotool mousemove --window " + main_window + " " + std::to_string(kRowX) + " " +
                         std::to_string(kRowY) + " click 3")
                            .c_str()),
            0);
  const PIXELS popup = settled(x, w, before);
  ASSERT_EQ(std::system("xdotool key Down Right"), 0);
  const PIXELS shown = settled(x, w, popup);
  const CHANGE sub_menu = change(popup, shown, 0, 0, shown.width, shown.height);
  XCloseDisplay(x);
  // The sub-menu shows all of its nine rows (the tape items last) and ends above the window's bottom edge instead of
  // being cut off by it.
  ASSERT_GE(sub_menu.count, 2000) << "no sub-menu";
  EXPECT_GE(sub_menu.bottom - sub_menu.top, 150);
  EXPECT_LT(sub_menu.bottom, shown.height);
}

TEST_F(ConsoleGui, ThePointerWalksTheWizardToANewRaid1DriveOnAnEmptyAdapter) {
  using namespace kest::test_support;
  ScratchDir dir("kest-gui-wizard");
  ASSERT_TRUE(dir.ok());
  KestsimDaemon sim;
  ASSERT_TRUE(sim.start(dir / "sim", source("resources/sim/empty.json"), dir / "kestsim.log"));
  auto has_ld = [&](const char* n, std::string* answer = nullptr) {
    const std::string said = sim.ctl({"ld", "0", n});
    if (answer) *answer = said;
    return said.rfind("ok", 0) == 0;
  };
  ASSERT_FALSE(has_ld("0"));  // no logical drive yet
  ASSERT_NO_FATAL_FAILURE(start_console({"-password", "Gui-Secret9"}, sim.driver()));
  const std::string access = find_window("Server Access", 30);
  ASSERT_FALSE(access.empty()) << "no access window";
  ASSERT_NO_FATAL_FAILURE(press_access_ok(access));
  const std::string main_window = find_window("RAID Console", 30);
  ASSERT_FALSE(main_window.empty()) << "no main window";

  // Places of the controls as the headless golden pictures show them (WIZARD_OPTION, the wizard's four pages).
  constexpr int kStartWizardX = 142, kStartWizardY = 176;
  constexpr int kNextX = 583, kNextY = 584;  // "Next >", "Finish" on the last page
  constexpr int kAddToArrayX = 566, kAddToArrayY = 151, kEndArrayX = 643, kEndArrayY = 343;
  constexpr int kAddLdX = 440, kAddLdY = 211;
  constexpr int kChannel2X = 200, kFirstDriveY = 125, kSecondDriveY = 141;  // "(0) - Ready", "(1) - Ready"

  // The console offers the wizard for an adapter with ready disks and no logical drive.
  const std::string offer = find_window("No Configuration", 30);
  ASSERT_FALSE(offer.empty()) << "no wizard offer";
  ASSERT_NO_FATAL_FAILURE(click(offer, kStartWizardX, kStartWizardY));
  const std::string wizard = find_window("Configuration Wizard", 30);
  ASSERT_FALSE(wizard.empty()) << "no wizard";
  Display* x = XOpenDisplay(display_.c_str());
  ASSERT_NE(x, nullptr);
  const Window w = std::stoul(wizard);
  PIXELS shown = settled(x, w, PIXELS{});
  auto press = [&](int px, int py) {
    click(wizard, px, py);
    shown = settled(x, w, shown);
  };
  // Custom mode; channel 2's two 8 GB disks, one by one, into the new array, which is then closed.
  ASSERT_NO_FATAL_FAILURE(press(kNextX, kNextY));
  for (int row : {kFirstDriveY, kSecondDriveY}) {
    ASSERT_NO_FATAL_FAILURE(press(kChannel2X, row));
    ASSERT_NO_FATAL_FAILURE(press(kAddToArrayX, kAddToArrayY));
  }
  ASSERT_NO_FATAL_FAILURE(press(kEndArrayX, kEndArrayY));
  // The logical-drive page offers RAID 1 on two drives, at the whole capacity; added, then the preview and Finish.
  ASSERT_NO_FATAL_FAILURE(press(kNextX, kNextY));
  ASSERT_NO_FATAL_FAILURE(press(kAddLdX, kAddLdY));
  ASSERT_NO_FATAL_FAILURE(press(kNextX, kNextY));
  ASSERT_NO_FATAL_FAILURE(click(wizard, kNextX, kNextY));
  XCloseDisplay(x);
  // "Save this configuration and leave the wizard?": its OK has the focus; the key goes to the box under the pointer.
  const std::string box = find_other_window("RAID Console", main_window, 30);
  ASSERT_FALSE(box.empty()) << "no question box";
  ASSERT_EQ(std::system(("xdotool mousemove --window " + box + " 10 10 key Return").c_str()), 0);

  // The main window writes the configuration: the simulated adapter holds a RAID 1 drive on 1:0 and 1:1 (rows 16 and
  // 17).
  std::string ld;
  EXPECT_TRUE(eventually([&] { return has_ld("0", &ld); }, 30)) << "no logical drive written: " << ld;
  EXPECT_NE(ld.find("\"raid\":1"), std::string::npos) << ld;
  EXPECT_NE(ld.find("\"members\":[[16,17]]"), std::string::npos) << ld;
  EXPECT_FALSE(has_ld("1"));
}

}  // namespace
