// Resource libraries: LoadLibraryA/FreeLibrary over dlopen, and LoadStringA over the numbered texts a string
// library carries (string_table.h). A name without a slash is looked for in the program folder only (KEST_HOME or the
// executable's folder; never the library path or the current folder); a name with one is used as it is. Loading the
// same file again answers the same module and counts the reference. A library that cannot be loaded answers null
// with ERROR_MOD_NOT_FOUND and one line on stderr naming the file and the reason.
//
// LoadStringA copies at most size - 1 bytes and a terminating zero and answers the number copied; a number the
// library does not hold (or a library without texts) answers 0 with an empty buffer.
#pragma once

#include "platform/win32/types.h"

struct LoadedModule;
using HMODULE = LoadedModule*;
using HINSTANCE = HMODULE;

inline constexpr LONG ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

HMODULE LoadLibraryA(LPCSTR file_name);
BOOL FreeLibrary(HMODULE module);
// A loaded module by its file name or path (no new reference); null: the program itself.
HMODULE GetModuleHandleA(LPCSTR module_name);
// The path of a loaded module, or of the program for null. Truncated to size - 1 characters (answering size and
// ERROR_INSUFFICIENT_BUFFER) when it does not fit.
DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size);
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_max);
