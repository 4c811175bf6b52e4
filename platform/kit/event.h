// The kit's event record. Events are copied by value into the event queue. The console reads and writes the fields
// by their places: type; the raw code (first value); the word after it (second value, cleared by every constructor);
// a native message block whose first word (the window handle) is the record's fourth word; a data area whose first
// word may carry a pointer; and the event's window object (for example the button that was pressed).
#pragma once

#include <cstdint>

#include "platform/kit/codes.h"
#include "platform/kit/native_types.h"

class UI_WINDOW_OBJECT;

struct UI_RAW_MESSAGE {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
};

struct UI_EVENT_RECORD {
  static constexpr int kDataWords = 6;

  UI_EVENT_RECORD() = default;
  UI_EVENT_RECORD(EVENT_TYPE event_type, int raw_code = 0) : type(event_type), rawCode(raw_code) {}
  // A native message (type EV_RAW_MESSAGE).
  UI_EVENT_RECORD(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
      : type(EV_RAW_MESSAGE), message{hwnd, msg, wParam, lParam} {}

  // The first data word as a pointer (15031 log text, 25121 server name, right-click objects).
  void* pointer() const { return reinterpret_cast<void*>(data[0]); }
  void set_pointer(void* p) { data[0] = reinterpret_cast<intptr_t>(p); }
  bool is_raw(UINT msg) const { return type == EV_RAW_MESSAGE && message.message == msg; }

  EVENT_TYPE type = 0;
  int rawCode = 0;
  int32_t value = 0;  // the word after the raw code
  UI_RAW_MESSAGE message;
  intptr_t data[kDataWords] = {};
  UI_WINDOW_OBJECT* windowObject = nullptr;
};

using UI_EVENT = UI_EVENT_RECORD;
