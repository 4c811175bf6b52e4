// Texts used as printf formats: a text is a format only for the arguments its conversions take.
#include "raidgui/shell/language_text.h"

#include <gtest/gtest.h>

#include "raidgui/shell/printing.h"

namespace kest::console {
namespace {

TEST(LanguageText, ATextIsUsedAsAFormatOnlyForTheArgumentsItTakes) {
  EXPECT_EQ(format_conversions("%s %d %5d %-3s %c %ld %% %i"), "s,d,d,s,c,ld,i");
  EXPECT_EQ(format_conversions("no conversions 100%%"), "");
  EXPECT_EQ(format_conversions("%*d"), "*");

  EXPECT_EQ(format_checked("Drive %d of %s", 127, 3, "array"), "Drive 3 of array");
  EXPECT_EQ(format_checked("Level %c", 127, '5'), "Level 5");
  EXPECT_EQ(format_checked("%i MB", 127, 12), "12 MB");
  EXPECT_EQ(format_checked("%5d|", 127, 42), "   42|");
  // Wrong conversions, too many or too few: the text as it stands, no argument read.
  EXPECT_EQ(format_checked("Drive %s", 127, 3), "Drive %s");
  EXPECT_EQ(format_checked("Drive %d %d", 127, 3), "Drive %d %d");
  EXPECT_EQ(format_checked("Drive", 127, 3), "Drive");
  EXPECT_EQ(format_checked("%*d", 127, 3), "%*d");
  EXPECT_EQ(format_checked("100%%", 127), "100%");
  // Cut to the limit, never beyond.
  EXPECT_EQ(format_checked("%s", 5, "abcdefgh"), "abcde");
  EXPECT_EQ(format_checked("abc%", 2, 1), "ab");
}

TEST(LanguageText, TheBuiltLibraryGivesTextsCutToTheirBufferAndNothingForAMissingOne) {
  HMODULE language = LoadLibraryA((std::string(getenv("KEST_BINARY_DIR")) + "/bin/language.so").c_str());
  ASSERT_NE(language, nullptr);
  EXPECT_EQ(format_conversions(language_text(language, TEXT_PRINT_FAILED)), "s");
  EXPECT_EQ(language_text(language, TEXT_PRINT_FAILED, 4), language_text(language, TEXT_PRINT_FAILED).substr(0, 4));
  EXPECT_EQ(language_text(language, 65535), "");
  EXPECT_EQ(language_text(nullptr, TEXT_PRINT_FAILED), "");
  FreeLibrary(language);
}

}  // namespace
}  // namespace kest::console
