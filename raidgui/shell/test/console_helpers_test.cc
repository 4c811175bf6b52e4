#include "raidgui/shell/console_helpers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <vector>

#include "platform/kit/test/kit_fixture.h"
#include "raidgui/shell/test/text_check.h"

namespace kest::console {
namespace {

using testing::built_language;

struct Box {
  std::string text, caption;
  UINT type = 0;
};

// Helpers on the built language library, RAID.LOG in a scratch program folder, boxes recorded and answered from a
// list (OK when it runs out).
class Helpers : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/kest-helpers-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    home_ = templ;
    setenv("KEST_HOME", home_.c_str(), 1);
    LanguageLibrary lib = built_language();
    ASSERT_TRUE(lib.loaded());
    helpers_ =
        std::make_unique<ConsoleHelpers>(std::move(lib), [this](const char* text, const char* caption, UINT type) {
          boxes_.push_back({text, caption, type});
          if (answers_.empty()) return IDOK;
          const int a = answers_.front();
          answers_.erase(answers_.begin());
          return a;
        });
  }
  void TearDown() override {
    helpers_.reset();
    unsetenv("KEST_HOME");
    std::error_code ec;
    std::filesystem::permissions(home_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(home_, ec);
  }
  std::vector<std::string> log_lines() {
    std::ifstream in(home_ / "RAID.LOG");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string log_bytes() {
    std::ifstream in(home_ / "RAID.LOG", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::filesystem::path home_;
  std::unique_ptr<ConsoleHelpers> helpers_;
  std::vector<Box> boxes_;
  std::vector<int> answers_;
};

TEST_F(Helpers, StampedAndPlainLinesAppendToRaidLogInTheProgramFolder) {
  EXPECT_EQ(ConsoleHelpers::log_path(), home_ / "RAID.LOG");
  const std::string eighty(80, 'x');
  EXPECT_EQ(helpers_->raid_log(0x4000007C, eighty), 0);
  EXPECT_EQ(helpers_->log_changed(), 1);
  EXPECT_EQ(helpers_->raid_log_ex(0, "plain", false), 0);
  // A second line before the main window's timer saw the first keeps it at 1, so the "new lines" picture still shows.
  EXPECT_EQ(helpers_->log_changed(), 1);
  helpers_->set_log_changed(2);
  EXPECT_EQ(helpers_->raid_log_ex(0, "plain", false), 0);
  EXPECT_EQ(helpers_->log_changed(), 2);
  EXPECT_EQ(helpers_->raid_log_ex(0, "\nstarts with a line end", false), 0);
  const std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 5u);
  // Text 400 with the message and the time: weekday, month, day right-aligned in two, time, year.
  EXPECT_TRUE(
      std::regex_match(lines[0], std::regex(eighty + " : (Sun|Mon|Tue|Wed|Thu|Fri|Sat) "
                                                     "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                     "[ 123][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] 20[0-9]{2}")))
      << lines[0];
  EXPECT_EQ(lines[1], "plain");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "starts with a line end");
}

TEST_F(Helpers, TheTimeStampHasItsFixedLayout) {
  std::tm t{};
  t.tm_wday = 2, t.tm_mon = 11, t.tm_mday = 1, t.tm_hour = 9, t.tm_min = 5, t.tm_sec = 7, t.tm_year = 126;
  EXPECT_EQ(log_time_text(t), "Tue Dec  1 09:05:07 2026\n");
  EXPECT_EQ(log_time_text(t).size(), 25u);
}

TEST_F(Helpers, ALongLineIsCutAndKeepsItsEnd) {
  ASSERT_EQ(helpers_->raid_log_ex(0, std::string(300, 'a'), false), 0);
  ASSERT_EQ(helpers_->raid_log(0, std::string(300, 'b')), 0);
  const std::string bytes = log_bytes();
  EXPECT_EQ(bytes, std::string(126, 'a') + "\n" + std::string(126, 'b') + "\n");
}

// A line that cannot be written is said once, with its cause, and again only after a line was written meanwhile.
TEST_F(Helpers, AnUnwritableLogDropsTheLineAndSaysSoOnce) {
  if (geteuid() == 0) {
    // root writes through permissions: make the log name a folder instead.
    std::filesystem::create_directory(home_ / "RAID.LOG");
  } else {
    std::filesystem::permissions(home_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  }
  EXPECT_EQ(helpers_->raid_log(0, "lost"), 1);
  EXPECT_EQ(helpers_->write_log_line(0, "lost", false), 1);
  EXPECT_EQ(helpers_->log_changed(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text.rfind(std::string(LOG_FAILURE_TEXT) + "\n" + (home_ / "RAID.LOG").string() + ": ", 0), 0u)
      << boxes_[0].text;
  EXPECT_EQ(boxes_[0].type & MB_ICONEXCLAMATION, MB_ICONEXCLAMATION);

  std::filesystem::remove(home_ / "RAID.LOG");
  std::filesystem::permissions(home_, std::filesystem::perms::owner_all);
  EXPECT_EQ(helpers_->raid_log(0, "written"), 0);
  std::filesystem::remove(home_ / "RAID.LOG");
  std::filesystem::create_directory(home_ / "RAID.LOG");
  EXPECT_EQ(helpers_->raid_log(0, "lost again"), 1);
  EXPECT_EQ(boxes_.size(), 2u);
}

// Another user of the program folder may put a link or a FIFO at RAID.LOG: neither is followed or waited on, the
// line is refused (and said), and Clear puts an empty file of its own in its place.
TEST_F(Helpers, ALinkOrAFifoAtTheLogsPlaceIsRefusedAndClearReplacesIt) {
  const std::filesystem::path victim = home_ / "victim";
  const std::filesystem::path log = home_ / "RAID.LOG";
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"link to a file", [&] { std::filesystem::create_symlink(victim, log); }},
      {"link to nothing", [&] { std::filesystem::create_symlink(home_ / "made-by-the-console", log); }},
      {"FIFO", [&] { ASSERT_EQ(mkfifo(log.c_str(), 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(victim, std::ios::trunc) << "precious\n";
    c.make();
    boxes_.clear();
    EXPECT_EQ(helpers_->raid_log(0, "a line"), 1);
    std::ofstream(home_ / "RAID.CON") << "report\n";
    EXPECT_EQ(helpers_->copy_report_to_log(), 1);
    std::string error;
    EXPECT_EQ(ConsoleHelpers::open_log(O_RDONLY, &error), -1);
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(home_ / "made-by-the-console"));

    EXPECT_EQ(helpers_->clear_log(), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(log)));
    EXPECT_EQ(std::filesystem::file_size(log), 0u);
    std::ifstream in(victim);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "precious");
    EXPECT_EQ(helpers_->raid_log_ex(0, "mine", false), 0);
    EXPECT_EQ(log_bytes(), "mine\n");
    std::filesystem::remove(log);
  }
}

// A full disk or a file-size limit cuts a write short: the piece written is taken back, so the log is as it was and
// the next line starts on a line of its own. The limit is set in a child, which ignores SIGXFSZ as the console does.
TEST_F(Helpers, AnAppendCutShortLeavesTheLogAsItWas) {
  ASSERT_EQ(helpers_->raid_log_ex(0, "before", false), 0);
  const std::string before = log_bytes();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlim_t room = before.size() + 10;
    const rlimit limit{room, room};
    const bool refused =
        setrlimit(RLIMIT_FSIZE, &limit) == 0 && helpers_->raid_log_ex(0, std::string(60, 'x'), false) == 1;
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(log_bytes(), before);
  ASSERT_EQ(helpers_->raid_log_ex(0, "after", false), 0);
  EXPECT_EQ(log_bytes(), before + "after\n");
}

TEST_F(Helpers, BoxesOfTextsJoinTheirLinesAndTakeTheDefaultCaption) {
  // message n is language text n + 1: message 100 is text 101.
  EXPECT_EQ(helpers_->message_box_ids(nullptr, ICON_INFORMATION, 0, 100), ANSWER_OK);
  // message2 -1 shows one line even when message3 is given; message3 -1 stops after two.
  EXPECT_EQ(helpers_->message_box_ids("Mine", ICON_STOP, 0, 100, -1, 159), ANSWER_OK);
  EXPECT_EQ(helpers_->message_box_ids("Mine", ICON_STOP, 0, 100, 159, -1), ANSWER_OK);
  EXPECT_EQ(helpers_->message_box_ids("Mine", ICON_STOP, 0, 100, 159, 100), ANSWER_OK);
  ASSERT_EQ(boxes_.size(), 4u);
  const std::string m100 = helpers_->text(101), m159 = helpers_->text(160);
  EXPECT_EQ(boxes_[0].text, m100);
  EXPECT_EQ(boxes_[0].caption, helpers_->text(TEXT_BOX_CAPTION));
  EXPECT_EQ(boxes_[1].text, m100);
  EXPECT_EQ(boxes_[1].caption, "Mine");
  EXPECT_EQ(boxes_[2].text, m100 + "\n" + m159);
  EXPECT_EQ(boxes_[3].text, m100 + "\n" + m159 + "\n" + m100);
}

TEST_F(Helpers, ButtonsIconsAndAnswers) {
  struct Case {
    int icon, cancel_code, answer;
    UINT type;
    int result;
  };
  const Case cases[] = {
      {ICON_EXCLAMATION, 0, IDOK, MB_TASKMODAL | MB_OK | MB_ICONEXCLAMATION, ANSWER_OK},
      {ICON_QUESTION, ANSWER_CANCEL, IDOK, MB_TASKMODAL | MB_OKCANCEL | MB_ICONQUESTION, ANSWER_OK},
      {ICON_STOP, ANSWER_CANCEL, IDCANCEL, MB_TASKMODAL | MB_OKCANCEL | MB_ICONSTOP, ANSWER_CANCEL},
      {ICON_INFORMATION, 0, IDOK, MB_TASKMODAL | MB_OK | MB_ICONINFORMATION, ANSWER_OK},
      {7, 0, IDOK, MB_TASKMODAL | MB_OK | MB_ICONINFORMATION, ANSWER_OK},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    answers_ = {c.answer};
    EXPECT_EQ(helpers_->message_box_text("c", c.icon, c.cancel_code, "one", "two"), c.result) << c.icon;
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].type, c.type) << c.icon;
    EXPECT_EQ(boxes_[0].text, "one\ntwo");
  }
}

TEST_F(Helpers, ABoxCutsItsTextAndCaption) {
  helpers_->message_box_text(std::string(300, 'c').c_str(), 0, 0, std::string(200, 'a').c_str(),
                             std::string(200, 'b').c_str());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text.size(), BOX_TEXT_MAX);
  EXPECT_EQ(boxes_[0].caption.size(), BOX_TEXT_MAX);
}

TEST(LanguageLibraryTest, TextsByNumberAreCutAndMissingOnesAreEmpty) {
  LanguageLibrary lib = built_language();
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(lib.text(160), "RAID Console");
  EXPECT_EQ(lib.text(160, 4), "RAID");
  EXPECT_EQ(lib.text(65000), "");
  EXPECT_EQ(lib.format(TEXT_LOG_LINE, "a", "b"), "a : b");
  LanguageLibrary none;
  EXPECT_FALSE(none.loaded());
  EXPECT_EQ(none.text(160), "");
  LanguageLibrary moved = std::move(lib);
  EXPECT_TRUE(moved.loaded());
  EXPECT_FALSE(lib.loaded());  // NOLINT(bugprone-use-after-move): the moved-from library is empty
}

// A text is used as a format only for the arguments its conversions take: a wrong translation reads no argument.
TEST(LanguageLibraryTest, ATextIsUsedAsAFormatOnlyForTheArgumentsItTakes) {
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

  // The library's texts go through the same check.
  LanguageLibrary lib = built_language();
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(lib.format(TEXT_LOG_LINE, 3), lib.text(TEXT_LOG_LINE));
  EXPECT_EQ(lib.format(TEXT_LOG_LINE, "a", 3), lib.text(TEXT_LOG_LINE));
  EXPECT_EQ(lib.format(TEXT_LOG_LINE, std::string(200, 'x').c_str(), "b"), std::string(TEXT_MAX, 'x'));
  EXPECT_EQ(lib.format_max(3, TEXT_LOG_LINE, "a", "b"), "a :");
  EXPECT_EQ(LanguageLibrary().format(TEXT_LOG_LINE, "a", "b"), "");
}

// The texts the helpers format take the arguments the helpers pass.
TEST(LanguageLibraryTest, TextsOfTheHelpersTakeTheirArguments) {
  LanguageLibrary lib = built_language();
  ASSERT_TRUE(lib.loaded());
  const std::pair<UINT, const char*> uses[] = {{TEXT_BOX_CAPTION, ""}, {TEXT_LOG_LINE, "s,s"}, {101, ""}};
  for (const auto& [id, expected] : uses) {
    EXPECT_FALSE(lib.text(id).empty()) << id;
    EXPECT_EQ(format_conversions(lib.text(id, FORMAT_TEXT_MAX)), expected) << id;
  }
}

// The boxes as the kit shows them: the headless display answers from its script.
class HelpersOnTheKit : public KitTest {};

TEST_F(HelpersOnTheKit, TheKitBoxAnswersOkOrCancel) {
  ConsoleHelpers helpers(built_language());
  headless().script("answer Cancel\nanswer OK\nanswer OK\n");
  EXPECT_EQ(helpers.message_box_text("Question", ICON_QUESTION, ANSWER_CANCEL, "Go on?"), ANSWER_CANCEL);
  EXPECT_EQ(helpers.message_box_text("Question", ICON_QUESTION, ANSWER_CANCEL, "Go on?"), ANSWER_OK);
  EXPECT_EQ(helpers.message_box_ids(nullptr, ICON_INFORMATION, 0, 100), ANSWER_OK);
  EXPECT_EQ(kit_native::open_message_box(), nullptr);
}

}  // namespace
}  // namespace kest::console

namespace kest::console {
namespace {

TEST_F(Helpers, AlertEventsBecomeTheirBoxes) {
  struct Case {
    EVENT_TYPE code;
    int raw, value;
    std::string caption;  // empty: the default caption
    UINT icon;
    std::vector<int> messages;
  };
  const LanguageLibrary& l = helpers_->language();
  const std::vector<Case> cases = {
      {27501, 35, 0, l.format(195, 3, 3), MB_ICONEXCLAMATION, {30}},  // row 35: channel 2 + 1, target 3
      {27502, 35, 0, l.format(195, 3, 3), MB_ICONEXCLAMATION, {31}},
      {27512, 16, 0, l.format(195, 2, 0), MB_ICONEXCLAMATION, {31}},
      {27503, 1, 4, l.format(195, 2, 4), MB_ICONINFORMATION, {32}},
      {27504, 0, 9, l.format(195, 1, 9), MB_ICONINFORMATION, {33}},
      {27505, 6, 0, l.format(200, 7), MB_ICONINFORMATION, {35}},
      {27506, 0, 0, l.format(200, 1), MB_ICONINFORMATION, {36}},
      {27507, 0, 0, "", MB_ICONINFORMATION, {40}},
      {27508, 0, 0, "", MB_ICONINFORMATION, {41}},
      {27509, 0, 0, "", MB_ICONINFORMATION, {44}},
      {27510, 1, 5, l.format(195, 2, 5), MB_ICONINFORMATION, {48}},
      {27511, 17, 0, l.format(195, 2, 1), MB_ICONEXCLAMATION, {51}},
      {27513, 2, 0, l.format(200, 3), MB_ICONINFORMATION, {73}},
      {27514, 0, 4, l.format(195, 1, 4), MB_ICONEXCLAMATION, {83}},
      {27515, 0, 4, l.format(195, 1, 4), MB_ICONEXCLAMATION, {85}},
      {27516, 0, 4, l.format(195, 1, 4), MB_ICONEXCLAMATION, {84}},
      {27517, 0, 0, l.format(200, 1), MB_ICONSTOP, {91}},
      {27518, 0, 0, l.format(200, 1), MB_ICONSTOP, {92}},
      {27541, 18, 0, l.format(195, 2, 2), MB_ICONSTOP, {764, 765}},
      {27548, 18, 0, l.format(195, 2, 2), MB_ICONSTOP, {764, 765}},
      {27544, 3, 0, l.format(200, 4), MB_ICONSTOP, {764, 765}},
      {27550, 3, 0, l.format(200, 4), MB_ICONSTOP, {764, 765}},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    UI_EVENT e(c.code, c.raw);
    e.value = c.value;
    EXPECT_TRUE(helpers_->event_message_box(e, nullptr)) << c.code;
    ASSERT_EQ(boxes_.size(), 1u) << c.code;
    EXPECT_EQ(boxes_[0].caption, c.caption.empty() ? helpers_->text(TEXT_BOX_CAPTION) : c.caption) << c.code;
    EXPECT_EQ(boxes_[0].type, MB_TASKMODAL | MB_OK | c.icon) << c.code;
    std::string text;
    for (int m : c.messages) text += (text.empty() ? "" : "\n") + helpers_->text(static_cast<UINT>(m + 1));
    EXPECT_EQ(boxes_[0].text, text) << c.code;
    EXPECT_FALSE(boxes_[0].text.empty()) << c.code;
  }
  // The failures of a format, a diagnostic and a fail-drive request are told with their own texts about the drive.
  const std::pair<EVENT_TYPE, UINT> failures[] = {{27519, 388}, {27520, 398}, {27521, 369}};
  for (const auto& [code, text] : failures) {
    boxes_.clear();
    EXPECT_TRUE(helpers_->event_message_box(UI_EVENT(code, 35), nullptr)) << code;
    ASSERT_EQ(boxes_.size(), 1u) << code;
    EXPECT_EQ(boxes_[0].caption, l.format(195, 3, 3)) << code;
    EXPECT_EQ(boxes_[0].type, MB_TASKMODAL | MB_OK | MB_ICONEXCLAMATION) << code;
    EXPECT_EQ(boxes_[0].text, l.format(text, 3, 3)) << code;
  }
  boxes_.clear();
  for (EVENT_TYPE other : {27522, 27540, 27551, 27500, 1009})
    EXPECT_FALSE(helpers_->event_message_box(UI_EVENT(other), nullptr));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Helpers, TheAlarmQuestion) {
  answers_ = {IDCANCEL, IDOK};
  EXPECT_EQ(helpers_->alarm_confirm("stop the rebuild"), ANSWER_CANCEL);
  EXPECT_EQ(helpers_->alarm_confirm("x", "Mine"), ANSWER_OK);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].caption, ALARM_CAPTION);
  EXPECT_EQ(boxes_[0].text, helpers_->language().format(TEXT_ALARM_QUESTION, "stop the rebuild") + "\n" +
                                helpers_->text(TEXT_ALARM_NOTE));
  EXPECT_EQ(boxes_[0].type, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING);
  EXPECT_EQ(boxes_[1].caption, "Mine");
}

TEST_F(Helpers, TheReportIsCopiedIntoTheLogBetweenTwoFrames) {
  EXPECT_EQ(helpers_->copy_report_to_log(), 1);  // no RAID.CON: nothing
  EXPECT_FALSE(std::filesystem::exists(home_ / "RAID.LOG"));
  std::ofstream(home_ / "RAID.CON") << "\r\nfirst line\r\n" << std::string(300, 'x') << "\r\n";
  EXPECT_EQ(helpers_->copy_report_to_log(), 0);
  const std::string frame = helpers_->text(TEXT_REPORT_FRAME) + "\n";
  EXPECT_EQ(log_bytes(), frame + "\r\nfirst line\r\n" + std::string(300, 'x') + "\r\n" + frame);
  EXPECT_EQ(helpers_->log_changed(), 1);
}

// What lies at RAID.CON is not trusted either: a link is not followed into the log, and a FIFO is not waited on (a
// copy that waits is failed, then released by opening the FIFO's other end).
TEST_F(Helpers, ALinkOrAFifoAtTheReportsPlaceIsNotCopied) {
  const std::filesystem::path victim = home_ / "victim";
  const std::filesystem::path report = home_ / "RAID.CON";
  std::ofstream(victim) << "precious\n";
  const std::function<void()> makers[] = {
      [&] { std::filesystem::create_symlink(victim, report); },
      [&] { ASSERT_EQ(mkfifo(report.c_str(), 0600), 0); },
  };
  for (const auto& make : makers) {
    make();
    auto copy = std::async(std::launch::async, [&] { return helpers_->copy_report_to_log(); });
    if (copy.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the copy waits on the FIFO";
      const int writer = ::open(report.c_str(), O_WRONLY);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(copy.get(), 1);
    EXPECT_FALSE(std::filesystem::exists(home_ / "RAID.LOG"));
    std::filesystem::remove(report);
  }
}

TEST(SmallRules, BitsProcessorsAndSignatures) {
  struct Bit {
    uint32_t value;
    int n;
    uint32_t result;
  };
  for (const Bit& b : {Bit{6, 2, 1}, Bit{6, 1, 0}, Bit{6, 0, 6}, Bit{6, -3, 6}, Bit{0x80000000u, 32, 1}, Bit{1, 33, 0}})
    EXPECT_EQ(test_bit(b.value, b.n), b.result) << b.value << " " << b.n;
  EXPECT_EQ(is_processor_device("ZUKA-anything   ", 1), 1);
  EXPECT_EQ(is_processor_device("Processor       ", 1), 1);
  EXPECT_EQ(is_processor_device("Processor       ", 0), 0);
  EXPECT_EQ(is_processor_device("Processor      X", 1), 0);
  EXPECT_EQ(is_processor_device("DAT Tape        ", 1), 0);
  EXPECT_TRUE(cache_off_adapter(CACHE_OFF_BOARD_SIGNATURES[1]));
  EXPECT_FALSE(cache_off_adapter(0x4B455354));  // the simulated adapter's own
}

}  // namespace
}  // namespace kest::console
