/*
 * Runs the kit without a screen by feeding it scripted input and moving its clock. Script lines
 * are collected first; after that each call of idle does one step: finish a running wait, run the
 * next command, let a spinning program reach its next timer, send the closing EV_EXIT, or throw.
 * Commands become queued input records, events in the queue, or direct answers to an open dialog
 * or menu. Pointer commands share the button flags and the last position, which key_down and
 * pointer report back. A bad command throws std::runtime_error with the line in its text.
 */
#include "platform/kit/headless.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "platform/kit/common_dialogs.h"
#include "platform/kit/dialog.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"
#include "platform/kit/task_manager.h"
#include "platform/kit/window.h"
#include "platform/win32/clock.h"
#include "platform/win32/settings.h"

namespace {

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// The rest of a line after its command word and the blanks behind it.
std::string rest_of(const std::string& line, const std::string& command) {
  // Cuts by position instead of by words, so blanks inside the text survive: "menu Save  as" gives
  // "Save  as". The end is trimmed of a carriage return too, so a script with CRLF line ends
  // works.
  size_t at = line.find(command) + command.size();
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  size_t end = line.size();
  while (end > at && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r')) --end;
  return line.substr(at, end - at);
}

struct KEY {
  const char* name;
  WPARAM vk;
  int character;  // WM_CHAR that follows, or 0
};
// Names are compared exactly, including case. An entry with character 0, such as Delete, sends
// WM_KEYDOWN alone.
const KEY kKeys[] = {
    {"Return", VK_RETURN, '\r'},  {"Escape", VK_ESCAPE, 0x1B}, {"Tab", VK_TAB, '\t'}, {"Space", VK_SPACE, ' '},
    {"Backspace", VK_BACK, '\b'}, {"Delete", VK_DELETE, 0},    {"Up", VK_UP, 0},      {"Down", VK_DOWN, 0},
    {"Left", VK_LEFT, 0},         {"Right", VK_RIGHT, 0},      {"Home", VK_HOME, 0},  {"End", VK_END, 0},
    {"PageUp", VK_PRIOR, 0},      {"PageDown", VK_NEXT, 0},
};

}  // namespace

std::unique_ptr<UI_BACKEND> make_headless_backend(UI_SCREEN_DISPLAY& display) {
  return std::make_unique<UI_HEADLESS>(display);
}

UI_HEADLESS* kit_headless() {
  // The cast gives null when another backend is in use, so callers must test the result.
  return kitDisplay ? dynamic_cast<UI_HEADLESS*>(&kitDisplay->backend()) : nullptr;
}

UI_HEADLESS::UI_HEADLESS(UI_SCREEN_DISPLAY& display) : display_(display) {
  // The headless display keeps its own time unless a test already drives the clock.
  if (&kest::win32::current_clock() == &kest::win32::system_clock()) {
    // Starts at the system's present time, so times read before and after the switch stay in
    // order.
    clock_ = std::make_unique<kest::win32::ManualClock>(kest::win32::system_clock().now_ms());
    kest::win32::set_clock(clock_.get());
  }
  screenshot_ = kest::win32::setting(kest::win32::KEST_SCREENSHOT);
  if (const std::string file = kest::win32::setting(kest::win32::KEST_HEADLESS_SCRIPT); !file.empty()) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("headless display: cannot read the script " + file);
    std::stringstream text;
    text << in.rdbuf();
    script(text.str());
  }
}

UI_HEADLESS::~UI_HEADLESS() {
  // Takes back only the clock installed here, and does so before the member is destroyed; a clock
  // set by a test in the meantime stays.
  if (clock_ && &kest::win32::current_clock() == clock_.get()) kest::win32::set_clock(nullptr);
}

void UI_HEADLESS::window_hidden(UIW_WINDOW* window) {
  changed_ = true;
  // Input read for a window that has gone is dropped.
  for (const auto& in : take_input(false)) {
    if (in.window != window) add_input(in);
  }
}

