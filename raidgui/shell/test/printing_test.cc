// Printing on the headless kit: the page layout, and whole jobs through the print dialog (answered by the script) to a
// stand-in lp, whose PDF is read back with pdftotext; the refusals and their boxes.
#include "raidgui/shell/printing.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/kit/test/kit_fixture.h"
#include "raidgui/shell/test/print_support.h"
#include "raidgui/shell/test/text_check.h"

namespace kest::console {
namespace {

using testing::BoxWatch;
using testing::StandInSpooler;

TEST(PrintLayout, LinesBecomeRowsAndRowsPages) {
  const std::string sixty_one = [] {
    std::string s;
    for (int i = 1; i <= 121; ++i) s += "line " + std::to_string(i) + (i < 121 ? "\r\n" : "");
    return s;
  }();
  struct Case {
    const char* name;
    std::string text;
    int columns, rows;
    std::vector<size_t> page_sizes;
    std::vector<std::string> first_rows;
  };
  // Tabs fill up to the next multiple of 8, so "a", tab, "b" gives a, seven blanks, b. The literal
  // is split after \x01 because a following c would be read as another hex digit. At 4 columns,
  // "abcdefghij" breaks into 4, 4 and 2 characters.
  const Case cases[] = {
      {"three CR LF lines: three rows, no empty fourth",
       "one\r\ntwo\r\nthree\r\n",
       80,
       60,
       {3},
       {"one", "two", "three"}},
      {"a last line without a line feed keeps its last character", "one\r\nlast", 80, 60, {2}, {"one", "last"}},
      {"a lone line feed is one empty row", "\n", 80, 60, {1}, {""}},
      {"nothing at all is no page", "", 80, 60, {}, {}},
      {"121 lines at 60 a page: 60, 60 and 1", sixty_one, 80, 60, {60, 60, 1}, {"line 1", "line 2"}},
      {"a wide line goes on below, nothing cut", "abcdefghij\n", 4, 60, {3}, {"abcd", "efgh", "ij"}},
      {"tabs to columns of 8, control characters left out",
       "a\tb\x01"
       "c\x7f\r\n\tx\n",
       80,
       60,
       {2},
       {"a       bc", "        x"}},
      {"a carriage return inside a line is left out", "a\rb\n", 80, 60, {1}, {"ab"}},
  };
  for (const Case& c : cases) {
    const PRINT_PAGES pages = lay_out_text(c.text, c.columns, c.rows);
    std::vector<size_t> sizes;
    for (const auto& p : pages) sizes.push_back(p.size());
    EXPECT_EQ(sizes, c.page_sizes) << c.name;
    // Empty text gives no pages, so there is no first page to read. Otherwise just as many rows as
    // the case lists are compared, and the min keeps a shorter page from being read past its end.
    if (!pages.empty()) {
      const std::vector<std::string> first(
          pages[0].begin(), pages[0].begin() + static_cast<ptrdiff_t>(std::min(pages[0].size(), c.first_rows.size())));
      EXPECT_EQ(first, c.first_rows) << c.name;
    }
  }
  EXPECT_EQ(lay_out_text(sixty_one, 80, 60)[2][0], "line 121");
}

TEST(PrintLayout, APageHoldsTheRowsOfItsFontAndTheSpoolerGetsTheJobAsArguments) {
  const PAGE_GEOMETRY& g = page_geometry();
  // A4 with half-inch margins and a 10-point monospace face: some 85 columns and 60-odd rows.
  EXPECT_GT(g.columns, 80);
  EXPECT_LT(g.columns, 90);
  EXPECT_GT(g.rows_per_page, 55);
  EXPECT_LT(g.rows_per_page, 75);
  // The margin is taken off twice, at the top and at the bottom; the rows of a full page must fit
  // in what is left.
  EXPECT_LE(g.row_height * g.rows_per_page, g.height - 2 * g.margin);

  EXPECT_EQ(lp_arguments({"office 2", 3, true, "RAID Console"}, "/tmp/a.pdf"),
            (std::vector<std::string>{"-d", "office 2", "-n", "3", "-o", "collate=true", "-t", "RAID Console",
                                      "/tmp/a.pdf"}));
  EXPECT_EQ(lp_arguments({"", 2, false, ""}, "/tmp/a.pdf"),
            (std::vector<std::string>{"-n", "2", "-o", "collate=false", "/tmp/a.pdf"}));
  // A printer name that looks like an option still follows -d as an argument of its own. With a
  // single copy the collate option is left out; the calls above, with 3 and 2 copies, state it
  // either way.
  EXPECT_EQ(lp_arguments({"-x", 1, true, "t"}, "/tmp/a.pdf"),
            (std::vector<std::string>{"-d", "-x", "-n", "1", "-t", "t", "/tmp/a.pdf"}));
}

class Printing : public KitTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(language.loaded());
    owner = new RECORDING_WINDOW(0, 0, 40, 10);
    // The owner's title becomes the job's title: the first test finds it again after lp's -t.
    owner->set_title("Log Window");
    show(owner);
  }
  std::string write(const std::string& name, const std::string& text) {
    const std::filesystem::path path = spooler.folder() / name;
    // Binary mode keeps the CR LF pairs as given. The temporary stream closes at the end of this
    // statement, so the file is complete when its path is returned, and it goes away with the
    // spooler's folder.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  StandInSpooler spooler;
  LanguageLibrary language = testing::built_language();
  RECORDING_WINDOW* owner = nullptr;
};

TEST_F(Printing, TheChosenPrinterAndCopiesGoToLpWithTheTextOnPages) {
  const PAGE_GEOMETRY& g = page_geometry();
  std::string text;
  for (int i = 1; i <= g.rows_per_page + 2; ++i) text += "Row " + std::to_string(i) + "\r\n";
  // The W and columns - 1 x's fill one row exactly, so "tail" must wrap. With the two rows beyond
  // the first page, the second page gets 2 + 2 = 4 rows.
  const std::string wide = "W" + std::string(static_cast<size_t>(g.columns) - 1, 'x') + "tail";
  text += wide + "\r\n";
  const std::string path = write("report.txt", text);

  BoxWatch watch(manager);
  headless().script("print office 2\n");
  print_file(language, owner->screen_id, path.c_str());
  EXPECT_TRUE(watch.boxes.empty());
  ASSERT_TRUE(spooler.received());
  const std::vector<std::string> args = spooler.arguments();
  // Eight option arguments and the PDF's path. The test stops here on another count, as the lines
  // below take the last argument off the list.
  ASSERT_EQ(args.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
            (std::vector<std::string>{"-d", "office", "-n", "2", "-o", "collate=true", "-t", "Log Window"}));
  EXPECT_FALSE(std::filesystem::exists(args.back())) << "the temporary PDF is left behind";

  const auto pages = spooler.pages();
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0].size(), static_cast<size_t>(g.rows_per_page));
  EXPECT_EQ(pages[0].front(), "Row 1");
  EXPECT_EQ(pages[0].back(), "Row " + std::to_string(g.rows_per_page));
  EXPECT_EQ(pages[1], (std::vector<std::string>{"Row " + std::to_string(g.rows_per_page + 1),
                                                "Row " + std::to_string(g.rows_per_page + 2),
                                                wide.substr(0, static_cast<size_t>(g.columns)), "tail"}));
}

