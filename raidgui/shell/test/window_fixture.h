// Shared test fixture for the console's windows, dialogs and completion functions (library kest_window_fixture).
// WindowTest builds on the request layer's fixture (raidgui/adapter/test/request_fixture.h: the in-process simulated
// adapters with driven time, a manual clock, the console helpers on the built language library with RAID.LOG in a
// scratch KEST_HOME and every box recorded in `shown`, answered from `answers`, then OK / Yes) and adds
// - a headless kit: display, event queue (keyboard, mouse and cursor devices), BUSY_WINDOW_MANAGER, the built screen
//   file as the kit's default data file, and a main window (plain, or loaded by the screen name main_screen()
//   answers) whose 2-second timer runs the request queue's pass as the console's main window does;
// - the language tables from the built library, and an ADAPTER_MODEL read from the adapter through the request kinds
//   (load_setup / read_model: the configuration of either kind into both images, the array tables, counts, LD records,
//   one DRIVE_ICON_LIST per channel, identity). This small loader stands in for the adapter selector's own (the
//   console shell's loading and rescan); a test that needs more of it adds that in its own files;
// - TestServices (MAIN_WINDOW_SERVICES) and TestParts (MAIN_WINDOW_PARTS): status-bar texts, rescans, enabled items
//   and every console event the main loop took (`posted`) are recorded; node texts and pictures of the drives and
//   logical drives are kept per drive and per logical drive (filled from the captions at every read); a test hands
//   console events to code of its own through TestParts::on_event (the main window's dispatcher cases);
// - the event loop: pump() hands every queued event to the main loop's way (console events recorded, offered to the
//   parts' dispatch, the rest to the window manager) until the queue is empty; tick(n) lets n times 2 seconds of
//   driven time pass (simulator and clock) and pumps, so the timer's pass runs once per tick.
// A test target links kest_window_fixture and needs `DEPENDS language raidscrn_dat` and
// `ENVIRONMENT KEST_SCREEN_FILE=$<TARGET_PROPERTY:raidscrn_dat,KEST_OUTPUT_FILE>` (see raidgui/windows/CMakeLists.txt).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit/kit.h"
#include "raidgui/adapter/test/request_fixture.h"
#include "raidgui/shell/adapter_model.h"
#include "raidgui/shell/busy_window_manager.h"
#include "raidgui/shell/language_tables.h"
#include "raidgui/shell/main_window_parts.h"
#include "raidgui/shell/main_window_services.h"

namespace kest::console::testing {

inline constexpr uint64_t TICK_MS = 2000;          // the main window's pass timer
inline constexpr int CONSOLE_EVENT_FIRST = 10000;  // kit events at and above are the console's own codes

// A drive as the tests name it.
using DrivePlace = std::pair<int, int>;  // channel, target

class TestParts : public MAIN_WINDOW_PARTS {
 public:
  std::string drive_node_text(MAIN_WINDOW_SERVICES&, int channel, int target) override;
  void set_drive_node_text(MAIN_WINDOW_SERVICES&, int channel, int target, const std::string& text) override;
  void set_drive_node_state(MAIN_WINDOW_SERVICES&, int channel, int target, int state) override;
  std::string ld_node_text(MAIN_WINDOW_SERVICES&, int ld) override;
  void set_ld_node_text(MAIN_WINDOW_SERVICES&, int ld, const std::string& text) override;
  std::optional<EVENT_TYPE> dispatch(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event) override;

  std::map<DrivePlace, std::string> drive_nodes;
  std::map<DrivePlace, int> drive_pictures;  // the device state whose picture the node shows
  std::map<int, std::string> ld_nodes;
  // The main window's dispatcher cases under test: an answer takes the event.
  std::function<std::optional<EVENT_TYPE>(MAIN_WINDOW_SERVICES&, const UI_EVENT&)> on_event;
};

class WindowTest;

class TestServices : public MAIN_WINDOW_SERVICES {
 public:
  explicit TestServices(WindowTest& test) : test_(test) {}

