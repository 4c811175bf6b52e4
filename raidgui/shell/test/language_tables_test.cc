// The language tables from the built library: the two names put together from texts, indexes outside a table, and
// a library that is not there.
#include "raidgui/shell/language_tables.h"

#include <gtest/gtest.h>

#include "raidgui/shell/test/text_check.h"

namespace kest::console {
namespace {

using testing::built_language;

TEST(LanguageTables, FilledFromTheLibraryWithTheTwoComposedStateNames) {
  const LanguageLibrary lib = built_language();
  ASSERT_TRUE(lib.loaded());
  const LANGUAGE_TABLES t = fill_language_tables(lib);
  EXPECT_TRUE(t.english());
  EXPECT_EQ(t.device_type_names[1], lib.text(TEXT_DISK_TYPE_NAME));
  for (size_t i = 0; i < DEVICE_TYPES; ++i) EXPECT_EQ(t.device_type_names[i], lib.text(DEVICE_TYPE_TEXTS[i])) << i;
  // State 4 is the hot-spare caption without its "(%d)"; state 5 two texts run together.
  EXPECT_EQ(t.device_state_names[4], lib.text(722).substr(4));
  EXPECT_EQ(t.device_state_names[5], lib.text(729) + lib.text(387));
  // Text 387 alone is also the rebuild's node tail and the drive window's state: the whole name, words and all.
  EXPECT_EQ(t.device_state_names[5], " " + lib.text(387));
  EXPECT_EQ(t.device_state_names[10], lib.text(734));
  for (size_t i = 0; i < DEVICE_STATES; ++i) EXPECT_FALSE(t.device_state_names[i].empty()) << i;
  EXPECT_EQ(t.reconstruct_mode_names[2], lib.text(737));
  EXPECT_EQ(t.wizard_page_titles[0], lib.text(738));
  EXPECT_EQ(t.wizard_page_titles[3], lib.text(741));
  // No text the code formats: none of them may carry a conversion.
  for (const std::string& name : t.device_state_names) EXPECT_EQ(format_conversions(name), "") << name;
}

TEST(LanguageTables, IndexesOutsideATableAndAMissingLibrary) {
  LANGUAGE_TABLES t;
  t.device_state_names.fill("s");
  t.device_state_names[10] = "last";
  t.device_state_names[0] = "first";
  EXPECT_EQ(t.device_state_name(11), "last");  // a state above 10 reads as the last name
  EXPECT_EQ(t.device_state_name(200), "last");
  EXPECT_EQ(t.device_state_name(-1), "first");

  // A library without the texts: empty slots, nothing else.
  const LANGUAGE_TABLES empty = fill_language_tables(LanguageLibrary{});
  EXPECT_FALSE(empty.english());
  EXPECT_EQ(empty.device_state_names[4], "");
  EXPECT_EQ(empty.device_state_names[5], "");
}

}  // namespace
}  // namespace kest::console
