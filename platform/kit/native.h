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
class UIW_POP_UP_MENU;

// ---- Win32 calls ----
HWND CreateWindowA(const char* class_name, const char* window_name, DWORD style, int x, int y, int width, int height,
                   HWND parent, HMENU menu, void* instance, void* param);
HWND CreateWindowExA(DWORD ex_style, const char* class_name, const char* window_name, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, void* instance, void* param);
// Plain handles and Win32 controls (controls.h); a kit object's handle lives as long as the object.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT milliseconds, void* timer_function);  // timer_function must be null
BOOL KillTimer(HWND hwnd, UINT_PTR id);
// SW_SHOW, SW_HIDE, SW_MINIMIZE, SW_MAXIMIZE, SW_RESTORE on a top-level kit window and on a child frame of a
// multiple-document container (mdi.h); other objects: SW_HIDE hides, the rest show. Answers whether the window was
// visible before.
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
// Places a window in pixels: a child in its parent's client area, a top-level window on the screen; the object
// keeps that place from then on.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL ClientToScreen(HWND hwnd, POINT* point);
BOOL ScreenToClient(HWND hwnd, POINT* point);
// A disabled object is greyed and refuses input (WOF_NON_SELECTABLE); a disabled top-level window gets no mouse or
// key input at all. Answers whether the window was disabled before.
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);  // shown on the screen: not hidden, not minimised, in a window that is shown
BOOL IsIconic(HWND hwnd);
HWND GetParent(HWND hwnd);
// The front window of the window manager; SetActiveWindow brings a handle's top-level window to the front and
// answers the one that was in front.
HWND GetActiveWindow();
HWND SetActiveWindow(HWND hwnd);
int GetSystemMetrics(int index);  // the SM_* listed in native_types.h; 0 for others
// The kit paints from what objects hold, so scrolling a client area is painting it again.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip);
// GCL_HBRBACKGROUND (a solid brush colours a window's background) and GCL_HCURSOR (kept, see input.h); each kit
// object is a class of its own. Answer the previous value.
intptr_t SetClassLongA(HWND hwnd, int index, intptr_t value);
intptr_t GetClassLongA(HWND hwnd, int index);
// Scroll bars: SB_CTL a scroll bar itself (UIW_SCROLL_BAR or a SCROLLBAR control), SB_VERT / SB_HORZ a window's
// own bar of that direction. Setting moves the thumb without telling anybody.
BOOL SetScrollRange(HWND hwnd, int bar, int minimum, int maximum, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minimum, int* maximum);
int SetScrollPos(HWND hwnd, int bar, int position, BOOL redraw);  // answers the previous position
int GetScrollPos(HWND hwnd, int bar);
// Native messages waiting in the kit's queue (after polling the devices): the first for the window or one of its
// children (any with a null hwnd) within [first, last] (0, 0: every message). Kit events that are not native
// messages are never seen here.
BOOL PeekMessageA(MSG* message, HWND hwnd, UINT first, UINT last, UINT remove);
// Characters already arrive as WM_CHAR: answers FALSE and adds nothing.
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);      // to the window's object, as SendMessageA
BOOL IsDialogMessageA(HWND dialog, MSG* message);  // kit dialogs handle their own keys: FALSE
// Help: HELP_CONTENTS or HELP_CONTEXT opens KEST_HOME/help/index.html with xdg-open when both exist and the display
// is X11; HELP_QUIT closes nothing (the browser is the user's). Every request is kept (last_help).
BOOL WinHelpA(HWND hwnd, const char* help_file, UINT command, uintptr_t data);

// Menus. Every kit menu (UIW_POP_UP_MENU: the system menu of a window, an item's menu) has a handle, and
// CreatePopupMenu makes one of the program's own, which AppendMenuA fills: MF_STRING items with an id (the text's
// '&' marks are not shown), MF_GRAYED greyed, MF_DISABLED not to be chosen (drawn as it is), MF_CHECKED checked,
// MF_SEPARATOR lines and MF_POPUP items that open another such menu (which then belongs to the item: destroying the
// menu destroys it too). Items are found by position (MF_BYPOSITION) or by id (MF_BYCOMMAND, in sub-menus too).
HMENU CreatePopupMenu();
BOOL AppendMenuA(HMENU menu, UINT flags, uintptr_t id_or_sub_menu, const char* text);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);  // the item goes, with its sub-menu
BOOL DestroyMenu(HMENU menu);                        // with its sub-menus; an item that owned it gets an empty one
int GetMenuItemCount(HMENU menu);                    // -1 for a handle that is no menu
UINT GetMenuItemID(HMENU menu, int position);        // (UINT)-1 for an item with a sub-menu, 0 for a separator
HMENU GetSubMenu(HMENU menu, int position);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);  // MF_GRAYED | MF_DISABLED, MF_CHECKED, MF_SEPARATOR, MF_POPUP
int GetMenuStringA(HMENU menu, UINT item, char* buffer, int size, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);  // answers the previous MF_CHECKED or MF_UNCHECKED
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);  // answers the previous state (MF_GRAYED or MF_ENABLED)
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
// Shows a menu of CreatePopupMenu at a screen point (TPM_* alignment; kept inside the owner's window, over which
// it opens) and runs a nested event loop until the menu closes: a choice, Escape, or a press anywhere else (taken,
// not passed on). Timers and posted events go on meanwhile. The choice is posted afterwards to the owner as
// WM_COMMAND with the item's id in wParam, so it arrives after TrackPopupMenu has returned (TRUE); with
// TPM_RETURNCMD the id is answered instead (0: no choice). Items answer the left button and, as with
// TPM_RIGHTBUTTON, the right one.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* unused);

// A task-modal box of the kit's own: caption, text (lines split at '\n'), an icon by MB_ICON*, OK, OK and Cancel or
// Yes and No (MB_YESNO), the default button by MB_DEFBUTTON*. It runs a nested event loop on the kit's queue until
// answered (timers and posted events go on meanwhile) and answers IDOK or IDCANCEL (IDYES or IDNO). Closing it counts
// as Cancel or No (OK when it has only OK).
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

// The last WinHelpA request.
struct HELP_REQUEST {
  std::string file;
  UINT command = 0;
  uintptr_t data = 0;
  bool opened = false;  // a viewer was started
};
const HELP_REQUEST& last_help();

// A handler whose answer to SendMessageA does not fit its EVENT_TYPE (a pointer, a brush, a list box's item data)
// gives it here; SendMessageA then answers it instead of the handler's return value.
void set_result(LRESULT result);

// The innermost menu TrackPopupMenu shows, or null; choose_menu_item picks an item of it or of its open sub-menus
// as a click does, by id or by text ("-" closes the menu without a choice); false when there is no such item.
UIW_POP_UP_MENU* tracked_menu();
bool choose_menu_item(const std::string& which);

// The message box open in front (the headless script answers it), or null.
UI_WINDOW_OBJECT* open_message_box();
// Answers the open message box as if its button of that id (IDOK, IDCANCEL) were pressed; false when none is open
// or it has no such button.
bool answer_message_box(int id);

}  // namespace kit_native
