/*
 * Checks the way from text inputs to a data file: JSON turned into records, XPM turned into
 * palette-index images, and both compiled into one file that the reader opens again. Good inputs
 * are compared by field or as whole values. Bad JSON and XPM inputs carry one mistake apiece and
 * are matched against a piece of the error message, so a refusal for some other reason fails the
 * test. The compile test alone needs files, which it writes through hand::Scratch.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "raidgui/screenfile/class_tables.h"
#include "raidgui/screenfile/test/hand_file.h"
#include "tools/screenc/compile.h"
#include "tools/screenc/screen_json.h"
#include "tools/screenc/xpm.h"

using namespace screenfile;
using nlohmann::json;

namespace {

TEST(ScreenJson, KeysBecomeRecordFields) {
  const json j = json::parse(R"({
    "name": "SAMPLE", "ratios": [1, 8, 1, 12], "region": [0, 0, 40, -1], "flags": "0x0040", "window_flags": 5,
    "children": [
      {"class": "UIW_TITLE", "text": "Caf\u00e9"},
      {"class": "UIW_SYSTEM_BUTTON"},
      {"class": "UIW_SYSTEM_BUTTON", "system_flags": 1},
      {"class": "UIW_BUTTON", "id": "BTN_OK", "number": 3, "region": [1, 2, 9, 3], "value": 14001,
       "button_flags": "0x220", "text": "OK", "picture": "ok", "user_function": "AboutFunction",
       "user_words": [1, 2], "help": -4, "advanced_flags": 7},
      {"class": "UIW_STRING", "id": "STR", "text": "abc"},
      {"class": "UIW_PULL_DOWN_MENU", "children": [
        {"class": "UIW_PULL_DOWN_ITEM", "text": "File", "menu": {"children": [
          {"class": "UIW_POP_UP_ITEM", "text": "Exit", "value": 1000, "menu_flags": 2}]}}]},
      {"class": "UIW_COMBO_BOX", "id": "CMB", "list": {"id": "CMB_LIST", "window_flags": 2}},
      {"class": "UIW_TEXT", "id": "TXT", "max_length": 32767, "text": null},
      {"class": "UIW_PROMPT", "text": ""}
    ]})");
  std::string error;
  const auto s = screenc::screen_from_json(j, error);
  ASSERT_TRUE(s) << error;
  EXPECT_EQ(s->name, "SAMPLE");
  EXPECT_EQ(s->ratios, (DESIGN_RATIOS{1, 8, 1, 12}));
  EXPECT_EQ(s->window.object.string_id, "SAMPLE");  // defaults to the screen name
  EXPECT_EQ(s->window.object.flags, 0x40);
  EXPECT_EQ(s->window.object.region, (Region{0, 0, 40, -1}));
  EXPECT_EQ(s->window.window_flags, 5);
  const auto& c = s->window.children;
  ASSERT_EQ(c.size(), 9u);
  EXPECT_EQ(std::get<TITLE_RECORD>(c[0].record).text, "Caf\xe9");  // Latin-1 in the file
  EXPECT_TRUE(std::get<SYSTEM_BUTTON_RECORD>(c[1].record).menu);   // an empty menu when bit 0 is clear
  EXPECT_FALSE(std::get<SYSTEM_BUTTON_RECORD>(c[2].record).menu);
  const auto& ok = std::get<BUTTON_RECORD>(c[3].record);
  EXPECT_EQ(ok.object.number_id, 3);
  EXPECT_EQ(ok.object.user_function_name, "AboutFunction");
  EXPECT_EQ(ok.object.user_word2, 2);
  EXPECT_EQ(ok.object.help_context, -4);
  EXPECT_EQ(ok.object.advanced_flags, 7);
  EXPECT_EQ(ok.button_flags, 0x220);
  EXPECT_EQ(ok.value, 14001);
  EXPECT_EQ(ok.picture_name, "ok");
  EXPECT_EQ(std::get<STRING_RECORD>(c[4].record).max_length, 3);  // defaults to the text's length
  const auto& menu = std::get<WINDOW_RECORD>(c[5].record);
  // std::get throws when the record is of another type, so this chain also proves that the menu
  // was read as a window and the item as a pull-down item.
  const auto& file = std::get<PULL_DOWN_ITEM_RECORD>(menu.children.at(0).record);
  EXPECT_EQ(std::get<POP_UP_ITEM_RECORD>(file.menu.children.at(0).record).menu_flags, 2);
  EXPECT_EQ(std::get<COMBO_BOX_RECORD>(c[6].record).list.object.string_id, "CMB_LIST");
  // Null means absent, but a text control's record has no absent text, so it ends up empty; the
  // prompt's record keeps the two apart.
  EXPECT_EQ(std::get<TEXT_RECORD>(c[7].record).text, "");
  EXPECT_EQ(std::get<PROMPT_RECORD>(c[8].record).text, "");  // present and empty, not absent
  EXPECT_EQ(c[8].class_id, class_id::prompt);
}

TEST(ScreenJson, MistakesAreNamed) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Two of the fragments include part of the path, which checks that the message leads to the
  // nested object and not just to the screen.
  const Case cases[] = {
      {R"({"name": "lower"})", "upper case"},
      {R"({"region": [0, 0, 1, 1]})", "needs a \"name\""},
      {R"({"name": "S", "colour": 1})", "unknown key 'colour'"},
      {R"({"name": "S", "children": [{"class": "UIW_BUTTON", "txt": "x"}]})", "S.children[0]: unknown key 'txt'"},
      {R"({"name": "S", "children": [{"class": "UIW_STATUS_BAR"}]})", "unknown class"},
      {R"({"name": "S", "children": [{"text": "x"}]})", "needs a \"class\""},
      {R"({"name": "S", "region": [0, 0, 1]})", "region must be"},
      {R"({"name": "S", "region": [0, 0, 40000, 1]})", "outside"},
      {R"({"name": "S", "flags": "0xZZ"})", "no hexadecimal number"},
      {R"({"name": "S", "flags": 1.5})", "integer"},
      {R"({"name": "S", "children": [{"class": "UIW_PROMPT", "text": "\u20ac"}]})", "outside Latin-1"},
      {R"({"name": "S", "children": [{"class": "UIW_SYSTEM_BUTTON", "system_flags": 1, "menu": {}}]})", "no menu"},
      {R"({"name": "S", "children": [{"class": "UIW_PULL_DOWN_ITEM", "menu_flags": 1}]})", "no menu_flags"},
      {R"({"name": "S", "ratios": [1, 10, 1]})", "ratios"},
      {R"({"name": "S", "children": [{"class": "UIW_COMBO_BOX", "list": {"class": "UIW_WINDOW", "x": 1}}]})",
       "list: unknown key 'x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string error;
    EXPECT_FALSE(screenc::screen_from_json(json::parse(c.json), error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // Two-byte pairs fold into one byte, 0xC3 0xA9 into 0xE9 and 0xC2 0xA0 into 0xA0. The next two
  // inputs are a lead byte with nothing after it and a three-byte character.
  EXPECT_EQ(screenc::utf8_to_latin1("a\xc3\xa9\xc2\xa0"), "a\xe9\xa0");
  EXPECT_EQ(screenc::utf8_to_latin1("\xc3"), std::nullopt);
  EXPECT_EQ(screenc::utf8_to_latin1("\xe2\x82\xac"), std::nullopt);
}

TEST(Xpm, PicturesAndTheirMistakes) {
  // Two characters make a pixel, so a row of three pixels is six characters long. The comment
  // between the strings and the "s mask" pair before the colour have to be skipped.
  const std::string good = R"(/* XPM */
