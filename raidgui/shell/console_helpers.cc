/*
 * Appends lines to RAID.LOG, shows message boxes built from language texts and turns alert events
 * into such boxes. A log line runs from raid_log through raid_log_ex to write_log_line, which
 * builds it, and on to append_to_log, which opens, writes and closes the file; the copy of
 * RAID.CON joins that path at append_to_log. Success marks the log as changed and re-arms the
 * failure box, while a failure may show that box through message_box_text. Numbered-text and alert
 * boxes end in message_box_text as well, and box_ is the one way out to the screen. The free
 * functions at the end are small tests on bits, product ids and board signatures.
 */
#include "raidgui/shell/console_helpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/kit/native.h"
#include "platform/kit/task_manager.h"
#include "platform/win32/files.h"

namespace kest::console {
namespace {

// A new RAID.LOG gets what fopen would give it: the umask decides.
constexpr mode_t kNewLogMode = 0666;

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Counts bytes, not characters, and leaves a string of exactly max bytes as it is.
std::string cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

// A kind outside the four constants, negative ones included, falls to the information icon.
UINT icon_flag(int kind) {
  switch (kind) {
    case ICON_EXCLAMATION:
      return MB_ICONEXCLAMATION;
    case ICON_QUESTION:
      return MB_ICONQUESTION;
    case ICON_STOP:
      return MB_ICONSTOP;
    default:
      return MB_ICONINFORMATION;
  }
}

// Other users may write the program folder, so a file of the console's there is opened only when it is a regular file
// and no link; O_NONBLOCK: opening a FIFO must not wait for its other end. The descriptor, or -1 with *error.
int open_program_file(const std::filesystem::path& file, int access, std::string* error) {
  const std::string path = file.string();
  // The mode counts only when access holds O_CREAT and the file is new. O_CLOEXEC keeps the
  // descriptor from leaking into programs the console starts.
  const int fd = ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kNewLogMode);
  if (fd < 0) {
    *error = path + ": " + (errno == ELOOP ? "a symbolic link, not followed" : std::strerror(errno));
    return -1;
  }
  struct stat st {};
  // The check is made on the open descriptor, not on the path, so the file examined is the very
  // one that will be read or written, even if the name is changed meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = path + ": not a regular file";
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // O_NONBLOCK was wanted for the open alone and is cleared by now; the caller owns the descriptor
  // and must close it.
  return fd;
}

}  // namespace

std::string log_time_text(const std::tm& t) {
  char out[40];
  // The double modulo brings an out-of-range field back into its table: a tm_wday of -1 gives (-1
  // + 7) % 7 = 6, "Sat". tm_year counts from 1900, so 126 prints as 2026, and %2d pads a one-digit
  // day with a space to keep the width.
  std::snprintf(out, sizeof out, "%s %s %2d %02d:%02d:%02d %d\n", kWeekdays[(t.tm_wday % 7 + 7) % 7],
                kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return out;
}

ConsoleHelpers::ConsoleHelpers(LanguageLibrary language, BoxFunction box)
    : language_(std::move(language)), box_(std::move(box)) {
  // The box methods call box_ without testing it, so it must never stay empty; calling an empty
  // std::function throws.
  if (!box_)
    box_ = [](const char* text, const char* caption, UINT type) { return MessageBoxA(nullptr, text, caption, type); };
}

std::filesystem::path ConsoleHelpers::log_path() {
  return win32::home_folder() / "RAID.LOG";
}

int ConsoleHelpers::raid_log(uint32_t event_id, std::string_view text) {
  return raid_log_ex(event_id, text, true);
}

int ConsoleHelpers::raid_log_ex(uint32_t event_id, std::string_view text, bool stamp) {
  return write_log_line(event_id, text, stamp);
}

int ConsoleHelpers::write_log_line(uint32_t, std::string_view text, bool stamp) {
  std::string line;
  if (stamp) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string format = language_.text(TEXT_LOG_LINE);
    // Without text 400 the line still gets message and time. No newline is added in this branch
    // because the stamp from log_time_text brings its own.
    if (format.empty()) format = "%s  %s";
    // The string_view need not end in a NUL, hence the std::string copy; both temporaries live
    // until the call has returned.
    line = format_checked(format, FORMAT_TEXT_MAX, std::string(text).c_str(), log_time_text(local).c_str());
  } else {
    line = std::string(text) + "\n";
  }
  // A cut line keeps its end, so the next line does not run on.
  if (line.size() > LOG_LINE_MAX) {
    // An unstamped text of 200 characters makes a line of 201; it is cut to 126 and the newline
    // brings it to exactly 127. In a stamped line whose format puts the time last, the time is
    // what gets lost first.
    line.resize(LOG_LINE_MAX - 1);
    line += '\n';
  }
  return append_to_log(line);
}

