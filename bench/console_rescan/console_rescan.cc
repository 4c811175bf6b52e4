// A full rescan of the 40-LD adapter of large.json (four channels, 60 disks, 40 logical drives) as the console runs
// it: the configuration read and every device asked for its type and size through the request layer, the device
// model and drive icons built, the four channel trees and both views of the logical tree rebuilt and the window
// repainted on the headless kit. Against it: the same adapter commands, recorded during one rescan, sent bare
// through exec_cmd. Goal: the rescan costs at most 2 times the bare commands when the adapters are where the console
// finds them in use, behind a driver (here the kestsim daemon). The same is also measured with the simulator inside
// the process, where a command costs well under a microsecond and the ratio only shows the console's own cost.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/support/observed_road.h"
#include "platform/driver/driver.h"
#include "platform/kit/kit.h"
#include "platform/kit/native.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/ntrc.h"
#include "raidgui/adapter/request_layer.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/shell/busy_window_manager.h"
#include "raidgui/shell/console_helpers.h"
#include "raidgui/shell/language_tables.h"
#include "raidgui/shell/test/stand_in_selector.h"
#include "raidgui/shell/tree_pictures.h"
#include "raidgui/shell/tree_views.h"
#include "tests/support/processes.h"

namespace {

using namespace kest;
using namespace kest::console;
using kest::console::testing::STAND_IN_MODEL;
using kest::console::testing::TREES_WINDOW;
using Clock = std::chrono::steady_clock;
constexpr int kStretch = 5;
constexpr int kTurns = 20;
constexpr int kWindowWidth = 100, kWindowHeight = 30;  // kit cells
constexpr double kGoal = 2.0;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "console_rescan: %s\n", what);
  std::exit(1);
}

// One recorded command of the layer.
struct CALL {
  KestRCall call;
  uint32_t length;
  size_t size;
};

// The main window's services as far as a rescan reaches them.
class BENCH_SERVICES : public MAIN_WINDOW_SERVICES {
 public:
  BENCH_SERVICES(REQUEST_LAYER& layer, ConsoleHelpers& helpers, const LANGUAGE_TABLES& tables, UI_EVENT_QUEUE& queue,
                 BUSY_WINDOW_MANAGER& manager, UIW_WINDOW& window, ADAPTER_MODEL& model)
      : layer_(layer),
        helpers_(helpers),
        tables_(tables),
        queue_(queue),
        manager_(manager),
        window_(window),
        model_(model) {}
  REQUEST_LAYER& layer() override { return layer_; }
  ConsoleHelpers& helpers() override { return helpers_; }
  const LANGUAGE_TABLES& tables() override { return tables_; }
  UI_EVENT_QUEUE& event_queue() override { return queue_; }
  BUSY_WINDOW_MANAGER& window_manager() override { return manager_; }
  RECONSTRUCT_LIST& reconstruct_list() override { return reconstructions_; }
  UIW_WINDOW& window() override { return window_; }
  ADAPTER_MODEL* adapter_model() override { return &model_; }
  std::string server_name() override { return "localhost"; }
  void status_set_text(const char*, int) override {}
  int operation_running(int mode) override { return model_.operation_running(mode); }
  int ld_operation_running(int init, int check, int reconstruction) override {
    return model_.ld_operation_running(init, check, reconstruction);
  }
  void rescan_adapter(int type) override { views.rescan_adapter(*this, model_, type); }

  DRIVE_VIEWS views;

 private:
  REQUEST_LAYER& layer_;
  ConsoleHelpers& helpers_;
  const LANGUAGE_TABLES& tables_;
  UI_EVENT_QUEUE& queue_;
  BUSY_WINDOW_MANAGER& manager_;
  UIW_WINDOW& window_;
  ADAPTER_MODEL& model_;
  RECONSTRUCT_LIST reconstructions_;
};

