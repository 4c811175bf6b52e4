// Every screen of the built raidscrn.dat, loaded into kit windows the way the console loads them: each loads whole,
// looks on the headless display like its golden picture in ../golden (within a tolerance for font rendering), and
// every control it names is found by that name, in any letter case, as an object of its stored class.
//
// A new or changed screen needs its golden picture made again, and looked at before it is committed:
//   KEST_REGENERATE_SCREENS=1 ctest --test-dir build -R ScreensRender
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit/test/kit_fixture.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/screenfile/text_case.h"
#include "tests/support/golden_pictures.h"

using namespace screenfile;

namespace {

std::string golden_path(const std::string& screen) {
  const std::string here = __FILE__;
  return here.substr(0, here.rfind("/test/")) + "/golden/" + screen + ".png";
}

// The names a screen stores with the class of their object: its children at every depth and the menus and lists
// that items, system buttons and combo boxes hold.
void named_objects(const WINDOW_RECORD& w, std::vector<std::pair<std::string, int>>& out) {
  for_each_child(w, [&out](const STORED_CHILD& c, int) {
    if (const WINDOW_OBJECT_RECORD* r = object_record_of(c)) out.emplace_back(r->string_id, c.class_id);
    const WINDOW_RECORD* owned = nullptr;
    int owned_class = ID_POP_UP_MENU;
    if (const auto* i = std::get_if<POP_UP_ITEM_RECORD>(&c.record)) owned = &i->menu;
    if (const auto* i = std::get_if<PULL_DOWN_ITEM_RECORD>(&c.record)) owned = &i->menu;
    if (const auto* s = std::get_if<SYSTEM_BUTTON_RECORD>(&c.record); s && s->menu) owned = &*s->menu;
    if (const auto* b = std::get_if<COMBO_BOX_RECORD>(&c.record)) {
      owned = &b->list;
      owned_class = ID_VT_LIST;
    }
    if (owned) out.emplace_back(owned->object.string_id, owned_class);
  });
}

class ScreensRender : public KitTest {
 protected:
  void SetUp() override {
    const char* path = std::getenv("KEST_SCREEN_FILE");
    ASSERT_NE(path, nullptr);
    install_kit_hooks(nullptr);
    ASSERT_EQ(open_default_data_file(path), 0) << path;
    std::vector<DATA_DIRECTORY_ENTRY> entries;
    ASSERT_EQ(list_directory(*kitDefaultDataFile, kScreenDirectory, entries), 0);
    for (const DATA_DIRECTORY_ENTRY& e : entries) {
      if (e.name != "." && e.name != "..") screens.push_back(e.name);
    }
    ASSERT_FALSE(screens.empty());
  }
  void TearDown() override {
    close_default_data_file();
    remove_kit_hooks();
  }
  std::vector<std::string> screens;
};

TEST_F(ScreensRender, EveryScreenLooksLikeItsGoldenPicture) {
  const bool regenerate = std::getenv("KEST_REGENERATE_SCREENS") != nullptr;
  for (const std::string& name : screens) {
    SCOPED_TRACE(name);
    auto* w = new UIW_WINDOW(name.c_str(), kitDefaultDataFile, nullptr);
    EXPECT_FALSE(w->status & WOS_READ_ERROR);
    manager.CenterWindow(w);
    show(w);
    const std::string golden = golden_path(name);
    if (regenerate) {
      EXPECT_TRUE(UI_SCREEN_DISPLAY::write_png(w, golden)) << golden;
    } else {
      const int differing = kest::test_support::differing_pixels(w->surface(), golden);
      const int area = w->screen_region().Width() * w->screen_region().Height();
      EXPECT_GE(differing, 0) << "no golden picture of this size: " << golden
                              << " (KEST_REGENERATE_SCREENS=1 makes it)";
      EXPECT_LE(differing, area / 200) << differing << " pixels differ from " << golden;
    }
    delete w;
  }
}

TEST_F(ScreensRender, EveryStoredNameFindsAnObjectOfItsClass) {
  for (const std::string& name : screens) {
    SCOPED_TRACE(name);
    const STORED_SCREEN stored = read_screen(*kitDefaultDataFile, name.c_str());
    ASSERT_EQ(stored.failure, LoadFailure::none);
    std::vector<std::pair<std::string, int>> named;
    named_objects(stored.window, named);
    std::map<std::string, int> uses;
    for (const auto& [id, cls] : named) ++uses[to_upper_latin1(id)];
    UIW_WINDOW w(name.c_str(), kitDefaultDataFile, nullptr);
    EXPECT_EQ(w.Find(name.c_str()), &w);
    for (const auto& [id, cls] : named) {
      // A name used twice finds the first in the kit's order; the screens should not do that, but may.
      if (id.empty() || uses[to_upper_latin1(id)] > 1 || equal_ignoring_case(id, name)) continue;
      std::string lower = id;
      std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return lower_latin1(c); });
      UI_WINDOW_OBJECT* found = w.Find(lower.c_str());
      ASSERT_NE(found, nullptr) << id;
      EXPECT_STREQ(found->ObjectName(), id.c_str());
      EXPECT_EQ(found->class_id, cls) << id;
    }
  }
}

}  // namespace
