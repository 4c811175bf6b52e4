// Kernel-object handles. Every stand-in object the platform layers hand out (adapter ports, named semaphores and
// mutexes, events, threads) derives from KernelObject; a HANDLE points at one and CloseHandle destroys it, so one
// CloseHandle serves all of them. INVALID_HANDLE_VALUE is what a failed open returns.
// Objects that can be waited for derive from Waitable; WaitForSingleObject on any other handle fails.
#pragma once

#include "platform/win32/types.h"

struct KernelObject {
  virtual ~KernelObject() = default;
};

struct Waitable : KernelObject {
  // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (with SetLastError); milliseconds may be INFINITE.
  virtual DWORD wait(DWORD milliseconds) = 0;
};

using HANDLE = KernelObject*;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0));

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_TIMEOUT = 0x102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

// Destroys the object; FALSE for a null or invalid handle.
BOOL CloseHandle(HANDLE h);

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);

// Thread-local last error of the stand-ins (Win32 error numbers where the code looks at them).
DWORD GetLastError();
void SetLastError(DWORD e);
