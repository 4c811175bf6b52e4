/*
 * Feeds read_screen hand-built data files and checks the decoded records, the failure reported and
 * the load_failed marks. Small builders nest bytes from the common record up to windows, screens
 * and whole files; Opened writes such a file to scratch storage and opens it for reading. The
 * cases cover good records, cuts and faults, pictures held in other directories, and name lookup.
 * The last tests check the class and function tables and the pixel colours without a file.
 */
#include <gtest/gtest.h>

#include <functional>

#include "raidgui/screenfile/class_tables.h"
#include "raidgui/screenfile/records.h"
#include "raidgui/screenfile/test/golden_file.h"
#include "raidgui/screenfile/test/hand_file.h"
#include "raidgui/screenfile/text_case.h"

using namespace screenfile;
using golden::Bytes;

namespace {

using Objects = std::vector<std::pair<std::string, Bytes>>;

// A file whose root holds the given directories (inodes 1, 2, ...) with their objects (the inodes after them).
std::vector<uint8_t> make_file(const std::vector<std::pair<std::string, Objects>>& dirs) {
  hand::File f;
  Bytes root;
  root.entry(0, 0, ".").entry(0, 0, "..");
  // Directory inodes end at dirs.size(), so the first free one for an object is one higher. The
  // counter runs on across directories, which keeps object inodes unique.
  uint16_t next = static_cast<uint16_t>(dirs.size() + 1);
  for (size_t d = 0; d < dirs.size(); ++d) {
    const uint16_t dir_inode = static_cast<uint16_t>(d + 1);
    root.entry(dir_inode, 0, dirs[d].first);
    Bytes content;
    content.entry(dir_inode, 0, ".").entry(0, 0, "..");
    for (const auto& [name, bytes] : dirs[d].second) {
      content.entry(next, 7, name);
      f.object(next++, bytes.b);
    }
    f.directory(dir_inode, content);
  }
  // The root goes in last, once its entries are complete. The low part of the last argument
  // matches its entry count: the two dot entries plus one per directory.
  f.directory(0, root, static_cast<uint16_t>(0x8002 + dirs.size()));
  return f.f;
}

// The common record with the fields a test cares about.
Bytes wor(const std::string& id, uint16_t flags = 0, Region r = {0, 0, 10, 1},
          std::optional<std::string> function = std::nullopt) {
  Bytes b;
  b.u16(0).str(id).u16(flags).u16(0);
  // Coordinates are stored as 16-bit words, so a negative one is written in two's complement.
  b.u16(static_cast<uint16_t>(r.left)).u16(static_cast<uint16_t>(r.top));
  b.u16(static_cast<uint16_t>(r.right)).u16(static_cast<uint16_t>(r.bottom));
  b.u16(0).u16(0).u16(0).absent();
  return function ? b.str(*function) : b.absent();
}

// A window record: its common record, the children (already with their class ids), window flags, no compare name.
Bytes window(const std::string& id, int count, const Bytes& children, uint16_t window_flags = 0) {
  return wor(id).u16(static_cast<uint16_t>(count)).add(children).u16(window_flags).absent();
}

// The four leading words are the design ratios, 1/10 across and 1/10 down. They take 16 bytes, so
// the window record starts at offset 16.
Bytes screen(const Bytes& window_record) {
  return Bytes().u32(1).u32(10).u32(1).u32(10).add(window_record);
}

// Counterpart of wor for comparisons: fields not set here keep their defaults, which must match
// the zeros and absent strings that wor writes.
WINDOW_OBJECT_RECORD expected_wor(const std::string& id, uint16_t flags = 0, Region r = {0, 0, 10, 1}) {
  WINDOW_OBJECT_RECORD w;
  w.string_id = id;
  w.flags = flags;
  w.region = r;
  return w;
}

// Member order matters: members are destroyed in reverse, so the data file is closed before the
// scratch storage holding it goes away.
struct Opened {
  hand::Scratch scratch;
  std::unique_ptr<UI_DATA_FILE> file;
  explicit Opened(const std::vector<uint8_t>& bytes) {
    file = std::make_unique<UI_DATA_FILE>(scratch.write("raidscrn.dat", bytes).c_str(), kModeRead);
  }
};

TEST(ScreenReader, GoldenScreenDecodesEveryField) {
  Opened opened(golden::tiny_file());
  ASSERT_EQ(opened.file->error, 0);
  const STORED_SCREEN s = read_screen(*opened.file, "tiny");  // screen names are upper-cased
  EXPECT_EQ(s.failure, LoadFailure::none);
  EXPECT_EQ(s.ratios, (DESIGN_RATIOS{1, 10, 1, 10}));

  WINDOW_RECORD expected = golden::tiny_window();
  // The button's picture is stored in an object of its own, not in the screen record, so the
  // expected window needs it filled in: 2 by 1 pixels, two bytes.
  std::get<BUTTON_RECORD>(expected.children[1].record).picture = STORED_IMAGE{2, 1, {0x0F, 0xFF}};
  EXPECT_EQ(s.window, expected);

  // The picture left "~UI_BITMAP" current; a screen is still found in "~UIW_WINDOW".
  EXPECT_EQ(opened.file->current_directory()->inode_number(), 2u);
  EXPECT_EQ(read_screen(*opened.file, "TINY").window, expected);
}

TEST(ScreenReader, EveryCutOfAScreenIsAReportedTruncation) {
  const size_t size = golden::tiny_screen().b.size();
  for (uint32_t cut = 0; cut < size; ++cut) {
    SCOPED_TRACE(cut);
    std::vector<uint8_t> bytes = golden::tiny_file();
    // The inode entries are 64 bytes each from offset 256, so inode 3, the screen, starts at 448.
    // Its first two bytes are the low half of the object size, low byte first. Shrinking the size
    // cuts the object short while its data stays in place.
    bytes[256 + 3 * 64] = static_cast<uint8_t>(cut), bytes[256 + 3 * 64 + 1] = static_cast<uint8_t>(cut >> 8);
    Opened opened(bytes);
    const STORED_SCREEN s = read_screen(*opened.file, "TINY");
    ASSERT_EQ(s.failure, LoadFailure::truncated);
    EXPECT_TRUE(s.window.load_failed);
    // The reported position may not lie past the cut, whichever field was being read when the
    // bytes ran out.
    EXPECT_LE(s.failure_position, static_cast<int>(cut));
    // Only the child being read when the object ended is marked; the trailing window fields come after both.
    for (size_t i = 0; i + 1 < s.window.children.size(); ++i) EXPECT_FALSE(s.window.children[i].load_failed);
    // The last four bytes hold the window fields that follow the children. A cut there leaves both
    // children complete, so the window is marked but neither child is.
    if (cut >= size - 4) {
      for (const STORED_CHILD& child : s.window.children) EXPECT_FALSE(child.load_failed);
    }
  }
}

TEST(ScreenReader, ClassRecordsFieldByField) {
  // Children follow each other as a class id and its record, with no length in between. A record
  // read one field too short or too long would shift each class id after it, which the id list
  // below would show.
  Bytes c;
  c.u16(1).u16(7).u16(8);                                  // border, maximize, minimize: class ids only
  c.u16(17).str("Title");                                  // title: a text only
  c.u16(1006).u16(0x0001);                                 // system button without a menu: two bytes
  c.u16(1006).u16(0x0000).add(window("SYS", 0, Bytes()));  // and with one
  c.u16(11).add(wor("PRM")).str("Prompt");
  c.u16(13).add(wor("STR")).u16(0x0010).u16(5).str("abcde");
  // A date is a string record followed by its own flags and a range text, so the string part must
  // end exactly after its text.
  c.u16(3).add(wor("DAT")).u16(0).u16(10).str("1/2/99").u16(0x4000).str("range");
  // A text control keeps its own child count and children after the text, then window flags. The
  // child here is a prompt whose text is absent.
  c.u16(15).add(wor("TXT")).u16(100).str("text").u16(1).u16(11).add(wor("IN")).absent().u16(0x0002);
  c.u16(5).add(wor("ICN")).u16(0x0003).absent().absent();
  // 0xFFF6 must come back as -10, so this field is read as signed.
  c.u16(1005).add(wor("SB")).u16(2).u16(0xFFF6).u16(100).u16(50);
  // A group is a complete window record followed by its text. The button inside carries flags, a
  // value, one more word, a text and a picture name.
  c.u16(23)
      .add(window("GRP", 1, Bytes().u16(2).add(wor("RB")).u16(0x300).u16(9).u16(0).str("R").absent()))
      .str("Group");
  // A combo box has two common records: its own, then the one that opens its list window. The list
  // has no class id in front, since its type is fixed by the combo box.
  c.u16(1008)
      .add(wor("CMB"))
      .add(window("LIST", 1, Bytes().u16(2).add(wor("I1")).u16(0).u16(1).u16(0).str("one").absent(), 0x0002));
  // Menus nest through their items. A pull-down item is button fields followed directly by a menu
  // window, while a pop-up item has a word of menu flags between the two. Neither inner window is
  // preceded by a class id.
  c.u16(1004).add(window("MENU", 1,
                         Bytes()
                             .u16(1003)
                             .add(wor("FILE"))
                             .u16(0)
                             .u16(0)
                             .u16(0)
                             .str("File")
                             .absent()
                             .add(window("POP", 1,
                                         Bytes()
                                             .u16(19)
                                             .add(wor("OPEN"))
                                             .u16(0)
                                             .u16(12)
                                             .u16(0)
                                             .str("Open")
                                             .absent()
                                             .u16(0x0100)
                                             .add(window("SUB", 0, Bytes()))))));
  // These three class ids share the plain window layout and decode to WINDOW_RECORD, so only the
  // class id tells them apart.
  c.u16(1010).add(window("VT", 0, Bytes(), 0x0002));
  c.u16(1002).add(window("PM", 0, Bytes()));
  c.u16(1007).add(window("INNER", 0, Bytes()));
  Opened opened(make_file({{"UIW_WINDOW", {{"ALL", screen(window("ALL", 18, c))}}}}));
  const STORED_SCREEN s = read_screen(*opened.file, "ALL");
  ASSERT_EQ(s.failure, LoadFailure::none);
  const auto& ch = s.window.children;
  ASSERT_EQ(ch.size(), 18u);
  std::vector<int> ids;
  // Comparing the ids in file order shows that the reader stayed in step through all 18 records
  // before single fields are looked at.
  for (const auto& child : ch) ids.push_back(child.class_id);
  EXPECT_EQ(ids, (std::vector<int>{1, 7, 8, 17, 1006, 1006, 11, 13, 3, 15, 5, 1005, 23, 1008, 1004, 1010, 1002, 1007}));
  EXPECT_EQ(std::get<TITLE_RECORD>(ch[3].record).text, "Title");
  // The first word decides whether a menu window follows: 1 here means none, and 0 in the next
  // child means one is present. Reading a menu after the 1 would consume the next child.
  EXPECT_EQ(std::get<SYSTEM_BUTTON_RECORD>(ch[4].record), (SYSTEM_BUTTON_RECORD{1, std::nullopt}));
  ASSERT_TRUE(std::get<SYSTEM_BUTTON_RECORD>(ch[5].record).menu);
  EXPECT_EQ(std::get<SYSTEM_BUTTON_RECORD>(ch[5].record).menu->object.string_id, "SYS");
  EXPECT_EQ(std::get<PROMPT_RECORD>(ch[6].record), (PROMPT_RECORD{expected_wor("PRM"), "Prompt"}));
  EXPECT_EQ(std::get<STRING_RECORD>(ch[7].record), (STRING_RECORD{expected_wor("STR"), 0x10, 5, "abcde"}));
  EXPECT_EQ(std::get<DATE_RECORD>(ch[8].record),
            (DATE_RECORD{STRING_RECORD{expected_wor("DAT"), 0, 10, "1/2/99"}, 0x4000, "range"}));
  const auto& text = std::get<TEXT_RECORD>(ch[9].record);
  EXPECT_EQ(text.max_length, 100);
  EXPECT_EQ(text.text, "text");
  ASSERT_EQ(text.children.size(), 1u);
  EXPECT_EQ(std::get<PROMPT_RECORD>(text.children[0].record).object.string_id, "IN");
  EXPECT_EQ(text.window_flags, 2);
  EXPECT_EQ(std::get<ICON_RECORD>(ch[10].record),
            (ICON_RECORD{expected_wor("ICN"), 3, std::nullopt, std::nullopt, std::nullopt, 0}));
  EXPECT_EQ(std::get<SCROLL_BAR_RECORD>(ch[11].record), (SCROLL_BAR_RECORD{expected_wor("SB"), 2, -10, 100, 50}));
  const auto& group = std::get<GROUP_RECORD>(ch[12].record);
  EXPECT_EQ(group.text, "Group");
  EXPECT_EQ(std::get<BUTTON_RECORD>(group.window.children.at(0).record).button_flags, 0x300);
  EXPECT_EQ(std::get<BUTTON_RECORD>(group.window.children.at(0).record).value, 9);
  const auto& combo = std::get<COMBO_BOX_RECORD>(ch[13].record);
  EXPECT_EQ(combo.object.string_id, "CMB");
  EXPECT_EQ(combo.list.object.string_id, "LIST");
  EXPECT_EQ(combo.list.window_flags, 2);
  EXPECT_EQ(std::get<BUTTON_RECORD>(combo.list.children.at(0).record).text, "one");
  const auto& menu = std::get<WINDOW_RECORD>(ch[14].record);
  const auto& file_item = std::get<PULL_DOWN_ITEM_RECORD>(menu.children.at(0).record);
  EXPECT_EQ(file_item.button.text, "File");
  const auto& open_item = std::get<POP_UP_ITEM_RECORD>(file_item.menu.children.at(0).record);
  EXPECT_EQ(open_item.button.value, 12);
  EXPECT_EQ(open_item.menu_flags, 0x100);
  EXPECT_EQ(open_item.menu.object.string_id, "SUB");
  EXPECT_EQ(std::get<WINDOW_RECORD>(ch[15].record).window_flags, 2);
  EXPECT_EQ(std::get<WINDOW_RECORD>(ch[16].record).object.string_id, "PM");
  EXPECT_EQ(std::get<WINDOW_RECORD>(ch[17].record).object.string_id, "INNER");
}

// A fault ends the whole read because a record's length is known only by decoding it. What was
// decoded before the fault is kept, and load_failed is set on the records that enclose it, up to
// the outer window.
TEST(ScreenReader, FaultsStopReadingAndMarkTheRecordsAroundThem) {
  struct Case {
    const char* what;
    Bytes screen;
    LoadFailure failure;
    std::function<void(const STORED_SCREEN&)> check;
  };
  const Bytes prompt = Bytes().u16(11).add(wor("P")).str("p");
  Bytes deep = window("D", 0, Bytes());
  // Each pass wraps the previous window as the single child of a new one, so the chain ends up
  // deeper than kMaxNesting allows.
  for (int i = 0; i < kMaxNesting + 2; ++i) deep = window("D", 1, Bytes().u16(1007).add(deep));
  const Case cases[] = {
      {"unknown class first", screen(window("W", 2, Bytes().u16(4).add(prompt), 0x55)), LoadFailure::unknown_class,
       [](const STORED_SCREEN& s) {
         EXPECT_TRUE(s.window.children.empty());
         // The id that could not be matched is reported. The prompt behind it is well formed but
         // is not reached, because nothing says how many bytes class 4 would occupy.
         EXPECT_EQ(s.failure_class_id, 4);
         EXPECT_EQ(s.window.window_flags, 0);  // not read
       }},
      {"unknown class in a nested window",
       screen(window("W", 2, Bytes().add(prompt).u16(1007).add(window("IN", 2, Bytes().add(prompt).u16(4))))),
       LoadFailure::unknown_class,
       [](const STORED_SCREEN& s) {
         ASSERT_EQ(s.window.children.size(), 2u);
         EXPECT_FALSE(s.window.children[0].load_failed);
         EXPECT_TRUE(s.window.children[1].load_failed);
         const auto& inner = std::get<WINDOW_RECORD>(s.window.children[1].record);
         EXPECT_TRUE(inner.load_failed);
         EXPECT_EQ(inner.children.size(), 1u);  // the prompt before the fault stays
       }},
      {"unknown class in a text control",
       screen(window("W", 1, Bytes().u16(15).add(wor("T")).u16(10).str("t").u16(2).add(prompt).u16(4).add(prompt))),
       LoadFailure::unknown_class,
       [](const STORED_SCREEN& s) {
         ASSERT_EQ(s.window.children.size(), 1u);
         EXPECT_TRUE(s.window.children[0].load_failed);
         // Two children were announced; the prompt before the unknown class stays and the one
         // after it is not read.
         EXPECT_EQ(std::get<TEXT_RECORD>(s.window.children[0].record).children.size(), 1u);
       }},
      {"unknown class in an item's menu",
       screen(window("W", 1, Bytes().u16(19).add(wor("IT")).u16(0).u16(0).u16(0).absent().absent().u16(0)
                                 .add(window("M", 1, Bytes().u16(9999))))),
       LoadFailure::unknown_class,
       [](const STORED_SCREEN& s) {
         ASSERT_EQ(s.window.children.size(), 1u);
         EXPECT_TRUE(s.window.children[0].load_failed);
         // The fault lies in the menu inside the item, so the mark has to pass through both the
         // menu and the item that owns it.
         EXPECT_TRUE(std::get<POP_UP_ITEM_RECORD>(s.window.children[0].record).menu.load_failed);
         EXPECT_EQ(s.failure_class_id, 9999);
       }},
      {"string id of 33", screen(window(std::string(33, 'N'), 0, Bytes())), LoadFailure::text_too_long,
       [](const STORED_SCREEN& s) { EXPECT_EQ(s.failure_position, 18); }},
      {"string text over its maximum",
       screen(window("W", 2, Bytes().u16(13).add(wor("S")).u16(0).u16(3).str("four").add(prompt))),
       LoadFailure::text_too_long,
       [](const STORED_SCREEN& s) {
         // The text "four" has 4 characters against a maximum of 3. The string record itself is
         // kept with an empty text, and the prompt after it is not read.
         ASSERT_EQ(s.window.children.size(), 1u);
         EXPECT_EQ(std::get<STRING_RECORD>(s.window.children[0].record).text, "");
       }},
      {"zero ratio denominator", Bytes().u32(1).u32(0).u32(1).u32(10).add(window("W", 1, prompt)),
       LoadFailure::zero_ratio, [](const STORED_SCREEN& s) { EXPECT_TRUE(s.window.children.empty()); }},
      {"nesting too deep", screen(deep), LoadFailure::too_deep,
       [](const STORED_SCREEN& s) { EXPECT_TRUE(s.window.children.at(0).load_failed); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file holds a single directory with a single screen, so the failure can come only from
    // the bytes of this case.
    Opened opened(make_file({{"UIW_WINDOW", {{"S", c.screen}}}}));
    const STORED_SCREEN s = read_screen(*opened.file, "S");
    EXPECT_EQ(s.failure, c.failure);
    EXPECT_TRUE(s.window.load_failed);
    c.check(s);
  }
}

TEST(ScreenReader, UnreadableBlockInsideAScreen) {
  std::vector<uint8_t> bytes = golden::tiny_file();
  bytes[256 + 3 * 64 + 12] = 0xF0;  // the screen's only block now lies past the end of the file
  Opened opened(bytes);
  const STORED_SCREEN s = read_screen(*opened.file, "TINY");
  // Unlike a cut, the object still has its full size but its data cannot be fetched, so the
  // failure is unreadable and the file's error code is passed on.
  EXPECT_EQ(s.failure, LoadFailure::unreadable);
  EXPECT_EQ(s.error, kErrInvalid);
  EXPECT_TRUE(s.window.load_failed);
}

// A record stores just a picture's name; the pixels come from a separate object. A picture that
// cannot be loaded sets an error on its own record and leaves the screen's failure at none.
TEST(ScreenReader, PicturesAreReadFromTheirDirectoriesAndNeverFailTheScreen) {
  auto button = [](const std::string& picture) {
    Bytes b = Bytes().u16(2).add(wor("B")).u16(0).u16(1).u16(0).str("b");
    // An empty name is written as an absent string, which is the case of a button with no picture
    // at all.
    return picture.empty() ? b.absent() : b.str(picture);
  };
  auto icon = [](const std::string& name) { return Bytes().u16(5).add(wor("I")).u16(0).str("title").str(name); };
  Bytes children;
  children.add(button("")).add(button("good")).add(button("missing")).add(button("short")).add(button("wide0"));
  children.add(button("long")).add(icon("good")).add(icon("ico")).add(button("ico"));
  // An image is width, height and then one byte per pixel, so 2 by 2 needs exactly four pixel
  // bytes.
  const Bytes good = Bytes().u16(2).u16(2).u8(1).u8(2).u8(3).u8(0xFF);
  Opened opened(make_file({{"UIW_WINDOW", {{"PICS", screen(window("PICS", 9, children))}}},
                           {"UI_BITMAP",
                            {{"good", good},
                             {"short", Bytes().u16(2).u16(2).u8(1).u8(2).u8(3)},
                             {"wide0", Bytes().u16(0).u16(2)},
                             {"long", Bytes().u16(1).u16(1).u8(1).u8(2)}}},
                           {"UI_ICON", {{"ico", Bytes().u16(1).u16(1).u8(9)}}}}));
  const STORED_SCREEN s = read_screen(*opened.file, "PICS");
  ASSERT_EQ(s.failure, LoadFailure::none);
  const auto& ch = s.window.children;
  ASSERT_EQ(ch.size(), 9u);
  auto picture_of = [&ch](size_t i) { return std::get<BUTTON_RECORD>(ch[i].record); };
  EXPECT_EQ(picture_of(0).picture, std::nullopt);
  // No name means nothing was looked up, so there is neither a picture nor an error.
  EXPECT_EQ(picture_of(0).picture_error, 0);
  EXPECT_EQ(picture_of(1).picture, (STORED_IMAGE{2, 2, {1, 2, 3, 0xFF}}));
  EXPECT_EQ(picture_of(2).picture_error, kErrNotFound);
  EXPECT_EQ(picture_of(3).picture_error, kErrInvalid);  // fewer bytes than width × height
  // With width 0 and height 2 the expected pixel count is 0, which matches the zero bytes
  // supplied. The length check alone would accept it, so zero sizes need a check of their own.
  EXPECT_EQ(picture_of(4).picture_error, kErrInvalid);  // zero width
  EXPECT_EQ(picture_of(5).picture_error, kErrInvalid);  // more bytes than width × height
  for (size_t i = 2; i < 6; ++i) EXPECT_EQ(picture_of(i).picture, std::nullopt);
  EXPECT_EQ(std::get<ICON_RECORD>(ch[6].record).icon_error, kErrNotFound);  // icons are not looked for in bitmaps
  EXPECT_EQ(std::get<ICON_RECORD>(ch[7].record).icon, (STORED_IMAGE{1, 1, {9}}));
  // The reverse also holds: "ico" exists only among the icons, so a button naming it finds
  // nothing.
  EXPECT_EQ(picture_of(8).picture_error, kErrNotFound);
}

TEST(ScreenReader, ScreenNamesAndDirectories) {
  const auto named = [](const std::string& id) { return screen(window(id, 0, Bytes())); };
  Opened opened(make_file({{"UIW_WINDOW", {{"X", named("FROM_WINDOWS")}, {"lower", named("LOWER")}}},
                           {"OTHER", {{"X", named("FROM_OTHER")}}}}));
  // "X" exists in both directories under different ids, which shows where each name was found. A
  // path to an existing directory is followed; an unknown directory falls back to "UIW_WINDOW",
  // and so does a bare name, even after another directory was read.
  EXPECT_EQ(read_screen(*opened.file, "~OTHER~X").window.object.string_id, "FROM_OTHER");
  EXPECT_EQ(read_screen(*opened.file, "~NOPE~X").window.object.string_id, "FROM_WINDOWS");
  EXPECT_EQ(read_screen(*opened.file, "x").window.object.string_id, "FROM_WINDOWS");
  // A lower-case stored name is found only through a path, which keeps the case.
  const STORED_SCREEN lower = read_screen(*opened.file, "lower");
  EXPECT_EQ(lower.failure, LoadFailure::no_screen);
  EXPECT_EQ(lower.error, kErrNotFound);
  EXPECT_TRUE(lower.window.load_failed);
  EXPECT_EQ(read_screen(*opened.file, "~UIW_WINDOW~lower").window.object.string_id, "LOWER");

  hand::Scratch scratch;
  // 100 bytes end before offset 256, where the inode entries begin, so the file cannot be used.
  // Reading from it must still return a result: the same no_screen failure as a missing name, but
  // with kErrInvalid as the error.
  UI_DATA_FILE broken(scratch.write("short.dat", std::vector<uint8_t>(100)).c_str(), kModeRead);
  const STORED_SCREEN none = read_screen(broken, "X");
  EXPECT_EQ(none.failure, LoadFailure::no_screen);
  EXPECT_EQ(none.error, kErrInvalid);
}

TEST(ClassTables, ClassesAndUserFunctions) {
  // Names must be in strictly ascending order, which also rules out duplicates.
  for (size_t i = 1; i < kObjectClasses.size(); ++i)
    EXPECT_LT(std::string(kObjectClasses[i - 1].name), kObjectClasses[i].name);
  EXPECT_EQ(find_object_class(1008)->name, std::string("UIW_COMBO_BOX"));
  EXPECT_EQ(find_object_class(4), nullptr);
  EXPECT_EQ(find_object_class("UIW_VT_LIST"), 1010);
  EXPECT_EQ(find_object_class("UIW_STATUS_BAR"), std::nullopt);
  // Each class in the table needs a record type to decode into; an id without one gives -1.
  for (const auto& row : kObjectClasses) EXPECT_GE(record_index_of_class(row.class_id), 0) << row.name;
  EXPECT_EQ(record_index_of_class(3005), -1);

  // The lookup ignores case and returns the function's index. The whole name must match, so one
  // missing letter gives -1, as does an absent name.
  EXPECT_EQ(find_user_function(std::string("hscrollback")), 0);
  EXPECT_EQ(find_user_function(std::string("ABOUTFUNCTION")), 1);
  EXPECT_EQ(find_user_function(std::string("AboutFunctio")), -1);
  EXPECT_EQ(find_user_function(std::nullopt), -1);
  // Case folding reaches beyond ASCII: 0xC9 and 0xE9 are the capital and small e with acute accent
  // in Latin-1.
  EXPECT_TRUE(equal_ignoring_case("\xC9T\xC9", "\xE9t\xE9"));
  EXPECT_EQ(find_user_function(std::string("\xC0")), -1);
}

TEST(StoredImage, PixelColours) {
  EXPECT_EQ(pixel_colour(7).colour, (Rgb{192, 192, 192}));
  EXPECT_FALSE(pixel_colour(7).transparent);
  EXPECT_EQ(pixel_colour(9).colour, (Rgb{0, 0, 255}));
  // A value past the first sixteen still gives an opaque colour, here black; 0xFF is the one
  // tested as transparent.
  EXPECT_EQ(pixel_colour(0x10).colour, (Rgb{0, 0, 0}));
  EXPECT_FALSE(pixel_colour(0x10).transparent);
  EXPECT_TRUE(pixel_colour(0xFF).transparent);
}

}  // namespace
