// CreateThread: a thread of the process as a HANDLE. The thread runs start(parameter) on its own; waiting for the
// handle waits for its end, GetExitCodeThread gives its result (STILL_ACTIVE while it runs), and closing the handle
// lets the thread run on, as in Win32. The stack size is ignored (Linux threads get the system's default, which
// is larger than any the code asks for); a suspended start is not offered (ERROR_INVALID_PARAMETER).
#pragma once

#include <cstddef>

#include "platform/win32/handle.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_SUSPENDED = 0x4;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, size_t stack_size, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creation_flags, LPDWORD thread_id);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
