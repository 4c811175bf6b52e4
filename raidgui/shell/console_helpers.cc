#include "raidgui/shell/console_helpers.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/kit/native.h"
#include "platform/win32/files.h"

namespace kest::console {
namespace {

constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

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

}  // namespace

std::string log_time_text(const std::tm& t) {
  char out[40];
  std::snprintf(out, sizeof out, "%s %s %2d %02d:%02d:%02d %d\n", kWeekdays[(t.tm_wday % 7 + 7) % 7],
                kMonths[(t.tm_mon % 12 + 12) % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  return out;
}

ConsoleHelpers::ConsoleHelpers(LanguageLibrary language, BoxFunction box)
    : language_(std::move(language)), box_(std::move(box)) {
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
    if (format.empty()) format = "%s  %s";
    line = format_checked(format, FORMAT_TEXT_MAX, std::string(text).c_str(), log_time_text(local).c_str());
  } else {
    line = std::string(text) + "\n";
  }
  // A cut line keeps its end, so the next line does not run on.
  if (line.size() > LOG_LINE_MAX) {
    line.resize(LOG_LINE_MAX - 1);
    line += '\n';
  }
  std::FILE* f = std::fopen(log_path().c_str(), "a");
  if (!f) return 1;
  std::fputs(line.c_str(), f);
  std::fclose(f);
  log_changed_ = log_changed_ == 0 ? 1 : 2;
  return 0;
}

int ConsoleHelpers::message_box_text(const char* caption, int icon, int cancel_code, const char* line1,
                                     const char* line2, const char* line3) {
  std::string text = line1 ? line1 : "";
  if (line2) text += std::string("\n") + line2;
  if (line3) text += std::string("\n") + line3;
  const std::string title =
      caption ? cut(caption, BOX_TEXT_MAX) : language_.text(TEXT_BOX_CAPTION, BOX_CAPTION_TEXT_MAX);
  const UINT type = MB_TASKMODAL | (cancel_code != 0 ? MB_OKCANCEL : MB_OK) | icon_flag(icon);
  return box_(cut(text, BOX_TEXT_MAX).c_str(), title.c_str(), type) == IDOK ? ANSWER_OK : ANSWER_CANCEL;
}

int ConsoleHelpers::message_box_ids(const char* caption, int icon, int cancel_code, int message1, int message2,
                                    int message3) {
  auto text_of = [this](int message) { return language_.text(static_cast<UINT>(message + 1)); };
  const std::string line1 = text_of(message1);
  const std::string line2 = message2 != -1 ? text_of(message2) : std::string();
  const std::string line3 = message2 != -1 && message3 != -1 ? text_of(message3) : std::string();
  return message_box_text(caption, icon, cancel_code, line1.c_str(), message2 != -1 ? line2.c_str() : nullptr,
                          message2 != -1 && message3 != -1 ? line3.c_str() : nullptr);
}

int ConsoleHelpers::show_box(const char* text, const char* caption, UINT type) {
  return box_(text ? text : "", caption ? caption : "", type);
}

int is_processor_device(const char* product_id16, int mode) {
  if (mode != 1 || !product_id16) return 0;
  return std::strncmp(product_id16, "ZUKA", 4) == 0 || std::strncmp(product_id16, "Processor       ", 16) == 0;
}

}  // namespace kest::console
