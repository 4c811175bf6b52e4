// The main window's tool bar and its prompt help.
// - TOOL_BUTTON: a picture button of the tool bar that posts its value (a console event) when pressed and shows a
//   prompt text while the mouse rests on it. A separator (value 0) cannot be chosen. A mouse move over it hands the
//   button and its text to the owner's prompt help (which captures the mouse, so that leaving the button is seen); a
//   press hides the help.
// - HELP_PROMPT: one tip window per main window (a child "Static" made on its first timer tick): shown below the
//   button on the second 500 ms tick after the mouse entered it, hidden at the sixth tick, when the mouse leaves the
//   button, when the main window is not in front or the program is not active; shown once per entry.
// GUI thread only.
#pragma once

#include <string>

#include "platform/kit/button.h"
#include "platform/kit/native_types.h"

class UI_TASK_MANAGER;
class UIW_WINDOW;

namespace kest::console {

class HELP_PROMPT;

// What a tool button asks of the window whose tool bar holds it.
class TOOL_BUTTON_OWNER {
 public:
  virtual ~TOOL_BUTTON_OWNER() = default;
  virtual HELP_PROMPT* prompt_help() = 0;
  virtual void hide_prompt_help() = 0;
};

inline constexpr size_t PROMPT_TEXT_MAX = 63;
inline constexpr int TOOL_BUTTON_WIDTH = 40;

class TOOL_BUTTON : public UIW_BUTTON {
 public:
  TOOL_BUTTON(int left, int top, int width, int value, const char* bitmap, const char* name, const char* prompt,
              TOOL_BUTTON_OWNER& owner);
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  const std::string& prompt_text() const { return prompt_; }

 private:
  TOOL_BUTTON_OWNER& owner_;
  std::string prompt_;
};

class HELP_PROMPT {
 public:
  // The tip serves `owner`'s tool buttons; `manager` says which window is in front.
  HELP_PROMPT(UIW_WINDOW& owner, UI_TASK_MANAGER& manager);
  ~HELP_PROMPT();
  HELP_PROMPT(const HELP_PROMPT&) = delete;
  HELP_PROMPT& operator=(const HELP_PROMPT&) = delete;

  void prompt_hover(UIW_BUTTON* button, const char* text);
  void prompt_tick();
  void prompt_show();
  void prompt_hide();
  void prompt_release_capture();
  void prompt_cancel();

  bool shown() const { return shown_ != 0; }
  bool pending() const { return has_text_; }
  HWND tip_window() const { return tip_; }
  const RECT& tip_rect() const { return tip_rect_; }

 private:
  bool cursor_in(UIW_BUTTON* button) const;
  bool may_show() const;  // an application window is active and the owner is in front

  UIW_WINDOW& owner_;
  UI_TASK_MANAGER& manager_;
  UIW_BUTTON* current_ = nullptr;
  RECT tip_rect_{};
  std::string text_;
  bool has_text_ = false;
  int tick_count_ = 0;
  int shown_ = 0;
  HWND tip_ = nullptr;
};

}  // namespace kest::console
