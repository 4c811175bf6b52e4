// SIGTERM asks the program to end the way a session that ends asks a Win32 program: while the kit's event queue
// exists, the signal becomes a native WM_QUERYENDSESSION (wParam 0, lParam 0) put at the end of the queue for the
// window that owns the program's boxes (the window manager's screen_id, which the console sets to its main window's
// handle), else the window manager's main window, else its front window. A program that does not end on it goes
// on. With no window to ask, the program ends as the signal's default would end it. The handler only writes to a
// pipe; the queue reads it on every poll, and the X11 display wakes on it while it waits.
#pragma once

namespace kit_native {

// Installed by the kit's first event queue and removed with it (the previous action comes back).
void watch_end_session();
void unwatch_end_session();
// Readable while a request to end waits; -1 when none is watched.
int end_session_fd();
// Puts the waiting request (if any) into the queue as WM_QUERYENDSESSION; true when there was one.
bool deliver_end_session();

}  // namespace kit_native
