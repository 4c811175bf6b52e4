// Kit-internal: the native window handle and the helpers the files of the Win32 subset share.
#pragma once

#include <string>

#include "platform/kit/native.h"
#include "platform/kit/region.h"

class UIW_WINDOW;

struct HWND__ {
  UI_WINDOW_OBJECT* object = nullptr;  // null for a plain handle (CreateWindowA without a kit parent)
  std::string class_name;
  std::string text;
  DWORD style = 0;
  RECT rect{0, 0, 0, 0};
  HWND parent = nullptr;
  bool enabled = true;
  intptr_t class_background = 0;  // GCL_HBRBACKGROUND
  intptr_t class_cursor = 0;      // GCL_HCURSOR
};

namespace kit_native {

bool valid(HWND hwnd);
// The top-level kit window a handle belongs to (the window itself for a top-level window), or null.
UIW_WINDOW* top_window_of(HWND hwnd);
// The object's outer rectangle in screen coordinates.
UI_REGION screen_rect_of(UI_WINDOW_OBJECT* object);
RECT to_rect(const UI_REGION& r);
UI_REGION to_region(const RECT& r);

// Makes a Win32 control (controls.h) of that class as a child of a kit window; null for another class.
UI_WINDOW_OBJECT* make_control(const char* class_name, const char* text, DWORD style, DWORD ex_style, int x, int y,
                               int width, int height, UIW_WINDOW* parent, int id);

}  // namespace kit_native
