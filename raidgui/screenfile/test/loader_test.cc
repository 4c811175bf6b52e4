// Screens loaded into kit objects on the headless display: every record's fields in the built object, regions in
// pixels with the screen's ratios, the load-failure mark, name lookups, finding controls, the class and
// user-function tables and the kit hooks. Screen files are written with the screen compiler's writer, or by hand
// where a file must hold what the writer refuses.
#include "raidgui/screenfile/loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kit/test/kit_fixture.h"
#include "raidgui/screenfile/class_tables.h"
#include "raidgui/screenfile/object_builder.h"
#include "raidgui/screenfile/test/hand_file.h"
#include "tools/screenc/data_file_writer.h"
#include "tools/screenc/record_writer.h"

using namespace screenfile;
using golden::Bytes;

namespace {

// ---- The program's user functions (the test's own table) ----

std::vector<std::string> g_calls;  // "name:object:call code"

EVENT_TYPE h_scroll_back(UI_WINDOW_OBJECT* object, UI_EVENT&, EVENT_TYPE code) {
  g_calls.push_back(std::string("HScrollBack:") + object->ObjectName() + ":" + std::to_string(code));
  return code;
}
EVENT_TYPE about_function(UI_WINDOW_OBJECT* object, UI_EVENT&, EVENT_TYPE code) {
  g_calls.push_back(std::string("AboutFunction:") + object->ObjectName() + ":" + std::to_string(code));
  return code;
}
EVENT_TYPE past_the_end(UI_WINDOW_OBJECT*, UI_EVENT&, EVENT_TYPE code) {
  return code;
}

const USER_FUNCTION_ROW kFunctions[] = {
    {0, h_scroll_back, "HScrollBack", 0},
    {0, about_function, "AboutFunction", 0},
    {-1, nullptr, nullptr, 0},
    {0, past_the_end, "PastTheEnd", 0},  // after the end row: never found
};

std::vector<LoadReport> g_reports;
void remember(const LoadReport& r) {
  g_reports.push_back(r);
}

// ---- Records ----

WINDOW_OBJECT_RECORD wor(const std::string& id, Region region = {}, uint16_t flags = 0) {
  WINDOW_OBJECT_RECORD r;
  r.string_id = id;
  r.region = region;
  r.flags = flags;
  return r;
}

STORED_CHILD child(int16_t id, STORED_RECORD record) {
  return STORED_CHILD{id, false, std::move(record)};
}

WINDOW_RECORD window(const std::string& id, std::vector<STORED_CHILD> children, uint16_t window_flags = 0,
                     Region region = {}, uint16_t flags = 0) {
  WINDOW_RECORD w;
  w.object = wor(id, region, flags);
  w.children = std::move(children);
  w.window_flags = window_flags;
  return w;
}

BUTTON_RECORD button(const std::string& id, int value, const char* text = nullptr, Region region = {},
                     uint16_t button_flags = BTF_SEND_MESSAGE) {
  BUTTON_RECORD b;
  b.object = wor(id, region, WOF_JUSTIFY_CENTER);
  b.button_flags = button_flags;
  b.value = value;
  b.depth = 2;
  if (text) b.text = text;
  return b;
}

POP_UP_ITEM_RECORD item(const std::string& id, int value, std::vector<STORED_CHILD> sub_items = {}) {
  POP_UP_ITEM_RECORD i{button(id, value, id.c_str(), {}, BTF_SEND_MESSAGE | BTF_NO_3D), MNIF_NO_FLAGS,
                       window(id + "_MENU", std::move(sub_items), 0, {}, WOF_BORDER)};
  return i;
}

// The screen with one object of every class, in cells of 8 × 20 pixels.
WINDOW_RECORD every_class() {
  std::vector<STORED_CHILD> c;
  c.push_back(child(class_id::border, EMPTY_RECORD{}));
  c.push_back(child(class_id::maximize_button, EMPTY_RECORD{}));
  c.push_back(child(class_id::minimize_button, EMPTY_RECORD{}));
  c.push_back(
      child(class_id::system_button,
            SYSTEM_BUTTON_RECORD{0, window("SYS_MENU", {child(class_id::pop_up_item, item("SYS_RESTORE", 16001))})}));
  c.push_back(child(class_id::title, TITLE_RECORD{"Every class"}));
  PULL_DOWN_ITEM_RECORD file{
      button("MENU_FILE", 0, "&File", {}, BTF_SEND_MESSAGE | BTF_NO_3D),
      window("FILE_MENU",
             {child(class_id::pop_up_item, item("MENU_OPEN", 15060)),
              child(class_id::pop_up_item,
                    item("MENU_MORE", 0, {child(class_id::pop_up_item, item("MENU_DEEP", 15062))}))},
             0, {}, WOF_BORDER)};
  c.push_back(child(class_id::pull_down_menu, window("MENU_BAR", {child(class_id::pull_down_item, file)})));

  c.push_back(child(class_id::prompt, PROMPT_RECORD{wor("RAID_PRM_NAME", {2, 1, 11, 1}, WOF_JUSTIFY_RIGHT), "Name:"}));
  c.push_back(child(class_id::string, STRING_RECORD{wor("STR_PASSWD", {14, 1, 40, 1}, WOF_BORDER | WOF_AUTO_CLEAR),
                                                    STF_PASSWORD, 12, "secret"}));
  c.push_back(child(class_id::date,
                    DATE_RECORD{STRING_RECORD{wor("DATE_MADE", {14, 2, 30, 2}, WOF_BORDER), 0, 10, "2024-02-29"},
                                DTF_ISO_FORMAT, "2000-01-01..2099-12-31"}));
  TEXT_RECORD text{wor("TXT_NOTES", {1, 4, 40, 8}, WOF_BORDER), 100, "first\nsecond", {}, WNF_NO_SCROLL};
  text.children.push_back(child(class_id::prompt, PROMPT_RECORD{wor("NOTES_HINT", {0, 0, 10, 0}), "hint"}));
  c.push_back(child(class_id::text, text));
  SCROLL_BAR_RECORD bar{wor("HSCROLL_OBJECT", {1, 10, 40, 10}, WOF_BORDER), SBF_HORIZONTAL, 10, 90, 30};
  bar.object.user_function_name = "hscrollback";
  c.push_back(child(class_id::scroll_bar, bar));
  c.push_back(child(
      class_id::group,
      GROUP_RECORD{window("TEST_CATEGORY",
                          {child(class_id::button, button("RDO_FIRST", 1, "First", {1, 1, 14, 1}, BTF_RADIO_BUTTON)),
                           child(class_id::button, button("RDO_SECOND", 2, "Second", {1, 2, 14, 2}, BTF_RADIO_BUTTON))},
                          0, {42, 1, 58, 6}),
                   "Category"}));
  c.push_back(child(class_id::vt_list, window("PROPERTY_LIST",
                                              {child(class_id::button, button("ROW_ONE", 1, "One", {}, BTF_NO_3D)),
                                               child(class_id::button, button("ROW_TWO", 2, "Two", {}, BTF_NO_3D))},
                                              WNF_SELECT_MULTIPLE, {42, 8, 58, 14}, WOF_BORDER)));
  c.push_back(child(class_id::window,
                    window("INNER_PANE",
                           {child(class_id::prompt,
                                  PROMPT_RECORD{wor("INNER_PROMPT", {2, 1, 11, 1}, WOF_MINICELL), "A pane inside"})},
                           0, {1, 12, 40, 16})));
  c.push_back(child(class_id::pop_up_menu,
                    window("CONTEXT_MENU", {child(class_id::pop_up_item, item("CTX_PROPERTIES", 16201))})));
  c.push_back(child(
      class_id::combo_box,
      COMBO_BOX_RECORD{wor("CMB_POLICY", {16, 18, 36, 23}),
                       window("WRITE_POLICY_LIST",
                              {child(class_id::button, button("POLICY_BACK", 1, "Write back", {}, BTF_NO_3D)),
                               child(class_id::button, button("POLICY_THROUGH", 2, "Write through", {}, BTF_NO_3D))},
                              WNF_SELECT_MULTIPLE, {}, WOF_BORDER)}));
  ICON_RECORD icon{wor("APP_ICON", {44, 16, 48, 18}), 0x0003, "Kest", "ico", std::nullopt, 0};
  c.push_back(child(class_id::icon, icon));
  BUTTON_RECORD ok = button("BTN_OK", 14001, "OK", {20, 20, 29, 20}, BTF_SEND_MESSAGE | BTF_KEEP_IMAGE);
  ok.object.number_id = 77;
  ok.object.help_context = 4;
  ok.object.user_word1 = 0x1234;
  ok.object.user_word2 = 0x5678;
  ok.object.advanced_flags = WOAF_NON_CURRENT;
  ok.object.user_function_name = "ABOUTFUNCTION";
  ok.object.user_pointer_name = "HScrollBack";
  ok.picture_name = "pic";
  c.push_back(child(class_id::button, ok));
  BUTTON_RECORD odd = button("BTN_ODD", 14002, "Odd", {31, 20, 40, 20});
  odd.object.user_function_name = "PastTheEnd";
  odd.object.user_pointer_name = "NoSuchFunction";
  odd.picture_name = "missing";
  c.push_back(child(class_id::button, odd));
  return window("EVERY_CLASS", std::move(c), 0, {2, 1, 61, 25});
}

// ---- Files ----

class ScreenFile {
 public:
  ScreenFile() {
    writer.make_directory("~", "UIW_WINDOW");
    writer.make_directory("~", "UI_BITMAP");
    writer.make_directory("~", "UI_ICON");
  }
  void screen(const std::string& name, const WINDOW_RECORD& w, DESIGN_RATIOS ratios = {},
              const std::string& directory = kScreenDirectory) {
    std::string error;
    const auto bytes = screenc::encode_screen(ratios, w, error);
    ASSERT_TRUE(bytes) << error;
    raw(name, bytes->empty() ? std::vector<uint8_t>{} : *bytes, directory);
  }
  void raw(const std::string& name, std::vector<uint8_t> bytes, const std::string& directory = kScreenDirectory) {
    ASSERT_TRUE(writer.add_object(directory, name, kScreenObjectId, std::move(bytes))) << writer.error();
  }
  void picture(const char* directory, const std::string& name, const STORED_IMAGE& image) {
    std::string error;
    writer.add_object(directory, name, std::string(directory) == kIconDirectory ? kIconObjectId : kBitmapObjectId,
                      *screenc::encode_image(image, error));
  }
  std::vector<uint8_t> bytes() {
    auto image = writer.build();
    EXPECT_TRUE(image) << writer.error();
    return image.value_or(std::vector<uint8_t>{});
  }
  screenc::DataFileWriter writer{0};
};

const STORED_IMAGE kPic{3, 1, {1, 2, 0xFF}};
const STORED_IMAGE kIco{2, 2, {15, 0xFF, 0xFF, 15}};

// The headless kit with the hooks installed, the test table of user functions and a reporter that keeps what it hears.
class LoaderTest : public KitTest {
 protected:
  LoaderTest() {
    display.cell_width = 8;
    display.cell_height = 20;
    install_kit_hooks(kFunctions, remember);
    g_calls.clear();
    g_reports.clear();
  }
  ~LoaderTest() override {
    close_default_data_file();
    remove_kit_hooks();
  }
  // Writes the file and makes it the default data file.
  void open(ScreenFile& f) { ASSERT_EQ(open_default_data_file(scratch.write("raidscrn.dat", f.bytes()).c_str()), 0); }
  void open_every_class() {
    ScreenFile f;
    f.screen("EVERY_CLASS", every_class());
    f.picture(kBitmapDirectory, "pic", kPic);
    f.picture(kIconDirectory, "ico", kIco);
    open(f);
  }
  template <typename T>
  static T* find(UI_WINDOW_OBJECT* in, const char* name) {
    auto* o = in->Find(name);
    EXPECT_NE(o, nullptr) << name;
    auto* typed = dynamic_cast<T*>(o);
    EXPECT_TRUE(o == nullptr || typed != nullptr) << name << " has class " << o->class_id;
    return typed;
  }
  hand::Scratch scratch;
};

TEST_F(LoaderTest, CommonRecordUserFunctionsAndPicturesFillTheButton) {
  open_every_class();
  UIW_WINDOW w("EVERY_CLASS", kitDefaultDataFile, nullptr);
  ASSERT_FALSE(w.status & WOS_READ_ERROR);
  EXPECT_STREQ(w.ObjectName(), "EVERY_CLASS");

  auto* ok = find<UIW_BUTTON>(&w, "BTN_OK");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->class_id, ID_BUTTON);
  EXPECT_EQ(ok->number_id, 77);
  EXPECT_EQ(ok->flags, WOF_JUSTIFY_CENTER);
  EXPECT_EQ(ok->advanced_flags, WOAF_NON_CURRENT);
  EXPECT_EQ(ok->help_context, 4);
  EXPECT_EQ(ok->user_words[0], 0x1234);
  EXPECT_EQ(ok->user_words[1], 0x5678);
  EXPECT_EQ(ok->button_flags, BTF_SEND_MESSAGE | BTF_KEEP_IMAGE);
  EXPECT_EQ(ok->depth, 2);
  EXPECT_STREQ(ok->text_of(), "OK");
  int value = 0;
  ok->Request(REQ_GET_VALUE, &value);
  EXPECT_EQ(value, 14001);
  // Names resolve without regard to case; both names are kept as stored.
  EXPECT_EQ(ok->user_function, about_function);
  EXPECT_EQ(ok->user_function_name, "ABOUTFUNCTION");
  EXPECT_EQ(ok->user_object, reinterpret_cast<void*>(h_scroll_back));
  EXPECT_EQ(ok->user_object_name, "HScrollBack");
  EXPECT_EQ(ok->bitmap_name, "pic");
  EXPECT_EQ(ok->picture.width(), 3);
  EXPECT_EQ(ok->picture.pixels(), kPic.pixels);

