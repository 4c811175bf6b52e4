// Test fixture for the whole console on the headless kit: a scratch program folder (KEST_HOME) with the built
// language library and screen file, a scratch KEST_ROOT, the in-process simulated adapters with a setup of
// resources/sim (or JSON text), a headless script, boxes recorded and answered from a list (OK when it runs out), the
// process's exits thrown, and parts that record what the frame hands them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/driver/driver.h"
#include "raidgui/shell/console.h"
#include "raidgui/shell/main_window.h"
#include "tests/support/private_network.h"

namespace kest::console::testing {

struct ProcessExit {
  int code;
};

struct Box {
  std::string text, caption;
  UINT type = 0;
};

struct Dispatched {
  EVENT_TYPE type;
  int p1;
  int32_t p2;
};

// Parts that take no case and record what they are handed.
class RecordingParts : public MAIN_WINDOW_PARTS {
 public:
  std::optional<EVENT_TYPE> dispatch(MAIN_WINDOW_SERVICES&, const UI_EVENT& event) override {
    if (event.type > 0 && event.type != EV_RAW_MESSAGE) dispatched.push_back({event.type, event.rawCode, event.value});
    return std::nullopt;
  }
  void rescan_adapter(MAIN_WINDOW_SERVICES&, ADAPTER_MODEL&, int type) override { rescans.push_back(type); }
  void enable_full_access_items(MAIN_WINDOW_SERVICES&, bool enable) override { full_access_items.push_back(enable); }
  std::vector<EVENT_TYPE> types() const {
    std::vector<EVENT_TYPE> t;
    for (const Dispatched& d : dispatched) t.push_back(d.type);
    return t;
  }
  std::vector<Dispatched> dispatched;
  std::vector<int> rescans;
  std::vector<bool> full_access_items;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A server that TCP does not reach is looked for through rpcbind: none answers on this network.
    std::string why;
    ASSERT_TRUE(test_support::enter_private_network(why)) << why;
    char templ[] = "/tmp/kest-console-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
    home_ = dir_ / "home";
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(dir_ / "root");
    const char* bin = std::getenv("KEST_BINARY_DIR");
    const char* screens = std::getenv("KEST_SCREEN_FILE");
    ASSERT_TRUE(bin && screens);
    std::filesystem::copy_file(std::filesystem::path(bin) / "bin" / "language.so", home_ / "language.so");
    std::filesystem::copy_file(screens, home_ / "raidscrn.dat");
    setenv("KEST_HOME", home_.c_str(), 1);
    setenv("KEST_ROOT", (dir_ / "root").c_str(), 1);
    setenv("KEST_DISPLAY", "headless", 1);
    setenv("KEST_HEADLESS_SCRIPT", (dir_ / "script").c_str(), 1);
    setenv("KEST_TCP_PORT", "1", 1);  // nothing listens there: a remote server cannot be reached
    unsetenv("KEST_SCREENSHOT");
    script("");
    use_setup("default.json");
  }
  void TearDown() override {
    for (const char* v : {"KEST_HOME", "KEST_ROOT", "KEST_DISPLAY", "KEST_HEADLESS_SCRIPT", "KEST_TCP_PORT"})
      unsetenv(v);
    driver::reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void use_setup(const std::string& file) {
    const char* src = std::getenv("KEST_SOURCE_DIR");
    std::string error;
    ASSERT_TRUE(driver::use_setup_file((std::filesystem::path(src) / "resources" / "sim" / file).string(), &error))
        << error;
  }
  void use_setup_text(const std::string& json) {
    std::string error;
    ASSERT_TRUE(driver::use_setup_text(json, &error)) << error;
  }
  void script(const std::string& lines) { std::ofstream(dir_ / "script") << lines; }

  // The console run to its end; the exit code (a process exit from inside gives its code too).
  int run(const std::string& command_line) {
    CONSOLE::OPTIONS o;
    o.box = [this](const char* text, const char* caption, UINT type) {
      boxes.push_back({text, caption, type});
      if (while_box_shown) while_box_shown(text);
      if (answers.empty()) return IDOK;
      const int a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    o.exit = [](int code) { throw ProcessExit{code}; };
    o.parts = real_parts ? real_parts : &parts;
    o.on_main_loop = [this](CONSOLE& c) {
      if (on_main_loop) on_main_loop(c);
    };
    CONSOLE console(o);
    try {
      return console.run(command_line);
    } catch (const ProcessExit& e) {
      exited = e.code;
      return e.code;
    }
  }

  std::string log_text() {
    std::ifstream in(home_ / "RAID.LOG");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool box_shown(const std::string& text) const {
    for (const Box& b : boxes)
      if (b.text.find(text) != std::string::npos) return true;
    return false;
  }

  std::filesystem::path dir_, home_;
  RecordingParts parts;
  // The console's own parts in place of the recording ones (the whole program as raidgui runs it).
  MAIN_WINDOW_PARTS* real_parts = nullptr;
  std::vector<Box> boxes;
  std::vector<int> answers;
  std::optional<int> exited;
  std::function<void(CONSOLE&)> on_main_loop;
  // Runs while a box is shown, before it is answered (the user taking their time over it), with the box's text.
  std::function<void(const std::string&)> while_box_shown;
};

}  // namespace kest::console::testing