// Lines are appended and next_ is left alone, so text given while a script is running comes after
// its remaining lines.
void UI_HEADLESS::script(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) lines_.push_back(line);
}

void UI_HEADLESS::advance(uint64_t ms) {
  if (auto* manual = dynamic_cast<kest::win32::ManualClock*>(&kest::win32::current_clock())) {
    manual->advance(ms);
  } else {
    // A clock that is not manual cannot be moved, so the time is really slept.
    kest::win32::current_clock().sleep_ms(ms);
  }
}

// The order of the steps matters: the picture is taken before the next command changes the window,
// and a wait holds back the script until it is over. Apart from the throw at the end, each call
// returns after one step so that the program can handle what it caused.
void UI_HEADLESS::idle(UI_EVENT_QUEUE& queue, UI_IDLE kind, std::optional<uint64_t> deadline) {
  if (kind == UI_IDLE::empty && changed_ && !screenshot_.empty() && kitTaskManager && kitTaskManager->front()) {
    // A picture that cannot be written is said once (and again when the reason changes), not at every idle.
    std::string why;
    ++screenshot_attempts_;
    if (UI_SCREEN_DISPLAY::write_png(kitTaskManager->front(), screenshot_, &why)) {
      screenshot_failure_.clear();
    } else if (why != screenshot_failure_) {
      std::fprintf(stderr, "headless display: cannot write the window to %s: %s\n", screenshot_.c_str(), why.c_str());
      screenshot_failure_ = why;
    }
    // Cleared after a failure as well, so the next attempt comes only after another change.
    changed_ = false;
  }
  const uint64_t now = kit_native::now_ms();
  if (wait_until_) {
    // Stops at the earlier of the wait's end and the next timer. With the clock at 1000, a wait
    // until 1500 and a timer due at 1200, this call advances by 200 and returns; the timer can
    // fire, and a later call covers the remaining 300.
    uint64_t next = *wait_until_;
    if (deadline && *deadline < next) next = *deadline;
    if (next > now) advance(next - now);
    if (kit_native::now_ms() >= *wait_until_) wait_until_.reset();
    return;
  }
  while (next_ < lines_.size()) {
    // next_ moves on before the line runs, so a line that throws is not run again. Blank lines and
    // comments are passed over within the same call.
    const std::string line = lines_[next_++];
    const auto words = words_of(line);
    if (words.empty() || words[0][0] == '#') continue;
    run(line, queue);
    return;
  }
  if (kind == UI_IDLE::spinning && deadline) {
    if (*deadline > now) advance(*deadline - now);
    return;
  }
  if (!exit_sent_) {
    // Set only here: an "exit" command in the script does not count, and EV_EXIT is still sent
    // once when the lines run out.
    exit_sent_ = true;
    queue.PutEvent(UI_EVENT(EV_EXIT), Q_END);
    return;
  }
  throw std::runtime_error("headless display: the script has ended and the program still waits for input");
}

// Two words from position `at` on are read as screen coordinates, a single one as an object's
// name; with none the answer is false and the caller reports it. A name found in no shown window
// throws.
bool UI_HEADLESS::point_of(const std::vector<std::string>& words, size_t at, int& x, int& y) const {
  if (words.size() > at + 1) {
    x = std::atoi(words[at].c_str());
    y = std::atoi(words[at + 1].c_str());
    return true;
  }
  if (words.size() != at + 1) return false;
  for (UIW_WINDOW* w : display_.shown()) {
    UI_WINDOW_OBJECT* o = w->Find(words[at].c_str());
    if (!o) continue;
    RECT r;
    if (!GetWindowRect(o->screen_id, &r)) continue;
    // The right and bottom edges are exclusive, hence the minus one: an object from 10 to 20
    // covers pixels 10 to 19 and gives (10 + 20 - 1) / 2 = 14.
    x = (r.left + r.right - 1) / 2;
    y = (r.top + r.bottom - 1) / 2;
    return true;
  }
  throw std::runtime_error("headless script: no object named " + words[at]);
}

