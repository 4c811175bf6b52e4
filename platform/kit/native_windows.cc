// The Win32 calls on window geometry, state, classes, scroll bars, message peeking and help.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <vector>

#include "platform/kit/display.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/font.h"
#include "platform/kit/gdi.h"
#include "platform/kit/native_internal.h"
#include "platform/kit/scroll_bar.h"
#include "platform/kit/style_painter.h"
#include "platform/kit/task_manager.h"
#include "platform/kit/window.h"
#include "platform/win32/files.h"

extern char** environ;

namespace {

// With SB_CTL the handle is itself the bar; otherwise the window's support objects are searched
// and the first bar of the wanted direction wins. Only SB_HORZ asks for a horizontal bar, so a
// value that is neither SB_CTL nor SB_HORZ finds the vertical one. Null means there is no such
// bar, and the scroll calls below test for it.
UIW_SCROLL_BAR* bar_of(HWND hwnd, int which) {
  UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
  if (which == SB_CTL) return dynamic_cast<UIW_SCROLL_BAR*>(o);
  auto* w = dynamic_cast<UIW_WINDOW*>(o);
  if (!w) return nullptr;
  for (auto* s = w->support.First(); s; s = s->Next()) {
    auto* bar = dynamic_cast<UIW_SCROLL_BAR*>(static_cast<UI_WINDOW_OBJECT*>(s));
    if (bar && bar->horizontal() == (which == SB_HORZ)) return bar;
  }
  return nullptr;
}

// The client origin of an object on the screen.
POINT client_origin_on_screen(UI_WINDOW_OBJECT* o) {
  UIW_WINDOW* top = o->top_window();
  const UI_POSITION c = o->client_origin();
  if (!top) return {c.column, c.line};
  // The object's client origin counts from its top window's corner: a window at (100, 50) and an
  // origin of (4, 20) give (104, 70).
  return {top->screen_region().left + c.column, top->screen_region().top + c.line};
}

// One record serves the whole process: WinHelpA overwrites it and last_help() reads it. It is
// never deleted, so the reference stays valid even while statics are destroyed at exit.
kit_native::HELP_REQUEST& help_request() {
  static auto* request = new kit_native::HELP_REQUEST;
  return *request;
}

// Help viewers that were started and not yet waited for. WinHelpA adds to this list and clears the
// finished ones out of it.
std::vector<pid_t>& viewers() {
  static auto* pids = new std::vector<pid_t>;
  return *pids;
}

// Tries each PATH entry in order: "/a:/b" tests "/a/program", then "/b/program". Empty entries are
// skipped, and an unset PATH falls back to the two usual folders.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The start may equal the length, as after a trailing colon; substr() still accepts that
  // position and yields an empty entry.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

namespace kit_native {
const HELP_REQUEST& last_help() {
  return help_request();
}
}  // namespace kit_native

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  if (!kit_native::valid(hwnd)) return FALSE;
  // UI_REGION includes its right and bottom edges, hence the -1: x 10 and width 100 reach to 109.
  // A negative size counts as zero, which puts the right edge one before the left.
  const UI_REGION place{x, y, x + std::max(0, width) - 1, y + std::max(0, height) - 1};
  // A handle with an object moves the object; a bare handle only has its own rectangle to record
  // the place in.
  if (UI_WINDOW_OBJECT* o = hwnd->object) {
    o->place_at(place);
  } else {
    hwnd->rect = kit_native::to_rect(place);
  }
  return TRUE;
}