  // The search for a name ends at the table's end row; a missing picture is no load failure.
  auto* odd = find<UIW_BUTTON>(&w, "BTN_ODD");
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->user_function, nullptr);
  EXPECT_EQ(odd->user_object, nullptr);
  EXPECT_EQ(odd->bitmap_name, "missing");
  EXPECT_TRUE(odd->picture.empty());
  EXPECT_FALSE(odd->status & WOS_READ_ERROR);

  auto* icon = find<UIW_ICON>(&w, "APP_ICON");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->icon_flags, 0x0003);
  EXPECT_EQ(icon->title, "Kest");
  EXPECT_EQ(icon->icon_name, "ico");
  EXPECT_EQ(icon->picture.pixels(), kIco.pixels);

  // The stored user function is what pressing calls, with the call code of a choice; then the value is sent.
  show(&w);
  ok->press();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0], "AboutFunction:BTN_OK:" + std::to_string(EV_SELECTED));
  const std::vector<UI_EVENT> sent = pump([](const UI_EVENT& e) { return e.type == 14001; });
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].windowObject, ok);
}

TEST_F(LoaderTest, TextRecordsFillTheirFieldsAndControls) {
  open_every_class();
  UIW_WINDOW w("EVERY_CLASS", kitDefaultDataFile, nullptr);
  EXPECT_STREQ(w.title(), "Every class");

  auto* prompt = find<UIW_PROMPT>(&w, "RAID_PRM_NAME");
  ASSERT_NE(prompt, nullptr);
  EXPECT_STREQ(prompt->text_of(), "Name:");
  EXPECT_EQ(prompt->flags, WOF_JUSTIFY_RIGHT);

  auto* password = find<UIW_STRING>(&w, "STR_PASSWD");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->string_flags, STF_PASSWORD);
  EXPECT_EQ(password->max_length, 12);
  EXPECT_STREQ(password->text_of(), "secret");
  EXPECT_EQ(password->flags, WOF_BORDER | WOF_AUTO_CLEAR);

  // The date flags are in place before the text is read, so the other text form is the one taken.
  auto* date = find<UIW_DATE>(&w, "DATE_MADE");
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->date_flags, DTF_ISO_FORMAT);
  EXPECT_EQ(date->range, "2000-01-01..2099-12-31");
  EXPECT_EQ(date->year, 2024);
  EXPECT_EQ(date->month, 2);
  EXPECT_EQ(date->day, 29);
  EXPECT_EQ(date->max_length, 10);

  auto* text = find<UIW_TEXT>(&w, "TXT_NOTES");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->max_length, 100);
  EXPECT_STREQ(text->text_of(), "first\nsecond");
  EXPECT_EQ(text->line_count(), 2);
  EXPECT_EQ(text->window_flags, WNF_NO_SCROLL);
  EXPECT_EQ(text->Find("notes_hint"), text->child(0));

  auto* bar = find<UIW_SCROLL_BAR>(&w, "HSCROLL_OBJECT");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->scroll_flags, SBF_HORIZONTAL);
  EXPECT_EQ(bar->minimum, 10);
  EXPECT_EQ(bar->maximum, 90);
  EXPECT_EQ(bar->current, 30);
  EXPECT_EQ(bar->user_function, h_scroll_back);

  auto* group = find<UIW_GROUP>(&w, "TEST_CATEGORY");
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->text_of(), "Category");
  ASSERT_EQ(group->Count(), 2);
  EXPECT_STREQ(group->child(1)->ObjectName(), "RDO_SECOND");
  EXPECT_EQ(static_cast<UIW_BUTTON*>(group->child(0))->button_flags, BTF_RADIO_BUTTON);
}

