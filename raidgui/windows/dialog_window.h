// DIALOG_WINDOW: the one owner of a modal dialog's kit window for the length of the call that runs it. The window is
// loaded by its screen name (or made otherwise and handed over) and carries WOAF_NO_DESTROY, so the kit's close only
// takes it off the screen; the holder deletes it on every way out of the call, after taking it off the window manager
// when it is still there. Controls are found by name; a screen that failed to load still gives a window whose
// controls may be missing (null), which every filler here accepts. GUI thread only.
#pragma once

#include <string>

#include "platform/kit/task_manager.h"
#include "platform/kit/window.h"

namespace kest::console {

class DIALOG_WINDOW {
 public:
  // Loads the screen from the kit's default data file.
  DIALOG_WINDOW(const char* screen, UI_TASK_MANAGER& manager);
  // Takes over a window made by the caller.
  DIALOG_WINDOW(UIW_WINDOW* window, UI_TASK_MANAGER& manager);
  DIALOG_WINDOW(const DIALOG_WINDOW&) = delete;
  DIALOG_WINDOW& operator=(const DIALOG_WINDOW&) = delete;
  ~DIALOG_WINDOW();

  UIW_WINDOW* get() const { return window_; }
  UIW_WINDOW* operator->() const { return window_; }
  UI_WINDOW_OBJECT* find(const char* name) const;

  // Sets a control's text; nothing when the window has no such control.
  void set_text(const char* name, const std::string& text) const;
  // Sets a prompt's colour kind (set_prompt_colour) and its text.
  void set_prompt(const char* name, int colour_kind, const std::string& text) const;
  // Centres the window and colours its RAID prompts.
  void centre_and_colour() const;
  // Shows the window in front.
  void show() const;
  // Takes the window off the screen (it stays the holder's to delete).
  void remove() const;

 private:
  UIW_WINDOW* window_;
  UI_TASK_MANAGER& manager_;
};

}  // namespace kest::console
