/*
 * Keeps one mouse capture and one current cursor for the whole process. Cursor changes go through
 * SetCursor, which records the handle and passes the shape to the display's backend; button states
 * are asked from that backend. System shapes live in a static table, while pictures of the program
 * are allocated by LoadCursorA and must be freed with DestroyCursor.
 */
#include "platform/kit/input.h"

#include <memory>
#include <string>

#include "platform/kit/display.h"
#include "platform/kit/gdi.h"
#include "platform/kit/native.h"

struct HCURSOR__ {
  int system = 0;  // IDC_* number, 0 for a picture
  UI_PICTURE picture;
  POINT hotspot{0, 0};
};

namespace {

HWND g_capture = nullptr;
HCURSOR g_cursor = nullptr;

const int kSystemShapes[] = {32512, 32513, 32514, 32515, 32646, 32648, 32649, 32650};

HCURSOR system_cursor(int id) {
  // Static entries give each known id one lasting address, so handles for the same shape compare
  // equal and must not be deleted.
  static HCURSOR__ shapes[std::size(kSystemShapes)];
  for (size_t i = 0; i < std::size(kSystemShapes); ++i) {
    if (kSystemShapes[i] != id) continue;
    shapes[i].system = id;
    return &shapes[i];
  }
  return nullptr;
}

bool is_system(HCURSOR cursor) {
  return cursor && cursor->system != 0;
}

void show(HCURSOR cursor) {
  if (!kitDisplay || !kitDisplay->installed()) return;
  UI_POINTER_SHAPE shape;
  if (cursor) {
    shape.system = cursor->system;
    // Points into the cursor itself, so the cursor has to outlive its use as the shown shape.
    shape.picture = cursor->system ? nullptr : &cursor->picture;
    shape.hotspot = cursor->hotspot;
  }
  kitDisplay->backend().set_pointer_shape(shape);
}

}  // namespace

HWND SetCapture(HWND hwnd) {
  const HWND previous = g_capture;
  // A handle that is no live kit object ends the capture.
  g_capture = kit_native::object(hwnd) ? hwnd : nullptr;
  return previous;
}

HWND GetCapture() {
  return kit_native::object(g_capture) ? g_capture : nullptr;
}

BOOL ReleaseCapture() {
  g_capture = nullptr;
  return TRUE;
}

int16_t GetAsyncKeyState(int virtual_key) {
  const bool down = kitDisplay && kitDisplay->installed() && kitDisplay->backend().key_down(virtual_key);
  // As a signed 16-bit value this is negative, so both a test for < 0 and a mask with 0x8000 work.
  return down ? static_cast<int16_t>(0x8000) : 0;
}

HCURSOR LoadCursorA(HINSTANCE module, const char* name) {
  if (!name) return nullptr;
  if (!module && IS_INTRESOURCE(name)) return system_cursor(static_cast<int>(reinterpret_cast<uintptr_t>(name)));
  UI_PICTURE picture;
  // A numbered resource is looked up by text: 101 becomes "#101".
  const std::string key =
      IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(name)) : std::string(name);
  if (!kitResourceLoader || !kitResourceLoader(module, key.c_str(), picture) || picture.empty()) return nullptr;
  auto* cursor = new HCURSOR__;
  cursor->picture = picture;
  return cursor;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR previous = g_cursor;
  g_cursor = cursor;
  show(cursor);
  return previous;
}

HCURSOR GetCursor() {
  return g_cursor;
}

BOOL DestroyCursor(HCURSOR cursor) {
  if (!cursor) return FALSE;
  if (is_system(cursor)) return TRUE;
  // The arrow replaces the shape before the delete; otherwise g_cursor and the shown picture would
  // point to freed memory.
  if (g_cursor == cursor) SetCursor(system_cursor(32512));
  delete cursor;
  return TRUE;
}

namespace kit_native {

int cursor_kind(HCURSOR cursor) {
  return cursor ? cursor->system : -1;
}

void forget_capture(HWND hwnd) {
  if (g_capture == hwnd) g_capture = nullptr;
}

}  // namespace kit_native
