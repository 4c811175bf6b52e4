/*
 * Checks the listing produced by dump_file against data files built in memory. The dump helper
 * writes the bytes to a scratch file, opens it and returns the printed text. One test compares the
 * complete listing of a well-formed file, so a change in wording or spacing shows up there; the
 * other searches for the lines that report a directory cycle, damaged screens and an unreadable
 * file.
 */
#include "tools/screendump/dump.h"

#include <gtest/gtest.h>

#include <sstream>

#include "raidgui/screenfile/test/golden_file.h"
#include "raidgui/screenfile/test/hand_file.h"
#include "tools/screenc/data_file_writer.h"

namespace {

std::string dump(const std::vector<uint8_t>& bytes, screendump::DumpOptions options = {}) {
  // Declared before file, so it is destroyed after it and outlives the open data file.
  hand::Scratch scratch;
  UI_DATA_FILE file(scratch.write("f.dat", bytes).c_str(), screenfile::kModeRead);
  std::ostringstream out;
  screendump::dump_file(file, options, out);
  return out.str();
}

TEST(Dump, GoldenFile) {
  screendump::DumpOptions options;
  options.pixels = true;
  // The size is computed because it appears twice in the expected text and changes with the
  // screen's encoding.
  const size_t screen_size = golden::tiny_screen().b.size();
  const std::string expected =
      "version 3.2, created 2020-09-13 12:26:40 UTC, modified 2020-09-13 12:26:40 UTC, first free inode 5\n"
      "~  inode 0, directory\n"
      "  \"UIW_WINDOW\"  inode 1, id 0, directory\n"
      "    \"TINY\"  inode 3, id 1007, " +
      std::to_string(screen_size) +
      " bytes\n"
      "  \"UI_BITMAP\"  inode 2, id 0, directory\n"
      "    \"dot\"  inode 4, id 21, 6 bytes\n"
      "inodes:\n"
      "  0: 62 bytes, directory, 4 links, blocks 5\n"
      "  1: 37 bytes, directory, 2 links, blocks 6\n"
      "  2: 36 bytes, directory, 2 links, blocks 7\n"
      "  3: " +
      std::to_string(screen_size) +
      " bytes, 1 links, blocks 8\n"
      "  4: 6 bytes, 1 links, blocks 9\n"
      "screen \"TINY\": ratios 1/10 1/10\n"
      "  window \"TINY\" region (0,0,20,-2) cells flags 0x0000 window-flags 0x0005 compare \"\"\n"
      "    UIW_TITLE \"Hi\"\n"
      "    UIW_BUTTON \"BTN_OK\" #7 region (1,2,8,3) mini-cells flags 0x0040 user-function \"AboutFunction\""
      " button-flags 0x0220 value 14001 depth 2 text \"OK\" picture \"dot\" (2x1)\n"
      "pictures in ~UI_BITMAP:\n"
      "  \"dot\" 2x1\n"
      "    F.\n";
  EXPECT_EQ(dump(golden::tiny_file(), options), expected);
}

TEST(Dump, CyclesAndFaultsAreShownOnce) {
  screenc::DataFileWriter writer(0);
  writer.make_directory("~", "UIW_WINDOW");
  // The link leads from a subdirectory back to inode 0, so a walk without a record of visited
  // directories would not end.
  writer.add_link("~UIW_WINDOW", "BACK_TO_ROOT", 0, 0);
  golden::Bytes broken;
  // The byte offset expected below depends on what is written here; adding a field or lengthening
  // the name moves it.
  broken.u32(1).u32(10).u32(1).u32(10).u16(0).str("BROKEN").u16(0).u16(0).u16(0).u16(0).u16(1).u16(1);
  broken.u16(0).u16(0).u16(0).absent().absent().u16(1).u16(4);  // one child of class 4
  writer.add_object("~UIW_WINDOW", "BROKEN", 1007, broken.b);
  // The name holds a newline and a byte above 0x7F to exercise both conversions in quoted, and the
  // empty body makes reading stop at byte 0.
  writer.add_object("~UIW_WINDOW", "odd\n\xe9", 1007, {});
  const std::string out = dump(*writer.build());
  EXPECT_NE(out.find("\"BACK_TO_ROOT\"  inode 0, id 0, directory shown above"), std::string::npos) << out;
  EXPECT_NE(out.find("window \"BROKEN\" region (0,0,1,1) cells flags 0x0000 window-flags 0x0000 [load failed]"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("reading stopped at byte 50: unknown class id 4"), std::string::npos) << out;
  EXPECT_NE(out.find("screen \"odd\\n\xc3\xa9\""), std::string::npos) << out;
  EXPECT_NE(out.find("reading stopped at byte 0: record cut by the end of the object"), std::string::npos) << out;

  // When the file cannot be opened the error line is the whole output, so this comparison is
  // exact.
  EXPECT_EQ(dump(std::vector<uint8_t>(100)), "the file cannot be read: error 22\n");
}

}  // namespace