  REQUEST_LAYER& layer() override;
  ConsoleHelpers& helpers() override;
  const LANGUAGE_TABLES& tables() override;
  UI_EVENT_QUEUE& event_queue() override;
  BUSY_WINDOW_MANAGER& window_manager() override;
  RECONSTRUCT_LIST& reconstruct_list() override { return reconstructions; }
  UIW_WINDOW& window() override;
  ADAPTER_MODEL* adapter_model() override;
  std::string server_name() override { return "kestsim-host"; }
  void status_set_text(const char* text, int panel) override;
  int operation_running(int mode) override;
  int ld_operation_running(int init, int check, int reconstruction) override;
  // Recorded, then the stand-in rescan: the model read again (icons rebuilt, node texts from the captions), every
  // disk in rebuild marked rebuild_running, and one newly in rebuild also gets language text 321 in RAID.LOG,
  // progress_pending and event 21014 (raw code channel, value target), as the console's rescan does.
  void rescan_adapter(int type) override;
  MAIN_WINDOW_PARTS* parts() override;
  void enable_item(const char* name, bool enable) override;
  void hide_prompt_help() override { ++prompt_help_hidden; }

  RECONSTRUCT_LIST reconstructions;
  std::vector<std::pair<int, std::string>> status_texts;  // panel, text
  std::vector<int> rescans;
  std::map<std::string, bool> items;  // the last enable_item of each name
  int prompt_help_hidden = 0;         // hide_prompt_help calls
  std::vector<UI_EVENT> posted;       // console events the main loop took, in order
  bool model_present = true;          // false: the adapter model is gone (servers being switched)

 private:
  WindowTest& test_;
};

// The fixture's main window: its timer runs the request queue's pass.
class FIXTURE_MAIN_WINDOW : public UIW_WINDOW {
 public:
  explicit FIXTURE_MAIN_WINDOW(REQUEST_QUEUE& queue) : UIW_WINDOW(0, 0, 78, 22), queue_(queue) {}
  FIXTURE_MAIN_WINDOW(REQUEST_QUEUE& queue, const char* screen)
      : UIW_WINDOW(screen, kitDefaultDataFile, nullptr), queue_(queue) {}
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  int ticks = 0;

 private:
  REQUEST_QUEUE& queue_;
};

class WindowTest : public RequestTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The screen the main window is loaded from; null: a plain window.
  virtual const char* main_screen() { return nullptr; }

  // A setup of resources/sim (old_firmware for an 8-LD one), the session opened and the model read.
  void load_setup(const std::string& file, bool old_firmware = false, int channels = 2);
  void load_setup_text(const std::string& json, bool old_firmware = false, int channels = 2);
  // The stand-in adapter loader: the configuration, identity, tables, counts and icons of the current adapter; the
  // node texts become the icons' captions and "Logical Drive n". False when the configuration read failed.
  bool read_model();

  // Every queued event the main loop's way until none is left.
  void pump();
  // n ticks of 2 seconds of driven time, each followed by pump() (the timer's pass runs in it).
  void tick(int n = 1);
  // Ticks until `done` holds (checked after each tick), at most `limit`; true when it held.
  bool tick_until(const std::function<bool()>& done, int limit = 600);

  // The console events taken so far with these types, and the types of all of them.
  std::vector<UI_EVENT> posted_of(EVENT_TYPE type) const;
  std::vector<EVENT_TYPE> posted_types() const;
  // The RAID.LOG lines without their time stamps (the text before " : ").
  std::vector<std::string> log_messages();
  // Language text n used as a printf format with the arguments.
  template <class... A>
  std::string textf(unsigned n, A... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, text(n).c_str(), args...);
    return buffer;
  }

  ADAPTER_MODEL& model() { return *model_; }
  DRIVE_ICON* icon(int channel, int target) { return model_->drive_icon(channel, target); }
  DEVICE_ENTRY& entry(int channel, int target) {
    return model_->working.devices[static_cast<size_t>(channel * TARGETS_PER_CHANNEL + target)];
  }
  TestServices& services() { return *services_; }
  UI_SCREEN_DISPLAY& display() { return *display_; }
  UI_EVENT_QUEUE& kit_queue() { return *queue_; }
  BUSY_WINDOW_MANAGER& manager() { return *manager_; }
  FIXTURE_MAIN_WINDOW& main_window() { return *main_; }
  const LANGUAGE_TABLES& tables() { return *tables_; }

  TestParts parts;

 private:
  friend class TestServices;
  std::unique_ptr<UI_SCREEN_DISPLAY> display_;
  std::unique_ptr<UI_EVENT_QUEUE> queue_;
  std::unique_ptr<BUSY_WINDOW_MANAGER> manager_;
  FIXTURE_MAIN_WINDOW* main_ = nullptr;  // held by the window manager
  std::unique_ptr<LANGUAGE_TABLES> tables_;
  std::unique_ptr<ADAPTER_MODEL> model_;
  std::unique_ptr<TestServices> services_;
};

}  // namespace kest::console::testing
