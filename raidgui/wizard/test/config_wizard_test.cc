// The wizard's window on the headless kit against the simulated adapter, driven page by page as a user would: the
// controls pressed, drives picked in the channel trees, answers given to the boxes. What it hands over is written to
// the simulator and read back.
#include "raidgui/wizard/config_wizard.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "raidgui/shell/console_helpers.h"
#include "raidgui/shell/test/console_geometry.h"
#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/shell/tree_pictures.h"
#include "raidgui/windows/log_prop_window.h"
#include "raidgui/windows/phy_prop_window.h"
#include "tests/support/golden_pictures.h"

namespace kest::console::testing {
namespace {

// A logical drive as the logical-drive page showed it when it was added.
struct SHOWN_LD {
  int level = 0;
  long long size_mb = 0;
};

class WizardWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    install_program_pictures();
  }
  void TearDown() override {
    kitResourceLoader = nullptr;
    if (open_now()) {
      manager().RemoveWindow(wizard);
      delete wizard;
    }
    wizard = nullptr;
    WindowTest::TearDown();
  }

  // The tree areas come from the main window's panes, laid out as in the running console.
  void open(int start_mode) {
    model().set_pane_rectangles(MAIN_CLIENT_WIDTH, MAIN_CLIENT_HEIGHT);
    wizard = new CONFIG_WIZARD(services(), start_mode);
    manager().AddWindow(wizard);
    pump();
  }
  bool open_now() const { return wizard && manager_holds(); }
  bool manager_holds() const { return const_cast<WizardWindow*>(this)->manager().holds_window(wizard); }

  UI_WINDOW_OBJECT* control(const char* name) { return wizard->Find(name); }
  bool enabled(const char* name) {
    UI_WINDOW_OBJECT* o = control(name);
    return o && o->selectable();
  }
  bool selected(const char* name) {
    UI_WINDOW_OBJECT* o = control(name);
    return o && (o->status & WOS_SELECTED);
  }
  std::string text_of(const char* name) {
    UI_WINDOW_OBJECT* o = control(name);
    return o && o->text_of() ? o->text_of() : "";
  }
  // Presses an enabled button of the wizard and lets everything that follows run.
  void press(const char* name) {
    UI_WINDOW_OBJECT* o = control(name);
    ASSERT_NE(o, nullptr) << name;
    ASSERT_TRUE(o->selectable()) << name << " is greyed";
    static_cast<UIW_BUTTON*>(o)->press();
    pump();
  }
  void pick(int channel, std::initializer_list<int> targets) {
    for (int t : targets) ASSERT_TRUE(wizard->channel_tree(channel)->select(t)) << channel << ":" << t;
  }
  void choose_level(int level) {
    auto* combo = static_cast<UIW_COMBO_BOX*>(control("CMB_LOGDRVRAID"));
    ASSERT_NE(combo, nullptr);
    const std::vector<int> levels = wizard->offered_levels();
    const auto at = std::find(levels.begin(), levels.end(), level);
    ASSERT_NE(at, levels.end()) << "RAID " << level << " not offered";
    static_cast<UIW_BUTTON*>(combo->list->child(static_cast<int>(at - levels.begin())))->press();
    pump();
  }
  long long size_field() { return static_cast<UIW_INTEGER*>(control("INT_LOGDRVSIZE"))->value(); }
  void set_size(long long mb) { static_cast<UIW_INTEGER*>(control("INT_LOGDRVSIZE"))->set_value(mb); }
  // Adds the logical drive the page offers at `level` with `size_mb` (0: the capacity shown) and records it.
  void add_ld(int level, long long size_mb) {
    choose_level(level);
    if (size_mb) set_size(size_mb);
    shown_lds.push_back({level, size_field()});
    press("BTN_ADDLOGDRV");
  }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> t;
    for (const RecordedBox& b : shown) t.push_back(b.text);
    return t;
  }
  // The configuration as the simulated adapter holds it now.
  ADAPTER_CONFIG adapter_config() {
    ADAPTER_CONFIG c;
    REQUEST_CONTEXT context;
    context.set_data(c);
    context.status = REQUEST_PENDING;
    EXPECT_EQ(submit_and_wait(&context, state().old_firmware() ? RQ_READ_CONFIG8 : RQ_READ_CONFIG40, queue(), 0,
                              store_status),
              0);
    return c;
  }
  // What the main window does with the hand-off: the selector's working image written to the adapter.
  void write_working_image() {
    REQUEST_CONTEXT context;
    context.set_data(model().working);
    context.status = REQUEST_PENDING;
    ASSERT_EQ(submit_and_wait(&context, state().old_firmware() ? RQ_WRITE_CONFIG8 : RQ_WRITE_CONFIG40, queue(), 0,
                              store_status),
              0);
  }
  std::vector<UI_EVENT> results() const {
    std::vector<UI_EVENT> r;
    for (const UI_EVENT& e : const_cast<WizardWindow*>(this)->services().posted)
      if (e.type == WIZ_RESULT || e.type == WIZ_SPARES_CHANGED) r.push_back(e);
    return r;
  }
  // Golden pictures of the pages: made again with KEST_REGENERATE_WIZARD_GOLDEN=1 (look at them before committing).
  void expect_golden(const std::string& name);

  // Two arrays (three 4 GB disks of channel 0, two 8 GB disks of channel 1) and three logical drives of RAID 5, 0
  // and 1.
  void build_two_arrays_three_lds();

  CONFIG_WIZARD* wizard = nullptr;
  std::vector<SHOWN_LD> shown_lds;
};