// The adapters of `setup` in this process (daemon empty) or behind the kestsim daemon serving it.
bool measure(const std::string& setup, const std::string& language, const std::string& screens,
             const kest::test_support::KestsimDaemon* daemon) {
  if (daemon) {
    setenv("KEST_DRIVER", daemon->driver().c_str(), 1);
    driver::reset();
  } else {
    unsetenv("KEST_DRIVER");
    if (!driver::use_setup_file(setup)) fail("no setup");
    driver::advance(0);
  }
  ConsoleHooks hooks;
  DriverLayer layer(hooks);
  LanguageLibrary lib;
  lib.open(language.c_str());
  ConsoleHelpers helpers(std::move(lib), [](const char*, const char*, UINT) { return IDOK; });
  bool recording = false;
  std::vector<CALL> recorded;
  bench::OBSERVED_LEG leg(layer, [&](const KestRCall& c, uint32_t length, size_t size) {
    if (recording) recorded.push_back({c, length, size});
  });
  bench::REMOTE_ROADS roads(leg);
  bench::QUIET_SHELL shell;
  REQUEST_LAYER rl(layer, roads, helpers, shell);
  rl.state.channel_count = 4;

  screenfile::install_kit_hooks(nullptr);
  if (screenfile::open_default_data_file(screens.c_str()) != 0) fail("no screen file");
  install_program_pictures();
  UI_SCREEN_DISPLAY display("headless");
  UI_EVENT_QUEUE queue(&display);
  BUSY_WINDOW_MANAGER manager(&display, &queue);
  auto* host = new TREES_WINDOW(0, 0, kWindowWidth, kWindowHeight);
  manager.AddWindow(host);
  const LANGUAGE_TABLES tables = fill_language_tables(helpers.language());
  auto model = std::make_unique<STAND_IN_MODEL>(rl.state, tables);
  host->model = model.get();
  BENCH_SERVICES services(rl, helpers, tables, queue, manager, *host, *model);
  model->services = &services;

  std::array<uint8_t, 64> name{};
  std::copy_n("localhost", 10, name.begin());
  REQUEST_CONTEXT open;
  open.data = name;
  rl.queue.queue_request(RQ_OPEN_SESSION, 0, store_status, &open);
  if (!rl.state.session_open) fail("no session");

  RECT client{};
  GetClientRect(host->screen_id, &client);
  model->set_pane_rectangles(client.right, client.bottom);
  services.views.create_views(services, *model);
  // The main loop's turn: every queued event handled, then what is left invalid painted, as the kit does when its
  // queue runs empty.
  auto drain = [&] {
    UI_EVENT e;
    while (queue.GetEvent(e, Q_NO_BLOCK) == 0) manager.HandleEvent(e);
    display.update();
  };
  auto rescan = [&] {
    const auto start = Clock::now();
    services.rescan_adapter(RESCAN_FULL);
    drain();  // the paints the rebuilt trees asked for
    return bench::seconds_since(start);
  };
  rl.state.adapter_switching = 1;  // the first load: no state-change lines
  rescan();
  rl.state.adapter_switching = 0;
  if (model->ld_count() != 40) fail("the adapter does not show its 40 logical drives");

  recorded.clear();
  recording = true;
  rescan();
  recording = false;
  const std::vector<CALL> calls = recorded;
  std::vector<std::vector<uint8_t>> buffers;
  for (const auto& c : calls) buffers.emplace_back(c.size);
  auto bare = [&] {
    const auto start = Clock::now();
    for (size_t i = 0; i < calls.size(); ++i) {
      uint32_t length = calls[i].length;
      layer.exec_cmd(calls[i].call, length, buffers[i]);
    }
    return bench::seconds_since(start);
  };

  // Bare and rescan take turns in short stretches, and each keeps its fastest stretch: a machine busy with other
  // work slows some stretches of both, not one side.
  double rescan_best = 1e9, bare_best = 1e9;
  for (int turn = 0; turn < kTurns; ++turn) {
    double b = 0, r = 0;
    for (int i = 0; i < kStretch; ++i) b += bare();
    for (int i = 0; i < kStretch; ++i) r += rescan();
    bare_best = std::min(bare_best, b / kStretch);
    rescan_best = std::min(rescan_best, r / kStretch);
  }
  std::printf("%s:\n", daemon ? "adapters behind the kestsim daemon" : "adapters simulated in this process");
  std::printf("full rescan of large.json (40 LDs, 60 disks), trees rebuilt and repainted: %8.3f ms\n",
              rescan_best * 1e3);
  std::printf("the same %zu adapter commands bare through exec_cmd:                   %8.3f ms\n", calls.size(),
              bare_best * 1e3);
  // Where the rescan's time goes: the views rebuilt and painted alone, the device model alone.
  double views_best = 1e9, model_best = 1e9;
  for (int i = 0; i < kTurns * kStretch; ++i) {
    auto start = Clock::now();
    services.views.rebuild_channel_trees(services, *model);
    services.views.refresh_ld_views(services, *model);
    drain();
    views_best = std::min(views_best, bench::seconds_since(start));
    start = Clock::now();
    model->build_device_model(false);
    model_best = std::min(model_best, bench::seconds_since(start));
  }
  std::printf("  of which the trees rebuilt and painted:                                %8.3f ms\n", views_best * 1e3);
  std::printf("  and the device model built from the images (icons, tables):            %8.3f ms\n", model_best * 1e3);
  const double ratio = rescan_best / bare_best;
  if (daemon)
    std::printf("ratio (rescan time / bare time): %.2f (goal at most %.1f)\n", ratio, kGoal);
  else
    std::printf("ratio (rescan time / bare time): %.2f (no goal: the console's own cost)\n", ratio);

  model->logical_tree.reset();
  for (auto& pane : model->channel_panes) pane.reset();
  host->model = nullptr;
  kitResourceLoader = nullptr;
  screenfile::close_default_data_file();
  screenfile::remove_kit_hooks();
  return !daemon || ratio <= kGoal;
}

}  // namespace

int main() {
  const char* src = std::getenv("KEST_SOURCE_DIR");
  const char* bin = std::getenv("KEST_BINARY_DIR");
  const std::string built = bin ? bin : ".";
  char templ[] = "/tmp/kest-bench-XXXXXX";
  if (!mkdtemp(templ)) fail("no scratch folder");
  setenv("KEST_ROOT", templ, 1);
  setenv("KEST_HOME", templ, 1);
  const std::string setup = std::string(src ? src : ".") + "/resources/sim/large.json";
  const std::string language = built + "/bin/language.so", screens = built + "/raidgui/raidscrn.dat";
  measure(setup, language, screens, nullptr);
  kest::test_support::KestsimDaemon daemon;
  const std::string folder = std::string(templ) + "/sim";
  if (!daemon.start(folder, setup, std::string(templ) + "/kestsim.log", {"--fresh"})) fail("kestsim did not start");
  const bool met = measure(setup, language, screens, &daemon);
  daemon.stop();
  std::error_code ec;
  std::filesystem::remove_all(templ, ec);
  return met ? 0 : 1;  // scripts/bench goes on and shows the miss in its table
}
