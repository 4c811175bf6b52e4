#include "platform/win32/handle.h"

namespace {
thread_local DWORD t_last_error = 0;
}

BOOL CloseHandle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    SetLastError(6);  // invalid handle
    return FALSE;
  }
  delete h;
  return TRUE;
}

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD e) { t_last_error = e; }
