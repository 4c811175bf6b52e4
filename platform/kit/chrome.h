// The support objects that frame a window: UIW_BORDER (the raised frame), UIW_TITLE (the caption; dragging it moves
// a top-level window), UIW_SYSTEM_BUTTON (opens its menu; with SYF_GENERIC the kit's own menu whose Close item sends
// WM_CLOSE to the window), UIW_MINIMIZE_BUTTON and UIW_MAXIMIZE_BUTTON. The window places them; they are added
// with UIW_WINDOW::AddChild like any child.
#pragma once

#include <string>

#include "platform/kit/button.h"
#include "platform/kit/menus.h"

class UIW_BORDER : public UI_WINDOW_OBJECT {
 public:
  UIW_BORDER();
  // Only the frame itself, not what it surrounds.
  UI_WINDOW_OBJECT* hit_test(int x, int y) override;

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;
};

class UIW_TITLE : public UI_WINDOW_OBJECT {
 public:
  explicit UIW_TITLE(const char* text = nullptr, WOF_FLAGS flags = WOF_JUSTIFY_CENTER);

  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  const char* text_of() const override { return text_.c_str(); }
  bool covers_region() const override { return true; }  // the caption fills it

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;

 private:
  std::string text_;
  bool dragging_ = false;
  POINT grab_{0, 0};  // screen point where the drag started, relative to the window's corner
};

class UIW_SYSTEM_BUTTON : public MENU_OWNING_BUTTON {
 public:
  explicit UIW_SYSTEM_BUTTON(SYF_FLAGS system_flags = SYF_GENERIC);

  SYF_FLAGS system_flags;  // the menu holds stored items or, with SYF_GENERIC, the kit's Close item

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

 protected:
  void draw_face(UI_DRAW_CONTEXT& dc, const UI_REGION& face) override;
};

class UIW_MINIMIZE_BUTTON : public UIW_BUTTON {
 public:
  UIW_MINIMIZE_BUTTON();
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  bool accepts_focus() const override { return false; }

 protected:
  void draw_face(UI_DRAW_CONTEXT& dc, const UI_REGION& face) override;
};

class UIW_MAXIMIZE_BUTTON : public UIW_BUTTON {
 public:
  UIW_MAXIMIZE_BUTTON();
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  bool accepts_focus() const override { return false; }

 protected:
  void draw_face(UI_DRAW_CONTEXT& dc, const UI_REGION& face) override;
};
