/*
 * Destroys and waits on objects through plain pointers, and keeps a separate last error for each
 * thread.
 */
#include "platform/win32/handle.h"

namespace {
thread_local DWORD t_last_error = 0;
}

BOOL CloseHandle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete h;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
  // The cast gives null for an object that is not Waitable, which then fails like an invalid
  // handle.
  auto* w = (h == nullptr || h == INVALID_HANDLE_VALUE) ? nullptr : dynamic_cast<Waitable*>(h);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return w->wait(milliseconds);
}

DWORD GetLastError() {
  return t_last_error;
}
void SetLastError(DWORD e) {
  t_last_error = e;
}