int ConsoleHelpers::open_log(int access, std::string* error) {
  return open_program_file(log_path(), access, error);
}

// Writes bytes of any length; the limit of 127 belongs to write_log_line. Both results are noted
// here, so callers only pass the answer on.
int ConsoleHelpers::append_to_log(std::string_view bytes) {
  std::string error;
  const int fd = open_log(O_WRONLY | O_APPEND | O_CREAT, &error);
  if (fd < 0) {
    note_log_failed(error);
    return 1;
  }
  size_t done = 0;
  int failure = 0;
  // write may take only part of the bytes, so the loop goes on from done; an interrupted call that
  // wrote nothing is simply repeated.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved at once because the calls below may overwrite it. A write of 0 bytes sets
      // no errno, so it is counted as a full disk, which also keeps the loop from spinning.
      failure = n < 0 ? errno : ENOSPC;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (failure != 0 && done > 0) {
    // Take the torn piece back, so that the next line does not run on from it; only when nothing was appended
    // after it meanwhile.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    // After an O_APPEND write the offset stands just behind the bytes written, so a size equal to
    // it means nobody has added more. With 1000 bytes before and 40 of 80 written, end is 1040 and
    // the file goes back to 1000.
    if (end >= 0 && ::fstat(fd, &st) == 0 && st.st_size == end) {
      [[maybe_unused]] const int undone = ::ftruncate(fd, end - static_cast<off_t>(done));
    }
  }
  ::close(fd);
  if (failure != 0) {
    note_log_failed(log_path().string() + ": " + std::strerror(failure));
    return 1;
  }
  note_log_written();
  return 0;
}

// A success leaves log_changed_ and log_failure_said_ as they were, since no line was written. A
// failure shares the once-only box with the write failures, so it stays silent if one has already
// been told.
int ConsoleHelpers::clear_log() {
  std::string error;
  if (!win32::replace_file(log_path(), "", win32::kSharedFileMode, &error)) {
    note_log_failed(error);
    return 1;
  }
  return 0;
}

void ConsoleHelpers::note_log_written() {
  if (log_changed_ == 0) log_changed_ = 1;
  // Two failures, a success and another failure therefore show a box for the first and the last
  // failure only.
  log_failure_said_ = false;
}

void ConsoleHelpers::note_log_failed(const std::string& cause) {
  if (log_failure_said_) return;
  log_failure_said_ = true;  // before the box: its nested loop may write lines too
  // The null caption selects language text 160. The box reports the failure without logging it, so
  // it does not come back here by itself.
  message_box_text(nullptr, ICON_EXCLAMATION, 0, LOG_FAILURE_TEXT, cause.c_str());
}

std::filesystem::path ConsoleHelpers::report_path() {
  return win32::home_folder() / "RAID.CON";
}

int ConsoleHelpers::copy_report_to_log() {
  std::string error;
  const int fd = open_program_file(report_path(), O_RDONLY, &error);
  // A report that cannot be opened answers 1 without a box; only failures of the log itself are
  // announced.
  if (fd < 0) return 1;
  // On success the stream owns the descriptor and fclose closes it too; only when fdopen fails
  // must it be closed by hand.
  std::FILE* report = ::fdopen(fd, "r");
  if (!report) {
    ::close(fd);
    return 1;
  }
  const std::string frame = language_.text(TEXT_REPORT_FRAME) + "\n";
  std::string copy = frame;
  // One byte more than the piece, for the NUL that fgets adds. Longer lines arrive in several
  // pieces and are joined again without a break.
  char piece[REPORT_COPY_LINE_MAX + 1];
  while (std::fgets(piece, sizeof piece, report)) copy += piece;
  copy += frame;
  std::fclose(report);
  // The log is opened only once the whole copy is in memory. Handing it over in one call lets the
  // take-back of a torn write cover the frame and report together.
  return append_to_log(copy);
}

