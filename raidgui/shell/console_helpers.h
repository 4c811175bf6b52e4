// Helpers every part of the console shares: the activity log RAID.LOG and message boxes made of numbered language
// texts. ConsoleHelpers holds what they need (the language library, log_changed); the console's shell owns one and
// hands it to whoever writes the log or shows a box. GUI thread only.
//
// RAID.LOG lies in the program folder (KEST_HOME, else the executable's folder). Every line is appended with the file
// opened and closed for that line. A stamped line is language text 400 used as a format with the message and the
// local time ("Tue Dec  1 09:05:07 2026" and a newline); an unstamped one is the text and a newline. A line holds at
// most 127 characters: a longer one is cut and still ends with its newline. A successful write sets log_changed to 1
// when it was 0 (the main window's timer shows the "new lines" picture for 1 and then sets 2; viewing the log sets
// 0), and leaves 1 and 2 as they are, so that two lines between two ticks still show the picture.
//
// Users of the machine may write the program folder, so what lies at RAID.LOG is not trusted: it is opened without
// following a symbolic link and without waiting on a FIFO, and anything but a regular file is refused. A line is
// appended whole or not at all (a write cut short by a full disk or a file-size limit is taken back), and Clear
// replaces the file rather than truncating what it names. A line that cannot be written answers 1; the first such
// failure after a written line (or at start) is said in a box with its cause, later ones are not.
//
// Boxes are task-modal kit message boxes without owner (MessageBoxA; the headless display answers them from its
// script), shown through a function the caller may replace (a test records them). They answer ANSWER_OK (14001) for
// OK and ANSWER_CANCEL (14002) otherwise. A box's text and caption hold at most 255 characters each.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/kit/event.h"
#include "platform/kit/native_types.h"
#include "raidgui/shell/language_library.h"

class UI_TASK_MANAGER;

namespace kest::console {

// The console's answers of a box (and of every modal wait): OK and Cancel.
inline constexpr int ANSWER_OK = 14001;
inline constexpr int ANSWER_CANCEL = 14002;

// Icon kinds of message_box_text / message_box_ids; kinds above 3 count as 3.
inline constexpr int ICON_EXCLAMATION = 0, ICON_QUESTION = 1, ICON_STOP = 2, ICON_INFORMATION = 3;

// Language texts the helpers use.
inline constexpr UINT TEXT_BOX_CAPTION = 160;  // caption of a box that is given none
inline constexpr UINT TEXT_LOG_LINE = 400;     // format of a stamped log line: message, time
inline constexpr size_t LOG_LINE_MAX = 127;
// Event ids of the console's message table that go with RAID.LOG lines (not written to the file): an ordinary line,
// and the two kinds of failure.
inline constexpr uint32_t LOG_EVENT_MESSAGE = 0x4000007C, LOG_EVENT_FAILURE = 0xC000007E, LOG_EVENT_ERROR = 0xC0000080;
inline constexpr size_t BOX_TEXT_MAX = 255;
inline constexpr size_t BOX_CAPTION_TEXT_MAX = 59;
inline constexpr size_t ALERT_CAPTION_MAX = 63;      // an alert box's formatted caption
inline constexpr UINT TEXT_REPORT_FRAME = 401;       // the line before and after RAID.CON copied into RAID.LOG
inline constexpr size_t REPORT_COPY_LINE_MAX = 159;  // RAID.CON is copied in pieces of at most this many characters
inline constexpr UINT TEXT_ALARM_QUESTION = 402;     // "... %s ...": the question of an alarm box
inline constexpr UINT TEXT_ALARM_NOTE = 403;         // the line after it
inline constexpr const char* ALARM_CAPTION = "Helm Desk(TM) Alarm";
inline constexpr UINT TEXT_DRIVE_CAPTION = 195;  // alert caption: channel, target
inline constexpr UINT TEXT_LD_CAPTION = 200;     // alert caption: logical drive number

// The alert events: completion functions append them to the kit's event queue; the console's window manager turns
// them into boxes, whichever loop took them (busy_window_manager.h).
inline constexpr int ALERT_FIRST = 27501, ALERT_LAST = 27550;

class ConsoleHelpers {
 public:
  // Shows a box: text, caption, MB_* flags; answers IDOK, IDCANCEL, IDYES or IDNO.
  using BoxFunction = std::function<int(const char* text, const char* caption, UINT type)>;

