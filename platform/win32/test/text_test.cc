#include "platform/win32/text.h"

#include <gtest/gtest.h>

#include "platform/win32/code_page.h"

namespace kest::win32 {
namespace {

TEST(TextCase, Latin1LettersPairAndEveryOtherByteStays) {
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool capital = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    const bool small = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
    SCOPED_TRACE(c);
    EXPECT_EQ(static_cast<unsigned char>(lower_latin1(ch)), capital ? c + 0x20 : c);
    EXPECT_EQ(static_cast<unsigned char>(upper_latin1(ch)), small ? c - 0x20 : c);
  }
  EXPECT_EQ(upper_case("K\xe9st-\xdf\xff"), "K\xc9ST-\xdf\xff");  // sharp s and y with diaeresis have no capital
  EXPECT_EQ(lower_case("KestServ"), "kestserv");
}

TEST(TextCase, ComparisonsFoldBothSides) {
  EXPECT_TRUE(equal_ignoring_case("SOFTWARE\\Kest", "software\\KEST"));
  EXPECT_TRUE(equal_ignoring_case("\xC9T\xC9", "\xE9t\xE9"));
  EXPECT_FALSE(equal_ignoring_case("\xD7", "\xF7"));  // multiplication and division signs are no pair
  EXPECT_FALSE(equal_ignoring_case("abc", "abcd"));
  EXPECT_LT(compare_ignoring_case("abc", "ABD"), 0);
  EXPECT_GT(compare_ignoring_case("abcd", "ABC"), 0);
  EXPECT_EQ(compare_ignoring_case("\xC0x", "\xE0X"), 0);
  EXPECT_LT(compare_ignoring_case("z", "\xE0"), 0);  // bytes compare unsigned: Latin-1 letters after ASCII
  EXPECT_TRUE(less_ignoring_case("Alpha", "beta"));
  EXPECT_FALSE(less_ignoring_case("BETA", "beta"));
}

TEST(CodePage, Windows1252BecomesUtf8) {
  const struct {
    std::string ansi, utf8;
  } cases[] = {
      {"plain ASCII\t\r\n", "plain ASCII\t\r\n"},
      {"caf\xE9 \xA0\xFF", "caf\xC3\xA9 \xC2\xA0\xC3\xBF"},        // Latin-1 in the upper half
      {"\x80\x84\x8A\x99\x9F", "\u20AC\u201E\u0160\u2122\u0178"},  // the code page's own 0x80-0x9F
      {"a\x81\x8D\x8F\x90\x9Dz", "a?????z"},                       // bytes it leaves undefined
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
  };
  for (const auto& c : cases) EXPECT_EQ(ansi_to_utf8(c.ansi), c.utf8) << c.ansi;
}

TEST(CodePage, Utf8BecomesWindows1252WhereTheCodePageHasTheCharacter) {
  const struct {
    std::string utf8, ansi;
  } cases[] = {
      {"plain ASCII\t\r\n", "plain ASCII\t\r\n"},
      {"caf\xC3\xA9 \xC2\xA0\xC3\xBF.txt", "caf\xE9 \xA0\xFF.txt"},  // Latin-1
      {"\u20AC\u201E\u0160\u2122\u0178", "\x80\x84\x8A\x99\x9F"},    // the code page's own 0x80-0x9F
      {"a\u2603b\U0001F600c\u0100\xC2\x81", "a?b?c??"},              // outside it: one '?' a character
      {"caf\xE9.txt", "caf\xE9.txt"},                                // no UTF-8: already the code page
      {"\xC3\xA9\xC3", "\xC3\xA9\xC3"},                              // a sequence cut short
      {"\xC0\xAF \xE0\x80\xAF", "\xC0\xAF \xE0\x80\xAF"},            // overlong forms
      {"\xED\xA0\x80", "\xED\xA0\x80"},                              // a surrogate
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},                      // past U+10FFFF
      {"\x80zz", "\x80zz"},                                          // a stray continuation byte
      {std::string("nul\0\xC3\xA9", 6), std::string("nul\0\xE9", 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_ansi(c.utf8), c.ansi) << c.utf8;
  // Every byte the code page defines comes back from its UTF-8.
  for (int b = 1; b < 256; ++b) {
    const std::string ansi(1, static_cast<char>(b));
    if (ansi_to_utf8(ansi) == "?" && b != '?') continue;  // undefined
    EXPECT_EQ(utf8_to_ansi(ansi_to_utf8(ansi)), ansi) << b;
  }
}

}  // namespace
}  // namespace kest::win32