std::string golden_folder() {
  const char* source = std::getenv("KEST_SOURCE_DIR");
  const std::string here = __FILE__;
  return source ? std::string(source) + "/raidgui/wizard/test/golden" : here.substr(0, here.rfind('/')) + "/golden";
}

void WizardWindow::expect_golden(const std::string& name) {
  const std::string golden = golden_folder() + "/" + name + ".png";
  display().update();
  if (std::getenv("KEST_REGENERATE_WIZARD_GOLDEN")) {
    std::filesystem::create_directories(golden_folder());
    ASSERT_TRUE(UI_SCREEN_DISPLAY::write_png(wizard, golden)) << golden;
  }
  ASSERT_TRUE(
      UI_SCREEN_DISPLAY::write_png(wizard, (std::filesystem::temp_directory_path() / (name + ".png")).string()));
  const int differing = kest::test_support::differing_pixels(wizard->surface(), golden);
  const int area = wizard->screen_region().Width() * wizard->screen_region().Height();
  EXPECT_GE(differing, 0) << "no golden picture of this size: " << golden;
  EXPECT_LE(differing, area / 200) << differing << " pixels differ from " << golden;
}

void WizardWindow::build_two_arrays_three_lds() {
  open(START_NEW);
  press("BTN_NEXT");
  ASSERT_EQ(wizard->current_page(), PAGE_ARRAYS);
  pick(0, {0, 1, 2});
  press("BTN_ADDTOARRAY");
  press("BTN_ENDARRAY");
  pick(1, {0, 1});
  press("BTN_ADDTOARRAY");
  press("BTN_ENDARRAY");
  ASSERT_EQ(wizard->engine().array_count(), 2);
  press("BTN_NEXT");
  ASSERT_EQ(wizard->current_page(), PAGE_LDS);
  add_ld(RAID5, 2000);
  add_ld(RAID0, 0);
  add_ld(RAID1, 0);
  ASSERT_EQ(wizard->engine().ld_count(), 3);
  press("BTN_NEXT");
  ASSERT_EQ(wizard->current_page(), PAGE_PREVIEW);
}

TEST_F(WizardWindow, TwoArraysAndThreeLogicalDrivesBuiltPageByPageReachTheAdapterAsShown) {
  load_setup("empty.json");
  build_two_arrays_three_lds();
  press("BTN_NEXT");  // Finish: message 135 answered OK
  EXPECT_FALSE(open_now());
  wizard = nullptr;
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0].type, WIZ_RESULT);
  EXPECT_EQ(results()[0].rawCode, ANSWER_OK);
  EXPECT_EQ(model().array_count(), 2);
  EXPECT_EQ(model().ld_count(), 3);

  write_working_image();
  const ADAPTER_CONFIG written = adapter_config();
  ASSERT_EQ(written.ld_count, 3);
  LD_SUMMARY summary;
  build_ld_summary(written, summary);
  for (size_t n = 0; n < shown_lds.size(); ++n) {
    EXPECT_EQ(summary.lds[n].raid_level, shown_lds[n].level) << n;
    EXPECT_EQ(static_cast<long long>(summary.lds[n].capacity_mb), shown_lds[n].size_mb) << n;
  }
  ARRAY_TABLE arrays;
  build_span_list(arrays, written);
  ASSERT_EQ(arrays.count, 2u);
  EXPECT_EQ(arrays.arrays[0].members, 3u);
  EXPECT_EQ(arrays.arrays[1].members, 2u);
}

TEST_F(WizardWindow, EachPageLooksLikeItsGoldenPicture) {
  load_setup("empty.json");
  open(START_NEW);
  expect_golden("page0_mode");
  press("BTN_NEXT");
  pick(0, {0, 1, 2});
  press("BTN_ADDTOARRAY");
  pick(1, {1});
  expect_golden("page1_arrays");
  press("BTN_ENDARRAY");
  press("BTN_NEXT");
  expect_golden("page2_logical_drives");
  add_ld(RAID5, 0);
  press("BTN_NEXT");
  expect_golden("page3_preview");
}

