// Named semaphores and mutexes shared by every process of the machine, as flock lock files in KEST_ROOT/run.
//
// A named object exists while some process holds a handle to it: each handle keeps a shared lock on
// run/<name>.sem (or .mutex), so OpenSemaphoreA finds the object exactly while a holder lives, and a holder that dies
// (even by SIGKILL) lets it go with its descriptors. CreateSemaphoreA/CreateMutexA open an existing object and say
// so with ERROR_ALREADY_EXISTS; OpenSemaphoreA/OpenMutexA fail with ERROR_FILE_NOT_FOUND when none exists. Create
// and open are serialised through run/named-objects.guard, so two creators never both believe they made it.
//
// The code uses semaphores only as "is someone holding this name" markers: counts are checked for sense but not
// shared between processes, and a semaphore cannot be waited for. A mutex is owned by one thread of one process at a
// time (run/<name>.mutex.owner under an exclusive lock), recursively like a Win32 mutex, and is released by
// ReleaseMutex, by CloseHandle or by the death of its owner. Names may carry a "Global\" or "Local\" prefix (both
// mean the machine); any other backslash or slash is ERROR_INVALID_NAME. A null name makes an object of this
// process alone.
#pragma once

#include "platform/win32/handle.h"

inline constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x1F0003;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;
inline constexpr DWORD SYNCHRONIZE = 0x100000;

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count, LPCSTR name);
HANDLE OpenSemaphoreA(DWORD desired_access, BOOL inherit_handle, LPCSTR name);

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);
HANDLE OpenMutexA(DWORD desired_access, BOOL inherit_handle, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);
