/*
 * Checks the encoders and DataFileWriter from the outside, by comparing bytes with a golden file
 * or by reading them back with the reader and comparing what comes out. The helpers build records
 * whose fields shift with a variant number; image_of builds the file image, and Opened puts it
 * into a scratch file and opens it. A directory has to be made before objects are added to it, and
 * build() comes after the last addition. Refusals are tested close to the largest values that
 * still pass.
 */
#include <gtest/gtest.h>

#include "raidgui/screenfile/class_tables.h"
#include "raidgui/screenfile/records.h"
#include "raidgui/screenfile/test/golden_file.h"
#include "raidgui/screenfile/test/hand_file.h"
#include "tools/screenc/data_file_writer.h"
#include "tools/screenc/record_writer.h"

using namespace screenfile;
using screenc::DataFileWriter;

namespace {

// The variant shifts the numbers so that mixed-up records no longer compare equal: variant 3 gives
// number 0xF003, region {-32765, 3, 32764, -4} and help -8. Variant 0 puts left and right at the
// two ends of the 16-bit range.
WINDOW_OBJECT_RECORD wor(const std::string& id, int variant = 0) {
  WINDOW_OBJECT_RECORD r;
  r.number_id = static_cast<uint16_t>(0xF000 + variant);
  r.string_id = id;
  r.flags = static_cast<uint16_t>(0x8040 | variant);
  r.advanced_flags = static_cast<uint16_t>(0x1234 + variant);
  r.region = {-32768 + variant, variant, 32767 - variant, -1 - variant};
  r.help_context = -5 - variant;
  r.user_word1 = 0xFFFF;
  r.user_word2 = static_cast<uint16_t>(variant);
  // Odd variants have an empty pointer name and even ones none, and multiples of 3 have no
  // function name. Variants 0 to 3 thus give the four combinations of present and absent.
  if (variant % 2) r.user_pointer_name = "";
  if (variant % 3) r.user_function_name = "HScrollBack";
  return r;
}

WINDOW_RECORD window(const std::string& id, std::vector<STORED_CHILD> children, int variant = 0) {
  WINDOW_RECORD w;
  w.object = wor(id, variant);
  w.children = std::move(children);
  w.window_flags = static_cast<uint16_t>(0x0202 + variant);
  if (variant % 2) w.compare_function_name = "Cmp\xe9";
  return w;
}

BUTTON_RECORD button(const std::string& id, int variant, std::optional<std::string> picture = std::nullopt) {
  BUTTON_RECORD b;
  b.object = wor(id, variant);
  b.button_flags = static_cast<uint16_t>(0x0221 + variant);
  b.value = 31005 - variant;
  b.depth = -2;
  b.text = variant % 2 ? std::optional<std::string>("&Text") : std::nullopt;
  b.picture_name = std::move(picture);
  return b;
}

// The second field stays false because the round trip compares whole children, and a good load has
// to give the same.
STORED_CHILD child(int16_t id, STORED_RECORD r) {
  return STORED_CHILD{id, false, std::move(r)};
}

// One child of every class, each field away from its default, nested menus and a text control with children.
WINDOW_RECORD every_class() {
  // The round-trip test finds the button by its position, 7, and counts the children, so a change
  // to this list has to be carried over there.
  std::vector<STORED_CHILD> c;
  c.push_back(child(class_id::border, EMPTY_RECORD{}));
  c.push_back(child(class_id::maximize_button, EMPTY_RECORD{}));
  c.push_back(child(class_id::minimize_button, EMPTY_RECORD{}));
  c.push_back(child(class_id::title, TITLE_RECORD{"T\xeetle"}));
  c.push_back(child(class_id::title, TITLE_RECORD{std::nullopt}));
  c.push_back(child(class_id::system_button, SYSTEM_BUTTON_RECORD{1, std::nullopt}));
  c.push_back(child(class_id::system_button, SYSTEM_BUTTON_RECORD{0x0100, window("SYSMENU", {}, 3)}));
  c.push_back(child(class_id::button, button("BTN", 1, "pic")));
  // The text fills its maximum exactly, 8 characters of 8.
  c.push_back(child(class_id::date, DATE_RECORD{STRING_RECORD{wor("DATE", 2), 7, 8, "01/02/99"}, 0x4000, "r"}));
  // encode_screen does not write the icon's picture. It is set here because the reader fetches it
  // from the "ico" object, which the round-trip test fills with the same two pixels.
  c.push_back(child(class_id::icon, ICON_RECORD{wor("ICON", 3), 9, "title", "ico", STORED_IMAGE{1, 2, {15, 0xFF}}, 0}));
  c.push_back(child(class_id::prompt, PROMPT_RECORD{wor("PRM", 4), ""}));
  c.push_back(child(class_id::string, STRING_RECORD{wor("STR", 5), 0x80, 63, std::string(63, 'p')}));
  c.push_back(child(class_id::string, STRING_RECORD{wor("EMPTY", 5), 0, 0, ""}));
  TEXT_RECORD text{wor("TXT", 6), 32767, std::string(4000, 'L'), {}, 0x0010};
  text.children.push_back(child(class_id::prompt, PROMPT_RECORD{wor("IN_TEXT", 7), "x"}));
  c.push_back(child(class_id::text, text));
  // The current value -32768 lies below the minimum -100; the numbers are stored as given, without
  // being compared.
  c.push_back(child(class_id::scroll_bar, SCROLL_BAR_RECORD{wor("HSCROLL", 8), 2, -100, 32767, -32768}));
  c.push_back(
      child(class_id::group, GROUP_RECORD{window("GRP", {child(class_id::button, button("RDO", 9))}, 9), "Group"}));
  std::vector<STORED_CHILD> items;
  for (int i = 0; i < 3; ++i) items.push_back(child(class_id::button, button("ITEM" + std::to_string(i), i)));
  c.push_back(child(class_id::combo_box, COMBO_BOX_RECORD{wor("CMB", 10), window("CMB_LIST", items, 11)}));
  // The menus are built from the inside out because a window holds copies: OPEN_MENU takes deepest
  // as it is at that moment, and later changes to it would not arrive.
  POP_UP_ITEM_RECORD deepest{button("SUB_ITEM", 12), 0x0004, window("SUB_MENU", {}, 13)};
  POP_UP_ITEM_RECORD open{button("OPEN", 14), 0x0002, window("OPEN_MENU", {child(class_id::pop_up_item, deepest)}, 15)};
  PULL_DOWN_ITEM_RECORD file{button("FILE", 16), window("FILE_MENU", {child(class_id::pop_up_item, open)}, 17)};
  c.push_back(child(class_id::pull_down_menu, window("MENU", {child(class_id::pull_down_item, file)}, 18)));
  c.push_back(child(class_id::pop_up_menu, window("POPUP", {}, 19)));
  c.push_back(child(class_id::vt_list, window("LIST", {child(class_id::button, button("ROW", 20))}, 20)));
  c.push_back(child(class_id::window, window("INNER", {child(class_id::border, EMPTY_RECORD{})}, 21)));
  return window("EVERY_CLASS", std::move(c), 22);
}

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. A failed build is
// reported and gives an empty image.
std::vector<uint8_t> image_of(DataFileWriter& writer) {
  auto image = writer.build();
  EXPECT_TRUE(image.has_value()) << writer.error();
  return image.value_or(std::vector<uint8_t>{});
}

// Members are destroyed in reverse order, so file goes before the scratch storage it was opened
// from; scratch has to stay declared first.
struct Opened {
  hand::Scratch scratch;
  std::unique_ptr<UI_DATA_FILE> file;
  explicit Opened(const std::vector<uint8_t>& bytes) {
    file = std::make_unique<UI_DATA_FILE>(scratch.write("raidscrn.dat", bytes).c_str(), kModeRead);
    EXPECT_EQ(file->error, 0);
  }
};

TEST(Writer, ReproducesTheGoldenFileByteForByte) {
  std::string error;
  const auto screen = screenc::encode_screen(DESIGN_RATIOS{}, golden::tiny_window(), error);
  ASSERT_TRUE(screen) << error;
  EXPECT_EQ(*screen, golden::tiny_screen().b);
  const auto picture = screenc::encode_image(STORED_IMAGE{2, 1, {0x0F, 0xFF}}, error);
  ASSERT_TRUE(picture) << error;

  DataFileWriter writer(golden::kTime);
  // The results are inode numbers, handed out from 1 in the order of the calls, with 0 being the
  // root. Another order of these four calls would give other numbers and so other bytes than the
  // golden file.
  EXPECT_EQ(writer.make_directory("~", "UIW_WINDOW"), 1u);
  EXPECT_EQ(writer.make_directory("~", "UI_BITMAP"), 2u);
  EXPECT_EQ(writer.add_object("~UIW_WINDOW", "TINY", kScreenObjectId, *screen), 3u);
  EXPECT_EQ(writer.add_object("~UI_BITMAP", "dot", kBitmapObjectId, *picture), 4u);
  EXPECT_EQ(image_of(writer), golden::tiny_file());
}

TEST(Writer, EveryClassRecordRoundTrips) {
  WINDOW_RECORD expected = every_class();
  std::string error;
  const auto screen = screenc::encode_screen(DESIGN_RATIOS{3, 7, -2, 9}, expected, error);
  ASSERT_TRUE(screen) << error;
  DataFileWriter writer(1);
  writer.make_directory("~", "UIW_WINDOW");
  writer.make_directory("~", "UI_BITMAP");
  writer.make_directory("~", "UI_ICON");
  writer.add_object("~UIW_WINDOW", "EVERY_CLASS", kScreenObjectId, *screen);
  // The names must match those in the records, "pic" of the button and "ico" of the icon, or the
  // reader would find no picture to compare.
  writer.add_object("~UI_BITMAP", "pic", kBitmapObjectId, *screenc::encode_image({3, 1, {1, 2, 3}}, error));
  writer.add_object("~UI_ICON", "ico", kIconObjectId, *screenc::encode_image({1, 2, {15, 0xFF}}, error));
  Opened opened(image_of(writer));
  const STORED_SCREEN s = read_screen(*opened.file, "EVERY_CLASS");
  ASSERT_EQ(s.failure, LoadFailure::none) << s.failure_position;
  EXPECT_EQ(s.ratios, (DESIGN_RATIOS{3, 7, -2, 9}));
  // The one thing the reader adds: the picture the button names.
  auto& btn = std::get<BUTTON_RECORD>(expected.children[7].record);
  btn.picture = STORED_IMAGE{3, 1, {1, 2, 3}};
  EXPECT_EQ(s.window, expected);
  int count = 0;
  // The walk also enters the menus and lists held inside items and combo boxes, not just the child
  // arrays, which makes 21 + 10 = 31 visits.
  for_each_child(s.window, [&count](const STORED_CHILD&, int) { ++count; });
  EXPECT_EQ(count, 21 + 1 + 1 + 3 + 3 + 1 + 1);  // the children, and those of text, group, list, menus, window
}

TEST(Writer, ObjectsOfEverySizeRoundTrip) {
  // Around the last direct byte (5,375), the last single-indirect byte (38,143), and the largest object there is.
  const std::vector<uint32_t> sizes = {0, 1, 255, 256, 5375, 5376, 5377, 38143, 38144, 38145, 70001, kMaxObjectSize};
  DataFileWriter writer(0);
  for (uint32_t size : sizes) {
    std::vector<uint8_t> content(size);
    // Mixing in i >> 8 makes neighbouring runs of 256 bytes differ, so swapped runs are seen:
    // bytes 0 and 256 of an object differ in their lowest bit.
    for (uint32_t i = 0; i < size; ++i) content[i] = static_cast<uint8_t>(i ^ (i >> 8) ^ size);
    ASSERT_TRUE(writer.add_object("~", "S" + std::to_string(size), 0, content)) << writer.error();
  }
  // One byte past the largest object is refused, and the writer stays usable, as the build that
  // follows shows.
  EXPECT_FALSE(writer.add_object("~", "TOO_BIG", 0, std::vector<uint8_t>(kMaxObjectSize + 1)));
  Opened opened(image_of(writer));
  for (uint32_t size : sizes) {
    SCOPED_TRACE(size);
    UI_DATA_OBJECT object(opened.file.get(), ("S" + std::to_string(size)).c_str(), 0, kModeRead);
    ASSERT_EQ(object.size(), size);
    std::vector<uint8_t> content(size);
    ASSERT_EQ(object.ReadArray(content.data(), 1, static_cast<int>(size)), static_cast<int>(size));
    for (uint32_t i = 0; i < size; ++i)
      ASSERT_EQ(content[i], static_cast<uint8_t>(i ^ (i >> 8) ^ size)) << "byte " << i;
  }
}

TEST(Writer, InodesAtEveryTableLevelAndLinks) {
  DataFileWriter writer(0);
  const uint32_t dir = *writer.make_directory("~", "D");
  // From 1312 the numbers step by 8192 to 9504 and again to 17696, so the list holds both sides of
  // the first two steps and the last number before the third. The object's one byte is the low
  // byte of its inode: 1312 is 0x520 and gives 0x20.
  for (uint32_t inode : {1311u, 1312u, 9503u, 9504u, 17695u})
    ASSERT_TRUE(writer.add_object("~D", "I" + std::to_string(inode), 5, {static_cast<uint8_t>(inode)}, inode));
  // The limit itself is already out of range. The five refusals that follow break one rule each: a
  // taken inode, a taken name, a name of 65 characters, a "~", which separates the parts of a
  // path, and a directory that does not exist.
  EXPECT_FALSE(writer.add_object("~D", "OUT", 0, {}, kInodeLimit));
  EXPECT_FALSE(writer.add_object("~D", "TAKEN", 0, {}, 1312));
  EXPECT_FALSE(writer.add_object("~D", "I1312", 0, {}));  // the name is taken
  EXPECT_FALSE(writer.add_object("~D", std::string(65, 'n'), 0, {}));
  EXPECT_FALSE(writer.add_object("~D", "A~B", 0, {}));
  EXPECT_FALSE(writer.add_object("~NOPE", "X", 0, {}));
  ASSERT_TRUE(writer.add_link("~D", "UP", 0, 0));  // a cycle back to the root
  const std::vector<uint8_t> bytes = image_of(writer);
  EXPECT_NE(bytes[252] | bytes[253], 0);
  EXPECT_NE(bytes[254] | bytes[255], 0);
  Opened opened(bytes);
  for (uint32_t inode : {1311u, 1312u, 9503u, 9504u, 17695u}) {
    // The path goes into D, through UP back to the root and into D again before it reaches the
    // object.
    UI_DATA_OBJECT object(opened.file.get(), ("~D~UP~D~I" + std::to_string(inode)).c_str(), 0, kModeRead);
    ASSERT_EQ(object.error, 0) << inode;
    EXPECT_EQ(object.inode_number(), inode);
    EXPECT_EQ(object.object_id(), 5);
    uint8_t b = 0;
    EXPECT_EQ(object.ReadU8(b), 1);
    EXPECT_EQ(b, static_cast<uint8_t>(inode));
  }
  UI_DATA_OBJECT d(opened.file.get(), "~D", 0, kModeRead);
  EXPECT_EQ(d.inode_number(), dir);
  EXPECT_EQ(d.inode()->link_count, 0x8002);
}

TEST(Writer, FilesPastTheLastBlockNumberAreRefused) {
  // Each object added below has the largest allowed size, so it is their sum that is too much, and
  // that is found in build().
  DataFileWriter writer(0);
  for (int i = 0; i < 4; ++i)
    writer.add_object("~", "BIG" + std::to_string(i), 0, std::vector<uint8_t>(kMaxObjectSize));
  EXPECT_FALSE(writer.build());
  EXPECT_NE(writer.error().find("blocks"), std::string::npos);
}

TEST(Writer, EncoderRefusesWhatTheReaderWouldRefuse) {
  struct Case {
    const char* what;
    std::function<void(DESIGN_RATIOS&, WINDOW_RECORD&)> change;
  };
  const Case cases[] = {
      {"string id of 33", [](auto&, auto& w) { w.object.string_id = std::string(33, 'x'); }},
      {"zero denominator", [](auto& r, auto&) { r.y_denominator = 0; }},
      {"region outside 16 bits", [](auto&, auto& w) { w.object.region.left = 40000; }},
      {"text over its maximum",
       [](auto&, auto& w) {
         w.children.push_back(child(class_id::string, STRING_RECORD{{}, 0, 3, "four"}));
       }},
      {"record of another class",
       [](auto&, auto& w) { w.children.push_back(child(class_id::button, EMPTY_RECORD{})); }},
      {"class that may not be stored", [](auto&, auto& w) { w.children.push_back(child(4, EMPTY_RECORD{})); }},
      {"system button menu missing",
       [](auto&, auto& w) {
         w.children.push_back(child(class_id::system_button, SYSTEM_BUTTON_RECORD{0, {}}));
       }},
      {"system button menu unwanted",
       [](auto&, auto& w) {
         w.children.push_back(child(class_id::system_button, SYSTEM_BUTTON_RECORD{1, WINDOW_RECORD{}}));
       }},
      {"text over 32,767", [](auto&, auto& w) { w.object.user_function_name = std::string(32768, 'f'); }},
      {"nesting too deep",
       [](auto&, auto& w) {
         // Runs kMaxNesting + 1 times, one level more than the limit. The old w is copied into the
         // child before the new window replaces it.
         for (int i = 0; i <= kMaxNesting; ++i) w = window("D", {child(class_id::window, w)});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DESIGN_RATIOS ratios;
    WINDOW_RECORD w = window("W", {});
    std::string error;
    // The unchanged screen has to encode first, so that the refusal below can be put down to the
    // change.
    ASSERT_TRUE(screenc::encode_screen(ratios, w, error));
    c.change(ratios, w);
    EXPECT_FALSE(screenc::encode_screen(ratios, w, error));
    EXPECT_FALSE(error.empty());
  }
  std::string error;
  // A width of zero is refused, and so is a 2 by 2 picture with three pixels instead of four.
  EXPECT_FALSE(screenc::encode_image({0, 1, {}}, error));
  EXPECT_FALSE(screenc::encode_image({2, 2, {1, 2, 3}}, error));
}

}  // namespace
