// kitdemo: shows the kit's demonstration windows on the display KEST_DISPLAY names and prints what they report. The
// classes' window is in front; with KEST_DISPLAY=headless and KEST_SCREENSHOT=FILE it is written as PNG and the
// program ends (this is how the golden picture of the tests is made: see test/CMakeLists.txt). SIGTERM ends it.
#include <cstdio>

#include "platform/kit/demo/controls_window.h"
#include "platform/kit/demo/demo_window.h"

int main() {
  UI_SCREEN_DISPLAY display;
  if (!display.installed()) {
    std::fprintf(stderr, "kitdemo: %s\n", display.problem().c_str());
    return 1;
  }
  UI_EVENT_QUEUE queue(&display);
  UI_TASK_MANAGER manager(&display, &queue);
  queue.AddDevice(new UI_KEYBOARD_DEVICE(D_ON));
  queue.AddDevice(new UI_MOUSE_DEVICE(D_ON, DM_VIEW));
  queue.AddDevice(new UI_CURSOR_DEVICE(D_OFF, DM_VIEW));
  const DEMO_REPORT report = [](const char* what, int value, const char* text) {
    std::printf("%s %d %s\n", what, value, text ? text : "");
    std::fflush(stdout);
  };
  manager.AddWindow(make_controls_window(report));
  UIW_WINDOW* window = make_demo_window(report);
  manager.CenterWindow(window);
  manager.AddWindow(window);
  manager.screen_id = window->screen_id;
  for (;;) {
    UI_EVENT event;
    queue.GetEvent(event);
    if (event.is_raw(WM_QUERYENDSESSION)) break;
    if (event.type >= DEMO_BUTTON_VALUE && event.type < DEMO_BUTTON_VALUE + 1000) {
      std::printf("event %d\n", event.type);
      std::fflush(stdout);
      if (event.type == DEMO_EXIT_VALUE) break;
      continue;
    }
    const EVENT_TYPE answer = manager.HandleEvent(event);
    if (answer == EV_EXIT || answer == EV_TERMINATE) break;
  }
  return 0;
}