// What a page shows that lies on a tree or across a frame line, or outside the window: "name: why" for each control.
std::vector<std::string> misplaced_controls(CONFIG_WIZARD& wizard) {
  const CONFIG_WIZARD::PAGE_AREAS areas = wizard.page_areas();
  const UI_REGION client = wizard.client_area();
  // The trees' own windows: each one's list box and scroll bar.
  std::vector<HWND> tree_windows;
  for (const TREE_LIST_BOX* tree :
       {static_cast<TREE_LIST_BOX*>(wizard.channel_tree(0)), static_cast<TREE_LIST_BOX*>(wizard.channel_tree(1)),
        static_cast<TREE_LIST_BOX*>(wizard.channel_tree(2)), static_cast<TREE_LIST_BOX*>(wizard.channel_tree(3)),
        static_cast<TREE_LIST_BOX*>(wizard.logical_tree())})
    if (tree) tree_windows.insert(tree_windows.end(), {tree->list_window(), tree->scroll_bar_window()});
  std::vector<std::string> found;
  for (auto* o = static_cast<UI_WINDOW_OBJECT*>(wizard.First()); o; o = static_cast<UI_WINDOW_OBJECT*>(o->Next())) {
    if (std::find(tree_windows.begin(), tree_windows.end(), o->screen_id) != tree_windows.end()) continue;
    const UI_REGION& r = o->true_region;
    const std::string name = o->ObjectName() ? o->ObjectName() : "?";
    // A tree's place and the hatch end before their right and bottom edges; a frame's lines are drawn on its edges.
    for (const RECT& t : areas.trees)
      if (r.left < t.right && t.left <= r.right && r.top < t.bottom && t.top <= r.bottom)
        found.push_back(name + ": on a tree");
    for (const RECT& f : areas.frames) {
      const bool inside = f.left < r.left && r.right < f.right && f.top < r.top && r.bottom < f.bottom;
      const bool outside = r.right < f.left || f.right + 1 < r.left || r.bottom < f.top || f.bottom < r.top;
      if (!inside && !outside) found.push_back(name + ": across a frame");
    }
    if (r.left < client.left || r.right > client.right || r.top < client.top || r.bottom > client.bottom)
      found.push_back(name + ": outside the window");
  }
  return found;
}

// With the tree areas the running console gives (the main window's panes) and one to four channels, no control of
// pages 1-3 lies on a tree or across a frame, with the English language library and with another.
TEST_F(WizardWindow, PageControlsKeepOffTheTreesAndTheFrames) {
  for (int run = 0; run < 8; ++run) {
    const int channels = run % 4 + 1;
    if (run == 4) const_cast<LANGUAGE_TABLES&>(tables()).language_name = "deutsch";
    SCOPED_TRACE(tables().language_name + ", channels " + std::to_string(channels));
    std::string devices;
    for (int c = 0; c < channels; ++c)
      for (int t = 0; t < 3; ++t)
        devices += std::string(devices.empty() ? "" : ", ") + R"({"at": ")" + std::to_string(c) + ":" +
                   std::to_string(t) + R"(", "type": "disk", "capacity_mb": 4096})";
    load_setup_text(R"({"adapters": [{"kind": 40, "channels": )" + std::to_string(channels) + R"(, "devices": [)" +
                        devices + "]}]}",
                    false, channels);
    open(START_NEW);
    press("BTN_NEXT");
    pick(0, {0, 1});
    press("BTN_ADDTOARRAY");
    EXPECT_EQ(misplaced_controls(*wizard), std::vector<std::string>{}) << "arrays page";
    press("BTN_ENDARRAY");
    press("BTN_NEXT");
    ASSERT_EQ(wizard->current_page(), PAGE_LDS);
    press("BTN_ADDLOGDRV");
    EXPECT_EQ(misplaced_controls(*wizard), std::vector<std::string>{}) << "logical-drive page";
    press("BTN_NEXT");
    ASSERT_EQ(wizard->current_page(), PAGE_PREVIEW);
    EXPECT_EQ(misplaced_controls(*wizard), std::vector<std::string>{}) << "preview page";
    manager().RemoveWindow(wizard);
    delete wizard;
    wizard = nullptr;
  }
}

// An 8-LD adapter with five ready disks and no configuration.
constexpr const char* kOldEmpty = R"({"adapters": [{"kind": 8, "channels": 2, "devices": [
  {"at": "0:0", "type": "disk", "capacity_mb": 2048}, {"at": "0:1", "type": "disk", "capacity_mb": 2048},
  {"at": "0:2", "type": "disk", "capacity_mb": 2048}, {"at": "1:0", "type": "disk", "capacity_mb": 4096},
  {"at": "1:1", "type": "disk", "capacity_mb": 4096}]}]})";

TEST_F(WizardWindow, TheSameOnOldFirmware) {
  load_setup_text(kOldEmpty, true);
  build_two_arrays_three_lds();
  press("BTN_NEXT");
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0].rawCode, ANSWER_OK);
  wizard = nullptr;
  write_working_image();
  const ADAPTER_CONFIG written = adapter_config();
  ASSERT_EQ(written.ld_count, 3);
  LD_SUMMARY summary;
  build_ld_summary(written, summary);
  for (size_t n = 0; n < shown_lds.size(); ++n) {
    EXPECT_EQ(summary.lds[n].raid_level, shown_lds[n].level) << n;
    EXPECT_EQ(static_cast<long long>(summary.lds[n].capacity_mb), shown_lds[n].size_mb) << n;
  }
}