// Shifts the point in place by the client origin. On failure the point is left untouched.
BOOL ClientToScreen(HWND hwnd, POINT* point) {
  UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
  if (!o || !point) return FALSE;
  const POINT origin = client_origin_on_screen(o);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

// Exact inverse of ClientToScreen: both use the same origin, so a point taken there and back is
// unchanged as long as the window does not move.
BOOL ScreenToClient(HWND hwnd, POINT* point) {
  UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
  if (!o || !point) return FALSE;
  const POINT origin = client_origin_on_screen(o);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

// The state lives in two places: a child object carries it in WOF_NON_SELECTABLE, while a top
// object or a bare handle uses the handle's own flag. IsWindowEnabled must choose between them in
// the same way. The result tells whether the window was disabled before, not whether the call
// worked.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  if (!kit_native::valid(hwnd)) return FALSE;
  UI_WINDOW_OBJECT* o = hwnd->object;
  // Read before the change below, since the same flag is about to be overwritten.
  const bool was_disabled = o && o->parent ? !o->selectable() : !hwnd->enabled;
  if (o && o->parent) {
    if (enable) {
      o->flags &= ~WOF_NON_SELECTABLE;
    } else {
      o->flags |= WOF_NON_SELECTABLE;
    }
    // Sent after the flag is set, so that the object sees the new value when it handles the
    // request.
    o->Request(REQ_FLAGS_CHANGED);
  } else {
    hwnd->enabled = enable != FALSE;
  }
  return was_disabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  if (!kit_native::valid(hwnd)) return FALSE;
  UI_WINDOW_OBJECT* o = hwnd->object;
  return (o && o->parent ? o->selectable() : hwnd->enabled) ? TRUE : FALSE;
}

// One hidden or minimized ancestor is enough to make the object invisible. After that its top
// window must also be on screen and in the display's list of shown windows.
BOOL IsWindowVisible(HWND hwnd) {
  UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
  if (!o) return FALSE;
  for (UI_WINDOW_OBJECT* p = o; p; p = p->parent) {
    if (!p->visible() || (p->status & WOS_MINIMIZED)) return FALSE;
  }
  UIW_WINDOW* top = o->top_window();
  return top && top->on_screen() && kitDisplay &&
                 std::find(kitDisplay->shown().begin(), kitDisplay->shown().end(), top) != kitDisplay->shown().end()
             ? TRUE
             : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  UI_WINDOW_OBJECT* o = kit_native::object(hwnd);
  return o && (o->status & WOS_MINIMIZED) ? TRUE : FALSE;
}

// A parent set on the handle itself takes precedence over the parent of its object.
HWND GetParent(HWND hwnd) {
  if (!kit_native::valid(hwnd)) return nullptr;
  if (hwnd->parent) return hwnd->parent;
  UI_WINDOW_OBJECT* o = hwnd->object;
  return o && o->parent ? o->parent->screen_id : nullptr;
}

HWND GetActiveWindow() {
  UIW_WINDOW* front = kitTaskManager ? kitTaskManager->front() : nullptr;
  return front ? front->screen_id : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
  // Taken before AddWindow, which may change the front window; the caller must get the one that
  // was active until now.
  const HWND previous = GetActiveWindow();
  UIW_WINDOW* top = kit_native::top_window_of(hwnd);
  // A window the task manager does not hold is not added by this call.
  if (top && kitTaskManager && kitTaskManager->holds_window(top)) kitTaskManager->AddWindow(top);
  return previous;
}

// Caption and menu heights follow the fonts in use: a system font 16 high gives a caption of 21.
// An index not listed gives 0.
int GetSystemMetrics(int index) {
  const UI_DISPLAY_METRICS& d = display_metrics();
  switch (index) {
    case SM_CXSCREEN:
      return d.columns;
    case SM_CYSCREEN:
      return d.lines;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return kit_style::kScrollBarSize;
    case SM_CYCAPTION:
      return kit_font(FNT_SYSTEM_FONT).height + 5;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CYMENU:
      return kit_font(FNT_DIALOG_FONT).height + 6;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    default:
      return 0;
  }
}

// No pixels are moved: the offsets and rectangles are ignored and the window is invalidated
// instead, so the caller's paint code has to draw the scrolled content.
BOOL ScrollWindow(HWND hwnd, int, int, const RECT*, const RECT*) {
  return InvalidateRect(hwnd, nullptr, TRUE);
}

// The values are kept per handle, so a change does not reach other windows of the same class. An
// index other than these two stores nothing and returns 0.
intptr_t SetClassLongA(HWND hwnd, int index, intptr_t value) {
  if (!kit_native::valid(hwnd)) return 0;
  intptr_t* slot = index == GCL_HBRBACKGROUND ? &hwnd->class_background
                   : index == GCL_HCURSOR     ? &hwnd->class_cursor
                                              : nullptr;
  if (!slot) return 0;
  const intptr_t previous = *slot;
  *slot = value;
  // A new background shows only after a repaint, so it is asked for here.
  if (index == GCL_HBRBACKGROUND && hwnd->object) hwnd->object->redisplay();
  return previous;
}

intptr_t GetClassLongA(HWND hwnd, int index) {
  if (!kit_native::valid(hwnd)) return 0;
  if (index == GCL_HBRBACKGROUND) return hwnd->class_background;
  if (index == GCL_HCURSOR) return hwnd->class_cursor;
  return 0;
}

BOOL SetScrollRange(HWND hwnd, int which, int minimum, int maximum, BOOL) {
  UIW_SCROLL_BAR* bar = bar_of(hwnd, which);
  if (!bar) return FALSE;
  // The page and line steps are passed back as they are, because set_range takes all four values
  // together.
  bar->set_range(minimum, maximum, bar->page_step, bar->line_step);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int which, int* minimum, int* maximum) {
  UIW_SCROLL_BAR* bar = bar_of(hwnd, which);
  if (!bar || !minimum || !maximum) return FALSE;
  *minimum = bar->minimum;
  *maximum = bar->maximum;
  return TRUE;
}

// Returns the position before the change. A result of 0 can also mean that there is no such bar.
int SetScrollPos(HWND hwnd, int which, int position, BOOL) {
  UIW_SCROLL_BAR* bar = bar_of(hwnd, which);
  if (!bar) return 0;
  const int previous = bar->current;
  bar->set_current(position, false);
  return previous;
}

int GetScrollPos(HWND hwnd, int which) {
  UIW_SCROLL_BAR* bar = bar_of(hwnd, which);
  return bar ? bar->current : 0;
}

BOOL PeekMessageA(MSG* message, HWND hwnd, UINT first, UINT last, UINT remove) {
  if (!message || !kitEventQueue) return FALSE;
  UI_WINDOW_OBJECT* filter = kit_native::object(hwnd);
  // A handle without an object must not fall through to the unfiltered case, which would hand out
  // other windows' messages.
  if (hwnd && !filter) return FALSE;
  const auto match = [&](const UI_EVENT& e) {
    if (e.type != EV_RAW_MESSAGE) return false;
    // Both limits at 0 mean no limit; otherwise they are inclusive, so 5 to 9 accepts 9 and
    // refuses 10.
    if ((first || last) && (e.message.message < first || e.message.message > last)) return false;
    if (!filter) return true;
    UI_WINDOW_OBJECT* target = kit_native::object(e.message.hwnd);
    return target && holds(filter, target);
  };
  UI_EVENT found;
  // Without PM_REMOVE the event stays in the queue and the next call can find it again.
  if (!kitEventQueue->find(match, found, remove & PM_REMOVE)) return FALSE;
  // The time and pointer position are those of this call, not of the moment the event was queued.
  POINT pointer{0, 0};
  GetCursorPos(&pointer);
  *message = {found.message.hwnd,
              found.message.message,
              found.message.wParam,
              found.message.lParam,
              static_cast<DWORD>(kit_native::now_ms()),
              pointer};
  return TRUE;
}

BOOL TranslateMessage(const MSG*) {
  return FALSE;
}

// Sends the message straight to its window and returns that window's answer.
LRESULT DispatchMessageA(const MSG* message) {
  if (!message) return 0;
  return SendMessageA(message->hwnd, message->message, message->wParam, message->lParam);
}

// FALSE tells a message loop that the message was not consumed, so it goes on to dispatch it
// itself.
BOOL IsDialogMessageA(HWND, MSG*) {
  return FALSE;
}

// Records the request first, whatever happens later, and returns TRUE even when no viewer starts;
// the record's opened field tells the difference.
BOOL WinHelpA(HWND, const char* help_file, UINT command, uintptr_t data) {
  kit_native::HELP_REQUEST& request = help_request();
  request = {help_file ? help_file : "", command, data, false};
  for (auto it = viewers().begin(); it != viewers().end();) {
    // waitpid gives 0 while a viewer still runs. A finished one is reaped by this very call and
    // dropped, as is one that can no longer be waited for; otherwise ended viewers would remain as
    // zombies.
    it = waitpid(*it, nullptr, WNOHANG) == 0 ? it + 1 : viewers().erase(it);
  }
  if (command == HELP_QUIT) return TRUE;
  const bool on_x11 = kitDisplay && kitDisplay->installed() && std::string(kitDisplay->backend().name()) == "x11";
  const std::filesystem::path page = kest::win32::home_folder() / "help" / "index.html";
  std::error_code error;
  // The error_code overload keeps an unreadable path from throwing; such a path counts as no page.
  if (!on_x11 || !std::filesystem::exists(page, error) || !on_path("xdg-open")) return TRUE;
  const std::string file = page.string();
  char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(file.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
    viewers().push_back(pid);
    request.opened = true;
  }
  return TRUE;
}
