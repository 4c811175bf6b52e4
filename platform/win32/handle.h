// Kernel-object handles. Every stand-in object the platform layers hand out (adapter ports, named semaphores and
// mutexes, events, threads) derives from KernelObject; a HANDLE points at one and CloseHandle destroys it, so one
// CloseHandle serves all of them. INVALID_HANDLE_VALUE is what a failed open returns.
#pragma once

#include "platform/win32/types.h"

struct KernelObject {
  virtual ~KernelObject() = default;
};

using HANDLE = KernelObject*;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0));

// Destroys the object; FALSE for a null or invalid handle.
BOOL CloseHandle(HANDLE h);

// Thread-local last error of the stand-ins (Win32 error numbers where the code looks at them).
DWORD GetLastError();
void SetLastError(DWORD e);
