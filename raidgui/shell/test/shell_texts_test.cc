// Every language text the shell uses is in the built library, and the texts it formats take exactly the arguments it
// passes (a wrong one would be shown as it stands).
#include <gtest/gtest.h>

#include "raidgui/shell/test/text_check.h"

namespace kest::console {
namespace {

TEST(ShellTexts, EveryTextIsThereWithTheConversionsItIsGiven) {
  const LanguageLibrary lib = testing::built_language();
  ASSERT_TRUE(lib.loaded());
  struct Text {
    UINT id;
    const char* conversions;
  };
  const Text texts[] = {
      // Boxes (message n shows text n + 1): discard, read failures, the alerts, busy, switches, connections.
      {2, ""},
      {15, ""},
      {16, ""},
      {17, ""},
      {19, ""},
      {31, ""},
      {32, ""},
      {33, ""},
      {34, ""},
      {36, ""},
      {37, ""},
      {41, ""},
      {42, ""},
      {45, ""},
      {46, ""},
      {49, ""},
      {52, ""},
      {55, ""},
      {74, ""},
      {78, ""},
      {81, ""},
      {84, ""},
      {85, ""},
      {86, ""},
      {87, ""},
      {92, ""},
      {93, ""},
      {96, ""},
      {97, ""},
      {765, ""},
      {766, ""},
      // Captions, titles, status panels, tool tips and labels.
      {54, ""},
      {127, ""},
      {146, ""},
      {147, ""},
      {148, ""},
      {149, ""},
      {150, ""},
      {151, ""},
      {152, ""},
      {153, ""},
      {154, ""},
      {155, ""},
      {156, ""},
      {157, ""},
      {158, ""},
      {159, ""},
      {160, ""},
      {162, ""},
      {163, ""},
      {165, ""},
      {167, ""},
      {170, "d"},
      {171, "d"},
      {176, ""},
      {177, ""},
      {178, ""},
      {195, "d,d"},
      {200, "d"},
      {315, ""},
      {400, "s,s"},
      {401, ""},
      {402, "s"},
      {403, ""},
      {418, ""},
      {419, ""},
      {426, ""},
      {427, "d"},
      {428, ""},
      {429, ""},
      {431, "d"},
      {448, "d,d"},
      {449, "d,d"},
      {450, "s,d,d"},
      {451, "d,d"},
      {452, "s,d,d"},
      {580, ""},
      {694, ""},
      {695, ""},
      {696, "s,s,d"},
      {721, ""},
      {743, "s"},
      {744, "d,d"},
      {757, ""},
      {760, ""},
      {761, ""},
      {807, ""},
      // The language tables.
      {720, ""},
      {515, ""},
      {516, ""},
      {246, ""},
      {247, ""},
      {248, ""},
      {249, ""},
      {722, "d"},
      {724, ""},
      {725, ""},
      {726, ""},
      {727, ""},
      {729, ""},
      {387, ""},
      {730, ""},
      {731, ""},
      {732, ""},
      {733, ""},
      {734, ""},
      {735, ""},
      {736, ""},
      {737, ""},
      {738, ""},
      {739, ""},
      {740, ""},
      {741, ""},
  };
  for (const Text& t : texts) {
    const std::string text = lib.text(t.id, FORMAT_TEXT_MAX);
    EXPECT_FALSE(text.empty()) << t.id;
    EXPECT_EQ(detail::normalised(format_conversions(text)), t.conversions) << t.id << ": " << text;
  }
}

}  // namespace
}  // namespace kest::console