int ConsoleHelpers::message_box_text(const char* caption, int icon, int cancel_code, const char* line1,
                                     const char* line2, const char* line3) {
  // A null first line still leaves its place empty, so a second line appears below it.
  std::string text = line1 ? line1 : "";
  if (line2) text += std::string("\n") + line2;
  if (line3) text += std::string("\n") + line3;
  // Only a null caption selects the default; an empty string is shown as an empty caption.
  const std::string title =
      caption ? cut(caption, BOX_TEXT_MAX) : language_.text(TEXT_BOX_CAPTION, BOX_CAPTION_TEXT_MAX);
  const UINT type = MB_TASKMODAL | (cancel_code != 0 ? MB_OKCANCEL : MB_OK) | icon_flag(icon);
  // The cut falls on the joined text, so the last lines go first. Anything but IDOK counts as
  // Cancel; the value of cancel_code only chooses the buttons and is never returned.
  return box_(cut(text, BOX_TEXT_MAX).c_str(), title.c_str(), type) == IDOK ? ANSWER_OK : ANSWER_CANCEL;
}

int ConsoleHelpers::message_box_ids(const char* caption, int icon, int cancel_code, int message1, int message2,
                                    int message3) {
  // The texts are kept in locals because message_box_text gets bare pointers. An absent message is
  // passed as null, as an empty string would add a blank line.
  const std::string line1 = message_text(message1);
  const std::string line2 = message2 != -1 ? message_text(message2) : std::string();
  const std::string line3 = message2 != -1 && message3 != -1 ? message_text(message3) : std::string();
  return message_box_text(caption, icon, cancel_code, line1.c_str(), message2 != -1 ? line2.c_str() : nullptr,
                          message2 != -1 && message3 != -1 ? line3.c_str() : nullptr);
}

int ConsoleHelpers::show_box(const char* text, const char* caption, UINT type) {
  return box_(text ? text : "", caption ? caption : "", type);
}

int ConsoleHelpers::alarm_confirm(const char* argument, const char* caption) {
  // The question may take all 255 characters by itself; the cut of the joined text below then
  // drops the note.
  const std::string text = language_.format_max(BOX_TEXT_MAX, TEXT_ALARM_QUESTION, argument ? argument : "") + "\n" +
                           language_.text(TEXT_ALARM_NOTE);
  const std::string title = cut(caption ? caption : ALARM_CAPTION, BOX_TEXT_MAX);
  // With Cancel as the default button, a hasty Enter does not confirm.
  const int answer = box_(cut(text, BOX_TEXT_MAX).c_str(), title.c_str(), MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING);
  return answer == IDOK ? ANSWER_OK : ANSWER_CANCEL;
}

namespace {

// How an alert's caption is made from the event: the drive of a row raw code (channel + 1, target), a channel raw
// code and its target in the next word (raw code + 1), a logical drive (raw code + 1), or no caption. Every poster
// passes the channel counted from 0, so every caption numbers it from 1 as the trees do.
enum class AlertCaption { row, channel_plus_one, logical_drive, none };

// message1 and message2 are message numbers, not text ids: 30 shows language text 31. kNone leaves
// out the second line.
struct ALERT {
  int code;
  AlertCaption caption;
  int icon;
  int message1, message2;
};

constexpr int kNone = -1;
constexpr std::array<ALERT, 29> kAlerts = {{
    {27501, AlertCaption::row, ICON_EXCLAMATION, 30, kNone},
    {27502, AlertCaption::row, ICON_EXCLAMATION, 31, kNone},
    {27512, AlertCaption::row, ICON_EXCLAMATION, 31, kNone},
    {27503, AlertCaption::channel_plus_one, ICON_INFORMATION, 32, kNone},
    {27504, AlertCaption::channel_plus_one, ICON_INFORMATION, 33, kNone},
    {27505, AlertCaption::logical_drive, ICON_INFORMATION, 35, kNone},
    {27506, AlertCaption::logical_drive, ICON_INFORMATION, 36, kNone},
    {27507, AlertCaption::none, ICON_INFORMATION, 40, kNone},
    {27508, AlertCaption::none, ICON_INFORMATION, 41, kNone},
    {27509, AlertCaption::none, ICON_INFORMATION, 44, kNone},
    {27510, AlertCaption::channel_plus_one, ICON_INFORMATION, 48, kNone},
    {27511, AlertCaption::row, ICON_EXCLAMATION, 51, kNone},
    {27513, AlertCaption::logical_drive, ICON_INFORMATION, 73, kNone},
    {27514, AlertCaption::channel_plus_one, ICON_EXCLAMATION, 83, kNone},
    {27515, AlertCaption::channel_plus_one, ICON_EXCLAMATION, 85, kNone},
    {27516, AlertCaption::channel_plus_one, ICON_EXCLAMATION, 84, kNone},
    {27517, AlertCaption::logical_drive, ICON_STOP, 91, kNone},
    {27518, AlertCaption::logical_drive, ICON_STOP, 92, kNone},
    {27541, AlertCaption::row, ICON_STOP, 764, 765},
    {27542, AlertCaption::row, ICON_STOP, 764, 765},
    {27543, AlertCaption::row, ICON_STOP, 764, 765},
    {27547, AlertCaption::row, ICON_STOP, 764, 765},
    {27548, AlertCaption::row, ICON_STOP, 764, 765},
    {27544, AlertCaption::logical_drive, ICON_STOP, 764, 765},
    {27545, AlertCaption::logical_drive, ICON_STOP, 764, 765},
    {27546, AlertCaption::logical_drive, ICON_STOP, 764, 765},
    {27549, AlertCaption::logical_drive, ICON_STOP, 764, 765},
    {27550, AlertCaption::logical_drive, ICON_STOP, 764, 765},
}};

// A row raw code is channel * 16 + target with the channel from 0: 35 is target 3 on the channel
// shown as 35 / 16 + 1 = 3.
constexpr int kTargetsPerChannel = 16;

// Failures told by a text of their own about the drive of a row raw code (channel + 1, target).
struct DRIVE_FAILURE_ALERT {
  int code;
  UINT text;
};
constexpr std::array<DRIVE_FAILURE_ALERT, 3> kDriveFailureAlerts = {{
    {27519, 388},  // a format failed
    {27520, 398},  // a diagnostic failed
    {27521, 369},  // a fail-drive request failed
}};

}  // namespace