TEST_F(LoaderTest, MenusListsComboBoxAndChromeTakeTheirPlaces) {
  open_every_class();
  UIW_WINDOW w("EVERY_CLASS", kitDefaultDataFile, nullptr);

  // Chrome and the menu bar are support objects, the rest children in stored order.
  ASSERT_EQ(w.support.Count(), 6);
  auto* bar = find<UIW_PULL_DOWN_MENU>(&w, "MENU_BAR");
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->flags & WOF_SUPPORT_OBJECT);  // kept although the stored flags are 0
  EXPECT_EQ(w.Count(), 13);
  EXPECT_STREQ(w.child(0)->ObjectName(), "RAID_PRM_NAME");
  EXPECT_STREQ(w.child(12)->ObjectName(), "BTN_ODD");

  // Items own their menus, to any depth.
  auto* file = find<UIW_PULL_DOWN_ITEM>(&w, "MENU_FILE");
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(file->menu->ObjectName(), "FILE_MENU");
  EXPECT_EQ(file->menu->flags, WOF_BORDER);
  ASSERT_EQ(file->menu->Count(), 2);
  auto* deep = find<UIW_POP_UP_ITEM>(&w, "MENU_DEEP");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->parent, find<UIW_POP_UP_ITEM>(&w, "MENU_MORE")->menu);
  EXPECT_EQ(deep->value, 15062);
  EXPECT_EQ(deep->button_flags, BTF_SEND_MESSAGE | BTF_NO_3D);

  // A system button with a stored menu has that menu instead of the kit's Close item.
  ASSERT_NE(w.Find("SYS_MENU"), nullptr);
  auto* system = dynamic_cast<UIW_SYSTEM_BUTTON*>(w.Find("SYS_MENU")->parent);
  ASSERT_NE(system, nullptr);
  EXPECT_NE(system->Find("SYS_RESTORE"), nullptr);
  EXPECT_EQ(system->system_flags, 0);
  EXPECT_EQ(system->menu->Count(), 1);
  EXPECT_EQ(w.Find("SC_CLOSE"), nullptr);

  auto* list = find<UIW_VT_LIST>(&w, "PROPERTY_LIST");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->window_flags, WNF_SELECT_MULTIPLE);
  EXPECT_EQ(list->Count(), 2);
  EXPECT_NE(find<UIW_POP_UP_MENU>(&w, "CONTEXT_MENU"), nullptr);

  // The combo box: its own list holds the items, its window flags gain the list's, its field is one line high and
  // the rest of the stored region becomes the rows of the dropped list.
  auto* combo = find<UIW_COMBO_BOX>(&w, "CMB_POLICY");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(w.Find("write_policy_list"), combo->list);
  EXPECT_EQ(combo->list->Count(), 2);
  EXPECT_EQ(combo->window_flags, WNF_SELECT_MULTIPLE);
  EXPECT_EQ(combo->relative.Height(), 20 - 2 - 2);
  const int stored_height = 23 * 20 + 19 - 2 - (18 * 20 + 2) + 1;
  EXPECT_EQ(combo->list_height, (stored_height - 16) / combo->list->row_height());

  // A system button stored with its flag 1 keeps the kit's own menu.
  ScreenFile f;
  f.screen("GENERIC",
           window("GENERIC", {child(class_id::system_button, SYSTEM_BUTTON_RECORD{SYF_GENERIC, std::nullopt})}));
  open(f);
  UIW_WINDOW generic("GENERIC", kitDefaultDataFile, nullptr);
  EXPECT_NE(generic.Find("SC_CLOSE"), nullptr);
}