bool UI_HEADLESS::key_down(int virtual_key) const {
  if (virtual_key == static_cast<int>(VK_LBUTTON)) return left_down_;
  if (virtual_key == static_cast<int>(VK_RBUTTON)) return right_down_;
  return false;
}

void UI_HEADLESS::pointer_input(UINT message, int x, int y) {
  // Position and button flags are updated before the message is built, so a press carries its own
  // button in `buttons` and a release no longer does.
  pointer_ = {x, y};
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) left_down_ = true;
  if (message == WM_LBUTTONUP) left_down_ = false;
  if (message == WM_RBUTTONDOWN || message == WM_RBUTTONDBLCLK) right_down_ = true;
  if (message == WM_RBUTTONUP) right_down_ = false;
  const WPARAM buttons = (left_down_ ? MK_LBUTTON : 0) | (right_down_ ? MK_RBUTTON : 0);
  UIW_WINDOW* w = display_.window_at(x, y);
  if (!w) {
    add_input({false, nullptr, message, buttons, x, y});  // only a capture takes it
    return;
  }
  // Points are passed relative to the window: x 130 over a window whose left edge is at 100
  // becomes 30. Without a window they stay screen coordinates.
  add_input({false, w, message, buttons, x - w->shown_region().left, y - w->shown_region().top});
}

