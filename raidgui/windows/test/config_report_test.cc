// The configuration report of configurations read through the console's driver layer from the in-process simulated
// adapters, against golden texts written from the report's rules; the report window on the headless kit with the
// built screen file; the report printed through a stand-in lp; the refusals.
#include "raidgui/windows/config_report.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "platform/kit/headless.h"
#include "platform/kit/kit.h"
#include "raidgui/adapter/config_formats.h"
#include "raidgui/adapter/test/sim_fixture.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/printing.h"
#include "raidgui/shell/test/print_support.h"
#include "raidgui/shell/test/text_check.h"

namespace kest::console {
namespace {

namespace fs = std::filesystem;
using testing::BoxWatch;
using testing::StandInSpooler;

constexpr size_t kConfig40Bytes = 25412;

// Opened as binary so that CR LF pairs reach the tests unchanged. A file that cannot be opened
// gives an empty string, so a missing golden text shows up as lines that differ and not as an
// error of its own.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// `end` closes a line and does not separate two: "a\nb\n" gives two lines, not three. Empty lines
// in between are kept, and a last piece without an end counts as a line.
std::vector<std::string> split(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t next; (next = text.find(end, at)) != std::string::npos; at = next + end.size())
    lines.push_back(text.substr(at, next - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// Found beside this source file through __FILE__, so the source tree must be present where the
// test runs. Golden files end their lines with LF alone, although the report itself uses CR LF.
std::vector<std::string> golden(const std::string& name) {
  return split(read_bytes(fs::path(__FILE__).parent_path() / "golden" / name), "\n");
}

// What the report window showed while it waited (read by the window manager's exit function on the script's "exit").
struct Shown {
  std::string front, server, adapter;
  std::vector<std::string> items;
  // Starts true because look narrows it with &=, one item after another. It stays true for an
  // empty list, so it means something only together with the check of the items.
  bool items_flat = true;
  std::map<std::string, int> prompt_colours;  // the foreground of each coloured prompt
  // Starts true so that the later check for false passes only if look really ran.
  bool busy = true;
  int pointer_image = 0;
};
// The exit function is a plain function with no argument for the test's own data, so the target is
// passed through this pointer. A test sets it before the window is shown and clears it before its
// local Shown goes away.
Shown* g_shown = nullptr;

// Copies what is on screen while the report window is up, since the window is gone once
// show_config_report returns. It answers EV_NO_OPERATION, and the script's later steps still reach
// the window.
EVENT_TYPE look(UI_SCREEN_DISPLAY*, UI_EVENT_QUEUE*, UI_TASK_MANAGER* manager) {
  auto* front = static_cast<UIW_WINDOW*>(manager->First());
  if (!front || !g_shown) return EV_NO_OPERATION;
  g_shown->front = front->ObjectName();
  if (auto* p = front->Find(REPORT_SERVER_PROMPT)) g_shown->server = p->text_of();
  if (auto* p = front->Find(REPORT_ADAPTER_PROMPT)) g_shown->adapter = p->text_of();
  // Only direct children of the window are visited. Prompts without a palette are left out, so the
  // comparison also fails if a prompt that should be plain gains a colour.
  for (auto* c = front->First(); c; c = c->Next()) {
    const auto* object = static_cast<UI_WINDOW_OBJECT*>(c);
    if (object->class_id == ID_PROMPT && object->palette)
      g_shown->prompt_colours[object->ObjectName()] = object->palette->foreground;
  }
  // The cast holds because the fixture's manager, the one these tests hand to the window, is a
  // BUSY_WINDOW_MANAGER.
  g_shown->busy = static_cast<BUSY_WINDOW_MANAGER*>(manager)->busy();
  g_shown->pointer_image = kit_headless()->pointer_image();
  if (auto* list = dynamic_cast<UIW_WINDOW*>(front->Find(REPORT_LIST))) {
    for (auto* c = list->First(); c; c = c->Next()) {
      auto* item = dynamic_cast<UIW_BUTTON*>(static_cast<UI_WINDOW_OBJECT*>(c));
      if (!item) continue;
      g_shown->items.emplace_back(item->text_of());
      // One item that differs in its button flags, its centring or its value makes the result
      // false for the whole list.
      g_shown->items_flat &= item->button_flags == BTF_NO_3D && item->flags == WOF_JUSTIFY_CENTER && item->value == 0;
    }
  }
  return EV_NO_OPERATION;
}

// Joins the simulated adapter with a headless kit, the built screen file and a home directory
// under the test's root, so that a test can read a configuration, show it and print it without a
// display or a real printer.
class ConfigReport : public testing::SimTest {
 protected:
  ConfigReport() : display("headless"), queue(&display), manager(&display, &queue) {
    queue.AddDevice(new UI_KEYBOARD_DEVICE(D_ON));
    queue.AddDevice(new UI_MOUSE_DEVICE(D_ON, DM_VIEW));
    queue.AddDevice(new UI_CURSOR_DEVICE(D_OFF, DM_VIEW));
  }
  // The home directory is set up first so that report_path leads into the test's own directory.
  // The kit hooks are installed before the screen file is opened, and TearDown undoes the two in
  // the opposite order. KEST_SCREEN_FILE must name the built screen file, or the fixture fails
  // here.
  void SetUp() override {
    SimTest::SetUp();
    home = root() / "home";
    fs::create_directories(home);
    setenv("KEST_HOME", home.c_str(), 1);
    ASSERT_TRUE(helpers.language().loaded());
    screenfile::install_kit_hooks(nullptr);
    const char* screens = getenv("KEST_SCREEN_FILE");
    ASSERT_NE(screens, nullptr);
    ASSERT_EQ(screenfile::open_default_data_file(screens), 0) << screens;
  }
  void TearDown() override {
    screenfile::close_default_data_file();
    screenfile::remove_kit_hooks();
    unsetenv("KEST_HOME");
    SimTest::TearDown();
  }

  // The adapter's configuration as the console reads it: the 40-LD record through the driver layer, converted.
  ADAPTER_CONFIG read_configuration(const std::string& setup_json, int channels) {
    use(setup_json);
    EXPECT_EQ(open_session(0), 0u);
    testing::Reply reply = read(OP_EXTENDED, 0, EXT_READ_CONFIG40, 0, 0, kConfig40Bytes);
    EXPECT_EQ(reply.status, 0u);
    ADAPTER_CONFIG image;
    EXPECT_TRUE(config40_to_config(image, reply.data, channels));
    return image;
  }
  std::string setup_of_test(const std::string& name) { return read_bytes(fs::path(__FILE__).parent_path() / name); }

  // The source holds a pointer to `working`, so the caller's configuration must outlive it. Pass a
  // named variable, not a temporary.
  REPORT_SOURCE source(const ADAPTER_CONFIG& working) {
    return {&working, "Adapter 1 (KestRAID 40LD)", "kestsrv", &helpers};
  }
  // The events left in the queue, taken out.
  std::vector<EVENT_TYPE> drain() {
    std::vector<EVENT_TYPE> types;
    UI_EVENT e;
    while (queue.GetEvent(e, Q_NO_BLOCK) == 0) types.push_back(e.type);
    return types;
  }

  // The order of these members matters: the queue is built with the display's address and the
  // manager with both, and members are constructed in the order declared and destroyed in reverse.
  UI_SCREEN_DISPLAY display;
  UI_EVENT_QUEUE queue;
  BUSY_WINDOW_MANAGER manager;
  ConsoleHelpers helpers{testing::built_language()};  // boxes on the kit
  fs::path home;
};

// Compares the file's bytes as well as its lines, because a comparison of lines alone would not
// notice a wrong line end.
TEST_F(ConfigReport, RaidConOfEachSetupIsItsGoldenTextWithCrLfLineEnds) {
  const struct {
    const char* name;
    std::string setup;
    int channels;
    const char* golden;
  } setups[] = {
      {"default.json", testing::sim_setup("default.json"), 2, "default.txt"},
      {"spanned 40-LD setup", setup_of_test("spanned.json"), 3, "spanned.txt"},
  };
  for (const auto& s : setups) {
    SCOPED_TRACE(s.name);
    const ADAPTER_CONFIG image = read_configuration(s.setup, s.channels);
    ASSERT_TRUE(write_config_report(image, helpers));
    const std::string bytes = read_bytes(ConsoleHelpers::report_path());
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    // A lone LF adds a piece to the second split but not to the first: "a\nb\r\n" gives one line
    // by CR LF and two by LF. Equal counts therefore mean that the LFs are all preceded by a CR.
    EXPECT_EQ(split(bytes, "\r\n").size(), split(bytes, "\n").size()) << "a line ends without CR LF";
    const std::vector<std::string> lines = split(bytes, "\r\n"), expected = golden(s.golden);
    for (size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
      EXPECT_EQ(i < lines.size() ? lines[i] : "<none>", i < expected.size() ? expected[i] : "<none>")
          << "line " << i + 1;
    }
  }
}

TEST_F(ConfigReport, ValuesAnImageShouldNotHoldAreUnknownAndNothingIsComputedWithoutDrives) {
  ADAPTER_CONFIG image;
  // A fresh image has no logical drives, so the report is its leading empty line and the count.
  ASSERT_TRUE(write_config_report(image, helpers));
  EXPECT_EQ(read_bytes(ConsoleHelpers::report_path()), "\r\nLogical drives configured: 0\r\n");

  image.ld_count = 2;
  image.lds[0].state = 5;
  image.lds[0].raid_level = 1;
  // The top bit is the write policy and the rest the stripe index, so 0x80 gives Write-Back with
  // index 0. The 12 used for the second drive leaves the bit clear, giving Write-Through, and lies
  // above the highest index, 9. Both stripes are therefore Unknown.
  image.lds[0].stripe_write = 0x80;  // stripe index 0: a stripe the adapter gave that has no index
  image.lds[0].read_policy = 3;
  image.lds[0].cache_policy = 2;
  image.lds[0].drives_per_span = 0;
  image.lds[0].rows[0].span_count = 1;
  // A size other than zero, so that the expected 0 MB can only come from the number of drives and
  // not from an empty span.
  image.lds[0].span_size[0] = 2097152;
  // Copied after the fields above are set, so the two drives differ only in the two values changed
  // next.
  image.lds[1] = image.lds[0];
  image.lds[1].stripe_write = 12;
  image.lds[1].drives_per_span = 1;  // RAID 1 of one drive: no drive holds data
  const std::vector<std::string> lines = config_report_lines(image, helpers.language());
  const std::vector<std::string> expected = {"Logical drives configured: 2",
                                             " ",
                                             "Logical Drive 1",
                                             "State: Unknown ",
                                             "RAID Level: 1 ",
                                             "Write Policy: Write-Back ",
                                             "Read Policy: Unknown ",
                                             "Cache Policy: Unknown ",
                                             "Stripe Size: Unknown",
                                             "Drives per Span: 0 ",
                                             "Usable Size: 0 MB",
                                             "Physical Drives:",
                                             " ",
                                             " ",
                                             "Logical Drive 2",
                                             "State: Unknown ",
                                             "RAID Level: 1 ",
                                             "Write Policy: Write-Through ",
                                             "Read Policy: Unknown ",
                                             "Cache Policy: Unknown ",
                                             "Stripe Size: Unknown",
                                             "Drives per Span: 1 ",
                                             "Usable Size: 0 MB",
                                             "Physical Drives:",
                                             " ",
                                             "  Span 0:",
                                             "    Channel 1, Target 0"};
  EXPECT_EQ(lines, expected);
}

// Follows one showing of the window from a busy caller to OK: first its contents as look saw them,
// then the help call, and last the state left behind in the manager and the queue.
TEST_F(ConfigReport, TheWindowShowsTheReportAsListItemsAndEndsOnOkAfterHelp) {
  const ADAPTER_CONFIG image = read_configuration(setup_of_test("spanned.json"), 3);
  Shown shown;
  g_shown = &shown;
  manager.exit_function = &look;
  busy_on(&queue, &manager);  // the caller was busy: the window waits with the busy cursor off
  // Queued beforehand because show_config_report does not return until the window has ended.
  // "exit" triggers look while the window is up, F1 asks for help without closing it, and the
  // click ends it.
  kit_headless()->script("exit\nkey F1\nclick BTN_OK\n");
  show_config_report(source(image), queue, manager);
  // Unhooked before `shown` is checked, so that nothing can write to it any more.
  manager.exit_function = nullptr;
  g_shown = nullptr;

  EXPECT_EQ(shown.front, REPORT_SCREEN);
  EXPECT_EQ(shown.server, "kestsrv");
  EXPECT_EQ(shown.adapter, "Adapter 1 (KestRAID 40LD)");
  std::vector<std::string> expected = golden("spanned.txt");
  expected.erase(expected.begin());  // the file's leading empty line
  EXPECT_EQ(shown.items, expected);
  EXPECT_TRUE(shown.items_flat);
  EXPECT_EQ(kit_native::last_help().file, REPORT_HELP_FILE);
  EXPECT_EQ(kit_native::last_help().data, static_cast<uintptr_t>(REPORT_HELP_CONTEXT));
  EXPECT_FALSE(shown.busy);
  EXPECT_EQ(shown.pointer_image, DM_VIEW);
  EXPECT_FALSE(manager.busy());
  // The RAID prompts in the colour of kind 4 (colour 5), the two names in that of the report's kind 2 (colour 1).
  EXPECT_EQ(
      shown.prompt_colours,
      (std::map<std::string, int>{
          {"RAID_PRM_SERVER", 5}, {"RAID_PRM_ADAPTER", 5}, {REPORT_SERVER_PROMPT, 1}, {REPORT_ADAPTER_PROMPT, 1}}));
  EXPECT_EQ(manager.First(), nullptr);
  // Only the last event is fixed; what else the window leaves in the queue is not part of the
  // test.
  const std::vector<EVENT_TYPE> left = drain();
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left.back(), EV_REDISPLAY);
  EXPECT_FALSE(fs::exists(ConsoleHelpers::report_path())) << "showing the report writes no file";
}

// The optional arguments replace what the source says: the list comes from `on_drive` and the two
// prompts from the given texts, while `working` only fills the source. The window is closed here
// with its close box, not with OK.
TEST_F(ConfigReport, AConfigurationOfItsOwnAndGivenNamesAreShownAndClosingTheWindowEndsIt) {
  const ADAPTER_CONFIG working = read_configuration(testing::sim_setup("default.json"), 2);
  const ADAPTER_CONFIG on_drive = read_configuration(setup_of_test("spanned.json"), 3);
  Shown shown;
  g_shown = &shown;
  manager.exit_function = &look;
  kit_headless()->script("exit\nclose\n");
  show_config_report(source(working), queue, manager, &on_drive, "Configuration on the drive", "Channel 1, Target 0");
  manager.exit_function = nullptr;
  g_shown = nullptr;

  EXPECT_EQ(shown.server, "Configuration on the drive");
  EXPECT_EQ(shown.adapter, "Channel 1, Target 0");
  ASSERT_FALSE(shown.items.empty());
  EXPECT_EQ(shown.items[0], "Logical drives configured: 7");
  EXPECT_EQ(manager.First(), nullptr);
  EXPECT_EQ(drain().back(), EV_REDISPLAY);
}

// Checks both products of printing: RAID.CON must equal the golden text line for line, while the
// spooled pages hold the same text without its layout.
TEST_F(ConfigReport, PrintingWritesRaidConAndSendsItsTextToTheSpooler) {
  StandInSpooler spooler;
  const ADAPTER_CONFIG image = read_configuration(setup_of_test("spanned.json"), 3);
  kit_headless()->script("print office\n");
  ASSERT_TRUE(print_config_report(source(image), nullptr));

  // The pages are compared as text only, so outer spaces are cut and blank lines dropped: "
  // Channel 1, Target 0" is expected as "Channel 1, Target 0", and a line of one space is not
  // expected at all.
  std::vector<std::string> expected;
  for (const std::string& line : golden("spanned.txt")) {
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos) expected.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
  }
  EXPECT_EQ(split(read_bytes(ConsoleHelpers::report_path()), "\r\n"), golden("spanned.txt"));
  ASSERT_TRUE(spooler.received());
  const std::vector<std::string> args = spooler.arguments();
  ASSERT_EQ(args.size(), 7u);
  // The last of the seven arguments is left out of the comparison; only its presence is checked,
  // through the count above.
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 1),
            (std::vector<std::string>{"-d", "office", "-n", "1", "-t", "RAID.CON"}));
  const auto pages = spooler.pages();
  const size_t rows = golden("spanned.txt").size();
  const size_t per_page = static_cast<size_t>(page_geometry().rows_per_page);
  // Rounded up, and counted from all the golden rows, since blank lines take room on paper too.
  // With 50 rows to a page, 120 rows would give (120 + 49) / 50 = 3 pages.
  EXPECT_EQ(pages.size(), (rows + per_page - 1) / per_page);
  std::vector<std::string> printed;
  for (const auto& page : pages) printed.insert(printed.end(), page.begin(), page.end());
  EXPECT_EQ(printed, expected);
}

// The spooler stands ready although nothing should reach it, so that a job sent in spite of the
// failure would be noticed.
TEST_F(ConfigReport, ARaidConThatCannotBeWrittenIsToldAndNothingIsPrinted) {
  StandInSpooler spooler;
  const ADAPTER_CONFIG image = read_configuration(testing::sim_setup("default.json"), 2);
  std::ofstream(root() / "plain-file") << "x";
  // The path leads through a regular file, so no directory can be made there and the report cannot
  // be created, whatever rights the test runs with. TearDown removes the variable again.
  setenv("KEST_HOME", (root() / "plain-file" / "home").c_str(), 1);
  BoxWatch watch(manager);
  kit_headless()->script("exit\nanswer Cancel\n");
  EXPECT_FALSE(print_config_report(source(image), nullptr));
  EXPECT_EQ(watch.boxes, std::vector<std::string>{"The file cannot be created."});
  EXPECT_FALSE(spooler.received());
}

}  // namespace
}  // namespace kest::console