TEST_F(LoaderTest, RegionsBecomePixelsWithTheScreensRatiosWhichAreRestoredAfterwards) {
  ScreenFile f;
  f.screen("CELLS",
           window("CELLS",
                  {child(class_id::prompt, PROMPT_RECORD{wor("CELL", {2, 1, 11, 1}), "c"}),
                   child(class_id::prompt, PROMPT_RECORD{wor("MINI", {2, 1, 11, 1}, WOF_MINICELL), "m"}),
                   child(class_id::prompt, PROMPT_RECORD{wor("RIGHT", {-10, 0, -1, 0}, WOF_NON_FIELD_REGION), "r"}),
                   child(class_id::title, TITLE_RECORD{"t"})},
                  0, {2, 1, 11, 1}));
  f.screen("RATIOS",
           window("RATIOS", {child(class_id::prompt, PROMPT_RECORD{wor("SCALED", {10, 0, 19, 9}, WOF_MINICELL), "s"})}),
           DESIGN_RATIOS{1, 5, 1, 4});
  Bytes zero;
  zero.u32(1).u32(0).u32(1).u32(10);
  f.raw("ZERO_RATIO", zero.b);
  open(f);
  display.x_numerator = 2;
  display.x_denominator = 20;

  UIW_WINDOW cells("CELLS", kitDefaultDataFile, nullptr);
  EXPECT_EQ(cells.relative, (UI_REGION{16, 20, 95, 39}));  // the window itself: no line spacing
  EXPECT_EQ(cells.Find("CELL")->relative, (UI_REGION{16, 22, 95, 37}));
  EXPECT_EQ(cells.Find("MINI")->relative, (UI_REGION{2, 2, 9, 3}));
  EXPECT_EQ(cells.Find("RIGHT")->relative, (UI_REGION{display.columns - 80, 0, display.columns - 1, 19}));
  EXPECT_TRUE(cells.Find("CELL")->status & WOS_CONVERTED);
  // A converted region stays as it is when the kit places the window.
  manager.CenterWindow(&cells);
  EXPECT_EQ(cells.relative.Width(), 80);
  EXPECT_EQ(display.x_numerator, 2);

  UIW_WINDOW scaled("RATIOS", kitDefaultDataFile, nullptr);
  EXPECT_EQ(scaled.Find("SCALED")->relative, (UI_REGION{16, 0, 31, 49}));
  EXPECT_EQ(display.x_numerator, 2);
  EXPECT_EQ(display.x_denominator, 20);

  UIW_WINDOW zero_ratio("ZERO_RATIO", kitDefaultDataFile, nullptr);
  EXPECT_TRUE(zero_ratio.status & WOS_READ_ERROR);
  EXPECT_EQ(display.x_denominator, 20);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].failure, LoadFailure::zero_ratio);
  display.x_numerator = 1;
  display.x_denominator = 10;
}