// The board signature the adapter reports decides the logical drives' cache and stripe defaults.
TEST_F(WizardWindow, CacheOffBoardsOpenOnDirectIoAnd64KbStripes) {
  struct Case {
    uint32_t board;
    int cache, stripe;
  };
  for (const Case& c : {Case{CACHE_OFF_BOARD_SIGNATURES[0], CACHE_DIRECT, STRIPE_INDEX_64KB},
                        Case{CACHE_OFF_BOARD_SIGNATURES[1], CACHE_DIRECT, STRIPE_INDEX_64KB},
                        Case{0x4B455354, CACHE_CACHED, STRIPE_INDEX_8KB}}) {
    load_setup_text(R"({"adapters": [{"channels": 1, "board_signature": )" + std::to_string(c.board) +
                    R"(, "devices": [{"at": "0:0", "type": "disk", "capacity_mb": 2048}]}]})");
    ASSERT_EQ(model().identity.board_signature, c.board);
    open(START_NEW);
    EXPECT_EQ(wizard->engine().cache_policy(), c.cache) << std::hex << c.board;
    EXPECT_EQ(wizard->engine().stripe_index(), c.stripe) << std::hex << c.board;
    manager().RemoveWindow(wizard);
    delete wizard;
    wizard = nullptr;
  }
}

TEST_F(WizardWindow, CancelOnEveryPageWritesNothing) {
  load_setup("empty.json");
  const ADAPTER_CONFIG before = adapter_config();
  const ADAPTER_CONFIG working = model().working;
  for (int page = PAGE_MODE; page <= PAGE_PREVIEW; ++page) {
    services().posted.clear();
    shown.clear();
    open(START_NEW);
    if (page >= PAGE_ARRAYS) {
      press("BTN_NEXT");
      pick(0, {0, 1});
      press("BTN_ADDTOARRAY");
      press("BTN_ENDARRAY");
    }
    if (page >= PAGE_LDS) {
      press("BTN_NEXT");
      add_ld(RAID1, 0);
    }
    if (page >= PAGE_PREVIEW) press("BTN_NEXT");
    ASSERT_EQ(wizard->current_page(), page);
    // Cancel answered Cancel keeps the wizard; answered OK it closes and hands nothing over.
    answers = {IDCANCEL};
    press("BTN_CANCEL");
    ASSERT_TRUE(open_now()) << page;
    press("BTN_CANCEL");
    EXPECT_FALSE(open_now()) << page;
    wizard = nullptr;
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, text(141));
    ASSERT_EQ(results().size(), 1u) << page;
    EXPECT_EQ(results()[0].rawCode, ANSWER_CANCEL);
    EXPECT_TRUE(model().working == working) << page;
    EXPECT_EQ(model().ld_count(), 0);
    EXPECT_TRUE(adapter_config() == before) << page;
  }
}

TEST_F(WizardWindow, TheTitleBarCloseAsksAndTheWizardsOwnCloseDoesNot) {
  load_setup("empty.json");
  open(START_NEW);
  answers = {IDCANCEL};
  PostMessageA(wizard->screen_id, WM_CLOSE, 0, 0);  // the system menu's Close
  pump();
  EXPECT_TRUE(open_now());
  ASSERT_EQ(box_texts(), std::vector<std::string>{text(141)});
  UI_EVENT own(EV_CLOSE, WIZ_OWN_CLOSE);
  own.windowObject = wizard;
  kit_queue().PutEvent(own, Q_END);
  pump();
  EXPECT_FALSE(open_now());
  wizard = nullptr;
  EXPECT_EQ(shown.size(), 1u);
}

TEST_F(WizardWindow, ArrayPageRefusalsAndHotSparesOnly) {
  load_setup("default.json");
  open(START_NEW);
  press("BTN_NEXT");
  ASSERT_EQ(wizard->current_page(), PAGE_ARRAYS);
  // Drives of the adapter's own arrays cannot be picked; the open array's END with no drive is refused.
  EXPECT_FALSE(wizard->channel_tree(0)->select(0));
  press("BTN_ENDARRAY");
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(123)});
  shown.clear();
  press("BTN_ADDHOTSPARE");  // nothing picked
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(137)});
  shown.clear();
  // A drop of a ready disk on the adapter's first array is refused with the drive's caption.
  int ready_channel = -1, ready_target = -1;
  for (int c = 0; c < 2 && ready_channel < 0; ++c)
    for (int t = 0; t < 16; ++t)
      if (wizard->engine().drive_available(c, t)) {
        ready_channel = c;
        ready_target = t;
        break;
      }
  ASSERT_GE(ready_channel, 0);
  pick(ready_channel, {ready_target});
  wizard->post_wizard_event(WIZ_EVENT_INTO_ARRAY, ready_channel, 0);
  pump();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text(121));
  EXPECT_EQ(shown[0].caption, textf(211, ready_channel + 1, ready_target));
  shown.clear();
  // The disk made a hot spare: Next skips the logical drives, Back returns to the arrays, Finish hands spares only.
  press("BTN_ADDHOTSPARE");
  EXPECT_EQ(wizard->engine().new_spares(), 1);
  EXPECT_EQ(wizard->drive_node_text(ready_channel, ready_target), textf(214, ready_target));
  EXPECT_FALSE(wizard->channel_tree(ready_channel)->select(ready_target));
  press("BTN_NEXT");
  EXPECT_EQ(wizard->current_page(), PAGE_PREVIEW);
  press("BTN_BACK");
  EXPECT_EQ(wizard->current_page(), PAGE_ARRAYS);
  press("BTN_NEXT");
  press("BTN_NEXT");
  ASSERT_EQ(results().size(), 1u);
  EXPECT_EQ(results()[0].type, WIZ_SPARES_CHANGED);
  wizard = nullptr;
  EXPECT_EQ(entry(ready_channel, ready_target).state, DEV_HOT_SPARE);
}

