// The page flow by start mode and the small rules of the pages, by tables.
#include "raidgui/wizard/wizard_flow.h"

#include <gtest/gtest.h>

namespace kest::console {
namespace {

// These tests call free functions that work out page order, help topics, offered RAID levels and
// stripe list positions from their arguments alone, so no engine or adapter is needed and the
// tests can run in any order. wizard_next() takes the state of the current page and returns the
// page to show together with flags for work to be done on the way, such as building arrays.
// wizard_back() has to retrace that path, including the logical drive page that a spares-only run
// skipped.
TEST(WizardFlow, NextByStartModePageAndModel) {
  struct Case {
    const char* what;
    WIZARD_FLOW_STATE state;
    int page;
    // In the order of the checks below: finish, open_array_warning, build_arrays, build_lds and
    // spares_only.
    bool finish, warning, arrays, lds, spares_only;
  };
  // Custom mode walks through all four pages, express skips the array page and automatic goes from
  // the mode page right to the preview. A skipped page's work is asked for by a build flag
  // instead. State fields that a case does not name keep their defaults.
  const Case cases[] = {
      {"custom: mode page to arrays",
       {.page = PAGE_MODE, .start_mode = START_CUSTOM},
       PAGE_ARRAYS,
       false,
       false,
       false,
       false,
       false},
      {"custom: an open array with drives stays",
       {.page = PAGE_ARRAYS, .start_mode = START_CUSTOM, .open_array_busy = true, .new_arrays = true},
       PAGE_ARRAYS,
       false,
       true,
       false,
       false,
       false},
      {"custom: hot spares only skip the logical drives",
       {.page = PAGE_ARRAYS, .start_mode = START_CUSTOM, .new_spares = 1},
       PAGE_PREVIEW,
       false,
       false,
       false,
       false,
       true},
      {"custom: spares and a new array go on to the logical drives",
       {.page = PAGE_ARRAYS, .start_mode = START_CUSTOM, .new_arrays = true, .new_spares = 1},
       PAGE_LDS,
       false,
       false,
       false,
       false,
       false},
      {"custom: logical drives to preview",
       {.page = PAGE_LDS, .start_mode = START_CUSTOM},
       PAGE_PREVIEW,
       false,
       false,
       false,
       false,
       false},
      {"preview finishes in every mode",
       {.page = PAGE_PREVIEW, .start_mode = START_EXPRESS},
       PAGE_PREVIEW,
       true,
       false,
       false,
       false,
       false},
      {"express: arrays built, logical drives next",
       {.page = PAGE_MODE, .start_mode = START_EXPRESS},
       PAGE_LDS,
       false,
       false,
       true,
       false,
       false},
      {"express: logical drives to preview",
       {.page = PAGE_LDS, .start_mode = START_EXPRESS},
       PAGE_PREVIEW,
       false,
       false,
       false,
       false,
       false},
      {"automatic: everything built, preview",
       {.page = PAGE_MODE, .start_mode = START_AUTOMATIC},
       PAGE_PREVIEW,
       false,
       false,
       true,
       true,
       false},
  };
  // Flags expected to be false are compared as well, so a step that asks for extra work fails too.
  for (const Case& c : cases) {
    const WIZARD_NEXT n = wizard_next(c.state);
    EXPECT_EQ(n.page, c.page) << c.what;
    EXPECT_EQ(n.finish, c.finish) << c.what;
    EXPECT_EQ(n.open_array_warning, c.warning) << c.what;
    EXPECT_EQ(n.build_arrays, c.arrays) << c.what;
    EXPECT_EQ(n.build_lds, c.lds) << c.what;
    EXPECT_EQ(n.spares_only, c.spares_only) << c.what;
  }
}

// Spares only leads back from the preview to the arrays, as the logical drive page was skipped.
// With a new array as well, that page counts again and comes first.
TEST(WizardFlow, BackByStartMode) {
  struct Case {
    WIZARD_FLOW_STATE state;
    int back;
  };
  const Case cases[] = {
      {{.page = PAGE_MODE, .start_mode = START_CUSTOM}, NO_PAGE},
      {{.page = PAGE_ARRAYS, .start_mode = START_CUSTOM}, PAGE_MODE},
      {{.page = PAGE_PREVIEW, .start_mode = START_CUSTOM}, PAGE_LDS},
      {{.page = PAGE_PREVIEW, .start_mode = START_CUSTOM, .spares_only = true}, PAGE_ARRAYS},
      {{.page = PAGE_PREVIEW, .start_mode = START_CUSTOM, .spares_only = true, .new_arrays = true}, PAGE_LDS},
      {{.page = PAGE_LDS, .start_mode = START_EXPRESS}, PAGE_MODE},
      {{.page = PAGE_PREVIEW, .start_mode = START_EXPRESS}, PAGE_LDS},
      {{.page = PAGE_PREVIEW, .start_mode = START_AUTOMATIC}, PAGE_MODE},
      {{.page = PAGE_ARRAYS, .start_mode = START_NEW}, NO_PAGE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wizard_back(c.state), c.back) << "page " << c.state.page << " mode " << c.state.start_mode;
}

TEST(WizardFlow, HelpTopicPerPageAndAutomaticEverywhere) {
  EXPECT_EQ(wizard_help_context(PAGE_MODE, START_CUSTOM), 115);
  EXPECT_EQ(wizard_help_context(PAGE_ARRAYS, START_CUSTOM), 118);
  EXPECT_EQ(wizard_help_context(PAGE_LDS, START_EXPRESS), 122);
  EXPECT_EQ(wizard_help_context(PAGE_PREVIEW, START_CUSTOM), 127);
  // Counts through the page constants, so it relies on their being consecutive from PAGE_MODE to
  // PAGE_PREVIEW.
  for (int page = PAGE_MODE; page <= PAGE_PREVIEW; ++page) EXPECT_EQ(wizard_help_context(page, START_AUTOMATIC), 117);
}

// A full refresh builds the list from the drive count: one drive gives RAID 0, two add RAID 1,
// three or more give 0, 3 and 5. Without a full refresh the offered list stays, whatever the
// count, and RAID 0 is put back if spanning is off.
TEST(WizardFlow, LevelsOfferedByDriveCountWithRaid0NeverTakenAway) {
  using L = std::vector<int>;
  struct Case {
    L offered;
    int drives;
    // by_drive_count is true for the full refresh and false for a change of span or level.
    bool span, by_drive_count;
    L expected;
  };
  const Case cases[] = {
      // A full refresh: by the first array's drive count.
      {{}, 1, false, true, {0}},
      {{}, 2, false, true, {0, 1}},
      {{}, 3, false, true, {0, 3, 5}},
      {{}, 8, false, true, {0, 3, 5}},
      {{0, 1}, 4, false, true, {0, 3, 5}},
      {{0, 3, 5}, 2, true, true, {0, 1}},  // spanning keeps RAID 0 once offered
      {{}, 2, true, true, {1}},            // ... but does not add it
      {{}, 1, true, true, {0}},            // never an empty list
      // A span or level change: only RAID 0 may come back.
      {{1}, 4, false, false, {0, 1}},
      {{0, 1}, 4, true, false, {0, 1}},
      {{3, 5}, 2, true, false, {3, 5}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(raid_level_items(c.offered, c.drives, c.span, c.by_drive_count), c.expected)
        << c.offered.size() << " offered, " << c.drives << " drives, span " << c.span << ", full " << c.by_drive_count;
}

// The list starts at stripe index 3, so a position is the index less 3. An index below that has no
// position and gives -1.
TEST(WizardFlow, StripePositionsOfTheParameterDialog) {
  EXPECT_EQ(stripe_position(3), 0);               // 2 KB
  EXPECT_EQ(stripe_position(8), 5);               // 64 KB
  EXPECT_EQ(stripe_position(9), 6);               // 128 KB
  EXPECT_EQ(stripe_position(1), -1);              // 512 bytes: not in the list
  EXPECT_EQ(stripe_index_of_position(5, 5), 8);   // the sixth item is 64 KB
  EXPECT_EQ(stripe_index_of_position(-1, 5), 5);  // no current item keeps the value
  // Position 7 lies past the last item, 128 KB at position 6, so the old index 5 is kept just as
  // for -1.
  EXPECT_EQ(stripe_index_of_position(7, 5), 5);
}

}  // namespace
}  // namespace kest::console