// A screen object as bytes: ratios 1/10, the window's common record, its children and the end of its record.
Bytes common(const std::string& id) {
  return Bytes().u16(0).str(id).u16(0).u16(0).u16(0).u16(0).u16(9).u16(0).u16(0).u16(0).u16(0).absent().absent();
}
Bytes prompt_child(const std::string& id) {
  return Bytes().u16(class_id::prompt).add(common(id)).str("p");
}

TEST_F(LoaderTest, AFaultMarksTheWindowAndItsParentsAndKeepsWhatWasBuilt) {
  ScreenFile f;
  Bytes first;  // the first child has class id 4, which no screen may hold
  first.u32(1).u32(10).u32(1).u32(10).add(common("FIRST_BAD")).u16(1).u16(4).add(common("NEVER"));
  f.raw("FIRST_BAD", first.b);
  Bytes nested;  // a pane, second child, whose second child has class id 4
  nested.u32(1).u32(10).u32(1).u32(10).add(common("NESTED_BAD")).u16(3).add(prompt_child("BEFORE"));
  nested.u16(class_id::window).add(common("PANE")).u16(2).add(prompt_child("IN_PANE")).u16(4);
  f.raw("NESTED_BAD", nested.b);
  std::string error;
  std::vector<uint8_t> cut = *screenc::encode_screen(
      {}, window("CUT", {child(class_id::prompt, PROMPT_RECORD{wor("LAST"), "last words"})}), error);
  cut.resize(cut.size() - 8);
  f.raw("CUT", cut);
  open(f);

  UIW_WINDOW empty("FIRST_BAD", kitDefaultDataFile, nullptr);
  EXPECT_TRUE(empty.status & WOS_READ_ERROR);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.Find("NEVER"), nullptr);

  UIW_WINDOW outer;  // the loaded window is nested itself: its parent is marked too
  auto* w = new UIW_WINDOW;
  outer.AddChild(w);
  EXPECT_FALSE(load_window(w, "NESTED_BAD", kitDefaultDataFile));
  EXPECT_TRUE(outer.status & WOS_READ_ERROR);
  EXPECT_TRUE(w->status & WOS_READ_ERROR);
  ASSERT_EQ(w->Count(), 2);
  EXPECT_FALSE(w->Find("BEFORE")->status & WOS_READ_ERROR);
  auto* pane = w->Find("PANE");
  EXPECT_TRUE(pane->status & WOS_READ_ERROR);
  EXPECT_NE(pane->Find("IN_PANE"), nullptr);

  UIW_WINDOW cut_short("CUT", kitDefaultDataFile, nullptr);
  EXPECT_TRUE(cut_short.status & WOS_READ_ERROR);
  EXPECT_TRUE(cut_short.Find("LAST")->status & WOS_READ_ERROR);

  // A screen that is not there: an empty marked window, and the reporter hears of each failure once.
  UIW_WINDOW missing("NO_SUCH_SCREEN", kitDefaultDataFile, nullptr);
  EXPECT_TRUE(missing.status & WOS_READ_ERROR);
  EXPECT_EQ(missing.Count() + missing.support.Count(), 0);
  ASSERT_EQ(g_reports.size(), 4u);
  EXPECT_EQ(g_reports[0].failure, LoadFailure::unknown_class);
  EXPECT_EQ(g_reports[0].class_id, 4);
  EXPECT_EQ(g_reports[1].name, "NESTED_BAD");
  EXPECT_EQ(g_reports[2].failure, LoadFailure::truncated);
  EXPECT_EQ(g_reports[3].failure, LoadFailure::no_screen);
  EXPECT_EQ(g_reports[3].error, kErrNotFound);
}

