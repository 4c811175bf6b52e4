/*
 * Creates the kit's list box, scroll bar and static text objects from Win32-style creation
 * arguments and carries their messages to the parent window. Each control receives a CONTROL_LINK
 * holding the parent's handle, through which it reports.
 */
#include "platform/kit/controls.h"

#include <string_view>

#include "platform/kit/list_box.h"
#include "platform/kit/native_internal.h"
#include "platform/kit/scroll_bar_control.h"
#include "platform/kit/static_control.h"
#include "platform/kit/text_compare.h"
#include "platform/kit/window.h"

// SendMessageA returns only after the host has handled the message, so its answer can be passed
// back. Without a host the answer is 0.
LRESULT CONTROL_LINK::notify(UINT message, WPARAM wParam, LPARAM lParam) const {
  return host ? SendMessageA(host, message, wParam, lParam) : 0;
}

void CONTROL_LINK::command(WORD code, HWND from) const {
  notify(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(from));
}

namespace kit_native {

UI_WINDOW_OBJECT* make_control(const char* class_name, const char* text, DWORD style, DWORD ex_style, int x, int y,
                               int width, int height, UIW_WINDOW* parent, int id) {
  if (!class_name || !parent) return nullptr;
  const CONTROL_LINK link{id, style, ex_style, parent->screen_id};
  UI_WINDOW_OBJECT* control = nullptr;
  const char* system_class = nullptr;
  if (kit_text::equal_no_case(class_name, "LISTBOX")) {
    control = new LIST_BOX_CONTROL(link);
    system_class = "LISTBOX";
  } else if (kit_text::equal_no_case(class_name, "SCROLLBAR")) {
    control = new SCROLL_BAR_CONTROL(link);
    system_class = "SCROLLBAR";
  } else if (kit_text::equal_no_case(class_name, "STATIC")) {
    control = new STATIC_CONTROL(link, text);
    system_class = "STATIC";
  } else {
    return nullptr;
  }
  if (width == CW_USEDEFAULT) width = 0;
  if (height == CW_USEDEFAULT) height = 0;
  if (x == CW_USEDEFAULT) x = 0;
  if (y == CW_USEDEFAULT) y = 0;
  // Regions include their last pixel: x = 10 and width 220 span 10 to 229. A negative width counts
  // as 0, which puts the right edge at x - 1.
  control->place_at({x, y, x + std::max(0, width) - 1, y + std::max(0, height) - 1});
  if (!(style & WS_VISIBLE)) control->set_visible(false);
  if (style & WS_DISABLED) control->flags |= WOF_NON_SELECTABLE;
  // The handle exists before the control is placed, as a Win32 window's does when CreateWindow returns.
  control->CreateControl(class_name, system_class);
  // Rows are measured before AddChild().
  if (auto* list = dynamic_cast<LIST_BOX_CONTROL*>(control)) list->measure();
  parent->AddChild(control);
  return control;
}

}  // namespace kit_native