static char *eye[] = {
/* width height colours chars */
"3 2 3 2",
"   c None",
".. c #000000",
"Xx s mask c #C0C0C0",
"  ..Xx",
"Xx..  "};)";
  std::string error;
  const auto image = screenc::parse_xpm(good, error);
  ASSERT_TRUE(image) << error;
  // None becomes 0xFF, #000000 becomes 0 and #C0C0C0 becomes 7, stored row by row from the top, so
  // "  ..Xx" gives 0xFF, 0, 7.
  EXPECT_EQ(*image, (STORED_IMAGE{3, 2, {0xFF, 0, 7, 7, 0, 0xFF}}));

  const std::pair<std::string, const char*> bad[] = {
      {R"("1 1 1 1", ". c #123456", ".")", "palette"},  {R"("2 1 1 1", ". c None", ".")", "not 2 pixels wide"},
      {R"("1 1 1 1", ". c None", "x")", "not defined"}, {R"("1 2 1 1", ". c None", ".")", "rows"},
      {R"("0 1 1 1", ". c None", "")", "values line"},  {R"("1 1 1 1", ". c None", ".)", "no XPM strings"},
  };
  // error carries over from one case to the next and the fragments differ, so a message that is
  // not replaced shows up.
  for (const auto& [text, message] : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(screenc::parse_xpm(text, error));
    EXPECT_NE(error.find(message), std::string::npos) << error;
  }
}