TEST_F(LoaderTest, ScreenNamesAreLookedUpInTheirDirectory) {
  ScreenFile f;
  f.screen("REBUILDRATE", window("REBUILDRATE", {}));
  f.writer.make_directory("~", "OTHER");
  f.screen("X", window("FROM_OTHER", {}), {}, "~OTHER");
  f.screen("X", window("FROM_WINDOWS", {}));
  f.screen("lower", window("LOWER", {}));
  f.picture(kBitmapDirectory, "pic", kPic);
  open(f);

  UI_PICTURE picture;  // a picture read last leaves "~UI_BITMAP" current
  ASSERT_TRUE(kitPictureLoader("pic", false, picture));
  UIW_WINDOW rate("RebuildRate", kitDefaultDataFile, nullptr);
  EXPECT_FALSE(rate.status & WOS_READ_ERROR);
  EXPECT_STREQ(rate.ObjectName(), "REBUILDRATE");

  UIW_WINDOW other("~OTHER~X", kitDefaultDataFile, nullptr);
  EXPECT_STREQ(other.ObjectName(), "FROM_OTHER");
  UIW_WINDOW fallback("~MISSING~X", kitDefaultDataFile, nullptr);
  EXPECT_STREQ(fallback.ObjectName(), "FROM_WINDOWS");

  UIW_WINDOW lower("lower", kitDefaultDataFile, nullptr);  // looked up as LOWER
  EXPECT_TRUE(lower.status & WOS_READ_ERROR);
  UIW_WINDOW by_path("~UIW_WINDOW~lower", kitDefaultDataFile, nullptr);
  EXPECT_STREQ(by_path.ObjectName(), "LOWER");
}

TEST_F(LoaderTest, AScreenNamesItsOkAsTheDefaultButtonAndCancelCloseOrOkAsItsWayOut) {
  struct CASE {
    const char* screen;
    std::vector<const char*> buttons;  // valued 14001, 14002, ... in this order
    const char* default_button;
    const char* cancel_button;
  };
  const CASE cases[] = {
      {"OK_CANCEL", {"BTN_HELP", "BTN_CANCEL", "BTN_OK"}, "BTN_OK", "BTN_CANCEL"},
      {"LOG_FILE", {"BTN_CLOSE", "CLEAR_BUTTON"}, "", "BTN_CLOSE"},
      {"ABOUT", {"BTN_OK"}, "BTN_OK", "BTN_OK"},
      {"PROGRESS", {"ABORT_BUTTON"}, "", ""},
  };
  ScreenFile f;
  for (const CASE& c : cases) {
    std::vector<STORED_CHILD> buttons;
    int value = 14001, row = 1;
    for (const char* name : c.buttons)
      buttons.push_back(child(class_id::button, button(name, value++, name, {1, row++, 8, row})));
    f.screen(c.screen, window(c.screen, buttons, 0, {0, 0, 30, 8}));
  }
  open(f);
  for (const CASE& c : cases) {
    UIW_WINDOW w(c.screen, kitDefaultDataFile, nullptr);
    EXPECT_EQ(w.default_button, c.default_button) << c.screen;
    EXPECT_EQ(w.cancel_button, c.cancel_button) << c.screen;
  }
  // Shown, the keys press them.
  UIW_WINDOW w("OK_CANCEL", kitDefaultDataFile, nullptr);
  show(&w);
  auto answer = [](const UI_EVENT& e) { return e.type > 14000 && e.type < 14010; };
  for (const auto& [key, value] : {std::pair{"Escape", 14002}, std::pair{"Return", 14003}}) {
    const std::vector<UI_EVENT> sent = run(std::string("key ") + key, answer);
    ASSERT_EQ(sent.size(), 1u) << key;
    EXPECT_EQ(sent[0].type, value) << key;
  }
}