// One full RAID 1 array with a dedicated spare, a global spare and a ready disk: nothing left to build on.
constexpr const char* kFullWithSpares = R"({"adapters": [{"channels": 1, "devices": [
  {"at": "0:0", "type": "disk", "capacity_mb": 2048, "state": "online"},
  {"at": "0:1", "type": "disk", "capacity_mb": 2048, "state": "online"},
  {"at": "0:2", "type": "disk", "capacity_mb": 2048, "state": "hot-spare", "dedicated_to": 1},
  {"at": "0:3", "type": "disk", "capacity_mb": 2048, "state": "hot-spare"},
  {"at": "0:4", "type": "disk", "capacity_mb": 2048}],
  "logical_drives": [{"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 2048}]}]}]})";

// Spare changes that leave no new spare counted (a dedicated spare released; a global one swapped for a ready
// disk) still reach Finish and are handed over as spares only.
TEST_F(WizardWindow, SpareChangesOnAFullAdapterCanBeFinished) {
  for (bool swap : {false, true}) {
    services().posted.clear();
    load_setup_text(kFullWithSpares);
    open(START_NEW);
    press("BTN_NEXT");
    ASSERT_EQ(wizard->current_page(), PAGE_ARRAYS);
    ASSERT_FALSE(enabled("BTN_NEXT")) << "the adapter still has room to build on";
    const int released = swap ? 3 : 2;
    ASSERT_TRUE(wizard->logical_tree()->select(drive_node_id(0, released))) << swap;
    press("BTN_RECLAIM");
    if (swap) {
      pick(0, {4});
      press("BTN_ADDHOTSPARE");
      ASSERT_EQ(wizard->engine().new_spares(), 0);
    }
    EXPECT_TRUE(enabled("BTN_NEXT")) << swap;
    while (open_now() && wizard->current_page() != PAGE_PREVIEW && enabled("BTN_NEXT")) press("BTN_NEXT");
    ASSERT_TRUE(open_now()) << swap;
    ASSERT_EQ(wizard->current_page(), PAGE_PREVIEW) << swap;
    press("BTN_NEXT");  // Finish
    EXPECT_FALSE(open_now()) << swap;
    wizard = nullptr;
    ASSERT_EQ(results().size(), 1u) << swap;
    EXPECT_EQ(results()[0].type, WIZ_SPARES_CHANGED) << swap;
    EXPECT_EQ(entry(0, released).state, DEV_READY) << swap;
    EXPECT_EQ(entry(0, 4).state, swap ? DEV_HOT_SPARE : DEV_READY) << swap;
  }
}

TEST_F(WizardWindow, ReclaimTakesBackWholeNewArraysOnly) {
  load_setup("empty.json");
  open(START_NEW);
  press("BTN_NEXT");
  pick(0, {0, 1});
  press("BTN_ADDTOARRAY");
  press("BTN_ENDARRAY");
  ASSERT_EQ(wizard->engine().array_count(), 1);
  EXPECT_EQ(wizard->drive_node_text(0, 0), textf(215, 0, 1));
  // A member of a closed array alone: message 129.
  ASSERT_TRUE(wizard->logical_tree()->select(drive_node_id(0, 0)));
  press("BTN_RECLAIM");
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(130)});
  EXPECT_EQ(wizard->engine().array_count(), 1);
  shown.clear();
  // The whole array, confirmed: its drives are ready again and say so.
  ASSERT_TRUE(wizard->logical_tree()->select(array_node_id(0)));
  press("BTN_RECLAIM");
  EXPECT_EQ(wizard->engine().array_count(), 0);
  EXPECT_EQ(wizard->drive_node_text(0, 1), textf(218, 1));
  EXPECT_TRUE(wizard->channel_tree(0)->select(1));
  // The open array, not yet ended, is taken back whole the same way.
  shown.clear();
  pick(0, {0});  // 0:1 is still picked
  press("BTN_ADDTOARRAY");
  ASSERT_EQ(wizard->engine().array_table().arrays[0].members, 2u);
  ASSERT_TRUE(wizard->logical_tree()->select(array_node_id(wizard->engine().array_count())));
  press("BTN_RECLAIM");
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(128)});
  EXPECT_EQ(wizard->engine().array_count(), 0);
  EXPECT_EQ(wizard->engine().array_table().arrays[0].members, 0u);
  for (int t : {0, 1}) EXPECT_EQ(wizard->drive_node_text(0, t), textf(218, t)) << t;
  EXPECT_TRUE(wizard->open_array_shown());
}