  // Takes the loaded language library; an empty box function means the kit's MessageBoxA without owner.
  explicit ConsoleHelpers(LanguageLibrary language, BoxFunction box = {});
  ConsoleHelpers(const ConsoleHelpers&) = delete;
  ConsoleHelpers& operator=(const ConsoleHelpers&) = delete;

  const LanguageLibrary& language() const { return language_; }
  std::string text(UINT id, size_t max = TEXT_MAX) const { return language_.text(id, max); }
  // Message n of the boxes below: language text n + 1.
  std::string message_text(int message) const { return language_.text(static_cast<UINT>(message + 1)); }

  // ---- RAID.LOG ----
  static std::filesystem::path log_path();
  // A stamped line. The event id (an event-log style number) is accepted and not written.
  int raid_log(uint32_t event_id, std::string_view text);
  // A line with or without the stamp.
  int raid_log_ex(uint32_t event_id, std::string_view text, bool stamp);
  // 1 when RAID.LOG could not be opened or written (nothing written), else 0.
  int write_log_line(uint32_t event_id, std::string_view text, bool stamp);
  // RAID.LOG replaced by an empty file; 1 when it could not be.
  int clear_log();
  // RAID.LOG opened with `access` (O_RDONLY, or O_WRONLY | O_APPEND | O_CREAT) when it is a regular file and no
  // link; the descriptor, or -1 with *error saying why.
  static int open_log(int access, std::string* error);
  // 0 nothing written since the shell last looked, 1 one line, 2 more.
  int log_changed() const { return log_changed_; }
  void set_log_changed(int value) { log_changed_ = value; }

  // ---- Boxes ----
  // Lines 1-3 (2 and 3 when given) one below the other; the caption, or language text 160 when none is given; OK and
  // Cancel when cancel_code is not 0, else OK alone. The window manager, OK code and the two values that the box
  // ignores are not taken.
  int message_box_text(const char* caption, int icon, int cancel_code, const char* line1, const char* line2 = nullptr,
                       const char* line3 = nullptr);
  // The same with language texts message + 1: message2 + 1 unless message2 is -1, message3 + 1 unless message2 or
  // message3 is -1; each at most 127 characters.
  int message_box_ids(const char* caption, int icon, int cancel_code, int message1, int message2 = -1,
                      int message3 = -1);
  // A box with the given MB_* flags as it is (the boxes the request layer words itself); answers the Win32 id.
  int show_box(const char* text, const char* caption, UINT type);
  // The question before a long operation is aborted or the alarm is switched: text 402 with `argument`, a line
  // break, text 403; the caption given or ALARM_CAPTION; OK and Cancel with Cancel the default, warning icon.
  int alarm_confirm(const char* argument, const char* caption = nullptr);
  // An alert event becomes its box (OK only) and the window manager's front window is drawn again; any other event
  // does nothing. True when it was an alert. Besides the alerts 27501-27550, the failures of a format (27519), a
  // diagnostic (27520) and a fail-drive request nobody waits for (27521) are told with their own texts (388, 398 and
  // 369 with the drive of the row raw code).
  bool event_message_box(const UI_EVENT& event, UI_TASK_MANAGER* manager);

  // ---- RAID.CON ----
  static std::filesystem::path report_path();
  // Appends RAID.CON to RAID.LOG between two lines of text 401; 1 and nothing written when either file cannot be
  // opened or the log not written, else 0 (log_changed as for a line).
  int copy_report_to_log();

 private:
  int append_to_log(std::string_view bytes);
  void note_log_written();
  void note_log_failed(const std::string& cause);

  LanguageLibrary language_;
  BoxFunction box_;
  int log_changed_ = 0;
  bool log_failure_said_ = false;
};

// The box that says the log cannot be written; its second line is the cause.
inline constexpr const char* LOG_FAILURE_TEXT =
    "The console cannot write its log RAID.LOG; its changes are not logged.";

// The local time as a log stamp: "Tue Dec  1 09:05:07 2026\n".
std::string log_time_text(const std::tm& local);

// ---- Small rules every part asks ----
// Bit n - 1 of the value (0 or 1) for n from 1; the value itself for n up to 0.
uint32_t test_bit(uint32_t value, int n);
// An enclosure processor by its 16-character inquiry product id, asked in mode 1 only.
int is_processor_device(const char* product_id16, int mode);
// The adapter models whose wizard cache-policy default is direct I/O, by board signature.
inline constexpr uint32_t CACHE_OFF_BOARD_SIGNATURES[] = {0x4B455331, 0x4B455332};
bool cache_off_adapter(uint32_t board_signature);

}  // namespace kest::console
