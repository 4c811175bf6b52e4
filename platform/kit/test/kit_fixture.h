// A scripted headless kit for the tests: display, event queue, window manager and the three input devices, made
// fresh for every test (the kit's globals point at them while the test runs).
#pragma once

#include <gtest/gtest.h>

#include <functional>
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
