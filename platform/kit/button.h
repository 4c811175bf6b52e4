// UIW_BUTTON (push button, check box, radio button, list item, tool button) and UIW_ICON.
// Settable: button_flags (BTF_*), value (what the button stands for; REQ_GET_VALUE), depth (3-D depth), the text
// (SetText / REQ_SET_TEXT), bitmap_name and picture (16-colour indices; REQ_SET_IMAGE replaces the indices at the
// present size). A button made with a bitmap name gets its picture through kitPictureLoader when one is installed.
// Pressing a selectable button (mouse release over it, Space while it has the focus, or Return while a push button
// has it): a check box toggles WOS_SELECTED (not with BTF_NO_TOGGLE), a radio button selects itself and deselects the
// radio buttons beside it; then the user function is called (call code EV_SELECTED); then, with BTF_SEND_MESSAGE and
// a value other than 0, the value is delivered as an event whose window object is the button: to the combo box that
// holds the button when there is one (its own HandleEvent), else at the end of the event queue.
#pragma once

#include <string>

#include "platform/kit/picture.h"
#include "platform/kit/window_object.h"

// Loads a stored picture by name ("~UI_BITMAP" for buttons, "~UI_ICON" for icons); installed by the screen-file
// module. False when there is no such picture.
using PICTURE_LOADER = bool (*)(const char* name, bool icon, UI_PICTURE& picture);
extern PICTURE_LOADER kitPictureLoader;

class UIW_BUTTON : public UI_WINDOW_OBJECT {
 public:
  UIW_BUTTON(int left = 0, int top = 0, int width = 0, const char* text = nullptr,
             BTF_FLAGS button_flags = BTF_NO_FLAGS, WOF_FLAGS flags = WOF_JUSTIFY_CENTER,
             USER_FUNCTION user_function = nullptr, int value = 0, const char* bitmap_name = nullptr);

  BTF_FLAGS button_flags;
  int value;
  int depth = 2;
  std::string bitmap_name;
  UI_PICTURE picture;

  void SetText(const char* text);
  const char* text_of() const override { return text_.c_str(); }
  // Presses the button as the user would (what a mouse release or Space does).
  void press(const UI_EVENT& trigger = UI_EVENT());
  bool pressed() const { return pressed_; }

  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  void FitRegion() override;
  bool accepts_focus() const override { return !(button_flags & BTF_NO_3D); }
  // A push button fills its whole region with its face before its edges and its face's contents.
  bool covers_region() const override;

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
  // The face of a push button (the chrome buttons draw glyphs in it).
  virtual void draw_face(UI_DRAW_CONTEXT& dc, const UI_REGION& face);
  void deliver_value();
  bool focused() const;

 private:
  // One drawing per kind of button, all through the style painter.
  void draw_list_item(UI_DRAW_CONTEXT& dc);
  void draw_check_box(UI_DRAW_CONTEXT& dc, bool radio);
  void draw_push_button(UI_DRAW_CONTEXT& dc);
  bool is_separator() const;  // an empty item of a tool bar

  std::string text_;
  bool pressed_ = false;  // the mouse went down on it and is still down
  bool inside_ = false;   // ... and is over it
};

class UIW_ICON : public UI_WINDOW_OBJECT {
 public:
  UIW_ICON(int left = 0, int top = 0, const char* icon_name = nullptr, const char* title = nullptr,
           ICF_FLAGS icon_flags = 0, WOF_FLAGS flags = WOF_JUSTIFY_CENTER, USER_FUNCTION user_function = nullptr);

  ICF_FLAGS icon_flags;
  std::string icon_name;
  std::string title;
  UI_PICTURE picture;

  const char* text_of() const override { return title.c_str(); }
  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  void FitRegion() override;

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
};