void UI_HEADLESS::run(const std::string& line, UI_EVENT_QUEUE& queue) {
  const auto words = words_of(line);
  if (words.empty()) return;
  const std::string& command = words[0];
  // Throws, so the code behind each check can rely on the condition it tested.
  auto fail = [&](const std::string& why) { throw std::runtime_error("headless script: " + why + ": " + line); };
  int x = 0, y = 0;
  if (command == "click" || command == "rclick" || command == "dblclick" || command == "press" ||
      command == "release" || command == "move") {
    if (!point_of(words, 1, x, y)) fail("expected a point or a name");
    const bool right = command == "rclick";
    const UINT down = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, up = right ? WM_RBUTTONUP : WM_LBUTTONUP;
    if (command == "move") {
      pointer_input(WM_MOUSEMOVE, x, y);
    } else if (command == "press") {
      pointer_input(WM_LBUTTONDOWN, x, y);
    } else if (command == "release") {
      pointer_input(WM_LBUTTONUP, x, y);
    } else {
      // A double click is four messages: press, release, WM_LBUTTONDBLCLK in place of the second
      // press, and release.
      pointer_input(down, x, y);
      pointer_input(up, x, y);
      if (command == "dblclick") {
        pointer_input(WM_LBUTTONDBLCLK, x, y);
        pointer_input(WM_LBUTTONUP, x, y);
      }
    }
  } else if (command == "key") {
    if (words.size() != 2) fail("expected one key");
    std::string k = words[1];
    constexpr std::string_view kShift = "Shift+";
    // The name must be longer than the prefix, so "Shift+" alone is an unknown key while "Shift++"
    // is a plus with Shift held.
    const LPARAM state = k.size() > kShift.size() && k.starts_with(kShift) ? KEY_SHIFT_DOWN : 0;
    if (state) k.erase(0, kShift.size());
    // F5 becomes VK_F1 + 5 - 1. A lone F fails the length test and is treated as a character
    // below; F13 ends as an unknown key.
    if (k.size() > 1 && k[0] == 'F' && std::atoi(k.c_str() + 1) >= 1 && std::atoi(k.c_str() + 1) <= 12) {
      add_input({true, nullptr, WM_KEYDOWN, VK_F1 + std::atoi(k.c_str() + 1) - 1, 0, 0, state});
      return;
    }
    for (const KEY& key : kKeys) {
      if (k == key.name) {
        add_input({true, nullptr, WM_KEYDOWN, key.vk, 0, 0, state});
        if (key.character) add_input({true, nullptr, WM_CHAR, static_cast<WPARAM>(key.character), 0, 0, state});
        return;
      }
    }
    if (k.size() != 1) fail("unknown key");
    // The key code uses the upper-case letter while WM_CHAR keeps the character as written: "key
    // a" sends code 65, then character 97.
    add_input(
        {true, nullptr, WM_KEYDOWN, static_cast<WPARAM>(std::toupper(static_cast<unsigned char>(k[0]))), 0, 0, state});
    add_input({true, nullptr, WM_CHAR, static_cast<unsigned char>(k[0]), 0, 0, state});
  } else if (command == "type") {
    // Skips the word and one blank; further blanks belong to the text. Only WM_CHAR is sent,
    // without key-down messages.
    const size_t at = line.find("type") + 5;
    for (size_t i = at; i < line.size(); ++i) {
      add_input({true, nullptr, WM_CHAR, static_cast<unsigned char>(line[i]), 0, 0});
    }
  } else if (command == "answer") {
    if (words.size() != 2) fail("expected OK, Cancel, Yes or No");
    const std::string& w = words[1];
    const int id = (w == "OK" || w == "ok" || w == "Yes" || w == "yes")         ? IDOK
                   : (w == "Cancel" || w == "cancel" || w == "No" || w == "no") ? IDCANCEL
                                                                                : 0;
    if (!id) fail("expected OK, Cancel, Yes or No");
    // A message box is tried first; a dialog gets the answer only when no box took it.
    if (!kit_native::answer_message_box(id) && !kit_native::answer_dialog(id)) {
      fail("no message box or dialog with that button is open");
    }
  } else if (command == "menu") {
    if (words.size() < 2) fail("expected an item's id or text, or -");
    const std::string item = rest_of(line, "menu");
    if (!kit_native::tracked_menu()) fail("no menu is open");
    if (!kit_native::choose_menu_item(item)) fail("the open menu has no such item");
  } else if (command == "file") {
    if (words.size() < 2) fail("expected a path");
    if (!kit_native::answer_file_dialog(rest_of(line, "file"))) fail("no file dialog is open");
  } else if (command == "print") {
    if (words.size() < 2 || words.size() > 3) fail("expected a printer and a number of copies");
    // 0 stands for no number given, which is why a written number must be at least 1.
    const int copies = words.size() == 3 ? std::atoi(words[2].c_str()) : 0;
    if (words.size() == 3 && copies < 1) fail("expected a number of copies from 1");
    if (!kit_native::answer_print_dialog(words[1] == "-" ? "" : words[1], copies)) fail("no print dialog is open");
  } else if (command == "signal") {
    if (words.size() != 2 || words[1] != "TERM") fail("expected TERM");
    ::raise(SIGTERM);
  } else if (command == "wait") {
    if (words.size() != 2) fail("expected milliseconds");
    // Only notes the end time; the clock moves in the following calls of idle.
    wait_until_ = kit_native::now_ms() + std::strtoull(words[1].c_str(), nullptr, 10);
  } else if (command == "screenshot") {
    if (words.size() != 2) fail("expected a file name");
    display_.update();
    UIW_WINDOW* front = kitTaskManager ? kitTaskManager->front() : nullptr;
    if (!UI_SCREEN_DISPLAY::write_png(front, words[1])) fail("cannot write the screenshot");
  } else if (command == "close") {
    UIW_WINDOW* front = kitTaskManager ? kitTaskManager->front() : nullptr;
    if (!front) fail("no window to close");
    // Queued behind the events already waiting, so the window handles those first.
    queue.PutEvent(UI_EVENT(front->screen_id, WM_CLOSE, 0, 0), Q_END);
  } else if (command == "exit") {
    queue.PutEvent(UI_EVENT(EV_EXIT), Q_END);
  } else {
    fail("unknown command");
  }
}
