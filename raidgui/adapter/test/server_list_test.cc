// Server-list lines, the registration server line and the local entry.
#include "raidgui/adapter/server_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace kest::console {
namespace {

// Feeds server lines and whole list texts, held in memory, to the parsing functions and compares
// what comes back. The name is the part of a line before its first blank, a known word picks the
// logo, and the index is the caller's own number handed back. The local entry alone depends on the
// machine, so its expected value is worked out from the host name at run time.
TEST(ServerList, EachLineGivesANameAndTheLogoOfTheFirstWordFound) {
  struct Case {
    const char* line;
    const char* name;
    const char* logo;
  } cases[] = {
      {"ALPHA Windows NT 4.0", "ALPHA", "NT"},  // "NT" is looked for before "Windows"
      {"beta Windows 95", "beta", "WINDOWS"},      {"gamma OS2 Warp", "gamma", "OS2"},
      {"delta Novell NetWare", "delta", "NOVELL"}, {"eps BANYAN VINES", "eps", "BANYAN"},
      {"zeta Linux", "zeta", "DEF_SERVER_LOGO"},   {"eta windows nt", "eta", "DEF_SERVER_LOGO"},  // by case
      {"theta", "theta", "DEF_SERVER_LOGO"},                                                      // no blank
      {"iota OS2 and NT", "iota", "NT"},           {"", "", "DEF_SERVER_LOGO"},
  };
  for (const auto& c : cases) {
    const SERVER_ENTRY e = parse_server_line(c.line, 7);
    EXPECT_STREQ(e.name, c.name) << c.line;
    EXPECT_STREQ(e.logo, c.logo) << c.line;
    EXPECT_EQ(e.index, 7u);
  }
}

TEST(ServerList, AtMostTwentyLinesOfAtMost255CharactersWithoutTheirLineEnds) {
  std::string text;
  // Twenty-one lines go in, S0 to S20, so S20 is the one dropped and S19 is the last kept.
  for (int i = 0; i < 21; ++i) text += "S" + std::to_string(i) + " NT\r\n";
  auto lines = server_list_lines(text);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "S0 NT");
  EXPECT_EQ(lines[19], "S19 NT");

  lines = server_list_lines("A NT\n\nB NT");  // an empty line, a last line without its end
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "B NT");

  // The 45 characters past 255 are discarded and do not become a line of their own, so NEXT is
  // still the second line.
  lines = server_list_lines(std::string(300, 'x') + "\nNEXT\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 255u);
  EXPECT_EQ(lines[1], "NEXT");
  EXPECT_TRUE(server_list_lines("").empty());
}

TEST(ServerList, TheRegistrationServerIsTheFirstLineThatIsNoComment) {
  // Blanks and tabs before the text are skipped and the line end is cut off, but the blank inside
  // and the second word stay.
  EXPECT_EQ(registration_server("@ at\n# number\n; semicolon\n\n \t \n  \tREGHOST extra\r\nOTHER\n"), "REGHOST extra");
  EXPECT_EQ(registration_server("# only comments\n"), std::nullopt);
  EXPECT_EQ(registration_server(""), std::nullopt);
  EXPECT_EQ(registration_server("::1"), "::1");
}

TEST(ServerList, TheLocalEntryIsTheUpperCaseHostNameWithLocal) {
  // One byte more than gethostname may fill, so the name ends in a zero even when it is cut short.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  std::string expected = host;
  for (char& c : expected)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const SERVER_ENTRY e = local_server_entry();
  EXPECT_EQ(std::string(e.name), expected + "(LOCAL)");
  EXPECT_STREQ(e.logo, "NT");
}

}  // namespace
}  // namespace kest::console
