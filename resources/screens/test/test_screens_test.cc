// The screens authored here, as the build compiled them: each loads without a fault, every class a screen may hold
// occurs, and the pictures, nested menus and combo box are where the screens put them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "raidgui/screenfile/class_tables.h"
#include "raidgui/screenfile/records.h"

using namespace screenfile;

namespace {

// Works on the stored records that read_screen returns, so no kit window is built here. Each test
// opens the data file afresh from the path in KEST_SCREEN_FILE.
class TestScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("KEST_SCREEN_FILE");
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test reaches file_ while it
    // is still null.
    ASSERT_NE(path, nullptr);
    file_ = std::make_unique<UI_DATA_FILE>(path, kModeRead);
    ASSERT_EQ(file_->error, 0) << path;
  }
  STORED_SCREEN load(const char* name) {
    // EXPECT rather than ASSERT: the record is returned even after a failed read, and the test
    // goes on with whatever was read.
    STORED_SCREEN s = read_screen(*file_, name);
    EXPECT_EQ(s.failure, LoadFailure::none) << name << ": " << load_failure_name(s.failure);
    EXPECT_EQ(s.window.object.string_id, name);
    return s;
  }
  // Returns the first match in walk order, or null with a failure recorded. The pointer leads into
  // s, so the caller must keep the screen in a variable for as long as it uses the result.
  const STORED_CHILD* find(const STORED_SCREEN& s, const std::string& id) {
    const STORED_CHILD* found = nullptr;
    for_each_child(s.window, [&](const STORED_CHILD& c, int) {
      const WINDOW_OBJECT_RECORD* object = object_record_of(c);
      // The walk cannot be stopped early, so the test on found keeps a later duplicate from
      // replacing the first match.
      if (!found && object && object->string_id == id) found = &c;
    });
    EXPECT_NE(found, nullptr) << id;
    return found;
  }
  std::unique_ptr<UI_DATA_FILE> file_;
};

TEST_F(TestScreens, EveryScreenLoadsAndEveryClassOccurs) {
  std::vector<DATA_DIRECTORY_ENTRY> entries;
  ASSERT_EQ(list_directory(*file_, kScreenDirectory, entries), 0);
  std::set<int> classes;
  int screens = 0;
  for (const DATA_DIRECTORY_ENTRY& e : entries) {
    // Searching backwards from position 0 can match only at the start of the name, so this is a
    // prefix test.
    if (e.name.rfind("TEST_", 0) != 0) continue;
    ++screens;
    const STORED_SCREEN s = load(e.name.c_str());
    for_each_child(s.window, [&classes](const STORED_CHILD& c, int) { classes.insert(c.class_id); });
  }
  // Adding or removing a TEST_ screen means changing this count too.
  EXPECT_EQ(screens, 4);
  for (const ObjectClassRow& row : kObjectClasses) EXPECT_TRUE(classes.count(row.class_id)) << row.name;
}

TEST_F(TestScreens, MenusComboAndPictures) {
  const STORED_SCREEN menus = load("TEST_MENUS");
  const STORED_CHILD* deepest = find(menus, "MENU_MORE_1");
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(std::get<POP_UP_ITEM_RECORD>(deepest->record).button.value, 15062);
  int depth = -1;
  for_each_child(menus.window, [&](const STORED_CHILD& c, int d) {
    // Compares addresses, not names: both walks run over the same menus variable.
    if (&c == deepest) depth = d;
  });
  EXPECT_EQ(depth, 4);  // menu, File, Recent, More, Deepest

  const STORED_SCREEN combo = load("TEST_COMBO");
  const auto& box = std::get<COMBO_BOX_RECORD>(find(combo, "CMB_POLICY")->record);
  EXPECT_EQ(box.list.object.string_id, "WRITE_POLICY_LIST");
  ASSERT_EQ(box.list.children.size(), 2u);
  EXPECT_EQ(std::get<BUTTON_RECORD>(box.list.children[1].record).text, "Write through");

  const STORED_SCREEN pictures = load("TEST_PICTURES");
  const auto& lens = std::get<BUTTON_RECORD>(find(pictures, "BTN_LENS")->record);
  const auto& lens_x = std::get<BUTTON_RECORD>(find(pictures, "BTN_LENS_X")->record);
  ASSERT_TRUE(lens.picture && lens_x.picture);
  EXPECT_EQ(lens.picture->width, 16);
  EXPECT_EQ(lens.picture->height, lens_x.picture->height);  // alternates keep the first picture's size
  EXPECT_EQ(lens.picture->pixels[0], kTransparentPixel);
  EXPECT_FALSE(std::get<BUTTON_RECORD>(find(pictures, "BTN_TEXT_ONLY")->record).picture);
  const auto& icon = std::get<ICON_RECORD>(find(pictures, "APP_ICON")->record);
  ASSERT_TRUE(icon.icon);
  EXPECT_EQ(icon.icon->width, 32);

  const STORED_SCREEN controls = load("TEST_CONTROLS");
  const STORED_CHILD* scroll = find(controls, "HSCROLL_OBJECT");
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(find_user_function(std::get<SCROLL_BAR_RECORD>(scroll->record).object.user_function_name), 0);
}

}  // namespace
