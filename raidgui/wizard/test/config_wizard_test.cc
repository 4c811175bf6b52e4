// The wizard's window on the headless kit against the simulated adapter, driven page by page as a user would: the
// controls pressed, drives picked in the channel trees, answers given to the boxes. What it hands over is written to
// the simulator and read back.
#include "raidgui/wizard/config_wizard.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "raidgui/shell/test/window_fixture.h"

namespace kest::console::testing {
namespace {

// A logical drive as the logical-drive page showed it when it was added.
struct SHOWN_LD {
  int level = 0;
  long long size_mb = 0;
};

// The console's numbered tree pictures, served from the screen file's stored pictures as the console's own resource
// loader serves them.
bool tree_pictures(HINSTANCE, const char* name, UI_PICTURE& picture) {
  static const std::map<std::string, const char*> kByNumber = {
      {"#109", "dev_other"},      {"#116", "state_ready"},   {"#117", "state_online"}, {"#118", "state_failed"},
      {"#119", "state_hotspare"}, {"#120", "state_rebuild"}, {"#121", "state_format"}, {"#122", "state_diag"},
      {"#123", "dev_cdrom"},      {"#124", "dev_tape"}};
  const auto it = kByNumber.find(name ? name : "");
  return it != kByNumber.end() && kitPictureLoader && kitPictureLoader(it->second, false, picture);
}

class WizardWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    kitResourceLoader = tree_pictures;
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

  void open(int start_mode) {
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

int differing_pixels(cairo_surface_t* surface, const std::string& golden) {
  cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
  int differing = -1;
  if (cairo_surface_status(expected) == CAIRO_STATUS_SUCCESS &&
      cairo_image_surface_get_width(expected) == cairo_image_surface_get_width(surface) &&
      cairo_image_surface_get_height(expected) == cairo_image_surface_get_height(surface)) {
    cairo_surface_flush(surface);
    differing = 0;
    for (int y = 0; y < cairo_image_surface_get_height(expected); ++y) {
      const auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(expected) +
                                                        y * cairo_image_surface_get_stride(expected));
      const auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                        y * cairo_image_surface_get_stride(surface));
      for (int x = 0; x < cairo_image_surface_get_width(expected); ++x) {
        for (int shift : {0, 8, 16}) {
          if (std::abs(static_cast<int>((a[x] >> shift) & 0xFF) - static_cast<int>((b[x] >> shift) & 0xFF)) > 48) {
            ++differing;
            break;
          }
        }
      }
    }
  }
  cairo_surface_destroy(expected);
  return differing;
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
  const int differing = differing_pixels(wizard->surface(), golden);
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

}  // namespace
}  // namespace kest::console::testing
