/*
 * Makes or takes over a dialog's kit window, fills its controls and puts it on and off the screen.
 * The screen-name constructor delegates to the other one, so the no-destroy flag is set on both
 * paths.
 */
#include "raidgui/windows/dialog_window.h"

#include "raidgui/shell/dialog_helpers.h"

namespace kest::console {

DIALOG_WINDOW::DIALOG_WINDOW(const char* screen, UI_TASK_MANAGER& manager)
    : DIALOG_WINDOW(new UIW_WINDOW(screen, kitDefaultDataFile, nullptr), manager) {}

DIALOG_WINDOW::DIALOG_WINDOW(UIW_WINDOW* window, UI_TASK_MANAGER& manager) : window_(window), manager_(manager) {
  window_->advanced_flags |= WOAF_NO_DESTROY;
}

DIALOG_WINDOW::~DIALOG_WINDOW() {
  // Off the window manager first, so that it is not left holding a pointer to a deleted window.
  remove();
  delete window_;
}

UI_WINDOW_OBJECT* DIALOG_WINDOW::find(const char* name) const {
  return window_->Find(name);
}

void DIALOG_WINDOW::set_text(const char* name, const std::string& text) const {
  if (UI_WINDOW_OBJECT* object = find(name)) object->Request(REQ_SET_TEXT, const_cast<char*>(text.c_str()));
}

void DIALOG_WINDOW::set_prompt(const char* name, int colour_kind, const std::string& text) const {
  UI_WINDOW_OBJECT* object = find(name);
  if (!object) return;
  set_prompt_colour(object, colour_kind);
  object->Request(REQ_SET_TEXT, const_cast<char*>(text.c_str()));
}

void DIALOG_WINDOW::centre_and_colour() const {
  manager_.CenterWindow(window_);
  colour_raid_prompts(window_);
}

void DIALOG_WINDOW::show() const {
  manager_.AddWindow(window_);
}

void DIALOG_WINDOW::remove() const {
  // The test lets the destructor call this again after an explicit remove or the kit's own close.
  if (manager_.holds_window(window_)) manager_.RemoveWindow(window_);
}

}  // namespace kest::console
