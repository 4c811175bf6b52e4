// Helpers every part of the console shares: the activity log RAID.LOG and message boxes made of numbered language
// texts. ConsoleHelpers holds what they need (the language library, log_changed); the console's shell owns one and
// hands it to whoever writes the log or shows a box. GUI thread only.
//
// RAID.LOG lies in the program folder (KEST_HOME, else the executable's folder). Every line is appended with the file
// opened and closed for that line. A stamped line is language text 400 used as a format with the message and the
// local time ("Tue Dec  1 09:05:07 2026" and a newline); an unstamped one is the text and a newline. A line holds at
// most 127 characters: a longer one is cut and still ends with its newline. Every successful write sets log_changed
// to 1 when it was 0 and to 2 otherwise; a log that cannot be opened drops the line, answers 1 and shows nothing.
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

#include "platform/kit/native_types.h"
#include "raidgui/shell/language_library.h"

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

  // ---- RAID.LOG ----
  static std::filesystem::path log_path();
  // A stamped line. The event id (an event-log style number) is accepted and not written.
  int raid_log(uint32_t event_id, std::string_view text);
  // A line with or without the stamp.
  int raid_log_ex(uint32_t event_id, std::string_view text, bool stamp);
  // 1 when RAID.LOG could not be opened (nothing written), else 0.
  int write_log_line(uint32_t event_id, std::string_view text, bool stamp);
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

 private:
  LanguageLibrary language_;
  BoxFunction box_;
  int log_changed_ = 0;
};

// The local time as a log stamp: "Tue Dec  1 09:05:07 2026\n".
std::string log_time_text(const std::tm& local);

// ---- Small rules every part asks ----
// An enclosure processor by its 16-character inquiry product id, asked in mode 1 only.
int is_processor_device(const char* product_id16, int mode);

}  // namespace kest::console
