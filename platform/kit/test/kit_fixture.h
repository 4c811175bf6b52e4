// A scripted headless kit for the tests: display, event queue, window manager and the three input devices, made
// fresh for every test (the kit's globals point at them while the test runs).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/headless.h"
#include "platform/kit/kit.h"

class KitTest : public ::testing::Test {
 protected:
  KitTest() : display("headless"), queue(&display), manager(&display, &queue) {
    queue.AddDevice(new UI_KEYBOARD_DEVICE(D_ON));
    queue.AddDevice(new UI_MOUSE_DEVICE(D_ON, DM_VIEW));
    queue.AddDevice(new UI_CURSOR_DEVICE(D_OFF, DM_VIEW));
  }

  UI_HEADLESS& headless() { return *kit_headless(); }
  uint64_t now() { return kit_native::now_ms(); }

  // Takes every queued event without waiting: those `keep` accepts are collected, the rest go to the window
  // manager. Answers the kept events.
  std::vector<UI_EVENT> pump(const std::function<bool(const UI_EVENT&)>& keep = nullptr) {
    std::vector<UI_EVENT> kept;
    UI_EVENT e;
    while (queue.GetEvent(e, Q_NO_BLOCK) == 0) {
      if (keep && keep(e)) {
        kept.push_back(e);
      } else {
        manager.HandleEvent(e);
      }
    }
    display.update();
    return kept;
  }
  // Runs one script line (as the idle program would) and pumps.
  std::vector<UI_EVENT> run(const std::string& line, const std::function<bool(const UI_EVENT&)>& keep = nullptr) {
    headless().run(line, queue);
    return pump(keep);
  }
  // Shows a window (front) and paints it.
  template <typename W>
  W* show(W* window) {
    manager.AddWindow(window);
    display.update();
    return window;
  }
  // A pixel of a window's surface as 0xRRGGBB (window coordinates).
  static uint32_t pixel(UIW_WINDOW* window, int x, int y) {
    cairo_surface_t* s = window->surface();
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s))[x] & 0xFFFFFF;
  }
  // The object's rectangle in its window's surface.
  static UI_REGION on_surface(UI_WINDOW_OBJECT* o) {
    const UI_POSITION d = o->drawing_origin();
    return o->outer_region().Offset(d.column, d.line);
  }
  static int count_pixels(UIW_WINDOW* window, const UI_REGION& r, uint32_t colour) {
    int n = 0;
    for (int y = r.top; y <= r.bottom; ++y) {
      for (int x = r.left; x <= r.right; ++x) n += pixel(window, x, y) == colour;
    }
    return n;
  }

  UI_SCREEN_DISPLAY display;
  UI_EVENT_QUEUE queue;
  UI_TASK_MANAGER manager;
};

// A window that records the events it is handed (types, in order) and counts its timer ticks.
class RECORDING_WINDOW : public UIW_WINDOW {
 public:
  RECORDING_WINDOW(int left = 2, int top = 2, int width = 30, int height = 10) : UIW_WINDOW(left, top, width, height) {}
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    seen.push_back(event.type);
    if (event.is_raw(WM_TIMER)) ++ticks;
    return UIW_WINDOW::HandleEvent(event);
  }
  std::vector<EVENT_TYPE> seen;
  int ticks = 0;
};

// A window that hosts Win32 controls: it records the native messages for its own handle (with the owner-drawing
// requests' records copied) and answers through `answer` when one is set (a null answer: the window's own).
class HOST_WINDOW : public RECORDING_WINDOW {
 public:
  struct MESSAGE {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  HOST_WINDOW(int left = 0, int top = 0, int width = 50, int height = 16)
      : RECORDING_WINDOW(left, top, width, height) {}

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.type == EV_RAW_MESSAGE && event.message.hwnd == screen_id && screen_id) {
      const UINT m = event.message.message;
      messages.push_back({m, event.message.wParam, event.message.lParam});
      if (m == WM_DRAWITEM) drawn.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(event.message.lParam));
      if (m == WM_MEASUREITEM && row_height)
        reinterpret_cast<MEASUREITEMSTRUCT*>(event.message.lParam)->itemHeight = row_height;
      if (answer) {
        if (std::optional<LRESULT> a = answer(m, event.message.wParam, event.message.lParam)) {
          kit_native::set_result(*a);
          return 0;
        }
      }
    }
    return RECORDING_WINDOW::HandleEvent(event);
  }
  // The messages of one kind, in order.
  std::vector<MESSAGE> of(UINT message) const {
    std::vector<MESSAGE> out;
    for (const MESSAGE& m : messages) {
      if (m.message == message) out.push_back(m);
    }
    return out;
  }
  // Notification codes of the WM_COMMANDs from control `id`, in order.
  std::vector<WORD> commands(int id) const {
    std::vector<WORD> out;
    for (const MESSAGE& m : of(WM_COMMAND)) {
      if (LOWORD(m.wParam) == id) out.push_back(HIWORD(m.wParam));
    }
    return out;
  }

  std::vector<MESSAGE> messages;
  std::vector<DRAWITEMSTRUCT> drawn;
  UINT row_height = 0;
  std::function<std::optional<LRESULT>(UINT, WPARAM, LPARAM)> answer;
};

// An object that records the mouse messages it gets, with the x of their points.
class MOUSE_RECORDER : public UI_WINDOW_OBJECT {
 public:
  explicit MOUSE_RECORDER(int left = 1, int top = 1, int width = 6) : UI_WINDOW_OBJECT(left, top, width, 1) {}
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.type == EV_RAW_MESSAGE && event.message.message >= WM_MOUSEMOVE &&
        event.message.message <= WM_RBUTTONDBLCLK) {
      seen.push_back({event.message.message, GET_X_LPARAM(event.message.lParam)});
      return 0;
    }
    return UI_WINDOW_OBJECT::HandleEvent(event);
  }
  std::vector<std::pair<UINT, int>> seen;
};