TEST_F(WizardWindow, LogicalDrivePageLevelsSizesAndTheStripeRuleOfRaid3) {
  load_setup("empty.json");
  open(START_NEW);
  press("BTN_NEXT");
  pick(0, {0, 1, 2, 3});
  press("BTN_ADDTOARRAY");
  press("BTN_ENDARRAY");
  pick(1, {0, 1});
  press("BTN_ADDTOARRAY");
  press("BTN_ENDARRAY");
  press("BTN_NEXT");
  ASSERT_EQ(wizard->current_page(), PAGE_LDS);
  EXPECT_EQ(wizard->offered_levels(), (std::vector<int>{RAID0, RAID3, RAID5}));
  EXPECT_EQ(wizard->chosen_level(), RAID5);
  EXPECT_FALSE(enabled("BTN_DELLOGDRV"));
  EXPECT_EQ(size_field(), 3 * 4096);  // RAID 5 on four 4 GB disks
  services().posted.clear();
  choose_level(RAID0);
  EXPECT_EQ(posted_of(WIZ_LEVEL_CHOSEN).size(), 1u);  // a choice reaches the page once
  EXPECT_EQ(size_field(), 4 * 4096);
  choose_level(RAID5);
  EXPECT_EQ(size_field(), 3 * 4096);
  // Sizes of 0 and above the capacity are refused and the capacity shown again.
  for (long long bad : {0LL, 3LL * 4096 + 1}) {
    shown.clear();
    set_size(bad);
    press("BTN_ADDLOGDRV");
    EXPECT_EQ(box_texts(), std::vector<std::string>{text(125)}) << bad;
    EXPECT_EQ(size_field(), 3 * 4096) << bad;
  }
  // RAID 3 waits for the 64 KB stripe of the parameter dialog.
  shown.clear();
  choose_level(RAID3);
  press("BTN_ADDLOGDRV");
  EXPECT_EQ(box_texts(), std::vector<std::string>{text(109)});
  EXPECT_EQ(wizard->engine().ld_count(), 0);
  press("BTN_LOGDRVADVANCED");
  LD_ADV_PARAMS_DIALOG* dialog = wizard->parameter_dialog();
  ASSERT_NE(dialog, nullptr);
  static_cast<UIW_COMBO_BOX*>(dialog->Find("CMB_LDADV_STRIPE"))->set_current(5);
  static_cast<UIW_BUTTON*>(dialog->Find("BTN_OK"))->press();
  pump();
  EXPECT_EQ(wizard->parameter_dialog(), nullptr);
  EXPECT_EQ(wizard->engine().stripe_index(), STRIPE_INDEX_64KB);
  choose_level(RAID3);
  press("BTN_ADDLOGDRV");
  EXPECT_EQ(wizard->engine().ld_count(), 1);
  EXPECT_EQ(wizard->engine().config().lds[0].raid_level, RAID3);
  // The two-drive array next: RAID 0 and 1, RAID 1 shown; delete takes the last one back.
  EXPECT_EQ(wizard->offered_levels(), (std::vector<int>{RAID0, RAID1}));
  EXPECT_EQ(wizard->chosen_level(), RAID1);
  EXPECT_TRUE(enabled("BTN_DELLOGDRV"));
  press("BTN_DELLOGDRV");
  EXPECT_EQ(wizard->engine().ld_count(), 0);
  EXPECT_FALSE(enabled("BTN_DELLOGDRV"));
}

TEST_F(WizardWindow, SpanningKeepsRaid0OfferedAndSpansIt) {
  load_setup("empty.json");
  open(START_NEW);
  press("BTN_NEXT");
  for (std::initializer_list<int> targets : {std::initializer_list<int>{0, 1}, std::initializer_list<int>{2, 3}}) {
    pick(0, targets);
    press("BTN_ADDTOARRAY");
    press("BTN_ENDARRAY");
  }
  press("BTN_NEXT");
  ASSERT_EQ(wizard->current_page(), PAGE_LDS);
  ASSERT_TRUE(enabled("CHK_SPAN"));
  press("CHK_SPAN");  // message 134 answered OK
  ASSERT_TRUE(wizard->engine().span());
  EXPECT_EQ(wizard->offered_levels(), (std::vector<int>{RAID0, RAID1}));
  choose_level(RAID0);
  EXPECT_EQ(size_field(), 4 * 4096);
  press("BTN_ADDLOGDRV");
  ASSERT_EQ(wizard->engine().ld_count(), 1);
  const LD_RECORD& ld = wizard->engine().config().lds[0];
  EXPECT_EQ(ld.raid_level, RAID0);
  EXPECT_EQ(ld.span_count(), 2u);
}