TEST_F(LoaderTest, FindingByNameFollowsTheKitsOrderWithoutRegardToCase) {
  ScreenFile f;
  PULL_DOWN_ITEM_RECORD menu_item{button("SAME", 1, "Same", {}, BTF_NO_3D), window("SAME_MENU", {})};
  f.screen(
      "FIND_ORDER",
      window("SELF",
             {child(class_id::window, window("PANE", {child(class_id::prompt, PROMPT_RECORD{wor("TWICE"), "inside"})})),
              child(class_id::prompt, PROMPT_RECORD{wor("TWICE"), "after"}),
              child(class_id::button, button("SAME", 2, "button")),
              child(class_id::prompt, PROMPT_RECORD{wor("self"), "a child named like its window"}),
              child(class_id::pull_down_menu, window("BAR", {child(class_id::pull_down_item, menu_item)}))}));
  open(f);
  UIW_WINDOW w("FIND_ORDER", kitDefaultDataFile, nullptr);
  ASSERT_FALSE(w.status & WOS_READ_ERROR);
  EXPECT_EQ(w.Find("self"), &w);                       // the window first
  EXPECT_STREQ(w.Find("same")->text_of(), "Same");     // then its support objects (the menu bar)
  EXPECT_STREQ(w.Find("Twice")->text_of(), "inside");  // children depth first, in stored order
  EXPECT_EQ(w.Find("NOWHERE"), nullptr);
}

// A console window loaded through the kit's loading constructor, with its own event handling.
class RATE_WINDOW : public UIW_WINDOW {
 public:
  RATE_WINDOW() : UIW_WINDOW("RATE", kitDefaultDataFile, nullptr), ok(Find("BTN_OK")) {}
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.type == 14001) ++oks;
    return UIW_WINDOW::HandleEvent(event);
  }
  UI_WINDOW_OBJECT* ok;
  int oks = 0;
};

// A console window that loads its screen once it is itself, so that its own AddChild already counts.
class COUNTING_WINDOW : public UIW_WINDOW {
 public:
  COUNTING_WINDOW() { loaded = screenfile::load_window(this, "RATE", kitDefaultDataFile); }
  UI_WINDOW_OBJECT* AddChild(UI_WINDOW_OBJECT* object) override {
    ++added;
    return UIW_WINDOW::AddChild(object);
  }
  bool loaded = false;
  int added = 0;
};

TEST_F(LoaderTest, DerivedConsoleWindowsLoadTheirScreens) {
  ScreenFile f;
  f.screen("RATE", window("RATE", {child(class_id::title, TITLE_RECORD{"Rate"}),
                                   child(class_id::button, button("BTN_OK", 14001, "OK", {1, 1, 8, 1}))}));
  open(f);
  RATE_WINDOW rate;
  ASSERT_NE(rate.ok, nullptr);
  EXPECT_STREQ(rate.title(), "Rate");
  rate.HandleEvent(UI_EVENT(14001));
  EXPECT_EQ(rate.oks, 1);

  COUNTING_WINDOW counting;
  EXPECT_TRUE(counting.loaded);
  EXPECT_EQ(counting.added, 2);
  EXPECT_NE(counting.Find("btn_ok"), nullptr);
}