TEST_F(Printing, RefusalsAreToldAndACancelledDialogIsSilent) {
  const std::string path = write("RAID.CON", "\r\nOne line\r\n");
  struct Case {
    const char* name;
    std::string script;
    bool without_lp;
    std::string file;
    std::vector<std::string> says;  // in the box after text 647's line; empty: no box
  };
  const Case cases[] = {
      {"no lp",
       "print office 1\nexit\nanswer OK\n",
       true,
       path,
       {"cannot be printed", "lp cannot be run", "cups-client"}},
      {"no printer",
       "print -\nexit\nanswer OK\n",
       false,
       path,
       {"No printer was chosen", "lp: Error - No default destination."}},
      {"a file that cannot be read", "exit\nanswer OK\n", false, path + ".missing", {"RAID.CON.missing"}},
      {"a cancelled dialog", "answer Cancel\n", false, path, {}},
      {"nothing to print", "print office\n", false, write("empty.txt", ""), {}},
      {"no line feed", "print office\n", false, write("one.txt", "One line without its feed"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.without_lp) spooler.remove_lp();
    // One spooler serves all rows, and its script writes the arguments before it refuses a job.
    // Without this, the job refused in the "no printer" row would make received() true for the
    // later ones.
    std::filesystem::remove(spooler.folder() / "args.txt");
    BoxWatch watch(manager);
    // In the rows with a box, "exit" lets the watch read it while it is open and "answer OK" then
    // closes it. The unreadable file has no answer for the print dialog, as it is refused before
    // that.
    headless().script(c.script);
    print_file(language, owner->screen_id, c.file.c_str());
    // PATH is put back before the checks, so the next row finds lp again even after a continue.
    spooler.restore_lp();
    if (c.says.empty()) {
      EXPECT_TRUE(watch.boxes.empty());
      EXPECT_FALSE(spooler.received());
      continue;
    }
    ASSERT_EQ(watch.boxes.size(), 1u);
    const std::string& box = watch.boxes[0];
    // rfind with position 0 looks at the start alone, so the box must begin with this sentence;
    // the listed parts may stand anywhere in it.
    EXPECT_EQ(box.rfind("The file " + c.file + " cannot be printed.", 0), 0u) << box;
    for (const std::string& part : c.says) EXPECT_NE(box.find(part), std::string::npos) << box;
  }
}

}  // namespace
}  // namespace kest::console
