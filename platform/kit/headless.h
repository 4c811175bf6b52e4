// The headless backend: windows live only as image surfaces; time is the kit clock, which the headless display
// drives itself (it installs a manual clock unless the process already has a test clock); input comes from a
// script, read from the file named by KEST_HEADLESS_SCRIPT and/or given in-process with script().
// The script runs one command each time the program falls idle (nothing queued, or only EV_NO_OPERATION events of
// a modal wait). Commands, one per line ('#' starts a comment):
//   click X Y | click NAME       left press and release at a screen point, or at the middle of the object of
//                                that name (searched in the shown windows, front first)
//   rclick ..., dblclick ...     the same with the right button, or a double click
//   press ..., release ..., move ...   one mouse message (the left button stays down from press to release)
//   key NAME                     a key: F1-F12, Return, Escape, Tab, Space, Backspace, Delete, Up, Down, Left,
//                                Right, Home, End, PageUp, PageDown, or one character; "Shift+" before the name
//                                holds Shift down for it (key Shift+Tab)
//   type TEXT                    the characters of the rest of the line
//   answer OK | Cancel           answers the open message box or kit dialog (file, print); Yes and No answer a
//                                Yes/No box
//   menu ITEM                    chooses an item of the menu TrackPopupMenu shows (or of its open sub-menu) by id
//                                or by text (the rest of the line); "menu -" closes it without a choice
//   file PATH                    enters PATH (the rest of the line) as the name in the open file dialog and
//                                presses OK (its questions and refusals come as message boxes)
//   print PRINTER [COPIES]       chooses the printer ("-": the system's default) and the number of copies in the
//                                open print dialog and presses OK
//   signal TERM                  delivers SIGTERM to the program (end_session.h)
//   wait MS                      lets MS milliseconds pass (timers fire as they come due)
//   screenshot FILE              writes the front window as PNG
//   close                        sends WM_CLOSE to the front window
//   exit                         puts EV_EXIT at the end of the queue
// When the script is over and the program is idle, the display puts EV_EXIT once; a program still waiting after
// that is an error (std::runtime_error). A wait loop that spins on EV_NO_OPERATION lets the clock run to the next
// timer instead. With KEST_SCREENSHOT=FILE the front window is written whenever the queue falls idle after a change;
// a picture that cannot be written is reported on stderr with the file and the reason.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/codes.h"
#include "platform/kit/display.h"

namespace kest::win32 {
class ManualClock;
}

class UI_HEADLESS : public UI_BACKEND {
 public:
  explicit UI_HEADLESS(UI_SCREEN_DISPLAY& display);
  ~UI_HEADLESS() override;

  const char* name() const override { return "headless"; }
  bool installed() const override { return true; }
  int screen_width() const override { return 1024; }
  int screen_height() const override { return 768; }
  void present(UIW_WINDOW*, const UI_REGION&) override { changed_ = true; }
  void window_shown(UIW_WINDOW*) override { changed_ = true; }
  void window_hidden(UIW_WINDOW* window) override;
  void poll(UI_EVENT_QUEUE&) override {}
  void idle(UI_EVENT_QUEUE& queue, UI_IDLE kind, std::optional<uint64_t> deadline_ms) override;
  void set_pointer_image(int image) override { pointer_image_ = image; }
  void set_pointer_shape(const UI_POINTER_SHAPE& shape) override { pointer_shape_ = shape; }
  POINT pointer() const override { return pointer_; }
  bool key_down(int virtual_key) const override;

  // Adds script lines (the in-process form of a script file).
  void script(std::string_view lines);
  bool script_done() const { return next_ >= lines_.size() && !wait_until_; }
  // How often KEST_SCREENSHOT has been written or tried (a failure counts too).
  int screenshot_attempts() const { return screenshot_attempts_; }
  int pointer_image() const { return pointer_image_; }
  const UI_POINTER_SHAPE& pointer_shape() const { return pointer_shape_; }
  // Runs one script line at once (what the idle program would do); throws std::runtime_error on a bad line.
  void run(const std::string& line, UI_EVENT_QUEUE& queue);
  // Lets the kit clock move on by ms.
  void advance(uint64_t ms);

 private:
  void pointer_input(UINT message, int x, int y);
  bool point_of(const std::vector<std::string>& words, size_t at, int& x, int& y) const;

  UI_SCREEN_DISPLAY& display_;
  std::unique_ptr<kest::win32::ManualClock> clock_;
  std::vector<std::string> lines_;
  size_t next_ = 0;
  std::optional<uint64_t> wait_until_;
  bool exit_sent_ = false;
  bool changed_ = false;
  std::string screenshot_;
  std::string screenshot_failure_;  // why the last picture could not be written, once said on stderr
  int screenshot_attempts_ = 0;
  POINT pointer_{0, 0};
  int pointer_image_ = DM_VIEW;
  UI_POINTER_SHAPE pointer_shape_{32512, nullptr, {0, 0}};  // the arrow
  bool left_down_ = false;
  bool right_down_ = false;
};

// The headless backend of kitDisplay, or null.
UI_HEADLESS* kit_headless();