TEST_F(LoaderTest, CreateStoredByNameAndByObject) {
  ScreenFile f;
  f.screen("TINY", window("TINY", {child(class_id::prompt, PROMPT_RECORD{wor("HELLO"), "hello"})}));
  std::string error;
  BUTTON_RECORD b = button("MADE", 5, "Made", {1, 1, 6, 1});
  WINDOW_RECORD holder = window("HOLDER", {child(class_id::button, b)});
  const std::vector<uint8_t> holder_bytes = *screenc::encode_screen({}, holder, error);
  // The holder's bytes: 16 of ratios, its common record, the child count, then the button's class id and record.
  f.raw("PARTS", holder_bytes);
  open(f);

  UI_WINDOW_OBJECT* tiny = CreateStored("TINY", kitDefaultDataFile, nullptr);
  ASSERT_NE(tiny, nullptr);
  EXPECT_NE(tiny->Find("HELLO"), nullptr);
  delete tiny;
  UI_WINDOW_OBJECT* missing = CreateStored("NOT_THERE", kitDefaultDataFile, nullptr);
  ASSERT_NE(missing, nullptr);  // the file is sound: a marked window, not null
  EXPECT_TRUE(missing->status & WOS_READ_ERROR);
  delete missing;
  UI_DATA_FILE damaged(scratch.write("damaged.dat", std::vector<uint8_t>(100, 0)).c_str(), kModeRead);
  EXPECT_EQ(CreateStored("TINY", &damaged, nullptr), nullptr);

  // No file given: the name's file part names it, its case kept and its extension made ".dat".
  scratch.write("Screens.dat", f.bytes());
  UI_WINDOW_OBJECT* named = CreateStored((scratch.dir() + "/Screens.bin~TINY").c_str(), nullptr, nullptr);
  ASSERT_NE(named, nullptr);
  EXPECT_FALSE(named->status & WOS_READ_ERROR);
  delete named;

  // By object: at the first child of the holder, CreateStored reads its class id and builds it.
  for (OBJECT_CLASS_ROW* row = kitObjectClassTable; row->creator; ++row) row->used = 0;
  UI_DATA_OBJECT object(kitDefaultDataFile, "~UIW_WINDOW~PARTS", kScreenObjectId, kModeRead);
  const size_t skip = 16 + 2 + (2 + 6) + 2 * 9 + 2 + 2 + 2;  // ratios, number id, "HOLDER", the rest, child count
  std::vector<uint8_t> ignored(skip);
  ASSERT_EQ(object.ReadArray(ignored.data(), 1, static_cast<int>(skip)), static_cast<int>(skip));
  UI_WINDOW_OBJECT* made = CreateStored(nullptr, kitDefaultDataFile, &object);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->class_id, ID_BUTTON);
  EXPECT_STREQ(made->ObjectName(), "MADE");
  EXPECT_STREQ(made->text_of(), "Made");
  EXPECT_FALSE(made->status & WOS_READ_ERROR);
  EXPECT_EQ(made->relative, (UI_REGION{8, 22, 55, 37}));
  delete made;
  for (OBJECT_CLASS_ROW* row = kitObjectClassTable; row->creator; ++row)
    EXPECT_EQ(row->used, row->class_id == ID_BUTTON ? 1 : 0) << row->name;
  // What follows is the holder's window flags (0): a class id no screen may hold.
  EXPECT_EQ(CreateStored(nullptr, kitDefaultDataFile, &object), nullptr);
}

TEST_F(LoaderTest, TheTablesAndTheKitHooks) {
  // The class table: the classes a screen may hold, in the order of their names, and the end row.
  for (size_t i = 0; i < kObjectClasses.size(); ++i) {
    EXPECT_EQ(OBJECT_CLASS_TABLE[i].class_id, kObjectClasses[i].class_id);
    EXPECT_STREQ(OBJECT_CLASS_TABLE[i].name, kObjectClasses[i].name);
    UI_WINDOW_OBJECT* made = new_default_object(OBJECT_CLASS_TABLE[i].class_id);
    EXPECT_EQ(made->class_id, kObjectClasses[i].class_id) << kObjectClasses[i].name;
    delete made;
  }
  EXPECT_EQ(OBJECT_CLASS_TABLE[20].class_id, -1);
  EXPECT_EQ(OBJECT_CLASS_TABLE[20].creator, nullptr);
  EXPECT_EQ(kitObjectClassTable, OBJECT_CLASS_TABLE);

  EXPECT_EQ(resolve_user_function("hscrollBACK"), h_scroll_back);
  EXPECT_EQ(resolve_user_function("PastTheEnd"), nullptr);
  EXPECT_EQ(resolve_user_function(nullptr), nullptr);

  // Pictures the program names itself come from the default data file.
  ScreenFile f;
  f.picture(kBitmapDirectory, "pic", kPic);
  f.picture(kIconDirectory, "ico", kIco);
  open(f);
  UIW_BUTTON with_picture(0, 0, 4, nullptr, BTF_NO_FLAGS, WOF_NO_FLAGS, nullptr, 0, "pic");
  EXPECT_EQ(with_picture.picture.pixels(), kPic.pixels);
  UIW_ICON icon(0, 0, "ico");
  EXPECT_EQ(icon.picture.pixels(), kIco.pixels);
  UIW_BUTTON without(0, 0, 4, nullptr, BTF_NO_FLAGS, WOF_NO_FLAGS, nullptr, 0, "ico");  // an icon, not a bitmap
  EXPECT_TRUE(without.picture.empty());

  // A file that cannot be read is refused, damaged or missing alike, and leaves no default data file.
  EXPECT_EQ(open_default_data_file((scratch.dir() + "/none.dat").c_str()), 2);
  EXPECT_EQ(kitDefaultDataFile, nullptr);
  EXPECT_EQ(open_default_data_file(scratch.write("short.dat", std::vector<uint8_t>(100, 0)).c_str()), 22);
  EXPECT_EQ(kitDefaultDataFile, nullptr);

  // Without the hooks the kit marks every load.
  remove_kit_hooks();
  UIW_WINDOW unhooked("EVERY_CLASS", nullptr, nullptr);
  EXPECT_TRUE(unhooked.status & WOS_READ_ERROR);
}

}  // namespace