TEST_F(WizardWindow, ParameterDialogCancelRestrictedModeAndVirtualSize) {
  load_setup("empty.json");
  services().restricted = 0;
  open(START_NEW);
  WizardEngine& engine = wizard->engine();
  const int stripe = engine.stripe_index(), read = engine.read_policy();
  {
    auto* d = new LD_ADV_PARAMS_DIALOG(engine, services().helpers(), false);
    manager().AddWindow(d);
    static_cast<UIW_COMBO_BOX*>(d->Find("CMB_LDADV_STRIPE"))->set_current(6);
    static_cast<UIW_COMBO_BOX*>(d->Find("CMB_LDADV_READ"))->set_current(2);
    static_cast<UIW_BUTTON*>(d->Find("BTN_CANCEL"))->press();
    pump();
    EXPECT_FALSE(manager().holds_window(d));
    EXPECT_EQ(engine.stripe_index(), stripe);
    EXPECT_EQ(engine.read_policy(), read);
  }
  {
    // The virtual-size box turns the bits of the next logical drive and the later ones at once.
    auto* d = new LD_ADV_PARAMS_DIALOG(engine, services().helpers(), false);
    manager().AddWindow(d);
    const bool was = engine.virtual_size();
    static_cast<UIW_BUTTON*>(d->Find("CHK_VSIZE"))->press();
    pump();
    EXPECT_NE(engine.virtual_size(), was);
    EXPECT_EQ((d->Find("CHK_VSIZE")->status & WOS_SELECTED) != 0, engine.virtual_size());
    manager().RemoveWindow(d);
    delete d;
  }
  {
    auto* d = new LD_ADV_PARAMS_DIALOG(engine, services().helpers(), true);
    manager().AddWindow(d);
    auto* write = static_cast<UIW_COMBO_BOX*>(d->Find("CMB_LDADV_WRITE"));
    EXPECT_EQ(write->list->Count(), 1);
    EXPECT_EQ(write->current_index(), WRITE_THROUGH);
    EXPECT_FALSE(d->Find("CHK_VSIZE")->selectable());
    manager().RemoveWindow(d);
    delete d;
  }
}

TEST_F(WizardWindow, ExpressBuildsTheArraysOnceAndAutomaticRebuildsOnEveryNext) {
  load_setup("empty.json");
  open(START_EXPRESS);
  EXPECT_EQ(wizard->status_text(2), text(209));
  EXPECT_EQ(control("RDO_CUSTOM"), nullptr);
  press("BTN_NEXT");
  ASSERT_EQ(wizard->current_page(), PAGE_LDS);
  const int arrays = wizard->engine().array_count();
  EXPECT_GT(arrays, 0);
  press("BTN_BACK");
  EXPECT_EQ(wizard->current_page(), PAGE_MODE);
  press("BTN_NEXT");
  EXPECT_EQ(wizard->engine().array_count(), arrays);
  manager().RemoveWindow(wizard);
  delete wizard;

  open(START_NEW);
  press("RDO_AUTOMATIC");
  EXPECT_TRUE(enabled("CHK_AUTOREDUNDANCY"));
  EXPECT_EQ(wizard->start_mode(), START_AUTOMATIC);
  kit_queue().PutEvent(UI_EVENT(WIZ_HELP), Q_END);
  pump();
  EXPECT_EQ(kit_native::last_help().data, 117u);
  press("BTN_NEXT");
  ASSERT_EQ(wizard->current_page(), PAGE_PREVIEW);
  const int lds = wizard->engine().ld_count();
  EXPECT_GT(lds, 0);
  press("BTN_BACK");
  ASSERT_EQ(wizard->current_page(), PAGE_MODE);
  EXPECT_NE(control("CHK_AUTOREDUNDANCY"), nullptr);
  press("BTN_NEXT");
  EXPECT_EQ(wizard->engine().ld_count(), lds);
}

TEST_F(WizardWindow, StatusBarSplitsByLanguage) {
  load_setup("empty.json");
  open(START_NEW);
  auto first_panel_percent = [&] {
    const int first = control("STATUS_PANEL1")->true_region.Width();
    const int second = control("STATUS_PANEL2")->true_region.Width();
    return (first * 100 + (first + second) / 2) / (first + second);
  };
  EXPECT_EQ(first_panel_percent(), 70);
  manager().RemoveWindow(wizard);
  delete wizard;
  const_cast<LANGUAGE_TABLES&>(tables()).language_name = "deutsch";
  open(START_NEW);
  EXPECT_EQ(first_panel_percent(), 78);
}