bool ConsoleHelpers::event_message_box(const UI_EVENT& event, UI_TASK_MANAGER* manager) {
  for (const DRIVE_FAILURE_ALERT& failure : kDriveFailureAlerts) {
    if (failure.code != event.type) continue;
    const int channel = event.rawCode / kTargetsPerChannel + 1, target = event.rawCode % kTargetsPerChannel;
    const std::string caption = language_.format_max(ALERT_CAPTION_MAX, TEXT_DRIVE_CAPTION, channel, target);
    message_box_text(caption.c_str(), ICON_EXCLAMATION, 0, language_.format(failure.text, channel, target).c_str());
    // The front window is asked for only after the box has closed, because the box's nested loop
    // may have changed it. A null manager or no front window skips the redraw.
    if (manager && manager->front()) manager->front()->HandleEvent(UI_EVENT(EV_REDISPLAY));
    return true;
  }
  const ALERT* alert = nullptr;
  for (const ALERT& a : kAlerts)
    if (a.code == event.type) alert = &a;
  if (!alert) return false;
  // y matters only for channel_plus_one, where it is the target: raw code 2 with value 5 is
  // captioned channel 3, target 5.
  const int x = event.rawCode, y = event.value;
  std::string caption;
  switch (alert->caption) {
    case AlertCaption::row:
      caption = language_.format_max(ALERT_CAPTION_MAX, TEXT_DRIVE_CAPTION, x / kTargetsPerChannel + 1,
                                     x % kTargetsPerChannel);
      break;
    case AlertCaption::channel_plus_one:
      caption = language_.format_max(ALERT_CAPTION_MAX, TEXT_DRIVE_CAPTION, x + 1, y);
      break;
    case AlertCaption::logical_drive:
      caption = language_.format_max(ALERT_CAPTION_MAX, TEXT_LD_CAPTION, x + 1);
      break;
    case AlertCaption::none:
      break;
  }
  // An empty caption goes on as null, so the box takes the default caption instead of a blank one.
  message_box_ids(caption.empty() ? nullptr : caption.c_str(), alert->icon, 0, alert->message1, alert->message2);
  if (manager && manager->front()) manager->front()->HandleEvent(UI_EVENT(EV_REDISPLAY));
  return true;
}

uint32_t test_bit(uint32_t value, int n) {
  // The limits also keep the shift within 0 to 31, as shifting a 32-bit value by more is
  // undefined. For value 8, n = 4 gives 1 and n = 3 gives 0.
  if (n <= 0) return value;
  return n > 32 ? 0 : (value >> (n - 1)) & 1u;
}

int is_processor_device(const char* product_id16, int mode) {
  if (mode != 1 || !product_id16) return 0;
  // The first id is matched by its first four characters, the second over all 16 with its padding
  // spaces. strncmp stops at those lengths, so a full 16-character field needs no closing NUL.
  return std::strncmp(product_id16, "ZUKA", 4) == 0 || std::strncmp(product_id16, "Processor       ", 16) == 0;
}

bool cache_off_adapter(uint32_t board_signature) {
  for (uint32_t s : CACHE_OFF_BOARD_SIGNATURES)
    if (s == board_signature) return true;
  return false;
}

}  // namespace kest::console
