// STATIC_CONTROL: the Win32 static text (CreateWindowA "STATIC", see controls.h): its text (SetWindowTextA,
// GetWindowTextA) in lines, aligned by SS_LEFT, SS_CENTER or SS_RIGHT, framed one dark pixel with WS_BORDER. On every
// paint it asks its parent for the background with WM_CTLCOLORSTATIC (wParam a device context whose text colour and
// background mode the parent may set, lParam the control's handle); the parent answers a brush through
// kit_native::set_result (or as its return value), else the face colour fills.
#pragma once

#include <string>

#include "platform/kit/controls.h"
#include "platform/kit/window_object.h"

class STATIC_CONTROL : public UI_WINDOW_OBJECT {
 public:
  STATIC_CONTROL(const CONTROL_LINK& link, const char* text);

  CONTROL_LINK link;

  const char* text_of() const override { return text_.c_str(); }
  void* Request(REQUEST_CODE request, void* data = nullptr, int class_id = 0) override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  bool notifies_parent() const override { return true; }

 protected:
  void DrawItem(UI_DRAW_CONTEXT& dc) override;

 private:
  std::string text_;
};