TEST(Compile, SameInputsSameBytesAndCrossChecks) {
  hand::Scratch scratch;
  auto write = [&scratch](const std::string& name, const std::string& text) {
    return scratch.write(name, std::vector<uint8_t>(text.begin(), text.end()));
  };
  const std::string a = write("a.json", R"({"name": "A", "children": [
      {"class": "UIW_BUTTON", "id": "B", "picture": "dot"}, {"class": "UIW_ICON", "icon": "big"}]})");
  const std::string b = write("b.json", R"({"name": "B"})");
  const std::string dot = write("dot.xpm", R"("1 1 1 1", ". c #FFFFFF", ".")");
  const std::string big = write("big.xpm", R"("2 1 1 1", ". c #FF0000", "..")");
  // The lists are the screens, the pictures for buttons and the pictures for icons, followed by
  // the time stamp. "dot" and "big" are looked up by the names that a.json uses.
  screenc::CompileInput input{{a, b}, {dot}, {big}, 1234};
  std::string error;
  const auto first = screenc::compile_screen_file(input, error);
  ASSERT_TRUE(first) << error;
  // Swapping the screens must not show in the bytes, while the time stamp is part of them and
  // does.
  input.screens = {b, a};
  EXPECT_EQ(screenc::compile_screen_file(input, error), first);
  input.time_stamp = 1235;
  EXPECT_NE(screenc::compile_screen_file(input, error), first);

  const std::string path = scratch.write("out.dat", *first);
  EXPECT_TRUE(screenc::verify_screen_file(path, error)) << error;
  UI_DATA_FILE file(path.c_str(), kModeRead);
  const STORED_SCREEN screen = read_screen(file, "A");
  // Both pixels are #FF0000, palette index 12, and the icon is the second child of the screen.
  EXPECT_EQ(std::get<ICON_RECORD>(screen.window.children.at(1).record).icon, (STORED_IMAGE{2, 1, {12, 12}}));

  // A picture named but not given, twice the same screen, a picture in the wrong directory.
  EXPECT_FALSE(screenc::compile_screen_file({{a}, {dot}, {}, 0}, error));
  EXPECT_NE(error.find("'big'"), std::string::npos) << error;
  EXPECT_FALSE(screenc::compile_screen_file({{b, b}, {}, {}, 0}, error));
  EXPECT_NE(error.find("already"), std::string::npos) << error;
  EXPECT_FALSE(screenc::compile_screen_file({{a}, {dot, big}, {}, 0}, error));
  // An input that cannot be read has to come back as a failed result, like a mistake in its
  // content.
  EXPECT_FALSE(screenc::compile_screen_file({{scratch.dir() + "/missing.json"}, {}, {}, 0}, error));

  // A file the reader cannot load is caught by the check.
  std::vector<uint8_t> broken = *first;
  // The unchanged bytes passed the same check above, so this single byte accounts for the refusal.
  broken[66] = 0;
  EXPECT_FALSE(screenc::verify_screen_file(scratch.write("broken.dat", broken), error));
}

}  // namespace