TEST_F(WizardWindow, TreesFollowTheModelAndThePage) {
  load_setup("empty.json");
  open(START_NEW);
  press("BTN_NEXT");
  // Drives of two channels added at once: one 28103 per channel, all five in the open array.
  pick(0, {0, 1, 2});
  pick(1, {0, 1});
  EXPECT_EQ(wizard->channel_tree(0)->can_start_drag(), 1);
  press("BTN_ADDTOARRAY");
  EXPECT_EQ(posted_of(WIZ_EVENT_INTO_ARRAY).size(), 2u);
  EXPECT_EQ(wizard->engine().array_table().arrays[0].members, 5u);
  // Added drives show as members (picture 117); a drive left out keeps the ready picture.
  EXPECT_EQ(wizard->channel_tree(0)->find_node(0)->bitmap_id, 117);
  EXPECT_EQ(wizard->channel_tree(1)->find_node(1)->bitmap_id, 117);
  EXPECT_EQ(wizard->channel_tree(0)->find_node(3)->bitmap_id, device_picture(DEV_DISK, DEV_READY));
  // Members can no longer be picked or dragged; the open array takes a drop within the per-array limit, the
  // hot-spare folder always, the root never.
  EXPECT_FALSE(wizard->channel_tree(0)->select(0));
  EXPECT_EQ(wizard->channel_tree(0)->can_start_drag(), 0);
  pick(0, {3});
  WIZARD_LOGICAL_TREE* logical = wizard->logical_tree();
  EXPECT_EQ(logical->accept_drop(wizard->channel_tree(0), array_node_id(0)), 1);
  EXPECT_EQ(logical->accept_drop(wizard->channel_tree(0), SPARE_FOLDER_ID), 1);
  EXPECT_EQ(logical->accept_drop(wizard->channel_tree(0), ROOT_NODE_ID), 0);
  press("BTN_ENDARRAY");
  press("BTN_NEXT");
  // Page 2: logical-drive nodes never selectable, array nodes are; nothing is dropped. An added logical drive's node
  // is named by its number and level (text 222).
  press("BTN_ADDLOGDRV");
  ASSERT_EQ(wizard->engine().ld_count(), 1);
  std::string ld_text;
  ASSERT_NE(logical->get_item_text(0, ITEM_LD, ld_text), 0);
  EXPECT_EQ(ld_text, textf(222, 1, static_cast<int>(wizard->engine().config().lds[0].raid_level)));
  EXPECT_FALSE(logical->select(ld_node_id(0)));
  EXPECT_TRUE(logical->select(array_node_id(0)));
  EXPECT_EQ(logical->accept_drop(nullptr, array_node_id(0)), 0);
  // Page 3: nothing at all; its channel trees are made anew and show each drive's state.
  press("BTN_NEXT");
  ASSERT_EQ(wizard->current_page(), PAGE_PREVIEW);
  EXPECT_EQ(wizard->channel_tree(0)->find_node(0)->bitmap_id, device_picture(DEV_DISK, DEV_READY));
  EXPECT_FALSE(wizard->channel_tree(0)->select(3));
  EXPECT_FALSE(wizard->logical_tree()->select(array_node_id(0)));
  // Back on page 2 the logical drive added before is named as a tree filled anew names it; deleted and added again,
  // it is an added one once more, named by number and level.
  press("BTN_BACK");
  ASSERT_EQ(wizard->current_page(), PAGE_LDS);
  logical = wizard->logical_tree();
  const std::string added = textf(222, 1, static_cast<int>(wizard->engine().config().lds[0].raid_level));
  ASSERT_NE(logical->get_item_text(0, ITEM_LD, ld_text), 0);
  EXPECT_NE(ld_text, added);
  press("BTN_DELLOGDRV");
  ASSERT_EQ(wizard->engine().ld_count(), 0);
  press("BTN_ADDLOGDRV");
  ASSERT_EQ(wizard->engine().ld_count(), 1);
  ASSERT_NE(logical->get_item_text(0, ITEM_LD, ld_text), 0);
  EXPECT_EQ(ld_text, added);
}

TEST_F(WizardWindow, OpeningTreeNodesShowsPropertyWindowsOfTheWizardsCopyThatCloseWithIt) {
  load_setup("empty.json");
  open(START_NEW);
  press("BTN_NEXT");
  pick(0, {0, 1});
  press("BTN_ADDTOARRAY");
  press("BTN_ENDARRAY");
  press("BTN_NEXT");
  press("BTN_ADDLOGDRV");
  press("BTN_NEXT");
  ASSERT_EQ(wizard->current_page(), PAGE_PREVIEW);
  // The new logical drive exists only in the wizard's copy: its window shows that copy, not the adapter's.
  ASSERT_EQ(model().working.ld_count, 0);
  wizard->logical_tree()->open_node(ld_node_id(0));
  pump();
  // A double click on the wizard brings it to the front first, as a press does.
  manager().AddWindow(wizard);
  wizard->channel_tree(0)->open_node(1);  // a member of the new array, a drive of channel 1
  pump();
  manager().AddWindow(wizard);
  wizard->logical_tree()->open_node(ld_node_id(5));  // no such logical drive: nothing
  pump();
  const std::vector<UIW_WINDOW*> opened = wizard->property_windows();
  ASSERT_EQ(opened.size(), 2u);
  auto* ld = dynamic_cast<LOG_PROP_WINDOW*>(opened[0]);
  auto* drive = dynamic_cast<PHY_PROP_WINDOW*>(opened[1]);
  ASSERT_NE(ld, nullptr);
  ASSERT_NE(drive, nullptr);
  EXPECT_EQ(ld->ld_number, 0);
  ASSERT_NE(ld->image(), nullptr);
  EXPECT_NE(ld->image(), &model().working);
  EXPECT_EQ(ld->image()->ld_count, 1);
  EXPECT_EQ(drive->channel, 0);
  EXPECT_EQ(drive->target, 1);
  for (UIW_WINDOW* w : opened) EXPECT_TRUE(manager().holds_window(w));
  // A window the user closed himself is not closed again; the other goes when the wizard is cancelled.
  UI_EVENT ok(EV_CLOSE);
  ok.windowObject = ld;
  kit_queue().PutEvent(ok, Q_END);
  pump();
  ASSERT_EQ(wizard->property_windows(), std::vector<UIW_WINDOW*>{drive});
  answers = {IDOK};
  wizard->HandleEvent(UI_EVENT(WIZ_CANCEL));
  EXPECT_TRUE(wizard->property_windows().empty());
  EXPECT_FALSE(manager().holds_window(drive));
  pump();
  EXPECT_FALSE(open_now());
  wizard = nullptr;
}

}  // namespace
}  // namespace kest::console::testing
