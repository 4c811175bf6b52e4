// The Win32 windowing calls the console makes directly, on the kit's own native windows. Every kit object gets a
// window handle when the kit creates it on the screen; CreateWindowA also makes plain handles (hidden owners).
// Raw messages reach objects as EV_RAW_MESSAGE events: PostMessageA puts one at the end of the kit's event queue,
// SendMessageA hands it to the object's HandleEvent at once and returns its answer. Timers: SetTimer makes WM_TIMER
// messages that are coalesced as in Win32 (never more than one waiting per timer; missed ticks are not made up)
// and that arrive inside every nested event loop, because every GetEvent reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/kit/event.h"
#include "platform/kit/native_types.h"

class UI_EVENT_QUEUE;
class UI_WINDOW_OBJECT;

// ---- Win32 calls ----
HWND CreateWindowA(const char* class_name, const char* window_name, DWORD style, int x, int y, int width, int height,
                   HWND parent, HMENU menu, void* instance, void* param);
HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, void* instance, void* param);
BOOL DestroyWindow(HWND hwnd);  // plain handles only; a kit object's handle lives as long as the object
BOOL IsWindow(HWND hwnd);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, void* timer_function);  // timer_function must be null
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// SW_SHOW, SW_HIDE, SW_MINIMIZE, SW_MAXIMIZE, SW_RESTORE on a top-level kit window; other objects: show or hide.
// Answers whether the window was visible before.
BOOL ShowWindow(HWND hwnd, int command);
// Makes the object the focus of its window and brings a top-level window to the front; answers the previous focus.
HWND SetFocus(HWND hwnd);
HWND GetFocus();
BOOL GetWindowRect(HWND hwnd, RECT* rect);  // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* rect);  // client coordinates: left and top 0
BOOL GetCursorPos(POINT* point);            // screen coordinates
BOOL PtInRect(const RECT* rect, POINT point);
// Marks a rectangle of the window's client area (all of it for null) for painting when the queue falls idle.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND hwnd);  // paints at once what is invalid
BOOL SetWindowTextA(HWND hwnd, const char* text);
int GetWindowTextA(HWND hwnd, char* buffer, int size);
// Kit menus: the system menu of a window (its system button's menu) and greying of items by position or value.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);  // answers the previous state (MF_GRAYED or MF_ENABLED)

// A task-modal box of the kit's own: caption, text (lines split at '\n'), an icon by MB_ICON*, OK or OK and Cancel,
// the default button by MB_DEFBUTTON*. It runs a nested event loop on the kit's queue until answered (timers and
// posted events go on meanwhile) and answers IDOK or IDCANCEL. Closing it counts as Cancel (OK when it has only OK).
// Without a kit window manager (a program that has not made its kit yet) the box is written to stderr and the
// default answer given.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

// ---- Kit side ----
namespace kit_native {

// Makes and frees the handle of a kit object.
HWND create_for(UI_WINDOW_OBJECT* object, const char* class_name);
void destroy_for(UI_WINDOW_OBJECT* object);
UI_WINDOW_OBJECT* object(HWND hwnd);
const char* class_name(HWND hwnd);

// Timers: appends WM_TIMER for every timer that is due and has none waiting in the queue; the next due time.
void fire_timers(UI_EVENT_QUEUE& queue, uint64_t now_ms);
std::optional<uint64_t> next_timer_due();
void kill_timers_of(HWND hwnd);

// The kit clock (milliseconds; the process clock of platform/win32, which tests and the headless display drive).
uint64_t now_ms();

// The message box open in front (the headless script answers it), or null.
UI_WINDOW_OBJECT* open_message_box();
// Answers the open message box as if its button of that id (IDOK, IDCANCEL) were pressed; false when none is open
// or it has no such button.
bool answer_message_box(int id);

}  // namespace kit_native
